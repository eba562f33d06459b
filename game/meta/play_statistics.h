// Counts how the game is played in the online layer's user statistics:
// tables by mode, difficulty, language and settings, hours, score and time
// brackets per table, games in progress saved and loaded, screens shown.
// Values are only set in the statistics cache; nothing here stores them.
#pragma once
#include "engine/core/types.h"

#include <string>

namespace Qd {
class OsOnlineUserStats;
}

class SteamTelemetry {
public:
    // Where the statistics go: the online layer's user statistics (null
    // while there are none), and the catalogue's short name of a table.
    using StatsSource = Qd::OsOnlineUserStats* (*)();
    using ShortName = std::string (*)(Qd::s32 tableId);

    // The one instance; made on first use ("Users" := 1, "GamePlayed" + 1).
    static SteamTelemetry& Instance();
    // Points the instance at its sources (before its first use).
    static void Configure(StatsSource stats, ShortName shortName);
    // Drops the instance; the next use makes a new one (tests).
    static void Reset();

    void ReportTablePlayed(Qd::s32 language, Qd::s32 mode, Qd::s32 difficulty, bool factoryControls,
                           Qd::s32 soundState, bool portrait);
    // A score beyond 32 bits falls in its bracket (it is not cut to 32 bits).
    void ReportPlayTime(Qd::s32 tableId, Qd::s32 mode, Qd::s32 endKind, Qd::s32 reportKind, Qd::s64 score,
                        Qd::s32 secondsPlayed, Qd::s32 bracketSeconds);
    void CountTablesSaved() { IncrementStat("TablesSaved"); }
    void CountTablesLoaded() { IncrementStat("TablesLoaded"); }
    void CountShown(const char* name);

    void IncrementStat(const char* name);
    void AddToStat(const char* name, float value);
    void SetStatOne(const char* name);

    // 1 + how many of the thresholds the value reaches in turn.
    static Qd::s32 ScoreBracket(Qd::s64 millions);
    static Qd::s32 TimeBracket(Qd::s64 minutes);

private:
    SteamTelemetry();
};
