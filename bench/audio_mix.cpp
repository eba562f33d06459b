// links: kv_table_sound
// The software mixer at the device's block size: 32 voices of the demo's
// sounds (22050 Hz mono and stereo, resampled through SDL's audio streams)
// mixed to 48 kHz stereo, looping. Prints the mixer's share of real time
// (CPU time per block over the block's duration) and the allocations per
// mix call, counting both operator new and SDL's own allocator.
//
// Bumper hits: the demo's bumper sample started through the sound player on
// the mixer, as a table's hit does, one hit every few blocks so that several
// play at once, some cut short; each plays out (or is stopped) and the
// player gives its voice back. Prints the allocations per started sound in
// both allocators, which in steady state are none.
#include "bench/alloc_counter.h"
#include "bench/checked_run.h"
#include "bench/cpu_time.h"

#include "engine/io/file_system.h"
#include "os/audio/audio_mixer.h"
#include "table/sound/sound_player.h"
#include "table/sound/sound_wav.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1024;
constexpr int kVoices = 32;

struct Demo {
    std::vector<std::unique_ptr<Qd::LoadableSimpleWav>> samples;
    bool load() {
        Qd::qdDefaultFileSystem->setStreamSlots(8);
        const std::string pkg = std::string(KV_BINARY_DIR) + "/data_steam/sfx.qdp|";
        for (const char* n : {"demo_bumper", "demo_flipper", "demo_slingshot", "demo_drain", "demo_rolling_LOOP",
                              "demo_music"}) {
            auto w = std::make_unique<Qd::LoadableSimpleWav>();
            if (!w->loadFromFile(*Qd::qdDefaultFileSystem, pkg + n + ".wav"))
                return false;
            samples.push_back(std::move(w));
        }
        return true;
    }
};

void BM_MixVoices(benchmark::State& state) {
    static Demo demo;
    static bool loaded = demo.load();
    if (!loaded || !kvtest::sdlAllocationsCounted()) {
        state.SkipWithError("the demo's sounds (data_steam/sfx.qdp) are not built");
        return;
    }
    auto mixer = Qd::osCreateMixerEngine(2, kRate);
    std::vector<Qd::OsAudioVoice*> voices;
    for (int i = 0; i < kVoices; ++i) {
        const Qd::SimpleWav& w = *demo.samples[static_cast<size_t>(i) % demo.samples.size()];
        Qd::OsAudioFormat f;
        f.channels = w.stereo ? 2 : 1;
        f.sampleRate = static_cast<Qd::u32>(w.sampleRate);
        f.bitsPerSample = static_cast<Qd::u16>(w.bitsPerSample);
        Qd::OsAudioVoice* v = mixer->createVoice(f, 2.0f);
        Qd::OsAudioBuffer b;
        b.data = w.data;
        b.bytes = static_cast<Qd::u32>(w.dataBytes);
        b.loopLength = static_cast<Qd::u32>(w.frameCount);
        b.loopCount = Qd::kOsAudioLoopInfinite;
        v->submit(b);
        v->setVolume(0.1f);
        v->start();
        voices.push_back(v);
    }
    std::vector<float> out(static_cast<size_t>(kBlock) * 2);
    for (int i = 0; i < 8; ++i) // streams settle: their queues hold their packets
        mixer->mix(out.data(), kBlock);
    kvbench::AllocMeter meter;
    const double cpuBefore = kvbench::threadCpuSeconds();
    std::uint64_t mixAllocs = 0;
    for (auto _ : state) {
        const std::uint64_t before = meter.count();
        mixer->mix(out.data(), kBlock);
        mixAllocs += meter.count() - before;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double cpu = kvbench::threadCpuSeconds() - cpuBefore;
    meter.report(state);
    // Inside the mix calls only (the loop above also sees the framework's).
    state.counters["mix_allocs/iter"] =
        benchmark::Counter(static_cast<double>(mixAllocs), benchmark::Counter::kAvgIterations);
    const double audio = static_cast<double>(state.iterations()) * kBlock / kRate;
    state.counters["realtime_share_%"] = audio > 0.0 ? 100.0 * cpu / audio : 0.0;
    state.counters["sdl_allocs/iter"] = benchmark::Counter(static_cast<double>(meter.sdlCount()),
                                                           benchmark::Counter::kAvgIterations);
    state.counters["voices"] = kVoices;
    for (Qd::OsAudioVoice* v : voices)
        v->destroy();
}
BENCHMARK(BM_MixVoices)->Unit(benchmark::kMicrosecond);

// One bumper hit per iteration, then the blocks mixed until the next, with
// the player's update after each as the game's frame runs it. Every third
// hit is stopped after its first block, as a sound cut short is.
void BM_BumperHits(benchmark::State& state) {
    constexpr int kBlocksPerHit = 4; // about 85 ms: four or five hits sound at once
    constexpr float kBlockSeconds = static_cast<float>(kBlock) / kRate;
    if (!kvtest::sdlAllocationsCounted()) {
        state.SkipWithError("SDL's allocator could not be counted");
        return;
    }
    auto engine = Qd::osCreateMixerEngine(2, kRate);
    Qd::OsAudioMixerEngine* mixer = engine.get();
    sndInit(std::move(engine));
    Qd::qdDefaultFileSystem->setStreamSlots(8);
    const std::string pkg = std::string(KV_BINARY_DIR) + "/data_steam/sfx.qdp|";
    sndRegisterPackage(pkg);
    const Qd::s32 bumper = sndFindOrLoadSample(true, -1, "demo_bumper");
    if (bumper < 0 || !sndSampleReady(bumper)) {
        sndShutdown();
        state.SkipWithError("the demo's sounds (data_steam/sfx.qdp) are not built");
        return;
    }
    std::vector<float> out(static_cast<size_t>(kBlock) * 2);
    std::uint64_t hits = 0, started = 0;
    auto hit = [&] {
        SoundInstanceRef r = sndPlayCategory0(bumper, 1.0f);
        started += r ? 1 : 0;
        for (int b = 0; b < kBlocksPerHit; ++b) {
            mixer->mix(out.data(), kBlock);
            if (b == 0 && hits % 3 == 2)
                sndStopInstance(r);
            sndUpdate(kBlockSeconds);
        }
        ++hits;
        benchmark::DoNotOptimize(out.data());
    };
    // Until the voices have met the formats and the streams their sizes.
    for (int i = 0; i < 64; ++i)
        hit();
    started = 0;
    kvbench::AllocMeter meter;
    std::uint64_t ownInHits = 0;
    for (auto _ : state) {
        const std::uint64_t before = meter.count();
        hit();
        ownInHits += meter.count() - before;
    }
    const std::uint64_t sdl = meter.sdlCount();
    if (started != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("a bumper hit found no free sound record");
    state.counters["allocs/hit"] = benchmark::Counter(static_cast<double>(ownInHits), benchmark::Counter::kAvgIterations);
    state.counters["sdl_allocs/hit"] = benchmark::Counter(static_cast<double>(sdl), benchmark::Counter::kAvgIterations);
    state.counters["voices"] = mixer->voiceCount();
    sndShutdown();
}
BENCHMARK(BM_BumperHits)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return kvbench::runChecked(argc, argv);
}
