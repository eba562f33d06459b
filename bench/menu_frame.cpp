// The game's own frame (a pass of the main loop without its pacing: the
// flow's update, the menus' and the table's render passes, the present) on
// its menus and at its table, in the game's OpenGL window (Mesa llvmpipe
// under the offscreen driver where there is no display), beside the limit
// of the rasteriser for the same fill.
//
// The program starts as the game does, over a data folder of its own in a
// fresh temporary folder, and walks the road by keys: the title waiting for
// its press, the collection idle, the collection moving (the focus stepping
// right and left every 30 frames), the leaderboard screen, the demo table in
// play and its pause screen (the table drawn under the pause menu's pass).
// Each scene is one benchmark, run in that order; a scene the road has
// passed cannot be reached again (run them without random interleaving).
//
// The peer is the limit program of bench_table_frame (bench/gl_peer.h): the
// fragments each block of the game's frames passed (one occlusion query a
// frame), with the pixels of GUI scenes copied from their kept picture (a
// copy passes no samples through the query), as full-screen quads, in a window and context of its own, run for
// as many frames right after the block so that a shared machine's load falls
// on both alike.
//
//   bench_menu_frame [--size=WxH] [--frames=N] [--warmup=N] [--trace-allocs=N] [--draw-log]
//                    [--no-scene-cache] [benchmark flags]
//
// --trace-allocs writes the call stacks of the first N allocations in each
// scene's measured frames to standard error.
// --no-scene-cache draws every GUI scene (no copy of a scene at rest).
// --draw-log writes each draw call of one frame a scene to standard error:
// the fragments it passed, its target, blending, depth test and write, and
// the size and filter of the texture on unit 0.
//
// Defaults: 1280x720, 300 measured frames after 120 warm-up frames a scene.
// Reported per scene: frame_ms (wall clock a frame, the rasteriser
// included), fps, peer_fps and ratio (the game's fps over the peer's), the
// fragments passed a frame and as screens of pixels, the draw calls and
// triangles a frame, the heap allocations a frame in operator new and in
// SDL's own allocator, and the share of frames whose GUI scene was copied
// from the picture kept of it at rest, whole or its static leading part with
// the rest drawn over it (scene_copied). A summary at the end
// sets each scene's frame beside the table's frame of the same run (the
// play scene): menu/table.
#include "bench/checked_run.h"
#include "app/application.h"
#include "app/engine_start.h"
#include "app/flow_loader.h"
#include "app/render_gl.h"
#include "app/services.h"
#include "app/table_flow.h"
#include "bench/alloc_counter.h"
#include "bench/gl_peer.h"
#include "game/menus/main_menu.h"
#include "game/menus/pause_menu.h"
#include "game/menus/skin.h"
#include "game/menus/title_screen.h"
#include "gui/framework/message_box.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/screen_layer.h"
#include "os/gpu/gpu_gl.h"
#include "os/online/online.h"
#include "os/window/key_codes.h"
#include "os/window/window.h"
#include "table/catalogue/table_catalogue.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Qd;

constexpr float kStep = 1.0f / 60.0f;

struct Options {
    int width = 1280, height = 720;
    int frames = 300;
    int warmUp = 120;
    int traceAllocs = 0;
    bool drawLog = false;
    bool sceneCache = true;
};

bool parseCount(const char* text, int low, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > 1000000)
        return false;
    out = int(v);
    return true;
}

bool parseOptions(int& argc, char** argv, Options& o)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool ok = true;
        if (std::strncmp(a, "--size=", 7) == 0) {
            char x = 0, extra = 0;
            ok = std::sscanf(a + 7, "%d%c%d%c", &o.width, &x, &o.height, &extra) == 3 && x == 'x' &&
                 o.width >= 64 && o.height >= 64 && o.width <= 8192 && o.height <= 8192;
        } else if (std::strncmp(a, "--frames=", 9) == 0)
            ok = parseCount(a + 9, 1, o.frames);
        else if (std::strncmp(a, "--warmup=", 9) == 0)
            ok = parseCount(a + 9, 0, o.warmUp);
        else if (std::strncmp(a, "--trace-allocs=", 15) == 0)
            ok = parseCount(a + 15, 0, o.traceAllocs);
        else if (std::strcmp(a, "--draw-log") == 0)
            o.drawLog = true;
        else if (std::strcmp(a, "--no-scene-cache") == 0)
            o.sceneCache = false;
        else {
            argv[kept++] = argv[i];
            continue;
        }
        if (!ok) {
            std::fprintf(stderr, "bench_menu_frame: bad option %s (--size=WxH within 64..8192, --frames=N from 1, "
                                 "--warmup=N from 0, --trace-allocs=N from 0)\n", a);
            return false;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

// The game's OpenGL window with the desktop of the benchmark's size, so that
// the profile's default display mode is that size.
class DesktopRenderer : public GlRenderer {
public:
    DesktopRenderer(s32 width, s32 height)
        : GlRenderer([](const OsWindowDesc& d) {
              OsWindowDesc gl = d;
              gl.openGl = true;
              return osCreateWindow(gl);
          }),
          width_(width), height_(height)
    {
    }
    void desktopMode(s32& width, s32& height) override
    {
        width = width_;
        height = height_;
    }

private:
    s32 width_, height_;
};

SDL_Keycode sdlKeyOf(int code)
{
    switch (code) {
    case KeyEnter: return SDLK_RETURN;
    case KeyEscape: return SDLK_ESCAPE;
    case KeyRight: return SDLK_RIGHT;
    case KeyLeft: return SDLK_LEFT;
    default: return SDLK_UNKNOWN;
    }
}

void pushKey(int code, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sdlKeyOf(code);
    SDL_PushEvent(&e);
}

enum class Scene { Title, Collection, CollectionMoving, Leaderboard, Play, Pause };

// The game, started once and walked forward from scene to scene.
class GameRoad {
public:
    GameRoad(const Options& o) : options_(o), renderer_(o.width, o.height) {}
    ~GameRoad()
    {
        appRequestQuit();
        for (int passes = 0; started_ && appMainLoopPass() && passes < 4000; ++passes) {
        }
        appShutdown();
    }

    bool start(std::string& error)
    {
        osOnlineInstall(osCreateLocalOnline(osOnlineDataFolder()));
        appResetGlobals();
        AppServices s;
        s.renderer = &renderer_;
        s.input = &appTableInput();
        appSetServices(s);
        appSetClock(nullptr);
        appGlobals().mainMenuStart = true;
        started_ = appStartup() && renderer_.device();
        if (!started_) {
            error = "the game did not start in an OpenGL window: " + renderer_.failureReason();
            return false;
        }
        return true;
    }

    OsWindow* window() { return renderer_.display() ? renderer_.display()->window() : nullptr; }

    // One pass of the main loop without its pacing: the frame, then the
    // present (the back buffer's blit to the window and the swap).
    void frame()
    {
        appFrame(kStep);
        AppRenderer* r = appServices().renderer;
        r->present();
        if (r->deviceLost())
            r->restoreDevice();
        r->unbindAll();
    }
    bool frames(const std::function<bool()>& done, int limit)
    {
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            qdFlowLoader().waitUntilSettled();
            frame();
        }
        return done();
    }
    void key(int code)
    {
        pushKey(code, true);
        frame();
        pushKey(code, false);
        frame();
    }

    static cTEVScreenLayer* layer()
    {
        auto* menu = dynamic_cast<cGUIMainMenuGameFlowObject*>(qdFlowLoader().current());
        cGUIMainMenuObject* m = menu ? menu->Menu() : nullptr;
        return m ? dynamic_cast<cTEVScreenLayer*>(m->screenLayer) : nullptr;
    }
    static bool active(const char* name)
    {
        cTEVScreenLayer* l = layer();
        GUI::cGUIScreen* s = l ? l->CurrentScreen() : nullptr;
        return s && s->IsActivePhase() && std::string(s->Name().data, size_t(s->Name().length)) == name;
    }
    static GameFlowObject_Table* table() { return dynamic_cast<GameFlowObject_Table*>(qdFlowLoader().current()); }
    static cGUIPauseMenuObject* pause()
    {
        GameFlowObject_Table* t = table();
        return t ? dynamic_cast<cGUIPauseMenuObject*>(t->pauseMenu()) : nullptr;
    }

    // Walks forward to the scene; false with the reason when it cannot.
    bool reach(Scene scene, std::string& error)
    {
        if (int(scene) < int(at_)) {
            error = "the road has passed this scene (run the scenes in order)";
            return false;
        }
        while (int(at_) < int(scene)) {
            const Scene next = Scene(int(at_) + 1);
            if (!step(next, error))
                return false;
            at_ = next;
        }
        if (scene == Scene::Title && !titleWaiting()) {
            error = "the title screen did not wait for its press";
            return false;
        }
        return true;
    }

private:
    bool titleWaiting()
    {
        return frames(
            [] {
                cTEVScreenLayer* l = layer();
                GUI::cGUIScreen* s = l ? l->CurrentScreen() : nullptr;
                auto* t = s ? dynamic_cast<cTitleScreen*>(s->handler) : nullptr;
                return t && s->IsActivePhase() && t->state == cTitleScreen::StateWaiting;
            },
            1200);
    }
    // The collection's start messages answered (the back key, else the box's button).
    void answerBoxes()
    {
        for (int i = 0; i < 4 && frames([] { return cGUIMsgBoxLayer::BoxShown(); }, 30); ++i) {
            for (int f = 0; f < 30; ++f)
                frame();
            key(KeyEscape);
            if (!frames([] { return !cGUIMsgBoxLayer::BoxShown(); }, 30))
                key(KeyEnter);
            frames([] { return !cGUIMsgBoxLayer::BoxShown(); }, 60);
        }
    }
    // The collection's focus moves right until its table is the installed demo.
    bool focusDemo()
    {
        for (int i = 0; i < 8; ++i) {
            cTableInfoBase* t = tableCatalogFindById(guiCurrentTableId);
            const bool installed = t && t->IsInstalled();
            if (t)
                tableInfoRelease(t);
            if (installed)
                return true;
            key(KeyRight);
            for (int f = 0; f < 40; ++f)
                frame();
        }
        return false;
    }
    bool step(Scene next, std::string& error)
    {
        switch (next) {
        case Scene::Title: return true;
        case Scene::Collection:
            if (!titleWaiting()) {
                error = "the title screen did not wait for its press";
                return false;
            }
            key(KeyEnter);
            if (!frames([] { return active("CollectionScreen"); }, 600)) {
                error = "the collection did not come";
                return false;
            }
            answerBoxes();
            return true;
        case Scene::CollectionMoving: return true;
        case Scene::Leaderboard:
            layer()->ShowScreenReset(qdStringFromText("LBScreen"), 0);
            if (!frames([] { return active("LBScreen"); }, 600)) {
                error = "the leaderboard screen did not come";
                return false;
            }
            answerBoxes();
            return true;
        case Scene::Play:
            layer()->ShowScreenReset(qdStringFromText("CollectionScreen"), 0);
            if (!frames([] { return active("CollectionScreen"); }, 600) || (answerBoxes(), !focusDemo())) {
                error = "the collection did not come back with the demo table";
                return false;
            }
            key(KeyEnter);
            if (!frames([] { return active("TableScreen"); }, 600)) {
                error = "the table screen did not come";
                return false;
            }
            key(KeyEnter);
            if (!frames([] { return table() != nullptr && pause() != nullptr; }, 1800)) {
                error = "the demo table did not come up";
                return false;
            }
            // The game started: Return presses start.
            for (int f = 0; f < 60; ++f)
                frame();
            key(KeyEnter);
            return true;
        case Scene::Pause:
            key(KeyEscape);
            if (!frames([] { return pause() && pause()->showsScreen(); }, 600)) {
                error = "the pause screen did not come";
                return false;
            }
            return true;
        }
        return false;
    }

    Options options_;
    DesktopRenderer renderer_;
    bool started_ = false;
    Scene at_ = Scene::Title;
};

// Each scene's figures, for the summary set beside the table's frame.
struct SceneResult {
    const char* name = nullptr;
    double frameMs = 0.0, fragments = 0.0, copied = 0.0, ratio = 0.0;
    bool measured = false;
};
constexpr int kScenes = int(Scene::Pause) + 1;
SceneResult g_results[kScenes];

Options g_options;
std::unique_ptr<GameRoad> g_road;
std::unique_ptr<OsWindow> g_peerWindow;
std::unique_ptr<kvbench::Peer> g_peer;
kvbench::PeerGl g_gl;
bool g_peerMade = false;
std::string g_startError;

bool startAll()
{
    if (g_road)
        return g_startError.empty();
    g_road = std::make_unique<GameRoad>(g_options);
    if (!g_road->start(g_startError))
        return false;
    OsWindow* w = g_road->window();
    if (!w || !g_gl.load(*w)) {
        g_startError = "the GL entry points of the measurement are missing";
        return false;
    }
    OsWindowDesc desc;
    desc.title = "peer";
    desc.titleLength = 4;
    desc.clientWidth = g_options.width;
    desc.clientHeight = g_options.height;
    desc.openGl = true;
    g_peerWindow = osCreateWindow(desc);
    if (!g_peerWindow || !g_peerWindow->hasGlContext()) {
        g_startError = "no OpenGL context for the peer";
        return false;
    }
    g_peer = std::make_unique<kvbench::Peer>(g_gl, *g_peerWindow, g_options.width, g_options.height);
    g_peerMade = g_peer->make();
    if (!w->makeGlCurrent() || !g_peerMade) {
        g_startError = "the peer's GL program could not be made";
        return false;
    }
    return true;
}

// One frame's draws, each in an occlusion query of its own (--draw-log).
struct DrawLog {
    struct Entry {
        GLuint query = 0;
        GLint fbo = 0, program = 0, texW = 0, texH = 0, filter = 0;
        GLboolean blend = 0, depthTest = 0, depthWrite = 0;
        unsigned triangles = 0;
    };
    std::vector<Entry> entries;
    static void probe(void* user, const Qd::GpuGlDrawCall& draw)
    {
        auto& log = *static_cast<DrawLog*>(user);
        Entry e;
        g_gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &e.fbo);
        g_gl.GetIntegerv(GL_CURRENT_PROGRAM, &e.program);
        e.blend = g_gl.IsEnabled(GL_BLEND);
        e.depthTest = g_gl.IsEnabled(GL_DEPTH_TEST);
        g_gl.GetBooleanv(GL_DEPTH_WRITEMASK, &e.depthWrite);
        GLint unit = 0, tex = 0;
        g_gl.GetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        g_gl.ActiveTexture(GL_TEXTURE0);
        g_gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
        if (tex) {
            g_gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &e.texW);
            g_gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &e.texH);
            g_gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &e.filter);
        }
        g_gl.ActiveTexture(GLenum(unit));
        e.triangles = draw.triangles;
        g_gl.GenQueries(1, &e.query);
        g_gl.BeginQuery(GL_SAMPLES_PASSED, e.query);
        draw.issue();
        g_gl.EndQuery(GL_SAMPLES_PASSED);
        log.entries.push_back(e);
    }
    void print(const char* scene)
    {
        g_gl.Finish();
        std::fprintf(stderr, "draws of one frame: %s\n", scene);
        std::uint64_t total = 0;
        for (const Entry& e : entries) {
            GLuint64 passed = 0;
            g_gl.GetQueryObjectui64v(e.query, GL_QUERY_RESULT, &passed);
            g_gl.DeleteQueries(1, &e.query);
            total += passed;
            std::fprintf(stderr, "  %9llu fbo %d prog %3d blend %d ztest %d zwrite %d tex %4dx%-4d %s tris %u\n",
                         static_cast<unsigned long long>(passed), e.fbo, e.program, int(e.blend), int(e.depthTest),
                         int(e.depthWrite), e.texW, e.texH,
                         e.filter == GL_NEAREST ? "nearest" : e.filter ? "linear " : "-      ", e.triangles);
        }
        std::fprintf(stderr, "  %9llu in %zu draws\n", static_cast<unsigned long long>(total), entries.size());
        entries.clear();
    }
};

void BM_Menu(benchmark::State& state, Scene scene)
{
    std::string error;
    if (!startAll() || !g_road->reach(scene, error)) {
        state.SkipWithError((g_startError.empty() ? error : g_startError).c_str());
        return;
    }
    GameRoad& road = *g_road;
    OsWindow& window = *road.window();
    int moveFrame = 0, moveKey = 0;
    auto frame = [&] {
        if (scene == Scene::CollectionMoving && ++moveFrame % 30 == 0) {
            // Three steps right, three back: the carousel keeps moving.
            pushKey((moveKey++ / 3) % 2 ? KeyLeft : KeyRight, true);
            road.frame();
            pushKey(KeyRight, false);
            pushKey(KeyLeft, false);
            return;
        }
        road.frame();
    };
    // The driver builds its draw states with the query in them: the warm-up counts too.
    GLuint warmQuery = 0;
    g_gl.GenQueries(1, &warmQuery);
    for (int i = 0; i < g_options.warmUp; ++i) {
        g_gl.BeginQuery(GL_SAMPLES_PASSED, warmQuery);
        frame();
        g_gl.EndQuery(GL_SAMPLES_PASSED);
    }
    g_gl.Finish();
    g_gl.DeleteQueries(1, &warmQuery);
    if (g_options.drawLog) {
        DrawLog log;
        Qd::gpuGlSetDrawProbe(&DrawLog::probe, &log);
        frame();
        Qd::gpuGlSetDrawProbe(nullptr, nullptr);
        log.print(g_results[int(scene)].name);
    }

    constexpr int kBlock = 50;
    std::vector<GLuint> queries(static_cast<size_t>(kBlock));
    g_gl.GenQueries(GLsizei(queries.size()), queries.data());
    g_gl.Finish();
    const GpuGlCounters gl0 = gpuGlCounters();
    const GUI::sGUIRenderStats gui0 = GUI::guiRenderStats();
    std::uint64_t allocs = 0, sdlAllocs = 0, fragments = 0;
    double wall = 0.0, peerWall = 0.0;
    int q = 0, peerFrames = 0, done = 0;
    auto blockStart = std::chrono::steady_clock::now();
    kvbench::AllocMeter meter(kvtest::AllocThreads::All);
    // The pixels of GUI scenes copied from their kept picture: a copy passes
    // no samples through the query, and the peer draws them as fragments.
    const double screenPixels = double(g_options.width) * double(g_options.height);
    std::int64_t copies0 = GUI::guiRenderStats().sceneCopies;
    double copiedPixels = 0.0;
    kvtest::traceAllocations(g_options.traceAllocs);
    for (auto _ : state) {
        g_gl.BeginQuery(GL_SAMPLES_PASSED, queries[size_t(q)]);
        frame();
        g_gl.EndQuery(GL_SAMPLES_PASSED);
        ++q;
        ++done;
        if (q == kBlock || done == int(state.max_iterations)) {
            g_gl.Finish();
            wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - blockStart).count();
            allocs += meter.count();
            sdlAllocs += meter.sdlCount();
            state.PauseTiming();
            const int tracing = kvtest::traceAllocations(0);
            std::uint64_t drawn = 0;
            for (int i = 0; i < q; ++i) {
                GLuint64 passed = 0;
                g_gl.GetQueryObjectui64v(queries[size_t(i)], GL_QUERY_RESULT, &passed);
                drawn += passed;
            }
            fragments += drawn;
            const double copied = double(GUI::guiRenderStats().sceneCopies - copies0) * screenPixels;
            copiedPixels += copied;
            const double t = g_peer->run((double(drawn) + copied) / double(q), q);
            if (t >= 0.0) {
                peerWall += t;
                peerFrames += q;
            }
            window.makeGlCurrent();
            q = 0;
            kvtest::traceAllocations(tracing);
            state.ResumeTiming();
            meter.restart();
            copies0 = GUI::guiRenderStats().sceneCopies;
            blockStart = std::chrono::steady_clock::now();
        }
    }
    kvtest::traceAllocations(0);
    const GpuGlCounters gl1 = gpuGlCounters();
    const GUI::sGUIRenderStats gui1 = GUI::guiRenderStats();
    g_gl.DeleteQueries(GLsizei(queries.size()), queries.data());
    const double n = double(state.iterations());
    const double fps = wall > 0 ? n / wall : 0.0;
    const double peerFps = peerWall > 0 ? double(peerFrames) / peerWall : 0.0;
    state.counters["frame_ms"] = fps > 0 ? 1e3 / fps : 0.0;
    state.counters["fps"] = fps;
    state.counters["peer_fps"] = peerFps;
    state.counters["ratio"] = peerFps > 0 ? fps / peerFps : 0.0;
    state.counters["fragments"] = double(fragments) / n;
    state.counters["screens"] = double(fragments) / n / (double(g_options.width) * double(g_options.height));
    state.counters["draws"] = double(gl1.draws - gl0.draws) / n;
    state.counters["triangles"] = double(gl1.triangles - gl0.triangles) / n;
    state.counters["allocs/iter"] = double(allocs) / n;
    // The share of frames whose GUI scene came from its kept picture.
    state.counters["scene_copied"] = double(gui1.sceneCopies - gui0.sceneCopies) / n;
    state.counters["copied_px"] = copiedPixels / n;
    if (kvtest::sdlAllocationsCounted())
        state.counters["sdl_allocs/iter"] = double(sdlAllocs) / n;
    if (!(peerFps > 0)) {
        state.SkipWithError("the peer did not run");
        return;
    }
    SceneResult& r = g_results[int(scene)];
    r.frameMs = 1e3 / fps;
    r.fragments = double(fragments) / n;
    r.copied = copiedPixels / n;
    r.ratio = fps / peerFps;
    r.measured = true;
}

// Each menu's frame beside the table's (the play scene) of the same run.
void printSummary()
{
    const SceneResult& table = g_results[int(Scene::Play)];
    std::printf("\n%-18s %10s %12s %8s %12s %12s %12s\n", "scene", "frame_ms", "fragments", "screens", "limit_ratio",
                "menu/table", "copied_px");
    for (const SceneResult& r : g_results) {
        if (!r.measured)
            continue;
        std::printf("%-18s %10.3f %12.0f %8.3f %12.3f", r.name, r.frameMs, r.fragments,
                    r.fragments / (double(g_options.width) * double(g_options.height)), r.ratio);
        if (table.measured && table.frameMs > 0)
            std::printf(" %12.3f", r.frameMs / table.frameMs);
        else
            std::printf(" %12s", "-");
        std::printf(" %12.0f\n", r.copied);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!parseOptions(argc, argv, g_options))
        return 2;
    // The game's working folder: it reads its packages by relative "data_steam/" paths.
    if (chdir(KV_BINARY_DIR) != 0) {
        std::fprintf(stderr, "bench_menu_frame: cannot enter %s\n", KV_BINARY_DIR);
        return 2;
    }
    // A data folder of our own: never the player's.
    char folder[] = "/tmp/kv_bench_menu_XXXXXX";
    if (!mkdtemp(folder)) {
        std::fprintf(stderr, "bench_menu_frame: cannot make a temporary data folder\n");
        return 2;
    }
    setenv("XDG_DATA_HOME", folder, 1);
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    GUI::guiEnableSceneCache(g_options.sceneCache);
    const char* args[] = {"bench_menu_frame"};
    qdEngineStartArgs(1, args);
    const std::pair<const char*, Scene> scenes[] = {
        {"BM_MenuFrame/title", Scene::Title},         {"BM_MenuFrame/collection", Scene::Collection},
        {"BM_MenuFrame/collection_moving", Scene::CollectionMoving}, {"BM_MenuFrame/leaderboard", Scene::Leaderboard},
        {"BM_MenuFrame/play", Scene::Play},           {"BM_MenuFrame/pause", Scene::Pause},
    };
    for (const auto& [name, scene] : scenes) {
        const Scene s = scene;
        g_results[int(s)].name = name + 13; // past "BM_MenuFrame/"
        benchmark::RegisterBenchmark(name, [s](benchmark::State& st) { BM_Menu(st, s); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(g_options.frames);
    }
    const int rc = kvbench::runChecked(argc, argv);
    printSummary();
    g_peer.reset();
    g_peerWindow.reset();
    g_road.reset();
    std::error_code e;
    std::filesystem::remove_all(folder, e);
    return rc;
}
