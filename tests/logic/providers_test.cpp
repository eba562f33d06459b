/*
 * Checks the scalar and object reference providers in their text, buffer and logic stream forms.
 * Each test calls a provider directly and compares the outcome with exact text, bytes or pointers;
 * the scalar ones pass a null engine, while references need a real engine to look up names and
 * indexes. Much of the checking is at the edges: the values that stand for "None", buffers too
 * short for a value, and references to an object of the wrong class.
 */
#include "logic/core/data_buffer.h"
#include "logic/core/logic_reader.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/scalar_providers.h"
#include "tests/logic/logic_test_support.h"

#include "engine/core/exception.h"

#include <gtest/gtest.h>

namespace {
// Takes the characters by length, without relying on a terminator.
std::string text(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }
template <class P, class T>
std::string show(P& p, const T& v) {
    GLStr out;
    p.toText(out, glGlobalAllocator(), v);
    return text(out);
}
GLToken tok(const char* t) { return Qd::qdStringFromText(t); }
} // namespace

TEST(ScalarProviders, TextForms) {
    GLIntPVP i;
    // The lowest 32-bit integer stands for "None" in both directions, so it cannot be shown as a
    // number.
    EXPECT_EQ(i.fromText(nullptr, tok("None")), INT32_MIN);
    EXPECT_EQ(show(i, INT32_MIN), "None");
    EXPECT_EQ(i.fromText(nullptr, tok("0x10")), 16);
    // The base follows the prefix: 0x10 is hexadecimal 16, and a leading 0 makes 010 octal, giving
    // 8.
    EXPECT_EQ(i.fromText(nullptr, tok("010")), 8);
    EXPECT_EQ(show(i, -42), "-42");
    EXPECT_THROW(i.fromText(nullptr, tok("12abc")), Qd::NumberParseException);

    GLInt64PVP l;
    EXPECT_EQ(show(l, INT64_MIN), "None");
    // Only the lowest value itself is reserved; its neighbour is printed as an ordinary number.
    EXPECT_EQ(show(l, INT64_MIN + 1), "-9223372036854775807");

    GLFloatPVP f;
    EXPECT_EQ(show(f, 1.0f), "1.000");
    EXPECT_EQ(show(f, -0.5f), "-0.500");
    EXPECT_EQ(show(f, 12345.6789f), "12345.679");
    EXPECT_EQ(show(f, -3.4028235e38f), "None");
    EXPECT_EQ(show(f, -std::numeric_limits<float>::infinity()), "None");
    // The float nearest to 1.0e38 lies slightly below it, so the digits start with 999. It also
    // shows that large negative values other than the reserved one are still printed.
    EXPECT_EQ(show(f, -1.0e38f).substr(0, 4), "-999");
    EXPECT_EQ(f.fromText(nullptr, tok("None")), -3.4028235e38f);

    GLBoolPVP b;
    // Letter case is ignored and a beginning of "true" is enough, as "tr" shows, while "truex"
    // runs past the word and is false.
    for (const char* yes : {"TRUE", "tr", "1", "", "True"})
        EXPECT_TRUE(b.fromText(nullptr, tok(yes))) << yes;
    for (const char* no : {"yes", "0", "None", "truex"})
        EXPECT_FALSE(b.fromText(nullptr, tok(no))) << no;
    EXPECT_EQ(show(b, true), "True");

    GLUcs2PVP u;
    EXPECT_EQ(show(u, GLUcs2()), "None");
    GLUcs2 ab = u.fromText(nullptr, tok("a\"b"));
    // The inner quote is written as it is, without an escape.
    EXPECT_EQ(show(u, ab), "\"a\"b\"");
    // An empty text is shown as None, but parsing "None" gives a text of four letters, so this
    // pair does not round-trip.
    GLUcs2 none = u.fromText(nullptr, tok("None"));
    EXPECT_EQ(none.length, 4);
    GLUcs2 e9 = u.fromText(nullptr, Qd::PureString("\xE9", 1));
    EXPECT_EQ(e9.text[0], 0x00E9); // zero-extended
    EXPECT_EQ(show(u, e9), "\"\xC3\xA9\"");
}

TEST(ScalarProviders, ParseAnyReusesOneSlot) {
    GLIntPVP i;
    const void* first = i.parseAny(nullptr, tok("1"));
    const void* second = i.parseAny(nullptr, tok("2"));
    // The result points at storage that the next parse overwrites: first now reads 2 as well. A
    // caller must take the value before parsing again.
    EXPECT_EQ(first, second);
    EXPECT_EQ(*static_cast<const Qd::s32*>(second), 2);
}

TEST(ScalarProviders, BufferForms) {
    DataBufferStream s(new DataBuffer(16));
    // With this byte order the most significant byte goes first, so 1 becomes 0, 0, 0, 1.
    s.byteOrder = 2;
    GLIntPVP i;
    i.writeBuffer(s, 1, 12);
    const Qd::u8 swapped[] = {0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(s.data, swapped, 4), 0);

    GLUcs2PVP u;
    s.open(s.buffer);
    GLUcs2 ab;
    ab.assignChars("ab", 2);
    u.writeBuffer(s, ab, 12);
    const Qd::u8 abBytes[] = {2, 'a', 'b'};
    EXPECT_EQ(std::memcmp(s.data, abBytes, 3), 0);
    s.position = 0;
    GLUcs2 back;
    u.readBuffer(nullptr, s, back, 12);
    EXPECT_EQ(u.compare(back, ab), 0);
    // Two bytes are left in the buffer of 16, and "ab" needs three with its length. The characters
    // are left out as a whole, so the position moves by one.
    s.position = 14; // room for the length byte only
    u.writeBuffer(s, ab, 12);
    EXPECT_EQ(s.position, 15u);

    // A text whose UTF-8 form passes 255 bytes is cut at a whole character.
    GLUcs2 wide;
    // 200 characters take 600 bytes. The limit of 255 holds exactly 255 / 3 = 85 of them, which is
    // the length read back.
    std::vector<Qd::u16> units(200, 0x20AC); // 3 bytes each
    wide.assign(units.data(), 200);
    DataBufferStream big(new DataBuffer(1024));
    u.writeBuffer(big, wide, 12);
    EXPECT_EQ(big.data[0], 255);
    big.position = 0;
    GLUcs2 cut;
    u.readBuffer(nullptr, big, cut, 12);
    EXPECT_EQ(cut.length, 85);

    GLBoolPVP b;
    DataBufferStream empty(new DataBuffer(0));
    // Starts as true to show that reading from an exhausted stream stores false instead of leaving
    // the variable alone.
    bool v = true;
    b.readBuffer(nullptr, empty, v, 12);
    EXPECT_FALSE(v);
    EXPECT_NE(i.compare(INT32_MIN, 1), 0);
    // Subtracting the operands would overflow here, so the order has to come from a real
    // comparison.
    EXPECT_LT(i.compare(INT32_MIN, 1), 0);
}

class References : public ::testing::Test {
protected:
    FixtureEngine f;
    GLEngine& e = f.engine;
};

// A provider of references to counters.
GL_OBJECT_PVP(GLObjectPVPTestCounter, TestCounter, "TestCounter");

TEST_F(References, ResolveByNameAndIndexAndRefuseOtherClasses) {
    CapturedLog log;
    // Creation order sets the indexes used below: Kicker is 0 and Ticker is 1.
    GLTarget* kicker = e.createObject(S("TestCounter"), S("Kicker"), S("Kicker"), false);
    GLTarget* ticker = e.createObject(S("TestTicker"), S("Ticker"), S("Ticker"), false);
    GLObjectPVPGLTarget any;
    GLObjectPVPTestCounter counters;
    EXPECT_TRUE(any.isObjectReference());
    EXPECT_EQ(any.fromText(&e, tok("Kicker")), kicker);
    EXPECT_EQ(any.fromText(&e, tok("None")), nullptr);
    EXPECT_EQ(show(any, kicker), "Kicker");
    EXPECT_EQ(show(any, static_cast<GLTarget*>(nullptr)), "None");

    EXPECT_EQ(counters.fromText(&e, tok("Kicker")), kicker);
    EXPECT_EQ(counters.fromText(&e, tok("Ticker")), nullptr); // wrong class: refused
    EXPECT_TRUE(log.contains("refused"));

    // Read as 16-bit indexes, low byte first: 1 is Ticker, 0xFFFF is null and 2 is past the last
    // object. The final byte is not read.
    const Qd::u8 file[] = {1, 0, 0xFF, 0xFF, 2, 0, 0};
    GLLogicReader r(file, sizeof file);
    GLTarget* out = kicker;
    any.readStream(&e, r, out);
    EXPECT_EQ(out, ticker);
    any.readStream(&e, r, out);
    EXPECT_EQ(out, nullptr);
    any.readStream(&e, r, out); // index equal to the object count
    EXPECT_EQ(out, nullptr);
    TestCounter* typed = nullptr;
    GLLogicReader r2(file, 2);
    counters.readStream(&e, r2, typed); // index 1 is the ticker
    EXPECT_EQ(typed, nullptr);

    DataBufferStream s(new DataBuffer(4));
    s.byteOrder = 2;
    // A made-up index whose two bytes differ, so their order shows in the buffer. The real index
    // is put back afterwards.
    ticker->objectIndex = 0x0102;
    any.writeBuffer(s, ticker, 12);
    EXPECT_EQ(s.data[0], 1);
    EXPECT_EQ(s.data[1], 2);
    ticker->objectIndex = 1;

    EXPECT_EQ(any.compare(nullptr, kicker), 1);
    EXPECT_EQ(any.compare(kicker, nullptr), -1);
    EXPECT_EQ(any.compare(kicker, kicker), 0);
}
