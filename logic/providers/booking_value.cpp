/*
 * Converts, compares, adds and stores values that hold an integer, a float or a text, chosen by
 * tag. Once either operand is a text, both are handled as texts; two numbers are compared as
 * 32-bit floats, and two integers are added exactly up to the ends of their range. The provider
 * writes a tag byte and then the tagged member, and readBuffer must follow the same layout,
 * because no overall length is stored that would let a reader skip a value.
 */
#include "logic/providers/booking_value.h"

#include "logic/core/data_buffer.h"
#include "logic/core/logic_log.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {
GLUcs2 ucs2FromAscii(const char* bytes, Qd::s32 n) {
    GLUcs2 u;
    u.assignChars(bytes, n);
    return u;
}

GLUcs2 concat(const GLUcs2& a, const GLUcs2& b) {
    Qd::Ucs2 joined = Qd::qdUcs2Concat(a.view(), b.view());
    GLUcs2 u;
    u.assign(joined.data, joined.length);
    return u;
}

// Integers above 16777216 may lose their low digits here: 16777217 becomes 16777216, so the two
// count as equal. A text must be ruled out first, since its intValue says nothing about it.
float asFloat(const BookingValue& v) {
    return v.tag == BookingValue::Float ? v.floatValue : static_cast<float>(v.intValue);
}
} // namespace

GLUcs2 BookingValue::toText() const {
    if (tag == Text)
        return text;
    char buffer[64];
    if (tag == Float) {
        int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(floatValue));
        if (n < 0 || n >= static_cast<int>(sizeof buffer)) {
            // Only values near the float range are this long.
            char big[512];
            n = std::snprintf(big, sizeof big, "%f", static_cast<double>(floatValue));
            return ucs2FromAscii(big, n < 0 ? 0 : (n < static_cast<int>(sizeof big) ? n : static_cast<int>(sizeof big) - 1));
        }
        return ucs2FromAscii(buffer, n);
    }
    // The longest 64-bit integer takes 20 characters, sign included, so the buffer always
    // suffices.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, intValue);
    return ucs2FromAscii(buffer, static_cast<Qd::s32>(r.ptr - buffer));
}

Qd::s64 BookingValue::toInt64() const {
    if (tag == Integer)
        return intValue;
    if (tag == Float) {
        double v = static_cast<double>(floatValue) + 0.5;
        // NaN and out-of-range values are sorted out first because casting them to an integer is
        // undefined. As a double, the upper constant is 2 to the power 63, one past the largest
        // integer, hence the >=.
        if (std::isnan(v))
            return 0;
        if (v >= 9223372036854775807.0)
            return INT64_MAX;
        if (v <= -9223372036854775808.0)
            return INT64_MIN;
        return static_cast<Qd::s64>(v);
    }
    return static_cast<Qd::s64>(text.view().toInt());
}

double BookingValue::toFloat() const {
    if (tag == Integer)
        return static_cast<double>(intValue);
    if (tag == Float)
        return floatValue;
    return text.view().toDouble();
}

bool BookingValue::equals(const BookingValue& other) const {
    if (isText() && other.isText())
        return Qd::qdUcs2Equals(text.view(), other.text.view());
    // The number's text form decides: integer 5 equals the text 5, but float 5 does not, because
    // it reads 5.000000.
    if (isText() || other.isText())
        return Qd::qdUcs2Equals(toText().view(), other.toText().view());
    return asFloat(*this) == asFloat(other);
}

bool BookingValue::isGreater(const BookingValue& other) const {
    if (isText() && other.isText())
        return Qd::qdUcs2Compare(text.view(), other.text.view()) > 0;
    if (isText() || other.isText())
        return Qd::qdUcs2Compare(toText().view(), other.toText().view()) > 0;
    return asFloat(*this) > asFloat(other);
}

BookingValue BookingValue::add(const BookingValue& running) const {
    if (!isText() && !running.isText()) {
        if (tag == Integer && running.tag == Integer) {
            // Counts stop at the ends of their range instead of wrapping.
            Qd::s64 sum;
            // Only two amounts of the same sign can overflow, so the sign of one tells which end
            // was passed.
            if (__builtin_add_overflow(running.intValue, intValue, &sum))
                sum = intValue > 0 ? std::numeric_limits<Qd::s64>::max() : std::numeric_limits<Qd::s64>::min();
            return BookingValue(sum);
        }
        double amount = tag == Float ? static_cast<double>(floatValue) : static_cast<double>(intValue);
        double sum = static_cast<double>(asFloat(running)) + amount;
        return fromFloat(static_cast<float>(sum));
    }
    // The running text comes first: adding integer 5 to the running text n gives n5.
    return BookingValue(concat(running.toText(), toText()));
}

// ---- GLBookingValuePVP

GLBookingValuePVP::GLBookingValuePVP() {
    defaultValue = BookingValue::fromFloat(0.0f);
    // The unset mark is finite, so it passes the check in readBuffer and survives storing.
    unsetValue = BookingValue::fromFloat(-FLT_MAX);
}

void GLBookingValuePVP::toText(GLStr& out, GLBlockAllocator&, const BookingValue& value) const {
    if (value.equals(unsetValue))
        out = GLStr::fromText("None");
    else
        out.clear();
}

BookingValue GLBookingValuePVP::parseValue(GLEngine*, const GLToken& text) {
    return BookingValue(ucs2FromAscii(text.data, text.length));
}

void GLBookingValuePVP::writeBuffer(DataBufferStream& stream, const BookingValue& value, Qd::u32) const {
    if (stream.remaining() >= 1)
        glBufferWriteU8(stream, static_cast<Qd::u8>(value.tag));
    switch (value.tag) {
    case BookingValue::Integer:
        glBufferWriteS64(stream, value.intValue);
        break;
    case BookingValue::Float:
        glBufferWriteFloat(stream, value.floatValue);
        break;
    case BookingValue::Text: {
        // A text longer than the count byte can say is stored cut, so the
        // values behind it stay where the reader expects them.
        Qd::s32 n = value.text.length < BookingValue::MaxStoredUnits ? value.text.length : BookingValue::MaxStoredUnits;
        // Given room, a text of 300 units is stored as the count 255 and 510 bytes.
        if (stream.remaining() >= 1)
            glBufferWriteU8(stream, static_cast<Qd::u8>(n));
        if (n > 0 && stream.remaining() >= static_cast<Qd::u32>(n) * 2)
            glBufferWriteBytes(stream, value.text.text, static_cast<Qd::u32>(n) * 2);
        break;
    }
    default:
        break;
    }
}

void GLBookingValuePVP::readBuffer(GLEngine*, DataBufferStream& stream, BookingValue& destination, Qd::u32) {
    Qd::u8 tag = glBufferReadU8(stream);
    // Clearing the members first keeps a reused destination from carrying its old text or number
    // under the new tag.
    destination.text.clear();
    destination.intValue = 0;
    destination.floatValue = 0.0f;
    switch (tag) {
    case BookingValue::Integer:
        destination.tag = BookingValue::Integer;
        destination.intValue = glBufferReadS64(stream);
        break;
    case BookingValue::Float:
        destination.tag = BookingValue::Float;
        destination.floatValue = glBufferReadFloat(stream);
        if (!std::isfinite(destination.floatValue)) {
            destination.floatValue = 0.0f;
            glBufferRefuse(stream, "a float that is not finite");
        }
        break;
    case BookingValue::Text: {
        // Units beyond the end of the data are left out.
        Qd::u32 n = glBufferReadU8(stream);
        Qd::u16 units[BookingValue::MaxStoredUnits];
        // One count byte cannot exceed 255, so units always has room; the division drops half a
        // unit at a cut end.
        Qd::u32 got = glBufferReadBytes(stream, units, n * 2) / 2;
        destination.tag = BookingValue::Text;
        destination.text.assign(units, static_cast<Qd::s32>(got));
        break;
    }
    default:
        // The length of an unknown value cannot be known: the rest of the
        // block is not read, and this value and all later ones are integer 0.
        glLog("booking value with unknown tag %u: the rest of the block is ignored", tag);
        destination.tag = BookingValue::Integer;
        stream.position = stream.size;
        break;
    }
}

int GLBookingValuePVP::compare(const BookingValue& a, const BookingValue& b) const {
    if (b.isGreater(a))
        return 1;
    if (a.isGreater(b))
        return -1;
    return 0;
}

// GLArrayPVP prefers plainText to toText for its elements, so a list of these values shows their
// contents, which toText leaves empty.
GLStr GLBookingValuePVP::plainText(const BookingValue& value) const {
    GLStr s;
    s.assignFromUcs2(value.toText());
    return s;
}

GLBookingValuePVP& glBookingValueProvider() {
    // Built on the first call, and a different object from the one glElementProvider holds for
    // this class.
    static GLBookingValuePVP provider;
    return provider;
}
