// Whole-text number parsing with C-literal rules (decimal, 0x hexadecimal,
// leading-0 octal) and "." as the decimal mark whatever the process locale.
// Out-of-range values saturate; 32-bit results saturate at their own range.
#include "engine/core/exception.h"
#include "engine/core/string.h"
#include "os/core/locale.h"
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace Qd {

namespace {

// A NUL-terminated copy of a view: the view itself when its last byte is
// already NUL, a 512-byte embedded buffer when that is enough, else the heap.
class CText {
public:
    static constexpr s32 EmbeddedSize = 512;

    explicit CText(PureString s) {
        if (s.length > 0 && s.data[s.length - 1] == '\0') {
            m_text = s.data;
            return;
        }
        char* out = reserve(s.length);
        if (s.length > 0)
            std::memcpy(out, s.data, static_cast<size_t>(s.length));
        out[s.length] = '\0';
        m_text = out;
    }

    // Units become bytes; a unit of 128 or more is no number text.
    explicit CText(PureUcs2 s) {
        char* out = reserve(s.length);
        for (s32 i = 0; i < s.length; ++i) {
            if (s.data[i] >= 0x80)
                throw NumberParseException("");
            out[i] = static_cast<char>(s.data[i]);
        }
        out[s.length] = '\0';
        m_text = out;
    }

    const char* text() const { return m_text; }

private:
    char* reserve(s32 length) {
        if (length + 1 <= EmbeddedSize)
            return m_embedded;
        m_heap.reset(new char[static_cast<size_t>(length) + 1]);
        return m_heap.get();
    }

    char m_embedded[EmbeddedSize];
    std::unique_ptr<char[]> m_heap;
    const char* m_text = nullptr;
};

// The C library conversions, always in the "C" locale. Each returns the end
// of what it consumed.
s64 convertS64(const char* text, const char** end)
{
    char* e = nullptr;
    const s64 v = strtoll_l(text, &e, 0, osCNumericLocale());
    *end = e;
    return v;
}

u64 convertU64(const char* text, const char** end)
{
    char* e = nullptr;
    const u64 v = strtoull_l(text, &e, 0, osCNumericLocale());
    *end = e;
    return v;
}

s32 saturateS32(s64 v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<s32>(v);
}

s32 convertS32(const char* text, const char** end)
{
    return saturateS32(convertS64(text, end));
}

// A 32-bit strtoul: a minus sign negates modulo 2^32, a magnitude beyond 32
// bits saturates at 0xFFFFFFFF.
u32 convertU32(const char* text, const char** end)
{
    errno = 0;
    const u64 v = convertU64(text, end);
    const bool overflow = errno == ERANGE;
    if (*end == text)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    const u64 magnitude = negative ? 0 - v : v;
    if (overflow || magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return negative ? static_cast<u32>(0 - magnitude) : static_cast<u32>(magnitude);
}

double convertDouble(const char* text, const char** end)
{
    char* e = nullptr;
    const double v = strtod_l(text, &e, osCNumericLocale());
    *end = e;
    return v;
}

// True when the conversion consumed exactly length bytes.
template <typename T, typename Convert>
bool wholeText(const char* text, s32 length, Convert convert, T& value)
{
    const char* end = nullptr;
    value = convert(text, &end);
    return end == text + length;
}

template <typename T, typename Convert>
bool isWhole(PureString s, Convert convert)
{
    if (s.length <= 0)
        return false;
    CText c(s);
    T value;
    return wholeText(c.text(), s.length, convert, value);
}

template <typename T, typename Convert>
T toWhole(PureString s, Convert convert)
{
    if (s.length <= 0)
        throw NumberParseException("");
    CText c(s);
    T value;
    if (!wholeText(c.text(), s.length, convert, value))
        throw NumberParseException("");
    return value;
}

template <typename T, typename Convert>
T toWhole(PureUcs2 s, Convert convert)
{
    CText c(s);
    T value;
    if (!wholeText(c.text(), s.length, convert, value))
        throw NumberParseException("");
    return value;
}

template <typename T, typename Convert>
T parsePrefix(PureString s, PureString& rest, Convert convert)
{
    if (s.length <= 0)
        throw NumberParseException("");
    CText c(s);
    const char* end = nullptr;
    const T value = convert(c.text(), &end);
    const s32 used = static_cast<s32>(end - c.text());
    if (used == 0)
        throw NumberParseException("");
    rest = PureString(s.data + used, s.length - used);
    return value;
}

} // namespace

bool PureString::isInt() const { return isWhole<s32>(*this, convertS32); }
bool PureString::isS64() const { return isWhole<s64>(*this, convertS64); }
bool PureString::isDouble() const { return isWhole<double>(*this, convertDouble); }
s32 PureString::toInt() const { return toWhole<s32>(*this, convertS32); }
u32 PureString::toUInt() const { return toWhole<u32>(*this, convertU32); }
s64 PureString::toS64() const { return toWhole<s64>(*this, convertS64); }
u64 PureString::toU64() const { return toWhole<u64>(*this, convertU64); }
double PureString::toDouble() const { return toWhole<double>(*this, convertDouble); }

s32 PureString::parseIntPrefix(PureString& rest) const
{
    return parsePrefix<s32>(*this, rest, convertS32);
}

double PureString::parseDoublePrefix(PureString& rest) const
{
    return parsePrefix<double>(*this, rest, convertDouble);
}

// The 16-bit forms have no empty-text check: an empty text reads as 0.
s32 PureUcs2::toInt() const { return toWhole<s32>(*this, convertS32); }
double PureUcs2::toDouble() const { return toWhole<double>(*this, convertDouble); }

bool PureUcs2::isDouble() const
{
    CText c(*this); // throws on a unit of 128 or more
    double value;
    return wholeText(c.text(), length, convertDouble, value);
}

} // namespace Qd
