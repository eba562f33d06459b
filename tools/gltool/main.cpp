// gltool: the logic description tool.
//   gltool [--fixtures] convert <text.py> <binary.bgl>
//       text form to binary form
//   gltool [--fixtures] run <description> <frames> [--dt <seconds>]
//       load (.py text, else binary), start a game, run headless frames of dt
//       (default 1/240 s, the program's pace) in the table frame's logic order
//       (lists, then delayed calls) and print every emission after the start
//       passes as "frame object signal value"
//   gltool [--fixtures] schema <root>
//       write game_c/GL.py and game_c/GL/providers.xml
// Knows the program's logic types; --fixtures adds the tests' fixture types.
// Every refused line, unknown type, signal or function is written to
// standard error; convert and run then exit with 1, as they do for a
// description that creates no object.
#include "engine/core/clock.h"
#include "logic/blocks/delayed_call.h"
#include "logic/blocks/replicator.h"
#include "logic/core/binary_loader.h"
#include "logic/core/engine.h"
#include "logic/core/logic_convert.h"
#include "logic/core/logic_log.h"
#include "logic/core/schema_export.h"
#include "logic/core/text_loader.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "tests/fixtures/logic/test_types.h"
#include "tools/gltool/trace.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float ProgramStep = 1.0f / 240.0f;
constexpr long MaxFrames = 10000000;
// The table's processing lists in the order a frame runs them.
constexpr int FrameOrder[] = {5, 7, 6, 4, 0, 2, 3};

class StderrLog : public GLLogSink {
public:
    void write(const char* line) override { std::fprintf(stderr, "gltool: %s\n", line); }
};

class RefusalCount : public GLTextLoadObserver {
public:
    void onRefusal(Qd::s32, const char*) override { ++count; }
    int count = 0;
};

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool endsWith(const std::string& s, const char* suffix) {
    std::string x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

int usage() {
    std::fprintf(stderr, "usage: gltool [--fixtures] convert <text.py> <binary.bgl>\n"
                         "       gltool [--fixtures] run <description> <frames> [--dt <seconds>]\n"
                         "       gltool [--fixtures] schema <root>\n");
    return 2;
}

void registerTypes(bool fixtures) {
    // Engines seed their generators from the clock.
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    GLTypeRegistrar& registrar = GLTypeRegistrar::instance();
    glRegisterAllProgramTypes(registrar);
    if (fixtures)
        glRegisterTestTypes(registrar);
    glRegistryStart();
}

int convert(const std::string& in, const std::string& out) {
    std::string text;
    if (!readFile(in, text)) {
        std::fprintf(stderr, "gltool: cannot read %s\n", in.c_str());
        return 1;
    }
    std::vector<Qd::u8> binary;
    Qd::s32 refused = 0;
    if (!glConvertLogicTextToBinary(text.data(), static_cast<Qd::u32>(text.size()), binary, refused)) {
        std::fprintf(stderr, "gltool: %s was not converted\n", in.c_str());
        return 1;
    }
    if (refused > 0) {
        std::fprintf(stderr, "gltool: %s: %d line(s) refused; nothing written\n", in.c_str(), refused);
        return 1;
    }
    // The text creates objects the binary lists; a loaded count of 0 means
    // none (a type table that swallowed the rest of the text, say).
    {
        GLEngine scratch(100, 0);
        if (!glLoadLogicBinary(binary.data(), static_cast<Qd::u32>(binary.size()), scratch) ||
            scratch.objectCount() == 0) {
            std::fprintf(stderr, "gltool: %s creates no object; nothing written\n", in.c_str());
            return 1;
        }
    }
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));
    if (!o) {
        std::fprintf(stderr, "gltool: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int run(const std::string& path, int frames, float dt) {
    std::string bytes;
    if (!readFile(path, bytes)) {
        std::fprintf(stderr, "gltool: cannot read %s\n", path.c_str());
        return 1;
    }
    GLEngine engine(10000, 0);
    RefusalCount refusals;
    bool ok = endsWith(path, ".py")
                  ? glLoadLogicText(bytes.data(), static_cast<Qd::u32>(bytes.size()), engine, &refusals)
                  : glLoadLogicBinary(bytes.data(), static_cast<Qd::u32>(bytes.size()), engine);
    if (!ok) {
        std::fprintf(stderr, "gltool: %s did not load\n", path.c_str());
        return 1;
    }
    int refused = refusals.count + static_cast<int>(engine.refusedConnections);
    if (engine.objectCount() == 0) {
        std::fprintf(stderr, "gltool: %s creates no object\n", path.c_str());
        return 1;
    }
    engine.snapshotFormat = 12;
    engine.createPass();
    engine.attachPass();
    engine.startPass();
    engine.activatePass();
    // Tapped after the passes: the objects they create (the delayers'
    // timers) are traced too, and the start hooks see the description's own
    // connections only.
    EmissionTrace trace;
    trace.tap(engine);
    // A game starts: the reset pass, then "Start" on every StartSignal, as
    // the ball manager's game start does.
    engine.resetPass();
    glEmitGameStart(engine);
    // The table frame's logic order: the clocks, the lists, then the
    // frame's delayed calls.
    for (int f = 0; f < frames; ++f) {
        trace.tap(engine);
        trace.setFrame(f);
        engine.time += dt;
        engine.runTime += dt;
        for (int list : FrameOrder)
            engine.runProcessList(list, dt);
        DelayedCallBase::flushAll(&engine);
    }
    if (trace.untapped() > 0)
        std::fprintf(stderr, "gltool: %d signal(s) not traced: the connection array is full\n", trace.untapped());
    std::fputs(trace.text().c_str(), stdout);
    if (refused > 0) {
        std::fprintf(stderr, "gltool: %s: %d refusal(s)\n", path.c_str(), refused);
        return 1;
    }
    return 0;
}

bool parseFrames(const char* text, int& frames) {
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > MaxFrames)
        return false;
    frames = static_cast<int>(v);
    return true;
}

bool parseStep(const char* text, float& dt) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v > 0.0) || !(v <= 1.0))
        return false;
    dt = static_cast<float>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool fixtures = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--fixtures")
            fixtures = true;
        else
            args.emplace_back(argv[i]);
    }
    if (args.empty())
        return usage();
    StderrLog log;
    glSetLogSink(&log);
    registerTypes(fixtures);
    const std::string& command = args[0];
    if (command == "convert" && args.size() == 3)
        return convert(args[1], args[2]);
    if (command == "run" && (args.size() == 3 || (args.size() == 5 && args[3] == "--dt"))) {
        int frames = 0;
        float dt = ProgramStep;
        if (!parseFrames(args[2].c_str(), frames)) {
            std::fprintf(stderr, "gltool: the frame count must be a whole number from 0 to %ld\n", MaxFrames);
            return usage();
        }
        if (args.size() == 5 && !parseStep(args[4].c_str(), dt)) {
            std::fprintf(stderr, "gltool: the step must be a number of seconds above 0 and at most 1\n");
            return usage();
        }
        return run(args[1], frames, dt);
    }
    if (command == "schema" && args.size() == 2)
        return glExportSchema(args[1]) ? 0 : 1;
    return usage();
}
