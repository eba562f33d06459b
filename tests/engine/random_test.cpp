#include "engine/core/clock.h"
#include "engine/core/random.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace Qd;

// Reference values computed by a separate Python script that implements the
// published LFSR113 recurrence (shift triples (6,13,18), (2,27,2), (13,21,7),
// (3,12,13), masks 0xFFFFFFFE, 0xFFFFFFF8, 0xFFFFFFF0, 0xFFFFFF80) on 32-bit
// words, with seed(v) = {(v << 16) | 2, v | 8, 16, 128} and 32 discarded draws.
TEST(Random, UnseededSequenceMatchesTheRecurrence)
{
    Random r;
    EXPECT_EQ(r.z1, 2u);
    EXPECT_EQ(r.z2, 8u);
    EXPECT_EQ(r.z3, 16u);
    EXPECT_EQ(r.z4, 128u);
    const u32 expected[] = {0x00180820u, 0x000419c8u, 0x42200624u, 0x00828214u, 0x31412e59u};
    for (u32 e : expected)
        EXPECT_EQ(r.next(), e);
}

TEST(Random, PublishedStartStateMatchesTheRecurrence)
{
    // All four words 987654321, the start value of the published generator.
    Random r;
    r.z1 = r.z2 = r.z3 = r.z4 = 987654321u;
    EXPECT_EQ(r.next(), 0xeb975594u);
    EXPECT_EQ(r.next(), 0x471b9434u);
    EXPECT_EQ(r.next(), 0x9078435eu);
}

TEST(Random, SeedSetsTheWordsAndWarmsUp)
{
    Random r;
    r.seed(12345);
    EXPECT_EQ(r.z1, 0xc56e2af7u);
    EXPECT_EQ(r.z2, 0x00ccee00u);
    EXPECT_EQ(r.z3, 0x01140018u);
    EXPECT_EQ(r.z4, 0x08a00026u);
    const u32 expected[] = {0x22eb992cu, 0x4b1a0174u, 0xac5a7b5bu, 0xca1d8adeu, 0x0602911cu};
    for (u32 e : expected)
        EXPECT_EQ(r.next(), e);

    // Seed 0 starts from {2, 8, 16, 128}: the unseeded state, warmed up.
    Random zero;
    zero.seed(0);
    Random manual;
    for (int i = 0; i < 32; ++i)
        manual.next();
    EXPECT_EQ(zero.z1, manual.z1);
    EXPECT_EQ(zero.z2, manual.z2);
    EXPECT_EQ(zero.z3, manual.z3);
    EXPECT_EQ(zero.z4, manual.z4);
    EXPECT_EQ(zero.z1, 0x9848804du);
    EXPECT_EQ(zero.z2, 0x00002200u);
}

TEST(Random, EverySeedingKeepsTheStateValid)
{
    const u32 values[] = {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x0000FFFFu, 0xFFFF0000u};
    for (u32 a : values) {
        for (u32 b : values) {
            Random r;
            r.seed2(a, b);
            EXPECT_TRUE(r.z1 >= 2 && r.z2 >= 8 && r.z3 >= 16 && r.z4 >= 128);
            for (u32 c : values) {
                Random r3;
                r3.seed3(a, b, c);
                EXPECT_TRUE(r3.z1 >= 2 && r3.z2 >= 8 && r3.z3 >= 16 && r3.z4 >= 128);
            }
        }
        Random r;
        r.seed(a);
        EXPECT_TRUE(r.z1 >= 2 && r.z2 >= 8 && r.z3 >= 16 && r.z4 >= 128);
    }
}

TEST(Random, SeedTwoAndThreeFoldTheirArguments)
{
    // seed2(a, b) is seed(b) with a in z3 and z4.
    Random s1, s2;
    s1.seed(77);
    s2.seed2(0, 77);
    EXPECT_EQ(s1.next(), s2.next());
    Random s3;
    s3.seed2(1, 77);
    EXPECT_NE(s2.next(), s3.next());
    // seed3 keeps the high bits the shifts drop: these differ only there.
    Random a, b;
    a.seed3(0x00000001u, 2, 3);
    b.seed3(0x80000001u, 2, 3);
    EXPECT_NE(a.next(), b.next());
    Random c, d;
    c.seed3(1, 2, 0x00000003u);
    d.seed3(1, 2, 0xC0000003u);
    EXPECT_NE(c.next(), d.next());
}

TEST(Random, SameSeedSameDraws)
{
    Random a, b;
    a.seed(0xDEADBEEFu);
    b.seed(0xDEADBEEFu);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.next(), b.next());
}

TEST(Random, Uniform64BoundZeroAndFullRange)
{
    Random r, shadow;
    r.seed(5);
    shadow.seed(5);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(r.uniform64(0), 0u);
        shadow.next();
        shadow.next();
    }
    EXPECT_EQ(r.next(), shadow.next()); // two draws per call

    // The full range accepts the first attempt: high draw, then low draw.
    u64 h = shadow.next();
    u64 l = shadow.next();
    EXPECT_EQ(r.next(), static_cast<u32>(h));
    EXPECT_EQ(r.next(), static_cast<u32>(l));
    Random x, y;
    x.seed(9);
    y.seed(9);
    EXPECT_EQ(x.uniform64(~0ull), y.next64());
}

TEST(Random, Uniform64RejectsUnderTheMask)
{
    // Bound 5: mask 7; draws whose low word masks to 6 or 7 are redrawn.
    Random r, shadow;
    r.seed(31337);
    shadow.seed(31337);
    int redraws = 0;
    for (int i = 0; i < 200; ++i) {
        u64 v = r.uniform64(5);
        ASSERT_LE(v, 5u);
        for (;;) {
            shadow.next();
            u32 l = shadow.next() & 7u;
            if (l <= 5) {
                ASSERT_EQ(v, l);
                break;
            }
            ++redraws;
        }
    }
    EXPECT_GT(redraws, 0);

    // A bound with a high half: results stay within it and spread over every
    // high half below the bound's.
    Random w;
    w.seed(4);
    const u64 bound = 0x300000005ull;
    bool seen[3] = {false, false, false};
    for (int i = 0; i < 200; ++i) {
        u64 v = w.uniform64(bound);
        ASSERT_LE(v, bound);
        if ((v >> 32) < 3)
            seen[v >> 32] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST(Random, RangesAndFloats)
{
    Random r;
    r.seed(2024);
    for (int i = 0; i < 1000; ++i) {
        u64 v = r.uniformRange64(10, 20);
        ASSERT_TRUE(v >= 10 && v <= 20);
        float f = r.uniformFloat();
        ASSERT_TRUE(f >= 0.0f && f < 1.0f);
        float g = r.uniformFloatRange(-2.0f, 2.0f);
        ASSERT_TRUE(g >= -2.0f && g < 2.0f);
    }
    // Wrap-around: lo above hi spans the top of the range.
    u64 v = r.uniformRange64(~0ull - 1, 1);
    EXPECT_TRUE(v >= ~0ull - 1 || v <= 1);

    // The float is the top 23 bits of one draw as a mantissa.
    Random a, b;
    a.seed(1);
    b.seed(1);
    u32 bits = b.next() >> 9;
    EXPECT_EQ(a.uniformFloat(), static_cast<float>(bits) / 8388608.0f);
}

// Clock seeds from the same separate script (rotations on 32-bit words).
TEST(Random, ClockSeed)
{
    EXPECT_EQ(qdClockSeed(0), 0u);
    EXPECT_EQ(qdClockSeed(0x12345678u), 0x89da0f74u);
    EXPECT_EQ(qdClockSeed(16777216u), 0x61a87af4u);

    if (!qdEngineClock().started())
        qdClockStart();
    // Seeding twice from one reading gives the same draws.
    Random a, b;
    a.seed(qdClockSeed(0x12345678u));
    b.seed(qdClockSeed(0x12345678u));
    EXPECT_EQ(a.next(), b.next());
    Random c;
    c.seedFromClock();
    EXPECT_TRUE(c.z1 >= 2 && c.z4 >= 128);
}

TEST(Random, LinearCongruentialFill)
{
    // From state 1: the script's five bytes and final state.
    u32 state = 1;
    u8 out[6] = {0, 0, 0, 0, 0, 0xAA};
    u8* end = qdRandomFillBytes(&state, 5, out);
    EXPECT_EQ(end, out + 5);
    const u8 expected[5] = {0x88, 0x3c, 0x88, 0x5e, 0x16};
    EXPECT_EQ(std::memcmp(out, expected, 5), 0);
    EXPECT_EQ(out[5], 0xAA);
    EXPECT_EQ(state, 0x8116017eu);

    u32 s1 = 7;
    u8 one;
    qdRandomFillBytes(&s1, 1, &one);
    EXPECT_EQ(s1, qdLcgStep(7));
    u32 s0 = 7;
    EXPECT_EQ(qdRandomFillBytes(&s0, 0, &one), &one);
    EXPECT_EQ(s0, 7u);

    u32 sw = 3;
    u32 words[3] = {0, 0, 0xCCCCCCCCu};
    qdRandomFillWords(&sw, 11, words);
    EXPECT_EQ(words[0], qdLcgStep(3));
    EXPECT_EQ(words[1], qdLcgStep(qdLcgStep(3)));
    EXPECT_EQ(words[2], 0xCCCCCCCCu);

    // The two-step constants give the same sequence as two steps.
    for (u32 x : {0u, 1u, 0xFFFFFFFFu, 123456789u})
        EXPECT_EQ(x * kLcgMultiplier2 + kLcgIncrement2, qdLcgStep(qdLcgStep(x)));
}

TEST(Random, ProcessWideGenerators)
{
    Tausworthe2 t = qdTausworthe2Reset();
    EXPECT_EQ(t.z1, 2u);
    EXPECT_EQ(t.z2, 8u);
    // The pair steps like the first two components of the four-word generator.
    Random r;
    r.next();
    u32 v = qdTausworthe2Next();
    EXPECT_EQ(v, r.z1 ^ r.z2);

    qdTausworthe2Seed(12345);
    Random s;
    s.seed(12345);
    EXPECT_EQ(qdTausworthe2.z1, s.z1);
    EXPECT_EQ(qdTausworthe2.z2, s.z2);

    if (!qdEngineClock().started())
        qdClockStart();
    qdSeedRandomFromClock();
    qdTausworthe2SeedFromClock();
    EXPECT_TRUE(qdTausworthe2.z1 >= 2 && qdTausworthe2.z2 >= 8);

    // The shared generator is usable at any time and its chance test follows
    // its float draw.
    Random copy = qdSharedRandom;
    bool chance = qdRandomChance(0.5f);
    EXPECT_EQ(chance, copy.uniformFloat() < 0.5f);
    EXPECT_FALSE(qdRandomChance(0.0f));
    EXPECT_TRUE(qdRandomChance(1.0f));
}
