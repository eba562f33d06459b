// links: kv_table_render
// The game's frame on the demo table on the GL backend (Mesa llvmpipe under
// the offscreen driver where there is no display), beside the limit of the
// rasteriser for the same fill. The table flow's play steps the scripted
// demo game (one 1/60 s update: four of the table's 1/240 s frames of logic
// and physics), the scene takes the nodes' places, and the table renderer
// draws the models, the lamps and the dot-matrix panel, then the frame is
// presented.
//
// The peer is a minimal GL program of ours in a window and context of its
// own: it draws the fragments the game's frames drew (the mix's below: the
// measured frames run as in the game, with no occlusion query, which slows
// the rasteriser on every fragment) as full-screen quads, textured from a 512 x 128
// A8R8G8B8 texture like the dot-matrix displays, alpha-blended, depth-tested
// with depth writes, into a render target of the screen's size that is
// blitted to the window, as the game's back buffer is. It runs twice: as
// one quad a layer (the fill alone), and with each layer cut into a
// grid of cells so that a frame holds as many triangles as the game's did
// (the fill and the triangles the table needs; the rasteriser's cost per
// triangle weighs as much as its fill here).
//
// The game-mix peer draws what the game's own frames drew, measured at
// start-up from 20 of its frames through the GL backend's draw probe
// (frame_mix.h): for each class of draws (target, blending, depth writes,
// the textures its program samples, by size, internal format and
// filtering) the fragments that passed, those rasterised behind what the
// depth buffer held, and its triangles, with the pixels the opaque draws
// left written, so that as many opaque fragments are covered again. Its
// rate is given with the classes' triangles (mix_fps, ratio_mix) and as the
// fill alone (mix_fill_fps, ratio_mix_fill); the mix itself goes to the
// error stream once per size. The measured frames run in blocks of 50, each
// followed by 50 of each peer's, so that a
// shared machine's changing load falls on all alike.
//
//   bench_table_frame [--size=WxH[,WxH...]] [--frames=N] [--warmup=N] [benchmark flags]
//
// Defaults: 1280x720,1920x1080, 600 measured frames after 1500 warm-up
// frames. Reported per size: frames per second of the whole frame (wall
// clock, the rasteriser included), the peers' (peer_fps, peer_tris_fps,
// mix_fps, mix_fill_fps) and the ratios to each (ratio, ratio_tris,
// ratio_mix, ratio_mix_fill); the mix's fragments, its opaque share, its
// covered and its rejected fragments as shares of those passed, and its
// triangles (mix_fragments, mix_opaque, mix_hidden, mix_rejected,
// mix_tris); the main
// thread's CPU milliseconds per frame split into logic, physics, scene
// update and draw; per frame the draw calls, triangles, blended triangles,
// texture uploads and GL calls of the game, the mix's fragments, and heap
// allocations in operator new and in SDL's own allocator (the sound
// voices' streams, the window).
#include "bench/checked_run.h"
#include "app/table_game_host.h"
#include "app/engine_start.h"
#include "bench/alloc_counter.h"
#include "bench/cpu_time.h"
#include "bench/frame_mix.h"
#include "bench/gl_peer.h"
#include "engine/core/display.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "logic/core/string_pool.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "os/audio/audio.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "table/render/table_renderer.h"
#include "table/sound/sound_player.h"

#include <GL/glcorearb.h>
#include <SDL.h>
#include <atomic>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Qd;
using kvbench::Peer;
using kvbench::PeerGl;


constexpr float kUpdate = 1.0f / 60.0f;
// The frames after the warm-up whose draws give the game's fragment mix.
constexpr int kMixFrames = 20;

// The mix once per size, to the error stream: a line per class of draws.
void printMix(const kvbench::FrameMix& mix, int width, int height)
{
    std::fprintf(stderr, "bench_table_frame %dx%d: the game's mix a frame: %.0f fragments passed (%.1f %% opaque), "
                         "%.0f of them covered later, %.0f rasterised behind, %.0f triangles\n",
                 width, height, mix.passed(), mix.passed() > 0 ? 100.0 * (1.0 - mix.blendedPassed() / mix.passed()) : 0.0,
                 mix.hidden(), mix.rejected(), mix.triangles());
    for (size_t i = 0; i < mix.targets.size(); ++i) {
        const kvbench::MixTarget& t = mix.targets[i];
        std::fprintf(stderr, "  target %zu: %dx%d%s, %.0f pixels written%s\n", i, t.width, t.height,
                     t.backBuffer ? " (back buffer)" : "", mix.writtenIn(int(i)), t.marked ? "" : " (no stencil: estimated)");
    }
    for (const kvbench::MixClass& c : mix.classes) {
        std::fprintf(stderr, "  target %d %s%s%s draws %.1f passed %.0f behind %.0f tris %.0f textures", c.target,
                     c.blend ? "blend " : "opaque", c.depthTest ? "" : " no-depth", c.depthWrite ? " z-write" : "",
                     c.draws, c.passed, c.rejected, c.triangles);
        for (int t = 0; t < c.textures; ++t)
            std::fprintf(stderr, " %dx%d/0x%04x", c.texture[t].width, c.texture[t].height, c.texture[t].internalFormat);
        std::fprintf(stderr, "\n");
    }
}

struct Options {
    std::vector<std::pair<int, int>> sizes;
    int frames = 600;
    int warmUp = 1500;
};

// "WxH[,WxH...]": each within 64..8192.
bool parseSizes(const char* text, std::vector<std::pair<int, int>>& out)
{
    out.clear();
    std::string s(text);
    size_t at = 0;
    while (at <= s.size()) {
        const size_t comma = s.find(',', at);
        const std::string one = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        int w = 0, h = 0;
        char x = 0, extra = 0;
        if (std::sscanf(one.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || x != 'x' || w < 64 || h < 64 ||
            w > 8192 || h > 8192)
            return false;
        out.emplace_back(w, h);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return !out.empty();
}

bool parseCount(const char* text, int low, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > 1000000)
        return false;
    out = int(v);
    return true;
}

// Takes this program's own flags out of argv; false with a message on a bad one.
bool parseOptions(int& argc, char** argv, Options& o)
{
    o.sizes = {{1280, 720}, {1920, 1080}};
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool ok = true;
        if (std::strncmp(a, "--size=", 7) == 0)
            ok = parseSizes(a + 7, o.sizes);
        else if (std::strncmp(a, "--frames=", 9) == 0)
            ok = parseCount(a + 9, 1, o.frames);
        else if (std::strncmp(a, "--warmup=", 9) == 0)
            ok = parseCount(a + 9, 0, o.warmUp);
        else {
            argv[kept++] = argv[i];
            continue;
        }
        if (!ok) {
            std::fprintf(stderr, "bench_table_frame: bad option %s (--size=WxH[,WxH...] within 64..8192, "
                                 "--frames=N from 1, --warmup=N from 0)\n", a);
            return false;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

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


void BM_TableFrame(benchmark::State& state, int width, int height, int warmUp)
{
    if (!std::getenv("DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    OsWindowDesc desc;
    desc.title = "bench";
    desc.titleLength = 5;
    desc.clientWidth = width;
    desc.clientHeight = height;
    desc.openGl = true;
    auto window = osCreateWindow(desc);
    if (!window || !window->hasGlContext()) {
        state.SkipWithError("no OpenGL context here");
        return;
    }
    OsWindow& glWindow = *window;
    PeerGl peer;
    if (!peer.load(glWindow)) {
        state.SkipWithError("the GL entry points of the peer are missing");
        return;
    }
    // The peer's own window and context, made before the game's device.
    auto peerWindow = osCreateWindow(desc);
    if (!peerWindow || !peerWindow->hasGlContext()) {
        state.SkipWithError("no OpenGL context for the peer");
        return;
    }
    Peer limit(peer, *peerWindow, width, height);
    const bool peerMade = limit.make();
    if (!glWindow.makeGlCurrent()) {
        state.SkipWithError("the game's GL context could not be made current again");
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
    double fragmentsPerFrame = 0.0;
    double gameFps = 0.0, peerRate = 0.0, gridRate = 0.0, mixRate = 0.0, mixFillRate = 0.0;
    {
        std::ifstream f(KV_SOURCE_DIR "/data/tables/demo/input.txt");
        std::stringstream text;
        text << f.rdbuf();
        GameTablePlayOptions o;
        o.table = KV_BINARY_DIR "/data_steam/tables/demo.qdp";
        o.scripted = true;
        std::string error;
        if (!glParseTableScript(text.str(), o.script, error)) {
            state.SkipWithError(("the demo script: " + error).c_str());
            sndShutdown();
            return;
        }
        TablePlayer play(o, std::make_unique<GameTableHost>(o));
        if (!play.load(error)) {
            state.SkipWithError(("the demo models (build demo_models): " + error).c_str());
            sndShutdown();
            return;
        }
        play.activate();
        if (!play.session()) {
            state.SkipWithError(("the demo table (build demo_table): " + play.openError()).c_str());
            sndShutdown();
            return;
        }
        TableRenderer renderer(*play.drawSource());
        renderer.createDeviceObjects(device);
        double logic = 0, physics = 0, scene = 0, draw = 0;
        auto frame = [&](bool measure, kvbench::FrameMixProbe* probe = nullptr) {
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
            renderer.renderScene(context, 0, float(width) / float(height), width, height);
            renderer.drawHud(context, 0, width, height);
            context.endScene();
            if (probe)
                probe->endFrame();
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
        for (int i = 0; i < warmUp; ++i)
            frame(false);
        peer.Finish();
        // The game's fragment mix from its own frames, drawn by the mix peer.
        kvbench::FrameMix mix;
        {
            kvbench::FrameMixProbe probe(peer);
            for (int i = 0; i < kMixFrames; ++i) {
                probe.beginFrame();
                frame(false, &probe);
            }
            mix = probe.mix();
        }
        const bool mixMade = peerMade && limit.setMix(mix);
        if (!glWindow.makeGlCurrent()) {
            state.SkipWithError("the game's GL context could not be made current again");
            return;
        }
        // The probe's second sends and state: settled before the measured frames.
        for (int i = 0; i < 10; ++i)
            frame(false);
        printMix(mix, width, height);
        // Blocks of the game's frames, each followed by as many of the
        // peer's with the mix's fragments; both wall clocks run from the
        // first frame of a block to the last one finished, and the
        // allocations are counted over the game's frames only. The game's
        // frames run as in the game, with no occlusion query around them
        // (counting samples slows the rasteriser on every fragment, and no
        // peer counts).
        constexpr int kBlock = 50;
        const double mixPassed = mix.passed();
        peer.Finish();
        const GpuGlCounters gl0 = gpuGlCounters();
        std::uint64_t allocs = 0, allocBytes = 0, sdlAllocs = 0;
        std::uint64_t blockTriangles0 = gl0.triangles;
        double wall = 0.0, peerWall = 0.0, gridWall = 0.0, mixWall = 0.0, mixFillWall = 0.0;
        int q = 0, peerFrames = 0, gridFrames = 0, mixFrames = 0, mixFillFrames = 0, done = 0;
        auto endBlock = [&] {
            peer.Finish();
            // The game's mix first, with its triangles: like the game's
            // block it then starts right after the switch from the other
            // context, nearest in time to the block it is set against.
            const double m = mixMade ? limit.runMix(q, true) : -1.0;
            if (m >= 0.0) {
                mixWall += m;
                mixFrames += q;
            }
            const double t = limit.run(mixPassed, q);
            if (t >= 0.0) {
                peerWall += t;
                peerFrames += q;
            }
            // The same fragments again, over as many triangles as the
            // block's frames drew.
            const std::uint64_t triangles = gpuGlCounters().triangles - blockTriangles0;
            const double g = limit.run(mixPassed, q, double(triangles) / double(q));
            if (g >= 0.0) {
                gridWall += g;
                gridFrames += q;
            }
            // The game's mix as the fill alone.
            const double mf = mixMade ? limit.runMix(q, false) : -1.0;
            if (mf >= 0.0) {
                mixFillWall += mf;
                mixFillFrames += q;
            }
            // The game's context current and idle before its clock starts
            // again, as each limit's is before its own.
            glWindow.makeGlCurrent();
            peer.Finish();
            q = 0;
        };
        auto blockStart = std::chrono::steady_clock::now();
        kvbench::AllocMeter meter(kvtest::AllocThreads::All);
        for (auto _ : state) {
            frame(true);
            ++q;
            ++done;
            benchmark::ClobberMemory();
            if (q == kBlock || done == int(state.max_iterations)) {
                peer.Finish();
                wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - blockStart).count();
                allocs += meter.count();
                allocBytes += meter.bytes();
                sdlAllocs += meter.sdlCount();
                state.PauseTiming();
                endBlock();
                state.ResumeTiming();
                meter.restart();
                blockTriangles0 = gpuGlCounters().triangles;
                blockStart = std::chrono::steady_clock::now();
            }
        }
        const GpuGlCounters gl1 = gpuGlCounters();
        const double n = double(state.iterations());
        state.counters["allocs/iter"] = double(allocs) / n;
        state.counters["alloc_bytes/iter"] = double(allocBytes) / n;
        if (kvtest::sdlAllocationsCounted())
            state.counters["sdl_allocs/iter"] = double(sdlAllocs) / n;
        fragmentsPerFrame = mixPassed;
        gameFps = wall > 0 ? n / wall : 0.0;
        peerRate = peerWall > 0 ? double(peerFrames) / peerWall : 0.0;
        gridRate = gridWall > 0 ? double(gridFrames) / gridWall : 0.0;
        mixRate = mixWall > 0 ? double(mixFrames) / mixWall : 0.0;
        mixFillRate = mixFillWall > 0 ? double(mixFillFrames) / mixFillWall : 0.0;
        const double passed = mix.passed();
        state.counters["mix_fragments"] = passed;
        state.counters["mix_opaque"] = passed > 0 ? 1.0 - mix.blendedPassed() / passed : 0.0;
        state.counters["mix_hidden"] = passed > 0 ? mix.hidden() / passed : 0.0;
        state.counters["mix_rejected"] = passed > 0 ? mix.rejected() / passed : 0.0;
        state.counters["mix_tris"] = mix.triangles();
        state.counters["fps"] = gameFps;
        state.counters["logic_ms"] = 1e3 * logic / n;
        state.counters["physics_ms"] = 1e3 * physics / n;
        state.counters["scene_ms"] = 1e3 * scene / n;
        state.counters["draw_ms"] = 1e3 * draw / n;
        state.counters["cpu_ms"] = 1e3 * (logic + physics + scene + draw) / n;
        // Each counted call is one this thread made.
        state.counters["gl_calls"] = double(gl1.calls - gl0.calls) / n;
        state.counters["draws"] = double(gl1.draws - gl0.draws) / n;
        state.counters["triangles"] = double(gl1.triangles - gl0.triangles) / n;
        state.counters["blended_tris"] = double(gl1.blendedTriangles - gl0.blendedTriangles) / n;
        state.counters["uploads"] = double(gl1.uploads - gl0.uploads) / n;
        state.counters["fragments"] = fragmentsPerFrame;
        state.counters["models"] = renderer.lastDrawnModels();
        state.counters["lamps_lit"] = renderer.lastDrawnLamps();
        state.counters["table_frame"] = play.frame();
        renderer.releaseDeviceObjects();
        play.shutdown();
    }
    sndShutdown();
    state.counters["peer_fps"] = peerRate;
    state.counters["ratio"] = peerRate > 0 ? gameFps / peerRate : 0.0;
    state.counters["peer_tris_fps"] = gridRate;
    state.counters["ratio_tris"] = gridRate > 0 ? gameFps / gridRate : 0.0;
    state.counters["mix_fps"] = mixRate;
    state.counters["ratio_mix"] = mixRate > 0 ? gameFps / mixRate : 0.0;
    state.counters["mix_fill_fps"] = mixFillRate;
    state.counters["ratio_mix_fill"] = mixFillRate > 0 ? gameFps / mixFillRate : 0.0;
    if (!peerMade || !(peerRate > 0))
        state.SkipWithError("the peer's GL program could not be made");
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return 2;
    // The game's working folder: the table reads its HUD's GUI package by a
    // relative "data_steam/" path, as the game does.
    if (chdir(KV_BINARY_DIR) != 0) {
        std::fprintf(stderr, "bench_table_frame: cannot enter %s\n", KV_BINARY_DIR);
        return 2;
    }
    for (const auto& size : options.sizes) {
        const int w = size.first, h = size.second, warmUp = options.warmUp;
        const std::string name = "BM_TableFrame/" + std::to_string(w) + "x" + std::to_string(h);
        benchmark::RegisterBenchmark(name.c_str(), [w, h, warmUp](benchmark::State& s) { BM_TableFrame(s, w, h, warmUp); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(options.frames);
    }
    return kvbench::runChecked(argc, argv);
}
