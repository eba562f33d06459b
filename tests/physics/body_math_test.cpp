/*
 * Checks the small maths helpers of the physics code against exact or hand-worked values, calling
 * each one directly with no world or scene. The random functions advance a state passed by
 * reference, so a copy is advanced beside it to count the draws taken. The vector and quaternion
 * cases pin down signs, argument order and the results for zero or out-of-range input.
 */
#include "physics/body_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Physics::Point3_float;
using Physics::u32;

TEST(PhysicsRandom, UpToZeroTakesOneDraw)
{
    u32 state = 12345;
    u32 expected = 12345;
    Physics::randomNext(expected);
    EXPECT_EQ(Physics::qdRandomUpTo(state, 0), 0);
    EXPECT_EQ(state, expected);
}

TEST(PhysicsRandom, FullMaskAcceptsFirstDrawAndRangeHolds)
{
    // n = 2^k - 1 has all its low bits set, so any masked draw is in range and the first is
    // accepted. For k = 3, n is 7 and the result is bits 16 to 18 of the new state.
    for (u32 k = 1; k <= 15; ++k) {
        const u32 n = (1u << k) - 1;
        u32 state = 777 * k, expected = state;
        Physics::randomNext(expected);
        const int r = Physics::qdRandomUpTo(state, n);
        EXPECT_EQ(state, expected) << n;
        EXPECT_EQ(u32(r), (expected >> 16) & n);
    }
    u32 state = 1;
    for (int i = 0; i < 1000; ++i) {
        // 5 is not of that form: three bits can also give 6 or 7, which must not come out.
        const int r = Physics::qdRandomUpTo(state, 5);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 5);
    }
}

TEST(PhysicsRandom, UnitFloatBounds)
{
    // A state whose next value has its upper 23 bits 0 gives exactly 0.
    // Solve x * 1664525 + 1013904223 = 0 (mod 2^32): 1664525 is odd, so invert it.
    u32 inv = 1;
    // Newton's iteration for an inverse modulo 2^32. 1 is right in the lowest bit for an odd
    // number, and each round doubles the correct bits: 2, 4, 8, 16, 32.
    for (int i = 0; i < 5; ++i)
        inv *= 2 - 1664525u * inv;
    u32 state = (0u - 1013904223u) * inv;
    EXPECT_EQ(Physics::randomUnit(state), 0.0f);
    state = 99;
    for (int i = 0; i < 10000; ++i) {
        const float u = Physics::randomUnit(state);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

TEST(PhysicsMaths, PerpendicularCases)
{
    // The result is not normalised. In the last case x is dropped and the other two swap with one
    // sign changed, so the dot product is 2 * 3 - 3 * 2 = 0 exactly.
    const struct {
        Point3_float v, expected;
    } cases[] = {
        {{0, 0, 1}, {-1, 0, 0}},
        {{1, 0, 0}, {0, -1, 0}},
        {{0, 1, 0}, {1, 0, 0}},
        {{0.1f, 2, 3}, {0, 3, -2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Physics::perpendicular(c.v), c.expected);
        EXPECT_EQ(Physics::perpendicular(c.v).dot(c.v), 0.0f);
    }
}

TEST(PhysicsMaths, QuaternionProductIsBThenA)
{
    // 90 degrees about z, then 90 about x: x axis goes to y, then to z.
    const Qd::Quaternion_float a = Qd::Quaternion_float::fromAxisAngle({0, 0, 1}, 1.5707964f);
    const Qd::Quaternion_float b = Qd::Quaternion_float::fromAxisAngle({1, 0, 0}, 1.5707964f);
    // In Hamilton form this is b * a, which turns by a first. The cross product of x and z is -y,
    // so swapping the arguments would make q.y +0.5.
    const Qd::Quaternion_float q = Physics::quaternionProduct(a, b);
    // The composed turn: 120 degrees about (1, -1, 1), taking x to z.
    EXPECT_NEAR(q.x, 0.5f, 1e-6f);
    EXPECT_NEAR(q.y, -0.5f, 1e-6f);
    EXPECT_NEAR(q.z, 0.5f, 1e-6f);
    EXPECT_NEAR(q.w, 0.5f, 1e-6f);
}

TEST(PhysicsMaths, IntegrateOrientationStaysUnit)
{
    Qd::Quaternion_float q;
    for (int i = 0; i < 1000; ++i)
        q = Physics::integrateOrientation(q, {3, -2, 5}, 0.001f);
    EXPECT_NEAR(q.dot(q), 1.0f, 1e-6f);
    EXPECT_EQ(Physics::quaternionAngle(1.0f), 0.0f);
    // The angle is 2 * acos(w). -1.5 lies outside the range of acos and is taken as -1, giving 2
    // pi instead of NaN.
    EXPECT_FLOAT_EQ(Physics::quaternionAngle(-1.5f), 6.2831855f);
    EXPECT_FLOAT_EQ(Physics::quaternionAngle(0.0f), 3.1415927f);
}

TEST(PhysicsMaths, ZeroLengthKickGivesNoDirection)
{
    Point3_float out(7, 7, 7);
    EXPECT_FALSE(Physics::kickDirection({0, 0, 0}, out));
    // A length of 1e-10 counts as none. On false the output keeps its old value, which the 7s make
    // visible.
    EXPECT_FALSE(Physics::kickDirection({1e-10f, 0, 0}, out));
    EXPECT_EQ(out, Point3_float(7, 7, 7));
    ASSERT_TRUE(Physics::kickDirection({0, 3, 4}, out));
    EXPECT_FLOAT_EQ(out.y, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
}

} // namespace
