/*
 * Drives the OpenGL graphics device through clears, draws, textures, render targets and resets,
 * and judges the results mainly by the pixels it reads back. A fixture opens a 10 x 6 window with
 * a GL context and builds a system and a device on it for each test, so states set on one device
 * do not reach the next test. The picture tests follow one path: set states, draw, copy the target
 * into a GpuImage, and count the pixels that stray from a picture spelled as rows of letters. The
 * GL counters and the draw probe are reached through free functions instead of the device, so
 * tests compare counter differences and take the probe off again.
 */
#include "gpu_test_support.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"
#include "tests/support/needs.h"
#include <gtest/gtest.h>
#include <cstring>

namespace Qd {
namespace {

// Images drawn on Mesa must match the expected pictures within one step per
// channel; no pixel may differ by more.
constexpr int kTolerance = 1;

// Owns the three objects in the order they depend on each other: the window carries the GL
// context, the system makes the device, and the device draws into the window. The size 10 x 6 is
// repeated in the expected pictures, so changing it means changing those rows and the quad corners
// too.
class GlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window must come first, as the device is created on its context. The back buffer
        // gets the same 10 x 6 size, so one letter in a picture stands for one pixel.
        m_window = kvtest::openGlWindow("gpu tests", 10, 6);
        if (!m_window || !m_window->hasGlContext())
            KV_GL_FAILED() << osWindowLastError();
        m_system = gpuCreateGlSystem();
        GpuPresentParameters p;
        p.backBufferWidth = 10;
        p.backBufferHeight = 6;
        p.window = m_window.get();
        if (m_system->createDevice(0, true, p, m_device) != GpuResult::Ok)
            KV_GL_FAILED();
    }
    // Runs opposite to the set-up: the device goes while the system and the window with its GL
    // context still exist. Releasing the window first would take away the context the device draws
    // with.
    void TearDown() override
    {
        m_device.reset();
        m_system.reset();
        m_window.reset();
    }

    // Declared in creation order, because C++ destroys members in reverse. If the fixture goes
    // away without the explicit resets, the device is still destroyed before the window.
    std::unique_ptr<OsWindow> m_window;
    std::unique_ptr<GpuSystem> m_system;
    std::unique_ptr<GpuDevice> m_device;
};

// GL counts rows from the bottom, while the viewport and the read-back image here count from the
// top. Red goes only into rows 0 and 1, so a missing flip would show it in rows 4 and 5.
TEST_F(GlDeviceTest, ClearReadsBackTopRowFirst)
{
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    ASSERT_EQ(m_device->setViewport({0, 0, 10, 2, 0, 1}), GpuResult::Ok);
    // A clear is held to the viewport, so this one leaves the blue of rows 2 to 5 standing. Those
    // rows are the dots of the picture.
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kRed, 1.0f, 0), GpuResult::Ok);
    GpuImage img;
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    auto expected = GpuTest::picture({"rrrrrrrrrr", "rrrrrrrrrr", "..........", "..........", "..........", ".........."});
    EXPECT_EQ(GpuTest::mismatches(img, expected, kTolerance), 0);
}

// Each case brings its own cull mode and the picture that mode must leave. The trace names the
// case when a comparison fails, as the loop reports from the same lines for all of them.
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

// The measurement probe sees each draw with its triangles and decides how
// often the call is sent: once draws the picture as without a probe, never
// leaves the target as it was; the counters count the draw either way.
TEST_F(GlDeviceTest, TheDrawProbeSeesEachDrawAndSendsItAsOftenAsItIssues)
{
    // The device calls back through a plain function pointer, so the function is static and finds
    // its counts through the user pointer. It issues the draw as many times as sends says; with 0
    // the loop body is skipped and nothing reaches GL.
    struct Probe {
        int sends = 0, calls = 0;
        u32 triangles = 0;
        static void see(void* user, const GpuGlDrawCall& draw)
        {
            auto* p = static_cast<Probe*>(user);
            ++p->calls;
            p->triangles += draw.triangles;
            for (int i = 0; i < p->sends; ++i)
                draw.issue();
        }
    };
    const GpuTest::CullCase none = GpuTest::cullCases().front();
    const std::vector<std::string> clear(6, "..........");
    // The order matters: the round that sends once leaves triangles on the target, and the round
    // that sends nothing must still show plain background. So the picture depends on
    // drawTrianglePairs clearing the target itself.
    for (int sends : {1, 0}) {
        SCOPED_TRACE(sends);
        Probe probe;
        probe.sends = sends;
        // The counters outlive a single draw, so the count before it is kept and only the
        // difference is checked.
        const u64 draws = gpuGlCounters().draws;
        gpuGlSetDrawProbe(&Probe::see, &probe);
        const bool drawn = GpuTest::drawTrianglePairs(*m_device, none.cull);
        // Taken off before any assertion can return from the test, because the probe is a local of
        // this loop. Left in place, the device would call back into an object that is gone.
        gpuGlSetDrawProbe(nullptr, nullptr);
        ASSERT_TRUE(drawn);
        // The pairs go out in a single draw of four triangles, so one call is expected whatever
        // sends is. The draw counter likewise rises by one even when the probe issues nothing.
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(probe.triangles, 4u);
        EXPECT_EQ(gpuGlCounters().draws, draws + 1);
        GpuImage img;
        ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
        EXPECT_EQ(GpuTest::mismatches(img, GpuTest::picture(sends ? none.expected : clear), kTolerance), 0);
    }
}

TEST_F(GlDeviceTest, ResetResizesTheBackBufferAndRestoresDefaults)
{
    // Moves the cull mode off its default, so that finding Ccw after the reset proves the states
    // were put back and not merely left alone.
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
    // Pixel (15, 7) is the last one of the 16 x 8 buffer and lies outside the old 10 x 6 area. It
    // turns green only if both the storage and the viewport have grown.
    EXPECT_EQ(img.at(15, 7), GpuTest::kGreen);
    EXPECT_EQ(m_device->present(), GpuResult::Ok);
}

// One green texel is stretched over the whole target with white vertices. The default first stage
// multiplies texel and vertex colour, and white leaves the texel as it is, so both far corners
// must read green. The blue clear shows up where the quad misses.
TEST_F(GlDeviceTest, TextureUploadAndModulate)
{
    std::unique_ptr<GpuTexture> t;
    ASSERT_EQ(m_device->createTexture(1, 1, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, t), GpuResult::Ok);
    GpuLockedRect r;
    ASSERT_EQ(t->lockRect(0, r, 0), GpuResult::Ok);
    *static_cast<u32*>(r.bits) = 0xFF00FF00u;
    ASSERT_EQ(t->unlockRect(0), GpuResult::Ok);
    // The member order is the layout the vertex format below names: position with rhw, diffuse
    // colour, one coordinate pair. Pixel centres lie on whole numbers, so the corners at -0.5 and
    // 9.5 enclose exactly columns 0 to 9.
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
    // Kept so that the back buffer can be made the target again after the texture.
    GpuSurface* back = m_device->backBufferSurface(0);
    ASSERT_EQ(m_device->setRenderTarget(0, target->surfaceLevel(0)), GpuResult::Ok);
    // Setting a target also sets the viewport to its full size. The green clear that follows
    // relies on this to fill all 4 x 4 pixels.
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
    // The viewport was last 4 x 2 inside the texture. This clear and the quad reach all 10 x 6
    // pixels only because the change of target opened the viewport again.
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    // Carries no colour, so the default multiply must take white for the missing diffuse value, or
    // the sampled rows would not keep their red and green.
    struct V {
        float x, y, z, rhw;
        float u, v;
    } quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {9.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 5.5f, 0, 1, 0, 1}, {9.5f, 5.5f, 0, 1, 1, 1}};
    m_device->setTexture(0, target.get());
    m_device->setFvf(kGpuFvfXyzRhw | kGpuFvfTex1);
    ASSERT_EQ(m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, quad, sizeof(V)), GpuResult::Ok);
    m_device->setTexture(0, nullptr);
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    // Six screen rows share four texel rows. Row 2 samples at 2.5 / 6 x 4 = 1.67, in texel row 1,
    // which is red; row 3 samples at 2.33, in texel row 2, which is green. The sharp edge also
    // needs the default point filter.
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
    // A driver may ignore the request. Zero was read after the immediate reset, so zero again here
    // means the interval did not take, and the test reports that it cannot run.
    if (osGlSwapInterval() == 0)
        KV_CANNOT_RUN() << "the driver keeps no swap interval";
    EXPECT_EQ(osGlSwapInterval(), 1);
}

TEST_F(GlDeviceTest, TheAdapterListsTheModesTheModeCheckAccepts)
{
    std::vector<OsDisplayMode> modes;
    osDisplayModes(modes);
    ASSERT_FALSE(modes.empty());
    ASSERT_EQ(m_system->adapterModeCount(0, GpuFormat::X8R8G8B8), modes.size());
    // The adapter must list the modes in the same order as the window layer, since they are
    // compared index by index.
    for (u32 i = 0; i < modes.size(); ++i) {
        GpuDisplayMode m;
        ASSERT_EQ(m_system->enumAdapterMode(0, GpuFormat::X8R8G8B8, i, m), GpuResult::Ok);
        EXPECT_EQ(m.width, u32(modes[i].width));
        EXPECT_EQ(m.height, u32(modes[i].height));
        EXPECT_TRUE(osDisplayModeSupported(int(m.width), int(m.height)));
    }
    // An index equal to the count is one past the last mode and must be refused; callers may list
    // modes until the first failure.
    GpuDisplayMode m;
    EXPECT_NE(m_system->enumAdapterMode(0, GpuFormat::X8R8G8B8, u32(modes.size()), m), GpuResult::Ok);
}

// A quad over columns x0..x1 of the 10 x 6 target in one colour, as a
// vertex buffer of its own.
std::unique_ptr<GpuVertexBuffer> columnQuad(GpuDevice& d, float x0, float x1, u32 colour)
{
    // The corners run top left, top right, bottom left, bottom right. For columns 5 to 10 the x
    // values are 4.5 and 9.5, which cover pixels 5 to 9, so two neighbouring quads meet without a
    // gap or an overlap.
    const GpuTest::TVertex v[4] = {{x0 - 0.5f, -0.5f, 0, 1, colour}, {x1 - 0.5f, -0.5f, 0, 1, colour},
                                   {x0 - 0.5f, 5.5f, 0, 1, colour}, {x1 - 0.5f, 5.5f, 0, 1, colour}};
    std::unique_ptr<GpuVertexBuffer> b;
    void* bits = nullptr;
    // Any failed step gives null, and the half-made buffer is freed on return. Callers have to
    // check the pointer before they draw.
    if (d.createVertexBuffer(sizeof v, 0, kGpuFvfXyzRhw | kGpuFvfDiffuse, GpuPool::Managed, b) != GpuResult::Ok ||
        b->lock(0, 0, bits, 0) != GpuResult::Ok || !bits)
        return nullptr;
    std::memcpy(bits, v, sizeof v);
    b->unlock();
    return b;
}

TEST_F(GlDeviceTest, EachMeshKeepsItsVertexArrayAndAReusedBufferNameIsNotMistaken)
{
    std::unique_ptr<GpuIndexBuffer> ib;
    // Twelve bytes hold the six 16-bit indices of two triangles, 0 1 2 and 2 1 3, which share the
    // edge from corner 1 to corner 2.
    ASSERT_EQ(m_device->createIndexBuffer(12, 0, GpuFormat::Index16, GpuPool::Managed, ib), GpuResult::Ok);
    void* bits = nullptr;
    ASSERT_EQ(ib->lock(0, 0, bits, 0), GpuResult::Ok);
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(bits, indices, sizeof indices);
    ib->unlock();
    std::unique_ptr<GpuVertexBuffer> left = columnQuad(*m_device, 0, 5, GpuTest::kRed);
    std::unique_ptr<GpuVertexBuffer> right = columnQuad(*m_device, 5, 10, GpuTest::kGreen);
    ASSERT_TRUE(left && right);
    m_device->setRenderState(GpuRs::CullMode, GpuCull::None);
    m_device->setFvf(kGpuFvfXyzRhw | kGpuFvfDiffuse);
    m_device->setIndices(ib.get());
    // Sets the stream source before each draw, so alternating between meshes makes the device
    // switch its vertex array every time. The index buffer and the vertex format stay as set
    // above.
    auto draw = [&](GpuVertexBuffer* b) {
        m_device->setStreamSource(0, b, 0, sizeof(GpuTest::TVertex));
        return m_device->drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, 4, 0, 2);
    };
    ASSERT_EQ(m_device->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    // The first round sets each mesh's pointers up; later rounds only bind.
    u64 first = 0, later = 0;
    // Round 0 fills first; rounds 1 and 2 both write later, so the value checked is that of the
    // last round.
    for (int round = 0; round < 3; ++round) {
        const u64 before = gpuGlCallCount();
        ASSERT_EQ(draw(left.get()), GpuResult::Ok);
        ASSERT_EQ(draw(right.get()), GpuResult::Ok);
        (round == 0 ? first : later) = gpuGlCallCount() - before;
    }
    // Two draws, two vertex array binds.
    EXPECT_EQ(later, 4u);
    EXPECT_GT(first, later);
    GpuImage img;
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    const std::vector<std::string> halves(6, "rrrrrggggg");
    EXPECT_EQ(GpuTest::mismatches(img, GpuTest::picture(halves), kTolerance), 0);
    // GL hands a freed name out again: the new buffer draws its own vertices.
    right.reset();
    // Created straight after the green buffer is freed, so GL may give it the same name. A vertex
    // array looked up by that name alone could be taken for the old mesh.
    std::unique_ptr<GpuVertexBuffer> white = columnQuad(*m_device, 5, 10, GpuTest::kWhite);
    ASSERT_TRUE(white);
    ASSERT_EQ(draw(white.get()), GpuResult::Ok);
    // Drawn once more to show that the new buffer has not disturbed the vertex array of the mesh
    // that stayed.
    ASSERT_EQ(draw(left.get()), GpuResult::Ok);
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    const std::vector<std::string> whiteRight(6, "rrrrrwwwww");
    EXPECT_EQ(GpuTest::mismatches(img, GpuTest::picture(whiteRight), kTolerance), 0);
}

TEST_F(GlDeviceTest, ARewrittenTextureShowsItsNewTexelsAndCountsAnUpload)
{
    std::unique_ptr<GpuTexture> t;
    ASSERT_EQ(m_device->createTexture(2, 1, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, t), GpuResult::Ok);
    struct V {
        float x, y, z, rhw;
        u32 c;
        float u, v;
    } quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0}, {9.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                 {-0.5f, 5.5f, 0, 1, 0xFFFFFFFFu, 0, 1}, {9.5f, 5.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
    // Bound once for both rounds: the second write must show without the texture being set again.
    m_device->setTexture(0, t.get());
    m_device->setFvf(kGpuFvfXyzRhw | kGpuFvfDiffuse | kGpuFvfTex1);
    // Both texels change between the rounds. Each covers five columns: column 4 samples at u 0.45,
    // in texel 0, and column 5 at 0.55, in texel 1.
    const u32 texels[2][2] = {{GpuTest::kRed, GpuTest::kGreen}, {GpuTest::kGreen, GpuTest::kWhite}};
    const char* rows[2] = {"rrrrrggggg", "gggggwwwww"};
    for (int i = 0; i < 2; ++i) {
        GpuLockedRect r;
        ASSERT_EQ(t->lockRect(0, r, 0), GpuResult::Ok);
        std::memcpy(r.bits, texels[i], sizeof texels[i]);
        // Read between lock and unlock, so the difference shows that the upload happens in the
        // unlock, once, and before any draw asks for the texture.
        const u64 uploads = gpuGlCounters().uploads;
        ASSERT_EQ(t->unlockRect(0), GpuResult::Ok);
        EXPECT_EQ(gpuGlCounters().uploads, uploads + 1);
        ASSERT_EQ(m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, quad, sizeof(V)), GpuResult::Ok);
        GpuImage img;
        ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
        EXPECT_EQ(GpuTest::mismatches(img, GpuTest::picture(std::vector<std::string>(6, rows[i])), kTolerance), 0) << i;
    }
}

TEST_F(GlDeviceTest, FailedCreatesLeaveNull)
{
    std::unique_ptr<GpuTexture> t;
    // A width of zero must fail and leave the pointer null, so that a caller can test either the
    // result or the pointer.
    EXPECT_NE(m_device->createTexture(0, 4, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, t), GpuResult::Ok);
    EXPECT_EQ(t, nullptr);
    std::unique_ptr<GpuIndexBuffer> b;
    // D16 is a depth format and no index format; an index buffer is made of 16-bit or 32-bit
    // indices.
    EXPECT_NE(m_device->createIndexBuffer(16, 0, GpuFormat::D16, GpuPool::Default, b), GpuResult::Ok);
    EXPECT_EQ(b, nullptr);
    // A render target lives in the default pool only.
    EXPECT_NE(m_device->createTexture(4, 4, 1, kGpuUsageRenderTarget, GpuFormat::A8R8G8B8, GpuPool::Managed, t), GpuResult::Ok);
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(m_device->setRenderTarget(0, nullptr), GpuResult::Ok);
}

} // namespace
} // namespace Qd
