// OpenGL 3.3 core device: see gpu_gl.h.
#include "os/gpu/gpu_gl.h"
#include "os/core/debug.h"
#include "os/gpu/gpu_dxt.h"
#include "os/gpu/gpu_gl_api.h"
#include "os/gpu/gpu_gl_fixed.h"
#include "os/gpu/gpu_gl_fixed_programs.h"
#include "os/gpu/gpu_gl_objects.h"
#include "os/gpu/gpu_shader_code.h"
#include "os/gpu/gpu_state.h"
#include "os/window/window.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Qd {

// Counters shared by the devices of the process. Nothing here sets them back to zero, so a reader
// compares two readings; present() does so with g_glCalls to find a frame that sent no GL call.
u64 g_glCalls = 0;
u64 g_glDraws = 0, g_glTriangles = 0, g_glBlendedTriangles = 0, g_glUploads = 0;
// Whole copies onto the back buffer that found it holding them already.
u64 g_glKeptCopies = 0;
// Presents of a frame that sent nothing else, each waited for.
u64 g_glRestWaits = 0;
// With a probe set, send() hands it the draw, and the probe has to make the call itself. Null
// means draws go straight to GL.
GpuGlDrawProbe g_drawProbe = nullptr;
void* g_drawProbeUser = nullptr;

// Asks the window for each function in KV_GL_FUNCTIONS under its name with gl in front. A missing
// one turns the result false but the lookup goes on, so after false some pointers may be null and
// the table must not be used. The context has to be current first, as init() sees to.
bool GlApi::load(OsWindow& w)
{
    bool ok = true;
#define KV_GL_LOAD(type, name)                                                                                         \
    name.fn = reinterpret_cast<type>(w.glProcAddress("gl" #name));                                                     \
    ok = ok && name.fn != nullptr;
    KV_GL_FUNCTIONS(KV_GL_LOAD)
#undef KV_GL_LOAD
    return ok;
}

namespace {

using namespace gpugl;


// Appended to a shader program's vertex stage, whose own entry point is
// renamed: the device's clip space (depth 0..w, y up, whole-pixel centres)
// becomes GL's with the rows of the target from the top.
const char* const kVertexEpilogue = R"(
uniform vec2 kv_ClipAdjust;
void main()
{
    kv_main();
    gl_Position = vec4(gl_Position.x + gl_Position.w * kv_ClipAdjust.x,
                       -gl_Position.y + gl_Position.w * kv_ClipAdjust.y,
                       gl_Position.z * 2.0 - gl_Position.w, gl_Position.w);
}
)";

// Appended to a pixel stage whose entry point is renamed: the device's
// alpha test on the stage's colour output (NAME stands for its variable).
// Drawn without the test, the stage is compiled with the plain epilogue: a
// stage that may discard loses the rasteriser's early depth test.
const char* const kPixelEpilogue = R"(
void main()
{
    kv_main();
}
)";
// The alpha is rounded to 0..255 before the comparison: 0.5 gives floor(128.0) = 128, which passes
// >= 128 and fails > 128. Numbers outside 2..7 drop the fragment; alphaTested() keeps
// GpuCmp::Always from choosing this stage. createPixelShader replaces the first NAME alone, so the
// word must stand here once.
const char* const kAlphaTestedPixelEpilogue = R"(
uniform ivec2 kv_AlphaTest; // comparison number, reference 0..255
void main()
{
    kv_main();
    {
        float a = floor(NAME.a * 255.0 + 0.5);
        float r = float(kv_AlphaTest.y);
        bool pass = kv_AlphaTest.x == 2 ? a < r
                  : kv_AlphaTest.x == 3 ? a == r
                  : kv_AlphaTest.x == 4 ? a <= r
                  : kv_AlphaTest.x == 5 ? a > r
                  : kv_AlphaTest.x == 6 ? a != r
                  : kv_AlphaTest.x == 7 ? a >= r
                  : false;
        if (!pass)
            discard;
    }
}
)";

// The table is indexed by the device's comparison number: 1 gives GL_NEVER, 4 GL_LEQUAL, 8
// GL_ALWAYS. Entry 0 and numbers from 9 up also give GL_ALWAYS, so GL is not sent a bad enum.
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

// The saturating pair maps to GL_INCR and GL_DECR, the plain pair to the wrapping forms. They
// differ at the ends of the range: from 255, GL_INCR stays at 255 and GL_INCR_WRAP goes to 0.
GLenum glStencilOp(u32 op)
{
    switch (op) {
    case GpuStencilOp::Zero: return GL_ZERO;
    case GpuStencilOp::Replace: return GL_REPLACE;
    case GpuStencilOp::IncrSat: return GL_INCR;
    case GpuStencilOp::DecrSat: return GL_DECR;
    case GpuStencilOp::Invert: return GL_INVERT;
    case GpuStencilOp::Incr: return GL_INCR_WRAP;
    case GpuStencilOp::Decr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum glPrimitive(GpuPrimitive t)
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

// The setters below mostly record values in m_state; GL hears of them when a draw calls prepare(),
// which compares what is wanted with the shadow of GL's state in m_shared and sends the
// differences. GL calls that change a shadowed state must therefore go through the helpers or mark
// the shadow unknown, as the blits do, or later draws would skip a change they need. The back
// buffer is a frame buffer object of its own, copied to the window by present(), and its clears
// and copies are put off or dropped where the picture would not change.
class GlDevice : public GpuDevice {
public:
    GlDevice(OsWindow& window, const GpuCaps& caps, const GpuPresentParameters& params)
        : m_window(window), m_shared(std::make_shared<GlShared>()), m_gl(m_shared->gl), m_caps(caps), m_params(params)
    {
    }
    // Without loaded functions or a current context no name can be deleted, so the names are left
    // to the context's own end.
    ~GlDevice() override
    {
        if (!m_loaded || !m_window.makeGlCurrent())
            return;
        destroyBackBuffer();
        for (GLuint f : {m_drawFbo, m_readFbo, m_blitFbo})
            if (f)
                m_gl.DeleteFramebuffers(1, &f);
        for (auto& p : m_shared->programs)
            m_gl.DeleteProgram(p.name);
        m_shared->programs.clear();
        m_fixed.release();
        if (m_streamBuffer)
            m_gl.DeleteBuffers(1, &m_streamBuffer);
        // Slot 0 carries m_vao, so this loop deletes that one too and m_vao needs no delete of its
        // own.
        for (const GlShared::VertexArray& va : m_shared->vertexArrays)
            if (va.name)
                m_gl.DeleteVertexArrays(1, &va.name);
        m_shared->vertexArrays.clear();
    }

    // The steps build on each other: a current context, then the functions, then the queries and
    // names. A false return may leave part of them made; once the functions are loaded m_loaded is
    // set, so the destructor deletes what exists.
    bool init()
    {
        if (!m_window.makeGlCurrent() || !m_gl.load(m_window))
            return false;
        m_loaded = true;
        // A core profile has no single extension string, so the names are asked for one by one.
        // glTexFormatOf gets the s3tc flag when a texture is made.
        GLint extensions = 0;
        m_gl.GetIntegerv(GL_NUM_EXTENSIONS, &extensions);
        for (GLint i = 0; i < extensions; ++i) {
            const auto* e = reinterpret_cast<const char*>(m_gl.GetStringi(GL_EXTENSIONS, GLuint(i)));
            if (e && std::strcmp(e, "GL_EXT_texture_compression_s3tc") == 0)
                m_shared->s3tc = true;
        }
        m_gl.GetIntegerv(GL_MAX_SAMPLES, &m_shared->maxSamples);
        // A core context refuses attribute set-up and draws with no vertex array bound, so one is
        // bound from the start. It becomes slot 0, which prepare() uses for the immediate draws;
        // draws from streams get theirs by buffer set.
        m_gl.GenVertexArrays(1, &m_vao);
        m_gl.BindVertexArray(m_vao);
        m_shared->vertexArrays.reserve(GlShared::kMaxVertexArrays);
        m_shared->vertexArrays.push_back({});
        m_shared->vertexArrays[0].name = m_vao;
        m_shared->boundArray = 0;
        m_gl.GenBuffers(1, &m_streamBuffer);
        m_gl.GenFramebuffers(1, &m_drawFbo);
        m_gl.GenFramebuffers(1, &m_readFbo);
        m_gl.GenFramebuffers(1, &m_blitFbo);
        // After the names, the built-in program for an empty key is built as a trial: a driver
        // that cannot build it fails here and not at the first draw. The back buffer comes last
        // and also sets m_state to its defaults.
        if (!(m_vao && m_streamBuffer && m_drawFbo && m_readFbo && m_blitFbo && m_fixed.plain(GlFixedKey{}) &&
              makeBackBuffer()))
            return false;
        applyPresentationInterval();
        return true;
    }
    GLint maxSamples() const { return m_shared->maxSamples; }
    // Affects textures created afterwards, because the flag is read when the GL format is picked.
    // It has to follow init(), which sets the flag from the driver's extensions.
    void forceDecodedBlocks() { m_shared->s3tc = false; }

    const GpuCaps& caps() const override { return m_caps; }
    const GpuPresentParameters& presentParameters() const override { return m_params; }
    // A GL context is not lost the way the device interface describes.
    GpuResult testCooperativeLevel() override { return GpuResult::Ok; }

    // Refused while liveDefault is above zero or for an empty size. The old buffers go before the
    // new ones are made. If the new size fails, the old parameters are tried again: success gives
    // Fail with a working back buffer, a second failure gives DeviceLost. A back buffer that is
    // made also puts the device states back to their defaults.
    GpuResult reset(const GpuPresentParameters& params) override
    {
        if (params.backBufferWidth == 0 || params.backBufferHeight == 0 || m_shared->liveDefault > 0)
            return GpuResult::InvalidCall;
        GpuPresentParameters old = m_params;
        m_params = params;
        destroyBackBuffer();
        if (!makeBackBuffer()) {
            m_params = old;
            destroyBackBuffer();
            return makeBackBuffer() ? GpuResult::Fail : GpuResult::DeviceLost;
        }
        applyPresentationInterval();
        return GpuResult::Ok;
    }

    // Copies the back buffer to the window's frame buffer and swaps. A waiting clear has to be
    // done before the call count is compared, because the window is about to show it and a frame
    // that needed it was not at rest.
    GpuResult present() override
    {
        int ww = 0, wh = 0;
        if (!m_window.clientSize(ww, wh))
            return GpuResult::Fail;
        flushBackClear();
        // Nothing sent since the last present: the back buffer held the picture.
        const bool atRest = g_glCalls == m_callsAfterPresent;
        // Read and draw targets now differ while the shadow has one frame buffer value, so it is
        // marked unknown and the next bind is not skipped. The scissor test is turned off because
        // a blit obeys it and would copy part of the picture.
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        m_shared->shadow.framebuffer = kGlUnknown;
        m_shared->setCap(GL_SCISSOR_TEST, m_shared->shadow.scissorTest, false);
        // The back buffer keeps its top row at GL row 0; the window's top is its last row.
        // Linear filtering only when the window's size differs from the back buffer's.
        const bool sameSize = u32(ww) == m_params.backBufferWidth && u32(wh) == m_params.backBufferHeight;
        // The target rectangle runs from wh down to 0, which turns the picture over: with both
        // heights at 600, source row 0 lands on GL row 599, the window's top row.
        m_gl.BlitFramebuffer(0, 0, GLint(m_params.backBufferWidth), GLint(m_params.backBufferHeight), 0, wh, ww, 0,
                             GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
        m_window.swapGl();
        // A frame at rest waits for its present's copy: the next frame's own
        // work then does not share the cores with a rasteriser of the CPU's
        // (measured: that costs a frame at rest more than the work itself),
        // while a frame that draws keeps its work overlapping the one before.
        if (atRest) {
            m_gl.Finish();
            ++g_glRestWaits;
        }
        m_callsAfterPresent = g_glCalls;
        return GpuResult::Ok;
    }

    GpuResult beginScene() override { return GpuResult::Ok; }
    GpuResult endScene() override { return GpuResult::Ok; }

    // Works in three steps: a colour clear of the whole back buffer is noted and put off, depth
    // and stencil clears that would write what is already there are dropped, and the rest is sent
    // with the viewport as the scissor. Ok therefore does not mean that GL was called.
    GpuResult clear(u32 flags, u32 argb, float z, u32 stencil) override
    {
        // The back buffer's colour cleared whole: the clear waits until
        // something draws into the back buffer or reads it, since a whole
        // copy next covers it (a kept picture's copy), and a copy of the
        // picture the back buffer already holds leaves it as it is (the
        // frame at rest).
        const GpuViewport& vp = m_state.viewport;
        const bool deferColour = (flags & kGpuClearTarget) && m_colour &&
                                 m_colour == m_backSurface.get() && vp.x == 0 && vp.y == 0 &&
                                 vp.width == m_backSurface->width() && vp.height == m_backSurface->height();
        if (deferColour) {
            // A later clear simply replaces the waiting colour. m_backCopy stays as it is, so that
            // stretchRect can still see that the buffer holds the picture and drop this clear.
            m_backClear.pending = true;
            m_backClear.argb = argb;
            flags &= ~u32(kGpuClearTarget);
            if (!(flags & (kGpuClearZBuffer | kGpuClearStencil)))
                return GpuResult::Ok;
        }
        // The back buffer's depth and stencil already holding the values
        // asked for, nothing drawn since: clearing them again changes nothing.
        const bool backDepth = m_depthBound && m_depthBound == m_depthSurface.get();
        // An exact comparison is enough, because m_depthHeld.z is the very value passed to the
        // last clear. prepare() and copies into the depth surface empty m_depthHeld.
        if (backDepth && m_depthHeld.depth && z == m_depthHeld.z)
            flags &= ~u32(kGpuClearZBuffer);
        if (backDepth && m_depthHeld.stencil && stencil == m_depthHeld.stencilValue)
            flags &= ~u32(kGpuClearStencil);
        if (!(flags & (kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil)))
            return GpuResult::Ok;
        // Passing false for a clear without colour leaves a waiting back buffer clear and the
        // write counts alone. With colour on the back buffer a waiting clear is done first, so
        // that a partial clear lands on top of it.
        if (!bindTargets((flags & kGpuClearTarget) != 0))
            return GpuResult::InvalidCall;
        GlShadow& sh = m_shared->shadow;
        GLbitfield bits = 0;
        if (flags & kGpuClearTarget) {
            bits |= GL_COLOR_BUFFER_BIT;
            // GL's clear obeys the write masks, so they are opened whatever the last draw left;
            // the next prepare() sets them back from the render states.
            colourMask(0xF);
            // Sent when it differs from the last clear colour, split from A8R8G8B8: 0x80FF0000
            // gives red 1.0, green and blue 0, alpha 128 / 255 = 0.502.
            if (argb != m_clearColour) {
                m_gl.ClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                                float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
                m_clearColour = argb;
            }
        }
        if ((flags & kGpuClearZBuffer) && m_depthBound) {
            bits |= GL_DEPTH_BUFFER_BIT;
            depthMask(true);
            if (z != m_clearDepth) {
                m_gl.ClearDepth(z);
                m_clearDepth = z;
            }
        }
        if ((flags & kGpuClearStencil) && m_depthBound && hasStencil(m_depthBound->format())) {
            bits |= GL_STENCIL_BUFFER_BIT;
            stencilWriteMask(0xFFFFFFFFu);
            if (stencil != m_clearStencil) {
                m_gl.ClearStencil(GLint(stencil));
                m_clearStencil = stencil;
            }
        }
        // A clear covers the viewport only.
        const GpuViewport& v = m_state.viewport;
        // No y flip is needed: the targets keep their top row at GL row 0, so the viewport's own
        // numbers are right.
        m_shared->setCap(GL_SCISSOR_TEST, sh.scissorTest, true);
        scissor(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
        if (bits)
            m_gl.Clear(bits);
        if (backDepth) {
            // After a partial clear the surface holds mixed values, so whole = false makes the
            // next clear run. Depth and stencil are tracked apart, since one may be cleared
            // without the other.
            const bool whole = v.x == 0 && v.y == 0 && v.width == m_depthSurface->width() &&
                               v.height == m_depthSurface->height();
            if (bits & GL_DEPTH_BUFFER_BIT)
                m_depthHeld.depth = whole, m_depthHeld.z = z;
            if (bits & GL_STENCIL_BUFFER_BIT)
                m_depthHeld.stencil = whole, m_depthHeld.stencilValue = stencil;
        }
        return GpuResult::Ok;
    }

    // Makes two kinds of texture: render or depth targets, which need the default pool and get one
    // level without contents, and ordinary ones, whose levels are uploaded at once. out is emptied
    // first and filled when nothing failed.
    GpuResult createTexture(u32 width, u32 height, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                            std::unique_ptr<GpuTexture>& out) override
    {
        out.reset();
        GlTexFormat tf;
        if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight ||
            !glTexFormatOf(format, m_shared->s3tc, tf))
            return GpuResult::InvalidCall;
        const bool rt = usage & kGpuUsageRenderTarget, ds = usage & kGpuUsageDepthStencil;
        if (rt || ds) {
            const bool formatFits = rt ? (format == GpuFormat::A8R8G8B8 || format == GpuFormat::X8R8G8B8)
                                       : gpuIsDepthFormat(format);
            if ((rt && ds) || pool != GpuPool::Default || !formatFits)
                return GpuResult::InvalidCall;
            levels = 1;
        } else if (gpuIsDepthFormat(format)) {
            return GpuResult::InvalidCall;
        }
        // Zero levels asks for the full chain down to 1 x 1: 256 x 64 halves the larger side eight
        // times, giving 9 levels.
        if (levels == 0) {
            levels = 1;
            for (u32 m = std::max(width, height); m > 1; m >>= 1)
                ++levels;
        }
        std::unique_ptr<GlTexture> texture = newTexture(width, height, levels, 1, usage, format, pool, tf);
        if (!texture)
            return GpuResult::OutOfMemory;
        bool ok = true;
        if (rt || ds) {
            // newTexture() left the name bound, which this call needs. No data is given, so the
            // storage is allocated and its contents stay undefined until something writes them.
            m_gl.TexImage2D(GL_TEXTURE_2D, 0, tf.internal, GLsizei(width), GLsizei(height), 0, tf.format, tf.type, nullptr);
            ok = m_gl.GetError() == GL_NO_ERROR;
        } else {
            for (u32 i = 0; i < levels && ok; ++i)
                ok = texture->upload(0, i);
        }
        if (!ok)
            return GpuResult::OutOfMemory; // the texture's destructor deletes the GL name
        out = std::move(texture);
        return GpuResult::Ok;
    }

    // Cube textures come from the managed pool alone and cannot be render or depth targets. The
    // edge has to fit both size limits, and the first level that fails ends the uploads.
    GpuResult createCubeTexture(u32 edge, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                                std::unique_ptr<GpuTexture>& out) override
    {
        out.reset();
        GlTexFormat tf;
        if (edge == 0 || edge > m_caps.maxTextureWidth || edge > m_caps.maxTextureHeight || pool != GpuPool::Managed ||
            (usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil)) || gpuIsDepthFormat(format) ||
            !glTexFormatOf(format, m_shared->s3tc, tf))
            return GpuResult::InvalidCall;
        if (levels == 0) {
            levels = 1;
            for (u32 m = edge; m > 1; m >>= 1)
                ++levels;
        }
        std::unique_ptr<GlTexture> texture = newTexture(edge, edge, levels, kGpuCubeFaces, usage, format, pool, tf);
        if (!texture)
            return GpuResult::OutOfMemory;
        bool ok = true;
        for (u32 face = 0; face < kGpuCubeFaces && ok; ++face)
            for (u32 i = 0; i < levels && ok; ++i)
                ok = texture->upload(face, i);
        if (!ok)
            return GpuResult::OutOfMemory;
        out = std::move(texture);
        return GpuResult::Ok;
    }

    // A GL name bound on its target with the level range and the format's
    // channel swizzle; null when GL gives no name.
    std::unique_ptr<GlTexture> newTexture(u32 width, u32 height, u32 levels, u32 faces, u32 usage, GpuFormat format,
                                          GpuPool pool, const GlTexFormat& tf)
    {
        GLuint name = 0;
        m_gl.GenTextures(1, &name);
        if (!name)
            return nullptr;
        const GLenum target = faces == 1 ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
        m_shared->bindTextureForUpload(name, target);
        // GL's default level range runs far past the levels made here, and a mipmapped filter
        // would then find the texture incomplete. This stops the range at the last real level,
        // number 2 for three levels.
        m_gl.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
        m_gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_R, tf.swizzle[0]);
        m_gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_G, tf.swizzle[1]);
        m_gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_B, tf.swizzle[2]);
        m_gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_A, tf.swizzle[3]);
        return std::make_unique<GlTexture>(m_shared, name, width, height, levels, faces, usage, format, pool);
    }

    // The buffer is locked and unlocked once before it is handed out, so that a failure of either
    // shows at creation as out of memory. The unnamed parameters have no effect.
    GpuResult createVertexBuffer(u32 bytes, u32, u32, GpuPool pool, std::unique_ptr<GpuVertexBuffer>& out) override
    {
        out.reset();
        if (bytes == 0)
            return GpuResult::InvalidCall;
        GLuint name = 0;
        m_gl.GenBuffers(1, &name);
        if (!name)
            return GpuResult::OutOfMemory;
        auto b = std::make_unique<GlVertexBuffer>(m_shared, name, false, bytes, pool);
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
        auto b = std::make_unique<GlIndexBuffer>(m_shared, name, bytes, format, pool);
        void* p = nullptr;
        if (b->lock(0, 0, p, 0) != GpuResult::Ok || b->unlock() != GpuResult::Ok)
            return GpuResult::OutOfMemory;
        out = std::move(b);
        return GpuResult::Ok;
    }

    // Reads elements until one with stream 0xFF, which is not stored. One bad stream number or a
    // type without an attribute format refuses the whole list, and so does a 65th element, which
    // also bounds the reading when the end mark is missing.
    GpuResult createVertexDeclaration(const GpuVertexElement* elements, std::unique_ptr<GpuVertexDeclaration>& out) override
    {
        out.reset();
        if (!elements)
            return GpuResult::InvalidCall;
        std::vector<GpuVertexElement> list;
        for (const GpuVertexElement* e = elements; e->stream != 0xFF; ++e) {
            GLint size;
            GLenum type;
            GLboolean norm;
            if (e->stream >= kGpuStreams || list.size() >= 64 || !glAttributeFormat(e->type, size, type, norm))
                return GpuResult::InvalidCall;
            list.push_back(*e);
        }
        out = std::make_unique<GlDeclaration>(std::move(list));
        return GpuResult::Ok;
    }

    // The stage is compiled here but linked at the first draw that pairs it with a pixel stage, in
    // program(), so a mismatch between the two shows up there. The new entry point goes into a
    // copy of the source.
    GpuResult createVertexShader(const u8* code, size_t length, std::unique_ptr<GpuVertexShader>& out) override
    {
        out.reset();
        GpuShaderPayload p;
        if (!code || !gpuDecodeShaderCode(code, length, p) || p.stage != GpuShaderStage::Vertex)
            return GpuResult::InvalidCall;
        std::string source = p.glsl;
        if (!renameEntryPoint(source))
            return GpuResult::InvalidCall;
        source += kVertexEpilogue;
        const GLuint name = compileStage(GL_VERTEX_SHADER, source);
        if (!name)
            return GpuResult::InvalidCall;
        out = std::make_unique<GlVertexShader>(m_shared, code, length, std::move(p), name);
        return GpuResult::Ok;
    }
    // Two GL shader objects may come from one source: the alpha-tested variant, compiled first,
    // and the plain one. program() picks between them. If the second compile fails, the first has
    // to be deleted by hand, as no object holds it yet.
    GpuResult createPixelShader(const u8* code, size_t length, std::unique_ptr<GpuPixelShader>& out) override
    {
        out.reset();
        GpuShaderPayload p;
        if (!code || !gpuDecodeShaderCode(code, length, p) || p.stage != GpuShaderStage::Pixel)
            return GpuResult::InvalidCall;
        // With one colour output the alpha test wraps the stage; a stage
        // with none has no colour to test.
        std::string source = p.glsl;
        // An empty name leaves the source's own entry point as it is and tested at 0, which
        // prepareProgram() reads as no alpha test for this stage.
        const std::string output = colourOutputName(source);
        GLuint tested = 0;
        if (!output.empty()) {
            if (!renameEntryPoint(source))
                return GpuResult::InvalidCall;
            std::string epilogue = kAlphaTestedPixelEpilogue;
            epilogue.replace(epilogue.find("NAME"), 4, output);
            tested = compileStage(GL_FRAGMENT_SHADER, source + epilogue);
            if (!tested)
                return GpuResult::InvalidCall;
            source += kPixelEpilogue;
        }
        const GLuint name = compileStage(GL_FRAGMENT_SHADER, source);
        if (!name) {
            if (tested)
                m_gl.DeleteShader(tested);
            return GpuResult::InvalidCall;
        }
        out = std::make_unique<GlPixelShader>(m_shared, code, length, std::move(p), name, tested);
        return GpuResult::Ok;
    }

    GpuSurface* backBufferSurface(u32 index) override { return index == 0 ? m_backSurface.get() : nullptr; }
    GpuSurface* depthStencilSurface() override { return m_params.enableAutoDepthStencil ? m_depthSurface.get() : nullptr; }
    // Colour target 0 only (the caps say one).
    GpuResult setRenderTarget(u32 index, GpuSurface* surface) override
    {
        if (index != 0)
            return surface ? GpuResult::NotAvailable : GpuResult::Ok;
        // A plain pointer is kept, so the surface has to outlive its use as target. Null is
        // refused, since bindTargets() needs a colour target.
        auto* s = static_cast<GlSurface*>(surface);
        if (!s || !s->attachable || s->depth())
            return GpuResult::InvalidCall;
        m_colour = s;
        m_targetsDirty = true;
        // A new target gets a viewport of its whole size.
        m_state.viewport = GpuViewport{0, 0, s->width(), s->height(), 0.0f, 1.0f};
        return GpuResult::Ok;
    }
    // Unlike the colour target, null is accepted: applyRenderStates() then keeps the depth and
    // stencil tests off whatever the render states ask. The viewport is left alone.
    GpuResult setDepthStencilSurface(GpuSurface* surface) override
    {
        auto* s = static_cast<GlSurface*>(surface);
        if (s && (!s->attachable || !s->depth()))
            return GpuResult::InvalidCall;
        m_depthBound = s;
        m_targetsDirty = true;
        return GpuResult::Ok;
    }

    GpuResult createRenderTargetSurface(u32 width, u32 height, GpuFormat format, u32 samples, u32, bool,
                                        std::unique_ptr<GpuSurface>& out) override
    {
        out.reset();
        if (format != GpuFormat::A8R8G8B8 && format != GpuFormat::X8R8G8B8)
            return GpuResult::InvalidCall;
        return makeRenderbuffer(width, height, format, GL_RGBA8, samples, out);
    }
    GpuResult createDepthStencilSurface(u32 width, u32 height, GpuFormat format, u32 samples, u32, bool,
                                        std::unique_ptr<GpuSurface>& out) override
    {
        out.reset();
        GlTexFormat tf;
        if (!gpuIsDepthFormat(format) || !glTexFormatOf(format, false, tf))
            return GpuResult::InvalidCall;
        return makeRenderbuffer(width, height, format, GLenum(tf.internal), samples, out);
    }

    // Copies the whole of one surface onto the whole of another, scaling when the sizes differ.
    // Colour and depth do not mix. A multisampled surface can be a source but not a destination,
    // and must match the destination's size, because GL resolves samples without scaling.
    GpuResult stretchRect(GpuSurface* source, GpuSurface* dest, bool linear) override
    {
        auto* s = static_cast<GlSurface*>(source);
        auto* d = static_cast<GlSurface*>(dest);
        if (!s || !d || s == d || !s->attachable || !d->attachable || s->depth() != d->depth() || d->samples > 1 ||
            (s->samples > 1 && (s->width() != d->width() || s->height() != d->height())))
            return GpuResult::InvalidCall;
        const bool depth = s->depth();
        GLbitfield mask = depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
        if (depth && hasStencil(s->format()) && hasStencil(d->format()))
            mask |= GL_STENCIL_BUFFER_BIT;
        const bool back = d == m_backSurface.get();
        // A whole 1:1 copy of a render-target renderbuffer onto the back buffer.
        const bool whole = back && !depth && s->renderTarget && s->width() == d->width() &&
                           s->height() == d->height() && s->format() == d->format();
        // The writes count goes up when something is drawn or copied into a surface. If surface 7
        // was copied at writes = 3 and still stands at 3, the copy is dropped together with a
        // waiting clear; after another draw into it the count is 4 and the copy runs.
        if (whole && m_backCopy.id == s->id && m_backCopy.writes == s->writes) {
            // The back buffer holds this very picture, nothing written since.
            m_backClear.pending = false;
            ++g_glKeptCopies;
            return GpuResult::Ok;
        }
        // A read needs the cleared colour in place, and so does a copy that is not whole by the
        // test above. A whole copy writes over it, so there the clear can be forgotten.
        if (s == m_backSurface.get() || (back && !whole))
            flushBackClear();
        // The back buffer's colour is copied from or to through its own frame
        // buffer (a colour copy leaves its depth alone).
        const GLuint readFbo = s == m_backSurface.get() ? m_fbo : m_readFbo;
        const GLuint drawFbo = d == m_backSurface.get() ? m_fbo : m_blitFbo;
        if ((readFbo == m_readFbo && !attachOnly(m_readFbo, s)) || (drawFbo == m_blitFbo && !attachOnly(m_blitFbo, d)))
            return GpuResult::Fail;
        // The destination's count goes up so that a later copy from it is not taken for one
        // already made.
        ++d->writes;
        if (d == m_depthSurface.get())
            m_depthHeld = DepthHeld{};
        if (back) {
            m_backClear.pending = false;
            m_backCopy = whole ? BackCopy{s->id, s->writes} : BackCopy{};
        }
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
        m_shared->shadow.framebuffer = kGlUnknown;
        m_shared->setCap(GL_SCISSOR_TEST, m_shared->shadow.scissorTest, false);
        // Both sides keep their top row at GL row 0, so nothing is flipped here, unlike in
        // present(). GL refuses linear filtering for depth, hence nearest there whatever the
        // caller asked.
        m_gl.BlitFramebuffer(0, 0, GLint(s->width()), GLint(s->height()), 0, 0, GLint(d->width()), GLint(d->height()),
                             mask, linear && !depth ? GL_LINEAR : GL_NEAREST);
        return m_gl.GetError() == GL_NO_ERROR ? GpuResult::Ok : GpuResult::Fail;
    }

    // Null stands for the back buffer. The call waits for the drawing it reads, since ReadPixels
    // returns with the pixels in client memory. Multisampled surfaces have to be resolved with
    // stretchRect first.
    GpuResult readBack(GpuSurface* surface, GpuImage& out) override
    {
        out = {};
        auto* s = static_cast<GlSurface*>(surface ? surface : m_backSurface.get());
        if (!s || !s->attachable || s->depth() || s->samples > 1)
            return GpuResult::InvalidCall;
        if (s == m_backSurface.get())
            flushBackClear();
        if (!attachOnly(m_readFbo, s))
            return GpuResult::Fail;
        const u32 w = s->width(), h = s->height();
        std::vector<u32> pixels(size_t(w) * h);
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        m_shared->shadow.framebuffer = kGlUnknown;
        // Four bytes a texel make each row a multiple of 4, so the rows lie in the vector without
        // gaps. GL_BGRA with the reversed packed type puts alpha in the top byte of the u32 and
        // blue in the lowest, which is A8R8G8B8.
        m_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        // Targets keep the top row at GL row 0: the rows come out top first.
        m_gl.ReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        if (m_gl.GetError() != GL_NO_ERROR)
            return GpuResult::Fail;
        out.width = w;
        out.height = h;
        out.pixels = std::move(pixels);
        return GpuResult::Ok;
    }

    // Recorded, not sent: applyRenderStates(), fixedKey() and prepareProgram() read the array at
    // the next draw, so a state changed and set back between draws costs no GL call.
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
        const GpuResult built = gpuCheckTextureStageState(type, value);
        if (built != GpuResult::Ok)
            return built;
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
    // The sums are taken in 64 bits, so x = 4294967295 with width 1 gives 4294967296 and is
    // refused rather than wrapping to 0. Zero sizes are refused because prepareProgram() divides
    // by them.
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
        // The subtraction is unsigned: a transform numbered below Texture0 wraps to a huge value
        // and so fails the test, as one numbered past the last stage does. Both go on to the three
        // other transforms.
        const u32 stage = u32(which) - u32(GpuTransform::Texture0);
        if (stage < kGpuTextureStages) {
            m_state.texture[stage] = m;
            ++m_textureMatrixVersion;
            return GpuResult::Ok;
        }
        if (which != GpuTransform::World && which != GpuTransform::View && which != GpuTransform::Projection)
            return GpuResult::InvalidCall;
        (which == GpuTransform::World ? m_state.world : which == GpuTransform::View ? m_state.view : m_state.projection) = m;
        ++m_transformVersion;
        if (which == GpuTransform::View)
            ++m_lightVersion; // the lights are sent in view space
        return GpuResult::Ok;
    }
    // The version goes up even when the light is off or its values are the same. m_fixed.send()
    // gets the versions with each draw that has a built-in stage.
    GpuResult setLight(u32 index, const GpuLight& light) override
    {
        if (index >= kGpuLights)
            return GpuResult::InvalidCall;
        m_state.lights[index] = light;
        ++m_lightVersion;
        return GpuResult::Ok;
    }
    GpuResult lightEnable(u32 index, bool enable) override
    {
        if (index >= kGpuLights)
            return GpuResult::InvalidCall;
        m_state.lightOn[index] = enable;
        ++m_lightVersion;
        return GpuResult::Ok;
    }
    GpuResult setMaterial(const GpuMaterial& material) override
    {
        m_state.material = material;
        ++m_materialVersion;
        return GpuResult::Ok;
    }
    // Vertex format and declaration exclude each other, and the last one set wins: this drops the
    // declaration, even for an fvf of 0, and a non-null declaration sets the fvf to 0.
    // gatherInputs() looks at the declaration first.
    GpuResult setFvf(u32 fvf) override
    {
        if (fvf != 0 && gpuFvfStride(fvf) == 0)
            return GpuResult::InvalidCall;
        m_state.fvf = fvf;
        m_state.declaration = nullptr;
        return GpuResult::Ok;
    }

    GpuResult setVertexShader(GpuVertexShader* s) override
    {
        m_state.vertexShader = s;
        return GpuResult::Ok;
    }
    GpuResult setPixelShader(GpuPixelShader* s) override
    {
        m_state.pixelShader = s;
        return GpuResult::Ok;
    }
    // Written to a copy of the registers; prepareProgram() sends the part a program uses when that
    // program's version differs from m_vsVersion.
    GpuResult setVertexShaderConstants(u32 start, const float* data, u32 registers) override
    {
        return setConstants(m_vsRegisters, kGpuShaderMaxVertexRegisters, m_vsVersion, start, data, registers);
    }
    GpuResult setPixelShaderConstants(u32 start, const float* data, u32 registers) override
    {
        return setConstants(m_psRegisters, kGpuShaderMaxPixelRegisters, m_psVersion, start, data, registers);
    }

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

    // Called after prepare(), when the shadow shows the blending this draw uses. Lines and points
    // count as draws but add no triangles.
    void countDraw(GpuPrimitive type, u32 primitives) const
    {
        ++g_glDraws;
        if (type != GpuPrimitive::TriangleList && type != GpuPrimitive::TriangleStrip && type != GpuPrimitive::TriangleFan)
            return;
        g_glTriangles += primitives;
        if (m_shared->shadow.blend == 1)
            g_glBlendedTriangles += primitives;
    }

    // The GL draw call, through the measurement probe when one is set.
    template <class Send> void send(GpuPrimitive type, u32 primitives, const Send& call) const
    {
        if (g_drawProbe) {
            const bool triangles = type == GpuPrimitive::TriangleList || type == GpuPrimitive::TriangleStrip ||
                                   type == GpuPrimitive::TriangleFan;
            // The lambda without captures turns the typed call into a plain function pointer, with
            // the call's address as its argument. That address lasts as long as the drawing method
            // runs, so the probe has to make the call before it returns.
            const GpuGlDrawCall draw{triangles ? primitives : 0u,
                                     [](const void* c) { (*static_cast<const Send*>(c))(); }, &call};
            g_drawProbe(g_drawProbeUser, draw);
        } else {
            call();
        }
        countDraw(type, primitives);
    }

    GpuResult drawPrimitive(GpuPrimitive type, u32 startVertex, u32 primitives) override
    {
        if (primitives == 0 || !prepare(0))
            return GpuResult::InvalidCall;
        send(type, primitives,
             [&] { m_gl.DrawArrays(glPrimitive(type), GLint(startVertex), GLsizei(gpuVertexCount(type, primitives))); });
        return GpuResult::Ok;
    }

    // The index range is checked in 64 bits against the buffer's size: 2 triangles of a list from
    // index 6 in 16-bit form need (6 + 6) * 2 = 24 bytes. The two unnamed parameters are not used.
    GpuResult drawIndexedPrimitive(GpuPrimitive type, s32 baseVertex, u32, u32, u32 startIndex, u32 primitives) override
    {
        auto* ib = static_cast<GlIndexBuffer*>(m_state.indices);
        if (!ib || primitives == 0)
            return GpuResult::InvalidCall;
        const u32 indexBytes = ib->indexFormat() == GpuFormat::Index32 ? 4 : 2;
        const u64 count = gpuVertexCount(type, primitives);
        if ((u64(startIndex) + count) * indexBytes > ib->size() || !prepare(0))
            return GpuResult::InvalidCall;
        // Bound after prepare(), because the element buffer binding belongs to the vertex array
        // that prepare() selects.
        m_shared->bindElementBuffer(ib->name());
        send(type, primitives, [&] {
            m_gl.DrawElementsBaseVertex(glPrimitive(type), GLsizei(count),
                                        indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                        reinterpret_cast<const void*>(uintptr_t(startIndex) * indexBytes), baseVertex);
        });
        return GpuResult::Ok;
    }

    // The vertices are copied into m_streamBuffer, so the caller's memory is free again on return.
    // BufferData gives the buffer new storage, which lets GL go on reading the last draw's
    // vertices from the old one. The stride, which is not 0 here, tells prepare() to read this
    // buffer and not the streams.
    GpuResult drawPrimitiveUp(GpuPrimitive type, u32 primitives, const void* vertices, u32 stride) override
    {
        if (!vertices || stride == 0 || primitives == 0)
            return GpuResult::InvalidCall;
        const u32 count = gpuVertexCount(type, primitives);
        m_shared->bindArrayBuffer(m_streamBuffer);
        m_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(count) * stride), vertices, GL_STREAM_DRAW);
        if (!prepare(stride))
            return GpuResult::InvalidCall;
        send(type, primitives, [&] { m_gl.DrawArrays(glPrimitive(type), 0, GLsizei(count)); });
        return GpuResult::Ok;
    }

private:
    // The presentation interval as the context's swap interval: immediate
    // presents at once, default and one wait for a vertical blank, two to
    // four for that many. A driver that refuses a longer wait gets one.
    void applyPresentationInterval()
    {
        // The values 2, 4 and 8 stand for two, three and four blanks; what is neither those nor
        // immediate counts as one. A refused interval of 0 or 1 is not tried again.
        const u32 p = m_params.presentationInterval;
        const int interval = p == kGpuPresentImmediate ? 0 : p == 2 ? 2 : p == 4 ? 3 : p == 8 ? 4 : 1;
        if (!osSetGlSwapInterval(interval) && interval > 1)
            osSetGlSwapInterval(1);
    }

    GLuint compileStage(GLenum kind, const std::string& source)
    {
        const GLuint name = m_gl.CreateShader(kind);
        if (name && !compileShader(m_gl, name, source.c_str())) {
            m_gl.DeleteShader(name);
            return 0;
        }
        return name;
    }

    // samples is 0 for a plain buffer or 2 and up for a multisampled one, within 16 and the
    // driver's limit; 1 is refused. The sizes are held to the texture limits of the caps.
    GpuResult makeRenderbuffer(u32 width, u32 height, GpuFormat format, GLenum internal, u32 samples,
                               std::unique_ptr<GpuSurface>& out)
    {
        if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight ||
            samples == 1 || samples > 16 || (samples > 1 && GLint(samples) > m_shared->maxSamples))
            return GpuResult::InvalidCall;
        GLuint rb = 0;
        m_gl.GenRenderbuffers(1, &rb);
        if (!rb)
            return GpuResult::OutOfMemory;
        auto s = std::make_unique<GlSurface>(m_shared, width, height, format, rb, 0, 0, samples, true, true);
        s->renderTarget = true;
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, rb);
        if (samples > 1)
            m_gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(samples), internal, GLsizei(width), GLsizei(height));
        else
            m_gl.RenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(width), GLsizei(height));
        if (m_gl.GetError() != GL_NO_ERROR)
            return GpuResult::OutOfMemory;
        out = std::move(s);
        return GpuResult::Ok;
    }

    // Shared by both register files. start and registers count registers of four floats, so start
    // = 10 writes from float 40 on; the 64-bit sum keeps the memcpy inside the file, which holds
    // capacity * 4 floats.
    GpuResult setConstants(std::vector<float>& file, u32 capacity, u64& version, u32 start, const float* data,
                           u32 registers)
    {
        if (!data || u64(start) + registers > capacity)
            return GpuResult::InvalidCall;
        std::memcpy(file.data() + size_t(start) * 4, data, size_t(registers) * 4 * sizeof(float));
        ++version;
        return GpuResult::Ok;
    }

    // Also works on a half-made back buffer, as GL ignores name 0 in the deletes. Pointers and
    // records go with the buffers, including a target the caller had set, so after a failed
    // rebuild bindTargets() finds no colour target and refuses to draw.
    void destroyBackBuffer()
    {
        if (m_fbo) {
            // GL may give a deleted name out again, and a shadow still holding it would skip the
            // next bind.
            m_shared->forgetFramebuffer(m_fbo);
            m_gl.DeleteFramebuffers(1, &m_fbo);
        }
        GLuint rbs[2] = {m_colourRb, m_depthRb};
        m_gl.DeleteRenderbuffers(2, rbs);
        m_fbo = m_colourRb = m_depthRb = 0;
        m_backSurface.reset();
        m_depthSurface.reset();
        m_backCopy = BackCopy{};
        m_backClear.pending = false;
        m_depthHeld = DepthHeld{};
        m_colour = m_depthBound = nullptr;
        m_targetsDirty = true;
    }

    // On false the names made so far stay in the members, for destroyBackBuffer() to delete. On
    // true the device state is back at its defaults, and targets set earlier are replaced by the
    // new surfaces.
    bool makeBackBuffer()
    {
        const GLsizei w = GLsizei(m_params.backBufferWidth), h = GLsizei(m_params.backBufferHeight);
        m_gl.GenFramebuffers(1, &m_fbo);
        m_gl.GenRenderbuffers(1, &m_colourRb);
        m_gl.GenRenderbuffers(1, &m_depthRb);
        m_shared->bindFramebuffer(m_fbo);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, m_colourRb);
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colourRb);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, m_depthRb);
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthRb);
        bool complete = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (m_gl.GetError() != GL_NO_ERROR || !complete)
            return false;
        m_backSurface = std::make_unique<GlSurface>(m_shared, m_params.backBufferWidth, m_params.backBufferHeight,
                                                    m_params.backBufferFormat, m_colourRb, 0, 0, 0, false, true);
        m_depthSurface = std::make_unique<GlSurface>(m_shared, m_params.backBufferWidth, m_params.backBufferHeight,
                                                     GpuFormat::D24S8, m_depthRb, 0, 0, 0, false, true);
        m_state.setDefaults(m_params.backBufferWidth, m_params.backBufferHeight, m_params.enableAutoDepthStencil);
        m_colour = m_backSurface.get();
        // The depth buffer exists even when automatic depth is off; it is then not bound, and
        // bindTargets() reaches the back buffer's colour through m_drawFbo instead of m_fbo.
        m_depthBound = m_params.enableAutoDepthStencil ? m_depthSurface.get() : nullptr;
        m_targetsDirty = true;
        return true;
    }

    // A frame buffer holding only this surface (for copies and read-back).
    bool attachOnly(GLuint fbo, const GlSurface* s)
    {
        m_shared->bindFramebuffer(fbo);
        // The copies' frame buffers keep the surface they last held complete:
        // attaching it again (and asking the driver to check it) is skipped.
        u64* held = fbo == m_readFbo ? &m_readHolds : fbo == m_blitFbo ? &m_blitHolds : nullptr;
        if (held && *held == s->id)
            return true;
        // The other attachment is passed null, so that a surface from an earlier copy of the other
        // kind does not stay beside this one.
        attach(m_gl, GL_COLOR_ATTACHMENT0, s->depth() ? nullptr : s);
        attachDepth(m_gl, s->depth() ? s : nullptr);
        if (fbo == m_drawFbo)
            m_targetsDirty = true;
        const bool complete = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (held)
            *held = complete ? s->id : 0;
        return complete;
    }

    // The back buffer's colour clear that waited, done now: something reads
    // or draws into the back buffer other than the same picture's copy.
    void flushBackClear()
    {
        if (!m_backClear.pending)
            return;
        m_backClear.pending = false;
        // The buffer is about to hold a plain colour, so the record of the copied picture goes;
        // the same copy asked for again must then run.
        m_backCopy = BackCopy{};
        m_shared->bindFramebuffer(m_fbo);
        colourMask(0xF);
        const u32 argb = m_backClear.argb;
        if (argb != m_clearColour) {
            m_gl.ClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                            float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
            m_clearColour = argb;
        }
        // The waiting clear was for the whole buffer, while the scissor test may still be on from
        // an earlier draw.
        m_shared->setCap(GL_SCISSOR_TEST, m_shared->shadow.scissorTest, false);
        m_gl.Clear(GL_COLOR_BUFFER_BIT);
    }

    // Binds the frame buffer of the current colour and depth surfaces: the
    // back buffer's own when both are the back buffer's, else the draw frame
    // buffer with its attachments brought up to date.
    bool bindTargets(bool colourWritten = true)
    {
        if (!m_colour)
            return false;
        // The write is counted before the draw, which lets stretchRect see that a source has
        // changed. flushBackClear() runs first, for the draw has to land on the cleared colour.
        if (colourWritten) {
            if (m_colour == m_backSurface.get()) {
                flushBackClear();
                m_backCopy = BackCopy{};
            }
            ++m_colour->writes;
        }
        if (m_colour == m_backSurface.get() && (m_depthBound == m_depthSurface.get())) {
            m_shared->bindFramebuffer(m_fbo);
            return true;
        }
        m_shared->bindFramebuffer(m_drawFbo);
        if (m_targetsDirty) {
            attach(m_gl, GL_COLOR_ATTACHMENT0, m_colour);
            attachDepth(m_gl, m_depthBound);
            // The answer is remembered, so draws into the same targets do not ask the driver
            // again; an incomplete pair refuses draws until a target is set anew.
            m_targetsComplete = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            m_targetsDirty = false;
        }
        return m_targetsComplete;
    }

    // Bit 1 is red, 2 green, 4 blue and 8 alpha, so 0xF opens the four and 7 protects alpha.
    void colourMask(u32 mask)
    {
        if (m_shared->shadow.colourMask != mask) {
            m_gl.ColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                           mask & 8 ? GL_TRUE : GL_FALSE);
            m_shared->shadow.colourMask = mask;
        }
    }
    void depthMask(bool on)
    {
        if (m_shared->shadow.depthMask != int(on)) {
            m_gl.DepthMask(on ? GL_TRUE : GL_FALSE);
            m_shared->shadow.depthMask = int(on);
        }
    }
    void scissor(GLint x, GLint y, GLsizei w, GLsizei h)
    {
        GLint* s = m_shared->shadow.scissor;
        if (s[0] != x || s[1] != y || s[2] != w || s[3] != h) {
            m_gl.Scissor(x, y, w, h);
            s[0] = x, s[1] = y, s[2] = w, s[3] = h;
        }
    }

    // While the stencil shadow is unknown, the comparison with its reference and mask is set to a
    // fixed start as well, so that those parts of the shadow are true from then on. clear() may
    // come here before the first draw with stencil does.
    void stencilWriteMask(GLuint mask)
    {
        GlShadow& sh = m_shared->shadow;
        if (!sh.stencilKnown || sh.stencilWriteMask != mask) {
            if (!sh.stencilKnown) {
                m_gl.StencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
                sh.stencilFunc[0] = sh.stencilFunc[1] = GL_ALWAYS, sh.stencilRef = 0, sh.stencilMask = 0xFFFFFFFFu;
            }
            m_gl.StencilMask(mask);
            sh.stencilWriteMask = mask;
            sh.stencilKnown = true;
        }
    }

    // The stencil comparison and operations. The plain states hold for every
    // triangle, or with two-sided stencil for those clockwise on the screen
    // (GL's counter-clockwise, after the y flip), the counter-clockwise
    // states for the others; the reference and the masks hold for both.
    void applyStencil(bool twoSided)
    {
        GlShadow& sh = m_shared->shadow;
        const auto& rs = m_state.render;
        stencilWriteMask(rs[GpuRs::StencilWriteMask]); // first: it may set the comparison it finds unknown
        const GLint ref = GLint(rs[GpuRs::StencilRef] & 0xFF);
        const GLuint mask = rs[GpuRs::StencilMask];
        const u32 plain[4] = {rs[GpuRs::StencilFunc], rs[GpuRs::StencilFail], rs[GpuRs::StencilZFail],
                              rs[GpuRs::StencilPass]};
        const u32 ccw[4] = {rs[GpuRs::CcwStencilFunc], rs[GpuRs::CcwStencilFail], rs[GpuRs::CcwStencilZFail],
                            rs[GpuRs::CcwStencilPass]};
        // GL's front face is the screen's clockwise one when it is GL_CCW.
        const bool frontIsClockwise = sh.frontFace == GL_CCW;
        // Index 0 is GL's front face and 1 its back. With GL_CCW the front is the screen's
        // clockwise side, so the counter-clockwise states go to index 1; with GL_CW they go to 0.
        // The front face therefore has to be settled before this method runs.
        const u32* faces[2] = {plain, plain};
        if (twoSided)
            faces[frontIsClockwise ? 1 : 0] = ccw;
        const GLenum glFaces[2] = {GL_FRONT, GL_BACK};
        // GL stores reference and mask with each face's comparison, so a change of either sends
        // both faces again. It is worked out before the loop and the shadow is updated after it,
        // so that the second face sees the change too.
        const bool refChanged = sh.stencilRef != ref || sh.stencilMask != mask;
        for (int f = 0; f < 2; ++f) {
            const GLenum func = glCompare(faces[f][0]);
            if (refChanged || sh.stencilFunc[f] != func) {
                m_gl.StencilFuncSeparate(glFaces[f], func, ref, mask);
                sh.stencilFunc[f] = func;
            }
            const GLenum ops[3] = {glStencilOp(faces[f][1]), glStencilOp(faces[f][2]), glStencilOp(faces[f][3])};
            if (std::memcmp(ops, sh.stencilOps[f], sizeof ops) != 0) {
                m_gl.StencilOpSeparate(glFaces[f], ops[0], ops[1], ops[2]);
                std::memcpy(sh.stencilOps[f], ops, sizeof ops);
            }
        }
        sh.stencilRef = ref, sh.stencilMask = mask;
    }

    // The render states that GL keeps itself.
    void applyRenderStates(bool pretransformed)
    {
        // Two things depend on the order: the front face comes before applyStencil(), which reads
        // it, and this whole method comes after bindTargets(), whose waiting clear changes the
        // colour mask and the scissor test.
        GlShadow& sh = m_shared->shadow;
        const auto& rs = m_state.render;
        const GpuViewport& v = m_state.viewport;
        if (sh.viewport[0] != GLint(v.x) || sh.viewport[1] != GLint(v.y) || sh.viewport[2] != GLint(v.width) ||
            sh.viewport[3] != GLint(v.height)) {
            m_gl.Viewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
            sh.viewport[0] = GLint(v.x), sh.viewport[1] = GLint(v.y), sh.viewport[2] = GLint(v.width),
            sh.viewport[3] = GLint(v.height);
        }
        // Culling: the device names the winding to drop as seen on the screen;
        // the y flip turns the screen's clockwise into GL's counter-clockwise.
        const bool cull = rs[GpuRs::CullMode] != GpuCull::None;
        // Stencil needs a bound surface with stencil bits; without one the state is taken as off.
        const bool stencil = rs[GpuRs::StencilEnable] != 0 && m_depthBound && hasStencil(m_depthBound->format());
        const bool twoSided = stencil && rs[GpuRs::TwoSidedStencilMode] != 0;
        m_shared->setCap(GL_CULL_FACE, sh.cull, cull);
        // Two-sided stencil tells the windings apart through GL's front face
        // too; without culling any front face will do.
        if (cull || (twoSided && sh.frontFace == 0)) {
            // GL drops back faces by default. For GpuCull::Ccw the front is GL_CCW, clockwise on
            // the screen, so the counter-clockwise ones are dropped; for the other culling mode
            // the front is GL_CW and the clockwise ones go.
            const GLenum front = !cull || rs[GpuRs::CullMode] == GpuCull::Ccw ? GL_CCW : GL_CW;
            if (sh.frontFace != front) {
                m_gl.FrontFace(front);
                sh.frontFace = front;
            }
        }
        const bool depth = rs[GpuRs::ZEnable] && m_depthBound;
        m_shared->setCap(GL_DEPTH_TEST, sh.depthTest, depth);
        if (depth) {
            const GLenum f = glCompare(rs[GpuRs::ZFunc]);
            if (sh.depthFunc != f) {
                m_gl.DepthFunc(f);
                sh.depthFunc = f;
            }
        }
        depthMask(rs[GpuRs::ZWriteEnable] != 0);
        colourMask(rs[GpuRs::ColorWriteEnable] & 0xF);
        const bool blend = rs[GpuRs::AlphaBlendEnable] != 0;
        m_shared->setCap(GL_BLEND, sh.blend, blend);
        if (blend) {
            // Alpha blends with the colour's factors unless it has its own.
            const bool separate = rs[GpuRs::SeparateAlphaBlendEnable] != 0;
            const GLenum src = glBlendFactor(rs[GpuRs::SrcBlend]), dst = glBlendFactor(rs[GpuRs::DestBlend]);
            const GLenum eq = glBlendEquationOf(rs[GpuRs::BlendOp]);
            const GLenum srcA = separate ? glBlendFactor(rs[GpuRs::SrcBlendAlpha]) : src;
            const GLenum dstA = separate ? glBlendFactor(rs[GpuRs::DestBlendAlpha]) : dst;
            const GLenum eqA = separate ? glBlendEquationOf(rs[GpuRs::BlendOpAlpha]) : eq;
            if (sh.blendSrc != src || sh.blendDst != dst || sh.blendSrcAlpha != srcA || sh.blendDstAlpha != dstA) {
                m_gl.BlendFuncSeparate(src, dst, srcA, dstA);
                sh.blendSrc = src, sh.blendDst = dst, sh.blendSrcAlpha = srcA, sh.blendDstAlpha = dstA;
            }
            if (sh.blendEquation != eq || sh.blendEquationAlpha != eqA) {
                m_gl.BlendEquationSeparate(eq, eqA);
                sh.blendEquation = eq, sh.blendEquationAlpha = eqA;
            }
        }
        // Pre-transformed vertices carry their final depth; the viewport's
        // depth range maps the others.
        const float nearZ = pretransformed ? 0.0f : v.minZ, farZ = pretransformed ? 1.0f : v.maxZ;
        if (sh.depthRange[0] != nearZ || sh.depthRange[1] != farZ) {
            m_gl.DepthRange(nearZ, farZ);
            sh.depthRange[0] = nearZ, sh.depthRange[1] = farZ;
        }
        const u32 fill = rs[GpuRs::FillMode];
        const GLenum polygon = fill == GpuFill::Point ? GL_POINT : fill == GpuFill::Wireframe ? GL_LINE : GL_FILL;
        if (sh.polygonMode != polygon) {
            // A core profile takes GL_FRONT_AND_BACK alone here, so both faces share one fill
            // mode.
            m_gl.PolygonMode(GL_FRONT_AND_BACK, polygon);
            sh.polygonMode = polygon;
        }
        m_shared->setCap(GL_STENCIL_TEST, sh.stencilTest, stencil);
        if (stencil)
            applyStencil(twoSided);
        const bool scissorOn = rs[GpuRs::ScissorTestEnable] != 0;
        m_shared->setCap(GL_SCISSOR_TEST, sh.scissorTest, scissorOn);
        // With the test off, the rectangle in GL may be out of date; it is compared again when the
        // test is on.
        if (scissorOn) {
            const GpuRect& r = m_state.scissor;
            scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
    }

    // The vertex inputs of the current declaration, or of the flexible
    // vertex format as if it were one.
    bool gatherInputs(GlInput* inputs, u32& count, bool& pretransformed)
    {
        count = 0;
        pretransformed = false;
        if (m_state.declaration) {
            for (const GpuVertexElement& e : m_state.declaration->elements()) {
                if (count == kGlAttributes)
                    break;
                inputs[count++] = {inputKey(e.usage, e.usageIndex), e.stream, e.offset, e.type};
                pretransformed |= e.usage == GpuDeclUsage::PositionT;
            }
            return true;
        }
        const u32 fvf = m_state.fvf;
        if (!fvf || !(fvf & (kGpuFvfXyz | kGpuFvfXyzRhw)))
            return false;
        // The parts follow one another in a fixed order, and at is the offset reached. Position,
        // normal, diffuse and one coordinate set lie at 0, 12, 24 and 28 for plain positions; the
        // fourth float of a transformed position moves the later ones on by 4.
        u32 at = 0;
        pretransformed = (fvf & kGpuFvfXyzRhw) != 0;
        inputs[count++] = {inputKey(pretransformed ? GpuDeclUsage::PositionT : GpuDeclUsage::Position, 0), 0, 0,
                           pretransformed ? GpuDeclType::Float4 : GpuDeclType::Float3};
        at += pretransformed ? 16 : 12;
        if (fvf & kGpuFvfNormal) {
            inputs[count++] = {inputKey(GpuDeclUsage::Normal, 0), 0, at, GpuDeclType::Float3};
            at += 12;
        }
        if (fvf & kGpuFvfDiffuse) {
            inputs[count++] = {inputKey(GpuDeclUsage::Colour, 0), 0, at, GpuDeclType::Colour};
            at += 4;
        }
        if (fvf & kGpuFvfTex1)
            inputs[count++] = {inputKey(GpuDeclUsage::TexCoord, 0), 0, at, GpuDeclType::Float2};
        return true;
    }

    // Points attribute `location` at an input (its stream's buffer, or the
    // immediate buffer with upStride for the immediate draws).
    bool bindInput(GLuint location, const GlInput& in, u32 upStride)
    {
        GLuint buffer;
        u32 offset, stride;
        // The immediate draws have one buffer, so an input from another stream cannot be served
        // and the draw is refused.
        if (upStride) {
            if (in.stream != 0)
                return false;
            buffer = m_streamBuffer, offset = 0, stride = upStride;
        } else {
            const auto& s = m_state.streams[in.stream];
            if (!s.buffer || s.stride == 0)
                return false;
            buffer = static_cast<GlVertexBuffer*>(s.buffer)->name(), offset = s.offset, stride = s.stride;
        }
        GLint size = 0;
        GLenum type = 0;
        GLboolean norm = GL_FALSE;
        if (!glAttributeFormat(in.type, size, type, norm))
            return false;
        // VertexAttribPointer takes the buffer bound at the time of the call, so the bind goes
        // first and the buffer's name is part of the comparison. A stream offset of 64 and an
        // element at 12 read from byte 76.
        GlShadow::Attribute& a = m_shared->shadow.attributes[location];
        const uintptr_t at = uintptr_t(offset) + in.offset;
        if (a.buffer != buffer || a.size != size || a.type != type || a.normalised != norm ||
            a.stride != GLsizei(stride) || a.offset != at) {
            m_shared->bindArrayBuffer(buffer);
            m_gl.VertexAttribPointer(location, size, type, norm, GLsizei(stride), reinterpret_cast<const void*>(at));
            a.buffer = buffer, a.size = size, a.type = type, a.normalised = norm, a.stride = GLsizei(stride), a.offset = at;
        }
        if (a.enabled != 1) {
            m_gl.EnableVertexAttribArray(location);
            a.enabled = 1;
        }
        return true;
    }
    // With its array off, a location reads one constant for all vertices. The switch and the
    // constant are remembered apart, so going back and forth does not send the same constant
    // again.
    void disableInput(GLuint location, float x, float y, float z, float w)
    {
        GlShadow::Attribute& a = m_shared->shadow.attributes[location];
        if (a.enabled != 0) {
            m_gl.DisableVertexAttribArray(location);
            a.enabled = 0;
        }
        const float c[4] = {x, y, z, w};
        if (!a.constantKnown || std::memcmp(a.constant, c, sizeof c) != 0) {
            m_gl.VertexAttrib4f(location, x, y, z, w);
            std::memcpy(a.constant, c, sizeof c);
            a.constantKnown = true;
        }
    }

    // Filters and wrapping are set on the texture object itself, and tex->sampler remembers what
    // it has, so a texture that keeps its settings costs a comparison. Null binds name 0 to the
    // unit.
    void applySampler(u32 s, GlTexture* tex)
    {
        if (!tex) {
            m_shared->bindTexture(s, 0);
            return;
        }
        const GLenum target = tex->target();
        m_shared->bindTexture(s, tex->name(), target);
        const auto& st = m_state.sampler[s];
        auto wrap = [](u32 a) {
            return a == GpuAddress::Mirror ? GL_MIRRORED_REPEAT : a == GpuAddress::Clamp ? GL_CLAMP_TO_EDGE
                 : a == GpuAddress::Border ? GL_CLAMP_TO_BORDER : GL_REPEAT;
        };
        const bool magLinear = st[GpuSamp::MagFilter] >= GpuFilter::Linear;
        const bool minLinear = st[GpuSamp::MinFilter] >= GpuFilter::Linear;
        // A texture with one level gets no mip filter whatever the state says. With more, linear
        // within a level and Point between levels gives GL_LINEAR_MIPMAP_NEAREST. Filter numbers
        // above Linear count as linear in all three filters.
        const u32 mip = tex->levels() > 1 ? st[GpuSamp::MipFilter] : GpuFilter::None;
        GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        if (mip == GpuFilter::Point)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mip >= GpuFilter::Linear)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        const GlSamplerParams want{magLinear ? GL_LINEAR : GL_NEAREST, minFilter, wrap(st[GpuSamp::AddressU]),
                                   wrap(st[GpuSamp::AddressV])};
        if (tex->sampler == want)
            return;
        m_shared->activeUnit(s);
        if (tex->sampler.mag != want.mag)
            m_gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, want.mag);
        if (tex->sampler.min != want.min)
            m_gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, want.min);
        if (tex->sampler.wrapS != want.wrapS)
            m_gl.TexParameteri(target, GL_TEXTURE_WRAP_S, want.wrapS);
        if (tex->sampler.wrapT != want.wrapT)
            m_gl.TexParameteri(target, GL_TEXTURE_WRAP_T, want.wrapT);
        tex->sampler = want;
    }

    // Brings GL up to date for a draw; upStride is the immediate draws'
    // stride (0 for draws from the stream buffers).
    bool prepare(u32 upStride)
    {
        // The order matters: targets first, since a waiting clear changes states that are applied
        // later; then the vertex array, because attribute pointers are recorded in the one that is
        // bound; then the states, and last the inputs, program and uniforms. False means the draw
        // must not be made, though GL may have been changed part of the way.
        GlInput inputs[kGlAttributes];
        u32 count = 0;
        bool pre = false;
        const bool shaders = m_state.vertexShader || m_state.pixelShader;
        // The draw may write the back buffer's depth and stencil, so what the last clear left
        // there no longer counts. This is done even if depth writes are off.
        if (m_depthBound && m_depthBound == m_depthSurface.get())
            m_depthHeld = DepthHeld{};
        if (!bindTargets() || !gatherInputs(inputs, count, pre))
            return false;
        // With a shorter stride the last vertex would reach past the uploaded bytes: 3 vertices of
        // 24 bytes at a stride of 20 need 64 bytes of 60.
        if (upStride && upStride < gpuFvfStride(m_state.fvf))
            return false;
        if (upStride) {
            m_shared->useVertexArray(0);
        } else {
            // The set has one place per stream and one at the end for the index buffer, with 0 for
            // what is not used. The index buffer counts because its binding is part of a vertex
            // array.
            GlShared::BufferSet buffers{};
            for (u32 i = 0; i < count; ++i) {
                const u32 stream = inputs[i].stream;
                if (stream < kGpuStreams && m_state.streams[stream].buffer)
                    buffers[stream] = static_cast<GlVertexBuffer*>(m_state.streams[stream].buffer)->name();
            }
            if (m_state.indices)
                buffers[kGpuStreams] = static_cast<GlIndexBuffer*>(m_state.indices)->name();
            m_shared->useVertexArrayFor(buffers);
        }
        applyRenderStates(pre && !m_state.vertexShader);
        if (!shaders)
            return prepareFixed(inputs, count, pre, upStride);
        if (m_state.vertexShader && m_state.pixelShader)
            return prepareProgram(inputs, count, upStride, static_cast<GlVertexShader*>(m_state.vertexShader),
                                  static_cast<GlPixelShader*>(m_state.pixelShader)) != nullptr;
        return prepareMixed(inputs, count, pre, upStride);
    }

    // The vertex inputs of a built-in program: position, two colours, a
    // normal and eight coordinate sets; an input the vertices lack reads as
    // white diffuse, black specular, a zero normal and coordinates (0, 0).
    bool prepareFixed(const GlInput* inputs, u32 count, bool pre, u32 upStride)
    {
        // bound collects one bit per attribute location, setSizes the number of components of each
        // coordinate set. Both feed fixedKey(), so the inputs are bound before the program is
        // chosen.
        u32 bound = 0;
        u8 setSizes[8] = {2, 2, 2, 2, 2, 2, 2, 2}; // a set the vertices lack reads as a plane set of zeros
        for (u32 i = 0; i < count; ++i) {
            const GlInput& in = inputs[i];
            const u8 usage = u8(in.key & 0xFF), index = u8(in.key >> 8);
            GLuint location = kGlUnknown;
            if ((usage == u8(GpuDeclUsage::Position) || usage == u8(GpuDeclUsage::PositionT)) && index == 0)
                location = GlFixedAttr::Position;
            else if (usage == u8(GpuDeclUsage::Colour) && index < 2)
                location = index == 0 ? GlFixedAttr::Colour0 : GlFixedAttr::Colour1;
            else if (usage == u8(GpuDeclUsage::TexCoord) && index < 8)
                location = GlFixedAttr::TexCoord0 + index;
            else if (usage == u8(GpuDeclUsage::Normal) && index == 0)
                location = GlFixedAttr::Normal;
            // Inputs the built-in programs have no place for are skipped, and of two for the same
            // location the first counts.
            if (location == kGlUnknown || (bound & (1u << location)))
                continue;
            if (!bindInput(location, in, upStride))
                return false;
            bound |= 1u << location;
            if (usage == u8(GpuDeclUsage::TexCoord))
                setSizes[index] = componentsOf(in.type);
        }
        if (!(bound & (1u << GlFixedAttr::Position)))
            return false;
        if (!(bound & (1u << GlFixedAttr::Colour0)))
            disableInput(GlFixedAttr::Colour0, 1.0f, 1.0f, 1.0f, 1.0f);
        if (!(bound & (1u << GlFixedAttr::Colour1)))
            disableInput(GlFixedAttr::Colour1, 0.0f, 0.0f, 0.0f, 0.0f);
        if (!(bound & (1u << GlFixedAttr::Normal)))
            disableInput(GlFixedAttr::Normal, 0.0f, 0.0f, 0.0f, 0.0f);

        fixedKey(pre, bound, setSizes, m_key);
        // The last program is tried before the lookup, which saves a search when draws in a row
        // share their state.
        GlFixedProgram* p = m_fixed.last && m_fixed.last->key == m_key ? m_fixed.last : m_fixed.plain(m_key);
        if (!p)
            return false;
        m_fixed.last = p;
        m_fixed.touch(*p);
        m_shared->useProgram(p->name);
        // This waits for the key, because a coordinate set the program does not read needs no
        // constant.
        for (u32 c = 0; c < 8; ++c)
            if ((m_key.coordSets & (1u << c)) && !(bound & (1u << (GlFixedAttr::TexCoord0 + c))))
                disableInput(GlFixedAttr::TexCoord0 + c, 0.0f, 0.0f, 0.0f, 1.0f);
        m_fixed.send(*p, m_state, versions());
        for (u32 i = 0; i < m_key.stages; ++i) {
            if (!m_key.stage[i].texture)
                continue;
            applySampler(i, static_cast<GlTexture*>(m_state.textures[i]));
        }
        return true;
    }

    // A shader stage beside a built-in one: the built-in stage is generated
    // for the shader's varyings, made a shader object and linked with it as
    // a shader pair, and its uniforms sent beside the shader's constants.
    bool prepareMixed(const GlInput* inputs, u32 count, bool pre, u32 upStride)
    {
        const auto* vs = static_cast<const GlVertexShader*>(m_state.vertexShader);
        const auto* ps = static_cast<const GlPixelShader*>(m_state.pixelShader);
        // Attributes are not bound here, as prepareProgram() does it for the linked pair. The two
        // vertex colours are noted because fixedKey() looks at no other bits of bound.
        u32 bound = 0;
        u8 setSizes[8] = {2, 2, 2, 2, 2, 2, 2, 2};
        for (u32 i = 0; i < count; ++i) {
            const u8 usage = u8(inputs[i].key & 0xFF), index = u8(inputs[i].key >> 8);
            if (usage == u8(GpuDeclUsage::Colour) && index < 2)
                bound |= 1u << (index == 0 ? GlFixedAttr::Colour0 : GlFixedAttr::Colour1);
            if (usage == u8(GpuDeclUsage::TexCoord) && index < 8)
                setSizes[index] = componentsOf(inputs[i].type);
        }
        GlFixedKey& k = m_key;
        fixedKey(pre, bound, setSizes, k);
        if (!vs) {
            // Coordinates n is stage n's, whatever its operations; the
            // pixel shader does the rest.
            GlFixedKey v;
            // The key is cut down to what the vertex half depends on. The stages' colour and alpha
            // operations are left out; otherwise a change in them would build another program with
            // the same vertex code.
            v.pretransformed = k.pretransformed, v.lit = k.lit, v.lights = k.lights, v.normalise = k.normalise;
            v.specular = k.specular, v.localViewer = k.localViewer, v.diffuseSource = k.diffuseSource;
            v.ambientSource = k.ambientSource, v.specularSource = k.specularSource, v.emissiveSource = k.emissiveSource;
            v.feedsShader = 1;
            v.varyings = ps->varyings;
            v.vertexColours = u8((bound >> GlFixedAttr::Colour0 & 1) | (bound >> GlFixedAttr::Colour1 & 1) << 1);
            for (u32 i = 0; i < kGlFixedStages; ++i) {
                if (!v.varyings.texcoord[i])
                    continue;
                const auto& st = m_state.stage[i];
                GlFixedStage& t = v.stage[i];
                // TexCoordIndex packs two values: 0x00020001 is generation mode 2 in the high half
                // and coordinate set 1 in the low bits. A generated set reads no coordinates from
                // the vertices, so its number is not added to coordSets.
                t.coordSet = u8(st[GpuTss::TexCoordIndex] & 7);
                t.generate = u8(st[GpuTss::TexCoordIndex] >> 16);
                t.count = u8(st[GpuTss::TextureTransformFlags] & 7);
                if (!t.generate) {
                    v.coordSets = u8(v.coordSets | (1u << t.coordSet));
                    if (t.count)
                        t.setSize = setSizes[t.coordSet];
                }
                v.cameraSpace |= t.generate != 0;
                v.transformed |= t.count != 0;
            }
            // k may hold 0 for these two with lighting off, since fixedKey() looks for generated
            // coordinates in stages with a texture alone.
            if (v.cameraSpace) {
                v.normalise = m_state.render[GpuRs::NormalizeNormals] != 0;
                v.localViewer = m_state.render[GpuRs::LocalViewer] != 0;
            }
            k = v;
        } else {
            // The vertex half of the key stays empty.
            GlFixedKey f = k;
            // The vertex shader does this work, so its states are zeroed and draws that differ in
            // them share one program. specular is cleared with the others and then taken back from
            // k.
            f.pretransformed = f.lit = f.lights = f.normalise = f.specular = f.localViewer = 0;
            f.diffuseSource = f.ambientSource = f.specularSource = f.emissiveSource = 0;
            f.coordSets = f.cameraSpace = f.transformed = 0;
            for (GlFixedStage& t : f.stage)
                t.generate = t.setSize = 0;
            f.specular = k.specular;
            f.fedByShader = 1;
            f.varyings = vs->varyings;
            k = f;
        }
        const u64 shader = vs ? vs->serial : ps->serial;
        GlFixedProgram* fp = m_fixed.find(k, shader);
        // On a miss the partner is generated, compiled and wrapped as an ordinary shader object,
        // with a payload that names its attributes or samplers. That lets prepareProgram() treat
        // the pair like two loaded shaders. The entry is kept even if the compile failed, with
        // builtIn null, so a bad key is not compiled again at each draw.
        if (!fp) {
            GlFixedProgram p;
            p.key = k;
            p.shader = shader;
            GpuShaderPayload payload;
            if (!vs) {
                payload.stage = GpuShaderStage::Vertex;
                const std::pair<GpuDeclUsage, u32> fixedInputs[4] = {{GpuDeclUsage::Position, 0}, {GpuDeclUsage::Colour, 0},
                                                                     {GpuDeclUsage::Colour, 1}, {GpuDeclUsage::Normal, 0}};
                // These names have to match the ones in the source from glFixedVertexSource(),
                // since program() binds locations by name.
                const char* names[4] = {"aPos", "aColour0", "aColour1", "aNormal"};
                for (int i = 0; i < 4; ++i)
                    payload.attributes.push_back({u8(fixedInputs[i].first), u8(fixedInputs[i].second), names[i]});
                for (u32 c = 0; c < 8; ++c)
                    if (k.coordSets & (1u << c))
                        payload.attributes.push_back({u8(GpuDeclUsage::TexCoord), u8(c), "aTex" + std::to_string(c)});
                payload.glsl = glFixedVertexSource(k);
                if (const GLuint name = compileStage(GL_VERTEX_SHADER, payload.glsl))
                    p.builtIn = std::make_unique<GlVertexShader>(m_shared, nullptr, 0, std::move(payload), name);
            } else {
                payload.stage = GpuShaderStage::Pixel;
                for (u32 i = 0; i < k.stages; ++i)
                    if (k.stage[i].texture)
                        payload.samplers.push_back({i, "uTex" + std::to_string(i)});
                payload.glsl = glFixedPixelSource(k);
                if (const GLuint name = compileStage(GL_FRAGMENT_SHADER, payload.glsl))
                    p.builtIn = std::make_unique<GlPixelShader>(m_shared, nullptr, 0, std::move(payload), name);
            }
            fp = m_fixed.keep(std::move(p));
        }
        if (!fp || !fp->builtIn) // remembered when it did not build
            return false;
        m_fixed.touch(*fp);
        const GlVertexShader* pairVs = vs ? vs : static_cast<const GlVertexShader*>(fp->builtIn.get());
        const GlPixelShader* pairPs = ps ? ps : static_cast<const GlPixelShader*>(fp->builtIn.get());
        const GlShared::Program* linked = prepareProgram(inputs, count, upStride, pairVs, pairPs);
        if (!linked)
            return false;
        // Locations hold for one linked program. When the pair switches between its alpha-tested
        // and its plain program, they are asked for again.
        if (fp->linked != linked->name) {
            m_fixed.takeLocations(*fp, linked->name);
            fp->linked = linked->name;
        }
        m_fixed.send(*fp, m_state, versions());
        return true;
    }

    static u8 componentsOf(GpuDeclType t)
    {
        switch (t) {
        case GpuDeclType::Float1: return 1;
        case GpuDeclType::Float2:
        case GpuDeclType::Short2: return 2;
        case GpuDeclType::Float3: return 3;
        default: return 4;
        }
    }

    // Whether the draw is alpha-tested: the test on with a comparison that
    // can drop a fragment (always keeps every one).
    bool alphaTested() const
    {
        const auto& rs = m_state.render;
        return rs[GpuRs::AlphaTestEnable] != 0 && rs[GpuRs::AlphaFunc] != GpuCmp::Always;
    }

    // The key of the current fixed-function state over vertices with the
    // `bound` attribute locations.
    void fixedKey(bool pre, u32 bound, const u8* setSizes, GlFixedKey& k) const
    {
        const auto& rs = m_state.render;
        // Starts from an empty key and fills in what matters, so that states without effect leave
        // zeros and draws that need the same program get equal keys.
        k = GlFixedKey{};
        k.pretransformed = pre;
        k.alphaTested = alphaTested();
        k.lit = !pre && rs[GpuRs::Lighting] != 0;
        k.specular = rs[GpuRs::SpecularEnable] != 0;
        if (k.lit) {
            for (bool on : m_state.lightOn)
                k.lights = u8(k.lights + (on ? 1 : 0));
            k.normalise = rs[GpuRs::NormalizeNormals] != 0;
            k.localViewer = rs[GpuRs::LocalViewer] != 0;
            // A vertex colour stands for a material colour only when the
            // vertices have it.
            const bool vertexColours = rs[GpuRs::ColorVertex] != 0;
            auto from = [&](u32 state) -> u8 {
                const u32 v = rs[state];
                if (!vertexColours)
                    return GpuMcs::Material;
                if (v == GpuMcs::Colour1 && (bound & (1u << GlFixedAttr::Colour0)))
                    return GpuMcs::Colour1;
                if (v == GpuMcs::Colour2 && (bound & (1u << GlFixedAttr::Colour1)))
                    return GpuMcs::Colour2;
                return GpuMcs::Material;
            };
            k.diffuseSource = from(GpuRs::DiffuseMaterialSource);
            k.ambientSource = from(GpuRs::AmbientMaterialSource);
            k.specularSource = from(GpuRs::SpecularMaterialSource);
            k.emissiveSource = from(GpuRs::EmissiveMaterialSource);
        }
        for (u32 i = 0; i < kGlFixedStages; ++i) {
            const auto& st = m_state.stage[i];
            // Stages end at the first disabled one, even if later ones are set up. With stage 2
            // disabled, stages is 2.
            if (st[GpuTss::ColorOp] == GpuTop::Disable)
                break;
            GlFixedStage& t = k.stage[i];
            t.colourOp = u8(st[GpuTss::ColorOp]);
            t.colourArg[0] = u8(st[GpuTss::ColorArg0]);
            t.colourArg[1] = u8(st[GpuTss::ColorArg1]);
            t.colourArg[2] = u8(st[GpuTss::ColorArg2]);
            t.alphaOp = u8(st[GpuTss::AlphaOp]);
            t.alphaArg[0] = u8(st[GpuTss::AlphaArg0]);
            t.alphaArg[1] = u8(st[GpuTss::AlphaArg1]);
            t.alphaArg[2] = u8(st[GpuTss::AlphaArg2]);
            t.result = u8(st[GpuTss::ResultArg]);
            // Without a texture the coordinate fields stay 0, so a stage that works on colours
            // alone does not ask for a coordinate set.
            if (const GpuTexture* tex = m_state.textures[i]) {
                const bool bump = t.colourOp == GpuTop::BumpEnvMap || t.colourOp == GpuTop::BumpEnvMapLuminance;
                const bool signedTexels = tex->format() == GpuFormat::V8U8 || tex->format() == GpuFormat::X8L8V8U8;
                // The order of the tests counts: a cube stays a cube whatever its format, and
                // signed texels are treated as signed just for the two bump operations.
                t.texture = tex->faces() == kGpuCubeFaces ? GlFixedTexture::Cube
                          : bump && signedTexels          ? GlFixedTexture::SignedPlane
                                                          : GlFixedTexture::Plane;
                const u32 index = st[GpuTss::TexCoordIndex];
                t.coordSet = u8(index & 7);
                t.generate = u8(index >> 16);
                const u32 flags = st[GpuTss::TextureTransformFlags];
                t.count = u8(flags & 7);
                t.projected = (flags & GpuTtff::Projected) != 0;
                // setSize is filled in for a transformed set alone, so other draws share a key
                // whatever their vertices' coordinate sizes.
                if (!t.generate) {
                    k.coordSets = u8(k.coordSets | (1u << t.coordSet));
                    if (t.count)
                        t.setSize = setSizes[t.coordSet];
                }
                k.cameraSpace |= t.generate != 0;
                k.transformed |= t.count != 0;
            }
            k.bumped |= t.colourOp == GpuTop::BumpEnvMap || t.colourOp == GpuTop::BumpEnvMapLuminance;
            k.stages = u8(i + 1);
        }
        if (k.cameraSpace) {
            k.normalise = rs[GpuRs::NormalizeNormals] != 0;
            k.localViewer = rs[GpuRs::LocalViewer] != 0;
        }
    }

    void setUniform(GLint location, GLint& cached, GLint value)
    {
        if (cached != value) {
            m_gl.Uniform1i(location, value);
            cached = value;
        }
    }

    // The pair's program in its alpha-tested or its plain variant.
    GlShared::Program* program(const GlVertexShader* vs, const GlPixelShader* ps, bool alphaTested)
    {
        // A search by the addresses of the two shaders and the variant. An entry with name 0 is a
        // pair that could not be made or linked, and the search ends there with null.
        for (auto& p : m_shared->programs)
            if (p.vs == vs && p.ps == ps && p.alphaTested == alphaTested)
                return p.name ? &p : nullptr;
        GlShared::Program p;
        p.vs = vs;
        p.ps = ps;
        p.alphaTested = alphaTested;
        p.name = m_gl.CreateProgram();
        if (p.name) {
            m_gl.AttachShader(p.name, vs->name);
            m_gl.AttachShader(p.name, alphaTested ? ps->alphaTestedName : ps->name);
            for (size_t i = 0; i < vs->payload.attributes.size(); ++i) {
                const GpuShaderAttribute& a = vs->payload.attributes[i];
                // Locations follow the order of the payload's attributes and must be bound before
                // the link, when they take effect. The stored key has the usage in the low byte
                // and the index in the high one: usage 5 with index 1 gives 5 + 256 = 261.
                m_gl.BindAttribLocation(p.name, GLuint(i), a.name.c_str());
                p.attributes.push_back({u16(a.usage | a.usageIndex << 8), GLuint(i)});
            }
            m_gl.LinkProgram(p.name);
            GLint linked = 0;
            m_gl.GetProgramiv(p.name, GL_LINK_STATUS, &linked);
            if (!linked) {
                char log[1024] = {};
                m_gl.GetProgramInfoLog(p.name, GLsizei(sizeof log - 1), nullptr, log);
                osDebugOutput("gpu: a shader pair did not link:\n");
                osDebugOutput(log);
                m_gl.DeleteProgram(p.name);
                p.name = 0; // remembered, so that the pair is not linked again each draw
            }
        }
        if (p.name) {
            // Uniform1i writes to the current program. The sampler numbers do not change later, so
            // they are set once here, register n reading texture unit n.
            m_shared->useProgram(p.name);
            if (vs->payload.constantRegisters) {
                p.vsConstants = m_gl.GetUniformLocation(p.name, vs->payload.constantArray.c_str());
                p.vsCount = vs->payload.constantRegisters;
            }
            if (ps->payload.constantRegisters) {
                p.psConstants = m_gl.GetUniformLocation(p.name, ps->payload.constantArray.c_str());
                p.psCount = ps->payload.constantRegisters;
            }
            p.clipAdjust = m_gl.GetUniformLocation(p.name, "kv_ClipAdjust");
            p.alphaTest = m_gl.GetUniformLocation(p.name, "kv_AlphaTest");
            for (const GpuShaderSampler& s : ps->payload.samplers) {
                m_gl.Uniform1i(m_gl.GetUniformLocation(p.name, s.name.c_str()), GLint(s.reg));
                p.samplers.push_back(s.reg);
            }
        }
        m_shared->programs.push_back(std::move(p));
        return m_shared->programs.back().name ? &m_shared->programs.back() : nullptr;
    }

    // The pair's program, made current with its inputs, constants and
    // samplers; null when it does not link or an input does not bind.
    GlShared::Program* prepareProgram(const GlInput* inputs, u32 count, u32 upStride, const GlVertexShader* vs,
                                      const GlPixelShader* ps)
    {
        // A stage without a colour output has nothing to test.
        GlShared::Program* p = program(vs, ps, alphaTested() && ps->alphaTestedName != 0);
        if (!p)
            return nullptr;
        m_shared->useProgram(p->name);
        u32 bound = 0; // attribute locations given an input
        for (u32 i = 0; i < count; ++i) {
            // Inputs and attributes are matched by key. A transformed position also serves an
            // attribute with key 0, so a shader can be fed pre-transformed vertices. Inputs the
            // program does not name are passed over, and of two with one key the first is bound.
            for (const auto& [key, location] : p->attributes) {
                if (key != inputs[i].key && !(inputs[i].key == u16(GpuDeclUsage::PositionT) && key == 0))
                    continue;
                if (!(bound & (1u << location)) && !bindInput(location, inputs[i], upStride))
                    return nullptr;
                bound |= 1u << location;
            }
        }
        for (const auto& attribute : p->attributes)
            if (!(bound & (1u << attribute.second)))
                disableInput(attribute.second, 0.0f, 0.0f, 0.0f, 1.0f);
        // Uniform values stay in their program, so each program remembers the register version it
        // last got. With m_vsVersion at 8 and a program at 6, its next draw sends the registers
        // once, however many calls changed them.
        if (p->vsCount && p->vsVersion != m_vsVersion) {
            m_gl.Uniform4fv(p->vsConstants, GLsizei(p->vsCount), m_vsRegisters.data());
            p->vsVersion = m_vsVersion;
        }
        if (p->psCount && p->psVersion != m_psVersion) {
            m_gl.Uniform4fv(p->psConstants, GLsizei(p->psCount), m_psRegisters.data());
            p->psVersion = m_psVersion;
        }
        const GpuViewport& v = m_state.viewport;
        // Half a pixel in clip space, which is 2 wide: for a width of 640 this is 1 / 640, where a
        // full pixel is 2 / 640. kVertexEpilogue adds it to move whole-pixel centres onto GL's
        // half-pixel ones.
        const float clip[2] = {1.0f / float(v.width), 1.0f / float(v.height)};
        if (clip[0] != p->clip[0] || clip[1] != p->clip[1]) {
            m_gl.Uniform2f(p->clipAdjust, clip[0], clip[1]);
            p->clip[0] = clip[0], p->clip[1] = clip[1];
        }
        const auto& rs = m_state.render;
        const GLint alpha[2] = {GLint(rs[GpuRs::AlphaFunc]), GLint(rs[GpuRs::AlphaRef] & 0xFF)};
        // The location is -1 in the plain variant, which has no such uniform.
        if (p->alphaTest >= 0 && (alpha[0] != p->alpha[0] || alpha[1] != p->alpha[1])) {
            m_gl.Uniform2i(p->alphaTest, alpha[0], alpha[1]);
            p->alpha[0] = alpha[0], p->alpha[1] = alpha[1];
        }
        for (u32 s : p->samplers)
            applySampler(s, static_cast<GlTexture*>(m_state.textures[s]));
        return p;
    }

    OsWindow& m_window;
    // Declared before m_gl and m_fixed, which refer to it, because members are made in the order
    // they are declared. It is also passed to the objects the device creates.
    GlSharedPtr m_shared;
    GlApi& m_gl;
    GpuCaps m_caps;
    GpuPresentParameters m_params;
    GpuStateBlock m_state;
    bool m_loaded = false;
    GLuint m_vao = 0, m_streamBuffer = 0;
    GLuint m_fbo = 0, m_colourRb = 0, m_depthRb = 0;
    // For drawing to other targets, for the source of copies and for their destination. A copy
    // needs two, since both sides are attached at once.
    GLuint m_drawFbo = 0, m_readFbo = 0, m_blitFbo = 0;
    // The surface each copy frame buffer holds, complete (its id; 0: none known).
    u64 m_readHolds = 0, m_blitHolds = 0;
    GlSurface* m_colour = nullptr;     // colour target 0
    GlSurface* m_depthBound = nullptr; // depth-stencil surface, null for none
    bool m_targetsDirty = true;
    bool m_targetsComplete = false;
    std::unique_ptr<GlSurface> m_backSurface, m_depthSurface;
    // What the back buffer's colour is a whole copy of (a renderbuffer's
    // id and its count of writes then; id 0: none), while nothing else wrote it,
    // and its colour clear waiting for what comes next.
    struct BackCopy {
        u64 id = 0, writes = 0;
    };
    BackCopy m_backCopy;
    // The backend's GL calls when the last present ended.
    u64 m_callsAfterPresent = 0;
    // What the back buffer's depth and stencil hold whole since their last
    // clear, while no draw has had them bound.
    struct DepthHeld {
        bool depth = false, stencil = false;
        float z = 0.0f;
        u32 stencilValue = 0;
    };
    DepthHeld m_depthHeld;
    struct {
        bool pending = false;
        u32 argb = 0;
    } m_backClear;
    // Four floats a register, sized by the same limits that setConstants() checks against.
    // Registers the caller has not set read as zero.
    std::vector<float> m_vsRegisters = std::vector<float>(kGpuShaderMaxVertexRegisters * 4, 0.0f);
    std::vector<float> m_psRegisters = std::vector<float>(kGpuShaderMaxPixelRegisters * 4, 0.0f);
    u64 m_vsVersion = 1, m_psVersion = 1;
    // The clear values GL has now. They start as a new context does, with colour 0, depth 1 and
    // stencil 0, so a first clear with those sends no value.
    u32 m_clearColour = 0;
    float m_clearDepth = 1.0f;
    u32 m_clearStencil = 0;
    // Versions of the values the built-in programs take as uniforms.
    u64 m_transformVersion = 1, m_lightVersion = 1, m_materialVersion = 1, m_textureMatrixVersion = 1;
    GlFixedVersions versions() const
    {
        return {m_transformVersion, m_lightVersion, m_materialVersion, m_textureMatrixVersion};
    }
    GlFixedPrograms m_fixed{m_gl, *m_shared};
    GlFixedKey m_key;
};

// Answers questions about the one adapter, number 0, and makes devices for it. The answers come
// from the window layer or from fixed values, apart from the sample limit.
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
    // The window layer's list of display modes, the one the application's
    // mode check reads too.
    u32 adapterModeCount(u32 adapter, GpuFormat format) override
    {
        if (adapter != 0 || format != GpuFormat::X8R8G8B8)
            return 0;
        // The list is fetched anew here and in enumAdapterMode(), so an index is good while the
        // window layer's list stays the same.
        std::vector<OsDisplayMode> modes;
        osDisplayModes(modes);
        return u32(modes.size());
    }
    GpuResult enumAdapterMode(u32 adapter, GpuFormat format, u32 index, GpuDisplayMode& out) override
    {
        if (adapter != 0 || format != GpuFormat::X8R8G8B8)
            return GpuResult::InvalidCall;
        std::vector<OsDisplayMode> modes;
        osDisplayModes(modes);
        if (index >= modes.size())
            return GpuResult::InvalidCall;
        const OsDisplayMode& m = modes[index];
        out = {u32(m.width), u32(m.height), u32(m.refreshRate > 0 ? m.refreshRate : 60), GpuFormat::X8R8G8B8};
        return GpuResult::Ok;
    }
    // Sample counts up to the GL's limit, learnt when the first device is made;
    // GL has no quality levels beyond one.
    GpuResult checkMultiSample(u32 adapter, GpuFormat, bool, u32 samples, u32& quality) override
    {
        quality = 0;
        if (adapter != 0 || samples < 2 || samples > 16 || GLint(samples) > m_maxSamples)
            return GpuResult::NotAvailable;
        quality = 1;
        return GpuResult::Ok;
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
        caps.numSimultaneousRTs = 1; // one colour target
        auto device = std::make_unique<GlDevice>(*params.window, caps, params);
        if (!device->init())
            return GpuResult::NotAvailable;
        m_maxSamples = device->maxSamples();
        // This has to follow init(), which would otherwise turn the flag on again from the
        // extension list.
        if (m_decodeBlocks)
            device->forceDecodedBlocks();
        out = std::move(device);
        return GpuResult::Ok;
    }
    bool m_decodeBlocks = false;

private:
    GLint m_maxSamples = 0;
};

} // namespace

// Makes the system object alone; GL is first touched in createDevice(). With decodeBlocks, its
// devices act as if the driver had no S3TC support.
std::unique_ptr<GpuSystem> gpuCreateGlSystem(bool decodeBlocks)
{
    auto s = std::make_unique<GlSystem>();
    s->m_decodeBlocks = decodeBlocks;
    return s;
}

u64 gpuGlCallCount() { return g_glCalls; }

GpuGlCounters gpuGlCounters()
{
    return {g_glCalls, g_glDraws, g_glTriangles, g_glBlendedTriangles, g_glUploads, g_glKeptCopies, g_glRestWaits};
}

// Takes effect from the next draw on. user is handed back to the probe as it is, and a null probe
// restores direct calls.
void gpuGlSetDrawProbe(GpuGlDrawProbe probe, void* user)
{
    g_drawProbe = probe;
    g_drawProbeUser = user;
}

} // namespace Qd
