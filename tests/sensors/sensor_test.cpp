// Sensors and sensor interfaces: signal traces for scripted ball sets,
// listener rounds, the Bag, game-mode pause and continue, snapshots.
#include "tests/sensors/sensor_test_support.h"

#include "logic/blocks/resource_owner.h"
#include "table/sensors/sensor.h"
#include "table/sensors/sensor_interface.h"

#include <gtest/gtest.h>

namespace {

struct Sensors : ::testing::Test {
    SensorTestEngine e;
    void SetUp() override {
        e.nodes = {"inlane_node", "self_node", "wire_node"};
        e.addBalls(6);
        ASSERT_TRUE(e.load("sensors.py"));
        for (const char* o : {"inlane", "solo", "ia", "ib", "plain", "wire"})
            e.traceAll(o);
    }
    GLSensor* sensor(const char* n) { return dynamic_cast<GLSensor*>(e.object(n)); }
    GLSensorInterface* iface(const char* n) { return dynamic_cast<GLSensorInterface*>(e.object(n)); }
    GLResourceOwner* owner(const char* n) { return dynamic_cast<GLResourceOwner*>(e.object(n)); }
    void frame(Qd::u32 inside, const char* node = "inlane_node") {
        e.stepSensor(node, inside);
        e.run(1);
    }
    // Both modes run and both interfaces are on.
    void bothOn() {
        e.call("A", "activate");
        e.call("B", "activate");
        e.call("ia", "setOn");
        e.call("ib", "setOn");
        SensorTrace::instance().take();
    }
};

TEST_F(Sensors, ABallPassingBetweenFramesEntersOnceAndLeavesInTheNextFrame) {
    frame(0b1, "self_node");
    frame(0b0, "self_node");
    EXPECT_EQ(SensorTrace::instance().take(),
              "1 solo.entered void\n"
              "1 solo.enteredList 0\n"
              "2 solo.leaved void\n"
              "2 solo.empty void\n"
              "2 solo.leavedList 0\n");
}

TEST_F(Sensors, EntriesComeFirstThenExitsAndEmptyOnlyForTheLastBall) {
    bothOn();
    frame(0b11);    // two balls in one frame: one "entered", then each index
    frame(0b1);     // one leaves, one stays: no "empty"
    frame(0b100);   // ball 2 comes as ball 0 goes, in one frame
    frame(0b0);
    EXPECT_EQ(SensorTrace::instance().take(),
              "1 inlane.entered void\n"
              "1 inlane.enteredList 0\n"
              "1 inlane.enteredList 1\n"
              "1 ia.entered void\n"
              "1 ia.enteredList 0\n"
              "1 ia.enteredList 1\n"
              "1 ib.entered void\n"
              "1 ib.enteredList 0\n"
              "1 ib.enteredList 1\n"
              "2 inlane.leaved void\n"
              "2 inlane.leavedList 1\n"
              "2 ia.leaved void\n"
              "2 ia.leavedList 1\n"
              "2 ib.leaved void\n"
              "2 ib.leavedList 1\n"
              "3 inlane.entered void\n"
              "3 inlane.enteredList 2\n"
              "3 ia.entered void\n"
              "3 ia.enteredList 2\n"
              "3 ib.entered void\n"
              "3 ib.enteredList 2\n"
              "3 inlane.leaved void\n"
              "3 inlane.leavedList 0\n"
              "3 ia.leaved void\n"
              "3 ia.leavedList 0\n"
              "3 ib.leaved void\n"
              "3 ib.leavedList 0\n"
              "4 inlane.leaved void\n"
              "4 inlane.empty void\n"
              "4 inlane.leavedList 2\n"
              "4 ia.leaved void\n"
              "4 ia.leavedList 2\n"
              "4 ia.empty void\n"
              "4 ib.leaved void\n"
              "4 ib.leavedList 2\n"
              "4 ib.empty void\n");
}

TEST_F(Sensors, QueriesAndTheSafeBag) {
    frame(0b100100, "self_node");
    SensorTrace::instance().take();
    for (const char* f : {"getInside", "getInsideList", "getInsideListFirst", "getSafeInsideListFirst",
                          "getSafeInsideListFirst", "getSafeInsideListFirst"})
        e.call("solo", f);
    EXPECT_EQ(SensorTrace::instance().take(),
              "1 solo.inside void\n"
              "1 solo.insideList 2\n"
              "1 solo.insideList 5\n"
              "1 solo.insideList 2\n"
              "1 solo.insideList 2\n"
              "1 solo.insideList 5\n"
              "1 solo.nothingInside void\n");
    // A plain sensor has no counterpart: nothing is inside.
    e.call("plain", "getInside");
    e.call("plain", "getInsideListFirst");
    EXPECT_EQ(SensorTrace::instance().take(), "1 plain.nothingInside void\n1 plain.nothingInside void\n");
}

TEST_F(Sensors, ASensorWithoutListenersIsNotProcessedAndKeepsAnEmptyBag) {
    frame(0b1);
    frame(0b0);
    EXPECT_EQ(SensorTrace::instance().take(), "");
    EXPECT_EQ(sensor("inlane")->Bag, 0);
    // The first listener switches processing on with the balls inside in the
    // Bag and no "entered"; the last one leaving switches it off.
    frame(0b1000);
    e.call("A", "activate");
    e.call("ia", "setOn");
    EXPECT_EQ(sensor("inlane")->Bag, 0b1000);
    EXPECT_EQ(sensor("inlane")->processEnabled, 1);
    e.call("ia", "setOff");
    EXPECT_EQ(sensor("inlane")->processEnabled, 0);
    EXPECT_EQ(sensor("inlane")->Bag, 0);
}

TEST_F(Sensors, AfterAResetBallsRestingInsideEnterAgain) {
    frame(0b10, "self_node");
    e.resetPass();
    SensorTrace::instance().take();
    e.stepSensor("self_node", 0b10);
    ASSERT_NE(sensor("solo")->counterpart, nullptr);
    // A reset step clears the previous set; the ball is entering again.
    static_cast<Sensor*>(sensor("solo")->counterpart)->physics.previousMask = 0;
    e.run(1);
    EXPECT_EQ(SensorTrace::instance().take(), "2 solo.entered void\n2 solo.enteredList 1\n");
    EXPECT_EQ(sensor("solo")->Bag, 0b10);
}

TEST_F(Sensors, ListenerRoundsWalkACopy) {
    bothOn();
    // ia leaves inside its entered round: ib is still called in that round,
    // and ia is not in the leaved round of the next frame. (A signal has one
    // connection: ia's "entered" now goes to its own setOff, not its probe.)
    e.connect(e.object("ia"), GLSensorInterface::sigEntered, e.object("ia"),
              e.object("ia")->findFunction(GLStr::fromText("setOff")));
    frame(0b1);
    frame(0b0);
    std::string t = SensorTrace::instance().take();
    EXPECT_NE(t.find("1 ia.enteredList 0\n1 ib.entered void"), std::string::npos) << t;
    EXPECT_EQ(t.find("2 ia.leaved"), std::string::npos) << t;
    EXPECT_NE(t.find("2 ib.leaved"), std::string::npos) << t;
}

// A listener that drops another one during a round, or adds one.
class RoundListener : public GLSensorInterfaceBase {
public:
    GLSensor* sensor = nullptr;
    GLSensorInterfaceBase* victim = nullptr;
    GLSensorInterfaceBase* recruit = nullptr;
    bool destroyVictim = false;
    std::string* log = nullptr;
    void onSensorEntered(GLSensor*, Qd::u32 balls) override { note("entered", balls); }
    void onSensorLeaved(GLSensor*, Qd::u32 balls) override { note("leaved", balls); }
    void note(const char* what, Qd::u32 balls) {
        *log += std::string(name.text, static_cast<size_t>(name.length)) + " " + what + " " +
                std::to_string(balls) + "\n";
        if (victim) {
            if (destroyVictim)
                victim->~GLSensorInterfaceBase();
            else
                sensor->removeListener(victim);
            victim = nullptr;
        }
        if (recruit) {
            sensor->addListener(recruit);
            recruit = nullptr;
        }
    }
};

TEST_F(Sensors, RemovedListenersFinishTheRoundAddedOnesWaitAndDestroyedOnesAreSkipped) {
    std::string log;
    GLArray<RoundListener*> made;
    auto make = [&](const char* n) {
        auto* l = e.create<RoundListener>();
        GLTarget::initObject(&e, l, GLSensorInterfaceBase::getType(), 0, GLStr::fromText(n), false);
        l->log = &log;
        l->sensor = sensor("solo");
        return l;
    };
    RoundListener* a = make("a");
    RoundListener* b = make("b");
    RoundListener* c = make("c");
    RoundListener* d = make("d");
    GLSensor* s = sensor("solo");
    s->addListener(a);
    s->addListener(b);
    s->addListener(c);
    a->victim = b;    // removed during the entered round: still called in it
    a->recruit = d;   // added during the entered round: first called when leaving
    frame(0b1, "self_node");
    frame(0b0, "self_node");
    EXPECT_EQ(log, "a entered 1\nb entered 1\nc entered 1\na leaved 1\nc leaved 1\nd leaved 1\n");

    log.clear();
    a->victim = c;
    a->destroyVictim = true;  // destroyed during the round: never called again
    frame(0b1, "self_node");
    EXPECT_EQ(log, "a entered 1\nd entered 1\n");
    EXPECT_EQ(s->Listeners.count(), 2);
    for (RoundListener* l : {a, b, d})
        l->~RoundListener();
    EXPECT_EQ(s->Listeners.count(), 0);
}

TEST_F(Sensors, WireSensorTakesItsPointsAndAnyTouchFlag) {
    auto* w = dynamic_cast<GLWireSensor*>(e.object("wire"));
    ASSERT_NE(w->counterpart, nullptr);
    const Physics::WireSensor& p = static_cast<WireSensor*>(w->counterpart)->physics;
    EXPECT_EQ(p.stepCount, 38);
    EXPECT_EQ(p.latch, 1); // kvl2_mode off keeps the any-touch flag
    EXPECT_FLOAT_EQ(p.points[0].y, -0.00987f);
    EXPECT_FLOAT_EQ(p.points[1].y, -0.02f);
    EXPECT_FLOAT_EQ(p.points[2].z, 0.00094f);
    // The counterpart goes at detach and leaves the play side's lists.
    e.detachPass();
    EXPECT_EQ(w->counterpart, nullptr);
    EXPECT_EQ(e.wires.count("wire_node"), 0u);
}

// ---- Sensor interfaces

TEST_F(Sensors, InterfaceSwitchingReportsWhatIsInside) {
    frame(0b1001);
    e.call("A", "activate");
    e.call("B", "activate");
    SensorTrace::instance().take();
    iface("ib")->OnEntered = false;
    e.call("ia", "setOn");  // balls 0 and 3 reported at once
    e.call("ia", "setOn");  // nothing more
    e.call("ib", "setOn");  // OnEntered off: nothing
    EXPECT_EQ(SensorTrace::instance().take(), "1 ia.entered void\n1 ia.enteredList 0\n1 ia.enteredList 3\n");
    frame(0b1000);
    SensorTrace::instance().take();
    e.call("ib", "setOff"); // OffLeaved: the ball still inside leaves, no "empty"
    EXPECT_EQ(SensorTrace::instance().take(), "2 ib.leaved void\n2 ib.leavedList 3\n");
    EXPECT_EQ(sensor("inlane")->Listeners.count(), 1);
}

TEST_F(Sensors, SetWhileTheOwnerIsPausedIsKeptForItsContinue) {
    e.call("A", "activate");
    owner("A")->pause(false);
    frame(0b10);
    e.call("ia", "setOn");
    EXPECT_FALSE(iface("ia")->State);
    EXPECT_TRUE(iface("ia")->SavedState);
    EXPECT_EQ(sensor("inlane")->Listeners.count(), 0);
    SensorTrace::instance().take();
    owner("A")->resume();
    EXPECT_TRUE(iface("ia")->State);
    EXPECT_EQ(SensorTrace::instance().take(), "1 ia.entered void\n1 ia.enteredList 1\n");
    // A pause detaches the interface and keeps its state.
    owner("A")->pause(false);
    EXPECT_TRUE(iface("ia")->State);
    EXPECT_EQ(sensor("inlane")->Listeners.count(), 0);
    frame(0b0);
    EXPECT_EQ(SensorTrace::instance().take(), "");
}

TEST_F(Sensors, ABagEditAndItsQueriesWhateverTheState) {
    e.call("ia", "getSafeInsideFirst");
    e.callInt("ia", "removeFromBag", 2);
    e.call("ia", "getBagBits");
    e.callInt("ia", "insertToBag", 2);
    e.call("ia", "getBagBits");
    e.callInt("ia", "removeFromBag", 33);
    e.callInt("ia", "removeFromBag", 31);
    e.call("ia", "getBagBits");
    EXPECT_EQ(SensorTrace::instance().take(), "0 ia.bagBits 4\n0 ia.bagBits 0\n0 ia.bagBits -2147483646\n");
    // An interface that is off still takes a ball out of the shared Bag.
    e.call("ia", "getSafeInsideFirst");
    EXPECT_EQ(sensor("inlane")->Bag, static_cast<Qd::s32>(0x80000000u));
    EXPECT_EQ(SensorTrace::instance().take(), "");
}

TEST_F(Sensors, InterfaceQueriesOnlyWhileOn) {
    frame(0b110);
    for (const char* f : {"getInside", "getInsideBits", "getInsideFirst"})
        e.call("ia", f);
    e.callInt("ia", "isBallInside", 1);
    EXPECT_EQ(SensorTrace::instance().take(), "");
    e.call("A", "activate");
    e.call("ia", "setOn");
    SensorTrace::instance().take();
    for (const char* f : {"getInside", "getInsideBits", "getInsideFirst"})
        e.call("ia", f);
    e.callInt("ia", "isBallInside", 1);
    e.callInt("ia", "isBallInside", 32);
    EXPECT_EQ(SensorTrace::instance().take(),
              "1 ia.inside void\n1 ia.insideBits 6\n1 ia.insideFirst 1\n1 ia.ballInside true\n"
              "1 ia.ballInside false\n");
}

TEST_F(Sensors, AReleaseDetachesAndSwitchesOff) {
    bothOn();
    e.call("A", "deactivate");
    EXPECT_FALSE(iface("ia")->State);
    EXPECT_EQ(sensor("inlane")->Listeners.count(), 1);
    frame(0b1);
    EXPECT_EQ(SensorTrace::instance().take().find("ia."), std::string::npos);
}

TEST_F(Sensors, SnapshotRestoresBagListenersAndStatesButNotTheBagInHotSeat) {
    bothOn();
    frame(0b101);
    SensorTestEngine other;
    other.nodes = e.nodes;
    other.addBalls(6);
    ASSERT_TRUE(other.load("sensors.py"));
    other.stepSensor("inlane_node", 0b101); // the physics state comes back with the table's
    ASSERT_TRUE(copyLogicState(e, other));
    auto* s = dynamic_cast<GLSensor*>(other.object("inlane"));
    EXPECT_EQ(s->Bag, 0b101);
    ASSERT_EQ(s->Listeners.count(), 2);
    EXPECT_EQ(s->Listeners[0], other.object("ia"));
    EXPECT_TRUE(dynamic_cast<GLSensorInterface*>(other.object("ib"))->State);
    EXPECT_EQ(s->processEnabled, 1);

    SensorTestEngine third;
    third.nodes = e.nodes;
    third.addBalls(6);
    ASSERT_TRUE(third.load("sensors.py"));
    e.hotseat = third.hotseat = true;
    ASSERT_TRUE(copyLogicState(e, third));
    EXPECT_EQ(dynamic_cast<GLSensor*>(third.object("inlane"))->Bag, 0);
    EXPECT_EQ(dynamic_cast<GLSensor*>(third.object("inlane"))->Listeners.count(), 2);
}

// A table snapshot holds the Bag: switching processing back on after the read
// must not count it anew from the balls inside, even when they are the same.
TEST_F(Sensors, SnapshotKeepsABagThatDiffersFromTheBallsInside) {
    bothOn();
    frame(0b101);
    e.call("ia", "getSafeInsideFirst");
    ASSERT_EQ(sensor("inlane")->Bag, 0b100);
    SensorTestEngine other;
    other.nodes = e.nodes;
    other.addBalls(6);
    ASSERT_TRUE(other.load("sensors.py"));
    other.stepSensor("inlane_node", 0b101);
    ASSERT_TRUE(copyLogicState(e, other));
    auto* s = dynamic_cast<GLSensor*>(other.object("inlane"));
    EXPECT_EQ(s->processEnabled, 1);
    EXPECT_EQ(s->Bag, 0b100);
}

} // namespace

namespace {
// Every description of the suite: a state the logic reached itself saves,
// restores and saves the same record, in both byte orders.
TEST(SensorSnapshots, SelfMadeStatesRoundTrip) {
    for (const char* fixture : {"sensors.py", "ramp.py", "watchdog.py", "spinner.py", "mechanism.py", "plan.py",
                                "controller.py"}) {
        for (Qd::u8 order : {0, 2}) {
            SCOPED_TRACE(std::string(fixture) + " order " + std::to_string(order));
            SensorTestEngine e;
            e.nodes = {"inlane_node", "self_node", "wire_node", "head_node", "tail_node", "off_node", "aura_node",
                       "hole_node", "flap_node"};
            e.addBalls(4);
            e.animations["door"] = clipAnimation(10.0f, {{"closed", 0, 10}, {"open", 10, 20}, {"half", 20, 25}, {"c3", 25, 30}});
            ASSERT_TRUE(e.load(fixture));
            for (const char* owner : {"A", "B", "mode", "hand"})
                e.call(owner, "activate");
            for (const char* o : {"ia", "ib", "ramp", "ng", "turns"})
                e.call(o, "setOn");
            e.callInt("ctl", "enterState", 2);
            e.callInt("plan", "enterState", 2);
            for (int f = 0; f < 6; ++f) {
                for (const char* n : {"inlane_node", "self_node", "wire_node", "head_node", "tail_node", "aura_node"})
                    e.stepSensor(n, (0x5A5Au >> f) & 0xF);
                e.run(1, 0.1f);
            }
            std::vector<Qd::u8> first(1 << 16), second(1 << 16);
            auto save = [&](std::vector<Qd::u8>& out) {
                DataBufferStream s;
                s.openRaw(out.data(), static_cast<Qd::u32>(out.size()));
                s.byteOrder = order;
                EXPECT_TRUE(e.saveLogicState(s));
                out.resize(s.position);
            };
            save(first);
            std::vector<std::string> before;
            for (Qd::s32 i = 0; i < e.objectCount(); ++i)
                before.push_back(e.objectAt(i)->toText());
            DataBufferStream in;
            in.openRaw(first.data(), static_cast<Qd::u32>(first.size()));
            in.byteOrder = order;
            ASSERT_TRUE(e.restoreLogicState(in));
            save(second);
            for (Qd::s32 i = 0; i < e.objectCount() && i < static_cast<Qd::s32>(before.size()); ++i)
                EXPECT_EQ(before[static_cast<size_t>(i)], e.objectAt(i)->toText());
            EXPECT_EQ(first, second);
        }
    }
}
} // namespace
