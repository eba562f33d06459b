#include "gpu_test_support.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include <gtest/gtest.h>

namespace Qd {
namespace {

// Images drawn on Mesa must match the expected pictures within one step per
// channel; no pixel may differ by more.
constexpr int kTolerance = 1;

class GlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OsWindowDesc desc;
        desc.title = "gpu tests";
        desc.titleLength = 9;
        desc.clientWidth = 10;
        desc.clientHeight = 6;
        desc.openGl = true;
        m_window = osCreateWindow(desc);
        if (!m_window || !m_window->hasGlContext())
            GTEST_SKIP() << "no OpenGL context on this machine: " << osWindowLastError();
        m_system = gpuCreateGlSystem();
        GpuPresentParameters p;
        p.backBufferWidth = 10;
        p.backBufferHeight = 6;
        p.window = m_window.get();
        if (m_system->createDevice(0, true, p, m_device) != GpuResult::Ok)
            GTEST_SKIP() << "the OpenGL 3.3 core device could not be created here";
    }
    void TearDown() override
    {
        m_device.reset();
        m_system.reset();
        m_window.reset();
    }

    std::unique_ptr<OsWindow> m_window;
    std::unique_ptr<GpuSystem> m_system;
    std::unique_ptr<GpuDevice> m_device;
};

TEST_F(GlDeviceTest, ClearReadsBackTopRowFirst)
{
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    ASSERT_EQ(m_device->setViewport({0, 0, 10, 2, 0, 1}), GpuResult::Ok);
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kRed, 1.0f, 0), GpuResult::Ok);
    GpuImage img;
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    auto expected = GpuTest::picture({"rrrrrrrrrr", "rrrrrrrrrr", "..........", "..........", "..........", ".........."});
    EXPECT_EQ(GpuTest::mismatches(img, expected, kTolerance), 0);
}

TEST_F(GlDeviceTest, TrianglePairsFollowTheCullMode)
{
    for (const auto& c : GpuTest::cullCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GpuTest::drawTrianglePairs(*m_device, c.cull));
        GpuImage img;
        ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
        EXPECT_EQ(GpuTest::mismatches(img, GpuTest::picture(c.expected), kTolerance), 0);
    }
}

TEST_F(GlDeviceTest, ResetResizesTheBackBufferAndRestoresDefaults)
{
    m_device->setRenderState(GpuRs::CullMode, GpuCull::None);
    GpuPresentParameters p = m_device->presentParameters();
    p.backBufferWidth = 16;
    p.backBufferHeight = 8;
    ASSERT_EQ(m_device->reset(p), GpuResult::Ok);
    EXPECT_EQ(m_device->renderState(GpuRs::CullMode), GpuCull::Ccw);
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kGreen, 1.0f, 0), GpuResult::Ok);
    GpuImage img;
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    EXPECT_EQ(img.width, 16u);
    EXPECT_EQ(img.height, 8u);
    EXPECT_EQ(img.at(15, 7), GpuTest::kGreen);
    EXPECT_EQ(m_device->present(), GpuResult::Ok);
}

TEST_F(GlDeviceTest, TextureUploadAndModulate)
{
    std::unique_ptr<GpuTexture> t;
    ASSERT_EQ(m_device->createTexture(1, 1, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, t), GpuResult::Ok);
    GpuLockedRect r;
    ASSERT_EQ(t->lockRect(0, r, 0), GpuResult::Ok);
    *static_cast<u32*>(r.bits) = 0xFF00FF00u;
    ASSERT_EQ(t->unlockRect(0), GpuResult::Ok);
    struct V {
        float x, y, z, rhw;
        u32 c;
        float u, v;
    } quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0}, {9.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                 {-0.5f, 5.5f, 0, 1, 0xFFFFFFFFu, 0, 1}, {9.5f, 5.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    m_device->setTexture(0, t.get());
    m_device->setFvf(kGpuFvfXyzRhw | kGpuFvfDiffuse | kGpuFvfTex1);
    ASSERT_EQ(m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, quad, sizeof(V)), GpuResult::Ok);
    GpuImage img;
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    EXPECT_EQ(img.at(0, 0), GpuTest::kGreen);
    EXPECT_EQ(img.at(9, 5), GpuTest::kGreen);
}

TEST_F(GlDeviceTest, RenderTargetKeepsRowsFromTheTopWhenSampled)
{
    std::unique_ptr<GpuTexture> target;
    ASSERT_EQ(m_device->createTexture(4, 4, 1, kGpuUsageRenderTarget, GpuFormat::A8R8G8B8, GpuPool::Default, target),
              GpuResult::Ok);
    GpuSurface* back = m_device->backBufferSurface(0);
    ASSERT_EQ(m_device->setRenderTarget(0, target->surfaceLevel(0)), GpuResult::Ok);
    EXPECT_EQ(m_device->viewport().width, 4u);
    // Top half red, bottom half green, drawn into the target.
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kGreen, 1.0f, 0), GpuResult::Ok);
    ASSERT_EQ(m_device->setViewport({0, 0, 4, 2, 0, 1}), GpuResult::Ok);
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kRed, 1.0f, 0), GpuResult::Ok);
    GpuImage img;
    ASSERT_EQ(m_device->readBack(target->surfaceLevel(0), img), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(img, GpuTest::picture({"rrrr", "rrrr", "gggg", "gggg"}), kTolerance), 0);

    // Sampled onto the back buffer with v = 0 at the top, it stays upright.
    ASSERT_EQ(m_device->setRenderTarget(0, back), GpuResult::Ok);
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    struct V {
        float x, y, z, rhw;
        float u, v;
    } quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {9.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 5.5f, 0, 1, 0, 1}, {9.5f, 5.5f, 0, 1, 1, 1}};
    m_device->setTexture(0, target.get());
    m_device->setFvf(kGpuFvfXyzRhw | kGpuFvfTex1);
    ASSERT_EQ(m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, quad, sizeof(V)), GpuResult::Ok);
    m_device->setTexture(0, nullptr);
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(img, GpuTest::picture({"rrrrrrrrrr", "rrrrrrrrrr", "rrrrrrrrrr", "gggggggggg", "gggggggggg", "gggggggggg"}), kTolerance), 0);
}

TEST_F(GlDeviceTest, PresentationIntervalBecomesTheSwapInterval)
{
    GpuPresentParameters p = m_device->presentParameters();
    p.presentationInterval = kGpuPresentImmediate;
    ASSERT_EQ(m_device->reset(p), GpuResult::Ok);
    EXPECT_EQ(osGlSwapInterval(), 0);
    p.presentationInterval = 1;
    ASSERT_EQ(m_device->reset(p), GpuResult::Ok);
    if (osGlSwapInterval() == 0)
        GTEST_SKIP() << "the driver keeps no swap interval";
    EXPECT_EQ(osGlSwapInterval(), 1);
}

TEST_F(GlDeviceTest, TheAdapterListsTheModesTheModeCheckAccepts)
{
    std::vector<OsDisplayMode> modes;
    osDisplayModes(modes);
    ASSERT_FALSE(modes.empty());
    ASSERT_EQ(m_system->adapterModeCount(0, GpuFormat::X8R8G8B8), modes.size());
    for (u32 i = 0; i < modes.size(); ++i) {
        GpuDisplayMode m;
        ASSERT_EQ(m_system->enumAdapterMode(0, GpuFormat::X8R8G8B8, i, m), GpuResult::Ok);
        EXPECT_EQ(m.width, u32(modes[i].width));
        EXPECT_EQ(m.height, u32(modes[i].height));
        EXPECT_TRUE(osDisplayModeSupported(int(m.width), int(m.height)));
    }
    GpuDisplayMode m;
    EXPECT_NE(m_system->enumAdapterMode(0, GpuFormat::X8R8G8B8, u32(modes.size()), m), GpuResult::Ok);
}

TEST_F(GlDeviceTest, FailedCreatesLeaveNull)
{
    std::unique_ptr<GpuTexture> t;
    EXPECT_NE(m_device->createTexture(0, 4, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, t), GpuResult::Ok);
    EXPECT_EQ(t, nullptr);
    std::unique_ptr<GpuIndexBuffer> b;
    EXPECT_NE(m_device->createIndexBuffer(16, 0, GpuFormat::D16, GpuPool::Default, b), GpuResult::Ok);
    EXPECT_EQ(b, nullptr);
    // A render target lives in the default pool only.
    EXPECT_NE(m_device->createTexture(4, 4, 1, kGpuUsageRenderTarget, GpuFormat::A8R8G8B8, GpuPool::Managed, t), GpuResult::Ok);
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(m_device->setRenderTarget(0, nullptr), GpuResult::Ok);
}

} // namespace
} // namespace Qd
