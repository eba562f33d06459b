/*
 * Covers float-to-integer rounding and formatting into counted text buffers, including the values
 * at the limits of each.
 */
#include "logic/core/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

TEST(TextHelpers, RoundingHalvesAwayFromZeroAndClampsTheRest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        Qd::s32 want32;
        Qd::s64 want64;
    } cases[] = {
        {2.5f, 3, 3},
        {-2.5f, -3, -3},
        {2.49f, 2, 2},
        {0.0f, 0, 0},
        {nan, 0, 0},
        {3e9f, INT32_MAX, 3000000000LL},
        {-3e9f, INT32_MIN, -3000000000LL},
        {inf, INT32_MAX, INT64_MAX},
        {-inf, INT32_MIN, INT64_MIN},
        {1e30f, INT32_MAX, INT64_MAX},
        {2147483520.0f, 2147483520, 2147483520LL}, // the largest float below 2^31
    };
    // 3e9 lies above the 32-bit maximum of 2147483647 but fits in 64 bits, so the two results
    // differ. A plain C++ cast of NaN or an out-of-range float is undefined, hence the fixed
    // results.
    for (const Case& c : cases) {
        EXPECT_EQ(glRoundToInt(c.v), c.want32) << c.v;
        EXPECT_EQ(glRoundToInt64(c.v), c.want64) << c.v;
    }
}

TEST(TextHelpers, CountedEightBitFormatting) {
    GLCountedStr out;
    Qd::s32 n = 42;
    EXPECT_TRUE(glFormatToStr(out, "n=%n", Qd::qdArg(n)));
    EXPECT_EQ(std::string(out.chars, static_cast<size_t>(out.length)), "n=42");
    const char* name = "ball";
    // Numbered markers pick arguments by position, so %2 comes out first; %n takes them in turn.
    EXPECT_TRUE(glFormatToStrWith2Args(out, "%2 %1", Qd::qdArg(n), Qd::qdArg(name)));
    EXPECT_EQ(std::string(out.chars, static_cast<size_t>(out.length)), "ball 42");
    Qd::s64 big = -7;
    EXPECT_TRUE(glFormatToStrWith3Args(out, "%n/%n/%n%%", Qd::qdArg(n), Qd::qdArg(name), Qd::qdArg(big)));
    EXPECT_EQ(std::string(out.chars, static_cast<size_t>(out.length)), "42/ball/-7%");
    // Output stops at the buffer's capacity.
    GLCountedText<char, 4> small;
    // The full text abc42 needs 5 characters and the buffer holds 4, so the call returns false and
    // keeps abc4.
    EXPECT_FALSE(glFormatToStr(small, "abc%n", Qd::qdArg(n)));
    EXPECT_EQ(small.length, 4);
    EXPECT_EQ(std::string(small.chars, 4), "abc4");
}
