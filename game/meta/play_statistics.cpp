/*
 * Turns play events into named counters in the online layer's user statistics. The report methods
 * pick statistic names from the settings, scores and times they are given and pass them to small
 * writers, which look up the statistics source on each call and do nothing when there is none. The
 * sources and the single instance sit together in one function-local struct. Configure has to come
 * before the first Instance call, because the constructor already writes two statistics.
 */
#include "game/meta/play_statistics.h"

#include "os/online/online.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct TelemetryGlobals {
    SteamTelemetry::StatsSource stats = nullptr;
    SteamTelemetry::ShortName shortName = nullptr;
    std::unique_ptr<SteamTelemetry> instance;
};

TelemetryGlobals& tg()
{
    // Built on first use, so it does not depend on the order in which other static objects are
    // initialised.
    static TelemetryGlobals globals;
    return globals;
}

Qd::OsOnlineUserStats* stats()
{
    // A configured source is final even when it returns null; the online layer is asked only when
    // none was configured.
    if (tg().stats)
        return tg().stats();
    Qd::OsOnline* online = Qd::osOnline();
    return online ? online->userStats() : nullptr;
}

// A statistic's name as the interface takes it: at most 127 bytes.
std::string_view statName(const char* name)
{
    return name ? std::string_view(name, strnlen(name, 127)) : std::string_view();
}

constexpr Qd::s64 kScoreThresholds[] = {1, 10, 100, 500, 1000, 10000};
constexpr Qd::s64 kTimeThresholds[] = {1, 5, 15, 30, 60, 120};

// Thresholds must ascend, as the loop stops at the first one not reached. For scores, 50 passes 1
// and 10 and stops at 100, giving bracket 3; results run from 1 to 7.
Qd::s32 bracket(Qd::s64 value, const Qd::s64 (&thresholds)[6])
{
    Qd::s32 b = 1;
    for (Qd::s64 t : thresholds) {
        if (value < t)
            break;
        ++b;
    }
    return b;
}

} // namespace

SteamTelemetry::SteamTelemetry()
{
    SetStatOne("Users");
    IncrementStat("GamePlayed");
}

SteamTelemetry& SteamTelemetry::Instance()
{
    TelemetryGlobals& g = tg();
    // The constructor writes through stats() and not through Instance(), so it does not re-enter
    // this function while instance is still null.
    if (!g.instance)
        g.instance.reset(new SteamTelemetry());
    return *g.instance;
}

void SteamTelemetry::Configure(StatsSource source, ShortName shortName)
{
    tg().stats = source;
    tg().shortName = shortName;
}

void SteamTelemetry::Reset() { tg().instance.reset(); }

Qd::s32 SteamTelemetry::ScoreBracket(Qd::s64 millions) { return bracket(millions, kScoreThresholds); }
Qd::s32 SteamTelemetry::TimeBracket(Qd::s64 minutes) { return bracket(minutes, kTimeThresholds); }

void SteamTelemetry::IncrementStat(const char* name)
{
    Qd::OsOnlineUserStats* s = stats();
    Qd::s32 value = 0;
    // The new value is written only after a successful read; otherwise a failed read would reset
    // the count to 1.
    if (s && s->getStat(statName(name), value))
        s->setStat(statName(name), value + 1);
}

void SteamTelemetry::AddToStat(const char* name, float add)
{
    Qd::OsOnlineUserStats* s = stats();
    float value = 0.0f;
    if (s && s->getStatFloat(statName(name), value))
        s->setStatFloat(statName(name), value + add);
}

void SteamTelemetry::SetStatOne(const char* name)
{
    if (Qd::OsOnlineUserStats* s = stats())
        s->setStat(statName(name), 1);
}

void SteamTelemetry::ReportTablePlayed(Qd::s32 language, Qd::s32 mode, Qd::s32 difficulty, bool factoryControls,
                                       Qd::s32 soundState, bool portrait)
{
    static const char* const kDifficulty[] = {"Tables_VeryEasy_Played", "Tables_Easy_Played",
                                              "Tables_Normal_Played", "Tables_Hard_Played",
                                              "Tables_VeryHard_Played"};
    static const char* const kLanguage[] = {"Language_English", "Language_French",  "Language_Italian",
                                            "Language_German",  "Language_Spanish", "Language_Japanese"};
    IncrementStat("TablesPlayed");
    if (mode == 2)
        IncrementStat("TablesHotseatPlayed");
    // -1 marks custom settings; other values outside 0 to 4 add to no difficulty counter.
    if (difficulty >= 0 && difficulty <= 4)
        IncrementStat(kDifficulty[difficulty]);
    else if (difficulty == -1)
        IncrementStat("TablesCustomSettingsPlayed");
    if (!factoryControls)
        IncrementStat("TablesCustomControlPlayed");
    // Sound state 0 is off and 2 is custom; other states are not counted.
    if (soundState == 0)
        IncrementStat("TablesAudioOffPlayed");
    else if (soundState == 2)
        IncrementStat("TablesCustomAudioPlayed");
    if (language >= 0 && language <= 5)
        IncrementStat(kLanguage[language]);
    if (portrait)
        IncrementStat("TablesPortraitPlayed");
}

void SteamTelemetry::ReportPlayTime(Qd::s32 tableId, Qd::s32 mode, Qd::s32 endKind, Qd::s32 reportKind,
                                    Qd::s64 score, Qd::s32 secondsPlayed, Qd::s32 bracketSeconds)
{
    // The statistic is a float total in hours, so 1800 seconds add 0.5.
    const float hours = static_cast<float>(secondsPlayed) * (1.0f / 3600.0f);
    if (mode == 1)
        AddToStat("SinglePlayedHours", hours);
    else if (mode == 2)
        AddToStat("HotseatPlayedHours", hours);
    // Hours are added for each report in mode 1 or 2, but the brackets below count only for this
    // one combination of kinds.
    if (endKind != 2 || reportKind != 0)
        return;
    const std::string name = tg().shortName ? tg().shortName(tableId) : std::string();
    // Whole millions are used: a score of 12,500,000 becomes 12, which ends the name in
    // "_ScoreR3".
    const std::string scoreStat = name + "_ScoreR" + std::to_string(ScoreBracket(score / 1000000));
    // Whole minutes likewise: 90 seconds become 1, which ends the name in "_TimeR2".
    const std::string timeStat = name + "_TimeR" + std::to_string(TimeBracket(bracketSeconds / 60));
    IncrementStat(scoreStat.c_str());
    IncrementStat(timeStat.c_str());
}

void SteamTelemetry::CountShown(const char* name)
{
    // A null name is replaced first, since a std::string must not be built from a null pointer.
    const std::string stat = std::string(name ? name : "") + "_Shown";
    IncrementStat(stat.c_str());
}
