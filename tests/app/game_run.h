// One run of the program through its own start-up, frame and shutdown, in
// its window on a small desktop, over a player's data folder (the local
// online store and the profile's local copy live there). Optionally with a
// pad of the test's own on the first port.
#pragma once
#include "menu_road.h"
#include "window_events.h"

#include "app/application.h"
#include "app/engine_start.h"
#include "app/services.h"
#include "engine/core/pad.h"
#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "game/menus/collection_screen.h"
#include "game/menus/pause_menu.h"
#include "game/menus/tournament_screen.h"
#include "gui/framework/message_box.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/touch_handlers.h"
#include "os/online/online.h"
#include "os/pad/headless_pads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kvtest {

// The window pixel of a message box button's touch area, as the box layer's
// camera draws it; false when the button is not on the screen.
inline bool msgBoxButtonPixel(Qd::s32 index, int& x, int& y)
{
    cGUIMsgBoxLayer* l = cGUIMsgBoxLayer::Instance();
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (!l || !l->GUICamera() || !h || index < 0 || index >= l->ShownButtons())
        return false;
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(l->buttons[index].area.GetNode<cGUIQDMovieNode>());
    if (!r)
        return false;
    const Qd::Point3_float w = r->getWorldMatrix().transformPoint(Qd::Point3_float(0.0f, 0.0f, 0.0f));
    const Qd::Point3_float ndc = l->GUICamera()->projectWorldPoint(w.x, w.y, w.z);
    if (!(ndc.x > -1.0f && ndc.x < 1.0f && ndc.y > -1.0f && ndc.y < 1.0f))
        return false;
    x = static_cast<int>((ndc.x + 1.0f) * 0.5f * static_cast<float>(h->GetDisplayWidth()));
    y = static_cast<int>((1.0f - ndc.y) * 0.5f * static_cast<float>(h->GetDisplayHeight()));
    return true;
}

struct GameRun {
    // A small desktop keeps the software renderer quick: the profile's
    // default display mode is the desktop's.
    static constexpr Qd::s32 kDesktopWidth = 320;
    static constexpr Qd::s32 kDesktopHeight = 180;

    SmallDesktopRenderer renderer{kDesktopWidth, kDesktopHeight};
    MenuRoad road{&pushSdlKey};
    Qd::OsHeadlessPads pads;
    bool withPad = false;
    bool started = false;
    bool ended = false;

    explicit GameRun(const std::string& home, bool pad = false) : withPad(pad)
    {
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        Qd::osOnlineInstall(Qd::osCreateLocalOnline(Qd::osOnlineDataFolder()));
        Qd::appResetGlobals();
        Qd::AppServices s;
        s.renderer = &renderer;
        s.input = &Qd::appTableInput();
        Qd::appSetServices(s);
        // The shutdown's wait for the saves sleeps for real.
        Qd::appSetClock(nullptr);
        Qd::appGlobals().mainMenuStart = true;
        started = Qd::appStartup() && renderer.device();
        if (withPad) {
            Qd::qdPadsSetBackend(&pads);
            pads.connect(0, Qd::OsPadState{});
        }
    }
    ~GameRun() { end(); }
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    // Quits through the main loop (bounded), then the program's shutdown.
    void end()
    {
        if (ended)
            return;
        ended = true;
        Qd::appRequestQuit();
        if (started)
            mainLoopEnds(4000);
        Qd::appShutdown();
        if (withPad)
            Qd::qdPadsSetBackend(nullptr);
    }
    // Frames of table play: a longer step (split in two by the frame) keeps
    // the drawn frames few.
    void playFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            Qd::appFrame(Qd::kMaxFrameTime);
    }
    void settle(int n)
    {
        for (int i = 0; i < n; ++i)
            road.frame();
    }
    // A press and release of a pad button.
    void padButton(Qd::u16 button)
    {
        pads.connect(0, Qd::OsPadState{button});
        settle(2);
        pads.connect(0, Qd::OsPadState{});
        settle(2);
    }
    void padA() { padButton(Qd::OsPadA); }
};

// Whether the game's data is built (the game_data target).
inline bool haveGameData()
{
    namespace fs = std::filesystem;
    return fs::exists("data_steam/tables/demo.qdp") && fs::exists("data_steam/game_cfg.qdp");
}

// Starts the engine for a game run in this process (the offscreen driver
// where there is no display) and gives an emptied data folder, named by
// tag, under the running test's own folder.
inline std::string freshGameHome(const char* tag)
{
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const char* argv[] = {"prog"};
    Qd::qdEngineStartArgs(1, argv);
    const std::string home = testDataHome() + "/" + tag;
    std::filesystem::remove_all(home);
    return home;
}

// The played table's pause menu; null while no table plays.
inline cGUIPauseMenuObject* pauseMenu()
{
    Qd::GameFlowObject_Table* t = MenuRoad::table();
    return t ? dynamic_cast<cGUIPauseMenuObject*>(t->pauseMenu()) : nullptr;
}

// Until the table plays with its pause menu (bounded).
inline bool tableUp(GameRun& run)
{
    return run.road.untilWork([] { return MenuRoad::table() != nullptr && pauseMenu() != nullptr; }, 1800);
}

// The pause menu's current screen once it is active (null otherwise), and
// its handler as H; by default the played table's pause menu.
inline GUI::cGUIScreen* pauseScreenShown(cGUIPauseMenuObject* p = pauseMenu())
{
    GUI::cGUIScreen* s = p && p->screenLayer ? p->screenLayer->CurrentScreen() : nullptr;
    return s && s->IsActivePhase() ? s : nullptr;
}

template <class H> H* pauseScreenHandler(cGUIPauseMenuObject* p = pauseMenu())
{
    GUI::cGUIScreen* s = pauseScreenShown(p);
    return s ? dynamic_cast<H*>(s->handler) : nullptr;
}

// From the title to the collection, the demo's tile in focus.
inline void titleToCollection(MenuRoad& road)
{
    ASSERT_TRUE(road.titleWaiting()) << road.current();
    road.key(Qd::KeyEnter);
    ASSERT_TRUE(road.within([] { return MenuRoad::active("CollectionScreen"); }, 600)) << road.current();
    ASSERT_TRUE(road.focusDemo());
}

// From the title to the demo's table screen.
inline void titleToTableScreen(MenuRoad& road)
{
    ASSERT_NO_FATAL_FAILURE(titleToCollection(road));
    road.key(Qd::KeyEnter);
    ASSERT_TRUE(road.within([] { return MenuRoad::active("TableScreen"); }, 600)) << road.current();
}

// The collection's Tournaments button, until the tournament screen is up.
inline void collectionToTournaments(MenuRoad& road, cTournamentScreen*& shown)
{
    auto* collection = MenuRoad::handler<cCollectionScreen>("CollectionScreen");
    ASSERT_NE(collection, nullptr);
    collection->OnEvent(0, cCollectionScreen::TournamentButton);
    ASSERT_TRUE(road.within([] { return MenuRoad::active("TournamentsScreen"); }, 600)) << road.current();
    shown = MenuRoad::handler<cTournamentScreen>("TournamentsScreen");
    ASSERT_NE(shown, nullptr);
}

// The table screen's entry `downs` below its first taken, until the table
// plays.
inline void tableScreenEntry(GameRun& run, int downs)
{
    for (int i = 0; i < downs; ++i)
        run.road.key(Qd::KeyDown);
    run.road.key(Qd::KeyEnter);
    ASSERT_TRUE(tableUp(run)) << run.road.current();
}

// From the title to a single game on the demo's table, settled.
inline void titleToDemoTable(GameRun& run)
{
    ASSERT_NO_FATAL_FAILURE(titleToTableScreen(run.road));
    ASSERT_NO_FATAL_FAILURE(tableScreenEntry(run, 0));
    run.settle(30);
}

// From the collection to a hot-seat game's table: the demo picked, hot seat
// chosen on its table screen and the hot-seat screen's players taken.
inline void collectionToHotSeatTable(GameRun& run)
{
    MenuRoad& road = run.road;
    ASSERT_TRUE(road.focusDemo());
    road.key(Qd::KeyEnter);
    ASSERT_TRUE(road.within([] { return MenuRoad::active("TableScreen"); }, 600)) << road.current();
    road.key(Qd::KeyDown);
    road.key(Qd::KeyEnter);
    ASSERT_TRUE(road.within([] { return MenuRoad::active("HotSeatScreen"); }, 600)) << road.current();
    road.key(Qd::KeyEnter);
    ASSERT_TRUE(tableUp(run)) << road.current();
    run.settle(30);
}

// A game on the table by keys: Return starts it, a full pull of the plunger
// (Space) launches each ball and nobody flips, so every ball drains; the
// plunger also takes an initials entry's letters. Until done() holds.
// What ends the game may wait on other threads (the result's saves and
// uploads): 80 rounds are played at least, and more until the clock's
// deadline.
template <class Done> bool playUntil(GameRun& run, Done done, WaitSite at = waitSite())
{
    run.road.key(Qd::KeyEnter);
    return stepUntilAtLeast(
        done,
        [&] {
            pushSdlKey(Qd::KeySpace, true);
            run.playFrames(12);
            pushSdlKey(Qd::KeySpace, false);
            for (int i = 0; i < 100 && !done(); ++i)
                run.playFrames(1);
        },
        80, kWaitDeadline, at);
}

} // namespace kvtest
