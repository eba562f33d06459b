// Spinners: the parameters reaching the body, reset, and the two interfaces'
// traces for scripted flap angles and turn counts.
#include "tests/sensors/sensor_test_support.h"

#include "logic/blocks/resource_owner.h"
#include "table/sensors/spinner.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh engine with the fixture loaded and probes on "turns" and "ng". The nodes
// are named first, because attachBodyToNode() refuses a name it does not know.
struct Spinners : ::testing::Test {
    SensorTestEngine e;
    void SetUp() override {
        e.nodes = {"flap_node"};
        ASSERT_TRUE(e.load("spinner.py"));
        e.traceAll("turns");
        e.traceAll("ng");
    }
    GLSpinner* spin(const char* n = "spin") { return dynamic_cast<GLSpinner*>(e.object(n)); }
    Physics::Spinner& body() { return *spin()->body; }
    GLResourceOwner* mode() { return dynamic_cast<GLResourceOwner*>(e.object("mode")); }
    SpinnerInterfaceNG* ng() { return dynamic_cast<SpinnerInterfaceNG*>(e.object("ng")); }
    // The flap at a fraction of a turn for the next frame.
    void frameAt(float turns) {
        // The angle is set before the frame runs, so one call is one step: the logic sees the
        // difference from the angle of the frame before.
        body().setRotation(turns);
        e.run(1);
    }
};

TEST_F(Spinners, DefaultsReachTheBodyAndOnlySetMembersOfTheSize) {
    const Physics::Spinner& b = body();
    EXPECT_FLOAT_EQ(b.mass, 0.01f);
    EXPECT_FLOAT_EQ(b.inverseMomentOfInertia, 20000.0f);
    EXPECT_FLOAT_EQ(b.centreOfMass, 0.005f);
    EXPECT_FLOAT_EQ(b.friction[0], 1.5f);
    EXPECT_FLOAT_EQ(b.friction[1], 0.0f);
    EXPECT_FLOAT_EQ(b.friction[2], 0.015f);
    EXPECT_FLOAT_EQ(b.registrationThreshold, 0.02f);
    EXPECT_EQ(e.bodies.size(), 2u);
    EXPECT_EQ(e.responsive.size(), 2u);
    // Spring 2 set with an unset strength: copied as it stands, not enabled.
    EXPECT_EQ(b.springs[2].angle, 0.0f);
    EXPECT_EQ(b.springs[2].strength, -3.4028235e38f);
    EXPECT_EQ(b.springs[1].angle, 0.0f);
    EXPECT_EQ(b.limits[1].angle, 1.5f);
    EXPECT_EQ(b.limits[1].bounce, 0.5f);
    EXPECT_EQ(b.enableMask, 0u);
    // Size 4: limit 5 is not handed over, limit 3 is.
    const Physics::Spinner& s = *spin("small")->body;
    EXPECT_EQ(spin("small")->instanceSize, 4);
    EXPECT_EQ(s.limits[5].angle, 0.0f);
    EXPECT_EQ(s.limits[3].angle, 2.0f);
}

TEST_F(Spinners, NumberedMembersAreZeroFilledAndListedTogether) {
    const GLTypeDescriptor* t = spin()->type;
    std::string order;
    // The filter keeps only number 3, so the text shows the order of the four kinds within one
    // number.
    for (const GLPropertyDescriptor& p : t->properties)
        if (p.elementIndex == 3)
            order += std::string(p.name.text, static_cast<size_t>(p.name.length)) + " ";
    EXPECT_EQ(order, "SpringAngle_03 SpringStrength_03 LimitAngle_03 LimitBounce_03 ");
    EXPECT_EQ(spin()->findProperty(GLStr::fromText("LimitBounce_07")) >= 0, true);
}

TEST_F(Spinners, FrictionFunctionsAndReset) {
    e.callFloat("spin", "setFriction1", 0.2f);
    EXPECT_FLOAT_EQ(body().friction[1], 0.2f);
    EXPECT_FLOAT_EQ(spin()->friction1, 0.2f);
    EXPECT_FLOAT_EQ(body().friction[0], 1.5f);
    // Gives the reset something to clear: switches and speed go, while the angle 0.25 and the
    // spring settings stay.
    body().enableSpring(2);
    body().enableLimit1(1);
    body().angularVelocity = Physics::Point3_float(3.0f, 0.0f, 0.0f);
    body().setRotation(0.25f);
    e.resetPass();
    EXPECT_EQ(body().enableMask, 0u);
    EXPECT_EQ(body().angularVelocity.x, 0.0f);
    EXPECT_NEAR(body().getRotation(), 0.25f, 1e-5f);
    EXPECT_EQ(body().springs[2].angle, 0.0f);
}

TEST_F(Spinners, TurnCounterReportsNewTurnsOnlyWhileTheOwnerRuns) {
    e.call("mode", "activate");
    e.call("turns", "setOn");
    body().passCounter = 3;
    e.run(1);
    e.run(1);
    EXPECT_EQ(SensorTrace::instance().take(), "1 turns.rotate 3\n");
    // Turns made while paused are not reported later: the counter goes from 3 to 5 for frame 3,
    // frame 4 after the resume reports nothing, and frame 5 reports 6 - 5 = 1.
    mode()->pause(false);
    body().passCounter = 5;
    e.run(1);
    mode()->resume();
    e.run(1);
    body().passCounter = 6;
    e.run(1);
    EXPECT_EQ(SensorTrace::instance().take(), "5 turns.rotate 1\n");
    // Paused, "set" only records the wanted state.
    mode()->pause(false);
    e.call("turns", "setOff");
    mode()->resume();
    body().passCounter = 9;
    e.run(1);
    EXPECT_EQ(SensorTrace::instance().take(), "");
    // getRotation answers at once, even switched off, so it carries the number of the last frame
    // run, 6. The 24 characters compared end before the value.
    e.call("turns", "getRotation");
    EXPECT_EQ(SensorTrace::instance().take().substr(0, 24), "6 turns.RotationPosition");
}

TEST_F(Spinners, StartTurnaroundAndStop) {
    e.call("mode", "activate");
    body().setRotation(0.0f);
    e.call("ng", "setOn");
    frameAt(0.005f);   // below the start threshold: nothing
    frameAt(0.025f);   // 0.02: starts forward
    // 0.025 - 0.005 = 0.02, so the frame below the threshold still moved the angle that the next
    // difference is taken from.
    EXPECT_FLOAT_EQ(ng()->MaxDelta, 0.02f);
    frameAt(0.325f);
    frameAt(0.625f);
    frameAt(0.925f);
    // 0.225 - 0.925 is -0.7, read as +0.3 across the wrap. The steps since the start now add up to
    // 0.02 + 4 * 0.3 = 1.22, past one turn, where frame 5 had only 0.92.
    frameAt(0.225f);   // wraps: the fourth 0.3 completes a turn
    frameAt(0.2255f);  // still: stops with the top speed
    frameAt(0.2255f);  // nothing more
    EXPECT_EQ(SensorTrace::instance().take(),
              "2 ng.RotationStartForward void\n"
              "6 ng.TurnAround void\n"
              "7 ng.RotationStopped void\n"
              "7 ng.RotationStoppedWithSpeed 0.3000001\n");
    EXPECT_EQ(ng()->SummaRotation, 0.0f);
    EXPECT_EQ(ng()->LastDelta, 0.0f);
    // Backward, with the angle reported every frame it moves.
    ng()->autoAngleReport = true;
    // The step is 0.2 - 0.2255 = -0.0255, far enough to start backward. Only the beginning of the
    // angle's text is compared, so its last digits are free.
    frameAt(0.2f);
    std::string t = SensorTrace::instance().take();
    EXPECT_EQ(t.substr(0, t.find('\n')), "9 ng.RotationStartBackward void");
    EXPECT_NE(t.find("9 ng.Angle 0.2"), std::string::npos);
}

TEST_F(Spinners, SlowMotionScalesBothThresholds) {
    e.call("mode", "activate");
    e.call("ng", "setOn");
    e.timeScale = 0.1f;
    frameAt(0.0015f); // above 0.001: starts
    frameAt(0.00155f); // 0.00005, below 0.0001: stops
    EXPECT_EQ(SensorTrace::instance().take(),
              "1 ng.RotationStartForward void\n2 ng.RotationStopped void\n2 ng.RotationStoppedWithSpeed 0.0014999999\n");
}

TEST_F(Spinners, SwitchesReachTheBodyWhileTheOwnerRuns) {
    e.call("mode", "activate");
    e.callInt("ng", "enableLimit1", 2);
    // Spring n is bit n in the mask, while side 1 of limit 2 is bit 13.
    EXPECT_NE(body().enableMask & (1u << (9 + 4)), 0u);
    mode()->pause(false);
    // While the owner is paused the interface only records the switch; setOn after the resume
    // hands it to the body.
    e.callInt("ng", "enableSpring", 3);
    EXPECT_TRUE(ng()->SpringEnable[3]);
    EXPECT_EQ(body().enableMask & (1u << 3), 0u);
    mode()->resume();
    e.call("ng", "setOn");
    EXPECT_NE(body().enableMask & (1u << 3), 0u);
    e.call("ng", "setOff");
    EXPECT_NE(body().enableMask & (1u << 3), 0u); // "set" false leaves them
    // Numbers outside the eight members are refused.
    e.callInt("ng", "enableSpring", 8);
    e.callInt("ng", "disableLimit0", -1);
    EXPECT_EQ(ng()->rangeLogged, 1);
    e.resetPass();
    EXPECT_EQ(body().enableMask, 0u);
    // The interface returns to its start state, switched off.
    EXPECT_FALSE(ng()->SpringEnable[3]);
    EXPECT_FALSE(ng()->LimitEnable1[2]);
    EXPECT_EQ(ng()->processEnabled, 0);
}

TEST_F(Spinners, GetAngleAndContactsComeFirst) {
    e.call("mode", "activate");
    body().setRotation(0.3f);
    e.call("ng", "setOn");
    e.call("ng", "getAngle");
    Physics::Ball b0, b1;
    b0.bitMask = 1;
    b1.bitMask = 2;
    Physics::Contact c0, c1;
    c0.ball = &b0;
    c1.ball = &b1;
    body().contacts.append(c0);
    body().contacts.append(c1);
    frameAt(0.35f);
    // The contacts point at balls local to this test, and the fixture outlives them, so they have
    // to go before the test body ends.
    body().contacts.clear();
    // The getAngle line has frame 0 because no frame has run yet. Masks 1 and 2 appear as balls 0
    // and 1.
    EXPECT_EQ(SensorTrace::instance().take(),
              "0 ng.Angle 0.3\n1 ng.Contact ball 0\n1 ng.Contact ball 1\n1 ng.RotationStartForward void\n");
}

TEST_F(Spinners, ALateSnapshotPassReappliesTheSwitches) {
    e.call("mode", "activate");
    e.call("ng", "setOn");
    e.callInt("ng", "enableSpring", 1);
    // The late pass is asked for by the recorded on/off state.
    ng()->LastProcessEnabled = true;
    SensorTestEngine other;
    other.nodes = e.nodes;
    ASSERT_TRUE(other.load("spinner.py"));
    // The second engine gets no setOn or enableSpring call, so spring 1 can only come from the
    // restored state.
    other.call("mode", "activate");
    ASSERT_TRUE(copyLogicState(e, other));
    auto* s = dynamic_cast<GLSpinner*>(other.object("spin"));
    EXPECT_NE(s->body->enableMask & (1u << 1), 0u);
    EXPECT_EQ(dynamic_cast<SpinnerInterfaceNG*>(other.object("ng"))->restoreOrder, 42);
}

} // namespace
