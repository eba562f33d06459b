/*
 * Writes a logic description to a temporary directory, loads a GLTable from it and records the
 * signals that table emits. Construction builds the table through a factory that hands the test
 * doubles back to BallTable. After start() has run the start pass, the table's connections are
 * redirected to recordedCall, which logs a line and forwards to the original target. All tables
 * share one recorder, so only the table started last is traced. Tests place nodes, call start(),
 * then alternate frames() and call() and read the result with takeTrace().
 */
#include "tests/balls/balls_support.h"

#include "engine/core/clock.h"
#include "logic/core/connection.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>

void registerBallTestTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    GLTypeRegistrar& r = GLTypeRegistrar::instance();
    glRegisterAllProgramTypes(r);
    glRegistryStart();
}

struct BallTable::Factory : GLTableFactory {
    BallTable* owner = nullptr;
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override {
        return owner->play_ = new TestPlayTable();
    }
    GLTableController* createController(GLTable&) override { return owner->pad_ = new TestController(); }
    GLTableLamps* createLamps(GLTable&) override { return new GLTableLamps(); }
};

namespace {
// Keeps what a redirected connection needs: who emits, which signal, and the call it replaced.
struct Hook {
    GLTarget* emitter;
    Qd::s32 signal;
    GLMemberCall original;
};
struct Recorder {
    std::vector<Hook> hooks;
    std::string text;
    int* frame = nullptr;
};
// Shared state, because recordedCall is a plain function that receives no context besides its
// index.
Recorder& recorder() {
    static Recorder r;
    return r;
}

std::string textOf(const GLStr& s) { return std::string(s.text ? s.text : "", static_cast<size_t>(s.length)); }

std::string valueText(const GLStr& type, const void* value) {
    if (type.equalsText("void") || !value)
        return "void";
    if (type.equalsText("bool"))
        return *static_cast<const bool*>(value) ? "true" : "false";
    if (type.equalsText("Qd::s64"))
        return std::to_string(*static_cast<const Qd::s64*>(value));
    // to_chars gives the shortest text that reads back as the same float, so 0.1f prints as 0.1
    // and traces compare exactly.
    if (type.equalsText("float")) {
        char b[32];
        auto r = std::to_chars(b, b + sizeof b, *static_cast<const float*>(value));
        return std::string(b, r.ptr);
    }
    return "<" + textOf(type) + ">";
}

// The index is the hook's position in the recorder, not the receiver's own function index. The
// line is written before forwarding, so signals emitted in response appear after their cause.
void* recordedCall(GLTarget* receiver, Qd::u16 index, const void* value) {
    Recorder& r = recorder();
    const Hook& h = r.hooks[index];
    const GLSignalDescriptor& s = h.emitter->type->signals[h.signal];
    r.text += std::to_string(r.frame ? *r.frame : 0) + " " + textOf(h.emitter->name) + " " + textOf(s.name) + " " +
              valueText(s.valueTypeName, value) + "\n";
    return h.original.function(receiver, h.original.index, value);
}
} // namespace

std::string ballLogic(const std::vector<std::string>& types, const std::string& body) {
    std::string t = "bd = \"balls\"\ndef build():\n    setupTypeTable([\n        \"StickBarrier\",\n";
    for (const std::string& n : types)
        t += "        \"" + n + "\",\n";
    t += "        \"ScoreBoard\",\n        \"NudgeManager\",\n";
    // Type 0 is StickBarrier and the caller's types start at 1, so ten types put ScoreBoard at 11
    // and NudgeManager at 12.
    const std::string board = std::to_string(types.size() + 1), nudge = std::to_string(types.size() + 2);
    t += "    ])\n    stuck = create(0, \"stuck\")\n" + body + "    board = create(" + board +
         ", \"board\")\n    nudge = create(" + nudge + ", \"nudge\")\n    return\n";
    return t;
}

BallTable::BallTable(const std::string& logic, Qd::s32 mode) : factory_(std::make_unique<Factory>()) {
    registerBallTestTypes();
    fs_.setStreamSlots(8);
    char pattern[] = "/tmp/kv_balls_XXXXXX";
    char* made = mkdtemp(pattern);
    dir_ = made ? made : "/tmp";
    std::filesystem::create_directories(dir_ + "/game/GL");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // table loads it.
    std::ofstream(dir_ + "/game/GL/skeleton_00.py", std::ios::binary) << logic;
    // Must precede the table's construction, since the factory stores the doubles through this
    // pointer.
    factory_->owner = this;
    GLTableSides sides;
    sides.factory = factory_.get();
    sides.fileSystem = &fs_;
    GLTableRecord record;
    record.pathPrefix = dir_ + "/";
    table_ = std::make_unique<GLTable>(record, mode, 0, sides);
    if (table_->loaded())
        table_->setSeed(1);
}

BallTable::~BallTable() {
    // The table goes before the hooks, because its connections still index them.
    table_.reset();
    recorder().hooks.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

GLTarget* BallTable::object(const char* name) {
    GLStr n = GLStr::fromText(name);
    GLTarget* o = table_->findObject(n);
    // The own name is only a fallback when the first lookup finds nothing.
    return o ? o : table_->findObjectByOwnName(n);
}

BallManager* BallTable::manager() { return dynamic_cast<BallManager*>(table_->ballManager); }

GLBall* BallTable::ball(Qd::s32 i) {
    const auto& balls = table_->balls();
    return i < balls.count() ? dynamic_cast<GLBall*>(balls[i]) : nullptr;
}

void BallTable::setNode(const char* name, float x, float y, float z) {
    Qd::Matrix_float m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    play_->setNode(name, m);
}

void BallTable::start() {
    // Signals emitted during this pass are not traced, as the hooks are installed afterwards.
    table_->startPass();
    if (BallManager* m = manager())
        if (m->launcher)
            m->launcher->ballHouse = &house;
    hookConnections();
}

// Run this once per table: a second run would save recordedCall as the original, and it would then
// call itself endlessly.
void BallTable::hookConnections() {
    Recorder& r = recorder();
    r.hooks.clear();
    r.text.clear();
    r.frame = &frame;
    GLTable& t = *table_;
    for (Qd::s32 i = 0; i < t.objectCount(); ++i) {
        GLTarget* o = t.objectAt(i);
        for (Qd::u32 s = 0; s < o->signalCount; ++s) {
            Qd::u16 c = o->connectionTable[s];
            // Unconnected signals never reach the trace, so a test must wire a signal to some sink
            // to see it.
            if (c == GLTarget::NotConnected || c >= t.connections.count())
                continue;
            GLConnection& conn = t.connections[c];
            r.hooks.push_back(Hook{o, static_cast<Qd::s32>(s), conn.call});
            conn.call.function = &recordedCall;
            conn.call.index = static_cast<Qd::u16>(r.hooks.size() - 1);
        }
    }
}

void BallTable::frames(int n, float dt) {
    for (int i = 0; i < n; ++i) {
        table_->tick(dt);
        // Counted after the tick, so signals from the first tick carry 0 and calls made after it
        // carry 1.
        ++frame;
    }
}

// An unknown object or function name is ignored silently and shows only as missing effects.
void BallTable::call(const char* objectName, const char* function, const void* value) {
    GLTarget* o = object(objectName);
    if (!o)
        return;
    Qd::s32 f = o->findFunction(GLStr::fromText(function));
    if (f < 0)
        return;
    // Functions called without a value receive a pointer to eight zero bytes instead of null.
    static const Qd::u64 none = 0;
    o->getBoundFunction(f).call.invoke(value ? value : &none);
}

std::string BallTable::takeTrace() {
    std::string t = recorder().text;
    recorder().text.clear();
    return t;
}
