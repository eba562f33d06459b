// The end of the road of play through the program's own frame: the demo
// table picked in the collection by keys, a whole single game played with
// the keys to its game over, the result screen over the table with the
// game's score and the board from the online layer's local store, and back
// to the collection.
#include "tests/support/test_folders.h"
#include "menu_road.h"
#include "result_play.h"

#include "app/engine_start.h"
#include "app/table_achievements.h"
#include "game/menus/pause_menu.h"
#include "game/menus/result_screen.h"
#include "game/meta/end_of_game.h"
#include "os/online/scripted/online_scripted.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

struct ResultRoad {
    kvtest::HeadlessApp app;
    kvtest::MenuRoad road{app};
    std::string store = kvtest::testDataHome() + "/result_road";
    ResultRoad()
    {
        // The local store, fresh: the board holds this run's own score.
        fs::remove_all(store);
        osOnlineInstall(osCreateLocalOnline(store));
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
    }
    ~ResultRoad()
    {
        int passes = 0;
        appRequestQuit();
        while (appMainLoopPass() && passes < 2000)
            ++passes;
        appShutdown();
        // The game's achievement handler follows the store it last saw by
        // its address: it sees another one now, so a later store made at
        // the same address starts without this run's unlocks.
        osOnlineInstall(osCreateScriptedOnline({}));
        (void)appTableAchievements().isUnlocked(0);
        fs::remove_all(store);
    }
};

bool haveDemoData() { return fs::exists("data_steam/tables/demo.qdp") && fs::exists("data_steam/game_cfg.qdp"); }

} // namespace

TEST(ResultRoad, AGameOverShowsTheResultWithTheBoardAndTheMainMenuLeadsBackToTheCollection)
{
    if (!haveDemoData())
        KV_NO_GAME_DATA();
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    ResultRoad run;
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(appStartup());
    ASSERT_TRUE(road.playDemoByKeys()) << "current screen: " << road.current();
    cGUIPauseMenuObject* pause = dynamic_cast<cGUIPauseMenuObject*>(road.table()->pauseMenu());
    ASSERT_NE(pause, nullptr);
    // The pause menu outlives a run: count this test's exits only.
    pause->exitsStarted = 0;
    for (int i = 0; i < 60; ++i)
        road.frame();

    // One player's game: Return starts it, a full plunger pull launches each
    // ball, nobody flips; the balls drain (an initials entry ends by itself).
    road.key(KeyEnter);
    cSingleResultScreen* result = kvtest::plungeToResult(road, [&] { return kvtest::activeResultScreen(pause); });
    ASSERT_NE(result, nullptr) << "no result screen after the game";
    // The lines are built once the end of the game has been processed.
    ASSERT_TRUE(road.untilWork([&] { return result->stepsBuilt; }, 600));
    ASSERT_NE(result->process.Get(), nullptr);
    const GameResultRecord& record = result->process->result();
    EXPECT_GT(record.gameScore, 0);
    EXPECT_EQ(result->awaitedScore, record.gameScore) << "the score the table reported is the record's";
    ASSERT_GE(result->Steps().size(), 5u);
    EXPECT_EQ(result->Steps()[0].caption.empty(), false) << "the table's name heads the first line";
    // The board: the table's, or the super-score board, from the store.
    SingleResultLBDesc* board = result->Board();
    ASSERT_NE(board, nullptr);
    EXPECT_NE(board->boardId, -1);
    EXPECT_GE(board->entryCount, 1);
    EXPECT_GE(board->highlightedRow, 0) << "the player's own row";

    // Select shows every figure at once; Backspace (back) leaves for the
    // main menu through the loading screen, which opens on the collection.
    road.key(KeyEnter);
    EXPECT_FALSE(result->StepRunning());
    road.key(KeyBackspace);
    ASSERT_TRUE(road.within([&] { return road.active("CollectionScreen"); }, 1800)) << road.current();
    EXPECT_EQ(pause->exitsStarted, 1);
    // The game's pause menu outlives the run: the next test counts its own exits.
    pause->exitsStarted = 0;
}
