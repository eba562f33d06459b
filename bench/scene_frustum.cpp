// links: kv_scene
// Frustum culling of 10,000 bounding spheres per frame: the frustum's own
// view-space test, and the perspective camera's world-sphere test that first
// carries each centre into view space. "per_test" is the time of one sphere.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/checked_run.h"
#include "engine/scene/camera.h"
#include "engine/scene/scene_startup.h"

namespace {

constexpr int kSpheres = 10000;

struct Sphere {
    Qd::Point3_float centre;
    float radius;
};

std::vector<Sphere> makeSpheres()
{
    // A fixed spread around the view volume: inside, outside and straddling.
    std::vector<Sphere> spheres;
    spheres.reserve(kSpheres);
    Qd::u32 state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < kSpheres; ++i)
        spheres.push_back({{next() * 200 - 100, next() * 200 - 100, -next() * 120 + 10}, next() * 5});
    return spheres;
}

void perTest(benchmark::State& state)
{
    state.counters["per_test"] =
        benchmark::Counter(kSpheres, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FrustumClassifySpheres(benchmark::State& state)
{
    Qd::Fp::PerspectiveFrustum f;
    f.set(1.2f, 1.5f, 1.0f, 100.0f);
    const std::vector<Sphere> spheres = makeSpheres();
    for (auto _ : state) {
        int inside = 0;
        for (const Sphere& s : spheres)
            inside += f.classifySphere(s.centre, s.radius);
        benchmark::DoNotOptimize(inside);
    }
    perTest(state);
}
BENCHMARK(BM_FrustumClassifySpheres);

void BM_CameraClassifyWorldSpheres(benchmark::State& state)
{
    Qd::qdSceneEngineStart();
    Qd::Fp::PerspectiveCamera camera;
    camera.setProjection(1.2f, 1.5f, 1.0f, 100.0f);
    Qd::Matrix_float place;
    place.makeRotationY(0.3f);
    place.m[3][0] = 5.0f;
    place.m[3][2] = 10.0f;
    camera.setLocalMatrix(place);
    const std::vector<Sphere> spheres = makeSpheres();
    for (auto _ : state) {
        int inside = 0;
        for (const Sphere& s : spheres)
            inside += camera.classifyWorldSphere(s.centre, s.radius);
        benchmark::DoNotOptimize(inside);
    }
    perTest(state);
}
BENCHMARK(BM_CameraClassifyWorldSpheres);

} // namespace

KV_BENCHMARK_MAIN()
