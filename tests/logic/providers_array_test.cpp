/*
 * These tests check how an array provider applies its element provider to a whole array: in type
 * names, in text, in comparison and in a byte buffer. Most write a value out and read it back,
 * since each form has to restore what it stored. References need an engine when they are read,
 * because they are stored as names in text and as object indexes in buffers, and a missing object
 * becomes null. The buffer tests also cover both byte orders, cut data and arrays that are too
 * long.
 */
#include "logic/core/logic_reader.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/booking_value.h"
#include "tests/logic/logic_test_support.h"
#include "tests/logic/providers_test_support.h"

#include "engine/core/exception.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
using S64Array = GLArrayPVP<Qd::s64, GLInt64PVP>;
using RefArray = GLArrayPVP<TestEvent*, GLObjectPVPTestEvent>;

template <typename T>
GLArray<T> arrayOf(std::initializer_list<T> values) {
    GLArray<T> a;
    for (const T& v : values)
        a.append(v);
    return a;
}
} // namespace

TEST(ArrayProviders, HintsAndTypeNames) {
    S64Array s64;
    GLIntArrayPVP ints;
    GLFloatArrayPVP floats;
    RefArray refs;
    GLArrayPVP<BookingValue, GLBookingValuePVP> bookings;
    EXPECT_EQ(hintOf(s64), "s64[]");
    EXPECT_EQ(typeNameOf(s64), "[s64]");
    EXPECT_EQ(hintOf(ints), "int[]");
    EXPECT_EQ(typeNameOf(floats), "[float]");
    EXPECT_EQ(hintOf(refs), "TestEvent[]");
    EXPECT_EQ(typeNameOf(bookings), "[BookingValue]");
    // The elements are references, but the array itself is a plain value and must not be treated
    // as one.
    EXPECT_FALSE(refs.isObjectReference());
}

TEST(ArrayProviders, TextFormAndParse) {
    S64Array p;
    EXPECT_EQ(textOf(p, GLArray<Qd::s64>()), "{}");
    // The smallest 64-bit value stands for no value. It prints as None and is read back from that
    // word.
    EXPECT_EQ(textOf(p, arrayOf<Qd::s64>({1, 2, INT64_MIN})), "{1, 2, None}");
    // Blanks and commas both separate elements, and the braces are optional. Stray commas add no
    // element, so ", , 7 ," holds just the 7.
    struct Case {
        const char* text;
        std::vector<Qd::s64> values;
    } cases[] = {
        {"", {}},
        {"{ }", {}},
        {"None", {INT64_MIN}},
        {"{ 5 }", {5}},
        {"5, 6", {5, 6}},
        {", , 7 ,", {7}},
        {"1 2 3", {1, 2, 3}},
        {"{ 1 , 2 , 3 }", {1, 2, 3}},
        {"{1, 2, 3}", {1, 2, 3}}, // the text form reads back
        {"{None, 3}", {INT64_MIN, 3}},
    };
    for (const Case& c : cases) {
        GLArray<Qd::s64> a = p.fromText(nullptr, tokenOf(c.text));
        std::vector<Qd::s64> got(a.begin(), a.end());
        EXPECT_EQ(got, c.values) << c.text;
    }
    // One bad element makes the whole parse throw, rather than giving a shorter array.
    EXPECT_THROW(p.fromText(nullptr, tokenOf("1 x")), Qd::NumberParseException);

    const void* first = p.parseAny(nullptr, tokenOf("1"));
    const void* second = p.parseAny(nullptr, tokenOf("4 5"));
    // Both calls return the same address, so a result holds only until the next parse. Here the
    // first pointer already shows the two elements of the second text.
    EXPECT_EQ(first, second);
    EXPECT_EQ(static_cast<const GLArray<Qd::s64>*>(second)->count(), 2);
}

TEST(ArrayProviders, ReferencesResolveByName) {
    ProviderFixture f;
    RefArray p;
    GLArray<TestEvent*> a = p.fromText(&f.engine, tokenOf("EvScore, Nobody, None, Counter, EvBonus"));
    // A name that finds nothing keeps its place as null, so later elements do not move up.
    ASSERT_EQ(a.count(), 5);
    EXPECT_EQ(a[0], f.events[0]);
    EXPECT_EQ(a[1], nullptr);
    EXPECT_EQ(a[2], nullptr);
    EXPECT_EQ(a[3], nullptr); // an object of another class
    EXPECT_EQ(a[4], f.events[1]);
    EXPECT_EQ(textOf(p, a), "{EvScore, None, None, None, EvBonus}");
}

TEST(ArrayProviders, Comparison) {
    S64Array p;
    auto a12 = arrayOf<Qd::s64>({1, 2}), a123 = arrayOf<Qd::s64>({1, 2, 3}), a21 = arrayOf<Qd::s64>({2, 1});
    EXPECT_EQ(p.compare(GLArray<Qd::s64>(), GLArray<Qd::s64>()), 0);
    // The result is no sorting order. A shorter left side gives 1 and a longer one -1, but arrays
    // of equal length that differ give 1 both ways round.
    EXPECT_EQ(p.compare(a12, a123), 1);
    EXPECT_EQ(p.compare(a123, a12), -1);
    EXPECT_EQ(p.compare(a12, a21), 1);
    EXPECT_EQ(p.compare(a21, a12), 1);
    EXPECT_EQ(p.compare(a12, arrayOf<Qd::s64>({1, 2})), 0);
    GLFloatArrayPVP f;
    auto nan = arrayOf<float>({NAN});
    // NaN is not equal to itself, so an array that holds one differs even from itself.
    EXPECT_EQ(f.compare(nan, nan), 1);

    // References by identity, not by name.
    ProviderFixture fx;
    RefArray r;
    auto refs = arrayOf<TestEvent*>({fx.events[0]});
    EXPECT_EQ(r.compare(refs, arrayOf<TestEvent*>({fx.events[0]})), 0);
    EXPECT_EQ(r.compare(refs, arrayOf<TestEvent*>({fx.events[1]})), 1);
}

TEST(ArrayProviders, BufferFormBothByteOrders) {
    S64Array p;
    // Each byte of the last value is different, so its first stored byte shows the order. The
    // negative value checks that the sign survives.
    auto a = arrayOf<Qd::s64>({1, -2, 0x0102030405060708});
    for (Qd::u8 order : {Qd::u8(0), Qd::u8(2)}) {
        TestStream s(64, order);
        p.writeBuffer(s.stream, a, 0);
        std::vector<Qd::u8> bytes = s.written();
        // Two bytes of count and three elements of 8 make 26. The third element starts at 2 + 16 =
        // 18, the offset read below.
        ASSERT_EQ(bytes.size(), 26u);
        if (order == 0) {
            EXPECT_EQ(std::vector<Qd::u8>(bytes.begin(), bytes.begin() + 3), (std::vector<Qd::u8>{3, 0, 1}));
            EXPECT_EQ(bytes[18], 0x08);
        } else {
            EXPECT_EQ(std::vector<Qd::u8>(bytes.begin(), bytes.begin() + 3), (std::vector<Qd::u8>{0, 3, 0}));
            EXPECT_EQ(bytes[18], 0x01);
        }
        s.rewind();
        GLArray<Qd::s64> back;
        p.readBuffer(nullptr, s.stream, back, 0);
        EXPECT_EQ(p.compare(back, a), 0);
    }

    ProviderFixture f;
    RefArray r;
    TestStream s(16, 2);
    r.writeBuffer(s.stream, arrayOf<TestEvent*>({f.events[1], nullptr}), 0);
    // A reference takes two bytes holding its object index, and null is stored as FF FF. The count
    // of 2 comes first, high byte first in this order.
    std::vector<Qd::u8> expected{0, 2, 0, static_cast<Qd::u8>(f.events[1]->objectIndex), 0xFF, 0xFF};
    EXPECT_EQ(s.written(), expected);
}

TEST(ArrayProviders, ShortBuffers) {
    S64Array p;
    auto a = arrayOf<Qd::s64>({9, 8, 7});
    TestStream s(64);
    p.writeBuffer(s.stream, a, 0);
    // The count still says 3, but only the 9 can be read. The array keeps its stored length and
    // the missing elements become 0.
    s.stream.size = 2 + 8; // ends after the count and one element
    s.stream.position = 0;
    GLArray<Qd::s64> back;
    p.readBuffer(nullptr, s.stream, back, 0);
    EXPECT_EQ(std::vector<Qd::s64>(back.begin(), back.end()), (std::vector<Qd::s64>{9, 0, 0}));

    Qd::u8 one[] = {5};
    DataBufferStream r;
    r.openRaw(one, 1);
    // One byte is too few for the count. The array from the previous read is emptied, and the odd
    // byte still counts as read.
    p.readBuffer(nullptr, r, back, 0);
    EXPECT_EQ(back.count(), 0);
    EXPECT_EQ(r.position, 1u);

    // With the low byte first, 00 80 is -32768 as a signed count. It gives an empty array, and the
    // bytes after it are not taken as elements.
    Qd::u8 negative[] = {0x00, 0x80, 1, 2};
    r.openRaw(negative, sizeof negative);
    p.readBuffer(nullptr, r, back, 0);
    EXPECT_EQ(back.count(), 0);

    // The stream read consumes nothing.
    Qd::u8 file[] = {1, 2, 3};
    GLLogicReader reader(file, 3);
    // The array is filled again first, so an empty result shows that the read cleared it.
    back = a;
    p.readStream(nullptr, reader, back);
    EXPECT_EQ(back.count(), 0);
    EXPECT_EQ(reader.position(), 0u);
}

// More elements than the 16-bit count can carry are stored as the first
// 32767, so the stored form still reads back.
TEST(ArrayProviders, OversizedArraysAreCapped) {
    CapturedLog log;
    GLIntArrayPVP p;
    GLArray<Qd::s32> big;
    for (int i = 0; i < 40000; ++i)
        big.append(i);
    TestStream s(200000);
    p.writeBuffer(s.stream, big, 0);
    EXPECT_EQ(s.stream.position, 2u + 32767u * 4u);
    s.rewind();
    GLArray<Qd::s32> back;
    p.readBuffer(nullptr, s.stream, back, 0);
    EXPECT_EQ(back.count(), 32767);
    // Each element equals its index, so the last one shows that the cap cut the end and shifted
    // nothing.
    EXPECT_EQ(back[32766], 32766);
    EXPECT_TRUE(log.contains("32767"));
}

TEST(ArrayProviders, BookingElementsUsePlainTexts) {
    GLArrayPVP<BookingValue, GLBookingValuePVP> p;
    GLArray<BookingValue> a;
    a.append(BookingValue(Qd::s64(12)));
    a.append(BookingValue::fromFloat(2.5f));
    a.append(BookingValue(ucs2Of("abc")));
    // Each booking value prints in the form of its own kind: the float with six decimals, the text
    // without quotes.
    EXPECT_EQ(textOf(p, a), "{12, 2.500000, abc}");
}
