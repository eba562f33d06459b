// The settings screen on each of its panels and the pause screen over the
// paused table, as the game draws them in its window, each compared with
// its expected image (a quarter of the window on each side, each channel
// within 12 steps, at most 2 % of the pixels beyond).
#include "tests/support/needs_gl.h"
#include "menu_road.h"
#include "window_events.h"

#include "quarter_frame.h"
#include "game/menus/pause_menu.h"
#include "game/menus/settings_screen.h"

#include <gtest/gtest.h>

using namespace Qd;

TEST(RoadScreenshot, TheSettingsOnEachPanelAndThePauseOverTheTable)
{
    kvtest::WindowGame game;
    if (!game.started)
        KV_GL_FAILED() << game.why;
    kvtest::MenuRoad road(&kvtest::pushSdlKey);
    auto settle = [&](int n) {
        for (int i = 0; i < n; ++i)
            road.frame();
    };
    ASSERT_TRUE(road.titleWaiting());
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600));
    ASSERT_TRUE(road.focusDemo());
    cTEVScreenLayer* l = kvtest::MenuRoad::layer();
    ASSERT_NE(l, nullptr);
    l->ShowScreen(qdStringFromText("SettingsScreen"), 0, 0);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("SettingsScreen"); }, 600));
    settle(60);
    kvtest::compareQuarterFrame(game.renderer, "settings_sound");
    for (const char* name : {"settings_display", "settings_graphics"}) {
        road.key(KeyTab);
        settle(60);
        kvtest::compareQuarterFrame(game.renderer, name);
    }
    // Back to the collection, then the demo in play and paused.
    road.key(KeyBackspace);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600)) << road.current();
    settle(30);
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("TableScreen"); }, 600)) << road.current();
    road.key(KeyEnter);
    ASSERT_NO_FATAL_FAILURE(kvtest::pauseTheStartedTable(road));
    kvtest::compareQuarterFrame(game.renderer, "pause_over_table");
}
