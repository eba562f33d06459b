/*
 * Converts byte blocks to and from text in two encodings that share only the allocation helper.
 * Base64 decoding has one walk over the text that hands its bytes to a callback: the length query
 * drops them and the decoder stores them, so the measured size and the written output agree. The
 * 6-bit codec puts a length header first, then packs three bytes into four characters, low bits
 * first. Both encoders compute the full text size before allocating, and their write loops must
 * fill exactly that many characters.
 */
#include "engine/io/base64.h"

namespace Qd {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr s32 LineLength = 76;
constexpr u8 NotInAlphabet = 255;

// Reverse table over '+'..'z'.
struct ReverseTable {
    u8 values['z' - '+' + 1];
    constexpr ReverseTable() : values() {
        // Marked first because the span '+'..'z' also holds characters such as ':' that carry no
        // value. Zero could not be the mark, as it is the value of 'A'.
        for (auto& v : values)
            v = NotInAlphabet;
        for (int i = 0; i < 64; ++i)
            values[Alphabet[i] - '+'] = static_cast<u8>(i);
    }
};
constexpr ReverseTable Reverse;

// Walks the text as both decoders do; emit(byte) receives each byte. Returns
// the byte count, or -1 when a single value is left over.
template <typename Emit>
s32 walkBase64(const char* text, s32 length, Emit emit)
{
    u32 acc = 0;
    s32 pending = 0;
    s32 count = 0;
    for (s32 i = 0; i < length; ++i) {
        const u8 c = static_cast<u8>(text[i]);
        if (c == '=')
            break;
        // Must precede the lookup, since the table covers just this span; spaces and line breaks
        // drop out here.
        if (c < '+' || c > 'z')
            continue;
        const u8 v = Reverse.values[c - '+'];
        if (v == NotInAlphabet)
            continue;
        acc = acc << 6 | v;
        if (++pending == 4) {
            emit(static_cast<u8>(acc >> 16));
            emit(static_cast<u8>(acc >> 8));
            emit(static_cast<u8>(acc));
            count += 3;
            pending = 0;
            acc = 0;
        }
    }
    // The leftover values hold whole bytes on top and padding bits below, which are dropped.
    // "TQ==" leaves 19 and 16, so acc is 19 * 64 + 16 = 1232, and 1232 >> 4 is 77, 'M'. A single
    // value has 6 bits, too few for a byte.
    switch (pending) {
    case 1:
        return -1;
    case 2:
        emit(static_cast<u8>(acc >> 4));
        return count + 1;
    case 3:
        emit(static_cast<u8>(acc >> 10));
        emit(static_cast<u8>(acc >> 2));
        return count + 2;
    default:
        return count;
    }
}

// The characters start uninitialised and no terminator is added, so the caller must fill all n.
// Zero still gives a non-null block, which keeps an empty result distinct from a null string.
String allocate(s32 n)
{
    String s;
    s.data = new char[static_cast<size_t>(n)];
    s.length = n;
    return s;
}

} // namespace

String qdBase64Encode(const void* bytes, s32 n)
{
    if (n <= 0)
        return String();
    const u8* in = static_cast<const u8*>(bytes);
    const s32 chars = (n + 2) / 3 * 4;
    // 57 bytes make 76 characters and 75 / 76 = 0 breaks; 58 bytes make 80 and 79 / 76 = 1 break,
    // 82 characters in all.
    String out = allocate(chars + 2 * ((chars - 1) / LineLength));
    char* p = out.data;
    s32 column = 0;
    for (s32 i = 0; i < n; i += 3) {
        if (column == LineLength) {
            *p++ = '\r';
            *p++ = '\n';
            column = 0;
        }
        const s32 left = n - i;
        // In a short last group the absent bytes count as zero and are not read.
        const u32 t = static_cast<u32>(in[i]) << 16 | (left > 1 ? static_cast<u32>(in[i + 1]) << 8 : 0) |
                      (left > 2 ? in[i + 2] : 0);
        *p++ = Alphabet[t >> 18 & 0x3F];
        *p++ = Alphabet[t >> 12 & 0x3F];
        *p++ = left > 1 ? Alphabet[t >> 6 & 0x3F] : '=';
        *p++ = left > 2 ? Alphabet[t & 0x3F] : '=';
        column += 4;
    }
    return out;
}

s32 qdBase64DecodedLength(const char* text, s32 length)
{
    return walkBase64(text, length, [](u8) {});
}

s32 qdBase64Decode(void* destination, const char* text, s32 length)
{
    // Checked first, so an invalid text writes nothing.
    if (qdBase64DecodedLength(text, length) < 0)
        return -1;
    u8* out = static_cast<u8*>(destination);
    return walkBase64(text, length, [&out](u8 b) { *out++ = b; });
}

String qdBase64DecodeToString(const char* text, s32 length)
{
    const s32 n = qdBase64DecodedLength(text, length);
    if (n < 0)
        return String();
    String out = allocate(n);
    qdBase64Decode(out.data, text, length);
    return out;
}

// ---- 6-bit codec.

namespace {

// Header values 0 to 58 are the length itself; 59 to 63 announce 2 to 6 length digits, highest
// first. 100 bytes start with "k1T": 'k' is 59, and 100 = 1 * 64 + 36.
constexpr s32 ShortHeaderLimit = 59;

// In 64 bits: for lengths near 2^31 the body needs more characters than an
// s32 holds.
s64 sixBitBodyLength(s64 n)
{
    const s64 tail = n % 3;
    return n / 3 * 4 + (tail == 1 ? 2 : tail == 2 ? 3 : 0);
}

char sixBit(u32 v)
{
    return static_cast<char>('0' + (v & 0x3F));
}

} // namespace

String qdEncode6Bit(const void* bytes, s32 n)
{
    if (n < 0)
        n = 0;
    const u8* in = static_cast<const u8*>(bytes);
    s32 extra = 0;
    if (n >= ShortHeaderLimit)
        extra = n < (1 << 12) ? 0 : n < (1 << 18) ? 1 : n < (1 << 24) ? 2 : n < (1 << 30) ? 3 : 4;
    const s32 digits = n >= ShortHeaderLimit ? 2 + extra : 0;
    const s64 total = 1 + digits + sixBitBodyLength(n);
    if (total > INT32_MAX)
        return String(); // the text would not fit a string
    String out = allocate(static_cast<s32>(total));
    char* p = out.data;
    if (n < ShortHeaderLimit) {
        *p++ = static_cast<char>('0' + n);
    } else {
        *p++ = static_cast<char>('0' + ShortHeaderLimit + extra);
        for (s32 d = digits - 1; d >= 0; --d)
            *p++ = sixBit(static_cast<u32>(static_cast<u64>(n) >> (6 * d)));
    }
    s32 i = 0;
    for (; i + 3 <= n; i += 3) {
        const u32 t = in[i] | static_cast<u32>(in[i + 1]) << 8 | static_cast<u32>(in[i + 2]) << 16;
        *p++ = sixBit(t);
        *p++ = sixBit(t >> 6);
        *p++ = sixBit(t >> 12);
        *p++ = sixBit(t >> 18);
    }
    // A lone byte needs two characters: 255 gives 63 and 3, so the whole text is "1o3".
    if (n - i == 1) {
        *p++ = sixBit(in[i]);
        *p++ = sixBit(in[i] >> 6);
    } else if (n - i == 2) {
        const u32 t = in[i] | static_cast<u32>(in[i + 1]) << 8;
        *p++ = sixBit(t);
        *p++ = sixBit(t >> 6);
        *p++ = sixBit(t >> 12);
    }
    return out;
}

String qdDecode6Bit(PureString text)
{
    // The reader reports failure through bad and returns 0, so the loops below need no check of
    // their own and the flag is tested once at the end.
    s32 pos = 0;
    bool bad = false;
    auto next = [&]() -> u32 {
        if (pos >= text.length) {
            bad = true;
            return 0;
        }
        const s32 v = static_cast<u8>(text.data[pos++]) - '0';
        if (v < 0 || v > 63) {
            bad = true;
            return 0;
        }
        return static_cast<u32>(v);
    };

    s64 n = next();
    if (!bad && n >= ShortHeaderLimit) {
        const s32 digits = 2 + static_cast<s32>(n - ShortHeaderLimit);
        n = 0;
        for (s32 d = 0; d < digits; ++d)
            n = n << 6 | next();
    }
    // The length is refused unless the rest of the text can hold its body.
    if (bad || n > INT32_MAX || sixBitBodyLength(n) > static_cast<s64>(text.length) - pos)
        return String();

    const s32 size = static_cast<s32>(n);
    String out = allocate(size);
    u8* o = reinterpret_cast<u8*>(out.data);
    s32 i = 0;
    for (; i + 3 <= size; i += 3) {
        // One read per statement, because the operands of a single | expression could be evaluated
        // in either order.
        u32 t = next();
        t |= next() << 6;
        t |= next() << 12;
        t |= next() << 18;
        o[i] = static_cast<u8>(t);
        o[i + 1] = static_cast<u8>(t >> 8);
        o[i + 2] = static_cast<u8>(t >> 16);
    }
    if (size - i == 1) {
        u32 t = next();
        t |= next() << 6;
        o[i] = static_cast<u8>(t);
    } else if (size - i == 2) {
        u32 t = next();
        t |= next() << 6;
        t |= next() << 12;
        o[i] = static_cast<u8>(t);
        o[i + 1] = static_cast<u8>(t >> 8);
    }
    // The body's length was checked above, so only a character outside the range can have set
    // this.
    if (bad)
        return String();
    return out;
}

} // namespace Qd
