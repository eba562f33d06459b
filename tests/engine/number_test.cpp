/*
 * Pins down how text turns into numbers, for views over bytes and over 16-bit units. The helpers
 * cut a view with an explicit length, and the tests call a yes/no check, a converting parser or a
 * prefix parser on it. Whole-text parsers take leading white space but reject anything after the
 * number, while prefix parsers hand the remainder back. Malformed text throws
 * NumberParseException, whereas integers out of range saturate.
 */
#include "engine/core/exception.h"
#include "engine/core/string.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

using namespace Qd;

namespace {

// The view is given only a pointer and a length, so the string has to outlive it. A temporary such
// as big + "z" lasts until the end of the full expression, which is long enough for one chained
// call.
PureString view(const std::string& s)
{
    return PureString(s.data(), static_cast<s32>(s.size()));
}

// Literals outlive the views cut from them (the prefix parsers' rest).
PureString view(const char* literal)
{
    // strlen stops at the first NUL, so text that contains one needs a PureString built with an
    // explicit length.
    return PureString(literal, static_cast<s32>(std::strlen(literal)));
}

// char16_t and u16 are distinct types, so the units are copied one by one into a vector that owns
// them while a view is in use.
std::vector<u16> units(const std::u16string& s)
{
    return std::vector<u16>(s.begin(), s.end());
}

PureUcs2 view(const std::vector<u16>& u)
{
    return PureUcs2(u.data(), static_cast<s32>(u.size()));
}

} // namespace

TEST(NumberTest, IntegerLiteralsFollowCRules)
{
    struct Case {
        std::string text;
        bool ok;
        s32 value;
    };
    // The prefix picks the base: "0x1F" is 1*16+15 = 31 and "017" is 1*8+7 = 15. White space may
    // lead but not trail, and none may stand between sign and digits.
    const Case cases[] = {
        {"42", true, 42},
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"017", true, 15},
        {"-7", true, -7},
        {"+8", true, 8},
        {" 5", true, 5},
        {"\t\n5", true, 5},
        {"0", true, 0},
        {"5 ", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"09", false, 0},       // 0 then a digit octal does not have
        {"0x", false, 0},
        {"1.5", false, 0},
        {"- 5", false, 0},
        {"99999999999", true, INT32_MAX},  // saturates
        {"-99999999999", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"0x7FFFFFFFFFFFFFFFFF", true, INT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view(c.text).isInt(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(view(c.text).toInt(), c.value) << c.text;
        } else {
            EXPECT_THROW(view(c.text).toInt(), NumberParseException) << c.text;
        }
    }
}

TEST(NumberTest, UnsignedAnd64BitParsers)
{
    // A minus sign wraps modulo 2^32, so -5 becomes 4294967296 - 5 = 4294967291.
    EXPECT_EQ(view("-1").toUInt(), 4294967295u);
    EXPECT_EQ(view("-5").toUInt(), 4294967291u);
    EXPECT_EQ(view("0xFFFFFFFF").toUInt(), 0xFFFFFFFFu);
    EXPECT_EQ(view("0x100000000").toUInt(), 0xFFFFFFFFu); // saturates
    // The magnitude alone exceeds 32 bits, so the result saturates. Plain wrapping would give 0
    // here.
    EXPECT_EQ(view("-4294967296").toUInt(), 0xFFFFFFFFu);
    EXPECT_EQ(view("010").toUInt(), 8u);
    EXPECT_THROW(view("1x").toUInt(), NumberParseException);

    EXPECT_EQ(view("9223372036854775807").toS64(), INT64_MAX);
    EXPECT_EQ(view("99999999999999999999").toS64(), INT64_MAX);
    EXPECT_EQ(view("-99999999999999999999").toS64(), INT64_MIN);
    EXPECT_EQ(view("0x123456789").toS64(), 0x123456789ll);
    EXPECT_TRUE(view("-0777").isS64());
    EXPECT_FALSE(view("").isS64());
    EXPECT_FALSE(view("12 ").isS64());
    EXPECT_EQ(view("18446744073709551615").toU64(), UINT64_MAX);
    EXPECT_EQ(view("-1").toU64(), UINT64_MAX);
    EXPECT_THROW(view("").toU64(), NumberParseException);
    EXPECT_THROW(view("").toS64(), NumberParseException);
}

TEST(NumberTest, DoubleParsing)
{
    EXPECT_TRUE(view("1.5").isDouble());
    EXPECT_FALSE(view("1,5").isDouble());
    EXPECT_FALSE(view("").isDouble());
    EXPECT_FALSE(view("1.5 ").isDouble());
    EXPECT_EQ(view("1.5").toDouble(), 1.5);
    EXPECT_EQ(view(" -2.5e3").toDouble(), -2500.0);
    EXPECT_EQ(view(".25").toDouble(), 0.25);
    EXPECT_EQ(view("7").toDouble(), 7.0);
    // A double that overflows becomes infinity and does not throw.
    EXPECT_TRUE(std::isinf(view("1e999").toDouble()));
    EXPECT_THROW(view("1,5").toDouble(), NumberParseException);
    EXPECT_THROW(view("x").toDouble(), NumberParseException);
}

TEST(NumberTest, DecimalMarkIsAPointWhateverTheProcessLocale)
{
    // Passing nullptr only queries the locale. The returned text may be overwritten by the next
    // setlocale call, hence the copy into a string.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        KV_CANNOT_RUN() << "de_DE.UTF-8 is not installed (scripts/deps.sh makes it)";
    // Proves that the C library now uses a comma. Without this the checks below could pass without
    // testing anything.
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    EXPECT_TRUE(view("1.5").isDouble());
    EXPECT_FALSE(view("1,5").isDouble());
    EXPECT_EQ(view("1.5").toDouble(), 1.5);
    PureString rest;
    EXPECT_EQ(view("2.5,1").parseDoublePrefix(rest), 2.5);
    const std::vector<u16> wide = units(u"0.5");
    EXPECT_EQ(view(wide).toDouble(), 0.5);
    // The locale belongs to the whole process, so later tests would otherwise run with the comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumberTest, WholeTextRulesOnTheViewsEdges)
{
    // A view whose last byte is NUL never passes: the NUL is part of it.
    const char withNul[] = "12";
    EXPECT_FALSE(PureString(withNul, 3).isInt());
    EXPECT_THROW(PureString(withNul, 3).toInt(), NumberParseException);
    // The view ends where its length says, not at a terminator further on.
    const char longer[] = "123456";
    EXPECT_EQ(PureString(longer, 3).toInt(), 123);
    // Texts past the embedded 512-byte area.
    const std::string big = std::string(600, ' ') + "77";
    EXPECT_EQ(view(big).toInt(), 77);
    EXPECT_FALSE(view(big + "z").isInt());
    const std::string bigDouble = "0." + std::string(700, '5');
    // The digits approach 5/9, which differs from 0.5555555 by about 6e-8, well inside the
    // tolerance.
    EXPECT_NEAR(view(bigDouble).toDouble(), 0.5555555, 1e-6);
}

TEST(NumberTest, PrefixParsers)
{
    PureString rest;
    EXPECT_EQ(view("12abc").parseIntPrefix(rest), 12);
    EXPECT_EQ(std::string(rest.data, rest.length), "abc");
    // "g" is no hex digit, so parsing stops after 0x10, which is 16.
    EXPECT_EQ(view("0x10g").parseIntPrefix(rest), 16);
    EXPECT_EQ(std::string(rest.data, rest.length), "g");
    EXPECT_EQ(view(" 7").parseIntPrefix(rest), 7);
    EXPECT_EQ(rest.length, 0);
    // A prefix needs at least one digit; an empty match throws instead of returning 0.
    EXPECT_THROW(view("abc").parseIntPrefix(rest), NumberParseException);
    EXPECT_THROW(view("").parseIntPrefix(rest), NumberParseException);
    EXPECT_EQ(view("1.25;x").parseDoublePrefix(rest), 1.25);
    EXPECT_EQ(std::string(rest.data, rest.length), ";x");
    EXPECT_THROW(view(";").parseDoublePrefix(rest), NumberParseException);
}

TEST(NumberTest, Ucs2Parsers)
{
    EXPECT_EQ(view(units(u"")).toInt(), 0); // no empty-text check
    EXPECT_EQ(view(units(u"0x1F")).toInt(), 31);
    EXPECT_EQ(view(units(u"-12")).toInt(), -12);
    EXPECT_THROW(view(units(u"\u00E9")).toInt(), NumberParseException);
    EXPECT_THROW(view(units(u"1\u0131")).toInt(), NumberParseException);
    EXPECT_THROW(view(units(u"12 ")).toInt(), NumberParseException);
    EXPECT_EQ(view(units(u"2.5")).toDouble(), 2.5);
    EXPECT_TRUE(view(units(u"2.5")).isDouble());
    EXPECT_FALSE(view(units(u"2,5")).isDouble());
    // A unit outside ASCII makes even the yes/no check throw, while plain malformed text such as
    // "2,5" just returns false.
    EXPECT_THROW(view(units(u"\u00E9")).isDouble(), NumberParseException);
    // A unit whose low byte is a digit is still no digit.
    std::vector<u16> disguised = {static_cast<u16>(0x0100 | '5')};
    EXPECT_THROW(view(disguised).toInt(), NumberParseException);
    const std::vector<u16> nul = {'1', 0};
    EXPECT_THROW(view(nul).toInt(), NumberParseException);
}
