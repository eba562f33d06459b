// The fragment mix of the game's own frames, measured through the GL
// backend's draw probe: each draw call the game's renderer sends is classed
// by its target, blending, depth writes and the textures its program
// samples (size, internal format, filters), and sent twice, once with depth
// always passing and no writes (the fragments it rasterises) and once as it
// is (the fragments that pass), each inside an occlusion query. The pixels a
// frame left written in each target are marked in the stencil buffer and
// read back at the frame's end, so that the opaque fragments shaded and then
// covered by other opaque ones are known too. The mix is what the game-mix peer (gl_peer.h) draws.
#pragma once
#include "bench/gl_peer.h"
#include "os/gpu/gpu_gl.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kvbench {

// A probe a few frames long; each frame runs between beginFrame and endFrame.
class FrameMixProbe {
public:
    explicit FrameMixProbe(PeerGl& gl) : gl_(gl) {}
    ~FrameMixProbe()
    {
        Qd::gpuGlSetDrawProbe(nullptr, nullptr);
        if (!queries_.empty())
            gl_.DeleteQueries(GLsizei(queries_.size()), queries_.data());
    }

    void beginFrame()
    {
        draws_.clear();
        seenTargets_.clear();
        Qd::gpuGlSetDrawProbe(&FrameMixProbe::probe, this);
    }

    // Before the frame is presented, with the game's context current.
    // `presentOnly`: the game only presented this frame (its back buffer
    // already held the picture). The limit presents such frames alone
    // (Peer::runMix's `kept`) and draws the mix on the others, so the mix is
    // a frame's share over the others only: over all frames it would give
    // the limit's drawn frames too few draws.
    void endFrame(bool presentOnly = false)
    {
        Qd::gpuGlSetDrawProbe(nullptr, nullptr);
        gl_.Finish();
        // The pixels each target holds from this frame's draws.
        for (Target& t : seenTargets_)
            t.written = countMarked(t);
        ++probed_;
        if (!presentOnly)
            ++frames_;
        for (const Draw& d : draws_) {
            GLuint64 raster = 0, passed = 0;
            gl_.GetQueryObjectui64v(queries_[size_t(d.query)], GL_QUERY_RESULT, &raster);
            gl_.GetQueryObjectui64v(queries_[size_t(d.query) + 1], GL_QUERY_RESULT, &passed);
            MixClass& c = classFor(d.key);
            c.passed += double(passed);
            c.rejected += double(raster > passed ? raster - passed : 0);
            c.triangles += double(d.triangles);
            c.draws += 1.0;
        }
        for (const Target& t : seenTargets_) {
            MixTarget& m = targetFor(t.framebuffer, t.width, t.height);
            m.written += double(t.written);
            m.marked = m.marked && t.stencil;
        }
        if (!draws_.empty())
            backBuffer_ = draws_.back().key.target;
    }

    // The share of the probed frames that were not only presented.
    double drawnShare() const { return probed_ > 0 ? double(frames_) / double(probed_) : 1.0; }

    // The mix per frame over the frames probed that were not only
    // presented; the back buffer is the target of each frame's last draw.
    FrameMix mix() const
    {
        FrameMix m;
        const double n = frames_ > 0 ? double(frames_) : 1.0;
        for (const MixTarget& t : targets_) {
            MixTarget o = t;
            o.written /= n;
            o.backBuffer = t.framebuffer == backBuffer_;
            m.targets.push_back(o);
        }
        for (const Entry& e : classes_) {
            MixClass c = e.mix;
            c.passed /= n;
            c.rejected /= n;
            c.triangles /= n;
            c.draws /= n;
            for (size_t i = 0; i < m.targets.size(); ++i)
                if (m.targets[i].framebuffer == e.key.target)
                    c.target = int(i);
            m.classes.push_back(c);
        }
        return m;
    }

private:
    struct Key {
        GLuint target = 0;
        bool blend = false, depthTest = false, depthWrite = false;
        GLint blendSrc = GL_ONE, blendDst = GL_ZERO;
        int textures = 0;
        MixTexture texture[kMixTextures];
        bool operator==(const Key& o) const
        {
            if (target != o.target || blend != o.blend || depthTest != o.depthTest || depthWrite != o.depthWrite ||
                textures != o.textures || (blend && (blendSrc != o.blendSrc || blendDst != o.blendDst)))
                return false;
            for (int i = 0; i < textures; ++i)
                if (!(texture[i] == o.texture[i]))
                    return false;
            return true;
        }
    };
    struct Draw {
        Key key;
        int query = 0;
        std::uint32_t triangles = 0;
    };
    struct Target {
        GLuint framebuffer = 0;
        int width = 0, height = 0;
        bool stencil = false;
        std::uint64_t written = 0;
    };
    struct Entry {
        Key key;
        MixClass mix;
    };

    static void probe(void* user, const Qd::GpuGlDrawCall& call) { static_cast<FrameMixProbe*>(user)->draw(call); }

    GLint integer(GLenum what) const
    {
        GLint v = 0;
        gl_.GetIntegerv(what, &v);
        return v;
    }

    // The 2D and cube textures the current program samples, by unit.
    int sampledTextures(MixTexture* out)
    {
        const GLuint program = GLuint(integer(GL_CURRENT_PROGRAM));
        if (!program)
            return 0;
        GLint uniforms = 0;
        gl_.GetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
        const GLint active = integer(GL_ACTIVE_TEXTURE);
        int n = 0;
        for (GLint i = 0; i < uniforms && n < kMixTextures; ++i) {
            char name[128];
            GLint size = 0;
            GLenum type = 0;
            gl_.GetActiveUniform(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
            if (type != GL_SAMPLER_2D && type != GL_SAMPLER_CUBE)
                continue;
            const bool cube = type == GL_SAMPLER_CUBE;
            const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
            const GLenum level0 = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : GL_TEXTURE_2D;
            GLint unit = 0;
            gl_.GetUniformiv(program, gl_.GetUniformLocation(program, name), &unit);
            gl_.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
            if (integer(cube ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D) == 0)
                continue;
            MixTexture& t = out[n++];
            t.target = target;
            gl_.GetTexLevelParameteriv(level0, 0, GL_TEXTURE_WIDTH, &t.width);
            gl_.GetTexLevelParameteriv(level0, 0, GL_TEXTURE_HEIGHT, &t.height);
            GLint format = 0;
            gl_.GetTexLevelParameteriv(level0, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
            t.internalFormat = GLenum(format);
            gl_.GetTexParameteriv(target, GL_TEXTURE_MIN_FILTER, &t.minFilter);
            gl_.GetTexParameteriv(target, GL_TEXTURE_MAG_FILTER, &t.magFilter);
        }
        gl_.ActiveTexture(GLenum(active));
        return n;
    }

    void draw(const Qd::GpuGlDrawCall& call)
    {
        Draw d;
        d.key.target = GLuint(integer(GL_DRAW_FRAMEBUFFER_BINDING));
        d.key.blend = gl_.IsEnabled(GL_BLEND);
        d.key.depthTest = gl_.IsEnabled(GL_DEPTH_TEST);
        GLboolean depthMask = GL_FALSE;
        gl_.GetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        d.key.depthWrite = d.key.depthTest && depthMask;
        d.key.blendSrc = integer(GL_BLEND_SRC_RGB);
        d.key.blendDst = integer(GL_BLEND_DST_RGB);
        d.key.textures = sampledTextures(d.key.texture);
        d.triangles = call.triangles;
        d.query = int(draws_.size()) * 2;
        while (queries_.size() < size_t(d.query) + 2) {
            GLuint q[2] = {};
            gl_.GenQueries(2, q);
            queries_.push_back(q[0]);
            queries_.push_back(q[1]);
        }
        Target& target = targetSeen(d.key.target);
        GLint viewport[4] = {};
        gl_.GetIntegerv(GL_VIEWPORT, viewport);
        target.width = std::max(target.width, viewport[0] + viewport[2]);
        target.height = std::max(target.height, viewport[1] + viewport[3]);

        // The fragments rasterised: depth always passing, nothing written.
        const GLint depthFunc = integer(GL_DEPTH_FUNC);
        GLboolean colourMask[4] = {};
        gl_.GetBooleanv(GL_COLOR_WRITEMASK, colourMask);
        const bool stencil = gl_.IsEnabled(GL_STENCIL_TEST);
        gl_.DepthFunc(GL_ALWAYS);
        gl_.DepthMask(GL_FALSE);
        gl_.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        gl_.BeginQuery(GL_SAMPLES_PASSED, queries_[size_t(d.query)]);
        call.issue();
        gl_.EndQuery(GL_SAMPLES_PASSED);
        gl_.DepthFunc(GLenum(depthFunc));
        gl_.DepthMask(depthMask);
        gl_.ColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);

        // As it is, marking the pixels it writes where the stencil is free:
        // opaque draws only, since what a blended one draws over still shows.
        const bool mark = target.stencil && !stencil && !d.key.blend;
        GLint stencilState[6] = {};
        if (mark) {
            const GLenum names[6] = {GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK, GL_STENCIL_FAIL,
                                     GL_STENCIL_PASS_DEPTH_FAIL, GL_STENCIL_PASS_DEPTH_PASS};
            for (int i = 0; i < 6; ++i)
                stencilState[i] = integer(names[i]);
            const GLint writeMask = integer(GL_STENCIL_WRITEMASK);
            gl_.Enable(GL_STENCIL_TEST);
            // Each draw marks with its own number, so that what each leaves is known.
            gl_.StencilFunc(GL_ALWAYS, GLint(draws_.size() % 255 + 1), 0xFF);
            gl_.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            gl_.StencilMask(0xFF);
            writeMask_ = writeMask;
        }
        gl_.BeginQuery(GL_SAMPLES_PASSED, queries_[size_t(d.query) + 1]);
        call.issue();
        gl_.EndQuery(GL_SAMPLES_PASSED);
        if (mark) {
            gl_.StencilFunc(GLenum(stencilState[0]), stencilState[1], GLuint(stencilState[2]));
            gl_.StencilOp(GLenum(stencilState[3]), GLenum(stencilState[4]), GLenum(stencilState[5]));
            gl_.StencilMask(GLuint(writeMask_));
            gl_.Disable(GL_STENCIL_TEST);
        }
        draws_.push_back(d);
    }

    // A target the frame draws into for the first time: its stencil
    // cleared (the frame's clears leave a target's stencil as it was).
    Target& targetSeen(GLuint framebuffer)
    {
        for (Target& t : seenTargets_)
            if (t.framebuffer == framebuffer)
                return t;
        Target t;
        t.framebuffer = framebuffer;
        GLint type = GL_NONE;
        if (framebuffer != 0)
            gl_.GetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                                    GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        t.stencil = type != GL_NONE;
        if (t.stencil) {
            const bool scissor = gl_.IsEnabled(GL_SCISSOR_TEST);
            const GLint writeMask = integer(GL_STENCIL_WRITEMASK);
            GLint clear = integer(GL_STENCIL_CLEAR_VALUE);
            gl_.Disable(GL_SCISSOR_TEST);
            gl_.StencilMask(0xFF);
            gl_.ClearStencil(0);
            gl_.Clear(GL_STENCIL_BUFFER_BIT);
            gl_.ClearStencil(clear);
            gl_.StencilMask(GLuint(writeMask));
            if (scissor)
                gl_.Enable(GL_SCISSOR_TEST);
        }
        seenTargets_.push_back(t);
        return seenTargets_.back();
    }

    // The target's pixels marked this frame (a target without stencil: its
    // pixels passed, at most the target's size, are counted as written).
    std::uint64_t countMarked(const Target& t)
    {
        if (!t.stencil || t.width <= 0 || t.height <= 0)
            return 0;
        const GLint read = integer(GL_READ_FRAMEBUFFER_BINDING);
        const GLint alignment = integer(GL_PACK_ALIGNMENT);
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
        gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
        stencil_.resize(size_t(t.width) * size_t(t.height));
        gl_.ReadPixels(0, 0, t.width, t.height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil_.data());
        gl_.PixelStorei(GL_PACK_ALIGNMENT, alignment);
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
        std::fill(std::begin(left_), std::end(left_), 0);
        for (std::uint8_t s : stencil_)
            ++left_[s];
        // KV_MIX_DRAWS=1: each draw of the frame, with what it left in the target.
        if (std::getenv("KV_MIX_DRAWS") && !draws_.empty() && t.framebuffer == draws_.back().key.target)
            for (size_t i = 0; i < draws_.size(); ++i) {
                const Draw& d = draws_[i];
                GLuint64 raster = 0, passed = 0;
                gl_.GetQueryObjectui64v(queries_[size_t(d.query)], GL_QUERY_RESULT, &raster);
                gl_.GetQueryObjectui64v(queries_[size_t(d.query) + 1], GL_QUERY_RESULT, &passed);
                std::fprintf(stderr, "draw %zu: %s tris %u raster %llu passed %llu left %u tex %dx%d\n", i,
                             d.key.blend ? "blend" : "opaque", d.triangles, (unsigned long long)raster,
                             (unsigned long long)passed, left_[i % 255 + 1], d.key.textures ? d.key.texture[0].width : 0,
                             d.key.textures ? d.key.texture[0].height : 0);
            }
        return std::uint64_t(stencil_.size()) - left_[0];
    }

    MixClass& classFor(const Key& key)
    {
        for (Entry& e : classes_)
            if (e.key == key)
                return e.mix;
        Entry e;
        e.key = key;
        e.mix.blend = key.blend;
        e.mix.blendSrc = GLenum(key.blendSrc);
        e.mix.blendDst = GLenum(key.blendDst);
        e.mix.depthTest = key.depthTest;
        e.mix.depthWrite = key.depthWrite;
        e.mix.textures = key.textures;
        for (int i = 0; i < key.textures; ++i)
            e.mix.texture[i] = key.texture[i];
        classes_.push_back(e);
        return classes_.back().mix;
    }

    MixTarget& targetFor(GLuint framebuffer, int width, int height)
    {
        for (MixTarget& t : targets_)
            if (t.framebuffer == framebuffer) {
                t.width = std::max(t.width, width);
                t.height = std::max(t.height, height);
                return t;
            }
        MixTarget t;
        t.framebuffer = framebuffer;
        t.width = width;
        t.height = height;
        targets_.push_back(t);
        return targets_.back();
    }

    PeerGl& gl_;
    std::vector<GLuint> queries_;
    std::vector<Draw> draws_;
    std::vector<Target> seenTargets_;
    std::vector<Entry> classes_;
    std::vector<MixTarget> targets_;
    std::vector<std::uint8_t> stencil_;
    std::uint32_t left_[256] = {};
    GLint writeMask_ = 0xFF;
    GLuint backBuffer_ = 0;
    int frames_ = 0; // probed frames that were not only presented
    int probed_ = 0;
};

} // namespace kvbench
