// A quit while the menus reload after a refused table: the quit cancels the
// menus' load, and a cancelled load is the player's way out, not a failed
// start (the program exits 0).
#include "game_run.h"

#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "game/menus/main_menu.h"
#include "game/menus/table_start.h"
#include "table/catalogue/table_catalogue.h"
#include "tests/support/needs_gl.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Qd;

namespace quit_refusal {

// The menus' own flow object, its load held on the loader's thread until the
// test lets it go: the quit is sure to come while the menus still load, as it
// may on a slow machine.
std::atomic<bool> g_held{false};
std::atomic<bool> g_loadReached{false};

class HeldMenu : public cGUIMainMenuGameFlowObject {
public:
    HeldMenu() : cGUIMainMenuGameFlowObject(nullptr, nullptr, false) {}
    int load(LoadList& list) override
    {
        g_loadReached = true;
        kvtest::waitFor([] { return !g_held.load(); });
        return cGUIMainMenuGameFlowObject::load(list);
    }
};

FlowObject* createHeldMenu() { return new HeldMenu(); }

TEST(QuitRefusal, AQuitWhileTheMenusReloadAfterARefusedTableIsNoFailedStart)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_quit_refusal_");
    kvtest::GameRun run(home);
    if (!run.started)
        KV_GL_FAILED() << osWindowLastError();
    ASSERT_NO_FATAL_FAILURE(kvtest::titleToTableScreen(run.road));

    // The demo's package is gone when its table screen starts it: the table
    // is refused and the menus load again.
    std::vector<std::string> roots;
    for (TableRecord& r : installedTables) {
        roots.push_back(r.rootPath);
        if (r.rootPath.rfind("data_steam/tables/demo.qdp", 0) == 0)
            r.rootPath = "data_steam/tables/kv_no_such_table.qdp|";
    }
    cMenuFlowServices& flows = menuFlowServices();
    FlowObject* (*const realMenu)() = flows.createMainMenuFlow;
    flows.createMainMenuFlow = &createHeldMenu;
    g_held = true;
    g_loadReached = false;
    run.road.key(KeyEnter);
    const bool reloading = kvtest::stepUntil([] { return g_loadReached.load(); }, [] { appMainLoopPass(); });
    EXPECT_TRUE(reloading) << "the refused table sends the game back to the menus";

    // The player quits while the menus load.
    appRequestQuit();
    g_held = false;
    EXPECT_TRUE(kvtest::mainLoopEnds(1000)) << "the quit ends the loop";
    EXPECT_EQ(dynamic_cast<cGUIMainMenuGameFlowObject*>(qdFlowLoader().current()), nullptr)
        << "the quit cancelled the menus' load";
    EXPECT_TRUE(appGlobals().startFailure.empty()) << appGlobals().startFailure;

    flows.createMainMenuFlow = realMenu;
    for (size_t i = 0; i < roots.size() && i < installedTables.size(); ++i)
        installedTables[i].rootPath = roots[i];
    run.end();
    std::filesystem::remove_all(home);
}

} // namespace quit_refusal
