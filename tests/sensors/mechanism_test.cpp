// Mechanisms: moves between states through the table's clip player, the
// finished-clip pass, speed, rewind and seek, snapshots and hot-seat restore.
#include "tests/sensors/sensor_test_support.h"

#include "table/sensors/mechanism.h"

#include <gtest/gtest.h>

#include "physics/spring.h"

namespace {

// Ten frames a second: "closed" lasts 1 s, "open" 1 s, "half" 0.5 s, the
// others 0.5 s each.
std::unique_ptr<Qd::Fp::Animation> doorAnimation() {
    return clipAnimation(10.0f, {{"closed", 0, 10}, {"open", 10, 20}, {"half", 20, 25}, {"c3", 25, 30},
                                 {"c4", 30, 35},    {"c5", 35, 40},   {"c7", 40, 45}});
}

struct Mechanisms : ::testing::Test {
    SensorTestEngine e;
    void SetUp() override {
        e.animations["door"] = doorAnimation();
        ASSERT_TRUE(e.load("mechanism.py"));
        e.traceAll("door");
    }
    MechanicsBase* door() { return dynamic_cast<MechanicsBase*>(e.object("door")); }
    // Frames of 0.1 s.
    void run(int n) { e.run(n, 0.1f); }
};

TEST_F(Mechanisms, SizesComeFromTheTypeName) {
    EXPECT_EQ(door()->getClipCount(), 8);
    EXPECT_EQ(dynamic_cast<MechanicsBase*>(e.object("flap"))->getClipCount(), 2);
    EXPECT_EQ(dynamic_cast<MechanicsBase*>(e.object("big"))->getClipCount(), 16);
    EXPECT_EQ(door()->clipOf(6), -1);
    EXPECT_EQ(door()->clipOf(7), 6);
    EXPECT_EQ(door()->stateOf(6), 7);
    EXPECT_EQ(door()->describeClip(1), "clip:1(open)");
    EXPECT_EQ(door()->describeClip(8), "Unknown");
    EXPECT_FLOAT_EQ(door()->getClipDuration(2), 0.5f);
    EXPECT_EQ(door()->getClipDuration(6), 0.0f);
}

TEST_F(Mechanisms, AMoveFromRestPlaysTheClipAndComesToRest) {
    EXPECT_TRUE(door()->setState(20)); // clamped to 7
    EXPECT_TRUE(door()->isMoving());
    run(6);
    EXPECT_FALSE(door()->isMoving());
    // Five steps of 0.1 s end a hair short of 0.5 s in float: the sixth stops.
    EXPECT_EQ(SensorTrace::instance().take(), "0 door.enteringState 7\n6 door.AnimFinished 7\n");
    EXPECT_EQ(door()->state, 7);
    EXPECT_FALSE(door()->setState(7));
}

TEST_F(Mechanisms, AMoveDuringAMoveWaitsForTheRunningClip) {
    door()->setState(2);
    run(2);
    door()->setState(1);
    run(20);
    EXPECT_EQ(SensorTrace::instance().take(),
              "0 door.enteringState 2\n"
              "6 door.AnimFinished 2\n"
              "6 door.enteringState 1\n"
              "16 door.AnimFinished 1\n");
    // The state whose clip just finished: no move, the state changes.
    door()->state = 3;
    EXPECT_FALSE(door()->setState(1));
    EXPECT_EQ(door()->state, 1);
    EXPECT_FALSE(door()->isMoving());
}

TEST_F(Mechanisms, AStateWithoutAClipEndsTheMoveAtOnce) {
    EXPECT_TRUE(door()->setState(6));
    EXPECT_FALSE(door()->isMoving());
    door()->playState(6, 0.0f);  // state unchanged, the finished handler runs
    EXPECT_EQ(door()->state, 6);
    door()->jumpToState(6);
    EXPECT_EQ(SensorTrace::instance().take(), "");
}

TEST_F(Mechanisms, SpeedReportsChangesOnly) {
    door()->setSpeed(2.0f);
    door()->setSpeed(2.0f);
    EXPECT_EQ(door()->player->speed, 2.0f);
    EXPECT_EQ(SensorTrace::instance().take(), "0 door.SpeedSetted 2\n");
    e.resetPass();
    EXPECT_EQ(door()->Speed, 1.0f); // a plain store, no report
    EXPECT_EQ(SensorTrace::instance().take(), "");
}

TEST_F(Mechanisms, ARewoundIdlePlayerStartsItsClipByVersion) {
    for (Qd::s32 version : {1, 2}) {
        SCOPED_TRACE(version);
        e.version = version;
        door()->jumpToState(0);
        door()->rewindToState(3);
        SensorTrace::instance().take();
        door()->enableProcess();
        EXPECT_TRUE(door()->player->playing);
        EXPECT_EQ(door()->player->clip, 3);
        EXPECT_EQ(SensorTrace::instance().take(), version < 2 ? "0 door.enteringState 3\n" : "");
        run(6);
        EXPECT_FALSE(door()->isMoving());
        EXPECT_EQ(SensorTrace::instance().take().find("AnimFinished 3") != std::string::npos, true);
    }
    door()->rewindToState(99); // outside the states: refused
    EXPECT_EQ(door()->state, 3);
    EXPECT_EQ(door()->rangeLogged, 1);
}

TEST_F(Mechanisms, SeekAndPlayFree) {
    door()->jumpToState(1);
    door()->seekInState(0.5f);
    EXPECT_FLOAT_EQ(door()->player->time(), 1.5f);
    EXPECT_EQ(door()->player->clip, -1);
    Qd::s32 id = door()->player->stamp;
    door()->playFree();
    EXPECT_TRUE(door()->player->playing);
    EXPECT_NE(door()->player->stamp, id);
    run(100); // no stop times: it never finishes
    EXPECT_TRUE(door()->player->playing);
}

TEST_F(Mechanisms, AnimatedSpringsPoseThroughTheMechanismsPlayer) {
    GLMechanismAnimationSource* source = door();
    Physics::MechanismAnimation* a = source->mechanismAnimation();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, door()->player->mechanismAnimation());
    EXPECT_FLOAT_EQ(a->duration(), 4.5f) << "45 frames at 10 a second";
    a->setTimeFromOutside(2.25f);
    EXPECT_FLOAT_EQ(door()->player->time(), 2.25f);
}

TEST_F(Mechanisms, SnapshotAndHotSeatRestore) {
    door()->jumpToState(2);
    SensorTestEngine other;
    other.animations["door"] = doorAnimation();
    ASSERT_TRUE(other.load("mechanism.py"));
    other.traceAll("door");
    auto* d = dynamic_cast<MechanicsBase*>(other.object("door"));
    ASSERT_TRUE(copyLogicState(e, other));
    EXPECT_EQ(d->state, 2);

    // Hot seat with animation: a different state plays into place, the same
    // state leaves the pose alone.
    d->hotseatRestoreWithAnim = true;
    d->jumpToState(0);
    e.hotseat = other.hotseat = true;
    SensorTrace::instance().take();
    ASSERT_TRUE(copyLogicState(e, other));
    EXPECT_EQ(SensorTrace::instance().take(), "0 door.enteringState 2\n");
    EXPECT_TRUE(d->isMoving());
    d->jumpToState(2);
    float pose = d->player->time();
    ASSERT_TRUE(copyLogicState(e, other));
    EXPECT_EQ(d->player->time(), pose);
    EXPECT_FALSE(d->isMoving());

    // A skipHotseat mechanism keeps its own state.
    d->skipHotseat = true;
    d->jumpToState(5);
    ASSERT_TRUE(copyLogicState(e, other));
    EXPECT_EQ(d->state, 5);
}

TEST_F(Mechanisms, AStateFromASnapshotOutsideTheStatesIsHandledSafely) {
    door()->state = 100000;
    EXPECT_EQ(door()->clipOf(door()->state), -1);
    door()->enableProcess();
    EXPECT_FALSE(door()->isMoving());
    EXPECT_TRUE(door()->setState(3));
    EXPECT_EQ(door()->state, 3);
}

} // namespace
