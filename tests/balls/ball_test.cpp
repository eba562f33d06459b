// The logic ball and the objects that act on balls.
#include "tests/balls/balls_support.h"

#include "physics/world.h"
#include "table/balls/ball_effects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds small table scripts as text, loads them into a BallTable and checks how balls and the
// objects acting on them behave. The tests share one pattern: compose the script here, start the
// table, call methods by object name, then compare either the physics ball's fields or the text
// trace of signals sent through connected pins. Reading the trace also empties it, so tests drain
// it before the step they measure.
std::string balls(const std::vector<Qd::s64>& indexes, const std::string& extra = "",
                  const std::vector<std::string>& moreTypes = {}) {
    // The first argument of create() is the 1-based position in this list: BallManager is 1, Ball
    // 2 and the casts 3 to 6. The first entry of moreTypes is therefore 7, and adding a type here
    // would shift the numbers written in the tests' scripts.
    std::vector<std::string> types = {"BallManager", "Ball", "Cast_VOID_INT", "Cast_INT_VOID", "Cast_FLOAT_VOID",
                                      "Cast_BOOL_VOID"};
    types.insert(types.end(), moreTypes.begin(), moreTypes.end());
    std::string body = "    bm = create(1, \"bm\")\n    sv = create(3, \"sv\")\n    si = create(4, \"si\")\n"
                       "    sf = create(5, \"sf\")\n    sb = create(6, \"sb\")\n";
    for (size_t i = 0; i < indexes.size(); ++i) {
        std::string n = "b" + std::to_string(i);
        body += "    " + n + " = create(2, \"" + n + "\")\n";
        // A negative entry writes no index line, which leaves the ball's index unset; {-1, 5}
        // gives a plain b0 and a b1 with index 5.
        if (indexes[i] >= 0)
            body += "    " + n + ".index = " + std::to_string(indexes[i]) + "\n";
    }
    return ballLogic(types, body + extra);
}

float speed(const Physics::Point3_float& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST(Ball, IndexesAndPhysicsInIndexOrder) {
    // Unset indexes take the first free slots; ball 5 waits for 3 and 4.
    BallTable t(balls({-1, 5, -1, -1}));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    // The list reaches up to the highest index: b0, b2 and b3 fill slots 0 to 2, b1 sits in 5, and
    // 3 and 4 stay empty, which makes 6 entries.
    ASSERT_EQ(t.table().balls().count(), 6);
    EXPECT_EQ(t.ball(0)->name.equalsText("b0"), true);
    EXPECT_EQ(t.ball(1)->name.equalsText("b2"), true);
    EXPECT_EQ(t.ball(2)->name.equalsText("b3"), true);
    EXPECT_EQ(t.table().balls()[3], nullptr);
    EXPECT_EQ(t.ball(5)->physicsBall(), nullptr);
    // Physics balls exist just for the unbroken run 0, 1, 2; the gap at 3 keeps ball 5 out of the
    // world.
    EXPECT_EQ(t.play().world.ballCount(), 3);
    // A ball given index 1 before index 0 still lists in index order.
    BallTable u(balls({1, 0}));
    u.start();
    ASSERT_EQ(u.play().world.ballCount(), 2);
    EXPECT_EQ(u.play().world.balls()[0], u.ball(0)->physicsBall());
    EXPECT_EQ(u.play().world.balls()[1], u.ball(1)->physicsBall());
}

TEST(Ball, TheTableTakesThirtyTwoBalls) {
    // One ball more than the table takes: loading still succeeds, and the surplus ball gets
    // neither a slot nor a physics ball.
    std::vector<Qd::s64> many(33, -1);
    BallTable t(balls(many));
    ASSERT_TRUE(t.loaded());
    t.start();
    EXPECT_EQ(t.table().balls().count(), 32);
    EXPECT_EQ(t.play().world.ballCount(), 32);
    // A ball index outside the list, or of an empty slot, is refused.
    EXPECT_EQ(glBallAt(t.manager(), 32), nullptr);
    EXPECT_EQ(glBallAt(t.manager(), -1), nullptr);
    BallTable g(balls({2}));
    g.start();
    EXPECT_EQ(glBallAt(g.manager(), 0), nullptr);
    EXPECT_EQ(glBallAt(g.manager(), 2), nullptr); // no physics: 0 and 1 never came
}

TEST(Ball, MassPhysicsSwitchAndSnapshots) {
    BallTable t(balls({-1}, "    b0.connect(mass, sf, cast)\n    b0.connect(Index, si, cast)\n"));
    t.start();
    GLBall& b = *t.ball(0);
    // The default mass is 0.12, and 1 / 0.12 = 8.3333.
    EXPECT_NEAR(b.physicsBall()->inverseMass, 8.3333f, 1e-4f);
    t.call("b0", "getMass");
    t.call("b0", "getIndex");
    // 0.12 has no exact float value, so the trace shows the nearest one with nine digits.
    EXPECT_EQ(t.takeTrace(), "0 b0 mass 0.120000005\n0 b0 Index 0\n");
    bool off = false;
    t.call("b0", "physics", &off);
    // Outside hot-seat mode the active flag goes through the logic state.
    DataBufferRef buf(new DataBuffer(1 << 16));
    {
        DataBufferStream s(buf.get());
        ASSERT_TRUE(t.table().saveLogicState(s));
    }
    // Set against the saved value of 0, so that the 0 found afterwards can come from the snapshot
    // alone.
    b.physicsBall()->active = 1;
    {
        DataBufferStream s(buf.get());
        ASSERT_TRUE(t.table().restoreLogicState(s));
    }
    EXPECT_EQ(b.physicsBall()->active, 0);
    // In hot-seat mode the ball keeps its state.
    t.table().hotSeatSaveMode = 1;
    {
        DataBufferStream s(buf.get());
        ASSERT_TRUE(t.table().saveLogicState(s));
    }
    // The snapshot was taken with the flag at 0; finding 1 after the restore shows that hot-seat
    // mode left the flag alone.
    b.physicsBall()->active = 1;
    {
        DataBufferStream s(buf.get());
        t.table().restoreLogicState(s);
    }
    t.table().hotSeatSaveMode = 0;
    EXPECT_EQ(b.physicsBall()->active, 1);
    // A reset without a default slow box zeroes the linear damping.
    b.physicsBall()->linearDamping[1] = 3.0f;
    b.reset();
    EXPECT_EQ(b.physicsBall()->linearDamping[1], 0.0f);
}

TEST(Ball, MoversAndEffects) {
    BallTable t(balls({-1, -1},
                      R"(    mv = create(7, "mv")
    mv.Geometry = "launch"
    ex = create(8, "ex")
    ex.Geometry = "centre"
    sl = create(9, "sl")
    dbg = create(10, "dbg")
    dbg.Pos_Y = 150.0
)",
                      {"BallMoverNG", "Explosion", "SlowBox", "DBG_BallMover"}));
    // The nodes carry the names given as Geometry in the script and are placed before start().
    t.setNode("launch", 0.1f, 0.0f, 0.2f);
    t.setNode("centre", 0.0f, 0.0f, 0.0f);
    t.start();
    Physics::Ball& b0 = *t.ball(0)->physicsBall();
    Physics::Ball& b1 = *t.ball(1)->physicsBall();
    // A speed along z, at right angles to the launch, shows whether the mover replaces the
    // velocity or adds to it.
    b0.velocity = Physics::Point3_float(0.0f, 0.0f, 3.0f);
    t.callInt("mv", "launch", 0);
    EXPECT_EQ(b0.position.x, 0.1f);
    EXPECT_EQ(b0.velocity.x, 1.0f); // the node's x axis, 1 m/s, replacing the old velocity
    EXPECT_EQ(b0.velocity.z, 0.0f);
    // Explosion: 0.75 m/s at 0.25 m; nothing at the centre itself.
    b0.position = Physics::Point3_float(0.25f, 0.0f, 0.0f);
    b0.velocity = Physics::Point3_float();
    // Ball 1 lies exactly on the explosion's centre, where a direction cannot be worked out. A NaN
    // velocity would also fail the comparison with 0 below.
    b1.position = Physics::Point3_float();
    b1.velocity = Physics::Point3_float();
    t.call("ex", "explode");
    EXPECT_NEAR(b0.velocity.x, 0.75f, 1e-6f);
    EXPECT_EQ(speed(b1.velocity), 0.0f);
    t.callInt("sl", "setup", 1);
    EXPECT_EQ(b1.angularDamping[2], 0.025f);
    t.callInt("dbg", "launch", 1);
    // Pos_Y is 150.0 in the script and arrives as 1.5, a factor of 100 between script and physics
    // units.
    EXPECT_EQ(b1.position.y, 1.5f);
    EXPECT_EQ(speed(b1.velocity), 0.0f);
    // An index beyond the list is skipped, not used.
    t.callInt("mv", "launch", 7);
    // Nothing is compared after these two calls; the test is that they return with indexes 7 and
    // -3 on a list of two balls.
    t.callInt("sl", "setup", -3);
}

TEST(Ball, SpeedKeeperRankingAndLastLaunched) {
    BallTable t(balls({-1},
                      R"(    k = create(7, "k")
    r = create(8, "r")
    d1 = create(9, "d1")
    d2 = create(9, "d2")
    inf = create(10, "inf")
    r.connect(place, si, cast)
    r.connect(player1_score, si, cast)
    r.connect(player2_score, si, cast)
    r.connect(player3_score, si, cast)
    d2.connect(ball, si, cast)
    inf.connect(ballSpeed, sf, cast)
)",
                      {"WackySpeedKeeper", "Ranking", "DebugLastLaunched", "BallInformator"}));
    t.start();
    Physics::Ball& b = *t.ball(0)->physicsBall();
    auto& keeper = *dynamic_cast<WackySpeedKeeper*>(t.object("k"));
    keeper.reset();
    t.callInt("k", "attach", 0);
    t.callInt("k", "attach", 0);
    // Attaching the same ball twice leaves one entry.
    EXPECT_EQ(keeper.Balls.count(), 1);
    b.velocity = Physics::Point3_float(6.0f, 0.0f, 0.0f);
    keeper.process(0.0f);
    // One pass takes the ball from 6 to 0.3 at once, even with a time step of 0.
    EXPECT_NEAR(b.velocity.x, 0.3f, 1e-6f);
    b.velocity = Physics::Point3_float();
    keeper.process(0.0f);
    // A ball at rest has no direction to keep, so it is given one: x receives 0.3 / sqrt(2), about
    // 0.212.
    EXPECT_NEAR(b.velocity.x, 0.3f / std::sqrt(2.0f), 1e-6f);
    t.callInt("k", "detach", 0);
    // Detaching the last ball also switches the keeper off.
    EXPECT_FALSE(keeper.active);
    // Ranking: lowest score first.
    BallManager& m = *t.manager();
    // The score 200 comes from the board, while 300 and 100 come from the manager's list; the
    // ranking has to merge both sources.
    m.Players = 3;
    m.Player = 2;
    t.board().Score = 200;
    BallManagerAccessScores(m, {300, 100});
    t.call("r", "reset");
    t.takeTrace();
    for (int i = 0; i < 4; ++i)
        t.call("r", "getNext");
    // The number in the pin name follows the place, so 100, 200 and 300 leave through pins 1, 2
    // and 3. The fourth call wraps round to place 0.
    EXPECT_EQ(t.takeTrace(),
              "0 r place 0\n0 r player1_score 100\n0 r place 1\n0 r player2_score 200\n"
              "0 r place 2\n0 r player3_score 300\n0 r place 0\n0 r player1_score 100\n");
    // One last-launched value per table, shared by its objects.
    t.callInt("d1", "setLast", (Qd::s64(1) << 32) + 5);
    // The value set through d1 was 2^32 + 5; d2 reports 5, so just the low 32 bits survive.
    t.call("d2", "get");
    // The speed is the length of the vector: sqrt(9 + 16) = 5.
    b.velocity = Physics::Point3_float(0.0f, 3.0f, 4.0f);
    t.callInt("inf", "getSpeed", 0);
    EXPECT_EQ(t.takeTrace(), "0 d2 ball 5\n0 inf ballSpeed 5\n");
}

}  // namespace

namespace {

TEST(Ball, CaptureDistanceShadowAndTrail) {
    BallTable t(balls({-1, -1},
                      R"(    cap = create(7, "cap")
    dm = create(8, "dm")
    dm.geometry = "post"
    sh = create(9, "sh")
    sh.geometry = "shelf"
    rv = create(10, "rv")
    rv.geometry = "belt"
    rv.maxVelocity = 2.0
    pend = create(11, "pend")
    pend.ballCenter = b1
    vt = create(12, "vt")
    vt.fxname = "trail"
    cap.connect(ballCaptured, sb, cast)
    dm.connect(distance, sf, cast)
    dm.connect(distanceSquared, sf, cast)
)",
                      {"BallCaptureInterface", "DistanceMeter", "ShadowBox", "RawVelocityController",
                       "PendulumBallConstraint", "VapourTail"}));
    t.setNode("post", 0.0f, 0.0f, 0.0f);
    t.setNode("shelf", 0.0f, 0.25f, 0.0f);
    t.setNode("belt", 0.0f, 0.0f, 0.0f);
    t.start();
    BallManager& m = *t.manager();
    // Bit i stands for ball i: both balls give 1 + 2 = 3, and capturing ball 1 clears bit 1 and
    // leaves 1.
    EXPECT_EQ(m.ballsInPlayMask(), 3u);
    t.callInt("cap", "setCaptured", 1);
    t.callInt("cap", "getCaptured", 1);
    EXPECT_EQ(m.ballsInPlayMask(), 1u);
    t.callInt("cap", "unSetCaptured", 1);
    EXPECT_EQ(m.ballsInPlayMask(), 3u);
    t.ball(0)->physicsBall()->position = Physics::Point3_float(0.3f, 0.0f, 0.0f);
    t.callInt("dm", "getDistance", 0);
    t.callInt("dm", "getDistanceSquared", 0);
    // The trace was not read since start(), so the earlier getCaptured answer comes first. The
    // post is at the origin, hence 0.3 and 0.3 * 0.3 = 0.09.
    EXPECT_EQ(t.takeTrace(), "0 cap ballCaptured true\n0 dm distance 0.3\n0 dm distanceSquared 0.09\n");
    t.callInt("sh", "setShadowLevel", 0);
    // The shadow height is the y of the shelf node.
    EXPECT_EQ(t.ball(0)->physicsBall()->shadowHeight, 0.25f);
    // An empty default shadow level keeps the last height.
    t.callInt("sh", "resetShadowLevel", 0);
    EXPECT_EQ(t.ball(0)->physicsBall()->shadowHeight, 0.25f);
    // The surface velocity along the body's x axis; reset stops it.
    auto& rv = *dynamic_cast<RawVelocityController*>(t.object("rv"));
    ASSERT_NE(rv.body(), nullptr);
    t.callFloat("rv", "setVelocity", 0.5f);
    // The argument is a fraction of maxVelocity: 0.5 * 2.0 = 1.0.
    EXPECT_EQ(rv.body()->linearVelocity.x, 1.0f);
    t.call("rv", "reset");
    EXPECT_EQ(rv.body()->linearVelocity.x, 0.0f);
    // A pendulum tied to ball 1 holds ball 0 once, however often asked.
    t.callInt("pend", "attach", 0);
    t.callInt("pend", "attach", 0);
    EXPECT_EQ(t.ball(0)->physicsBall()->constraintCount, 1);
    EXPECT_TRUE(t.ball(0)->Captured);
    t.callInt("pend", "detach", 1); // does not hold ball 1: nothing
    EXPECT_FALSE(t.ball(1)->Captured);
    // Reset lets go of ball 0, removing its constraint and its Captured mark together.
    t.call("pend", "reset");
    EXPECT_EQ(t.ball(0)->physicsBall()->constraintCount, 0);
    EXPECT_FALSE(t.ball(0)->Captured);
    // A trail on a ball without that emitter changes nothing, but is kept.
    t.callInt("vt", "applyToBall", 1);
    // States is a bit mask by ball index, so ball 1 gives 2. The script type is spelled
    // VapourTail, the class VapourTrail.
    EXPECT_EQ(dynamic_cast<VapourTrail*>(t.object("vt"))->States, 2);
}

}  // namespace

namespace {

TEST(Ball, BallContactsReachListeningBalls) {
    BallTable t(balls({-1, -1}, "    rc = create(7, \"rc\")\n    b0.connect(BallContact, rc, input)\n",
                      {"ReplicatorContact"}));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    Physics::Ball& b0 = *t.ball(0)->physicsBall();
    Physics::Ball& b1 = *t.ball(1)->physicsBall();
    // The contact memory is filled by hand and emitBallContacts() called directly, so no collision
    // has to be simulated.
    Physics::BallContactMemory m;
    m.other = &b1;
    m.normal = Physics::Point3_float(1.0f, 0.0f, 0.0f);
    m.measure = 0.25f;
    b0.contactMemory.clear();
    b0.contactMemory.append(m);
    // The same contact twice must give two signals; equal entries are not merged.
    b0.contactMemory.append(m);
    b1.contactMemory.clear();
    b1.contactMemory.append(m); // ball 1 does not listen
    t.takeTrace();
    t.manager()->emitBallContacts();
    EXPECT_EQ(t.takeTrace(), "0 b0 BallContact <Physics::Contact>\n0 b0 BallContact <Physics::Contact>\n");
}

}  // namespace

namespace {

TEST(Ball, PendulumHoldsItsBallsAcrossSnapshots) {
    BallTable t(balls({-1, -1, -1, -1}, "    pend = create(7, \"pend\")\n    pend.ballCenter = b3\n",
                      {"PendulumBallConstraint"}));
    ASSERT_TRUE(t.loaded());
    t.start();
    t.callInt("pend", "attach", 0);
    t.callInt("pend", "attach", 2);
    DataBufferRef buf(new DataBuffer(1 << 16));
    {
        DataBufferStream s(buf.get());
        ASSERT_TRUE(t.table().saveLogicState(s));
    }
    // The held set is changed to ball 1 alone, so the restore has to drop a ball as well as take
    // two back.
    t.call("pend", "reset");
    t.callInt("pend", "attach", 1);
    {
        DataBufferStream s(buf.get());
        ASSERT_TRUE(t.table().restoreLogicState(s));
    }
    // Whatever it held before, it holds balls 0 and 2 again.
    EXPECT_EQ(dynamic_cast<GLPendulumBallConstraint*>(t.object("pend"))->Attached, 5);
    // Balls 0 and 2 make the mask 1 + 4 = 5. The balls themselves must agree with it: one
    // constraint each on 0 and 2, none left on 1. Ball 3 is the pendulum's centre and is not
    // checked here.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.ball(i)->physicsBall()->constraintCount, i == 1 ? 0 : 1) << i;
        EXPECT_EQ(t.ball(i)->Captured, i != 1) << i;
    }
}

TEST(Ball, PictureInPictureChangesAreReported) {
    BallTable t(balls({-1}, "    bm.connect(PIP_Config_Changed, si, cast)\n"));
    // The reported value starts at bit 12 of displaySettings. This first setting is in place
    // before start(), and the trace of the first frame is thrown away.
    t.play().displaySettings = 1u << 12;
    t.start();
    t.frames(1);
    t.takeTrace();
    t.play().displaySettings = 3u << 12;
    // Two frames pass but one line is expected: 3 is reported when it changes from 1, not again
    // while it stays the same.
    t.frames(2);
    EXPECT_EQ(t.takeTrace(), "1 bm PIP_Config_Changed 3\n");
}

}  // namespace
