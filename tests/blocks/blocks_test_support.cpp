#include "tests/blocks/blocks_test_support.h"

#include "engine/core/clock.h"
#include "logic/core/emit.h"
#include "logic/program/program_types.h"

#include <charconv>
#include <fstream>
#include <sstream>

BlockTrace& BlockTrace::instance() {
    static BlockTrace t;
    return t;
}

void BlockTrace::add(const GLTarget* probe, const std::string& value) {
    text += std::to_string(frame) + " " + std::string(probe->name.text, static_cast<size_t>(probe->name.length)) +
            " " + value + "\n";
}

void Probe::v() { BlockTrace::instance().add(this, "void"); }
void Probe::b(const bool* x) { BlockTrace::instance().add(this, *x ? "true" : "false"); }
void Probe::i(const Qd::s64* x) { BlockTrace::instance().add(this, std::to_string(*x)); }
void Probe::f(const float* x) { BlockTrace::instance().add(this, floatText(*x)); }
void Probe::s(const GLUcs2* x) { BlockTrace::instance().add(this, "'" + utf8(*x) + "'"); }

const GLTypeDescriptor* Probe::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Probe").factory(&glFactory<Probe>);
        b.function("v", "void", &glCall<&Probe::v>);
        b.function("b", "bool", &glCall<&Probe::b>);
        b.function("i", "Qd::s64", &glCall<&Probe::i>);
        b.function("f", "float", &glCall<&Probe::f>);
        b.function("s", "GLUcs2", &glCall<&Probe::s>);
        b.publish();
    }
    return &record;
}

void registerBlockTypes() {
    static bool done = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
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
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/fixtures/blocks/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string utf8(const GLUcs2& s) {
    GLStr t;
    t.assignFromUcs2(s);
    return std::string(t.text, static_cast<size_t>(t.length));
}

GLUcs2 ucs2(const char* s) {
    GLUcs2 u;
    u.assignText(s);
    return u;
}

std::string floatText(float v) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

bool loadFixture(BlocksEngine& e, const std::string& name) {
    registerBlockTypes();
    std::string text = readBlocksFixture(name);
    if (text.empty() || !glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e))
        return false;
    e.snapshotFormat = 12;
    e.createPass();
    e.attachPass();
    e.startPass();
    e.activatePass();
    e.resetPass(); // a game starts
    BlockTrace::instance().text.clear();
    BlockTrace::instance().frame = 0;
    return true;
}

void runFrames(GLEngine& e, int frames, float dt) {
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
