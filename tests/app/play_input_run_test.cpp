// A single game's input through the program's own frame: a window that
// loses its focus pauses the game with the held keys released, and the game
// waits on the pause screen once the focus is back; a game started with a
// pad in another port than the first plays on that pad, the keyboard still
// driving the table, and pad 0 gets the keyboard back when the game is
// left; the HUD's on-screen stick follows the mouse in the frame it moves.
#include "tests/support/needs.h"
#include "game_run.h"

#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app/table_flow.h"
#include "app/table_game_host.h"
#include "app_fixture.h"
#include "menu_road.h"
#include "engine/core/display.h"
#include "gui/components/ingame_stick.h"
#include "gui/framework/hud_layer.h"
#include "table/session/table_player.h"
#include "engine/core/pad.h"
#include "game/menus/pause_menu.h"
#include "gui/framework/message_box.h"
#include "logic/table/gl_table.h"
#include "os/pad/headless_pads.h"
#include "os/pad/pad.h"
#include "table/input/input_state.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

struct PlayRun {
    kvtest::HeadlessApp app;
    // One pad, plugged into the given port.
    OsHeadlessPads pads;
    explicit PlayRun(int port)
    {
        const char* argv[] = {"prog"};
        qdEngineStartArgs(1, argv);
        pads.connect(port, OsPadState{});
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
        qdPadsSetBackend(&pads);
    }
    ~PlayRun() { qdPadsSetBackend(nullptr); }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            appFrame(1.0f / 60.0f);
    }
    void windowEvent(OsWindowEventType type)
    {
        OsWindowEvent e;
        e.type = type;
        app.window->inject(e);
    }
    static cGUIPauseMenuObject* pause() { return kvtest::pauseMenu(); }
};

} // namespace

TEST(PlayInputRun, AWindowThatLosesItsFocusPausesTheGameWithTheHeldKeysReleased)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    PlayRun run(0);
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad road(run.app);
    ASSERT_TRUE(road.playDemoByKeys()) << road.current();
    cGUIPauseMenuObject* pause = PlayRun::pause();
    ASSERT_NE(pause, nullptr);
    run.frames(30);
    ASSERT_FALSE(pause->IsShowingScreen());

    // The left flipper key is held when the player switches to another window.
    run.app.window->injectKey(KeyLeft, true);
    run.frames(3);
    ASSERT_TRUE(inputRecords[0].leftFlipper);
    run.windowEvent(OsWindowEventType::FocusLost);
    run.frames(10);
    EXPECT_TRUE(pause->IsShowingScreen()) << "without its focus, the game is paused";
    EXPECT_FALSE(inputDisplay && inputDisplay->keyDown(KeyLeft)) << "the held key reads as released";
    EXPECT_FALSE(inputRecords[0].leftFlipper);
    const u32 held = kvtest::MenuRoad::tableFrames();

    // Back in the window: the game waits on its pause screen until resumed.
    run.windowEvent(OsWindowEventType::FocusGained);
    run.frames(30);
    EXPECT_TRUE(pause->IsShowingScreen());
    EXPECT_EQ(kvtest::MenuRoad::tableFrames(), held);
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([&] { return !pause->IsShowingScreen(); }, 300));
    run.frames(5);
    EXPECT_GT(kvtest::MenuRoad::tableFrames(), held) << "the game runs again";
    appShutdown();
}

TEST(PlayInputRun, AGameStartedWithThePadOfAnotherPortPlaysOnThatPadAndTheKeyboard)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    PlayRun run(2);
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad road(run.app);
    ASSERT_TRUE(road.playDemoByKeys()) << road.current();
    run.frames(30);
    EXPECT_EQ(appStartingPad(), 2) << "the only pad there is starts the game";
    EXPECT_EQ(assignedPad[0], 2);

    // The pad's left trigger and the keyboard's Left both play the first
    // player's left flipper.
    OsPadState pulled;
    pulled.leftTrigger = 255;
    run.pads.connect(2, pulled);
    run.frames(3);
    EXPECT_TRUE(inputRecords[0].leftFlipper) << "the starting pad plays";
    run.pads.connect(2, OsPadState{});
    run.frames(3);
    EXPECT_FALSE(inputRecords[0].leftFlipper);
    run.app.window->injectKey(KeyLeft, true);
    run.frames(3);
    EXPECT_TRUE(inputRecords[0].leftFlipper) << "the keyboard plays on";
    run.app.window->injectKey(KeyLeft, false);
    run.frames(3);
    // Return (the launch button on the keyboard's pad map) reaches the
    // table through the starting pad.
    run.app.window->injectKey(KeyEnter, true);
    run.frames(2);
    EXPECT_NE(qdPad(2).mask & InputA, 0u);
    run.app.window->injectKey(KeyEnter, false);
    run.frames(2);

    // Leaving the game gives the keyboard back to pad 0.
    GameFlowObject_Table* table = kvtest::MenuRoad::table();
    ASSERT_NE(table, nullptr);
    table->pauseMenu()->exitToMainMenu();
    ASSERT_TRUE(road.untilWork([] { return kvtest::MenuRoad::table() == nullptr; }, 1800)) << road.current();
    EXPECT_EQ(assignedPad[0], 0);
    EXPECT_GT(qdPad(0).displayCount, 0);
    EXPECT_EQ(qdPad(2).displayCount, 0);
    appShutdown();
}

TEST(PlayInputRun, TheOnScreenStickFollowsTheMouseInTheFrameItMoves)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_stick_mouse_");
    kvtest::GameRun run(home);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.road.playDemoByKeys()) << run.road.current();
    ASSERT_TRUE(kvtest::tableUp(run));
    run.settle(30);
    run.road.key(KeyEnter);
    run.settle(30);
    auto* play = dynamic_cast<TablePlayer*>(kvtest::MenuRoad::table()->table(0));
    ASSERT_NE(play, nullptr);
    auto* stick = dynamic_cast<cInGameStickComponent*>(appTableHost(*play).hud().Stick());
    ASSERT_NE(stick, nullptr);
    float r[4];
    ASSERT_TRUE(stick->ScreenRect(r));
    const int w = kvtest::GameRun::kDesktopWidth, h = kvtest::GameRun::kDesktopHeight;
    const int cx = int(0.5f * (r[0] + r[1]) * float(w)), cy = int(0.5f * (r[2] + r[3]) * float(h));
    // Pressed on the stick and dragged left until the stick is over there.
    kvtest::pushSdlMotion(cx, cy);
    run.settle(2);
    kvtest::pushSdlButton(cx, cy, true);
    run.settle(2);
    for (int x = cx - 2; x >= cx - 30 && !(stick->values[0] < -0.1f); x -= 2) {
        kvtest::pushSdlMotion(x, cy);
        run.settle(1);
    }
    run.settle(2);
    ASSERT_LT(stick->values[0], -0.1f) << "the drag took the stick";
    // Over to the right: one frame, and the stick and the table's record
    // are there.
    kvtest::pushSdlMotion(cx + 30, cy);
    run.settle(1);
    EXPECT_GT(stick->values[0], 0.1f) << "the stick is where the pointer is";
    EXPECT_EQ(inputRecords[0].leftStickX, stick->values[0]) << "and so is the record the table stepped with";
    kvtest::pushSdlButton(cx + 30, cy, false);
    run.settle(2);
    run.end();
    fs::remove_all(home);
}
