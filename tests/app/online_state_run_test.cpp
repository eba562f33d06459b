// The game against its online service as a player meets it, each through
// the game's own start-up and frame, the service chosen by the player's
// settings as the game chooses it: a service that takes connections and
// never answers at start, the service going away while the tournament or
// the leaderboard screen is up, a game played while it is away whose score
// reaches the board once the service and the game are started again, and
// no frame waiting for a service gone silent after the sign-in.
#include "tests/support/needs.h"
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app_fixture.h"
#include "menu_road.h"
#include "result_play.h"

#include "game/menus/collection_screen.h"
#include "game/menus/pause_menu.h"
#include "game/menus/result_screen.h"
#include "game/menus/title_screen.h"
#include "game/meta/end_of_game.h"
#include "game/meta/user_profile.h"
#include "platform/online_state.h"
#include "platform/scoreboard.h"
#include "platform/system_service.h"
#include "tests/online_service/service_process.h"
#include "tests/support/silent_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

constexpr s32 kDemoBoard = 12;

bool haveDemoData() { return fs::exists("data_steam/tables/demo.qdp") && fs::exists("data_steam/game_cfg.qdp"); }

// A player's data folder under the test's own, naming the service.
std::string playerHome(const char* tag, const std::string& address)
{
    const std::string home = kvtest::testDataHome() + "/" + tag;
    fs::remove_all(home);
    fs::create_directories(home + "/kevala2");
    std::ofstream(home + "/kevala2/settings.cfg") << "OnlineService = " << address << "\n";
    return home;
}

// One run of the game: its start-up over the player's folder (the start-up
// installs the backend the settings name), frames, and its shutdown.
struct OnlineRun {
    kvtest::HeadlessApp app;
    kvtest::MenuRoad road{app};
    bool started = false;

    explicit OnlineRun(const std::string& home)
    {
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        osOnlineInstall(nullptr);
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
        appSetClock(nullptr);
    }
    ~OnlineRun()
    {
        appRequestQuit();
        for (int passes = 0; started && appMainLoopPass() && passes < 4000; ++passes) {
        }
        if (started)
            appShutdown();
    }
    bool start() { return started = appStartup(); }
    // From the title to the collection, its start messages answered.
    bool toCollection()
    {
        if (!road.titleWaiting(3000))
            return false;
        road.key(KeyEnter);
        return road.untilOnline([] { return kvtest::MenuRoad::active("CollectionScreen"); }) && road.focusDemo();
    }
    static bool online() { return PlatformLib::appOnlineState().online != 0; }
};

std::string shownBoxText()
{
    cGUIMsgBoxLayer* l = cGUIMsgBoxLayer::Instance();
    std::string text;
    for (s32 i = 0; l && i < l->ShownText().length; ++i)
        text += static_cast<char>(l->ShownText().data[i]);
    return text;
}

// The entry of a player on the demo's board, read straight from the service.
s32 boardScoreOf(const std::string& address, const std::string& folder, u64 player)
{
    OsServiceOnlineOptions o;
    o.persona = "Reader";
    o.firstSignInWaitMs = 20000;
    std::unique_ptr<OsServiceOnline> reader = osCreateServiceOnline(address, folder, o);
    s32 score = -1;
    u64 board = 0;
    OsBoardPage page;
    const u64 users[1] = {player};
    if (reader->init() && reader->leaderboards()->find(PlatformLib::LeaderboardName(kDemoBoard), board) == OsOnlineStatus::Ok &&
        reader->leaderboards()->downloadUsers(board, users, page) == OsOnlineStatus::Ok && !page.entries.empty())
        score = page.entries[0].score;
    reader->shutdown();
    return score;
}

cSingleResultScreen* resultScreen()
{
    Qd::GameFlowObject_Table* t = kvtest::MenuRoad::table();
    return kvtest::activeResultScreen(t ? dynamic_cast<cGUIPauseMenuObject*>(t->pauseMenu()) : nullptr);
}

// A single game on the demo by keys to its result screen: Return starts it,
// a full plunger pull launches each ball and nobody flips.
cSingleResultScreen* playToResult(kvtest::MenuRoad& road)
{
    road.key(KeyEnter);
    if (!road.within([] { return kvtest::MenuRoad::active("TableScreen"); }, 600))
        return nullptr;
    road.key(KeyEnter);
    if (!road.untilWork([] { return kvtest::MenuRoad::table() != nullptr; }, 1800))
        return nullptr;
    for (int i = 0; i < 60; ++i)
        road.frame();
    road.key(KeyEnter);
    cSingleResultScreen* result = kvtest::plungeToResult(road, resultScreen);
    if (result)
        road.untilWork([&] { return result->stepsBuilt; }, 600);
    return result;
}

} // namespace

TEST(OnlineStateRun, ASilentServiceAtStartOpensTheTitleAtOnceSayingConnecting)
{
    if (!haveDemoData())
        KV_NO_GAME_DATA();
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    kvtest::SilentListener silent;
    ASSERT_TRUE(silent.ok());
    {
        OnlineRun run(playerHome("online_silent", silent.url()));
        ASSERT_TRUE(run.start());
        // A start-up that waited for the sign-in would have seen it end
        // (the request's time runs out): it is still under way.
        PlatformLib::SteamSystem* system = PlatformLib::SteamSystem::Existing();
        ASSERT_NE(system, nullptr);
        EXPECT_TRUE(system->Connecting());
        ASSERT_TRUE(run.road.within([] { return kvtest::MenuRoad::handler<cTitleScreen>("TitleScreen") &&
                                                kvtest::MenuRoad::active("TitleScreen"); },
                                    600));
        auto* title = kvtest::MenuRoad::handler<cTitleScreen>("TitleScreen");
        EXPECT_TRUE(title->connectingShown) << "the title says it is connecting";
        EXPECT_TRUE(title->connectingNode.GetNode<cGUIQDMovieNode>() != nullptr) << "the title's movie has the text";
        EXPECT_FALSE(OnlineRun::online());
        // Once the attempt has ended (no answer), the text goes.
        EXPECT_TRUE(run.road.untilOnline([&] { return !title->connectingShown; }));
    }
}

TEST(OnlineStateRun, TheTournamentAndLeaderboardScreensLeaveWithTheGoOnlinePromptWhenTheServiceGoesAway)
{
    if (!haveDemoData())
        KV_NO_GAME_DATA();
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    const std::string root = kvtest::testDataHome() + "/online_tournament_service";
    fs::remove_all(root);
    fs::create_directories(root);
    ServiceProcess service;
    ASSERT_TRUE(service.start(root + "/service.db"));
    const int port = service.port();
    OnlineRun run(playerHome("online_tournament", service.address()));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toCollection()) << run.road.current();
    ASSERT_TRUE(run.road.untilOnline([] { return OnlineRun::online(); })) << "signed in";
    auto* collection = kvtest::MenuRoad::handler<cCollectionScreen>("CollectionScreen");
    ASSERT_NE(collection, nullptr);
    collection->OnEvent(0, cCollectionScreen::TournamentButton);
    ASSERT_TRUE(run.road.untilOnline([] { return kvtest::MenuRoad::active("TournamentsScreen"); }))
        << run.road.current();
    ASSERT_FALSE(cGUIMsgBoxLayer::BoxShown()) << "a tournament runs: no box";

    // The service goes away: the screen leaves for the collection with the
    // go-online prompt.
    service.stop();
    ASSERT_TRUE(run.road.untilOnline([] { return !OnlineRun::online(); })) << "the loss is seen";
    EXPECT_TRUE(run.road.untilOnline([] { return kvtest::MenuRoad::active("CollectionScreen"); }))
        << run.road.current();
    EXPECT_TRUE(run.road.untilOnline([] { return shownBoxText().find("Sign in") != std::string::npos; }))
        << shownBoxText();

    // Back again: the flag follows, and the screen opens once more.
    ASSERT_TRUE(service.start(root + "/service.db", port));
    ASSERT_TRUE(run.road.untilOnline([] { return OnlineRun::online(); })) << "the service is back";
    // The prompt's one button closes it.
    cGUIMsgBoxLayer* boxes = cGUIMsgBoxLayer::Instance();
    ASSERT_TRUE(run.road.untilOnline([&] { return boxes->Current() && boxes->state == cGUIMsgBoxLayer::StateOpen; }));
    run.road.key(KeyEnter);
    ASSERT_TRUE(run.road.untilOnline([] { return !cGUIMsgBoxLayer::BoxShown(); })) << shownBoxText();

    // The online leaderboards leave the same way.
    collection->OnEvent(0, cCollectionScreen::LeaderboardsButton);
    ASSERT_TRUE(run.road.untilOnline([] { return kvtest::MenuRoad::active("LBScreen"); })) << run.road.current();
    service.stop();
    EXPECT_TRUE(run.road.untilOnline([] { return kvtest::MenuRoad::active("CollectionScreen"); }))
        << run.road.current();
    EXPECT_TRUE(run.road.untilOnline([] { return shownBoxText().find("Sign in") != std::string::npos; }))
        << shownBoxText();
}

TEST(OnlineStateRun, AScoreMadeWhileTheServiceIsAwayReachesTheBoardAfterBothRestart)
{
    if (!haveDemoData())
        KV_NO_GAME_DATA();
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    const std::string root = kvtest::testDataHome() + "/online_offline_score_service";
    fs::remove_all(root);
    fs::create_directories(root);
    ServiceProcess service;
    ASSERT_TRUE(service.start(root + "/service.db"));
    const int port = service.port();
    const std::string address = service.address();
    const std::string home = playerHome("online_offline_score", address);
    u64 player = 0;
    s64 score = 0;
    {
        OnlineRun run(home);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.toCollection()) << run.road.current();
        ASSERT_TRUE(run.road.untilOnline([] { return OnlineRun::online(); })) << "signed in";
        player = osOnline()->user()->id();
        service.stop();
        ASSERT_TRUE(run.road.untilOnline([] { return !OnlineRun::online(); })) << "the loss is seen";
        cSingleResultScreen* result = playToResult(run.road);
        ASSERT_NE(result, nullptr) << run.road.current();
        score = result->process->result().gameScore;
        ASSERT_GT(score, 0);
        const ScoreListHandler& list = userProfileSections().scoreList;
        ASSERT_TRUE(run.road.untilOnline([&] { return list.Find(kDemoBoard) >= 0; })) << "the score waits";
    }
    ASSERT_TRUE(service.start(root + "/service.db", port));
    EXPECT_EQ(boardScoreOf(address, root + "/reader", player), -1) << "nothing reached the board yet";
    {
        // The next start: the waiting score goes out once the player is
        // signed in, with no game played.
        OnlineRun run(home);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.road.untilOnline([] { return OnlineRun::online(); })) << "signed in";
        EXPECT_TRUE(run.road.untilOnline([] { return userProfileSections().scoreList.entries.empty(); }))
            << "the waiting scores are sent";
        EXPECT_EQ(boardScoreOf(address, root + "/reader", player), static_cast<s32>(score));
    }
    service.stop();
}

namespace {

// The game's frames timed, the longest kept: menus, play and the result.
struct FrameProbe {
    OnlineRun& run;
    double longestMs = 0.0;
    int count = 0;
    int at = 0;        // the road's step now
    int longestAt = 0; // the step of the longest frame

    // The game's own frame: loading goes on behind it, as in the game.
    void frame()
    {
        const auto t0 = std::chrono::steady_clock::now();
        run.road.frame();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms > longestMs) {
            longestMs = ms;
            longestAt = at;
        }
        ++count;
    }
    // At least limit frames' worth of waiting, and for loads and the online
    // layer's work at most the test's deadline by the clock.
    bool frames(const std::function<bool()>& done, int limit, bool byClock = true)
    {
        const auto end = std::chrono::steady_clock::now() + kvtest::kWaitDeadline;
        for (int i = 0; !done() && (i < limit || (byClock && std::chrono::steady_clock::now() < end)); ++i) {
            if (i >= limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame();
        }
        return done();
    }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    void key(int code)
    {
        run.app.window->injectKey(code, true);
        frame();
        run.app.window->injectKey(code, false);
        frame();
    }
    void closeBoxes()
    {
        for (int i = 0; i < 4 && cGUIMsgBoxLayer::BoxShown(); ++i) {
            frames([] { auto* l = cGUIMsgBoxLayer::Instance();
                        return l->Current() && l->state == cGUIMsgBoxLayer::StateOpen; }, 120);
            key(KeyEnter);
            frames([] { return !cGUIMsgBoxLayer::BoxShown(); }, 120);
        }
    }
    // The collection, the leaderboards and back, a game to its result
    // screen and the result's own board.
    void tour()
    {
        auto* collection = kvtest::MenuRoad::handler<cCollectionScreen>("CollectionScreen");
        ASSERT_NE(collection, nullptr);
        at = 1;
        steps(60);
        at = 2;
        collection->OnEvent(0, cCollectionScreen::LeaderboardsButton);
        frames([] { return kvtest::MenuRoad::active("LBScreen") || cGUIMsgBoxLayer::BoxShown(); }, 300);
        steps(120);
        at = 3;
        closeBoxes();
        if (!kvtest::MenuRoad::active("CollectionScreen"))
            key(KeyBackspace);
        ASSERT_TRUE(frames([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600)) << run.road.current();
        closeBoxes();
        at = 4;
        key(KeyEnter);
        ASSERT_TRUE(frames([] { return kvtest::MenuRoad::active("TableScreen"); }, 600)) << run.road.current();
        at = 5;
        key(KeyEnter);
        ASSERT_TRUE(frames([] { return kvtest::MenuRoad::table() != nullptr; }, 1800));
        at = 6;
        steps(60);
        key(KeyEnter);
        cSingleResultScreen* result = nullptr;
        for (int round = 0; round < 40 && !result; ++round) {
            run.app.window->injectKey(KeySpace, true);
            steps(30);
            run.app.window->injectKey(KeySpace, false);
            frames([&] { return (result = resultScreen()) != nullptr; }, 300, false);
        }
        ASSERT_NE(result, nullptr) << run.road.current();
        at = 7;
        frames([&] { return result->stepsBuilt; }, 600);
        key(KeyEnter);
        // The result's board (the leaderboards over the table, or the
        // prompt).
        at = 8;
        result->OnEvent(0, cSingleResultScreen::LeaderboardsButton);
        steps(240);
        closeBoxes();
    }
};

} // namespace

TEST(OnlineStateRun, NoFrameWaitsForAServiceGoneSilentInTheMenusInPlayOrAtTheResult)
{
    if (!haveDemoData())
        KV_NO_GAME_DATA();
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    const std::string root = kvtest::testDataHome() + "/online_silent_probe_service";
    fs::remove_all(root);
    fs::create_directories(root);
    ServiceProcess service;
    ASSERT_TRUE(service.start(root + "/service.db"));
    const std::string home = playerHome("online_silent_probe", service.address());
    // The same road twice: the peer while the service answers, then with
    // the service gone silent after the sign-in (its connections are still
    // taken, never answered).
    double longest[2] = {0.0, 0.0};
    int counts[2] = {0, 0};
    int steps[2] = {0, 0};
    for (int silent = 0; silent < 2; ++silent) {
        OnlineRun run(home);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.toCollection()) << run.road.current();
        ASSERT_TRUE(run.road.untilOnline([] { return OnlineRun::online(); })) << "signed in";
        if (silent)
            service.pause();
        FrameProbe probe{run};
        probe.tour();
        service.resume();
        if (HasFatalFailure())
            return;
        longest[silent] = probe.longestMs;
        steps[silent] = probe.longestAt;
        counts[silent] = probe.count;
    }
    std::printf("frames with the service answering: longest %.1f ms of %d (road step %d); silent: longest %.1f ms "
                "of %d (road step %d)\n",
                longest[0], counts[0], steps[0], longest[1], counts[1], steps[1]);
    const double answering = longest[0], silent = longest[1];
    // A frame that waited for the service would take the client's request
    // time (5 s) beyond what the same road takes while it answers.
    EXPECT_LT(silent, answering + 2500.0);
    service.stop();
}
