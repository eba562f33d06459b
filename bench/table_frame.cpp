// links: kv_table_render
// The game's frame on the demo table at 1280 x 720 on the GL backend (Mesa
// llvmpipe under the offscreen driver): the table flow's play steps the
// scripted demo game (one 1/60 s update: four of the table's 1/240 s
// frames of logic and physics), the scene takes the nodes' places, and the
// table renderer draws the models, the lamps and the dot-matrix panel,
// then the frame is presented. Reported: frames per second of the whole
// frame (wall clock, the rasteriser included), the main thread's CPU
// milliseconds per frame split into logic, physics, scene update and draw,
// and heap allocations per frame once the lists have their size: operator
// new, and SDL's own allocator (the sound voices' streams, the window).
#include "app/demo_table_play.h"
#include "app/engine_start.h"
#include "bench/alloc_counter.h"
#include "bench/cpu_time.h"
#include "engine/core/display.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "logic/core/string_pool.h"
#include "logic/core/type_map.h"
#include "logic/program/program_types.h"
#include "os/audio/audio.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "table/render/table_renderer.h"
#include "table/sound/sound_player.h"

#include <SDL.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr int kWarmUpFrames = 1500;

using namespace Qd;

std::atomic<std::uint64_t> g_sdlAllocs{0};
void* SDLCALL countedMalloc(size_t n)
{
    g_sdlAllocs.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n);
}
void* SDLCALL countedCalloc(size_t n, size_t m)
{
    g_sdlAllocs.fetch_add(1, std::memory_order_relaxed);
    return std::calloc(n, m);
}
void* SDLCALL countedRealloc(void* p, size_t n)
{
    g_sdlAllocs.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(p, n);
}
void SDLCALL plainFree(void* p) { std::free(p); }
// Before SDL allocates anything.
const bool g_sdlHooked = SDL_SetMemoryFunctions(countedMalloc, countedCalloc, countedRealloc, plainFree) == 0;

constexpr s32 kWidth = 1280, kHeight = 720;
constexpr float kUpdate = 1.0f / 60.0f;

void startEngineParts()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    // The scene types as the game registers them (the ball model's sparks
    // need the effect types).
    qdEngineSceneStart();
    if (!qdEngineClock().started())
        qdClockStart();
    qdDefaultFileSystem->setStreamSlots(8);
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    GLStringPool::instance();
}

void BM_TableFrame1280x720(benchmark::State& state)
{
    if (!std::getenv("DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    OsWindowDesc desc;
    desc.title = "bench";
    desc.titleLength = 5;
    desc.clientWidth = kWidth;
    desc.clientHeight = kHeight;
    desc.openGl = true;
    auto window = osCreateWindow(desc);
    if (!window || !window->hasGlContext()) {
        state.SkipWithError("no OpenGL context here");
        return;
    }
    std::unique_ptr<GpuSystem> system = gpuCreateGlSystem();
    Display display{std::move(window)};
    RenderDevice device{*system, display, RenderDeviceSettings{}};
    if (!device.valid()) {
        state.SkipWithError("the GL 3.3 device could not be made");
        return;
    }
    RenderContext context{device};
    startEngineParts();
    // The game's own sound output; SDL's dummy driver where no device is named.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    sndInit(osCreateSdlAudioEngine());
    {
        std::ifstream f(KV_SOURCE_DIR "/data/tables/demo/input.txt");
        std::stringstream text;
        text << f.rdbuf();
        DemoTablePlay::Options o;
        o.table = KV_BINARY_DIR "/data_steam/tables/demo.qdp";
        o.models = KV_BINARY_DIR "/data_steam/tables/demo/models/";
        o.scripted = true;
        std::string error;
        if (!glParseTableRunScript(text.str(), o.script, error)) {
            state.SkipWithError(("the demo script: " + error).c_str());
            sndShutdown();
            return;
        }
        DemoTablePlay play(o);
        if (!play.load(error)) {
            state.SkipWithError(("the demo models (build demo_models): " + error).c_str());
            sndShutdown();
            return;
        }
        play.activate();
        if (!play.run()) {
            state.SkipWithError(("the demo table (build demo_table): " + play.openError()).c_str());
            sndShutdown();
            return;
        }
        TableRenderer renderer(*play.drawSource());
        renderer.createDeviceObjects(device);
        double logic = 0, physics = 0, scene = 0, draw = 0;
        auto frame = [&](bool measure) {
            const double t0 = kvbench::threadCpuSeconds();
            const double p0 = play.physicsCpuSeconds();
            play.step(kUpdate, 1.0f);
            play.logicFrame(kUpdate, true);
            // The game's frame updates the sound once.
            sndUpdate(kUpdate);
            const double t1 = kvbench::threadCpuSeconds();
            play.updateCamera(kUpdate);
            renderer.prepareModels();
            const double t2 = kvbench::threadCpuSeconds();
            context.beginScene();
            device.direct()->clear(kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil, 0xFF010000u, 1.0f, 0);
            renderer.renderScene(context, 0, float(kWidth) / float(kHeight), kWidth, kHeight);
            renderer.drawHud(context, 0, kWidth, kHeight);
            context.endScene();
            device.direct()->present();
            const double t3 = kvbench::threadCpuSeconds();
            if (measure) {
                const double ph = play.physicsCpuSeconds() - p0;
                physics += ph;
                logic += t1 - t0 - ph;
                scene += t2 - t1;
                draw += t3 - t2;
            }
        };
        // The first frames compile the materials' programs and size the lists;
        // the driver compiles a draw state when it first meets it, so the
        // warm-up runs past the first bumper hit's sparks and score text.
        for (int i = 0; i < kWarmUpFrames; ++i)
            frame(false);
        kvbench::AllocMeter meter;
        const std::uint64_t sdl0 = g_sdlAllocs.load();
        const auto wall0 = std::chrono::steady_clock::now();
        for (auto _ : state) {
            frame(true);
            benchmark::ClobberMemory();
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        meter.report(state);
        const double n = double(state.iterations());
        if (g_sdlHooked)
            state.counters["sdl_allocs/iter"] = double(g_sdlAllocs.load() - sdl0) / n;
        state.counters["fps"] = wall > 0 ? n / wall : 0.0;
        state.counters["logic_ms"] = 1e3 * logic / n;
        state.counters["physics_ms"] = 1e3 * physics / n;
        state.counters["scene_ms"] = 1e3 * scene / n;
        state.counters["draw_ms"] = 1e3 * draw / n;
        state.counters["cpu_ms"] = 1e3 * (logic + physics + scene + draw) / n;
        state.counters["models"] = renderer.lastDrawnModels();
        state.counters["lamps_lit"] = renderer.lastDrawnLamps();
        state.counters["table_frame"] = play.frame();
        renderer.releaseDeviceObjects();
        play.shutdown();
    }
    sndShutdown();
}

} // namespace

BENCHMARK(BM_TableFrame1280x720)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK_MAIN();
