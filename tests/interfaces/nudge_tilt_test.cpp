// The nudge manager on a real table: soft and hard nudges, the warnings, the
// tilt sequence on real tiltable elements (a flipper and a bumper), the
// score board switched off, the tilt lifted at the ball-out, and the cool-down.
#include "tests/interfaces/interfaces_support.h"

#include "table/balls/ball_manager.h"
#include "table/elements/arm.h"
#include "table/elements/bumper.h"
#include "table/interfaces/nudge_manager.h"
#include "table/interfaces/score_board.h"

#include <gtest/gtest.h>

namespace {

std::string tiltLogic(const std::string& extra = "") {
    return interfaceLogic({"BallManager", "NudgeManager", "TiltBox", "Arm", "Bumper", "ScoreBoard", "Score",
                           "IntNumber", "FloatNumber"},
                          R"(    bm = create(0, "bm")
    nm = create(1, "nm")
    box = create(2, "box")
    flip = create(3, "flip")
    bump = create(4, "bump")
    board = create(5, "board")
    pts = create(6, "pts")
    sink = create(7, "sink")
    strength = create(8, "strength")
    nm.connect(tiltWarn, sink, set)
    nm.connect(tiltReached, sink, inc1)
    nm.connect(reseted, sink, inc1)
    nm.connect(Nudge, strength, set)
    box.connect(tiltActivated, sink, inc1)
    box.connect(tiltReseted, sink, inc1)
    pts.connect(noScore, sink, inc1)
)" + extra);
}

class NudgeTiltTest : public ::testing::Test {
protected:
    void SetUp() override {
        t = std::make_unique<InterfaceTable>(tiltLogic());
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        t->start();
        nm = t->as<NudgeManager>("nm");
        bm = t->as<BallManager>("bm");
        flip = t->as<GLArm>("flip");
        bump = t->as<GLBumper>("bump");
        board = t->as<ScoreBoard>("board");
        ASSERT_TRUE(nm && bm && flip && bump && board);
        // The first frame ends the table's (empty) game and powers the
        // elements off; a game then runs with one ball more on the playfield
        // than the ball-out mark (the table has no balls of its own here).
        t->frames(1);
        nm->switchElementsOn();
        bm->Run = true;
        bm->BallsLeft = 2;
        bm->BalloutAt = -1;
        t->takeTrace();
    }
    void nudge(float strength) {
        t->nudge(1.0f, 0.5f, strength);
        t->frames(1);
    }
    std::unique_ptr<InterfaceTable> t;
    NudgeManager* nm = nullptr;
    BallManager* bm = nullptr;
    GLArm* flip = nullptr;
    GLBumper* bump = nullptr;
    ScoreBoard* board = nullptr;
};

TEST_F(NudgeTiltTest, TheManagerFindsTheTableParts) {
    EXPECT_EQ(nm->tiltables.count(), 2);
    EXPECT_EQ(nm->tiltBoxes.count(), 1);
    ASSERT_NE(nm->tiltTimer, nullptr);
    EXPECT_TRUE(nm->tiltTimer->name.equalsText("nm._TiltTimer"));
    EXPECT_TRUE(nm->disableTimer->name.equalsText("nm._TemporaryDisableTimer"));
    EXPECT_EQ(t->table().nudgeManager, static_cast<GLTableNudgeManager*>(nm));
}

// A soft nudge (exactly 0.8) moves the table and nothing else; a hard one
// also counts and reports its strength.
TEST_F(NudgeTiltTest, SoftAndHardNudges) {
    nudge(0.8f);
    EXPECT_EQ(t->takeTrace(), "");
    EXPECT_FLOAT_EQ(t->play().nudgeX, 0.01f);
    EXPECT_FLOAT_EQ(t->play().nudgeY, -0.5f / 60.0f);
    EXPECT_EQ(nm->Tilt, 0);
    nudge(0.9f);
    EXPECT_EQ(t->takeTrace(), "nm tiltWarn 1\nnm Nudge 0.9\n");
    EXPECT_EQ(nm->Tilt, 1);
}

TEST_F(NudgeTiltTest, TiltSequenceAndItsEnd) {
    nudge(1.0f);
    nudge(1.0f);
    EXPECT_EQ(t->takeTrace(), "nm tiltWarn 1\nnm Nudge 1\nnm tiltWarn 2\nnm Nudge 1\n");
    EXPECT_TRUE(flip->Enabled);
    nudge(1.0f);
    EXPECT_EQ(t->takeTrace(), "nm tiltReached void\nbox tiltActivated void\nnm Nudge 1\n");
    EXPECT_TRUE(nm->ControllerTiltActivated);
    EXPECT_TRUE(nm->isTiltLimitReached());
    EXPECT_FALSE(flip->Enabled);
    EXPECT_FALSE(bump->powered);
    EXPECT_FALSE(board->Enabled);
    EXPECT_EQ(bm->BalloutAt, 0);
    EXPECT_EQ(t->pad().tilted, 1);
    EXPECT_EQ(t->lamps().priorities.back(), NudgeManager::TiltLampPriority);
    // The tilted board awards nothing.
    t->call("pts", "point");
    EXPECT_EQ(t->takeTrace(), "pts noScore void\n");
    // The ball-out lifts the tilt at once.
    t->callInt("bm", "ballout", -1);
    EXPECT_EQ(t->takeTrace(), "box tiltReseted void\nnm reseted void\n");
    EXPECT_FALSE(nm->ControllerTiltActivated);
    EXPECT_EQ(nm->Tilt, 0);
    EXPECT_TRUE(flip->Enabled);
    EXPECT_TRUE(bump->powered);
    EXPECT_TRUE(board->Enabled);
    EXPECT_EQ(t->pad().tilted, 0);
    EXPECT_EQ(t->lamps().priorities.back(), 1);
}

// Outside a game, with nudging off or while temporarily disabled a gesture
// does nothing at all; god mode and a running launch keep the count.
TEST_F(NudgeTiltTest, NudgesThatAreNotCounted) {
    bm->Run = false;
    t->nudge(1.0f, 0.0f, 1.0f);
    nm->update();
    bm->Run = true;
    nm->EnableNudge = false;
    nudge(1.0f);
    nm->EnableNudge = true;
    EXPECT_EQ(t->play().nudgeTime, -1.0f);
    EXPECT_EQ(t->takeTrace(), "");
    t->table().godMode = 1;
    nudge(1.0f);
    EXPECT_EQ(t->takeTrace(), "nm Nudge 1\n");
    t->table().godMode = 0;
    nm->temporaryDisableTime = 0.0f;
    t->call("nm", "TemporaryDisable");
    nudge(1.0f);
    EXPECT_EQ(t->takeTrace(), "");
    t->frames(2);
    nudge(1.0f);
    EXPECT_EQ(t->takeTrace(), "nm tiltWarn 1\nnm Nudge 1\n");
}

TEST_F(NudgeTiltTest, CountFallsBackAfterCalm) {
    nudge(1.0f);
    nudge(1.0f);
    t->takeTrace();
    nm->tiltTimeout = 0.5f;
    nm->tiltTimer->setAlarmDelta(0.5f);
    t->frames(130, 1.0f / 240.0f);
    EXPECT_EQ(nm->Tilt, 1);
    t->frames(130, 1.0f / 240.0f);
    EXPECT_EQ(nm->Tilt, 0);
    // A limit of 0 never tilts: every counted nudge warns.
    nm->tiltLimit = 0;
    for (int i = 1; i <= 4; ++i)
        nudge(1.0f);
    EXPECT_EQ(nm->Tilt, 4);
    EXPECT_FALSE(nm->ControllerTiltActivated);
}

// A snapshot read with the tilt on tilts the elements again and takes over
// the lamps, without the tilt's signals.
TEST_F(NudgeTiltTest, RestoredTilt) {
    for (int i = 0; i < 3; ++i)
        nudge(1.0f);
    t->takeTrace();
    std::vector<Qd::u8> bytes(1u << 20);
    DataBufferStream out;
    out.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    ASSERT_TRUE(t->table().saveLogicState(out));
    t->callInt("bm", "ballout", -1);
    EXPECT_TRUE(flip->Enabled);
    t->takeTrace();
    DataBufferStream in;
    in.openRaw(bytes.data(), out.position);
    ASSERT_TRUE(t->table().restoreLogicState(in));
    EXPECT_TRUE(nm->ControllerTiltActivated);
    EXPECT_FALSE(flip->Enabled);
    EXPECT_EQ(t->pad().tilted, 1);
    EXPECT_EQ(t->lamps().priorities.back(), NudgeManager::TiltLampPriority);
    EXPECT_EQ(t->takeTrace(), "");
}

} // namespace
