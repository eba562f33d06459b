// A table logic root over the headless play table: a flipper, a bumper and
// a sensor of the program's own types on their nodes, one ball rolled into
// each, and the signals they send; the bumper's hit clip runs out and its
// listener hears of it through the table's list.
#include "tests/scene/scene_test_support.h"

#include "table/elements/arm.h"
#include "table/elements/bumper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The balls below are aimed by these coordinates: the flipper at x -0.068, z 0.452, the bumper at
// x 0.1, z -0.2 and the gate at x 0.2, z 0. Moving a node means moving the ball of its test as
// well.
const char* const Nodes = "node Flipper -0.068 0.0 0.452 25 hinge-up\n"
                          "box 0.0 0.0 0.05 0.0 0.012 0.03 6 Rubber\n"
                          "end\n"
                          "node Bumper 0.1 0.0 -0.2 0\n"
                          "post 0.0 0.0 0.027 0.04 24 SuperRubber\n"
                          "end\n"
                          "node Gate 0.2 0.0 0.0\n"
                          "cell 0.005\n"
                          "wall -0.04 0.0 0.04 0.0 0.03 2 Plastic\n"
                          "end\n";

// The first argument of create() is a position in the type table, counted from 0, so create(3,
// ...) makes a SceneProbe. Reordering the table changes what every create() builds. The Animation
// and Clipname strings have to match the names in bumperAnimation().
const char* const Description = "bd = \"SceneTest\"\n"
                                "def build():\n"
                                "    setupTypeTable([\n"
                                "        \"Arm\",\n"
                                "        \"Bumper\",\n"
                                "        \"PolySensor\",\n"
                                "        \"SceneProbe\",\n"
                                "        \"StickBarrier\",\n"
                                "        \"BallManager\",\n"
                                "    ])\n"
                                "    stuck = create(4, \"Stuck\")\n"
                                "    game = create(5, \"Game\")\n"
                                "    flipper = create(0, \"flipper\")\n"
                                "    bumper = create(1, \"bumper\")\n"
                                "    gate = create(2, \"gate\")\n"
                                "    powerOn = create(3, \"powerOn\")\n"
                                "    hit = create(3, \"hit\")\n"
                                "    entered = create(3, \"entered\")\n"
                                "    leaved = create(3, \"leaved\")\n"
                                "    flipper.geometry = \"Flipper\"\n"
                                "    bumper.geometry = \"Bumper\"\n"
                                "    bumper.velocity = 0.1\n"
                                "    bumper.strength = 0.8\n"
                                "    bumper.randomness = 0.0\n"
                                "    bumper.Animation = \"bumper_anim\"\n"
                                "    bumper.Clipname = \"kick\"\n"
                                "    bumper.processEnabled = TRUE\n"
                                "    gate.Geometry = \"Gate\"\n"
                                "    gate.processEnabled = TRUE\n"
                                "    flipper.connect(PowerOn__, powerOn, v)\n"
                                "    bumper.connect(hit, hit, v)\n"
                                "    gate.connect(enteredList, entered, i)\n"
                                "    gate.connect(leavedList, leaved, i)\n"
                                "    return\n";

// The bumper's animation: one clip of a fifth of a second.
std::vector<SceneAnimation> bumperAnimation() {
    SceneAnimation a;
    a.name = "bumper_anim";
    a.frameRate = 30.0f;
    a.clips.push_back({"idle", 0.0f, 0.0f});
    // Frames 0 to 6 at 30 frames a second give 0.2 s. Being second in the list makes this clip
    // index 1, the number expected later as finishedClip.
    a.clips.push_back({"kick", 0.0f, 6.0f});
    return {a};
}

float speed(const Physics::Ball& b) { return std::sqrt(b.velocity.lengthSquared()); }

TEST(HeadlessTable, EveryElementFindsItsNodeBodyAndAnimation) {
    SceneTable t(Nodes, Description, bumperAnimation());
    ASSERT_TRUE(t.error.empty()) << t.error;
    EXPECT_NE(dynamic_cast<GLArm*>(t.object("flipper"))->body, nullptr);
    auto* bumper = dynamic_cast<GLBumper*>(t.object("bumper"));
    ASSERT_NE(bumper->body, nullptr);
    // Compares addresses: the bumper must hold the play table's own player, not another one for
    // the same animation.
    EXPECT_EQ(bumper->animationPlayer, &t.play->player(0));
    EXPECT_EQ(t.play->playerCount(), 1);
    // The sensor's counterpart is listed in the world with the node's shape.
    ASSERT_EQ(t.play->world.meshSensors().count(), 1);
    // The sensor refers to the node's shape itself and not to a copy, hence the comparison of
    // pointers.
    EXPECT_EQ(t.play->world.meshSensors()[0]->shape, t.play->nodes().find("Gate")->shape.get());
}

// A ball rolled down onto the flipper lies on it; a press sends it up.
TEST(HeadlessTable, TheFlipperSignalsItsPowerAndHitsTheBallUp) {
    SceneTable t(Nodes, Description, bumperAnimation());
    ASSERT_TRUE(t.error.empty()) << t.error;
    // Released at rest a little above the flipper. Down the table is +z, so the ball rolls from
    // 0.42 towards the flipper at 0.452.
    Physics::Ball& ball = *t.addBall({-0.0457f, 0.0135f, 0.42f}, {});
    t.frames(80);
    EXPECT_GT(ball.position.z, 0.435f) << "the ball came to lie on the flipper";
    EXPECT_LT(ball.position.z, 0.45f);
    const bool on = true;
    // The argument is passed by address, so it is a named variable that lives through the call.
    t.call("flipper", "setPower", &on);
    float fastestUp = 0.0f;
    for (int f = 0; f < 60; ++f) {
        // Single steps, so that the peak speed isn't missed between samples. Up the table is -z,
        // so the fastest upward speed is the smallest z velocity.
        t.frames(1);
        fastestUp = std::min(fastestUp, ball.velocity.z);
    }
    EXPECT_EQ(SceneProbe::trace(), "powerOn\n");
    EXPECT_LT(fastestUp, -1.0f);
}

TEST(HeadlessTable, TheBumperKicksSignalsAndItsClipRunsOut) {
    SceneTable t(Nodes, Description, bumperAnimation());
    ASSERT_TRUE(t.error.empty()) << t.error;
    // A listener of the bumper's player, keyed as the mechanisms key theirs.
    struct Listener : GLAnimFinishedTarget {
        int heard = 0;
        bool wantsNotification() override { return true; }
        // Counts the calls instead of setting a flag, so a clip reported twice would show.
        void notifyFinished(Qd::s32) override { ++heard; }
    } listener;
    // The player's address serves twice: as the listener's key and to recognise this player among
    // the finished animations.
    const MechanismClipPlayer* record = &t.play->player(0);
    t.table->mechaList().insert(MechaListKey{record, 0}, &listener);

    // Starts 0.1 from the bumper's centre and heads straight for it at speed 1.
    Physics::Ball& ball = *t.addBall({0.1f, 0.0135f, -0.10f}, {0.0f, 0.0f, -1.0f});
    float fastest = 0.0f;
    int hitFrame = -1, finishedFrame = -1;
    for (int f = 0; f < 120; ++f) {
        t.frames(1);
        // The ball arrives at a speed of about 1, so a peak above 1.2 has to come from the kick.
        fastest = std::max(fastest, speed(ball));
        if (hitFrame < 0 && !SceneProbe::trace().empty())
            hitFrame = f;
        // The list is searched after every step and the first match is kept, so finishedFrame is
        // the step in which the clip ended.
        for (const void* finished : t.play->finishedAnimations)
            if (finished == record && finishedFrame < 0)
                finishedFrame = f;
    }
    EXPECT_EQ(SceneProbe::trace(), "hit\n") << "one hit: the clip still plays when the ball leaves";
    EXPECT_GT(fastest, 1.2f) << "kicked";
    // Guards the difference below: with no hit, hitFrame would still be -1 and the subtraction
    // would mean nothing.
    ASSERT_GE(hitFrame, 0);
    // The clip lasts 0.2 s: 48 steps of 1/240 s after the hit started it.
    EXPECT_NEAR(finishedFrame - hitFrame, 48, 1);
    EXPECT_EQ(listener.heard, 1);
    EXPECT_FALSE(t.play->player(0).playing);
    EXPECT_EQ(t.play->player(0).finishedClip, 1);
}

TEST(HeadlessTable, TheSensorTellsTheBallComingAndGoing) {
    SceneTable t(Nodes, Description, bumperAnimation());
    ASSERT_TRUE(t.error.empty()) << t.error;
    t.addBall({-0.2f, 0.0135f, 0.3f}, {}); // a second ball elsewhere: the gate's is ball 1
    // Starts 0.05 before the gate's sheet at z = 0. At speed 1, 60 steps of 1/240 s cover roughly
    // 0.25, enough to enter and leave it again.
    Physics::Ball& ball = *t.addBall({0.2f, 0.0135f, 0.05f}, {0.0f, 0.0f, -1.0f});
    t.frames(60);
    EXPECT_LT(ball.position.z, -0.03f) << "through the sheet: sensors do not collide";
    // One signal each way and in this order; the number is the ball's index, sent through the
    // connections marked i.
    EXPECT_EQ(SceneProbe::trace(), "entered 1\nleaved 1\n");
}

} // namespace
