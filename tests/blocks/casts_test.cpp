/*
 * Checks how values are converted between the cast blocks, and how numbers are turned into text by
 * a format. The scenario tests load the same fixture, call the casts by object name and compare
 * the whole trace, so the order of the calls is part of the expectation. The format tests skip the
 * engine and call the formatting functions directly with tables of cases. Together they fix the
 * rounding, the behaviour at 32 bits and the treatment of malformed formats.
 */
#include "tests/blocks/blocks_test_support.h"

#include "logic/blocks/casts.h"
#include "logic/providers/value_provider.h"

#include <cstring>

#include <gtest/gtest.h>

#include <limits>

namespace {
std::string& trace() { return BlockTrace::instance().text; }
std::string intCast(const char* format, Qd::s64 v) {
    // The format is kept in a variable because the view refers to its characters during the call.
    GLUcs2 f = ucs2(format);
    return utf8(glFormatIntCast(f.view(), v));
}
std::string floatCast(const char* format, float v) {
    GLUcs2 f = ucs2(format);
    return utf8(glFormatFloatCast(f.view(), v));
}
} // namespace

TEST(CastScenario, EachFamilyEmitsItsConversion) {
    BlocksEngine e;
    ASSERT_TRUE(loadFixture(e, "casts.py"));
    // One input gives two outputs, truncated and rounded. The rounded one adds a half and then
    // truncates: 2.5 gives 3, -2.5 gives -2, and -1.7 becomes -1.2 and then -1.
    callFloat(e, "f2i", "input", 2.5f);
    callFloat(e, "f2i", "input", -2.5f);
    callFloat(e, "f2i", "input", -1.7f);
    // This cast rounds halves away from zero instead, so -0.5 gives -1. NaN gives the lowest
    // 32-bit integer.
    callFloat(e, "fi", "cast", 0.5f);
    callFloat(e, "fi", "cast", -0.5f);
    callFloat(e, "fi", "cast", 0.49f);
    callFloat(e, "fi", "cast", std::numeric_limits<float>::quiet_NaN());
    // 2^24 + 1 is the first whole number a float cannot hold, so it arrives as 16777216.
    callInt(e, "iff", "cast", 16777217);
    callInt(e, "is", "cast", 7);
    callFloat(e, "fs", "cast", 12.345f);
    bool no = false;
    // The value is dropped: false triggers the void signal just as true would.
    call(e, "bv", "cast", &no);
    call(e, "vs", "cast");
    call(e, "cs", "get");
    callInt(e, "ps", "point", 1234567);
    callInt(e, "ps", "point", 0);
    call(e, "vb", "true");
    call(e, "vb", "false");
    bool yes = true;
    call(e, "b2v", "boolean", &yes);
    call(e, "b2v", "boolean", &no);
    // The sine of a quarter turn and the cosine of 0 are both 1, so both calls must give the same
    // 2.5.
    callFloat(e, "sb", "sin", 1.5707964f);
    callFloat(e, "sb", "cos", 0.0f);
    EXPECT_EQ(trace(), "0 trunc 2\n0 round 3\n0 trunc -2\n0 round -2\n0 trunc -1\n0 round -1\n"
                       "0 fi 1\n0 fi -1\n0 fi 0\n0 fi -2147483648\n"
                       "0 iff 16777216\n"
                       "0 is '  7'\n"
                       "0 fs '12.3'\n"
                       "0 bv void\n"
                       "0 vs 'Million'\n0 cs 'Million'\n"
                       "0 ps '1,234,567'\n0 ps '0'\n"
                       "0 vb true\n0 vb false\n0 b2v.true void\n0 b2v.false void\n"
                       "0 sb 2.5\n0 sb 2.5\n");
}

TEST(CastFormats, IntegerFormats) {
    struct Case {
        const char* format;
        Qd::s64 v;
        const char* want;
    };
    // The value is cut to 32 bits, so 2^32 prints as 0. Zero padding goes in front of the finished
    // number, sign included: -42 at width 5 gives "00-42". A doubled percent sign stays doubled,
    // and "%0" without its d still prints the number.
    const Case cases[] = {
        {"%3d", 7, "  7"},          {"%3d", 1234, "1234"},      {"%3d", -5, " -5"},
        {"Ball %d", 7, "Ball 7"},   {"%05d pts", 42, "00042 pts"}, {"%-4d|", 42, "42  |"},
        {"100%%", 3, "100%%"},      {"%d", 4294967296LL, "0"},  {"%d", -1, "-1"},
        {"%05d", -42, "00-42"},     {"abc", 1, "abc"},          {"%12d", 1, "           1"},
        {"%", 1, "%"},              {"", 1, ""},                {"x%", 5, "x%"},
        {"%0", 5, "5"},             {"%99999999999999d", 1, nullptr},
    };
    for (const Case& c : cases) {
        std::string got = intCast(c.format, c.v);
        if (c.want)
            EXPECT_EQ(got, c.want) << c.format;
        else
            EXPECT_EQ(got.size(), 255u) << c.format; // an absurd width fills to a bound
    }
}

TEST(CastFormats, FloatFormatsAcceptOnlyOneFloatConversion) {
    struct Case {
        const char* format;
        float v;
        const char* want;
    };
    // One plain float conversion is carried out, with text around it kept. Anything else, such as
    // a second conversion, a star, a length letter or a missing final letter, returns the whole
    // format unchanged.
    const Case cases[] = {
        {"%0.2f", 3.14159f, "3.14"},
        {"%0.1f", 3.14159f, "3.1"},
        {"%0.0f", 3.14159f, "3"},
        {"Time: %0.1f s", 12.345f, "Time: 12.3 s"},
        {"%+8.3e!", 1.5f, "+1.500e+00!"},
        {"%g", 0.5f, "0.5"},
        {"no spec", 1.0f, "no spec"},
        {"50%%", 1.0f, "50%%"},
        // Hostile or foreign specifications are shown as written.
        {"%s%s%s%s%f", 1.0f, "%s%s%s%s%f"},
        {"%n%f", 1.0f, "%n%f"},
        {"%d of %f", 1.0f, "%d of %f"},
        {"%*.*f", 1.0f, "%*.*f"},
        {"%1234567890.1f", 1.0f, "%1234567890.1f"},
        {"%lf", 1.0f, "%lf"},
        {"% 7.2f|", -1.0f, "  -1.00|"},
        {"%5.1", 1.0f, "%5.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(floatCast(c.format, c.v), c.want) << c.format;
    // The bit pattern of a signalling NaN, copied bytewise so that no float conversion can alter
    // it. The cast answers with a fixed word in place of a number.
    Qd::u32 bits = 0x7f800001u;
    float specNaN;
    std::memcpy(&specNaN, &bits, 4);
    EXPECT_EQ(floatCast("%0.2f", specNaN), "specNaN");
}

TEST(CastFormats, FloatWidthAndPrecisionAreCappedAt127) {
    // A table's format text reaches the float cast every frame: a huge width
    // or precision is formatted as 127, so the padding ends in the digits.
    auto text = [](std::string head, std::size_t n, char fill, const char* tail) {
        head.append(n, fill);
        head.append(tail);
        return head;
    };
    // "1.000000" is 8 characters, so 119 blanks make 127. In the next case the brackets lie
    // outside that count.
    EXPECT_EQ(floatCast("%999999999f", 1.0f), text("", 119, ' ', "1.000000"));
    EXPECT_EQ(floatCast("[%-99999999f]", 1.0f), text("[1.000000", 119, ' ', "]"));
    // The bound holds for the whole converted number: "0." and 125 decimals make 127 characters,
    // so fewer decimals appear than the capped precision allows.
    EXPECT_EQ(floatCast("%.99999999f", 0.5f), text("0.5", 124, '0', ""));
    EXPECT_EQ(floatCast("%128.1f", 3.0f), text("", 124, ' ', "3.0"));
}

TEST(CastScenario, FloatFormatIsAnEnumerationAndUpperCaseScores) {
    BlocksEngine e;
    ASSERT_TRUE(loadFixture(e, "casts.py"));
    auto* fs = static_cast<Cast_FLOAT_STRING*>(e.findObject("fs"));
    EXPECT_EQ(utf8(fs->formating), "%0.1f");
    GLStr text;
    GLBlockAllocator allocator;
    const GLPropertyDescriptor& p = fs->type->properties[0];
    // The provider writes the value in its stored form, with quotes, while the field itself holds
    // the bare format.
    p.provider->toTextAny(text, allocator, &fs->formating);
    EXPECT_EQ(std::string(text.text, text.length), "\"%0.1f\"");
    auto* ps = static_cast<Point2String*>(e.findObject("ps"));
    // With conversion off, even an exact number of millions is written in digits. With it on,
    // 5000000 takes the plural word and 1000000 the singular.
    ps->convertMillion = false;
    callInt(e, "ps", "point", 3000000);
    ps->convertMillion = true;
    ps->upperCase = true;
    callInt(e, "ps", "point", 5000000);
    callInt(e, "ps", "point", 1000000);
    EXPECT_EQ(trace(), "0 ps '3,000,000'\n0 ps '5 MILLION_S'\n0 ps '1 MILLION'\n");
}
