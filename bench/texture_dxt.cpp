// links: squish gomp
// DXT1 and DXT5 compression and decompression of one 1024 x 1024 image,
// ours beside the DXT library's (its default cluster fit, as a tool would
// call it), in the same run. MB/s count the image's RGBA bytes. The library
// spreads an image over OpenMP threads; it runs on one thread here so that
// CPU time compares like with like.
#include "bench/checked_run.h"
#include "engine/render/dxt.h"
#include "engine/render/texture.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Qd;

extern "C" void omp_set_num_threads(int);

namespace {

constexpr s32 kSide = 1024;
constexpr int64_t kImageBytes = int64_t(kSide) * kSide * 4;

// Playfield-like art: smooth gradients, soft discs, fine noise, an alpha ramp.
const std::vector<u8>& image()
{
    static const std::vector<u8> rgba = [] {
        std::vector<u8> v(static_cast<size_t>(kImageBytes));
        u32 seed = 7;
        for (s32 y = 0; y < kSide; ++y)
            for (s32 x = 0; x < kSide; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const float n = float(seed >> 24) / 255.f * 12.f;
                const float d = std::hypot(float(x % 256) - 128.f, float(y % 256) - 128.f);
                const float disc = d < 90.f ? 1.f : 0.f;
                u8* p = v.data() + 4 * (size_t(y) * kSide + size_t(x));
                p[0] = u8(std::min(255.f, 30.f + 180.f * disc + n));
                p[1] = u8(std::min(255.f, 40.f + float(y) / 6.f + n));
                p[2] = u8(std::min(255.f, 120.f + float(x) / 12.f - 60.f * disc + n));
                p[3] = u8(d < 100.f ? 255 : std::max(0.f, 255.f - (d - 100.f) * 4.f));
            }
        return v;
    }();
    return rgba;
}

void fillSource(PlaneTexture& t, bool alpha)
{
    t.allocate(kSide, kSide, 1, alpha ? PIXELFORMAT_R8G8B8A8 : PIXELFORMAT_R8G8B8);
    const std::vector<u8>& src = image();
    for (size_t i = 0; i < size_t(kSide) * kSide; ++i)
        std::memcpy(t.pixels + i * (alpha ? 4 : 3), src.data() + 4 * i, alpha ? 4 : 3);
}

void compressOurs(benchmark::State& state, bool alpha)
{
    qdEnsureDxtTables();
    for (auto _ : state) {
        state.PauseTiming();
        PlaneTexture t;
        fillSource(t, alpha);
        state.ResumeTiming();
        t.compress();
        benchmark::DoNotOptimize(t.pixels);
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}

void compressLibrary(benchmark::State& state, int flags)
{
    std::vector<u8> blocks(size_t(squish::GetStorageRequirements(kSide, kSide, flags)));
    for (auto _ : state) {
        squish::CompressImage(image().data(), kSide, kSide, blocks.data(), flags);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}

const std::vector<u8>& blocks(int flags)
{
    static std::vector<u8> dxt1, dxt5;
    std::vector<u8>& b = flags == squish::kDxt1 ? dxt1 : dxt5;
    if (b.empty()) {
        b.resize(size_t(squish::GetStorageRequirements(kSide, kSide, flags)));
        squish::CompressImage(image().data(), kSide, kSide, b.data(), flags);
    }
    return b;
}

void decompressOurs(benchmark::State& state, int flags)
{
    const std::vector<u8>& b = blocks(flags);
    std::vector<u8> out(static_cast<size_t>(kImageBytes));
    for (auto _ : state) {
        if (flags == squish::kDxt1)
            qdDecodeDxt1Level(out.data(), b.data(), kSide, kSide);
        else
            qdDecodeDxt5Level(out.data(), b.data(), kSide, kSide);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}

void decompressLibrary(benchmark::State& state, int flags)
{
    const std::vector<u8>& b = blocks(flags);
    std::vector<u8> out(static_cast<size_t>(kImageBytes));
    for (auto _ : state) {
        squish::DecompressImage(out.data(), kSide, kSide, b.data(), flags);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}

} // namespace

BENCHMARK_CAPTURE(compressOurs, dxt1_ours, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressLibrary, dxt1_library, squish::kDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressOurs, dxt5_ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressLibrary, dxt5_library, squish::kDxt5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressOurs, dxt1_ours, squish::kDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressLibrary, dxt1_library, squish::kDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressOurs, dxt5_ours, squish::kDxt5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressLibrary, dxt5_library, squish::kDxt5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    omp_set_num_threads(1);
    return kvbench::runChecked(argc, argv);
}
