// The friends' boards as the game result record reads them.
#pragma once
#include "game/meta/friends_boards.h"
#include "game/meta/game_result.h"

class FriendsResultSources : public GameResultSources {
public:
    // The friends' board of a leaderboard as held (no refetch).
    Board friendsBoard(Qd::s32 leaderboardId) override;
    // The friends' boards know no tournament: -1. The program's end-of-game
    // sources answer it from the downloaded data's tournament of the day;
    // tournament play itself is not built.
    Qd::s32 runningTournament(Qd::s32 tableId) override;
};
