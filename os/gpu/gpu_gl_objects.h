// Internal to the GL backend: the objects a device hands out (surfaces,
// textures, buffers, declarations, shaders) and what they share with it.
#pragma once
#include "os/core/debug.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_dxt.h"
#include "os/gpu/gpu_gl_api.h"
#include "os/gpu/gpu_gl_fixed.h"
#include "os/gpu/gpu_shader_code.h"
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Qd::gpugl {

// Compressed formats of the S3TC extension (not in the core header).
constexpr GLenum kGlCompressedDxt1 = 0x83F1;
constexpr GLenum kGlCompressedDxt3 = 0x83F2;
constexpr GLenum kGlCompressedDxt5 = 0x83F3;

// Upload layout of a texture format: internal format, format, type, swizzle;
// compressed formats have format 0 and upload their blocks as they are.
struct GlTexFormat {
    GLint internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

inline bool glTexFormatOf(GpuFormat f, bool s3tc, GlTexFormat& out)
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
    // The signed bytes are kept as stored; a bump stage reads them signed.
    case GpuFormat::V8U8: out = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}}; return true;
    case GpuFormat::X8L8V8U8: out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}}; return true;
    case GpuFormat::Dxt1:
    case GpuFormat::Dxt2:
    case GpuFormat::Dxt3:
    case GpuFormat::Dxt4:
    case GpuFormat::Dxt5:
        if (!s3tc) // decoded on upload
            out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        else // the premultiplied kinds share their blocks' compressed formats
            out = {GLint(f == GpuFormat::Dxt1                              ? kGlCompressedDxt1
                         : f == GpuFormat::Dxt2 || f == GpuFormat::Dxt3 ? kGlCompressedDxt3
                                                                         : kGlCompressedDxt5),
                   0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    // Depth images sample as their depth in every channel.
    case GpuFormat::D24S8:
    case GpuFormat::Intz: out = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {GL_RED, GL_RED, GL_RED, GL_ONE}}; return true;
    case GpuFormat::D24X8:
    case GpuFormat::Df24: out = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {GL_RED, GL_RED, GL_RED, GL_ONE}}; return true;
    case GpuFormat::D16: out = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {GL_RED, GL_RED, GL_RED, GL_ONE}}; return true;
    default: return false;
    }
}

inline bool hasStencil(GpuFormat f) { return f == GpuFormat::D24S8 || f == GpuFormat::Intz; }

// What the device shares with its resources; resources keep it alive, so a
// resource that outlives its device still deletes its GL object safely.
class GlShared {
public:
    GlApi gl;
    GlShadow shadow;
    bool s3tc = false;
    GLint maxSamples = 0;
    int liveDefault = 0; // default-pool objects alive (reset refuses while any are)
    u64 shaderSerials = 0; // shader objects made (a serial never names two)
    u64 surfaceIds = 0;  // the last surface's id (ids are never reused)

    void bindFramebuffer(GLuint fbo)
    {
        if (shadow.framebuffer != fbo) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
            shadow.framebuffer = fbo;
        }
    }
    void bindArrayBuffer(GLuint b)
    {
        if (shadow.arrayBuffer != b) {
            gl.BindBuffer(GL_ARRAY_BUFFER, b);
            shadow.arrayBuffer = b;
        }
    }
    // The element binding belongs to the one vertex array, bound for good.
    void bindElementBuffer(GLuint b)
    {
        if (shadow.elementBuffer != b) {
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, b);
            shadow.elementBuffer = b;
        }
    }
    void activeUnit(GLuint unit)
    {
        if (shadow.unit != unit) {
            gl.ActiveTexture(GL_TEXTURE0 + unit);
            shadow.unit = unit;
        }
    }
    // A unit has a plane and a cube binding; a shader's sampler type picks one.
    void bindTexture(GLuint unit, GLuint name, GLenum target = GL_TEXTURE_2D)
    {
        GLuint& bound = target == GL_TEXTURE_CUBE_MAP ? shadow.cubes[unit] : shadow.textures[unit];
        if (bound == name)
            return;
        activeUnit(unit);
        gl.BindTexture(target, name);
        bound = name;
    }
    // Binds for an upload on the current unit.
    void bindTextureForUpload(GLuint name, GLenum target = GL_TEXTURE_2D)
    {
        const GLuint unit = shadow.unit == kGlUnknown ? 0 : shadow.unit;
        bindTexture(unit, name, target);
    }
    void useProgram(GLuint p)
    {
        if (shadow.program != p) {
            gl.UseProgram(p);
            shadow.program = p;
        }
    }
    void setCap(GLenum cap, int& cached, bool on)
    {
        if (cached != int(on)) {
            on ? gl.Enable(cap) : gl.Disable(cap);
            cached = int(on);
        }
    }
    // A deleted object is unbound by GL; its name may come back for another.
    void forgetTexture(GLuint name)
    {
        for (GLuint& t : shadow.textures)
            if (t == name)
                t = kGlUnknown;
        for (GLuint& t : shadow.cubes)
            if (t == name)
                t = kGlUnknown;
    }
    void forgetBuffer(GLuint name)
    {
        if (shadow.arrayBuffer == name)
            shadow.arrayBuffer = kGlUnknown;
        if (shadow.elementBuffer == name)
            shadow.elementBuffer = kGlUnknown;
        for (auto& a : shadow.attributes)
            if (a.buffer == name)
                a.forgetPointer();
        // A vertex array that read the buffer goes: GL keeps the deleted
        // buffer alive behind it while the name may come back for another.
        for (size_t i = vertexArrays.size(); i-- > 1;) {
            VertexArray& va = vertexArrays[i];
            if (std::find(va.buffers.begin(), va.buffers.end(), name) == va.buffers.end())
                continue;
            if (boundArray == i)
                useVertexArray(0);
            gl.DeleteVertexArrays(1, &va.name);
            if (boundArray == vertexArrays.size() - 1)
                boundArray = i;
            va = vertexArrays.back();
            vertexArrays.pop_back();
        }
        for (VertexArray& va : vertexArrays) {
            for (auto& a : va.attributes)
                if (a.buffer == name)
                    a.forgetPointer();
            if (va.elementBuffer == name)
                va.elementBuffer = kGlUnknown;
        }
    }

    // Vertex arrays: the first for the immediate draws, then one per set of
    // vertex and index buffers the draws read, so that a mesh's attribute
    // pointers are sent once, not every draw. The bound one's pointers and
    // element binding live in the shadow; the others keep theirs here.
    using BufferSet = std::array<GLuint, kGpuStreams + 1>; // each stream's buffer (0: unread), then the indices
    struct VertexArray {
        GLuint name = 0;
        BufferSet buffers{};
        std::array<GlShadow::Attribute, kGlAttributes> attributes{};
        GLuint elementBuffer = kGlUnknown;
    };
    static constexpr size_t kMaxVertexArrays = 256;
    std::vector<VertexArray> vertexArrays;
    size_t boundArray = 0;
    void useVertexArray(size_t i)
    {
        if (i == boundArray)
            return;
        VertexArray& from = vertexArrays[boundArray];
        VertexArray& to = vertexArrays[i];
        for (u32 k = 0; k < kGlAttributes; ++k) {
            from.attributes[k].takePointer(shadow.attributes[k]);
            shadow.attributes[k].takePointer(to.attributes[k]);
        }
        from.elementBuffer = shadow.elementBuffer;
        shadow.elementBuffer = to.elementBuffer;
        gl.BindVertexArray(to.name);
        boundArray = i;
    }
    // The vertex array of a buffer set, made on first use; the immediate
    // draws' when the cache is full.
    void useVertexArrayFor(const BufferSet& buffers)
    {
        if (vertexArrays[boundArray].buffers == buffers && boundArray != 0)
            return;
        for (size_t i = 1; i < vertexArrays.size(); ++i)
            if (vertexArrays[i].buffers == buffers) {
                useVertexArray(i);
                return;
            }
        if (vertexArrays.size() >= kMaxVertexArrays) {
            useVertexArray(0);
            return;
        }
        VertexArray va;
        gl.GenVertexArrays(1, &va.name);
        if (!va.name) {
            useVertexArray(0);
            return;
        }
        va.buffers = buffers;
        vertexArrays.push_back(va);
        useVertexArray(vertexArrays.size() - 1);
    }
    void forgetFramebuffer(GLuint name)
    {
        if (shadow.framebuffer == name)
            shadow.framebuffer = kGlUnknown;
    }

    // Shader programs linked per (vertex, pixel) pair.
    struct Program {
        const void* vs = nullptr;
        const void* ps = nullptr;
        bool alphaTested = false;
        GLuint name = 0;
        GLint vsConstants = -1, psConstants = -1, clipAdjust = -1;
        u32 vsCount = 0, psCount = 0;
        u64 vsVersion = 0, psVersion = 0; // register-file versions uploaded
        float clip[2] = {0, 0};
        GLint alphaTest = -1;
        GLint alpha[2] = {-1, -1}; // alpha comparison and reference as last sent
        std::vector<std::pair<u16, GLuint>> attributes; // (usage | index << 8, location)
        std::vector<u32> samplers;                       // sampler registers read
    };
    std::vector<Program> programs;
    void dropPrograms(const void* shader)
    {
        for (size_t i = programs.size(); i-- > 0;) {
            if (programs[i].vs != shader && programs[i].ps != shader)
                continue;
            if (shadow.program == programs[i].name)
                shadow.program = kGlUnknown;
            gl.DeleteProgram(programs[i].name);
            programs.erase(programs.begin() + std::ptrdiff_t(i));
        }
    }
};

using GlSharedPtr = std::shared_ptr<GlShared>;

// Counts one default-pool object for the life of the resource.
class GlLive {
public:
    GlLive(GlShared& s, GpuPool pool) : m_s(pool == GpuPool::Default ? &s : nullptr)
    {
        if (m_s)
            ++m_s->liveDefault;
    }
    ~GlLive()
    {
        if (m_s)
            --m_s->liveDefault;
    }
    GlLive(const GlLive&) = delete;
    GlLive& operator=(const GlLive&) = delete;

private:
    GlShared* m_s;
};

// A surface: the back buffer's colour or depth renderbuffer, an explicit
// (possibly multisampled) renderbuffer, or a level of a texture.
class GlSurface : public GpuSurface {
public:
    GlSurface(GlSharedPtr shared, u32 w, u32 h, GpuFormat f, GLuint renderbuffer, GLuint texture, GLint level,
              u32 samples, bool ownsRenderbuffer, bool attachable)
        : m_shared(std::move(shared)), m_w(w), m_h(h), m_f(f), renderbuffer(renderbuffer), texture(texture),
          level(level), samples(samples), attachable(attachable), id(++m_shared->surfaceIds), m_owns(ownsRenderbuffer),
          m_live(*m_shared, ownsRenderbuffer ? GpuPool::Default : GpuPool::Managed)
    {
    }
    ~GlSurface() override
    {
        if (m_owns && renderbuffer)
            m_shared->gl.DeleteRenderbuffers(1, &renderbuffer);
    }
    u32 width() const override { return m_w; }
    u32 height() const override { return m_h; }
    GpuFormat format() const override { return m_f; }
    bool depth() const { return gpuIsDepthFormat(m_f); }

private:
    GlSharedPtr m_shared;
    u32 m_w, m_h;
    GpuFormat m_f;

public:
    const GLuint renderbuffer;
    const GLuint texture;
    const GLint level;
    const u32 samples;
    const bool attachable; // may be bound as a target or be a copy's end
    // This surface among all the device's, never another's (a GL name may be);
    // from 1.
    const u64 id;
    // Made as a render-target renderbuffer, and the count of writes into it
    // (as a draw's or clear's target, a copy's end).
    bool renderTarget = false;
    u64 writes = 0;

private:
    bool m_owns;
    GlLive m_live;
};

// Attaches a surface to a frame buffer's colour or depth point (none when null).
inline void attach(GlApi& gl, GLenum point, const GlSurface* s)
{
    if (!s)
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
    else if (s->renderbuffer)
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, s->renderbuffer);
    else
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, s->texture, s->level);
}

inline void attachDepth(GlApi& gl, const GlSurface* s)
{
    attach(gl, GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
    if (s)
        attach(gl, hasStencil(s->format()) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, s);
}

struct GlSamplerParams {
    GLint mag = -1, min = -1, wrapS = -1, wrapT = -1;
    bool operator==(const GlSamplerParams&) const = default;
};

class GlTexture : public GpuTexture {
public:
    GlTexture(GlSharedPtr shared, GLuint name, u32 w, u32 h, u32 levels, u32 faces, u32 usage, GpuFormat f, GpuPool pool)
        : m_shared(std::move(shared)), m_name(name), m_w(w), m_h(h), m_faces(faces), m_usage(usage), m_f(f), m_pool(pool),
          m_live(*m_shared, pool)
    {
        const bool attachable = (usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil)) != 0;
        for (u32 i = 0; i < levels; ++i) {
            const u32 lw = std::max(1u, w >> i), lh = std::max(1u, h >> i);
            m_surfaces.push_back(std::make_unique<GlSurface>(m_shared, lw, lh, f, 0, name, GLint(i), 0, false, attachable));
        }
        if (!attachable)
            for (u32 face = 0; face < faces; ++face)
                for (u32 i = 0; i < levels; ++i)
                    m_shadow.emplace_back(gpuLevelBytes(f, m_surfaces[i]->width(), m_surfaces[i]->height()), u8(0));
        m_locked.assign(size_t(levels) * faces, false);
        m_specified.assign(size_t(levels) * faces, false);
    }
    ~GlTexture() override
    {
        m_surfaces.clear();
        m_shared->forgetTexture(m_name);
        m_shared->gl.DeleteTextures(1, &m_name);
    }
    GpuPool pool() const override { return m_pool; }
    u32 faces() const override { return m_faces; }
    u32 width() const override { return m_w; }
    u32 height() const override { return m_h; }
    u32 levels() const override { return u32(m_surfaces.size()); }
    GpuFormat format() const override { return m_f; }
    u32 usage() const override { return m_usage; }
    GLuint name() const { return m_name; }
    GLenum target() const { return m_faces == 1 ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP; }
    GlSamplerParams sampler; // as last applied to this texture

    GpuResult lockRect(u32 level, GpuLockedRect& out, u32 flags) override { return lockFace(0, level, out, flags); }
    GpuResult unlockRect(u32 level) override { return unlockFace(0, level); }
    GpuResult lockFace(u32 face, u32 level, GpuLockedRect& out, u32) override
    {
        out = {};
        // Targets live on the device only.
        if (face >= m_faces || level >= m_surfaces.size() || m_shadow.empty() || m_locked[at(face, level)])
            return GpuResult::InvalidCall;
        m_locked[at(face, level)] = true;
        out.pitch = s32(gpuLevelPitch(m_f, m_surfaces[level]->width()));
        out.bits = m_shadow[at(face, level)].data();
        return GpuResult::Ok;
    }
    GpuResult unlockFace(u32 face, u32 level) override
    {
        if (face >= m_faces || level >= m_surfaces.size() || m_shadow.empty() || !m_locked[at(face, level)])
            return GpuResult::InvalidCall;
        m_locked[at(face, level)] = false;
        return upload(face, level) ? GpuResult::Ok : GpuResult::Fail;
    }
    GpuSurface* surfaceLevel(u32 level) override { return level < m_surfaces.size() ? m_surfaces[level].get() : nullptr; }

    // Sends a face level's memory copy to GL (every one of a new texture).
    bool upload(u32 face, u32 level)
    {
        GlApi& gl = m_shared->gl;
        GlTexFormat tf;
        glTexFormatOf(m_f, m_shared->s3tc, tf);
        const u32 w = m_surfaces[level]->width(), h = m_surfaces[level]->height();
        const GLenum image = m_faces == 1 ? GL_TEXTURE_2D : GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        m_shared->bindTextureForUpload(m_name, target());
        ++g_glUploads;
        const std::vector<u8>* bytes = m_shadow.empty() ? nullptr : &m_shadow[at(face, level)];
        const void* data = bytes ? bytes->data() : nullptr;
        if (tf.format == 0) {
            gl.CompressedTexImage2D(image, GLint(level), GLenum(tf.internal), GLsizei(w), GLsizei(h), 0,
                                    GLsizei(bytes ? bytes->size() : 0), data);
        } else if (gpuFormatBlockBytes(m_f)) {
            std::vector<u32> texels(size_t(w) * h);
            if (!bytes || !gpuDecodeBlocks(m_f, bytes->data(), bytes->size(), w, h, texels.data()))
                return false;
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
            gl.TexImage2D(image, GLint(level), tf.internal, GLsizei(w), GLsizei(h), 0, tf.format, tf.type,
                          texels.data());
        } else if (m_specified[at(face, level)]) {
            // The image exists: a rewrite replaces its texels, not the image.
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl.TexSubImage2D(image, GLint(level), 0, 0, GLsizei(w), GLsizei(h), tf.format, tf.type, data);
            return gl.GetError() == GL_NO_ERROR;
        } else {
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl.TexImage2D(image, GLint(level), tf.internal, GLsizei(w), GLsizei(h), 0, tf.format, tf.type, data);
        }
        const bool ok = gl.GetError() == GL_NO_ERROR;
        if (ok && tf.format != 0 && !gpuFormatBlockBytes(m_f))
            m_specified[at(face, level)] = true;
        return ok;
    }

private:
    size_t at(u32 face, u32 level) const { return size_t(face) * m_surfaces.size() + level; }
    GlSharedPtr m_shared;
    GLuint m_name;
    u32 m_w, m_h, m_faces, m_usage;
    GpuFormat m_f;
    GpuPool m_pool;
    GlLive m_live;
    std::vector<std::unique_ptr<GlSurface>> m_surfaces;
    std::vector<std::vector<u8>> m_shadow; // face-major: every level of face 0, then face 1, ...
    std::vector<bool> m_locked;
    std::vector<bool> m_specified; // the level's image made, so an upload may replace its texels
};

// Buffers keep a copy in memory: locks write it, unlock uploads it.
template <class Base>
class GlBuffer : public Base {
public:
    GlBuffer(GlSharedPtr shared, GLuint name, bool elements, u32 bytes, GpuPool pool)
        : shadow(bytes, u8(0)), m_shared(std::move(shared)), m_name(name), m_elements(elements), m_pool(pool),
          m_live(*m_shared, pool)
    {
    }
    ~GlBuffer() override
    {
        m_shared->forgetBuffer(m_name);
        m_shared->gl.DeleteBuffers(1, &m_name);
    }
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
        if (m_elements)
            m_shared->bindElementBuffer(m_name);
        else
            m_shared->bindArrayBuffer(m_name);
        m_shared->gl.BufferData(m_elements ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER, GLsizeiptr(shadow.size()),
                                shadow.data(), GL_STATIC_DRAW);
        return m_shared->gl.GetError() == GL_NO_ERROR ? GpuResult::Ok : GpuResult::Fail;
    }
    std::vector<u8> shadow;

private:
    GlSharedPtr m_shared;
    GLuint m_name;
    bool m_elements;
    GpuPool m_pool;
    GlLive m_live;
    bool m_locked = false;
};

using GlVertexBuffer = GlBuffer<GpuVertexBuffer>;

class GlIndexBuffer : public GlBuffer<GpuIndexBuffer> {
public:
    GlIndexBuffer(GlSharedPtr shared, GLuint name, u32 bytes, GpuFormat f, GpuPool pool)
        : GlBuffer(std::move(shared), name, true, bytes, pool), m_f(f)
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

inline bool compileShader(GlApi& gl, GLuint shader, const char* source)
{
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl.GetShaderInfoLog(shader, GLsizei(sizeof log - 1), nullptr, log);
        osDebugOutput("gpu: a shader did not compile:\n");
        osDebugOutput(log);
    }
    return ok != 0;
}

// Renames the first `void main (` of a source to kv_main; false without one.
inline bool renameEntryPoint(std::string& source)
{
    for (size_t at = source.find("void"); at != std::string::npos; at = source.find("void", at + 4)) {
        size_t p = at + 4;
        if (p >= source.size() || !(source[p] == ' ' || source[p] == '\t' || source[p] == '\n'))
            continue;
        while (p < source.size() && (source[p] == ' ' || source[p] == '\t' || source[p] == '\n' || source[p] == '\r'))
            ++p;
        if (source.compare(p, 4, "main") != 0)
            continue;
        size_t q = p + 4;
        while (q < source.size() && (source[q] == ' ' || source[q] == '\t'))
            ++q;
        if (q < source.size() && source[q] == '(') {
            source.replace(p, 4, "kv_main");
            return true;
        }
    }
    return false;
}

// The variable of a stage's one `out vec4` colour output; empty when it
// declares none or more than one.
inline std::string colourOutputName(const std::string& source)
{
    std::string name;
    for (size_t at = source.find("out vec4"); at != std::string::npos; at = source.find("out vec4", at + 8)) {
        // Only the whole word "out" (not "inout" or "layout").
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_'))
            continue;
        size_t p = at + 8;
        while (p < source.size() && std::isspace(static_cast<unsigned char>(source[p])))
            ++p;
        size_t q = p;
        while (q < source.size() && (std::isalnum(static_cast<unsigned char>(source[q])) || source[q] == '_'))
            ++q;
        if (q == p || !name.empty())
            return {};
        name = source.substr(p, q - p);
    }
    return name;
}

template <class Base>
class GlShaderObject : public Base {
public:
    // A pixel stage's alpha-tested variant comes beside its plain one (0: none).
    GlShaderObject(GlSharedPtr shared, const u8* code, size_t length, GpuShaderPayload payload, GLuint name,
                   GLuint alphaTestedName = 0)
        : payload(std::move(payload)), name(name), alphaTestedName(alphaTestedName), m_shared(std::move(shared)),
          m_code(code, code + length)
    {
        serial = ++m_shared->shaderSerials;
        varyings = gpugl::glShaderVaryings(this->payload.glsl, this->payload.stage == GpuShaderStage::Vertex);
    }
    ~GlShaderObject() override
    {
        m_shared->dropPrograms(this);
        m_shared->gl.DeleteShader(name);
        if (alphaTestedName)
            m_shared->gl.DeleteShader(alphaTestedName);
    }
    const std::vector<u8>& code() const override { return m_code; }
    const GpuShaderPayload payload;
    const GLuint name;
    const GLuint alphaTestedName;
    u64 serial = 0;
    gpugl::GlFixedVaryings varyings; // what the stage passes on (a vertex stage) or takes (a pixel stage)

private:
    GlSharedPtr m_shared;
    std::vector<u8> m_code;
};

using GlVertexShader = GlShaderObject<GpuVertexShader>;
using GlPixelShader = GlShaderObject<GpuPixelShader>;

// One vertex input as the draw binds it.
struct GlInput {
    u16 key = 0; // usage | usageIndex << 8
    u32 stream = 0;
    u32 offset = 0;
    GpuDeclType type = GpuDeclType::Float4;
};

inline u16 inputKey(GpuDeclUsage usage, u8 index) { return u16(u32(usage) | u32(index) << 8); }

inline bool glAttributeFormat(GpuDeclType t, GLint& size, GLenum& type, GLboolean& normalised)
{
    normalised = GL_FALSE;
    switch (t) {
    case GpuDeclType::Float1: size = 1; type = GL_FLOAT; return true;
    case GpuDeclType::Float2: size = 2; type = GL_FLOAT; return true;
    case GpuDeclType::Float3: size = 3; type = GL_FLOAT; return true;
    case GpuDeclType::Float4: size = 4; type = GL_FLOAT; return true;
    case GpuDeclType::Colour: size = GL_BGRA; type = GL_UNSIGNED_BYTE; normalised = GL_TRUE; return true;
    case GpuDeclType::UByte4: size = 4; type = GL_UNSIGNED_BYTE; return true;
    case GpuDeclType::UByte4N: size = 4; type = GL_UNSIGNED_BYTE; normalised = GL_TRUE; return true;
    case GpuDeclType::Short2: size = 2; type = GL_SHORT; return true;
    case GpuDeclType::Short4: size = 4; type = GL_SHORT; return true;
    default: return false;
    }
}


} // namespace Qd::gpugl
