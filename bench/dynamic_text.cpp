// The per-frame path of a rewritten text mesh on the GL backend: each frame
// moves the dynamic renderable's ring on, writes 1,000 glyph quads (4,000
// vertices of position and texture coordinate, 6,000 16-bit indices) into
// the new copy and draws the copy written the frame before. The headline is
// the calling thread's CPU time per frame; also heap allocations per frame
// (the path allocates nothing) and GL calls per frame.
#include "app/application.h"
#include "app/render_gl.h"
#include "bench/alloc_counter.h"
#include "bench/checked_run.h"
#include "bench/cpu_time.h"
#include "engine/render/render_context.h"
#include "engine/scene/model/dynamic_renderable.h"
#include "os/gpu/gpu_gl.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kGlyphs = 1000;

void writeGlyphs(float* v, Qd::u16* idx, int frame)
{
    const float shift = float(frame % 8) * 0.001f;
    for (int g = 0; g < kGlyphs; ++g) {
        const float x = float(g % 50) * 0.04f - 1.0f + shift;
        const float y = float(g / 50) * 0.09f - 0.9f;
        const float corners[4][2] = {{0, 0}, {0.03f, 0}, {0.03f, 0.08f}, {0, 0.08f}};
        for (int c = 0; c < 4; ++c) {
            float* p = v + (g * 4 + c) * 5;
            p[0] = x + corners[c][0];
            p[1] = y + corners[c][1];
            p[2] = 0.5f;
            p[3] = corners[c][0] * 33.0f;
            p[4] = corners[c][1] * 12.5f;
        }
        const Qd::u16 b = Qd::u16(g * 4);
        const Qd::u16 quad[6] = {b, Qd::u16(b + 1), Qd::u16(b + 2), b, Qd::u16(b + 2), Qd::u16(b + 3)};
        std::memcpy(idx + g * 6, quad, sizeof quad);
    }
}

void BM_DynamicTextFrame(benchmark::State& state)
{
    using namespace Qd;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The frame measured is the scene's alone: no mouse cursor over it.
    appGlobals().cursorHideCount = 1;
    GlRenderer renderer;
    if (!renderer.create(320, 240, 0) || !renderer.hasGl()) {
        state.SkipWithError("no OpenGL device could be made here");
        return;
    }
    RenderDevice& device = *renderer.device();
    {
        RenderContext context(device);
        SimpleDynamicRenderable text;
        text.addVertexElement(0xA8804A, 1);
        text.addVertexElement(0xB08049, 6);
        text.addStream();
        text.vertexCount = kGlyphs * 4;
        text.indexKind = 1;
        text.indexCount = kGlyphs * 6;
        text.drawPrevious = 1;
        text.createDeviceObjects(device, false);
        Fp::RenderTransforms transforms;
        int frameNumber = 0;
        bool written = true;
        const auto frame = [&] {
            text.advanceRing();
            auto* v = static_cast<float*>(text.lockVertices(device));
            auto* idx = static_cast<u16*>(text.lockIndices(device));
            written = written && v && idx;
            if (v && idx)
                writeGlyphs(v, idx, frameNumber++);
            text.unlockIndices(device);
            text.unlockVertices(device);
            text.setBatch(3, 0, text.indexCount);
            renderer.beginScene();
            renderer.clear();
            text.draw(context, nullptr, transforms, 0);
            renderer.endScene();
            renderer.present();
        };
        for (int i = 0; i < 3; ++i)
            frame(); // every ring copy written once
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
        if (!written)
            state.SkipWithError("a ring copy could not be locked");
        const double frames = double(state.iterations());
        state.counters["cpu_us/frame"] = cpu * 1e6 / frames;
        state.counters["gl_calls/frame"] = double(calls) / frames;
        state.SetItemsProcessed(state.iterations() * kGlyphs);
        renderer.unbindAll();
        text.releaseDeviceObjects(device);
    }
    renderer.destroy();
}

} // namespace

BENCHMARK(BM_DynamicTextFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

KV_BENCHMARK_MAIN()
