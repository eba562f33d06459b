// Route tables, resolvers and controllers: shortest first steps, the
// resolver's plans and clip requests, the controller's arrivals, Next, the
// stack and pause and continue, and a resolver driving the mechanism through
// the controller to a goal two clips away.
#include "tests/sensors/sensor_test_support.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "table/sensors/controller.h"
#include "table/sensors/manual_controller.h"
#include "table/sensors/mechanism.h"
#include "table/sensors/resolver.h"
#include "table/sensors/solution.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<Qd::Fp::Animation> doorAnimation() {
    return clipAnimation(10.0f, {{"closed", 0, 10}, {"open", 10, 20}, {"half", 20, 25}, {"c3", 25, 30},
                                 {"c4", 30, 35},    {"c5", 35, 40},   {"c7", 40, 45}});
}

TEST(RouteTables, ShortestFirstStepsAndTheirLimits) {
    MechanismRouteTable t;
    t.init(4);
    EXPECT_EQ(t.first(0, 0), -1);
    EXPECT_EQ(t.cost(0, 0), 0.0f);
    t.offer(0, 0, 1, 2.0f);
    t.offer(1, 1, 2, 3.0f);
    t.offer(2, 0, 2, 6.0f);
    t.offer(5, 2, 3, 1.0f);
    t.offer(4, 2, 3, 1.0f); // equal weight: the earlier possibility stays
    t.closePaths();
    EXPECT_EQ(t.first(0, 2), 0);
    EXPECT_FLOAT_EQ(t.cost(0, 2), 5.0f);
    EXPECT_EQ(t.first(2, 3), 5);
    EXPECT_EQ(t.first(0, 3), 0);
    EXPECT_EQ(t.first(3, 0), -1);
    EXPECT_EQ(t.first(-1, 2), -1);
    EXPECT_EQ(t.first(0, 4), -1);

    // A chain of 99 s or more lowers the cost but gives no first step.
    MechanismRouteTable slow;
    slow.init(3);
    slow.offer(0, 0, 1, 60.0f);
    slow.offer(1, 1, 2, 60.0f);
    slow.closePaths();
    EXPECT_EQ(slow.first(0, 1), 0);
    EXPECT_EQ(slow.first(0, 2), -1);
    EXPECT_FLOAT_EQ(slow.cost(0, 2), 99.0f);

    // The table is n x n: state counts from data are bounded.
    MechanismRouteTable huge;
    huge.init(1 << 20);
    EXPECT_EQ(huge.n, MechanismRouteTable::MaxStates);
}

struct Plans : ::testing::Test {
    SensorTestEngine e;
    void SetUp() override {
        e.animations["door"] = doorAnimation();
        ASSERT_TRUE(e.load("plan.py"));
        for (const char* o : {"door", "ctl", "plan", "remote"})
            e.traceAll(o);
        // Keep the trace to the controller's and resolver's own reports.
        e.call("mode", "activate");
        SensorTrace::instance().take();
    }
    MechanicsBase* door() { return dynamic_cast<MechanicsBase*>(e.object("door")); }
    MechanicsController* ctl() { return dynamic_cast<MechanicsController*>(e.object("ctl")); }
    SemiAbstractResolver_* plan() { return dynamic_cast<SemiAbstractResolver_*>(e.object("plan")); }
    GLResourceOwner* mode() { return dynamic_cast<GLResourceOwner*>(e.object("mode")); }
    void run(int n) { e.run(n, 0.1f); }
    std::string trace(const char* prefix) {
        std::string t = SensorTrace::instance().take(), out;
        for (size_t p = 0; p < t.size();) {
            size_t nl = t.find('\n', p);
            std::string line = t.substr(p, nl - p + 1);
            if (line.find(std::string(" ") + prefix) != std::string::npos)
                out += line;
            p = nl + 1;
        }
        return out;
    }
};

TEST_F(Plans, TheResolverBuildsItsRoutesAtStart) {
    ASSERT_NE(e.object("plan_Solution"), nullptr);
    ASSERT_EQ(plan()->possibilityList.count(), 4);
    EXPECT_EQ(plan()->entryStart(1), 1);
    EXPECT_EQ(plan()->entryEnd(1), 2);
    EXPECT_EQ(plan()->getResolvedState(), 0); // clip 0 ends in place 0
    EXPECT_EQ(plan()->Goal, 0);
    EXPECT_EQ(plan()->Clip, -1);
    EXPECT_EQ(plan()->specialSolution->getFirstPossibility(0, 2), 2);
    EXPECT_EQ(plan()->specialSolution->getStateCount(), 3);
}

TEST_F(Plans, AResolverDrivesTheMechanismThroughTheControllerTwoClipsAway) {
    // The resolver's steps show as the door entering the states of the route.
    e.callInt("plan", "enterState", 2);
    run(30);
    EXPECT_EQ(SensorTrace::instance().take(),
              "0 door.enteringState 2\n"
              "6 door.AnimFinished 2\n"
              "6 door.enteringState 1\n" // inside ctl's stateReached, before its stateReady
              "6 ctl.stateReady 2\n"
              "6 ctl.stateReached_02 void\n"
              "16 door.AnimFinished 1\n"
              "16 plan.stateReached 2\n"
              "16 plan.stateReady 2\n"
              "16 ctl.stateReady 1\n"
              "16 ctl.stateReached_01 void\n");
    EXPECT_EQ(door()->state, 1);
    EXPECT_EQ(plan()->getResolvedState(), 2);
    // Already there and still: ready at once, nothing reached.
    e.callInt("plan", "enterState", 2);
    EXPECT_EQ(SensorTrace::instance().take(), "30 plan.stateReady 2\n");
}

TEST_F(Plans, ClipRequestsAndNoWay) {
    // playClip 2 from place 0 (its start): rewound at once, then reported.
    e.callInt("plan", "playClip", 2);
    run(10);
    EXPECT_EQ(trace("plan."),
              "6 plan.clipPlayed 2\n"
              "6 plan.stateReached 1\n"
              "6 plan.stateReady 1\n");
    e.callInt("plan", "instant_playClip_withBlend", 3);
    EXPECT_EQ(plan()->Goal, 1);
    EXPECT_EQ(trace("door."), "10 door.enteringState 3\n");
    run(10);
    SensorTrace::instance().take();
    e.callInt("plan", "enterState", 7); // no place 7
    EXPECT_EQ(trace("plan."), "20 plan.noWay void\n");
}

TEST_F(Plans, EnterStateWhileMovingChangesTheGoalQuietly) {
    e.callInt("plan", "enterState", 1);
    run(2);
    e.callInt("plan", "enterState", 2);
    EXPECT_EQ(plan()->Goal, 2);
    run(30);
    std::string t = SensorTrace::instance().take();
    EXPECT_EQ(t.find("door.enteringState 2", 10), std::string::npos) << t; // no second trip to place 1
    EXPECT_NE(t.find("16 plan.stateReady 2"), std::string::npos) << t;
    EXPECT_EQ(door()->state, 1);
    EXPECT_EQ(plan()->getResolvedState(), 2);
}

TEST_F(Plans, SpecialSolutionTablesAndWeights) {
    auto* s = dynamic_cast<SpecialSolution*>(e.object("special"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->tableCount(), 2);
    s->build(*plan(), 3, 4);
    // Table 1: item 0 is the unset limit (clip duration 1 s), item 1 -5.
    EXPECT_FLOAT_EQ(s->tables[1].cost(1, 0), 1.0f);
    EXPECT_FLOAT_EQ(s->tables[1].cost(1, 2), -5.0f);
    EXPECT_FLOAT_EQ(s->tables[0].cost(1, 2), 1.0f);
    EXPECT_EQ(plan()->possibilityList.count(), 4);
    for (auto [pick, table] : {std::pair{7, 1}, {-3, 0}, {1, 1}}) {
        e.callInt("pick", "set", pick);
        EXPECT_EQ(s->selected(), table) << pick;
    }
}

struct Controllers : Plans {
    void SetUp() override {
        e.animations["door"] = doorAnimation();
        ASSERT_TRUE(e.load("controller.py"));
        for (const char* o : {"door", "ctl", "remote"})
            e.traceAll(o);
        e.call("mode", "activate");
        e.call("hand", "activate");
        SensorTrace::instance().take();
    }
    GLResourceOwner* hand() { return dynamic_cast<GLResourceOwner*>(e.object("hand")); }
};

TEST_F(Controllers, ArrivalsNextAndNumberedMembers) {
    e.call("ctl", "enterState_00"); // already there: ready at once
    EXPECT_EQ(trace("ctl."), "0 ctl.stateReady 0\n");
    e.callInt("ctl", "enterState", 2);
    e.callInt("ctl", "enterState", 3);
    e.callInt("ctl", "enterState", 1); // only the last target is kept
    EXPECT_EQ(ctl()->Next, 1);
    e.call("ctl", "getAnimationStatus");
    run(30);
    EXPECT_EQ(trace("ctl."),
              "0 ctl.isPlaying void\n"
              "6 ctl.stateReached 2\n6 ctl.stateReady 2\n6 ctl.stateReached_02 void\n"
              "16 ctl.stateReached 1\n16 ctl.stateReady 1\n16 ctl.stateReached_01 void\n");
    // Headed for s, asked for s again: Next cleared, one arrival.
    e.callInt("ctl", "enterState", 3);
    e.callInt("ctl", "enterState", 0);
    e.callInt("ctl", "enterState", 3);
    run(10);
    EXPECT_EQ(trace("ctl.stateReached "), "36 ctl.stateReached 3\n");
    e.call("ctl", "getAnimationStatus");
    e.call("ctl", "reportState");
    EXPECT_EQ(trace("ctl."), "40 ctl.isStopped void\n40 ctl.reportedState 3\n");
    // The interface answers on its own signals and commands the controller.
    e.call("remote", "reportState");
    e.callInt("remote", "gotoState", 1);
    EXPECT_EQ(door()->state, 1);
    EXPECT_EQ(trace("remote."), "40 remote.reportedState 3\n");
}

TEST_F(Controllers, TheStackKeepsTenAndPopEntersTheLast) {
    for (int i = 0; i < 12; ++i) {
        door()->jumpToState(i % 4);
        e.call("ctl", "pushState");
    }
    ASSERT_EQ(ctl()->Stack.count(), 10);
    EXPECT_EQ(ctl()->Stack[0], 2);
    EXPECT_EQ(ctl()->Stack[9], 3);
    door()->jumpToState(0);
    e.call("ctl", "popState");
    EXPECT_EQ(ctl()->Stack.count(), 9);
    EXPECT_EQ(door()->state, 3);
    ctl()->Stack.clear();
    e.call("ctl", "popState"); // empty: nothing
    // A restored stack longer than ten keeps its last ten.
    for (int i = 0; i < 14; ++i)
        ctl()->Stack.append(i);
    SensorTestEngine other;
    other.animations["door"] = doorAnimation();
    ASSERT_TRUE(other.load("controller.py"));
    ASSERT_TRUE(copyLogicState(e, other));
    auto* c = dynamic_cast<MechanicsController*>(other.object("ctl"));
    ASSERT_EQ(c->Stack.count(), 10);
    EXPECT_EQ(c->Stack[0], 4);
}

TEST_F(Controllers, PauseKeepsTheTargetAndContinueResumesIt) {
    e.callInt("ctl", "enterState", 2);
    e.callInt("ctl", "enterState", 1); // Next = 1
    mode()->pause(false);
    EXPECT_EQ(ctl()->Paused_State, 1);
    EXPECT_EQ(ctl()->Next, GLUnsetInt64);
    e.callInt("ctl", "enterState", 3); // dropped: the owner does not run
    run(10);
    SensorTrace::instance().take();
    mode()->resume();
    run(15);
    EXPECT_EQ(door()->state, 1);
    EXPECT_EQ(ctl()->Paused_State, GLUnsetInt64);
    EXPECT_NE(trace("ctl.").find("ctl.stateReached 1"), std::string::npos);

    // Idle with pauseAutoCountinue off: continuing moves nothing.
    ctl()->pauseAutoCountinue = false;
    mode()->pause(false);
    mode()->resume();
    EXPECT_EQ(ctl()->Paused_State, 1);
    EXPECT_FALSE(door()->isMoving());
}

TEST_F(Controllers, RewindWithBlendUsesTheMechanismsBlendTimeWithoutAnArray) {
    door()->blendTime = 0.5f;
    e.callInt("ctl", "rewind_withBlend", 1);
    EXPECT_FLOAT_EQ(door()->player->blendRate, 2.0f);
    EXPECT_TRUE(ctl()->isWaiting());
    run(12);
    EXPECT_EQ(trace("ctl.stateReached "), "10 ctl.stateReached 1\n");
    e.callInt("ctl", "rewind", 2);
    EXPECT_EQ(door()->player->blendRate, 0.0f);
    e.call("ctl", "getClipTime");
    EXPECT_EQ(trace("ctl.clipTime"), "12 ctl.clipTime 0\n");
}

TEST_F(Controllers, ManualSeekStopPlayAndPauseRestore) {
    auto* manual = dynamic_cast<ManualAnimationController*>(e.object("manual"));
    door()->jumpToState(1); // "open": 1 s .. 2 s
    for (auto [x, time, pos] : {std::tuple{1.5f, 2.0f, 1.0f}, {-0.2f, 1.0f, 0.0f}, {0.25f, 1.25f, 0.25f}}) {
        e.callFloat("manual", "seek", x);
        EXPECT_FLOAT_EQ(door()->player->time(), time) << x;
        EXPECT_FLOAT_EQ(manual->Pos, pos) << x;
    }
    // Pause and continue: back to a quarter of the current state's clip.
    door()->player->applyAt(1.9f);
    hand()->pause(false);
    hand()->resume();
    EXPECT_FLOAT_EQ(door()->player->time(), 1.25f);
    // gotoState, pause, continue: at the end of that state's clip again.
    e.callInt("manual", "gotoState", 3);
    hand()->pause(false);
    door()->jumpToState(0);
    hand()->resume();
    EXPECT_EQ(door()->state, 3);
    EXPECT_FLOAT_EQ(door()->player->time(), 3.0f);
    // stop, then play: on from where it stopped, with no clip end.
    e.call("manual", "play");
    run(2);
    e.call("manual", "stop");
    float at = door()->player->time();
    run(3);
    EXPECT_EQ(door()->player->time(), at);
    e.call("manual", "play");
    run(30);
    EXPECT_TRUE(door()->player->playing);
    EXPECT_GT(door()->player->time(), at + 2.9f);
}

TEST_F(Controllers, ManualSpeedWaitsForTheOwnerAndResetRestoresIt) {
    auto* manual = dynamic_cast<ManualAnimationController*>(e.object("manual"));
    e.call("hand", "deactivate");
    e.callFloat("manual", "setSpeed", 2.0f);
    EXPECT_EQ(manual->speed, 2.0f);
    EXPECT_EQ(door()->Speed, 1.0f);
    e.callInt("manual", "rewind", 2); // dropped
    EXPECT_EQ(door()->state, 0);
    e.call("hand", "activate");
    e.callInt("manual", "rewind_withBlend", 2);
    EXPECT_EQ(door()->Speed, 2.0f);
    EXPECT_EQ(door()->state, 2);
    EXPECT_EQ(manual->Pos, -1.0f);
    e.callInt("manual", "gotoBegin", 1);
    EXPECT_FLOAT_EQ(door()->player->time(), 1.0f);
    e.resetPass();
    EXPECT_EQ(manual->speed, 1.0f);
    EXPECT_EQ(manual->SavedState, 0);
    EXPECT_EQ(manual->Pos, -1.0f);
}

} // namespace
