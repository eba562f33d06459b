// The figures of one finished game: the table's best and the tournament
// best are raised in the profile, and the super score (all tables' best
// plus the tournament best, in whole millions) is computed with the
// friends' figures of the super-score board.
#pragma once
#include "engine/core/types.h"

// What the record reads of the friends' boards and the downloaded data.
class GameResultSources {
public:
    virtual ~GameResultSources() = default;
    struct Board {
        bool hasData = false;
        bool hasOwn = false;
        Qd::s64 ownScore = 0;
        Qd::s64 othersSum = 0; // every entry but the player's own
    };
    // The friends' board of a leaderboard as held, without a refetch.
    virtual Board friendsBoard(Qd::s32 leaderboardId) = 0;
    // The leaderboard of the tournament of the table running today, or -1.
    virtual Qd::s32 runningTournament(Qd::s32 tableId) = 0;
};

struct GameResultRecord {
    static constexpr Qd::s32 kSuperScoreBoard = 1;
    enum Kind : Qd::s32 { Nothing = 0, NewTableBest = 1, BeatTournamentOwn = 3 };

    Qd::s32 tableId = 0;
    Qd::s64 previousTableBest = 0;
    Qd::s64 gameScore = 0;
    Qd::s64 superScoreTotal = 0;
    Qd::s64 superScore = 0;
    Qd::s64 previousSuperScore = 0;
    Qd::s64 ownSuperScoreEntry = 0;
    Qd::s64 otherTablesBest = 0;
    Qd::s64 unsetMarker = 0;
    Qd::s64 tournamentBestAfter = 0;
    Qd::s64 tournamentBestBefore = 0;
    Qd::u8 multiplier = 0;
    Qd::s64 friendsSuperScore = 0;
    Qd::s64 friendsCombinedSuperScore = 0;
    bool friendsTotalsComplete = false;
    bool totalsValid = false;
    Qd::s32 resultKind = 0;
    Qd::s32 invalidationLevel = 0;

    void Clear() { *this = GameResultRecord{}; }
    // A table id outside the profile's 64 fills nothing but the score.
    void Fill(Qd::s32 tableId, Qd::s64 gameScore, Qd::s32 invalidationLevel, GameResultSources* sources);
    void CompleteFriendsTotals(GameResultSources* sources);
};

// Stores the score as the tournament best when it is higher.
bool raiseTournamentBest(Qd::s64 score);
// All 64 best scores plus the tournament best; marks every table record.
Qd::s64 totalSuperScore();
