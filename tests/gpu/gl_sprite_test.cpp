// The sprite path end to end on the GL backend: render device, render
// context, fixed-function transforms, the half-pixel rule and the alpha test.
#include "engine/core/display.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "gpu_test_support.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"
#include <gtest/gtest.h>

namespace Qd {
namespace {

// Largest gap per 8-bit channel that still counts as equal: a channel off by 1 passes, one off by
// 2 makes its pixel a mismatch.
constexpr int kTolerance = 1;

// Each test gets its own window, system, device and context, so states set by one test cannot
// reach the next.
class GlSpriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 8 by 4 size is also the divisor in the matrix below and the size of the expected
        // pictures; they have to change together.
        auto window = kvtest::openGlWindow("gpu tests", 8, 4);
        if (!window || !window->hasGlContext())
            KV_GL_FAILED() << osWindowLastError();
        m_system = gpuCreateGlSystem();
        // The window moves into the display here, so the checks that read it have to come first.
        m_display = std::make_unique<Display>(std::move(window));
        m_device = std::make_unique<RenderDevice>(*m_system, *m_display, RenderDeviceSettings{});
        if (!m_device->valid())
            KV_GL_FAILED();
        m_context = std::make_unique<RenderContext>(*m_device);
        // Pixels to device coordinates: x to -1..1, y down to 1..-1.
        Matrix_float pixels;
        // The fourth row holds the translation. Pixel position x = 2 gives 2 * 0.25 - 1 = -0.5,
        // and y = 1 gives 1 * -0.5 + 1 = 0.5.
        pixels.m[0][0] = 2.0f / 8.0f;
        pixels.m[1][1] = -2.0f / 4.0f;
        pixels.m[3][0] = -1.0f;
        pixels.m[3][1] = 1.0f;
        m_context->setCamera(Matrix_float::identity(), pixels);
        // Setting 0 turns culling off, so the winding that the downward y axis gives a quad does
        // not matter.
        m_context->setCullMode(0);
        // Mode 0 keeps lighting off, so the colours depend on no light or material.
        m_context->setLightingMode(0);
    }
    void TearDown() override
    {
        // Each object goes before the ones it was built on. gtest also runs TearDown when SetUp
        // stopped early; resetting an empty pointer does nothing.
        m_context.reset();
        m_device.reset();
        m_display.reset();
        m_system.reset();
    }

    // Draws one quad as a strip: top left, top right, bottom left, bottom right. Each vertex takes
    // the texture coordinate set just before it. u1 is the right edge in texels; the bottom edge
    // is fixed at 1, which fits textures one texel high.
    void sprite(float x0, float y0, float x1, float y1, float u1)
    {
        m_context->beginQuad();
        m_context->resetNormal();
        m_context->setTexCoordPixels(0, 0);
        m_context->vertex(x0, y0);
        m_context->setTexCoordPixels(u1, 0);
        m_context->vertex(x1, y0);
        m_context->setTexCoordPixels(0, 1);
        m_context->vertex(x0, y1);
        m_context->setTexCoordPixels(u1, 1);
        m_context->vertex(x1, y1);
        m_context->endPrimitive();
    }

    // Uses EXPECT because a gtest ASSERT can only leave a function that returns void. A failed
    // read marks the test as failed and still returns img.
    GpuImage readBack()
    {
        GpuImage img;
        EXPECT_TRUE(m_device->readBackBuffer(img));
        return img;
    }

    std::unique_ptr<GpuSystem> m_system;
    std::unique_ptr<Display> m_display;
    std::unique_ptr<RenderDevice> m_device;
    std::unique_ptr<RenderContext> m_context;
};

// No pixel centre lies on an edge of this quad, so the result does not hang on which edges a
// rasteriser counts as inside. Vertically 0.5..2.5 takes rows 1 and 2.
TEST_F(GlSpriteTest, SpriteEdgesHalfwayBetweenPixelCentresCoverWholePixels)
{
    m_context->beginScene();
    m_device->direct()->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 1.0f, 0);
    // Pixel centres lie on whole coordinates: 0.5..3.5 covers pixels 1 to 3.
    sprite(0.5f, 0.5f, 3.5f, 2.5f, 1.0f);
    m_context->endScene();
    // mismatches returns -1 when the sizes differ, so comparing with 0 checks the size of the back
    // buffer as well.
    EXPECT_EQ(GpuTest::mismatches(readBack(), GpuTest::picture({"........", ".www....", ".www....", "........"}), kTolerance), 0);
}

TEST_F(GlSpriteTest, AlphaTestDropsTransparentTexels)
{
    std::unique_ptr<GpuTexture> t;
    ASSERT_EQ(m_device->direct()->createTexture(2, 1, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, t), GpuResult::Ok);
    GpuLockedRect r;
    ASSERT_EQ(t->lockRect(0, r, 0), GpuResult::Ok);
    // Both texels lie in the one row, so the pitch is not needed to find the second.
    static_cast<u32*>(r.bits)[0] = 0xFFFF0000u; // opaque red
    static_cast<u32*>(r.bits)[1] = 0x00FFFFFFu; // transparent white
    ASSERT_EQ(t->unlockRect(0), GpuResult::Ok);

    m_device->direct()->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 1.0f, 0);
    m_context->setTexture(t.get());
    m_device->setRenderState(GpuRs::AlphaTestEnable, 1);
    // Greater with a reference of 128 keeps the red texel (255 > 128) and drops the white one (0 >
    // 128 is false).
    m_device->setRenderState(GpuRs::AlphaFunc, GpuCmp::Greater);
    m_device->setRenderState(GpuRs::AlphaRef, 128);
    m_device->setSamplerState(0, GpuSamp::AddressU, GpuAddress::Clamp);
    // Four pixels share two texels, so the centres of columns 0 to 3 fall at u = 0.25, 0.75, 1.25
    // and 1.75 texels: columns 0 and 1 read red, 2 and 3 the transparent texel.
    sprite(-0.5f, -0.5f, 3.5f, 3.5f, 2.0f);
    EXPECT_EQ(GpuTest::mismatches(readBack(), GpuTest::picture({"rr......", "rr......", "rr......", "rr......"}), kTolerance), 0);
    // The test off again: the built-in program without it draws the
    // transparent texels too, so each of their eight pixels leaves the clear.
    m_device->direct()->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 1.0f, 0);
    m_device->setRenderState(GpuRs::AlphaTestEnable, 0);
    sprite(-0.5f, -0.5f, 3.5f, 3.5f, 2.0f);
    // The expected picture is kept from the first draw on purpose. Columns 2 and 3 over four rows
    // are the 8 mismatches; the red half still agrees.
    EXPECT_EQ(GpuTest::mismatches(readBack(), GpuTest::picture({"rr......", "rr......", "rr......", "rr......"}), kTolerance), 8);
    // The texture dies with this test body while the context lives until TearDown, so its pointer
    // is taken out first.
    m_context->setTexture(nullptr);
}

} // namespace
} // namespace Qd

#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"

namespace Qd {
namespace {

// The draws of the GL image tests, made on the recording device, give the
// call sequence the GL backend was given.
TEST(RecordedDraws, SpriteAndTrianglePairsGiveTheirCallLog)
{
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(8, 4)};
    RenderDevice device(system, display, RenderDeviceSettings{});
    ASSERT_TRUE(device.valid());
    RenderContext context(device);
    Matrix_float pixels;
    pixels.m[0][0] = 2.0f / 8.0f;
    pixels.m[1][1] = -2.0f / 4.0f;
    pixels.m[3][0] = -1.0f;
    pixels.m[3][1] = 1.0f;
    context.setCamera(Matrix_float::identity(), pixels);
    context.setCullMode(0);
    context.setLightingMode(0);
    GpuRecordingDevice& rec = *system.lastDevice();
    // Drops the calls made during set-up, so the log compared below starts at beginScene.
    rec.clearLog();

    context.beginScene();
    // This clear goes straight to the device, while the context holds its transforms back until
    // beginQuad. That is why the log has the clear before the three setTransform entries.
    device.direct()->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 1.0f, 0);
    context.beginQuad();
    context.resetNormal();
    for (auto [x, y] : {std::pair{0.5f, 0.5f}, {3.5f, 0.5f}, {0.5f, 2.5f}, {3.5f, 2.5f}})
        context.vertex(x, y);
    context.endPrimitive();
    context.endScene();
    // A second sprite sends only what changed: nothing but the format and the draw.
    context.beginQuad();
    // The log keeps the vertex count and size but no positions, so four equal points will do.
    for (int i = 0; i < 4; ++i)
        context.vertex(0, 0);
    context.endPrimitive();
    // A draw entry holds the primitive type, the number of primitives and the bytes per vertex:
    // here 2 triangles from 32-byte vertices.
    EXPECT_EQ(rec.log(), (std::vector<std::string>{
                             "beginScene", "setViewport 0 0 8 4", "setTextureStageState 0 4 4",
                             "clear 3 " + std::to_string(GpuTest::kBlue), "setTransform 256", "setTransform 2",
                             "setTransform 3", "setFvf 274", "drawPrimitiveUp 5 2 32", "endScene", "setFvf 274",
                             "drawPrimitiveUp 5 2 32"}));

    rec.clearLog();
    // Drawn on the device without the context, so its states and draw are logged just as
    // drawTrianglePairs gives them. The last number, 20, is sizeof(TVertex): four floats and a
    // 32-bit colour.
    ASSERT_TRUE(GpuTest::drawTrianglePairs(*device.direct(), GpuCull::Ccw));
    EXPECT_EQ(rec.log(), (std::vector<std::string>{"clear 3 " + std::to_string(GpuTest::kBlue), "setRenderState 22 3",
                                                   "setRenderState 137 0", "setFvf 68", "drawPrimitiveUp 4 4 20"}));
}

} // namespace
} // namespace Qd
