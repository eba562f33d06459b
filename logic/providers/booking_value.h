// Booking values: the tagged integer, float or text kept for every audit
// counter and adjustable setting, and their provider, which fixes the stored
// form used by the permanent storage groups.
#pragma once
#include "logic/providers/element_equality.h"
#include "logic/providers/value_provider.h"

struct BookingValue {
    static constexpr Qd::u32 Integer = 0;
    static constexpr Qd::u32 Float = 1;
    static constexpr Qd::u32 Text = 2;
    // The stored form carries one unit-count byte.
    static constexpr Qd::s32 MaxStoredUnits = 255;

    Qd::u32 tag = Integer;
    Qd::s64 intValue = 0;
    float floatValue = 0.0f;
    GLUcs2 text;

    BookingValue() = default;
    explicit BookingValue(Qd::s64 v) : intValue(v) {}
    explicit BookingValue(const GLUcs2& t) : tag(Text), text(t) {}
    static BookingValue fromFloat(float v) {
        BookingValue b;
        b.tag = Float;
        b.floatValue = v;
        return b;
    }

    bool isText() const { return tag == Text; }
    // Decimal integer, "%f" float (0.5 -> 0.500000), or a copy of the text.
    GLUcs2 toText() const;
    // A float is rounded by adding 0.5 and truncating (saturating at the
    // 64-bit range, NaN gives 0); a text is parsed as a 32-bit integer
    // literal (Qd::NumberParseException when it is not one).
    Qd::s64 toInt64() const;
    double toFloat() const;
    // Numbers compare as 32-bit floats; a text against a number compares
    // their texts.
    bool equals(const BookingValue& other) const;
    bool isGreater(const BookingValue& other) const;
    // The sum of running and this amount; two integers saturate at the
    // 64-bit range.
    BookingValue add(const BookingValue& running) const;
};

template <>
struct GLArrayElementEquality<BookingValue> {
    static bool equal(const BookingValue& a, const BookingValue& b) { return a.equals(b); }
};

class GLBookingValuePVP : public GLPropertyValueProvider<BookingValue> {
public:
    GLBookingValuePVP();

    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("BookingValue"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("BookingValue"); }
    // "None" for the unset value, else the empty text (plainText is the
    // value's own text).
    void toText(GLStr& out, GLBlockAllocator& allocator, const BookingValue& value) const override;
    // A text value: each byte one unit; digits stay text.
    BookingValue parseValue(GLEngine*, const GLToken& text) override;
    void writeBuffer(DataBufferStream& stream, const BookingValue& value, Qd::u32) const override;
    void readBuffer(GLEngine*, DataBufferStream& stream, BookingValue& destination, Qd::u32) override;
    // Positive when a < b.
    int compare(const BookingValue& a, const BookingValue& b) const override;

    // The value's text as UTF-8, never quoted and never "None".
    virtual GLStr plainText(const BookingValue& value) const;
};

// The program-wide provider.
GLBookingValuePVP& glBookingValueProvider();
