// The challenge targets: what a rebuild makes of the boards and the profile
// (kinds, values, ranks, names, order), the tournament and invalidation
// rules, the followed target across rebuilds, the announcement share, the
// signed-in player's change, the progress text, and hostile board data.
#include <gtest/gtest.h>

#include <limits>

#include "challenge_test_support.h"

using namespace ChallengeTest;
using Qd::s32;
using Qd::s64;

namespace {

struct Expected {
    s32 kind;
    s64 target;
    s64 displayValue;
    s32 rank;
    std::u16string name;
    Qd::u64 player;
};

void expectTargets(const ChallengeTracker& tracker, const std::vector<Expected>& expected)
{
    ASSERT_EQ(tracker.count(), static_cast<s32>(expected.size()));
    for (s32 i = 0; i < tracker.count(); ++i) {
        SCOPED_TRACE(i);
        const ChallengeTarget& t = tracker.target(i);
        const Expected& e = expected[static_cast<size_t>(i)];
        EXPECT_EQ(t.kind, e.kind);
        EXPECT_EQ(t.target, e.target);
        EXPECT_EQ(t.displayValue, e.displayValue);
        EXPECT_EQ(t.rank, e.rank);
        EXPECT_EQ(u16(t.name.view()), e.name);
        EXPECT_EQ(t.player, id(e.player));
    }
}

// Profile: this table's best 3,000,000, another table's 500,000 (so the
// superscore's next million needs 500,000 less). Superscore board: Ann
// 9.4M, Bob 4.7M, the player 4.2M, Cid. Table board: Dan 4.5M, the player
// 3.5M, Eve level with the player, Fay below.
void fillStandardData(Fixture& f)
{
    f.profile.bests[kTableId] = 3000000;
    f.profile.bests[0] = 500000;
    f.boards.set(ChallengeTracker::kSuperscoreBoard,
                 {entry(u"Ann", 9400000, 10), entry(u"Bob", 4700000, 11), entry(u"", 4200000, 1),
                  entry(u"Cid", 100, 12)},
                 2);
    f.boards.set(kTableBoard,
                 {entry(u"Dan", 4500000, 13), entry(u"", 3500000, 1), entry(u"Eve", 3500000, 14),
                  entry(u"Fay", 3300000, 15)},
                 1);
}

} // namespace

TEST(ChallengeTracker, NoBoardsAndNoScoresGiveNoTargets)
{
    Fixture f;
    f.step(1000);
    EXPECT_EQ(f.tracker.count(), 0);
    EXPECT_EQ(f.tracker.current(), -1);
    EXPECT_TRUE(f.notifier.shown.empty());
    EXPECT_EQ(f.progress.valid, 0);

    // A board node that has no data yet is skipped like a missing one.
    f.boards.set(kTableBoard, {entry(u"Dan", 4500000, 13)}, -1).hasData = false;
    f.step(1000);
    EXPECT_EQ(f.tracker.count(), 0);
    EXPECT_TRUE(f.notifier.shown.empty());
}

TEST(ChallengeTracker, RebuildMakesSortedTargetsFromBoardsAndProfile)
{
    Fixture f;
    fillStandardData(f);
    f.tracker.Rebuild();

    // The own superscore, Dan's table score and Bob's superscore tie at
    // 4.5M: kind 2 before 4 before 6. Eve equals the best: no target.
    expectTargets(f.tracker, {
                                 {ChallengeOwnAllTime, 3500000, 3500000, 0, u"", 1},
                                 {ChallengeOwnSuperscore, 4500000, 4, 0, u"", 1},
                                 {ChallengeOpponentAllTime, 4500000, 4500000, 1, u"Dan", 13},
                                 {ChallengeOpponentSuperscore, 4500000, 4, 2, u"Bob", 11},
                                 {ChallengeOpponentSuperscore, 9500000, 9, 1, u"Ann", 10},
                             });
    EXPECT_EQ(f.tracker.ownAllTimeBest(), 3500000);
    EXPECT_EQ(f.tracker.ownSuperscoreBest(), 4200000);
    ASSERT_EQ(f.boards.calls.size(), 2u);
    EXPECT_EQ(f.boards.calls[0].leaderboardId, ChallengeTracker::kSuperscoreBoard);
    EXPECT_EQ(f.boards.calls[1].leaderboardId, kTableBoard);
    EXPECT_EQ(f.boards.calls[0].maxAge, 300);
    EXPECT_EQ(f.boards.calls[1].maxAge, 300);
    EXPECT_EQ(f.tournaments.asked, std::vector<s32>{kTableId});

    // A rebuild from the same data makes the same list; the bests only grow.
    f.profile.bests[kTableId] = 1000;
    f.tracker.Rebuild();
    EXPECT_EQ(f.tracker.count(), 5);
    EXPECT_EQ(f.tracker.ownAllTimeBest(), 3500000);
}

TEST(ChallengeTracker, EqualTargetsSortByKindThenNameInUnitOrder)
{
    Fixture f;
    // Four friends at one score: a prefix first, units compared unsigned.
    f.boards.set(kTableBoard,
                 {entry(u"\xFF21", 700, 20), entry(u"Alice", 700, 21), entry(u"Al", 700, 22),
                  entry(u"alice", 700, 23), entry(u"Zed", 600, 24)},
                 -1);
    f.tracker.Rebuild();
    ASSERT_EQ(f.tracker.count(), 5);
    EXPECT_EQ(u16(f.tracker.target(0).name.view()), u"Zed");
    EXPECT_EQ(u16(f.tracker.target(1).name.view()), u"Al");
    EXPECT_EQ(u16(f.tracker.target(2).name.view()), u"Alice");
    EXPECT_EQ(u16(f.tracker.target(3).name.view()), u"alice");
    EXPECT_EQ(u16(f.tracker.target(4).name.view()), u"\xFF21");
    // Ranks follow the board, not the sorted list.
    EXPECT_EQ(f.tracker.target(1).rank, 3);
    EXPECT_EQ(f.tracker.target(0).rank, 5);
}

TEST(ChallengeTracker, FullTiesKeepTheBoardOrderInALongList)
{
    // Many friends at a few scores under two names: targets equal in score,
    // kind and name stay in board order (their ranks ascend), across merge
    // runs of every width.
    Fixture f;
    std::vector<FriendLBEntry> board;
    for (s32 i = 0; i < 150; ++i)
        board.push_back(entry(i % 2 ? u"Dup" : u"Twin", 1000 + 100 * ((i * 7) % 5), static_cast<Qd::u64>(100 + i)));
    f.boards.set(kTableBoard, board, -1);
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        f.tracker.Rebuild();
        ASSERT_EQ(f.tracker.count(), 150);
        for (s32 i = 1; i < f.tracker.count(); ++i) {
            const ChallengeTarget& a = f.tracker.target(i - 1);
            const ChallengeTarget& b = f.tracker.target(i);
            SCOPED_TRACE(i);
            ASSERT_LE(a.target, b.target);
            if (a.target != b.target)
                continue;
            if (u16(a.name.view()) == u16(b.name.view())) {
                EXPECT_LT(a.rank, b.rank);
            } else {
                EXPECT_EQ(u16(a.name.view()), u"Dup");
            }
        }
    }
}

TEST(ChallengeTracker, TournamentTargetsAndTheHalvedSuperscore)
{
    Fixture f;
    f.profile.bests[0] = 500001;
    f.boards.set(ChallengeTracker::kSuperscoreBoard, {entry(u"", 4200000, 1)}, 0);
    f.boards.set(kTournamentBoard, {entry(u"Hal", 1200000, 20), entry(u"", 800000, 1), entry(u"Ivy", 500000, 21)},
                 1);
    f.tournaments.runs = true;
    f.tournaments.tournament.leaderboardId = kTournamentBoard;
    // Longer than a name record: the first 32 units are kept.
    f.tournaments.tableName = u"The Lighthouse At The End Of The Pier";
    const std::u16string cut = f.tournaments.tableName.substr(0, 32);

    f.tracker.Rebuild();
    // 5M - 500,001 = 4,499,999 halved upwards while the tournament runs.
    expectTargets(f.tracker, {
                                 {ChallengeOwnTournament, 800000, 800000, 0, u"", 1},
                                 {ChallengeOpponentTournament, 1200000, 1200000, 0, u"Hal", 20},
                                 {ChallengeOwnSuperscore, 2250000, 4, 0, u"", 1},
                             });
    EXPECT_EQ(u16(f.tracker.target(0).tournamentTableName.view()), cut);
    EXPECT_EQ(u16(f.tracker.target(1).tournamentTableName.view()), cut);
    EXPECT_EQ(f.tracker.target(2).tournamentTableName.count, 0);
    EXPECT_EQ(f.tracker.ownTournamentBest(), 800000);
    ASSERT_EQ(f.boards.calls.size(), 3u);
    EXPECT_EQ(f.boards.calls[2].leaderboardId, kTournamentBoard);

    // A bonus that covers the half keeps the whole amount.
    f.profile.bonus = 2250000;
    f.tracker.Rebuild();
    ASSERT_EQ(f.tracker.count(), 3);
    EXPECT_EQ(f.tracker.target(2).target, 4499999);
}

TEST(ChallengeTracker, InvalidationRules)
{
    struct Case {
        s32 invalidation;
        s32 targets;          // the standard data's five, or none
        bool tournamentAsked; // only a cause of exactly 0 reads the tournament
    };
    const Case cases[] = {{0, 6, true}, {-1, 5, false}, {1, 0, false}, {2, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invalidation);
        Fixture f;
        fillStandardData(f);
        f.boards.set(kTournamentBoard, {entry(u"Hal", 1200000, 20)}, -1);
        f.tournaments.runs = true;
        f.tournaments.tournament.leaderboardId = kTournamentBoard;
        f.tracker.Invalidate(c.invalidation);
        f.tracker.Rebuild();
        EXPECT_EQ(f.tracker.count(), c.targets);
        // The boards stay fresh while the game is invalid.
        ASSERT_EQ(f.boards.calls.size(), c.tournamentAsked ? 3u : 2u);
    }
}

TEST(ChallengeTracker, FollowedTargetSurvivesARebuildOnlyWhenRecreated)
{
    Fixture f;
    f.boards.set(kTableBoard, {entry(u"Dan", 9000, 13), entry(u"Bob", 5000, 11)}, -1);
    f.tracker.Rebuild();
    f.tracker.FindNext(4000); // a friend is followed at once
    ASSERT_EQ(f.tracker.current(), 0);
    EXPECT_EQ(u16(f.tracker.target(0).name.view()), u"Bob");

    // A new lower entry moves Bob's target down the list.
    f.boards.set(kTableBoard, {entry(u"Dan", 9000, 13), entry(u"Bob", 5000, 11), entry(u"Cid", 4500, 12)}, -1);
    f.tracker.Rebuild();
    ASSERT_EQ(f.tracker.current(), 1);
    EXPECT_EQ(u16(f.tracker.target(1).name.view()), u"Bob");

    // Bob's score changed: the followed target is gone.
    f.boards.set(kTableBoard, {entry(u"Dan", 9000, 13), entry(u"Bob", 5001, 11)}, -1);
    f.tracker.Rebuild();
    EXPECT_EQ(f.tracker.current(), -1);
    EXPECT_EQ(f.tracker.count(), 2);
}

TEST(ChallengeTracker, AnnouncementShareAndBeatenTargets)
{
    struct Case {
        s64 score;
        s32 current; // after FindNext from none
    };
    // Own best 10,000,000, a friend at 20,000,000: the share is the single
    // precision value nearest 0.899999, slightly above it.
    const Case cases[] = {{8999990, -1}, {8999991, 0}, {9999999, 0}, {10000000, 1}, {19999999, 1}, {20000000, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        Fixture f;
        f.profile.bests[kTableId] = 10000000;
        f.boards.set(kTableBoard, {entry(u"Dan", 20000000, 13)}, -1);
        f.tracker.Rebuild();
        f.tracker.FindNext(c.score);
        EXPECT_EQ(f.tracker.current(), c.current);
    }

    Fixture f;
    f.boards.set(kTableBoard, {entry(u"C", 300, 3), entry(u"B", 200, 2), entry(u"A", 100, 1)}, -1);
    f.tracker.Rebuild();
    // Only targets strictly below the score, above the last beaten one.
    EXPECT_FALSE(f.tracker.FindBeaten(100));
    EXPECT_TRUE(f.tracker.FindBeaten(250));
    EXPECT_EQ(f.tracker.current(), 0);
    EXPECT_EQ(f.tracker.lastBeaten(), 100);
    EXPECT_EQ(f.tracker.lastBeatenPlayer(), id(1));
    EXPECT_TRUE(f.tracker.FindBeaten(250));
    EXPECT_EQ(f.tracker.current(), 1);
    EXPECT_EQ(f.tracker.lastBeaten(), 200);
    EXPECT_FALSE(f.tracker.FindBeaten(250));
    EXPECT_EQ(f.tracker.current(), -1);

    // An index past the end empties the list.
    f.tracker.SetCurrent(7);
    EXPECT_FALSE(f.tracker.HasCurrent());
    EXPECT_EQ(f.tracker.count(), 0);
    EXPECT_EQ(f.tracker.current(), -1);
}

TEST(ChallengeTracker, SignedInPlayerChange)
{
    Fixture f;
    EXPECT_EQ(f.tracker.player(), id(1));
    f.tracker.Attach(); // a second attach replaces the first registration
    EXPECT_EQ(f.users.changed.HandlerCount(), 1u);
    fillStandardData(f);
    f.tracker.Rebuild();
    f.tracker.FindNext(3400000);
    f.tracker.FindBeaten(4600000);
    f.tracker.Invalidate(2);
    ASSERT_GT(f.tracker.count(), 0);

    // The same player signing in again keeps the bests.
    f.users.changed.Raise(1);
    EXPECT_EQ(f.tracker.count(), 0);
    EXPECT_EQ(f.tracker.current(), -1);
    EXPECT_EQ(f.tracker.invalidation(), 0);
    EXPECT_EQ(f.tracker.lastBeaten(), 0);
    EXPECT_EQ(f.tracker.ownAllTimeBest(), 3500000);

    f.tracker.Rebuild();
    ASSERT_GT(f.tracker.count(), 0);
    f.users.user = id(2);
    f.users.changed.Raise(2);
    EXPECT_EQ(f.tracker.count(), 0);
    EXPECT_EQ(f.tracker.player(), id(2));
    EXPECT_EQ(f.tracker.ownAllTimeBest(), -1);
    EXPECT_EQ(f.tracker.ownSuperscoreBest(), -1);
    EXPECT_EQ(f.tracker.ownTournamentBest(), -1);

    // A destroyed tracker leaves the handler list.
    {
        ChallengeTracker other(ChallengeServices{f.users, f.boards, f.profile, f.tournaments});
        other.Attach();
        EXPECT_EQ(f.users.changed.HandlerCount(), 2u);
    }
    EXPECT_EQ(f.users.changed.HandlerCount(), 1u);
}

TEST(ChallengeTracker, ProgressTextIsMadeOnlyWhenTheScoreMoves)
{
    Fixture f;
    f.boards.set(kTableBoard, {entry(u"Dan", 1234567, 13), entry(u"Eve", 2000000, 14)}, -1);
    f.tracker.Rebuild();
    const ChallengeTarget& dan = f.tracker.target(0);

    dan.RenderProgress(f.progress, 1000, f.texts);
    EXPECT_EQ(f.progressText(), u"OPPONENT_ALLTIME Dan #1\n1,233,567 to go");
    EXPECT_EQ(f.progress.valid, 1);
    EXPECT_EQ(f.progress.kind, ChallengeOpponentAllTime);
    EXPECT_EQ(f.progress.target, 1234567);
    EXPECT_EQ(f.progress.shownScore, 1000);
    EXPECT_EQ(f.progress.player, id(13));
    EXPECT_EQ(f.progress.updates, 1);

    dan.RenderProgress(f.progress, 1000, f.texts);
    EXPECT_EQ(f.progress.updates, 1);
    dan.RenderProgress(f.progress, 1234000, f.texts);
    EXPECT_EQ(f.progress.updates, 2);
    EXPECT_EQ(f.progressText(), u"OPPONENT_ALLTIME Dan #1\n567 to go");

    // Another target at the same score is a new text; the counter goes on.
    f.tracker.target(1).RenderProgress(f.progress, 1234000, f.texts);
    EXPECT_EQ(f.progress.updates, 3);
    EXPECT_EQ(f.progress.target, 2000000);
    EXPECT_EQ(f.progressText(), u"OPPONENT_ALLTIME Eve #2\n766,000 to go");

    f.progress.Clear();
    EXPECT_EQ(f.progress.target, -1);
    EXPECT_EQ(f.progress.shownScore, -1);
    EXPECT_EQ(f.progress.kind, 255);
    EXPECT_EQ(f.progress.updates, 0);

    // A missing id gives the list's fallback; a line 1 that fills the record
    // still leaves the line feed inside it.
    insert(f.texts, "CH_OPPONENT_ALLTIME_0", std::u16string(3000, u'x'));
    f.texts.Sort();
    Qd::TextList empty;
    dan.RenderProgress(f.progress, 5, empty);
    EXPECT_EQ(f.progressText(), u"NOT_LOCALIZED_YET\nNOT_LOCALIZED_YET");
    dan.RenderProgress(f.progress, 6, f.texts);
    EXPECT_EQ(f.progress.length, ChallengeProgressText::kTextCapacity);
    EXPECT_EQ(f.progress.text[ChallengeProgressText::kTextCapacity - 1], u'\n');
}

TEST(ChallengeTracker, HostileBoardDataIsBounded)
{
    Fixture f;
    constexpr s64 kMax = std::numeric_limits<s64>::max();
    f.profile.bests[kTableId] = kMax;
    f.profile.bests[1] = std::numeric_limits<s64>::min();
    f.profile.bests[2] = kMax;

    std::vector<FriendLBEntry> many;
    for (s32 i = 0; i < 3000; ++i)
        many.push_back(entry(u"F", 5000 - i, 100 + static_cast<Qd::u64>(i)));
    FriendLBEntry longName = entry(u"", kMax, 7);
    longName.name.count = 99; // a count past the record
    many[0] = longName;
    FriendLBEntry negativeName = entry(u"", kMax - 1, 8);
    negativeName.name.count = -5;
    many[1] = negativeName;
    f.boards.set(ChallengeTracker::kSuperscoreBoard, many, 5000); // an own index past the entries
    f.boards.set(kTableBoard, many, -7);
    f.tournaments.runs = true;
    f.tournaments.tournament.leaderboardId = kTournamentBoard;
    f.boards.set(kTournamentBoard, many, 2999);

    f.tracker.Rebuild();
    // Each board gives at most its first 2048 entries.
    EXPECT_LE(f.tracker.count(), 3 * ChallengeTracker::kMaxBoardEntries + 3);
    for (s32 i = 0; i < f.tracker.count(); ++i) {
        const ChallengeTarget& t = f.tracker.target(i);
        ASSERT_GE(t.name.count, 0);
        ASSERT_LE(t.name.count, 32);
        ASSERT_GT(t.target, 0);
        if (i > 0) {
            ASSERT_LE(f.tracker.target(i - 1).target, t.target);
        }
    }
    // The progress and the notices of the largest targets stay in range.
    f.play.score = std::numeric_limits<s64>::min();
    f.tracker.FindNext(f.play.score);
    f.tracker.SetCurrent(f.tracker.count() - 1);
    UpdateChallenges(f.tracker, f.progress, &f.notifier, f.texts, f.play);
    EXPECT_EQ(f.progress.valid, 1);
    EXPECT_LE(f.progress.length, ChallengeProgressText::kTextCapacity);
}

TEST(ChallengeTracker, UnsetTableAndTableIdsOutsideTheProfile)
{
    // Before a game sets the table nothing is built or asked for.
    Users users;
    Boards boards;
    Profile profile;
    Tournaments tournaments;
    ChallengeTracker unset(ChallengeServices{users, boards, profile, tournaments});
    boards.set(kTableBoard, {entry(u"Dan", 100, 13)}, -1);
    unset.Rebuild();
    EXPECT_EQ(unset.count(), 0);
    EXPECT_TRUE(boards.calls.empty());

    // An id without a profile record has no best of its own; the profile is
    // only asked for its 64 records.
    for (s32 tableId : {-1, 64, 200}) {
        SCOPED_TRACE(tableId);
        Fixture f;
        f.profile.bests[0] = 700;
        f.tracker.SetTable({tableId, kTableBoard});
        f.boards.set(kTableBoard, {entry(u"Dan", 100, 13)}, -1);
        f.tracker.Rebuild();
        ASSERT_EQ(f.tracker.count(), 1);
        EXPECT_EQ(f.tracker.target(0).kind, ChallengeOpponentAllTime);
        for (s32 asked : f.profile.asked) {
            ASSERT_GE(asked, 0);
            ASSERT_LT(asked, ChallengeProfile::kTableRecords);
        }
        EXPECT_EQ(f.profile.asked.size(), 64u);
    }
}
