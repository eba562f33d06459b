/*
 * Checks the random draws behind particle births and the curves that give values over a particle's
 * age. The random helpers advance a u32 state held by the caller, state * 1664525 + 1013904223
 * modulo 2^32, so results can be worked out by hand from a start state. A curve is either a line
 * from start to end or a list of at least two keys in time order, and read accepts or refuses its
 * bytes.
 */
#include "engine/core/math.h"
#include "engine/scene/effects/particle_curve.h"
#include "engine/scene/effects/particle_random.h"
#include "engine/io/input_stream.h"
#include "emitter_fixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qd;
using namespace Qd::Fp;

// From state 0 the first step gives 1013904223, used for the angle, and the second gives
// 1196435762, used for z. The radius sqrt(1 - z * z) makes the length 1. Swapping the two draws
// would change the direction for a given seed.
TEST(ParticleRandom, UnitVectorTakesTwoStepsAndUsesTheFirstForTheAngle)
{
    u32 state = 0;
    Point3_float v;
    qdRandomUnitVector(state, v);
    EXPECT_EQ(state, 1196435762u);
    const float phi = qdParticleUnit(1013904223u) * 6.2831855f;
    const float z = 2.0f * qdParticleUnit(1196435762u) - 1.0f;
    const float r = qdSqrt(1.0f - z * z);
    EXPECT_EQ(v.x, r * qdSin(phi));
    EXPECT_EQ(v.y, r * qdCos(phi));
    EXPECT_EQ(v.z, z);
    EXPECT_NEAR(v.length(), 1.0f, 1e-6f);
}

// Equal angles leave no range for z, so it must equal the cosine exactly whatever is drawn.
TEST(ParticleRandom, ConeWithEqualAnglesHasExactZ)
{
    u32 state = 99;
    for (int i = 0; i < 50; ++i) {
        Point3_float v;
        qdRandomConeDirection(state, v, 0.7f, 0.7f);
        EXPECT_EQ(v.z, qdCos(0.7f));
    }
}

// A plain conversion of 0xFFFFFFFF to float rounds up to 2^32, and dividing that by 2^32 would
// give 1, which must stay excluded. A draw steps the state first and then converts it.
TEST(ParticleRandom, DrawsLieInUnitInterval)
{
    EXPECT_EQ(qdParticleUnit(0u), 0.0f);
    EXPECT_LT(qdParticleUnit(0xFFFFFFFFu), 1.0f);
    u32 state = 7;
    EXPECT_EQ(qdParticleDraw(state), qdParticleUnit(7u * 1664525u + 1013904223u));
}

TEST(ParticleRandom, ConeAroundAxisZeroTiltKeepsTheAxis)
{
    u32 state = 5;
    const Point3_float d = qdRandomConeAroundAxis({0.0f, 0.0f, 1.0f}, 0.0f, 0.0f, state);
    EXPECT_NEAR(d.x, 0.0f, 1e-6f);
    EXPECT_NEAR(d.y, 0.0f, 1e-6f);
    EXPECT_NEAR(d.z, 1.0f, 1e-6f);
}

TEST(ParticleCurve, LinesAndKeys)
{
    ParticleCurve keyed;
    keyed.keys = {{0.0f, 0.0f}, {1.0f, 2.0f}};
    EXPECT_EQ(keyed.value(0.5f), 1.0f);
    EXPECT_EQ(keyed.integral(0.0f, 1.0f), 1.0f);
    EXPECT_EQ(keyed.integral(0.25f, 0.25f), 0.0f);

    ParticleCurve three;
    three.keys = {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}};
    // The keys form a tent of height 1, so its area is 0.5. From 0.1 to 0.2 the value rises from
    // 0.2 to 0.4, a mean of 0.3 over 0.1, giving 0.03. At a key's own time the cursor stays on the
    // earlier segment.
    EXPECT_FLOAT_EQ(three.integral(0.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(three.integral(0.25f, 0.75f), 0.375f);
    EXPECT_FLOAT_EQ(three.integral(0.1f, 0.2f), 0.03f);
    EXPECT_EQ(three.value(0.75f), 0.5f);
    EXPECT_EQ(three.advanceCursor(0, 0.75f), 1u);
    EXPECT_EQ(three.advanceCursor(0, 0.5f), 0u);
    EXPECT_EQ(three.valueAt(0.75f, 1), three.value(0.75f));

    ParticleCurve line;
    line.start = 2.0f;
    line.end = 4.0f;
    EXPECT_EQ(line.value(0.5f), 3.0f);
    EXPECT_EQ(line.integral(0.0f, 0.5f), 1.25f);
    EXPECT_FALSE(line.isConstant());
}

// Keys are pairs of time and value after a count. The huge count has no keys behind it, so it must
// be refused for lack of data.
TEST(ParticleCurve, ReadRefusesMalformedKeys)
{
    using effects_test::Bytes;
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        bool ok;
    } cases[] = {
        {"line", Bytes().line(1.0f, 2.0f).b, true},
        {"two keys", Bytes().u32(2).f32(0).f32(1).f32(1).f32(3).b, true},
        {"one key", Bytes().u32(1).f32(0).f32(1).b, false},
        {"keys out of order", Bytes().u32(2).f32(1).f32(1).f32(0).f32(3).b, false},
        {"not finite", Bytes().line(std::numeric_limits<float>::quiet_NaN(), 1.0f).b, false},
        {"short", Bytes().u32(2).f32(0).f32(1).b, false},
        {"huge count", Bytes().u32(0x7FFFFFFF).b, false},
    };
    for (const auto& c : cases) {
        MemoryInputStream in(c.bytes.data(), static_cast<s32>(c.bytes.size()));
        ParticleCurve curve;
        EXPECT_EQ(curve.read(in), c.ok) << c.what;
    }
    // A line read over a keyed curve frees its keys.
    ParticleCurve curve;
    curve.keys = {{0, 0}, {1, 1}};
    const auto b = Bytes().line(5.0f, 5.0f).b;
    MemoryInputStream in(b.data(), static_cast<s32>(b.size()));
    ASSERT_TRUE(curve.read(in));
    EXPECT_FALSE(curve.hasKeys());
    EXPECT_TRUE(curve.isConstant());
}
