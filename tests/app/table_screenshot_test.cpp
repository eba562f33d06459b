// The demo table as the game draws it, on a real window of a virtual X
// server with Mesa's software GL at 1280 x 720: the demo played through the
// table game's flow object in updates of 1/60 s (one table step each), drawn
// by the table renderer after the last update and read back, compared with
// the committed images: attract mode (no one has pressed start: the attract
// lamp show runs) and play (the scripted game's first ball rolling down
// between the slingshots, with its shadow, the lit bumper domes and
// slingshot plastics).
//
// Tolerance: channels within 12 steps, and at most 2 % of the pixels may
// differ further (edges where the rasteriser's rounding of another Mesa
// release decides). KV_UPDATE_SCREENSHOT=1 writes the images instead.
//
// Runs under ctest's "app_screenshot" (xvfb-run); without a display it is
// skipped.
#include "app/table_game_host.h"
#include "table_play_fixture.h"
#include "frame_compare.h"
#include "game/flow/load_list.h"
#include "game/flow/resource_set.h"
#include "app/screenshot.h"
#include "engine/core/display.h"
#include "engine/material/effect_material.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_startup.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "logic/core/string_pool.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "os/audio/audio_memory.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "table/render/table_renderer.h"
#include "table/sound/sound_player.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace Qd;

namespace {

constexpr s32 kWidth = 1280, kHeight = 720;

struct Target : TableRenderTarget {
    RenderContext* c = nullptr;
    RenderContext* context() override { return c; }
    void screenSize(s32& w, s32& h) override
    {
        w = kWidth;
        h = kHeight;
    }
    void clear(u32 argb) override
    {
        c->device().restoreBackBuffer();
        c->device().direct()->clear(kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil, argb, 1.0f, 0);
        c->device().invalidateStateCaches();
    }
};

bool noChange() { return false; }

// The demo after `updates` updates, scripted or with nobody at the table,
// drawn into `image`.
void drawDemo(int updates, bool scripted, GpuImage& image)
{
    const char* x = std::getenv("DISPLAY");
    if ((!x || !*x) && kvtest::onPath("xvfb-run"))
        KV_SKIP_FOR_LATER_STEP() << "no X display: ctest runs this under xvfb-run (test app_screenshot)";
    if (!x || !*x)
        KV_CANNOT_RUN() << "no X display, and no xvfb-run to give one (scripts/deps.sh installs it)";
    unsetenv("SDL_VIDEODRIVER");
    auto window = kvtest::openGlWindow("screenshot", kWidth, kHeight);
    ASSERT_TRUE(window && window->hasGlContext()) << osWindowLastError();
    // With a display set the window is on it, not on the offscreen driver.
    EXPECT_STREQ(osVideoDriverName(), "x11");
    std::unique_ptr<GpuSystem> system = gpuCreateGlSystem();
    Display display{std::move(window)};
    RenderDevice device{*system, display, RenderDeviceSettings{}};
    ASSERT_TRUE(device.valid());
    RenderContext context{device};
    GameTablePlayOptions o = kvtest::scriptedDemo(kvtest::startTableEngine());
    ASSERT_FALSE(o.script.empty());
    if (!scripted)
        o.script.clear();
    GameTablePlayFactory plays(o);
    Target target;
    target.c = &context;
    TableFlowServices s;
    s.plays = &plays;
    s.target = &target;
    s.flowChangePending = &noChange;
    {
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        ASSERT_NE(static_cast<TablePlayer*>(flow.table(0))->session(), nullptr);
        for (int i = 0; i < updates; ++i)
            flow.update(1.0f / 60.0f);
        EXPECT_EQ(static_cast<TablePlayer*>(flow.table(0))->frame(), updates);
        context.beginScene();
        flow.preRender();
        flow.render();
        context.endScene();
        ASSERT_TRUE(device.readBackBuffer(image));
        EXPECT_EQ(flow.renderer(0)->lastDrawnModels(), 2) << "the table model and the ball";
        EXPECT_EQ(flow.renderer(0)->dotUploads(), 1);
        flow.releaseDeviceObjects();
        flow.unload();
    }
    sndShutdown();
    ASSERT_EQ(image.width, u32(kWidth));
    ASSERT_EQ(image.height, u32(kHeight));
}

TEST(TableScreenshot, AttractModeMatchesTheCommittedImage)
{
    // Past the attract timer's first alarm (table frame 359): the lamp show runs.
    GpuImage image;
    ASSERT_NO_FATAL_FAILURE(drawDemo(420, false, image));
    if (image.pixels.empty())
        return; // skipped
    kvtest::compareWithExpectedFrame(image, KV_SOURCE_DIR "/tests/app/expected/table_attract.ppm",
                                     "table_attract_actual.ppm");
}

TEST(TableScreenshot, PlayMatchesTheCommittedImage)
{
    // The first ball off the slingshots, above the flippers.
    GpuImage image;
    ASSERT_NO_FATAL_FAILURE(drawDemo(400, true, image));
    if (image.pixels.empty())
        return; // skipped
    kvtest::compareWithExpectedFrame(image, KV_SOURCE_DIR "/tests/app/expected/table_play.ppm", "table_play_actual.ppm");
}

} // namespace
