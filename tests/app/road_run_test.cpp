// The road of play through the program's own frame and menus: the title
// screen, the collection (the demo table), the table screen, the loading
// screen, play, the pause screen and back to play; and the quit from the
// title screen through the exit prompt.
#include "menu_road.h"

#include "app/engine_start.h"
#include "game/menus/loading_screen.h"
#include "game/menus/pause_menu.h"
#include "game/menus/pause_screen.h"
#include "game/menus/table_screen.h"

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
        GTEST_SKIP() << "no game data (build the game_data target)";
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    RoadRun run;
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(appStartup());
    ASSERT_TRUE(road.titleWaiting()) << "current screen: " << road.current();
    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([&] { return road.active("CollectionScreen"); }, 600)) << road.current();
    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([&] { return road.active("TableScreen"); }, 600)) << road.current();
    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([&] { return road.table() != nullptr; }, 1200)) << road.current();
    cGUIPauseMenuObject* pause = dynamic_cast<cGUIPauseMenuObject*>(road.table()->pauseMenu());
    ASSERT_NE(pause, nullptr);
    for (int i = 0; i < 30; ++i)
        road.frame();
    road.key(KeyEscape);
    ASSERT_TRUE(road.frames([&] { return pause->IsShowingScreen(); }, 60));
    // The pause screen's own resume entry (focused first) resumes.
    ASSERT_TRUE(road.frames([&] {
        GUI::cGUIScreen* s = pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
        return s && s->IsActivePhase();
    }, 120));
    road.key(KeyEnter);
    EXPECT_TRUE(road.frames([&] { return !pause->IsShowingScreen(); }, 120));
}
