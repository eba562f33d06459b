// The fixed-function states on the OpenGL device, drawn on Mesa and read
// back: every channel of every pixel must match the expected value within
// kGlTolerance (one step of 255).
#include "gl_test_fixture.h"
#include "gpu_test_support.h"
#include <functional>

namespace Qd {
namespace {

using GpuTest::kGlTolerance;

// The side of the square target in pixels. The picture() strings and the column ranges passed to
// drawScreenQuad are written for 4 and must change with it.
constexpr u32 kSize = 4;

// One vertex as kLitFvf describes it: position, normal, then diffuse colour. The fields must keep
// this order without padding, because sizeof(LitVertex) is passed as the stride.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    u32 colour;
};
constexpr u32 kLitFvf = kGpuFvfXyz | kGpuFvfNormal | kGpuFvfDiffuse;

// Laid out to match kScreenFvf. The tests pass 1 for rhw, so x and y are used directly as pixel
// positions.
struct ScreenVertex {
    float x, y, z, rhw;
    u32 colour;
    float u, v;
};
constexpr u32 kScreenFvf = kGpuFvfXyzRhw | kGpuFvfDiffuse | kGpuFvfTex1;

GpuColourValue rgba(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }

// Returns the largest difference among the four bytes, alpha included, so one tolerance covers the
// whole pixel: 0xFF804020 against 0xFF7F4022 gives 2. The casts to int keep the subtraction
// signed; in u32 a negative difference would wrap.
int channelDiff(u32 a, u32 b)
{
    int worst = 0;
    for (int s = 0; s < 32; s += 8)
        worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

class GlFixedTest : public GpuTest::GlFixture {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts on its own device. Only
    // the table-driven tests, which run many cases on one device, need fresh().
    void SetUp() override { makeDevice(kSize, kSize); }

    // Back to the defaults of a fresh device.
    void fresh()
    {
        GpuPresentParameters p = m_device->presentParameters();
        ASSERT_EQ(m_device->reset(p), GpuResult::Ok);
    }

    // A quad over the whole target in clip space (identity transforms),
    // facing the viewer along the normal given.
    bool drawLitQuad(u32 colour, float z = 0.5f, float nx = 0, float ny = 0, float nz = -1)
    {
        // Strip order is top left, top right, bottom left, bottom right, which makes the first
        // triangle clockwise on screen. The lit tests leave the cull mode at its default, so
        // changing this order could cull the quad.
        const LitVertex v[4] = {{-1, 1, z, nx, ny, nz, colour},
                                {1, 1, z, nx, ny, nz, colour},
                                {-1, -1, z, nx, ny, nz, colour},
                                {1, -1, z, nx, ny, nz, colour}};
        return m_device->setFvf(kLitFvf) == GpuResult::Ok &&
               m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, v, sizeof(LitVertex)) == GpuResult::Ok;
    }

    // A pre-transformed quad over the pixels [x0, x1) x [0, size) at depth z.
    bool drawScreenQuad(u32 colour, float z = 0.0f, float x0 = 0, float x1 = float(kSize))
    {
        // Pixel centres lie at whole coordinates here, so the edges are moved back by half a pixel
        // to fall between centres. With x0 = 0 and x1 = 2 the quad runs from -0.5 to 1.5 and
        // covers columns 0 and 1 exactly.
        const float a = x0 - 0.5f, b = x1 - 0.5f, top = -0.5f, bottom = float(kSize) - 0.5f;
        const ScreenVertex v[4] = {{a, top, z, 1, colour, 0, 0},
                                   {b, top, z, 1, colour, 1, 0},
                                   {a, bottom, z, 1, colour, 0, 1},
                                   {b, bottom, z, 1, colour, 1, 1}};
        return m_device->setFvf(kScreenFvf) == GpuResult::Ok &&
               m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, v, sizeof(ScreenVertex)) == GpuResult::Ok;
    }

    GpuImage image()
    {
        GpuImage img;
        // EXPECT is used because GoogleTest's ASSERT macros work only in functions returning void.
        // After a failed read-back the image is still returned, and expectAll then checks its size
        // before indexing it.
        EXPECT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
        return img;
    }

    // Every pixel within the tolerance of one value.
    void expectAll(u32 want)
    {
        const GpuImage img = image();
        ASSERT_EQ(img.pixels.size(), size_t(kSize) * kSize);
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x)
                EXPECT_LE(channelDiff(img.at(x, y), want), kGlTolerance)
                    << std::hex << "pixel " << x << "," << y << " is " << img.at(x, y) << ", expected " << want;
    }

    // Makes a texture of a single texel, so the texture coordinates have no effect on what a stage
    // reads. The caller owns the result and must keep it alive while it is bound; it may be null
    // if creation failed.
    std::unique_ptr<GpuTexture> texture(u32 argb)
    {
        std::unique_ptr<GpuTexture> t;
        EXPECT_EQ(m_device->createTexture(1, 1, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, t), GpuResult::Ok);
        GpuLockedRect r;
        if (t && t->lockRect(0, r, 0) == GpuResult::Ok) {
            *static_cast<u32*>(r.bits) = argb;
            t->unlockRect(0);
        }
        return t;
    }

    // Resets colour, depth to 1 and stencil to 0 together. The default is opaque blue, so pixels
    // that no draw reached stand out from the red, green and black results.
    void clear(u32 argb = 0xFF0000FFu)
    {
        ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil, argb, 1.0f, 0),
                  GpuResult::Ok);
    }
};

// No light is set and the ambient is left at its default, so the lit quad has nothing to reflect.
// Both quads lie at depth 0.5, so the second one shows only because equal depths pass the default
// depth test.
TEST_F(GlFixedTest, LightingIsOnByDefaultSoUnlitGeometryIsBlack)
{
    clear();
    ASSERT_TRUE(drawLitQuad(0xFF40C080u));
    expectAll(0xFF000000u);
    m_device->setRenderState(GpuRs::Lighting, 0);
    ASSERT_TRUE(drawLitQuad(0xFF40C080u));
    expectAll(0xFF40C080u);
}

// One row of the lighting table. setup runs on a freshly reset and cleared device just before the
// quad is drawn, and name labels any failure.
struct LightCase {
    const char* name;
    std::function<void(GpuDevice&)> setup;
    // Becomes the normal (0, 0, -normalLength), so 2 gives a normal twice unit length that still
    // faces the viewer.
    u32 normalLength; // 1, or 2 for an unnormalised normal
    u32 expected;
};

TEST_F(GlFixedTest, DirectionalLightsAndTheMaterial)
{
    // The direction is the way the light travels: (0, 0, 1) goes into the screen and meets the
    // normal (0, 0, -1) head on. The light's type is left at its default, which these cases rely
    // on being directional.
    const auto white = [](GpuDevice& d, u32 index, float dx, float dy, float dz) {
        GpuLight l;
        l.diffuse = rgba(1, 1, 1);
        l.direction[0] = dx, l.direction[1] = dy, l.direction[2] = dz;
        d.setLight(index, l);
        d.lightEnable(index, true);
    };
    // Turns ColorVertex off so that the material's colours count rather than the vertex colour
    // 0xFF40C080. A case that wants the vertex colour must switch it on again after this call.
    const auto material = [](GpuDevice& d, GpuColourValue diffuse, GpuColourValue ambient = {},
                             GpuColourValue emissive = {}) {
        GpuMaterial m;
        m.diffuse = diffuse;
        m.ambient = ambient;
        m.emissive = emissive;
        d.setMaterial(m);
        d.setRenderState(GpuRs::ColorVertex, 0);
    };
    // The setups capture the helper lambdas by reference, so the table must not outlive this
    // function.
    const LightCase cases[] = {
        {"head-on light times the material",
         [&](GpuDevice& d) {
             white(d, 0, 0, 0, 1);
             // The light contributes exactly 1, so the material shows unchanged: 0.5 * 255 = 127.5
             // and 0.25 * 255 = 63.75, expected as 0x80 and 0x40. The tolerance absorbs either
             // rounding of the half.
             material(d, rgba(1, 0.5f, 0.25f));
         },
         1, 0xFFFF8040u},
        {"light at sixty degrees",
         [&](GpuDevice& d) {
             // The direction has unit length and its dot product with the reversed normal is 0.5,
             // the cosine of sixty degrees, hence 0x80 in each colour channel.
             white(d, 0, 0, -0.8660254f, 0.5f);
             material(d, rgba(1, 1, 1));
         },
         1, 0xFF808080u},
        {"light from behind",
         [&](GpuDevice& d) {
             // The dot product is -1 and must be clamped to 0. Alpha stays 0xFF because it comes
             // from the material's diffuse alpha, not from the light.
             white(d, 0, 0, 0, -1);
             material(d, rgba(1, 1, 1));
         },
         1, 0xFF000000u},
        {"global and light ambient, emissive",
         [&](GpuDevice& d) {
             // Both ambients are summed before the material applies: (0.25 + 0x40 / 255) * 1 is
             // about 0.5, or 0x80 in red. Blue is the emissive 0.5 alone, and the black diffuse
             // removes any directional share.
             GpuLight l;
             l.ambient = rgba(0.25f, 0.25f, 0.25f);
             d.setLight(2, l);
             d.lightEnable(2, true);
             d.setRenderState(GpuRs::Ambient, 0xFF404040u);
             material(d, rgba(0, 0, 0), rgba(1, 0, 0), rgba(0, 0, 0.5f));
         },
         1, 0xFF800080u},
        {"a disabled light adds nothing",
         [&](GpuDevice& d) {
             white(d, 0, 0, 0, 1);
             d.lightEnable(0, false);
             material(d, rgba(1, 1, 1));
         },
         1, 0xFF000000u},
        {"two lights add and saturate",
         [&](GpuDevice& d) {
             white(d, 0, 0, 0, 1);
             // The lights sum to 1.5, giving 0.75, 1.5 and 0.375 after the material, so only green
             // saturates: 0xBF, 0xFF, 0x60. Clamping the sum before the multiplication would give
             // 0x80, 0xFF, 0x40 instead. Index 5 also shows that enabled lights need not be
             // adjacent.
             white(d, 5, 0, -0.8660254f, 0.5f);
             material(d, rgba(0.5f, 1, 0.25f));
         },
         1, 0xFFBFFF60u},
        {"the vertex colour as the diffuse colour",
         [&](GpuDevice& d) {
             white(d, 0, 0, 0, 1);
             material(d, rgba(1, 1, 1));
             d.setRenderState(GpuRs::ColorVertex, 1);
         },
         1, 0xFF40C080u},
        {"specular added after the stages",
         [&](GpuDevice& d) {
             // Called for its lightEnable; the setLight below replaces the light's values and
             // leaves it enabled.
             white(d, 0, 0, 0, 1);
             GpuLight l;
             l.diffuse = rgba(1, 1, 1);
             l.specular = rgba(1, 1, 1);
             l.direction[2] = 1;
             d.setLight(0, l);
             GpuMaterial m;
             m.diffuse = rgba(1, 0, 0);
             m.specular = rgba(0, 0, 1);
             m.power = 4;
             d.setMaterial(m);
             d.setRenderState(GpuRs::ColorVertex, 0);
             d.setRenderState(GpuRs::SpecularEnable, 1);
             // With the viewer straight ahead, the half vector equals the normal at every pixel,
             // so the specular factor is 1 to the power 4, which is 1. Full blue is then added to
             // the red diffuse over the whole quad.
             d.setRenderState(GpuRs::LocalViewer, 0); // the half vector is the light's own
         },
         1, 0xFFFF00FFu},
        {"unnormalised normals scale the light",
         [&](GpuDevice& d) {
             // The normal of length 2 doubles the dot product: 2 * 0.25 = 0.5, or 0x80. The next
             // case differs only in NormalizeNormals, which brings the factor back to 1 and the
             // result to 0x40.
             white(d, 0, 0, 0, 1);
             material(d, rgba(0.25f, 0.25f, 0.25f));
         },
         2, 0xFF808080u},
        {"normalised normals",
         [&](GpuDevice& d) {
             white(d, 0, 0, 0, 1);
             material(d, rgba(0.25f, 0.25f, 0.25f));
             d.setRenderState(GpuRs::NormalizeNormals, 1);
         },
         2, 0xFF404040u},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, lights enabled by earlier cases, such as 2 and 5, would still add to
        // later ones. The setup must come after it or its states would be lost.
        fresh();
        clear();
        c.setup(*m_device);
        ASSERT_TRUE(drawLitQuad(0xFF40C080u, 0.5f, 0, 0, -float(c.normalLength)));
        expectAll(c.expected);
    }
}

TEST_F(GlFixedTest, TheViewportDepthRangeMapsDepth)
{
    clear();
    m_device->setRenderState(GpuRs::Lighting, 0);
    // Less makes the two ranges distinguishable. If the viewport also squeezed pre-transformed
    // depth to 0.5, the green quad would tie with the red one and fail, whereas a test that admits
    // equality would let it through.
    m_device->setRenderState(GpuRs::ZFunc, GpuCmp::Less);
    GpuViewport v = m_device->viewport();
    // An empty range sends every transformed depth to 0.5, whatever z the vertices carry.
    v.minZ = v.maxZ = 0.5f;
    ASSERT_EQ(m_device->setViewport(v), GpuResult::Ok);
    ASSERT_TRUE(drawLitQuad(0xFFFF0000u, 0.0f)); // depth 0 lands at 0.5
    // Pre-transformed depth is final: 0.4 passes, 0.6 does not.
    ASSERT_TRUE(drawScreenQuad(0xFF00FF00u, 0.4f, 0, 2));
    ASSERT_TRUE(drawScreenQuad(0xFFFFFFFFu, 0.6f, 2, 4));
    const GpuImage img = image();
    EXPECT_EQ(GpuTest::mismatches(img, GpuTest::picture({"ggrr", "ggrr", "ggrr", "ggrr"}), kGlTolerance), 0);
}

TEST_F(GlFixedTest, StencilMarksAndMasks)
{
    clear();
    m_device->setRenderState(GpuRs::StencilEnable, 1);
    m_device->setRenderState(GpuRs::StencilFunc, GpuCmp::Always);
    m_device->setRenderState(GpuRs::StencilPass, GpuStencilOp::Replace);
    m_device->setRenderState(GpuRs::StencilRef, 1);
    // The marking draw must change the stencil only; column 0 stays blue until the last quad fills
    // it.
    m_device->setRenderState(GpuRs::ColorWriteEnable, 0);
    ASSERT_TRUE(drawScreenQuad(0xFFFFFFFFu, 0.0f, 0, 1)); // marks column 0 only
    m_device->setRenderState(GpuRs::ColorWriteEnable, 0xF);
    // The reference is still 1, so this passes where the stencil is 0 and paints columns 1 to 3
    // red.
    m_device->setRenderState(GpuRs::StencilFunc, GpuCmp::NotEqual);
    m_device->setRenderState(GpuRs::StencilPass, GpuStencilOp::Keep);
    ASSERT_TRUE(drawScreenQuad(0xFFFF0000u));
    // A write mask of zero keeps the marks.
    m_device->setRenderState(GpuRs::StencilFunc, GpuCmp::Always);
    m_device->setRenderState(GpuRs::StencilPass, GpuStencilOp::Zero);
    m_device->setRenderState(GpuRs::StencilWriteMask, 0);
    m_device->setRenderState(GpuRs::ColorWriteEnable, 0);
    ASSERT_TRUE(drawScreenQuad(0xFFFFFFFFu));
    m_device->setRenderState(GpuRs::ColorWriteEnable, 0xF);
    // Only column 0 still holds 1 and turns green. Had the masked draw zeroed the marks, no pixel
    // would match and column 0 would remain blue.
    m_device->setRenderState(GpuRs::StencilFunc, GpuCmp::Equal);
    ASSERT_TRUE(drawScreenQuad(0xFF00FF00u));
    EXPECT_EQ(GpuTest::mismatches(image(), GpuTest::picture({"grrr", "grrr", "grrr", "grrr"}), kGlTolerance), 0);
}

TEST_F(GlFixedTest, WireframeLeavesTheInsideUndrawn)
{
    clear();
    m_device->setRenderState(GpuRs::FillMode, GpuFill::Wireframe);
    // With culling off, both triangles draw their edges whichever way they face.
    m_device->setRenderState(GpuRs::CullMode, GpuCull::None);
    // A quad over pixel centres 0..3: its edges run through the outer pixels.
    const ScreenVertex v[4] = {{0, 0, 0, 1, 0xFFFF0000u, 0, 0}, {3, 0, 0, 1, 0xFFFF0000u, 0, 0},
                               {0, 3, 0, 1, 0xFFFF0000u, 0, 0}, {3, 3, 0, 1, 0xFFFF0000u, 0, 0}};
    ASSERT_EQ(m_device->setFvf(kScreenFvf), GpuResult::Ok);
    ASSERT_EQ(m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, v, sizeof(ScreenVertex)), GpuResult::Ok);
    const GpuImage img = image();
    // Pixel (1, 0) lies on the top edge. The shared diagonal from (3, 0) to (0, 3) crosses pixels
    // with x + y = 3, which leaves (1, 1) untouched.
    EXPECT_EQ(img.at(1, 0), GpuTest::kRed);
    EXPECT_EQ(img.at(1, 1), GpuTest::kBlue); // off both triangles' edges
    m_device->setRenderState(GpuRs::FillMode, GpuFill::Solid);
    // Checks that returning to solid fill takes effect, covering the inside as well as the old
    // lines.
    ASSERT_TRUE(drawScreenQuad(0xFF00FF00u));
    expectAll(GpuTest::kGreen);
}

TEST_F(GlFixedTest, SeparateAlphaBlending)
{
    // The target starts with alpha 0x80, different from the quad's 0xFF, so the result shows which
    // of the two was kept.
    clear(0x800000FFu);
    m_device->setRenderState(GpuRs::AlphaBlendEnable, 1);
    m_device->setRenderState(GpuRs::SrcBlend, GpuBlend::One);
    m_device->setRenderState(GpuRs::DestBlend, GpuBlend::Zero);
    m_device->setRenderState(GpuRs::SeparateAlphaBlendEnable, 1);
    m_device->setRenderState(GpuRs::SrcBlendAlpha, GpuBlend::Zero);
    m_device->setRenderState(GpuRs::DestBlendAlpha, GpuBlend::One);
    ASSERT_TRUE(drawScreenQuad(0xFFFF0000u));
    expectAll(0x80FF0000u); // the colour replaced, the target's alpha kept
    // With the separate factors off, One and Zero apply to alpha too, so the quad's 0xFF replaces
    // the stored 0x80 even though the alpha factors are still set.
    m_device->setRenderState(GpuRs::SeparateAlphaBlendEnable, 0);
    ASSERT_TRUE(drawScreenQuad(0xFF00FF00u));
    expectAll(0xFF00FF00u);
}

struct StageCase {
    const char* name;
    std::function<void(GpuDevice&)> setup;
    u32 expected;
};

// Each expected value is worked out per channel from T0, T1 and D. For the defaults, red and green
// of D are 1 and leave 0x80 and 0x40, while blue is 0x20 * 0x80 / 0xFF, about 0x10; alpha is the
// texture's 0x80.
TEST_F(GlFixedTest, TextureStagesCombineTheirArguments)
{
    // Texture 0 and 1 are single texels; the vertices' diffuse colour is D.
    constexpr u32 T0 = 0x80804020u, T1 = 0xFF808080u, D = 0xFFFFFF80u;
    // Sets the colour operation only. Alpha keeps its own defaults, which is why most results
    // still carry alpha 0x80 from texture 0.
    const auto stage = [](GpuDevice& d, u32 s, u32 op, u32 a1, u32 a2) {
        d.setTextureStageState(s, GpuTss::ColorOp, op);
        d.setTextureStageState(s, GpuTss::ColorArg1, a1);
        d.setTextureStageState(s, GpuTss::ColorArg2, a2);
    };
    const auto alpha = [](GpuDevice& d, u32 s, u32 op, u32 a1, u32 a2) {
        d.setTextureStageState(s, GpuTss::AlphaOp, op);
        d.setTextureStageState(s, GpuTss::AlphaArg1, a1);
        d.setTextureStageState(s, GpuTss::AlphaArg2, a2);
    };
    using namespace GpuTop;
    const u32 Tx = GpuTa::Texture, Cu = GpuTa::Current, Di = GpuTa::Diffuse, Tf = GpuTa::TFactor;
    const StageCase cases[] = {
        {"defaults: texture times diffuse, the texture's alpha", [](GpuDevice&) {}, 0x80804010u},
        {"stage 0 disabled draws the diffuse colour", [&](GpuDevice& d) { stage(d, 0, Disable, Tx, Cu); }, D},
        {"add the texture factor in stage 1",
         [&](GpuDevice& d) {
             // Stage 0 leaves 80 40 10 in hex, and adding 10 20 30 gives 90 60 40. The factor's
             // alpha of 0 plays no part, because stage 1 has no alpha operation set.
             stage(d, 1, Add, Tf, Cu);
             d.setRenderState(GpuRs::TextureFactor, 0x00102030u);
         },
         0x80906040u},
        {"stage 1 modulates its own texture",
         [&](GpuDevice& d) { stage(d, 1, Modulate, Tx, Cu); }, 0x80402008u},
        {"complement", [&](GpuDevice& d) { stage(d, 0, SelectArg1, Tx | GpuTa::Complement, Cu); }, 0x807FBFDFu},
        {"alpha replicate", [&](GpuDevice& d) { stage(d, 0, SelectArg1, Tx | GpuTa::AlphaReplicate, Cu); },
         0x80808080u},
        {"no texture reads white",
         [&](GpuDevice& d) {
             // An unbound texture counts as white, so the sum saturates in every colour channel.
             // The setup runs after the loop has bound T1, so the null replaces it.
             stage(d, 1, Add, Tx, Cu);
             d.setTexture(1, nullptr);
         },
         0x80FFFFFFu},
        {"modulate 2x and subtract",
         [&](GpuDevice& d) {
             // Twice the product gives FF, 80 and 20 in hex, red being saturated. Subtracting 0x10
             // from red leaves 0xEF.
             stage(d, 0, Modulate2x, Tx, Di);
             stage(d, 1, Subtract, Cu, Tf);
             d.setRenderState(GpuRs::TextureFactor, 0x00100000u);
             d.setTexture(1, nullptr);
         },
         0x80EF8020u},
        {"the alpha operation on its own arguments",
         [&](GpuDevice& d) {
             // Alpha is 0x80 times 0x80 as fractions, about a quarter, or 0x40. The colour stays
             // at the default product, showing that the two operations are independent.
             alpha(d, 0, Modulate, Tx, Tf);
             d.setRenderState(GpuRs::TextureFactor, 0x80000000u);
         },
         0x40804010u},
        {"a result kept in temp",
         [&](GpuDevice& d) {
             stage(d, 0, SelectArg1, Tx, Cu);
             // Stage 0 now writes to temp, so current still holds the diffuse colour when stage 1
             // reads it. The product is T0 times D, and alpha is the diffuse 0xFF rather than the
             // texture's 0x80.
             d.setTextureStageState(0, GpuTss::ResultArg, GpuTa::Temp);
             stage(d, 1, Modulate, GpuTa::Temp, Cu);
             d.setTexture(1, nullptr);
         },
         0xFF804010u},
        {"lerp by argument 0",
         [&](GpuDevice& d) {
             stage(d, 0, Lerp, Tx, Di);
             // Argument 0 weights argument 1 against argument 2. At about one half, red is midway
             // between 0x80 and 0xFF, or 0xBF; green is 0x9F and blue 0x50.
             d.setTextureStageState(0, GpuTss::ColorArg0, Tf);
             d.setRenderState(GpuRs::TextureFactor, 0x00808080u);
         },
         0x80BF9F50u},
        {"multiply-add with the stage constant",
         [&](GpuDevice& d) {
             stage(d, 0, MultiplyAdd, Tx, Di);
             // Argument 0 is the term added to the product: blue is 0x10 + 0x40 = 0x50, and the
             // other channels add 0.
             d.setTextureStageState(0, GpuTss::ColorArg0, GpuTa::Constant);
             d.setTextureStageState(0, GpuTss::Constant, 0x00000040u);
         },
         0x80804050u},
        {"dot product fills every channel",
         [&](GpuDevice& d) {
             stage(d, 0, DotProduct3, Tx, Tx);
             d.setTexture(0, nullptr); // white: 4 * 3 * 0.25, saturated
         },
         0xFFFFFFFFu},
        {"blend by the texture's alpha",
         [&](GpuDevice& d) { stage(d, 0, BlendTextureAlpha, Tx, Di); }, 0x80BF9F50u},
    };
    // Created once and kept for all cases, so they must survive the resets in the loop; they are
    // in the managed pool.
    const auto t0 = texture(T0), t1 = texture(T1);
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        clear();
        // Bound after the reset, which returns the stages to their defaults, and before the setup,
        // so that a case can unbind one.
        m_device->setTexture(0, t0.get());
        m_device->setTexture(1, t1.get());
        c.setup(*m_device);
        ASSERT_TRUE(drawScreenQuad(D));
        expectAll(c.expected);
    }
}

// Each refused call must report its result and leave the previous state in place. The final draw
// checks this: any value that had stuck in stage 0 could change the plain green.
TEST_F(GlFixedTest, UnbuiltValuesAreRefusedAndDrawingGoesOn)
{
    EXPECT_EQ(m_device->setTextureStageState(0, GpuTss::ColorOp, 27), GpuResult::NotAvailable);
    EXPECT_EQ(m_device->setTextureStageState(0, GpuTss::AlphaOp, GpuTop::BumpEnvMap), GpuResult::NotAvailable);
    EXPECT_EQ(m_device->setTextureStageState(0, GpuTss::TexCoordIndex, 0x40000), GpuResult::NotAvailable);
    EXPECT_EQ(m_device->setTextureStageState(0, GpuTss::TextureTransformFlags, GpuTtff::Projected | 1),
              GpuResult::NotAvailable);
    EXPECT_EQ(m_device->setTextureStageState(0, GpuTss::TextureTransformFlags, 5), GpuResult::NotAvailable);
    // The state takes the bits of a float as a u32. A NaN gets InvalidCall, unlike the stage
    // values above, which get NotAvailable.
    EXPECT_EQ(m_device->setTextureStageState(0, GpuTss::BumpEnvMat00, 0x7FC00000u), GpuResult::InvalidCall); // NaN
    EXPECT_EQ(m_device->setTransform(GpuTransform(24), GpuMatrix{}), GpuResult::InvalidCall);
    clear();
    // With no texture, stage 0 multiplies white by the diffuse colour, so the quad's green comes
    // out unchanged.
    m_device->setTexture(0, nullptr);
    ASSERT_TRUE(drawScreenQuad(0xFF00FF00u)); // the default stage 0 is still in force
    expectAll(GpuTest::kGreen);
}

} // namespace
} // namespace Qd
