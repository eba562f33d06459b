// The hot-seat result's way out, in the game's window (the offscreen
// driver, or the X server Xvfb gives): a hot-seat game of two players is
// played to its result screen; its back keys (Backspace, Escape and the
// pad's B button) ask "REALLYWANTEXITTOMAINMENU" instead of leaving or
// closing it. The button Return presses shows its focus. Escape and pad B answer "MBCANCEL" (the result stays up), a
// click on "CONTINUE" leaves for the collection through the loading screen.
#include "game_run.h"
#include "menu_road.h"
#include "window_events.h"

#include "app/engine_start.h"
#include "app/render_gl.h"
#include "engine/core/pad.h"
#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "game/menus/hotseat_result.h"
#include "gui/components/button_metro.h"
#include "game/menus/pause_menu.h"
#include "logic/table/gl_table.h"
#include "table/scene/play_table.h"
#include "gui/framework/message_box.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/touch_handlers.h"
#include "os/online/online.h"
#include "os/pad/headless_pads.h"
#include "os/window/window.h"
#include "tests/support/needs_gl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace Qd;
namespace fs = std::filesystem;

namespace hs_result_exit {

using Run = kvtest::GameRun;

using kvtest::pauseMenu;

cHSResultScreen* resultUp()
{
    cGUIPauseMenuObject* p = pauseMenu();
    GUI::cGUIScreen* s = p && p->screenLayer ? p->screenLayer->CurrentScreen() : nullptr;
    return s && s->IsActivePhase() ? dynamic_cast<cHSResultScreen*>(s->handler) : nullptr;
}

using kvtest::tableUp;

bool playToResult(Run& run) { return kvtest::playUntil(run, [] { return resultUp() != nullptr; }); }

// The exit question is up and open for input: "CONTINUE" and "MBCANCEL".
bool questionOpen()
{
    cGUIMsgBoxLayer* l = cGUIMsgBoxLayer::Instance();
    if (!l || !l->Current() || l->state != cGUIMsgBoxLayer::StateOpen || l->ShownButtons() != 2)
        return false;
    auto caption = [&](s32 i) {
        const Qd::PureString c = l->Current()->Caption(i);
        return std::string(c.data, static_cast<size_t>(c.length));
    };
    return l->Current()->buttonCount == 2 && caption(0) == "CONTINUE" && caption(1) == "MBCANCEL";
}

void click(Run& run, int x, int y)
{
    kvtest::pushSdlMotion(x, y);
    run.settle(3);
    kvtest::pushSdlButton(x, y, true);
    run.settle(1);
    kvtest::pushSdlButton(x, y, false);
}

void backAsksAndIsAnsweredByKeysPadAndMouse()
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_hs_result_exit_");
    {
        Run run(home, true);
        if (!run.started)
            KV_GL_FAILED() << osWindowLastError();
        kvtest::MenuRoad& road = run.road;
        ASSERT_TRUE(road.titleWaiting()) << road.current();
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600)) << road.current();
        ASSERT_NO_FATAL_FAILURE(kvtest::collectionToHotSeatTable(run));
        ASSERT_TRUE(playToResult(run)) << "no hot-seat result";
        cHSResultScreen* hs = resultUp();
        ASSERT_EQ(hs->resultCount, 2);
        run.settle(60);
        // The button Return would press shows its focus (its frame and its
        // caption's colour).
        GUI::cGUINavigationNode* focus = hs->navigation.focusedNode;
        ASSERT_NE(focus, nullptr) << "no button takes Return";
        EXPECT_TRUE(focus->IsFocused()) << "the button Return presses shows no focus";
        EXPECT_TRUE(hs->restart->IsFocused() != hs->mainMenu->IsFocused()) << "one button shows the focus";

        // Backspace asks; Escape cancels and the result stays.
        road.key(KeyBackspace);
        ASSERT_TRUE(road.within(questionOpen, 300)) << "Backspace asks first: " << road.current();
        road.key(KeyEscape);
        ASSERT_TRUE(road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300));
        run.settle(30);
        EXPECT_EQ(resultUp(), hs) << "MBCANCEL keeps the result up";
        EXPECT_EQ(hs->resultCount, 2);

        // The pad's B button asks, and B again cancels.
        run.padButton(OsPadB);
        ASSERT_TRUE(road.within(questionOpen, 300)) << "pad B asks first: " << road.current();
        run.settle(10);
        run.padButton(OsPadB);
        ASSERT_TRUE(road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300));
        run.settle(30);
        EXPECT_EQ(resultUp(), hs) << "pad B on the question cancels";

        // Escape is a back key there too (not the pause key's resume); a
        // click on "CONTINUE" leaves for the collection.
        road.key(KeyEscape);
        ASSERT_TRUE(road.within(questionOpen, 300));
        run.settle(30);
        int x = 0, y = 0;
        ASSERT_TRUE(kvtest::msgBoxButtonPixel(0, x, y)) << "the first button is on the screen";
        click(run, x, y);
        ASSERT_TRUE(road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 600)) << "the click answers";
        EXPECT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 2400)) << road.current();
        EXPECT_EQ(kvtest::MenuRoad::table(), nullptr) << "the table is gone";
        run.end();
    }
    osOnlineInstall(nullptr);
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(home);
}

} // namespace hs_result_exit

TEST(HotSeatResultExit, BackAsksFirstAndTheQuestionIsAnsweredByKeysPadAndMouse)
{
    hs_result_exit::backAsksAndIsAnsweredByKeysPadAndMouse();
}

namespace hs_result_three {

using Run = kvtest::GameRun;

// A hot-seat game of three, every ball drained by the plunger alone (the
// first player's score earns an initials entry, which the plunger fills):
// its game over opens the hot-seat result with the three players ranked by
// their own scores, not a new game at the first player's first ball.
void threePlayersReachTheirResult()
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_hs_result_three_");
    {
        Run run(home, true);
        if (!run.started)
            KV_GL_FAILED() << osWindowLastError();
        kvtest::MenuRoad& road = run.road;
        ASSERT_TRUE(road.titleWaiting()) << road.current();
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600)) << road.current();
        ASSERT_TRUE(road.focusDemo());
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("TableScreen"); }, 600)) << road.current();
        road.key(KeyDown);
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("HotSeatScreen"); }, 600)) << road.current();
        road.key(KeyDown);
        road.key(KeyEnter);
        ASSERT_TRUE(kvtest::tableUp(run)) << road.current();
        run.settle(30);
        bool initials = false;
        auto done = [&] {
            Qd::GameFlowObject_Table* t = kvtest::MenuRoad::table();
            GLTable* g = t && t->table(0) ? t->table(0)->logicTable() : nullptr;
            initials = initials || (g && g->playTable && g->playTable->menuInputMode == 2);
            return hs_result_exit::resultUp() != nullptr;
        };
        ASSERT_TRUE(kvtest::playUntil(run, done)) << "no hot-seat result after a game of three";
        EXPECT_TRUE(initials) << "the first player's score went through the initials entry";
        cHSResultScreen* hs = hs_result_exit::resultUp();
        ASSERT_EQ(hs->resultCount, 3);
        for (s32 i = 1; i < hs->resultCount; ++i)
            EXPECT_GE(hs->results[i - 1].score, hs->results[i].score) << "ranked by score";
        std::set<s32> players;
        for (s32 i = 0; i < hs->resultCount; ++i)
            players.insert(hs->results[i].player);
        EXPECT_EQ(players, (std::set<s32>{1, 2, 3})) << "each player once";
        run.end();
    }
    osOnlineInstall(nullptr);
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(home);
}

} // namespace hs_result_three

TEST(HotSeatResultExit, AGameOfThreeEndsOnTheResultWithEveryPlayerRanked)
{
    hs_result_three::threePlayersReachTheirResult();
}
