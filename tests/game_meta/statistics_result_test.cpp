// The play statistics, the presence handler with the locale and nation
// lists, and the game result record.
#include "game/meta/game_result.h"
#include "game/meta/play_statistics.h"
#include "game/meta/presence.h"
#include "game/meta/user_profile.h"
#include "tests/game_meta/recording_stats.h"

#include <gtest/gtest.h>

// Drives the play statistics, the presence and locale code, the nation list reader and the game
// result record with fixed inputs and compares the figures they leave behind. The statistics tests
// report games to the telemetry singleton and read the counters that reach a recording interface.
// The result tests set bests in the shared user profile, call Fill with a table, a score, an
// invalidation level and a source of boards, and then check both the record and the profile it
// changed. Since those singletons outlive a test, the fixtures and explicit resets have to restore
// them, and a record is cleared before it is filled again.
TEST(PlayStatistics, BracketsAtTheirEdges)
{
    // The cases sit on both sides of an edge, and a lower edge belongs to the upper bracket:
    // 999999 points give bracket 1 and 1000000 give 2, while 7199 seconds give 6 and 7200 give 7.
    // A negative score falls into bracket 1.
    struct Case {
        Qd::s64 score;
        Qd::s32 seconds;
        Qd::s32 scoreBracket, timeBracket;
    } cases[] = {
        {999999, 59, 1, 1},        {1000000, 60, 2, 2},          {500000000, 7200, 5, 7},
        {9999999999LL, 7199, 6, 6}, {10000000000LL, 299, 7, 2},  {-5, 0, 1, 1},
    };
    // A new fixture for each case keeps counts from adding up: two of the cases expect score
    // bracket 1, so the second would otherwise find 2 there.
    for (const Case& c : cases) {
        StatsFixture f;
        SteamTelemetry::Instance().ReportPlayTime(3, 1, 2, 0, c.score, 10, c.seconds);
        EXPECT_EQ(f.stats.count("T3_ScoreR" + std::to_string(c.scoreBracket)), 1) << c.score;
        EXPECT_EQ(f.stats.count("T3_TimeR" + std::to_string(c.timeBracket)), 1) << c.seconds;
    }
}

// Expected counts are running totals over the calls made so far, so adding or moving a report
// changes the expectations after it.
TEST(PlayStatistics, WhatAGameCounts)
{
    StatsFixture f;
    SteamTelemetry& t = SteamTelemetry::Instance();
    EXPECT_EQ(f.stats.count("Users"), 1);
    EXPECT_EQ(f.stats.count("GamePlayed"), 1);
    // The last three arguments are opposite in the two calls, so the custom control, audio and
    // portrait counters each reach 1 from exactly one of them.
    t.ReportTablePlayed(1, 2, -1, true, 1, false); // hot seat, custom settings
    t.ReportTablePlayed(9, 1, 5, false, 0, true);  // difficulty 5, language 9: not counted
    EXPECT_EQ(f.stats.count("TablesPlayed"), 2);
    EXPECT_EQ(f.stats.count("TablesHotseatPlayed"), 1);
    EXPECT_EQ(f.stats.count("TablesCustomSettingsPlayed"), 1);
    EXPECT_EQ(f.stats.count("Language_French"), 1);
    EXPECT_EQ(f.stats.count("TablesCustomControlPlayed"), 1);
    EXPECT_EQ(f.stats.count("TablesAudioOffPlayed"), 1);
    EXPECT_EQ(f.stats.count("TablesPortraitPlayed"), 1);
    // Neither -1 nor 5 belongs to one of the five named difficulties, so both games leave these
    // counters at 0 although TablesPlayed counted them.
    for (const char* d : {"Tables_VeryEasy_Played", "Tables_Easy_Played", "Tables_Normal_Played",
                          "Tables_Hard_Played", "Tables_VeryHard_Played"})
        EXPECT_EQ(f.stats.count(d), 0) << d;

    // Report kind 2 adds the hours but no brackets; hot-seat hours apart.
    t.ReportPlayTime(3, 2, 2, 2, 5000000, 1800, 1800);
    EXPECT_FLOAT_EQ(f.stats.floats["HotseatPlayedHours"], 0.5f);
    EXPECT_EQ(f.stats.count("T3_ScoreR2"), 0);
    t.ReportPlayTime(3, 1, 2, 0, 5000000, 3600, 3600);
    // Hours come from the sixth argument and the time bracket from the last. Here 3600 + 1800
    // seconds make 1.5 hours, although both reports give 3600 as the last figure.
    t.ReportPlayTime(3, 1, 2, 0, 5000000, 1800, 3600);
    EXPECT_FLOAT_EQ(f.stats.floats["SinglePlayedHours"], 1.5f);
    EXPECT_EQ(f.stats.count("T3_ScoreR2"), 2);
    t.CountTablesSaved();
    t.CountTablesLoaded();
    t.CountShown("OperatorsMenu");
    EXPECT_EQ(f.stats.count("TablesSaved"), 1);
    EXPECT_EQ(f.stats.count("TablesLoaded"), 1);
    EXPECT_EQ(f.stats.count("OperatorsMenu_Shown"), 1);

    // A statistic that cannot be read is not written; names keep 127 bytes.
    f.stats.readable = false;
    // The number of writes is compared rather than a value, because a failed read followed by a
    // write could store a wrong total that looks plausible.
    const int writes = f.stats.writes;
    t.IncrementStat("TablesPlayed");
    t.AddToStat("SinglePlayedHours", 1.0f);
    EXPECT_EQ(f.stats.writes, writes);
    f.stats.readable = true;
    t.IncrementStat(std::string(300, 'n').c_str());
    EXPECT_EQ(f.stats.count(std::string(127, 'n')), 1);
}

TEST(PlayStatistics, NoStatisticsInterfaceDoesNothing)
{
    SteamTelemetry::Reset();
    // The provider exists but returns null, so the null has to be handled when the interface is
    // asked for. There is nothing to expect here: the test passes if neither report crashes.
    SteamTelemetry::Configure([]() -> Qd::OsOnlineUserStats* { return nullptr; }, nullptr);
    SteamTelemetry::Instance().ReportTablePlayed(0, 1, 0, true, 1, false);
    SteamTelemetry::Instance().ReportPlayTime(0, 1, 2, 0, 1, 1, 1);
    // Puts the singleton back without a provider, so that later tests do not inherit the one that
    // returns null.
    SteamTelemetry::Reset();
    SteamTelemetry::Configure(nullptr, nullptr);
}

TEST(Presence, LocaleStepsAndThePresenceIsIgnored)
{
    // The list is a ring: stepping back from "ar" wraps to "zh-hk" and forward again to "ar". A
    // code that is not in the list, including the bare language "en", stays as it was.
    struct Case {
        const char* from;
        bool backwards;
        const char* to;
    } cases[] = {{"ar", true, "zh-hk"}, {"zh-hk", false, "ar"}, {"en-us", false, "es-es"},
                 {"sr-latn-cs", true, "sl-si"}, {"xx-yy", false, "xx-yy"}, {"en", false, "en"}};
    for (const Case& c : cases) {
        std::string code = c.from;
        localeStep(code, c.backwards);
        EXPECT_EQ(code, c.to) << c.from;
    }
    PlatformLib::RCOReference<cDevezezPresenceHandler> handler = new cDevezezPresenceHandler();
    for (const char* key : {"RP_MAINMENU", "RP_TABLE", "RP_LOCALMULTI", "RP_LOCAL_SPLIT", "RP_ONLINEMULTI", ""})
        handler->SetPresence(key);
    // Still 0 after six keys, the empty one among them.
    EXPECT_EQ(handler->value, 0);
    EXPECT_EQ(handler->Name(), "cDevezezPresenceHandler");
    handler->Abort();
}

TEST(Presence, NationLists)
{
    // A single structure is accepted in place of an array. Elements that are no structure, have no
    // Name, or have a structure as Name are skipped without failing the parse, and a name of 40
    // characters is cut to 32. A text with no list parses but gives index -1.
    struct Case {
        std::string text;
        bool parses;
        std::vector<std::string> names;
        Qd::s32 defaultIndex;
    } cases[] = {
        {"NationList = [{Name = Aland} {Name = Borea} {Name = Cantia}]", true, {"Aland", "Borea", "Cantia"}, 0},
        {"DefaultNation = 2\nNationList = [{Name = A} {Name = B} {Name = C}]", true, {"A", "B", "C"}, 2},
        {"NationList = {Name = Solo}", true, {"Solo"}, 0},
        {"NationList = [word {Name = A} {Other = 1} {Name = {x = 1}}]", true, {"A"}, 0},
        {"NationList = [{Name = \"" + std::string(40, 'q') + "\"}]", true, {std::string(32, 'q')}, 0},
        {"Other = 1", true, {}, -1},
        {"NationList = [{Name = ", false, {}, -1},
    };
    for (const Case& c : cases) {
        NationList list;
        // Stale contents show that the reader replaces both fields in every case, also when the
        // text does not parse.
        list.names = {"old"};
        list.defaultIndex = 7;
        EXPECT_EQ(nationListRead(c.text, list), c.parses) << c.text;
        EXPECT_EQ(list.names, c.names) << c.text;
        EXPECT_EQ(list.defaultIndex, c.defaultIndex) << c.text;
    }
}

namespace {

// Answers from a map of boards by id. An id that was never set gives a default Board, which the
// record treats as not yet arrived, and the count check keeps operator[] from inserting it. A
// tournament of -1 means that none is running.
struct Sources : GameResultSources {
    std::map<Qd::s32, Board> boards;
    Qd::s32 tournament = -1;
    Board friendsBoard(Qd::s32 id) override { return boards.count(id) ? boards[id] : Board{}; }
    Qd::s32 runningTournament(Qd::s32) override { return tournament; }
};

// Registers the profile sections before and after a test, so that bests set by one do not reach
// the next. The member p is bound before the constructor body runs, so it has to stay valid across
// that registration.
struct ResultFixture {
    ResultFixture() { userProfileRegisterSections(); }
    ~ResultFixture() { userProfileRegisterSections(); }
    UserProfileSections& p = userProfileSections();
};

} // namespace

TEST(GameResult, TableBestAndSuperScore)
{
    ResultFixture f;
    f.p.tables.AccessRecord(0)->bestScore = 400000;
    f.p.tables.AccessRecord(1)->bestScore = 700000;
    Sources sources;
    GameResultRecord r;
    r.Fill(0, 900000, 0, &sources);
    EXPECT_EQ(r.resultKind, GameResultRecord::NewTableBest);
    EXPECT_EQ(r.previousTableBest, 400000);
    EXPECT_EQ(f.p.tables.Record(0).bestScore, 900000);
    // Super scores are whole millions: 400000 + 700000 = 1100000 gives 1 before the game, and
    // 900000 + 700000 = 1600000 still gives 1 after it.
    EXPECT_EQ(r.previousSuperScore, 1);
    EXPECT_EQ(r.superScoreTotal, 1600000);
    EXPECT_EQ(r.superScore, 1);
    EXPECT_EQ(r.otherTablesBest, 700000);
    EXPECT_EQ(r.unsetMarker, -1);
    EXPECT_EQ(r.multiplier, 1);
    EXPECT_TRUE(r.totalsValid);
    EXPECT_FALSE(r.friendsTotalsComplete); // the board has no data yet

    // Equal to the best: nothing special, the best stays.
    r.Clear();
    r.Fill(0, 900000, 0, &sources);
    EXPECT_EQ(r.resultKind, GameResultRecord::Nothing);

    // The board arrives: a later completion takes it.
    sources.boards[1] = {true, true, 3000000, 12500000};
    r.CompleteFriendsTotals(&sources);
    EXPECT_TRUE(r.friendsTotalsComplete);
    EXPECT_EQ(r.friendsSuperScore, 12);
    // The two super scores are added after the cut to millions, 12 + 1 = 13. Cutting the raw sum
    // 12500000 + 1600000 = 14100000 would give 14.
    EXPECT_EQ(r.friendsCombinedSuperScore, 13);
    r.Clear();
    r.Fill(1, 5, -3, &sources);
    EXPECT_EQ(r.invalidationLevel, 0); // negative levels count as 0
    EXPECT_EQ(r.ownSuperScoreEntry, 3000000);
    EXPECT_EQ(r.tableId, 1);
}

TEST(GameResult, TournamentAndInvalidation)
{
    ResultFixture f;
    f.p.steam->tournamentBest = 1000;
    Sources sources;
    sources.tournament = 40;
    sources.boards[40] = {true, true, 1500, 0};
    GameResultRecord r;
    r.Fill(2, 2000, 0, &sources);
    EXPECT_EQ(r.resultKind, GameResultRecord::NewTableBest); // kind 1 wins over 3
    EXPECT_EQ(r.tournamentBestBefore, 1000);
    EXPECT_EQ(r.tournamentBestAfter, 2000);
    EXPECT_EQ(f.p.steam->tournamentBest, 2000);
    // The tournament best counts towards the total next to the table bests: 2000 + 2000.
    EXPECT_EQ(r.superScoreTotal, 4000);

    r.Clear();
    // 1800 is below both stored bests of 2000 but above the player's own 1500 on the tournament
    // board, which is enough for this result kind.
    r.Fill(2, 1800, 0, &sources);
    EXPECT_EQ(r.resultKind, GameResultRecord::BeatTournamentOwn);
    EXPECT_EQ(f.p.steam->tournamentBest, 2000);

    // Invalidated: neither best moves and the kind stays 0; the figures are
    // still computed.
    r.Clear();
    r.Fill(2, 99999999, 1, &sources);
    EXPECT_EQ(r.resultKind, GameResultRecord::Nothing);
    EXPECT_EQ(f.p.tables.Record(2).bestScore, 2000);
    EXPECT_EQ(f.p.steam->tournamentBest, 2000);
    EXPECT_EQ(r.superScoreTotal, 4000);
    EXPECT_TRUE(r.totalsValid);

    // Only a strictly higher score raises the best, so 2000 against 2000 is refused and 2001 is
    // taken.
    EXPECT_FALSE(raiseTournamentBest(2000));
    EXPECT_TRUE(raiseTournamentBest(2001));
    EXPECT_EQ(totalSuperScore(), 2000 + 2001);
    EXPECT_TRUE(f.p.tables.IsChanged());

    // A table index outside the profile only keeps the score.
    r.Clear();
    // The profile has 64 tables, so 63 is the last valid index and 64 is the first one outside.
    r.Fill(64, 10, 0, &sources);
    EXPECT_EQ(r.gameScore, 10);
    EXPECT_EQ(r.resultKind, GameResultRecord::Nothing);
}
