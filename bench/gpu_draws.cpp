// Draw-call cost through the render device on the GL backend. The headline
// is the CPU time of the calling thread per draw (on a software rasteriser
// the wall time is mostly the rasteriser's own threads): a frame of 10,000
// indexed draws of one quad, either after the same render states set
// through the device's state caches (only the first frame's sets reach the
// device), or with cull mode, blending and texture changed on every draw.
// Also reported: GL calls per draw, counted in the GL backend over the whole
// frame (clear and present included), and heap allocations per frame.
#include "bench/checked_run.h"
#include "app/application.h"
#include "app/render_gl.h"
#include "bench/alloc_counter.h"
#include "bench/cpu_time.h"
#include "engine/render/render_device.h"
#include "os/gpu/gpu_gl.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int kDrawsPerFrame = 10000;

struct Vertex {
    float x, y, z;
    Qd::u32 colour;
    float u, v;
};

template <class Buffer>
bool fill(Buffer& b, const void* data, Qd::u32 bytes)
{
    void* bits = nullptr;
    if (b.lock(0, 0, bits, 0) != Qd::GpuResult::Ok || !bits)
        return false;
    std::memcpy(bits, data, bytes);
    return b.unlock() == Qd::GpuResult::Ok;
}

enum class Pattern { SameStates, ChangingStates };

void drawFrames(benchmark::State& state, Pattern pattern)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The frame measured is the scene's alone: no mouse cursor over it.
    Qd::appGlobals().cursorHideCount = 1;
    Qd::GlRenderer renderer;
    if (!renderer.create(320, 240, 0) || !renderer.hasGl()) {
        std::string why = renderer.failureReason();
        state.SkipWithError(("no OpenGL device could be made here" + (why.empty() ? "" : ": " + why)).c_str());
        return;
    }
    Qd::RenderDevice& rd = *renderer.device();
    Qd::GpuDevice& d = *rd.direct();

    const Qd::u32 fvf = Qd::kGpuFvfXyz | Qd::kGpuFvfDiffuse | Qd::kGpuFvfTex1;
    const Vertex quad[4] = {{-0.1f, -0.1f, 0.5f, 0xFFFF8000u, 0, 1},
                            {0.1f, -0.1f, 0.5f, 0xFF00FF00u, 1, 1},
                            {-0.1f, 0.1f, 0.5f, 0xFF0080FFu, 0, 0},
                            {0.1f, 0.1f, 0.5f, 0xFFFFFFFFu, 1, 0}};
    const Qd::u16 indices[6] = {0, 1, 2, 3, 2, 1};
    std::unique_ptr<Qd::GpuVertexBuffer> vb;
    std::unique_ptr<Qd::GpuIndexBuffer> ib;
    std::unique_ptr<Qd::GpuTexture> textures[2];
    bool made = d.createVertexBuffer(sizeof quad, 0, fvf, Qd::GpuPool::Managed, vb) == Qd::GpuResult::Ok &&
                d.createIndexBuffer(sizeof indices, 0, Qd::GpuFormat::Index16, Qd::GpuPool::Managed, ib) ==
                    Qd::GpuResult::Ok &&
                fill(*vb, quad, sizeof quad) && fill(*ib, indices, sizeof indices);
    for (int t = 0; t < 2 && made; ++t) {
        made = d.createTexture(16, 16, 1, 0, Qd::GpuFormat::A8R8G8B8, Qd::GpuPool::Managed, textures[t]) ==
               Qd::GpuResult::Ok;
        Qd::GpuLockedRect r;
        if (made && textures[t]->lockRect(0, r, 0) == Qd::GpuResult::Ok) {
            for (int i = 0; i < 16 * 16; ++i)
                static_cast<Qd::u32*>(r.bits)[i] = t ? 0xFF808080u : 0xFFFFFFFFu;
            textures[t]->unlockRect(0);
        }
    }
    if (!made) {
        state.SkipWithError("the mesh buffers or textures could not be made");
        return;
    }
    const Qd::GpuMatrix identity;
    d.setTransform(Qd::GpuTransform::World, identity);
    d.setTransform(Qd::GpuTransform::View, identity);
    d.setTransform(Qd::GpuTransform::Projection, identity);

    Qd::s64 failed = 0;
    const auto frame = [&] {
        renderer.beginScene();
        renderer.clear();
        d.setFvf(fvf);
        d.setStreamSource(0, vb.get(), 0, sizeof(Vertex));
        d.setIndices(ib.get());
        rd.setRenderState(Qd::GpuRs::SrcBlend, Qd::GpuBlend::SrcAlpha);
        rd.setRenderState(Qd::GpuRs::DestBlend, Qd::GpuBlend::InvSrcAlpha);
        for (int i = 0; i < kDrawsPerFrame; ++i) {
            const bool odd = pattern == Pattern::ChangingStates && (i & 1);
            rd.setRenderState(Qd::GpuRs::Lighting, 0);
            rd.setRenderState(Qd::GpuRs::CullMode, odd ? Qd::GpuCull::Ccw : Qd::GpuCull::None);
            rd.setRenderState(Qd::GpuRs::ZEnable, 1);
            rd.setRenderState(Qd::GpuRs::ZFunc, Qd::GpuCmp::LessEqual);
            rd.setRenderState(Qd::GpuRs::AlphaBlendEnable, odd ? 1 : 0);
            d.setTexture(0, textures[odd ? 1 : 0].get());
            if (d.drawIndexedPrimitive(Qd::GpuPrimitive::TriangleList, 0, 0, 4, 0, 2) != Qd::GpuResult::Ok)
                ++failed;
        }
        renderer.endScene();
        renderer.present();
    };
    // The first frame builds the programs (the device's and the driver's).
    frame();
    Qd::u64 calls = 0;
    double cpu = 0;
    kvbench::AllocMeter meter;
    for (auto _ : state) {
        const Qd::u64 before = Qd::gpuGlCallCount();
        const double start = kvbench::threadCpuSeconds();
        frame();
        cpu += kvbench::threadCpuSeconds() - start;
        calls += Qd::gpuGlCallCount() - before;
    }
    meter.report(state);
    d.setTexture(0, nullptr);
    renderer.unbindAll();
    if (failed) {
        state.SkipWithError("draws failed on this device");
        return;
    }
    const double frames = double(state.iterations());
    state.counters["cpu_ns/draw"] = cpu * 1e9 / (frames * kDrawsPerFrame);
    state.counters["gl_calls/draw"] = double(calls) / (frames * kDrawsPerFrame);
    state.counters["gl_calls/frame"] = double(calls) / frames;
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
    vb.reset();
    ib.reset();
    textures[0].reset();
    textures[1].reset();
    renderer.destroy();
}

void BM_GpuStateCachedDraws(benchmark::State& state) { drawFrames(state, Pattern::SameStates); }
void BM_GpuCullBlendTextureChangeEveryDraw(benchmark::State& state) { drawFrames(state, Pattern::ChangingStates); }

// The game's empty frame at 1280 x 720: scene, clear of colour and depth,
// present (the blit to the window and the buffer swap). The paced loop
// needs it well under 1/240 s.
void BM_GpuEmptyFrame720p(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The frame measured is the scene's alone: no mouse cursor over it.
    Qd::appGlobals().cursorHideCount = 1;
    Qd::GlRenderer renderer;
    if (!renderer.create(1280, 720, 0) || !renderer.hasGl()) {
        state.SkipWithError("no OpenGL device could be made here");
        return;
    }
    for (auto _ : state) {
        renderer.beginScene();
        renderer.clear();
        renderer.endScene();
        renderer.present();
        renderer.unbindAll();
    }
    Qd::u8 rgba[4] = {};
    if (!renderer.readPixel(0, 0, rgba))
        state.SkipWithError("the back buffer could not be read back");
    renderer.destroy();
}

} // namespace

BENCHMARK(BM_GpuEmptyFrame720p)->Unit(benchmark::kMillisecond)->UseRealTime();
// CPU time (the calling thread's) is the headline of the draw cases.
BENCHMARK(BM_GpuStateCachedDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpuCullBlendTextureChangeEveryDraw)->Unit(benchmark::kMillisecond);
KV_BENCHMARK_MAIN();
