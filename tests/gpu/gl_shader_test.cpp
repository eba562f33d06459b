// Shader objects on the GL backend: code containers decoded and compiled,
// pairs linked, attributes bound by semantic, constant registers uploaded,
// sampler registers bound to their texture stages, the device's clip space.
#include "gl_test_fixture.h"
#include "gpu_test_support.h"
#include "os/gpu/gpu_shader_code.h"
#include <cstring>

namespace Qd {
namespace {

// Wraps small GLSL programs in code containers, draws a quad with them on a 10 x 6 target and
// checks the pixels read back or the refusal returned. The fixture makes one vertex shader,
// declaration and vertex buffer, and a test pairs them with its own pixel shader. bindGeometry has
// to come before a draw, because drawQuad uploads constants and otherwise relies on what is bound.
// The GLSL, the payload tables and the vertex layout are written by hand and must agree: uniform
// and input names, register counts, and the varyings that join the two stages.
const char* const kVertexGlsl = R"(#version 330 core
uniform vec4 vc[2];
in vec2 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
out vec4 v_COLOR0;
out vec2 v_TEXCOORD0;
void main ()
{
    gl_Position = vec4(in_POSITION0 * vc[0].xy + vc[0].zw, 0.5, 1.0);
    v_COLOR0 = in_COLOR0 * vc[1];
    v_TEXCOORD0 = in_TEXCOORD0;
}
)";

// The output is vertex colour times vc[1] times pc[0]. The quad's vertices and vc[1] are white, so
// pc[0] alone decides both the colour and the alpha that reaches the target.
const char* const kColourGlsl = R"(#version 330 core
uniform vec4 pc[1];
in vec4 v_COLOR0;
out vec4 o_COLOR0;
void main() { o_COLOR0 = v_COLOR0 * pc[0]; }
)";

const char* const kTextureGlsl = R"(#version 330 core
uniform sampler2D s_tex;
in vec2 v_TEXCOORD0;
out vec4 o_COLOR0;
void main() { o_COLOR0 = texture(s_tex, v_TEXCOORD0); }
)";

// Builds the container for kVertexGlsl. The payload describes what the source declares, so a
// change to the GLSL inputs or to the size of vc has to be made here too.
std::vector<u8> vertexCode()
{
    GpuShaderPayload p;
    p.stage = GpuShaderStage::Vertex;
    p.constantArray = "vc";
    // Two registers of four floats match both vc[2] in the GLSL and the eight floats drawQuad
    // uploads.
    p.constantRegisters = 2;
    // Each entry ties a usage and its index to a GLSL input name. The same usages and indices
    // appear in kElements, which is how a buffer offset finds its input: Colour 0 leads from byte
    // 8 to in_COLOR0.
    p.attributes = {{u8(GpuDeclUsage::Position), 0, "in_POSITION0"},
                    {u8(GpuDeclUsage::Colour), 0, "in_COLOR0"},
                    {u8(GpuDeclUsage::TexCoord), 0, "in_TEXCOORD0"}};
    p.glsl = kVertexGlsl;
    std::vector<u8> code;
    gpuEncodeShaderCode(p, code);
    return code;
}

// Builds a container for any pixel source. registers must equal the size of the source's pc array,
// and 0 leaves the array unnamed for a source without one. Each sampler entry pairs a register
// number with the name of a sampler uniform.
std::vector<u8> pixelCode(const char* glsl, u32 registers, std::vector<GpuShaderSampler> samplers = {})
{
    GpuShaderPayload p;
    p.stage = GpuShaderStage::Pixel;
    p.constantArray = registers ? "pc" : "";
    p.constantRegisters = registers;
    p.samplers = std::move(samplers);
    p.glsl = glsl;
    std::vector<u8> code;
    gpuEncodeShaderCode(p, code);
    return code;
}

// 20 bytes without padding: position at 0, colour at 8, texture coordinates at 12. kElements
// repeats these offsets as plain numbers and the stream stride is sizeof(SVertex), so a new or
// moved field needs both to follow.
struct SVertex {
    float x, y;
    u32 colour;
    float u, v;
};

// A quad over pixels 1..3 x 1..4 of a 10 x 6 target in the device's clip
// space (edges half-way between pixel centres).
const SVertex kQuad[4] = {{-0.9f, 5.0f / 6.0f, 0xFFFFFFFFu, 0, 0},
                          {-0.3f, 5.0f / 6.0f, 0xFFFFFFFFu, 1, 0},
                          {-0.9f, -0.5f, 0xFFFFFFFFu, 0, 1},
                          {-0.3f, -0.5f, 0xFFFFFFFFu, 1, 1}};

// Describes SVertex on stream 0, with the empty last element closing the list.
const GpuVertexElement kElements[] = {
    {0, 0, GpuDeclType::Float2, 0, GpuDeclUsage::Position, 0},
    {0, 8, GpuDeclType::Colour, 0, GpuDeclUsage::Colour, 0},
    {0, 12, GpuDeclType::Float2, 0, GpuDeclUsage::TexCoord, 0},
    {},
};

class GlShaderTest : public GpuTest::GlFixture {
protected:
    // A skip or fatal failure inside makeDevice only leaves that function, so SetUp tests for both
    // and returns before it touches a device that may not exist.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(makeDevice(10, 6));
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(m_device->createVertexDeclaration(kElements, m_declaration), GpuResult::Ok);
        const auto vs = vertexCode();
        ASSERT_EQ(m_device->createVertexShader(vs.data(), vs.size(), m_vs), GpuResult::Ok);
        ASSERT_EQ(m_device->createVertexBuffer(sizeof kQuad, 0, 0, GpuPool::Managed, m_vb), GpuResult::Ok);
        void* bits = nullptr;
        ASSERT_EQ(m_vb->lock(0, 0, bits, 0), GpuResult::Ok);
        std::memcpy(bits, kQuad, sizeof kQuad);
        ASSERT_EQ(m_vb->unlock(), GpuResult::Ok);
    }
    // Releases the objects made from the device before the base fixture tears down; as members
    // they would otherwise still be alive while it runs. After an early return from SetUp the
    // pointers are null and the resets do nothing.
    void TearDown() override
    {
        m_vb.reset();
        m_vs.reset();
        m_declaration.reset();
        GlFixture::TearDown();
    }
    // dx goes into vc[0].z, which the vertex shader adds to x. A null tint skips the pixel
    // constants, for a shader that declares none. The chain stops at the first call that fails, so
    // true means the constants were set and the draw was accepted.
    bool drawQuad(float dx, const float tint[4])
    {
        const float vc[8] = {1, 1, dx, 0, 1, 1, 1, 1};
        return m_device->setVertexShaderConstants(0, vc, 2) == GpuResult::Ok &&
               (!tint || m_device->setPixelShaderConstants(0, tint, 1) == GpuResult::Ok) &&
               m_device->drawPrimitive(GpuPrimitive::TriangleStrip, 0, 2) == GpuResult::Ok;
    }
    // Binds all that drawQuad leaves alone. The device gets raw pointers, so the caller keeps ps
    // alive through its draws. Culling is off so that the quad's winding cannot decide whether it
    // shows.
    void bindGeometry(GpuPixelShader* ps)
    {
        m_device->setVertexDeclaration(m_declaration.get());
        m_device->setStreamSource(0, m_vb.get(), 0, sizeof(SVertex));
        m_device->setVertexShader(m_vs.get());
        m_device->setPixelShader(ps);
        m_device->setRenderState(GpuRs::CullMode, GpuCull::None);
    }

    std::unique_ptr<GpuVertexDeclaration> m_declaration;
    std::unique_ptr<GpuVertexShader> m_vs;
    std::unique_ptr<GpuVertexBuffer> m_vb;
};

TEST_F(GlShaderTest, ConstantsAttributesAndClipSpaceFollowTheDevice)
{
    const auto code = pixelCode(kColourGlsl, 1);
    std::unique_ptr<GpuPixelShader> ps;
    ASSERT_EQ(m_device->createPixelShader(code.data(), code.size(), ps), GpuResult::Ok);
    // The shader hands back the container it was made from, byte for byte.
    EXPECT_EQ(ps->code(), code);
    bindGeometry(ps.get());
    ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    // The second quad moves one clip unit (five pixels) to the right.
    ASSERT_TRUE(drawQuad(0.0f, red));
    ASSERT_TRUE(drawQuad(1.0f, green));
    GpuImage img;
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    // With dx = 1 the x range -0.9..-0.3 becomes 0.1..0.7, or 5.5..8.5 in pixels at five per clip
    // unit, which covers columns 6..8. GL puts pixel centres at halves, so without the device's
    // half-pixel shift these edges would run exactly through centres. Dots stand for the blue of
    // the clear.
    const auto expected = GpuTest::picture({"..........", ".rrr..ggg.", ".rrr..ggg.", ".rrr..ggg.", ".rrr..ggg.", ".........."});
    EXPECT_EQ(GpuTest::mismatches(img, expected, GpuTest::kGlTolerance), 0);
}

TEST_F(GlShaderTest, AlphaTestAppliesToTheShaderOutput)
{
    const auto code = pixelCode(kColourGlsl, 1);
    std::unique_ptr<GpuPixelShader> ps;
    ASSERT_EQ(m_device->createPixelShader(code.data(), code.size(), ps), GpuResult::Ok);
    bindGeometry(ps.get());
    m_device->setRenderState(GpuRs::AlphaTestEnable, 1);
    m_device->setRenderState(GpuRs::AlphaFunc, GpuCmp::Greater);
    m_device->setRenderState(GpuRs::AlphaRef, 128);
    ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    // An alpha of 0.25 is about 64 of 255 and fails "greater than 128"; 1.0 is 255 and passes. The
    // vertex alpha is 1 for both quads, so a test on the vertex colour instead of the shader's
    // output would keep the faint one.
    const float faint[4] = {1, 0, 0, 0.25f}, strong[4] = {0, 1, 0, 1.0f};
    ASSERT_TRUE(drawQuad(0.0f, faint));
    ASSERT_TRUE(drawQuad(1.0f, strong));
    GpuImage img;
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    const auto expected = GpuTest::picture({"..........", "......ggg.", "......ggg.", "......ggg.", "......ggg.", ".........."});
    EXPECT_EQ(GpuTest::mismatches(img, expected, GpuTest::kGlTolerance), 0);
}

// One stage drawn with the test on, off and on again: each draw takes the
// variant its state asks for (a stale plain variant would keep the quad, a
// stale tested one would drop it); an opaque colour against reference 255
// passes always, less-or-equal and no test.
TEST_F(GlShaderTest, AlphaTestFollowsTheStateFromDrawToDraw)
{
    const auto code = pixelCode(kColourGlsl, 1);
    std::unique_ptr<GpuPixelShader> ps;
    ASSERT_EQ(m_device->createPixelShader(code.data(), code.size(), ps), GpuResult::Ok);
    bindGeometry(ps.get());
    m_device->setRenderState(GpuRs::AlphaRef, 255);
    const float red[4] = {1, 0, 0, 1};
    // The opaque red has alpha 255, equal to the reference: Less fails and LessEqual passes. The
    // second case leaves func at Less and changes only enable, so the switch alone has to bring
    // the quad back.
    struct Case {
        u32 enable, func;
        bool kept;
    } cases[] = {
        {1, GpuCmp::Less, false},  {0, GpuCmp::Less, true},  {1, GpuCmp::Less, false},
        {1, GpuCmp::Always, true}, {1, GpuCmp::Never, false}, {1, GpuCmp::LessEqual, true},
    };
    const auto kept = GpuTest::picture({"..........", ".rrr......", ".rrr......", ".rrr......", ".rrr......", ".........."});
    const auto dropped = GpuTest::picture({"..........", "..........", "..........", "..........", "..........", ".........."});
    for (const Case& c : cases) {
        m_device->setRenderState(GpuRs::AlphaTestEnable, c.enable);
        m_device->setRenderState(GpuRs::AlphaFunc, c.func);
        // Clearing in each pass keeps a quad drawn by an earlier case from passing for one kept by
        // this case.
        ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
        ASSERT_TRUE(drawQuad(0.0f, red));
        GpuImage img;
        ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
        EXPECT_EQ(GpuTest::mismatches(img, c.kept ? kept : dropped, GpuTest::kGlTolerance), 0)
            << "enable " << c.enable << " func " << c.func;
    }
}

TEST_F(GlShaderTest, SamplerRegisterReadsItsTextureStage)
{
    // An L8 texture on stage 1 reads as grey with opaque alpha.
    const auto code = pixelCode(kTextureGlsl, 0, {{1, "s_tex"}});
    std::unique_ptr<GpuPixelShader> ps;
    ASSERT_EQ(m_device->createPixelShader(code.data(), code.size(), ps), GpuResult::Ok);
    std::unique_ptr<GpuTexture> grey;
    ASSERT_EQ(m_device->createTexture(2, 2, 1, 0, GpuFormat::L8, GpuPool::Managed, grey), GpuResult::Ok);
    GpuLockedRect r;
    ASSERT_EQ(grey->lockRect(0, r, 0), GpuResult::Ok);
    // One byte per texel and two texels per row, with no padding, so the four bytes set next fill
    // both rows.
    EXPECT_EQ(r.pitch, 2);
    std::memset(r.bits, 0x80, 4);
    ASSERT_EQ(grey->unlockRect(0), GpuResult::Ok);
    bindGeometry(ps.get());
    m_device->setTexture(1, grey.get());
    ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
    ASSERT_TRUE(drawQuad(0.0f, nullptr));
    // Unbinds the texture while it still exists, since grey is destroyed at the end of the test.
    m_device->setTexture(1, nullptr);
    GpuImage img;
    ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
    // Pixel (2, 2) lies inside the quad and (0, 0) outside it. All four texels are equal, so
    // filtering cannot alter the value and an exact comparison holds.
    EXPECT_EQ(img.at(2, 2), 0xFF808080u);
    EXPECT_EQ(img.at(0, 0), GpuTest::kBlue);
}

TEST_F(GlShaderTest, CubeSamplerReadsTheFaceItsDirectionPoints)
{
    // Each face of a 2 x 2 cube holds one colour; the pixel shader samples
    // along the direction in its constant.
    const char* const glsl = R"(#version 330 core
uniform vec4 pc[1];
uniform samplerCube s_cube;
in vec2 v_TEXCOORD0;
out vec4 o_COLOR0;
void main() { o_COLOR0 = texture(s_cube, pc[0].xyz); }
)";
    const auto code = pixelCode(glsl, 1, {{0, "s_cube"}});
    std::unique_ptr<GpuPixelShader> ps;
    ASSERT_EQ(m_device->createPixelShader(code.data(), code.size(), ps), GpuResult::Ok);
    std::unique_ptr<GpuTexture> cube;
    ASSERT_EQ(m_device->createCubeTexture(2, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, cube), GpuResult::Ok);
    EXPECT_EQ(cube->faces(), 6u);
    // Faces are numbered +X, -X, +Y, -Y, +Z, -Z, the order in which directions lists its vectors.
    // Six different colours make any swapped pair of faces show.
    const u32 colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    for (u32 face = 0; face < 6; ++face) {
        GpuLockedRect r;
        ASSERT_EQ(cube->lockFace(face, 0, r, 0), GpuResult::Ok);
        // Writing four texels in one run takes the rows to be adjacent: a pitch of 8 bytes for two
        // 4-byte texels.
        for (u32 i = 0; i < 4; ++i)
            static_cast<u32*>(r.bits)[i] = colours[face];
        ASSERT_EQ(cube->unlockFace(face, 0), GpuResult::Ok);
    }
    std::unique_ptr<GpuTexture> refused;
    // A cube texture cannot be a render target, and here the exact error is checked, not just a
    // failure.
    EXPECT_EQ(m_device->createCubeTexture(2, 1, kGpuUsageRenderTarget, GpuFormat::A8R8G8B8, GpuPool::Default, refused),
              GpuResult::InvalidCall);
    bindGeometry(ps.get());
    m_device->setTexture(0, cube.get());
    const float directions[6][4] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
    for (u32 face = 0; face < 6; ++face) {
        ASSERT_EQ(m_device->clear(kGpuClearTarget | kGpuClearZBuffer, GpuTest::kBlue, 1.0f, 0), GpuResult::Ok);
        // The direction travels in the tint argument and lands in pc[0]. Its fourth component is
        // unused, as the shader reads only xyz.
        ASSERT_TRUE(drawQuad(0.0f, directions[face]));
        GpuImage img;
        ASSERT_EQ(m_device->readBack(nullptr, img), GpuResult::Ok);
        EXPECT_EQ(img.at(2, 2), colours[face]) << face;
    }
    m_device->setTexture(0, nullptr);
}

TEST_F(GlShaderTest, BadCodeLeavesNullAndAPairThatDoesNotLinkDoesNotDraw)
{
    std::unique_ptr<GpuPixelShader> ps;
    const auto good = pixelCode(kColourGlsl, 1);
    // A vertex container offered as a pixel shader, a cut container, GLSL
    // that does not compile.
    const auto vs = vertexCode();
    EXPECT_NE(m_device->createPixelShader(vs.data(), vs.size(), ps), GpuResult::Ok);
    EXPECT_EQ(ps, nullptr);
    // Dropping the last four bytes leaves a container whose beginning is intact but whose content
    // is incomplete.
    EXPECT_NE(m_device->createPixelShader(good.data(), good.size() - 4, ps), GpuResult::Ok);
    EXPECT_EQ(ps, nullptr);
    const auto broken = pixelCode("#version 330 core\nvoid main() { undefined(); }\n", 0);
    EXPECT_NE(m_device->createPixelShader(broken.data(), broken.size(), ps), GpuResult::Ok);
    EXPECT_EQ(ps, nullptr);
    // A vertex stage without an entry point cannot take the clip-space epilogue.
    GpuShaderPayload noMain;
    noMain.glsl = "#version 330 core\n";
    std::vector<u8> code;
    // Encoding must succeed here, so that the refusal below comes from creating the shader and not
    // from an empty container.
    ASSERT_TRUE(gpuEncodeShaderCode(noMain, code));
    std::unique_ptr<GpuVertexShader> vsOut;
    EXPECT_NE(m_device->createVertexShader(code.data(), code.size(), vsOut), GpuResult::Ok);
    EXPECT_EQ(vsOut, nullptr);

    // The pixel stage reads a varying the vertex stage does not write.
    const auto lonely = pixelCode("#version 330 core\nin vec4 v_OTHER;\nout vec4 o;\nvoid main() { o = v_OTHER; }\n", 0);
    // The source compiles by itself; the missing varying can matter only once the stage is linked
    // with a vertex shader, which is why creation has to succeed.
    ASSERT_EQ(m_device->createPixelShader(lonely.data(), lonely.size(), ps), GpuResult::Ok);
    bindGeometry(ps.get());
    // Only the results of the draws are compared, not pixels, because either outcome is allowed.
    // The first result is kept so that the second draw with the same pair can be held to it.
    const bool linked = m_device->drawPrimitive(GpuPrimitive::TriangleStrip, 0, 2) == GpuResult::Ok;
    // GL may link an unwritten input (it reads undefined values) or refuse it;
    // a refusal must show as a failed draw, not a crash, every time.
    EXPECT_EQ(m_device->drawPrimitive(GpuPrimitive::TriangleStrip, 0, 2) == GpuResult::Ok, linked);
    // A vertex shader without a pixel shader draws through the built-in stages.
    m_device->setPixelShader(nullptr);
    // This draw must succeed whichever way the pair before it went, so a refused link may not
    // spoil later draws.
    EXPECT_EQ(m_device->drawPrimitive(GpuPrimitive::TriangleStrip, 0, 2), GpuResult::Ok);
}

} // namespace
} // namespace Qd
