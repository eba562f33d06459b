/*
 * Checks how the formatter expands "%n" and numbered placeholders into 8-bit, 16-bit and 32-bit
 * text. A format call copies literal runs to the stream and hands each placeholder to the writer
 * of its argument record; the tests compare the collected output with the expected text. Small
 * helpers turn C++ strings into engine views and gather output in a recording stream. Later tests
 * cover the other targets: buffered streams, owned strings that are replaced, and fixed arrays
 * that cut the result at their capacity.
 */
#include "engine/io/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Qd;

namespace {

// Collects everything in memory and counts the write calls. writeSome goes through write, so both
// are counted, and a test can see how a text was split as well as what it says.
class RecordingStream : public OutputStream {
public:
    void close() override {}
    s32 writeSome(const void* data, s32 n) override {
        write(data, n);
        return n;
    }
    void write(const void* data, s32 n) override {
        ++writes;
        bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(n));
    }
    s64 position() override { return static_cast<s64>(bytes.size()); }
    std::string bytes;
    int writes = 0;
};

PureString v(const char* text) { return qdStringFromText(text); }

std::string str(const String& s) { return std::string(s.data, static_cast<std::size_t>(s.length)); }

std::u16string units16(const Ucs2& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.data), static_cast<std::size_t>(s.length)); }

PureUcs2 w(const std::u16string& s) {
    return PureUcs2(reinterpret_cast<const u16*>(s.data()), static_cast<s32>(s.size()));
}

std::string format(const char* f, std::vector<FormatArg> args) {
    RecordingStream s;
    qdFormat(s, v(f), args.data(), static_cast<s32>(args.size()));
    return s.bytes;
}

std::string one(const FormatArg& a) { return format("%n", {a}); }

int counted = 0;
// Writes nothing, so the writes a stream records come from literal text alone, while counted gives
// the number of placeholders served.
void countingWriter(OutputStream&, const void*) { ++counted; }

} // namespace

TEST(Format, Language) {
    const s32 two = 2, three = 3;
    const PureString a = v("a"), b = v("b");
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* out;
    };
    // A numbered placeholder picks its argument and sets where the next "%n" goes on: in "%1%n"
    // the "%n" takes argument 2. "%%" gives one percent sign, while a lone "%" at the end and an
    // unknown letter give nothing. 99999999999 does not fit in 32 bits and must still count as out
    // of range.
    const Case cases[] = {
        {"Ball %n of %n", {qdArg(two), qdArg(three)}, "Ball 2 of 3"},
        {"%2%1", {qdArg(a), qdArg(b)}, "ba"},
        {"%1%n", {qdArg(a), qdArg(b)}, "ab"},
        {"%2 %1", {qdArg(a), qdArg(b)}, "b a"},
        {"%%n", {qdArg(a)}, "%n"},
        {"100%%", {}, "100%"},
        {"%2%n", {qdArg(a), qdArg(b)}, "b"},       // after %2, %n names argument 3: absent
        {"%1%.", {qdArg(a)}, "a."},                // a "%" that ends the number is consumed
        {"%1%%", {qdArg(a)}, "a%"},
        {"%n %n %n", {qdArg(a)}, "a  "},           // too few arguments: nothing for the rest
        {"%0|%3|%99999999999|x", {qdArg(a)}, "|||x"}, // numbers outside 1..count write nothing
        {"tail %", {qdArg(a)}, "tail "},
        {"%q", {qdArg(a)}, ""},
        {"", {qdArg(a)}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format(c.format, c.args), c.out) << c.format;
    }
}

TEST(Format, LiteralRunsAreOneWriteAndEmptyFormatCallsNothing) {
    RecordingStream s;
    counted = 0;
    const FormatArg args[] = {{nullptr, countingWriter}};
    qdFormat(s, v(""), args, 1);
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(s.writes, 0);
    qdFormat(s, v("abc%ndef"), args, 1);
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(s.writes, 2);
}

TEST(Format, Integers) {
    struct Case {
        FormatInt32 spec;
        const char* out;
    };
    // The fields are width, alignment, value and base. Alignment 0 pads on the right, 1 on the
    // left with spaces, and 2 on the left with zeros, which go before the sign: -5 in width 4
    // gives "00-5". Width -1 pads nothing, and a width shorter than the text does not cut it.
    // Hexadecimal is sign and magnitude, so -255 gives "-ff".
    const Case cases[] = {
        {{4, 1, -5, 10}, "  -5"},
        {{4, 2, -5, 10}, "00-5"},
        {{4, 0, -5, 10}, "-5  "},
        {{-1, 0, 255, 16}, "ff"},
        {{-1, 0, -255, 16}, "-ff"},
        {{-1, 0, -2147483647 - 1, 10}, "-2147483648"},
        {{2, 1, 12345, 10}, "12345"},
        {{-1, 0, 5, 2}, "5"},   // any base but 10 is hexadecimal here
        {{40, 0, 7, 10}, "7                                       "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(one(qdArg(c.spec)), c.out);
    }
    EXPECT_EQ(one(qdArg(FormatUInt32{8, 2, 5, 16})), "00000005");
    // The unsigned writer does honour base 2: 5 gives "101", where the signed one above gives "5".
    EXPECT_EQ(one(qdArg(FormatUInt32{-1, 0, 5, 2})), "101");
    EXPECT_EQ(one(qdArg(FormatUInt32{-1, 0, 0xFFFFFFFFu, 10})), "4294967295");
    // The smallest value has no positive counterpart in 64 bits. It is spelled as a subtraction
    // because its magnitude does not fit a signed literal.
    EXPECT_EQ(one(qdArg(FormatInt64{-1, 0, -9223372036854775807LL - 1, 10})), "-9223372036854775808");
    EXPECT_EQ(one(qdArg(FormatInt64{6, 2, 255, 16})), "0000ff");
    EXPECT_EQ(one(qdArg(FormatUInt64{-1, 0, 0xFFFFFFFFFFFFFFFFull, 16})), "ffffffffffffffff");

    const std::string wide = one(qdArg(FormatInt32{2000, 1, 42, 10}));
    EXPECT_EQ(wide.size(), 2000u);
    EXPECT_EQ(wide.substr(1998), "42");

    const s32 i = -12;
    const u32 u = 4000000000u;
    const s64 big = 1234567890123LL;
    const u64 ubig = 18446744073709551615ull;
    EXPECT_EQ(one(qdArg(i)), "-12");
    EXPECT_EQ(one(qdArg(u)), "4000000000");
    EXPECT_EQ(one(qdArg(big)), "1234567890123");
    EXPECT_EQ(one(qdArg(ubig)), "18446744073709551615");
    const std::uintptr_t p = 0xABCDEF;
    EXPECT_EQ(one(qdArgPointer(p)), "0x0000000000abcdef");
}

TEST(Format, IntSpecParsing) {
    struct Case {
        const char* text;
        s32 width, alignment;
    };
    // A leading "0" selects alignment 2 and a leading "-" alignment 0; otherwise it is 1. In "0d"
    // the zero is read as that flag alone, which leaves width 0.
    const Case cases[] = {{"08d", 8, 2}, {"-5d", 5, 0}, {"12d", 12, 1}, {"d", 0, 1}, {"0d", 0, 2}};
    for (const Case& c : cases) {
        const FormatInt32 spec = qdParseIntSpec(9, v(c.text));
        EXPECT_EQ(spec.width, c.width) << c.text;
        EXPECT_EQ(spec.alignment, c.alignment) << c.text;
        EXPECT_EQ(spec.value, 9);
        EXPECT_EQ(spec.base, 10);
    }
    // A character in the width that is not a digit throws instead of quietly ending the number.
    EXPECT_THROW(qdParseIntSpec(1, v("1xd")), NumberParseException);
}

TEST(Format, Texts) {
    const char* c = "plain";
    const char* none = nullptr;
    const String owned = qdStringDupText("own");
    EXPECT_EQ(one(qdArg(c)), "plain");
    EXPECT_EQ(one(qdArg("literal")), "literal");
    EXPECT_EQ(one(qdArg(none)), "");
    EXPECT_EQ(one(qdArg(owned)), "own");
    // The arguments are text, length, width and alignment: "ab" in width 5 gets three spaces, on
    // the side the alignment picks. A text longer than the width is written whole, and the short
    // form adds no padding.
    EXPECT_EQ(one(qdArg(qdMakeTextSpec("ab", 2, 5, 0))), "ab   ");
    EXPECT_EQ(one(qdArg(qdMakeTextSpec("ab", 2, 5, 1))), "   ab");
    EXPECT_EQ(one(qdArg(qdMakeTextSpec("abcdef", 6, 3, 1))), "abcdef");
    EXPECT_EQ(one(qdArg(qdMakeTextSpec("ab", 2))), "ab");
    const bool yes = true, no = false;
    const char ch = 'Q';
    EXPECT_EQ(format("%n/%n/%n", {qdArg(yes), qdArg(no), qdArg(ch)}), "true/false/Q");
    const s32 status = 3;
    EXPECT_EQ(one(qdArgStatus(status)), "File not found");

    // In 8-bit output the unit U+00E9 becomes one '*'. The width counts the resulting characters:
    // "caf*!" has 5, so width 7 adds two spaces.
    const std::u16string e = u"caf\u00e9!";
    const PureUcs2 ucs = w(e);
    EXPECT_EQ(one(qdArg(ucs)), "caf*!");
    EXPECT_EQ(one(qdArg(FormatUcs2Text{ucs.data, ucs.length, 7, 1})), "  caf*!");
    EXPECT_EQ(one(qdArg(FormatUcs2Text{ucs.data, ucs.length, 7, 0})), "caf*!  ");
    const std::u16string longText(300, u'x');
    RecordingStream s;
    const PureUcs2 lv = w(longText);
    const FormatArg args[] = {qdArg(lv)};
    qdFormat(s, v("%n"), args, 1);
    // 300 units are split as 128 + 128 + 44.
    EXPECT_EQ(s.writes, 3); // chunks of 128 characters
}

TEST(Format, Floats) {
    const float x = 1.5f;
    EXPECT_EQ(one(qdArg(x)), "1.500000");
    EXPECT_EQ(one(qdArg(qdMakeFloatSpec(1.5f, ".2f"))), "1.50");
    // These bits are a NaN: the exponent is all ones and the fraction is not zero. memcpy sets
    // them without a float conversion that might change them. The fixed word is printed whatever
    // precision was asked for.
    u32 bits = 0x7F800001u;
    float nan;
    std::memcpy(&nan, &bits, 4);
    EXPECT_EQ(one(qdArg(qdMakeFloatSpec(nan, ".2f"))), "specNaN");
    EXPECT_EQ(one(qdArg(nan)), "specNaN");
    EXPECT_EQ(one(qdArg(qdMakeFloatSpec(-0.25f, "+8.3f"))), "  -0.250");
    EXPECT_EQ(one(qdArg(qdMakeFloatSpec(1.0e30f, "f"))), "1000000015047466219876688855040.000000");
    // A conversion that is not a single float conversion falls back to "%f".
    EXPECT_EQ(one(qdArg(qdMakeFloatSpec(2.0f, "s%s"))), "2.000000");
    EXPECT_EQ(one(qdArg(qdMakeFloatSpec(2.0f, "d"))), "2.000000");
    // Long output is cut at 127 characters.
    EXPECT_EQ(one(qdArg(qdMakeFloatSpec(1.0f, "200f"))).size(), 127u);
}

TEST(Format, FloatWidthAndPrecisionAreCapped) {
    // Width and precision above 127 are formatted as 127: the padding ends
    // in the digits instead of filling the whole text, and a huge request
    // costs no time or memory in the C formatter.
    struct Case {
        const char* conversion;
        float value;
        std::string out;
    };
    // The expected texts are 127 characters long. "1.000000" has 8, so 119 spaces come first; with
    // the zero flag the sign takes one place and 118 zeros follow. A precision of 127 would need
    // 129 characters for 0.5, so the last two digits are cut, and in the "e" case the exponent is
    // lost too.
    const Case cases[] = {
        {"999999999f", 1.0f, std::string(119, ' ') + "1.000000"},
        {"-99999999f", 1.0f, "1.000000" + std::string(119, ' ')},
        {"099999999f", -2.0f, "-" + std::string(118, '0') + "2.000000"},
        {"128.1f", 3.0f, std::string(124, ' ') + "3.0"},
        {".99999999f", 0.5f, "0.5" + std::string(124, '0')},
        {"9999.9999e", 1.0f, "1." + std::string(125, '0')},
        {"127.3f", 1.0f, std::string(122, ' ') + "1.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(one(qdArg(qdMakeFloatSpec(c.value, c.conversion))), c.out) << c.conversion;
}

TEST(Format, FixedPointAndScaled) {

    // The fields are value and fraction bits: 3 / 2^1 = 1.5. With 34 bits, 34 % 32 = 2 remain, so
    // -1 / 4 = -0.25.
    EXPECT_EQ(one(qdArg(FormatFixedPoint{3, 1})), "1.500000");
    EXPECT_EQ(one(qdArg(FormatFixedPoint{-1, 34})), "-0.250000"); // bits taken modulo 32
    // The last field picks the style: 0 is round brackets, 1 is braces, 2 is braces with the point
    // reordered as -x, z, y. An unknown style such as 9 writes nothing.
    EXPECT_EQ(one(qdArg(FormatPoint3{1, 2, 3, 0})), "(1.000000, 2.000000, 3.000000)");
    EXPECT_EQ(one(qdArg(FormatPoint3{1, 2, 3, 1})), "{1.000000, 2.000000, 3.000000}");
    EXPECT_EQ(one(qdArg(FormatPoint3{1, 2, 3, 2})), "{-1.000000, 3.000000, 2.000000}");
    EXPECT_EQ(one(qdArg(FormatPoint3{1, 2, 3, 9})), "");
    EXPECT_EQ(one(qdArg(FormatPoint4{1, 2, 3, 4, 1})), "{1.000000, 2.000000, 3.000000, 4.000000}");
}

TEST(Format, ScaledAndGrouped) {
    struct Case {
        s32 value;
        s32 divisor;
        const char* out;
    };
    // The value is divided until at most four digits stand before the point, then written with
    // four significant digits. 12345678 / 1000 = 12345 is still too long and is divided again to
    // 12.35M, while 5000000 / 1000 = 5000 already fits and stays "5000k". 9999 needs no division
    // and gets no suffix.
    const Case cases[] = {{12345, 1000, "12.35k"}, {9999, 1000, "9999"},      {12345678, 1000, "12.35M"},
                          {-12345, 1000, "-12.35k"}, {500000, 1000, "500.0k"}, {5000000, 1000, "5000k"},
                          {2000000000, 1000, "2000M"}, {20480, 1024, "20.00k"}};
    for (const Case& c : cases) {
        EXPECT_EQ(one(qdArg(FormatScaled32{c.value, c.divisor})), c.out) << c.value;
    }
    EXPECT_EQ(one(qdArg(FormatScaledU32{4000000000u, 1000})), "4000M");
    EXPECT_EQ(one(qdArg(FormatScaled64{12345, 1000})), "12.35k");
    EXPECT_EQ(one(qdArg(FormatScaled64{5000000000000LL, 1000})), "5000G");
    EXPECT_EQ(one(qdArg(FormatScaledU64{9000000000000000000ull, 1000})), "9000P");
    EXPECT_EQ(one(qdArg(FormatScaledU64{18446744073709551615ull, 1000})), "18.45E");

    struct Group {
        FormatGrouped spec;
        const char* out;
    };
    // Groups are counted from the right, so 1234567 splits into 1, 234 and 567, with the sign
    // outside. The third argument of qdMakeGroupedSpec chooses the grouping: 2 gives groups of
    // four digits and 0 gives none.
    const Group groups[] = {
        {qdMakeGroupedDotComma(1234567), "1,234,567"},
        {qdMakeGroupedCommaDot(-1234567), "-1.234.567"},
        {qdMakeGroupedCommaSpace(999), "999"},
        {qdMakeGroupedCommaSpace(1000), "1 000"},
        {qdMakeGroupedSpec(123456789, '.', 2, '\''), "1'2345'6789"},
        {qdMakeGroupedSpec(123456789, '.', 0, ','), "123456789"},
        {qdMakeGroupedDotComma(-9223372036854775807LL - 1), "-9,223,372,036,854,775,808"},
    };
    for (const Group& g : groups) {
        EXPECT_EQ(one(qdArg(g.spec)), g.out);
    }
}

TEST(Format, BufferedStream) {
    RecordingStream target;
    BufferedOutputStream b(&target, 64);
    const s32 n = -7;
    const FormatInt32 bin{-1, 0, 5, 2};
    const FormatText t = qdMakeTextSpec("x", 1, 3, 0);
    const float f = 0.5f;
    const BufferedFormatArg args[] = {qdArgBuffered(n), qdArgBuffered(bin), qdArgBuffered(t), qdArgBuffered(f)};
    // The 21 characters of output fit in the 64-byte buffer, so the target stays empty until
    // flush. "%5" lies beyond the four records and writes nothing.
    qdFormatBuffered(b, v("[%n|%n|%n|%n]%5"), args, 4);
    EXPECT_TRUE(target.bytes.empty());
    b.flush();
    // The buffered int32 writer takes base 2 as binary.
    EXPECT_EQ(target.bytes, "[-7|101|x  |0.500000]");
}

TEST(FormatString, IntoNewStringAndSpill) {
    String target = qdStringDupText("old");
    const s32 v1 = 42;
    qdFormatString1(target, v("answer=%n"), qdArg(v1));
    EXPECT_EQ(str(target), "answer=42");

    // The target may be its own argument: the old text is freed only afterwards.
    qdFormatString2(target, v("<%n%n>"), qdArg(target), qdArg(target));
    EXPECT_EQ(str(target), "<answer=42answer=42>");

    const std::string big(2000, 'k');
    const PureString bigView(big.data(), 2000);
    qdFormatString1(target, v("%n"), qdArg(bigView));
    EXPECT_EQ(target.length, 2000);
    EXPECT_EQ(str(target), big);

    // An empty result is a string of length 0 and not a null one, so the two can be told apart.
    qdFormatString1(target, v(""), qdArg(v1));
    EXPECT_FALSE(target.isNull());
    EXPECT_EQ(target.length, 0);
}

TEST(FormatString, FailureLeavesTargetUnchanged) {
    String target = qdStringDupText("keep");
    // The writer throws in the middle of formatting. target may be replaced only once the whole
    // format has succeeded, or "keep" would be lost.
    const FormatArg args[] = {{nullptr, [](OutputStream&, const void*) { throw StreamException(""); }}};
    EXPECT_THROW(qdFormatString(target, v("%n"), args, 1), StreamException);
    EXPECT_EQ(str(target), "keep");
}

TEST(FormatArray, TruncatesAtCapacity) {
    char storage[16];
    std::memset(storage, '#', sizeof storage);
    // The array may use only the first 8 of the 16 bytes; the '#' filling shows a write past them.
    // "n=123456" needs exactly 8 and still counts as success, so no room is kept for a terminator.
    StaticArrayBase<char> target(storage, 8);
    const s32 n = 123456;
    EXPECT_TRUE(qdFormatArray1(target, v("n=%n"), qdArg(n)));
    EXPECT_EQ(std::string(storage, target.count), "n=123456");
    // The full text would be "123456 and 123456". Its first 8 characters are kept, the result is
    // false, and the earlier content is replaced, not extended.
    EXPECT_FALSE(qdFormatArray2(target, v("%n and %n"), qdArg(n), qdArg(n)));
    EXPECT_EQ(target.count, 8);
    EXPECT_EQ(std::string(storage, 8), "123456 a");
    EXPECT_EQ(storage[8], '#');
    StaticArrayBase<char> zero(storage, 0);
    EXPECT_FALSE(qdFormatArray1(zero, v("x"), qdArg(n)));
    EXPECT_EQ(zero.count, 0);
}

TEST(FormatUcs2, NumberedFormsTakeOneToTenRecords) {
    // Each numbered form passes exactly its records, in order.
    const s32 d[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto a = [&](int i) { return qdArg16(d[i]); };
    // Both formats have ten placeholders, so the form with n records writes the first n digits and
    // nothing for the rest. A record left out or swapped in one form would change its digits.
    const std::u16string f = u"%n%n%n%n%n%n%n%n%n%n";
    const PureString f8 = v("%n%n%n%n%n%n%n%n%n%n");
    Ucs2 t16;
    Ucs2 t8;
    // Results are appended in call order, so index n - 1 belongs to the form with n records. The
    // loop at the end relies on this.
    std::vector<std::u16string> got16, got8;
    qdFormatUcs2String1(t16, w(f), a(0));
    got16.push_back(units16(t16));
    qdFormatUcs2String2(t16, w(f), a(0), a(1));
    got16.push_back(units16(t16));
    qdFormatUcs2String3(t16, w(f), a(0), a(1), a(2));
    got16.push_back(units16(t16));
    qdFormatUcs2String4(t16, w(f), a(0), a(1), a(2), a(3));
    got16.push_back(units16(t16));
    qdFormatUcs2String5(t16, w(f), a(0), a(1), a(2), a(3), a(4));
    got16.push_back(units16(t16));
    qdFormatUcs2String6(t16, w(f), a(0), a(1), a(2), a(3), a(4), a(5));
    got16.push_back(units16(t16));
    qdFormatUcs2String7(t16, w(f), a(0), a(1), a(2), a(3), a(4), a(5), a(6));
    got16.push_back(units16(t16));
    qdFormatUcs2String8(t16, w(f), a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7));
    got16.push_back(units16(t16));
    qdFormatUcs2String9(t16, w(f), a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8));
    got16.push_back(units16(t16));
    qdFormatUcs2String10(t16, w(f), a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9));
    got16.push_back(units16(t16));
    qdFormatUcs2Utf8String1(t8, f8, a(0));
    got8.push_back(units16(t8));
    qdFormatUcs2Utf8String2(t8, f8, a(0), a(1));
    got8.push_back(units16(t8));
    qdFormatUcs2Utf8String3(t8, f8, a(0), a(1), a(2));
    got8.push_back(units16(t8));
    qdFormatUcs2Utf8String4(t8, f8, a(0), a(1), a(2), a(3));
    got8.push_back(units16(t8));
    qdFormatUcs2Utf8String5(t8, f8, a(0), a(1), a(2), a(3), a(4));
    got8.push_back(units16(t8));
    qdFormatUcs2Utf8String6(t8, f8, a(0), a(1), a(2), a(3), a(4), a(5));
    got8.push_back(units16(t8));
    qdFormatUcs2Utf8String7(t8, f8, a(0), a(1), a(2), a(3), a(4), a(5), a(6));
    got8.push_back(units16(t8));
    qdFormatUcs2Utf8String8(t8, f8, a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7));
    got8.push_back(units16(t8));
    qdFormatUcs2Utf8String9(t8, f8, a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8));
    got8.push_back(units16(t8));
    qdFormatUcs2Utf8String10(t8, f8, a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9));
    got8.push_back(units16(t8));
    const std::u16string digits = u"0123456789";
    for (size_t n = 1; n <= 10; ++n) {
        EXPECT_EQ(got16[n - 1], digits.substr(0, n)) << n;
        EXPECT_EQ(got8[n - 1], digits.substr(0, n)) << n;
    }
}

TEST(FormatUcs2, SixteenBitFormats) {
    Ucs2 target;
    const std::u16string f = u"\u00c0 %n: %n/%n%n";
    const s32 n = -3;
    const PureString bytes = v("\xE9t\xE9");
    const std::u16string euro = u"\u20ac";
    const PureUcs2 units = w(euro);
    const FormatUInt32 hex{4, 2, 0xBEEF, 16};
    qdFormatUcs2String4(target, w(f), qdArg16(n), qdArg16(bytes), qdArg16(units), qdArg16(hex));
    // 8-bit bytes widen zero-extended: 0xE9 arrives as U+00E9.
    EXPECT_EQ(units16(target), u"\u00c0 -3: \u00e9t\u00e9/\u20acbeef");

    RecordingStream s;
    BufferedOutputStream b(&s, 128);
    const FormatArg16 args[] = {qdArg16(n), qdArg16(units)};
    qdFormatUcs2Buffered(b, w(u"%n=%n"), args, 2);
    b.flush();
    // Four units give 8 bytes, low byte first. The explicit length is needed because of the zero
    // bytes, and the split literals keep "\0" followed by '3' from being read as one octal escape.
    EXPECT_EQ(s.bytes, std::string("-\0" "3\0" "=\0" "\xac\x20", 8));

    // A 16-bit text with a width pads with space units.
    const FormatUcs2Text padded{units.data, units.length, 3, 1};
    qdFormatUcs2String1(target, w(u"[%n]"), qdArg16(padded));
    EXPECT_EQ(units16(target), u"[  \u20ac]");
}

TEST(FormatUcs2, Utf8FormatAndInPlace) {
    Ucs2 target;
    const s32 n = 7;
    qdFormatUcs2Utf8String1(target, v("\xC3\xA9=%n"), qdArg16(n));
    EXPECT_EQ(units16(target), u"\u00e9=7");
    // A character above U+FFFF or an invalid sequence formats the empty format.
    qdFormatUcs2Utf8String1(target, v("\xF0\x9F\x98\x80%n"), qdArg16(n));
    EXPECT_FALSE(target.isNull());
    EXPECT_EQ(target.length, 0);
    qdFormatUcs2Utf8String1(target, v("\xC3(%n"), qdArg16(n));
    EXPECT_EQ(target.length, 0);

    u16 storage[8] = {};
    // The array may use 6 of the 8 units. "n=123456789" is cut to its first 6, and the unit after
    // them must remain zero.
    StaticArrayBase<u16> place(storage, 6);
    EXPECT_TRUE(qdFormatUcs2InPlace1(place, w(u"n=%n"), qdArg16(n)));
    EXPECT_EQ(place.count, 3);
    const s32 big = 123456789;
    EXPECT_FALSE(qdFormatUcs2InPlace1(place, w(u"n=%n"), qdArg16(big)));
    EXPECT_EQ(place.count, 6);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(storage), 6), u"n=1234");
    EXPECT_EQ(storage[6], 0);

    // The format may lie in the storage being written.
    u16 shared[16];
    const std::u16string f = u"<%n>";
    // Puts the 4 units of "<%n>" (8 bytes) into shared. The result of 11 units overwrites that
    // storage, so the format has to be set aside before writing starts.
    std::memcpy(shared, f.data(), 8);
    StaticArrayBase<u16> self(shared, 16);
    EXPECT_TRUE(qdFormatUcs2InPlaceCopyFormat1(self, PureUcs2(shared, 4), qdArg16(big)));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(shared), self.count), u"<123456789>");
}

TEST(FormatUtf32, ThirtyTwoBitFormats) {
    RecordingStream s;
    // 0x1F600 fits in a single 32-bit unit and passes through unchanged, while the byte 0xFF and
    // the 16-bit unit 0x20AC are widened with zeros. The comparison is on raw bytes in the
    // machine's own order.
    const u32 f[] = {'%', 'n', ' ', 0x1F600, ' ', '%', 'n'};
    const PureString bytes = v("\xFF");
    const std::u16string e = u"\u20ac";
    const PureUcs2 units = w(e);
    const FormatArg32 args[] = {qdArg32(bytes), qdArg32(units)};
    qdFormatUtf32(s, PureUtf32(f, 7), args, 2);
    const u32 expected[] = {0xFF, ' ', 0x1F600, ' ', 0x20AC};
    EXPECT_EQ(s.bytes, std::string(reinterpret_cast<const char*>(expected), sizeof expected));

    RecordingStream t;
    BufferedOutputStream b(&t, 64);
    // Only the first two units, "%n", are passed as the format, so the second record goes unused
    // and a single 4-byte unit results.
    qdFormatUtf32Buffered(b, PureUtf32(f, 2), args, 2);
    b.flush();
    EXPECT_EQ(t.bytes, std::string("\xFF\0\0\0", 4));
}
