/*
 * Answers a finished game's questions about boards, tournaments, online state and achievements by
 * looking each one up in the program's own data when asked. The class adds no fields, so one
 * shared instance serves every game once installed.
 */
#include "app/end_of_game_sources.h"

#include "app/startup_flow.h"
#include "app/table_achievements.h"
#include "game/meta/friends_sources.h"
#include "game/meta/score_submission.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"
#include "table/catalogue/table_catalogue.h"

namespace Qd {

GameResultSources::Board AppEndOfGameSources::friendsBoard(s32 leaderboardId)
{
    return FriendsResultSources().friendsBoard(leaderboardId);
}

s32 AppEndOfGameSources::runningTournament(s32 tableId)
{
    const cTournamentInfo* t = ptsFindCurrentTournament(tableId);
    // -1 stands for no current tournament.
    return t ? t->LargeLBID : -1;
}

s32 AppEndOfGameSources::tableBoard(s32 tableId)
{
    // The first record with the id wins; a later duplicate is not reached.
    for (const TableRecord& r : installedTables)
        if (r.tableId == tableId)
            return r.allTimeLeaderboardId;
    return -1;
}

bool AppEndOfGameSources::tournamentToday(s32 tableId, Tournament& out)
{
    const cTournamentInfo* t = ptsFindCurrentTournament(tableId);
    // On false, out is left untouched.
    if (!t)
        return false;
    out.largeBoard = t->LargeLBID;
    out.allTimeBoard = t->AllTimeLBID;
    return true;
}

bool AppEndOfGameSources::onlineEnabled() { return appState().online != 0; }

bool AppEndOfGameSources::achievementUnlocked(s32 id) { return appTableAchievements().isUnlocked(id); }

void AppEndOfGameSources::unlockAchievement(s32 id) { appTableAchievements().unlock(id); }

void appInstallEndOfGameSources()
{
    // Static, so the pointer handed over outlives this call.
    static AppEndOfGameSources sources;
    setEndOfGameSources(&sources);
    // The flag is read when the query runs, not at install.
    setScoreSubmissionShutdownQuery([] { return appState().shuttingDown != 0; });
}

} // namespace Qd
