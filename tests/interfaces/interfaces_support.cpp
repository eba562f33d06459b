/*
 * Builds a real table from a text logic description and records what it emits. The constructor
 * writes the text to a temporary directory and creates the GLTable through a factory, which keeps
 * pointers to the play table, controller and lamps for the tests. start() then redirects the
 * connected calls through recordedCall, which logs each emission and forwards it, and takeTrace()
 * hands the log over. The hooks and the log are shared by the whole process, so one started table
 * at a time can be traced.
 */
#include "tests/interfaces/interfaces_support.h"

#include "engine/core/clock.h"
#include "logic/core/connection.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>

void registerInterfaceTestTypes() {
    static bool done = false;
    // Each InterfaceTable construction comes through here, but the shared registrar is filled once
    // per process.
    if (done)
        return;
    done = true;
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
}

// The owner's pointers are second references for the tests; InterfaceTable never deletes these
// objects itself.
struct InterfaceTable::Factory : GLTableFactory {
    InterfaceTable* owner = nullptr;
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override { return owner->play_ = new PopupPlayTable(); }
    GLTableController* createController(GLTable&) override { return owner->pad_ = new NudgePad(); }
    GLTableLamps* createLamps(GLTable&) override { return owner->lamps_ = new PriorityLamps(); }
};

namespace {
// Keeps a copy of the connection's call from before start() overwrote it, so that the emission can
// still reach its receiver.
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

std::string textOf(const GLStr& s) { return std::string(s.text ? s.text : "", static_cast<size_t>(s.length)); }

// The value arrives untyped, so the signal's declared type name picks the cast. A type without a
// case here gives its name in angle brackets, and a null value reads as "void".
std::string valueText(const GLStr& type, const void* value) {
    if (type.equalsText("void") || !value)
        return "void";
    if (type.equalsText("bool"))
        return *static_cast<const bool*>(value) ? "true" : "false";
    if (type.equalsText("Qd::s64"))
        return std::to_string(*static_cast<const Qd::s64*>(value));
    if (type.equalsText("float")) {
        char b[32];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // float: 0.9f gives "0.9" and 1.0f gives "1". The expected traces depend on this form.
        auto r = std::to_chars(b, b + sizeof b, *static_cast<const float*>(value));
        return std::string(b, r.ptr);
    }
    if (type.equalsText("GLUcs2")) {
        const auto* u = static_cast<const GLUcs2*>(value);
        std::string s = "'";
        for (Qd::s32 i = 0; i < u->length; ++i)
            s += u->text[i] < 0x80 ? static_cast<char>(u->text[i]) : '?';
        return s + "'";
    }
    return "<" + textOf(type) + ">";
}

// Here index is the hook's position in the recorder, not a function of the receiver; the
// receiver's own index comes back from the saved call. The line is logged before forwarding, so
// emissions the receiver makes in turn follow the one that caused them.
void* recordedCall(GLTarget* receiver, Qd::u16 index, const void* value) {
    Recorder& r = recorder();
    const Hook& h = r.hooks[index];
    const GLSignalDescriptor& s = h.emitter->type->signals[h.signal];
    r.text += textOf(h.emitter->name) + " " + textOf(s.name) + " " + valueText(s.valueTypeName, value) + "\n";
    return h.original.function(receiver, h.original.index, value);
}
} // namespace

std::string interfaceLogic(const std::vector<std::string>& types, const std::string& body) {
    // The table's required watchdog and ball manager come after the
    // caller's types.
    std::vector<std::string> all = types;
    std::string required;
    for (const char* type : {"StickBarrier", "BallManager"})
        if (std::find(types.begin(), types.end(), type) == types.end()) {
            // The size before push_back is the index the type is about to get. With one caller
            // type, StickBarrier becomes required1 at index 1 and BallManager required2 at index
            // 2, and the caller's own indices don't move.
            required += "    required" + std::to_string(all.size()) + " = create(" + std::to_string(all.size()) +
                        ", \"required" + std::to_string(all.size()) + "\")\n";
            all.push_back(type);
        }
    std::string t = "bd = \"interfaces\"\ndef build():\n    setupTypeTable([\n";
    for (const std::string& n : all)
        t += "        \"" + n + "\",\n";
    t += "    ])\n" + body + required + "    return\n";
    return t;
}

GLUcs2 LanguageHost::text(Qd::PureString key, bool literal) {
    GLUcs2 s;
    // Only a non-literal "LANG_LANG" gives the language; any other key comes back as its own text.
    if (!literal && std::string(key.data, static_cast<size_t>(key.length)) == "LANG_LANG")
        s.assignChars(language.data(), static_cast<Qd::s32>(language.size()));
    else
        s.assignChars(key.data, key.length);
    return s;
}

InterfaceTable::InterfaceTable(const std::string& logic, GLTableGameSide* game, Qd::s32 constructionMode)
    : factory_(std::make_unique<Factory>()) {
    registerInterfaceTestTypes();
    fs_.setStreamSlots(8);
    char pattern[] = "/tmp/kv_interfaces_XXXXXX";
    char* made = mkdtemp(pattern);
    dir_ = made ? made : "/tmp";
    std::filesystem::create_directories(dir_ + "/game/GL");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the table is constructed.
    std::ofstream(dir_ + "/game/GL/skeleton_00.py", std::ios::binary) << logic;
    // The create methods write through owner, so it must be set before the table can call them.
    factory_->owner = this;
    GLTableSides sides;
    sides.factory = factory_.get();
    sides.fileSystem = &fs_;
    sides.game = game;
    GLTableRecord record;
    record.pathPrefix = dir_ + "/";
    table_ = std::make_unique<GLTable>(record, constructionMode, 0, sides);
    if (table_->loaded())
        table_->setSeed(1);
}

InterfaceTable::~InterfaceTable() {
    // The table goes first, while the hooks its redirected calls index, the factory and the file
    // system still exist.
    table_.reset();
    recorder().hooks.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

GLTarget* InterfaceTable::object(const char* name) {
    GLStr n = GLStr::fromText(name);
    GLTarget* o = table_->findObject(n);
    return o ? o : table_->findObjectByOwnName(n);
}

void InterfaceTable::start() {
    table_->startPass();
    Recorder& r = recorder();
    // Clearing after startPass() leaves the trace empty at the start, and hook positions count
    // from 0 again.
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
            // The call is saved before the next two lines replace its function and index.
            r.hooks.push_back(Hook{o, static_cast<Qd::s32>(s), conn.call});
            conn.call.function = &recordedCall;
            conn.call.index = static_cast<Qd::u16>(r.hooks.size() - 1);
        }
    }
}

void InterfaceTable::frames(int n, float dt) {
    for (int i = 0; i < n; ++i)
        table_->tick(dt);
}

// An unknown object or function name is ignored silently, so a misspelt name shows up only as a
// missing effect.
void InterfaceTable::call(const char* objectName, const char* function, const void* value) {
    GLTarget* o = object(objectName);
    if (!o)
        return;
    Qd::s32 f = o->findFunction(GLStr::fromText(function));
    if (f < 0)
        return;
    // Stands in for a missing value: a function that reads up to eight bytes through the pointer
    // gets zero.
    static const Qd::u64 none = 0;
    o->getBoundFunction(f).call.invoke(value ? value : &none);
}

void InterfaceTable::nudge(float x, float y, float strength) {
    pad_->nudgeX = x;
    pad_->nudgeY = y;
    pad_->nudgeStrength = strength;
    // NudgePad::update() reports this flag once and clears it, so one call makes one gesture.
    pad_->gesture = true;
}

std::string InterfaceTable::takeTrace() {
    std::string t = recorder().text;
    recorder().text.clear();
    return t;
}
