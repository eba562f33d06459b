/*
 * Checks the post-processor twice, first through the state it reports and then through the pixels
 * it draws. The plain tests set up a processor on a test device and compare its target layout,
 * clamped settings, blur weights and choice of composite with worked values. The GL fixture
 * uploads a 16x16 scene, lets prepareGlow fill the glow targets, composites onto the back buffer
 * and reads that back. Its expected pixels are computed on the CPU from the same threshold and
 * glow amount. In both groups setUp comes before any drawing, and prepareGlow before composite.
 */
#include "engine/io/config.h"
#include "engine/material/post_processor.h"
#include "material_test_support.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"

#include <cmath>
#include <gtest/gtest.h>

namespace MaterialTest {
namespace {

TEST(PostProcessor, TargetsFollowTheGlowDivisor)
{
    struct Case {
        s32 divisor;
        s32 used;          // divisor after the clamp
        s32 chain;         // halving-chain targets
        s32 thresholdFrom; // target index, 0 = the scene itself
        s32 glowWidth;
    };
    // The divisor clamps to 1..128, and the chain has one target for each power of two from 2 up
    // to, but not including, the divisor. For 6 these are 2 and 4, so the chain is 128 and 64
    // wide, while the glow is 256 / 6 = 42 after integer division. At 1 there is nothing to
    // shrink, so the threshold pass reads the scene directly.
    const Case cases[] = {{2, 2, 0, 2, 128}, {4, 4, 1, 2, 64}, {8, 8, 2, 2, 32}, {128, 128, 6, 2, 2},
                          {1000, 128, 6, 2, 2}, {1, 1, 0, 0, 256}, {-5, 1, 0, 0, 256}, {6, 6, 2, 2, 42}};
    for (const Case& c : cases) {
        Device dev;
        PostProcessor p;
        p.setUp(0, *dev.device, 256, 128, c.divisor, 0, 0);
        EXPECT_EQ(p.glowDownScale(), c.used) << c.divisor;
        EXPECT_EQ(p.targetCount(), 4 + c.chain) << c.divisor;
        EXPECT_EQ(p.thresholdSource(), c.thresholdFrom) << c.divisor;
        // With 0 for both last setUp arguments, slots 0 and 1 stay empty but keep their indices,
        // so the glow target is at 3 and the chain starts at 4 in either setup.
        EXPECT_EQ(p.target(0), nullptr);
        EXPECT_EQ(p.target(1), nullptr);
        EXPECT_EQ(p.target(3)->width(), c.glowWidth) << c.divisor;
        for (s32 k = 0; k < c.chain; ++k)
            EXPECT_EQ(p.target(4 + k)->width(), 256 >> (k + 1)) << c.divisor;
        EXPECT_EQ(p.passCount(), 6);
    }
}

TEST(PostProcessor, SettingsClampAndRebuildOnlyOnTypeOrDivisor)
{
    Device dev;
    PostProcessor p;
    p.setUp(0, *dev.device, 64, 32, 8, 0, 1);
    ASSERT_NE(p.target(0), nullptr);
    ConfigStruct s;
    // Both integers are out of range on purpose: 9 must come back as type 3, and 4096 as divisor
    // 128. The number after each key is its length without the terminator and has to follow any
    // change of the key.
    s.setInt(PureString("type", 4), 9);
    s.setInt(PureString("glowDownScale", 13), 4096);
    s.setFloat(PureString("glowAmount", 10), 0.5f);
    p.readSettings(s);
    EXPECT_EQ(p.type, 3);
    EXPECT_EQ(p.glowDownScale(), 128);
    EXPECT_EQ(p.glowAmount, 0.5f);
    EXPECT_NE(p.target(0), nullptr); // the own scene target is kept across the rebuild
    EXPECT_TRUE(p.pass(5).empty());
    // The address of the glow target serves as the sign of a rebuild. The second read still
    // carries 9 and 4096, which clamp to the values already in force, so a change of the glow
    // amount alone must leave the target in place.
    const RenderTarget* glow = p.target(3);
    s.setFloat(PureString("glowAmount", 10), 0.25f);
    p.readSettings(s);
    EXPECT_EQ(p.target(3), glow);
    // Keys absent from the settings leave the current values alone, so an empty struct must not
    // reset the type to 0.
    ConfigStruct empty;
    p.readSettings(empty);
    EXPECT_EQ(p.type, 3);
    ConfigStruct out;
    p.writeSettings(out);
    // Starts at a value no clamped type can have, so the 3 below has to come from what
    // writeSettings stored.
    s32 t = -1;
    out.getInt(PureString("type", 4), t);
    EXPECT_EQ(t, 3);
}

TEST(PostProcessor, GaussianWeightsSumToOne)
{
    float w[8];
    PostProcessor::gaussianWeights(3.0f, w);
    // w[0] is the centre tap and each other weight is used on both sides, which makes 15 taps from
    // 8 numbers. Without the doubling the sum would fall short of 1, and with a wrong sum the blur
    // would brighten or darken the image.
    float sum = w[0];
    for (int k = 1; k < 8; ++k)
        sum += 2 * w[k];
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_GT(w[0], w[1]);
    // The ratio of neighbouring weights is free of the normalisation and so tests the curve
    // itself: exp(-1 / (2 * 3 * 3)) = exp(-1/18), about 0.946.
    EXPECT_NEAR(w[1] / w[0], std::exp(-1.0f / 18.0f), 1e-6f);
}

TEST(PostProcessor, CompositePicksThePlainPassOnlyForNeutralSettings)
{
    Device dev;
    PostProcessor p;
    p.setUp(0, *dev.device, 64, 32, 4, 0, 1);
    p.prepareGlow(*dev.context, nullptr);
    p.composite(*dev.context, nullptr, 64, 32);
    EXPECT_EQ(p.lastComposite(), 5);
    // Even this small step away from 1 must select the full composite, pass 4, so neutral is meant
    // strictly here and not within a tolerance of 0.0001.
    p.gamma = 1.0001f;
    p.composite(*dev.context, nullptr, 64, 32);
    EXPECT_EQ(p.lastComposite(), 4);
    // The viewport after the glow equals the one before.
    dev.context->setViewport(3, 4, 20, 10);
    p.prepareGlow(*dev.context, nullptr);
    EXPECT_EQ(dev.context->viewport().x, 3u);
    EXPECT_EQ(dev.context->viewport().width, 20u);
}

TEST(PostProcessor, OnlyAZeroGlowOverThePlainCompositeLeavesTheSceneAsItIs)
{
    Device dev;
    PostProcessor unset;
    EXPECT_TRUE(unset.changesScene()) << "not set up: keeps the scene target";
    struct Case {
        const char* what;
        float glow, original, gamma, saturation;
        bool changes;
    } cases[] = {
        {"zero glow, neutral", 0.0f, 1.0f, 1.0f, 1.0f, false},
        {"some glow", 0.25f, 1.0f, 1.0f, 1.0f, true},
        {"dimmed scene", 0.0f, 0.5f, 1.0f, 1.0f, true},
        {"gamma", 0.0f, 1.0f, 1.2f, 1.0f, true},
        {"saturation", 0.0f, 1.0f, 1.0f, 0.8f, true},
    };
    // Each row after the first moves one value away from neutral, so a failing row names the
    // setting that was overlooked. A fresh processor per row keeps values from carrying over.
    for (const Case& c : cases) {
        PostProcessor p;
        p.setUp(0, *dev.device, 64, 32, 4, 0, 1);
        p.setGlowAmount(c.glow);
        p.originalAmount = c.original;
        p.gamma = c.gamma;
        p.saturation = c.saturation;
        EXPECT_EQ(p.changesScene(), c.changes) << c.what;
    }
    PostProcessor outline;
    outline.setUp(2, *dev.device, 64, 32, 4, 0, 1);
    outline.setGlowAmount(0.0f);
    EXPECT_TRUE(outline.changesScene()) << "the outline composite draws edges";
}

// ---- The chain on Mesa.

class GlPostProcessing : public ::testing::Test {
protected:
    // Small enough to reason about by pixel; with the default divisor of 4 the glow target is 4x4.
    static constexpr u32 kSize = 16;
    void SetUp() override
    {
        auto window = kvtest::openGlWindow("post tests", kSize, kSize);
        if (!window || !window->hasGlContext())
            KV_GL_FAILED() << osWindowLastError();
        m_system = gpuCreateGlSystem();
        m_display = std::make_unique<Display>(std::move(window));
        m_device = std::make_unique<RenderDevice>(*m_system, *m_display, RenderDeviceSettings{});
        if (!m_device->valid())
            KV_GL_FAILED();
        m_context = std::make_unique<RenderContext>(*m_device);
    }
    void TearDown() override
    {
        // Released in the reverse order of creation: the processor and the texture hold GPU
        // resources and go before the device, and the device before the display and system it was
        // built from.
        m_post.reset();
        m_input.reset();
        m_context.reset();
        m_device.reset();
        m_display.reset();
        m_system.reset();
    }
    // Uploads kSize * kSize pixels, row by row from the top, as the scene texture. The fixture
    // keeps ownership, so the returned pointer must not be deleted or used after TearDown.
    GpuTexture* input(const std::vector<u32>& argb)
    {
        EXPECT_EQ(m_device->direct()->createTexture(kSize, kSize, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed,
                                                    m_input),
                  GpuResult::Ok);
        GpuLockedRect r;
        EXPECT_EQ(m_input->lockRect(0, r, 0), GpuResult::Ok);
        // Rows are copied one at a time because the pitch may exceed the 16 * 4 = 64 bytes of a
        // row; a single copy would then skew the image.
        for (u32 y = 0; y < kSize; ++y)
            std::memcpy(static_cast<u8*>(r.bits) + y * u32(r.pitch), &argb[y * kSize], kSize * 4);
        m_input->unlockRect(0);
        return m_input.get();
    }
    GpuImage run(GpuTexture* scene, float glowAmount, float threshold, s32 divisor = 4)
    {
        m_post = std::make_unique<PostProcessor>();
        m_post->setUp(0, *m_device, kSize, kSize, divisor, 0, 0);
        m_post->glowAmount = glowAmount;
        m_post->glowThreshold = threshold;
        m_post->glowBlurRadius = 1.5f;
        m_device->direct()->beginScene();
        m_post->prepareGlow(*m_context, scene);
        // prepareGlow renders into the processor's own targets, so the back buffer is made the
        // target again before the composite; it is also what readBackBuffer returns.
        m_device->restoreBackBuffer();
        m_post->composite(*m_context, scene, kSize, kSize);
        m_device->direct()->endScene();
        GpuImage img;
        EXPECT_TRUE(m_device->readBackBuffer(img));
        return img;
    }
    // Largest difference of one channel between two images of one size.
    static int maxDifference(const GpuImage& a, const std::vector<u32>& b)
    {
        int worst = 0;
        for (size_t i = 0; i < b.size(); ++i)
            for (int s = 0; s < 32; s += 8)
                worst = std::max(worst, std::abs(int((a.pixels[i] >> s) & 255) - int((b[i] >> s) & 255)));
        return worst;
    }

    std::unique_ptr<GpuSystem> m_system;
    std::unique_ptr<Display> m_display;
    std::unique_ptr<RenderDevice> m_device;
    std::unique_ptr<RenderContext> m_context;
    std::unique_ptr<GpuTexture> m_input;
    std::unique_ptr<PostProcessor> m_post;
};

// The glow of a flat image is flat: the down-sampling and both blurs keep the
// value, so every pixel is c + g * saturate((c - t) / (1 - t)). The glow
// passes through three 8-bit targets: tolerance 2 steps per channel.
TEST_F(GlPostProcessing, AFlatImageGetsItsThresholdedGlowAdded)
{
    // One channel for each branch of the formula. 192 gives 0.753 + 0.5 * 0.671, which is over 1
    // and clamps to 255; 102 gives 0.4 + 0.5 * 0.2 = 0.5, about 128; 42 is 0.165, below the
    // threshold, and stays 42.
    const u32 colour = 0xFFC0662Au; // 192, 102, 42
    std::vector<u32> flat(kSize * kSize, colour);
    const GpuImage out = run(input(flat), 0.5f, 0.25f);
    ASSERT_EQ(out.width, kSize);
    auto channel = [](int byte) {
        const float c = float(byte) / 255.0f;
        const float glow = std::clamp((c - 0.25f) / 0.75f, 0.0f, 1.0f);
        return u32(std::lround(std::min(1.0f, c + 0.5f * glow) * 255.0f));
    };
    const u32 expected = 0xFF000000u | channel(192) << 16 | channel(102) << 8 | channel(42);
    EXPECT_LE(maxDifference(out, std::vector<u32>(kSize * kSize, expected)), 2);
}

// With no glow the composite is the scene pixel for pixel: the full-screen
// quad maps texel centres onto pixel centres. Tolerance kGlTolerance.
TEST_F(GlPostProcessing, WithoutGlowTheCompositeIsTheSceneUnchanged)
{
    // Red and green encode the column and row in steps of 16, so a flip or shift shows. Blue
    // alternates between 0 and 255, so sampling between texels would blend it to a middle value,
    // far beyond the tolerance of 1.
    std::vector<u32> pattern(kSize * kSize);
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            pattern[y * kSize + x] = 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | ((x ^ y) & 1 ? 255 : 0);
    const GpuImage out = run(input(pattern), 0.0f, 0.25f);
    EXPECT_LE(maxDifference(out, pattern), 1);
}

// A bright square glows beyond its edge, on both sides alike, and not far away.
TEST_F(GlPostProcessing, ABrightSquareGlowsAroundItself)
{
    // White covers 6 to 9 on both axes, centred in the 16 pixels. Columns 5 and 10 are therefore
    // its nearest outside neighbours and mirror each other, which is why their glow has to match.
    std::vector<u32> square(kSize * kSize, 0xFF000000u);
    for (u32 y = 6; y < 10; ++y)
        for (u32 x = 6; x < 10; ++x)
            square[y * kSize + x] = 0xFFFFFFFFu;
    const GpuImage out = run(input(square), 1.0f, 0.1f);
    const int near = int(out.at(5, 8) & 255), nearOther = int(out.at(10, 8) & 255);
    EXPECT_GT(near, 0);
    EXPECT_LE(std::abs(near - nearOther), 2);
    EXPECT_LT(int(out.at(0, 0) & 255), near);
    // White plus glow has to saturate at 255 and not wrap round.
    EXPECT_EQ(out.at(8, 8) & 0xFFFFFF, 0xFFFFFFu);
}

} // namespace
} // namespace MaterialTest
