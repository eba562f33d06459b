/*
 * Plays a table without a display, driven by a script of timed control events, and reduces the end
 * state to a short hash so that runs can be compared. open reads the physics descriptor and the
 * collision data, builds the table over a play table with one ball and binds the hooks into its
 * logic; it must succeed before the table is run, saved or hashed. runTo then applies a frame's
 * events and ticks the table, while launches and drains go back to the logic through the hooks. A
 * snapshot carries the frame number, so a restored run goes on at the same place in the script.
 */
#include "table/core/table_runner.h"

#include "engine/core/sha256.h"
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/io/file_system_general.h"
#include "engine/io/input_stream.h"
#include "logic/core/connection.h"
#include "logic/core/gl_string.h"
#include "logic/table/gl_table.h"
#include "table/core/physics_play_table.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// 4 MiB, the fixed buffer size for both a saved snapshot and the state that is hashed.
constexpr Qd::u32 SnapshotCapacity = 4u << 20;
// 64 MiB; the limit also keeps a file's size within the 32-bit count that readWhole passes to
// read.
constexpr Qd::s64 MaxTableFileBytes = 64ll << 20;
constexpr Qd::u32 RunnerFileVersion = 1;
// Bounds script frames, command-line counts and the frame of a snapshot alike.
constexpr Qd::s32 MaxFrames = 100000000;

// One bit per control in RunnerPlayTable::held, so controls combine: plunger and left nudge held
// together are 2 + 4 = 6.
enum Control : Qd::u32 {
    Start = 1,
    Plunger = 2,
    NudgeLeft = 4,
    NudgeRight = 8,
    SlowMotion = 16,
};

// Maps a device's key or button to a control name, which is what script events carry, and to its
// bit.
struct ControlName {
    const char* device;
    const char* name;
    const char* control;
    Control bit;
};
const ControlName ControlNames[] = {
    {"key", "Return", "start", Start},          {"key", "Space", "plunger", Plunger},
    {"key", "Z", "nudge_left", NudgeLeft},      {"key", "Slash", "nudge_right", NudgeRight},
    {"key", "Shift", "slowmo", SlowMotion},     {"pad", "Start", "start", Start},
    {"pad", "A", "plunger", Plunger},           {"pad", "LB", "nudge_left", NudgeLeft},
    {"pad", "RB", "nudge_right", NudgeRight},   {"pad", "Y", "slowmo", SlowMotion},
};

// The key and pad rows of one control carry the same bit, so the first match is enough. An unknown
// name gives 0, which changes nothing in held.
Control controlBit(const std::string& control) {
    for (const ControlName& c : ControlNames)
        if (control == c.control)
            return c.bit;
    return Control(0);
}

// Reads exactly eight bytes and gives sixteen digits, high half first: 0xA7 becomes "a7".
std::string hex16(const Qd::u8* bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string textOf(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }

// What the demo's ball handling tells the logic.
class BallEvents {
public:
    virtual ~BallEvents() = default;
    virtual void launched() = 0;
    virtual void drained() = 0;
};

// The play table of the runner: the physics play table with one ball served
// into the plunger lane, launched by the plunger control and served again
// when it leaves the playfield through the outhole.
class RunnerPlayTable : public PhysicsPlayTable {
public:
    Physics::Point3_float laneStart;
    // Speed at full charge; release scales it down for a shorter pull.
    float launchSpeed = 3.5f;
    // Steps the plunger must be held for full charge.
    Qd::s32 fullChargeFrames = 120;
    // Height (y) below which ball 0 counts as drained.
    float drainBelow = -0.05f;
    // Not owned; null means that nobody is told.
    BallEvents* events = nullptr;

    // Control bits now held. The controller reads them in update, and step uses them to count the
    // charge.
    Qd::u32 held = 0;
    Qd::s32 plungerFrames = 0;
    // 1 from serve until release, so a plunger let go while the ball is in play does not kick it.
    Qd::u8 ballInLane = 1;

    // Sets both positions, so that the pair does not span the jump from the drain to the lane, and
    // clears both velocities so the ball rests there.
    void serve() {
        Physics::Ball& b = ball(0);
        b.position = laneStart;
        b.previousPosition = laneStart;
        b.velocity = Physics::Point3_float();
        b.angularVelocity = Physics::Point3_float();
        ballInLane = 1;
    }
    // Launches along negative z in proportion to the charge: with the defaults, 60 frames give 60
    // / 120 = 0.5 and a speed of 1.75, and 200 frames are capped at 3.5. The caller must reset
    // plungerFrames afterwards, not before.
    void release() {
        if (!ballInLane || ballCount() == 0)
            return;
        float charge = static_cast<float>(plungerFrames) / static_cast<float>(fullChargeFrames);
        if (charge > 1.0f)
            charge = 1.0f;
        ball(0).velocity = Physics::Point3_float(0.0f, 0.0f, -launchSpeed * charge);
        ballInLane = 0;
        if (events)
            events->launched();
    }
    bool step(float dt, float timeScale) override {
        // The charge counts calls of step, not time, so dt and timeScale do not affect it.
        if (held & Plunger)
            ++plungerFrames;
        bool running = PhysicsPlayTable::step(dt, timeScale);
        // Tested after the physics has moved the ball. It is served first, so the drain hook
        // already finds it back in the lane.
        if (ballCount() > 0 && ball(0).position.y < drainBelow) {
            serve();
            if (events)
                events->drained();
        }
        return running;
    }
    // The order of the fields is the snapshot format and must match readState. stateHash uses this
    // too, so held controls and a half-pulled plunger count in the hash.
    void writeState(DataBufferStream& s) override {
        PhysicsPlayTable::writeState(s);
        glBufferWriteS32(s, static_cast<Qd::s32>(held));
        glBufferWriteS32(s, plungerFrames);
        glBufferWriteU8(s, ballInLane);
    }
    void readState(DataBufferStream& s, Qd::u32 format) override {
        PhysicsPlayTable::readState(s, format);
        held = static_cast<Qd::u32>(glBufferReadS32(s));
        plungerFrames = glBufferReadS32(s);
        ballInLane = glBufferReadU8(s);
    }
};

class RunnerController : public GLTableController {
public:
    // Set by open once the table is built; update reads through it, so it must be set before the
    // first tick.
    const RunnerPlayTable* play = nullptr;
    // Returns whether any control at all is held, slow motion included.
    bool update() override {
        input_.slowMotion = (play->held & SlowMotion) != 0;
        return play->held != 0;
    }
};

class RunnerFactory : public GLTableFactory {
public:
    // Null after createPlayTable has run; open uses this to see whether the table took the play
    // table.
    RunnerPlayTable* prepared = nullptr;
    RunnerController* controller = nullptr;
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override {
        GLPlayTable* p = prepared;
        prepared = nullptr;
        return p;
    }
    // Remembers the controller so that open can give it the play table later.
    GLTableController* createController(GLTable&) override { return controller = new RunnerController(); }
    // No lamp or sound subsystem in the runner.
    GLTableLamps* createLamps(GLTable&) override { return new GLTableLamps(); }
};

// The signal trace: every connection's call goes through a hook that
// records the emission and then makes the call.
struct TraceHook {
    GLTarget* emitter;
    // Index into the signals of the emitter's type.
    Qd::s32 signal;
    // The connection's call as it was before hooking, with its own index.
    GLMemberCall original;
};

class RunnerTable : public GLTable {
public:
    using GLTable::GLTable;
    // A hook's position here is the index stored in the connection it replaced, so entries must
    // not move while the table runs.
    std::vector<TraceHook> hooks;
    // Null turns recording off; the hooked calls still go through.
    std::string* trace = nullptr;
    Qd::s32 frame = 0;
};

// Chooses the reading of the raw pointer by the signal's type name, so each cast must match what
// signals of that type pass.
std::string valueText(const GLStr& type, const void* value) {
    if (type.equalsText("void") || !value)
        return "void";
    if (type.equalsText("bool"))
        return *static_cast<const bool*>(value) ? "true" : "false";
    if (type.equalsText("Qd::s64"))
        return std::to_string(*static_cast<const Qd::s64*>(value));
    if (type.equalsText("Qd::s32") || type.equalsText("int"))
        return std::to_string(*static_cast<const Qd::s32*>(value));
    if (type.equalsText("float")) {
        char b[32];
        // Without a precision to_chars writes the shortest text that reads back as the same float,
        // so 0.1f gives "0.1" and trace lines stay exact.
        auto r = std::to_chars(b, b + sizeof b, *static_cast<const float*>(value));
        return std::string(b, r.ptr);
    }
    if (type.equalsText("GLUcs2")) {
        GLStr t;
        t.assignFromUcs2(*static_cast<const GLUcs2*>(value));
        return "'" + textOf(t) + "'";
    }
    // How to read any other type is not known here, so its name is shown and the value is left
    // alone.
    return "<" + textOf(type) + ">";
}

// Takes the place of a connection's function. The downcast holds because hookConnections patches
// the connections of a RunnerTable. The line is written before the call, so signals the receiver
// emits in turn appear after their cause.
void* tracedCall(GLTarget* receiver, Qd::u16 index, const void* value) {
    auto* table = static_cast<RunnerTable*>(receiver->engine);
    const TraceHook& h = table->hooks[index];
    if (table->trace) {
        const GLSignalDescriptor& s = h.emitter->type->signals[h.signal];
        *table->trace += std::to_string(table->frame) + " " + textOf(h.emitter->name) + " " + textOf(s.name) + " " +
                         valueText(s.valueTypeName, value) + "\n";
    }
    // The index passed in selects the hook; the receiver needs the one it was connected with.
    return h.original.function(receiver, h.original.index, value);
}

// Reads a table file through the engine's file system, which also reaches into packages. On
// failure error names the path.
bool readWhole(Qd::FileSystem& fs, const std::string& path, std::vector<Qd::u8>& out, std::string& error) {
    Qd::PureString p(path.c_str(), static_cast<Qd::s32>(path.size()));
    Qd::FileStatus st;
    fs.stat(p, st);
    if (!st.isFile) {
        error = "missing " + path;
        return false;
    }
    if (st.size < 0 || st.size > MaxTableFileBytes) {
        error = path + " is too large";
        return false;
    }
    Qd::InputStream* in = fs.openOrNull(p);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    out.resize(static_cast<size_t>(st.size));
    // An empty file skips the read, and 0 then equals the size, so it succeeds with an empty
    // result.
    Qd::s32 got = out.empty() ? 0 : in->read(out.data(), static_cast<Qd::s32>(out.size()));
    // Closed before the result is checked, so a short read gives the stream back too.
    fs.closeStream(in);
    if (got != static_cast<Qd::s32>(out.size())) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

// The whole text must be one finite number: "1.5x" leaves characters over and fails, and "inf"
// parses but is turned down by isfinite.
bool parseFloat(const std::string& s, float& v) {
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, v);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

// The entry must be there, unlike in readNumber. p is written only after all three elements have
// parsed, so a failure leaves it as it was.
bool readPoint(Qd::ConfigStruct& c, const char* name, Physics::Point3_float& p, std::string& error) {
    Qd::ConfigValue* v = c.find(Qd::qdStringFromText(name));
    if (!v || !v->isArray() || v->count() != 3) {
        error = std::string("physics descriptor: ") + name + " must be three numbers";
        return false;
    }
    float xyz[3];
    for (Qd::s32 i = 0; i < 3; ++i) {
        Qd::ConfigValue* e = v->elementAt(i);
        if (!e || !e->isText() || !parseFloat(std::string(e->text().data, static_cast<size_t>(e->text().length)), xyz[i])) {
            error = std::string("physics descriptor: ") + name + " must be three numbers";
            return false;
        }
    }
    p = Physics::Point3_float(xyz[0], xyz[1], xyz[2]);
    return true;
}

// An absent entry is a success that leaves out alone, so callers fill in the default beforehand.
bool readNumber(Qd::ConfigStruct& c, const char* name, float& out, std::string& error) {
    Qd::ConfigValue* v = c.find(Qd::qdStringFromText(name));
    if (!v)
        return true;
    if (!v->isText() || !parseFloat(std::string(v->text().data, static_cast<size_t>(v->text().length)), out)) {
        error = std::string("physics descriptor: ") + name + " is not a number";
        return false;
    }
    return true;
}

// An absent entry and one that is not text both give an empty string, which open takes as "not
// set".
std::string readText(Qd::ConfigStruct& c, const char* name) {
    Qd::ConfigValue* v = c.find(Qd::qdStringFromText(name));
    if (!v || !v->isText())
        return std::string();
    return std::string(v->text().data, static_cast<size_t>(v->text().length));
}

} // namespace

// ---- Script

bool glParseTableRunScript(const std::string& text, std::vector<TableRunEvent>& events, std::string& error) {
    // One event per line: "12 key Space down" becomes frame 12, "plunger", down. Events are
    // appended as lines pass, so after a failure the list holds those before the bad line.
    events.clear();
    std::istringstream in(text);
    std::string line;
    // n counts blank and comment lines as well, so an error names the line as an editor shows it.
    for (int n = 1; std::getline(in, line); ++n) {
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string frame, device, name, state, extra;
        if (!(words >> frame))
            continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(n) + ": " + why;
            return false;
        };
        // The fifth read must fail; a line with surplus words is refused rather than cut short.
        if (!(words >> device >> name >> state) || (words >> extra))
            return fail("expected FRAME key|pad NAME down|up");
        Qd::s32 f = -1;
        auto r = std::from_chars(frame.data(), frame.data() + frame.size(), f);
        // from_chars stops at the first character that is no digit, so "12a" is caught by the end
        // pointer, not by the error code.
        if (r.ec != std::errc() || r.ptr != frame.data() + frame.size() || f < 0 || f > MaxFrames)
            return fail("bad frame number \"" + frame + "\"");
        if (device != "key" && device != "pad")
            return fail("unknown device \"" + device + "\"");
        const ControlName* found = nullptr;
        for (const ControlName& c : ControlNames)
            if (device == c.device && name == c.name)
                found = &c;
        if (!found)
            return fail("unknown " + device + " \"" + name + "\"");
        if (state != "down" && state != "up")
            return fail("expected down or up, not \"" + state + "\"");
        // Equal frames are allowed; applyEvents takes them in script order.
        if (!events.empty() && f < events.back().frame)
            return fail("frames must not go back");
        // Stores the control's common name, so from here on key and pad are no longer told apart.
        events.push_back(TableRunEvent{f, found->control, state == "down"});
    }
    return true;
}

// ---- The run

struct TableRun::Impl : BallEvents {
    Qd::FileSystem_General fs;
    RunnerFactory factory;
    GLTableSides sides;
    // Declared after the file system, the factory and the sides it is built with, so it is
    // destroyed before them.
    std::unique_ptr<RunnerTable> table;
    // Borrowed: the table takes the play table in open.
    RunnerPlayTable* play = nullptr;
    std::vector<TableRunEvent> events;
    std::string trace;
    bool tracing = false;
    // The next frame to run; a restored snapshot sets it.
    Qd::s32 frame = 0;
    // A function of the table logic bound by name. With a null object, call does nothing.
    struct Hook {
        GLTarget* object = nullptr;
        GLFunctionDescriptor function;
    };
    Hook onStart, onLaunch, onDrain;
    GLTarget* gameState = nullptr;
    // Index of the "Number" property of gameState, checked in open.
    Qd::s32 gameStateProperty = -1;

    // An object by its registered name, else by its own name.
    GLTarget* findNamed(const std::string& n) {
        GLStr name = GLStr::fromTextRange(n.data(), static_cast<Qd::s32>(n.size()));
        GLTarget* o = table->findObject(name);
        return o ? o : table->findObjectByOwnName(name);
    }
    bool bindHook(const std::string& spec, Hook& hook, std::string& error) {
        // Splits at the last dot, so the object's name may hold dots itself: "a.b.f" is function
        // "f" of object "a.b".
        size_t dot = spec.rfind('.');
        if (dot == std::string::npos) {
            error = "physics descriptor: hook \"" + spec + "\" is not OBJECT.FUNCTION";
            return false;
        }
        std::string object = spec.substr(0, dot), function = spec.substr(dot + 1);
        hook.object = findNamed(object);
        Qd::s32 f = hook.object ? hook.object->findFunction(
                                      GLStr::fromTextRange(function.data(), static_cast<Qd::s32>(function.size())))
                                : -1;
        // f is also -1 when there is no object, so testing it first covers both failures and keeps
        // the null object from being read. Functions with an argument are refused because call has
        // no value to give.
        if (f < 0 || !hook.object->type->functions[f].argumentTypeName.equalsText("void")) {
            error = "physics descriptor: hook \"" + spec + "\" names no void function of the table logic";
            return false;
        }
        hook.function = hook.object->getBoundFunction(f);
        return true;
    }
    void call(const Hook& hook) {
        if (!hook.object)
            return;
        // A void function needs no value, but the call still gets a valid address.
        static const Qd::u64 none = 0;
        hook.function.call.invoke(&none);
    }
    void launched() override { call(onLaunch); }
    void drained() override { call(onDrain); }

    // Without a gameState in the descriptor this is false, so each press of start calls the
    // onStart hook.
    bool gameRunning() {
        if (!gameState)
            return false;
        const void* v = gameState->getPropertyValue(gameStateProperty);
        return v && *static_cast<const Qd::s64*>(v) != 0;
    }

    // Reroutes the table's connections through tracedCall. Must run once per table: a second pass
    // would store tracedCall itself as the original call, which would then call itself without
    // end.
    void hookConnections() {
        RunnerTable& t = *table;
        t.hooks.clear();
        for (Qd::s32 i = 0; i < t.objectCount(); ++i) {
            GLTarget* o = t.objectAt(i);
            for (Qd::u32 s = 0; s < o->signalCount; ++s) {
                Qd::u16 c = o->connectionTable[s];
                // Hook indices must stay below NoIndex; connections beyond that keep their direct
                // call and do not show up in the trace.
                if (c == GLTarget::NotConnected || c >= t.connections.count() ||
                    t.hooks.size() >= GLMemberCall::NoIndex)
                    continue;
                GLConnection& conn = t.connections[c];
                // Saves the original call before the next two lines overwrite it.
                t.hooks.push_back(TraceHook{o, static_cast<Qd::s32>(s), conn.call});
                conn.call.function = &tracedCall;
                conn.call.index = static_cast<Qd::u16>(t.hooks.size() - 1);
            }
        }
        t.trace = &trace;
    }

    // Picks events by exact frame, so a run restored at frame 500 passes over earlier ones;
    // controls held at that time come from the snapshot instead.
    void applyEvents() {
        for (const TableRunEvent& e : events) {
            if (e.frame != frame)
                continue;
            Control bit = controlBit(e.control);
            if (!e.down) {
                play->held &= ~static_cast<Qd::u32>(bit);
                if (bit == Plunger) {
                    // release reads plungerFrames, so it must come before the reset.
                    play->release();
                    play->plungerFrames = 0;
                }
                continue;
            }
            play->held |= bit;
            // While a game runs, start just sets its bit. A nudge is one push per press, however
            // long the control stays down.
            if (bit == Start && !gameRunning())
                call(onStart);
            else if (bit == Plunger)
                play->plungerFrames = 0;
            else if (bit == NudgeLeft)
                table->nudge(-0.01f, 0.0f);
            else if (bit == NudgeRight)
                table->nudge(0.01f, 0.0f);
        }
    }
};

TableRun::TableRun() : impl_(std::make_unique<Impl>()) { impl_->fs.setStreamSlots(8); }
// Defined here because unique_ptr needs the complete Impl to destroy it.
TableRun::~TableRun() = default;

// Works in a fixed order: files, play table, logic table, hooks by name, then the passes. False
// leaves a reason in error, and the run must not be used then.
bool TableRun::open(const std::string& path, std::string& error) {
    Impl& m = *impl_;
    GLTableRecord record;
    // A package path gets a "|": "t/a.qdp" reads from "t/a.qdp|game", the folder "t/a" from
    // "t/a/game".
    bool package = path.size() > 4 && path.compare(path.size() - 4, 4, ".qdp") == 0;
    record.pathPrefix = package ? path + "|" : (path.empty() || path.back() == '/' ? path : path + "/");
    const std::string game = record.pathPrefix + "game";

    // The physics descriptor and the collision data.
    std::vector<Qd::u8> cfgBytes, col;
    if (!readWhole(m.fs, game + "/physics.cfg", cfgBytes, error) || !readWhole(m.fs, game + "/playfield.col", col, error))
        return false;
    Qd::ConfigStruct cfg;
    Qd::ConfigParser parser;
    std::string cfgName = game + "/physics.cfg";
    parser.setFileName(Qd::PureString(cfgName.c_str(), static_cast<Qd::s32>(cfgName.size())));
    if (!parser.parseText(cfg, reinterpret_cast<const char*>(cfgBytes.data()), static_cast<Qd::s32>(cfgBytes.size()))) {
        Qd::PureString e = parser.errorText();
        error = "physics descriptor: " + std::string(e.data ? e.data : "", static_cast<size_t>(e.length));
        // Parser messages may end in line breaks, which would split the one-line error.
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        return false;
    }
    // Held by unique_ptr until the factory gets it, so the early returns below free it.
    auto play = std::make_unique<RunnerPlayTable>();
    if (!play->loadPlayfield(col.data(), col.size(), error)) {
        error = "collision data: " + error;
        return false;
    }
    // Takes the place of an absent section, so its numbers keep their defaults. An absent Ball
    // section still fails, as laneStart is required.
    Qd::ConfigStruct empty;
    Qd::ConfigStruct* sections[3] = {};
    const char* sectionNames[3] = {"Physics", "Materials", "Ball"};
    for (int i = 0; i < 3; ++i) {
        Qd::ConfigValue* v = cfg.find(Qd::qdStringFromText(sectionNames[i]));
        if (v && !v->structValue()) {
            error = std::string("physics descriptor: ") + sectionNames[i] + " must be a struct";
            return false;
        }
        sections[i] = v ? v->structValue() : &empty;
    }
    Qd::ConfigStruct* physics = sections[0];
    Qd::ConfigStruct* materials = sections[1];
    Qd::ConfigStruct* ball = sections[2];
    Physics::Point3_float gravity = Physics::kDefaultGravity;
    // Looked up first because readPoint treats an absent entry as an error, and gravity is
    // optional.
    if (physics->find(Qd::qdStringFromText("gravity")) && !readPoint(*physics, "gravity", gravity, error))
        return false;
    play->world.setGravity(gravity.x, gravity.y, gravity.z);
    // readNumber leaves error empty when it succeeds, which tells a slice that is too small from
    // one that is no number. error must therefore be empty on entry.
    if (!readNumber(*physics, "slice", play->slice, error) || !(play->slice > 1e-5f)) {
        if (error.empty())
            error = "physics descriptor: slice must be above 0.00001";
        return false;
    }
    for (Qd::s32 i = 0; i < materials->memberCount(); ++i) {
        Qd::ConfigMember& member = materials->memberAt(i);
        std::string name(member.name.view().data, member.name.view().length);
        Qd::s32 slot = PhysicsPlayTable::materialSlot(name);
        Qd::ConfigStruct* values = member.value.structValue();
        if (slot < 0 || !values) {
            error = "physics descriptor: unknown material " + name;
            return false;
        }
        // Starts from a fresh material, so a number left out takes the type's default and not what
        // the slot held before.
        GLPhysicsMaterial mat;
        if (!readNumber(*values, "restitution", mat.restitution, error) ||
            !readNumber(*values, "staticFriction", mat.staticFriction, error) ||
            !readNumber(*values, "kineticFriction", mat.kineticFriction, error))
            return false;
        play->setMaterial(slot, mat);
    }
    if (!readPoint(*ball, "laneStart", play->laneStart, error) ||
        !readNumber(*ball, "launchSpeed", play->launchSpeed, error) ||
        !readNumber(*ball, "drainBelow", play->drainBelow, error))
        return false;
    // This becomes ball 0, the one that serve, release and the drain test work on; ballInLane
    // starts at 1 to match.
    if (!play->addBall(play->laneStart, error))
        return false;
    play->events = &m;
    m.play = play.get();
    // Ownership moves to the factory here and on to the table when createPlayTable is called;
    // m.play stays as a plain pointer.
    m.factory.prepared = play.release();

    m.sides.factory = &m.factory;
    m.sides.fileSystem = &m.fs;
    m.table = std::make_unique<RunnerTable>(record, 0, 0, m.sides);
    // createPlayTable clears prepared, so a pointer still here was not handed over, and the
    // factory has no destructor to delete it.
    if (m.factory.prepared) {
        // The table did not take its play table.
        delete m.factory.prepared;
        m.factory.prepared = nullptr;
        error = m.table->loadError();
        return false;
    }
    if (m.factory.controller)
        m.factory.controller->play = m.play;
    if (!m.table->loaded()) {
        error = m.table->loadError();
        return false;
    }
    // Engines seed their generators from the clock; a run repeats.
    m.table->setSeed(1);
    // Each hook is optional. They can be bound only now, since the lookup needs the objects of the
    // loaded logic.
    for (auto [spec, hook] : {std::pair{"onStart", &m.onStart}, std::pair{"onLaunch", &m.onLaunch},
                              std::pair{"onDrain", &m.onDrain}}) {
        std::string text = readText(*ball, spec);
        if (!text.empty() && !m.bindHook(text, *hook, error))
            return false;
    }
    std::string state = readText(*ball, "gameState");
    if (!state.empty()) {
        m.gameState = m.findNamed(state);
        m.gameStateProperty = m.gameState ? m.gameState->findProperty(GLStr::fromText("Number")) : -1;
        // The index is -1 without an object too, so the type is read only when both exist.
        // gameRunning reads the value as 64 bits and relies on this check.
        if (m.gameStateProperty < 0 ||
            !m.gameState->type->properties[m.gameStateProperty].valueTypeName.equalsText("s64")) {
            error = "physics descriptor: gameState \"" + state + "\" names no number of the table logic";
            return false;
        }
    }
    m.table->bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    m.table->startPass();
    // Comes after the start pass, so signals emitted during that pass are not in the trace.
    m.hookConnections();
    return true;
}

void TableRun::setEvents(std::vector<TableRunEvent> events) { impl_->events = std::move(events); }
void TableRun::enableTrace() { impl_->tracing = true; }
const std::string& TableRun::trace() const { return impl_->trace; }
Qd::s32 TableRun::frame() const { return impl_->frame; }

// Runs the frames from the current one up to, but not including, end: from 0 to 10 runs 0 to 9. An
// end already reached runs nothing.
void TableRun::runTo(Qd::s32 end) {
    Impl& m = *impl_;
    // Set on each call, so enableTrace also works after open, which had pointed the table at the
    // trace.
    m.table->trace = m.tracing ? &m.trace : nullptr;
    while (m.frame < end) {
        // Set before the events are applied, so signals a hook emits are traced under the right
        // frame.
        m.table->frame = m.frame;
        m.applyEvents();
        m.table->tick(FrameTime);
        ++m.frame;
    }
}

// Header of 16 bytes: tag at 0, version at 4, frame at 8, length at 12; the table's state follows.
// out is written only on success.
bool TableRun::saveSnapshot(std::vector<Qd::u8>& out, std::string& error) {
    Impl& m = *impl_;
    DataBufferRef b(new DataBuffer(SnapshotCapacity));
    DataBufferStream s(b.get());
    glBufferWriteBytes(s, "KVTR", 4);
    glBufferWriteS32(s, static_cast<Qd::s32>(RunnerFileVersion));
    glBufferWriteS32(s, m.frame);
    // The length field, filled in below once the table has been written.
    glBufferWriteS32(s, 0);
    Qd::u32 start = s.position;
    if (!m.table->writeSnapshot(s)) {
        error = "the table snapshot does not fit";
        return false;
    }
    Qd::u32 n = s.position - start;
    std::memcpy(b->data + 12, &n, 4);
    out.assign(b->data, b->data + s.position);
    return true;
}

// Checks the whole header before touching the table. The length must match exactly, so a file of
// 1000 bytes must state 984; one that was cut or extended is refused.
bool TableRun::restoreSnapshot(const std::vector<Qd::u8>& bytes, std::string& error) {
    Impl& m = *impl_;
    if (bytes.size() < 16 || std::memcmp(bytes.data(), "KVTR", 4) != 0) {
        error = "not a table snapshot";
        return false;
    }
    Qd::u32 version, length;
    Qd::s32 frame;
    std::memcpy(&version, bytes.data() + 4, 4);
    std::memcpy(&frame, bytes.data() + 8, 4);
    std::memcpy(&length, bytes.data() + 12, 4);
    if (version != RunnerFileVersion || frame < 0 || frame > MaxFrames || length != bytes.size() - 16) {
        error = "table snapshot damaged or of another version";
        return false;
    }
    std::vector<Qd::u8> copy(bytes.begin() + 16, bytes.end());
    DataBufferStream s;
    s.openRaw(copy.data(), length);
    if (!m.table->readSnapshot(s)) {
        error = "the snapshot was taken on another table or table description";
        return false;
    }
    // Set only after the table has accepted the snapshot, so a refusal leaves the frame count
    // alone.
    m.frame = frame;
    return true;
}

void TableRun::ballPosition(float xyz[3]) const {
    const Physics::Point3_float& p = impl_->play->ball(0).position;
    xyz[0] = p.x;
    xyz[1] = p.y;
    xyz[2] = p.z;
}

// Hashes the table's time, the logic state and the play state in this order and keeps the first 8
// of the digest's bytes as 16 digits. Reordering the writes changes every hash.
std::string TableRun::stateHash() {
    Impl& m = *impl_;
    DataBufferRef b(new DataBuffer(SnapshotCapacity));
    DataBufferStream s(b.get());
    glBufferWriteFloat(s, m.table->time);
    m.table->saveLogicState(s);
    m.play->writeState(s);
    Qd::Sha256State st;
    Qd::qdSha256Init(st);
    // Covers just the bytes written, not the rest of the buffer.
    Qd::qdSha256Update(b->data, st, s.position);
    Qd::u8 digest[Qd::kSha256DigestSize];
    Qd::qdSha256Final(st, digest);
    return hex16(digest);
}

// ---- Command line

namespace {
// Reads scripts and snapshots straight from disk, not through the engine's file system.
bool readFile(const std::string& path, std::vector<Qd::u8>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff n = in.tellg();
    // tellg gives -1 on failure, which the first test catches.
    if (n < 0 || n > MaxTableFileBytes)
        return false;
    in.seekg(0);
    out.resize(static_cast<size_t>(n));
    return n == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), n));
}

// Accepts 0 to MaxFrames with nothing after the digits. v may have changed even when this returns
// false.
bool parseCount(const std::string& s, Qd::s32& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && v >= 0 && v <= MaxFrames;
}
} // namespace

// Returns 0 with the trace and hash in out, or 1 with the reason in err. The script is parsed
// before the table is opened, so a bad one fails early.
int glTableRunMain(const std::vector<std::string>& args, std::string& out, std::string& err) {
    const char* usage = "usage: tablerun TABLE FRAMES [--input SCRIPT] [--save-at N FILE] [--restore FILE] [--trace]";
    std::string table, inputPath, savePath, restorePath;
    Qd::s32 frames = -1, saveAt = -1;
    bool trace = false;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option at the end without its values fails these tests and falls through to the
        // "unknown or incomplete" error.
        if (a == "--input" && i + 1 < args.size())
            inputPath = args[++i];
        else if (a == "--save-at" && i + 2 < args.size()) {
            if (!parseCount(args[++i], saveAt)) {
                err = "bad --save-at frame \"" + args[i] + "\"";
                return 1;
            }
            savePath = args[++i];
        } else if (a == "--restore" && i + 1 < args.size())
            restorePath = args[++i];
        else if (a == "--trace")
            trace = true;
        else if (!a.empty() && a[0] == '-') {
            err = std::string("unknown or incomplete option ") + a + "\n" + usage;
            return 1;
        } else
            positional.push_back(a);
    }
    if (positional.size() != 2 || !parseCount(positional[1], frames)) {
        err = usage;
        return 1;
    }
    table = positional[0];

    std::vector<TableRunEvent> events;
    if (!inputPath.empty()) {
        std::vector<Qd::u8> bytes;
        if (!readFile(inputPath, bytes)) {
            err = "cannot read input script " + inputPath;
            return 1;
        }
        std::string why;
        if (!glParseTableRunScript(std::string(bytes.begin(), bytes.end()), events, why)) {
            err = inputPath + ": " + why;
            return 1;
        }
    }
    TableRun run;
    std::string why;
    if (!run.open(table, why)) {
        err = table + ": " + why;
        return 1;
    }
    run.setEvents(std::move(events));
    if (trace)
        run.enableTrace();
    // Comes before the check of --save-at, which depends on the frame the snapshot sets.
    if (!restorePath.empty()) {
        std::vector<Qd::u8> bytes;
        if (!readFile(restorePath, bytes)) {
            err = "cannot read snapshot " + restorePath;
            return 1;
        }
        if (!run.restoreSnapshot(bytes, why)) {
            err = restorePath + ": " + why;
            return 1;
        }
    }
    // Both ends count: restored at 300 with FRAMES 500, a save at 300 or 500 is accepted and one
    // at 200 is not.
    if (saveAt >= 0 && saveAt >= run.frame() && saveAt <= frames) {
        run.runTo(saveAt);
        std::vector<Qd::u8> bytes;
        if (!run.saveSnapshot(bytes, why)) {
            err = why;
            return 1;
        }
        std::ofstream o(savePath, std::ios::binary);
        o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!o.good()) {
            err = "cannot write snapshot " + savePath;
            return 1;
        }
    } else if (saveAt >= 0) {
        err = "--save-at frame lies outside the run";
        return 1;
    }
    // FRAMES is the end frame, not a count of further ones: restored at 300, 500 runs 200 more.
    // After a save the run goes on, so the hash is that of the end.
    run.runTo(frames);
    out = run.trace();
    out += "state hash: " + run.stateHash() + "\n";
    return 0;
}
