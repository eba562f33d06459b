/*
 * Drives the interpolators of a loaded fixture through named calls and fixed frames, then compares
 * the signal trace, whose leading number is the frame, with exact positions. The fixture class
 * loads a new engine for each of its tests, and a() and c() find the objects by name and cast them
 * unchecked. The metrics, which measure distance and fold values into a range, are also tested
 * alone, without an engine.
 */
#include "tests/blocks/blocks_test_support.h"

#include "logic/blocks/interpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
std::string& trace() { return BlockTrace::instance().text; }
constexpr float Dt = 0.125f; // 7.5 sixtieths: steps stay exact in binary

struct Interp : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(loadFixture(e, "interp.py")); }
    BlocksEngine e;
    Interpolator* a() { return static_cast<Interpolator*>(e.findObject("a")); }
    InterpolatorNG* c() { return static_cast<InterpolatorNG*>(e.findObject("c")); }
};
} // namespace

TEST_F(Interp, LinearCurveReachesItsGoal) {
    callFloat(e, "a", "setGoal", 1.0f);
    runFrames(e, 7, Dt);
    // A full step is 0.234375, which is 0.03125 for each of the 7.5 sixtieths. Four steps give
    // 0.9375; the 0.0625 left is less than a step, so frame 5 lands on the goal and ends the run.
    EXPECT_EQ(trace(), "1 a.position 0.234375\n2 a.position 0.46875\n3 a.position 0.703125\n"
                       "4 a.position 0.9375\n5 a.position 1\n5 a.goalReached void\n");
    EXPECT_FALSE(a()->active);
    // A goal within epsilon of an idle interpolator: nothing at all.
    callFloat(e, "a", "setGoal", 1.0005f);
    runFrames(e, 2, Dt);
    EXPECT_EQ(trace().find("1.0005"), std::string::npos);
    EXPECT_FALSE(a()->active);
}

TEST_F(Interp, SmoothStopEasesInFromRest) {
    a()->smoothStop = true;
    callFloat(e, "a", "setGoal", 10.0f);
    runFrames(e, 1, Dt);
    // The first step is the linear step of 0.234375 scaled by about 1/31, so roughly 0.00756.
    EXPECT_EQ(a()->Position, 0.234375f * 0.032258064f);
    float first = a()->Position;
    runFrames(e, 1, Dt);
    EXPECT_GT(a()->Position - first, first); // the steps grow toward Delta
}

TEST_F(Interp, StandingStillWithProcessingOnDoesNothing) {
    a()->enableProcess();
    runFrames(e, 3, Dt);
    EXPECT_EQ(trace(), "");
    // Processing that was switched on by hand stays on: with no way to go there is no arrival to
    // end it.
    EXPECT_TRUE(a()->active);
}

TEST_F(Interp, CircularGoalWrapsTheShortWay) {
    // Reset left the newer interpolator idle until a goal or a count.
    c()->enableProcess();
    runFrames(e, 2, Dt);
    EXPECT_EQ(trace(), "");
    callFloat(e, "c", "setMaxDeltaPerFrame", 0.01f);
    callFloat(e, "c", "setGoal", 0.1f);
    // A step is 0.01 * 7.5 = 0.075. From 0.9 it goes to 0.975, then 1.05 wraps to 0.05; the last
    // step is cut to the 0.05 left, and rounding makes the snap a second position signal in frame
    // 5.
    runFrames(e, 10, Dt);
    // Up through 1.0, wrapped to the start, a snap onto the goal.
    EXPECT_EQ(trace(), "3 c.position 0.97499996\n4 c.position 0.049999952\n5 c.position 0.09999995\n"
                       "5 c.position 0.1\n5 c.goalReached void\n");
    EXPECT_EQ(c()->Position, 0.1f);
    trace().clear();
    callFloat(e, "c", "setGoal", 0.1f);
    // The stamp is 12 because the two idle frames count along with the ten moving ones.
    EXPECT_EQ(trace(), "12 c.goalAlreadySetted void\n");
}

TEST_F(Interp, CountingAroundTheCircleNeverArrives) {
    c()->Delta = 0.5f / 7.5f; // a step of about 0.5 per frame
    c()->Position = 0.75f;
    call(e, "c", "countUp");
    runFrames(e, 1, Dt);
    // 0.75 + 0.5 = 1.25 wraps to 0.25, and counting down gives 0.25 - 0.5 = -0.25, back to 0.75.
    // The tolerance is needed since 0.5 / 7.5 is not exact in binary.
    EXPECT_NEAR(c()->Position, 0.25f, 1e-6);
    call(e, "c", "countDown");
    runFrames(e, 1, Dt);
    EXPECT_NEAR(c()->Position, 0.75f, 1e-6);
    EXPECT_EQ(trace().find("goalReached"), std::string::npos);
    call(e, "c", "manualControll");
    EXPECT_FALSE(c()->active);
}

TEST_F(Interp, RangeChangesPullPositionAndGoalIn) {
    c()->metric = MetricList::value(0);
    c()->reset(); // a linear metric over [0, 1]
    callFloat(e, "c", "setPosition", 5.0f);
    EXPECT_EQ(c()->Position, 1.0f);
    callFloat(e, "c", "setPosition", -3.0f);
    EXPECT_EQ(c()->Position, 0.0f);
    c()->Position = 0.8f;
    c()->Goal = 0.9f;
    trace().clear();
    callFloat(e, "c", "setMax", 0.5f);
    EXPECT_EQ(c()->Position, 0.5f);
    EXPECT_EQ(c()->Goal, 0.5f);
    // Position and Goal are both cut to the new maximum, but the goal moves without a signal.
    EXPECT_EQ(trace(), "0 c.position 0.5\n");
}

TEST(Metrics, DistanceNormalizeAndNearness) {
    auto make = [](int entry, float lo, float hi) { return MetricList::value(entry)->createWithRange(lo, hi); };
    Metric* linear = make(0, 0.0f, 1.0f);
    Metric* elastic = make(1, 0.0f, 1.0f);
    Metric* circle = make(2, 0.0f, 1.0f);
    Metric* cw = make(3, 0.0f, 1.0f);
    Metric* ccw = make(4, 0.0f, 1.0f);
    // The elastic metric reflects at the ends: 1.25 is 0.25 past the top and comes back to 0.75.
    EXPECT_EQ(elastic->normalize(1.25f), 0.75f);
    EXPECT_EQ(elastic->normalize(-0.25f), 0.25f);
    EXPECT_EQ(linear->normalize(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(circle->normalize(-1.0f), 1.0f); // a negative whole turn lands on the top end
    EXPECT_EQ(circle->normalize(1.25f), 0.25f);
    // A negative distance means moving up. From 0.9 to 0.1 the way over the top is 0.2, against
    // 0.8 downward.
    EXPECT_LT(circle->distance(0.9f, 0.1f), 0.0f); // the way to the goal goes up
    EXPECT_GT(circle->distance(0.0f, 0.5f), 0.0f);  // a tie goes the way around: down
    EXPECT_LT(cw->distance(0.1f, 0.9f), 0.0f);
    EXPECT_LT(cw->distance(0.9f, 0.1f), 0.0f);
    EXPECT_GT(ccw->distance(0.1f, 0.9f), 0.0f);
    EXPECT_GT(ccw->distance(0.9f, 0.1f), 0.0f);
    // Across the seam the two values are 0.002 apart; on the linear metric they are 0.998 apart.
    EXPECT_TRUE(circle->isNear(0.999f, 0.001f, 0.01f));
    EXPECT_FALSE(linear->isNear(0.999f, 0.001f, 0.01f));
    for (Metric* m : {linear, elastic, circle, cw, ccw})
        delete m;

    // Ranges that table data can give without a sensible answer end at once.
    Metric* flat = make(1, 0.5f, 0.5f);
    EXPECT_EQ(flat->normalize(3.0f), 0.5f);
    Metric* inverted = make(1, 1.0f, 0.0f);
    EXPECT_EQ(inverted->normalize(3.0f), 1.0f);
    Metric* wide = make(1, 0.0f, 1.0f);
    // At 1e30 neighbouring floats lie much further apart than the range is long, so just the
    // bounds of the result are checked.
    float far = wide->normalize(1e30f);
    EXPECT_GE(far, 0.0f);
    EXPECT_LE(far, 1.0f);
    EXPECT_EQ(wide->normalize(std::numeric_limits<float>::infinity()), 1.0f);
    Metric* point = make(2, 0.25f, 0.25f);
    EXPECT_EQ(point->normalize(7.0f), 0.25f);
    for (Metric* m : {flat, inverted, wide, point})
        delete m;
}

TEST_F(Interp, SnapshotRoundTripAndHotseatKeepsOnlyTheGoal) {
    callFloat(e, "c", "setGoal", 0.4f);
    runFrames(e, 1, Dt);
    std::string before = a()->toText() + c()->toText();
    DataBufferStream out(new DataBuffer(4096));
    ASSERT_TRUE(e.saveLogicState(out));
    // These values differ from the saved ones, so equal text afterwards shows that the restore
    // wrote them back.
    c()->Position = 0.3f;
    c()->Mode = 5;
    c()->range_max = 9.0f;
    DataBufferStream in(out.buffer);
    ASSERT_TRUE(e.restoreLogicState(in));
    EXPECT_EQ(a()->toText() + c()->toText(), before);
    EXPECT_EQ(c()->Position, 0.4f);

    // The flag is set before the save, so both the save and the restore run in hotseat mode.
    e.hotseat = true;
    float position = c()->Position;
    DataBufferStream out2(new DataBuffer(4096));
    ASSERT_TRUE(e.saveLogicState(out2));
    c()->Goal = 0.6f;
    c()->Position = 0.55f;
    DataBufferStream in2(out2.buffer);
    ASSERT_TRUE(e.restoreLogicState(in2));
    EXPECT_EQ(c()->Goal, 0.4f);          // the player's goal comes back
    EXPECT_EQ(c()->Position, 0.55f);     // the toy stays where it is
    // The saved position was 0.4, so 0.55 shows that the restore left it alone.
    EXPECT_NE(position, c()->Position);
}
