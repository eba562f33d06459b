/*
 * Builds a complete table from a logic text and turns what it does into lines that tests can
 * compare. The CameraTable constructor writes the text into a temporary directory and loads it
 * through a factory that supplies the recording play table. start() then runs the start pass and
 * redirects connected signals to recordedCall, which logs the emission and passes it on to its
 * original target. View requests and emissions gather in two separate logs, emptied by takeViews
 * and takeTrace. The emission recorder is shared by the whole process, so tables must be recorded
 * one after another.
 */
#include "tests/cameras/cameras_support.h"

#include "engine/core/clock.h"
#include "logic/core/connection.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

void registerCameraTestTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
}

namespace {
// The length is used as given, so a null text has to come with length 0.
std::string textOf(const GLStr& s) { return std::string(s.text ? s.text : "", static_cast<size_t>(s.length)); }
std::string flag(bool force) { return force ? " force" : ""; }
} // namespace

void RecordingPlayTable::setCameraNode(const GLStr& node, bool force) {
    log += "node " + textOf(node) + flag(force) + "\n";
    if (forward)
        forward->setCameraNode(node, force);
}
// Differs from the other overload: nothing is forwarded, and the mode is left out of the line.
void RecordingPlayTable::setCameraNode(const char* node, Qd::s32 mode) {
    log += std::string("start node ") + node + "\n";
}
void RecordingPlayTable::setCameraMode(Qd::s32 mode) {
    log += "mode " + std::to_string(mode) + "\n";
    if (forward)
        forward->setCameraMode(mode);
}
void RecordingPlayTable::setTrackedBall(Qd::s32 ball) {
    log += "ball " + std::to_string(ball) + "\n";
    if (forward)
        forward->setTrackedBall(ball);
}
void RecordingPlayTable::setCameraFromDummies(const CameraDummies& d, bool force) {
    log += "dummies " + textOf(d.bottomLimit) + " " + textOf(d.topLimit) + " " + textOf(d.bottomCamera) + " " +
           textOf(d.center) + " " + textOf(d.topCamera) + flag(force) + "\n";
    if (forward)
        forward->setCameraFromDummies(d, force);
}
void RecordingPlayTable::resetSixaxisReference() {
    log += "sixaxis reference\n";
    if (forward)
        forward->resetSixaxisReference();
}
void RecordingPlayTable::setPipCameraNode(const GLStr& node) {
    log += "pip " + textOf(node) + "\n";
    if (forward)
        forward->setPipCameraNode(node);
}
void RecordingPlayTable::setPipOff() {
    log += "pip off\n";
    if (forward)
        forward->setPipOff();
}
void RecordingPlayTable::attachNodeToBall(const GLStr& node, Qd::s64 ball, Qd::s32 mode, float smoothing) {
    // std::to_string writes a float with six decimals, so a smoothing of 0.5 reads "0.500000".
    log += "attach " + textOf(node) + " ball " + std::to_string(ball) + " mode " + std::to_string(mode) +
           " smooth " + std::to_string(smoothing) + "\n";
    if (forward)
        forward->attachNodeToBall(node, ball, mode, smoothing);
}
void RecordingPlayTable::detachNodeFromBall(const GLStr& node, Qd::s64 ball) {
    log += "detach " + textOf(node) + " ball " + std::to_string(ball) + "\n";
    if (forward)
        forward->detachNodeFromBall(node, ball);
}
void RecordingPlayTable::detachNodeFromAllBalls(const GLStr& node) {
    log += "detach all " + textOf(node) + "\n";
    if (forward)
        forward->detachNodeFromAllBalls(node);
}
// Matrix access is not logged. With a forward view the nodes map is ignored entirely.
bool RecordingPlayTable::nodeLocalMatrix(const GLStr& node, Qd::Matrix_float& out) {
    if (forward)
        return forward->nodeLocalMatrix(node, out);
    auto it = nodes.find(textOf(node));
    if (it == nodes.end())
        return false;
    out = it->second;
    return true;
}
bool RecordingPlayTable::setNodeLocalMatrix(const GLStr& node, const Qd::Matrix_float& m) {
    if (forward)
        return forward->setNodeLocalMatrix(node, m);
    // Replaces existing entries but never adds one, so without a forward view a test must first
    // put the node into the map.
    auto it = nodes.find(textOf(node));
    if (it == nodes.end())
        return false;
    it->second = m;
    return true;
}

struct CameraTable::Factory : GLTableFactory {
    CameraTable* owner = nullptr;
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override { return owner->play_ = new RecordingPlayTable(); }
    GLTableController* createController(GLTable&) override {
        // Without the pad button pad_ stays null, so pad() must not be used on such a table.
        if (!owner->padButton_)
            return new GLTableController();
        return owner->pad_ = new ViewPad();
    }
    GLTableLamps* createLamps(GLTable&) override { return new GLTableLamps(); }
};

namespace {
struct Hook {
    GLTarget* emitter;
    Qd::s32 signal;
    GLMemberCall original;
};
struct Recorder {
    std::vector<Hook> hooks;
    std::string text;
};
Recorder& recorder() {
    static Recorder r;
    return r;
}

// The type name of the signal decides how the untyped pointer is read. A null value reads "void"
// whatever the type, and a type not handled here gives its name in angle brackets.
std::string valueText(const GLStr& type, const void* value) {
    if (type.equalsText("void") || !value)
        return "void";
    if (type.equalsText("bool"))
        return *static_cast<const bool*>(value) ? "true" : "false";
    if (type.equalsText("Qd::s64"))
        return std::to_string(*static_cast<const Qd::s64*>(value));
    if (type.equalsText("GLUcs2")) {
        const auto* u = static_cast<const GLUcs2*>(value);
        std::string s = "'";
        for (Qd::s32 i = 0; i < u->length; ++i)
            s += u->text[i] < 0x80 ? static_cast<char>(u->text[i]) : '?';
        return s + "'";
    }
    return "<" + textOf(type) + ">";
}

// The index is the hook's position in the recorder, set by start(), not the target's own index;
// that one is kept in the hook and passed on. The line is written before the original runs, so
// emissions it causes follow their cause in the trace.
void* recordedCall(GLTarget* receiver, Qd::u16 index, const void* value) {
    Recorder& r = recorder();
    const Hook& h = r.hooks[index];
    const GLSignalDescriptor& s = h.emitter->type->signals[h.signal];
    r.text += textOf(h.emitter->name) + " " + textOf(s.name) + " " + valueText(s.valueTypeName, value) + "\n";
    return h.original.function(receiver, h.original.index, value);
}
} // namespace

std::string cameraLogic(const std::vector<std::string>& types, const std::string& body) {
    std::vector<std::string> all = types;
    std::string required;
    for (const char* type : {"StickBarrier", "BallManager"})
        if (std::find(types.begin(), types.end(), type) == types.end()) {
            // The number is the type's position in the table, which grows with each push. With six
            // types given, BallManager among them, StickBarrier becomes required6 = create(6,
            // "required6").
            required += "    required" + std::to_string(all.size()) + " = create(" + std::to_string(all.size()) +
                        ", \"required" + std::to_string(all.size()) + "\")\n";
            all.push_back(type);
        }
    std::string t = "bd = \"cameras\"\ndef build():\n    setupTypeTable([\n";
    for (const std::string& n : all)
        t += "        \"" + n + "\",\n";
    t += "    ])\n" + body + required + "    return\n";
    return t;
}

CameraTable::CameraTable(const std::string& logic, bool padButton)
    : factory_(std::make_unique<Factory>()), padButton_(padButton) {
    registerCameraTestTypes();
    fs_.setStreamSlots(8);
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/kv_cameras_XXXXXX";
    char* made = mkdtemp(pattern);
    dir_ = made ? made : "/tmp";
    std::filesystem::create_directories(dir_ + "/game/GL");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // table loads it.
    std::ofstream(dir_ + "/game/GL/skeleton_00.py", std::ios::binary) << logic;
    // The factory methods write through owner, so it must be set before the table is built.
    factory_->owner = this;
    GLTableSides sides;
    sides.factory = factory_.get();
    sides.fileSystem = &fs_;
    GLTableRecord record;
    record.pathPrefix = dir_ + "/";
    table_ = std::make_unique<GLTable>(record, 0, 0, sides);
    if (table_->loaded())
        table_->setSeed(1);
}

CameraTable::~CameraTable() {
    // The table goes first, while the balls it points to still exist: balls_ is declared after
    // table_ and would otherwise be destroyed before it. The hooks are cleared afterwards because
    // redirected connections look them up by index.
    table_.reset();
    recorder().hooks.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

GLTarget* CameraTable::object(const char* name) {
    GLStr n = GLStr::fromText(name);
    GLTarget* o = table_->findObject(n);
    return o ? o : table_->findObjectByOwnName(n);
}

// Hooks are placed after the start pass, so its emissions are missing from the trace, while its
// view requests are in the play table's log. Call this once per table: a second call would save
// recordedCall as its own original and recurse without end.
void CameraTable::start() {
    table_->startPass();
    Recorder& r = recorder();
    r.hooks.clear();
    r.text.clear();
    GLTable& t = *table_;
    for (Qd::s32 i = 0; i < t.objectCount(); ++i) {
        GLTarget* o = t.objectAt(i);
        for (Qd::u32 s = 0; s < o->signalCount; ++s) {
            Qd::u16 c = o->connectionTable[s];
            if (c == GLTarget::NotConnected || c >= t.connections.count())
                continue;
            GLConnection& conn = t.connections[c];
            r.hooks.push_back(Hook{o, static_cast<Qd::s32>(s), conn.call});
            conn.call.function = &recordedCall;
            conn.call.index = static_cast<Qd::u16>(r.hooks.size() - 1);
        }
    }
}

void CameraTable::frames(int n, float dt) {
    for (int i = 0; i < n; ++i)
        table_->tick(dt);
}

void CameraTable::call(const char* objectName, const char* function, const void* value) {
    GLTarget* o = object(objectName);
    if (!o)
        return;
    Qd::s32 f = o->findFunction(GLStr::fromText(function));
    if (f < 0)
        return;
    // A call without a value passes eight zero bytes, so a function that reads a bool, float or
    // s64 sees false or 0. Unknown object or function names are silently ignored above.
    static const Qd::u64 none = 0;
    o->getBoundFunction(f).call.invoke(value ? value : &none);
}

void CameraTable::addBalls(int n) {
    for (int i = 0; i < n; ++i) {
        // Each ball has its own allocation, so the pointer given to the table stays valid when the
        // vector grows.
        balls_.push_back(std::make_unique<TestBall>());
        table_->addBall(balls_.back().get());
    }
}

std::string CameraTable::takeTrace() {
    std::string t = recorder().text;
    recorder().text.clear();
    return t;
}

std::string CameraTable::takeViews() {
    std::string t = play_->log;
    play_->log.clear();
    return t;
}
