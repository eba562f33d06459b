/*
 * Loads a logic description into an engine, drives it frame by frame and records what its probes
 * receive. Registration comes first and happens once per process, because the loader needs the
 * types. A load ends with an empty trace at frame 0; each frame run then raises the frame number
 * before the process lists run. All engines write to the one shared trace, so a test should finish
 * with one before loading another.
 */
#include "tests/blocks/blocks_test_support.h"

#include "engine/core/clock.h"
#include "logic/core/emit.h"
#include "program/program_types.h"

#include <fstream>
#include <sstream>

BlockTrace& BlockTrace::instance() {
    static BlockTrace t;
    return t;
}

void BlockTrace::add(const GLTarget* probe, const std::string& value) {
    text.append(std::to_string(frame))
        .append(" ")
        .append(probe->name.text, static_cast<size_t>(probe->name.length))
        .append(" ")
        .append(value)
        .append("\n");
}

namespace {
void addToBlockTrace(const GLTarget* probe, const std::string& value) { BlockTrace::instance().add(probe, value); }
} // namespace

void registerBlockTypes() {
    // The initialiser of a local static runs once, so later calls do nothing. The clock and the
    // probe's sink are set before the registry starts.
    static bool done = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        Probe::sink = &addToBlockTrace;
        GLTypeRegistrar& r = GLTypeRegistrar::instance();
        glRegisterAllProgramTypes(r);
        if (!r.contains(&Probe::getType))
            r.add(&Probe::getType);
        glRegistryStart();
        return true;
    }();
    (void)done;
}

std::string readBlocksFixture(const std::string& name) {
    std::string path = KV_SOURCE_DIR;
    path.append("/tests/fixtures/blocks/").append(name);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool loadFixture(BlocksEngine& e, const std::string& name) { return loadFixtureText(e, readBlocksFixture(name)); }

bool loadFixtureText(BlocksEngine& e, const std::string& text) {
    registerBlockTypes();
    if (text.empty() || !glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e))
        return false;
    e.snapshotFormat = 12;
    e.createPass();
    e.attachPass();
    e.startPass();
    e.activatePass();
    e.resetPass(); // a game starts
    // Cleared after the passes, so signals sent while starting up do not appear in a test's
    // expected text.
    BlockTrace::instance().text.clear();
    BlockTrace::instance().frame = 0;
    return true;
}

void runFrames(GLEngine& e, int frames, float dt) {
    // The order matters: a block in a later list sees what earlier lists did in the same frame.
    static const int order[] = {5, 7, 6, 4, 0, 2, 3};
    for (int f = 0; f < frames; ++f) {
        ++BlockTrace::instance().frame;
        e.time += dt;
        e.runTime += dt;
        for (int list : order)
            e.runProcessList(list, dt);
    }
}

void call(GLEngine& e, const char* object, const char* function, const void* value) {
    GLTarget* o = e.findObject(object);
    if (!o)
        return;
    Qd::s32 index = o->findFunction(GLStr::fromText(function));
    if (index < 0)
        return;
    // Eight zero bytes stand in when no value is given, enough for a number or flag but not for a
    // text argument.
    static const Qd::u64 zero = 0;
    o->getBoundFunction(index).call.invoke(value ? value : &zero);
}
void callInt(GLEngine& e, const char* object, const char* function, Qd::s64 v) { call(e, object, function, &v); }
void callFloat(GLEngine& e, const char* object, const char* function, float v) { call(e, object, function, &v); }
void callText(GLEngine& e, const char* object, const char* function, const char* v) {
    GLUcs2 t = ucs2(v);
    call(e, object, function, &t);
}

bool saveState(GLEngine& e, DataBufferStream& out) { return e.saveLogicState(out); }
