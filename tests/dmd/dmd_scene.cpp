/*
 * Builds a scene of display logic from a text description and turns what happens in it into lines
 * of text that tests can compare. The DmScene constructor loads the description, runs the engine's
 * passes in order and ends with an empty trace. After that, traceSignals hangs probes on open
 * signals, call and emitOn invoke functions by name, and frames moves time forward. Probes and the
 * engine's recording overrides write to one shared DmTrace, which stamps each line with the
 * current frame number.
 */
#include "tests/dmd/dmd_scene.h"

#include "logic/core/text_loader.h"
#include "logic/core/type_builder.h"
#include "logic/core/type_map.h"

#include "table/dmd/dmd_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

// One trace serves the whole process, and constructing a scene clears it, so two scenes alive
// together would mix their lines.
DmTrace& DmTrace::instance() {
    static DmTrace t;
    return t;
}

void DmTrace::add(const std::string& who, const std::string& what) {
    text.append(std::to_string(frame)).append(" ").append(who);
    // An empty value adds no trailing space, so a void signal gives just "frame name".
    if (!what.empty())
        text.append(" ").append(what);
    text.append("\n");
}

// Each code unit from 0x80 up becomes '?', so the result is plain ASCII with one character per
// unit.
std::string dmUtf8(const GLUcs2& s) {
    std::string out;
    for (Qd::s32 i = 0; i < s.length; ++i)
        out += s.text[i] < 0x80 ? static_cast<char>(s.text[i]) : '?';
    return out;
}

namespace {
std::string nameOf(const GLTarget* o) { return std::string(o->name.text, static_cast<size_t>(o->name.length)); }
} // namespace

// The indices are -1 until getType has built the descriptor, so a probe can emit only after that.
Qd::s32 DmProbe::sigOut = -1;
Qd::s32 DmProbe::sigChild = -1;

void DmProbe::conv(const PDMING_Interface* value) {
    // A reference that is null or not a DMING becomes a null child, which is still emitted; a
    // probe receiving it traces "none".
    PDMING child = dynamic_cast<DMING*>(*value);
    glEmitPDMING(this, sigChild, &child);
}

bool DmSceneEngine::keyPressed(Qd::s32 key) {
    for (Qd::s32 k : keys)
        if (k == key)
            return true;
    return false;
}
void DmSceneEngine::setNudgeEnabled(bool on) { DmTrace::instance().add("nudge", on ? "on" : "off"); }
void DmSceneEngine::setMenuInputMode(Qd::s32 mode) { DmTrace::instance().add("menuInputMode", std::to_string(mode)); }

void DmProbe::v() { DmTrace::instance().add(nameOf(this), ""); }
void DmProbe::d(const DMI_AND_Data_Ref* value) {
    // The line is written before the value is passed on, so chained probes appear in the order the
    // value reaches them.
    DmTrace::instance().add(nameOf(this), dmRefText(*value));
    glEmitDMIAndDataRef(this, sigOut, value);
}
void DmProbe::s(const GLUcs2* value) {
    // The quotes make an empty text visible as ''.
    std::string quoted = "'";
    quoted.append(dmUtf8(*value)).append("'");
    DmTrace::instance().add(nameOf(this), quoted);
}
void DmProbe::i(const Qd::s64* value) { DmTrace::instance().add(nameOf(this), std::to_string(*value)); }
void DmProbe::p(const PDMING* value) { DmTrace::instance().add(nameOf(this), *value ? nameOf(*value) : "none"); }
void DmProbe::pi(const PDMING_Interface* value) {
    DmTrace::instance().add(nameOf(this), *value ? nameOf(*value) : "none");
}

// Builds the descriptor on the first call and returns the same record afterwards. traceSignals
// looks the function names up as strings, so a rename has to be made in both places.
const GLTypeDescriptor* DmProbe::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (built)
        return &record;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("DmProbe").factory(&glFactory<DmProbe>).abstract(false);
    b.function("v", "void", &glCall<&DmProbe::v>);
    b.function("d", "DMI_AND_Data_Ref", &glCall<&DmProbe::d>);
    b.function("s", "GLUcs2", &glCall<&DmProbe::s>);
    b.function("i", "Qd::s64", &glCall<&DmProbe::i>);
    b.function("p", "PDMING", &glCall<&DmProbe::p>);
    b.function("pi", "PDMING_Interface", &glCall<&DmProbe::pi>);
    b.function("conv", "PDMING_Interface", &glCall<&DmProbe::conv>);
    sigOut = b.signal("out", "DMI_AND_Data_Ref");
    sigChild = b.signal("child", "PDMING");
    b.publish();
    return &record;
}

// Names are not checked for duplicates on registration; the first one registered wins.
Event* DmSceneEngine::findEvent(const GLStr& name) {
    for (const Entry& e : events)
        if (e.name.equals(name))
            return e.event;
    return nullptr;
}

void DmSceneEngine::addScore(Qd::s64 points, const void* node, bool millions) {
    // The node is an opaque pointer that must come from findModelNode, where it is the address of
    // a std::string, or be null. 500 points at bumper_1 read "500 at bumper_1".
    std::string at = node ? *static_cast<const std::string*>(node) : "none";
    std::string what = std::to_string(points);
    what.append(" at ").append(at);
    if (millions)
        what.append(" millions");
    DmTrace::instance().add("score", what);
}

const void* DmSceneEngine::findModelNode(const GLStr& name) {
    for (const std::string& n : nodes)
        if (name.equalsText(n.c_str()))
            return &n;
    return nullptr;
}

DmScene::DmScene(const std::string& fixture) : DmScene(dmFixture(fixture), true) {}

// The bool only tells this overload from the fixture one; its value is not read.
DmScene::DmScene(const std::string& text, bool) {
    e.resources.prefix = "t/dotmatrix/";
    // The keys carry the resource prefix, so a description names just "test.dmf" or "bar.dmm".
    files.members["t/dotmatrix/test.dmf"] = dmMember("test_font.txt");
    files.members["t/dotmatrix/bar.dmm"] = dmMember("test_movie.txt");
    files.members["t/dotmatrix/sel.dmm"] = dmMember("selector_movie.txt");
    {
        std::string path = KV_SOURCE_DIR;
        path.append("/data/tables/demo/dmd/small.font.txt");
        std::ifstream in(path, std::ios::binary);
        std::stringstream source;
        source << in.rdbuf();
        std::string error;
        EXPECT_TRUE(dmBuildFromSource(source.str(), files.members["t/dotmatrix/small.dmf"], error)) << error;
    }
    // Set before the description is loaded, so that node lookups during the passes can find it.
    e.nodes = {"bumper_1"};
    EXPECT_TRUE(glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e)) << text.substr(0, 80);
    e.snapshotFormat = 12;
    e.createPass();
    e.attachPass();
    e.bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    // Binding has queued the fonts and movies; they are loaded here so that the start pass already
    // finds them.
    EXPECT_EQ(e.resources.loadQueued(files), 0);
    e.startPass();
    e.activatePass();
    e.resetPass();
    // A description without a display leaves dm null. The caller may set it later, and frames
    // skips the display step until then.
    dm = dmDisplayOf(&e);
    if (dm)
        dm->setColorPreset(0);
    // Drops whatever the passes traced and puts the frame number back to 0, so the first frame a
    // test runs is 1.
    DmTrace::instance() = DmTrace{};
}

void DmScene::traceSignals(std::initializer_list<const char*> objects) {
    for (const char* name : objects) {
        GLTarget* o = e.findObject(name);
        EXPECT_NE(o, nullptr) << name;
        if (!o)
            continue;
        for (Qd::s32 s = 0; s < o->type->signals.count(); ++s) {
            // A signal that already has a receiver keeps it, so tracing does not alter the scene's
            // own wiring.
            if (o->getConnection(s).receiver)
                continue;
            const GLSignalDescriptor& sig = o->type->signals[s];
            std::string probeName = name;
            probeName.append(".").append(sig.name.text, static_cast<size_t>(sig.name.length));
            GLStr n;
            n.assign(probeName.data(), static_cast<Qd::s32>(probeName.size()));
            GLTarget* p = e.createObject(GLStr::fromText("DmProbe"), n, n, true);
            const GLStr& t = sig.valueTypeName;
            // The value arrives as an untyped pointer, so the function must match the signal's
            // type. Any type not listed is read as DMI_AND_Data_Ref; a signal with another value
            // type needs its own branch.
            const char* fn = t.equalsText("void")               ? "v"
                             : t.equalsText("GLUcs2")           ? "s"
                             : t.equalsText("Qd::s64")          ? "i"
                             : t.equalsText("PDMING")           ? "p"
                             : t.equalsText("PDMING_Interface") ? "pi"
                                                                : "d";
            e.connect(o, s, p, p->findFunction(GLStr::fromText(fn)));
        }
    }
}

void DmScene::frames(int n, float dt) {
    for (int f = 0; f < n; ++f) {
        // Counted first, so everything traced during the step carries its number.
        ++DmTrace::instance().frame;
        e.time += dt;
        e.runTime += dt;
        e.resources.processMovies(dt);
        // The order is fixed and shows in the trace. The display updates afterwards and so draws
        // what the lists changed in the same frame.
        for (int list : {5, 7, 6, 4, 0, 2, 3})
            e.runProcessList(list, dt);
        if (dm)
            dm->update();
    }
}

// A registered name takes precedence over an equal own name of another object.
GLTarget* DmScene::find(const char* name) {
    GLTarget* o = e.findObject(name);
    return o ? o : e.findObjectByOwnName(GLStr::fromText(name));
}

void DmScene::call(const char* object, const char* function, const void* value) {
    GLTarget* o = find(object);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(o, nullptr) << object;
    Qd::s32 f = o->findFunction(GLStr::fromText(function));
    ASSERT_GE(f, 0) << object << "." << function;
    // Stands in for a missing argument, so the function gets a readable pointer to eight zero
    // bytes. Larger argument types must be passed explicitly.
    static const Qd::u64 none = 0;
    const GLFunctionDescriptor& d = o->type->functions[f];
    d.call.function(o, d.call.index, value ? value : &none);
}

void DmScene::emitOn(const char* event, const char* dmi, const char* data) {
    DMI_AND_Data_Ref ref{get<DMInterface>(dmi), dmText(data)};
    call(event, "emit_on_this", &ref);
}
