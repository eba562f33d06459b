// The road of play through the program's own frame and menus: the title
// screen, the collection (the demo table), the table screen, the loading
// screen, play, the pause screen and back to play; and the quit from the
// title screen through the exit prompt.
#include "menu_road.h"

#include "app/engine_start.h"
#include "game/menus/collection_screen.h"
#include "game/menus/loading_screen.h"
#include "gui/components/collection_grid.h"
#include "gui/components/menu_button.h"
#include "game/menus/pause_menu.h"
#include "game/menus/pause_screen.h"
#include "game/menus/table_screen.h"
#include "game/menus/screen_layer_handler.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/message_box.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

struct RoadRun {
    kvtest::HeadlessApp app;
    kvtest::MenuRoad road{app};
    RoadRun()
    {
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
    }
    ~RoadRun()
    {
        int passes = 0;
        appRequestQuit();
        while (appMainLoopPass() && passes < 2000)
            ++passes;
        appShutdown();
    }
};

bool haveData() { return fs::exists("data_steam/tables/demo.qdp") && fs::exists("data_steam/game_cfg.qdp"); }

} // namespace

TEST(RoadRun, ByKeysTheTitleLeadsThroughTheCollectionAndTableScreenToPlayPauseAndResume)
{
    if (!haveData())
        KV_NO_GAME_DATA();
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    RoadRun run;
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(appStartup());
    ASSERT_TRUE(road.titleWaiting()) << "current screen: " << road.current();
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([&] { return road.active("CollectionScreen"); }, 600)) << road.current();
    ASSERT_TRUE(road.focusDemo()) << "the collection reaches the demo table";
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([&] { return road.active("TableScreen"); }, 600)) << road.current();
    road.key(KeyEnter);
    // The table starts through the loading screen's hand-over.
    ASSERT_NE(road.handler<cLoadingScreen>("LoadingScreen"), nullptr);
    const Qd::s32 handOvers = cLoadingScreen::HandOvers();
    ASSERT_TRUE(road.untilWork([&] { return road.active("LoadingScreen") || road.table() != nullptr; }, 300));
    ASSERT_TRUE(road.untilWork([&] { return road.table() != nullptr; }, 1200)) << road.current();
    EXPECT_EQ(cLoadingScreen::HandOvers(), handOvers + 1);
    cGUIPauseMenuObject* pause = dynamic_cast<cGUIPauseMenuObject*>(road.table()->pauseMenu());
    ASSERT_NE(pause, nullptr);
    for (int i = 0; i < 30; ++i)
        road.frame();
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([&] { return pause->IsShowingScreen(); }, 60));
    // The pause screen's own resume entry (focused first) resumes.
    ASSERT_TRUE(road.within([&] {
        GUI::cGUIScreen* s = pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
        return s && s->IsActivePhase();
    }, 120));
    auto* screen = dynamic_cast<cPauseScreen*>(pause->screenLayer->CurrentScreen()->handler);
    ASSERT_NE(screen, nullptr) << "the pause menu shows the pause screen";
    for (int i = 0; i < 60; ++i)
        road.frame();
    road.key(KeyEnter);
    EXPECT_TRUE(road.within([&] { return !pause->IsShowingScreen(); }, 120));
    EXPECT_EQ(screen->resumes, 1);
    // Play goes on.
    const Qd::u32 before = road.tableFrames();
    for (int i = 0; i < 10; ++i)
        road.frame();
    EXPECT_GT(road.tableFrames(), before);
}

// The pause screen's operator-menu entry, through the game: after its
// warning's "CONTINUE" the table restarts into its operator menu on the
// display and play resumes under it.
TEST(RoadRun, ThePauseScreensOperatorMenuEntryOpensTheTablesOperatorMenu)
{
    if (!haveData())
        KV_NO_GAME_DATA();
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    RoadRun run;
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(appStartup());
    ASSERT_TRUE(road.playDemoByKeys()) << "current screen: " << road.current();
    cGUIPauseMenuObject* pause = dynamic_cast<cGUIPauseMenuObject*>(road.table()->pauseMenu());
    ASSERT_NE(pause, nullptr);
    GLTable* logic = road.table()->table(0)->logicTable();
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(logic->operatorMenu, nullptr) << "the demo table has an operator menu";
    auto settle = [&](int n) {
        for (int i = 0; i < n; ++i)
            road.frame();
    };
    auto pauseScreen = [&]() -> cPauseScreen* {
        GUI::cGUIScreen* s = pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
        return s && s->IsActivePhase() && pause->IsShowingScreen() ? dynamic_cast<cPauseScreen*>(s->handler) : nullptr;
    };
    settle(30);
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([&] { return pauseScreen() != nullptr; }, 300));
    settle(60);
    // Resume, Statistics, OpMenu going down.
    road.key(KeyDown);
    settle(10);
    road.key(KeyDown);
    settle(10);
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120)) << "the warning is up";
    settle(30);
    EXPECT_FALSE(logic->inMenuInputMode()) << "nothing happens before the answer";
    // The warning starts on "MBCANCEL"; Left reaches "CONTINUE".
    road.key(KeyLeft);
    settle(10);
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 120));
    ASSERT_TRUE(road.within([&] { return !pause->IsShowingScreen(); }, 300)) << "play resumes under the menu";
    EXPECT_TRUE(logic->inMenuInputMode());
    EXPECT_TRUE(logic->operatorMenu->hasOpenPage()) << "the operator menu shows its main page";
    const Qd::u32 before = road.tableFrames();
    settle(20);
    EXPECT_GT(road.tableFrames(), before) << "the table steps its menu";
}

// Escape on the title screen asks "AYS_EXIT", starting on its safe answer;
// its first button ("EXIT") quits, and the program's loop ends with no start
// failure (status 0).
TEST(RoadRun, QuittingFromTheTitleGoesThroughTheExitPromptAndEndsCleanly)
{
    if (!haveData())
        KV_NO_GAME_DATA();
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    kvtest::HeadlessApp app;
    AppServices s = appServices();
    s.input = &appTableInput();
    appSetServices(s);
    appGlobals().mainMenuStart = true;
    kvtest::MenuRoad road(app);
    ASSERT_TRUE(appStartup());
    ASSERT_TRUE(road.titleWaiting()) << road.current();
    road.key(KeyEscape);
    EXPECT_FALSE(appGlobals().quitRequested) << "the pause key asks first";
    ASSERT_TRUE(road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 60)) << "the exit prompt is up";
    // Escape again answers the box (its back key cancels); the title stays.
    for (int i = 0; i < 30; ++i)
        road.frame();
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 120));
    EXPECT_FALSE(appGlobals().quitRequested);
    EXPECT_EQ(road.current(), "TitleScreen");
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 60));
    for (int i = 0; i < 30; ++i)
        road.frame();
    // The box starts on its safe answer: Enter there keeps the game.
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 120));
    EXPECT_FALSE(appGlobals().quitRequested) << "Enter on the safe answer keeps the game";
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 60));
    for (int i = 0; i < 30; ++i)
        road.frame();
    road.key(KeyLeft);
    road.key(KeyEnter);
    EXPECT_TRUE(road.within([] { return appGlobals().quitRequested; }, 120)) << "EXIT quits";
    EXPECT_TRUE(kvtest::mainLoopEnds(2000));
    appShutdown();
    EXPECT_TRUE(appGlobals().startFailure.empty()) << appGlobals().startFailure;
}

