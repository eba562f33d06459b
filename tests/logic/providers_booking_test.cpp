/*
 * Exercises a value that carries a tag and holds an integer, a float or a text, together with the
 * shared provider that parses, prints, compares and stores it. Values come from short helpers and
 * are judged by their fields, their conversions or the provider's plain text. The storage tests
 * write to a stream, rewind it and read back, so a change to the byte layout has to be made on
 * both sides at once.
 */
#include "logic/providers/booking_value.h"
#include "tests/logic/logic_test_support.h"
#include "tests/logic/providers_test_support.h"

#include "engine/core/exception.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {
BookingValue I(Qd::s64 v) { return BookingValue(v); }
BookingValue F(float v) { return BookingValue::fromFloat(v); }
BookingValue T(const char* t) { return BookingValue(ucs2Of(t)); }
std::string plain(const BookingValue& v) { return providerText(glBookingValueProvider().plainText(v)); }
} // namespace

TEST(BookingValues, TextAndNumbers) {
    EXPECT_EQ(plain(F(0.5f)), "0.500000");
    EXPECT_EQ(plain(I(-12)), "-12");
    EXPECT_EQ(plain(T("abc")), "abc");
    // Adding 0.5 and cutting the fraction sends halves upward on both sides of zero: 2.5 becomes
    // 3.0 and gives 3, -2.5 becomes -2.0 and gives -2.
    EXPECT_EQ(F(2.5f).toInt64(), 3);
    EXPECT_EQ(F(-2.5f).toInt64(), -2); // + 0.5, then toward zero
    // A plain C++ cast of NaN or of an out-of-range float is undefined, so both need a fixed
    // result: 0 for NaN, the largest integer for 3e38.
    EXPECT_EQ(F(std::numeric_limits<float>::quiet_NaN()).toInt64(), 0);
    EXPECT_EQ(F(3e38f).toInt64(), INT64_MAX);
    EXPECT_EQ(T("0x10").toInt64(), 16);
    // One stray character after the digits fails the whole number; the leading 12 is not used.
    EXPECT_THROW(T("12a").toInt64(), Qd::NumberParseException);
    EXPECT_DOUBLE_EQ(T("1.5").toFloat(), 1.5);
}

TEST(BookingValues, EqualityOrderAndSums) {
    struct Case {
        // The mixed rows match a comparison by printed form: integer 5 prints "5" and equals the
        // text, float 5.0 prints "5.000000", which differs and sorts after its own prefix "5".
        // Between texts the first differing character decides before length does, so "b" is
        // greater than "abc".
        BookingValue a, b;
        bool equal, greater;
    } cases[] = {
        {I(5), T("5"), true, false},
        {F(5.0f), T("5"), false, true},
        {I(2), F(2.0f), true, false},
        {T("b"), T("abc"), false, true},
        {T("ab"), T("abc"), false, false},
        {T("abc"), T("ab"), false, true},
        {T("x"), T("x"), true, false},
        // Numbers compare as 32-bit floats: both become 16777216.
        {I(16777217), I(16777216), true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.equals(c.b), c.equal) << plain(c.a) << " " << plain(c.b);
        EXPECT_EQ(c.a.isGreater(c.b), c.greater) << plain(c.a) << " " << plain(c.b);
    }
    BookingValue sum = I(3).add(I(2));
    EXPECT_EQ(sum.tag, BookingValue::Integer);
    EXPECT_EQ(sum.intValue, 5);
    // One float operand is enough to make the sum a float, even when the other is an integer.
    sum = F(0.5f).add(I(2));
    EXPECT_EQ(sum.tag, BookingValue::Float);
    EXPECT_EQ(sum.floatValue, 2.5f);
    // With a text involved the sum is a text, and the argument goes in front of the receiver: "ab"
    // then "1", "1" then "x".
    EXPECT_EQ(plain(I(1).add(T("ab"))), "ab1");
    EXPECT_EQ(plain(T("x").add(I(1))), "1x");
    // Counts saturate at both ends of the range.
    EXPECT_EQ(I(INT64_MAX).add(I(1)).intValue, INT64_MAX);
    EXPECT_EQ(I(1).add(I(INT64_MAX)).intValue, INT64_MAX);
    EXPECT_EQ(I(INT64_MIN).add(I(-1)).intValue, INT64_MIN);
    // Operands of opposite sign cannot overflow, so the clamp must leave this sum exact.
    EXPECT_EQ(I(INT64_MAX).add(I(-1)).intValue, INT64_MAX - 1);
}

TEST(BookingValues, ProviderTextsAndComparison) {
    GLBookingValuePVP& p = glBookingValueProvider();
    EXPECT_EQ(hintOf(p), "BookingValue");
    EXPECT_EQ(typeNameOf(p), "BookingValue");
    BookingValue none = p.fromText(nullptr, tokenOf("None"));
    EXPECT_EQ(none.tag, BookingValue::Float);
    EXPECT_EQ(none.floatValue, -FLT_MAX);
    // Parsing does not look for numbers: "12" stays a text and becomes a number only through a
    // conversion such as toInt64.
    BookingValue twelve = p.fromText(nullptr, tokenOf("12"));
    EXPECT_EQ(twelve.tag, BookingValue::Text);
    EXPECT_EQ(plain(twelve), "12");
    EXPECT_EQ(textOf(p, p.unsetValue), "None");
    // The provider's text form names just the unset value and is empty for this integer; plainText
    // is the one that shows content.
    EXPECT_EQ(textOf(p, I(3)), "");
    // The sign is the reverse of the usual one: a smaller first value gives 1.
    EXPECT_EQ(p.compare(I(1), I(2)), 1);
    EXPECT_EQ(p.compare(I(2), I(1)), -1);
    EXPECT_EQ(p.compare(I(2), F(2.0f)), 0);
}

TEST(BookingValues, BufferFormBothByteOrders) {
    GLBookingValuePVP& p = glBookingValueProvider();
    struct Case {
        BookingValue v;
        // Order 0 stores the integer low byte first, order 2 high byte first. The tag byte comes
        // first in both, and floats and text units keep the low byte first whatever the order.
        Qd::u8 order;
        std::vector<Qd::u8> bytes;
    } cases[] = {
        {I(1), 0, {0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {I(1), 2, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {F(1.0f), 0, {1, 0x00, 0x00, 0x80, 0x3F}},
        {F(1.0f), 2, {1, 0x00, 0x00, 0x80, 0x3F}},
        {T("ab"), 0, {2, 2, 0x61, 0, 0x62, 0}},
        {T("ab"), 2, {2, 2, 0x61, 0, 0x62, 0}},
    };
    for (const Case& c : cases) {
        TestStream s(32, c.order);
        p.writeBuffer(s.stream, c.v, 0);
        EXPECT_EQ(s.written(), c.bytes) << plain(c.v) << " order " << int(c.order);
        s.rewind();
        BookingValue back = p.readBufferValue(nullptr, s.stream, 0);
        // The tag needs its own check because equals also accepts an integer and a float of the
        // same value.
        EXPECT_EQ(back.tag, c.v.tag);
        EXPECT_TRUE(back.equals(c.v));
    }
}

TEST(BookingValues, ShortAndBadData) {
    GLBookingValuePVP& p = glBookingValueProvider();
    DataBufferStream s;
    Qd::u8 empty[1];
    s.openRaw(empty, 0);
    BookingValue v = p.readBufferValue(nullptr, s, 0);
    EXPECT_EQ(v.tag, BookingValue::Integer);
    EXPECT_EQ(v.intValue, 0);

    Qd::u8 shortFloat[] = {1, 0, 0, 0x80};
    s.openRaw(shortFloat, sizeof shortFloat);
    v = p.readBufferValue(nullptr, s, 0);
    EXPECT_EQ(v.tag, BookingValue::Float);
    // Three of the four float bytes are present. The partial value is dropped for 0, and the
    // leftover bytes are used up.
    EXPECT_EQ(v.floatValue, 0.0f);
    EXPECT_EQ(s.position, s.size);

    // A text cut by the end keeps the whole units present.
    Qd::u8 shortText[] = {2, 3, 'a', 0, 'b'};
    s.openRaw(shortText, sizeof shortText);
    v = p.readBufferValue(nullptr, s, 0);
    EXPECT_EQ(plain(v), "a");

    // An unknown tag ends the block: this value and later ones are 0.
    CapturedLog log;
    Qd::u8 badTag[] = {7, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    s.openRaw(badTag, sizeof badTag);
    v = p.readBufferValue(nullptr, s, 0);
    EXPECT_EQ(v.tag, BookingValue::Integer);
    // The bytes after the bad tag would read as a valid integer 5, so 0 here shows that they were
    // skipped.
    EXPECT_EQ(p.readBufferValue(nullptr, s, 0).intValue, 0);
    EXPECT_TRUE(log.contains("unknown tag"));

    // A full stream takes only the pieces that fit whole.
    TestStream tight(5);
    p.writeBuffer(tight.stream, I(9), 0);
    // The tag fits, but the eight integer bytes do not fit in the four left, so none of them is
    // written.
    EXPECT_EQ(tight.written(), std::vector<Qd::u8>{0});
}

// Texts longer than the count byte are cut at 255 units, so the value behind
// stays readable.
TEST(BookingValues, LongTextsStayReadable) {
    GLBookingValuePVP& p = glBookingValueProvider();
    for (int n : {255, 256}) {
        std::string text(static_cast<size_t>(n), 'q');
        TestStream s(2048);
        p.writeBuffer(s.stream, T(text.c_str()), 0);
        p.writeBuffer(s.stream, I(42), 0);
        // Tag and count take 2 bytes, 255 units take 510 and the integer takes 9, which makes 521
        // for both lengths.
        EXPECT_EQ(s.stream.position, 2u + 255u * 2u + 9u) << n;
        s.rewind();
        EXPECT_EQ(p.readBufferValue(nullptr, s.stream, 0).text.length, 255);
        EXPECT_EQ(p.readBufferValue(nullptr, s.stream, 0).intValue, 42);
    }
}
