// A triangle transformed by mul(p, WorldViewProjection) lands where a CPU
// reference puts it: once linked and drawn straight through OpenGL from the
// emitted stages, once through the graphics device.
#include "engine/shaders/shader_program.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_gl.h"
#include "os/gpu/gpu_shader_code.h"
#include "os/shader/shader_compiler.h"
#include "os/window/window.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace Qd {
namespace {

// Width and height in pixels of the window, the viewport, the back buffer and the image read back.
// project() scales by it as well, so all of them must agree.
constexpr int kSize = 24;

// The matrix is the one global here; matrixRegisters() relies on that when it expects a single
// constant at register 0.
const char* const kVertexSource = R"(float4x4 WorldViewProjection;
struct VsOut { float4 position : POSITION; float4 colour : COLOR0; };
VsOut main(float3 p : POSITION, float4 c : COLOR0)
{
    VsOut o;
    o.position = mul(float4(p, 1.0), WorldViewProjection);
    o.colour = c;
    return o;
}
)";
const char* const kPixelSource = "float4 main(float4 c : COLOR0) : COLOR { return c; }\n";

// Seven packed floats: position at byte 0, colour at byte 12, 28 bytes in all. Both triangle tests
// spell out these offsets in their vertex layouts, so a change here has to be repeated there.
struct Vertex {
    float x, y, z;
    float r, g, b, a;
};
// All three corners carry the same opaque red, so interpolation gives a flat colour that can be
// compared exactly.
const Vertex kTriangle[3] = {{-1, -1, 0, 1, 0, 0, 1}, {1, -1, 0, 1, 0, 0, 1}, {-1, 1, 0, 1, 0, 0, 1}};

// Row-vector convention: clip = (x, y, z, 1) M. Not symmetric, so a transposed
// upload lands elsewhere (or nowhere).
const float kM[4][4] = {{0.6f, 0.15f, 0, 0}, {-0.1f, 0.7f, 0, 0}, {0, 0, 1, 0}, {0.15f, -0.1f, 0.5f, 1}};

// The registers the stages upload for the compiled constant (its table
// says a column-major 4x4 at c0).
void matrixRegisters(float out[16])
{
    OsShaderOutput vs;
    // gtest's ASSERT macros need a function returning void, which is why the registers come back
    // through out. The profile matches the one SetUp() uses, so the layout found here fits the
    // code that is drawn.
    ASSERT_TRUE(osCompileShader(kVertexSource, std::strlen(kVertexSource), {}, "main", "vs_2_0", vs));
    ASSERT_EQ(vs.constants.size(), 1u);
    ASSERT_EQ(vs.constants[0].registerIndex, 0u);
    // Four registers of four floats fill out. Each register holds one column of kM, so c0 is (0.6,
    // -0.1, 0, 0.15), and clip x is the dot product of the position with c0.
    ASSERT_EQ(qdMatrixRegisters(vs.constants[0], &kM[0][0], out), 4u);
}

// Screen position (pixels, rows from the top) of a vertex.
void project(const Vertex& v, float& sx, float& sy)
{
    // For the first vertex (-1, -1, 0) clip x is -0.6 + 0.1 + 0.15 = -0.35 and clip y is -0.15 -
    // 0.7 - 0.1 = -0.95, with w = 1. That gives the screen point (7.8, 23.4). The other two land
    // at (22.2, 19.8) and (5.4, 6.6).
    float c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = v.x * kM[0][k] + v.y * kM[1][k] + v.z * kM[2][k] + kM[3][k];
    sx = (c[0] / c[3] + 1) * 0.5f * kSize;
    // Clip y grows upwards while rows count downwards, hence the subtraction from 1.
    sy = (1 - c[1] / c[3]) * 0.5f * kSize;
}

// Checks every pixel whose centre lies clearly inside or clearly outside the
// reference triangle; pixels within a pixel of an edge may go either way.
void expectTriangle(const std::vector<u32>& argbTopRowFirst)
{
    float px[3], py[3];
    for (int i = 0; i < 3; ++i)
        project(kTriangle[i], px[i], py[i]);
    int inside = 0, checked = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Coverage is decided at pixel centres, which lie half a pixel in from the integer
            // corner.
            const float cx = x + 0.5f, cy = y + 0.5f;
            float minDist = 1e9f;
            bool in = true;
            for (int e = 0; e < 3; ++e) {
                // The edge runs from a to b, and o is the corner opposite it.
                const int a = e, b = (e + 1) % 3, o = (e + 2) % 3;
                const float ex = px[b] - px[a], ey = py[b] - py[a];
                const float len = std::sqrt(ex * ex + ey * ey);
                // Dividing the cross product by the edge length turns it into a signed distance in
                // pixels, which the one-pixel margin below needs.
                const float side = (ex * (cy - py[a]) - ey * (cx - px[a])) / len;
                const float sideO = ex * (py[o] - py[a]) - ey * (px[o] - px[a]);
                // The opposite corner tells which side is the inner one, so the winding of the
                // projected triangle does not matter. For edge 0 and the centre (10.5, 16.5), side
                // is about -6.04 and sideO is -250.56, so d becomes +6.04, inside.
                const float d = sideO > 0 ? side : -side;
                in = in && d > 0;
                // This is the distance to the whole line, not just to the edge, so pixels near an
                // edge's extension outside the triangle are left out too.
                minDist = std::min(minDist, std::fabs(d));
            }
            if (minDist < 1.0f)
                continue;
            ++checked;
            inside += in;
            // Opaque red from the vertices or opaque blue from the clear, as ARGB. Both tests must
            // clear to this blue.
            const u32 want = in ? 0xFFFF0000u : 0xFF0000FFu;
            EXPECT_EQ(argbTopRowFirst[static_cast<size_t>(y) * kSize + static_cast<size_t>(x)], want)
                << "pixel " << x << "," << y;
        }
    // Guards against a pass with nothing tested: the triangle covers about 125 pixels, and more
    // than 288 of the 576 pixels must have been compared.
    EXPECT_GT(inside, 20);
    EXPECT_GT(checked, kSize * kSize / 2);
}

bool compile(const char* source, const char* profile, std::vector<u8>& code, std::string& messages)
{
    OsShaderOutput out;
    const bool ok = osCompileShader(source, std::strlen(source), {}, "main", profile, out);
    // Code and messages are handed over even when compiling failed, so the caller's assertion can
    // print the reason.
    code = out.code;
    messages = out.messages;
    return ok;
}

class GoldenTriangle : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = kvtest::openGlWindow("shader tests", kSize, kSize);
        if (!m_window || !m_window->hasGlContext())
            KV_GL_FAILED() << osWindowLastError();
        std::string messages;
        ASSERT_TRUE(compile(kVertexSource, "vs_2_0", m_vs, messages)) << messages;
        ASSERT_TRUE(compile(kPixelSource, "ps_2_0", m_ps, messages)) << messages;
    }

    std::unique_ptr<OsWindow> m_window;
    std::vector<u8> m_vs, m_ps;
};

// The cast checks nothing: F has to be the function type that belongs to name.
template <class F> F load(OsWindow& w, const char* name) { return reinterpret_cast<F>(w.glProcAddress(name)); }

TEST_F(GoldenTriangle, EmittedStagesLinkByNameAndDrawWhereTheReferenceDoes)
{
    // GL calls act on the context current on this thread, so this has to come before the lookups
    // and calls below.
    ASSERT_TRUE(m_window->makeGlCurrent());
    OsWindow& w = *m_window;
    auto CreateShader = load<PFNGLCREATESHADERPROC>(w, "glCreateShader");
    auto ShaderSource = load<PFNGLSHADERSOURCEPROC>(w, "glShaderSource");
    auto CompileShader = load<PFNGLCOMPILESHADERPROC>(w, "glCompileShader");
    auto GetShaderiv = load<PFNGLGETSHADERIVPROC>(w, "glGetShaderiv");
    auto GetShaderInfoLog = load<PFNGLGETSHADERINFOLOGPROC>(w, "glGetShaderInfoLog");
    auto CreateProgram = load<PFNGLCREATEPROGRAMPROC>(w, "glCreateProgram");
    auto AttachShader = load<PFNGLATTACHSHADERPROC>(w, "glAttachShader");
    auto BindAttribLocation = load<PFNGLBINDATTRIBLOCATIONPROC>(w, "glBindAttribLocation");
    auto LinkProgram = load<PFNGLLINKPROGRAMPROC>(w, "glLinkProgram");
    auto GetProgramiv = load<PFNGLGETPROGRAMIVPROC>(w, "glGetProgramiv");
    auto UseProgram = load<PFNGLUSEPROGRAMPROC>(w, "glUseProgram");
    auto GetUniformLocation = load<PFNGLGETUNIFORMLOCATIONPROC>(w, "glGetUniformLocation");
    auto Uniform4fv = load<PFNGLUNIFORM4FVPROC>(w, "glUniform4fv");
    auto GenVertexArrays = load<PFNGLGENVERTEXARRAYSPROC>(w, "glGenVertexArrays");
    auto BindVertexArray = load<PFNGLBINDVERTEXARRAYPROC>(w, "glBindVertexArray");
    auto GenBuffers = load<PFNGLGENBUFFERSPROC>(w, "glGenBuffers");
    auto BindBuffer = load<PFNGLBINDBUFFERPROC>(w, "glBindBuffer");
    auto BufferData = load<PFNGLBUFFERDATAPROC>(w, "glBufferData");
    auto VertexAttribPointer = load<PFNGLVERTEXATTRIBPOINTERPROC>(w, "glVertexAttribPointer");
    auto EnableVertexAttribArray = load<PFNGLENABLEVERTEXATTRIBARRAYPROC>(w, "glEnableVertexAttribArray");
    auto Viewport = load<PFNGLVIEWPORTPROC>(w, "glViewport");
    auto ClearColor = load<PFNGLCLEARCOLORPROC>(w, "glClearColor");
    auto Clear = load<PFNGLCLEARPROC>(w, "glClear");
    auto DrawArrays = load<PFNGLDRAWARRAYSPROC>(w, "glDrawArrays");
    auto ReadPixels = load<PFNGLREADPIXELSPROC>(w, "glReadPixels");
    auto Disable = load<PFNGLDISABLEPROC>(w, "glDisable");
    ASSERT_TRUE(CreateShader && ReadPixels && Uniform4fv);

    GpuShaderPayload vs, ps;
    // Decoding yields the GLSL text, the attribute names and the name of the constant array, which
    // is what plain GL needs to build the program without the device.
    ASSERT_TRUE(gpuDecodeShaderCode(m_vs.data(), m_vs.size(), vs));
    ASSERT_TRUE(gpuDecodeShaderCode(m_ps.data(), m_ps.size(), ps));
    auto stage = [&](GLenum kind, const std::string& src) {
        GLuint s = CreateShader(kind);
        const char* text = src.c_str();
        ShaderSource(s, 1, &text, nullptr);
        CompileShader(s);
        GLint ok = 0;
        GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        char log[2048] = {};
        GetShaderInfoLog(s, sizeof log, nullptr, log);
        // EXPECT rather than ASSERT, because this lambda returns a value. The log buffer starts
        // zeroed, so it prints as an empty string if GL writes nothing.
        EXPECT_EQ(ok, GL_TRUE) << log << "\n" << src;
        return s;
    };
    const GLuint program = CreateProgram();
    AttachShader(program, stage(GL_VERTEX_SHADER, vs.glsl));
    AttachShader(program, stage(GL_FRAGMENT_SHADER, ps.glsl));
    // Attributes by (usage, index): position at 0, colour at 1.
    ASSERT_EQ(vs.attributes.size(), 2u);
    // Locations take effect at link time, so they must be bound before LinkProgram. They are the
    // indices the VertexAttribPointer calls use below.
    for (const GpuShaderAttribute& a : vs.attributes)
        BindAttribLocation(program, a.usage == u8(GpuDeclUsage::Position) ? 0 : 1, a.name.c_str());
    LinkProgram(program);
    GLint linked = 0;
    GetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    // Uniform4fv writes to the program in use, so this must precede the upload.
    UseProgram(program);

    float registers[16];
    matrixRegisters(registers);
    ASSERT_EQ(vs.constantRegisters, 4u);
    // The location of element 0 together with a count of 4 fills elements 0 to 3, one per matrix
    // register.
    const GLint at = GetUniformLocation(program, (vs.constantArray + "[0]").c_str());
    // GL returns -1 for a name that is not an active uniform and silently ignores uploads to it;
    // without this check the triangle would just be missing or misplaced.
    ASSERT_GE(at, 0);
    Uniform4fv(at, 4, registers);

    GLuint vao = 0, vbo = 0;
    GenVertexArrays(1, &vao);
    // The vertex array records the attribute pointers and enables set below, so it is bound first.
    BindVertexArray(vao);
    GenBuffers(1, &vbo);
    BindBuffer(GL_ARRAY_BUFFER, vbo);
    BufferData(GL_ARRAY_BUFFER, sizeof kTriangle, kTriangle, GL_STATIC_DRAW);
    // The pointer argument is a byte offset into the buffer bound at this moment, so null means
    // the start of the vertex.
    VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    VertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(3 * sizeof(float)));
    EnableVertexAttribArray(0);
    EnableVertexAttribArray(1);
    // Neither winding nor depth should decide whether the triangle appears; the comparison is
    // about position alone.
    Disable(GL_CULL_FACE);
    Disable(GL_DEPTH_TEST);
    Viewport(0, 0, kSize, kSize);
    ClearColor(0, 0, 1, 1);
    Clear(GL_COLOR_BUFFER_BIT);
    DrawArrays(GL_TRIANGLES, 0, 3);

    // The stage keeps the source clip space, so GL's bottom row is the
    // screen's last row.
    std::vector<u8> rgba(kSize * kSize * 4);
    // A row is 24 * 4 = 96 bytes, a multiple of GL's default pack alignment of 4, so rows follow
    // each other without padding.
    ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<u32> argb(kSize * kSize);
    for (size_t i = 0; i < argb.size(); ++i) {
        // Flips the rows: i = 0 reads row 23, column 0, and i = 575 reads row 0, column 23.
        const size_t row = kSize - 1 - i / kSize, column = i % kSize;
        const u8* c = &rgba[4 * (row * kSize + column)];
        // Reorders the bytes from RGBA to ARGB: FF 00 00 FF becomes 0xFFFF0000.
        argb[i] = u32(c[3]) << 24 | u32(c[0]) << 16 | u32(c[1]) << 8 | c[2];
    }
    expectTriangle(argb);
}

TEST_F(GoldenTriangle, DrawsThroughTheDevice)
{
    std::unique_ptr<GpuSystem> system = gpuCreateGlSystem();
    GpuPresentParameters p;
    p.backBufferWidth = kSize;
    p.backBufferHeight = kSize;
    // A bare pointer: the fixture keeps the window, which outlives the device because the device
    // is a local of the test.
    p.window = m_window.get();
    std::unique_ptr<GpuDevice> device;
    if (system->createDevice(0, true, p, device) != GpuResult::Ok)
        KV_GL_FAILED();
    std::unique_ptr<GpuVertexShader> vs;
    std::unique_ptr<GpuPixelShader> ps;
    const GpuResult r = device->createVertexShader(m_vs.data(), m_vs.size(), vs);
    ASSERT_EQ(r, GpuResult::Ok) << "the OpenGL device takes no shader code (createVertexShader)";
    ASSERT_EQ(device->createPixelShader(m_ps.data(), m_ps.size(), ps), GpuResult::Ok);
    // The offsets 0 and 12 follow Vertex, and an empty element closes the list.
    const GpuVertexElement decl[] = {
        {0, 0, GpuDeclType::Float3, 0, GpuDeclUsage::Position, 0},
        {0, 12, GpuDeclType::Float4, 0, GpuDeclUsage::Colour, 0},
        {},
    };
    std::unique_ptr<GpuVertexDeclaration> declaration;
    ASSERT_EQ(device->createVertexDeclaration(decl, declaration), GpuResult::Ok);
    float registers[16];
    matrixRegisters(registers);
    ASSERT_EQ(device->clear(kGpuClearTarget | kGpuClearZBuffer, 0xFF0000FFu, 1.0f, 0), GpuResult::Ok);
    ASSERT_EQ(device->setRenderState(GpuRs::CullMode, GpuCull::None), GpuResult::Ok);
    ASSERT_EQ(device->setRenderState(GpuRs::ZEnable, 0), GpuResult::Ok);
    ASSERT_EQ(device->setVertexDeclaration(declaration.get()), GpuResult::Ok);
    ASSERT_EQ(device->setVertexShader(vs.get()), GpuResult::Ok);
    ASSERT_EQ(device->setPixelShader(ps.get()), GpuResult::Ok);
    // The same four registers as in the plain GL test, starting at c0, so a difference in the
    // image comes from the device.
    ASSERT_EQ(device->setVertexShaderConstants(0, registers, 4), GpuResult::Ok);
    // The 1 counts triangles, not vertices; the stride is the 28 bytes of a Vertex.
    ASSERT_EQ(device->drawPrimitiveUp(GpuPrimitive::TriangleList, 1, kTriangle, sizeof(Vertex)), GpuResult::Ok);
    GpuImage img;
    ASSERT_EQ(device->readBack(nullptr, img), GpuResult::Ok);
    // expectTriangle() indexes the pixels with kSize as the row length, so a different width would
    // compare the wrong ones. No flip is done here: the read-back has to deliver the top row
    // first.
    ASSERT_EQ(img.width, u32(kSize));
    expectTriangle(img.pixels);
}

// Puts a red texel on stage 0 and a green one on stage 1, then samples S[1] over the whole target,
// so the centre pixel shows which stage the array element was resolved to.
TEST_F(GoldenTriangle, AnElementOfASamplerArrayReadsItsOwnStage)
{
    std::unique_ptr<GpuSystem> system = gpuCreateGlSystem();
    GpuPresentParameters p;
    p.backBufferWidth = kSize;
    p.backBufferHeight = kSize;
    p.window = m_window.get();
    std::unique_ptr<GpuDevice> device;
    if (system->createDevice(0, true, p, device) != GpuResult::Ok)
        KV_GL_FAILED();
    // Positions are already in clip space and uv passes through as inout, so no constants have to
    // be set.
    const char* vsText = "float4 main(float4 p : POSITION, inout float2 uv : TEXCOORD0) : POSITION { return p; }\n";
    const char* psText = "sampler2D S[2];\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(S[1], uv); }\n";
    OsShaderOutput vsOut, psOut;
    ASSERT_TRUE(osCompileShader(vsText, std::strlen(vsText), {}, "main", "vs_2_0", vsOut)) << vsOut.messages;
    ASSERT_TRUE(osCompileShader(psText, std::strlen(psText), {}, "main", "ps_2_0", psOut)) << psOut.messages;
    std::unique_ptr<GpuVertexShader> vs;
    std::unique_ptr<GpuPixelShader> ps;
    ASSERT_EQ(device->createVertexShader(vsOut.code.data(), vsOut.code.size(), vs), GpuResult::Ok);
    ASSERT_EQ(device->createPixelShader(psOut.code.data(), psOut.code.size(), ps), GpuResult::Ok);
    std::unique_ptr<GpuTexture> textures[2];
    const u32 texels[2] = {0xFFFF0000u, 0xFF00FF00u};
    for (int i = 0; i < 2; ++i) {
        // With a single texel and level, filtering and the exact uv cannot change the colour read.
        ASSERT_EQ(device->createTexture(1, 1, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, textures[i]),
                  GpuResult::Ok);
        GpuLockedRect r;
        ASSERT_EQ(textures[i]->lockRect(0, r, 0), GpuResult::Ok);
        *static_cast<u32*>(r.bits) = texels[i];
        ASSERT_EQ(textures[i]->unlockRect(0), GpuResult::Ok);
        ASSERT_EQ(device->setTexture(u32(i), textures[i].get()), GpuResult::Ok);
    }
    const GpuVertexElement decl[] = {
        {0, 0, GpuDeclType::Float4, 0, GpuDeclUsage::Position, 0},
        {0, 16, GpuDeclType::Float2, 0, GpuDeclUsage::TexCoord, 0},
        {},
    };
    std::unique_ptr<GpuVertexDeclaration> declaration;
    ASSERT_EQ(device->createVertexDeclaration(decl, declaration), GpuResult::Ok);
    // Each row is x, y, z, w, u, v: 24 bytes with uv at byte 16, as declared above. The strip
    // order is top left, top right, bottom left, bottom right, so two triangles cover the target.
    const float quad[4][6] = {{-1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 0}, {-1, -1, 0, 1, 0, 1}, {1, -1, 0, 1, 1, 1}};
    ASSERT_EQ(device->clear(kGpuClearTarget | kGpuClearZBuffer, 0xFF0000FFu, 1.0f, 0), GpuResult::Ok);
    ASSERT_EQ(device->setRenderState(GpuRs::CullMode, GpuCull::None), GpuResult::Ok);
    ASSERT_EQ(device->setVertexDeclaration(declaration.get()), GpuResult::Ok);
    ASSERT_EQ(device->setVertexShader(vs.get()), GpuResult::Ok);
    ASSERT_EQ(device->setPixelShader(ps.get()), GpuResult::Ok);
    ASSERT_EQ(device->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, quad, sizeof quad[0]), GpuResult::Ok);
    // The textures are declared after the device and so are destroyed before it; clearing both
    // stages first leaves neither referring to a destroyed texture.
    device->setTexture(0, nullptr);
    device->setTexture(1, nullptr);
    GpuImage img;
    ASSERT_EQ(device->readBack(nullptr, img), GpuResult::Ok);
    EXPECT_EQ(img.at(kSize / 2, kSize / 2), 0xFF00FF00u); // stage 1's texel, not stage 0's
}

} // namespace
} // namespace Qd
