// The road's screens as the game draws them in its window (the SDL window
// on the offscreen driver, or the X server Xvfb gives): the title, the
// collection, the table screen, the hot-seat screen, the loading screen and the pause screen, each
// compared with its expected image (a quarter of the window on each side,
// each channel within 12 steps, at most 2 % of the pixels beyond).
#include "menu_road.h"
#include "window_events.h"

#include "app/engine_start.h"
#include "app/render_gl.h"
#include "frame_compare.h"
#include "game/menus/pause_menu.h"
#include "os/window/window.h"
#include "tests/support/needs_gl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

SDL_Keycode roadSdlKey(int code)
{
    switch (code) {
    case KeyEnter:
        return SDLK_RETURN;
    case KeyEscape:
        return SDLK_ESCAPE;
    case KeyBackspace:
        return SDLK_BACKSPACE;
    case KeyDown:
        return SDLK_DOWN;
    case KeyUp:
        return SDLK_UP;
    case KeyRight:
        return SDLK_RIGHT;
    default:
        return SDLK_LEFT;
    }
}

void roadPushKey(int code, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = roadSdlKey(code);
    SDL_PushEvent(&e);
}

// The back buffer as drawn, shrunk to a quarter a side (a box filter).
bool roadCapture(GlRenderer& renderer, GpuImage& out)
{
    GpuImage full;
    if (!renderer.device() || !renderer.device()->readBackBuffer(full) || full.width < 4 || full.height < 4)
        return false;
    out.width = full.width / 4;
    out.height = full.height / 4;
    out.pixels.assign(size_t(out.width) * out.height, 0xFF000000u);
    for (u32 y = 0; y < out.height; ++y)
        for (u32 x = 0; x < out.width; ++x) {
            u32 sum[3] = {};
            for (u32 dy = 0; dy < 4; ++dy)
                for (u32 dx = 0; dx < 4; ++dx) {
                    const u32 p = full.pixels[size_t(y * 4 + dy) * full.width + x * 4 + dx];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p >> (16 - 8 * c) & 0xFF;
                }
            out.pixels[size_t(y) * out.width + x] =
                0xFF000000u | (sum[0] / 16) << 16 | (sum[1] / 16) << 8 | (sum[2] / 16);
        }
    return true;
}

std::string roadExpectedPath(const char* name) { return std::string(KV_SOURCE_DIR) + "/tests/app/expected/" + name + ".ppm"; }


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
    kvtest::MenuRoad road(&roadPushKey);
    auto shot = [&](const char* name) {
        GpuImage image;
        ASSERT_TRUE(roadCapture(renderer, image)) << name;
        SCOPED_TRACE(name);
        kvtest::compareWithExpectedFrame(image, roadExpectedPath(name),
                                         ::testing::TempDir() + std::string("actual_") + name + ".ppm");
    };
    auto settle = [&](int n) {
        for (int i = 0; i < n; ++i)
            road.frame();
    };

    ASSERT_TRUE(road.titleWaiting());
    settle(60);
    shot("road_title");
    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600));
    ASSERT_TRUE(road.focusDemo());
    settle(60);
    shot("road_collection");
    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::active("TableScreen"); }, 600));
    settle(60);
    shot("road_table");
    road.key(KeyDown);
    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::active("HotSeatScreen"); }, 600)) << road.current();
    settle(60);
    shot("road_hotseat");
    road.key(KeyBackspace);
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::active("TableScreen"); }, 600)) << road.current();
    settle(60);
    road.key(KeyUp);
    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::active("LoadingScreen"); }, 600)) << road.current();
    shot("road_loading");
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::table() != nullptr; }, 1200));
    auto* pause = dynamic_cast<cGUIPauseMenuObject*>(kvtest::MenuRoad::table()->pauseMenu());
    ASSERT_NE(pause, nullptr);
    settle(30);
    road.key(KeyEscape);
    ASSERT_TRUE(road.frames([&] {
        GUI::cGUIScreen* c = pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
        return c && c->IsActivePhase();
    }, 300));
    settle(60);
    shot("road_pause");
}

