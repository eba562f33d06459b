// The device's built-in programs: see gpu_gl_fixed_programs.h.
#include "os/gpu/gpu_gl_fixed_programs.h"
#include "os/core/debug.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace Qd::gpugl {

namespace {

// Builds, caches and feeds the GL programs that stand for the fixed-function pipeline. A lookup by
// key either returns a stored program or generates, compiles and links a pair, reads its uniform
// locations and puts the result in a bounded list, build failures included. Before a draw, the
// device's state is compared with what the program last received, by version count or by value,
// and only differing groups are uploaded. Those uploads go to whichever program is current, so it
// must be bound first. The list, the use counter and the shared shadow of GL's current program
// have to stay in step when an entry is replaced.
void argbToFloats(u32 argb, float out[4])
{
    // Alpha sits in the top byte but goes out last: 0x80FF4000 gives red 1, green 64/255, blue 0
    // and alpha 128/255.
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}


// The inverse transpose of a matrix's upper 3 x 3, for normals; zero
// for a singular one.
GpuMatrix normalMatrix(const GpuMatrix& a)
{
    const auto& m = a.m;
    // Each cofactor's sign is folded in by swapping its two products, as in c01, so no separate
    // negation follows.
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1], c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2],
                c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float c10 = m[0][2] * m[2][1] - m[0][1] * m[2][2], c11 = m[0][0] * m[2][2] - m[0][2] * m[2][0],
                c12 = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    const float c20 = m[0][1] * m[1][2] - m[0][2] * m[1][1], c21 = m[0][2] * m[1][0] - m[0][0] * m[1][2],
                c22 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    // Expansion along the first row, reusing the cofactors already computed.
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    GpuMatrix r;
    // The exact test only avoids dividing by zero; a nearly singular matrix still gets a very
    // large factor.
    const float s = det != 0.0f ? 1.0f / det : 0.0f;
    // The inverse's transpose is the cofactor matrix over the determinant.
    const float cof[3][3] = {{c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22}};
    // A scale of 2 along x has c00 = 1, c11 = 2 and determinant 2, so normals are scaled by 0.5 in
    // x and 1 in y, which keeps them perpendicular to the stretched surface. Only the 3 x 3 part
    // is written here.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = cof[i][j] * s;
    return r;
}


// Row-vector order: the product applies a first, then b. The result is built in its own matrix, so
// the inputs are not disturbed while they are still being read.
GpuMatrix multiply(const GpuMatrix& a, const GpuMatrix& b)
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

} // namespace

// The built-in program of a key, generated and linked on first use; a
// key that fails to build is remembered so that it is not built again.
GlFixedProgram* GlFixedPrograms::plain(const GlFixedKey& key)
{
    // A remembered failure matches here too, with name 0, and yields null without another compile.
    // The use time is not updated by a hit; touch does that.
    for (GlFixedProgram& p : m_list)
        if (p.key == key)
            return p.name ? &p : nullptr;
    GlFixedProgram p;
    p.key = key;
    const std::string vsSource = glFixedVertexSource(key), fsSource = glFixedPixelSource(key);
    GLuint vs = m_gl.CreateShader(GL_VERTEX_SHADER);
    GLuint fs = m_gl.CreateShader(GL_FRAGMENT_SHADER);
    // Evaluation stops at the first failure, so the pixel source is not compiled when the vertex
    // one fails.
    bool ok = vs && fs && compileShader(m_gl, vs, vsSource.c_str()) && compileShader(m_gl, fs, fsSource.c_str());
    if (ok) {
        p.name = m_gl.CreateProgram();
        m_gl.AttachShader(p.name, vs);
        m_gl.AttachShader(p.name, fs);
        // Attribute locations take effect at link time, so they must be bound before LinkProgram.
        // Names the generated source does not use are harmless.
        m_gl.BindAttribLocation(p.name, GlFixedAttr::Position, "aPos");
        m_gl.BindAttribLocation(p.name, GlFixedAttr::Colour0, "aColour0");
        m_gl.BindAttribLocation(p.name, GlFixedAttr::Colour1, "aColour1");
        m_gl.BindAttribLocation(p.name, GlFixedAttr::Normal, "aNormal");
        // Set 3, for instance, is aTex3 at location 5.
        for (u32 c = 0; c < 8; ++c)
            m_gl.BindAttribLocation(p.name, GlFixedAttr::TexCoord0 + c, ("aTex" + std::to_string(c)).c_str());
        m_gl.LinkProgram(p.name);
        GLint linked = 0;
        m_gl.GetProgramiv(p.name, GL_LINK_STATUS, &linked);
        ok = linked != 0;
        if (!ok) {
            char log[1024] = {};
            // The zeroed buffer and the length one short of its size keep the log terminated.
            m_gl.GetProgramInfoLog(p.name, GLsizei(sizeof log - 1), nullptr, log);
            osDebugOutput("gpu: a built-in program did not link:\n");
            osDebugOutput(log);
            m_gl.DeleteProgram(p.name);
            p.name = 0;
        }
    }
    // A shader attached to a program is only marked for deletion and lives as long as the program
    // does, so this is right after success and failure alike.
    if (vs)
        m_gl.DeleteShader(vs);
    if (fs)
        m_gl.DeleteShader(fs);
    if (ok) {
        auto at = [&](const char* n) { return m_gl.GetUniformLocation(p.name, n); };
        takeLocations(p, p.name);
        // Uniform1i writes to the current program, so it has to be bound before the samplers are
        // set. Stage i samples texture unit i and keeps that for the program's life.
        m_shared.useProgram(p.name);
        for (u32 i = 0; i < key.stages; ++i)
            if (key.stage[i].texture)
                m_gl.Uniform1i(at(("uTex" + std::to_string(i)).c_str()), GLint(i));
    }
    // A failed build is stored as well, with name 0, which is what lets the search above recognise
    // it.
    return keep(std::move(p));
}

// The built-in stage's uniforms in a linked program; the values it had
// are sent again.
void GlFixedPrograms::takeLocations(GlFixedProgram& p, GLuint name)
{
    auto at = [&](const char* n) { return m_gl.GetUniformLocation(name, n); };
    // A uniform the linked program does not use gets location -1, and GL ignores uploads to it;
    // send relies on this.
    p.wvp = at("uWvp"), p.worldView = at("uWorldView"), p.normalMatrix = at("uNormalMatrix");
    p.viewport = at("uViewport"), p.lightDir = at("uLightDir"), p.lightDiffuse = at("uLightDiffuse");
    p.lightSpecular = at("uLightSpecular"), p.lightAmbient = at("uLightAmbient");
    p.material = at("uMaterial"), p.power = at("uPower"), p.ambient = at("uAmbient");
    p.tfactor = at("uTFactor"), p.constant = at("uConstant"), p.alphaTest = at("uAlphaTest");
    p.texMatrix = at("uTexMatrix"), p.bumpMatrix = at("uBumpMatrix"), p.bumpLuminance = at("uBumpLuminance");
    // With the versions at 0, each group goes out once the device's count differs from 0.
    p.transformVersion = p.lightVersion = p.materialVersion = p.textureMatrixVersion = 0;
    std::fill(std::begin(p.sentViewport), std::end(p.sentViewport), -1.0f);
    // The reference is masked to 0 to 255 before comparison, so -1 cannot match it and the first
    // pair is sent.
    p.sentAlpha[0] = p.sentAlpha[1] = -1;
    p.sentAmbient = 0xFFFFFFFFu, p.sentFactor = 0; // a new program's uniforms hold 0
    // Zero is a legitimate value for constants and bump states, so a flag, not a sentinel, says
    // whether they were ever sent.
    p.constantsKnown = p.bumpKnown = false;
}

// A new program into the list, in place of the one used longest ago
// when the list is full; null when it did not build.
GlFixedProgram* GlFixedPrograms::keep(GlFixedProgram&& p)
{
    // The slot that last points to may be about to receive another program.
    last = nullptr;
    // Stamped before insertion, so the new entry counts as the most recently used.
    p.lastUse = ++m_uses;
    if (m_list.size() < kLimit) {
        // Below the limit the reserved capacity suffices, so nothing moves and earlier pointers
        // stay valid.
        m_list.push_back(std::move(p));
        GlFixedProgram& kept = m_list.back();
        return kept.name || kept.builtIn ? &kept : nullptr;
    }
    // Full: the program used longest ago makes room.
    GlFixedProgram* old = &m_list[0];
    for (GlFixedProgram& q : m_list)
        if (q.lastUse < old->lastUse)
            old = &q;
    if (old->name) {
        // GL may hand the deleted name out again; a shadow still holding it would make a new
        // program look already bound.
        if (m_shared.shadow.program == old->name)
            m_shared.shadow.program = kGlUnknown;
        m_gl.DeleteProgram(old->name);
    }
    *old = std::move(p);
    return old->name || old->builtIn ? old : nullptr;
}

// Uniforms whose values changed since the program last had them.
void GlFixedPrograms::send(GlFixedProgram& p, const GpuStateBlock& state, const GlFixedVersions& versions)
{
    const auto& rs = state.render;
    const GpuViewport& v = state.viewport;
    const float vp[4] = {float(v.x), float(v.y), float(v.width), float(v.height)};
    if (std::memcmp(vp, p.sentViewport, sizeof vp) != 0) {
        m_gl.Uniform4f(p.viewport, vp[0], vp[1], vp[2], vp[3]);
        std::memcpy(p.sentViewport, vp, sizeof vp);
    }
    // Only the low byte of the reference counts: 0x180 is sent as 128.
    const GLint alpha[2] = {GLint(rs[GpuRs::AlphaFunc]), GLint(rs[GpuRs::AlphaRef] & 0xFF)};
    if (p.alphaTest >= 0 && (alpha[0] != p.sentAlpha[0] || alpha[1] != p.sentAlpha[1])) {
        m_gl.Uniform2i(p.alphaTest, alpha[0], alpha[1]);
        p.sentAlpha[0] = alpha[0], p.sentAlpha[1] = alpha[1];
    }
    // Pre-transformed vertices need no matrices, so their programs skip this group entirely.
    if (!p.key.pretransformed && p.transformVersion != versions.transform) {
        const GpuMatrix wv = multiply(state.world, state.view);
        const GpuMatrix wvp = multiply(wv, state.projection);
        // Row-vector matrices read column by column are their transposes, so
        // the shader's M x v equals the device's v x M.
        m_gl.UniformMatrix4fv(p.wvp, 1, GL_FALSE, &wvp.m[0][0]);
        if (p.key.lit || p.key.cameraSpace) {
            const GpuMatrix nm = normalMatrix(wv);
            m_gl.UniformMatrix4fv(p.worldView, 1, GL_FALSE, &wv.m[0][0]);
            m_gl.UniformMatrix4fv(p.normalMatrix, 1, GL_FALSE, &nm.m[0][0]);
        }
        p.transformVersion = versions.transform;
    }
    if (p.key.lit) {
        if (p.lightVersion != versions.light) {
            float dir[4 * kGpuLights] = {}, diffuse[4 * kGpuLights] = {}, specular[4 * kGpuLights] = {},
                  ambient[4 * kGpuLights] = {};
            u32 n = 0;
            // Enabled lights are packed in index order to match the key's count: with lights 0 and
            // 3 on, light 3 fills entry 1.
            for (u32 i = 0; i < kGpuLights; ++i) {
                if (!state.lightOn[i])
                    continue;
                const GpuLight& l = state.lights[i];
                // The direction the light shines in, into view space and reversed.
                float d[3];
                // Only the view's upper three rows and columns take part, since a direction has no
                // translation. The result depends on the view, so a changed view reaches the
                // lights only when versions.light moves.
                for (int j = 0; j < 3; ++j)
                    d[j] = -(l.direction[0] * state.view.m[0][j] + l.direction[1] * state.view.m[1][j] +
                             l.direction[2] * state.view.m[2][j]);
                // A zero direction stays zero instead of being divided by its length.
                const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (int j = 0; j < 3; ++j)
                    dir[4 * n + j] = len > 0.0f ? d[j] / len : 0.0f;
                const GpuColourValue* c[3] = {&l.diffuse, &l.specular, &l.ambient};
                float* out[3] = {diffuse, specular, ambient};
                for (int k = 0; k < 3; ++k) {
                    out[k][4 * n] = c[k]->r, out[k][4 * n + 1] = c[k]->g, out[k][4 * n + 2] = c[k]->b,
                              out[k][4 * n + 3] = c[k]->a;
                }
                ++n;
            }
            // With no light enabled there is nothing to upload, but the version is still recorded.
            if (n) {
                m_gl.Uniform4fv(p.lightDir, GLsizei(n), dir);
                m_gl.Uniform4fv(p.lightDiffuse, GLsizei(n), diffuse);
                m_gl.Uniform4fv(p.lightSpecular, GLsizei(n), specular);
                m_gl.Uniform4fv(p.lightAmbient, GLsizei(n), ambient);
            }
            p.lightVersion = versions.light;
        }
        if (p.materialVersion != versions.material) {
            const GpuMaterial& m = state.material;
            // This order fixes the elements of uMaterial: 0 diffuse, 1 ambient, 2 specular, 3
            // emissive.
            const GpuColourValue* c[4] = {&m.diffuse, &m.ambient, &m.specular, &m.emissive};
            float values[16];
            for (int k = 0; k < 4; ++k)
                values[4 * k] = c[k]->r, values[4 * k + 1] = c[k]->g, values[4 * k + 2] = c[k]->b,
                           values[4 * k + 3] = c[k]->a;
            m_gl.Uniform4fv(p.material, 4, values);
            m_gl.Uniform1f(p.power, m.power);
            p.materialVersion = versions.material;
        }
        if (rs[GpuRs::Ambient] != p.sentAmbient) {
            float a[4];
            argbToFloats(rs[GpuRs::Ambient], a);
            m_gl.Uniform4f(p.ambient, a[0], a[1], a[2], a[3]);
            p.sentAmbient = rs[GpuRs::Ambient];
        }
    }
    if (p.key.transformed && p.textureMatrixVersion != versions.textureMatrix) {
        // One call reads all the matrices from the first one on, so they must lie contiguously in
        // the state block.
        m_gl.UniformMatrix4fv(p.texMatrix, GLsizei(kGpuTextureStages), GL_FALSE, &state.texture[0].m[0][0]);
        p.textureMatrixVersion = versions.textureMatrix;
    }
    if (p.key.bumped) {
        // The order matters: the first four become one stage's bumpMatrix vector, the last two the
        // start of its luminance vector.
        constexpr u32 states[6] = {GpuTss::BumpEnvMat00, GpuTss::BumpEnvMat01, GpuTss::BumpEnvMat10,
                                   GpuTss::BumpEnvMat11, GpuTss::BumpEnvLScale, GpuTss::BumpEnvLOffset};
        bool changed = !p.bumpKnown;
        // Compared as raw 32-bit states; the first difference ends the search and all stages are
        // sent together.
        for (u32 i = 0; i < kGlFixedStages && !changed; ++i)
            for (u32 j = 0; j < 6 && !changed; ++j)
                changed = state.stage[i][states[j]] != p.sentBump[i][j];
        if (changed) {
            float matrix[4 * kGlFixedStages], luminance[4 * kGlFixedStages] = {};
            for (u32 i = 0; i < kGlFixedStages; ++i) {
                for (u32 j = 0; j < 6; ++j)
                    p.sentBump[i][j] = state.stage[i][states[j]];
                // The states hold the bits of floats, so they are copied, not converted:
                // 0x3F800000 arrives as 1.0.
                std::memcpy(matrix + 4 * i, p.sentBump[i], 4 * sizeof(float));
                std::memcpy(luminance + 4 * i, p.sentBump[i] + 4, 2 * sizeof(float));
            }
            m_gl.Uniform4fv(p.bumpMatrix, GLsizei(kGlFixedStages), matrix);
            m_gl.Uniform4fv(p.bumpLuminance, GLsizei(kGlFixedStages), luminance);
            p.bumpKnown = true;
        }
    }
    if (p.key.stages) {
        // A factor of 0 needs no upload on a new program, whose uniform already holds 0.
        if (rs[GpuRs::TextureFactor] != p.sentFactor) {
            float f[4];
            argbToFloats(rs[GpuRs::TextureFactor], f);
            m_gl.Uniform4f(p.tfactor, f[0], f[1], f[2], f[3]);
            p.sentFactor = rs[GpuRs::TextureFactor];
        }
        bool changed = !p.constantsKnown;
        for (u32 i = 0; i < kGlFixedStages && !changed; ++i)
            changed = state.stage[i][GpuTss::Constant] != p.sentConstants[i];
        // One changed constant resends the whole array, and the sent copy is refreshed for every
        // stage to match.
        if (changed) {
            float c[4 * kGlFixedStages];
            for (u32 i = 0; i < kGlFixedStages; ++i) {
                p.sentConstants[i] = state.stage[i][GpuTss::Constant];
                argbToFloats(p.sentConstants[i], c + 4 * i);
            }
            m_gl.Uniform4fv(p.constant, GLsizei(kGlFixedStages), c);
            p.constantsKnown = true;
        }
    }
}

} // namespace Qd::gpugl
