/*
 * Raises the profile's bests after a game and works out the super scores before and after it. Fill
 * handles the tournament, then the table, then the totals, and each old best is noted before it is
 * raised, since the earlier total needs it. CompleteFriendsTotals runs last and can be called
 * again when the friends' board had no data yet.
 */
#include "game/meta/game_result.h"

#include "game/meta/user_profile.h"

bool raiseTournamentBest(Qd::s64 score)
{
    SteamValues& steam = userProfileSections().steam.values();
    // An equal score does not count as a new best.
    if (score <= steam.tournamentBest)
        return false;
    steam.tournamentBest = score;
    return true;
}

Qd::s64 totalSuperScore()
{
    UserProfileTablesSection& tables = userProfileSections().tables;
    Qd::u64 sum = 0;
    for (Qd::s32 i = 0; i < UserProfileTablesSection::kTableCount; ++i)
        sum += static_cast<Qd::u64>(tables.AccessRecord(i)->bestScore);
    sum += static_cast<Qd::u64>(userProfileSections().steam->tournamentBest);
    return static_cast<Qd::s64>(sum);
}

namespace {
// Scores are any stored 64-bit values: sums wrap instead of overflowing.
Qd::s64 add(Qd::s64 a, Qd::s64 b) { return static_cast<Qd::s64>(static_cast<Qd::u64>(a) + static_cast<Qd::u64>(b)); }
} // namespace

void GameResultRecord::Fill(Qd::s32 t, Qd::s64 g, Qd::s32 v, GameResultSources* sources)
{
    UserProfileSections& profile = userProfileSections();
    tableId = t;
    UserProfileTableRecord* record = profile.tables.AccessRecord(t);
    // Negative levels count as 0, the only level at which bests are raised.
    invalidationLevel = v < 0 ? 0 : v;
    unsetMarker = -1;
    tournamentBestBefore = tournamentBestAfter = profile.steam->tournamentBest;

    const Qd::s32 tournament = sources ? sources->runningTournament(t) : -1;
    if (tournament >= 0 && invalidationLevel == 0) {
        const GameResultSources::Board board = sources->friendsBoard(tournament);
        if (board.hasData && board.hasOwn && g > board.ownScore)
            resultKind = BeatTournamentOwn;
        // This depends only on the profile's best, so it works without a friends' board.
        if (g > tournamentBestBefore) {
            tournamentBestAfter = g;
            raiseTournamentBest(g);
        }
    }

    gameScore = g;
    const Qd::s64 bestNow = record ? record->bestScore : 0;
    previousTableBest = bestNow;
    if (record && g > record->bestScore && invalidationLevel == 0) {
        // Replaces BeatTournamentOwn when both apply.
        resultKind = NewTableBest;
        record->bestScore = g;
    }

    ownSuperScoreEntry = 0;
    if (sources) {
        const GameResultSources::Board board = sources->friendsBoard(kSuperScoreBoard);
        if (board.hasData && board.hasOwn)
            ownSuperScoreEntry = board.ownScore;
    }
    multiplier = 1;

    // The played table is left out so that its old and new best can each be added to the same sum.
    otherTablesBest = profile.tables.SumOfBestScores(record ? t : -1);
    // The parts are added before dividing: others 3000000, table 1400000 and tournament 500000
    // give 4; raising the table to 1600000 gives 5.
    previousSuperScore = add(add(otherTablesBest, previousTableBest), tournamentBestBefore) / 1000000;
    superScoreTotal = add(add(record ? record->bestScore : 0, tournamentBestAfter), otherTablesBest);
    superScore = superScoreTotal / 1000000;
    totalsValid = true;
    CompleteFriendsTotals(sources);
}

void GameResultRecord::CompleteFriendsTotals(GameResultSources* sources)
{
    if (!sources)
        return;
    const GameResultSources::Board board = sources->friendsBoard(kSuperScoreBoard);
    if (!board.hasData)
        return;
    friendsTotalsComplete = true;
    // Both sides lose their fraction before they are added: 1600000 each gives 1 plus 1.
    friendsSuperScore = board.othersSum / 1000000;
    // Fill must have run first, as a cleared record's multiplier of 0 makes this 0.
    friendsCombinedSuperScore = add(friendsSuperScore, superScore) * multiplier;
}
