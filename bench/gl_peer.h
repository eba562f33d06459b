// The limit program the frame benchmarks set beside the game: a minimal GL
// program of ours, in a window and context of its own, that draws a given
// number of fragments a frame as full-screen quads into a render target of
// the screen's size blitted to the window, as the game's back buffer is.
#pragma once
#include "os/window/window.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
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
    X(PFNGLFINISHPROC, Finish)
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

private:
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
};

} // namespace kvbench
