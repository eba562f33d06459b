/*
 * Turns scores, scalars, translation keys and format strings into 8-bit or 16-bit text, and adds
 * small bit and rounding helpers. Text is mostly built in a fixed local buffer and then assigned
 * to the returned string with an explicit length, so no terminator is needed. Translation goes
 * through the host interface when there is one; score formatting uses it for its suffix.
 */
#include "logic/core/text_helpers.h"

#include "logic/core/engine.h"
#include "logic/core/gl_interface.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>

GLUcs2 glTranslate(GLEngine& engine, Qd::PureString key) {
    GLInterface* host = glHost();
    if (!host) {
        // With no host the key itself, widened to 16 bits, serves as the text.
        GLUcs2 s;
        s.assignChars(key.data, key.length);
        return s;
    }
    bool literal = !engine.translate || !host->translationAllowed();
    return host->text(key, literal);
}

GLUcs2 glTranslateUcs2(GLEngine& engine, Qd::PureUcs2 key) {
    GLInterface* host = glHost();
    if (!host) {
        GLUcs2 s;
        s.assign(key.data, key.length);
        return s;
    }
    bool literal = !engine.translate || !host->translationAllowed();
    return host->textUcs2(key, literal);
}

// Groups digits by thousands, so 1234567 gives "1,234,567". With wholeMillions set, 3000000
// becomes "3", a blank and the text for "Million_s", while 3500000 is still written out in full.
GLUcs2 glFormatScore(GLEngine& engine, Qd::u64 score, bool wholeMillions) {
    constexpr Qd::s32 Capacity = 128;
    Qd::u16 units[Capacity];
    Qd::s32 n = 0;
    if (score == 0) {
        units[n++] = '0';
    } else {
        GLUcs2 suffix;
        bool hasSuffix = false;
        // Zero was handled above; it would pass this remainder test and come out as zero millions.
        if (wholeMillions && score % 1000000 == 0) {
            score /= 1000000;
            const char* key = score == 1 ? "Million" : "Million_s";
            suffix = glTranslate(engine, Qd::PureString(key, static_cast<Qd::s32>(std::strlen(key))));
            hasSuffix = true;
        }
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, score);
        Qd::s32 d = static_cast<Qd::s32>(r.ptr - digits);
        for (Qd::s32 i = 0; i < d; ++i) {
            // A comma goes before a digit when the digits left, itself included, are a multiple of
            // three. With 7 digits that is at i = 1 and i = 4.
            if (i > 0 && (d - i) % 3 == 0)
                units[n++] = ',';
            units[n++] = static_cast<Qd::u16>(digits[i]);
        }
        if (hasSuffix) {
            units[n++] = ' ';
            // The suffix is cut to what the buffer holds.
            Qd::s32 room = Capacity - 1 - n;
            Qd::s32 k = suffix.length < room ? suffix.length : room;
            std::memcpy(units + n, suffix.text, static_cast<size_t>(k) * 2);
            n += k;
        }
    }
    GLUcs2 out;
    out.assign(units, n);
    return out;
}

GLStr glVoidText() { return GLStr::fromText("void"); }
GLStr glBoolText(bool v) { return GLStr::fromText(v ? "True" : "False"); }

GLStr glIntText(Qd::s64 v) {
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    GLStr s;
    s.assign(buffer, static_cast<Qd::s32>(r.ptr - buffer));
    return s;
}

GLStr glFloatText(float v) {
    char buffer[2048];
    Qd::StaticArrayBase<char> array(buffer, sizeof buffer);
    Qd::CharArrayOutputStream stream(array);
    Qd::FormatFloat spec = Qd::qdMakeFloatSpec(v, "f");
    Qd::qdWriteFormatFloat(stream, spec);
    GLStr s;
    s.assign(buffer, array.count);
    return s;
}

GLStr glUcs2ValueText(const GLUcs2& v) {
    // "'%n'" with units above 127 written as "*".
    GLStr s;
    // Two extra characters for the quotes; the text "ab" takes 4.
    Qd::s32 n = v.length + 2;
    char* tmp = new char[static_cast<size_t>(n)];
    tmp[0] = '\'';
    for (Qd::s32 i = 0; i < v.length; ++i)
        tmp[i + 1] = v.text[i] > 127 ? '*' : static_cast<char>(v.text[i]);
    tmp[n - 1] = '\'';
    s.assign(tmp, n);
    delete[] tmp;
    return s;
}

namespace {
// Copies at most 130 units, the size of the callers' buffers, and cuts a longer format there. A
// null format gives n = 0.
void widenFormat(Qd::u16* units, Qd::s32& n, const char* format) {
    n = 0;
    for (const char* p = format; p && *p && n < 130; ++p)
        units[n++] = glWidenChar(*p);
}
} // namespace

// Formats straight into out.chars, then takes the length from the array's count.
void glFormatToUcs2(GLCountedUcs2& out, const char* format, const Qd::FormatArg16& a1) {
    Qd::u16 f[130];
    Qd::s32 n;
    widenFormat(f, n, format);
    Qd::StaticArrayBase<Qd::u16> target(out.chars, 130);
    Qd::qdFormatUcs2InPlace(target, Qd::PureUcs2(f, n), &a1, 1);
    out.length = target.count;
}

void glFormatToUcs2With2Args(GLCountedUcs2& out, const char* format, const Qd::FormatArg16& a1,
                             const Qd::FormatArg16& a2) {
    Qd::u16 f[130];
    Qd::s32 n;
    widenFormat(f, n, format);
    Qd::FormatArg16 args[2] = {a1, a2};
    Qd::StaticArrayBase<Qd::u16> target(out.chars, 130);
    Qd::qdFormatUcs2InPlace(target, Qd::PureUcs2(f, n), args, 2);
    out.length = target.count;
}

bool glFormatCounted(char* chars, Qd::s32 capacity, Qd::s32& length, const char* format, const Qd::FormatArg* args,
                     Qd::s32 count) {
    Qd::StaticArrayBase<char> target(chars, capacity);
    bool whole = Qd::qdFormatArray(target, Qd::qdStringFromText(format ? format : ""), args, count);
    length = target.count;
    return whole;
}

// __builtin_ctz is undefined for 0, so that case returns -1. For 12, binary 1100, the result is 2.
int glLowestSetBit(Qd::u32 v) { return v ? __builtin_ctz(v) : -1; }
int glBitCount(Qd::u32 v) { return __builtin_popcount(v); }
Qd::s32 glRoundToInt(float v) {
    // Only NaN differs from itself; it becomes 0.
    if (v != v)
        return 0;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The limits are tested before the
    // cast because converting an out-of-range double to an integer is undefined.
    double r = std::round(static_cast<double>(v));
    if (r <= -2147483648.0)
        return INT32_MIN;
    if (r >= 2147483647.0)
        return INT32_MAX;
    return static_cast<Qd::s32>(r);
}

Qd::s64 glRoundToInt64(float v) {
    if (v != v)
        return 0;
    double r = std::round(static_cast<double>(v));
    // 2^63 is exact in a double; every float below it converts.
    if (r <= -9223372036854775808.0)
        return INT64_MIN;
    // Compares with 2^63 because INT64_MAX has no exact double; 2^63 itself no longer fits and is
    // clamped.
    if (r >= 9223372036854775808.0)
        return INT64_MAX;
    return static_cast<Qd::s64>(r);
}
