/*
 * Builds the input tests' surroundings: a global input layer fed by scripted pads and a headless
 * window, and a real table loaded from a generated script. The table's constructor writes the
 * script to a temporary folder and loads it through a factory that hands back the controller.
 * Starting the table then redirects its connections to a tracing function, which logs an emission
 * and passes it on to the original receiver. The hook list and the trace are global, so only the
 * table started last can be traced.
 */
#include "tests/input/input_support.h"

#include "engine/core/clock.h"
#include "engine/io/file_system_general.h"
#include "logic/core/connection.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

InputRig::InputRig() {
    inputResetLayer();
    Qd::qdPadsReset();
    const Qd::u8 flags[7] = {1, 0, 0, 0, 0, 0, 0};
    Qd::qdPadsInit(flags);
    Qd::qdPadsSetDefaultBindings();
    // Without dead zones a small stick value reaches the record instead of being cut to 0.
    for (int i = 0; i < Qd::kPadCount; ++i) {
        Qd::qdPad(i).leftStickDeadZone = 0;
        Qd::qdPad(i).rightStickDeadZone = 0;
        Qd::qdPad(i).triggerDeadZone = 0;
    }
    auto w = std::make_unique<Qd::OsHeadlessWindow>(1000, 500);
    // The display takes ownership of the window, so this plain pointer is good only as long as the
    // display lives.
    window = w.get();
    display = std::make_unique<Qd::Display>(std::move(w));
    Qd::qdPad(0).attachDisplay(display.get());
    Qd::qdPadsSetBackend(&pads);
    inputDisplay = display.get();
}

// The pad layer holds a pointer to this rig's pads, which die after this body, so it is detached
// first. The layer is global: a rig built inside another takes it over and leaves it reset.
InputRig::~InputRig() {
    Qd::qdPadsSetBackend(nullptr);
    Qd::qdPadsReset();
    inputResetLayer();
}

void InputRig::pad(int i, const Qd::OsPadState& state) {
    pads.connect(i, state);
    // Polled from the next merge on, not only when its turn comes.
    Qd::qdPad(i).connected = 1;
}

// Rounds to nearest, so 0.5 gives 16384, and -1 gives -32767 rather than the lowest 16-bit value.
Qd::s16 axis(float v) { return static_cast<Qd::s16>(std::lround(v * 32767.0f)); }

// ---- ControllerTable

namespace {
struct Hook {
    GLTarget* emitter;
    Qd::s32 signal;
    GLMemberCall original;
};
std::vector<Hook> g_hooks;
std::string g_trace;

std::string textOf(const GLStr& s) { return std::string(s.text ? s.text : "", static_cast<size_t>(s.length)); }

// The index is the hook's place in the list, not the receiver's own index, which is kept in the
// saved call.
void* tracedCall(GLTarget* receiver, Qd::u16 index, const void* value) {
    const Hook& h = g_hooks[index];
    const GLSignalDescriptor& s = h.emitter->type->signals[h.signal];
    std::string v = "void";
    if (s.valueTypeName.equalsText("float") && value) {
        char b[32];
        // Writes the shortest text that reads back as the same float, so 0.51f is traced as 0.51.
        // Types other than float and bool stay "void".
        auto r = std::to_chars(b, b + sizeof b, *static_cast<const float*>(value));
        v.assign(b, r.ptr);
    } else if (s.valueTypeName.equalsText("bool") && value) {
        v = *static_cast<const bool*>(value) ? "true" : "false";
    }
    // Logged before the call is passed on, so whatever the receiver emits in turn follows its
    // cause in the trace.
    g_trace += textOf(h.emitter->name) + " " + textOf(s.name) + " " + v + "\n";
    return h.original.function(receiver, h.original.index, value);
}

} // namespace

void registerInputTestTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
}

struct ControllerTable::Factory : GLTableFactory {
    ControllerTable* owner = nullptr;
    Qd::FileSystem_General fs;
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override { return new ScriptedPlayTable(); }
    // Keeps a plain pointer to the controller for the tests while handing the object to the table.
    GLTableController* createController(GLTable& t) override { return owner->controller_ = new GLController(t); }
    GLTableLamps* createLamps(GLTable&) override { return new GLTableLamps(); }
};

ControllerTable::ControllerTable(const std::vector<std::string>& types, const std::string& body)
    : factory_(std::make_unique<Factory>()) {
    registerInputTestTypes();
    std::vector<std::string> all = types;
    std::string required;
    // The required types go after the caller's, so the numbers in the caller's script stay valid.
    // With three types given, these become 3 and 4, and the same number makes their names unique.
    for (const char* type : {"StickBarrier", "BallManager"}) {
        const std::string n = "required" + std::to_string(all.size());
        required += "    " + n + " = create(" + std::to_string(all.size()) + ", \"" + n + "\")\n";
        all.push_back(type);
    }
    std::string text = "bd = \"input\"\ndef build():\n    setupTypeTable([\n";
    for (const std::string& n : all)
        text += "        \"" + n + "\",\n";
    text += "    ])\n" + body + required + "    return\n";
    char pattern[] = "/tmp/kv_input_XXXXXX";
    char* made = mkdtemp(pattern);
    dir_ = made ? made : "/tmp";
    std::filesystem::create_directories(dir_ + "/game/GL");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // table reads it.
    std::ofstream(dir_ + "/game/GL/skeleton_00.py", std::ios::binary) << text;
    // Must be set before the table is built, because creating the controller goes through the
    // owner.
    factory_->owner = this;
    factory_->fs.setStreamSlots(8);
    GLTableSides sides;
    sides.factory = factory_.get();
    sides.fileSystem = &factory_->fs;
    GLTableRecord record;
    record.pathPrefix = dir_ + "/";
    table_ = std::make_unique<GLTable>(record, 0, 0, sides);
    // A fixed seed makes runs repeatable.
    if (table_->loaded())
        table_->setSeed(1);
}

ControllerTable::~ControllerTable() {
    // The table goes first, while the hooks its connections point to and the factory's file system
    // still exist.
    table_.reset();
    g_hooks.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

GLTarget* ControllerTable::object(const char* name) {
    GLStr n = GLStr::fromText(name);
    GLTarget* o = table_->findObject(n);
    return o ? o : table_->findObjectByOwnName(n);
}

void ControllerTable::start() {
    // Runs before the hooks are set, so emissions of the start pass are not traced.
    table_->startPass();
    g_hooks.clear();
    g_trace.clear();
    GLTable& t = *table_;
    for (Qd::s32 i = 0; i < t.objectCount(); ++i) {
        GLTarget* o = t.objectAt(i);
        for (Qd::u32 s = 0; s < o->signalCount; ++s) {
            Qd::u16 c = o->connectionTable[s];
            if (c == GLTarget::NotConnected || c >= t.connections.count())
                continue;
            GLConnection& conn = t.connections[c];
            // The original call is copied before the next two lines overwrite it; otherwise the
            // trace function would pass the call back to itself.
            g_hooks.push_back(Hook{o, static_cast<Qd::s32>(s), conn.call});
            conn.call.function = &tracedCall;
            conn.call.index = static_cast<Qd::u16>(g_hooks.size() - 1);
        }
    }
}

std::string ControllerTable::takeTrace() {
    std::string t = g_trace;
    g_trace.clear();
    return t;
}
