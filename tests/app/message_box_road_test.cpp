// The game's message boxes on the road of play, in the game's window (the
// offscreen driver, or the X server Xvfb gives), over one player's data
// folder:
//  - a single game left for the main menu is saved behind the wait box,
//    which stays up for at least its minimum time;
//  - the next single game on that table (collection, table screen) reads
//    the saved game and asks whether to go on; the pad's A button takes
//    "CONTINUE" and the game goes on from the saved score; it is saved
//    again on the way out;
//  - Escape and the pad's B on the question keep the saved game: the game
//    goes on from it, and left again, the next game asks again;
//  - a sign-in in between (the sign-in helper the title's press starts)
//    offers nothing: the screen layer's resume takes only the saved-game
//    handler's own state, and the table's saved game waits for the table;
//  - the next question is answered with the mouse: a click on
//    "BUTTON_STARTNEW" starts a fresh game, and no saved game is left.
// The question over the resumed table is compared with its expected image
// (each channel within 12 steps, at most 2 % of the pixels beyond;
// KV_UPDATE_SCREENSHOT=1 rewrites it).
#include "game_run.h"

#include "app/engine_start.h"
#include "app/render_gl.h"
#include "app/table_game.h"
#include "engine/core/pad.h"
#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "frame_compare.h"
#include "game/menus/pause_menu.h"
#include "game/menus/pause_screen.h"
#include "game/menus/signin_helper.h"
#include "game/meta/saved_game.h"
#include "gui/components/menu_button.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/touch_handlers.h"
#include "os/online/online.h"
#include "os/pad/headless_pads.h"
#include "os/window/window.h"
#include "table/balls/ball_manager.h"
#include "tests/support/needs_gl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace Qd;
namespace fs = std::filesystem;

namespace msgbox_road {

// A pointer move (0), press (1) or release (2) of the left button.
void pushMouse(int x, int y, int what)
{
    kvtest::pushSdlMotion(x, y);
    if (what != 0)
        kvtest::pushSdlButton(x, y, what == 1);
}

using Run = kvtest::GameRun;

using kvtest::pauseMenu;

s64 tableScore()
{
    GameFlowObject_Table* t = kvtest::MenuRoad::table();
    GLTable* g = t && t->table(0) ? t->table(0)->logicTable() : nullptr;
    auto* bm = g ? dynamic_cast<BallManager*>(g->ballManager) : nullptr;
    return bm ? bm->getHighestScore() : 0;
}

using kvtest::tableUp;

// The current box's question ("MSG_LOADING") is up and open for input.
bool questionOpen()
{
    cGUIMsgBoxLayer* l = cGUIMsgBoxLayer::Instance();
    return l && l->Current() && l->state == cGUIMsgBoxLayer::StateOpen && l->ShownButtons() == 2;
}

// A single game scoring, then the pause screen's main-menu entry (which
// saves it); the wait box's time on screen in seconds, -1 when it never
// showed.
double saveAndLeave(Run& run, s64& saved)
{
    kvtest::MenuRoad& road = run.road;
    road.key(KeyEnter);
    kvtest::pushSdlKey(KeySpace, true);
    for (int i = 0; i < 12; ++i)
        appFrame(kMaxFrameTime);
    kvtest::pushSdlKey(KeySpace, false);
    if (!road.within([] { return tableScore() > 0; }, 1200))
        return -1.0;
    road.key(KeyEscape);
    auto pauseShown = [] {
        cGUIPauseMenuObject* p = pauseMenu();
        GUI::cGUIScreen* s = p && p->screenLayer ? p->screenLayer->CurrentScreen() : nullptr;
        return s && s->IsActivePhase() && dynamic_cast<cPauseScreen*>(s->handler) != nullptr;
    };
    if (!road.within(pauseShown, 300))
        return -1.0;
    cGUIPauseMenuObject* p = pauseMenu();
    auto* pause = dynamic_cast<cPauseScreen*>(p->screenLayer->CurrentScreen()->handler);
    run.settle(30);
    auto focused = [&] { return pause->menu[cPauseScreen::IdMainMenu] && pause->menu[cPauseScreen::IdMainMenu]->IsFocused(); };
    for (int i = 0; i < 8 && !focused(); ++i) {
        road.key(KeyDown);
        run.settle(10);
    }
    if (!focused())
        return -1.0;
    saved = tableScore();
    road.key(KeyEnter);
    if (!road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120))
        return -1.0;
    const auto shown = std::chrono::steady_clock::now();
    road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 3000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    if (!road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 2400))
        return -1.0;
    return seconds;
}

// The table's next single game from the collection: its saved game is read
// as it loads and the question follows.
bool savedGameAsked(Run& run)
{
    kvtest::MenuRoad& road = run.road;
    if (!kvtest::MenuRoad::active("CollectionScreen") || !road.focusDemo())
        return false;
    road.key(KeyEnter);
    if (!road.within([] { return kvtest::MenuRoad::active("TableScreen"); }, 600))
        return false;
    road.key(KeyEnter);
    if (!tableUp(run))
        return false;
    return road.within(questionOpen, 900);
}

// A sign-in on the collection starts no table: the saved-game handler holds
// no state of its own.
bool signinOffersNothing(Run& run)
{
    if (!kvtest::MenuRoad::active("CollectionScreen") || !menuStartSigninHelper())
        return false;
    const bool signedIn = run.road.within(
        [] { return menuSigninHelper() && menuSigninHelper()->GetState() == PlatformLib::Process::StateFinished; }, 600);
    run.settle(120);
    return signedIn && menuSigninHelper()->signedIn && kvtest::MenuRoad::table() == nullptr &&
           kvtest::MenuRoad::active("CollectionScreen");
}

// The demo table's saved-game file in the player's remote storage.
bool savedGameFileLeft()
{
    OsOnline* online = osOnline();
    if (!online || !online->remoteStorage())
        return false;
    const std::string name = "SAVEGAMES/" + appTableSaveFolder("data_steam/tables/demo.qdp") + "/" +
                             savedTableFileName(guiCurrentTableId);
    return online->remoteStorage()->exists(name) == OsOnlineStatus::Ok;
}

std::string expectedPath(const char* name) { return std::string(KV_SOURCE_DIR) + "/tests/app/expected/" + name + ".ppm"; }

void shot(GlRenderer& renderer, const char* name)
{
    SCOPED_TRACE(name);
    GpuImage image;
    ASSERT_TRUE(renderer.device() && renderer.device()->readBackBuffer(image));
    kvtest::compareWithExpectedFrame(image, expectedPath(name), ::testing::TempDir() + "actual_" + name + ".ppm");
}

void savedGameAskedAndAnsweredByPadAndMouse()
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_msgbox_road_");

    s64 saved = 0;
    Run run(home, true);
    if (!run.started)
        KV_GL_FAILED() << osWindowLastError();
    ASSERT_TRUE(run.road.playDemoByKeys()) << run.road.current();
    ASSERT_TRUE(tableUp(run));
    run.settle(30);
    const double waited = saveAndLeave(run, saved);
    ASSERT_GE(waited, 0.0) << "the save's wait box did not show, or the collection did not follow";
    EXPECT_GE(waited, 0.95) << "the wait box stays up for its minimum time";
    ASSERT_GT(saved, 0);

    // A sign-in on the way offers nothing; the table's next game asks.
    EXPECT_TRUE(signinOffersNothing(run)) << run.road.current();
    ASSERT_TRUE(savedGameAsked(run)) << "the table's next game offers the saved game: " << run.road.current();
    run.settle(30);
    shot(run.renderer, "msgbox_resume_question");
    run.padA();
    ASSERT_TRUE(run.road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 600)) << "pad A answers";
    run.settle(30);
    EXPECT_EQ(tableScore(), saved) << "CONTINUE: the game goes on from the saved score";

    // Escape and the pad's B keep the saved game: the game goes on from it,
    // and left again, the table's next game asks again.
    for (const char* way : {"Escape", "pad B"}) {
        SCOPED_TRACE(way);
        s64 kept = 0;
        ASSERT_GE(saveAndLeave(run, kept), 0.0);
        ASSERT_TRUE(savedGameAsked(run)) << "the question comes again: " << run.road.current();
        run.settle(30);
        if (way[0] == 'E')
            run.road.key(KeyEscape);
        else
            run.padButton(OsPadB);
        ASSERT_TRUE(run.road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 600)) << way << " answers";
        run.settle(30);
        EXPECT_EQ(tableScore(), kept) << "the game goes on from the saved score";
        EXPECT_TRUE(savedGameFileLeft()) << "the saved game is kept";
    }
    s64 again = 0;
    ASSERT_GE(saveAndLeave(run, again), 0.0);

    // Answered with the mouse: the second button starts a fresh game.
    ASSERT_TRUE(savedGameAsked(run)) << run.road.current();
    run.settle(30);
    int x = 0, y = 0;
    ASSERT_TRUE(kvtest::msgBoxButtonPixel(1, x, y)) << "the second button is on the screen";
    pushMouse(x, y, 0);
    run.settle(3);
    pushMouse(x, y, 1);
    run.settle(1);
    pushMouse(x, y, 2);
    ASSERT_TRUE(run.road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 600)) << "the click answers";
    run.settle(30);
    EXPECT_EQ(tableScore(), 0) << "BUTTON_STARTNEW: a fresh game";
    EXPECT_FALSE(savedGameFileLeft()) << "the file was taken when it was read";
    run.end();
    osOnlineInstall(nullptr);
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(home);
}

} // namespace msgbox_road

TEST(MessageBoxRoad, ASavedGameWaitsBehindTheWaitBoxAndIsOfferedByItsTableAnsweredByPadAndMouse)
{
    msgbox_road::savedGameAskedAndAnsweredByPadAndMouse();
}
