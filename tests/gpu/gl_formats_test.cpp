// Texture formats and targets on the GL backend: block-compressed textures
// taken as they are or decoded on upload, readable depth textures, and
// multisampled surfaces resolved into a texture.
#include "gl_test_fixture.h"
#include "gpu_test_support.h"
#include "tests/support/needs.h"
#include <cstring>

namespace Qd {
namespace {

struct TexVertex {
    float x, y, z, rhw;
    float u, v;
};

// A screen-filling quad on a 10 x 6 target, texture coordinates 0..1.
const TexVertex kScreenQuad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {9.5f, -0.5f, 0, 1, 1, 0},
                                  {-0.5f, 5.5f, 0, 1, 0, 1}, {9.5f, 5.5f, 0, 1, 1, 1}};

bool drawTextured(GpuDevice& d, GpuTexture* t)
{
    d.setTexture(0, t);
    d.setFvf(kGpuFvfXyzRhw | kGpuFvfTex1);
    const bool ok = d.clear(kGpuClearTarget, GpuTest::kWhite, 1.0f, 0) == GpuResult::Ok &&
                    d.drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, kScreenQuad, sizeof(TexVertex)) == GpuResult::Ok;
    d.setTexture(0, nullptr);
    return ok;
}

// An 8 x 4 texture of two first-format blocks: red on the left, blue on the right.
bool fillTwoBlocks(GpuTexture& t)
{
    GpuLockedRect r;
    if (t.lockRect(0, r, 0) != GpuResult::Ok || r.pitch != 16)
        return false;
    const u8 blocks[16] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0,              // c0 red, indices 0
                           0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55}; // indices 1: blue
    std::memcpy(r.bits, blocks, sizeof blocks);
    return t.unlockRect(0) == GpuResult::Ok;
}

class GlFormatsTest : public GpuTest::GlFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(GlFormatsTest, BlockCompressedTextureSamplesItsBlocks)
{
    ASSERT_NO_FATAL_FAILURE(makeDevice(10, 6, GetParam()));
    if (IsSkipped() || HasFatalFailure())
        return;
    std::unique_ptr<GpuTexture> t;
    ASSERT_EQ(m_device->createTexture(8, 4, 1, 0, GpuFormat::Dxt1, GpuPool::Managed, t), GpuResult::Ok);
    ASSERT_TRUE(fillTwoBlocks(*t));
    ASSERT_TRUE(drawTextured(*m_device, t.get()));
    GpuImage img;
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    // Pixel centres 0..4 fall on texels 0..3, 5..9 on texels 4..7.
    const std::string row = "rrrrr.....";
    EXPECT_EQ(GpuTest::mismatches(img, GpuTest::picture({row, row, row, row, row, row}), GpuTest::kGlTolerance), 0);
}

INSTANTIATE_TEST_SUITE_P(UploadPaths, GlFormatsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Decoded" : "AsTheyAre"; });

class GlTargetsTest : public GpuTest::GlFixture {
protected:
    void SetUp() override { makeDevice(10, 6); }
};

TEST_F(GlTargetsTest, DepthTextureReadsBackItsClearDepth)
{
    std::unique_ptr<GpuTexture> colour, depth;
    ASSERT_EQ(m_device->createTexture(10, 6, 1, kGpuUsageRenderTarget, GpuFormat::A8R8G8B8, GpuPool::Default, colour),
              GpuResult::Ok);
    ASSERT_EQ(m_device->createTexture(10, 6, 1, kGpuUsageDepthStencil, GpuFormat::D24X8, GpuPool::Default, depth),
              GpuResult::Ok);
    // Depth textures are neither lockable nor made outside the default pool.
    GpuLockedRect r;
    EXPECT_NE(depth->lockRect(0, r, 0), GpuResult::Ok);
    std::unique_ptr<GpuTexture> refused;
    EXPECT_NE(m_device->createTexture(4, 4, 1, kGpuUsageDepthStencil, GpuFormat::D24X8, GpuPool::Managed, refused),
              GpuResult::Ok);
    EXPECT_NE(m_device->createTexture(4, 4, 1, 0, GpuFormat::D24X8, GpuPool::Managed, refused), GpuResult::Ok);
    EXPECT_EQ(refused, nullptr);

    GpuSurface* back = m_device->backBufferSurface(0);
    GpuSurface* backDepth = m_device->depthStencilSurface();
    ASSERT_EQ(m_device->setRenderTarget(0, colour->surfaceLevel(0)), GpuResult::Ok);
    ASSERT_EQ(m_device->setDepthStencilSurface(depth->surfaceLevel(0)), GpuResult::Ok);
    ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kRed, 0.25f, 0), GpuResult::Ok);
    ASSERT_EQ(m_device->setRenderTarget(0, back), GpuResult::Ok);
    ASSERT_EQ(m_device->setDepthStencilSurface(backDepth), GpuResult::Ok);
    ASSERT_TRUE(drawTextured(*m_device, depth.get()));
    GpuImage img;
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    // 0.25 of full depth: 64 of 255 in every colour channel.
    GpuImage expected = img;
    std::fill(expected.pixels.begin(), expected.pixels.end(), 0xFF404040u);
    EXPECT_EQ(GpuTest::mismatches(img, expected, GpuTest::kGlTolerance), 0);
}

TEST_F(GlTargetsTest, MultisampledSurfaceResolvesIntoATexture)
{
    u32 quality = 0;
    if (m_system->checkMultiSample(0, GpuFormat::A8R8G8B8, true, 4, quality) != GpuResult::Ok)
        KV_CANNOT_RUN() << "no 4-sample surfaces on this GL";
    std::unique_ptr<GpuSurface> msColour, msDepth;
    ASSERT_EQ(m_device->createRenderTargetSurface(10, 6, GpuFormat::A8R8G8B8, 4, 0, false, msColour), GpuResult::Ok);
    ASSERT_EQ(m_device->createDepthStencilSurface(10, 6, GpuFormat::D24X8, 4, 0, true, msDepth), GpuResult::Ok);
    std::unique_ptr<GpuTexture> resolved;
    ASSERT_EQ(m_device->createTexture(10, 6, 1, kGpuUsageRenderTarget, GpuFormat::A8R8G8B8, GpuPool::Default, resolved),
              GpuResult::Ok);
    // A multisampled surface is not read back directly.
    GpuImage img;
    EXPECT_NE(m_device->readBack(msColour.get(), img), GpuResult::Ok);

    ASSERT_EQ(m_device->setRenderTarget(0, msColour.get()), GpuResult::Ok);
    ASSERT_EQ(m_device->setDepthStencilSurface(msDepth.get()), GpuResult::Ok);
    ASSERT_TRUE(GpuTest::drawTrianglePairs(*m_device, GpuCull::None));
    ASSERT_EQ(m_device->stretchRect(msColour.get(), resolved->surfaceLevel(0), false), GpuResult::Ok);
    ASSERT_EQ(m_device->readBack(resolved->surfaceLevel(0), img), GpuResult::Ok);
    // Edges lie between pixel centres, so every pixel resolves to one colour.
    const auto expected = GpuTest::picture(GpuTest::cullCases()[0].expected);
    EXPECT_EQ(GpuTest::mismatches(img, expected, GpuTest::kGlTolerance), 0);
    // A copy between a colour and a depth surface is refused.
    EXPECT_NE(m_device->stretchRect(msDepth.get(), resolved->surfaceLevel(0), false), GpuResult::Ok);
    m_device->setRenderTarget(0, m_device->backBufferSurface(0));
    m_device->setDepthStencilSurface(m_device->depthStencilSurface());
}

} // namespace
} // namespace Qd
