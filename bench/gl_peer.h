// The limit program the frame benchmarks set beside the game: a minimal GL
// program of ours, in a window and context of its own, that draws a given
// number of fragments a frame as full-screen quads into a render target of
// the screen's size blitted to the window, as the game's back buffer is;
// or, given a frame's mix (frame_mix.h), the game's own mix of targets,
// textures, blending, covered and rejected fragments and triangles, with
// the 1:1 copies of a kept screen-size picture the game's frames make.
#pragma once
#include "os/window/window.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kvbench {

using Qd::OsWindow;

// The GL entry points the measurement and the peer use, from the window's context.
struct PeerGl {
#define KV_PEER_GL(X)                                                                                                  \
    X(PFNGLGENQUERIESPROC, GenQueries)                                                                                 \
    X(PFNGLDELETEQUERIESPROC, DeleteQueries)                                                                           \
    X(PFNGLBEGINQUERYPROC, BeginQuery)                                                                                 \
    X(PFNGLENDQUERYPROC, EndQuery)                                                                                     \
    X(PFNGLGETQUERYOBJECTUI64VPROC, GetQueryObjectui64v)                                                               \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                                       \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                                 \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                                       \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                                     \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                                               \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                                     \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                               \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                                       \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                                         \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                                       \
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
    X(PFNGLENABLEPROC, Enable)                                                                                         \
    X(PFNGLDISABLEPROC, Disable)                                                                                       \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                                                                   \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                                   \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                                   \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                                                   \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                                     \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                                 \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                                                 \
    X(PFNGLCLEARPROC, Clear)                                                                                           \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                                 \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                               \
    X(PFNGLFINISHPROC, Finish)                                                                                         \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                                               \
    X(PFNGLGETBOOLEANVPROC, GetBooleanv)                                                                               \
    X(PFNGLISENABLEDPROC, IsEnabled)                                                                                   \
    X(PFNGLGETTEXLEVELPARAMETERIVPROC, GetTexLevelParameteriv)                                                         \
    X(PFNGLGETTEXPARAMETERIVPROC, GetTexParameteriv)                                                                   \
    X(PFNGLGETACTIVEUNIFORMPROC, GetActiveUniform)                                                                     \
    X(PFNGLGETUNIFORMIVPROC, GetUniformiv)                                                                             \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, GetFramebufferAttachmentParameteriv)                               \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                                                                               \
    X(PFNGLSTENCILOPPROC, StencilOp)                                                                                   \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                                                               \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                                                             \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                                 \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                                                             \
    X(PFNGLUNIFORM4FPROC, Uniform4f)
#define KV_PEER_MEMBER(type, name) type name = nullptr;
    KV_PEER_GL(KV_PEER_MEMBER)
#undef KV_PEER_MEMBER
    bool load(OsWindow& w)
    {
        bool ok = true;
#define KV_PEER_LOAD(type, name)                                                                                       \
    name = reinterpret_cast<type>(w.glProcAddress("gl" #name));                                                        \
    ok = ok && name != nullptr;
        KV_PEER_GL(KV_PEER_LOAD)
#undef KV_PEER_LOAD
        return ok;
    }
};

inline GLuint compile(PeerGl& gl, GLenum kind, const char* source)
{
    const GLuint s = gl.CreateShader(kind);
    gl.ShaderSource(s, 1, &source, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        gl.DeleteShader(s);
        return 0;
    }
    return s;
}

// The game's fragment mix (frame_mix.h measures it from the game's frames).
constexpr int kMixTextures = 4;
struct MixTexture {
    GLenum target = GL_TEXTURE_2D; // or GL_TEXTURE_CUBE_MAP
    GLint width = 0, height = 0;
    GLenum internalFormat = GL_RGBA8;
    GLint minFilter = GL_LINEAR, magFilter = GL_LINEAR;
    bool operator==(const MixTexture& o) const
    {
        return target == o.target && width == o.width && height == o.height && internalFormat == o.internalFormat &&
               minFilter == o.minFilter && magFilter == o.magFilter;
    }
};
// One kind of draw of a frame, with what it drew a frame.
struct MixClass {
    int target = 0; // into FrameMix::targets
    bool blend = false, depthTest = true, depthWrite = true;
    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO;
    int textures = 0;
    MixTexture texture[kMixTextures];
    // Fragments that passed, fragments rasterised that failed the depth
    // test, triangles sent and draw calls, a frame.
    double passed = 0, rejected = 0, triangles = 0, draws = 0;
};
struct MixTarget {
    GLuint framebuffer = 0;
    int width = 0, height = 0;
    // The pixels a frame left written (when marked: the target has a stencil).
    double written = 0;
    bool marked = true;
    bool backBuffer = false;
};
struct FrameMix {
    std::vector<MixTarget> targets;
    std::vector<MixClass> classes; // in the order the frame first drew them
    double passed() const
    {
        double n = 0;
        for (const MixClass& c : classes)
            n += c.passed;
        return n;
    }
    double blendedPassed() const
    {
        double n = 0;
        for (const MixClass& c : classes)
            n += c.blend ? c.passed : 0.0;
        return n;
    }
    double rejected() const
    {
        double n = 0;
        for (const MixClass& c : classes)
            n += c.rejected;
        return n;
    }
    double triangles() const
    {
        double n = 0;
        for (const MixClass& c : classes)
            n += c.triangles;
        return n;
    }
    // Opaque fragments that passed and were covered by opaque ones later in
    // the frame.
    double hidden() const
    {
        double n = 0;
        for (size_t t = 0; t < targets.size(); ++t)
            n += std::max(0.0, passedIn(int(t), true) - writtenIn(int(t)));
        return n;
    }
    double passedIn(int target, bool opaqueOnly = false) const
    {
        double n = 0;
        for (const MixClass& c : classes)
            n += c.target == target && !(opaqueOnly && c.blend) ? c.passed : 0.0;
        return n;
    }
    // The pixels of a target the frame's opaque draws leave written:
    // measured, or for a target without stencil the opaque fragments that
    // passed, at most its size.
    double writtenIn(int target) const
    {
        const MixTarget& t = targets[size_t(target)];
        const double area = double(t.width) * double(t.height);
        return std::min(t.marked ? t.written : passedIn(target, true), area);
    }
};

// The peer: `fragments` a frame as full-screen quads (the last one cut to
// the rows left over) in a window and GL context of its own, so that its
// state and the game's never meet. Made once; each block of its frames
// follows a block of the game's with that block's fragments, so both see
// the same load on a shared machine.
class Peer {
public:
    Peer(PeerGl& gl, OsWindow& window, int width, int height) : gl_(gl), window_(window), width_(width), height_(height) {}
    ~Peer()
    {
        if (!window_.makeGlCurrent())
            return;
        gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl_.DeleteFramebuffers(1, &fbo_);
        gl_.DeleteRenderbuffers(1, &colour_);
        gl_.DeleteRenderbuffers(1, &depth_);
        gl_.DeleteTextures(1, &texture_);
        gl_.DeleteBuffers(1, &vbo_);
        gl_.BindVertexArray(0);
        gl_.DeleteVertexArrays(1, &vao_);
        gl_.UseProgram(0);
        gl_.DeleteProgram(program_);
        releaseMix();
    }

    // In the peer's context; false when GL refused.
    bool make()
    {
        static const char* const vs = "#version 330 core\n"
                                      "layout(location = 0) in vec2 position;\n"
                                      "out vec2 uv;\n"
                                      "void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.5, 1.0); }\n";
        static const char* const fs = "#version 330 core\n"
                                      "uniform sampler2D image;\n"
                                      "in vec2 uv;\n"
                                      "out vec4 colour;\n"
                                      "void main() { colour = texture(image, uv); }\n";
        if (!window_.makeGlCurrent())
            return false;
        const GLuint v = compile(gl_, GL_VERTEX_SHADER, vs), f = compile(gl_, GL_FRAGMENT_SHADER, fs);
        if (!v || !f)
            return false;
        program_ = gl_.CreateProgram();
        gl_.AttachShader(program_, v);
        gl_.AttachShader(program_, f);
        gl_.BindAttribLocation(program_, 0, "position");
        gl_.LinkProgram(program_);
        gl_.DeleteShader(v);
        gl_.DeleteShader(f);
        GLint linked = 0;
        gl_.GetProgramiv(program_, GL_LINK_STATUS, &linked);

        gl_.GenVertexArrays(1, &vao_);
        gl_.BindVertexArray(vao_);
        gl_.GenBuffers(1, &vbo_);
        gl_.BindBuffer(GL_ARRAY_BUFFER, vbo_);
        gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl_.EnableVertexAttribArray(0);

        // The displays' texel layout: glass at alpha 160 with brighter dots.
        std::vector<std::uint32_t> texels(512 * 128);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = (i / 3) % 2 ? 0xA0000000u : 0xFFFF8030u;
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.GenTextures(1, &texture_);
        gl_.BindTexture(GL_TEXTURE_2D, texture_);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 128, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        // The back buffer: colour and depth-stencil of the screen's size.
        gl_.GenFramebuffers(1, &fbo_);
        gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
        gl_.GenRenderbuffers(1, &colour_);
        gl_.BindRenderbuffer(GL_RENDERBUFFER, colour_);
        gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        gl_.GenRenderbuffers(1, &depth_);
        gl_.BindRenderbuffer(GL_RENDERBUFFER, depth_);
        gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
        if (!linked || gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;
        gl_.UseProgram(program_);
        gl_.Uniform1i(gl_.GetUniformLocation(program_, "image"), 0);
        gl_.Disable(GL_SCISSOR_TEST);
        gl_.Disable(GL_CULL_FACE);
        gl_.Disable(GL_STENCIL_TEST);
        gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl_.Enable(GL_DEPTH_TEST);
        gl_.DepthFunc(GL_LEQUAL);
        gl_.DepthMask(GL_TRUE);
        gl_.Enable(GL_BLEND);
        gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl_.ClearColor(0.0f, 0.0f, 0.004f, 1.0f);
        gl_.ClearDepth(1.0);
        made_ = true;
        // The driver builds the peer's draw state at its first frames: not
        // in a measured block.
        vertices_.reserve(12 * 64);
        run(double(width_) * double(height_), 30);
        return true;
    }

    // `frames` frames of `fragments` each in the peer's context, timed from
    // the first to the last one finished; the caller makes its own context
    // current again. With `triangles` above 2 each layer is a grid of cells
    // that makes about that many triangles a frame. Seconds, or a negative
    // number when the peer was not made.
    double run(double fragments, int frames, double triangles = 2.0)
    {
        if (!made_ || !window_.makeGlCurrent())
            return -1.0;
        setFragments(fragments, triangles);
        gl_.Finish();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
            gl_.Viewport(0, 0, width_, height_);
            gl_.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            gl_.DrawArrays(GL_TRIANGLES, 0, vertexCount_);
            gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
            gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            gl_.BlitFramebuffer(0, 0, width_, height_, 0, height_, width_, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            window_.swapGl();
        }
        gl_.Finish();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    // The game's mix in the peer's context: its offscreen targets, a texture
    // of each size, internal format and filtering it sampled, and for each
    // class of its draws the fragments that passed as strips over the pixels
    // the game's frame left written in that target (so the fragments the
    // game covered again are covered again here), then those it rasterised
    // and failed the depth test behind what the target holds. Each class
    // is drawn as one call, in the order the game first drew it; run as
    // the fill alone or cut into the class's triangles. False when GL
    // refused; the caller makes its own context current again.
    bool setMix(const FrameMix& mix)
    {
        if (!made_ || !window_.makeGlCurrent())
            return false;
        releaseMix();
        mixMade_ = makeMixPrograms() && makeMixTargets(mix);
        if (!mixMade_)
            return false;
        std::vector<float> v;
        std::vector<double> cursor(mix.targets.size(), 0.0), depthWritten(mix.targets.size(), 0.0);
        for (const MixClass& c : mix.classes) {
            if (c.target < 0 || size_t(c.target) >= mix.targets.size())
                continue;
            MixDraw d;
            d.target = c.target;
            d.blend = c.blend;
            d.depthTest = c.depthTest;
            d.depthWrite = c.depthWrite;
            d.src = c.blendSrc;
            d.dst = c.blendDst;
            d.textures = std::min(c.textures, kMixTextures);
            unsigned cubes = 0;
            for (int i = 0; i < d.textures; ++i) {
                d.texture[i] = mixTexture(c.texture[i]);
                d.textureTarget[i] = c.texture[i].target;
                if (c.texture[i].target == GL_TEXTURE_CUBE_MAP)
                    cubes |= 1u << i;
            }
            d.program = mixProgram(d.textures, cubes);
            if (!d.program) {
                mixMade_ = false;
                return false;
            }
            const MixTarget& t = mix.targets[size_t(c.target)];
            const double w = std::max(1, t.width), h = std::max(1, t.height);
            double region = mix.writtenIn(c.target);
            if (region < 1.0)
                region = std::min(mix.passedIn(c.target), w * h);
            // Opaque strips wrap over the region the game's opaque draws
            // left written, so the peer covers as many again; blended ones
            // lie over it.
            for (int cut = 0; cut < 2; ++cut) {
                d.first[cut] = GLint(v.size() / 3);
                double at = cursor[size_t(c.target)];
                const double totalArea = c.passed + c.rejected;
                const double tris = cut ? c.triangles : 0.0;
                // Passing: strips from the target's cursor over its region.
                double left = region >= 1.0 ? c.passed : 0.0;
                while (left >= 1.0) {
                    const double seg = std::min(left, region - at);
                    strip(v, at / w, (at + seg) / w, h, 0.5f, totalArea > 0 ? tris * seg / totalArea : 0.0, w);
                    left -= seg;
                    at += seg;
                    if (at >= region - 0.5)
                        at = 0.0;
                }
                // Failing: behind what this target's depth holds so far.
                const double covered = std::min(region, depthWritten[size_t(c.target)] + (c.depthWrite ? c.passed : 0.0));
                left = covered >= 1.0 && c.depthTest ? c.rejected : 0.0;
                double back = 0.0;
                while (left >= 1.0) {
                    const double seg = std::min(left, covered - back);
                    strip(v, back / w, (back + seg) / w, h, 0.9f, totalArea > 0 ? tris * seg / totalArea : 0.0, w);
                    left -= seg;
                    back += seg;
                    if (back >= covered - 0.5)
                        back = 0.0;
                }
                d.count[cut] = GLsizei(v.size() / 3) - d.first[cut];
                if (cut == 1) {
                    cursor[size_t(c.target)] = at;
                    if (c.depthWrite)
                        depthWritten[size_t(c.target)] += c.passed;
                }
            }
            mixDraws_.push_back(d);
        }
        gl_.BindVertexArray(mixVao_);
        gl_.BindBuffer(GL_ARRAY_BUFFER, mixVbo_);
        gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
        gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl_.EnableVertexAttribArray(0);
        gl_.BindVertexArray(vao_);
        // The driver builds the mix's draw states at its first frames.
        runMix(10, false);
        runMix(10, true);
        return true;
    }

    // `frames` frames of the mix, timed as run() is; negative when the mix
    // was not made. `copies` of them (spread over the block) also copy a
    // kept screen-size picture 1:1 onto the back buffer after its depth and
    // stencil clear (the copy covers its colour), before the draws, as a
    // frame whose GUI scene comes from its kept picture does. `kept` others only present the back buffer as it is, as
    // a frame at rest does whose back buffer still holds the picture (its
    // clears, copy and draws left unsent).
    double runMix(int frames, bool triangles, int copies = 0, int kept = 0)
    {
        if (!mixMade_ || !window_.makeGlCurrent())
            return -1.0;
        const int cut = triangles ? 1 : 0;
        gl_.BindVertexArray(mixVao_);
        gl_.Finish();
        const auto t0 = std::chrono::steady_clock::now();
        // n of `of` frames, spread evenly: whether the i-th is one of them.
        auto spread = [](int i, int n, int of) { return n > 0 && (long(i + 1) * n) / of != (long(i) * n) / of; };
        kept = std::max(0, std::min(kept, frames));
        const int drawn = frames - kept;
        copies = std::min(copies, drawn);
        for (int i = 0, j = 0; i < frames; ++i) {
            if (spread(i, kept, frames)) {
                present();
                continue;
            }
            const bool copy = spread(j++, copies, drawn);
            int bound = -1;
            for (size_t t = 0; t < mixTargets_.size(); ++t) {
                const MixFbo& f = mixTargets_[t];
                gl_.BindFramebuffer(GL_FRAMEBUFFER, f.fbo);
                gl_.Viewport(0, 0, f.width, f.height);
                gl_.DepthMask(GL_TRUE);
                // The whole copy covers the back target's colour: its clear is not needed.
                const bool covered = copy && int(t) == mixBack_;
                gl_.Clear((covered ? 0 : GL_COLOR_BUFFER_BIT) | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            }
            if (copy) {
                const MixFbo& back = mixTargets_[size_t(mixBack_)];
                gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, keptFbo_);
                gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, back.fbo);
                gl_.BlitFramebuffer(0, 0, back.width, back.height, 0, 0, back.width, back.height,
                                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
                bound = -1;
            }
            for (const MixDraw& d : mixDraws_) {
                if (d.count[cut] == 0)
                    continue;
                if (d.target != bound) {
                    const MixFbo& f = mixTargets_[size_t(d.target)];
                    gl_.BindFramebuffer(GL_FRAMEBUFFER, f.fbo);
                    gl_.Viewport(0, 0, f.width, f.height);
                    bound = d.target;
                }
                gl_.UseProgram(d.program);
                for (int t = 0; t < d.textures; ++t) {
                    gl_.ActiveTexture(GLenum(GL_TEXTURE0 + t));
                    gl_.BindTexture(d.textureTarget[t], d.texture[t]);
                }
                if (d.depthTest)
                    gl_.Enable(GL_DEPTH_TEST);
                else
                    gl_.Disable(GL_DEPTH_TEST);
                gl_.DepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
                if (d.blend) {
                    gl_.Enable(GL_BLEND);
                    gl_.BlendFunc(d.src, d.dst);
                } else {
                    gl_.Disable(GL_BLEND);
                }
                gl_.DrawArrays(GL_TRIANGLES, d.first[cut], d.count[cut]);
            }
            present();
        }
        gl_.Finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The plain peer's state back for run().
        gl_.BindVertexArray(vao_);
        gl_.UseProgram(program_);
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(GL_TEXTURE_2D, texture_);
        gl_.Enable(GL_DEPTH_TEST);
        gl_.DepthMask(GL_TRUE);
        gl_.Enable(GL_BLEND);
        gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        return seconds;
    }

private:
    // The back target onto the window as the game's present does (flipped), and the swap.
    void present()
    {
        const MixFbo& back = mixTargets_[size_t(mixBack_)];
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, back.fbo);
        gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl_.BlitFramebuffer(0, 0, back.width, back.height, 0, back.height, back.width, 0, GL_COLOR_BUFFER_BIT,
                            GL_NEAREST);
        window_.swapGl();
    }

    struct MixDraw {
        int target = 0, textures = 0;
        GLuint program = 0;
        GLuint texture[kMixTextures] = {};
        GLenum textureTarget[kMixTextures] = {GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_2D};
        bool blend = false, depthTest = true, depthWrite = true;
        GLenum src = GL_ONE, dst = GL_ZERO;
        GLint first[2] = {};
        GLsizei count[2] = {};
    };
    struct MixFbo {
        GLuint fbo = 0, colour = 0, depth = 0;
        int width = 0, height = 0;
    };
    struct MixImage {
        MixTexture kind;
        GLuint name = 0;
    };
    struct MixProgram {
        unsigned key = 0;
        GLuint name = 0;
    };

    // The programs of the mix: for each count of textures sampled, their
    // texels multiplied, or a constant colour without any; made here for 2D
    // textures, and on first use for a draw that samples cube maps.
    bool makeMixPrograms()
    {
        for (int k = 0; k <= kMixTextures; ++k)
            if (!mixProgram(k, 0))
                return false;
        gl_.UseProgram(program_);
        gl_.GenVertexArrays(1, &mixVao_);
        gl_.GenBuffers(1, &mixVbo_);
        return true;
    }

    // The program sampling `count` textures, those whose bit is set in
    // `cubes` as cube maps (a direction from the coordinate); 0 when GL
    // refused it.
    GLuint mixProgram(int count, unsigned cubes)
    {
        const unsigned key = unsigned(count) | cubes << 4;
        for (const MixProgram& m : mixPrograms_)
            if (m.key == key)
                return m.name;
        static const char* const vs = "#version 330 core\n"
                                      "layout(location = 0) in vec3 position;\n"
                                      "out vec2 uv;\n"
                                      "void main() { uv = position.xy * 0.5 + 0.5; gl_Position = vec4(position, 1.0); }\n";
        static const char* const names[kMixTextures] = {"t0", "t1", "t2", "t3"};
        static const char* const at[kMixTextures] = {"uv", "uv.yx", "1.0 - uv", "1.0 - uv.yx"};
        std::string fs = "#version 330 core\n";
        for (int i = 0; i < count; ++i)
            fs += std::string("uniform ") + (cubes >> i & 1u ? "samplerCube " : "sampler2D ") + names[i] + ";\n";
        if (count > 0)
            fs += "in vec2 uv;\n";
        fs += "out vec4 colour;\nvoid main() { colour = ";
        if (count == 0)
            fs += "vec4(0.8, 0.6, 0.3, 0.6)";
        for (int i = 0; i < count; ++i) {
            fs += i ? " * texture(" : "texture(";
            fs += names[i];
            fs += cubes >> i & 1u ? std::string(", vec3((") + at[i] + ") * 2.0 - 1.0, 0.7))" : std::string(", ") + at[i] + ")";
        }
        fs += "; }\n";
        const GLuint v = compile(gl_, GL_VERTEX_SHADER, vs), f = compile(gl_, GL_FRAGMENT_SHADER, fs.c_str());
        if (!v || !f) {
            if (v)
                gl_.DeleteShader(v);
            if (f)
                gl_.DeleteShader(f);
            return 0;
        }
        const GLuint p = gl_.CreateProgram();
        gl_.AttachShader(p, v);
        gl_.AttachShader(p, f);
        gl_.LinkProgram(p);
        gl_.DeleteShader(v);
        gl_.DeleteShader(f);
        mixPrograms_.push_back({key, p});
        GLint linked = 0;
        gl_.GetProgramiv(p, GL_LINK_STATUS, &linked);
        if (!linked)
            return 0;
        GLint current = 0;
        gl_.GetIntegerv(GL_CURRENT_PROGRAM, &current);
        gl_.UseProgram(p);
        for (int i = 0; i < count; ++i)
            gl_.Uniform1i(gl_.GetUniformLocation(p, names[i]), i);
        gl_.UseProgram(GLuint(current));
        return p;
    }

    // The back buffer is the peer's own; the other targets get colour and
    // depth-stencil of their size.
    bool makeMixTargets(const FrameMix& mix)
    {
        mixBack_ = -1;
        for (size_t i = 0; i < mix.targets.size(); ++i) {
            const MixTarget& t = mix.targets[i];
            MixFbo f;
            if (t.backBuffer && mixBack_ < 0) {
                f.fbo = fbo_;
                f.width = width_;
                f.height = height_;
                mixBack_ = int(i);
            } else {
                f.width = std::max(1, t.width);
                f.height = std::max(1, t.height);
                gl_.GenFramebuffers(1, &f.fbo);
                gl_.BindFramebuffer(GL_FRAMEBUFFER, f.fbo);
                gl_.GenRenderbuffers(1, &f.colour);
                gl_.BindRenderbuffer(GL_RENDERBUFFER, f.colour);
                gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, f.width, f.height);
                gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, f.colour);
                gl_.GenRenderbuffers(1, &f.depth);
                gl_.BindRenderbuffer(GL_RENDERBUFFER, f.depth);
                gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, f.width, f.height);
                gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, f.depth);
                if (gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                    mixTargets_.push_back(f);
                    return false;
                }
            }
            mixTargets_.push_back(f);
        }
        // A frame that draws nothing (its scene copied) still clears and
        // presents the back buffer.
        if (mixBack_ < 0) {
            MixFbo f;
            f.fbo = fbo_;
            f.width = width_;
            f.height = height_;
            mixBack_ = int(mixTargets_.size());
            mixTargets_.push_back(f);
        }
        // The kept picture: colour only, the back buffer's size and format.
        gl_.GenFramebuffers(1, &keptFbo_);
        gl_.BindFramebuffer(GL_FRAMEBUFFER, keptFbo_);
        gl_.GenRenderbuffers(1, &keptColour_);
        gl_.BindRenderbuffer(GL_RENDERBUFFER, keptColour_);
        gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, keptColour_);
        const bool kept = gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl_.ClearColor(0.2f, 0.3f, 0.4f, 1.0f);
        gl_.Clear(GL_COLOR_BUFFER_BIT);
        gl_.ClearColor(0.0f, 0.0f, 0.004f, 1.0f);
        gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
        return kept;
    }

    // A texture like one the game sampled: its size, internal format
    // (block-compressed ones as blocks), its levels when its filter uses
    // them, and its filters; texels of noise.
    GLuint mixTexture(const MixTexture& kind)
    {
        for (const MixImage& m : mixImages_)
            if (m.kind == kind)
                return m.name;
        MixImage m;
        m.kind = kind;
        const bool cube = kind.target == GL_TEXTURE_CUBE_MAP;
        const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        gl_.GenTextures(1, &m.name);
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(target, m.name);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // A cube map's faces are square.
        const GLint w0 = std::clamp(kind.width, 1, 8192), h0 = cube ? w0 : std::clamp(kind.height, 1, 8192);
        std::vector<std::uint8_t> noise(size_t(w0) * size_t(h0) * 4);
        std::uint32_t x = 0x9E3779B9u;
        for (std::uint8_t& b : noise) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = std::uint8_t(x >> 24);
        }
        const bool mips = kind.minFilter >= GL_NEAREST_MIPMAP_NEAREST && kind.minFilter <= GL_LINEAR_MIPMAP_LINEAR;
        // S3TC: DXT1 (colour, colour and alpha), DXT3, DXT5.
        const GLenum f = kind.internalFormat;
        const bool blocks = f >= 0x83F0 && f <= 0x83F3;
        GLenum format = GL_RGBA, type = GL_UNSIGNED_BYTE;
        GLenum internal = f;
        switch (f) {
        case GL_RGB565: format = GL_RGB; type = GL_UNSIGNED_SHORT_5_6_5; break;
        case GL_RGB5_A1: type = GL_UNSIGNED_SHORT_5_5_5_1; break;
        case GL_RGBA4: type = GL_UNSIGNED_SHORT_4_4_4_4; break;
        case GL_R8: format = GL_RED; break;
        case GL_RG8: format = GL_RG; break;
        case GL_DEPTH24_STENCIL8: format = GL_DEPTH_STENCIL; type = GL_UNSIGNED_INT_24_8; break;
        case GL_DEPTH_COMPONENT24: format = GL_DEPTH_COMPONENT; type = GL_UNSIGNED_INT; break;
        default:
            if (!blocks)
                internal = GL_RGBA8;
            break;
        }
        int level = 0;
        for (GLint w = w0, h = h0;; w = std::max(1, w / 2), h = std::max(1, h / 2), ++level) {
            for (int face = 0; face < (cube ? 6 : 1); ++face) {
                const GLenum image = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GL_TEXTURE_2D;
                if (blocks) {
                    const GLsizei bytes = GLsizei(((w + 3) / 4) * ((h + 3) / 4) * (f <= 0x83F1 ? 8 : 16));
                    gl_.CompressedTexImage2D(image, level, internal, w, h, 0, bytes, noise.data());
                } else {
                    gl_.TexImage2D(image, level, GLint(internal), w, h, 0, format, type, noise.data());
                }
            }
            if (!mips || (w == 1 && h == 1))
                break;
        }
        gl_.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, level);
        gl_.TexParameteri(target, GL_TEXTURE_MIN_FILTER, kind.minFilter);
        gl_.TexParameteri(target, GL_TEXTURE_MAG_FILTER, kind.magFilter);
        if (cube)
            gl_.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
        gl_.BindTexture(GL_TEXTURE_2D, texture_);
        mixImages_.push_back(m);
        return m.name;
    }

    // Rows row0..row1 of a target `height` rows high at depth z, as one
    // quad or cut into cells of about `triangles` triangles.
    static void strip(std::vector<float>& v, double row0, double row1, double height, float z, double triangles,
                      double width)
    {
        if (!(row1 > row0))
            return;
        const double rows = (row1 - row0);
        const double cells = std::max(1.0, triangles / 2.0);
        const int across = std::clamp(int(std::lround(std::sqrt(cells * width / std::max(rows, 1.0)))), 1, 4096);
        const int down = std::clamp(int(std::lround(cells / across)), 1, 4096);
        for (int r = 0; r < down; ++r)
            for (int c = 0; c < across; ++c) {
                const float x0 = float(-1.0 + 2.0 * c / across), x1 = float(-1.0 + 2.0 * (c + 1) / across);
                const float y0 = float(1.0 - 2.0 * (row0 + rows * r / down) / height);
                const float y1 = float(1.0 - 2.0 * (row0 + rows * (r + 1) / down) / height);
                const float q[18] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y0, z, x1, y1, z, x0, y1, z};
                v.insert(v.end(), q, q + 18);
            }
    }

    void releaseMix()
    {
        for (const MixFbo& f : mixTargets_)
            if (f.fbo != fbo_) {
                gl_.DeleteFramebuffers(1, &f.fbo);
                gl_.DeleteRenderbuffers(1, &f.colour);
                gl_.DeleteRenderbuffers(1, &f.depth);
            }
        if (keptFbo_) {
            gl_.DeleteFramebuffers(1, &keptFbo_);
            gl_.DeleteRenderbuffers(1, &keptColour_);
            keptFbo_ = keptColour_ = 0;
        }
        for (const MixImage& m : mixImages_)
            gl_.DeleteTextures(1, &m.name);
        for (const MixProgram& p : mixPrograms_)
            gl_.DeleteProgram(p.name);
        if (mixVbo_)
            gl_.DeleteBuffers(1, &mixVbo_);
        if (mixVao_)
            gl_.DeleteVertexArrays(1, &mixVao_);
        mixTargets_.clear();
        mixImages_.clear();
        mixPrograms_.clear();
        mixDraws_.clear();
        mixVbo_ = mixVao_ = 0;
        mixMade_ = false;
    }

    // The quads: whole layers, then the rest of the fragments as a band of
    // rows; each split into cells x cells quads so that the frame holds about
    // `triangles` triangles.
    void setFragments(double fragments, double triangles)
    {
        const double layer = double(width_) * double(height_);
        const int whole = int(fragments / layer);
        const double rest = (fragments - double(whole) * layer) / layer; // 0..1 of the height
        const int layers = whole + (rest > 0.0 ? 1 : 0);
        int cells = 1;
        if (layers > 0 && triangles > 2.0)
            cells = std::clamp(int(std::sqrt(triangles / (2.0 * layers))), 1, 256);
        vertices_.clear();
        auto quad = [&](float top) {
            for (int row = 0; row < cells; ++row)
                for (int column = 0; column < cells; ++column) {
                    const float x0 = -1.0f + 2.0f * float(column) / float(cells);
                    const float x1 = -1.0f + 2.0f * float(column + 1) / float(cells);
                    const float y0 = -1.0f + (top + 1.0f) * float(row) / float(cells);
                    const float y1 = -1.0f + (top + 1.0f) * float(row + 1) / float(cells);
                    const float q[12] = {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
                    vertices_.insert(vertices_.end(), q, q + 12);
                }
        };
        for (int i = 0; i < whole; ++i)
            quad(1.0f);
        if (rest > 0.0)
            quad(float(-1.0 + 2.0 * rest));
        vertexCount_ = GLsizei(vertices_.size() / 2);
        gl_.BindBuffer(GL_ARRAY_BUFFER, vbo_);
        gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(float)), vertices_.data(), GL_STATIC_DRAW);
    }

    PeerGl& gl_;
    OsWindow& window_;
    int width_, height_;
    bool made_ = false;
    GLuint program_ = 0, vao_ = 0, vbo_ = 0, texture_ = 0, fbo_ = 0, colour_ = 0, depth_ = 0;
    GLsizei vertexCount_ = 0;
    std::vector<float> vertices_;
    bool mixMade_ = false;
    int mixBack_ = -1;
    GLuint mixVao_ = 0, mixVbo_ = 0, keptFbo_ = 0, keptColour_ = 0;
    std::vector<MixProgram> mixPrograms_;
    std::vector<MixFbo> mixTargets_;
    std::vector<MixImage> mixImages_;
    std::vector<MixDraw> mixDraws_;
};

} // namespace kvbench
