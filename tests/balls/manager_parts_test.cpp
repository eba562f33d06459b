// The ball manager's query interface, the ball-out notifiers' order, the
// score display set-up, the ball-against-ball parameters and the aim
// corrector.
#include "tests/balls/balls_support.h"

#include "logic/blocks/resource_owner.h"
#include "physics/world.h"
#include "table/balls/ball_effects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The number in each create call is the one-based place of the type in the list above it:
// create(5, ...) makes a Ballout, create(13, ...) a Ball. Insert a type in the middle and the
// later numbers shift, so new types belong at the end. Tests append their own lines through extra,
// which comes last and can therefore refer to bm and the other objects.
std::string logic(const std::string& extra = "") {
    return ballLogic({"BallManager", "PlungerLauncher", "BallSaverNG", "BallManagerInterface", "Ballout",
                      "OwnedBallout", "BalloutBase", "ResourceOwner", "Cast_VOID_INT", "Cast_INT_VOID",
                      "Cast_BOOL_VOID", "Cast_FLOAT_VOID", "Ball", "ScoreDisplaySetup", "BallCollisionParameters",
                      "Porszivo"},
                     R"(    bm = create(1, "bm")
    l = create(2, "l")
    ng = create(3, "ng")
    bmi = create(4, "bmi")
    hi = create(5, "hi")
    lo = create(5, "lo")
    owned = create(6, "owned")
    base = create(7, "base")
    mode = create(8, "mode")
    sv = create(9, "sv")
    si = create(10, "si")
    sb = create(11, "sb")
    sf = create(12, "sf")
    b0 = create(13, "b0")
    hi.Priority = 10
    lo.Priority = 5
    mode.priority = 7
    owned.owner = mode
    hi.connect(ballout, sv, cast)
    lo.connect(ballout, sv, cast)
    owned.connect(Ballout, sv, cast)
    bmi.connect(PlayerScore, si, cast)
    bmi.connect(lastPlayer, sb, cast)
    bmi.connect(HotSeatGame, sb, cast)
    bmi.connect(MultiplayerGame, sb, cast)
    bmi.connect(remainingBalls, si, cast)
    bmi.connect(extraballAvailable, sb, cast)
    bmi.connect(totalExtraBalls, si, cast)
    bmi.connect(lockedExtraBalls, si, cast)
    bmi.connect(availableExtraBalls, si, cast)
    bmi.connect(ballSaverStatus, sb, cast)
    bmi.connect(ballSaver_remainingTime, sf, cast)
)" + extra);
}

// The interface's queries are called for the signals they emit. Those signals run into the casts
// si, sb and sf, and the trace shows what was emitted and in which order.
TEST(ManagerParts, QueriesAnswerBySignals) {
    BallTable t(logic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    t.frames(1);
    t.callInt("bm", "startGame", 1);
    t.board().Score = 4200;
    // Drops the lines recorded while the game started, so that the comparison below sees the
    // queries alone.
    t.takeTrace();
    // The index -1 is answered with 0, while index 0 and the query for all players give the 4200
    // set on the board.
    t.callInt("bmi", "getPlayerScore", -1);
    t.callInt("bmi", "getPlayerScore", 0);
    t.call("bmi", "getAllPlayersScore");
    t.call("bmi", "isLastPlayer");
    t.call("bmi", "isHotSeatGame");
    t.call("bmi", "isMultiplayerGame");
    t.call("bmi", "getRemainingBalls");
    // This one query answers with four signals: the availability flag, then the total, locked and
    // available counts.
    t.call("bmi", "getExtraballAvailable");
    t.call("bmi", "getBallSaverStatus");
    // No frame runs between this call and the remaining-time query, so the full 4 seconds are
    // still reported.
    t.callFloat("bmi", "startBallSaverOnceAtTime", 4.0f);
    t.call("bmi", "getBallSaverStatus");
    t.call("bmi", "getBallSaver_remainingTime");
    EXPECT_EQ(t.takeTrace(),
              "1 bmi PlayerScore 0\n1 bmi PlayerScore 4200\n1 bmi PlayerScore 4200\n1 bmi lastPlayer true\n"
              "1 bmi HotSeatGame false\n1 bmi MultiplayerGame false\n1 bmi remainingBalls 3\n"
              "1 bmi extraballAvailable true\n1 bmi totalExtraBalls 2\n1 bmi lockedExtraBalls 0\n"
              "1 bmi availableExtraBalls 2\n1 bmi ballSaverStatus false\n1 bmi ballSaverStatus true\n"
              "1 bmi ballSaver_remainingTime 4\n");
    t.callInt("bmi", "setBallsNumberOfBallout", 2);
    EXPECT_EQ(t.manager()->BalloutAt, 2);
    // The argument is 64 bits wide but the member keeps the low 32 bits: 2^32 - 1 is stored as -1,
    // and 2^32 + 3 below as 3.
    t.callInt("bm", "setBallPerGame", (Qd::s64(1) << 32) - 1);
    EXPECT_EQ(t.manager()->noBalls, -1);
    t.callInt("bm", "setExtraPerBall", (Qd::s64(1) << 32) + 3);
    EXPECT_EQ(t.manager()->Limit, 3);
}

TEST(ManagerParts, BalloutsFireByPriority) {
    BallTable t(logic());
    t.start();
    // Highest first; a plain base sorts last; an owned one with its mode.
    const GLArray<BalloutBase*>& order = t.manager()->ballouts;
    ASSERT_EQ(order.count(), 4);
    // hi has 10, owned takes the 7 of its mode and lo has 5. The order already holds after the
    // start, before a game begins.
    EXPECT_TRUE(order[0]->name.equalsText("hi"));
    EXPECT_TRUE(order[1]->name.equalsText("owned"));
    EXPECT_TRUE(order[2]->name.equalsText("lo"));
    EXPECT_TRUE(order[3]->name.equalsText("base"));
    t.frames(1);
    t.callInt("bm", "startGame", 1);
    t.takeTrace();
    // base is in the list too, but nothing is connected to it, so it never shows in the trace.
    t.callInt("bm", "ballout", -1);
    // The owned notifier keeps silent while its mode is not activated.
    EXPECT_EQ(t.takeTrace(), "1 hi ballout void\n1 lo ballout void\n");
    t.call("mode", "activate");
    // The first ball-out is completed and a frame is run before the second begins, which is why
    // the second trace is stamped with frame 2.
    t.call("bm", "balloutFinished");
    t.frames(1);
    t.takeTrace();
    t.callInt("bm", "ballout", -1);
    EXPECT_EQ(t.takeTrace(), "2 hi ballout void\n2 owned Ballout void\n2 lo ballout void\n");
}

TEST(ManagerParts, ScoreDisplaySetUp) {
    BallTable t(logic(R"(    setup = create(14, "setup")
    m1 = create(14, "m1")
    setup.pointsMsg = bm
)"));
    // The wrong reference to the ball manager does not make the load fail; it only leaves the
    // field null.
    ASSERT_TRUE(t.loaded());
    t.start();
    // References to objects of another type are refused: none.
    auto* setup = dynamic_cast<ScoreDisplaySetup*>(t.object("setup"));
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->pointsMsg, nullptr);
    // The messages on a real display interface: tests/interfaces.
}

// A pair fills two records, one for each order of the materials, at first * 4 + second. Materials
// 1 and 2 give 1 * 4 + 2 = 6 and 2 * 4 + 1 = 9. q names material 9 and must leave the values of p
// in both records untouched.
TEST(ManagerParts, BallPairParameters) {
    BallTable t(logic(R"(    p = create(15, "p")
    p.material_0 = 1
    p.material_1 = 2
    p.RestitutionCoefficient = 0.5
    q = create(15, "q")
    q.material_0 = 9
)"));
    t.start();
    Physics::World& w = t.play().world;
    EXPECT_EQ(w.ballPairMaterials[6].restitution, 0.5f);
    EXPECT_EQ(w.ballPairMaterials[9].restitution, 0.5f);
    // Moving the pair leaves the old records as they were.
    t.callInt("p", "setMaterial_1", 3);
    // With material_1 now 3, the records are 1 * 4 + 3 = 7 and 3 * 4 + 1 = 13.
    EXPECT_EQ(w.ballPairMaterials[7].restitution, 0.5f);
    EXPECT_EQ(w.ballPairMaterials[13].restitution, 0.5f);
    EXPECT_EQ(w.ballPairMaterials[6].restitution, 0.5f);
}

TEST(ManagerParts, AimCorrector) {
    BallTable t(logic(R"(    aim = create(16, "aim")
    aim.Head = "head"
    aim.Tail = "tail"
    aim.processEnabled = TRUE
    aim.connect(corrected, si, cast)
)"));
    t.setNode("head", 0.0f, 0.0f, -1.0f);
    t.setNode("tail", 0.0f, 0.0f, 0.0f);
    t.start();
    Physics::Ball& b = *t.ball(0)->physicsBall();
    auto& aim = *dynamic_cast<Porszivo*>(t.object("aim"));
    // 0.2 m from the tail, 2 degrees off the head, 2 m/s.
    const float a = 2.0f * 3.1415927f / 180.0f;
    b.position = Physics::Point3_float(0.0f, 0.0f, -0.2f);
    b.velocity = Physics::Point3_float(2.0f * std::sin(a), 0.0f, -2.0f * std::cos(a));
    t.takeTrace();
    // Called directly rather than through a frame, so the trace carries frame 0. The velocity is
    // turned onto the line from tail to head and keeps its length: x goes from about 0.07 to 0, z
    // from about -1.9988 to -2.
    EXPECT_TRUE(aim.update());
    EXPECT_EQ(t.takeTrace(), "0 aim corrected 0\n");
    EXPECT_NEAR(b.velocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(b.velocity.z, -2.0f, 1e-5f);
    // Exactly at the speed limit: left alone.
    b.velocity = Physics::Point3_float(1.5f * std::sin(a), 0.0f, -1.5f * std::cos(a));
    EXPECT_FALSE(aim.update());
    // Disabled and reset: back to its start value.
    t.call("aim", "disableProcess");
    // The type's own default is False, so True after the reset shows that the value from the
    // description comes back.
    aim.reset();
    EXPECT_TRUE(aim.processEnabled);
}

}  // namespace
