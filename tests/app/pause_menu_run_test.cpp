// A scripted run of the game's pause menu over the demo table, through the
// program's own frame: Escape and pad Start open it (the table holds) and
// close it again, and Backspace leaves for the main menu, once.
#include "app/engine_start.h"
#include "app/flow_loader.h"
#include "app/table_flow.h"
#include "app_fixture.h"
#include "menu_road.h"
#include "gui/framework/message_box.h"
#include "engine/core/pad.h"
#include "game/menus/main_menu.h"
#include "game/menus/pause_menu.h"
#include "logic/table/gl_table.h"
#include "os/pad/pad.h"
#include "os/window/key_codes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

struct ScriptedPads : OsPads {
    void update() override {}
    bool getState(int index, OsPadState& state) override
    {
        if (index != 0)
            return false;
        state = OsPadState{};
        state.buttons = buttons;
        return true;
    }
    bool setVibration(int, std::uint16_t, std::uint16_t) override { return true; }
    std::uint16_t buttons = 0;
};

struct PauseRun {
    kvtest::HeadlessApp app;
    ScriptedPads pads;
    PauseRun()
    {
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
        qdPadsSetBackend(&pads);
    }
    ~PauseRun() { qdPadsSetBackend(nullptr); }
    bool frames(const std::function<bool()>& done, int limit)
    {
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            qdFlowLoader().waitUntilSettled();
            appFrame(1.0f / 60.0f);
        }
        return done();
    }
    void frame() { appFrame(1.0f / 60.0f); }
    void key(int code)
    {
        app.window->injectKey(code, true);
        frame();
        app.window->injectKey(code, false);
        frame();
    }
    void pad(std::uint16_t button)
    {
        pads.buttons = button;
        frame();
        pads.buttons = 0;
        frame();
    }
    static GameFlowObject_Table* table() { return dynamic_cast<GameFlowObject_Table*>(qdFlowLoader().current()); }
    static cGUIPauseMenuObject* pause()
    {
        GameFlowObject_Table* t = table();
        return t ? dynamic_cast<cGUIPauseMenuObject*>(t->pauseMenu()) : nullptr;
    }
    static Qd::u32 tableFrames()
    {
        GameFlowObject_Table* t = table();
        GLTable* g = t && t->table(0) ? t->table(0)->logicTable() : nullptr;
        return g ? g->frameCounter : 0;
    }
};

} // namespace

TEST(PauseMenuRun, EscapeAndPadStartPauseAndResumeAndBackspaceLeavesForTheMainMenuOnce)
{
    if (!fs::exists("data_steam/tables/demo.qdp") || !fs::exists("data_steam/game_cfg.qdp"))
        GTEST_SKIP() << "no game data (build the game_data target)";
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    PauseRun run;
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad road(run.app);
    ASSERT_TRUE(road.playDemoByKeys()) << "the menus start the demo table; at " << road.current();
    cGUIPauseMenuObject* pause = PauseRun::pause();
    ASSERT_NE(pause, nullptr) << "the game's table play has the real pause menu";
    for (int i = 0; i < 30; ++i)
        run.frame();
    const Qd::u32 running = PauseRun::tableFrames();
    EXPECT_GT(running, 0u);

    // Escape: paused, the table holds, the game goes on running.
    run.key(KeyEscape);
    EXPECT_TRUE(pause->IsShowingScreen());
    EXPECT_FALSE(appGlobals().quitRequested);
    const Qd::u32 held = PauseRun::tableFrames();
    for (int i = 0; i < 20; ++i)
        run.frame();
    EXPECT_EQ(PauseRun::tableFrames(), held);
    // Escape again resumes.
    run.key(KeyEscape);
    EXPECT_FALSE(pause->IsShowingScreen());
    for (int i = 0; i < 5; ++i)
        run.frame();
    EXPECT_GT(PauseRun::tableFrames(), held);

    // Pad Start does the same.
    run.pad(OsPadStart);
    EXPECT_TRUE(pause->IsShowingScreen());
    run.pad(OsPadStart);
    EXPECT_FALSE(pause->IsShowingScreen());

    // Backspace outside the pause menu does nothing.
    run.key(KeyBackspace);
    EXPECT_EQ(pause->exitsStarted, 0);
    // Paused, Backspace leaves for the main menu; repeats while the menu
    // loads change nothing.
    run.key(KeyEscape);
    ASSERT_TRUE(pause->IsShowingScreen());
    {
        run.app.window->injectKey(KeyBackspace, true);
        run.frame();
        run.app.window->injectKey(KeyBackspace, false);
        run.key(KeyBackspace);
        run.pad(OsPadBack);
    }
    ASSERT_TRUE(run.frames([] { return dynamic_cast<cGUIMainMenuGameFlowObject*>(qdFlowLoader().current()) != nullptr; },
                           600));
    EXPECT_EQ(pause->exitsStarted, 1);
    EXPECT_EQ(GameFlowObject_Table::Current, nullptr);
    auto* menu = dynamic_cast<cGUIMainMenuGameFlowObject*>(qdFlowLoader().current());
    ASSERT_NE(menu->Menu(), nullptr);
    EXPECT_FALSE(menu->Menu()->NotAvailable());
    for (int i = 0; i < 30; ++i)
        run.frame();
    // Escape on the main menu asks, starting on the safe answer; its "EXIT"
    // (Left of it) ends the game.
    run.key(KeyEscape);
    EXPECT_FALSE(appGlobals().quitRequested);
    ASSERT_TRUE(run.frames([] { return cGUIMsgBoxLayer::BoxShown(); }, 60));
    for (int i = 0; i < 30; ++i)
        run.frame();
    run.key(KeyLeft);
    run.key(KeyEnter);
    EXPECT_TRUE(run.frames([] { return appGlobals().quitRequested; }, 60));
    int passes = 0;
    while (appMainLoopPass() && passes < 1000)
        ++passes;
    EXPECT_LT(passes, 1000);
    appShutdown();
    EXPECT_TRUE(appGlobals().startFailure.empty()) << appGlobals().startFailure;
}
