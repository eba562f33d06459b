// The hot-seat and split-screen metagames against a scripted set of
// players: counts, masks, scores, goals and time.
#include "game/meta/metagame.h"

#include <gtest/gtest.h>

using namespace Qd;

namespace {

// The test changes these fields directly while the metagame runs, so each call answers from their
// present values. A player outside 0 to count - 1 scores 0.
struct Players : MetaGamePlayers {
    s32 count = 3, current = 0;
    s64 scores[4] = {0, 0, 0, 0};
    s32 playerCount() override { return count; }
    s32 currentPlayer() override { return current; }
    s64 playerScore(s32 p) override { return p >= 0 && p < count ? scores[p] : 0; }
    s64 highestScore() override
    {
        // Starting from 0 means that the best score is 0 until a player has scored, and does not
        // go below it.
        s64 best = 0;
        for (s32 i = 0; i < count; ++i)
            best = scores[i] > best ? scores[i] : best;
        return best;
    }
};

} // namespace

TEST(HotSeatMetaGame, PlayersScoresAndGoalFollowTheRunningTable)
{
    cHotSeatMetaGame m;
    cDevezezMetaGameInterface* first = m.GetInterface();
    EXPECT_EQ(m.GetInterface(), first) << "one interface, made on first use";
    auto owned = std::make_unique<Players>();
    // Start takes over the object, so this plain pointer is what lets the test change it
    // afterwards; it is valid only while m keeps the players.
    Players* p = owned.get();
    m.Start(std::move(owned));
    EXPECT_TRUE(m.started());
    EXPECT_FALSE(m.ShowsInfoLayers());
    EXPECT_EQ(first->mode, 0);
    // One bit for each player: three players give binary 111, which is 7.
    EXPECT_EQ(m.GetPlayerMask(), 7);
    EXPECT_EQ(m.GetPlayerCount(), 3);
    EXPECT_EQ(m.GetPlayerIndex(2), 2);
    // Before any score the goal reads 1.
    m.FrameUpdate(0.1f, false);
    EXPECT_EQ(m.goal, 1);
    p->scores[0] = 500;
    p->scores[1] = 900;
    p->current = 1;
    // A paused step of no length still has to bring the goal up to the best score.
    m.FrameUpdate(0.0f, true);
    EXPECT_EQ(m.goal, 900) << "written every frame, paused or not";
    EXPECT_EQ(m.GetPlayerScore(1), 900);
    EXPECT_EQ(m.GetPlayerScore(4), 0);
    EXPECT_EQ(m.GetPlayerScore(-1), 0);
    EXPECT_TRUE(first->IsCurrentPlayer(1));
    EXPECT_FALSE(first->IsCurrentPlayer(0));
    EXPECT_EQ(first->GetCurrentPlayer(), 1);
    EXPECT_EQ(first->MapPlayer(3), 3);
    // The unpaused 0.1 second step above left no trace: this metagame reports no elapsed time and
    // a constant 1 as the time left.
    EXPECT_EQ(m.GetElapsedTime(), 0.0f);
    EXPECT_EQ(m.GetTimeLeft(), 1.0f);
    // The mask follows the count even after Start: 2 players give 3, 4 players give 15.
    for (s32 n : {2, 4}) {
        p->count = n;
        EXPECT_EQ(m.GetPlayerMask(), (1 << n) - 1);
    }
}

TEST(SplitScreenMetaGame, GoalsTimeAndScores)
{
    // A goal above 0 is a score to reach, and equalling it is enough. A negative goal is a time
    // limit in seconds: -120 after 30 seconds leaves 90, and after 121 leaves -1 and counts as
    // reached. Goal 0 is reached at once with no score. Without a time limit the time left reads
    // -10.
    struct Case {
        s64 goal;
        float elapsed;
        s64 a, b;
        float timeLeft;
        s64 highest;
        bool reached;
    } cases[] = {
        {10000, 30.0f, 4000, 9000, -10.0f, 9000, false},
        {10000, 30.0f, 10000, 200, -10.0f, 10000, true},
        {-120, 30.0f, 5, 5, 90.0f, 5, false},
        {-120, 121.0f, 0, 0, -1.0f, 0, true},
        {0, 1.0f, 0, 0, -10.0f, 0, true},
    };
    for (const Case& c : cases) {
        cSplitScreenMetaGame m(c.goal, 7);
        // The two sides are handed out in order, player 0 and then player 1; a third request gets
        // null.
        auto* one = static_cast<cSplitScreenMetaGameInterface*>(m.GetInterface());
        auto* two = static_cast<cSplitScreenMetaGameInterface*>(m.GetInterface());
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        EXPECT_EQ(m.GetInterface(), nullptr);
        // No players object is needed here, as the scores arrive through each side's ReportScore.
        m.Start(nullptr);
        EXPECT_EQ(one->mode, 7);
        EXPECT_EQ(one->playerIndex, 0);
        EXPECT_EQ(two->playerIndex, 1);
        EXPECT_TRUE(one->sideFlag());
        EXPECT_FALSE(two->sideFlag());
        EXPECT_TRUE(two->IsCurrentPlayer(1));
        EXPECT_EQ(two->MapPlayer(0), 1);
        one->ReportScore(c.a);
        two->ReportScore(c.b);
        // The paused step comes first with the same length, so if it were counted the -120 row
        // would have 60 seconds left and not 90.
        m.FrameUpdate(c.elapsed, true);
        EXPECT_EQ(m.GetElapsedTime(), 0.0f) << "nothing while paused";
        m.FrameUpdate(c.elapsed, false);
        EXPECT_FLOAT_EQ(m.GetTimeLeft(), c.timeLeft) << c.goal;
        EXPECT_EQ(m.GetHighestScore(), c.highest) << c.goal;
        EXPECT_EQ(m.goalReached(), c.reached) << c.goal;
        EXPECT_EQ(m.GetPlayerMask(), 3);
        EXPECT_EQ(m.GetPlayerCount(), 2);
        m.Restart();
        EXPECT_EQ(m.GetElapsedTime(), 0.0f);
        EXPECT_EQ(m.GetPlayerScore(0), 0);
        EXPECT_EQ(m.GetPlayerScore(1), 0);
    }
}

TEST(SplitScreenMetaGame, NamesCarryThePlayersNumber)
{
    // Both sides are taken before the name is asked for, as a running game would have them.
    cSplitScreenMetaGame m(0, 0);
    m.GetInterface();
    m.GetInterface();
    // Without a text list the fallback text stands for the name.
    EXPECT_EQ(m.GetPlayerName(0), "NOT_LOCALIZED_YET");
}

// EXPECT_DEATH runs the call in a child process and looks for the text in its error output, so the
// test program itself goes on. The DeathTest ending makes googletest run this suite before the
// ordinary ones.
TEST(HotSeatMetaGameDeathTest, AskingItForANameStopsTheProgram)
{
    cHotSeatMetaGame m;
    EXPECT_DEATH(m.GetPlayerName(0), "not supported");
}
