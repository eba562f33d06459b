// The fixed-function states that stand for work other states can do, on the
// OpenGL device: each scene is drawn with the state and again the plain way
// (other states, or values worked out here), and the two pictures must agree
// within kGlTolerance. A check of a few pixels keeps both from agreeing on
// nothing. With KV_GPU_LOOK set to a folder, every picture is written there
// as NAME.ppm for a look.
#include "gl_test_fixture.h"
#include "gpu_test_support.h"
#include "os/gpu/gpu_shader_code.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace Qd {
namespace fixed_states {

using GpuTest::kGlTolerance;

// The target is square and a multiple of the texture sizes used below: an 8 x 8 texture gives each
// texel 2 x 2 pixels, a 4 x 4 one gives 4 x 4, and a 16 x 16 one gives one pixel a texel.
constexpr u32 kSide = 16;

// The members stand in the order kScreenFvf names them, and the draw calls pass the size of this
// struct as the stride. A new member needs its flag in the format as well.
struct ScreenVertex {
    float x, y, z, rhw;
    u32 colour;
    float u, v;
};
constexpr u32 kScreenFvf = kGpuFvfXyzRhw | kGpuFvfDiffuse | kGpuFvfTex1;

// Writes a binary PPM, and quietly does nothing when the variable is unset or empty or the file
// cannot be opened, so looking at pictures cannot change a test's result. An existing file of that
// name is overwritten, which is why scene names must differ.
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
        // Pixels are packed as alpha, red, green, blue from the top byte down, and PPM wants red,
        // green, blue without alpha: 0xFF3060C0 is written as 30 60 C0.
        const unsigned char rgb[3] = {u8(p >> 16), u8(p >> 8), u8(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

class GlFixedStatesTest : public GpuTest::GlFixture {
protected:
    void SetUp() override { makeDevice(kSide, kSide); }

    // Gives every picture the same start. Resetting with the device's own parameters keeps the
    // size but puts states, textures and shaders back to their defaults, so nothing set for a
    // scene leaks into its reference. Lighting and culling are then turned off, as the quads carry
    // their own colours and come in both windings.
    void fresh()
    {
        GpuPresentParameters p = m_device->presentParameters();
        ASSERT_EQ(m_device->reset(p), GpuResult::Ok);
        m_device->setRenderState(GpuRs::Lighting, 0);
        m_device->setRenderState(GpuRs::CullMode, GpuCull::None);
    }
    // Clears stencil and depth together with colour; the stencil scenes count on starting from 0
    // in every pixel.
    void clear(u32 argb = 0xFF000000u)
    {
        ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil, argb, 1.0f, 0), GpuResult::Ok);
    }
    // Uses EXPECT because ASSERT can only leave a function that returns nothing. After a failed
    // read the image is still returned, and the failure is already on record.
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
        // Pixel centres lie on whole numbers, so each edge moves back by half a pixel. For x0 = 6
        // and x1 = 16 the corners are at 5.5 and 15.5, which cover columns 6 to 15 and stop short
        // of 16.
        const ScreenVertex a{x0 - 0.5f, y0 - 0.5f, 0, 1, colour, u0, v0}, b{x1 - 0.5f, y0 - 0.5f, 0, 1, colour, u1, v0},
            c{x0 - 0.5f, y1 - 0.5f, 0, 1, colour, u0, v1}, d{x1 - 0.5f, y1 - 0.5f, 0, 1, colour, u1, v1};
        // Both orders split the quad along the same diagonal from b to c, so the winding changes
        // which face is seen but not which pixels are covered.
        const ScreenVertex cw[6] = {a, b, c, b, d, c}, ccw[6] = {a, c, b, b, c, d};
        return m_device->setFvf(kScreenFvf) == GpuResult::Ok &&
               m_device->drawPrimitiveUp(GpuPrimitive::TriangleList, 2, clockwise ? cw : ccw,
                                         sizeof(ScreenVertex)) == GpuResult::Ok;
    }

    // The scene and its reference agree; both are written for a look.
    void expectSame(const std::string& name, const GpuImage& scene, const GpuImage& reference)
    {
        // Both pictures are written before they are compared, so a failing pair can be looked at
        // side by side.
        lookAt(name, scene);
        lookAt(name + "_reference", reference);
        EXPECT_EQ(GpuTest::mismatches(scene, reference, kGlTolerance), 0) << name;
    }

    // Builds a one-level texture by asking the callback for each texel already packed in the
    // format's own bits. A failed create is recorded and gives null, so a caller that goes on to
    // use the texture should expect that.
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
                // Rows are stepped by the pitch, which may be wider than the texels need. Only the
                // low bytes of the value are copied, which on a little-endian machine means that a
                // two-byte format takes bits 0 to 15 and drops the rest.
                std::memcpy(static_cast<u8*>(r.bits) + size_t(y) * u32(r.pitch) + size_t(x) * bytes, &v, bytes);
            }
        t->unlockRect(0);
        return t;
    }
};

// Stencil values 3, 4 and 255 as red, green and white; the rest stays black.
void showStencil(GpuDevice& d, const std::function<bool(u32)>& fill)
{
    // Two-sided mode has to be off here, or the fill's winding could pick the other set of stencil
    // states. Colour writes come back on because the scenes fill the stencil with them off.
    d.setRenderState(GpuRs::TwoSidedStencilMode, 0);
    d.setRenderState(GpuRs::CullMode, GpuCull::None);
    d.setRenderState(GpuRs::ColorWriteEnable, 0xF);
    d.setRenderState(GpuRs::StencilFunc, GpuCmp::Equal);
    // The stencil must be left as found: three fills read it one after the other, and a changed
    // value would be shown in the colour of a later one.
    d.setRenderState(GpuRs::StencilPass, GpuStencilOp::Keep);
    d.setRenderState(GpuRs::StencilFail, GpuStencilOp::Keep);
    const std::pair<u32, u32> shown[] = {{3, GpuTest::kRed}, {4, GpuTest::kGreen}, {255, GpuTest::kWhite}};
    for (const auto& [value, colour] : shown) {
        d.setRenderState(GpuRs::StencilRef, value);
        fill(colour);
    }
}

// Draws overlapping quads of opposite winding once with separate stencil rules for each face, and
// once as two passes that cull one face each. The stencil contents cannot be read as colours, so
// showStencil turns them into a picture in both runs.
TEST_F(GlFixedStatesTest, TwoSidedStencilIsTwoOneSidedPasses)
{
    // Clockwise triangles replace with 3; counter-clockwise ones increment
    // where they find 3 and decrement (wrapping) elsewhere.
    struct Ops {
        u32 func, fail, pass;
    };
    const Ops cw{GpuCmp::Always, GpuStencilOp::Keep, GpuStencilOp::Replace};
    const Ops ccw{GpuCmp::Equal, GpuStencilOp::Decr, GpuStencilOp::Incr};
    // Sets the ordinary stencil states. With two-sided mode on they serve the clockwise triangles
    // alone, while with it off they serve both windings, so the reference must cull one of them.
    const auto plain = [&](const Ops& o) {
        m_device->setRenderState(GpuRs::StencilFunc, o.func);
        m_device->setRenderState(GpuRs::StencilFail, o.fail);
        m_device->setRenderState(GpuRs::StencilPass, o.pass);
    };
    // Starts the scene and the reference alike: stencil at 0, reference value 3 for both faces,
    // and no colour written, so that the black of the clear remains wherever showStencil paints
    // nothing.
    const auto begin = [&] {
        fresh();
        clear();
        m_device->setRenderState(GpuRs::StencilEnable, 1);
        m_device->setRenderState(GpuRs::StencilRef, 3);
        m_device->setRenderState(GpuRs::ColorWriteEnable, 0);
    };
    // The clockwise quad over columns 0..9, the counter-clockwise one over 6..15.
    const auto cwQuad = [&] { return quad(0, 10, 0, 16, 0xFFFFFFFFu, true); };
    // Covers rows 2 to 13 only, so its top and bottom edges fall inside the picture and are
    // compared as well. Columns 6 to 9 are where the two quads overlap.
    const auto ccwQuad = [&] { return quad(6, 16, 2, 14, 0xFFFFFFFFu, false); };
    const auto show = [&] { showStencil(*m_device, [&](u32 c) { return quad(0, 16, 0, 16, c); }); };
    struct Case {
        const char* name;
        u32 cull;
        u32 atLeft, atMiddle, atRight; // pixels (2, 8), (8, 8), (13, 8)
    };
    // With no culling the left pixel gets 3, red; the middle goes from 3 to 4, green; the right
    // finds 0, fails the test and wraps down to 255, white. Culling counter-clockwise leaves 3, 3
    // and 0. Culling clockwise leaves 0 on the left and 255 in the middle and on the right, as no
    // pixel holds a 3 to be found.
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
        // The clockwise rules go into the ordinary states and the counter-clockwise rules into the
        // Ccw ones that follow. Both are set before either quad is drawn, so the winding alone
        // selects the rules.
        plain(cw);
        m_device->setRenderState(GpuRs::CcwStencilFunc, ccw.func);
        m_device->setRenderState(GpuRs::CcwStencilFail, ccw.fail);
        m_device->setRenderState(GpuRs::CcwStencilPass, ccw.pass);
        // The clockwise quad must come first, since the other one looks for the 3 it writes.
        ASSERT_TRUE(cwQuad());
        ASSERT_TRUE(ccwQuad());
        show();
        const GpuImage scene = image();

        // The same with one-sided stencil: each winding in a pass of its own
        // that culls the other, as the scene's cull mode allows.
        begin();
        // Runs unless the scene culls clockwise triangles. Both quads are submitted and culling
        // drops the counter-clockwise one. This pass has to precede the next: the other way round
        // the overlap would fall to 255 and then be replaced by 3, showing red where the scene
        // shows green.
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

// A smooth 8 x 8 picture, sampled linearly, so that coordinates that agree
// to float rounding give the same colours.
u32 gradient(u32 x, u32 y) { return 0xFF000000u | (x * 32 + 16) << 16 | (y * 32 + 16) << 8 | 0x80u; }

// Nine floats without gaps, which is what the declaration's offsets 0, 12 and 24 count on. The
// helpers also read x to z and nx to nz as arrays of three, so these members must stay together.
struct GenVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v, w;
};

// Writes only the four entries that turn y and z and relies on a new GpuMatrix being the identity
// for the others. Points are row vectors multiplied from the left, so the sine in row 1 carries y
// into z with a plus sign.
GpuMatrix rotationX(float a)
{
    GpuMatrix m;
    m.m[1][1] = std::cos(a), m.m[1][2] = std::sin(a), m.m[2][1] = -std::sin(a), m.m[2][2] = std::cos(a);
    return m;
}
GpuMatrix rotationY(float a)
{
    GpuMatrix m;
    // The signs are the mirror of those in rotationX, which keeps the turning sense the same for
    // both axes under row vectors.
    m.m[0][0] = std::cos(a), m.m[0][2] = -std::sin(a), m.m[2][0] = std::sin(a), m.m[2][2] = std::cos(a);
    return m;
}
// With row vectors the left factor acts first: product(world, view) takes a point through the
// world matrix and then through the view.
GpuMatrix product(const GpuMatrix& a, const GpuMatrix& b)
{
    GpuMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}
// v x m for a point (w 1) or a direction (w 0).
void apply(const GpuMatrix& m, const float in[3], float w, float out[3])
{
    // The output must not be the input array, because all three input values are still read after
    // the first output is written. A w of 0 drops the fourth row, so a direction is turned but not
    // moved.
    for (int j = 0; j < 3; ++j)
        out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + w * m.m[3][j];
}

// Works out on the CPU what each vertex should generate, stores it as ordinary coordinates, and
// draws the same quad twice: once with the device generating the values and once with it reading
// the stored ones. Equal pictures mean equal coordinates.
TEST_F(GlFixedStatesTest, GeneratedCoordinatesAreTheCameraSpaceValues)
{
    const GpuVertexElement elements[] = {{0, 0, GpuDeclType::Float3, 0, GpuDeclUsage::Position, 0},
                                         {0, 12, GpuDeclType::Float3, 0, GpuDeclUsage::Normal, 0},
                                         {0, 24, GpuDeclType::Float3, 0, GpuDeclUsage::TexCoord, 0},
                                         {}};
    std::unique_ptr<GpuVertexDeclaration> decl;
    ASSERT_EQ(m_device->createVertexDeclaration(elements, decl), GpuResult::Ok);
    const auto tex = texture(8, 8, GpuFormat::A8R8G8B8, gradient);
    // World and view rotations that leave the quad tilted in camera space.
    const GpuMatrix world = rotationY(0.6f), view = product(rotationY(-0.6f), rotationX(0.35f));
    // The two turns about y cancel, leaving a tilt of 0.35 radians about x. Neither matrix is the
    // identity, so using only one of them would give wrong values. No projection is set, and the
    // tilted corners have z of about 0.81 and 0.13, so they stay inside the 0 to 1 depth range.
    const GpuMatrix worldView = product(world, view);
    struct Case {
        const char* name;
        u32 generate;
        bool localViewer;
    };
    const Case cases[] = {
        {"generated_camera_space_normal", GpuTci::CameraSpaceNormal, true},
        {"generated_camera_space_position", GpuTci::CameraSpacePosition, true},
        {"generated_reflection_local_viewer", GpuTci::CameraSpaceReflectionVector, true},
        {"generated_reflection_distant_viewer", GpuTci::CameraSpaceReflectionVector, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The normals are different at each corner so that the generated coordinates vary over the
        // quad. They are rough values, brought to unit length below, as the reflection formula
        // needs unit normals.
        GenVertex v[4] = {{-1, 1, 0.5f, -0.3f, 0.3f, -0.9f, 0, 0, 0},
                          {1, 1, 0.5f, 0.4f, 0.2f, -0.89f, 0, 0, 0},
                          {-1, -1, 0.5f, -0.2f, -0.5f, -0.84f, 0, 0, 0},
                          {1, -1, 0.5f, 0.5f, -0.4f, -0.77f, 0, 0, 0}};
        for (GenVertex& g : v) { // unit normals; the value each vertex generates, as coordinates
            const float len = std::sqrt(g.nx * g.nx + g.ny * g.ny + g.nz * g.nz);
            g.nx /= len, g.ny /= len, g.nz /= len;
            float p[3], n[3];
            apply(worldView, &g.x, 1, p);
            apply(worldView, &g.nx, 0, n); // a rotation: its own inverse transpose
            // The normal is the starting value and stands for the first case; the two conditions
            // below replace it for position and reflection.
            float out[3] = {n[0], n[1], n[2]};
            if (c.generate == GpuTci::CameraSpacePosition)
                out[0] = p[0], out[1] = p[1], out[2] = p[2];
            if (c.generate == GpuTci::CameraSpaceReflectionVector) {
                // The direction from the eye to the vertex. For a distant viewer it is the same
                // (0, 0, 1) everywhere; for a local viewer it is the camera-space position at unit
                // length, so it differs from corner to corner.
                float e[3] = {0, 0, 1};
                if (c.localViewer) {
                    const float l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                    e[0] = p[0] / l, e[1] = p[1] / l, e[2] = p[2] / l;
                }
                // Mirrors e at the surface as e - 2 (e . n) n. With e = (0, 0, 1) and a normal (0,
                // 0, -1) facing the camera, d is -1 and the result is (0, 0, -1), straight back to
                // the eye.
                const float d = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
                for (int j = 0; j < 3; ++j)
                    out[j] = e[j] - 2 * d * n[j];
            }
            g.u = out[0], g.v = out[1], g.w = out[2];
        }
        GpuImage pictures[2];
        for (int pass = 0; pass < 2; ++pass) {
            // The states are set again for each pass, because fresh also drops the transforms, the
            // texture and the filters.
            fresh();
            clear();
            m_device->setTransform(GpuTransform::World, world);
            m_device->setTransform(GpuTransform::View, view);
            m_device->setRenderState(GpuRs::LocalViewer, c.localViewer);
            m_device->setTexture(0, tex.get());
            m_device->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear);
            m_device->setSamplerState(0, GpuSamp::MinFilter, GpuFilter::Linear);
            // Takes the texture colour alone, so the picture depends on nothing but the
            // coordinates.
            m_device->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
            // The scene generates; the reference reads the same values from the vertices.
            ASSERT_EQ(m_device->setTextureStageState(0, GpuTss::TexCoordIndex, pass == 0 ? c.generate : 0),
                      GpuResult::Ok);
            m_device->setVertexDeclaration(decl.get());
            ASSERT_EQ(m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, v, sizeof(GenVertex)), GpuResult::Ok);
            pictures[pass] = image();
        }
        expectSame(c.name, pictures[0], pictures[1]);
        // Black at the centre would mean that nothing was drawn, and two empty pictures would
        // agree.
        EXPECT_NE(pictures[0].at(8, 8), 0xFF000000u);
        EXPECT_NE(pictures[0].at(2, 8), pictures[0].at(13, 8)); // the coordinates vary across the quad
    }
}

// Sends plain coordinates through a texture matrix on the device, and compares with coordinates
// multiplied here and drawn without a matrix. The cases vary how many results are kept and whether
// the last of them divides the others.
TEST_F(GlFixedStatesTest, TransformedCoordinatesAreThePreTransformedOnes)
{
    const auto tex = texture(8, 8, GpuFormat::A8R8G8B8, gradient);
    // The corners' plane coordinates, as (u, v, 1, 0) before the matrix.
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    GpuMatrix scaleShift; // x 0.5, then + (0.25, 0.125) from the third row
    scaleShift.m[0][0] = 0.5f, scaleShift.m[1][1] = 0.75f, scaleShift.m[2][0] = 0.25f, scaleShift.m[2][1] = 0.125f;
    GpuMatrix towardsZ = scaleShift; // q = 1 + u
    // Column 2 makes the third result: u x 1 + 1 x 1. It runs from 1 to 2 across the quad, so it
    // is safely away from zero as a divisor.
    towardsZ.m[0][2] = 1.0f, towardsZ.m[2][2] = 1.0f;
    GpuMatrix towardsW = scaleShift; // q = 2 - v
    // Column 3 makes the fourth result: -v + 2, again between 1 and 2. Clearing entry (2, 2) sets
    // the third result to 0, so that dividing by the wrong one cannot pass unnoticed.
    towardsW.m[1][3] = -1.0f, towardsW.m[2][3] = 2.0f, towardsW.m[2][2] = 0.0f;
    struct Case {
        const char* name;
        u32 flags;
        const GpuMatrix* matrix;
    };
    const Case cases[] = {
        {"transform_count1", GpuTtff::Count1, &scaleShift},
        {"transform_count2", 2, &scaleShift},
        {"transform_count3", 3, &towardsZ},
        {"transform_count4", GpuTtff::Count4, &towardsW},
        {"transform_count3_projected", 3 | GpuTtff::Projected, &towardsZ},
        {"transform_count4_projected", GpuTtff::Count4 | GpuTtff::Projected, &towardsW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count and the projection flag share one number. Taking the flag off leaves the
        // number of results to keep, which also tells where the divisor is found: the last one
        // kept.
        const u32 count = c.flags & ~GpuTtff::Projected;
        const bool projected = (c.flags & GpuTtff::Projected) != 0;
        ScreenVertex v[2][4];
        for (int k = 0; k < 4; ++k) {
            // Two coordinates are filled up with 1 and 0, so the shift sits in the third matrix
            // row and the fourth row has no effect.
            const float in[4] = {corners[k][0], corners[k][1], 1, 0};
            float out[4];
            for (int j = 0; j < 4; ++j) {
                out[j] = 0;
                for (int i = 0; i < 4; ++i)
                    out[j] += in[i] * c.matrix->m[i][j];
                // Results past the count are dropped. With a count of 1 the v coordinate becomes 0
                // over the whole quad, and the picture varies from left to right only.
                if (u32(j) >= count)
                    out[j] = 0;
            }
            // Corners at 0 or 1 become -0.5 or 15.5, covering the whole 16 x 16 target.
            const float x = corners[k][0] * 16 - 0.5f, y = corners[k][1] * 16 - 0.5f;
            v[0][k] = {x, y, 0, 1, 0xFFFFFFFFu, corners[k][0], corners[k][1]};
            // A projected coordinate interpolates as (u / q) over rhw q, so
            // the rasteriser's own perspective division does the projection.
            const float q = projected ? out[count - 1] : 1.0f;
            // On the top edge with towardsZ, u is 0.25 over q 1 at the left and 0.75 over q 2 at
            // the right. Halfway the device must give 0.5 / 1.5 = 0.333, while a plain blend of
            // the divided values 0.25 and 0.375 would give 0.3125. Passing q as rhw gets the first
            // result. The position does not move, because it is already in screen pixels.
            v[1][k] = {x, y, 0, q, 0xFFFFFFFFu, out[0] / q, out[1] / q};
        }
        GpuImage pictures[2];
        for (int pass = 0; pass < 2; ++pass) {
            fresh();
            clear();
            m_device->setTexture(0, tex.get());
            m_device->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear);
            m_device->setSamplerState(0, GpuSamp::MinFilter, GpuFilter::Linear);
            m_device->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
            // Only the scene gets the matrix and the flags. The reference relies on fresh having
            // turned the transform off, or its coordinates would be multiplied twice.
            if (pass == 0) {
                ASSERT_EQ(m_device->setTransform(GpuTransform(u32(GpuTransform::Texture0)), *c.matrix), GpuResult::Ok);
                ASSERT_EQ(m_device->setTextureStageState(0, GpuTss::TextureTransformFlags, c.flags), GpuResult::Ok);
            }
            const ScreenVertex strip[4] = {v[pass][0], v[pass][1], v[pass][2], v[pass][3]};
            m_device->setFvf(kScreenFvf);
            ASSERT_EQ(m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, strip, sizeof(ScreenVertex)),
                      GpuResult::Ok);
            pictures[pass] = image();
        }
        expectSame(c.name, pictures[0], pictures[1]);
        EXPECT_NE(pictures[0].at(1, 8), pictures[0].at(14, 8));
    }
}

// Aims three squares at three faces of a cube texture through direction vectors, and compares with
// the same faces drawn as flat textures. Each texel's colour names its face and place, so a wrong
// face, a mirrored one or a turned one shows.
TEST_F(GlFixedStatesTest, ACubeStageReadsTheFaceItsCoordinatesPointAt)
{
    // Face f's texel (x, y): red 40 f, green and blue from the texel.
    const auto face = [](u32 f) { return [f](u32 x, u32 y) { return 0xFF000000u | (40 * f + 20) << 16 | (x * 60 + 10) << 8 | (y * 60 + 10); }; };
    std::unique_ptr<GpuTexture> cube;
    ASSERT_EQ(m_device->createCubeTexture(4, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, cube), GpuResult::Ok);
    // All six faces are filled although three are looked at, so reading a wrong one gives that
    // face's own red and not undefined contents.
    for (u32 f = 0; f < kGpuCubeFaces; ++f) {
        GpuLockedRect r;
        ASSERT_EQ(cube->lockFace(f, 0, r, 0), GpuResult::Ok);
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x)
                static_cast<u32*>(r.bits)[y * u32(r.pitch) / 4 + x] = face(f)(x, y);
        cube->unlockFace(f, 0);
    }
    // The three coordinates must stay next to each other, since the direction callbacks write them
    // as an array starting at s.
    struct CubeVertex {
        float x, y, z, rhw;
        float s, t, r;
    };
    const GpuVertexElement elements[] = {{0, 0, GpuDeclType::Float4, 0, GpuDeclUsage::PositionT, 0},
                                         {0, 16, GpuDeclType::Float3, 0, GpuDeclUsage::TexCoord, 0},
                                         {}};
    std::unique_ptr<GpuVertexDeclaration> decl;
    ASSERT_EQ(m_device->createVertexDeclaration(elements, decl), GpuResult::Ok);
    // Three 8 x 8 squares, each looking at one face over its whole extent:
    // the direction at corner (a, b) in -1..1 and the face's own (s, t) there.
    struct Aim {
        GpuCubeFace face;
        float x0, y0;
        std::function<void(float, float, float*)> direction;
    };
    // Each function is the standard cube mapping run backwards. For the positive x face, corner
    // (-1, -1) gives the direction (1, 1, 1), whose face coordinates are (0, 0), the top left
    // texel. The other two follow the same way with their own axes.
    const Aim aims[] = {
        {GpuCubeFace::PositiveX, 0, 0, [](float a, float b, float* d) { d[0] = 1, d[1] = -b, d[2] = -a; }},
        {GpuCubeFace::NegativeY, 8, 0, [](float a, float b, float* d) { d[0] = a, d[1] = -1, d[2] = -b; }},
        {GpuCubeFace::PositiveZ, 4, 8, [](float a, float b, float* d) { d[0] = a, d[1] = -b, d[2] = 1; }},
    };
    // Kept alive in a list until both pictures are done, because the device is handed bare
    // pointers to them.
    std::vector<std::unique_ptr<GpuTexture>> planes;
    for (const Aim& a : aims)
        planes.push_back(texture(4, 4, GpuFormat::A8R8G8B8, face(u32(a.face))));
    GpuImage pictures[2];
    for (int pass = 0; pass < 2; ++pass) {
        fresh();
        clear();
        m_device->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
        m_device->setVertexDeclaration(decl.get());
        for (size_t i = 0; i < std::size(aims); ++i) {
            const Aim& a = aims[i];
            CubeVertex v[4];
            const float corner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
            for (int k = 0; k < 4; ++k) {
                // Corners of -1 and 1 become 0 and 8 pixels from the square's origin, less the
                // half pixel. A face of 4 x 4 texels therefore gives each texel 2 x 2 pixels.
                v[k] = {a.x0 + (corner[k][0] + 1) * 4 - 0.5f, a.y0 + (corner[k][1] + 1) * 4 - 0.5f, 0, 1, 0, 0, 0};
                if (pass == 0) {
                    a.direction(corner[k][0], corner[k][1], &v[k].s);
                } else { // the face's plane coordinates, 0..1 across it
                    v[k].s = (corner[k][0] + 1) / 2, v[k].t = (corner[k][1] + 1) / 2;
                }
            }
            m_device->setTexture(0, pass == 0 ? cube.get() : planes[i].get());
            ASSERT_EQ(m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, v, sizeof(CubeVertex)), GpuResult::Ok);
        }
        pictures[pass] = image();
    }
    expectSame("cube_stage", pictures[0], pictures[1]);
    // Pixel (0, 0) is the first texel of face 0. Pixel (15, 7) is the last one of the square that
    // starts at column 8, so it shows texel (3, 3) of face 3, the negative y face. Both must match
    // exactly, as the default filter takes a single texel.
    EXPECT_EQ(pictures[0].at(0, 0), face(0)(0, 0));
    EXPECT_EQ(pictures[0].at(15, 7), face(3)(3, 3));
}

// Shows that the premodulate operation multiplies a stage's texel by the texture of the stage
// after it, by drawing the same sum with one more stage and no premodulate.
TEST_F(GlFixedStatesTest, PremodulateTakesTheNextStagesTexel)
{
    const auto t0 = texture(4, 4, GpuFormat::A8R8G8B8, [](u32 x, u32 y) { return (0x80u + x * 0x20) << 24 | (x * 0x28) << 16 | (y * 0x28) << 8 | 0x60u; });
    const auto t1 = texture(4, 4, GpuFormat::A8R8G8B8, [](u32 x, u32 y) { return 0xC0000000u | (0x90 - y * 0x18) << 16 | 0x3000u | (x * 0x20); });
    // Gives colour and alpha the same two arguments, so one call describes a whole stage and the
    // alpha channel is checked along with the colours.
    const auto op = [&](u32 s, u32 colour, u32 alpha, u32 a1, u32 a2) {
        m_device->setTextureStageState(s, GpuTss::ColorOp, colour);
        m_device->setTextureStageState(s, GpuTss::ColorArg1, a1);
        m_device->setTextureStageState(s, GpuTss::ColorArg2, a2);
        m_device->setTextureStageState(s, GpuTss::AlphaOp, alpha);
        m_device->setTextureStageState(s, GpuTss::AlphaArg1, a1);
        m_device->setTextureStageState(s, GpuTss::AlphaArg2, a2);
    };
    using namespace GpuTop;
    const u32 Tx = GpuTa::Texture, Cu = GpuTa::Current;
    GpuImage pictures[2];
    for (int pass = 0; pass < 2; ++pass) {
        fresh();
        clear();
        m_device->setTexture(0, t0.get());
        m_device->setTexture(1, t1.get());
        if (pass == 0) { // texture 0 times texture 1, then texture 1 added
            // The call in the helper below drops its result, so the operation is first set here on
            // its own to see that the device accepts it.
            ASSERT_EQ(m_device->setTextureStageState(0, GpuTss::ColorOp, PreModulate), GpuResult::Ok);
            op(0, PreModulate, PreModulate, Tx, Cu);
            op(1, Add, Add, Tx, Cu);
        } else { // the same in three plain stages, texture 1 in the last two
            // The stage that multiplies and the stage that adds both need texture 1. The quad has
            // a single coordinate set, while a stage defaults to the set of its own number, so
            // stage 2 is pointed at set 0 here and stage 1 further down.
            m_device->setTexture(2, t1.get());
            m_device->setTextureStageState(2, GpuTss::TexCoordIndex, 0);
            op(0, SelectArg1, SelectArg1, Tx, Cu);
            op(1, Modulate, Modulate, Tx, Cu);
            op(2, Add, Add, Tx, Cu);
        }
        m_device->setTextureStageState(1, GpuTss::TexCoordIndex, 0);
        ASSERT_TRUE(quad(0, 16, 0, 16, 0xFFFFFFFFu));
        pictures[pass] = image();
    }
    // Each texel covers 4 x 4 pixels, so pixel (5, 9), checked below, lies in texel (1, 2). Its
    // red is 40 x 96 / 255 = 15, plus 96 makes 111, or 6F. Its alpha is about 120 plus 192, which
    // is past 255 and is held at FF.
    expectSame("premodulate", pictures[0], pictures[1]);
    // Texel (1, 2): A0 28 50 60 times C0 60 30 20, plus the second.
    EXPECT_LE(GpuTest::mismatches(GpuImage{1, 1, {pictures[0].at(5, 9)}}, GpuImage{1, 1, {0xFF6F3F2Cu}}, kGlTolerance), 0);
}

// The bump states are set as 32-bit integers but hold floats, so the bits are handed over
// unchanged: 1.0 becomes 0x3F800000, not 1. Copying the bytes avoids reading the float through a
// pointer of another type.
u32 bitsOf(float f)
{
    u32 u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Draws a full quad whose first texture shifts where the second is read, and compares with sixteen
// small quads whose coordinates were shifted here. The blue checks of the environment make a shift
// of one texel visible at once.
TEST_F(GlFixedStatesTest, BumpMappingIsTheEnvironmentReadAtOffsetCoordinates)
{
    // A 16 x 16 environment (one texel a pixel) and a 4 x 4 map of signed
    // offsets, each offset texel over 4 x 4 pixels.
    const auto env = texture(16, 16, GpuFormat::A8R8G8B8, [](u32 x, u32 y) { return 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | ((x ^ y) & 1) * 0xC0; });
    // For x and y from 0 to 3, du runs from -70 to 65, dv from 60 to -51 and l from 0 to 240. All
    // fit their types, and both signs of the offset occur.
    const auto offsetOf = [](u32 x, u32 y, s8& du, s8& dv, u8& l) {
        du = s8(int(x) * 45 - 70), dv = s8(60 - int(y) * 37), l = u8(x * 60 + y * 20);
    };
    // Matrix rows (00, 01) and (10, 11), in environment texels of 1 / 16.
    const float m[4] = {2.6f / 16, 0.7f / 16, -0.6f / 16, 3.3f / 16};
    const float scale = 0.75f, offset = 0.2f;
    struct Case {
        const char* name;
        GpuFormat format;
        u32 op;
    };
    const Case cases[] = {{"bump_env_map", GpuFormat::V8U8, GpuTop::BumpEnvMap},
                          {"bump_env_map_luminance", GpuFormat::X8L8V8U8, GpuTop::BumpEnvMapLuminance}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Packs du into the lowest byte, dv above it and the luminance third. The two-byte format
        // keeps only the first two, because the texture helper copies no more bytes than a texel
        // has.
        const auto bump = texture(4, 4, c.format, [&](u32 x, u32 y) {
            s8 du, dv;
            u8 l;
            offsetOf(x, y, du, dv, l);
            return u32(u8(du)) | u32(u8(dv)) << 8 | u32(l) << 16;
        });
        fresh();
        clear();
        m_device->setTexture(0, bump.get());
        m_device->setTexture(1, env.get());
        // Stage 0 adds no colour of its own to the picture: it moves the coordinates with which
        // stage 1 reads the environment, and in the luminance case also scales what stage 1 reads.
        ASSERT_EQ(m_device->setTextureStageState(0, GpuTss::ColorOp, c.op), GpuResult::Ok);
        const u32 matrixStates[4] = {GpuTss::BumpEnvMat00, GpuTss::BumpEnvMat01, GpuTss::BumpEnvMat10, GpuTss::BumpEnvMat11};
        for (int i = 0; i < 4; ++i)
            m_device->setTextureStageState(0, matrixStates[i], bitsOf(m[i]));
        // Set in both cases, but the reference applies them only where the operation uses
        // luminance; the plain operation has to ignore them.
        m_device->setTextureStageState(0, GpuTss::BumpEnvLScale, bitsOf(scale));
        m_device->setTextureStageState(0, GpuTss::BumpEnvLOffset, bitsOf(offset));
        m_device->setTextureStageState(1, GpuTss::ColorOp, GpuTop::SelectArg1);
        m_device->setTextureStageState(1, GpuTss::TexCoordIndex, 0);
        ASSERT_TRUE(quad(0, 16, 0, 16, 0xFFFFFFFFu));
        const GpuImage scene = image();

        // The reference: each offset texel's square drawn with the
        // environment's coordinates moved by its offset, and the luminance
        // as the texture factor.
        fresh();
        clear();
        m_device->setTexture(0, env.get());
        m_device->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
        m_device->setTextureStageState(0, GpuTss::AlphaOp, GpuTop::SelectArg1);
        // A second stage multiplies the environment's colour by the texture factor, which is set
        // to a grey for each small quad.
        if (c.op == GpuTop::BumpEnvMapLuminance) {
            m_device->setTextureStageState(1, GpuTss::ColorOp, GpuTop::Modulate);
            m_device->setTextureStageState(1, GpuTss::ColorArg1, GpuTa::TFactor);
        }
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x) {
                s8 du, dv;
                u8 l;
                offsetOf(x, y, du, dv, l);
                // Signed bytes are divided by 127, and -128 would come out below -1, so it is held
                // there. The values used here stay within -70 to 65 and do not reach the limit.
                const float u = std::max(float(du) / 127.0f, -1.0f), v = std::max(float(dv) / 127.0f, -1.0f);
                // The offset is a row vector times the matrix, so su uses entries 00 and 10. For
                // texel (0, 0), u is -0.551 and v 0.472, which gives su = (2.6 x -0.551 - 0.6 x
                // 0.472) / 16, about 1.7 texels to the left, and sv about 1.2 texels down.
                const float su = m[0] * u + m[2] * v, sv = m[1] * u + m[3] * v;
                // Luminance is scaled and then raised: l = 0 gives 0.2, or grey 51, and l = 240
                // gives 0.906, or grey 231. Multiplying by 0x010101 then copies the grey into red,
                // green and blue, so 51 becomes 0x333333.
                const float lum = std::clamp(float(l) / 255.0f * scale + offset, 0.0f, 1.0f);
                const u32 grey = u32(std::lround(lum * 255.0f));
                m_device->setRenderState(GpuRs::TextureFactor, 0xFF000000u | grey * 0x010101u);
                const float x0 = float(x * 4), y0 = float(y * 4);
                // The square's own coordinates are its pixel position over 16, since the
                // environment has one texel a pixel. Adding the same shift to both ends moves the
                // reading without stretching it.
                ASSERT_TRUE(quad(x0, x0 + 4, y0, y0 + 4, 0xFFFFFFFFu, true, x0 / 16 + su, (x0 + 4) / 16 + su,
                                 y0 / 16 + sv, (y0 + 4) / 16 + sv));
            }
        const GpuImage reference = image();
        expectSame(c.name, scene, reference);
        EXPECT_NE(scene.at(5, 5), 0xFF505000u); // not the environment's own texel (5, 5)
    }
}

TEST_F(GlFixedStatesTest, MoreCombinationsThanTheProgramsKeptStillDraw)
{
    // 96 combinations (coordinate set x alpha source x colour operation),
    // past the programs the device keeps; the first drawn again at the end.
    const auto white = texture(1, 1, GpuFormat::A8R8G8B8, [](u32, u32) { return 0xFFFFFFFFu; });
    // Splits i into independent choices: 8 coordinate sets, 2 alpha sources, 2 colour operations
    // and 3 values for the extra colour argument, 8 x 2 x 2 x 3 = 96. Each call sets all five
    // states, so draw(0) is the same combination whatever was drawn before it.
    const auto draw = [&](u32 i) {
        m_device->setTexture(0, white.get());
        m_device->setTextureStageState(0, GpuTss::TexCoordIndex, i % 8);
        m_device->setTextureStageState(0, GpuTss::AlphaArg1, i / 8 % 2 ? GpuTa::Diffuse : GpuTa::Texture);
        m_device->setTextureStageState(0, GpuTss::ColorOp, i / 16 % 2 ? GpuTop::SelectArg2 : GpuTop::Modulate);
        m_device->setTextureStageState(0, GpuTss::ColorArg0, GpuTa::Current + i / 32);
        return quad(0, 16, 0, 16, 0xFF3060C0u);
    };
    fresh();
    for (u32 i = 0; i < 96; ++i)
        ASSERT_TRUE(draw(i)) << i;
    // Wipes what the 96 draws left, so the checked pixel can come only from the repeated first
    // combination. That one multiplies a white texel by the quad's colour and must return the
    // colour unchanged.
    clear();
    ASSERT_TRUE(draw(0));
    EXPECT_EQ(image().at(8, 8), 0xFF3060C0u);
}

// Wraps GLSL source in the payload the device takes as shader code. The constants argument is the
// name of the uniform array in the source and registers its length; attributes and samplers tie
// the device's usages and slots to the names in the source. These names must match the GLSL text
// exactly.
std::vector<u8> shaderCode(GpuShaderStage stage, const char* glsl, const char* constants, u32 registers,
                           std::vector<GpuShaderAttribute> attributes = {}, std::vector<GpuShaderSampler> samplers = {})
{
    GpuShaderPayload p;
    p.stage = stage;
    p.constantArray = constants;
    p.constantRegisters = registers;
    p.attributes = std::move(attributes);
    p.samplers = std::move(samplers);
    p.glsl = glsl;
    std::vector<u8> code;
    EXPECT_TRUE(gpuEncodeShaderCode(p, code));
    return code;
}

// The texel times the diffuse colour, as a pixel shader.
const char* const kModulatePixel = R"(#version 330 core
uniform sampler2D s_tex;
uniform vec4 pc[1];
in vec4 kv_COLOR0;
in vec2 kv_TEXCOORD0;
out vec4 kv_out_COLOR0;
void main() { kv_out_COLOR0 = clamp(texture(s_tex, kv_TEXCOORD0) * kv_COLOR0 + pc[0], 0.0, 1.0); }
)";

// Clip-space corners, the colour, and coordinates scaled and shifted by vc[0].
const char* const kScaleVertex = R"(#version 330 core
uniform vec4 vc[1];
in vec2 kv_in_POSITION0;
in vec4 kv_in_COLOR0;
in vec2 kv_in_TEXCOORD0;
out vec4 kv_COLOR0;
out vec2 kv_TEXCOORD0;
void main()
{
    gl_Position = vec4(kv_in_POSITION0, 0.5, 1.0);
    kv_COLOR0 = kv_in_COLOR0;
    kv_TEXCOORD0 = kv_in_TEXCOORD0 * vc[0].xy + vc[0].zw;
}
)";

// Mixes one shader with one built-in stage in both ways and compares with a pair of matching kind.
// The shaders and the built-in states are written to do the same arithmetic, so a difference
// points at what is passed between the stages.
TEST_F(GlFixedStatesTest, AShaderStageBesideABuiltInOneIsTheMatchingPair)
{
    const auto tex = texture(8, 8, GpuFormat::A8R8G8B8, gradient);
    std::unique_ptr<GpuPixelShader> ps;
    const auto psCode = shaderCode(GpuShaderStage::Pixel, kModulatePixel, "pc", 1, {}, {{0, "s_tex"}});
    ASSERT_EQ(m_device->createPixelShader(psCode.data(), psCode.size(), ps), GpuResult::Ok);
    std::unique_ptr<GpuVertexShader> vs;
    // Each entry gives a vertex usage, its index and the GLSL input it feeds. The declaration used
    // for the clip-space quad supplies these same three usages.
    const auto vsCode = shaderCode(GpuShaderStage::Vertex, kScaleVertex, "vc", 1,
                                   {{u8(GpuDeclUsage::Position), 0, "kv_in_POSITION0"},
                                    {u8(GpuDeclUsage::Colour), 0, "kv_in_COLOR0"},
                                    {u8(GpuDeclUsage::TexCoord), 0, "kv_in_TEXCOORD0"}});
    ASSERT_EQ(m_device->createVertexShader(vsCode.data(), vsCode.size(), vs), GpuResult::Ok);
    const float factor[4] = {0.0f, 0.25f, 0.0f, 0.0f}; // the texture factor 0x004000 as the pixel constant
    const float scale[4] = {0.75f, 0.5f, 0.125f, 0.25f};
    // The shader's shift goes into the third row, because a coordinate pair is filled up to (u, v,
    // 1, 0) before the matrix. Corner (1, 1) becomes 0.75 + 0.125 = 0.875 and 0.5 + 0.25 = 0.75 by
    // either way.
    GpuMatrix matrix; // the same scale and shift as a texture matrix
    matrix.m[0][0] = scale[0], matrix.m[1][1] = scale[1], matrix.m[2][0] = scale[2], matrix.m[2][1] = scale[3];
    // Rebuilds kModulatePixel from stages: stage 0 keeps its default multiply of texture and
    // diffuse colour, and stage 1 adds the texture factor to that result. The factor's green, 0x40
    // or 64 / 255, is near enough to the constant 0.25 for the tolerance.
    const auto builtInStages = [&] {
        m_device->setTexture(0, tex.get());
        m_device->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear);
        m_device->setSamplerState(0, GpuSamp::MinFilter, GpuFilter::Linear);
        m_device->setTextureStageState(0, GpuTss::ColorArg2, GpuTa::Diffuse);
        m_device->setTextureStageState(1, GpuTss::ColorOp, GpuTop::Add);
        m_device->setTextureStageState(1, GpuTss::ColorArg1, GpuTa::TFactor);
        m_device->setRenderState(GpuRs::TextureFactor, 0x00004000u);
    };
    // Sets the constants of both shaders even where only one is in use, so one helper serves both
    // comparisons. They are set after fresh, along with the texture and filters.
    const auto shaderConstants = [&] {
        m_device->setTexture(0, tex.get());
        m_device->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear);
        m_device->setSamplerState(0, GpuSamp::MinFilter, GpuFilter::Linear);
        m_device->setPixelShaderConstants(0, factor, 1);
        m_device->setVertexShaderConstants(0, scale, 1);
    };
    struct ClipVertex {
        float x, y;
        u32 colour;
        float u, v;
    };
    // Clip space has y upwards, so y = 1 is the top edge and goes with v = 0. Colours and
    // coordinates match the screen quad corner by corner.
    const ClipVertex clipQuad[4] = {{-1, 1, 0xFF80C0FFu, 0, 0}, {1, 1, 0xFFFFFFFFu, 1, 0},
                                    {-1, -1, 0xFF4080FFu, 0, 1}, {1, -1, 0xFFC0FF80u, 1, 1}};
    // The offsets 0, 8 and 12 follow ClipVertex: two floats, a packed colour and two floats.
    // Moving a member means moving its offset here.
    const GpuVertexElement clipElements[] = {{0, 0, GpuDeclType::Float2, 0, GpuDeclUsage::Position, 0},
                                             {0, 8, GpuDeclType::Colour, 0, GpuDeclUsage::Colour, 0},
                                             {0, 12, GpuDeclType::Float2, 0, GpuDeclUsage::TexCoord, 0},
                                             {}};
    std::unique_ptr<GpuVertexDeclaration> clipDecl;
    ASSERT_EQ(m_device->createVertexDeclaration(clipElements, clipDecl), GpuResult::Ok);
    const auto drawClip = [&] {
        m_device->setVertexDeclaration(clipDecl.get());
        return m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, clipQuad, sizeof(ClipVertex));
    };
    const ScreenVertex screenQuad[4] = {{-0.5f, -0.5f, 0, 1, 0xFF80C0FFu, 0, 0}, {15.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                                        {-0.5f, 15.5f, 0, 1, 0xFF4080FFu, 0, 1}, {15.5f, 15.5f, 0, 1, 0xFFC0FF80u, 1, 1}};
    const auto drawScreen = [&] {
        m_device->setFvf(kScreenFvf);
        return m_device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, screenQuad, sizeof(ScreenVertex));
    };

    // The built-in vertex stage (its texture matrix) feeding the pixel
    // shader, against every stage built in.
    GpuImage pictures[2];
    for (int pass = 0; pass < 2; ++pass) {
        fresh();
        clear();
        // Both passes use the texture matrix, as the vertex stage is built in both times; only the
        // pixel side differs. The flag value 2 keeps two transformed coordinates.
        m_device->setTransform(GpuTransform::Texture0, matrix);
        m_device->setTextureStageState(0, GpuTss::TextureTransformFlags, 2);
        if (pass == 0) {
            shaderConstants();
            m_device->setPixelShader(ps.get());
        } else {
            builtInStages();
        }
        ASSERT_EQ(drawScreen(), GpuResult::Ok);
        pictures[pass] = image();
    }
    expectSame("built_in_vertex_stage_with_pixel_shader", pictures[0], pictures[1]);
    EXPECT_NE(pictures[0].at(2, 2), pictures[0].at(13, 13));

    // The vertex shader feeding the built-in stages, against both shaders.
    for (int pass = 0; pass < 2; ++pass) {
        // Without a shader of its own, a pass counts on the reset to have removed the one the pass
        // before it bound.
        fresh();
        clear();
        m_device->setVertexShader(vs.get());
        if (pass == 0) {
            builtInStages();
            // The built-in stage helper sets no shader constants, so the scale and shift for the
            // vertex shader are given here. No texture matrix is set in this loop, as the shader
            // has already moved the coordinates.
            m_device->setVertexShaderConstants(0, scale, 1);
        } else {
            shaderConstants();
            m_device->setPixelShader(ps.get());
        }
        ASSERT_EQ(drawClip(), GpuResult::Ok);
        pictures[pass] = image();
    }
    // The shader objects are locals and go at the end of the test, while the device lives on until
    // the fixture is torn down. Unbinding them here leaves it no pointer to a destroyed shader.
    m_device->setVertexShader(nullptr);
    m_device->setPixelShader(nullptr);
    expectSame("vertex_shader_with_built_in_stages", pictures[0], pictures[1]);
    // Two distant pixels must differ, which rules out a pair that agrees only because both
    // pictures are empty or of one colour.
    EXPECT_NE(pictures[0].at(2, 2), pictures[0].at(13, 13));
}

} // namespace fixed_states
} // namespace Qd
