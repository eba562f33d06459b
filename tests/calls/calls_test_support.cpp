/*
 * Brings a fixture description to life as a running engine and drives it by object and function
 * name. Loading registers the types once, reads the text and takes the engine through its passes;
 * the call helpers then look up a function and invoke it. Probes append what reaches them to one
 * trace shared by the whole process, so tests must clear it between steps.
 */
#include "tests/calls/calls_test_support.h"

#include "engine/core/clock.h"
#include "logic/core/text_loader.h"
#include "logic/core/type_builder.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"

#include <fstream>
#include <sstream>

std::string& probeTrace() {
    static std::string t;
    return t;
}

namespace {
void record(const GLTarget* probe, const std::string& value) {
    probeTrace().append(probe->name.text, static_cast<size_t>(probe->name.length)).append(" ").append(value).append("\n");
}
} // namespace

void registerCallTestTypes() {
    // The static's initialiser runs once per process and later calls do nothing. Types are added
    // before the registry is started.
    static bool done = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        Probe::sink = &record;
        GLTypeRegistrar& r = GLTypeRegistrar::instance();
        glRegisterAllProgramTypes(r);
        if (!r.contains(&Probe::getType))
            r.add(&Probe::getType);
        glRegistryStart();
        return true;
    }();
    (void)done;
}

bool CapturedLog::contains(const std::string& part) const {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

std::string readCallsFixture(const std::string& name) {
    std::string path = KV_SOURCE_DIR;
    path.append("/tests/fixtures/calls/").append(name);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool loadCallsFixture(CallsEngine& e, const std::string& name) {
    registerCallTestTypes();
    std::string text = readCallsFixture(name);
    // A missing file reads as empty text, so it fails here like a description that does not load.
    if (text.empty() || !glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e))
        return false;
    e.snapshotFormat = 12;
    e.createPass();
    e.attachPass();
    e.startPass();
    e.activatePass();
    e.resetPass();
    // Drops whatever the probes recorded during the passes.
    probeTrace().clear();
    return true;
}

// An unknown object or function name is ignored without a message.
void call(GLEngine& e, const char* object, const char* function, const void* value) {
    GLTarget* o = e.findObject(object);
    if (!o)
        return;
    Qd::s32 index = o->findFunction(GLStr::fromText(function));
    if (index < 0)
        return;
    // A void call still passes the address of eight zero bytes instead of a null pointer.
    static const Qd::u64 zero = 0;
    o->getBoundFunction(index).call.invoke(value ? value : &zero);
}
void callInt(GLEngine& e, const char* object, const char* function, Qd::s64 v) { call(e, object, function, &v); }
void callText(GLEngine& e, const char* object, const char* function, const char* v) {
    GLUcs2 t = ucs2(v);
    call(e, object, function, &t);
}
