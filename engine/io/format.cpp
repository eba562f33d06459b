/*
 * Expands format text with numbered ("%1") and sequential ("%n") directives into byte, 16-bit and
 * 32-bit streams or into strings in memory. One template walks the format and alternates between
 * literal runs and argument calls. An argument record pairs the address of a value with a writer
 * function picked by its type, so the values must stay alive until the formatting call returns.
 * Writers are mostly written once for a plain byte stream and reach buffered or wider targets
 * through stream wrappers on the stack; some integers and texts have direct versions. The
 * in-memory functions run the stream versions on a collecting or fixed-size stream.
 */
#include "engine/io/format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "os/core/locale.h"

namespace Qd {

namespace {

// Lowercase digits shared by the integer, pointer and grouped writers; the index must stay below
// 16.
const char Digits[] = "0123456789abcdef";

// An argument number is capped well above any real argument count so that a
// long digit run cannot overflow.
constexpr s32 ArgumentNumberCap = 1 << 20;

// Compares code units directly, so it works for char, u16 and u32 formats and does not depend on
// the locale.
template <class Unit> bool isDigit(Unit c) { return c >= Unit('0') && c <= Unit('9'); }

// Walks a format; emitRun(units, n) writes literal text, callArg(i) writes
// argument i (0-based). Numbers outside the supplied arguments write nothing.
template <class Unit, class EmitRun, class CallArg>
void runFormat(const Unit* f, s32 length, s32 count, EmitRun emitRun, CallArg callArg) {
    // A null format writes nothing, whatever length comes with it.
    if (f == nullptr) {
        return;
    }
    s32 i = 0;
    // 0-based index of the argument named last. Starting at -1 makes the first "%n" argument 0,
    // and a number moves the sequence: in "%2%n" the "%n" writes the third argument.
    s32 last = -1;
    while (i < length) {
        if (f[i] != Unit('%')) {
            s32 j = i;
            while (j < length && f[j] != Unit('%')) {
                ++j;
            }
            // The run holds at least one unit, because the unit at i is known not to be a percent
            // sign.
            emitRun(f + i, j - i);
            i = j;
            continue;
        }
        if (i + 1 >= length) {
            return; // a lone "%" at the end is not a directive
        }
        const Unit c = f[i + 1];
        // Both units of the directive are consumed here, so whatever follows, i has moved on and
        // the loop ends.
        i += 2;
        if (c == Unit('%')) {
            // After the step of two, i - 1 is the second percent sign, which is written as the
            // literal.
            emitRun(f + i - 1, 1);
        } else if (c == Unit('n')) {
            // The index advances even when it passes count, so surplus "%n" directives write
            // nothing and do not start over.
            ++last;
            if (last >= 0 && last < count) {
                callArg(last);
            }
        } else if (isDigit(c)) {
            s32 k = static_cast<s32>(c - Unit('0'));
            while (i < length && isDigit(f[i])) {
                // Growth stops once k reaches the cap. The largest k that still grows is 1048575,
                // giving at most 10485759, well inside s32. The remaining digits are still
                // consumed, so they do not turn up as literal text.
                if (k < ArgumentNumberCap) {
                    k = k * 10 + static_cast<s32>(f[i] - Unit('0'));
                }
                ++i;
            }
            // A "%" right after the number ends it, unless it begins the
            // next directive ("%1%n" is two directives).
            if (i < length && f[i] == Unit('%') &&
                !(i + 1 < length && (f[i + 1] == Unit('%') || f[i + 1] == Unit('n') || isDigit(f[i + 1])))) {
                // Skipping the closing sign makes "%1%0" and "%1%x" differ: the first reads "%0"
                // as a new directive, the second writes argument 0 and then "x".
                ++i;
            }
            // Format numbers start at 1. "%0" gives -1, which writes nothing and makes the next
            // "%n" argument 0 again.
            last = k - 1;
            if (last >= 0 && last < count) {
                callArg(last);
            }
        }
        // Any other character after "%" is outside the language: nothing is written.
    }
}

// ---- Integer text.

// Digits of a magnitude in base 10, 16 or 2, written backwards ending at end.
char* digitsBackwards(char* end, u64 magnitude, s32 base) {
    char* p = end;
    const u64 b = static_cast<u64>(base);
    // The loop body runs before the test, so a magnitude of zero still yields the digit "0".
    do {
        *--p = Digits[magnitude % b];
        magnitude /= b;
    } while (magnitude != 0);
    return p;
}

// The digits with sign, padded to width by alignment; one write.
template <class Sink> void writeInteger(Sink& sink, bool negative, u64 magnitude, s32 base, s32 width, s32 alignment) {
    constexpr s32 Stack = 1024;
    // The longest text is 64 binary digits and a sign, 65 characters, so 72 leave room for the
    // backwards writing.
    char digitBuffer[72];
    char* end = digitBuffer + sizeof digitBuffer;
    char* text = digitsBackwards(end, magnitude, base);
    if (negative) {
        *--text = '-';
    }
    const s32 length = static_cast<s32>(end - text);
    // A negative width means no field at all. Text that already fills the width is written whole,
    // never cut; the sign counts towards the length.
    if (width < 0 || length >= width) {
        sink(text, length);
        return;
    }
    char stack[Stack];
    std::unique_ptr<char[]> heap;
    char* out = stack;
    // Fields up to 1024 characters are built on the stack. A wider one uses the heap block, which
    // the unique_ptr frees after the sink has taken the text.
    if (width > Stack) {
        heap.reset(new char[static_cast<std::size_t>(width)]);
        out = heap.get();
    }
    const s32 pad = width - length;
    // Right and zero alignment put the padding first; any other alignment value is treated as left
    // and pads with spaces behind.
    if (alignment == FormatAlignRight || alignment == FormatAlignZeros) {
        std::memset(out, alignment == FormatAlignZeros ? '0' : ' ', static_cast<std::size_t>(pad));
        std::memcpy(out + pad, text, static_cast<std::size_t>(length));
    } else {
        std::memcpy(out, text, static_cast<std::size_t>(length));
        std::memset(out + length, ' ', static_cast<std::size_t>(pad));
    }
    sink(out, width);
}

// Subtracts in unsigned arithmetic because the lowest s64 has no positive counterpart: -2^63 gives
// 2^63 here, while negating it as s64 would overflow.
u64 magnitudeOf(s64 v) { return v < 0 ? 0 - static_cast<u64>(v) : static_cast<u64>(v); }

// Lets writeInteger and writeFloat hand their finished text to a plain stream. It holds a
// reference, so it must not outlive the stream. Empty writes are dropped.
struct StreamSink {
    OutputStream& stream;
    void operator()(const char* data, s32 n) const {
        if (n > 0) {
            stream.write(data, n);
        }
    }
};

// Same call shape as StreamSink, but goes through writeBytes of the buffered stream, so no wrapper
// is needed.
struct BufferedSink {
    BufferedOutputStream& stream;
    void operator()(const char* data, s32 n) const {
        if (n > 0) {
            stream.writeBytes(data, n);
        }
    }
};

void writeRaw(OutputStream& stream, const char* data, s32 n) {
    // An empty text may come with a null pointer, so it must not reach the stream.
    if (n > 0) {
        stream.write(data, n);
    }
}

void writeCText(OutputStream& stream, const char* text) {
    // A null C text writes nothing; strlen would read through the null pointer.
    if (text != nullptr) {
        writeRaw(stream, text, static_cast<s32>(std::strlen(text)));
    }
}

// ---- Float text.

// The largest width and precision a float specification may ask for: the
// text buffer holds 127 characters, and larger values only cost time and
// memory in the C formatter.
constexpr s32 FloatFieldCap = 127;

// Accepts "%", flags, width, optional precision and one floating conversion;
// anything else (which could make the C library read arguments that are not
// there) is replaced by "%f". A width or precision above the cap is written
// as the cap into room (at least 24 bytes), which is then returned.
const char* checkedFloatSpecification(const char* spec, char* room) {
    const char* p = spec;
    // An empty specification also fails here, before p moves past the terminator into anything
    // that gets read.
    if (*p++ != '%') {
        return "%f";
    }
    const char* flags = p;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
        ++p;
    }
    const s32 flagCount = static_cast<s32>(p - flags);
    // -1 marks an absent width or precision, which must stay apart from an explicit 0 when the
    // specification is rebuilt.
    s64 width = -1;
    s64 precision = -1;
    if (*p >= '0' && *p <= '9') {
        width = 0;
        while (*p >= '0' && *p <= '9') {
            // Stops growing once the value is above the cap, so it never exceeds 1279 however many
            // digits follow. The later comparison needs to know just that it is too large.
            width = width > FloatFieldCap ? width : width * 10 + (*p - '0');
            ++p;
        }
    }
    if (*p == '.') {
        ++p;
        // A dot without digits is precision 0, as in the C formatter.
        precision = 0;
        while (*p >= '0' && *p <= '9') {
            precision = precision > FloatFieldCap ? precision : precision * 10 + (*p - '0');
            ++p;
        }
    }
    // strchr also finds the terminator of its search text, so the end of the specification needs
    // its own test. That test also comes before p[1], which must not be read past the end. A star
    // or a length letter such as "l" fails here and falls back to "%f".
    if (std::strchr("fFeEgGaA", *p) == nullptr || *p == '\0' || p[1] != '\0') {
        return "%f";
    }
    // The caller's own text is returned when it needs no change, so the result may point to a
    // literal, to spec or to room; the last two must live as long as the result is used.
    if (width <= FloatFieldCap && precision <= FloatFieldCap) {
        return spec;
    }
    // '%', at most 8 flags, 3 width digits, '.', 3 precision digits, the
    // conversion and the terminator fit the 24 bytes of room.
    char* o = room;
    *o++ = '%';
    for (s32 i = 0; i < flagCount && i < 8; ++i) {
        *o++ = flags[i];
    }
    // Writes at most three digits without leading zeros, clamped to 127: "%200.3f" is rebuilt as
    // "%127.3f".
    auto putNumber = [&o](s64 v) {
        const s32 n = static_cast<s32>(v < FloatFieldCap ? v : FloatFieldCap);
        if (n >= 100) {
            *o++ = static_cast<char>('0' + n / 100);
        }
        if (n >= 10) {
            *o++ = static_cast<char>('0' + n / 10 % 10);
        }
        *o++ = static_cast<char>('0' + n % 10);
    };
    if (width >= 0) {
        putNumber(width);
    }
    if (precision >= 0) {
        *o++ = '.';
        putNumber(precision);
    }
    *o++ = *p;
    *o = '\0';
    return room;
}

template <class Sink> void writeFloat(Sink& sink, float value, const char* specification) {
    // The bits are compared instead of the value, because a NaN compares unequal to everything,
    // itself included. One exact NaN pattern gets its own word; other NaNs go through snprintf.
    u32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (bits == 0x7F800001u) {
        sink("specNaN", 7);
        return;
    }
    // The record holds at most 11 characters and may lack its NUL.
    char spec[sizeof(FormatFloat::specification)];
    // The bounded length keeps the scan inside the record when it has no terminator; the copy then
    // always gets one, which the checks and snprintf rely on.
    const std::size_t n0 = strnlen(specification, sizeof spec - 1);
    std::memcpy(spec, specification, n0);
    spec[n0] = '\0';
    char text[FloatFieldCap + 1];
    char capped[24];
    int n;
    {
        // snprintf takes its decimal mark from the current locale, so the scope surrounds the
        // conversion. It is left before the sink runs, so stream code does not execute under it.
        OsCLocaleScope cLocale;
        n = std::snprintf(text, sizeof text, checkedFloatSpecification(spec, capped), static_cast<double>(value));
    }
    // A failed conversion writes nothing.
    if (n < 0) {
        return;
    }
    // snprintf returns the length it wanted, not what it stored. "%.127f" of 1.5 asks for 129
    // characters while the buffer holds 127, so the count is cut to avoid reading past the text.
    if (n > static_cast<int>(sizeof text) - 1) {
        n = static_cast<int>(sizeof text) - 1;
    }
    sink(text, n);
}

// The conversion includes its percent sign, unlike the text passed to qdMakeFloatSpec.
void writeFloatConversion(OutputStream& stream, float value, const char* conversion) {
    StreamSink sink{stream};
    writeFloat(sink, value, conversion);
}

// ---- Scaled counts.

// q with two, one or no decimals by its size, then the letter; false when
// |q| exceeds 9999 and nothing was written.
bool writeScaledStep(OutputStream& stream, float q, char letter, bool last) {
    const float a = std::fabs(q);
    const char* conversion;
    // The limits sit just below the next power of ten so that rounding keeps the text short:
    // 99.995 is above 99.99 and is written as "100.0", not "100.00". Likewise 123.456 is written
    // as "123.5".
    if (a <= 99.99f) {
        conversion = "%.2f";
    } else if (a <= 999.9f) {
        // With last set, no larger unit is left, so the value is accepted at any size.
        conversion = "%.1f";
    } else if (a <= 9999.0f || last) {
        conversion = "%.0f";
    } else {
        return false;
    }
    writeFloatConversion(stream, q, conversion);
    stream.write(&letter, 1);
    return true;
}

void writeScaled32(OutputStream& stream, float value, float divisor) {
    const float q = value / divisor;
    // With divisor 1000, 123456 gives "123.5k". 2147483647 is 2147483 thousands, above 9999, so
    // nothing is written in this step and the next one gives "2147M".
    if (writeScaledStep(stream, q, 'k', false)) {
        return;
    }
    writeScaledStep(stream, q / divisor, 'M', true);
}

void writeScaled64(OutputStream& stream, float value, float divisor) {
    static const char Letters[] = {'k', 'M', 'G', 'T', 'P'};
    float q = value / divisor;
    // Each refused step wrote nothing, so the value can be divided once more and tried with the
    // next letter.
    for (char letter : Letters) {
        if (writeScaledStep(stream, q, letter, false)) {
            return;
        }
        q = q / divisor;
    }
    // Reached after k to P were all refused; q has by then been divided six times. The largest u64
    // with divisor 1000 is about 18447 P, too large for that step, and ends as "18.45E".
    writeFloatConversion(stream, q, "%.2f");
    stream.write("E", 1);
}

// ---- 8-bit writers behind the argument records.

void wInt32(OutputStream& s, const void* v) {
    // The cast has to match the type of the qdArg overload that stored this writer; nothing checks
    // it at run time. Width -1 asks for plain digits, which leaves the alignment without effect.
    const s32 x = *static_cast<const s32*>(v);
    StreamSink sink{s};
    writeInteger(sink, x < 0, magnitudeOf(x), 10, -1, 0);
}
void wUInt32(OutputStream& s, const void* v) {
    StreamSink sink{s};
    writeInteger(sink, false, *static_cast<const u32*>(v), 10, -1, 0);
}
void wInt64(OutputStream& s, const void* v) {
    const s64 x = *static_cast<const s64*>(v);
    StreamSink sink{s};
    writeInteger(sink, x < 0, magnitudeOf(x), 10, -1, 0);
}
void wUInt64(OutputStream& s, const void* v) {
    StreamSink sink{s};
    writeInteger(sink, false, *static_cast<const u64*>(v), 10, -1, 0);
}
// Always six decimals: 1.5 is written as "1.500000".
void wFloat(OutputStream& s, const void* v) { writeFloatConversion(s, *static_cast<const float*>(v), "%f"); }
void wBool(OutputStream& s, const void* v) {
    if (*static_cast<const bool*>(v)) {
        s.write("true", 4);
    } else {
        s.write("false", 5);
    }
}
// Writes the byte as it is, a zero byte included.
void wChar(OutputStream& s, const void* v) { s.write(v, 1); }
// The record holds the address of the pointer variable, not of the text, hence the double
// indirection.
void wCText(OutputStream& s, const void* v) { writeCText(s, *static_cast<const char* const*>(v)); }
void wPureString(OutputStream& s, const void* v) {
    const PureString& t = *static_cast<const PureString*>(v);
    writeRaw(s, t.data, t.length);
}
void wString(OutputStream& s, const void* v) {
    const String& t = *static_cast<const String*>(v);
    writeRaw(s, t.data, t.length);
}
void wPureUcs2(OutputStream& s, const void* v) {
    const PureUcs2& t = *static_cast<const PureUcs2*>(v);
    // Width -1 selects the path without padding. Units above 127 come out as "*".
    qdWriteFormatUcs2Text(s, FormatUcs2Text{t.data, t.length, -1, 1});
}
void wUcs2(OutputStream& s, const void* v) {
    const Ucs2& t = *static_cast<const Ucs2*>(v);
    qdWriteFormatUcs2Text(s, FormatUcs2Text{t.data, t.length, -1, 1});
}
// This and the following one-line writers give the public functions the common FormatWriter
// signature, which lets them serve as template arguments.
void wSpecInt32(OutputStream& s, const void* v) { qdWriteFormatInt32(s, *static_cast<const FormatInt32*>(v)); }
void wSpecUInt32(OutputStream& s, const void* v) { qdWriteFormatUInt32(s, *static_cast<const FormatUInt32*>(v)); }
void wSpecInt64(OutputStream& s, const void* v) { qdWriteFormatInt64(s, *static_cast<const FormatInt64*>(v)); }
void wSpecUInt64(OutputStream& s, const void* v) { qdWriteFormatUInt64(s, *static_cast<const FormatUInt64*>(v)); }
void wSpecText(OutputStream& s, const void* v) { qdWriteFormatText(s, *static_cast<const FormatText*>(v)); }
void wSpecUcs2Text(OutputStream& s, const void* v) { qdWriteFormatUcs2Text(s, *static_cast<const FormatUcs2Text*>(v)); }
void wSpecFloat(OutputStream& s, const void* v) { qdWriteFormatFloat(s, *static_cast<const FormatFloat*>(v)); }
void wFixed(OutputStream& s, const void* v) { qdWriteFormatFixedPoint(s, *static_cast<const FormatFixedPoint*>(v)); }
void wScaled32(OutputStream& s, const void* v) { qdWriteFormatScaled(s, *static_cast<const FormatScaled32*>(v)); }
void wScaledU32(OutputStream& s, const void* v) { qdWriteFormatScaled(s, *static_cast<const FormatScaledU32*>(v)); }
void wScaled64(OutputStream& s, const void* v) { qdWriteFormatScaled(s, *static_cast<const FormatScaled64*>(v)); }
void wScaledU64(OutputStream& s, const void* v) { qdWriteFormatScaled(s, *static_cast<const FormatScaledU64*>(v)); }
void wGrouped(OutputStream& s, const void* v) { qdWriteFormatGrouped(s, *static_cast<const FormatGrouped*>(v)); }
void wPoint3(OutputStream& s, const void* v) { qdWriteFormatPoint(s, *static_cast<const FormatPoint3*>(v)); }
void wPoint4(OutputStream& s, const void* v) { qdWriteFormatPoint(s, *static_cast<const FormatPoint4*>(v)); }
void wPointer(OutputStream& s, const void* v) {
    // Two characters per byte of the address, so the text has a fixed length: 18 characters with
    // the prefix where pointers have 64 bits.
    constexpr s32 HexDigits = static_cast<s32>(2 * sizeof(std::uintptr_t));
    char text[2 + HexDigits];
    text[0] = '0';
    text[1] = 'x';
    std::uintptr_t x = *static_cast<const std::uintptr_t*>(v);
    // Fills from the last character backwards and does not stop at zero, which yields the leading
    // zeros: 0x1f ends in "001f".
    for (s32 i = 0; i < HexDigits; ++i) {
        text[2 + HexDigits - 1 - i] = Digits[x & 0xF];
        x >>= 4;
    }
    s.write(text, static_cast<s32>(sizeof text));
}
void wStatus(OutputStream& s, const void* v) { qdWriteStreamStatus(s, *static_cast<const s32*>(v)); }

// ---- The same writers on other targets.

template <FormatWriter W> void viaBuffered(BufferedOutputStream& s, const void* v) {
    // The writer is a template parameter, so each pairing becomes a plain function whose address
    // fits in a record. The wrapper lives for this one call.
    BufferedOutputStream_OutputStreamWrapper wrapper(s);
    W(wrapper, v);
}
// The 8-bit writer runs unchanged against a wrapper around the wide stream, so numbers and byte
// texts need no 16-bit or 32-bit writer of their own.
template <FormatWriter W> void viaUcs2(OutputStream& s, const void* v) {
    CharToUcs2_OutputStream_OutputStreamWrapper wrapper(s);
    W(wrapper, v);
}
template <FormatWriter W> void viaUcs2Buffered(BufferedOutputStream& s, const void* v) {
    CharToUcs2_BufferedOutputStream_OutputStreamWrapper wrapper(s);
    W(wrapper, v);
}
template <FormatWriter W> void viaUtf32(OutputStream& s, const void* v) {
    CharToUtf32_OutputStream_OutputStreamWrapper wrapper(s);
    W(wrapper, v);
}
template <FormatWriter W> void viaUtf32Buffered(BufferedOutputStream& s, const void* v) {
    CharToUtf32_BufferedOutputStream_OutputStreamWrapper wrapper(s);
    W(wrapper, v);
}

// Buffered-stream writers that use the inline operations directly.
void bInt32(BufferedOutputStream& s, const void* v) {
    // The default specification has base 10 and no width, so the text equals that of wInt32.
    qdWriteFormatInt32Buffered(s, qdMakeIntSpec(*static_cast<const s32*>(v)));
}
void bSpecInt32(BufferedOutputStream& s, const void* v) {
    qdWriteFormatInt32Buffered(s, *static_cast<const FormatInt32*>(v));
}
void bSpecText(BufferedOutputStream& s, const void* v) { qdWriteFormatTextBuffered(s, *static_cast<const FormatText*>(v)); }
void bPureString(BufferedOutputStream& s, const void* v) {
    const PureString& t = *static_cast<const PureString*>(v);
    if (t.length > 0) {
        s.writeBytes(t.data, t.length);
    }
}
void bString(BufferedOutputStream& s, const void* v) {
    const String& t = *static_cast<const String*>(v);
    if (t.length > 0) {
        s.writeBytes(t.data, t.length);
    }
}

// 16-bit text into 16-bit targets: the units as they are; a width pads with
// space units.
struct Units16 {
    const u16* data;
    s32 length;
    // In units, not bytes; negative means no padding.
    s32 width;
    s32 alignment;
};
// These overloads bring three text types to one shape for writeUnits16. With width -1 there is no
// padding, so the alignment given here has no effect.
Units16 units16Of(const PureUcs2& t) { return {t.data, t.length, -1, 1}; }
Units16 units16Of(const Ucs2& t) { return {t.data, t.length, -1, 1}; }
Units16 units16Of(const FormatUcs2Text& t) { return {t.data, t.length, t.width, t.alignment}; }

template <class Sink> void writeUnits16(const Units16& t, Sink put, s32 unitSize) {
    // A text longer than its width gets no padding and is not cut.
    const s32 pad = t.width < 0 ? 0 : (t.width > t.length ? t.width - t.length : 0);
    const bool padBefore = t.alignment != FormatAlignLeft;
    if (padBefore) {
        for (s32 i = 0; i < pad; ++i) {
            // A null pointer asks put for one space unit, so the target decides how wide that unit
            // is.
            put(nullptr, 0, unitSize);
        }
    }
    // Without this test an empty text with a null pointer would be taken by put as a request for a
    // space.
    if (t.length > 0) {
        put(t.data, t.length, unitSize);
    }
    if (!padBefore) {
        for (s32 i = 0; i < pad; ++i) {
            put(nullptr, 0, unitSize);
        }
    }
}

// put(units, n, 2): n units (null: one space unit).
void putUcs2(OutputStream& s, const u16* units, s32 n) {
    if (units == nullptr) {
        const u16 space = ' ';
        s.write(&space, 2);
    } else {
        // The stream counts bytes, so the number of units is doubled.
        s.write(units, n * 2);
    }
}
void putUcs2Buffered(BufferedOutputStream& s, const u16* units, s32 n) {
    if (units == nullptr) {
        s.writeUnit16(' ');
    } else {
        s.writeBytes(units, n * 2);
    }
}
void putUtf32(OutputStream& s, const u16* units, s32 n) {
    if (units == nullptr) {
        const u32 space = ' ';
        s.write(&space, 4);
        return;
    }
    // Widens through a fixed buffer so that text of any length needs no heap: 600 units go out as
    // 256, 256 and 88. Units are zero-extended one by one, so a surrogate pair stays two units.
    u32 wide[256];
    while (n > 0) {
        const s32 chunk = n < 256 ? n : 256;
        for (s32 i = 0; i < chunk; ++i) {
            wide[i] = units[i];
        }
        s.write(wide, chunk * 4);
        units += chunk;
        n -= chunk;
    }
}
void putUtf32Buffered(BufferedOutputStream& s, const u16* units, s32 n) {
    if (units == nullptr) {
        s.writeUnit32(' ');
        return;
    }
    for (s32 i = 0; i < n; ++i) {
        s.writeUnit32(units[i]);
    }
}

// T selects the units16Of overload and must be the type whose address the record holds. The units
// reach the stream as they are, without the narrowing to "*".
template <class T> void u16Ucs2(OutputStream& s, const void* v) {
    writeUnits16(units16Of(*static_cast<const T*>(v)), [&](const u16* u, s32 n, s32) { putUcs2(s, u, n); }, 2);
}
template <class T> void u16Ucs2Buffered(BufferedOutputStream& s, const void* v) {
    writeUnits16(units16Of(*static_cast<const T*>(v)), [&](const u16* u, s32 n, s32) { putUcs2Buffered(s, u, n); }, 2);
}
template <class T> void u16Utf32(OutputStream& s, const void* v) {
    writeUnits16(units16Of(*static_cast<const T*>(v)), [&](const u16* u, s32 n, s32) { putUtf32(s, u, n); }, 4);
}
template <class T> void u16Utf32Buffered(BufferedOutputStream& s, const void* v) {
    writeUnits16(units16Of(*static_cast<const T*>(v)), [&](const u16* u, s32 n, s32) { putUtf32Buffered(s, u, n); }, 4);
}

// Stores the address of the value and the writer itself; nothing is copied.
template <FormatWriter W> FormatArg make8(const void* v) { return {v, W}; }
template <FormatWriter W> BufferedFormatArg makeBuffered(const void* v) { return {v, &viaBuffered<W>}; }
// Records for 16-bit and 32-bit output carry both a plain and a buffered writer, so one record
// serves either kind of stream.
template <FormatWriter W> FormatArg16 make16(const void* v) { return {v, &viaUcs2<W>, &viaUcs2Buffered<W>}; }
template <FormatWriter W> FormatArg32 make32(const void* v) { return {v, &viaUtf32<W>, &viaUtf32Buffered<W>}; }

// ---- Stream formatting cores.

void formatBytes(OutputStream& stream, PureString format, const FormatArg* args, s32 count) {
    // Literal text goes to the stream in whole runs, straight from the format's memory.
    runFormat(
        format.data, format.length, count, [&](const char* run, s32 n) { stream.write(run, n); },
        [&](s32 i) { args[i].writer(stream, args[i].value); });
}

} // namespace

// ---- Record constructors.

FormatInt32 qdMakeIntSpec(s32 value) { return {-1, FormatAlignRight, value, 10}; }
// Width -1 switches padding off in writeInteger, so the right alignment stays without effect.
FormatUInt32 qdMakeIntSpec(u32 value) { return {-1, FormatAlignRight, value, 10}; }
FormatInt64 qdMakeIntSpec(s64 value) { return {-1, FormatAlignRight, value, 10}; }
FormatUInt64 qdMakeIntSpec(u64 value) { return {-1, FormatAlignRight, value, 10}; }
// The base is stored unchecked; the writer maps it to one it supports when the text is made.
FormatInt32 qdMakeIntSpec(s32 value, s32 width, s32 alignment, s32 base) { return {width, alignment, value, base}; }
FormatUInt32 qdMakeIntSpec(u32 value, s32 width, s32 alignment, s32 base) { return {width, alignment, value, base}; }
FormatInt64 qdMakeIntSpec(s64 value, s32 width, s32 alignment, s32 base) { return {width, alignment, value, base}; }
FormatUInt64 qdMakeIntSpec(u64 value, s32 width, s32 alignment, s32 base) { return {width, alignment, value, base}; }

FormatText qdMakeTextSpec(const char* data, s32 length) { return {data, length, -1, FormatAlignRight}; }
FormatText qdMakeTextSpec(const char* data, s32 length, s32 width, s32 alignment) {
    return {data, length, width, alignment};
}
FormatUcs2Text qdMakeUcs2TextSpec(const u16* data, s32 length, s32 width, s32 alignment) {
    return {data, length, width, alignment};
}

FormatFloat qdMakeFloatSpec(float value, const char* conversion) {
    // Zero filling matters when the conversion is null: the record is then just "%", which
    // checkedFloatSpecification replaces with "%f".
    FormatFloat spec{};
    spec.value = value;
    spec.specification[0] = '%';
    if (conversion != nullptr) {
        // The conversion comes without its percent sign, so ".2f" is stored as "%.2f". The limit
        // leaves room for the sign in front and the terminator at the end; a longer text is cut.
        std::strncpy(spec.specification + 1, conversion, sizeof spec.specification - 2);
    }
    spec.specification[sizeof spec.specification - 1] = '\0';
    return spec;
}

FormatGrouped qdMakeGroupedSpec(s64 value, char decimalMark, s32 mode, char separator) {
    return {value, static_cast<u8>(decimalMark), mode, static_cast<u8>(separator), 0};
}
// 1234567 is written as "1,234,567"; the next two functions give "1.234.567" and "1 234 567".
FormatGrouped qdMakeGroupedDotComma(s64 value) { return qdMakeGroupedSpec(value, '.', 1, ','); }
FormatGrouped qdMakeGroupedCommaDot(s64 value) { return qdMakeGroupedSpec(value, ',', 1, '.'); }
FormatGrouped qdMakeGroupedCommaSpace(s64 value) { return qdMakeGroupedSpec(value, ',', 1, ' '); }

FormatInt32 qdParseIntSpec(s32 value, PureString text) {
    // Width 0 pads nothing, because any number has at least one character.
    FormatInt32 spec{0, FormatAlignRight, value, 10};
    if (text.length <= 0) {
        return spec;
    }
    // The last character is dropped whatever it is, and the base stays 10. "08d" leaves "08",
    // giving zero alignment and width 8; "-5d" gives left alignment and width 5; "d" alone keeps
    // the defaults.
    PureString rest(text.data, text.length - 1); // the conversion letter
    if (rest.length > 0 && rest.data[0] == '0') {
        spec.alignment = FormatAlignZeros;
        rest = qdStringSkip(rest, 1);
    } else if (rest.length > 0 && rest.data[0] == '-') {
        spec.alignment = FormatAlignLeft;
        rest = qdStringSkip(rest, 1);
    }
    if (rest.length > 0) {
        spec.width = static_cast<s32>(rest.toUInt());
    }
    return spec;
}

// ---- Writers.

void qdWriteFormatInt32(OutputStream& stream, const FormatInt32& spec) {
    StreamSink sink{stream};
    // Any base other than 10 is written as hexadecimal. The sign is kept apart from the magnitude,
    // so -255 in base 16 is "-ff", not a two's complement pattern.
    writeInteger(sink, spec.value < 0, magnitudeOf(spec.value), spec.base == 10 ? 10 : 16, spec.width, spec.alignment);
}

void qdWriteFormatUInt32(OutputStream& stream, const FormatUInt32& spec) {
    // Bases other than 10 and 16 mean binary here: 5 in base 2 is "101".
    const s32 base = spec.base == 10 ? 10 : (spec.base == 16 ? 16 : 2);
    StreamSink sink{stream};
    writeInteger(sink, false, spec.value, base, spec.width, spec.alignment);
}

void qdWriteFormatInt64(OutputStream& stream, const FormatInt64& spec) {
    StreamSink sink{stream};
    writeInteger(sink, spec.value < 0, magnitudeOf(spec.value), spec.base == 10 ? 10 : 16, spec.width, spec.alignment);
}

void qdWriteFormatUInt64(OutputStream& stream, const FormatUInt64& spec) {
    StreamSink sink{stream};
    // There is no binary form for this type; any base other than 10 gives hexadecimal.
    writeInteger(sink, false, spec.value, spec.base == 10 ? 10 : 16, spec.width, spec.alignment);
}

void qdWriteFormatInt32Buffered(BufferedOutputStream& stream, const FormatInt32& spec) {
    // Bases other than 10 and 16 are written in binary, with the sign in front: -5 in base 2 is
    // "-101".
    const s32 base = spec.base == 10 ? 10 : (spec.base == 16 ? 16 : 2);
    BufferedSink sink{stream};
    writeInteger(sink, spec.value < 0, magnitudeOf(spec.value), base, spec.width, spec.alignment);
}

void qdWriteFormatText(OutputStream& stream, const FormatText& spec) {
    if (spec.width < 0) {
        writeRaw(stream, spec.data, spec.length);
        return;
    }
    // Never negative, so text longer than the field is written whole.
    const s32 pad = spec.width > spec.length ? spec.width - spec.length : 0;
    if (spec.alignment == FormatAlignLeft) {
        writeRaw(stream, spec.data, spec.length);
        stream.writeRepeated(' ', pad);
    } else {
        // Text is padded with spaces for any alignment except left, zero alignment included: "abc"
        // in width 5 becomes two spaces and "abc".
        stream.writeRepeated(' ', pad);
        writeRaw(stream, spec.data, spec.length);
    }
}

void qdWriteFormatTextBuffered(BufferedOutputStream& stream, const FormatText& spec) {
    // Follows the same layout rules as qdWriteFormatText, on the buffered stream; a change to one
    // has to be made in both to keep their output equal.
    BufferedSink sink{stream};
    if (spec.width < 0) {
        sink(spec.data, spec.length);
        return;
    }
    const s32 pad = spec.width > spec.length ? spec.width - spec.length : 0;
    if (spec.alignment == FormatAlignLeft) {
        sink(spec.data, spec.length);
        stream.writeRepeated(' ', pad);
    } else {
        stream.writeRepeated(' ', pad);
        sink(spec.data, spec.length);
    }
}

void qdWriteFormatUcs2Text(OutputStream& stream, const FormatUcs2Text& spec) {
    // Each unit becomes exactly one byte, so the padding computed from the unit count stays right.
    // A surrogate pair gives two stars.
    auto narrow = [](u16 unit) { return unit > 127 ? '*' : static_cast<char>(unit); };
    if (spec.width < 0) {
        char chunk[128];
        s32 done = 0;
        while (done < spec.length) {
            // Narrowed text is collected in blocks to save stream calls: 300 units take three
            // writes of 128, 128 and 44 bytes.
            const s32 n = spec.length - done < 128 ? spec.length - done : 128;
            for (s32 i = 0; i < n; ++i) {
                chunk[i] = narrow(spec.data[done + i]);
            }
            stream.write(chunk, n);
            done += n;
        }
        return;
    }
    const s32 pad = spec.width > spec.length ? spec.width - spec.length : 0;
    if (spec.alignment != FormatAlignLeft) {
        stream.writeRepeated(' ', pad);
    }
    for (s32 i = 0; i < spec.length; ++i) {
        const char c = narrow(spec.data[i]);
        stream.write(&c, 1);
    }
    if (spec.alignment == FormatAlignLeft) {
        stream.writeRepeated(' ', pad);
    }
}

void qdWriteFormatFloat(OutputStream& stream, const FormatFloat& spec) {
    StreamSink sink{stream};
    writeFloat(sink, spec.value, spec.specification);
}

void qdWriteFormatFixedPoint(OutputStream& stream, const FormatFixedPoint& spec) {
    // The mask keeps the shift in 0 to 31. A mantissa of 98304 with 16 bits is divided by 65536
    // and written as "1.500000"; the division runs in double and is narrowed to float afterwards.
    const double scale = std::ldexp(1.0, spec.bits & 31);
    writeFloatConversion(stream, static_cast<float>(static_cast<double>(spec.mantissa) / scale), "%f");
}

void qdWriteFormatScaled(OutputStream& stream, const FormatScaled32& spec) {
    // Values of up to four digits are written exactly: 9999 stays "9999", while 10000 with divisor
    // 1000 becomes "10.00k".
    if (spec.value > -10000 && spec.value < 10000) {
        wInt32(stream, &spec.value);
        return;
    }
    writeScaled32(stream, static_cast<float>(spec.value), static_cast<float>(spec.divisor));
}

void qdWriteFormatScaled(OutputStream& stream, const FormatScaledU32& spec) {
    // An unsigned value needs no lower limit.
    if (spec.value < 10000) {
        wUInt32(stream, &spec.value);
        return;
    }
    writeScaled32(stream, static_cast<float>(spec.value), static_cast<float>(spec.divisor));
}

void qdWriteFormatScaled(OutputStream& stream, const FormatScaled64& spec) {
    if (spec.value > -10000 && spec.value < 10000) {
        wInt64(stream, &spec.value);
        return;
    }
    // The value is rounded to float's 24 significant bits, which is enough for the four or so
    // digits that get shown.
    writeScaled64(stream, static_cast<float>(spec.value), static_cast<float>(spec.divisor));
}

void qdWriteFormatScaled(OutputStream& stream, const FormatScaledU64& spec) {
    if (spec.value < 10000) {
        wUInt64(stream, &spec.value);
        return;
    }
    writeScaled64(stream, static_cast<float>(spec.value), static_cast<float>(spec.divisor));
}

void qdWriteFormatGrouped(OutputStream& stream, const FormatGrouped& spec) {
    // Mode 1 groups by three digits and mode 2 by four; any other mode writes the digits without
    // separators.
    const s32 group = spec.mode == 1 ? 3 : (spec.mode == 2 ? 4 : 0);
    // The longest text is 19 digits, 6 separators and a sign, 26 characters.
    char text[96];
    char* end = text + sizeof text;
    char* p = end;
    u64 v = magnitudeOf(spec.value);
    s32 produced = 0;
    do {
        *--p = Digits[v % 10];
        v /= 10;
        ++produced;
        // Testing v keeps a separator from landing in front of the first digit: 123456 gets one
        // after its last three digits, but none after six, when v is 0. Testing group before the
        // remainder avoids a division by zero.
        if (v != 0 && group != 0 && produced % group == 0) {
            *--p = static_cast<char>(spec.separator);
        }
    } while (v != 0);
    if (spec.value < 0) {
        *--p = '-';
    }
    stream.write(p, static_cast<s32>(end - p));
}

void qdWriteFormatPoint(OutputStream& stream, const FormatPoint3& spec) {
    float a = spec.x;
    float b = spec.y;
    float c = spec.z;
    const char* open = "(";
    const char* close = ")";
    switch (spec.mode) {
    case 0:
        break;
    case 1:
        open = "{";
        close = "}";
        break;
    case 2:
        open = "{";
        // Mode 2 negates x and swaps y and z: the point 1, 2, 3 is written as "{-1.000000,
        // 3.000000, 2.000000}".
        close = "}";
        a = -spec.x;
        b = spec.z;
        c = spec.y;
        break;
    default:
        // An unknown mode has to leave before the opening bracket, so that it writes nothing at
        // all.
        return;
    }
    stream.write(open, 1);
    writeFloatConversion(stream, a, "%f");
    stream.write(", ", 2);
    writeFloatConversion(stream, b, "%f");
    stream.write(", ", 2);
    writeFloatConversion(stream, c, "%f");
    stream.write(close, 1);
}

void qdWriteFormatPoint(OutputStream& stream, const FormatPoint4& spec) {
    // As with three components, an unknown mode writes nothing. Mode 0 uses parentheses and mode 1
    // braces.
    if (spec.mode != 0 && spec.mode != 1) {
        return;
    }
    stream.write(spec.mode == 0 ? "(" : "{", 1);
    const float values[4] = {spec.a, spec.b, spec.c, spec.d};
    for (s32 i = 0; i < 4; ++i) {
        if (i > 0) {
            stream.write(", ", 2);
        }
        writeFloatConversion(stream, values[i], "%f");
    }
    stream.write(spec.mode == 0 ? ")" : "}", 1);
}

// ---- Argument records.

#define KV_FORMAT_ARG(Type, W)                                                    \
    FormatArg qdArg(const Type& v) { return make8<W>(&v); }                      \
    BufferedFormatArg qdArgBuffered(const Type& v) { return makeBuffered<W>(&v); } \
    FormatArg16 qdArg16(const Type& v) { return make16<W>(&v); }                 \
    FormatArg32 qdArg32(const Type& v) { return make32<W>(&v); }

// Each use defines four functions for one type, one per kind of target, all built on the same
// 8-bit writer. Types with a direct buffered or wide writer are spelled out by hand further down
// instead.
KV_FORMAT_ARG(u32, wUInt32)
KV_FORMAT_ARG(s64, wInt64)
KV_FORMAT_ARG(u64, wUInt64)
KV_FORMAT_ARG(float, wFloat)
KV_FORMAT_ARG(bool, wBool)
KV_FORMAT_ARG(char, wChar)
KV_FORMAT_ARG(FormatUInt32, wSpecUInt32)
KV_FORMAT_ARG(FormatInt64, wSpecInt64)
KV_FORMAT_ARG(FormatUInt64, wSpecUInt64)
KV_FORMAT_ARG(FormatFloat, wSpecFloat)
KV_FORMAT_ARG(FormatFixedPoint, wFixed)
KV_FORMAT_ARG(FormatScaled32, wScaled32)
KV_FORMAT_ARG(FormatScaledU32, wScaledU32)
KV_FORMAT_ARG(FormatScaled64, wScaled64)
KV_FORMAT_ARG(FormatScaledU64, wScaledU64)
KV_FORMAT_ARG(FormatGrouped, wGrouped)
KV_FORMAT_ARG(FormatPoint3, wPoint3)
KV_FORMAT_ARG(FormatPoint4, wPoint4)
#undef KV_FORMAT_ARG

FormatArg qdArg(const char* const& v) { return make8<wCText>(&v); }
// Takes the pointer by reference because its own address goes into the record; the pointer
// variable must therefore live as long as the text it points to.
BufferedFormatArg qdArgBuffered(const char* const& v) { return makeBuffered<wCText>(&v); }
FormatArg16 qdArg16(const char* const& v) { return make16<wCText>(&v); }
FormatArg32 qdArg32(const char* const& v) { return make32<wCText>(&v); }

// Integers and 8-bit texts have direct buffered writers.
FormatArg qdArg(const s32& v) { return make8<wInt32>(&v); }
// Stores bInt32 directly, so no wrapper stands between the integer and the buffered stream.
BufferedFormatArg qdArgBuffered(const s32& v) { return {&v, bInt32}; }
FormatArg16 qdArg16(const s32& v) { return make16<wInt32>(&v); }
FormatArg32 qdArg32(const s32& v) { return make32<wInt32>(&v); }

FormatArg qdArg(const FormatInt32& v) { return make8<wSpecInt32>(&v); }
BufferedFormatArg qdArgBuffered(const FormatInt32& v) { return {&v, bSpecInt32}; }
FormatArg16 qdArg16(const FormatInt32& v) { return make16<wSpecInt32>(&v); }
FormatArg32 qdArg32(const FormatInt32& v) { return make32<wSpecInt32>(&v); }

FormatArg qdArg(const PureString& v) { return make8<wPureString>(&v); }
BufferedFormatArg qdArgBuffered(const PureString& v) { return {&v, bPureString}; }
FormatArg16 qdArg16(const PureString& v) { return make16<wPureString>(&v); }
FormatArg32 qdArg32(const PureString& v) { return make32<wPureString>(&v); }

FormatArg qdArg(const String& v) { return make8<wString>(&v); }
BufferedFormatArg qdArgBuffered(const String& v) { return {&v, bString}; }
FormatArg16 qdArg16(const String& v) { return make16<wString>(&v); }
FormatArg32 qdArg32(const String& v) { return make32<wString>(&v); }

FormatArg qdArg(const FormatText& v) { return make8<wSpecText>(&v); }
BufferedFormatArg qdArgBuffered(const FormatText& v) { return {&v, bSpecText}; }
FormatArg16 qdArg16(const FormatText& v) { return make16<wSpecText>(&v); }
FormatArg32 qdArg32(const FormatText& v) { return make32<wSpecText>(&v); }

// 16-bit texts: narrowed with "*" in 8-bit output, as they are in 16-bit
// output, widened unit by unit in 32-bit output.
FormatArg qdArg(const PureUcs2& v) { return make8<wPureUcs2>(&v); }
BufferedFormatArg qdArgBuffered(const PureUcs2& v) { return makeBuffered<wPureUcs2>(&v); }
// Must not use make16: the 8-bit writer would turn units above 127 into "*" before they reached
// the wide stream.
FormatArg16 qdArg16(const PureUcs2& v) { return {&v, u16Ucs2<PureUcs2>, u16Ucs2Buffered<PureUcs2>}; }
FormatArg32 qdArg32(const PureUcs2& v) { return {&v, u16Utf32<PureUcs2>, u16Utf32Buffered<PureUcs2>}; }

FormatArg qdArg(const Ucs2& v) { return make8<wUcs2>(&v); }
BufferedFormatArg qdArgBuffered(const Ucs2& v) { return makeBuffered<wUcs2>(&v); }
FormatArg16 qdArg16(const Ucs2& v) { return {&v, u16Ucs2<Ucs2>, u16Ucs2Buffered<Ucs2>}; }
FormatArg32 qdArg32(const Ucs2& v) { return {&v, u16Utf32<Ucs2>, u16Utf32Buffered<Ucs2>}; }

FormatArg qdArg(const FormatUcs2Text& v) { return make8<wSpecUcs2Text>(&v); }
BufferedFormatArg qdArgBuffered(const FormatUcs2Text& v) { return makeBuffered<wSpecUcs2Text>(&v); }
FormatArg16 qdArg16(const FormatUcs2Text& v) { return {&v, u16Ucs2<FormatUcs2Text>, u16Ucs2Buffered<FormatUcs2Text>}; }
FormatArg32 qdArg32(const FormatUcs2Text& v) {
    return {&v, u16Utf32<FormatUcs2Text>, u16Utf32Buffered<FormatUcs2Text>};
}

// Has a name of its own because uintptr_t is itself an unsigned integer type; as a qdArg overload
// it would clash with, or be mistaken for, a plain number.
FormatArg qdArgPointer(const std::uintptr_t& v) { return make8<wPointer>(&v); }
BufferedFormatArg qdArgBufferedPointer(const std::uintptr_t& v) { return makeBuffered<wPointer>(&v); }
FormatArg16 qdArg16Pointer(const std::uintptr_t& v) { return make16<wPointer>(&v); }
FormatArg32 qdArg32Pointer(const std::uintptr_t& v) { return make32<wPointer>(&v); }

// The code is a plain s32, so the separate name is what tells a status from a number.
FormatArg qdArgStatus(const s32& code) { return make8<wStatus>(&code); }
BufferedFormatArg qdArgBufferedStatus(const s32& code) { return makeBuffered<wStatus>(&code); }
FormatArg16 qdArg16Status(const s32& code) { return make16<wStatus>(&code); }
FormatArg32 qdArg32Status(const s32& code) { return make32<wStatus>(&code); }

// ---- Stream formatting.

void qdFormat(OutputStream& stream, PureString format, const FormatArg* args, s32 count) {
    formatBytes(stream, format, args, count);
}

void qdFormatBuffered(BufferedOutputStream& stream, PureString format, const BufferedFormatArg* args, s32 count) {
    runFormat(
        format.data, format.length, count,
        [&](const char* run, s32 n) {
            for (s32 i = 0; i < n; ++i) {
                // Literal text goes byte by byte into the stream's buffer; the cast keeps bytes
                // above 127 from becoming negative.
                stream.writeByte(static_cast<u8>(run[i]));
            }
        },
        [&](s32 i) { args[i].writer(stream, args[i].value); });
}

void qdFormatUcs2(OutputStream& stream, PureUcs2 format, const FormatArg16* args, s32 count) {
    runFormat(
        format.data, format.length, count,
        [&](const u16* run, s32 n) {
            for (s32 i = 0; i < n; ++i) {
                // Each unit is written as two bytes in the machine's own byte order.
                stream.write(run + i, 2);
            }
        },
        [&](s32 i) { args[i].writer(stream, args[i].value); });
}

void qdFormatUcs2Buffered(BufferedOutputStream& stream, PureUcs2 format, const FormatArg16* args, s32 count) {
    // Arguments go through bufferedWriter here, because the record's other writer expects a plain
    // OutputStream.
    runFormat(
        format.data, format.length, count,
        [&](const u16* run, s32 n) {
            for (s32 i = 0; i < n; ++i) {
                stream.writeUnit16(run[i]);
            }
        },
        [&](s32 i) { args[i].bufferedWriter(stream, args[i].value); });
}

void qdFormatUtf32(OutputStream& stream, PureUtf32 format, const FormatArg32* args, s32 count) {
    runFormat(
        format.data, format.length, count,
        [&](const u32* run, s32 n) {
            for (s32 i = 0; i < n; ++i) {
                stream.write(run + i, 4);
            }
        },
        [&](s32 i) { args[i].writer(stream, args[i].value); });
}

void qdFormatUtf32Buffered(BufferedOutputStream& stream, PureUtf32 format, const FormatArg32* args, s32 count) {
    runFormat(
        format.data, format.length, count,
        [&](const u32* run, s32 n) {
            for (s32 i = 0; i < n; ++i) {
                stream.writeUnit32(run[i]);
            }
        },
        [&](s32 i) { args[i].bufferedWriter(stream, args[i].value); });
}

// ---- Formatting into memory.

String& qdFormatString(String& target, PureString format, const FormatArg* args, s32 count) {
    // The whole text is collected before target is touched, so the format and the arguments may
    // refer to target's own characters.
    CompoundArrayOutputStream collected;
    qdFormat(collected, format, args, count);
    const s32 n = collected.size();
    // Exactly n characters without a terminator, so readers must go by length. The target owns the
    // block, which has to come from new[] to match the delete[] below.
    char* block = new char[static_cast<std::size_t>(n)];
    collected.copyTo(block);
    delete[] target.data;
    target.data = block;
    target.length = n;
    return target;
}

bool qdFormatArray(StaticArrayBase<char>& target, PureString format, const FormatArg* args, s32 count) {
    // The array is emptied and then filled while the format and arguments are still being read, so
    // they must not point into it. Returns false when the text did not fit.
    target.count = 0;
    CharArrayOutputStream stream(target);
    qdFormat(stream, format, args, count);
    return !stream.truncated();
}

Ucs2& qdFormatUcs2String(Ucs2& target, PureUcs2 format, const FormatArg16* args, s32 count) {
    CompoundArrayOutputStream collected;
    qdFormatUcs2(collected, format, args, count);
    // Clears the lowest bit so that just whole 16-bit units count: 7 collected bytes would give 6,
    // that is 3 units.
    const s32 bytes = collected.size() & ~1;
    // The stream copies out all its bytes, an odd last one included, so they go to a byte buffer
    // first and the whole units are moved on from there.
    std::unique_ptr<char[]> staging(new char[static_cast<std::size_t>(collected.size()) + 1]);
    collected.copyTo(staging.get());
    u16* block = new u16[static_cast<std::size_t>(bytes / 2)];
    if (bytes > 0) {
        std::memcpy(block, staging.get(), static_cast<std::size_t>(bytes));
    }
    // The old text is released after formatting has finished, so arguments may refer to it.
    delete[] target.data;
    target.data = block;
    target.length = bytes / 2;
    return target;
}

Ucs2& qdFormatUcs2Utf8String(Ucs2& target, PureString utf8Format, const FormatArg16* args, s32 count) {
    Ucs2 format;
    if (utf8Format.data != nullptr && !Ucs2::fromUtf8(format, utf8Format.data, utf8Format.length)) {
        // If the conversion fails, a default format replaces whatever it left behind, so no partly
        // converted text is used.
        format = Ucs2();
    }
    return qdFormatUcs2String(target, format.view(), args, count);
}

bool qdFormatUcs2InPlace(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16* args, s32 count) {
    // Reuses the caller's array and allocates no result. The format must not lie in this array;
    // qdFormatUcs2InPlaceCopyFormat is for that case.
    target.count = 0;
    Ucs2ArrayOutputStream stream(target);
    qdFormatUcs2(stream, format, args, count);
    return !stream.truncated();
}

bool qdFormatUcs2InPlaceCopyFormat(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16* args,
                                   s32 count) {
    // The format is copied before target is cleared, so it may be the array's own content. Up to
    // 1024 units are copied on the stack, longer ones on the heap. The arguments are not copied
    // and must still lie outside target.
    constexpr s32 StackUnits = 1024;
    u16 stack[StackUnits];
    std::unique_ptr<u16[]> heap;
    u16* copy = stack;
    if (format.length > StackUnits) {
        heap.reset(new u16[static_cast<std::size_t>(format.length)]);
        copy = heap.get();
    }
    if (format.length > 0) {
        std::memcpy(copy, format.data, sizeof(u16) * static_cast<std::size_t>(format.length));
    }
    return qdFormatUcs2InPlace(target, PureUcs2(format.data != nullptr ? copy : nullptr, format.length), args, count);
}

} // namespace Qd
