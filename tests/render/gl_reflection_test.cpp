// The demo table's playfield on the GL backend (Mesa) with the reflections
// setting on and off: on, the playfield draws its reflection technique, which
// adds the mirrored scene to its art; off, the technique without the
// reflection's sampling, and the frame is the same picture less that light.
// Both programs are real compiles of the playfield's effect.
#include "engine/core/display.h"
#include "engine/material/effect_material.h"
#include "engine/render/display_manager.h"
#include "engine/render/render_context.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "table/render/play_table_draw_source.h"
#include "table/render/table_renderer.h"
#include "table/scene/play_table.h"
#include "tests/render/demo_play.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

namespace GlReflectionTest {

using namespace Qd;

constexpr s32 kWidth = 160, kHeight = 90;

EffectMaterial* playfieldMaterial(PlayTable& play)
{
    Fp::Model* model = play.tableModel();
    if (!model)
        return nullptr;
    return dynamic_cast<EffectMaterial*>(model->findMaterial(PureString("playfield", 9)));
}

TEST(GlReflection, ThePlayfieldAddsTheMirrorOnlyWithReflectionsOn)
{
    KV_NEEDS_GAME_DATA(kvtest::kDemoGame + "/trophy.qdm");
    auto window = kvtest::openGlWindow("reflection", kWidth, kHeight);
    if (!window || !window->hasGlContext())
        KV_GL_FAILED() << osWindowLastError();
    auto system = gpuCreateGlSystem();
    Display display{std::move(window)};
    DisplayManager dm;
    if (!dm.create(*system, display, kWidth, kHeight, 0))
        KV_GL_FAILED();
    dm.setEffectOptions(false, true);
    ASSERT_NE(dm.reflectionTarget(), nullptr);

    kvtest::DemoPlay demo;
    PlayTable& play = demo.play;
    std::string error;
    ASSERT_TRUE(demo.load(error)) << error;
    EffectMaterial* playfield = playfieldMaterial(play);
    ASSERT_NE(playfield, nullptr);
    const s32 reflected = playfield->reflectionTechnique();
    ASSERT_GE(reflected, 0);
    const s32 plain = playfield->defaultTechnique;
    ASSERT_NE(plain, reflected);

    PlayTableDrawSource source;
    source.setDisplay(&dm);
    GpuImage on, off;
    {
        TableRenderer renderer(source);
        RenderDevice& device = *dm.renderDevice();
        ASSERT_TRUE(renderer.createDeviceObjects(device));
        ASSERT_TRUE(source.attach(&play, nullptr, nullptr, error)) << error;
        RenderContext& context = *dm.renderContext();
        auto frame = [&](GpuImage& image) {
            play.tableModel()->root->getWorldMatrix();
            renderer.prepareModels();
            context.beginScene();
            device.restoreBackBuffer();
            device.direct()->clear(kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil, 0xFF000000u, 1.0f, 0);
            renderer.renderScene(context, 0, float(kWidth) / float(kHeight), kWidth, kHeight);
            context.endScene();
            ASSERT_TRUE(device.readBackBuffer(image));
        };
        ASSERT_NO_FATAL_FAILURE(frame(on));
        EXPECT_TRUE(renderer.lastReflectionDrawn());
        EXPECT_EQ(playfield->defaultTechnique, reflected);
        // Each technique's program built on the device.
        const PassDeviceRecord* drawn = playfield->passRecord(device, 0);
        ASSERT_NE(drawn, nullptr);
        EXPECT_NE(drawn->pixelShader, nullptr);

        dm.setEffectOptions(false, false);
        source.update();
        EXPECT_EQ(playfield->defaultTechnique, plain);
        const PassDeviceRecord* unreflected = playfield->passRecord(device, 0);
        ASSERT_NE(unreflected, nullptr);
        EXPECT_NE(unreflected->pixelShader, nullptr);
        EXPECT_NE(unreflected->pixelShader, drawn->pixelShader);
        ASSERT_NO_FATAL_FAILURE(frame(off));
        EXPECT_FALSE(renderer.lastReflectionDrawn());
        renderer.releaseDeviceObjects();
    }
    dm.destroy();

    // The mirror only adds light: no channel of the reflected frame is
    // darker, and the playfield shows it somewhere.
    ASSERT_EQ(on.pixels.size(), off.pixels.size());
    size_t brighter = 0, darker = 0;
    for (size_t i = 0; i < on.pixels.size(); ++i) {
        bool up = false, down = false;
        for (int s = 0; s < 24; s += 8) {
            const int a = int(on.pixels[i] >> s & 255), b = int(off.pixels[i] >> s & 255);
            up = up || a > b;
            down = down || a < b;
        }
        brighter += up;
        darker += down;
    }
    EXPECT_EQ(darker, 0u);
    EXPECT_GT(brighter, on.pixels.size() / 20) << "the mirror reaches the playfield";
}

} // namespace GlReflectionTest
