// The dot-matrix display per rendered frame: one movie frame and three
// messages painted into the dot frame, then uploaded into the three display
// textures (sizes 1, 2 and 3) on the CPU texture device; heap allocations
// per frame once warm. And loading of movies of growing frame counts, which
// must stay linear in the number of frames.
#include "bench/alloc_counter.h"
#include "bench/checked_run.h"
#include "engine/core/clock.h"
#include "engine/io/input_stream.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "table/dmd/dmd_messages.h"
#include "table/dmd/dmd_source.h"
#include "table/dmd/dmd_texture.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {
// The static's initialiser runs on the first call only, so the types are registered once however
// often the framework re-enters displayFrame() while it settles the iteration count. The clock is
// started only if it isn't running yet, and the types are registered before the registry starts.
void setUp() {
    static bool done = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        glRegisterAllProgramTypes(GLTypeRegistrar::instance());
        glRegistryStart();
        return true;
    }();
    (void)done;
}

// Engine and resource host in one object, so the palette, fonts, movies and messages of a run
// share the one `resources` member.
class BenchEngine : public GLEngine, public DmResourceHost {
public:
    BenchEngine() : GLEngine(64, 0) {}
    // Shut down here, in the body, because `resources` is destroyed right after it and must still
    // exist while the engine closes.
    ~BenchEngine() override { shutdown(); }
    DotMatrixResources* dotMatrixResources() override { return &resources; }
    DotMatrixResources resources;
};

// A 4 x 6 glyph for every capital, each a different pattern.
std::vector<Qd::u8> fontMember() {
    std::vector<DmGlyphSource> glyphs;
    for (Qd::u16 c = 'A'; c <= 'Z'; ++c) {
        DmGlyphSource g;
        g.code = c;
        g.advance = 5;
        g.grid = DmDotGrid{4, 6, std::vector<Qd::u8>(24, 3)};
        // Every third dot drops from 3 to 2, and the code sets where the pattern starts: for 'A'
        // (65) dots 1, 4, 7 and so on, since 1 * 7 + 65 = 72 divides by 3.
        for (int i = 0; i < 24; ++i)
            if ((i * 7 + c) % 3 == 0)
                g.grid.dots[static_cast<size_t>(i)] = 2;
        glyphs.push_back(g);
    }
    return dmEncodeFont(glyphs);
}

// n distinct full-screen frames.
std::vector<Qd::u8> movieMember(int n) {
    std::vector<DmDotGrid> frames;
    for (int f = 0; f < n; ++f) {
        DmDotGrid g{DmFrameWidth, DmFrameHeight, std::vector<Qd::u8>(DmFrameBytes, 0)};
        // Bits 3 and 4 of the sum become the dot, which keeps it in 0 to 3: dot 1 of frame 0 is 31
        // >> 3 = 3, dot 0 of frame 1 is 17 >> 3 = 2.
        for (int i = 0; i < DmFrameBytes; ++i)
            g.dots[static_cast<size_t>(i)] = static_cast<Qd::u8>(((i * 31 + f * 17) >> 3) % 4);
        frames.push_back(std::move(g));
    }
    return dmEncodeMovie(frames);
}

// The cast gives null when the created object is not a T, so `type` and T must agree: callers use
// the pointer at once.
template <class T>
T* make(GLEngine& e, const char* type, const char* name) {
    return dynamic_cast<T*>(
        e.createObject(GLStr::fromText(type), GLStr::fromText(name), GLStr::fromText(name), false));
}

void displayFrame(benchmark::State& state) {
    setUp();
    BenchEngine e;
    DotMatrixResources& r = e.resources;
    DotMatrixPalette* palette = r.createPalette();
    dmApplyColorPreset(*palette, 0);
    r.currentPalette = palette;

    GLFont* font = make<GLFont>(e, "Font", "font");
    font->space1 = 1;
    font->space2 = 3;
    font->bindResources();
    DotMatrixMovie* movie = r.createMovie("intro", 30.0f);
    const std::vector<Qd::u8> fontBytes = fontMember(), movieBytes = movieMember(60);
    std::string error;
    Qd::MemoryInputStream fs(fontBytes.data(), static_cast<Qd::s32>(fontBytes.size()));
    Qd::MemoryInputStream ms(movieBytes.data(), static_cast<Qd::s32>(movieBytes.size()));
    // The movie is not read if the font fails, so `error` holds the first failure.
    if (!font->resource->load(fs, error) || !movie->load(ms, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // 59 is the last index of the 60 frames encoded above.
    movie->setLoop(0, 59, -1);
    movie->playFrom(0);

    // Each row holds the object's name, the message text and the horizontal setting; the row
    // number picks the vertical one.
    const char* texts[3][3] = {{"score", "PLAYER ONE", "Left"},
                               {"ball", "BALL THREE", "Right"},
                               {"wide", "A VERY LONG MESSAGE THAT SCROLLS BACK AND FORTH", "Left"}};
    GLPtr<MsgBase> shown[3];
    for (int i = 0; i < 3; ++i) {
        Message* m = make<Message>(e, "Message", texts[i][0]);
        m->msg = GLStr::fromText(texts[i][1]);
        m->font = font;
        m->horizontal = GLStr::fromText(texts[i][2]);
        m->vertical = GLStr::fromText(i == 0 ? "Up" : i == 1 ? "Center" : "Down");
        m->time = 0.0f;
        m->onStart();
        shown[i] = m->createRuntimeMessage(nullptr, nullptr, GLUcs2());
    }
    DmCpuTextureDevice device;
    DotMatrixDisplay displays[3];
    for (int i = 0; i < 3; ++i)
        displays[i].createDeviceTextures(device, i + 1);

    const float dt = 1.0f / 60.0f;
    // One rendered frame. Time and movies advance before anything is drawn, the movie image goes
    // in before the messages painted over it, and the uploads come last so that all three displays
    // get the same finished frame.
    auto step = [&] {
        e.time += dt;
        r.processMovies(dt);
        r.clearFrame();
        // Without a current image the frame stays cleared and holds the messages alone.
        if (const DotMatrixImage* f = movie->currentImage())
            r.drawFullFrame(*f);
        for (auto& m : shown)
            m->paint(r);
        for (auto& d : displays)
            d.upload(r.frame, *palette);
    };
    // First-use allocations happen in these ten frames, before the meter exists, and stay out of
    // the figures.
    for (int i = 0; i < 10; ++i)
        step();
    kvbench::AllocMeter meter;
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(r.frame);
    }
    meter.report(state);
}
BENCHMARK(displayFrame)->Unit(benchmark::kMicrosecond);

void movieLoad(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    // Encoded once, outside the timed loop, so only loading is measured.
    const std::vector<Qd::u8> bytes = movieMember(frames);
    for (auto _ : state) {
        // Emptied every time, so that no load profits from the images of the one before.
        DotMatrixImage::clearSharedCache();
        DotMatrixResources r;
        DotMatrixMovie* movie = r.createMovie("m", 30.0f);
        Qd::MemoryInputStream s(bytes.data(), static_cast<Qd::s32>(bytes.size()));
        std::string error;
        if (!movie->load(s, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(movie->frames);
    }
    // The last load's images are not left for the next frame count.
    DotMatrixImage::clearSharedCache();
    state.SetComplexityN(frames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
// Runs 16, 64, 256, 1024 and 4096 frames; the count given to SetComplexityN is the n of the linear
// fit.
BENCHMARK(movieLoad)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
} // namespace

KV_BENCHMARK_MAIN()
