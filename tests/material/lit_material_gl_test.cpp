/*
 * Draws one lit quad through the GL device into an 8 x 8 window, reads the back buffer and
 * compares it with an image computed in the test. The window passes to the display, the render
 * device is built on that display and the context on the device. The scene lives in an inner block
 * because its destructor still calls into the device, which has to be alive then.
 */
#include "lit_scene.h"
#include "material_test_support.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "engine/core/display.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

namespace {

using namespace Qd;

// A textured quad lit head-on: every pixel is texel x (ambient + diffuse),
// ambient 0.25 and diffuse 0.5, on the clear colour. Tolerance one step per
// channel (kGlTolerance).
TEST(GlLitMaterial, ALitTexturedQuadMatchesTheExpectedImage)
{
    constexpr u32 kSize = 8;
    MaterialTest::ensureTypes();
    auto window = kvtest::openGlWindow("material", kSize, kSize);
    if (!window || !window->hasGlContext())
        KV_GL_FAILED() << osWindowLastError();
    auto system = gpuCreateGlSystem();
    Display display(std::move(window));
    RenderDevice device(*system, display, RenderDeviceSettings{});
    if (!device.valid())
        KV_GL_FAILED();
    RenderContext context(device);
    {
        const u32 texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
        LitScene::Scene scene;
        std::string error;
        ASSERT_TRUE(scene.make(device, texels, 1, 0.5f, 0.25f, error)) << error;
        // The semantic and parameters found their registers.
        const PassDeviceRecord* r = scene.list[0]->passRecord(device, 0);
        ASSERT_NE(r, nullptr);
        EXPECT_GE(r->semantic[s32(MaterialSemantic::WorldViewProjection)][0], 0);
        EXPECT_GE(r->parameterRegisters[2 * 3 + 1], 0); // diffuseTexture -> diffuseSampler
        device.direct()->beginScene();
        device.restoreBackBuffer();
        device.direct()->clear(kGpuClearTarget | kGpuClearZBuffer, 0xFF000000u, 1.0f, 0);
        scene.draw(context, *scene.list[0], Matrix_float::identity());
        device.direct()->endScene();
        GpuImage img;
        ASSERT_TRUE(device.readBackBuffer(img));
        ASSERT_EQ(img.width, kSize);
        // The light runs straight against the normal, so the factor is 0.25 + 0.5 x 1 = 0.75, and
        // 191.25 is cut to 191.
        const u32 lit = 191; // 255 x 0.75
        int worst = 0;
        std::string picture;
        for (u32 y = 0; y < kSize; ++y) {
            for (u32 x = 0; x < kSize; ++x) {
                u32 want = 0xFF000000u;
                // Clip space -0.5..0.5 covers pixels 2 to 5 of 8 and the texel changes at 4: pixel
                // (5, 2) takes texel 1, green.
                if (x >= 2 && x < 6 && y >= 2 && y < 6) {
                    const u32 t = texels[(y >= 4 ? 2 : 0) + (x >= 4 ? 1 : 0)];
                    want = 0xFF000000u;
                    // Texel channels are either 0 or 255, so a set channel becomes 191: green
                    // gives 0xFF00BF00.
                    for (int s = 0; s < 24; s += 8)
                        if ((t >> s) & 255)
                            want |= lit << s;
                }
                const u32 got = img.at(x, y);
                // Stops at bit 24, so alpha is not compared.
                for (int s = 0; s < 24; s += 8)
                    worst = std::max(worst, std::abs(int((got >> s) & 255) - int((want >> s) & 255)));
                char buf[12];
                std::snprintf(buf, sizeof buf, "%06x ", got & 0xFFFFFF);
                picture += buf;
            }
            picture += "\n";
        }
        EXPECT_LE(worst, 1) << picture;
    }
}

} // namespace
