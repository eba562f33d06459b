/*
 * Converts between UTF-8 and 16-bit or 32-bit units, orders paths by their parts and finds the
 * last lines in a text ring. Encoding comes as a measuring function, an unbounded writer and a
 * bounded one, which share one size rule, so a buffer sized by the first fits the second. Reading
 * UTF-8 into a Ucs2 checks the whole text first and then decodes it again without checks. Both
 * string conversions build the new array completely before they free the one the target owns.
 */
#include "engine/io/text_convert.h"

namespace Qd {

namespace {

constexpr u32 Replacement = 0xFFFD;

bool isContinuation(u8 b)
{
    return (b & 0xC0) == 0x80;
}

// Has to agree with encodeUtf8 for each value, since buffers are allocated and bounds are checked
// from this number.
s32 utf8LengthOf(u32 c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    // A value above 0x10FFFF counts as 3 because U+FFFD, which is written in its place, takes
    // three bytes.
    if (c < 0x10000 || c > 0x10FFFF)
        return 3;
    return 4;
}

// Writes one character (1 to 4 bytes); a value above 0x10FFFF becomes U+FFFD.
char* encodeUtf8(char* out, u32 c)
{
    if (c > 0x10FFFF)
        c = Replacement;
    // Example: 0x20AC takes the three-byte branch and gives E2 82 AC.
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

template <typename Unit>
s32 encodeBounded(const Unit* units, s32 count, char* buffer, s32 capacity)
{
    s32 written = 0;
    for (s32 i = 0; i < count; ++i) {
        const u32 c = units[i];
        const s32 n = utf8LengthOf(c);
        // Tested before the write, so nothing lands past capacity. No terminator is added, and a
        // text that fills the buffer exactly still succeeds.
        if (written + n > capacity)
            return -1;
        encodeUtf8(buffer + written, c);
        written += n;
    }
    return written;
}

template <typename Unit>
s32 encodeUnbounded(char* buffer, const Unit* units, s32 count)
{
    char* out = buffer;
    for (s32 i = 0; i < count; ++i)
        out = encodeUtf8(out, units[i]);
    return static_cast<s32>(out - buffer);
}

template <typename Unit>
s32 encodedLength(const Unit* units, s32 count)
{
    s32 n = 0;
    for (s32 i = 0; i < count; ++i)
        n += utf8LengthOf(units[i]);
    return n;
}

} // namespace

// There is no end pointer: the lead byte alone decides how many bytes are read, up to four. C3 A9
// gives 3 << 6 | 0x29, which is 0xE9.
s32 qdUtf8Decode(const char*& cursor)
{
    const u8 lead = static_cast<u8>(*cursor++);
    if (lead < 0x80)
        return lead;
    const u32 b1 = static_cast<u8>(*cursor++) & 0x3F;
    if ((lead & 0x20) == 0)
        return static_cast<s32>((lead & 0x1Fu) << 6 | b1);
    const u32 b2 = static_cast<u8>(*cursor++) & 0x3F;
    if ((lead & 0x10) == 0)
        return static_cast<s32>((lead & 0x0Fu) << 12 | b1 << 6 | b2);
    const u32 b3 = static_cast<u8>(*cursor++) & 0x3F;
    return static_cast<s32>((lead & 0x07u) << 18 | b1 << 12 | b2 << 6 | b3);
}

s32 qdUtf8DecodeChecked(const char*& cursor, const char* end)
{
    if (cursor >= end)
        return -1;
    const u8 lead = static_cast<u8>(*cursor++);
    if (lead < 0x80)
        return lead;
    // These leads must go before the length lookup, which would still give them a length: 2 for
    // 0x80, 4 for 0xF8.
    if (isContinuation(lead) || (lead & 0xF8) == 0xF8)
        return -1;
    const s32 length = qdUtf8CharLength(lead);
    // The mask keeps the payload bits of the lead: 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
    s32 c = lead & (0x7F >> length);
    for (s32 i = 1; i < length; ++i) {
        if (cursor >= end)
            return -1;
        const u8 b = static_cast<u8>(*cursor++);
        if (!isContinuation(b))
            return -1;
        c = c << 6 | (b & 0x3F);
    }
    // Smallest value that needs each length. C0 80 decodes to 0, below 0x80, and is refused as
    // overlong. Surrogates pass: ED A0 80 gives 0xD800, so units encoded one by one can be read
    // back.
    static const s32 minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < minimum[length] || c > 0x10FFFF)
        return -1;
    return c;
}

s32 qdUtf8CharLength(u8 lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0x20) == 0)
        return 2;
    if (lead & 0x10)
        return 4;
    return 3;
}

const char* qdUtf8Skip(const char* data, s32 n)
{
    for (s32 i = 0; i < n; ++i)
        data += qdUtf8CharLength(static_cast<u8>(*data));
    return data;
}

s32 qdUcs2ToUtf8(const u16* units, s32 count, char* buffer, s32 capacity)
{
    return encodeBounded(units, count, buffer, capacity);
}

s32 qdUcs2ToUtf8Unbounded(char* buffer, const u16* units, s32 count)
{
    return encodeUnbounded(buffer, units, count);
}

s32 qdUtf8LengthOfUcs2(const u16* units, s32 count)
{
    return encodedLength(units, count);
}

s32 qdUtf32ToUtf8(char* buffer, const u32* codePoints, s32 count)
{
    return encodeUnbounded(buffer, codePoints, count);
}

s32 qdUtf32ToUtf8Bounded(const u32* codePoints, s32 count, char* buffer, s32 capacity)
{
    return encodeBounded(codePoints, count, buffer, capacity);
}

s32 qdUtf8LengthOfUtf32(const u32* codePoints, s32 count)
{
    return encodedLength(codePoints, count);
}

bool Ucs2::fromUtf8(Ucs2& target, const char* data, s32 length)
{
    // Null data clears the target and counts as success, while an empty text with a valid pointer
    // yields an allocated array of length 0.
    if (data == nullptr) {
        delete[] target.data;
        target.data = nullptr;
        target.length = 0;
        return true;
    }
    // Validate and count first, so a refused text leaves the target as it was.
    const char* end = data + length;
    s32 count = 0;
    for (const char* p = data; p < end; ++count) {
        const s32 c = qdUtf8DecodeChecked(p, end);
        if (c < 0 || c > 0xFFFF)
            return false;
    }
    // The unchecked decoder is enough here, as the first pass accepted these same bytes and
    // counted their characters.
    u16* units = new u16[static_cast<size_t>(count)];
    const char* p = data;
    for (s32 i = 0; i < count; ++i)
        units[i] = static_cast<u16>(qdUtf8Decode(p));
    delete[] target.data;
    target.data = units;
    target.length = count;
    return true;
}

void String::fromUcs2(String& target, PureUcs2 source)
{
    if (source.data == nullptr) {
        delete[] target.data;
        target.data = nullptr;
        target.length = 0;
        return;
    }
    const s32 n = qdUtf8LengthOfUcs2(source.data, source.length);
    char* bytes = new char[static_cast<size_t>(n)];
    qdUcs2ToUtf8Unbounded(bytes, source.data, source.length);
    delete[] target.data;
    target.data = bytes;
    target.length = n;
}

// ---- Path order.

namespace {

// Not found and found at index 0 both return 0, so the part to the left is empty in either case.
s32 lastIndexOf(PureString s, char a, char b)
{
    for (s32 i = s.length - 1; i >= 0; --i)
        if (s.data[i] == a || s.data[i] == b)
            return i;
    return 0;
}

} // namespace

// For "a/b.txt" the parts are folder "a", extension ".txt" and base "/b". A name without a dot
// counts wholly as extension, with an empty base.
int qdComparePaths(PureString a, PureString b)
{
    const s32 pa = lastIndexOf(a, '/', '\\');
    const s32 pb = lastIndexOf(b, '/', '\\');
    if (int r = qdStringCompare(qdStringLeft(a, pa), qdStringLeft(b, pb)))
        return r;
    // The dot is searched for only behind the last separator, so a dot in a folder name does not
    // split the path.
    const PureString restA = qdStringSkip(a, pa);
    const PureString restB = qdStringSkip(b, pb);
    const s32 da = lastIndexOf(restA, '.', '.');
    const s32 db = lastIndexOf(restB, '.', '.');
    if (int r = qdStringCompare(qdStringSkip(restA, da), qdStringSkip(restB, db)))
        return r;
    return qdStringCompare(qdStringLeft(restA, da), qdStringLeft(restB, db));
}

// ---- Lines of a text ring.

void qdRingLastLines(const char* ring, s32 ringSize, s32 endIndex, s32 filled, s32 lineCount,
                     s32 skipLines, RingLineSpan* spans)
{
    for (s32 i = 0; i < lineCount; ++i)
        spans[i] = RingLineSpan{};
    if (ring == nullptr || ringSize <= 0 || filled <= 0)
        return;
    if (filled > ringSize)
        filled = ringSize;
    // May be negative when the text wraps: endIndex 2 with 5 characters held gives -3, which the
    // lookup turns into position 5 in a ring of 8.
    const s64 oldest = static_cast<s64>(endIndex) - filled;
    auto at = [&](s32 i) {
        s64 k = (oldest + i) % ringSize;
        if (k < 0)
            k += ringSize;
        return ring[k];
    };

    s32 pos = filled;
    if (pos > 0 && at(pos - 1) == '\n') {
        --pos;
        if (pos > 0 && at(pos - 1) == '\r')
            --pos;
    }

    // Walk back line by line, newest first; slot counts down from the last span.
    s32 slot = lineCount - 1 + skipLines;
    bool newest = true;
    while (slot >= 0) {
        s32 start = pos;
        while (start > 0 && at(start - 1) != '\n')
            --start;
        s32 end = pos;
        // The newest line is exempt: a CR before its LF is already gone, and a CR without an LF
        // belongs to the text.
        if (!newest && end > start && at(end - 1) == '\r')
            --end;
        newest = false;
        if (slot < lineCount)
            spans[slot] = RingLineSpan{start, end};
        --slot;
        if (start == 0)
            break;
        pos = start - 1; // the LF that ends the previous line
    }
}

} // namespace Qd
