// Internal to the GL backend: the device's built-in programs, kept in a
// list of at most kLimit (reserved once, so pointers into it stay valid),
// the one used longest ago making room for a new one. A program is a key's
// generated pair, or a shader stage linked with a generated other stage
// (the shader's serial beside the key); each keeps its uniforms' locations
// and the values last sent, so a draw sends only what changed.
#pragma once
#include "os/gpu/gpu_gl_fixed.h"
#include "os/gpu/gpu_gl_objects.h"
#include "os/gpu/gpu_state.h"
#include <memory>
#include <vector>

namespace Qd::gpugl {

// A built-in program, its uniforms' locations and the values they last had.
struct GlFixedProgram {
    GlFixedKey key;
    GLuint name = 0;
    GLint wvp = -1, worldView = -1, normalMatrix = -1, viewport = -1, lightDir = -1, lightDiffuse = -1,
          lightSpecular = -1, lightAmbient = -1, material = -1, power = -1, ambient = -1, tfactor = -1, constant = -1,
          alphaTest = -1, texMatrix = -1, bumpMatrix = -1, bumpLuminance = -1;
    u64 transformVersion = 0, lightVersion = 0, materialVersion = 0, textureMatrixVersion = 0;
    u64 lastUse = 0;
    // A program of a shader stage and a built-in one: the shader's serial,
    // the built-in stage as a shader object, and the linked program the
    // locations above were taken from.
    u64 shader = 0;
    std::unique_ptr<GpuShader> builtIn;
    GLuint linked = 0;
    u32 sentBump[kGlFixedStages][6] = {};
    bool bumpKnown = false;
    float sentViewport[4] = {-1, -1, -1, -1};
    GLint sentAlpha[2] = {-1, -1};
    u32 sentAmbient = 0xFFFFFFFFu, sentFactor = 0, sentConstants[kGlFixedStages] = {};
    bool constantsKnown = false;
};

// The device's counts of changes to the values taken as uniforms.
struct GlFixedVersions {
    u64 transform = 0, light = 0, material = 0, textureMatrix = 0;
};

class GlFixedPrograms {
public:
    static constexpr size_t kLimit = 64;

    GlFixedPrograms(GlApi& gl, GlShared& shared) : m_gl(gl), m_shared(shared) { m_list.reserve(kLimit); }
    // Deletes the GL programs (the context current).
    void release()
    {
        for (const GlFixedProgram& p : m_list)
            if (p.name)
                m_gl.DeleteProgram(p.name);
        m_list.clear();
        last = nullptr;
    }

    // The program of a key, generated and linked on first use; null for a
    // key that did not build (remembered, so not built again).
    GlFixedProgram* plain(const GlFixedKey& key);
    // The program of a shader stage and a generated other stage; null when
    // not kept.
    GlFixedProgram* find(const GlFixedKey& key, u64 shader)
    {
        for (GlFixedProgram& p : m_list)
            if (p.shader == shader && p.key == key)
                return &p;
        return nullptr;
    }
    // A new program into the list; null when it did not build.
    GlFixedProgram* keep(GlFixedProgram&& p);
    void touch(GlFixedProgram& p) { p.lastUse = ++m_uses; }
    // The built-in stage's uniforms in a linked program; the values are
    // sent again.
    void takeLocations(GlFixedProgram& p, GLuint name);
    // Uniforms whose values changed since the program last had them (the
    // program current).
    void send(GlFixedProgram& p, const GpuStateBlock& state, const GlFixedVersions& versions);

    GlFixedProgram* last = nullptr; // the program of the last built-in draw

private:
    GlApi& m_gl;
    GlShared& m_shared;
    std::vector<GlFixedProgram> m_list;
    u64 m_uses = 0;
};

} // namespace Qd::gpugl
