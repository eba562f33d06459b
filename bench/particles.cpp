// links: kv_effects kv_model kv_scene kv_render kv_engine
// A full spark emitter: 16,384 live particles read from an emitter record,
// stepped one 60 Hz frame and written as quads (four 36-byte vertices each)
// per iteration. Reports the time per frame and the allocations per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "alloc_counter.h"
#include "bench/checked_run.h"
#include "engine/io/input_stream.h"
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/effects/particle_quads.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

namespace {

struct Bytes {
    std::vector<Qd::u8> b;
    Bytes& u8(Qd::u8 v)
    {
        b.push_back(v);
        return *this;
    }
    Bytes& u32(Qd::u32 v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<Qd::u8>(v >> (8 * i)));
        return *this;
    }
    Bytes& f32(float v)
    {
        Qd::u32 u;
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
    Bytes& line(float a, float e) { return u32(0).f32(a).f32(e); }
};

// Sparks from a disk: a rate well above what the array holds keeps it full,
// keyed alpha and size, gravity, random flips and spin signs.
std::vector<Qd::u8> sparkRecord()
{
    Bytes r;
    r.u8(6).u8('s').u8('p').u8('a').u8('r').u8('k').u8('s');
    r.u8(0).u8(0).u8(0).u32(0).u32(0);
    r.f32(3.0f).f32(1.0f / 30.0f).u32(4242).u32(0).f32(2.0f).u32(0x10000 | 0x2 | 0x4 | 0x40000).u32(16384);
    r.u32(8195).f32(0.5f).f32(0.5f).f32(0.0f).f32(0.8f);
    r.line(20000.0f, 20000.0f);
    r.line(1.5f, 1.5f).line(2.5f, 2.5f);
    r.line(2.0f, 2.0f).line(5.0f, 5.0f);
    for (int i = 5; i <= 8; ++i)
        r.line(0, 0);
    r.line(0.02f, 0.02f).line(0.05f, 0.05f);
    r.line(-2.0f, -2.0f).line(2.0f, 2.0f);
    r.u32(3).f32(0).f32(0.5f).f32(0.3f).f32(1.0f).f32(1.0f).f32(0.2f);
    r.line(1.0f, 1.0f);
    r.line(0.0f, 1.0f);
    r.line(1.0f, 1.0f).line(0.9f, 0.2f).line(0.3f, 0.0f);
    r.u32(4).f32(0).f32(0).f32(0.1f).f32(1).f32(0.7f).f32(0.8f).f32(1).f32(0);
    r.line(1.0f, 1.0f);
    r.line(0, 0).line(0, 0).line(-9.8f, -9.8f);
    r.f32(0.0f).f32(6.2831855f);
    r.u32(1).u32(1).u32(1).f32(0).u32(0).u32(0).u32(0);
    return r.b;
}

void BM_SimulateAndWrite16384(benchmark::State& state)
{
    static const bool registered = [] {
        Qd::Fp::qdAttachParticleShapeTypes();
        Qd::qdRegisterSceneTypes();
        Qd::TypeInfo::buildTree();
        return true;
    }();
    (void)registered;
    const auto record = sparkRecord();
    Qd::MemoryInputStream in(record.data(), static_cast<Qd::s32>(record.size()));
    Qd::Fp::ParticleEmitter e;
    if (!e.read(in, {1, 0, 0})) {
        state.SkipWithError("emitter record refused");
        return;
    }
    Qd::Matrix_float world;
    world.m[3][2] = 1.0f;
    e.prewarm(world, true);
    Qd::Matrix_float camera;
    camera.makeRotationX(-1.0f);
    std::vector<Qd::Fp::ParticleVertex> vertices(static_cast<size_t>(e.capacity()) * 4);
    kvbench::AllocMeter meter;
    for (auto _ : state) {
        e.simulate(world, 1.0f / 60.0f);
        const Qd::u32 indices = Qd::Fp::qdBuildParticleQuads(vertices.data(), e, Qd::Matrix_float{}, camera, 0);
        benchmark::DoNotOptimize(indices);
        benchmark::DoNotOptimize(vertices.data());
    }
    meter.report(state);
    state.counters["live"] = static_cast<double>(e.liveCount);
}

} // namespace

BENCHMARK(BM_SimulateAndWrite16384)->Unit(benchmark::kMicrosecond);

KV_BENCHMARK_MAIN()
