// Ramps and the ball-set types: shot timing through head, tail and the
// cancelling sensor; the listing and the selection of balls from a set.
#include "tests/sensors/sensor_test_support.h"

#include "logic/blocks/resource_owner.h"
#include "table/sensors/ramp.h"

#include <gtest/gtest.h>

namespace {

struct Ramps : ::testing::Test {
    SensorTestEngine e;
    void SetUp() override {
        e.nodes = {"head_node", "tail_node", "off_node"};
        e.addBalls(4);
        ASSERT_TRUE(e.load("ramp.py"));
        e.traceAll("ramp");
        e.call("mode", "activate");
        e.call("ramp", "setOn");
    }
    Ramp* ramp() { return dynamic_cast<Ramp*>(e.object("ramp")); }
    // Advances the table time to t, then one step in which the balls enter
    // the node's sensor (and leave it again the step after).
    void enter(const char* node, Qd::u32 balls, float t) {
        e.time = t - 0.01f;
        e.stepSensor(node, balls);
        e.run(1, 0.01f);
        e.stepSensor(node, 0);
    }
};

TEST_F(Ramps, ShotTimingCases) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, Qd::u32, float>> steps;
        const char* trace;
    };
    const Case cases[] = {
        {"a shot within the time, then no second hit",
         {{"head_node", 1, 10.0f}, {"tail_node", 1, 12.5f}, {"tail_node", 1, 12.9f}},
         "ramp.hit void\nramp.hitWithBall 0\n"},
        {"cancelled on the way", {{"head_node", 1, 10.0f}, {"off_node", 1, 11.0f}, {"tail_node", 1, 11.5f}}, ""},
        {"exactly the threshold is too late", {{"head_node", 1, 10.0f}, {"tail_node", 1, 13.0f}}, ""},
        {"two balls in one frame",
         {{"head_node", 3, 10.0f}, {"tail_node", 3, 11.0f}},
         "ramp.hit void\nramp.hitWithBall 0\nramp.hit void\nramp.hitWithBall 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ramp()->reset();
        e.call("ramp", "setOn");
        SensorTrace::instance().take();
        for (const auto& [node, balls, t] : c.steps)
            enter(node, balls, t);
        std::string t = SensorTrace::instance().take();
        // Drop the frame numbers.
        std::string plain;
        for (size_t p = 0; p < t.size();) {
            size_t sp = t.find(' ', p), nl = t.find('\n', p);
            plain += t.substr(sp + 1, nl - sp);
            p = nl + 1;
        }
        EXPECT_EQ(plain, c.trace);
    }
}

TEST_F(Ramps, AnUnseenBallGrowsTheTableWithZeroEntries) {
    enter("tail_node", 0b1000, 1.0f);
    EXPECT_EQ(ramp()->EnteredTimes.count(), 4);
    EXPECT_EQ(ramp()->EnteredTimes[0], 0.0f);
    EXPECT_EQ(SensorTrace::instance().take(), "1 ramp.hit void\n1 ramp.hitWithBall 3\n");
}

TEST_F(Ramps, ResetAndAStoppedOwnerLeaveNoShot) {
    enter("head_node", 0b100, 5.0f);
    e.call("ramp", "Reset");
    e.call("ramp", "setOn");
    enter("tail_node", 0b100, 6.0f);
    EXPECT_EQ(SensorTrace::instance().take(), "");
    // A paused owner: the ramp leaves its sensors and keeps its state; other
    // listeners keep the sensors going; on continue it joins them again.
    auto* mode = dynamic_cast<GLResourceOwner*>(e.object("mode"));
    mode->pause(false);
    auto* head = dynamic_cast<GLSensor*>(e.object("head"));
    EXPECT_EQ(head->Listeners.count(), 0);
    EXPECT_TRUE(ramp()->State);
    enter("head_node", 0b1, 7.0f);
    mode->resume();
    EXPECT_EQ(head->Listeners.count(), 1);
    enter("tail_node", 0b1, 8.0f);
    EXPECT_EQ(SensorTrace::instance().take(), "");
}

TEST_F(Ramps, AReleaseLeavesTheSensorFromLogicVersionTwoOn) {
    auto* head = dynamic_cast<GLSensor*>(e.object("head"));
    e.version = 1;
    ramp()->release(head);
    EXPECT_EQ(head->Listeners.count(), 1);
    e.version = 2;
    ramp()->release(head);
    EXPECT_EQ(head->Listeners.count(), 0);
    EXPECT_TRUE(ramp()->State);
}

TEST_F(Ramps, SnapshotKeepsPendingShotsAndBoundsTheTable) {
    enter("head_node", 0b10, 10.0f);
    SensorTestEngine other;
    other.nodes = e.nodes;
    other.addBalls(4);
    ASSERT_TRUE(other.load("ramp.py"));
    ASSERT_TRUE(copyLogicState(e, other));
    auto* r = dynamic_cast<Ramp*>(other.object("ramp"));
    ASSERT_EQ(r->EnteredTimes.count(), 2);
    EXPECT_FLOAT_EQ(r->EnteredTimes[1], 10.0f);
    EXPECT_TRUE(r->State);
    // A table of entry times longer than the ball range is cut to it.
    for (int i = 0; i < 40; ++i)
        ramp()->EnteredTimes.append(1.0f);
    ASSERT_TRUE(copyLogicState(e, other));
    EXPECT_EQ(r->EnteredTimes.count(), Ramp::MaxBalls);
}

// ---- Ball sets

struct Masks : ::testing::Test {
    SensorTestEngine e;
    void SetUp() override {
        e.nodes = {"aura_node", "hole_node"};
        e.addBalls(3);
        ASSERT_TRUE(e.load("watchdog.py"));
        e.traceAll("bits");
        e.traceAll("top");
    }
};

TEST_F(Masks, BitsListsEachBallThenTheCount) {
    e.callInt("bits", "bits", 0b10100);
    e.callInt("bits", "bits", 0);
    e.callInt("bits", "bits", Qd::s64(1) << 40);
    EXPECT_EQ(SensorTrace::instance().take(),
              "0 bits.balls 2\n0 bits.first 2\n0 bits.balls 4\n0 bits.count 2\n"
              "0 bits.count 0\n0 bits.empty void\n"
              "0 bits.count 0\n0 bits.empty void\n");
}

TEST_F(Masks, TopBallByYOrZ) {
    e.placeBall(0, 0.0f, 0.2f, 0.3f);
    e.placeBall(1, 0.0f, 0.2f, 0.5f);
    e.placeBall(2, 0.0f, 0.1f, 0.9f);
    e.callInt("top", "getTopBallfromBits", 0b11);      // a tie goes to the lower index
    e.callInt("top", "getTopBallfromBitsBy_Y", 0b110);
    e.callInt("top", "getTopBallfromBitsBy_Z", 0b11);
    e.callInt("top", "getTopBallfromBits", 0);
    e.callInt("top", "getTopBallfromBits", Qd::s64(1) << 33); // upper bits only: no ball chosen
    e.callInt("top", "getTopBallfromBits", 0b10001);          // ball 4 does not exist: passed over
    EXPECT_EQ(SensorTrace::instance().take(),
              "0 top.topBall 0\n0 top.topBall 1\n0 top.topBall 1\n0 top.noBall void\n0 top.topBall -1\n"
              "0 top.topBall 0\n");
}

} // namespace
