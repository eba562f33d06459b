// A scripted run of the game's pause menu over the demo table, through the
// program's own frame: Escape and pad Start open it (the table holds) and
// close it again, Backspace and the pad's Back close it too, and its "main
// menu" entry leaves for the main menu, once.
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app/table_flow.h"
#include "app_fixture.h"
#include "menu_road.h"
#include "gui/framework/message_box.h"
#include "engine/core/pad.h"
#include "game/menus/main_menu.h"
#include "game/menus/pause_menu.h"
#include "game/menus/guide_screen.h"
#include "game/menus/pause_screen.h"
#include "table/scene/play_table.h"
#include "table/session/table_player.h"
#include "table/util/score_graph.h"
#include "table/util/hud_layout.h"
#include "game/meta/user_profile.h"
#include "physics/ball.h"
#include "gui/components/menu_button.h"
#include "gui/framework/screen.h"
#include "logic/table/gl_table.h"
#include "os/pad/headless_pads.h"
#include "os/pad/pad.h"
#include "os/window/key_codes.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

struct PauseRun {
    kvtest::HeadlessApp app;
    // One pad on the first port.
    OsHeadlessPads pads;
    PauseRun()
    {
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
        pads.connect(0, OsPadState{});
        qdPadsSetBackend(&pads);
    }
    ~PauseRun() { qdPadsSetBackend(nullptr); }
    // The game's own behaviour: frames (each after the loader has settled)
    // until done, false past `limit` frames.
    bool within(const std::function<bool()>& done, int limit, kvtest::WaitSite at = kvtest::waitSite())
    {
        return kvtest::stepWithin(
            done,
            [this] {
                qdFlowLoader().waitUntilSettled();
                frame();
            },
            limit, at);
    }
    // Another thread's work (the table's load, the saves' jobs): frames until
    // done, given at least `limit` frames and the clock's deadline.
    bool untilWork(const std::function<bool()>& done, int limit, kvtest::WaitSite at = kvtest::waitSite())
    {
        return kvtest::stepUntilAtLeast(
            done,
            [this] {
                qdFlowLoader().waitUntilSettled();
                frame();
            },
            limit, kvtest::kWaitDeadline, at);
    }
    // Whether done holds within n frames: for what may not come at all.
    bool framesWithin(const std::function<bool()>& done, int n)
    {
        for (int i = 0; i < n; ++i) {
            if (done())
                return true;
            qdFlowLoader().waitUntilSettled();
            frame();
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
        pads.connect(0, OsPadState{button});
        frame();
        pads.connect(0, OsPadState{});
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

// The pause layer's pause screen once it is up; null otherwise.
cPauseScreen* pauseScreen()
{
    cGUIPauseMenuObject* p = PauseRun::pause();
    GUI::cGUIScreen* s = p && p->screenLayer ? p->screenLayer->CurrentScreen() : nullptr;
    return s && s->IsActivePhase() ? dynamic_cast<cPauseScreen*>(s->handler) : nullptr;
}

} // namespace

TEST(PauseMenuRun, EscapeAndPadStartPauseAndResumeBackResumesAndTheMainMenuEntryLeavesOnce)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    PauseRun run;
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad road(run.app);
    ASSERT_TRUE(road.playDemoByKeys()) << "the menus start the demo table; at " << road.current();
    cGUIPauseMenuObject* pause = PauseRun::pause();
    ASSERT_NE(pause, nullptr) << "the game's table play has the real pause menu";
    // The pause menu outlives a run: count this test's exits only.
    pause->exitsStarted = 0;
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
    // Paused, Backspace and the pad's Back resume play: they leave nothing.
    for (bool onPad : {false, true}) {
        run.key(KeyEscape);
        ASSERT_TRUE(pause->IsShowingScreen());
        ASSERT_TRUE(run.within([] { return pauseScreen() != nullptr; }, 120));
        for (int i = 0; i < 30; ++i)
            run.frame();
        if (onPad)
            run.pad(OsPadBack);
        else
            run.key(KeyBackspace);
        ASSERT_TRUE(run.within([&] { return !pause->IsShowingScreen(); }, 300)) << (onPad ? "pad Back" : "Backspace");
        const Qd::u32 back = PauseRun::tableFrames();
        for (int i = 0; i < 5; ++i)
            run.frame();
        EXPECT_GT(PauseRun::tableFrames(), back) << "the table plays on";
        EXPECT_EQ(pause->exitsStarted, 0);
        EXPECT_NE(GameFlowObject_Table::Current, nullptr);
    }
    // The pause screen's "main menu" entry leaves through the exit routine;
    // repeats while the menu loads change nothing.
    run.key(KeyEscape);
    ASSERT_TRUE(run.within([] { return pauseScreen() != nullptr; }, 120));
    auto* screen = pauseScreen();
    for (int i = 0; i < 30; ++i)
        run.frame();
    auto focused = [&] {
        return screen->menu[cPauseScreen::IdMainMenu] && screen->menu[cPauseScreen::IdMainMenu]->IsFocused();
    };
    for (int i = 0; i < 8 && !focused(); ++i) {
        run.key(KeyDown);
        for (int j = 0; j < 10; ++j)
            run.frame();
    }
    ASSERT_TRUE(focused());
    run.key(KeyEnter);
    auto onMainMenu = [] { return dynamic_cast<cGUIMainMenuGameFlowObject*>(qdFlowLoader().current()) != nullptr; };
    for (int i = 0; i < 20 && !onMainMenu(); ++i) {
        // The question of the exit routine, answered with its first button.
        if (run.framesWithin([] { return cGUIMsgBoxLayer::BoxShown(); }, 30)) {
            for (int j = 0; j < 30; ++j)
                run.frame();
            run.key(KeyEnter);
            run.key(KeyEnter);
        }
        run.framesWithin(onMainMenu, 30);
    }
    ASSERT_TRUE(run.within(onMainMenu, 600));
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
    ASSERT_TRUE(run.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 60));
    for (int i = 0; i < 30; ++i)
        run.frame();
    run.key(KeyLeft);
    run.key(KeyEnter);
    EXPECT_TRUE(run.within([] { return appGlobals().quitRequested; }, 60));
    EXPECT_TRUE(kvtest::mainLoopEnds(1000));
    appShutdown();
    EXPECT_TRUE(appGlobals().startFailure.empty()) << appGlobals().startFailure;
}

// A window minimised during play comes back to the pause screen and answers
// again; a close asked for while it is minimised ends the game.
TEST(PauseMenuRun, AMinimisedWindowPausesTheGameAnswersWhenRestoredAndClosesWhileMinimised)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    PauseRun run;
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad road(run.app);
    ASSERT_TRUE(road.playDemoByKeys()) << "the menus start the demo table; at " << road.current();
    cGUIPauseMenuObject* pause = PauseRun::pause();
    ASSERT_NE(pause, nullptr);
    for (int i = 0; i < 30; ++i)
        run.frame();
    auto windowEvent = [&](OsWindowEventType type) {
        OsWindowEvent e;
        e.type = type;
        e.width = 1280;
        e.height = 720;
        run.app.window->inject(e);
    };
    windowEvent(OsWindowEventType::Minimised);
    for (int i = 0; i < 10; ++i)
        run.frame();
    EXPECT_FALSE(appServices().renderer->isActive());
    EXPECT_TRUE(pause->IsShowingScreen()) << "minimised, the game is paused";
    const Qd::u32 held = PauseRun::tableFrames();

    windowEvent(OsWindowEventType::Restored);
    ASSERT_TRUE(run.within([] { return appServices().renderer->isActive(); }, 60)) << "the restore is read";
    ASSERT_TRUE(run.within([] { return pauseScreen() != nullptr; }, 300));
    EXPECT_EQ(PauseRun::tableFrames(), held) << "the table waits on the pause screen";
    for (int i = 0; i < 30; ++i)
        run.frame();
    run.key(KeyEscape);
    ASSERT_TRUE(run.within([&] { return !pause->IsShowingScreen(); }, 300))
        << "the game answers its keys; box " << cGUIMsgBoxLayer::BoxShown() << " at " << road.current();
    for (int i = 0; i < 5; ++i)
        run.frame();
    EXPECT_GT(PauseRun::tableFrames(), held);

    windowEvent(OsWindowEventType::Minimised);
    for (int i = 0; i < 10; ++i)
        run.frame();
    run.app.window->injectClose();
    EXPECT_TRUE(kvtest::mainLoopEnds(1000)) << "the close is honoured while minimised";
    EXPECT_TRUE(appGlobals().quitRequested);
    appShutdown();
}

namespace {
// The pause screen up with the entry focused by the Down key; false when
// either does not come.
bool pauseOnEntry(PauseRun& run, cPauseScreen::Id id)
{
    run.key(KeyEscape);
    if (!run.within([] { return pauseScreen() != nullptr; }, 300))
        return false;
    cPauseScreen* screen = pauseScreen();
    for (int i = 0; i < 30; ++i)
        run.frame();
    auto focused = [&] { return screen->menu[id] && screen->menu[id]->IsFocused(); };
    for (int i = 0; i < 8 && !focused(); ++i) {
        run.key(KeyDown);
        for (int j = 0; j < 10; ++j)
            run.frame();
    }
    return focused();
}
} // namespace

// The rule sheet opens the table's "HTP_<short name>" book, one page for
// each of its page texts; the restart ends the running game.
TEST(PauseMenuRun, TheRuleSheetShowsTheTablesPagesAndRestartEndsTheGame)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    PauseRun run;
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad road(run.app);
    ASSERT_TRUE(road.playDemoByKeys()) << "the menus start the demo table; at " << road.current();
    for (int i = 0; i < 30; ++i)
        run.frame();
    auto playTable = [] {
        GameFlowObject_Table* t = PauseRun::table();
        auto* play = t ? dynamic_cast<TablePlayer*>(t->table(0)) : nullptr;
        return play ? play->playTable() : nullptr;
    };
    ASSERT_NE(playTable(), nullptr);
    // A game starts.
    run.key(KeyEnter);
    ASSERT_TRUE(run.untilWork([&] { return playTable()->gameRunning(); }, 600));

    cGUIPauseMenuObject* pause = PauseRun::pause();
    // The pause menu object outlives a game: its count of exits runs on.
    const int exits = pause->exitsStarted;
    ASSERT_TRUE(pauseOnEntry(run, cPauseScreen::IdRuleSheet));
    run.key(KeyEnter);
    auto guide = [&]() -> cTableGuideScreen* {
        GUI::cGUIScreen* s = pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
        return s && s->IsActivePhase() ? dynamic_cast<cTableGuideScreen*>(s->handler) : nullptr;
    };
    ASSERT_TRUE(run.within([&] { return guide() != nullptr; }, 300)) << "the rule sheet opens the table guide";
    EXPECT_EQ(guide()->book.PageCount(), 4) << "one page for each page text of HTP_DEMO";
    // Back returns to the pause screen.
    for (int i = 0; i < 30; ++i)
        run.frame();
    run.key(KeyBackspace);
    ASSERT_TRUE(run.within([] { return pauseScreen() != nullptr; }, 300)) << "Back leads back to the pause screen";
    run.key(KeyBackspace);
    ASSERT_TRUE(run.within([&] { return !pause->IsShowingScreen(); }, 300));
    EXPECT_EQ(pause->exitsStarted, exits) << "the rule sheet leaves nothing";

    ASSERT_TRUE(pauseOnEntry(run, cPauseScreen::IdRestart));
    run.key(KeyEnter);
    ASSERT_TRUE(run.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120)) << "the restart asks";
    for (int i = 0; i < 30; ++i)
        run.frame();
    // The question starts on its safe answer: Left reaches "yes".
    run.key(KeyLeft);
    run.key(KeyEnter);
    ASSERT_TRUE(run.untilWork([&] { return !pause->IsShowingScreen() && !playTable()->gameRunning(); }, 600))
        << "the restart ends the game and play resumes";
    EXPECT_EQ(ScoreGraph::Instance()->Count(), 0);
    EXPECT_EQ(pause->exitsStarted, exits);
    appRequestQuit();
    kvtest::mainLoopEnds(1000);
    appShutdown();
}

namespace {
// Launches a ball (a full pull of the launch key) and waits until the ball
// moves; false when it does not within the bound.
bool ballUnderWay(PauseRun& run)
{
    auto moving = [] {
        GameFlowObject_Table* t = PauseRun::table();
        auto* play = t ? dynamic_cast<TablePlayer*>(t->table(0)) : nullptr;
        const Physics::Ball* b = play && play->playTable() ? play->playTable()->physicsBall(0) : nullptr;
        return b && b->velocity.x * b->velocity.x + b->velocity.y * b->velocity.y + b->velocity.z * b->velocity.z > 0.01f;
    };
    run.key(KeyEnter);
    for (int round = 0; round < 10 && !moving(); ++round) {
        run.app.window->injectKey(KeySpace, true);
        for (int i = 0; i < 12; ++i)
            run.frame();
        run.app.window->injectKey(KeySpace, false);
        run.framesWithin(moving, 120);
    }
    // The table counts a ball as under way after its first second.
    for (int i = 0; i < 60; ++i)
        run.frame();
    return moving();
}

s32 countdownNow()
{
    GameFlowObject_Table* t = PauseRun::table();
    return t && t->table(0) ? t->table(0)->countdown() : -2;
}
} // namespace

// Back in play after the pause screen, the countdown holds a ball under
// way until the pad's A button skips it in the same step; F2 and F3 step
// the dot-matrix position and size of the profile (both wrapping), which the table's HUD follows; the not-factory popup offers
// "MBOK" and "OPERATOR_MENU".
TEST(PauseMenuRun, TheCountdownIsSkippedByAPressAndTheDisplayKeysStepTheDotMatrix)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    PauseRun run;
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad road(run.app);
    ASSERT_TRUE(road.playDemoByKeys()) << "the menus start the demo table; at " << road.current();
    cGUIPauseMenuObject* pause = PauseRun::pause();
    ASSERT_NE(pause, nullptr);
    for (int i = 0; i < 30; ++i)
        run.frame();
    ASSERT_TRUE(ballUnderWay(run)) << "no ball under way";

    run.key(KeyEscape);
    ASSERT_TRUE(run.within([] { return pauseScreen() != nullptr; }, 300));
    for (int i = 0; i < 30; ++i)
        run.frame();
    run.key(KeyBackspace);
    ASSERT_TRUE(run.within([&] { return !pause->IsShowingScreen(); }, 300));
    ASSERT_TRUE(run.within([] { return countdownNow() >= 0; }, 30))
        << "the countdown follows the pause: " << countdownNow();
    const Qd::u32 held = PauseRun::tableFrames();
    for (int i = 0; i < 20; ++i)
        run.frame();
    ASSERT_GE(countdownNow(), 0) << "still counting";
    const s32 before = countdownNow();
    run.pads.connect(0, OsPadState{OsPadA});
    run.frame();
    EXPECT_EQ(countdownNow(), -1) << "the press skips the countdown in its step (it was " << before << ")";
    run.pads.connect(0, OsPadState{});
    run.frame();
    for (int i = 0; i < 5; ++i)
        run.frame();
    EXPECT_GT(PauseRun::tableFrames(), held) << "the table plays on";
    EXPECT_EQ(countdownNow(), -1) << "the press was taken once";

    // The display keys step the profile's word; the HUD reads it.
    auto layout = [] {
        HudDisplaySettings s;
        hudUnpackDisplaySettings(s, userProfileSections().tableHUD.values().dmdLayout);
        return std::pair<s32, s32>(s.position, s.size);
    };
    auto* play = dynamic_cast<TablePlayer*>(PauseRun::table()->table(0));
    ASSERT_NE(play, nullptr);
    const auto start = layout();
    // The profile is the process's: the word goes back for the later runs.
    struct KeepWord {
        u16 word = userProfileSections().tableHUD.values().dmdLayout;
        ~KeepWord() { userProfileSections().tableHUD.values().dmdLayout = word; }
    } keep;
    run.key(KeyF1 + 1);
    EXPECT_EQ(layout(), std::make_pair((start.first + 1) % 5, start.second));
    run.key(KeyF1 + 2);
    EXPECT_EQ(layout(), std::make_pair((start.first + 1) % 5, (start.second + 1) % 4));
    run.frame();
    EXPECT_EQ(play->scene().displaySettings(), userProfileSections().tableHUD.values().dmdLayout);
    // Both wrap: five position steps and four size steps come round.
    for (int i = 0; i < 5; ++i)
        run.key(KeyF1 + 1);
    for (int i = 0; i < 4; ++i)
        run.key(KeyF1 + 2);
    EXPECT_EQ(layout(), std::make_pair((start.first + 1) % 5, (start.second + 1) % 4));
    // Paused, the keys change nothing.
    run.key(KeyEscape);
    ASSERT_TRUE(run.within([] { return pauseScreen() != nullptr; }, 300));
    const auto paused = layout();
    run.key(KeyF1 + 1);
    EXPECT_EQ(layout(), paused);
    for (int i = 0; i < 30; ++i)
        run.frame();
    run.key(KeyBackspace);
    ASSERT_TRUE(run.within([&] { return !pause->IsShowingScreen(); }, 300));

    // The popup the table asks for when its settings are not the factory's.
    GLTable* g = play->logicTable();
    ASSERT_NE(g, nullptr);
    g->playTable->showNotFactorySettingsPopup();
    ASSERT_TRUE(run.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120));
    cGUIMsgBoxLayer* l = cGUIMsgBoxLayer::Instance();
    ASSERT_TRUE(run.within([&] { return l->Current() && l->state == cGUIMsgBoxLayer::StateOpen; }, 120));
    auto caption = [&](s32 i) {
        const Qd::PureString c = l->Current()->Caption(i);
        return std::string(c.data, static_cast<size_t>(c.length));
    };
    EXPECT_EQ(caption(0), "MBOK");
    EXPECT_EQ(caption(1), "OPERATOR_MENU");
    std::string text;
    for (Qd::s32 i = 0; i < l->ShownText().length; ++i)
        text += static_cast<char>(l->ShownText().data[i]);
    EXPECT_NE(text.find("factory settings"), std::string::npos) << text;
    // Shown once: a second ask does nothing.
    run.key(KeyEnter);
    ASSERT_TRUE(run.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300));
    g->playTable->showNotFactorySettingsPopup();
    for (int i = 0; i < 30; ++i)
        run.frame();
    EXPECT_FALSE(cGUIMsgBoxLayer::BoxShown());

    run.app.window->injectClose();
    kvtest::mainLoopEnds(1000);
    appShutdown();
}
