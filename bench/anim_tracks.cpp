// links: kv_anim kv_scene
// Playing 1,000 bound tracks a frame: a skeletal animation file of 1,000
// packed translation-rotation tracks (60 keys each) is read through the
// engine's reader, bound to 1,000 scene nodes and advanced one 60 Hz frame
// per iteration (forward scans, wrapping once a pass), or set at scattered
// times (a full key search per track). Reports the time per track and the
// allocations per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "bench/checked_run.h"
#include "engine/anim/animation.h"
#include "engine/anim/animation_channel.h"
#include "engine/io/input_stream.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/transformable.h"
#include "engine/scene/type_info.h"

namespace {

constexpr int kTracks = 1000;
constexpr int kKeys = 60;

struct Bytes {
    std::vector<Qd::u8> b;
    void u8(Qd::u32 v) { b.push_back(static_cast<Qd::u8>(v)); }
    void u16(Qd::u32 v)
    {
        u8(v & 0xFF);
        u8(v >> 8);
    }
    void u32(Qd::u32 v)
    {
        for (int i = 0; i < 4; ++i)
            u8(v >> (8 * i));
    }
    void f32(float f)
    {
        Qd::u32 v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
};

// Every joint swings about z and slides along x, phase-shifted per joint;
// 30 ticks a second, one tick a key.
std::vector<Qd::u8> skeletalFile()
{
    Bytes f;
    for (Qd::u8 c : Qd::Fp::Animation::kMagic)
        f.u8(c);
    f.u32(Qd::Fp::Animation::kVersion);
    f.u32(7);
    f.u32(0);
    f.f32((kKeys - 1) / 30.0f); // length: the last key's time, in seconds at rate 1
    f.f32(1.0f);
    f.u32(1);
    f.u32(0);
    f.u32(kTracks);
    for (int t = 0; t < kTracks; ++t) {
        f.u32(static_cast<Qd::u32>(t));
        f.u32(0);
        f.u32(0x3225);
        f.f32(30.0f);
        f.f32(-1);
        f.f32(0);
        f.f32(0);
        f.f32(2.0f / 65535);
        f.f32(1);
        f.f32(1);
        f.u32(kKeys);
        f.u16(0);
        f.u16(0);
        for (int k = 0; k < kKeys; ++k) {
            const float a = 0.8f * std::sin(0.1f * static_cast<float>(k + t));
            f.u8(0x02); // preset step; x as a 16-bit value, y and z repeat
            f.u16(static_cast<Qd::u32>(32767.5f + 32767.0f * std::sin(0.05f * static_cast<float>(k * 3 + t))));
            f.u8(0x03); // w dropped, x y z as 16-bit values
            f.u16(0);
            f.u16(0);
            f.u16(static_cast<Qd::u16>(static_cast<Qd::s16>(std::lround(32767.0f * std::sin(a / 2)))));
        }
    }
    return f.b;
}

struct Rig {
    Qd::Fp::Animation animation;
    Qd::Fp::AnimationBinding binding;
    Qd::Fp::AnimationPlayback playback;
    std::vector<std::unique_ptr<Qd::Fp::Transformable>> joints;

    Rig()
    {
        static const bool types = [] {
            Qd::qdRegisterAnimationCreators();
            Qd::qdRegisterSceneTypes();
            Qd::TypeInfo::buildTree();
            return true;
        }();
        (void)types;
        const std::vector<Qd::u8> file = skeletalFile();
        Qd::MemoryInputStream in(file.data(), static_cast<Qd::s32>(file.size()));
        Qd::Fp::Animation::load(in, animation);
        binding.reset(animation);
        for (const Qd::Fp::AnimationTrack& t : animation.tracks) {
            joints.push_back(std::make_unique<Qd::Fp::Transformable>());
            binding.addTrack(*joints.back(), static_cast<Qd::s32>(t.property), *t.channel);
        }
        binding.initPlayback(playback);
    }
    float checksum() const
    {
        float s = 0;
        for (const auto& j : joints)
            s += j->ownLocalMatrix.m[3][0] + j->ownLocalMatrix.m[0][1];
        return s;
    }
};

void BM_AdvanceForward(benchmark::State& state)
{
    Rig rig;
    float t = 0.0f;
    kvbench::AllocMeter meter;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        rig.playback.advanceTo(t);
        benchmark::ClobberMemory();
    }
    meter.report(state);
    benchmark::DoNotOptimize(rig.checksum());
    state.counters["time/track"] =
        benchmark::Counter(kTracks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AdvanceForward);

void BM_SetTimeScattered(benchmark::State& state)
{
    Rig rig;
    float t = 0.0f;
    kvbench::AllocMeter meter;
    for (auto _ : state) {
        t += 0.7312f; // jumps across the pass: every frame searches afresh
        rig.playback.setTime(t);
        benchmark::ClobberMemory();
    }
    meter.report(state);
    benchmark::DoNotOptimize(rig.checksum());
    state.counters["time/track"] =
        benchmark::Counter(kTracks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetTimeScattered);

} // namespace

KV_BENCHMARK_MAIN()
