// Two players against a running online service, each in the game's own
// frame: the leaderboard screen opens on the overall board around the
// player, where each sees the other's score beside their own.
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app_fixture.h"
#include "menu_road.h"

#include "game/menus/collection_screen.h"
#include "game/menus/leaderboard_screen.h"
#include "platform/online_state.h"
#include "platform/scoreboard.h"
#include "table/catalogue/table_catalogue.h"
#include "tests/online_service/service_process.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

// The demo's board as the game names it.
constexpr s32 kDemoBoard = 12;

// A player's score posted straight through the service, as another game
// would have posted it.
bool postScore(const std::string& address, const std::string& folder, const std::string& persona, s32 score)
{
    OsServiceOnlineOptions o;
    o.firstSignInWaitMs = 20000;
    o.persona = persona;
    std::unique_ptr<OsServiceOnline> online = osCreateServiceOnline(address, folder, o);
    if (!online || !online->init() || !online->leaderboards())
        return false;
    u64 board = 0;
    bool changed = false;
    const bool ok = online->leaderboards()->find(PlatformLib::LeaderboardName(kDemoBoard), board) == OsOnlineStatus::Ok &&
                    online->leaderboards()->uploadKeepBest(board, score, {}, changed) == OsOnlineStatus::Ok;
    online->shutdown();
    return ok;
}

// The names on the leaderboard screen's table board, once its fetch settled.
std::set<std::string> boardNames(cLBScreen* s)
{
    std::set<std::string> names;
    cOnlineHighscoreData* d = s->Data(cLBScreen::Single);
    for (s32 i = 0; d && i < d->GetItemCount(); ++i) {
        sLeaderboardEntry e;
        if (d->viewer->GetEntry(i + 1, e) && e.name)
            names.insert(std::string(reinterpret_cast<const char*>(e.name), size_t(e.nameLength)));
    }
    return names;
}

// One player's game over the service: title, collection, leaderboards.
void seeTheBoard(const std::string& home, const std::string& address, const std::string& other)
{
    kvtest::HeadlessApp app;
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    // The start-up picks the service the settings name.
    osOnlineInstall(nullptr);
    appGlobals().mainMenuStart = true;
    appSetClock(nullptr);
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad road(app);
    auto slow = [&](const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit && !done(); ++i) {
            road.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(road.titleWaiting(3000));
    // The sign-in runs behind the title.
    ASSERT_TRUE(road.untilOnline([] { return PlatformLib::appOnlineState().online != 0; }));
    road.key(KeyEnter);
    ASSERT_TRUE(slow([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 3000)) << road.current();
    ASSERT_TRUE(road.focusDemo());
    auto* collection = kvtest::MenuRoad::handler<cCollectionScreen>("CollectionScreen");
    ASSERT_NE(collection, nullptr);
    collection->OnEvent(0, cCollectionScreen::LeaderboardsButton);
    ASSERT_TRUE(slow([] { return kvtest::MenuRoad::active("LBScreen"); }, 3000)) << road.current();
    auto* lb = kvtest::MenuRoad::handler<cLBScreen>("LBScreen");
    ASSERT_NE(lb, nullptr);
    EXPECT_EQ(lb->filter, cOnlineHighscoreData::AroundPlayer) << "the first board is the overall one";
    // The overall board around the player holds both players' scores.
    EXPECT_TRUE(slow([&] { return boardNames(lb).count(other) == 1; }, 6000))
        << "the other player's score on the first board";
    // Overall and back to friends by the filter buttons' own events.
    lb->OnEvent(0, cLBScreen::kOverall);
    EXPECT_EQ(lb->Data(cLBScreen::Single)->filter, cOnlineHighscoreData::Overall);
    EXPECT_TRUE(slow([&] { return boardNames(lb).count(other) == 1; }, 6000));
    appRequestQuit();
    for (int passes = 0; appMainLoopPass() && passes < 4000; ++passes) {
    }
    appShutdown();
}

} // namespace

TEST(ServiceBoardsRun, TwoPlayersSeeEachOthersScoresOnTheFirstBoard)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    const std::string root = ::testing::TempDir() + "kv_service_boards_" + std::to_string(::getpid());
    fs::remove_all(root);
    fs::create_directories(root);
    ServiceProcess service;
    ASSERT_TRUE(service.start(root + "/service.db"));
    const std::string names[2] = {"Ann", "Bea"};
    for (s32 i = 0; i < 2; ++i) {
        const std::string home = root + "/" + names[i];
        fs::create_directories(home + "/kevala2");
        std::ofstream(home + "/kevala2/settings.cfg") << "OnlineService = " << service.address() << "\n";
        ASSERT_TRUE(postScore(service.address(), home + "/kevala2", names[i], 1000 * (i + 1))) << names[i];
    }
    for (s32 i = 0; i < 2; ++i)
        seeTheBoard(root + "/" + names[i], service.address(), names[1 - i]);
    service.stop();
    fs::remove_all(root);
}
