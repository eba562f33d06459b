// links: kv_model
// Render-list collection and draw of the demo table's models per frame on
// the recording device: the table model the build writes (the playfield,
// two flippers, three bumpers, two slingshot caps, eleven posts, three
// ramps, the spinner, the diverter and the display panel, placed copies
// sharing their meshes) and the ball, with device objects made once. Each frame empties the list,
// adds every model again and draws it. Reported: CPU time per frame, draw
// calls per frame and heap allocations per frame.
//
// Two devices: the recording device as the tests use it, whose text log
// allocates a string per call (so its frames allocate), and the same device
// with the log of the per-frame calls replaced by counters, which shows the
// list's own steady state.
#include "app/engine_start.h"
#include "bench/alloc_counter.h"
#include "bench/checked_run.h"
#include "engine/core/display.h"
#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_startup.h"
#include "engine/scene/transformable.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Qd;
using namespace Qd::Fp;

// The recording device with the per-frame calls counted instead of logged.
class CountingDevice : public GpuRecordingDevice {
public:
    using GpuRecordingDevice::GpuRecordingDevice;
    GpuResult setRenderState(u32, u32) override { return ++calls, GpuResult::Ok; }
    GpuResult setTransform(GpuTransform, const GpuMatrix&) override { return ++calls, GpuResult::Ok; }
    GpuResult setVertexDeclaration(GpuVertexDeclaration*) override { return ++calls, GpuResult::Ok; }
    GpuResult setStreamSource(u32, GpuVertexBuffer*, u32, u32) override { return ++calls, GpuResult::Ok; }
    GpuResult setIndices(GpuIndexBuffer*) override { return ++calls, GpuResult::Ok; }
    GpuResult drawIndexedPrimitive(GpuPrimitive, s32, u32, u32, u32, u32) override { return ++draws, GpuResult::Ok; }
    GpuResult drawPrimitive(GpuPrimitive, u32, u32) override { return ++draws, GpuResult::Ok; }
    // The materials' calls.
    GpuResult setSamplerState(u32, u32, u32) override { return ++calls, GpuResult::Ok; }
    GpuResult setTextureStageState(u32, u32, u32) override { return ++calls, GpuResult::Ok; }
    GpuResult setTexture(u32, GpuTexture*) override { return ++calls, GpuResult::Ok; }
    GpuResult setVertexShader(GpuVertexShader*) override { return ++calls, GpuResult::Ok; }
    GpuResult setPixelShader(GpuPixelShader*) override { return ++calls, GpuResult::Ok; }
    GpuResult setVertexShaderConstants(u32, const float*, u32) override { return ++calls, GpuResult::Ok; }
    GpuResult setPixelShaderConstants(u32, const float*, u32) override { return ++calls, GpuResult::Ok; }
    long calls = 0, draws = 0;
};

class CountingSystem : public GpuRecordingSystem {
public:
    GpuResult createDevice(u32, bool hardware, const GpuPresentParameters& params, std::unique_ptr<GpuDevice>& out) override
    {
        GpuCaps caps = config().caps;
        caps.hardwareVertexProcessing = hardware;
        auto d = std::make_unique<CountingDevice>(caps, params);
        last = d.get();
        out = std::move(d);
        return GpuResult::Ok;
    }
    CountingDevice* last = nullptr;
};

struct Table {
    std::vector<std::unique_ptr<Model>> models;

    bool load()
    {
        // The game's own scene start: the ball model carries an effect
        // emitter, whose types only it attaches.
        static const bool started = (qdEngineSceneStart(), true);
        (void)started;
        // The table model carries every element at its place; the ball
        // rests at the foot of the plunger lane.
        for (const char* name : {"table", "ball"}) {
            // Appended in place: gcc 12 warns falsely on the chained temporaries.
            std::string path = KV_BINARY_DIR "/data_steam/tables/demo/models/";
            path += name;
            path += ".qdm";
            std::ifstream f(path, std::ios::binary);
            const std::vector<u8> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            auto m = std::make_unique<Model>(PureString(name, static_cast<s32>(std::strlen(name))));
            MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
            m->loadFromStream(PureString(path.data(), static_cast<s32>(path.size())), in, nullptr);
            if (!m->lastError().empty() || m->root == nullptr) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), m->lastError().c_str());
                return false;
            }
            models.push_back(std::move(m));
        }
        auto* ball = static_cast<Transformable*>(models.back()->root);
        Matrix_float local = ball->ownLocalMatrix;
        local.m[3][0] = 0.24f;
        local.m[3][2] = 0.40f;
        ball->setLocalMatrix(local);
        return true;
    }
};

void run(benchmark::State& state, CountingSystem& system)
{
    Table table;
    if (!table.load()) {
        state.SkipWithError("the demo models are missing (build demo_models)");
        return;
    }
    Display display{std::make_unique<OsHeadlessWindow>(640, 360)};
    RenderDevice device{system, display, RenderDeviceSettings{}};
    RenderContext context{device};
    Matrix_float camera = Matrix_float::identity();
    camera.m[3][1] = 1.2f; // above the table, looking down -z
    camera.m[3][2] = 1.0f;
    context.setCamera(camera, Matrix_float::identity());
    for (auto& m : table.models)
        m->createDeviceObjects(device, false);
    RenderList list;
    auto frame = [&] {
        list.clear();
        for (auto& m : table.models)
            list.addModel(*m);
        list.draw(context, DrawOptions{});
    };
    for (int i = 0; i < 3; ++i)
        frame(); // the arrays reach their steady size
    const long drawsBefore = system.last->draws;
    kvbench::AllocMeter meter;
    for (auto _ : state) {
        frame();
        benchmark::ClobberMemory();
    }
    meter.report(state);
    state.counters["draws/frame"] =
        benchmark::Counter(static_cast<double>(system.last->draws - drawsBefore) / static_cast<double>(state.iterations()));
    state.counters["batches/frame"] = list.lastBatchCount();
    state.counters["entries"] = list.entryCount();
    for (auto& m : table.models)
        m->releaseDeviceObjects(device);
}

void BM_RenderListDemoTable_CountingDevice(benchmark::State& state)
{
    CountingSystem system;
    run(state, system);
}

void BM_RenderListDemoTable_RecordingLog(benchmark::State& state)
{
    GpuRecordingSystem system;
    Table table;
    if (!table.load()) {
        state.SkipWithError("the demo models are missing (build demo_models)");
        return;
    }
    Display display{std::make_unique<OsHeadlessWindow>(640, 360)};
    RenderDevice device{system, display, RenderDeviceSettings{}};
    RenderContext context{device};
    for (auto& m : table.models)
        m->createDeviceObjects(device, false);
    RenderList list;
    long draws = 0;
    kvbench::AllocMeter meter;
    for (auto _ : state) {
        list.clear();
        for (auto& m : table.models)
            list.addModel(*m);
        list.draw(context, DrawOptions{});
        draws += static_cast<long>(system.lastDevice()->count("drawIndexedPrimitive"));
        system.lastDevice()->clearLog();
    }
    meter.report(state);
    state.counters["draws/frame"] = static_cast<double>(draws) / static_cast<double>(state.iterations());
    for (auto& m : table.models)
        m->releaseDeviceObjects(device);
}

} // namespace

BENCHMARK(BM_RenderListDemoTable_CountingDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderListDemoTable_RecordingLog)->Unit(benchmark::kMicrosecond);
KV_BENCHMARK_MAIN()
