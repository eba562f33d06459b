/*
 * Loads small scripted tables and drives a flipper by name, then compares three things: the trace
 * written by connected probes, the fields of the physics body, and the motion of a ball. Commands
 * go through the script functions, while tilt hooks and properties are used directly on the
 * object. The last test treats a ball shooter the same way and adds a save and restore of the
 * logic state. The trace is one shared instance, so a test that checks it in stages clears its
 * text in between.
 */
#include "tests/elements/flipper_kicker_support.h"

#include "physics/flipper.h"
#include "table/elements/arm.h"
#include "table/elements/collider.h"
#include "table/elements/test_shooter.h"

#include <gtest/gtest.h>

namespace {

using physics_test::matrixOf;

// A left flipper at the origin: its arm along +x, the hinge axis up, so a
// rising arm sweeps towards -z (up the playfield).
const char* const FlipperLogic = R"(    a = create(0, "flipper")
    p = create(1, "on")
    q = create(1, "off")
    a.geometry = "LeftFlipper"
    a.connect(PowerOn__, p, v)
    a.connect(PowerOff__, q, v)
)";

// The node's local y maps to world -z and its local z to world up, so the box is an arm 0.07 long,
// 0.016 thick along z and 0.03 high.
struct FlipperTable : ElemEngine {
    FlipperTable() {
        addBoxNode("LeftFlipper", matrixOf({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 0}), {0.0f, -0.008f, 0.0f},
                   {0.07f, 0.008f, 0.03f});
        EXPECT_TRUE(load(elemDescription({"Arm", "ElemProbe"}, FlipperLogic)));
    }
    GLArm& arm() { return object<GLArm>("flipper"); }
};

TEST(Elem1Flipper, PowerCommandsSignalOnlyOnAChangeAndOnlyWhileEnabled) {
    FlipperTable t;
    ASSERT_NE(t.arm().body, nullptr);
    EXPECT_TRUE(t.arm().Enabled) << "the start and reset passes enable it";
    t.call("flipper", "PowerOn");
    // A repeated command is no change: the trace below holds a single "on".
    t.call("flipper", "PowerOn");
    EXPECT_EQ(t.arm().body->hold, 1);
    // setPower(false) already lowers the level, so the PowerOff after it finds nothing to change
    // and the trace has one "off".
    t.callBool("flipper", "setPower", false);
    t.call("flipper", "PowerOff");
    EXPECT_EQ(ElemTrace::instance().text, "0 on void\n0 off void\n");
    EXPECT_EQ(t.arm().body->hold, 0);
    EXPECT_EQ(t.arm().body->stroke, 1) << "a stroke under way is not cut short";

    // Tilted with moveUpOnTilt: raised, deaf to commands, lowered silently by the reset.
    ElemTrace::instance().text.clear();
    t.arm().moveUpOnTilt = true;
    t.arm().onTilt();
    EXPECT_EQ(t.arm().body->hold, 1);
    // Both commands are ignored while tilted: PowerOff does not drop the raised arm and setPower
    // adds no signal.
    t.call("flipper", "PowerOff");
    t.callBool("flipper", "setPower", true);
    EXPECT_EQ(t.arm().body->hold, 1);
    t.arm().onTiltReset();
    EXPECT_EQ(t.arm().body->hold, 0);
    t.arm().Enabled = false;
    t.callBool("flipper", "forceSetPower", true);
    EXPECT_EQ(t.arm().body->hold, 1) << "forceSetPower ignores Enabled";
    // The text was cleared before the tilt, so this covers the raise, the ignored commands, the
    // lowering and the forced power.
    EXPECT_EQ(ElemTrace::instance().text, "");
    t.resetPass();
    EXPECT_TRUE(t.arm().Enabled);
    EXPECT_EQ(t.arm().powerLevel, 0.0f);
}

TEST(Elem1Flipper, TheSignalHandlerRunsBeforeTheLevelChanges) {
    ElemEngine t;
    ASSERT_TRUE(t.load(elemDescription({"Arm", "ElemProbe"}, R"(    a = create(0, "flipper")
    p = create(1, "on")
    q = create(1, "off")
    a.connect(PowerOn__, p, level)
    a.connect(PowerOff__, q, level)
)")));
    // The probes receive the flipper's level as it is when the signal goes out: still 0 for "on"
    // and still 1 for "off".
    t.call("flipper", "PowerOn");
    t.call("flipper", "PowerOff");
    EXPECT_EQ(ElemTrace::instance().text, "0 on level 0\n0 off level 1\n");
}

TEST(Elem1Flipper, HalfLevelIsUnpoweredAndLevelsWithoutABodyAreKept) {
    FlipperTable t;
    // The return value tells whether the level counts as powered. The limit is strict: 0.5 is
    // still unpowered, 0.50001 is powered.
    EXPECT_FALSE(t.arm().setPowerLevel(0.5f));
    EXPECT_EQ(t.arm().body->hold, 0);
    EXPECT_TRUE(t.arm().setPowerLevel(0.50001f));
    // A flipper whose node is missing keeps working as logic.
    ElemEngine bare;
    // No box node was added to this engine, so the geometry name finds nothing and the body stays
    // null.
    ASSERT_TRUE(bare.load(elemDescription({"Arm", "ElemProbe"}, FlipperLogic)));
    GLArm& a = bare.object<GLArm>("flipper");
    EXPECT_EQ(a.body, nullptr);
    bare.call("flipper", "PowerOn");
    EXPECT_EQ(a.powerLevel, 1.0f);
    EXPECT_EQ(ElemTrace::instance().text, "0 on void\n");
}

TEST(Elem1Flipper, APulseSwingsTheArmUpAndHitsTheBallUpThePlayfield) {
    FlipperTable t;
    // At rest just above the arm's far half.
    Physics::Ball& ball = t.addBall({0.05f, 0.0135f, -0.0225f});
    t.frames(2);
    t.call("flipper", "PowerOn");
    t.call("flipper", "PowerOff"); // the same frame: the stroke still runs to the top
    // Up the playfield is -z, so the highest speed is the smallest z velocity. It is sampled after
    // each frame because the ball may slow down again before the loop ends.
    float fastest = 0.0f;
    for (int i = 0; i < 30; ++i) {
        t.frames(1);
        fastest = std::min(fastest, ball.velocity.z);
    }
    EXPECT_LT(fastest, -1.0f) << "the ball leaves up the playfield";
    EXPECT_TRUE(std::isfinite(ball.position.z));
    EXPECT_LT(ball.position.z, -0.05f);
}

TEST(Elem1Flipper, ChangedPropertiesAfterAttachDoNotReachTheBody) {
    FlipperTable t;
    // The body takes its limit when it is attached. Writing the property later changes only the
    // object, so the two may differ from here on.
    float limit = t.arm().body->angleLimit;
    t.arm().angle = 0.2f;
    t.arm().accelerationUp = 1.0f;
    EXPECT_EQ(t.arm().body->angleLimit, limit);
    EXPECT_EQ(t.arm().body->registrationThreshold, 0.0f);
}

TEST(Elem1Flipper, OnlyTiltableTypesAreFoundAsTiltable) {
    ElemEngine t;
    t.addBoxNode("w", physics_test::translation({0, 0, 0}), {0, 0, 0}, {0.01f, 0.01f, 0.01f});
    ASSERT_TRUE(t.load(elemDescription({"Arm", "Collider"}, "    a = create(0, \"a\")\n    c = create(1, \"c\")\n")));
    EXPECT_NE(glCastInterface<Tiltable>(t.named("a")), nullptr);
    EXPECT_EQ(glCastInterface<Tiltable>(t.named("c")), nullptr);
    EXPECT_EQ(t.named("a")->type->interfaces.count(), 1);
}

TEST(Elem1TestShooter, DoesNothingAndKeepsItsSettingsThroughASnapshot) {
    ElemEngine t;
    ASSERT_TRUE(t.load(elemDescription({"TestBallShooter", "Arm"}, R"(    s = create(0, "rig")
    a = create(1, "flipper")
    s.arm = a
    s.Pos_X = 0.25
    s.ball_idx = 3
    s.test_xbox36_key_sequence_ABXYUDLR = "AB"
    s.disablePhysics = FALSE
)")));
    auto& rig = t.object<TestBallShooter>("rig");
    // The functions must exist and be callable, yet have no effect: even enableProcess leaves
    // processEnabled at 0.
    for (const char* f : {"fullTest", "test", "inc", "dec", "enableProcess"})
        t.call("rig", f);
    EXPECT_EQ(rig.processEnabled, 0);
    EXPECT_EQ(rig.listedIn, nullptr) << "never joins its list";
    EXPECT_EQ(rig.arm, &t.object<GLArm>("flipper"));
    std::vector<Qd::u8> bytes(4096);
    DataBufferStream out;
    out.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    ASSERT_TRUE(t.saveLogicState(out));
    // Overwrite the saved values first, so that the checks below can pass only if the restore
    // really writes them.
    rig.Pos_X = 9.0f;
    rig.ball_idx = 0;
    rig.testKeys.assignText("x");
    DataBufferStream in;
    // The reader gets only the bytes written, not the whole 4096, so reading past the saved state
    // would run out of data.
    in.openRaw(bytes.data(), out.position);
    ASSERT_TRUE(t.restoreLogicState(in));
    EXPECT_EQ(rig.Pos_X, 0.25f);
    EXPECT_EQ(rig.ball_idx, 3);
    EXPECT_TRUE(rig.testKeys.equalsText("AB"));
    EXPECT_FALSE(rig.disablePhysics);
    EXPECT_EQ(ElemTrace::instance().text, "");
}

} // namespace
