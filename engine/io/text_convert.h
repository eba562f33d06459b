// UTF-8 to and from the engine's 16-bit UCS-2 text and 32-bit code points,
// the path order of resource lists, and the line finder over a text ring.
// Code points above 0xFFFF have no UCS-2 form. Bytes are read unsigned.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

namespace Qd {

// One character without checks (continuation bytes are taken as they come);
// the cursor moves past it. For trusted, already validated text only.
s32 qdUtf8Decode(const char*& cursor);
// One character with checks: -1 at the end, for a stray continuation byte or
// a 11111xxx lead, a cut or broken sequence, an overlong form or a value
// above 0x10FFFF. The cursor moves over the bytes read, also on failure.
s32 qdUtf8DecodeChecked(const char*& cursor, const char* end);
// 1 below 0x80, 2 when bit 5 is clear, 4 when bit 4 is set, else 3.
s32 qdUtf8CharLength(u8 lead);
// Advances over n characters by their lead bytes.
const char* qdUtf8Skip(const char* data, s32 n);

// Each unit becomes 1 to 3 bytes; surrogate units are encoded one by one.
// The bounded form returns -1 as soon as the next character would not fit
// (the bytes before it stay written).
s32 qdUcs2ToUtf8(const u16* units, s32 count, char* buffer, s32 capacity);
s32 qdUcs2ToUtf8Unbounded(char* buffer, const u16* units, s32 count);
s32 qdUtf8LengthOfUcs2(const u16* units, s32 count);

// The same over 32-bit code points, up to 4 bytes each. A value above
// 0x10FFFF has no UTF-8 form and is written as U+FFFD.
s32 qdUtf32ToUtf8(char* buffer, const u32* codePoints, s32 count);
s32 qdUtf32ToUtf8Bounded(const u32* codePoints, s32 count, char* buffer, s32 capacity);
s32 qdUtf8LengthOfUtf32(const u32* codePoints, s32 count);

// Three-way order of paths: by folder, then extension, then base name.
int qdComparePaths(PureString a, PureString b);

// One line of a ring of text, as offsets from the oldest character held;
// end is one past the last character.
struct RingLineSpan {
    s32 first = 0;
    s32 end = 0;
};

// The ring holds its last `filled` characters ending just before endIndex
// (positions modulo ringSize). Skips the newest skipLines lines (a final
// LF, and a CR before it, count as no line), then fills spans[0..lineCount)
// with the lineCount lines before them, newest last; spans without a line
// are {0, 0}. A CR before an LF is not part of its line.
void qdRingLastLines(const char* ring, s32 ringSize, s32 endIndex, s32 filled, s32 lineCount,
                     s32 skipLines, RingLineSpan* spans);

} // namespace Qd
