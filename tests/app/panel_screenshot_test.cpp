// The settings screen on each of its panels and the pause screen over the
// paused table, as the game draws them in its window, each compared with
// its expected image (a quarter of the window on each side, each channel
// within 12 steps, at most 2 % of the pixels beyond).
#include "tests/support/needs_gl.h"
#include "menu_road.h"
#include "window_events.h"

#include "frame_compare.h"
#include "game/menus/pause_menu.h"
#include "game/menus/settings_screen.h"

#include <gtest/gtest.h>

using namespace Qd;

namespace {

// The back buffer shrunk to a quarter a side (a box filter).
bool quarterFrame(GlRenderer& renderer, GpuImage& out)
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
            out.pixels[size_t(y) * out.width + x] = 0xFF000000u | (sum[0] / 16) << 16 | (sum[1] / 16) << 8 | (sum[2] / 16);
        }
    return true;
}

void shot(GlRenderer& renderer, const char* name)
{
    GpuImage image;
    ASSERT_TRUE(quarterFrame(renderer, image)) << name;
    SCOPED_TRACE(name);
    kvtest::compareWithExpectedFrame(image, std::string(KV_SOURCE_DIR) + "/tests/app/expected/" + name + ".ppm",
                                     ::testing::TempDir() + std::string("actual_") + name + ".ppm");
}

} // namespace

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
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600));
    ASSERT_TRUE(road.focusDemo());
    cTEVScreenLayer* l = kvtest::MenuRoad::layer();
    ASSERT_NE(l, nullptr);
    l->ShowScreen(qdStringFromText("SettingsScreen"), 0, 0);
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::active("SettingsScreen"); }, 600));
    settle(60);
    shot(game.renderer, "settings_sound");
    for (const char* name : {"settings_display", "settings_graphics"}) {
        road.key(KeyTab);
        settle(60);
        shot(game.renderer, name);
    }
    // Back to the collection, then the demo in play and paused.
    road.key(KeyBackspace);
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600)) << road.current();
    settle(30);
    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::active("TableScreen"); }, 600)) << road.current();
    road.key(KeyEnter);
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
    shot(game.renderer, "pause_over_table");
}
