// What the end of a game reads of the program: the catalogue's table boards,
// the downloaded data's tournaments, the online flag and the game's
// achievement handler, and the friends' boards as the friends' leaderboard
// holder has them.
#pragma once
#include "game/meta/end_of_game.h"

namespace Qd {

class AppEndOfGameSources : public EndOfGameSources {
public:
    Board friendsBoard(s32 leaderboardId) override;
    s32 runningTournament(s32 tableId) override;
    s32 tableBoard(s32 tableId) override;
    bool tournamentToday(s32 tableId, Tournament& out) override;
    bool onlineEnabled() override;
    bool achievementUnlocked(s32 id) override;
    void unlockAchievement(s32 id) override;
};

// Installs the program's sources for every finished game.
void appInstallEndOfGameSources();

} // namespace Qd
