/*
 * Copies or converts text into memory taken from a GLBlockAllocator and returns a string that
 * points at it. The makers share one path: turn away an empty length, reserve room, fill it, write
 * the terminator if the allocator asks for one, and wrap the range. The length handed to the
 * wrapper never counts the terminator.
 */
#include "logic/core/string_makers.h"

#include "engine/io/text_convert.h"

#include <cstring>

namespace {
template <typename Unit>
Unit* reserve(GLBlockAllocator& a, Qd::s32 n) {
    // With termination on, 5 UCS-2 units become 6 here, so 12 bytes are requested.
    Qd::u32 units = static_cast<Qd::u32>(n) + (a.terminateStrings ? 1u : 0u);
    return static_cast<Unit*>(a.allocate(units * sizeof(Unit)));
}
} // namespace

GLStr glMakeStr(GLBlockAllocator& allocator, const char* data, Qd::s32 n) {
    if (n <= 0)
        return GLStr();
    char* text = reserve<char>(allocator, n);
    if (data)
        std::memcpy(text, data, static_cast<size_t>(n));
    if (allocator.terminateStrings)
        text[n] = 0;
    return GLStr::fromTextRange(text, n);
}

GLStr glMakeStrFromUcs2(GLBlockAllocator& allocator, const GLUcs2& s) {
    // The converter below is given no capacity, so this measured length is what keeps its output
    // inside the reserved room.
    Qd::s32 n = Qd::qdUtf8LengthOfUcs2(s.text, s.length);
    if (n <= 0)
        return GLStr();
    char* text = reserve<char>(allocator, n);
    Qd::qdUcs2ToUtf8Unbounded(text, s.text, s.length);
    if (allocator.terminateStrings)
        text[n] = 0;
    return GLStr::fromTextRange(text, n);
}

GLUcs2 glMakeUcs2(GLBlockAllocator& allocator, const Qd::u16* units, Qd::s32 n) {
    if (!units || n <= 0)
        return GLUcs2();
    Qd::u16* text = reserve<Qd::u16>(allocator, n);
    std::memcpy(text, units, static_cast<size_t>(n) * 2);
    if (allocator.terminateStrings)
        text[n] = 0;
    return GLUcs2::fromTextRange(text, n);
}

GLUcs2 glMakeUcs2FromText(GLBlockAllocator& allocator, Qd::PureString t) {
    if (!t.data || t.length <= 0)
        return GLUcs2();
    Qd::u16* text = reserve<Qd::u16>(allocator, t.length);
    for (Qd::s32 i = 0; i < t.length; ++i)
        text[i] = glWidenChar(t.data[i]);
    if (allocator.terminateStrings)
        text[t.length] = 0;
    return GLUcs2::fromTextRange(text, t.length);
}
