// Bezier channels: the parameter solve, values at, between and past the
// segments, the cached segment index of forward playback, and Point3
// components solved on their own time polynomials.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "anim_test_support.h"
#include "engine/anim/pose_accumulator.h"
#include "engine/anim/bezier_channels.h"

using namespace Qd;
using namespace AnimTest;

namespace {

using Seg = std::array<float, 8>;

// Builds a 0x3004 record. A segment is eight floats: four time coefficients, then four value
// coefficients, constant term first. {2, 1, 0, 0, 20, 10, 0, 0} is T = 2 + u and V = 20 + 10u,
// covering times 2 to 3.
Bytes bezier(std::initializer_list<Seg> segments)
{
    Bytes b = Bytes().u32(0x3004).u32(static_cast<u32>(segments.size()));
    for (const Seg& s : segments)
        for (float f : s)
            b.f32(f);
    return b;
}

// An unchecked cast, valid only for channels read from 0x3004 records.
AnimationChannel_float_Bezier_float* asBezier(const Held<AnimationChannel_float>& c)
{
    return static_cast<AnimationChannel_float_Bezier_float*>(c.get());
}

// The solve is expected to find u within 2^-20; the test segments rise by 10 per unit of u, so the
// value may be off by ten times that.
const float kTol = 10.0f / (1 << 20);

// Segments on [0, 1] (0 to 10) and [2, 3] (20 to 30), with a gap between.
Held<AnimationChannel_float> twoSegments()
{
    return readChannel(bezier({{0, 1, 0, 0, 0, 10, 0, 0}, {2, 1, 0, 0, 20, 10, 0, 0}}));
}

// Copies the bytes out, since a state buffer of u8 need not be aligned for an s32.
s32 stored(const u8* state)
{
    s32 v;
    std::memcpy(&v, state, 4);
    return v;
}

} // namespace

// Exact cases lie before the first segment or at or past the last end, where the end value is
// returned without a solve. Time 1.5 is in the gap and holds the first segment's end value, 10.
TEST(BezierChannels, ValuesAtBetweenAndPastSegments)
{
    auto c = twoSegments();
    ASSERT_TRUE(c);
    const struct {
        float t;
        float v;
        bool exact;
    } cases[] = {{-1, 0, true}, {0, 0, false}, {0.5f, 5, false}, {1.5f, 10, false}, {2, 20, false},
                 {2.5f, 25, false}, {3, 30, true}, {7, 30, true}};
    for (const auto& k : cases) {
        if (k.exact)
            EXPECT_EQ(asBezier(c)->eval(k.t), k.v) << k.t;
        else
            EXPECT_NEAR(asBezier(c)->eval(k.t), k.v, kTol) << k.t;
    }
    // Non-linear time and value: T(u) = u + u^3, V(u) = 4u^2; t = 0.625 at u = 0.5.
    auto curved = readChannel(bezier({{0, 1, 0, 1, 0, 0, 4, 0}}));
    // V(0.5) = 4 * 0.25 = 1.
    EXPECT_NEAR(asBezier(curved)->eval(0.625f), 1.0f, 1e-5f);
    EXPECT_NEAR(qdBezierSolveU(0.625f, 0, 1, 0, 1), 0.5f, 1.0f / (1 << 20));
}

TEST(BezierChannels, StateAndForwardStepping)
{
    auto c = twoSegments();
    auto* b = asBezier(c);
    EXPECT_EQ(c->stateSize(), 4);
    u8 state[4];
    const struct {
        float t;
        // The index expected in the state: -1 before the first segment, the earlier segment inside
        // a gap, and the segment count, 2, from the end on.
        s32 index;
    } searches[] = {{-1, -1}, {0.5f, 0}, {1.5f, 0}, {2.5f, 1}, {3, 2}};
    for (const auto& k : searches) {
        // The call moves the cursor, so it is set back to the start of the state for every
        // evaluation.
        u8* s = state;
        EXPECT_EQ(b->evalAtState(k.t, s), b->eval(k.t));
        EXPECT_EQ(s, state + 4);
        EXPECT_EQ(stored(state), k.index) << k.t;
    }
    // Forward from a random-access pass, and from nothing cached.
    u8* s = state;
    // Stores index 0, from which the forward steps below go through the gap and into segment 1.
    b->evalAtState(0.25f, s);
    for (float t : {0.5f, 1.5f, 2.25f, 2.75f}) {
        s = state;
        EXPECT_EQ(b->evalForward(t, s), b->eval(t)) << t;
        EXPECT_EQ(s, state + 4);
    }
    EXPECT_EQ(stored(state), 1);
    // With -1 stored, the forward scan has to find segment 1 from the beginning.
    const s32 none = -1;
    std::memcpy(state, &none, 4);
    s = state;
    EXPECT_EQ(b->evalForward(2.5f, s), b->eval(2.5f));
    EXPECT_EQ(stored(state), 1);
    // Exactly at the end the scan keeps the last segment (solved, nearly the
    // end value); past it the end value, with the stored index kept.
    s = state;
    EXPECT_NEAR(b->evalForward(3.0f, s), 30.0f, kTol);
    s = state;
    EXPECT_EQ(b->evalForward(4.0f, s), 30.0f);
    EXPECT_EQ(stored(state), 1);

    RecordingAnimatable target;
    s = state;
    b->applyAtState(0.5f, target, 2, s);
    s = state;
    // The state still holds index 0 from the call before, so this steps from segment 0 to 1.
    b->applyForward(2.5f, target, 2, s);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_NEAR(target.calls[0].v[0], 5.0f, kTol);
    EXPECT_NEAR(target.calls[1].v[0], 25.0f, kTol);

    Fp::PoseAccumulator pose;
    const s32 i = c->addToPose(pose, target, 2);
    s = state;
    c->accumulateAt(0.5f, pose, i, 2.0f, s);
    EXPECT_EQ(stored(state), 0);
    s = state;
    c->accumulateForward(2.5f, pose, i, 1.0f, s);
    EXPECT_EQ(stored(state), 1);
    // 5 * 2 + 25 * 1 = 35: the pose keeps the weighted sum until it is normalized. The solve
    // errors are weighted too, hence the wider tolerance.
    EXPECT_NEAR(pose.floatEntry(0).sum, 35.0f, 4 * kTol);
    EXPECT_EQ(pose.floatEntry(0).weight, 3.0f);
}

TEST(BezierChannels, ValueEditsAndClone)
{
    auto c = readChannel(bezier({{0, 1, 0, 0, 1, 3, 0, 0}}));
    // An offset changes only the constant term: 1 becomes 3 while the slope stays 3, so the end
    // value goes from 4 to 6.
    asBezier(c)->offsetValues(2.0f);
    EXPECT_EQ(asBezier(c)->segments()[0].c0, 3.0f);
    EXPECT_EQ(asBezier(c)->segments()[0].c1, 3.0f);
    EXPECT_EQ(asBezier(c)->eval(5.0f), 6.0f);
    Held<AnimationChannel_float_Bezier_float> copy(static_cast<AnimationChannel_float_Bezier_float*>(c->clone()));
    copy->scaleValues(2.0f);
    EXPECT_EQ(copy->eval(5.0f), 12.0f);
    // The clone has its own segments; scaling it leaves this channel at 6.
    EXPECT_EQ(asBezier(c)->eval(5.0f), 6.0f);
}

TEST(BezierChannels, NoSegmentsYieldZero)
{
    auto c = readChannel(Bytes().u32(0x3004).u32(0));
    u8 state[4] = {0, 0, 0, 0};
    u8* s = state;
    EXPECT_EQ(asBezier(c)->eval(1.0f), 0.0f);
    EXPECT_EQ(asBezier(c)->evalForward(1.0f, s), 0.0f);
    // The cursor moves on even without segments, so the state of a following channel stays in
    // place.
    EXPECT_EQ(s, state + 4);
    auto p = readChannel(Bytes().u32(0x3042).u32(0));
    RecordingAnimatable target;
    p->applyAt(1.0f, target, 0);
    EXPECT_EQ(target.calls.at(0).v[1], 0.0f);
}

TEST(BezierChannels, Point3ComponentsSolveOnTheirOwnTimes)
{
    // x: T = u, V = 10u; y: T = u^3, V = u; z: T = u, constant 7.
    Bytes b = Bytes().u32(0x3042).u32(1);
    // Three groups of eight floats, one each for x, y and z, laid out like a float channel's
    // segment.
    for (float f : {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                    0.0f, 1.0f, 0.0f, 0.0f, 7.0f, 0.0f, 0.0f, 0.0f})
        b.f32(f);
    auto c = readChannel(b);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sampleSize(), 12);
    EXPECT_EQ(c->stateSize(), 0);
    auto* p3 = static_cast<AnimationChannel_float_Bezier_Point3_float*>(c.get());
    Point3_float v;
    // At t = 0.125, x solves to u = 0.125 and gives 1.25, while y needs u^3 = 0.125, so u = 0.5.
    p3->eval(0.125f, v);
    EXPECT_NEAR(v.x, 1.25f, kTol);
    EXPECT_NEAR(v.y, 0.5f, 1e-5f);
    EXPECT_EQ(v.z, 7.0f);
    // Outside the segment each component holds its value at the nearer end.
    p3->eval(-1.0f, v);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.z, 7.0f);
    p3->eval(2.0f, v);
    EXPECT_EQ(v.x, 10.0f);
    EXPECT_EQ(v.y, 1.0f);

    u8 sa[12], sb[12], out[12];
    u8* pa = sa;
    c->sampleAt(0.0f, pa);
    EXPECT_EQ(pa, sa + 12);
    u8* pb = sb;
    c->sampleAt(1.0f, pb);
    // Cursors again, because sampling moved pa and pb to the ends of their buffers.
    u8 *po = out, *ra = sa, *rb = sb;
    c->blend(po, 0.5f, ra, rb);
    EXPECT_EQ(po, out + 12);
    RecordingAnimatable target;
    po = out;
    c->applySample(po, target, 4);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].setter, "setPoint3");
    EXPECT_NEAR(target.calls[0].v[0], 5.0f, kTol);
    EXPECT_NEAR(target.calls[0].v[1], 0.5f, kTol);
    EXPECT_EQ(target.calls[0].v[2], 7.0f);

    Fp::PoseAccumulator pose;
    const s32 i = c->addToPose(pose, target, 4);
    // This channel has a state size of 0, so a null state is enough.
    u8* s = nullptr;
    c->accumulateAt(5.0f, pose, i, 0.5f, s);
    c->accumulateForward(5.0f, pose, i, 0.5f, s);
    // Time 5 is past the end, so both calls add half of (10, 1, 7) and the sum equals the end
    // value at weight 1.
    EXPECT_EQ(pose.point3Entry(0).sum.x, 10.0f);
    EXPECT_EQ(pose.point3Entry(0).sum.z, 7.0f);
    EXPECT_EQ(pose.point3Entry(0).weight, 1.0f);
    // Cloning this channel kind ends the program. The death test runs it in a child process, so
    // this one carries on.
    EXPECT_DEATH(c->clone(), "clone");
}
