// The end of a game: the record filled, the scores queued under every board
// they belong to (keep-best, in the order the boards are asked), the upload
// started, the profile saved; an aborted or invalidated game.
#include "tests/game_meta/end_of_game_fixture.h"

namespace eog {
namespace {

using PlatformLib::RCOReference;

using Queue = std::vector<std::pair<Qd::u32, Qd::s64>>;

// A game over whose record is given the figures the test names before the
// process runs (the record's own fill reads the profile).
RCOReference<cDevezezFinishSingleGameProcess> runWith(Qd::s32 table, Qd::s64 score, Qd::s64 superTotal,
                                                      bool friendsComplete, Qd::s64 friendsCombined,
                                                      Qd::s32 extra = -1)
{
    // The constructor starts with an empty state list, whereas Create, which finish() uses,
    // already puts one in. The state added below is therefore the only one that runs.
    RCOReference<cDevezezFinishSingleGameProcess> p(new cDevezezFinishSingleGameProcess(table, score, 0));
    p->gameResult.totalsValid = true;
    p->gameResult.superScoreTotal = superTotal;
    p->gameResult.friendsTotalsComplete = friendsComplete;
    p->gameResult.friendsCombinedSuperScore = friendsCombined;
    // The extra board has to be set before the process steps its states. An id of -1 means no
    // extra board, so no entry for it is expected.
    auto* state = new cFinishSingleGameBaseState();
    state->extraLeaderboardId = extra;
    p->AddState(state);
    // Stepping frames here runs the process to its end. The returned reference keeps it readable
    // afterwards.
    EXPECT_TRUE(until([&] { return ended(p.Get()); }));
    return p;
}

TEST_F(EndOfGame, TheScoresAreQueuedUnderEveryBoardInOrder)
{
    sources.boards[3] = 7;
    struct Case {
        const char* what;
        Qd::s64 superTotal;
        bool friendsComplete;
        Qd::s64 friendsCombined;
        Qd::s32 extra;
        bool tournament;
        Queue expected;
    };
    // The rows pin both sides of each condition: a super total of 999999 adds no entry for board
    // 1, while 1000000 does. A friends' sum goes to board 2 only when it is complete and above 0.
    // The 5000000000 row does not fit in 32 bits, so a narrowed score would show up as 705032704.
    // The last row fixes the whole order: table, 1, 2, extra, then the two tournament boards.
    const Case cases[] = {
        {"super total below a million", 999999, false, 0, -1, false, {{7, 500}}},
        {"super total of a million", 1000000, false, 0, -1, false, {{7, 500}, {1, 1000000}}},
        {"the full 64-bit total", 5000000000ll, false, 0, -1, false, {{7, 500}, {1, 5000000000ll}}},
        {"friends' combined 0", 0, true, 0, -1, false, {{7, 500}}},
        {"friends' combined, not complete", 0, false, 40, -1, false, {{7, 500}}},
        {"friends' combined", 2000000, true, 40, -1, false, {{7, 500}, {1, 2000000}, {2, 40}}},
        {"an extra board", 0, false, 0, 9, false, {{7, 500}, {9, 500}}},
        {"today's tournament", 0, false, 0, -1, true, {{7, 500}, {30, 500}, {31, 500}}},
        {"everything", 1000000, true, 5, 9, true, {{7, 500}, {1, 1000000}, {2, 5}, {9, 500}, {30, 500}, {31, 500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list outlives each process and keeps the best score per board, so without this the
        // 5000000000 under board 1 would carry over into later rows.
        list().Clear();
        sources.tournament = c.tournament;
        // The boards are filled in for every row; only the tournament flag decides whether they
        // count.
        sources.today = {30, 31};
        RCOReference<cDevezezFinishSingleGameProcess> p =
            runWith(3, 500, c.superTotal, c.friendsComplete, c.friendsCombined, c.extra);
        // This compares vectors, so the order counts as well as the contents. No test here
        // installs a backend, so the upload cannot take the entries away first.
        EXPECT_EQ(queued(), c.expected);
        EXPECT_EQ(p->stateCount, 0) << "the states go at the end";
        EXPECT_TRUE(p->upload) << "the upload starts with entries waiting";
    }
}

TEST_F(EndOfGame, TheRecordIsFilledAndTheProfileSaved)
{
    sources.boards[3] = 7;
    userProfileSections().tables.AccessRecord(3)->bestScore = 100;
    // The write counter is a running total, so the check needs a starting value.
    const Qd::s32 savesBefore = profile->cloud.writes;
    RCOReference<cDevezezFinishSingleGameProcess> p = finish(3, 400);
    EXPECT_EQ(p->result().tableId, 3);
    EXPECT_EQ(p->result().gameScore, 400);
    EXPECT_EQ(p->result().previousTableBest, 100);
    EXPECT_EQ(p->result().resultKind, GameResultRecord::NewTableBest);
    EXPECT_EQ(userProfileSections().tables.Record(3).bestScore, 400);
    EXPECT_EQ(queued(), (Queue{{7, 400}}));
    // The save can still be pending when the process has ended, so the count is read only after it
    // drains.
    pumpProfile([&] { return profile->pendingSaves == 0; });
    EXPECT_GT(profile->cloud.writes, savesBefore) << "the profile is saved";
}

TEST_F(EndOfGame, TwoGamesOfOneTableLeaveTheHigherScorePerBoard)
{
    sources.boards[3] = 7;
    finish(3, 800);
    finish(3, 300);
    EXPECT_EQ(queued(), (Queue{{7, 800}}));
    finish(3, 0);
    EXPECT_EQ(queued(), (Queue{{7, 800}}));
    list().Clear();
    finish(3, 0);
    EXPECT_EQ(queued(), (Queue{{7, 0}})) << "a score of 0 is queued on an empty list";
}

TEST_F(EndOfGame, NothingIsQueuedForAnInvalidatedGameOfflineOrAnUnknownTable)
{
    sources.boards[3] = 7;
    sources.tournament = true;
    sources.today = {30, 31};
    for (Qd::s32 level : {1, 2}) {
        const Qd::s32 before = profile->cloud.writes;
        RCOReference<cDevezezFinishSingleGameProcess> p = finish(3, 900, level);
        EXPECT_TRUE(queued().empty());
        EXPECT_EQ(p->result().invalidationLevel, level);
        EXPECT_EQ(p->result().gameScore, 900) << "the result still shows";
        EXPECT_FALSE(p->upload);
        pumpProfile([&] { return profile->pendingSaves == 0; });
        EXPECT_GT(profile->cloud.writes, before) << "the profile is still saved";
    }
    EXPECT_EQ(finish(3, 900, -4)->result().invalidationLevel, 0) << "a negative level is stored as 0";
    // The game at level -4 counted as a valid one and queued its scores, which would otherwise mix
    // with the next check.
    list().Clear();
    // Not in the table list: the tournament rows still apply.
    finish(4, 900);
    EXPECT_EQ(queued(), (Queue{{30, 900}, {31, 900}}));
    list().Clear();
    // Table 3 has a board and the tournament is still on, so the online flag alone accounts for
    // the empty queue.
    sources.online = false;
    finish(3, 900);
    EXPECT_TRUE(queued().empty());
}

TEST_F(EndOfGame, OfflineEntriesLeftFromEarlierGamesStillStartTheUpload)
{
    sources.online = false;
    // This entry stands in for an earlier game. The 900 is not queued while offline, so the upload
    // starts because the list is not empty.
    list().AddScore(12, 70, nullptr);
    RCOReference<cDevezezFinishSingleGameProcess> p = finish(3, 900);
    ASSERT_TRUE(p->upload);
    // The upload is a process of its own and may still be running after the game's process has
    // ended.
    ASSERT_TRUE(until([&] { return ended(p->upload.Get()); }));
    EXPECT_TRUE(p->upload->Failed()) << "no online layer: the upload fails";
    EXPECT_EQ(queued(), (Queue{{12, 70}})) << "the entry waits for a later game";
}

TEST_F(EndOfGame, AnAbortedProcessQueuesNothingAtItsFinishAndSavesNothing)
{
    sources.boards[3] = 7;
    sources.tournament = true;
    sources.today = {30, 31};
    // A second state that never ends holds the process in its updates.
    struct Hold : cDevezezFinishSingleGameProcessState {
        // Returning false keeps this state current, so the process never reaches its finish by
        // itself.
        bool Update(float) override { return false; }
    };
    // Create supplies state 0, so the holding state gets index 1, which is the index the wait
    // below looks for.
    RCOReference<cDevezezFinishSingleGameProcess> p(cDevezezFinishSingleGameProcess::Create(3, 900, 0));
    p->AddState(new Hold());
    // Init attaches the states (the table board is queued), then abort.
    ASSERT_TRUE(until([&] { return p->currentState == 1; }));
    // Earlier saves are drained before the baseline is taken, so a later write could only come
    // from the abort.
    pumpProfile([&] { return profile->pendingSaves == 0; });
    const Qd::s32 before = profile->cloud.writes;
    p->Abort();
    ASSERT_TRUE(until([&] { return ended(p.Get()); }));
    // Boards 30 and 31 are missing because the tournament scores are queued at the finish, which
    // the abort skips.
    EXPECT_EQ(queued(), (Queue{{7, 900}})) << "only the attach's entry";
    EXPECT_FALSE(p->upload);
    EXPECT_EQ(p->stateCount, 0);
    pumpProfile([&] { return profile->pendingSaves == 0; });
    EXPECT_EQ(profile->cloud.writes, before);
}

TEST_F(EndOfGame, TheStateListAndTheUnlockListKeepTheirSizes)
{
    RCOReference<cDevezezFinishSingleGameProcess> p(new cDevezezFinishSingleGameProcess(3, 1, 0));
    for (Qd::s32 i = 0; i < cDevezezFinishSingleGameProcess::kMaxStates; ++i)
        EXPECT_TRUE(p->AddState(new cDevezezFinishSingleGameProcessState()));
    EXPECT_FALSE(p->AddState(new cDevezezFinishSingleGameProcessState()));
    for (Qd::s32 i = 0; i < cDevezezFinishSingleGameProcess::kMaxUnlocked; ++i)
        EXPECT_TRUE(p->AddUnlocked(i));
    EXPECT_FALSE(p->AddUnlocked(99));
    // One state advances per step: 16 states take 16 working steps.
    ASSERT_TRUE(until([&] { return ended(p.Get()); }));
    // The index ends one past the last state, which shows that every state was stepped through.
    EXPECT_EQ(p->currentState, cDevezezFinishSingleGameProcess::kMaxStates);
}

} // namespace
} // namespace eog
