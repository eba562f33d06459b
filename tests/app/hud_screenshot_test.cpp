// The in-game HUD layer over the demo table as the game draws it, on SDL's
// offscreen driver with Mesa's GL: the scripted demo game played through
// the table game's flow object until a ball is under way, a message box
// opened and closed (the 3-2-1 countdown follows), a challenge notice shown
// through the play table's notifier; 20 updates later the frame is read
// back and compared with the committed image.
//
// Tolerance: channels within 12 steps, and at most 2 % of the pixels may
// differ further (edges and glyph rounding of another Mesa release).
// KV_UPDATE_SCREENSHOT=1 writes the image instead.
#include "app/table_game_host.h"
#include "app/screenshot.h"
#include "table_play_fixture.h"
#include "frame_compare.h"
#include "engine/core/display.h"
#include "engine/render/display_manager.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "gui/framework/gui.h"
#include "gui/framework/hud_layer.h"
#include "gui/framework/message_box.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "physics/ball.h"
#include "table/play/challenge_step.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_player.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Qd;

namespace hud_screenshot {

constexpr s32 kWidth = 480, kHeight = 270;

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

// The game's message-box layer with one box that opens and closes.
struct Boxes {
    void setOpen(bool on)
    {
        if (on && !layer.IsActive())
            layer.Enqueue(box.Get());
        if (!on && layer.IsActive()) {
            layer.Remove(box.Get());
            layer.Update(0.0f);
        }
    }
    cGUIMsgBoxLayer layer;
    PlatformLib::RCOReference<cGUIMsgBoxInstance> box{new cGUIMsgBoxInstance()};
};

bool noChange() { return false; }


std::u16string utf16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

TEST(HudScreenshot, TheCountdownAndAChallengeNoticeOverTheDemoTable)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto window = kvtest::openGlWindow("hud", kWidth, kHeight);
    if (!window || !window->hasGlContext())
        KV_GL_FAILED() << osWindowLastError();
    std::unique_ptr<GpuSystem> system = gpuCreateGlSystem();
    Display display{std::move(window)};
    DisplayManager dm;
    DisplayManager::Hooks hooks;
    hooks.sleepMs = [](u32) {};
    if (!dm.create(*system, display, kWidth, kHeight, 0, nullptr, nullptr, hooks))
        KV_GL_FAILED();
    RenderContext& context = *dm.renderContext();

    GameTablePlayOptions o = kvtest::scriptedDemo(kvtest::startTableEngine());
    ASSERT_FALSE(o.script.empty());
    Boxes boxes;
    o.display = &dm;
    GameTablePlayFactory plays(o);
    Target target;
    target.c = &context;
    TableFlowServices s;
    s.plays = &plays;
    s.target = &target;
    s.flowChangePending = &noChange;
    GpuImage image;
    {
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->session(), nullptr) << play->openError();
        GUI::cInGameGUILayer& hud = appTableHost(*play).hud();
        ASSERT_NE(hud.Movie(), nullptr) << "the HUD layer's movie is loaded on the display's device";
        ASSERT_NE(hud.Movie()->Root(), nullptr) << hud.Movie()->FileName()
                                                 << (hud.Movie()->Refusals().empty() ? "" : hud.Movie()->Refusals()[0]);
        ASSERT_NE(hud.Camera(), nullptr);

        const float dt = 1.0f / 60.0f;
        auto speed2 = [&] {
            const Physics::Ball* b = play->playTable()->physicsBall(0);
            return b ? b->velocity.x * b->velocity.x + b->velocity.y * b->velocity.y + b->velocity.z * b->velocity.z
                     : 0.0f;
        };
        int updates = 0;
        while (play->scriptFrame() < 1300 || speed2() < 0.01f) {
            flow.update(dt);
            ASSERT_LT(++updates, 5000);
        }
        // A message box over a ball under way: the countdown follows it.
        boxes.setOpen(true);
        flow.update(dt);
        boxes.setOpen(false);
        const std::u16string title = utf16("CHALLENGE"), body = utf16("Score 5000 points");
        ShowChallengeNotice(appTableHost(*play).challengeNotifier(),
                            PureUcs2(reinterpret_cast<const Qd::u16*>(title.data()), s32(title.size())),
                            PureUcs2(reinterpret_cast<const Qd::u16*>(body.data()), s32(body.size())));
        EXPECT_FALSE(hud.NotifyIdle());
        for (int i = 0; i < 20; ++i)
            flow.update(dt);
        EXPECT_EQ(hud.countdownDigit, 3);
        EXPECT_EQ(hud.windowState, 2) << "the window has slid in (0.25 s)";

        context.beginScene();
        flow.preRender();
        flow.render();
        context.endScene();
        ASSERT_TRUE(dm.renderDevice()->readBackBuffer(image));
        flow.releaseDeviceObjects();
        flow.unload();
    }
    sndShutdown();
    ASSERT_EQ(image.width, u32(kWidth));
    ASSERT_EQ(image.height, u32(kHeight));

    kvtest::compareWithExpectedFrame(image, KV_SOURCE_DIR "/tests/app/expected/hud_frame.ppm", "hud_frame_actual.ppm");
}

} // namespace hud_screenshot
