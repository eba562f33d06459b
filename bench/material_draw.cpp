// Effect-material draw cost on the GL backend: 1,000 quad meshes sharing 20
// lit, textured materials compiled from their effect source, drawn the way
// the render list batches them (one beginPass per material, then the
// per-object parameters and the draw of each of its meshes). The headline is
// the calling thread's CPU time per draw; also draws per second of that CPU
// time, GL calls per draw over the whole frame (clear and present included)
// and heap allocations per frame.
#include "app/application.h"
#include "app/render_gl.h"
#include "bench/alloc_counter.h"
#include "bench/checked_run.h"
#include "bench/cpu_time.h"
#include "engine/scene/scene_types.h"
#include "os/gpu/gpu_gl.h"
#include "tests/material/lit_scene.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr int kMeshes = 1000;
constexpr int kMaterials = 20;

void BM_MaterialDraw(benchmark::State& state)
{
    using namespace Qd;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    static const bool types = (qdRegisterEffectMaterialType(), qdRegisterSceneTypes(), TypeInfo::buildTree(), true);
    (void)types;
    // The frame measured is the scene's alone: no mouse cursor over it.
    appGlobals().cursorHideCount = 1;
    GlRenderer renderer;
    if (!renderer.create(320, 240, 0) || !renderer.hasGl()) {
        state.SkipWithError("no OpenGL device could be made here");
        return;
    }
    RenderDevice& device = *renderer.device();
    RenderContext context(device);
    const u32 texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    std::string error;
    {
        LitScene::Scene scene;
        if (!scene.make(device, texels, kMaterials, 0.5f, 0.25f, error)) {
            state.SkipWithError(("the materials could not be made: " + error).c_str());
            return;
        }
        // One world matrix per mesh, spread over the screen at a tenth of its size.
        std::vector<Matrix_float> worlds(kMeshes);
        for (int i = 0; i < kMeshes; ++i) {
            worlds[size_t(i)].m[0][0] = worlds[size_t(i)].m[1][1] = 0.1f;
            worlds[size_t(i)].m[3][0] = float(i % 40) / 20.0f - 0.975f;
            worlds[size_t(i)].m[3][1] = float(i / 40) / 12.5f - 0.96f;
        }
        GpuDevice& d = *device.direct();
        const auto frame = [&] {
            renderer.beginScene();
            renderer.clear();
            d.setFvf(LitScene::Scene::kFvf);
            d.setStreamSource(0, scene.vertices.get(), 0, sizeof(LitScene::Vertex));
            d.setIndices(scene.indices.get());
            for (int m = 0; m < kMaterials; ++m) {
                EffectMaterial& material = *scene.list[size_t(m)];
                const s32 passes = material.passCount(0);
                for (s32 p = 0; p < passes; ++p) {
                    const PassDeviceRecord* r = material.beginPass(device, u32(p));
                    for (int i = m; i < kMeshes; i += kMaterials) {
                        const Matrix_float& w = worlds[size_t(i)];
                        material.setObjectParameters(context, *r, w, w, w, 0);
                        d.drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, 4, 0, 2);
                    }
                }
                material.endPasses(device, u32(passes));
            }
            renderer.endScene();
            renderer.present();
        };
        frame(); // the first frame builds the driver's programs
        u64 calls = 0;
        double cpu = 0;
        kvbench::AllocMeter meter;
        for (auto _ : state) {
            const u64 before = gpuGlCallCount();
            const double start = kvbench::threadCpuSeconds();
            frame();
            cpu += kvbench::threadCpuSeconds() - start;
            calls += gpuGlCallCount() - before;
        }
        meter.report(state);
        const double frames = double(state.iterations());
        state.counters["cpu_ns/draw"] = cpu * 1e9 / (frames * kMeshes);
        state.counters["draws/cpu_s"] = frames * kMeshes / cpu;
        state.counters["gl_calls/draw"] = double(calls) / (frames * kMeshes);
        state.SetItemsProcessed(state.iterations() * kMeshes);
        renderer.unbindAll();
    }
    renderer.destroy();
}

} // namespace

BENCHMARK(BM_MaterialDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

KV_BENCHMARK_MAIN()
