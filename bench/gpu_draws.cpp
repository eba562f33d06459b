// Draw-call rate through the render device on the GL backend: a frame of
// 10,000 indexed draws of one quad, each after the same render states set
// through the device's state caches (so only the first frame's sets reach the
// device). Reports the frame time and the GL calls per draw, counted in the
// GL backend over the whole frame (clear and present included).
#include "app/render_gl.h"
#include "engine/render/render_device.h"
#include "os/gpu/gpu_gl.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kDrawsPerFrame = 10000;

struct Vertex {
    float x, y, z;
    Qd::u32 colour;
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

void BM_GpuStateCachedDraws(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Qd::GlRenderer renderer;
    if (!renderer.create(320, 240, 0) || !renderer.hasGl()) {
        std::string why = renderer.failureReason();
        state.SkipWithError(("no OpenGL device could be made here" + (why.empty() ? "" : ": " + why)).c_str());
        return;
    }
    Qd::RenderDevice& rd = *renderer.device();
    Qd::GpuDevice& d = *rd.direct();

    const Qd::u32 fvf = Qd::kGpuFvfXyz | Qd::kGpuFvfDiffuse;
    const Vertex quad[4] = {{-0.1f, -0.1f, 0.5f, 0xFFFF8000u},
                            {0.1f, -0.1f, 0.5f, 0xFF00FF00u},
                            {-0.1f, 0.1f, 0.5f, 0xFF0080FFu},
                            {0.1f, 0.1f, 0.5f, 0xFFFFFFFFu}};
    const Qd::u16 indices[6] = {0, 1, 2, 3, 2, 1};
    std::unique_ptr<Qd::GpuVertexBuffer> vb;
    std::unique_ptr<Qd::GpuIndexBuffer> ib;
    if (d.createVertexBuffer(sizeof quad, 0, fvf, Qd::GpuPool::Managed, vb) != Qd::GpuResult::Ok ||
        d.createIndexBuffer(sizeof indices, 0, Qd::GpuFormat::Index16, Qd::GpuPool::Managed, ib) !=
            Qd::GpuResult::Ok ||
        !fill(*vb, quad, sizeof quad) || !fill(*ib, indices, sizeof indices)) {
        state.SkipWithError("the mesh buffers could not be made");
        return;
    }
    const Qd::GpuMatrix identity;
    d.setTransform(Qd::GpuTransform::World, identity);
    d.setTransform(Qd::GpuTransform::View, identity);
    d.setTransform(Qd::GpuTransform::Projection, identity);

    Qd::u64 calls = 0;
    Qd::s64 failed = 0;
    for (auto _ : state) {
        const Qd::u64 before = Qd::gpuGlCallCount();
        renderer.beginScene();
        renderer.clear();
        d.setFvf(fvf);
        d.setStreamSource(0, vb.get(), 0, sizeof(Vertex));
        d.setIndices(ib.get());
        for (int i = 0; i < kDrawsPerFrame; ++i) {
            rd.setRenderState(Qd::GpuRs::Lighting, 0);
            rd.setRenderState(Qd::GpuRs::CullMode, Qd::GpuCull::None);
            rd.setRenderState(Qd::GpuRs::ZEnable, 1);
            rd.setRenderState(Qd::GpuRs::ZFunc, Qd::GpuCmp::LessEqual);
            rd.setRenderState(Qd::GpuRs::AlphaBlendEnable, 0);
            if (d.drawIndexedPrimitive(Qd::GpuPrimitive::TriangleList, 0, 0, 4, 0, 2) != Qd::GpuResult::Ok)
                ++failed;
        }
        renderer.endScene();
        renderer.present();
        calls += Qd::gpuGlCallCount() - before;
    }
    renderer.unbindAll();
    if (failed) {
        state.SkipWithError("draws failed on this device");
        return;
    }
    const double frames = double(state.iterations());
    state.counters["gl_calls/draw"] = double(calls) / (frames * kDrawsPerFrame);
    state.counters["gl_calls/frame"] = double(calls) / frames;
    state.counters["draws/s"] = benchmark::Counter(frames * kDrawsPerFrame, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
    vb.reset();
    ib.reset();
    renderer.destroy();
}

// The game's empty frame at 1280 x 720: scene, clear of colour and depth,
// present (the blit to the window and the buffer swap). The paced loop
// needs it well under 1/240 s.
void BM_GpuEmptyFrame720p(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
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
BENCHMARK(BM_GpuStateCachedDraws)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
