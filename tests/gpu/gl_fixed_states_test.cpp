// The fixed-function states that stand for work other states can do, on the
// OpenGL device: each scene is drawn with the state and again the plain way
// (other states, or values worked out here), and the two pictures must agree
// within kGlTolerance. A check of a few pixels keeps both from agreeing on
// nothing. With KV_GPU_LOOK set to a folder, every picture is written there
// as NAME.ppm for a look.
#include "gl_test_fixture.h"
#include "gpu_test_support.h"
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace Qd {
namespace fixed_states {

using GpuTest::kGlTolerance;

constexpr u32 kSide = 16;

struct ScreenVertex {
    float x, y, z, rhw;
    u32 colour;
    float u, v;
};
constexpr u32 kScreenFvf = kGpuFvfXyzRhw | kGpuFvfDiffuse | kGpuFvfTex1;

void lookAt(const std::string& name, const GpuImage& img)
{
    const char* folder = std::getenv("KV_GPU_LOOK");
    if (!folder || !*folder)
        return;
    std::FILE* f = std::fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%u %u\n255\n", img.width, img.height);
    for (u32 p : img.pixels) {
        const unsigned char rgb[3] = {u8(p >> 16), u8(p >> 8), u8(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

class GlFixedStatesTest : public GpuTest::GlFixture {
protected:
    void SetUp() override { makeDevice(kSide, kSide); }

    void fresh()
    {
        GpuPresentParameters p = m_device->presentParameters();
        ASSERT_EQ(m_device->reset(p), GpuResult::Ok);
        m_device->setRenderState(GpuRs::Lighting, 0);
        m_device->setRenderState(GpuRs::CullMode, GpuCull::None);
    }
    void clear(u32 argb = 0xFF000000u)
    {
        ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil, argb, 1.0f, 0), GpuResult::Ok);
    }
    GpuImage image()
    {
        GpuImage img;
        EXPECT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
        return img;
    }

    // A pre-transformed quad over pixels [x0, x1) x [y0, y1), wound clockwise
    // or counter-clockwise on the screen, with texture coordinates u0..u1,
    // v0..v1 across it.
    bool quad(float x0, float x1, float y0, float y1, u32 colour, bool clockwise = true, float u0 = 0, float u1 = 1,
              float v0 = 0, float v1 = 1)
    {
        const ScreenVertex a{x0 - 0.5f, y0 - 0.5f, 0, 1, colour, u0, v0}, b{x1 - 0.5f, y0 - 0.5f, 0, 1, colour, u1, v0},
            c{x0 - 0.5f, y1 - 0.5f, 0, 1, colour, u0, v1}, d{x1 - 0.5f, y1 - 0.5f, 0, 1, colour, u1, v1};
        const ScreenVertex cw[6] = {a, b, c, b, d, c}, ccw[6] = {a, c, b, b, c, d};
        return m_device->setFvf(kScreenFvf) == GpuResult::Ok &&
               m_device->drawPrimitiveUp(GpuPrimitive::TriangleList, 2, clockwise ? cw : ccw,
                                         sizeof(ScreenVertex)) == GpuResult::Ok;
    }

    // The scene and its reference agree; both are written for a look.
    void expectSame(const std::string& name, const GpuImage& scene, const GpuImage& reference)
    {
        lookAt(name, scene);
        lookAt(name + "_reference", reference);
        EXPECT_EQ(GpuTest::mismatches(scene, reference, kGlTolerance), 0) << name;
    }

    std::unique_ptr<GpuTexture> texture(u32 w, u32 h, GpuFormat format, const std::function<u32(u32, u32)>& texel)
    {
        std::unique_ptr<GpuTexture> t;
        EXPECT_EQ(m_device->createTexture(w, h, 1, 0, format, GpuPool::Managed, t), GpuResult::Ok);
        GpuLockedRect r;
        if (!t || t->lockRect(0, r, 0) != GpuResult::Ok)
            return t;
        const u32 bytes = gpuFormatBytes(format);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                const u32 v = texel(x, y);
                std::memcpy(static_cast<u8*>(r.bits) + size_t(y) * u32(r.pitch) + size_t(x) * bytes, &v, bytes);
            }
        t->unlockRect(0);
        return t;
    }
};

// Stencil values 3, 4 and 255 as red, green and white; the rest stays black.
void showStencil(GpuDevice& d, const std::function<bool(u32)>& fill)
{
    d.setRenderState(GpuRs::TwoSidedStencilMode, 0);
    d.setRenderState(GpuRs::CullMode, GpuCull::None);
    d.setRenderState(GpuRs::ColorWriteEnable, 0xF);
    d.setRenderState(GpuRs::StencilFunc, GpuCmp::Equal);
    d.setRenderState(GpuRs::StencilPass, GpuStencilOp::Keep);
    d.setRenderState(GpuRs::StencilFail, GpuStencilOp::Keep);
    const std::pair<u32, u32> shown[] = {{3, GpuTest::kRed}, {4, GpuTest::kGreen}, {255, GpuTest::kWhite}};
    for (const auto& [value, colour] : shown) {
        d.setRenderState(GpuRs::StencilRef, value);
        fill(colour);
    }
}

TEST_F(GlFixedStatesTest, TwoSidedStencilIsTwoOneSidedPasses)
{
    // Clockwise triangles replace with 3; counter-clockwise ones increment
    // where they find 3 and decrement (wrapping) elsewhere.
    struct Ops {
        u32 func, fail, pass;
    };
    const Ops cw{GpuCmp::Always, GpuStencilOp::Keep, GpuStencilOp::Replace};
    const Ops ccw{GpuCmp::Equal, GpuStencilOp::Decr, GpuStencilOp::Incr};
    const auto plain = [&](const Ops& o) {
        m_device->setRenderState(GpuRs::StencilFunc, o.func);
        m_device->setRenderState(GpuRs::StencilFail, o.fail);
        m_device->setRenderState(GpuRs::StencilPass, o.pass);
    };
    const auto begin = [&] {
        fresh();
        clear();
        m_device->setRenderState(GpuRs::StencilEnable, 1);
        m_device->setRenderState(GpuRs::StencilRef, 3);
        m_device->setRenderState(GpuRs::ColorWriteEnable, 0);
    };
    // The clockwise quad over columns 0..9, the counter-clockwise one over 6..15.
    const auto cwQuad = [&] { return quad(0, 10, 0, 16, 0xFFFFFFFFu, true); };
    const auto ccwQuad = [&] { return quad(6, 16, 2, 14, 0xFFFFFFFFu, false); };
    const auto show = [&] { showStencil(*m_device, [&](u32 c) { return quad(0, 16, 0, 16, c); }); };
    struct Case {
        const char* name;
        u32 cull;
        u32 atLeft, atMiddle, atRight; // pixels (2, 8), (8, 8), (13, 8)
    };
    const Case cases[] = {
        {"two_sided_stencil_no_cull", GpuCull::None, GpuTest::kRed, GpuTest::kGreen, GpuTest::kWhite},
        {"two_sided_stencil_cull_ccw", GpuCull::Ccw, GpuTest::kRed, GpuTest::kRed, 0xFF000000u},
        {"two_sided_stencil_cull_cw", GpuCull::Cw, 0xFF000000u, GpuTest::kWhite, GpuTest::kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        m_device->setRenderState(GpuRs::CullMode, c.cull);
        ASSERT_EQ(m_device->setRenderState(GpuRs::TwoSidedStencilMode, 1), GpuResult::Ok);
        plain(cw);
        m_device->setRenderState(GpuRs::CcwStencilFunc, ccw.func);
        m_device->setRenderState(GpuRs::CcwStencilFail, ccw.fail);
        m_device->setRenderState(GpuRs::CcwStencilPass, ccw.pass);
        ASSERT_TRUE(cwQuad());
        ASSERT_TRUE(ccwQuad());
        show();
        const GpuImage scene = image();

        // The same with one-sided stencil: each winding in a pass of its own
        // that culls the other, as the scene's cull mode allows.
        begin();
        if (c.cull != GpuCull::Cw) {
            m_device->setRenderState(GpuRs::CullMode, GpuCull::Ccw);
            plain(cw);
            ASSERT_TRUE(cwQuad());
            ASSERT_TRUE(ccwQuad());
        }
        if (c.cull != GpuCull::Ccw) {
            m_device->setRenderState(GpuRs::CullMode, GpuCull::Cw);
            plain(ccw);
            ASSERT_TRUE(cwQuad());
            ASSERT_TRUE(ccwQuad());
        }
        show();
        const GpuImage reference = image();
        expectSame(c.name, scene, reference);
        EXPECT_EQ(scene.at(2, 8), c.atLeft);
        EXPECT_EQ(scene.at(8, 8), c.atMiddle);
        EXPECT_EQ(scene.at(13, 8), c.atRight);
    }
}

} // namespace fixed_states
} // namespace Qd
