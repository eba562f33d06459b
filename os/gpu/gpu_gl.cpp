// OpenGL 3.3 core device: see gpu_gl.h.
#include "os/gpu/gpu_gl.h"
#include "os/gpu/gpu_state.h"
#include "os/window/window.h"
#include <GL/glcorearb.h>
#include <algorithm>
#include <cstring>
#include <string>

namespace Qd {

namespace {

#define KV_GL_FUNCTIONS(X)                                                                                             \
    X(PFNGLGETERRORPROC, GetError)                                                                                     \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                                 \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                                                 \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                                                             \
    X(PFNGLCLEARPROC, Clear)                                                                                           \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                                     \
    X(PFNGLSCISSORPROC, Scissor)                                                                                       \
    X(PFNGLENABLEPROC, Enable)                                                                                         \
    X(PFNGLDISABLEPROC, Disable)                                                                                       \
    X(PFNGLCULLFACEPROC, CullFace)                                                                                     \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                                                   \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                                   \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                                   \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                                                   \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                                                                   \
    X(PFNGLBLENDEQUATIONPROC, BlendEquation)                                                                           \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                                 \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                               \
    X(PFNGLFINISHPROC, Finish)                                                                                         \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                                       \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                                 \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                                       \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                                       \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                             \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                                         \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                                       \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                                     \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                                               \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                                     \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                               \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                                               \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                                         \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                               \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                           \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                                 \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                                           \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                                 \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                           \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                                 \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                                 \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                                       \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                                 \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                               \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                                       \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                                                     \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                                                         \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                                 \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                                                         \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                             \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                             \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                             \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                           \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                               \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                           \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                           \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                             \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                                                 \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                               \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                             \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                                 \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                                 \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                                   \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                                   \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                                                                   \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)

// Every GL call made through the backend is counted (main thread only, as
// the device is).
u64 g_glCalls = 0;

template <class Fn>
struct CountedGl {
    Fn fn = nullptr;
    template <class... A>
    auto operator()(A... a) const
    {
        ++g_glCalls;
        return fn(a...);
    }
};

struct GlApi {
#define KV_GL_MEMBER(type, name) CountedGl<type> name;
    KV_GL_FUNCTIONS(KV_GL_MEMBER)
#undef KV_GL_MEMBER

    bool load(OsWindow& w)
    {
        bool ok = true;
#define KV_GL_LOAD(type, name)                                                                                         \
    name.fn = reinterpret_cast<type>(w.glProcAddress("gl" #name));                                                     \
    ok = ok && name.fn != nullptr;
        KV_GL_FUNCTIONS(KV_GL_LOAD)
#undef KV_GL_LOAD
        return ok;
    }
};

const char* const kVertexSource = R"(#version 330 core
in vec4 aPos;
in vec4 aColour;
in vec2 aUv;
uniform mat4 uWvp;
uniform int uPretransformed;
uniform vec4 uViewport; // x, y, width, height in pixels
out vec4 vColour;
out vec2 vUv;
void main()
{
    vec4 p;
    if (uPretransformed == 1) {
        // Screen pixels with whole-pixel centres; targets keep rows from the
        // top at GL row 0, so y grows with the GL row.
        float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
        vec2 ndc = vec2((aPos.x - uViewport.x + 0.5) / uViewport.z * 2.0 - 1.0,
                        (aPos.y - uViewport.y + 0.5) / uViewport.w * 2.0 - 1.0);
        p = vec4(ndc * w, (aPos.z * 2.0 - 1.0) * w, w);
    } else {
        p = uWvp * vec4(aPos.xyz, 1.0);
        // Depth 0..w to -w..w; y flipped so that the top row is GL row 0;
        // the half-pixel shift moves whole-pixel centres onto GL's centres.
        p.z = p.z * 2.0 - p.w;
        p.y = -p.y;
        p.x += p.w / uViewport.z;
        p.y += p.w / uViewport.w;
    }
    gl_Position = p;
    vColour = aColour;
    vUv = aUv;
}
)";

const char* const kFragmentSource = R"(#version 330 core
in vec4 vColour;
in vec2 vUv;
uniform sampler2D uTexture;
uniform int uTextureMode; // 0 none, 1 modulate, 2 texture alone
uniform int uAlphaFunc;   // comparison number; 8 always
uniform float uAlphaRef;  // 0..255
out vec4 oColour;
void main()
{
    vec4 c = vColour;
    if (uTextureMode == 1)
        c *= texture(uTexture, vUv);
    else if (uTextureMode == 2)
        c = texture(uTexture, vUv);
    if (uAlphaFunc != 8) {
        float a = floor(c.a * 255.0 + 0.5);
        bool pass = uAlphaFunc == 2 ? a < uAlphaRef
                  : uAlphaFunc == 3 ? a == uAlphaRef
                  : uAlphaFunc == 4 ? a <= uAlphaRef
                  : uAlphaFunc == 5 ? a > uAlphaRef
                  : uAlphaFunc == 6 ? a != uAlphaRef
                  : uAlphaFunc == 7 ? a >= uAlphaRef
                  : false;
        if (!pass)
            discard;
    }
    oColour = c;
}
)";

GLenum glCompare(u32 f)
{
    static constexpr GLenum map[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f < 9 ? map[f] : GL_ALWAYS;
}

GLenum glBlendFactor(u32 b)
{
    switch (b) {
    case GpuBlend::Zero: return GL_ZERO;
    case GpuBlend::One: return GL_ONE;
    case GpuBlend::SrcColor: return GL_SRC_COLOR;
    case GpuBlend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case GpuBlend::SrcAlpha: return GL_SRC_ALPHA;
    case GpuBlend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case GpuBlend::DestAlpha: return GL_DST_ALPHA;
    case GpuBlend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case GpuBlend::DestColor: return GL_DST_COLOR;
    case GpuBlend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}

GLenum glBlendEquationOf(u32 op)
{
    switch (op) {
    case GpuBlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case GpuBlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case GpuBlendOp::Min: return GL_MIN;
    case GpuBlendOp::Max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Upload layout of a texture format: internal format, format, type, swizzle.
struct GlTexFormat {
    GLint internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

bool glTexFormatOf(GpuFormat f, GlTexFormat& out)
{
    switch (f) {
    case GpuFormat::A8R8G8B8: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}}; return true;
    case GpuFormat::X8R8G8B8: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}}; return true;
    case GpuFormat::R5G6B5: out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}}; return true;
    case GpuFormat::A1R5G5B5: out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}}; return true;
    case GpuFormat::A4R4G4B4: out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}}; return true;
    case GpuFormat::L8: out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}}; return true;
    case GpuFormat::A8: out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}}; return true;
    case GpuFormat::A8L8: out = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_GREEN}}; return true;
    default: return false;
    }
}

class GlDevice;

class GlSurface : public GpuSurface {
public:
    // texture: the GL texture of a render-target level, 0 for the back buffer's surfaces.
    GlSurface(u32 w, u32 h, GpuFormat f, GLuint texture = 0) : m_w(w), m_h(h), m_f(f), texture(texture) {}
    u32 width() const override { return m_w; }
    u32 height() const override { return m_h; }
    GpuFormat format() const override { return m_f; }

private:
    u32 m_w, m_h;
    GpuFormat m_f;

public:
    GLuint texture;
};

class GlTexture : public GpuTexture {
public:
    GlTexture(GlApi& gl, GLuint name, u32 w, u32 h, u32 levels, u32 usage, GpuFormat f, GpuPool pool)
        : m_gl(gl), m_name(name), m_w(w), m_h(h), m_usage(usage), m_f(f), m_pool(pool)
    {
        for (u32 i = 0; i < levels; ++i) {
            u32 lw = std::max(1u, w >> i), lh = std::max(1u, h >> i);
            m_surfaces.push_back(std::make_unique<GlSurface>(lw, lh, f, (usage & kGpuUsageRenderTarget) ? name : 0));
            m_shadow.emplace_back(size_t(lw) * lh * gpuFormatBytes(f), u8(0));
        }
        m_locked.assign(levels, false);
    }
    ~GlTexture() override { m_gl.DeleteTextures(1, &m_name); }
    GpuPool pool() const override { return m_pool; }
    u32 width() const override { return m_w; }
    u32 height() const override { return m_h; }
    u32 levels() const override { return u32(m_surfaces.size()); }
    GpuFormat format() const override { return m_f; }
    u32 usage() const override { return m_usage; }
    GLuint name() const { return m_name; }
    GpuResult lockRect(u32 level, GpuLockedRect& out, u32) override
    {
        out = {};
        if (level >= m_surfaces.size() || m_locked[level] || (m_usage & kGpuUsageRenderTarget))
            return GpuResult::InvalidCall;
        m_locked[level] = true;
        out.pitch = s32(m_surfaces[level]->width() * gpuFormatBytes(m_f));
        out.bits = m_shadow[level].data();
        return GpuResult::Ok;
    }
    GpuResult unlockRect(u32 level) override
    {
        if (level >= m_surfaces.size() || !m_locked[level])
            return GpuResult::InvalidCall;
        m_locked[level] = false;
        GlTexFormat tf;
        glTexFormatOf(m_f, tf);
        m_gl.BindTexture(GL_TEXTURE_2D, m_name);
        m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        m_gl.TexImage2D(GL_TEXTURE_2D, GLint(level), tf.internal, GLsizei(m_surfaces[level]->width()),
                        GLsizei(m_surfaces[level]->height()), 0, tf.format, tf.type, m_shadow[level].data());
        return m_gl.GetError() == GL_NO_ERROR ? GpuResult::Ok : GpuResult::Fail;
    }
    GpuSurface* surfaceLevel(u32 level) override { return level < m_surfaces.size() ? m_surfaces[level].get() : nullptr; }

private:
    GlApi& m_gl;
    GLuint m_name;
    u32 m_w, m_h, m_usage;
    GpuFormat m_f;
    GpuPool m_pool;
    std::vector<std::unique_ptr<GlSurface>> m_surfaces;
    std::vector<std::vector<u8>> m_shadow;
    std::vector<bool> m_locked;
};

// Buffers keep a copy in memory: locks write it, unlock uploads it.
template <class Base>
class GlBuffer : public Base {
public:
    GlBuffer(GlApi& gl, GLuint name, GLenum target, u32 bytes, GpuPool pool)
        : shadow(bytes, u8(0)), m_gl(gl), m_name(name), m_target(target), m_pool(pool)
    {
    }
    ~GlBuffer() override { m_gl.DeleteBuffers(1, &m_name); }
    GpuPool pool() const override { return m_pool; }
    u32 size() const override { return u32(shadow.size()); }
    GLuint name() const { return m_name; }
    GpuResult lock(u32 offset, u32 size, void*& out, u32) override
    {
        out = nullptr;
        if (m_locked || offset > shadow.size() || (size != 0 && size > shadow.size() - offset))
            return GpuResult::InvalidCall;
        m_locked = true;
        out = shadow.data() + offset;
        return GpuResult::Ok;
    }
    GpuResult unlock() override
    {
        if (!m_locked)
            return GpuResult::InvalidCall;
        m_locked = false;
        m_gl.BindBuffer(m_target, m_name);
        m_gl.BufferData(m_target, GLsizeiptr(shadow.size()), shadow.data(), GL_STATIC_DRAW);
        return m_gl.GetError() == GL_NO_ERROR ? GpuResult::Ok : GpuResult::Fail;
    }
    std::vector<u8> shadow;

private:
    GlApi& m_gl;
    GLuint m_name;
    GLenum m_target;
    GpuPool m_pool;
    bool m_locked = false;
};

using GlVertexBuffer = GlBuffer<GpuVertexBuffer>;

class GlIndexBuffer : public GlBuffer<GpuIndexBuffer> {
public:
    GlIndexBuffer(GlApi& gl, GLuint name, u32 bytes, GpuFormat f, GpuPool pool)
        : GlBuffer(gl, name, GL_ELEMENT_ARRAY_BUFFER, bytes, pool), m_f(f)
    {
    }
    GpuFormat indexFormat() const override { return m_f; }

private:
    GpuFormat m_f;
};

class GlDeclaration : public GpuVertexDeclaration {
public:
    explicit GlDeclaration(std::vector<GpuVertexElement> e) : m_e(std::move(e)) {}
    const std::vector<GpuVertexElement>& elements() const override { return m_e; }

private:
    std::vector<GpuVertexElement> m_e;
};

class GlDevice : public GpuDevice {
public:
    GlDevice(OsWindow& window, const GpuCaps& caps, const GpuPresentParameters& params)
        : m_window(window), m_caps(caps), m_params(params)
    {
    }
    ~GlDevice() override
    {
        if (!m_loaded || !m_window.makeGlCurrent())
            return;
        destroyBackBuffer();
        if (m_targetFbo)
            m_gl.DeleteFramebuffers(1, &m_targetFbo);
        if (m_program)
            m_gl.DeleteProgram(m_program);
        if (m_streamBuffer)
            m_gl.DeleteBuffers(1, &m_streamBuffer);
        if (m_vao)
            m_gl.DeleteVertexArrays(1, &m_vao);
    }

    bool init()
    {
        if (!m_window.makeGlCurrent() || !m_gl.load(m_window))
            return false;
        m_loaded = true;
        m_gl.GenVertexArrays(1, &m_vao);
        m_gl.BindVertexArray(m_vao);
        m_gl.GenBuffers(1, &m_streamBuffer);
        return buildProgram() && makeBackBuffer();
    }

    const GpuCaps& caps() const override { return m_caps; }
    const GpuPresentParameters& presentParameters() const override { return m_params; }
    // A GL context is not lost the way the device interface describes.
    GpuResult testCooperativeLevel() override { return GpuResult::Ok; }

    GpuResult reset(const GpuPresentParameters& params) override
    {
        if (params.backBufferWidth == 0 || params.backBufferHeight == 0)
            return GpuResult::InvalidCall;
        GpuPresentParameters old = m_params;
        m_params = params;
        destroyBackBuffer();
        if (!makeBackBuffer()) {
            m_params = old;
            destroyBackBuffer();
            return makeBackBuffer() ? GpuResult::Fail : GpuResult::DeviceLost;
        }
        return GpuResult::Ok;
    }

    GpuResult present() override
    {
        int ww = 0, wh = 0;
        if (!m_window.clientSize(ww, wh))
            return GpuResult::Fail;
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        m_gl.Disable(GL_SCISSOR_TEST);
        // The back buffer keeps its top row at GL row 0; the window's top is its last row.
        m_gl.BlitFramebuffer(0, 0, GLint(m_params.backBufferWidth), GLint(m_params.backBufferHeight), 0, wh, ww, 0,
                             GL_COLOR_BUFFER_BIT, GL_LINEAR);
        m_window.swapGl();
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        return GpuResult::Ok;
    }

    GpuResult beginScene() override { return GpuResult::Ok; }
    GpuResult endScene() override { return GpuResult::Ok; }

    GpuResult clear(u32 flags, u32 argb, float z, u32 stencil) override
    {
        GLbitfield bits = 0;
        m_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        m_gl.DepthMask(GL_TRUE);
        if (flags & kGpuClearTarget) {
            bits |= GL_COLOR_BUFFER_BIT;
            m_gl.ClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                            float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
        }
        if (flags & kGpuClearZBuffer) {
            bits |= GL_DEPTH_BUFFER_BIT;
            m_gl.ClearDepth(z);
        }
        if (flags & kGpuClearStencil) {
            bits |= GL_STENCIL_BUFFER_BIT;
            m_gl.ClearStencil(GLint(stencil));
        }
        // A clear covers the viewport only.
        const GpuViewport& v = m_state.viewport;
        m_gl.Enable(GL_SCISSOR_TEST);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_currentFbo);
        m_gl.Scissor(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
        m_gl.Clear(bits);
        m_gl.Disable(GL_SCISSOR_TEST);
        return m_gl.GetError() == GL_NO_ERROR ? GpuResult::Ok : GpuResult::Fail;
    }

    GpuResult createTexture(u32 width, u32 height, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                            std::unique_ptr<GpuTexture>& out) override
    {
        out.reset();
        GlTexFormat tf;
        if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight ||
            !glTexFormatOf(format, tf))
            return GpuResult::InvalidCall;
        if (usage & kGpuUsageDepthStencil)
            return GpuResult::NotAvailable; // depth textures are not built in this backend yet
        if (usage & kGpuUsageRenderTarget) {
            if (pool != GpuPool::Default || (format != GpuFormat::A8R8G8B8 && format != GpuFormat::X8R8G8B8))
                return GpuResult::InvalidCall;
            levels = 1;
        }
        if (levels == 0) {
            levels = 1;
            for (u32 m = std::max(width, height); m > 1; m >>= 1)
                ++levels;
        }
        GLuint name = 0;
        m_gl.GenTextures(1, &name);
        if (!name)
            return GpuResult::OutOfMemory;
        m_gl.BindTexture(GL_TEXTURE_2D, name);
        m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
        m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, tf.swizzle[0]);
        m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, tf.swizzle[1]);
        m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, tf.swizzle[2]);
        m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, tf.swizzle[3]);
        for (u32 i = 0; i < levels; ++i)
            m_gl.TexImage2D(GL_TEXTURE_2D, GLint(i), tf.internal, GLsizei(std::max(1u, width >> i)),
                            GLsizei(std::max(1u, height >> i)), 0, tf.format, tf.type, nullptr);
        if (m_gl.GetError() != GL_NO_ERROR) {
            m_gl.DeleteTextures(1, &name);
            return GpuResult::OutOfMemory;
        }
        out = std::make_unique<GlTexture>(m_gl, name, width, height, levels, usage, format, pool);
        return GpuResult::Ok;
    }

    GpuResult createVertexBuffer(u32 bytes, u32, u32, GpuPool pool, std::unique_ptr<GpuVertexBuffer>& out) override
    {
        out.reset();
        GLuint name = 0;
        if (bytes == 0)
            return GpuResult::InvalidCall;
        m_gl.GenBuffers(1, &name);
        if (!name)
            return GpuResult::OutOfMemory;
        auto b = std::make_unique<GlVertexBuffer>(m_gl, name, GL_ARRAY_BUFFER, bytes, pool);
        void* p = nullptr;
        if (b->lock(0, 0, p, 0) != GpuResult::Ok || b->unlock() != GpuResult::Ok)
            return GpuResult::OutOfMemory;
        out = std::move(b);
        return GpuResult::Ok;
    }

    GpuResult createIndexBuffer(u32 bytes, u32, GpuFormat format, GpuPool pool, std::unique_ptr<GpuIndexBuffer>& out) override
    {
        out.reset();
        if (bytes == 0 || (format != GpuFormat::Index16 && format != GpuFormat::Index32))
            return GpuResult::InvalidCall;
        GLuint name = 0;
        m_gl.GenBuffers(1, &name);
        if (!name)
            return GpuResult::OutOfMemory;
        // Element buffers bind to the vertex array: bind ours first.
        m_gl.BindVertexArray(m_vao);
        auto b = std::make_unique<GlIndexBuffer>(m_gl, name, bytes, format, pool);
        void* p = nullptr;
        if (b->lock(0, 0, p, 0) != GpuResult::Ok || b->unlock() != GpuResult::Ok)
            return GpuResult::OutOfMemory;
        out = std::move(b);
        return GpuResult::Ok;
    }

    GpuResult createVertexDeclaration(const GpuVertexElement* elements, std::unique_ptr<GpuVertexDeclaration>& out) override
    {
        out.reset();
        if (!elements)
            return GpuResult::InvalidCall;
        std::vector<GpuVertexElement> list;
        for (const GpuVertexElement* e = elements; e->stream != 0xFF; ++e) {
            if (e->stream >= kGpuStreams || list.size() >= 64)
                return GpuResult::InvalidCall;
            list.push_back(*e);
        }
        out = std::make_unique<GlDeclaration>(std::move(list));
        return GpuResult::Ok;
    }

    GpuResult createVertexShader(const u8*, size_t, std::unique_ptr<GpuVertexShader>& out) override
    {
        out.reset();
        return GpuResult::NotAvailable;
    }
    GpuResult createPixelShader(const u8*, size_t, std::unique_ptr<GpuPixelShader>& out) override
    {
        out.reset();
        return GpuResult::NotAvailable;
    }

    GpuSurface* backBufferSurface(u32 index) override { return index == 0 ? m_backSurface.get() : nullptr; }
    GpuSurface* depthStencilSurface() override { return m_params.enableAutoDepthStencil ? m_depthSurface.get() : nullptr; }
    // Colour target 0 is the back buffer or a render-target texture level;
    // further targets are not offered (the caps say one).
    GpuResult setRenderTarget(u32 index, GpuSurface* surface) override
    {
        if (index != 0)
            return surface ? GpuResult::NotAvailable : GpuResult::Ok;
        auto* s = static_cast<GlSurface*>(surface);
        if (!s || (s != m_backSurface.get() && s->texture == 0))
            return GpuResult::InvalidCall;
        m_colour = s;
        if (s == m_backSurface.get()) {
            m_currentFbo = m_fbo;
        } else {
            if (!attachTarget(s->texture))
                return GpuResult::Fail;
            m_currentFbo = m_targetFbo;
        }
        // A new target gets a viewport of its whole size.
        m_state.viewport = GpuViewport{0, 0, s->width(), s->height(), 0.0f, 1.0f};
        return GpuResult::Ok;
    }
    GpuResult setDepthStencilSurface(GpuSurface* surface) override
    {
        if (surface && surface != m_depthSurface.get())
            return GpuResult::NotAvailable;
        m_depthBound = static_cast<GlSurface*>(surface);
        if (m_currentFbo == m_targetFbo && m_colour)
            return attachTarget(m_colour->texture) ? GpuResult::Ok : GpuResult::Fail;
        return GpuResult::Ok;
    }

    GpuResult readBack(GpuSurface* surface, GpuImage& out) override
    {
        out = {};
        auto* s = static_cast<GlSurface*>(surface ? surface : m_backSurface.get());
        if (!s || (s != m_backSurface.get() && s->texture == 0))
            return GpuResult::InvalidCall;
        const bool offscreen = s != m_backSurface.get();
        if (offscreen && !attachTarget(s->texture))
            return GpuResult::Fail;
        const u32 w = s->width(), h = s->height();
        std::vector<u32> pixels(size_t(w) * h);
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, offscreen ? m_targetFbo : m_fbo);
        m_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        // Targets keep the top row at GL row 0: the rows come out top first.
        m_gl.ReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        const bool ok = m_gl.GetError() == GL_NO_ERROR;
        // Put the bound off-screen target back.
        if (offscreen && m_currentFbo == m_targetFbo && m_colour && m_colour != s)
            attachTarget(m_colour->texture);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_currentFbo);
        if (!ok)
            return GpuResult::Fail;
        out.width = w;
        out.height = h;
        out.pixels = std::move(pixels);
        return GpuResult::Ok;
    }

    GpuResult setRenderState(u32 state, u32 value) override
    {
        if (state >= GpuRs::Count)
            return GpuResult::InvalidCall;
        m_state.render[state] = value;
        return GpuResult::Ok;
    }
    u32 renderState(u32 state) const override { return state < GpuRs::Count ? m_state.render[state] : 0; }
    GpuResult setSamplerState(u32 sampler, u32 type, u32 value) override
    {
        if (sampler >= kGpuSamplers || type == 0 || type >= GpuSamp::Count)
            return GpuResult::InvalidCall;
        m_state.sampler[sampler][type] = value;
        return GpuResult::Ok;
    }
    u32 samplerState(u32 sampler, u32 type) const override
    {
        return sampler < kGpuSamplers && type < GpuSamp::Count ? m_state.sampler[sampler][type] : 0;
    }
    GpuResult setTextureStageState(u32 stage, u32 type, u32 value) override
    {
        if (stage >= kGpuTextureStages || type == 0 || type >= GpuTss::Count)
            return GpuResult::InvalidCall;
        m_state.stage[stage][type] = value;
        return GpuResult::Ok;
    }
    GpuResult setTexture(u32 stage, GpuTexture* texture) override
    {
        if (stage >= kGpuSamplers)
            return GpuResult::InvalidCall;
        m_state.textures[stage] = texture;
        return GpuResult::Ok;
    }
    GpuResult setViewport(const GpuViewport& v) override
    {
        if (!m_colour || v.width == 0 || v.height == 0 || u64(v.x) + v.width > m_colour->width() ||
            u64(v.y) + v.height > m_colour->height())
            return GpuResult::InvalidCall;
        m_state.viewport = v;
        return GpuResult::Ok;
    }
    GpuViewport viewport() const override { return m_state.viewport; }
    GpuResult setScissorRect(const GpuRect& r) override
    {
        m_state.scissor = r;
        return GpuResult::Ok;
    }

    GpuResult setTransform(GpuTransform which, const GpuMatrix& m) override
    {
        (which == GpuTransform::World ? m_state.world : which == GpuTransform::View ? m_state.view : m_state.projection) = m;
        return GpuResult::Ok;
    }
    GpuResult setLight(u32 index, const GpuLight& light) override
    {
        if (index >= kGpuLights)
            return GpuResult::InvalidCall;
        m_state.lights[index] = light;
        return GpuResult::Ok;
    }
    GpuResult lightEnable(u32 index, bool enable) override
    {
        if (index >= kGpuLights)
            return GpuResult::InvalidCall;
        m_state.lightOn[index] = enable;
        return GpuResult::Ok;
    }
    GpuResult setMaterial(const GpuMaterial& material) override
    {
        m_state.material = material;
        return GpuResult::Ok;
    }
    GpuResult setFvf(u32 fvf) override
    {
        if (fvf != 0 && gpuFvfStride(fvf) == 0)
            return GpuResult::InvalidCall;
        m_state.fvf = fvf;
        m_state.declaration = nullptr;
        return GpuResult::Ok;
    }

    GpuResult setVertexShader(GpuVertexShader* s) override { return s ? GpuResult::NotAvailable : GpuResult::Ok; }
    GpuResult setPixelShader(GpuPixelShader* s) override { return s ? GpuResult::NotAvailable : GpuResult::Ok; }
    GpuResult setVertexShaderConstants(u32, const float* data, u32) override { return data ? GpuResult::Ok : GpuResult::InvalidCall; }
    GpuResult setPixelShaderConstants(u32, const float* data, u32) override { return data ? GpuResult::Ok : GpuResult::InvalidCall; }

    GpuResult setVertexDeclaration(GpuVertexDeclaration* d) override
    {
        m_state.declaration = d;
        if (d)
            m_state.fvf = 0;
        return GpuResult::Ok;
    }
    GpuResult setStreamSource(u32 stream, GpuVertexBuffer* buffer, u32 offset, u32 stride) override
    {
        if (stream >= kGpuStreams)
            return GpuResult::InvalidCall;
        m_state.streams[stream] = {buffer, offset, stride};
        return GpuResult::Ok;
    }
    GpuResult setIndices(GpuIndexBuffer* buffer) override
    {
        m_state.indices = buffer;
        return GpuResult::Ok;
    }

    GpuResult drawPrimitive(GpuPrimitive type, u32 startVertex, u32 primitives) override
    {
        const auto& s = m_state.streams[0];
        if (!s.buffer || !prepare(static_cast<GlVertexBuffer*>(s.buffer)->name(), s.offset, s.stride))
            return GpuResult::InvalidCall;
        m_gl.DrawArrays(glPrimitive(type), GLint(startVertex), GLsizei(gpuVertexCount(type, primitives)));
        return m_gl.GetError() == GL_NO_ERROR ? GpuResult::Ok : GpuResult::Fail;
    }

    GpuResult drawIndexedPrimitive(GpuPrimitive type, s32 baseVertex, u32, u32, u32 startIndex, u32 primitives) override
    {
        const auto& s = m_state.streams[0];
        auto* ib = static_cast<GlIndexBuffer*>(m_state.indices);
        if (!s.buffer || !ib || !prepare(static_cast<GlVertexBuffer*>(s.buffer)->name(), s.offset, s.stride))
            return GpuResult::InvalidCall;
        const bool wide = ib->indexFormat() == GpuFormat::Index32;
        m_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->name());
        m_gl.DrawElementsBaseVertex(glPrimitive(type), GLsizei(gpuVertexCount(type, primitives)),
                                    wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                    reinterpret_cast<const void*>(uintptr_t(startIndex) * (wide ? 4 : 2)), baseVertex);
        return m_gl.GetError() == GL_NO_ERROR ? GpuResult::Ok : GpuResult::Fail;
    }

    GpuResult drawPrimitiveUp(GpuPrimitive type, u32 primitives, const void* vertices, u32 stride) override
    {
        if (!vertices || stride == 0 || primitives == 0)
            return GpuResult::InvalidCall;
        const u32 count = gpuVertexCount(type, primitives);
        m_gl.BindBuffer(GL_ARRAY_BUFFER, m_streamBuffer);
        m_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(count) * stride), vertices, GL_STREAM_DRAW);
        if (!prepare(m_streamBuffer, 0, stride))
            return GpuResult::InvalidCall;
        m_gl.DrawArrays(glPrimitive(type), 0, GLsizei(count));
        return m_gl.GetError() == GL_NO_ERROR ? GpuResult::Ok : GpuResult::Fail;
    }

private:
    static GLenum glPrimitive(GpuPrimitive t)
    {
        switch (t) {
        case GpuPrimitive::PointList: return GL_POINTS;
        case GpuPrimitive::LineList: return GL_LINES;
        case GpuPrimitive::LineStrip: return GL_LINE_STRIP;
        case GpuPrimitive::TriangleList: return GL_TRIANGLES;
        case GpuPrimitive::TriangleStrip: return GL_TRIANGLE_STRIP;
        case GpuPrimitive::TriangleFan: return GL_TRIANGLE_FAN;
        }
        return GL_TRIANGLES;
    }

    bool compile(GLuint shader, const char* source)
    {
        m_gl.ShaderSource(shader, 1, &source, nullptr);
        m_gl.CompileShader(shader);
        GLint ok = 0;
        m_gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        return ok != 0;
    }

    bool buildProgram()
    {
        GLuint vs = m_gl.CreateShader(GL_VERTEX_SHADER);
        GLuint fs = m_gl.CreateShader(GL_FRAGMENT_SHADER);
        bool ok = vs && fs && compile(vs, kVertexSource) && compile(fs, kFragmentSource);
        if (ok) {
            m_program = m_gl.CreateProgram();
            m_gl.AttachShader(m_program, vs);
            m_gl.AttachShader(m_program, fs);
            m_gl.BindAttribLocation(m_program, 0, "aPos");
            m_gl.BindAttribLocation(m_program, 1, "aColour");
            m_gl.BindAttribLocation(m_program, 2, "aUv");
            m_gl.LinkProgram(m_program);
            GLint linked = 0;
            m_gl.GetProgramiv(m_program, GL_LINK_STATUS, &linked);
            ok = linked != 0;
        }
        if (vs)
            m_gl.DeleteShader(vs);
        if (fs)
            m_gl.DeleteShader(fs);
        if (!ok)
            return false;
        m_uWvp = m_gl.GetUniformLocation(m_program, "uWvp");
        m_uPretransformed = m_gl.GetUniformLocation(m_program, "uPretransformed");
        m_uViewport = m_gl.GetUniformLocation(m_program, "uViewport");
        m_uTexture = m_gl.GetUniformLocation(m_program, "uTexture");
        m_uTextureMode = m_gl.GetUniformLocation(m_program, "uTextureMode");
        m_uAlphaFunc = m_gl.GetUniformLocation(m_program, "uAlphaFunc");
        m_uAlphaRef = m_gl.GetUniformLocation(m_program, "uAlphaRef");
        return true;
    }

    void destroyBackBuffer()
    {
        if (m_fbo)
            m_gl.DeleteFramebuffers(1, &m_fbo);
        GLuint rbs[2] = {m_colourRb, m_depthRb};
        m_gl.DeleteRenderbuffers(2, rbs);
        m_fbo = m_colourRb = m_depthRb = 0;
        m_backSurface.reset();
        m_depthSurface.reset();
    }

    bool makeBackBuffer()
    {
        const GLsizei w = GLsizei(m_params.backBufferWidth), h = GLsizei(m_params.backBufferHeight);
        m_gl.GenFramebuffers(1, &m_fbo);
        m_gl.GenRenderbuffers(1, &m_colourRb);
        m_gl.GenRenderbuffers(1, &m_depthRb);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, m_colourRb);
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colourRb);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, m_depthRb);
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthRb);
        bool complete = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (m_gl.GetError() != GL_NO_ERROR || !complete)
            return false;
        m_backSurface = std::make_unique<GlSurface>(m_params.backBufferWidth, m_params.backBufferHeight,
                                                    m_params.backBufferFormat);
        m_depthSurface = std::make_unique<GlSurface>(m_params.backBufferWidth, m_params.backBufferHeight,
                                                     m_params.autoDepthStencilFormat);
        m_state.setDefaults(m_params.backBufferWidth, m_params.backBufferHeight, m_params.enableAutoDepthStencil);
        m_currentFbo = m_fbo;
        m_colour = m_backSurface.get();
        m_depthBound = m_params.enableAutoDepthStencil ? m_depthSurface.get() : nullptr;
        return true;
    }

    // The off-screen frame buffer with a colour texture and, when the back
    // buffer's depth is bound and of the same size, that depth.
    bool attachTarget(GLuint texture)
    {
        if (!m_targetFbo)
            m_gl.GenFramebuffers(1, &m_targetFbo);
        if (!m_targetFbo)
            return false;
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_targetFbo);
        m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        const bool depth = m_depthBound && m_colour && m_colour->width() == m_depthBound->width() &&
                           m_colour->height() == m_depthBound->height();
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth ? m_depthRb : 0);
        const bool complete = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        const bool ok = m_gl.GetError() == GL_NO_ERROR && complete;
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_currentFbo);
        return ok;
    }

    // Applies the device state to GL and binds the vertex format of the
    // current flexible vertex format over a buffer.
    bool prepare(GLuint buffer, u32 offset, u32 stride)
    {
        const u32 fvf = m_state.fvf;
        if (!fvf || stride < gpuFvfStride(fvf) || !(fvf & (kGpuFvfXyz | kGpuFvfXyzRhw)))
            return false; // declarations draw through shader programs, which this backend does not take yet
        const auto& rs = m_state.render;
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_currentFbo);
        m_gl.BindVertexArray(m_vao);
        const GpuViewport& v = m_state.viewport;
        m_gl.Viewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));

        // Culling: the device names the winding to drop as seen on the screen;
        // the y flip turns the screen's clockwise into GL's counter-clockwise.
        if (rs[GpuRs::CullMode] == GpuCull::None) {
            m_gl.Disable(GL_CULL_FACE);
        } else {
            m_gl.Enable(GL_CULL_FACE);
            m_gl.CullFace(GL_BACK);
            m_gl.FrontFace(rs[GpuRs::CullMode] == GpuCull::Ccw ? GL_CCW : GL_CW);
        }
        if (rs[GpuRs::ZEnable] && m_depthBound) {
            m_gl.Enable(GL_DEPTH_TEST);
            m_gl.DepthFunc(glCompare(rs[GpuRs::ZFunc]));
        } else {
            m_gl.Disable(GL_DEPTH_TEST);
        }
        m_gl.DepthMask(rs[GpuRs::ZWriteEnable] ? GL_TRUE : GL_FALSE);
        const u32 cw = rs[GpuRs::ColorWriteEnable];
        m_gl.ColorMask(cw & 1 ? GL_TRUE : GL_FALSE, cw & 2 ? GL_TRUE : GL_FALSE, cw & 4 ? GL_TRUE : GL_FALSE, cw & 8 ? GL_TRUE : GL_FALSE);
        if (rs[GpuRs::AlphaBlendEnable]) {
            m_gl.Enable(GL_BLEND);
            m_gl.BlendFunc(glBlendFactor(rs[GpuRs::SrcBlend]), glBlendFactor(rs[GpuRs::DestBlend]));
            m_gl.BlendEquation(glBlendEquationOf(rs[GpuRs::BlendOp]));
        } else {
            m_gl.Disable(GL_BLEND);
        }
        if (rs[GpuRs::ScissorTestEnable]) {
            const GpuRect& r = m_state.scissor;
            m_gl.Enable(GL_SCISSOR_TEST);
            m_gl.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        } else {
            m_gl.Disable(GL_SCISSOR_TEST);
        }

        m_gl.UseProgram(m_program);
        const bool pre = (fvf & kGpuFvfXyzRhw) != 0;
        m_gl.Uniform1i(m_uPretransformed, pre ? 1 : 0);
        m_gl.Uniform4f(m_uViewport, float(v.x), float(v.y), float(v.width), float(v.height));
        GpuMatrix wvp = multiply(multiply(m_state.world, m_state.view), m_state.projection);
        // Row-vector matrices read column by column are their transposes, so
        // the shader's M x v equals the device's v x M.
        m_gl.UniformMatrix4fv(m_uWvp, 1, GL_FALSE, &wvp.m[0][0]);
        m_gl.Uniform1i(m_uAlphaFunc, rs[GpuRs::AlphaTestEnable] ? GLint(rs[GpuRs::AlphaFunc]) : GLint(GpuCmp::Always));
        m_gl.Uniform1f(m_uAlphaRef, float(rs[GpuRs::AlphaRef] & 0xFF));

        auto* tex = static_cast<GlTexture*>(m_state.textures[0]);
        const u32 op = m_state.stage[0][GpuTss::ColorOp];
        GLint mode = 0;
        if (tex && (fvf & kGpuFvfTex1)) {
            if (op == GpuTop::Modulate)
                mode = 1;
            else if (op == GpuTop::SelectArg1 && m_state.stage[0][GpuTss::ColorArg1] == GpuTa::Texture)
                mode = 2;
        }
        m_gl.Uniform1i(m_uTextureMode, mode);
        m_gl.Uniform1i(m_uTexture, 0);
        if (mode) {
            m_gl.ActiveTexture(GL_TEXTURE0);
            m_gl.BindTexture(GL_TEXTURE_2D, tex->name());
            applySampler(0, tex->levels() > 1);
        }

        m_gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
        uintptr_t at = offset;
        m_gl.EnableVertexAttribArray(0);
        m_gl.VertexAttribPointer(0, pre ? 4 : 3, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<const void*>(at));
        at += pre ? 16 : 12;
        if (fvf & kGpuFvfNormal)
            at += 12;
        if (fvf & kGpuFvfDiffuse) {
            m_gl.EnableVertexAttribArray(1);
            m_gl.VertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), reinterpret_cast<const void*>(at));
            at += 4;
        } else {
            m_gl.DisableVertexAttribArray(1);
            m_gl.VertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
        }
        if (fvf & kGpuFvfTex1) {
            m_gl.EnableVertexAttribArray(2);
            m_gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<const void*>(at));
        } else {
            m_gl.DisableVertexAttribArray(2);
            m_gl.VertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 1.0f);
        }
        return true;
    }

    void applySampler(u32 s, bool mips)
    {
        const auto& st = m_state.sampler[s];
        auto wrap = [](u32 a) {
            return a == GpuAddress::Mirror ? GL_MIRRORED_REPEAT : a == GpuAddress::Clamp ? GL_CLAMP_TO_EDGE
                 : a == GpuAddress::Border ? GL_CLAMP_TO_BORDER : GL_REPEAT;
        };
        const bool magLinear = st[GpuSamp::MagFilter] >= GpuFilter::Linear;
        const bool minLinear = st[GpuSamp::MinFilter] >= GpuFilter::Linear;
        const u32 mip = mips ? st[GpuSamp::MipFilter] : GpuFilter::None;
        GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        if (mip == GpuFilter::Point)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mip >= GpuFilter::Linear)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
        m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap(st[GpuSamp::AddressU]));
        m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap(st[GpuSamp::AddressV]));
    }

    static GpuMatrix multiply(const GpuMatrix& a, const GpuMatrix& b)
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

    OsWindow& m_window;
    GlApi m_gl;
    GpuCaps m_caps;
    GpuPresentParameters m_params;
    GpuStateBlock m_state;
    bool m_loaded = false;
    GLuint m_vao = 0, m_streamBuffer = 0, m_program = 0;
    GLuint m_fbo = 0, m_colourRb = 0, m_depthRb = 0, m_targetFbo = 0, m_currentFbo = 0;
    GlSurface* m_colour = nullptr;     // colour target 0
    GlSurface* m_depthBound = nullptr; // the back buffer's depth when bound
    std::unique_ptr<GlSurface> m_backSurface, m_depthSurface;
    GLint m_uWvp = -1, m_uPretransformed = -1, m_uViewport = -1, m_uTexture = -1, m_uTextureMode = -1,
          m_uAlphaFunc = -1, m_uAlphaRef = -1;
};

class GlSystem : public GpuSystem {
public:
    GpuResult adapterIdentifier(u32 adapter, GpuAdapterIdentifier& out) override
    {
        if (adapter != 0)
            return GpuResult::InvalidCall;
        out = {};
        std::strncpy(out.description, "OpenGL 3.3 core", sizeof out.description - 1);
        return GpuResult::Ok;
    }
    GpuResult desktopMode(u32 adapter, GpuDisplayMode& out) override
    {
        int w = 0, h = 0;
        if (adapter != 0 || !osDesktopSize(w, h))
            return GpuResult::Fail;
        out = {u32(w), u32(h), 60, GpuFormat::X8R8G8B8};
        return GpuResult::Ok;
    }
    // The window layer answers single sizes only: the desktop mode is the one listed.
    u32 adapterModeCount(u32 adapter, GpuFormat format) override
    {
        GpuDisplayMode m;
        return format == GpuFormat::X8R8G8B8 && desktopMode(adapter, m) == GpuResult::Ok ? 1 : 0;
    }
    GpuResult enumAdapterMode(u32 adapter, GpuFormat format, u32 index, GpuDisplayMode& out) override
    {
        if (format != GpuFormat::X8R8G8B8 || index != 0)
            return GpuResult::InvalidCall;
        return desktopMode(adapter, out);
    }
    GpuResult checkMultiSample(u32, GpuFormat, bool, u32, u32& quality) override
    {
        quality = 0;
        return GpuResult::NotAvailable;
    }
    GpuResult createDevice(u32 adapter, bool hardware, const GpuPresentParameters& params,
                           std::unique_ptr<GpuDevice>& out) override
    {
        out.reset();
        if (adapter != 0 || !params.window || !params.window->hasGlContext() || params.backBufferWidth == 0 ||
            params.backBufferHeight == 0)
            return GpuResult::InvalidCall;
        GpuCaps caps;
        caps.hardwareVertexProcessing = hardware;
        caps.numSimultaneousRTs = 1; // one colour target so far
        auto device = std::make_unique<GlDevice>(*params.window, caps, params);
        if (!device->init())
            return GpuResult::NotAvailable;
        out = std::move(device);
        return GpuResult::Ok;
    }
};

} // namespace

std::unique_ptr<GpuSystem> gpuCreateGlSystem() { return std::make_unique<GlSystem>(); }

u64 gpuGlCallCount() { return g_glCalls; }

} // namespace Qd
