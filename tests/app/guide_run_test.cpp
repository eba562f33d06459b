// The table guide's table services as the game installs them, over the
// demo table through the program's own frame: paused, the table's state is
// kept, the how-to-play start and finish reach the table, the window
// rectangle reaches the pause menu, and restoring brings the table back to
// the paused state byte for byte.
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app/table_flow.h"
#include "app_fixture.h"
#include "tests/support/wait_for.h"
#include "menu_road.h"
#include "game/menus/guide_screen.h"
#include "game/menus/pause_menu.h"
#include "game/menus/skin.h"
#include "table/catalogue/table_catalogue.h"
#include "os/window/key_codes.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

struct GuideRun {
    kvtest::HeadlessApp app;
    GuideRun()
    {
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
    }
    // The table's load on the flow loader's thread: frames until done, given
    // at least `limit` frames and the clock's deadline.
    bool untilWork(const std::function<bool()>& done, int limit, kvtest::WaitSite at = kvtest::waitSite())
    {
        return kvtest::stepUntilAtLeast(
            done,
            [] {
                qdFlowLoader().waitUntilSettled();
                appFrame(1.0f / 60.0f);
            },
            limit, kvtest::kWaitDeadline, at);
    }
    void frame() { appFrame(1.0f / 60.0f); }
    void key(int code)
    {
        app.window->injectKey(code, true);
        frame();
        app.window->injectKey(code, false);
        frame();
    }
    static GameFlowObject_Table* table() { return dynamic_cast<GameFlowObject_Table*>(qdFlowLoader().current()); }
    static cGUIPauseMenuObject* pause()
    {
        GameFlowObject_Table* t = table();
        return t ? dynamic_cast<cGUIPauseMenuObject*>(t->pauseMenu()) : nullptr;
    }
    static std::vector<u8> state()
    {
        std::vector<u8> out;
        std::string error;
        GameFlowObject_Table* t = table();
        if (t && t->table(0)) {
            EXPECT_TRUE(t->table(0)->saveState(out, error)) << error;
        }
        return out;
    }
};

} // namespace

TEST(GuideRun, TheGuidesTableServicesKeepAndRestoreThePausedDemoTable)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    GuideRun run;
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad road(run.app);
    ASSERT_TRUE(road.playDemoByKeys()) << "the menus start the demo table; at " << road.current();
    ASSERT_TRUE(run.untilWork([] { return GuideRun::table() != nullptr; }, 600));
    cGUIPauseMenuObject* pause = GuideRun::pause();
    ASSERT_NE(pause, nullptr);
    for (int i = 0; i < 60; ++i)
        run.frame();
    run.key(KeyEscape);
    ASSERT_TRUE(pause->IsShowingScreen());
    const std::vector<u8> paused = GuideRun::state();
    ASSERT_FALSE(paused.empty());

    // The hooks the guide calls, as the game installs them.
    cGuideServices& g = menuGuideServices();
    ASSERT_TRUE(g.saveSnapshot && g.restoreSnapshot && g.startHowToPlay && g.finishHowToPlay && g.hasTableFlow &&
                g.howToPlayPage && g.setWindowRect && g.tableShortName);
    // The menus set the current table when they start one; this run
    // started on the table straight.
    for (Qd::s32 i = 0; i < tableCatalogCount(); ++i)
        if (cTableInfoBase* info = tableCatalogGetAt(i)) {
            if (info->GetShortName() == "DEMO")
                guiCurrentTableId = info->tableId;
            tableInfoRelease(info);
        }
    std::string shortName;
    ASSERT_TRUE(g.tableShortName(shortName));
    EXPECT_EQ(shortName, "DEMO");
    EXPECT_TRUE(g.hasTableFlow());
    g.saveSnapshot();
    g.startHowToPlay();
    EXPECT_FALSE(g.howToPlayPage(0)) << "the demo table has no how-to-play object";
    g.setWindowRect(true, 10, 20, 200, 100);
    EXPECT_TRUE(pause->tableBehindMenu);
    EXPECT_EQ(pause->tableRect[2], 200);
    float w = 0, h = 0;
    EXPECT_TRUE(pause->tableRectangle(w, h));
    EXPECT_EQ(w, 200.0f);
    // The demonstration runs while the guide is open: the table moves on.
    for (int i = 0; i < 20; ++i)
        run.frame();
    EXPECT_NE(GuideRun::state(), paused) << "the demonstration's reset changed the table";
    g.finishHowToPlay();
    g.setWindowRect(false, 0, 0, 0, 0);
    EXPECT_FALSE(pause->tableBehindMenu);
    EXPECT_TRUE(g.restoreSnapshot());
    EXPECT_EQ(GuideRun::state(), paused) << "the table is back in its paused state, byte for byte";
    EXPECT_FALSE(g.restoreSnapshot()) << "the kept state was dropped";

    guiCurrentTableId = -1;
    appRequestQuit();
    kvtest::mainLoopEnds(1000);
    appShutdown();
    EXPECT_TRUE(appGlobals().startFailure.empty()) << appGlobals().startFailure;
}
