// The targets' one verdict on what the code under test promised: a broken
// promise traps, which libFuzzer reports as a crash with the input that made
// it (an assert would vanish from a build without them).
#pragma once

namespace kvfuzz {

inline void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace kvfuzz
