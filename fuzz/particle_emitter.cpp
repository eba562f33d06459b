// max_len: 16384
// Particle emitter records on arbitrary bytes: read against small model
// lists, then prewarmed, stepped (both looping and not, in world and local
// space) and written as quads. Every read ends in an emitter or a refusal,
// never an out-of-range access, a hang or an allocation the data cannot fill.
#include <cstdint>
#include <vector>

#include "engine/io/input_stream.h"
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/effects/particle_quads.h"
#include "fuzz/fuzz_setup.h"

using namespace Qd;
using namespace Qd::Fp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzStartSceneTypes(qdAttachParticleShapeTypes);
    MemoryInputStream in(data, static_cast<s32>(size));
    ParticleEmitter e;
    if (!e.read(in, {2, 2, 4}))
        return 0;
    Matrix_float world;
    world.m[3][0] = 1.0f;
    e.prewarm(world, false);
    std::vector<ParticleVertex> vertices(static_cast<size_t>(e.capacity()) * 4);
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            e.flags ^= ParticleEmitter::kLocalSpace | ParticleEmitter::kLooping;
        e.simulate(world, 0.05f * static_cast<float>(i));
        qdBuildParticleQuads(vertices.data(), e, world, Matrix_float{}, i & 3);
    }
    ParticleEmitter copy;
    copy.copyFrom(e);
    copy.reset();
    copy.simulate(world, 0.1f);
    return 0;
}
