// The ball manager's score display on a real display interface: the set-up's
// messages shown in order, their texts from the score board and the game,
// and the interface started on the display.
#include "tests/interfaces/interfaces_support.h"

#include "table/balls/ball_manager.h"
#include "table/dmd/dmd_interface.h"
#include "table/interfaces/score_board.h"

#include <gtest/gtest.h>

namespace {

std::string ascii(const GLUcs2& s) {
    std::string out;
    for (Qd::s32 i = 0; i < s.length; ++i)
        out += static_cast<char>(s.text[i]);
    return out;
}

std::string displayLogic() {
    return interfaceLogic({"BallManager", "ScoreDisplaySetup", "Message", "DMInterface", "ScoreBoard"},
                          R"(    bm = create(0, "bm")
    setup = create(1, "setup")
    pointsMsg = create(2, "pointsMsg")
    playersMsg = create(2, "playersMsg")
    ballsMsg = create(2, "ballsMsg")
    dmi = create(3, "dmi")
    board = create(4, "board")
    pointsMsg.msg = "$"
    pointsMsg.time = 0.0
    playersMsg.msg = "$"
    ballsMsg.msg = "$"
    setup.pointsMsg = pointsMsg
    setup.playersMsg = playersMsg
    setup.ballsLeftMsg = ballsMsg
    bm.DefaultScoreDisplaySetup = setup
    bm.DMI = dmi
    bm.noBalls = 3
)");
}

TEST(ScoreDisplay, BallManagerMessagesOnTheDisplayInterface) {
    InterfaceTable t(displayLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* dmi = t.as<DMInterface>("dmi");
    auto* bm = t.as<BallManager>("bm");
    auto* board = t.as<ScoreBoard>("board");
    ASSERT_TRUE(dmi && bm && board);
    EXPECT_EQ(bm->display(), static_cast<BallScoreDisplay*>(dmi));
    t.frames(1);
    t.callInt("bm", "startGame", 1);
    EXPECT_TRUE(dmi->Run);
    ASSERT_EQ(dmi->Messages.count(), 3);
    // Shown in the order points, balls left, players.
    EXPECT_TRUE(dmi->Messages[0]->Key.equalsText("pointsMsg"));
    EXPECT_TRUE(dmi->Messages[1]->Key.equalsText("ballsMsg"));
    EXPECT_TRUE(dmi->Messages[2]->Key.equalsText("playersMsg"));
    // The messages stay: no lifetime timer.
    for (const GLPtr<MsgBase>& m : dmi->Messages)
        EXPECT_FALSE(m->Timer);
    EXPECT_EQ(ascii(dmi->scoreMessage(BallScoreMessage::BallsLeft)->Txt), "BALL 1");
    EXPECT_EQ(ascii(dmi->scoreMessage(BallScoreMessage::Players)->Txt), "");
    EXPECT_EQ(ascii(dmi->scoreMessage(BallScoreMessage::Points)->Txt), "");
    t.frames(1);
    EXPECT_EQ(ascii(dmi->scoreMessage(BallScoreMessage::Points)->Txt), "0");
    board->addPoints(1234567, nullptr, false);
    t.frames(1);
    EXPECT_EQ(ascii(dmi->scoreMessage(BallScoreMessage::Points)->Txt), "1,234,567");
    EXPECT_EQ(bm->liveScore(), 1234567);
    // The score board keeps the game's clock.
    EXPECT_FLOAT_EQ(board->Time, bm->engine->time - 2.0f / 240.0f);
}

} // namespace
