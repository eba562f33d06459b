// links: kv_table_render
// The game's frame on the demo table on the GL backend (Mesa llvmpipe under
// the offscreen driver where there is no display), beside the limit of the
// rasteriser for the same fill. The table flow's play steps the scripted
// demo game (one 1/60 s update: four of the table's 1/240 s frames of logic
// and physics), the scene takes the nodes' places, and the table renderer
// draws the models, the lamps and the dot-matrix panel, then the frame is
// presented.
//
// The peer is a minimal GL program of ours in the same context: it draws
// the fragments the game's frames drew (counted with an occlusion query
// over the measured frames) as full-screen quads, textured from a 512 x 128
// A8R8G8B8 texture like the dot-matrix displays, alpha-blended, depth-tested
// with depth writes, into a render target of the screen's size that is
// blitted to the window, as the game's back buffer is.
//
//   bench_table_frame [--size=WxH[,WxH...]] [--frames=N] [--warmup=N] [benchmark flags]
//
// Defaults: 1280x720,1920x1080, 600 measured frames after 1500 warm-up
// frames. Reported per size: frames per second of the whole frame (wall
// clock, the rasteriser included), the peer's and their ratio; the main
// thread's CPU milliseconds per frame split into logic, physics, scene
// update and draw; per frame the draw calls, triangles, blended triangles,
// texture uploads and GL calls of the game, the fragments drawn, and heap
// allocations in operator new and in SDL's own allocator (the sound
// voices' streams, the window).
#include "bench/checked_run.h"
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

#include <GL/glcorearb.h>
#include <SDL.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

constexpr float kUpdate = 1.0f / 60.0f;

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

// The GL entry points the measurement and the peer use, from the window's context.
struct PeerGl {
#define KV_PEER_GL(X)                                                                                                  \
    X(PFNGLGENQUERIESPROC, GenQueries)                                                                                 \
    X(PFNGLDELETEQUERIESPROC, DeleteQueries)                                                                           \
    X(PFNGLBEGINQUERYPROC, BeginQuery)                                                                                 \
    X(PFNGLENDQUERYPROC, EndQuery)                                                                                     \
    X(PFNGLGETQUERYOBJECTUI64VPROC, GetQueryObjectui64v)                                                               \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                                       \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                                 \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                                       \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                                     \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                                               \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                                     \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                               \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                                       \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                                         \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                                       \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                                               \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                                         \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                               \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                           \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                                 \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                                           \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                                 \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                           \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                                 \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                                 \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                                       \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                                 \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                               \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                                       \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                             \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                             \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                             \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                           \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                               \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                           \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                           \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                             \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                                                 \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                               \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                             \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                                 \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                                 \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                                   \
    X(PFNGLENABLEPROC, Enable)                                                                                         \
    X(PFNGLDISABLEPROC, Disable)                                                                                       \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                                                                   \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                                   \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                                   \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                                                   \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                                     \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                                 \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                                                 \
    X(PFNGLCLEARPROC, Clear)                                                                                           \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                                 \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                               \
    X(PFNGLFINISHPROC, Finish)
#define KV_PEER_MEMBER(type, name) type name = nullptr;
    KV_PEER_GL(KV_PEER_MEMBER)
#undef KV_PEER_MEMBER
    bool load(OsWindow& w)
    {
        bool ok = true;
#define KV_PEER_LOAD(type, name)                                                                                       \
    name = reinterpret_cast<type>(w.glProcAddress("gl" #name));                                                        \
    ok = ok && name != nullptr;
        KV_PEER_GL(KV_PEER_LOAD)
#undef KV_PEER_LOAD
        return ok;
    }
};

GLuint compile(PeerGl& gl, GLenum kind, const char* source)
{
    const GLuint s = gl.CreateShader(kind);
    gl.ShaderSource(s, 1, &source, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        gl.DeleteShader(s);
        return 0;
    }
    return s;
}

// The peer: `fragments` a frame as full-screen quads (the last one cut to
// the rows left over), `frames` frames; frames per second, 0 when GL refused.
double peerFps(PeerGl& gl, OsWindow& window, int width, int height, double fragments, int frames)
{
    static const char* const vs = "#version 330 core\n"
                                  "layout(location = 0) in vec2 position;\n"
                                  "out vec2 uv;\n"
                                  "void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.5, 1.0); }\n";
    static const char* const fs = "#version 330 core\n"
                                  "uniform sampler2D image;\n"
                                  "in vec2 uv;\n"
                                  "out vec4 colour;\n"
                                  "void main() { colour = texture(image, uv); }\n";
    const GLuint v = compile(gl, GL_VERTEX_SHADER, vs), f = compile(gl, GL_FRAGMENT_SHADER, fs);
    if (!v || !f)
        return 0.0;
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, v);
    gl.AttachShader(program, f);
    gl.BindAttribLocation(program, 0, "position");
    gl.LinkProgram(program);
    gl.DeleteShader(v);
    gl.DeleteShader(f);
    GLint linked = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);

    // The quads: whole layers, then the rest of the fragments as a band of rows.
    const double layer = double(width) * double(height);
    const int whole = int(fragments / layer);
    const double rest = (fragments - double(whole) * layer) / layer; // 0..1 of the height
    std::vector<float> vertices;
    auto quad = [&](float top) {
        const float q[12] = {-1, -1, 1, -1, 1, top, -1, -1, 1, top, -1, top};
        vertices.insert(vertices.end(), q, q + 12);
    };
    for (int i = 0; i < whole; ++i)
        quad(1.0f);
    if (rest > 0.0)
        quad(float(-1.0 + 2.0 * rest));
    const GLsizei vertexCount = GLsizei(vertices.size() / 2);

    GLuint vao = 0, vbo = 0, texture = 0, fbo = 0, colour = 0, depth = 0;
    gl.GenVertexArrays(1, &vao);
    gl.BindVertexArray(vao);
    gl.GenBuffers(1, &vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
    gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl.EnableVertexAttribArray(0);

    // The displays' texel layout: glass at alpha 160 with brighter dots.
    std::vector<std::uint32_t> texels(512 * 128);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = (i / 3) % 2 ? 0xA0000000u : 0xFFFF8030u;
    gl.ActiveTexture(GL_TEXTURE0);
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 128, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // The back buffer: colour and depth-stencil of the screen's size.
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.GenRenderbuffers(1, &colour);
    gl.BindRenderbuffer(GL_RENDERBUFFER, colour);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    gl.GenRenderbuffers(1, &depth);
    gl.BindRenderbuffer(GL_RENDERBUFFER, depth);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    double fps = 0.0;
    if (linked && complete) {
        gl.UseProgram(program);
        gl.Uniform1i(gl.GetUniformLocation(program, "image"), 0);
        gl.Disable(GL_SCISSOR_TEST);
        gl.Disable(GL_CULL_FACE);
        gl.Disable(GL_STENCIL_TEST);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_LEQUAL);
        gl.DepthMask(GL_TRUE);
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.ClearColor(0.0f, 0.0f, 0.004f, 1.0f);
        gl.ClearDepth(1.0);
        auto frame = [&] {
            gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
            gl.Viewport(0, 0, width, height);
            gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            gl.DrawArrays(GL_TRIANGLES, 0, vertexCount);
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            gl.BlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            window.swapGl();
        };
        for (int i = 0; i < 30; ++i)
            frame();
        gl.Finish();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            frame();
        gl.Finish();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        fps = wall > 0 ? double(frames) / wall : 0.0;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &fbo);
    gl.DeleteRenderbuffers(1, &colour);
    gl.DeleteRenderbuffers(1, &depth);
    gl.DeleteTextures(1, &texture);
    gl.DeleteBuffers(1, &vbo);
    gl.BindVertexArray(0);
    gl.DeleteVertexArrays(1, &vao);
    gl.UseProgram(0);
    gl.DeleteProgram(program);
    return fps;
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
    double gameFps = 0.0;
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
            renderer.renderScene(context, 0, float(width) / float(height), width, height);
            renderer.drawHud(context, 0, width, height);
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
        for (int i = 0; i < warmUp; ++i)
            frame(false);
        // One query a frame, read after the measured frames.
        std::vector<GLuint> queries(size_t(state.max_iterations));
        peer.GenQueries(GLsizei(queries.size()), queries.data());
        peer.Finish();
        const GpuGlCounters gl0 = gpuGlCounters();
        kvbench::AllocMeter meter;
        const std::uint64_t sdl0 = g_sdlAllocs.load();
        const auto wall0 = std::chrono::steady_clock::now();
        size_t q = 0;
        for (auto _ : state) {
            peer.BeginQuery(GL_SAMPLES_PASSED, queries[q]);
            frame(true);
            peer.EndQuery(GL_SAMPLES_PASSED);
            ++q;
            benchmark::ClobberMemory();
        }
        peer.Finish();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        meter.report(state);
        const GpuGlCounters gl1 = gpuGlCounters();
        const double n = double(state.iterations());
        if (g_sdlHooked)
            state.counters["sdl_allocs/iter"] = double(g_sdlAllocs.load() - sdl0) / n;
        std::uint64_t fragments = 0;
        for (size_t i = 0; i < q; ++i) {
            GLuint64 passed = 0;
            peer.GetQueryObjectui64v(queries[i], GL_QUERY_RESULT, &passed);
            fragments += passed;
        }
        peer.DeleteQueries(GLsizei(queries.size()), queries.data());
        fragmentsPerFrame = n > 0 ? double(fragments) / n : 0.0;
        gameFps = wall > 0 ? n / wall : 0.0;
        state.counters["fps"] = gameFps;
        state.counters["logic_ms"] = 1e3 * logic / n;
        state.counters["physics_ms"] = 1e3 * physics / n;
        state.counters["scene_ms"] = 1e3 * scene / n;
        state.counters["draw_ms"] = 1e3 * draw / n;
        state.counters["cpu_ms"] = 1e3 * (logic + physics + scene + draw) / n;
        // Each counted call is one this thread made; the queries' four apart.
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
    const double peerRate = peerFps(peer, glWindow, width, height, fragmentsPerFrame, int(state.iterations()));
    state.counters["peer_fps"] = peerRate;
    state.counters["ratio"] = peerRate > 0 ? gameFps / peerRate : 0.0;
    if (!(peerRate > 0))
        state.SkipWithError("the peer's GL program could not be made");
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return 2;
    for (const auto& [w, h] : options.sizes) {
        const int warmUp = options.warmUp;
        const std::string name = "BM_TableFrame/" + std::to_string(w) + "x" + std::to_string(h);
        benchmark::RegisterBenchmark(name.c_str(), [w, h, warmUp](benchmark::State& s) { BM_TableFrame(s, w, h, warmUp); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(options.frames);
    }
    return kvbench::runChecked(argc, argv);
}
