// The back buffer while it holds a whole copy of a kept picture: a frame
// that clears it and copies the same picture again leaves it as it is (the
// copy and the clear are not sent), and whatever else comes next (no copy,
// a changed picture, a draw or a partial clear into the back buffer since,
// a read-back, a present) sees exactly what the frame's calls ask for.
#include "gl_test_fixture.h"
#include "gpu_test_support.h"

namespace Qd {
namespace gl_back_copy {

class GlBackCopyTest : public GpuTest::GlFixture {
protected:
    static constexpr u32 kW = 10, kH = 6;

    void fillKept(u32 argb)
    {
        ASSERT_EQ(m_device->setRenderTarget(0, m_kept.get()), GpuResult::Ok);
        ASSERT_EQ(m_device->clear(kGpuClearTarget, argb, 1.0f, 0), GpuResult::Ok);
        ASSERT_EQ(m_device->setRenderTarget(0, m_device->backBufferSurface(0)), GpuResult::Ok);
    }
    // A frame: the back buffer cleared blue, the kept picture copied onto
    // it when asked, the left half cleared red when asked; then read back
    // and presented.
    GpuImage frame(bool copy, bool leftRed = false)
    {
        GpuImage image;
        const u64 calls0 = gpuGlCounters().calls;
        // The depth first, then the colour, as the GUI's pass begins.
        EXPECT_EQ(m_device->clear(kGpuClearZBuffer, 0, 1.0f, 0), GpuResult::Ok);
        EXPECT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
        if (copy) {
            EXPECT_EQ(m_device->stretchRect(m_kept.get(), m_device->backBufferSurface(0), false), GpuResult::Ok);
        }
        m_calls = gpuGlCounters().calls - calls0;
        if (leftRed) {
            GpuViewport half{0, 0, kW / 2, kH, 0.0f, 1.0f};
            EXPECT_EQ(m_device->setViewport(half), GpuResult::Ok);
            EXPECT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kRed, 1.0f, 0), GpuResult::Ok);
            GpuViewport whole{0, 0, kW, kH, 0.0f, 1.0f};
            EXPECT_EQ(m_device->setViewport(whole), GpuResult::Ok);
        }
        EXPECT_EQ(m_device->readBack(nullptr, image), GpuResult::Ok);
        EXPECT_EQ(m_device->present(), GpuResult::Ok);
        return image;
    }
    static GpuImage solid(u32 argb)
    {
        GpuImage image;
        image.width = kW;
        image.height = kH;
        image.pixels.assign(size_t(kW) * kH, argb);
        return image;
    }
    // Whole-screen quads at a depth, tested less and written.
    void depthTestedQuads()
    {
        ASSERT_EQ(m_device->setRenderState(GpuRs::CullMode, GpuCull::None), GpuResult::Ok);
        ASSERT_EQ(m_device->setRenderState(GpuRs::Lighting, 0), GpuResult::Ok);
        ASSERT_EQ(m_device->setRenderState(GpuRs::ZEnable, 1), GpuResult::Ok);
        ASSERT_EQ(m_device->setRenderState(GpuRs::ZWriteEnable, 1), GpuResult::Ok);
        ASSERT_EQ(m_device->setRenderState(GpuRs::ZFunc, GpuCmp::Less), GpuResult::Ok);
        ASSERT_EQ(m_device->setFvf(kGpuFvfXyzRhw | kGpuFvfDiffuse), GpuResult::Ok);
    }
    GpuResult draw(float z, u32 c)
    {
        const GpuTest::TVertex a{0, 0, z, 1, c}, b{float(kW), 0, z, 1, c}, d{0, float(kH), z, 1, c},
            e{float(kW), float(kH), z, 1, c};
        const GpuTest::TVertex v[] = {a, b, d, b, e, d};
        return m_device->drawPrimitiveUp(GpuPrimitive::TriangleList, 2, v, sizeof(GpuTest::TVertex));
    }
    std::unique_ptr<GpuSurface> m_kept;
    // The GL calls of the last frame's clears and copy.
    u64 m_calls = 0;
};

TEST_F(GlBackCopyTest, AFrameAtRestKeepsTheBackBufferAndEveryOtherFrameShowsWhatItAsks)
{
    ASSERT_NO_FATAL_FAILURE(makeDevice(kW, kH));
    GpuSurface* back = m_device->backBufferSurface(0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(m_device->createRenderTargetSurface(kW, kH, back->format(), 0, 0, false, m_kept), GpuResult::Ok);
    fillKept(GpuTest::kGreen);
    const GpuImage green = solid(GpuTest::kGreen), blue = solid(GpuTest::kBlue);
    GpuImage leftRed = green;
    for (u32 y = 0; y < kH; ++y)
        for (u32 x = 0; x < kW / 2; ++x)
            leftRed.pixels[size_t(y) * kW + x] = GpuTest::kRed;

    EXPECT_EQ(GpuTest::mismatches(frame(true), green, 0), 0) << "the first copy";
    EXPECT_EQ(GpuTest::mismatches(frame(true), green, 0), 0) << "the same copy again";
    const u64 atRest = m_calls;
    EXPECT_EQ(GpuTest::mismatches(frame(false), blue, 0), 0) << "the clear alone";
    // At rest neither the colour clear nor the copy went to GL: no more
    // calls than the depth clear of a frame whose colour clear waits.
    EXPECT_LE(atRest, m_calls);
    EXPECT_EQ(GpuTest::mismatches(frame(true), green, 0), 0) << "the copy after a frame without";
    EXPECT_EQ(GpuTest::mismatches(frame(true, true), leftRed, 0), 0) << "a partial clear over the copy";
    EXPECT_EQ(GpuTest::mismatches(frame(true), green, 0), 0) << "the copy after a write into the back buffer";
    EXPECT_EQ(GpuTest::mismatches(frame(true), green, 0), 0) << "at rest again";
    fillKept(GpuTest::kRed);
    EXPECT_EQ(GpuTest::mismatches(frame(true), solid(GpuTest::kRed), 0), 0) << "the kept picture changed";
    // A copy the other way (the picture taken from the back buffer) reads
    // the clear that waited.
    fillKept(GpuTest::kGreen);
    frame(true);
    ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    ASSERT_EQ(m_device->stretchRect(back, m_kept.get(), false), GpuResult::Ok);
    GpuImage taken;
    ASSERT_EQ(m_device->readBack(m_kept.get(), taken), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(taken, blue, 0), 0) << "the picture taken after a waiting clear";
    EXPECT_EQ(GpuTest::mismatches(frame(true), blue, 0), 0) << "that picture copied back";
}

// A frame at rest (its clears and its copy left unsent, nothing else sent)
// waits for its present; a frame that sends anything, a draw or the copy of
// a changed picture, does not, and neither does the frame after it.
TEST_F(GlBackCopyTest, OnlyAFrameThatSentNothingButItsPresentWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE(makeDevice(kW, kH));
    ASSERT_NO_FATAL_FAILURE(depthTestedQuads());
    GpuSurface* back = m_device->backBufferSurface(0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(m_device->createRenderTargetSurface(kW, kH, back->format(), 0, 0, false, m_kept), GpuResult::Ok);
    fillKept(GpuTest::kGreen);
    // The GUI's frame from its kept picture, and whether its present waited.
    auto restFrame = [&](bool drawToo = false) {
        const u64 waits = gpuGlCounters().restWaits;
        EXPECT_EQ(m_device->clear(kGpuClearZBuffer, 0, 1.0f, 0), GpuResult::Ok);
        EXPECT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
        EXPECT_EQ(m_device->stretchRect(m_kept.get(), back, false), GpuResult::Ok);
        if (drawToo) {
            EXPECT_EQ(draw(0.5f, GpuTest::kRed), GpuResult::Ok);
        }
        EXPECT_EQ(m_device->present(), GpuResult::Ok);
        return gpuGlCounters().restWaits - waits;
    };
    EXPECT_EQ(restFrame(), 0u) << "the first copy";
    EXPECT_EQ(restFrame(), 1u) << "the same picture again";
    EXPECT_EQ(restFrame(), 1u) << "and again";
    EXPECT_EQ(restFrame(true), 0u) << "a draw over the copy";
    EXPECT_EQ(restFrame(), 0u) << "the copy sent again after the draw";
    EXPECT_EQ(restFrame(), 1u) << "at rest again";
    fillKept(GpuTest::kRed);
    EXPECT_EQ(restFrame(), 0u) << "the kept picture changed";
}

// The back buffer's depth cleared again with nothing drawn since sends no
// clear; after a draw that wrote it, the clear is sent and a draw behind the
// first one's depth shows.
TEST_F(GlBackCopyTest, ADepthClearOverAnUntouchedClearIsSkippedAndOneAfterADrawIsNot)
{
    ASSERT_NO_FATAL_FAILURE(makeDevice(kW, kH));
    ASSERT_NO_FATAL_FAILURE(depthTestedQuads());
    const u32 both = kGpuClearZBuffer | kGpuClearStencil;
    ASSERT_EQ(m_device->clear(both, 0, 1.0f, 0), GpuResult::Ok);
    u64 calls0 = gpuGlCounters().calls;
    ASSERT_EQ(m_device->clear(both, 0, 1.0f, 0), GpuResult::Ok);
    EXPECT_EQ(gpuGlCounters().calls, calls0) << "the same clear again";
    calls0 = gpuGlCounters().calls;
    ASSERT_EQ(m_device->clear(kGpuClearZBuffer, 0, 0.5f, 0), GpuResult::Ok);
    EXPECT_GT(gpuGlCounters().calls, calls0) << "a clear to another depth";
    ASSERT_EQ(m_device->clear(kGpuClearZBuffer, 0, 1.0f, 0), GpuResult::Ok);

    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    ASSERT_EQ(draw(0.25f, GpuTest::kRed), GpuResult::Ok);
    ASSERT_EQ(m_device->clear(kGpuClearZBuffer, 0, 1.0f, 0), GpuResult::Ok);
    ASSERT_EQ(draw(0.75f, GpuTest::kGreen), GpuResult::Ok);
    GpuImage image;
    ASSERT_EQ(m_device->readBack(nullptr, image), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(image, solid(GpuTest::kGreen), 0), 0) << "the clear after a draw was sent";
    // A partial clear leaves the whole buffer's value unknown: the next whole clear is sent.
    GpuViewport half{0, 0, kW / 2, kH, 0.0f, 1.0f};
    ASSERT_EQ(m_device->setViewport(half), GpuResult::Ok);
    ASSERT_EQ(m_device->clear(kGpuClearZBuffer, 0, 0.0f, 0), GpuResult::Ok);
    GpuViewport whole{0, 0, kW, kH, 0.0f, 1.0f};
    ASSERT_EQ(m_device->setViewport(whole), GpuResult::Ok);
    calls0 = gpuGlCounters().calls;
    ASSERT_EQ(m_device->clear(kGpuClearZBuffer, 0, 0.0f, 0), GpuResult::Ok);
    EXPECT_GT(gpuGlCounters().calls, calls0) << "a whole clear after a partial one";
}

// Copies among several surfaces, one way and the other, each show their own
// picture: the copies' frame buffers keep the surface they last held, and a
// surface made where another was released (its GL name free again) is not
// taken for it. A copy onto the back buffer keeps the back buffer's depth.
TEST_F(GlBackCopyTest, CopiesAmongSurfacesEachShowTheirOwnPicture)
{
    ASSERT_NO_FATAL_FAILURE(makeDevice(kW, kH));
    GpuSurface* back = m_device->backBufferSurface(0);
    ASSERT_NE(back, nullptr);
    std::unique_ptr<GpuSurface> other;
    ASSERT_EQ(m_device->createRenderTargetSurface(kW, kH, back->format(), 0, 0, false, m_kept), GpuResult::Ok);
    ASSERT_EQ(m_device->createRenderTargetSurface(kW, kH, back->format(), 0, 0, false, other), GpuResult::Ok);
    fillKept(GpuTest::kGreen);
    ASSERT_EQ(m_device->setRenderTarget(0, other.get()), GpuResult::Ok);
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kRed, 1.0f, 0), GpuResult::Ok);
    ASSERT_EQ(m_device->setRenderTarget(0, back), GpuResult::Ok);
    auto shows = [&](GpuSurface* s) {
        GpuImage image;
        EXPECT_EQ(m_device->readBack(s, image), GpuResult::Ok);
        return image;
    };
    const GpuImage green = solid(GpuTest::kGreen), red = solid(GpuTest::kRed), blue = solid(GpuTest::kBlue);
    ASSERT_EQ(m_device->stretchRect(m_kept.get(), back, false), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(shows(nullptr), green, 0), 0) << "the first surface";
    ASSERT_EQ(m_device->stretchRect(other.get(), back, false), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(shows(nullptr), red, 0), 0) << "the second surface";
    ASSERT_EQ(m_device->stretchRect(m_kept.get(), back, false), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(shows(nullptr), green, 0), 0) << "the first surface again";
    ASSERT_EQ(m_device->stretchRect(m_kept.get(), other.get(), false), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(shows(other.get()), green, 0), 0) << "one surface onto the other";
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    ASSERT_EQ(m_device->stretchRect(back, m_kept.get(), false), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(shows(m_kept.get()), blue, 0), 0) << "the back buffer taken";

    // Released and made again: the new surface is its own.
    m_kept.reset();
    ASSERT_EQ(m_device->createRenderTargetSurface(kW, kH, back->format(), 0, 0, false, m_kept), GpuResult::Ok);
    fillKept(GpuTest::kRed);
    ASSERT_EQ(m_device->stretchRect(m_kept.get(), back, false), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(shows(nullptr), red, 0), 0) << "a surface made after one released";
    ASSERT_EQ(m_device->stretchRect(other.get(), m_kept.get(), false), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(shows(m_kept.get()), green, 0), 0) << "copied into the new surface";

    // A whole colour clear that a whole copy covers is not sent: the clear
    // and the copy cost the copy's calls alone, after a draw as after a copy.
    ASSERT_NO_FATAL_FAILURE(depthTestedQuads());
    auto copyCalls = [&](bool clearFirst, GpuSurface* from) {
        ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
        ASSERT_EQ(draw(0.5f, GpuTest::kBlue), GpuResult::Ok);
        const u64 calls0 = gpuGlCounters().calls;
        if (clearFirst) {
            ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
        }
        ASSERT_EQ(m_device->stretchRect(from, back, false), GpuResult::Ok);
        m_calls = gpuGlCounters().calls - calls0;
    };
    ASSERT_NO_FATAL_FAILURE(copyCalls(false, other.get()));
    const u64 copyAlone = m_calls;
    ASSERT_NO_FATAL_FAILURE(copyCalls(true, m_kept.get()));
    EXPECT_EQ(m_calls, copyAlone) << "a clear covered by a whole copy";
    EXPECT_EQ(GpuTest::mismatches(shows(nullptr), green, 0), 0) << "the copy over the clear";
    // Not covered: a draw over the clear shows the clear where it draws nothing.
    ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kRed, 1.0f, 0), GpuResult::Ok);
    GpuViewport half{0, 0, kW / 2, kH, 0.0f, 1.0f};
    ASSERT_EQ(m_device->setViewport(half), GpuResult::Ok);
    ASSERT_EQ(draw(0.5f, GpuTest::kGreen), GpuResult::Ok);
    GpuViewport whole{0, 0, kW, kH, 0.0f, 1.0f};
    ASSERT_EQ(m_device->setViewport(whole), GpuResult::Ok);
    GpuImage halves = red;
    for (u32 y = 0; y < kH; ++y)
        for (u32 x = 0; x < kW / 2; ++x)
            halves.pixels[size_t(y) * kW + x] = GpuTest::kGreen;
    EXPECT_EQ(GpuTest::mismatches(shows(nullptr), halves, 0), 0) << "a draw over a waiting clear";

    // The back buffer's depth stays through a copy onto it: a draw behind
    // the depth cleared nearer before the copy stays hidden.
    ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 0.5f, 0), GpuResult::Ok);
    ASSERT_EQ(m_device->stretchRect(other.get(), back, false), GpuResult::Ok);
    ASSERT_EQ(draw(0.75f, GpuTest::kRed), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(shows(nullptr), green, 0), 0) << "a draw behind the kept depth";
    ASSERT_EQ(draw(0.25f, GpuTest::kRed), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(shows(nullptr), red, 0), 0) << "a draw in front of it";
}

} // namespace gl_back_copy
} // namespace Qd
