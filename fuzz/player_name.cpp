// max_len: 4096
// Player names of leaderboard entries (UTF-8 from the boards) decoded on
// arbitrary bytes: the decoding never reads past the input, never stores
// more than the name holds, and ends at or before the input's end.
#include "game/menus/leaderboard_data.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sGUIPlayerName name;
    const Qd::s32 n = static_cast<Qd::s32>(size);
    const Qd::u8* end = guiDecodePlayerName(data, n, name);
    if (size > 0 && (end < data || end > data + size))
        __builtin_trap();
    if (name.count < 0 || name.count > sGUIPlayerName::kCapacity)
        __builtin_trap();
    return 0;
}
