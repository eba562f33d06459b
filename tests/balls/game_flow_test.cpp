// Scripted games against golden traces: one player with three balls,
// multiball, hot-seat players, the multiplayer penalty, a saved ball, an
// extra ball and the game-over report.
#include "tests/balls/balls_support.h"

#include <gtest/gtest.h>

namespace {

// A ball manager with a plunger launcher, a ball saver, n balls and every
// game signal wired to a sink, so that the trace shows it.
std::string gameLogic(int balls, const std::string& extra = "") {
    std::string body = R"(    bm = create(1, "bm")
    launcher = create(2, "launcher")
    saver = create(3, "saver")
    bmi = create(4, "bmi")
    bo = create(5, "bo")
    hs = create(6, "hs")
    sv = create(7, "sv")
    si = create(8, "si")
    sb = create(9, "sb")
)";
    for (int i = 0; i < balls; ++i)
        body += "    b" + std::to_string(i) + " = create(10, \"ball" + std::to_string(i) + "\")\n";
    body += R"(    bo.Priority = 3
    bm.connect(StartStartGameGame, sv, cast)
    bm.connect(playerSelected, si, cast)
    bm.connect(startBallOutGame, sv, cast)
    bm.connect(hideBall, si, cast)
    bm.connect(ballsLeftOnThePlayfield, si, cast)
    bm.connect(prepareGameOver, sv, cast)
    bm.connect(gameOver, sv, cast)
    bm.connect(autoLaunchNeed, sv, cast)
    bm.connect(shootAgain, sv, cast)
    bm.connect(extraBall, sv, cast)
    bm.connect(penalty, si, cast)
    bm.connect(RESET, sv, cast)
    launcher.connect(prepareBall, sv, cast)
    saver.connect(on, sv, cast)
    saver.connect(off, sv, cast)
    saver.connect(ballSaved, sv, cast)
    bo.connect(ballout, sv, cast)
    hs.connect(loaded, sv, cast)
    bmi.connect(extraBallAccepted, sv, cast)
    bmi.connect(extraBallDenied, sv, cast)
)";
    return ballLogic({"BallManager", "PlungerLauncher", "BallSaver", "BallManagerInterface", "Ballout",
                      "HotSeatHandler", "Cast_VOID_INT", "Cast_INT_VOID", "Cast_BOOL_VOID", "Ball"},
                     body + extra);
}

class GameFlow : public ::testing::Test {
protected:
    void open(int balls, Qd::s32 mode = 0, const std::string& extra = "") {
        t = std::make_unique<BallTable>(gameLogic(balls, extra), mode);
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        t->start();
        t->frames(1);
    }
    // The launcher serves one ball: a request, the house holds it, the
    // table logic moves it and it is fired by the player.
    void serveAndLaunch() {
        t->call("launcher", "launchManual");
        t->house.inside = 1;
        t->frames(1);
        t->call("launcher", "ballPrepared");
        t->house.inside = 0;
        t->call("launcher", "ballLaunched");
        t->frames(1);
    }
    void drain(Qd::s64 ball = 0) {
        t->callInt("bm", "ballout", ball);
        t->frames(1);
    }
    std::unique_ptr<BallTable> t;
};

TEST_F(GameFlow, SinglePlayerThreeBalls) {
    open(1);
    EXPECT_EQ(t->takeTrace(), "0 bm StartStartGameGame void\n");
    t->callInt("bm", "startGame", 1);
    EXPECT_EQ(t->takeTrace(), "1 bm playerSelected 0\n");
    for (int ball = 1; ball <= 3; ++ball) {
        serveAndLaunch();
        t->board().Score += 1000;
        drain();
        t->call("bm", "balloutFinished");
        t->frames(1);
        EXPECT_EQ(t->manager()->BallsLeft, 3 - ball);
    }
    EXPECT_EQ(t->takeTrace(),
              "1 launcher prepareBall void\n"
              "2 saver on void\n"
              "2 saver off void\n"
              "3 bm hideBall 0\n"
              "3 bm ballsLeftOnThePlayfield 0\n"
              "3 bo ballout void\n"
              "3 bm startBallOutGame void\n"
              "4 bm playerSelected 0\n"
              "5 launcher prepareBall void\n"
              "6 saver on void\n"
              "6 saver off void\n"
              "7 bm hideBall 0\n"
              "7 bm ballsLeftOnThePlayfield 0\n"
              "7 bo ballout void\n"
              "7 bm startBallOutGame void\n"
              "8 bm playerSelected 0\n"
              "9 launcher prepareBall void\n"
              "10 saver on void\n"
              "10 saver off void\n"
              "11 bm hideBall 0\n"
              "11 bm ballsLeftOnThePlayfield 0\n"
              "11 bo ballout void\n"
              "11 bm startBallOutGame void\n"
              "12 bm prepareGameOver void\n");
    t->call("bm", "gameOverPrepared");
    EXPECT_FALSE(t->manager()->Run);
    ASSERT_EQ(t->play().gameOvers.size(), 1u);
    EXPECT_EQ(t->play().gameOvers[0], (std::pair<Qd::s64, Qd::s64>{3000, 0}));
    // No result screen: the next update restarts the table.
    t->frames(1);
    EXPECT_EQ(t->takeTrace(),
              "13 bm gameOver void\n"
              "13 bm hideBall 0\n"
              "13 bm RESET void\n"
              "13 bm StartStartGameGame void\n");
    EXPECT_TRUE(t->manager()->Run);
}

TEST_F(GameFlow, MultiballDoubleDrainEndsTheBallOnce) {
    open(2);
    t->callInt("bm", "startGame", 1);
    serveAndLaunch();
    t->takeTrace();
    // Both balls drain in one frame: the first counts two on the playfield
    // and leaves one, the second reaches BalloutAt 0 and ends the ball.
    t->callInt("bm", "ballout", 0);
    t->callInt("bm", "ballout", 1);
    EXPECT_EQ(t->takeTrace(),
              "3 bm hideBall 0\n"
              "3 bm ballsLeftOnThePlayfield 1\n"
              "3 bm hideBall 1\n"
              "3 bm ballsLeftOnThePlayfield 0\n"
              "3 bo ballout void\n"
              "3 bm startBallOutGame void\n");
    t->frames(1);
    EXPECT_EQ(t->manager()->ActualyCalculatedBallsLeftOnThePlayfiled, BallManager::Unset);
    // An index of -1 hides nothing and reports nothing, but counts: both
    // balls are still in play.
    t->callInt("bm", "ballout", -1);
    EXPECT_EQ(t->takeTrace(), "");
    EXPECT_EQ(t->manager()->ActualyCalculatedBallsLeftOnThePlayfiled, 1);
}

TEST_F(GameFlow, HotSeatThreePlayersThreeBalls) {
    open(1, 3);  // the table is made for three hot-seat players
    t->callInt("bm", "startGame", 2);
    EXPECT_EQ(t->manager()->Players, 3);
    // Every player starts from the same saved state.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(t->manager()->playerStateSize(i), t->manager()->playerStateSize(0));
        EXPECT_GT(t->manager()->playerStateSize(i), 0u);
    }
    std::string order;
    for (int n = 0; n < 9; ++n) {
        order += std::to_string(t->manager()->Player);
        serveAndLaunch();
        t->board().Score += 100 * (t->manager()->Player + 1);
        drain();
        t->call("bm", "balloutFinished");
        t->frames(1);
    }
    EXPECT_EQ(order, "012012012");
    EXPECT_EQ(t->manager()->BallsLeft, 0);
    EXPECT_EQ(t->manager()->Player, 2);
    std::string trace = t->takeTrace();
    EXPECT_NE(trace.find("bm prepareGameOver void"), std::string::npos);
    // "loaded" follows every change of player: eight changes, no ninth.
    size_t loads = 0;
    for (size_t at = trace.find("hs loaded"); at != std::string::npos; at = trace.find("hs loaded", at + 1))
        ++loads;
    EXPECT_EQ(loads, 8u);
    t->call("bm", "gameOverPrepared");
    // The current player's score is the live one, the others' are stored.
    EXPECT_EQ(t->manager()->getPlayerScore(2), t->board().Score);
    EXPECT_EQ(t->manager()->getPlayerScore(0), t->manager()->storedScore(0));
    EXPECT_EQ(t->manager()->getPlayerScore(3), 0);
    ASSERT_EQ(t->play().gameOvers.size(), 1u);
    EXPECT_EQ(t->play().gameOvers[0].second, 3);
}

TEST_F(GameFlow, MultiplayerPenalty) {
    open(1, 1);  // multiplayer mode: the table's play mode word is 1
    t->play().penaltyPercent = 10.0f;
    t->callInt("bm", "startGame", 1);
    serveAndLaunch();
    t->board().Score = 123456;
    t->takeTrace();
    t->callInt("bm", "ballout", 0);
    EXPECT_EQ(t->takeTrace(),
              "3 bm hideBall 0\n"
              "3 bm ballsLeftOnThePlayfield 0\n"
              "3 bo ballout void\n"
              "3 bm penalty 12345\n");
    EXPECT_EQ(t->board().Score, 111111);
    t->call("bm", "penaltyFinished");
    t->call("bm", "balloutFinished");
    EXPECT_EQ(t->takeTrace(), "3 bm startBallOutGame void\n");
    EXPECT_EQ(t->manager()->BallsLeft, 2);
    EXPECT_EQ(t->manager()->PlayerChange, 1);
}

TEST_F(GameFlow, SaverSavesTheDrainedBall) {
    open(1, 0, "    saver.defaultTime = 10.0\n");
    t->callInt("bm", "startGame", 1);
    serveAndLaunch();
    EXPECT_EQ(t->takeTrace(),
              "0 bm StartStartGameGame void\n1 bm playerSelected 0\n1 launcher prepareBall void\n2 saver on void\n");
    t->frames(480);
    drain();
    // Saved: a new automatic launch instead of a lost ball.
    EXPECT_EQ(t->takeTrace(), "483 bm hideBall 0\n483 saver ballSaved void\n483 saver off void\n483 bm autoLaunchNeed void\n");
    EXPECT_EQ(t->manager()->BallsLeft, 3);
    EXPECT_EQ(t->manager()->PlayerChange, -1);
    // The once-window is closed: the next drain is lost.
    drain();
    EXPECT_EQ(t->takeTrace(),
              "484 bm hideBall 0\n"
              "484 bm ballsLeftOnThePlayfield 0\n"
              "484 bo ballout void\n"
              "484 bm startBallOutGame void\n");
}

TEST_F(GameFlow, ExtraBallPlaysTheSameBallAgain) {
    open(1, 0, "    bm.ExtraPerBall = 1\n");
    t->callInt("bm", "startGame", 1);
    serveAndLaunch();
    t->call("bmi", "extraBallReached");
    t->call("bmi", "extraBallReached");
    EXPECT_EQ(t->manager()->Reached, 1);
    EXPECT_EQ(t->manager()->Limit, 0);
    drain();
    t->call("bm", "balloutFinished");
    t->frames(1);
    EXPECT_EQ(t->manager()->BallsLeft, 3);
    std::string trace = t->takeTrace();
    EXPECT_NE(trace.find("3 bm extraBall void\n3 bmi extraBallAccepted void\n3 bmi extraBallDenied void\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("3 bm startBallOutGame void\n4 bm shootAgain void\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("playerSelected", trace.find("shootAgain")), std::string::npos);
    // The next ball end counts.
    drain();
    t->call("bm", "balloutFinished");
    t->frames(1);
    EXPECT_EQ(t->manager()->BallsLeft, 2);
}

TEST_F(GameFlow, TiltAtTheDrainSkipsTheDrainSequence) {
    open(1);
    t->callInt("bm", "startGame", 1);
    serveAndLaunch();
    t->takeTrace();
    // The table's nudge manager has reached its limit.
    t->tilt().Tilt = t->tilt().tiltLimit;
    t->tilt().ControllerTiltActivated = true;
    t->callInt("bm", "ballout", 0);
    EXPECT_EQ(t->takeTrace(), "3 bm hideBall 0\n3 bm ballsLeftOnThePlayfield 0\n3 bo ballout void\n");
    EXPECT_EQ(t->manager()->PlayerChange, 1);
    EXPECT_EQ(t->tilt().Tilt, 0);
    EXPECT_FALSE(t->tilt().ControllerTiltActivated);
}


// A reset into the operator menu or the how-to-play leaves the game in its
// game-over state without the start signal: the ball manager's updates do
// not restart the table under them (which would close an open menu), and the
// next reset lets them restart it again.
TEST(GameFlowRestart, ARestartIntoTheMenuOrTheHowToPlayIsNotRestartedUnderIt) {
    const std::string logic =
        ballLogic({"BallManager", "PlungerLauncher", "Cast_VOID_INT", "OperatorMenu", "GUIMenu", "GUIEntry"},
                  R"(    bm = create(1, "bm")
    launcher = create(2, "launcher")
    sv = create(3, "sv")
    entry = create(6, "entry")
    root = create(5, "root")
    menu = create(4, "menu")
    entry.EntryName = "ENTRY"
    menu.connect(Childs, root, parent)
    root.connect(Childs, entry, parent)
    bm.connect(StartStartGameGame, sv, cast)
    bm.connect(RESET, sv, cast)
)");
    for (const bool intoMenu : {true, false}) {
        SCOPED_TRACE(intoMenu ? "operator menu" : "how-to-play");
        BallTable t(logic);
        ASSERT_TRUE(t.loaded()) << t.table().loadError();
        t.start();
        t.frames(1);
        t.callInt("bm", "startGame", 1);
        t.frames(2);
        EXPECT_EQ(t.takeTrace(), "0 bm StartStartGameGame void\n");
        if (intoMenu)
            t.table().restartIntoOperatorMenu();
        else
            t.table().howToPlayRestart();
        t.frames(30);
        EXPECT_EQ(t.takeTrace(), "3 bm RESET void\n");
        EXPECT_TRUE(t.manager()->Run);
        ASSERT_NE(t.table().operatorMenu, nullptr);
        EXPECT_EQ(t.table().operatorMenu->hasOpenPage(), intoMenu);

        if (intoMenu)
            t.call("menu", "end");
        else
            t.table().resetPass();
        EXPECT_FALSE(t.manager()->Run);
        EXPECT_FALSE(t.table().operatorMenu->hasOpenPage());
        t.frames(1);
        EXPECT_EQ(t.takeTrace(), "33 bm RESET void\n33 bm RESET void\n33 bm StartStartGameGame void\n");
        EXPECT_TRUE(t.manager()->Run);
    }
}

}  // namespace
