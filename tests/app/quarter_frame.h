// The back buffer as drawn, shrunk to a quarter a side (a box filter), and
// compared with its expected image in tests/app/expected/ (a frame that
// differs is written to the test's temporary folder as actual_NAME.ppm);
// and the paused table brought up for its shot.
#pragma once
#include "app/render_gl.h"
#include "frame_compare.h"
#include "game/menus/pause_menu.h"
#include "menu_road.h"

#include <gtest/gtest.h>

#include <string>

namespace kvtest {

inline bool quarterFrame(Qd::GlRenderer& renderer, Qd::GpuImage& out)
{
    using Qd::u32;
    Qd::GpuImage full;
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

inline void compareQuarterFrame(Qd::GlRenderer& renderer, const char* name)
{
    Qd::GpuImage image;
    ASSERT_TRUE(quarterFrame(renderer, image)) << name;
    SCOPED_TRACE(name);
    compareWithExpectedFrame(image, std::string(KV_SOURCE_DIR) + "/tests/app/expected/" + name + ".ppm",
                             ::testing::TempDir() + std::string("actual_") + name + ".ppm");
}

// Until the table plays, then Escape until its pause menu shows a screen,
// settled for the shot.
inline void pauseTheStartedTable(MenuRoad& road)
{
    auto settle = [&](int n) {
        for (int i = 0; i < n; ++i)
            road.frame();
    };
    ASSERT_TRUE(road.untilWork([] { return MenuRoad::table() != nullptr; }, 1200));
    auto* pause = dynamic_cast<cGUIPauseMenuObject*>(MenuRoad::table()->pauseMenu());
    ASSERT_NE(pause, nullptr);
    settle(30);
    road.key(Qd::KeyEscape);
    ASSERT_TRUE(road.within([&] {
        GUI::cGUIScreen* c = pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
        return c && c->IsActivePhase();
    }, 300));
    settle(60);
}

} // namespace kvtest
