// The player's profile through the program: the start-up loads it, a game
// played on the start table updates it (the table's best score and top ten,
// the play statistics), the shutdown waits for its save, and a second
// start-up finds it all again.
#include "app/application.h"
#include "app/engine_start.h"
#include "app/flow_loader.h"
#include "app/kvl_interface.h"
#include "app/services.h"
#include "app/startup_flow.h"
#include "app/table_flow.h"
#include "app_fixture.h"
#include "menu_road.h"
#include "game/meta/user_profile.h"
#include "os/window/key_codes.h"
#include "platform/platform.h"
#include "table/input/input_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

// One run of the program over the player's data folder: the local online
// backend (its statistics and remote storage) and the profile's local copy.
struct ProgramRun {
    kvtest::HeadlessApp app;
    explicit ProgramRun(const std::string& dataHome)
    {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        osOnlineInstall(osCreateLocalOnline(osOnlineDataFolder()));
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
        // The shutdown's wait for the save sleeps for real.
        appSetClock(nullptr);
    }
    // Frames of the game's time until done (false when the limit came first).
    bool frames(const std::function<bool()>& done, int limit, const std::function<void(int)>& each = {})
    {
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            if (each)
                each(i);
            appFrame(1.0f / 60.0f);
        }
        return done();
    }
    void key(int code, bool down) { app.window->injectKey(code, down); }
};

} // namespace

TEST(ProfileThroughTheProgram, AGamePlayedUpdatesTheProfileWhichSurvivesARestart)
{
    if (!fs::exists("data_steam/tables/demo.qdp") || !fs::exists("data_steam/game_cfg.qdp"))
        GTEST_SKIP() << "no game data (build the game_data target)";
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    const std::string home = ::testing::TempDir() + "kv_profile_restart_" + std::to_string(::getpid());
    fs::remove_all(home);
    const std::string oldHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";

    Qd::s64 best = 0;
    std::vector<Qd::s64> topTen;
    Qd::s32 tablesPlayed = 0;
    Qd::s32 table = -1;
    {
        ProgramRun run(home);
        ASSERT_TRUE(appStartup());
        kvtest::MenuRoad road(run.app);
        ASSERT_TRUE(road.playDemoByKeys()) << "the menus start the demo table; at " << road.current();
        ASSERT_TRUE(userProfileState().profileLoaded);
        EXPECT_FALSE(userProfileState().profileDamaged);
        EXPECT_FALSE(userProfileState().profileUnreadable);
    
        // Start a game, then pull the plunger for every ball; nobody flips,
        // so each ball drains.
        const Qd::s32 gamesBefore = appTableGameSide().gamesOver();
        const auto start = std::chrono::steady_clock::now();
        const bool over = run.frames([&] { return appTableGameSide().gamesOver() > gamesBefore; }, 60 * 400,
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
        appRequestQuit();
        while (appMainLoopPass()) {
        }
        appShutdown();
        EXPECT_EQ(appState().pendingSaves, 0);
    }
    // The second start finds the profile and the statistics again.
    userProfileRegisterSections();
    {
        ProgramRun run(home);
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
        EXPECT_TRUE(run.frames([&] { return osOnline()->userStats()->getStat("TablesPlayed", value); }, 600));
        EXPECT_EQ(value, tablesPlayed);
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
