// The game's own frame (a pass of the main loop without its pacing: the
// flow's update, the menus' and the table's render passes, the present) on
// its menus and at its table, in the game's OpenGL window (Mesa llvmpipe
// under the offscreen driver where there is no display), beside the limit
// of the rasteriser for the same work.
//
// The program starts as the game does, over a data folder of its own in a
// fresh temporary folder, and walks the road by keys: the title waiting for
// its press, the collection idle, the collection moving (the focus stepping
// right and left every 30 frames), the leaderboard screen at rest and
// turning (its dial stepped as the collection's focus), the options, the
// controls and the settings screens, the demo table in play, its pause
// screen over it (the paused table's picture kept and copied, the pause
// GUI drawn over it) and the single game's result screen over it. Each scene is one benchmark, run
// in that order; a scene the road has passed cannot be reached again (run
// them without random interleaving; a filter keeps the order).
//
// Three limits, all limit programs of bench_table_frame (bench/gl_peer.h),
// in a window and context of their own, run for as many frames right after
// each block of the game's frames so that a shared machine's load falls on
// all alike:
//  - ratio_honest (honest_fps): the game's own mix, measured from 30 of the
//    scene's frames through the GL draw probe (bench/frame_mix.h: targets,
//    opaque and blended shares, textures of the same sizes and formats,
//    fragments covered later and rejected, triangles), with as many 1:1
//    copies of a kept screen-size picture as the block's frames sent (a GUI
//    scene copied from its picture at rest, or its picture taken), each
//    after the back buffer's depth and stencil clear (the copy covers its
//    colour, whose clear the GL backend leaves unsent); a frame whose back buffer already held
//    the picture (the GL backend sent neither its clears nor its copy) only
//    presents here; a frame that copies nothing copies nothing here. The mix
//    is a share of the probed frames that were not only presented, and each
//    of the limit's other frames draws it whole (a scene that rests between
//    steps, as the turning leaderboard does, draws on a few frames only).
//  - ratio_copy_all (copy_all_fps): as ratio_honest with every copy sent
//    after a clear, those the back buffer held too (the limit before the
//    back buffer kept its picture, kept beside the honest one).
//  - ratio (peer_fps), the older figure: the mix's fragments a frame plus
//    a full screen for each copied scene, all drawn as blended,
//    depth-tested, textured full-screen quads.
// The game's measured frames run as in the game, with no occlusion query
// around them (counting samples slows the rasteriser on every fragment,
// and no limit counts); the fragments reported are the mix's.
// Every limit presents each frame as the game does: the back buffer's
// flipped copy to the window and the swap (the window's own buffer is not
// kept across a swap under the offscreen driver, so no present skips it).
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
// included), cpu_ms (the main thread's CPU time in the game's frame, the
// present not included), present_ms (the main thread's wall time in the
// present: the rasteriser finishing the frame before, then the present's
// copy queued; a frame at rest, which sent nothing but its present, waits
// there for that copy too, so that its next frame's work does not share the
// cores with the rasteriser's threads; at rest frame_ms less present_ms is
// what the main thread's own work adds), rest_waited (the share of frames
// whose present waited so), fps, honest_fps and ratio_honest, copy_all_fps and
// ratio_copy_all, peer_fps and ratio (the game's fps over each limit's), menu_per_table (the scene's frame over the
// table's frame, the play scene, of the same run), the fragments the mix
// passed a frame and as screens of pixels, the draw calls, GL calls and triangles a frame,
// allocs_per_frame (heap allocations a frame in operator new on every
// thread) and SDL's own, and the share of frames whose GUI scene was copied
// from the picture kept of it at rest, whole or its static prefix of draws with
// the rest drawn over it (scene_copied). The console and a JSON output file
// get the runs once the last scene ran (menu_per_table needs the table's
// frame); a summary at the end lists the ratios side by side.
#include "bench/checked_run.h"
#include "app/application.h"
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app/render_gl.h"
#include "app/services.h"
#include "app/table_flow.h"
#include "bench/alloc_counter.h"
#include "bench/cpu_time.h"
#include "bench/frame_mix.h"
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

enum class Scene {
    Title,
    Collection,
    CollectionMoving,
    Leaderboard,
    LeaderboardTurning,
    Options,
    Controls,
    Settings,
    Play,
    Pause,
    Result
};

// Scenes whose focus steps right and left every 30 frames.
bool moving(Scene s) { return s == Scene::CollectionMoving || s == Scene::LeaderboardTurning; }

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
    // The main thread's CPU time in the game's frames so far (the present not included).
    double appCpuSeconds() const { return appCpu_; }
    // The wall time the main thread spent in the presents so far: waiting
    // there for the rasteriser to finish the frames before.
    double presentSeconds() const { return present_; }

    // One pass of the main loop without its pacing: the frame, then the
    // present (the back buffer's blit to the window and the swap).
    void frame(kvbench::FrameMixProbe* probe = nullptr)
    {
        if (probe)
            probe->beginFrame();
        const u64 kept = probe ? gpuGlCounters().keptCopies : 0;
        const double cpu0 = kvbench::threadCpuSeconds();
        appFrame(kStep);
        appCpu_ += kvbench::threadCpuSeconds() - cpu0;
        if (probe)
            probe->endFrame(gpuGlCounters().keptCopies != kept);
        AppRenderer* r = appServices().renderer;
        const auto p0 = std::chrono::steady_clock::now();
        r->present();
        present_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count();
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
    // The pause menu's current screen is this one and active.
    static bool pauseShows(const char* name)
    {
        cGUIPauseMenuObject* p = pause();
        GUI::cGUIScreen* s = p && p->screenLayer ? p->screenLayer->CurrentScreen() : nullptr;
        return s && s->IsActivePhase() && std::string(s->Name().data, size_t(s->Name().length)) == name;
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
        case Scene::LeaderboardTurning: return true;
        case Scene::Options: return show("OptionsScreen", error);
        case Scene::Controls: return show("ControlsScreen", error);
        case Scene::Settings: return show("SettingsScreen", error);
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
        case Scene::Result:
            // The single game's result, shown over the table by the pause menu's layer.
            pause()->screenLayer->ShowScreen(qdStringFromText("ResultScreen"), 0, 0);
            if (!frames([] { return pauseShows("ResultScreen"); }, 600)) {
                error = "the result screen did not come";
                return false;
            }
            return true;
        }
        return false;
    }
    // A main-menu screen shown by its name, its messages answered.
    bool show(const char* name, std::string& error)
    {
        layer()->ShowScreen(qdStringFromText(name), 0, 0);
        if (!frames([name] { return active(name); }, 600)) {
            error = std::string("the screen ") + name + " did not come";
            return false;
        }
        answerBoxes();
        return true;
    }

    Options options_;
    DesktopRenderer renderer_;
    bool started_ = false;
    double appCpu_ = 0.0, present_ = 0.0;
    Scene at_ = Scene::Title;
};

// Each scene's figures, for the summary set beside the table's frame.
struct SceneResult {
    const char* name = nullptr;
    double frameMs = 0.0, cpuMs = 0.0, fragments = 0.0, copied = 0.0, ratio = 0.0, honest = 0.0, copyAll = 0.0,
           allocs = 0.0;
    bool measured = false;
};
constexpr int kScenes = int(Scene::Result) + 1;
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

// The allocations a frame's work made since the meter's last restart.
std::uint64_t frameAllocations(const kvbench::AllocMeter& meter) { return meter.count(); }

// The scene's frame: a moving scene steps its focus right three times and
// back every 30 frames, so that its carousel keeps moving.
struct SceneFrames {
    GameRoad& road;
    Scene scene;
    int moveFrame = 0, moveKey = 0;
    void operator()(kvbench::FrameMixProbe* probe = nullptr)
    {
        if (moving(scene) && ++moveFrame % 30 == 0) {
            pushKey((moveKey++ / 3) % 2 ? KeyLeft : KeyRight, true);
            road.frame(probe);
            pushKey(KeyRight, false);
            pushKey(KeyLeft, false);
            return;
        }
        road.frame(probe);
    }
};

void warmUp(SceneFrames& frame)
{
    for (int i = 0; i < g_options.warmUp; ++i)
        frame();
    g_gl.Finish();
}

// One frame's draws written to standard error (--draw-log).
void logDraws(SceneFrames& frame, const char* scene)
{
    DrawLog log;
    Qd::gpuGlSetDrawProbe(&DrawLog::probe, &log);
    frame();
    Qd::gpuGlSetDrawProbe(nullptr, nullptr);
    log.print(scene);
}

// The GUI scene's copies from its kept picture and its captures into it,
// and the paused table's (each one 1:1 copy of a screen-size target) so far.
std::int64_t sceneCopies()
{
    const GUI::sGUIRenderStats& s = GUI::guiRenderStats();
    std::int64_t n = std::int64_t(s.sceneCopies) + std::int64_t(s.sceneCaptures);
    if (const GameFlowObject_Table* t = GameRoad::table())
        n += t->pausedPicture().copies() + t->pausedPicture().captures();
    return n;
}

// The scene's draws (a cycle of a moving scene's steps) as the game's mix,
// given to the peer, and the fragments they passed a frame; false when the
// peer could not make it.
constexpr int kMixFrames = 30;
bool probeMix(SceneFrames& frame, OsWindow& window, double& fragments)
{
    kvbench::FrameMix mix;
    {
        kvbench::FrameMixProbe probe(g_gl);
        for (int i = 0; i < kMixFrames; ++i)
            frame(&probe);
        mix = probe.mix();
        // The mix is a drawn frame's; the fragments reported are a frame's over all.
        fragments = mix.passed() * probe.drawnShare();
    }
    const bool made = g_peer->setMix(mix);
    window.makeGlCurrent();
    // The probe's second sends and state settled before the measured frames.
    for (int i = 0; i < 10; ++i)
        frame();
    return made;
}

// What the measured frames gave, and the peers' times for the same blocks.
struct Measured {
    std::uint64_t allocs = 0, sdlAllocs = 0;
    double fragments = 0.0; // a frame, the mix's
    double wall = 0.0, copiedPixels = 0.0, appCpu = 0.0, present = 0.0;
    // The all-blended peer (fragments plus copied pixels as quads) and the
    // honest one (the game's mix and its copies).
    double peerWall = 0.0, honestWall = 0.0, copyAllWall = 0.0;
    int peerFrames = 0, honestFrames = 0, copyAllFrames = 0;
    GpuGlCounters gl0, gl1;
    GUI::sGUIRenderStats gui0, gui1;
};

// Where a block of the game's frames began: its clock and the GUI's copies
// so far (with the captures, and the whole scenes alone), and the copies the
// GL back buffer left unsent since it held that picture already.
struct BlockStart {
    std::chrono::steady_clock::time_point time;
    std::int64_t copies = 0, wholeCopies = 0, kept = 0;
    void take()
    {
        copies = sceneCopies();
        wholeCopies = GUI::guiRenderStats().sceneCopies;
        kept = std::int64_t(gpuGlCounters().keptCopies);
        time = std::chrono::steady_clock::now();
    }
};

// The peers over the block just ended (`frames` of the game's, each of
// which passed the mix's `fragments`): the all-blended one with the pixels
// the block's whole-scene copies wrote as more fragments (the probe counts
// no copy), the honest one with the game's mix, the
// block's copies and captures sent, and its frames at rest that presented
// the back buffer as it was; the copy-all one as the honest one with every
// copy sent (the limit before the back buffer kept its picture).
void runPeers(Measured& m, const BlockStart& start, double fragments, int frames, bool mixMade)
{
    // The honest limit first: like the game's block, it then starts right
    // after the switch from the other context, and it runs nearest in time
    // to the block it is set against.
    const int copies = int(sceneCopies() - start.copies);
    const int kept = int(std::int64_t(gpuGlCounters().keptCopies) - start.kept);
    const double h = mixMade ? g_peer->runMix(frames, true, copies - kept, kept) : -1.0;
    if (h >= 0.0) {
        m.honestWall += h;
        m.honestFrames += frames;
    }
    const double screenPixels = double(g_options.width) * double(g_options.height);
    const double copied = double(GUI::guiRenderStats().sceneCopies - start.wholeCopies) * screenPixels;
    m.copiedPixels += copied;
    const double t = g_peer->run(fragments + copied / double(frames), frames);
    if (t >= 0.0) {
        m.peerWall += t;
        m.peerFrames += frames;
    }
    const double a = mixMade ? g_peer->runMix(frames, true, copies) : -1.0;
    if (a >= 0.0) {
        m.copyAllWall += a;
        m.copyAllFrames += frames;
    }
}

// Blocks of the game's frames, each followed by as many of each peer's with
// that block's copies and the mix's fragments; both clocks run from the
// first frame of a block to the last one finished. The game's frames run as
// in the game, with no occlusion query (counting samples costs the
// rasteriser more on every fragment, and no limit pays for it); their
// fragments are the mix's, counted by the probe's untimed frames. The
// allocations are counted over the game's frames alone.
void measure(benchmark::State& state, SceneFrames& frame, OsWindow& window, bool mixMade, double mixFragments,
             Measured& m)
{
    constexpr int kBlock = 50;
    g_gl.Finish();
    m.gl0 = gpuGlCounters();
    m.gui0 = GUI::guiRenderStats();
    int q = 0, done = 0;
    BlockStart start;
    start.take();
    kvbench::AllocMeter meter(kvtest::AllocThreads::All);
    kvtest::traceAllocations(g_options.traceAllocs);
    const double cpu0 = g_road->appCpuSeconds(), present0 = g_road->presentSeconds();
    for (auto _ : state) {
        frame();
        ++q;
        ++done;
        if (q < kBlock && done != int(state.max_iterations))
            continue;
        g_gl.Finish();
        m.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start.time).count();
        m.allocs += frameAllocations(meter);
        m.sdlAllocs += meter.sdlCount();
        state.PauseTiming();
        const int tracing = kvtest::traceAllocations(0);
        runPeers(m, start, mixFragments, q, mixMade);
        // As each peer does before its clock starts: the context current and
        // idle. Without the wait, the first frame after the switch waited
        // about 2 ms for what the switch left to do, inside the game's block.
        window.makeGlCurrent();
        g_gl.Finish();
        q = 0;
        kvtest::traceAllocations(tracing);
        state.ResumeTiming();
        meter.restart();
        start.take();
    }
    kvtest::traceAllocations(0);
    m.appCpu = g_road->appCpuSeconds() - cpu0;
    m.present = g_road->presentSeconds() - present0;
    m.gl1 = gpuGlCounters();
    m.gui1 = GUI::guiRenderStats();
}

// The scene's counters and its line of the summary.
void report(benchmark::State& state, Scene scene, const Measured& m)
{
    const double n = double(state.iterations());
    const double fps = m.wall > 0 ? n / m.wall : 0.0;
    const double peerFps = m.peerWall > 0 ? double(m.peerFrames) / m.peerWall : 0.0;
    const double honestFps = m.honestWall > 0 ? double(m.honestFrames) / m.honestWall : 0.0;
    const double copyAllFps = m.copyAllWall > 0 ? double(m.copyAllFrames) / m.copyAllWall : 0.0;
    state.counters["frame_ms"] = fps > 0 ? 1e3 / fps : 0.0;
    state.counters["fps"] = fps;
    state.counters["cpu_ms"] = 1e3 * m.appCpu / n;
    state.counters["present_ms"] = 1e3 * m.present / n;
    state.counters["peer_fps"] = peerFps;
    state.counters["ratio"] = peerFps > 0 ? fps / peerFps : 0.0;
    state.counters["honest_fps"] = honestFps;
    state.counters["ratio_honest"] = honestFps > 0 ? fps / honestFps : 0.0;
    state.counters["copy_all_fps"] = copyAllFps;
    state.counters["ratio_copy_all"] = copyAllFps > 0 ? fps / copyAllFps : 0.0;
    state.counters["fragments"] = m.fragments;
    state.counters["screens"] = m.fragments / (double(g_options.width) * double(g_options.height));
    state.counters["draws"] = double(m.gl1.draws - m.gl0.draws) / n;
    state.counters["gl_calls"] = double(m.gl1.calls - m.gl0.calls) / n;
    state.counters["triangles"] = double(m.gl1.triangles - m.gl0.triangles) / n;
    state.counters["allocs_per_frame"] = double(m.allocs) / n;
    // The share of frames whose GUI scene came from its kept picture.
    state.counters["scene_copied"] = double(m.gui1.sceneCopies - m.gui0.sceneCopies) / n;
    state.counters["rest_waited"] = double(m.gl1.restWaits - m.gl0.restWaits) / n;
    state.counters["copied_px"] = m.copiedPixels / n;
    if (kvtest::sdlAllocationsCounted())
        state.counters["sdl_allocs/iter"] = double(m.sdlAllocs) / n;
    if (!(peerFps > 0) || !(honestFps > 0) || !(copyAllFps > 0)) {
        state.SkipWithError("a peer did not run");
        return;
    }
    SceneResult& r = g_results[int(scene)];
    r.frameMs = 1e3 / fps;
    r.cpuMs = 1e3 * m.appCpu / n;
    r.fragments = m.fragments;
    r.copied = m.copiedPixels / n;
    r.ratio = fps / peerFps;
    r.honest = fps / honestFps;
    r.copyAll = fps / copyAllFps;
    r.allocs = double(m.allocs) / n;
    r.measured = true;
}

void BM_Menu(benchmark::State& state, Scene scene)
{
    std::string error;
    if (!startAll() || !g_road->reach(scene, error)) {
        state.SkipWithError((g_startError.empty() ? error : g_startError).c_str());
        return;
    }
    GameRoad& road = *g_road;
    OsWindow& window = *road.window();
    SceneFrames frame{road, scene};
    warmUp(frame);
    if (g_options.drawLog)
        logDraws(frame, g_results[int(scene)].name);
    double mixFragments = 0.0;
    const bool mixMade = probeMix(frame, window, mixFragments);
    Measured m;
    m.fragments = mixFragments;
    measure(state, frame, window, mixMade, mixFragments, m);
    if (!mixMade) {
        state.SkipWithError("the game-mix peer could not be made");
        return;
    }
    report(state, scene, m);
}

// Each scene's frame beside the table's (the play scene) of the same run.
double menuPerTable(const SceneResult& r)
{
    const SceneResult& table = g_results[int(Scene::Play)];
    return r.measured && table.measured && table.frameMs > 0 ? r.frameMs / table.frameMs : -1.0;
}

// Holds the runs until the last one, since the table's frame is measured
// after the menus, then gives each scene its frame beside the table's
// (menu_per_table) and passes them on to the console or the output file.
class TableRelative : public benchmark::BenchmarkReporter {
public:
    explicit TableRelative(benchmark::BenchmarkReporter& inner) : inner_(inner) {}
    bool ReportContext(const Context& context) override
    {
        inner_.SetOutputStream(&GetOutputStream());
        inner_.SetErrorStream(&GetErrorStream());
        return inner_.ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override { runs_.insert(runs_.end(), runs.begin(), runs.end()); }
    void Finalize() override
    {
        for (Run& run : runs_)
            for (const SceneResult& r : g_results)
                if (r.name && run.run_name.function_name == std::string("BM_MenuFrame/") + r.name && menuPerTable(r) >= 0)
                    run.counters["menu_per_table"] = menuPerTable(r);
        if (!runs_.empty())
            inner_.ReportRuns(runs_);
        inner_.Finalize();
    }

private:
    benchmark::BenchmarkReporter& inner_;
    std::vector<Run> runs_;
};

void printSummary()
{
    std::printf("\n%-20s %10s %8s %12s %8s %12s %14s %12s %12s %12s %10s\n", "scene", "frame_ms", "cpu_ms", "fragments",
                "screens", "ratio_honest", "ratio_copy_all", "ratio", "menu/table", "copied_px", "allocs");
    for (const SceneResult& r : g_results) {
        if (!r.measured)
            continue;
        std::printf("%-20s %10.3f %8.3f %12.0f %8.3f %12.3f %14.3f %12.3f", r.name, r.frameMs, r.cpuMs, r.fragments,
                    r.fragments / (double(g_options.width) * double(g_options.height)), r.honest, r.copyAll,
                    r.ratio);
        if (menuPerTable(r) >= 0)
            std::printf(" %12.3f", menuPerTable(r));
        else
            std::printf(" %12s", "-");
        std::printf(" %12.0f %10.2f\n", r.copied, r.allocs);
    }
}

// The benchmarks through the deferring reporters; 1 on a bad command line
// or a benchmark's error. The output file's runs carry menu_per_table when
// it is JSON (the default format).
int runScenes(int argc, char** argv)
{
    bool toFile = false, json = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_out=", 16) == 0)
            toFile = true;
        if (std::strncmp(argv[i], "--benchmark_out_format=", 23) == 0)
            json = std::strcmp(argv[i] + 23, "json") == 0;
    }
    kvbench::CheckedConsole console;
    TableRelative display(console);
    benchmark::JSONReporter jsonFile;
    TableRelative file(jsonFile);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&display, toFile && json ? &file : nullptr);
    benchmark::Shutdown();
    if (console.failed()) {
        std::fprintf(stderr, "bench_menu_frame: a benchmark reported an error\n");
        return 1;
    }
    return 0;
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
        {"BM_MenuFrame/title", Scene::Title},
        {"BM_MenuFrame/collection", Scene::Collection},
        {"BM_MenuFrame/collection_moving", Scene::CollectionMoving},
        {"BM_MenuFrame/leaderboard", Scene::Leaderboard},
        {"BM_MenuFrame/leaderboard_turning", Scene::LeaderboardTurning},
        {"BM_MenuFrame/options", Scene::Options},
        {"BM_MenuFrame/controls", Scene::Controls},
        {"BM_MenuFrame/settings", Scene::Settings},
        {"BM_MenuFrame/play", Scene::Play},
        {"BM_MenuFrame/pause", Scene::Pause},
        {"BM_MenuFrame/result", Scene::Result},
    };
    for (const auto& [name, scene] : scenes) {
        const Scene s = scene;
        g_results[int(s)].name = name + 13; // past "BM_MenuFrame/"
        benchmark::RegisterBenchmark(name, [s](benchmark::State& st) { BM_Menu(st, s); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(g_options.frames);
    }
    const int rc = runScenes(argc, argv);
    printSummary();
    g_peer.reset();
    g_peerWindow.reset();
    g_road.reset();
    std::error_code e;
    std::filesystem::remove_all(folder, e);
    return rc;
}
