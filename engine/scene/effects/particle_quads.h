// Particles as quads: the 36-byte vertex, the quad builder that writes four
// vertices per live particle, and the per-device buffers an emitter draws from.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"

#include <array>
#include <memory>

namespace Qd {
class GpuDevice;
class GpuIndexBuffer;
class GpuVertexBuffer;
class GpuVertexDeclaration;
} // namespace Qd

namespace Qd::Fp {

class ParticleEmitter;
struct Particle;

struct ParticleVertex {
    float position[3];
    float uv[2];
    float colour[4];
};
static_assert(sizeof(ParticleVertex) == 36);

// sin and cos through the shared 1024-entry table.
void qdParticleSinCos(float angle, float& s, float& c);

// Which of the seven builder paths the emitter's curves allow (0 the
// general one). Every path writes the same vertices; the choice is kept for
// the builder to drop work the data makes unnecessary.
s32 qdChooseParticleGeometryPath(const ParticleEmitter& e);

// Writes four vertices per live particle (at most the quad index buffer's
// 16384) and returns the index count, six per particle. world is the draw's
// world matrix, camera the camera's world matrix, rotation the screen's
// quarter turns (0 to 3).
u32 qdBuildParticleQuads(ParticleVertex* out, const ParticleEmitter& e, const Matrix_float& world,
                         const Matrix_float& camera, s32 rotation);

// The instance transform of a mesh particle: the rotation about its axis by
// curve15(age) * spin + initial rotation (full-precision sine and cosine),
// the axes scaled by curve13(age) * size, the particle's position. The node's
// matrix is not applied.
Matrix_float qdParticleMeshMatrix(const ParticleEmitter& e, const Particle& p);

// An emitter's declaration and three vertex buffers on one device, written in
// turn by successive draws.
class ParticleDeviceObjects {
public:
    ParticleDeviceObjects();
    ~ParticleDeviceObjects();
    // One more use; the first creates the objects for the capacity. False
    // when a create failed: nothing is kept and the emitter does not draw.
    bool create(GpuDevice& device, s32 capacity);
    // One use fewer; the last releases the objects.
    void release();
    bool ready() const { return m_declaration != nullptr; }
    s32 uses() const { return m_uses; }
    s32 currentBuffer() const { return m_current; }

    // Builds the quads into the current buffer and draws them through the
    // shared quad index buffer; the next draw takes the next buffer. False
    // (nothing drawn) with no live particle, missing objects or a failed lock.
    bool drawQuads(GpuDevice& device, GpuIndexBuffer* quadIndices, const ParticleEmitter& e,
                   const Matrix_float& world, const Matrix_float& camera, s32 rotation);

private:
    s32 m_uses = 0;
    s32 m_current = 0;
    std::unique_ptr<GpuVertexDeclaration> m_declaration;
    std::array<std::unique_ptr<GpuVertexBuffer>, 3> m_buffers;
};

} // namespace Qd::Fp
