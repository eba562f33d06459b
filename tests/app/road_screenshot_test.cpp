// The road's screens as the game draws them in its window (the SDL window
// on the offscreen driver, or the X server Xvfb gives): the title, the
// collection, the table screen, the hot-seat screen, the loading screen and the pause screen, each
// compared with its expected image (a quarter of the window on each side,
// each channel within 12 steps, at most 2 % of the pixels beyond).
#include "menu_road.h"
#include "window_events.h"

#include "app/engine_start.h"
#include "app/render_gl.h"
#include "quarter_frame.h"
#include "game/menus/pause_menu.h"
#include "os/window/window.h"
#include "tests/support/needs_gl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

// The game in a window with an OpenGL context, started on its menus.
struct GlGame : kvtest::WindowGame {
};

} // namespace

TEST(RoadScreenshot, TheTitleCollectionTableHotSeatLoadingAndPauseScreens)
{
    GlGame game;
    if (!game.haveData)
        KV_NO_GAME_DATA();
    if (!game.started)
        KV_GL_FAILED() << game.why;
    GlRenderer& renderer = game.renderer;
    kvtest::MenuRoad road(&kvtest::pushSdlKey);
    auto shot = [&](const char* name) { kvtest::compareQuarterFrame(renderer, name); };
    auto settle = [&](int n) {
        for (int i = 0; i < n; ++i)
            road.frame();
    };

    ASSERT_TRUE(road.titleWaiting());
    settle(60);
    shot("road_title");
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600));
    ASSERT_TRUE(road.focusDemo());
    settle(60);
    shot("road_collection");
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("TableScreen"); }, 600));
    settle(60);
    shot("road_table");
    road.key(KeyDown);
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("HotSeatScreen"); }, 600)) << road.current();
    settle(60);
    shot("road_hotseat");
    road.key(KeyBackspace);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("TableScreen"); }, 600)) << road.current();
    settle(60);
    road.key(KeyUp);
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("LoadingScreen"); }, 600)) << road.current();
    shot("road_loading");
    ASSERT_NO_FATAL_FAILURE(kvtest::pauseTheStartedTable(road));
    shot("road_pause");
}

