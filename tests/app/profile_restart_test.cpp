// The player's profile through the program: the start-up loads it, a game
// played on the start table updates it (the table's best score and top ten,
// the play statistics), unlocks the table's trophy and posts the score to
// the table's board, the shutdown waits for its save, and a second start-up
// finds it all again: offline on the local store, and against a running
// online service named by the player's settings.
#include "tests/support/wait_for.h"
#include "app/application.h"
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app/kvl_interface.h"
#include "app/services.h"
#include "app/startup_flow.h"
#include "app/table_flow.h"
#include "app_fixture.h"
#include "game/meta/achievements.h"
#include "game/meta/score_fetches.h"
#include "menu_road.h"
#include "game/meta/user_profile.h"
#include "gui/framework/texture.h"
#include "table/catalogue/table_catalogue.h"
#include "tests/online_service/service_process.h"
#include "os/window/key_codes.h"
#include "platform/platform.h"
#include "table/input/input_state.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace Qd;
using PlatformLib::RCOReference;
namespace fs = std::filesystem;

namespace {

// One run of the program over the player's data folder: the online backend
// its settings choose (the local store without them) and the profile's
// local copy.
struct ProgramRun {
    kvtest::HeadlessApp app;
    ProgramRun(const std::string& dataHome, bool local)
    {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        // The start-up picks the backend the settings name, when none is in.
        osOnlineInstall(local ? osCreateLocalOnline(osOnlineDataFolder()) : nullptr);
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
        // The shutdown's wait for the save sleeps for real.
        appSetClock(nullptr);
    }
    // Frames of the game's time until done, each after each(its index):
    // false once `limit` frames have run and the clock's deadline has passed
    // (the game's end waits on the loader and the online layer's jobs).
    bool untilWork(const std::function<bool()>& done, int limit, const std::function<void(int)>& each = {},
                kvtest::WaitSite at = kvtest::waitSite())
    {
        int i = 0;
        return kvtest::stepUntilAtLeast(
            done,
            [&] {
                if (each)
                    each(i);
                ++i;
                appFrame(1.0f / 60.0f);
            },
            limit, kvtest::kWaitDeadline, at);
    }
    // Frames with a real pause between them until done, for the online
    // layer's thread: bounded by the clock.
    bool untilOnline(const std::function<bool()>& done, kvtest::WaitSite at = kvtest::waitSite())
    {
        return kvtest::stepUntil(
            done,
            [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                appFrame(1.0f / 60.0f);
            },
            kvtest::kWaitDeadline, at);
    }
    void key(int code, bool down) { app.window->injectKey(code, down); }
};


// The board's top ten as the game fetches it, read while the program runs.
RCOReference<PlatformLib::ScoreboardCache> fetchTop(ProgramRun& run, s32 board)
{
    RCOReference<cPSP2GetHighScoresProcess> top(new cPSP2GetHighScoresProcess(board));
    // The read runs on the online queue's thread: frames with a pause.
    run.untilOnline([&] { return top->GetState() == PlatformLib::Process::StateFinished; });
    return top->Failed() ? RCOReference<PlatformLib::ScoreboardCache>() : top->result;
}

// The player's own score on the board, 0 when absent.
s64 ownBoardScore(ProgramRun& run, s32 board)
{
    RCOReference<PlatformLib::ScoreboardCache> page = fetchTop(run, board);
    const u64 me = osOnline() && osOnline()->user() ? osOnline()->user()->id() : 0;
    for (u32 i = 0; page && i < page->Count(); ++i)
        if (page->Entry(i).id == me)
            return page->Entry(i).score;
    return 0;
}

bool trophyUnlocked(s32 id)
{
    cDevezezAchievementHandler* h = cDevezezAchievementHandler::Existing();
    return h && h->active() && h->IsUnlocked(id);
}

// A game to its end, a shutdown and a second start; `settings` is the
// player's settings.cfg (empty: none, the local store).
void playAndRestart(const std::string& name, const std::string& settings)
{
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    const std::string home = ::testing::TempDir() + "kv_profile_restart_" + name + std::to_string(::getpid());
    fs::remove_all(home);
    if (!settings.empty()) {
        fs::create_directories(home + "/kevala2");
        std::ofstream(home + "/kevala2/settings.cfg") << settings;
    }
    const std::string oldHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const char* backend = settings.empty() ? "local" : "service";

    Qd::s64 best = 0;
    std::vector<Qd::s64> topTen;
    Qd::s32 tablesPlayed = 0;
    Qd::s32 table = -1;
    s32 trophy = -1, board = -1;
    {
        ProgramRun run(home, settings.empty());
        ASSERT_TRUE(appStartup());
        ASSERT_STREQ(osOnline()->backendName(), backend);
        kvtest::MenuRoad road(run.app);
        ASSERT_TRUE(road.playDemoByKeys()) << "the menus start the demo table; at " << road.current();
        ASSERT_TRUE(userProfileState().profileLoaded);
        const s32 demo = tableListIndexOfRoot("data_steam/tables/demo.qdp|");
        ASSERT_GE(demo, 0);
        trophy = installedTables[size_t(demo)].achievements[0];
        board = installedTables[size_t(demo)].allTimeLeaderboardId;
        ASSERT_GE(trophy, 0);
        ASSERT_GE(board, 0);
        EXPECT_FALSE(userProfileState().profileDamaged);
        EXPECT_FALSE(userProfileState().profileUnreadable);
    
        // Start a game, then pull the plunger for every ball; nobody flips,
        // so each ball drains.
        const Qd::s32 gamesBefore = appTableGameSide().gamesOver();
        const auto start = std::chrono::steady_clock::now();
        const bool over = run.untilWork([&] { return appTableGameSide().gamesOver() > gamesBefore; }, 60 * 400,
                                     [&](int i) {
                                         if (i == 30)
                                             run.key(KeyEnter, true);
                                         if (i == 32)
                                             run.key(KeyEnter, false);
                                         if (i > 120 && i % 600 == 0)
                                             run.key(KeySpace, true);
                                         if (i > 120 && i % 600 == 30)
                                             run.key(KeySpace, false);
                                     });
        std::printf("game over after %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count()));
        ASSERT_TRUE(over) << "the game did not end";
        const GameResultRecord& result = appTableGameSide().lastResult();
        table = result.tableId;
        ASSERT_GE(table, 0);
        ASSERT_LT(table, 64);
        EXPECT_GT(result.gameScore, 0);
        EXPECT_EQ(result.resultKind, GameResultRecord::NewTableBest);
        best = userProfileSections().tables.Record(table).bestScore;
        EXPECT_EQ(best, result.gameScore);
        for (const auto& e : userProfileSections().tables.Record(table).topTen)
            topTen.push_back(e.score);
        Qd::s32 value = 0;
        ASSERT_NE(osOnline()->userStats(), nullptr);
        EXPECT_TRUE(osOnline()->userStats()->getStat("TablesPlayed", value));
        tablesPlayed = value;
        EXPECT_GE(tablesPlayed, 1);
        float hours = 0.0f;
        EXPECT_TRUE(osOnline()->userStats()->getStatFloat("SinglePlayedHours", hours));
        EXPECT_GT(hours, 0.0f);
        // The game's end unlocks the table's trophy and uploads its score.
        EXPECT_TRUE(run.untilOnline([&] { return trophyUnlocked(trophy); }));
        s64 posted = 0;
        EXPECT_TRUE(run.untilOnline([&] { return (posted = ownBoardScore(run, board)) == best; }));
        EXPECT_EQ(posted, best);
        appRequestQuit();
        while (appMainLoopPass()) {
        }
        appShutdown();
        EXPECT_EQ(appState().pendingSaves, 0);
    }
    // The second start finds the profile and the statistics again.
    userProfileRegisterSections();
    {
        ProgramRun run(home, settings.empty());
        ASSERT_TRUE(appStartup());
        qdFlowLoader().waitUntilSettled();
        EXPECT_FALSE(userProfileState().profileDamaged);
        EXPECT_FALSE(userProfileState().profileUnreadable);
        EXPECT_EQ(userProfileSections().tables.Record(table).bestScore, best);
        std::vector<Qd::s64> again;
        for (const auto& e : userProfileSections().tables.Record(table).topTen)
            again.push_back(e.score);
        EXPECT_EQ(again, topTen);
        Qd::s32 value = 0;
        // The sign-in runs behind the title: the statistics come once it ends.
        EXPECT_TRUE(run.untilOnline([&] {
            OsOnlineUserStats* stats = osOnline()->userStats();
            return stats && stats->getStat("TablesPlayed", value);
        }));
        EXPECT_EQ(value, tablesPlayed);
        // The trophy is listed again, with the trophy list's group and its
        // texture, and the board still holds the score.
        kvtest::MenuRoad again2(run.app);
        ASSERT_TRUE(again2.playDemoByKeys()) << "the menus start the demo table again; at " << again2.current();
        EXPECT_TRUE(run.untilOnline([&] { return trophyUnlocked(trophy); }));
        cDevezezAchievementHandler* h = cDevezezAchievementHandler::Instance();
        ASSERT_EQ(h->trophyGroups.size(), 1u);
        ASSERT_FALSE(h->trophyGroups[0]->trophies.empty());
        EXPECT_EQ(h->trophyGroups[0]->trophies[0].ID, trophy);
        ASSERT_TRUE(h->trophyGroups[0]->texture);
        EXPECT_NE(h->trophyGroups[0]->texture->engineTexture, nullptr);
        EXPECT_EQ(ownBoardScore(run, board), best);
        appRequestQuit();
        while (appMainLoopPass()) {
        }
        appShutdown();
    }
    if (oldHome.empty())
        ::unsetenv("XDG_DATA_HOME");
    else
        ::setenv("XDG_DATA_HOME", oldHome.c_str(), 1);
    fs::remove_all(home);
}

} // namespace

TEST(ProfileThroughTheProgram, AgainstTheOnlineServiceTheGameAndItsTrophySurviveARestart)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    const std::string root = ::testing::TempDir() + "kv_profile_service_" + std::to_string(::getpid());
    fs::remove_all(root);
    fs::create_directories(root);
    ServiceProcess service;
    ASSERT_TRUE(service.start(root + "/service.db"));
    playAndRestart("service", "OnlineService = " + service.address() + "\n");
    service.stop();
    fs::remove_all(root);
}

TEST(ProfileThroughTheProgram, AGamePlayedUpdatesTheProfileWhichSurvivesARestart)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    playAndRestart("local", "");
}
