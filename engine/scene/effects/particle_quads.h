// Particles as quads: the 36-byte vertex, the quad builder that writes four
// vertices per live particle, and the per-device buffers an emitter draws from.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/render/surface_slots.h"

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

// An emitter's objects on one device live in its record of the device's
// surface table: the declaration and three vertex buffers, written in turn by
// successive draws.
namespace ParticleDeviceRecord {
// One more use; the first creates the objects for the capacity (at most the
// quad index buffer's 16384 quads). False when a create failed: nothing is
// kept, so the emitter does not draw on that device.
bool create(SurfaceDeviceRecord& record, GpuDevice& device, s32 capacity);
// One use fewer; the last releases the objects.
void release(SurfaceDeviceRecord& record);
inline bool ready(const SurfaceDeviceRecord& record) { return record.declaration != nullptr; }
// Builds the quads into buffer `current` and draws them through the shared
// quad index buffer, then moves current on (modulo 3). prepare runs between
// setting the streams and the draw call (the material's pass). False
// (nothing drawn) with no live particle, missing objects or a failed lock.
template <class Prepare>
bool drawQuads(SurfaceDeviceRecord& record, s32& current, GpuDevice& device, GpuIndexBuffer* quadIndices,
               const ParticleEmitter& e, const Matrix_float& world, const Matrix_float& camera, s32 rotation,
               Prepare prepare);
bool drawQuads(SurfaceDeviceRecord& record, s32& current, GpuDevice& device, GpuIndexBuffer* quadIndices,
               const ParticleEmitter& e, const Matrix_float& world, const Matrix_float& camera, s32 rotation);
// The part of drawQuads before prepare (the quads written, the stream,
// indices and declaration set): the index count, 0 when nothing is drawn.
u32 fillQuads(SurfaceDeviceRecord& record, s32 current, GpuDevice& device, GpuIndexBuffer* quadIndices,
              const ParticleEmitter& e, const Matrix_float& world, const Matrix_float& camera, s32 rotation);
// The draw call of drawQuads after prepare.
void issueQuads(SurfaceDeviceRecord& record, s32& current, GpuDevice& device, u32 indices);
} // namespace ParticleDeviceRecord

template <class Prepare>
bool ParticleDeviceRecord::drawQuads(SurfaceDeviceRecord& record, s32& current, GpuDevice& device,
                                     GpuIndexBuffer* quadIndices, const ParticleEmitter& e, const Matrix_float& world,
                                     const Matrix_float& camera, s32 rotation, Prepare prepare)
{
    const u32 indices = fillQuads(record, current, device, quadIndices, e, world, camera, rotation);
    if (indices == 0)
        return false;
    prepare();
    issueQuads(record, current, device, indices);
    return true;
}

} // namespace Qd::Fp
