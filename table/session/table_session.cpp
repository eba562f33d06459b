#include "table/session/table_session.h"

#include "engine/core/crc32.h"
#include "engine/core/display.h"
#include "engine/core/pad.h"
#include "engine/core/sha256.h"
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/io/file_system_general.h"
#include "engine/io/input_stream.h"
#include "logic/blocks/timer.h"
#include "logic/core/connection.h"
#include "logic/core/gl_string.h"
#include "logic/core/type_map.h"
#include "logic/providers/permanent_storage.h"
#include "logic/table/gl_table.h"
#include "table/core/physics_play_table.h"
#include "table/core/play_table_factory.h"
#include "table/input/controller_interfaces.h"
#include "table/input/gl_controller.h"
#include "table/input/input_state.h"
#include "os/pad/headless_pads.h"
#include "os/window/headless_window.h"

#include <functional>
#include <optional>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

constexpr Qd::u32 SnapshotCapacity = 4u << 20;
constexpr Qd::s64 MaxTableFileBytes = TableSession::MaxFileBytes;
// Version 3 adds the check sum; version 2 files (without one) are refused,
// since a damaged copy of one cannot be told from a whole one.
// Version 4 adds the controller interfaces' plunger curves.
constexpr Qd::u32 RunnerFileVersion = 5;
// The last version without the motor timers' section; it is still read.
constexpr Qd::u32 RunnerFileVersionWithoutTimers = 4;
// The motor timers' section: their count (2), then for each a presence
// byte, its remaining, pause and alarm times and its alarmed, process and
// active bytes.
constexpr Qd::u32 TimerSectionBytes = 4 + 2 * (1 + 12 + 3);
constexpr Qd::u32 RunnerHeaderBytes = 20;
constexpr Qd::s32 MaxFrames = TableSession::MaxFrames;

enum Control : Qd::u32 {
    Start = 1,
    Plunger = 2,
    NudgeLeft = 4,
    NudgeRight = 8,
    SlowMotion = 16,
    FlipperLeft = 32,
    FlipperRight = 64,
    MenuBack = 128,
    MenuEntry = 256,
    View = 512,
};

// What a script line does to the window and the pad: a key is an engine
// key code (the shift key is a polled modifier), a pad button a button bit
// or, for the triggers, a fully pulled trigger. The pause menu's
// operator-menu entry is an action, not a held control.
enum class Device { Key, Modifier, PadButton, PadLeftTrigger, PadRightTrigger, MenuEntry };

struct ControlName {
    const char* device;
    const char* name;
    const char* control;
    Control bit;
    Device kind;
    int code;
};
// The engine numbers no main-block slash; the keypad's stands for it.
const ControlName ControlNames[] = {
    {"key", "Return", "start", Start, Device::Key, Qd::KeyEnter},
    {"key", "Space", "plunger", Plunger, Device::Key, Qd::KeySpace},
    {"key", "Z", "nudge_left", NudgeLeft, Device::Key, Qd::KeyA + ('Z' - 'A')},
    {"key", "Slash", "nudge_right", NudgeRight, Device::Key, Qd::KeyNumPadDivide},
    {"key", "Shift", "slowmo", SlowMotion, Device::Modifier, static_cast<int>(Qd::OsModifier::LeftShift)},
    {"pad", "Start", "start", Start, Device::PadButton, Qd::OsPadStart},
    {"pad", "A", "plunger", Plunger, Device::PadButton, Qd::OsPadA},
    {"pad", "LB", "nudge_left", NudgeLeft, Device::PadButton, Qd::OsPadLeftShoulder},
    {"pad", "RB", "nudge_right", NudgeRight, Device::PadButton, Qd::OsPadRightShoulder},
    {"pad", "Y", "slowmo", SlowMotion, Device::PadButton, Qd::OsPadY},
    {"key", "Left", "flipper_left", FlipperLeft, Device::Key, Qd::KeyLeft},
    {"key", "Right", "flipper_right", FlipperRight, Device::Key, Qd::KeyRight},
    {"pad", "LT", "flipper_left", FlipperLeft, Device::PadLeftTrigger, 0},
    {"pad", "RT", "flipper_right", FlipperRight, Device::PadRightTrigger, 0},
    // Back in the operator menu (Enter, pad A and the flippers serve it too).
    {"key", "Backspace", "back", MenuBack, Device::Key, Qd::KeyBackspace},
    {"pad", "B", "back", MenuBack, Device::PadButton, Qd::OsPadB},
    {"menu", "OperatorMenu", "operator_menu", MenuEntry, Device::MenuEntry, 0},
    // The view button (the session's view binding is pad X); appended, so the
    // held-control bits of older snapshots keep their meaning.
    {"pad", "X", "view", View, Device::PadButton, Qd::OsPadX},
};
constexpr Qd::s32 ControlNameCount = static_cast<Qd::s32>(sizeof ControlNames / sizeof ControlNames[0]);

// The player's bindings in a session: flippers on the arrow keys and the
// triggers, the plunger on Space and pad A (digital), nudges on the
// shoulder bits (the pad layer maps Z and the slash onto them), start on
// the start bit (Return maps onto it), slow motion on the left shift key
// and pad Y. Codes 41 and 54 name no key: nudge up and the keyboard's own
// nudge keys stay unbound.
InputSettings runnerBindings() {
    InputSettings s;
    s.flipperBinding = 8;
    s.nudgeBinding = 9;
    s.launchBinding = 12;
    s.digitalLaunchBinding = 0;
    s.viewBinding = 2;
    s.slowMotionBinding = 3;
    s.flickBinding = 15;
    s.leftFlipperKey = 24;
    s.rightFlipperKey = 25;
    s.launchKey = 46;
    s.nudgeUpKey = 54;
    s.nudgeLeftKey = 41;
    s.nudgeRightKey = 41;
    s.slowMotionKey = 16;
    s.vibration = true;
    return s;
}

// CRC-32 of the session file with its check-sum field counted as zero.
Qd::u32 runnerCheckSum(const Qd::u8* file, size_t size) {
    static const Qd::u8 zero[4] = {};
    Qd::u32 crc;
    Qd::qdCrc32Init(crc);
    Qd::qdCrc32Add(crc, file, 16);
    Qd::qdCrc32Add(crc, zero, 4);
    Qd::qdCrc32Add(crc, file + RunnerHeaderBytes, size - RunnerHeaderBytes);
    return ~crc;
}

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

// The session's part of the play table: the report of each finished game.
class RunnerReports : public PhysicsPlayTable::Extension {
public:
    std::function<void()> gameEnded;
    void stepped() override {}
    void gameOver(Qd::s64, Qd::s64) override {
        if (gameEnded)
            gameEnded();
    }
    void writeState(DataBufferStream&) override {}
    void readState(DataBufferStream&) override {}
};

// The signal trace: every connection's call goes through a hook that
// records the emission and then makes the call.
struct TraceHook {
    GLTarget* emitter;
    Qd::s32 signal;
    GLMemberCall original;
    Qd::u64 count = 0;
};

class RunnerTable : public GLTable {
public:
    using GLTable::GLTable;
    std::vector<TraceHook> hooks;
    std::string* trace = nullptr;
    Qd::s32 frame = 0;
};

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
        auto r = std::to_chars(b, b + sizeof b, *static_cast<const float*>(value));
        return std::string(b, r.ptr);
    }
    if (type.equalsText("GLUcs2")) {
        GLStr t;
        t.assignFromUcs2(*static_cast<const GLUcs2*>(value));
        return "'" + textOf(t) + "'";
    }
    return "<" + textOf(type) + ">";
}

void* tracedCall(GLTarget* receiver, Qd::u16 index, const void* value) {
    auto* table = static_cast<RunnerTable*>(receiver->engine);
    TraceHook& h = table->hooks[index];
    ++h.count;
    if (table->trace) {
        const GLSignalDescriptor& s = h.emitter->type->signals[h.signal];
        *table->trace += std::to_string(table->frame) + " " + textOf(h.emitter->name) + " " + textOf(s.name) + " " +
                         valueText(s.valueTypeName, value) + "\n";
    }
    return h.original.function(receiver, h.original.index, value);
}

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
    Qd::s32 got = out.empty() ? 0 : in->read(out.data(), static_cast<Qd::s32>(out.size()));
    fs.closeStream(in);
    if (got != static_cast<Qd::s32>(out.size())) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool parseFloat(const std::string& s, float& v) {
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, v);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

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

std::string readText(Qd::ConfigStruct& c, const char* name) {
    Qd::ConfigValue* v = c.find(Qd::qdStringFromText(name));
    if (!v || !v->isText())
        return std::string();
    return std::string(v->text().data, static_cast<size_t>(v->text().length));
}

// A node's world matrix: the x axis given, y up, z completing the frame.
Qd::Matrix_float nodeMatrix(const Physics::Point3_float& at, const Physics::Point3_float& xAxis) {
    Physics::Point3_float x = xAxis.safeNormalized();
    Physics::Point3_float y(0.0f, 1.0f, 0.0f);
    Physics::Point3_float z = Qd::qdVectorCross(x, y);
    Qd::Matrix_float m;
    const Physics::Point3_float rows[4] = {x, y, z, at};
    for (int r = 0; r < 4; ++r) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
    }
    return m;
}

} // namespace

// ---- Script

namespace {
// A script word in a refusal, quoted and cut to a line's worth: the word may
// be anything the script holds, of any length.
std::string quotedWord(const std::string& word) {
    constexpr size_t Shown = 40;
    std::string out = "\"";
    for (size_t i = 0; i < word.size() && i < Shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    out += "\"";
    if (word.size() > Shown)
        out += " (" + std::to_string(word.size()) + " bytes)";
    return out;
}
} // namespace

bool glParseTableScript(const std::string& text, std::vector<TableScriptEvent>& events, std::string& error) {
    events.clear();
    std::istringstream in(text);
    std::string line;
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
        if (!(words >> device >> name >> state) || (words >> extra))
            return fail("expected FRAME key|pad NAME down|up");
        Qd::s32 f = -1;
        auto r = std::from_chars(frame.data(), frame.data() + frame.size(), f);
        if (r.ec != std::errc() || r.ptr != frame.data() + frame.size() || f < 0 || f > MaxFrames)
            return fail("bad frame number " + quotedWord(frame));
        if (device != "key" && device != "pad" && device != "menu")
            return fail("unknown device " + quotedWord(device));
        const ControlName* found = nullptr;
        for (const ControlName& c : ControlNames)
            if (device == c.device && name == c.name)
                found = &c;
        if (!found)
            return fail("unknown " + device + " " + quotedWord(name));
        if (state != "down" && state != "up")
            return fail("expected down or up, not " + quotedWord(state));
        if (found->kind == Device::MenuEntry && state != "down")
            return fail("a menu entry is chosen (down), not let go");
        if (!events.empty() && f < events.back().frame)
            return fail("frames must not go back");
        events.push_back(TableScriptEvent{f, found->control, state == "down", device, name});
    }
    return true;
}

// ---- The run

namespace {
// The program's input layer as one run left it: the merged records and
// their edges, the pads' records (bindings, displays, previous buttons),
// the pads' backend and the keyboard's display. The layer is program-wide:
// a run's open sets it up for that run, so a run stepped after another one
// opened keeps its own copy and takes it back for its frames.
struct RunnerInputLayer {
    InputState records[2];
    bool secondCurrent = false;
    Qd::s32 assigned[2] = {0, -1};
    bool lastFromPad = false;
    Qd::u8 blockCount = 0;
    bool guiTouch = false, touchLaunch = false, viewTouch = false;
    Qd::u8 trackedTouch = 255;
    float viewRect[4] = {}, pauseRect[4] = {}, curve[6] = {};
    InputSettings settings;
    Qd::Display* display = nullptr;
    Qd::PadRecord pads[Qd::kPadCount];
    Qd::OsPads* backend = nullptr;
    bool held = false;

    void keep() {
        held = true;
        exchange(true);
    }
    void put() { exchange(false); }

private:
    // One list of the layer's parts, copied into this copy (keeping) or
    // back into the program's layer.
    void exchange(bool keeping) {
        auto pass = [keeping](auto& mine, auto& program) {
            if (keeping)
                mine = program;
            else
                program = mine;
        };
        auto passArray = [keeping](auto& mine, auto& program) {
            if (keeping)
                std::memcpy(mine, program, sizeof mine);
            else
                std::memcpy(program, mine, sizeof mine);
        };
        for (int i = 0; i < 2; ++i)
            pass(records[i], inputRecords[i]);
        if (keeping)
            secondCurrent = inputCurrentRecord == &inputRecords[1];
        else
            inputCurrentRecord = &inputRecords[secondCurrent ? 1 : 0];
        pass(assigned[0], assignedPad[0]);
        pass(assigned[1], assignedPad[1]);
        pass(lastFromPad, lastInputFromPad);
        pass(blockCount, inputBlockCount);
        pass(guiTouch, guiOwnsTouch);
        pass(touchLaunch, touchLaunches);
        pass(viewTouch, viewTouchActive);
        pass(trackedTouch, trackedViewTouch);
        passArray(viewRect, viewTouchRect);
        passArray(pauseRect, pauseTouchRect);
        passArray(curve, nudgeCurve);
        pass(settings, inputSettings);
        pass(display, inputDisplay);
        for (Qd::s32 i = 0; i < Qd::kPadCount; ++i)
            pass(pads[i], Qd::qdPad(i));
        if (keeping)
            backend = Qd::qdPadsBackend();
        else
            Qd::qdPadsSetBackend(backend);
    }
};
} // namespace

struct TableSession::Impl {
    Qd::FileSystem_General fs;
    std::optional<GLTableRecord> givenRecord;
    PlayTableFactory factory;
    std::unique_ptr<RunnerTable> table;
    TableSessionSides defaultSides;
    TableSessionSides* sides = &defaultSides;
    GLTableSides tableSides;
    PhysicsPlayTable* play = nullptr;
    RunnerReports ends;
    // In frame order; nextEvent is the first not yet applied.
    std::vector<TableScriptEvent> events;
    size_t nextEvent = 0;
    std::string trace;
    bool tracing = false;
    // Where the last save put the motor timers' section.
    Qd::u32 timerSectionAt = 0;
    Qd::s32 frame = 0;
    // With the script paced by time: the table's running time in runner
    // frames (the events up to it are applied).
    bool timedScript = false;
    double scriptClock = 0.0;
    // The score a finished game reports.
    struct Number {
        GLTarget* object = nullptr;
        Qd::s32 property = -1;
        bool wide = false;
        Qd::s64 read() const {
            const void* v = object ? object->getPropertyValue(property) : nullptr;
            if (!v)
                return 0;
            return wide ? *static_cast<const Qd::s64*>(v) : *static_cast<const Qd::s32*>(v);
        }
    };
    Number score;
    std::vector<std::string> reports;
    // The load went through, and the start pass ran.
    bool loaded = false, started = false;

    // An object by its registered name, else by its own name.
    GLTarget* findNamed(const std::string& n) {
        GLStr name = GLStr::fromTextRange(n.data(), static_cast<Qd::s32>(n.size()));
        GLTarget* o = table->findObject(name);
        return o ? o : table->findObjectByOwnName(name);
    }
    static bool split(const std::string& spec, std::string& object, std::string& member) {
        size_t dot = spec.rfind('.');
        if (dot == std::string::npos)
            return false;
        object = spec.substr(0, dot);
        member = spec.substr(dot + 1);
        return true;
    }
    bool bindNumber(const std::string& spec, const char* what, Number& number, std::string& error) {
        std::string object, property;
        number.object = split(spec, object, property) ? findNamed(object) : nullptr;
        number.property = number.object ? number.object->findProperty(GLStr::fromTextRange(
                                              property.data(), static_cast<Qd::s32>(property.size())))
                                        : -1;
        const GLStr* type =
            number.property >= 0 ? &number.object->type->properties[number.property].valueTypeName : nullptr;
        if (!type || !(type->equalsText("s64") || type->equalsText("int"))) {
            error = std::string("physics descriptor: ") + what + " \"" + spec +
                    "\" names no integer property of the table logic";
            return false;
        }
        number.wide = type->equalsText("s64");
        return true;
    }
    // The table's controller interfaces, in the engine's order of the type.
    std::vector<GLControllerInterfaceBase*> controlInterfaces() const {
        std::vector<GLControllerInterfaceBase*> out;
        const Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText("GLControllerInterfaceBase"));
        if (index < 0 || !table)
            return out;
        GLTypeManager::Iterator it(table->typeManager, index);
        GLTarget* o = nullptr;
        while (it.next(o))
            if (auto* c = dynamic_cast<GLControllerInterfaceBase*>(o))
                out.push_back(c);
        return out;
    }
    void gameOver() {
        std::string line = "game over at frame " + std::to_string(frame);
        if (score.object)
            line += ": score " + std::to_string(score.read());
        reports.push_back(line);
    }

    void hookConnections() {
        RunnerTable& t = *table;
        t.hooks.clear();
        for (Qd::s32 i = 0; i < t.objectCount(); ++i) {
            GLTarget* o = t.objectAt(i);
            for (Qd::u32 s = 0; s < o->signalCount; ++s) {
                Qd::u16 c = o->connectionTable[s];
                if (c == GLTarget::NotConnected || c >= t.connections.count() ||
                    t.hooks.size() >= GLMemberCall::NoIndex)
                    continue;
                GLConnection& conn = t.connections[c];
                t.hooks.push_back(TraceHook{o, static_cast<Qd::s32>(s), conn.call, 0});
                conn.call.function = &tracedCall;
                conn.call.index = static_cast<Qd::u16>(t.hooks.size() - 1);
            }
        }
        // Frames trace when asked (runTo); a snapshot's restore does not.
        t.trace = nullptr;
    }

    // ---- The input path: the script's lines become window and pad events,
    // the input layer merges them into the first player's record, and the
    // table's controller reads that record in its step, and the table's
    // controller interfaces read the controller.
    std::unique_ptr<Qd::Display> display;
    Qd::OsHeadlessWindow* window = nullptr;
    Qd::OsHeadlessPads pads;
    Qd::OsPadState padState;
    // Bit i: the control of ControlNames[i] is down.
    Qd::u32 scriptDown = 0;

    // The run the program's input layer was last set up for or given back
    // to; the others keep theirs in inputKept.
    static inline Impl* inputHolder = nullptr;
    RunnerInputLayer inputKept;

    bool windowOnAPad() const {
        for (Qd::s32 i = 0; i < Qd::kPadCount; ++i)
            for (Qd::s32 d = 0; d < Qd::qdPad(i).displayCount; ++d)
                if (Qd::qdPad(i).displays[d] == display.get())
                    return true;
        return false;
    }
    // Before a scripted run reads input: when another run's open took the
    // layer (this run's window is on no pad), that run keeps the layer as
    // it is and this run's own comes back. A run whose layer the program
    // arranged for it (its window on a pad) or without a script reads the
    // layer as it stands.
    void holdInput() {
        if (inputHolder == this || !inputKept.held || events.empty() || windowOnAPad())
            return;
        if (inputHolder)
            inputHolder->inputKept.keep();
        inputKept.put();
        inputHolder = this;
    }

    void setUpInput() {
        if (inputHolder && inputHolder != this)
            inputHolder->inputKept.keep();
        inputHolder = this;
        inputResetLayer();
        Qd::qdPadsReset();
        const Qd::u8 flags[7] = {1, 1, 1, 1, 1, 1, 1};
        Qd::qdPadsInit(flags);
        Qd::qdPadsSetDefaultBindings();
        Qd::PadRecord& pad = Qd::qdPad(0);
        // Return is a launch button too: it starts a game and pulls the
        // plunger, as Space and pad A do.
        pad.keyMasks[Qd::KeyEnter] |= InputA;
        pad.keyMasks[Qd::KeyA + ('Z' - 'A')] |= InputLeftShoulder;
        pad.keyMasks[Qd::KeyNumPadDivide] |= InputRightShoulder;
        auto w = std::make_unique<Qd::OsHeadlessWindow>();
        window = w.get();
        display = std::make_unique<Qd::Display>(std::move(w));
        pad.attachDisplay(display.get());
        padState = Qd::OsPadState{};
        pads.connect(0, padState);
        Qd::qdPadsSetBackend(&pads);
        // The scripted pad is plugged in from the start: read every step.
        pad.connected = 1;
        inputDisplay = display.get();
        inputSettings = runnerBindings();
        assignedPad[0] = 0;
        scriptDown = 0;
    }
    void tearDownInput() {
        if (inputHolder == this)
            inputHolder = nullptr;
        if (Qd::qdPadsBackend() == &pads)
            Qd::qdPadsSetBackend(nullptr);
        if (inputDisplay == display.get())
            inputDisplay = nullptr;
        Qd::PadRecord& pad = Qd::qdPad(0);
        if (pad.displayCount > 0 && pad.displays[0] == display.get())
            pad.displayCount = 0;
    }
    ~Impl() { tearDownInput(); }

    void device(Qd::s32 index, bool down) {
        const ControlName& c = ControlNames[index];
        if (c.kind == Device::MenuEntry) {
            // What the pause menu's entry does: the table restarts into its
            // operator menu (a table without one only restarts).
            table->restartIntoOperatorMenu();

            return;
        }
        if (down)
            scriptDown |= 1u << index;
        else
            scriptDown &= ~(1u << index);
        switch (c.kind) {
        case Device::Key:
            window->injectKey(c.code, down);
            return;
        case Device::Modifier:
            window->setModifier(static_cast<Qd::OsModifier>(c.code), down);
            return;
        case Device::PadButton:
            if (down)
                padState.buttons = static_cast<Qd::u16>(padState.buttons | c.code);
            else
                padState.buttons = static_cast<Qd::u16>(padState.buttons & ~c.code);
            break;
        case Device::PadLeftTrigger:
            padState.leftTrigger = down ? 255 : 0;
            break;
        case Device::PadRightTrigger:
            padState.rightTrigger = down ? 255 : 0;
            break;
        case Device::MenuEntry:
            return;
        }
        pads.connect(0, padState);
    }

    // The events of this frame, taken in frame order. A run restored to
    // another frame finds its place in the script again.
    void applyEvents() {
        if (nextEvent > 0 && events[nextEvent - 1].frame >= frame)
            nextEvent = 0;
        if (nextEvent < events.size() && events[nextEvent].frame < frame)
            nextEvent = static_cast<size_t>(
                std::lower_bound(events.begin() + static_cast<std::ptrdiff_t>(nextEvent), events.end(), frame,
                                 [](const TableScriptEvent& e, Qd::s32 f) { return e.frame < f; }) -
                events.begin());
        for (; nextEvent < events.size() && events[nextEvent].frame == frame; ++nextEvent) {
            const TableScriptEvent& e = events[nextEvent];
            if (const Qd::s32 i = controlOf(e); i >= 0)
                device(i, e.down);
        }
    }

    // The entry of ControlNames an event names; -1 for none.
    static Qd::s32 controlOf(const TableScriptEvent& e) {
        for (Qd::s32 i = 0; i < ControlNameCount; ++i) {
            const ControlName& c = ControlNames[i];
            if (e.control == c.control &&
                (e.device.empty() ? std::strcmp(c.device, "key") == 0 : e.device == c.device && e.name == c.name))
                return i;
        }
        return -1;
    }

    // The script paced by the table's time: the events of the session
    // frames the table's time has reached, as a frame-paced run takes a
    // frame's events at its start. A control changes at most once a step,
    // so that a press shorter than a step still reaches the merge; what
    // follows waits for the next step, in order.
    void applyTimedEvents() {
        const double reached = std::floor(scriptClock + 0.5);
        Qd::u32 changed = 0;
        for (; nextEvent < events.size() && static_cast<double>(events[nextEvent].frame) <= reached; ++nextEvent) {
            const TableScriptEvent& e = events[nextEvent];
            const Qd::s32 index = controlOf(e);
            if (index < 0)
                continue;
            if (changed & (1u << index))
                break;
            changed |= 1u << index;
            device(index, e.down);
        }
    }

    // A table without a nudge manager is nudged straight by the gesture.
    void nudgeWithoutManager() {
        if (!table->nudgeManager && factory.controller && factory.controller->flick.justFlicked)
            table->nudge(factory.controller->nudgeX * 0.01f, 0.0f);
    }
};

TableSession::TableSession(TableSessionSides* sides) : impl_(std::make_unique<Impl>()) {
    impl_->fs.setStreamSlots(8);
    if (sides)
        impl_->sides = sides;
}
TableSession::~TableSession() = default;

void TableSession::setRecord(const GLTableRecord& record) { impl_->givenRecord = record; }

bool TableSession::open(const std::string& path, std::string& error) {
    takeInput();
    if (!load(path, error))
        return false;
    start();
    return true;
}

void TableSession::takeInput() { impl_->setUpInput(); }

bool TableSession::load(const std::string& path, std::string& error) {
    Impl& m = *impl_;
    if (m.table) {
        error = "the run has a table already";
        return false;
    }
    GLTableRecord record;
    bool package = path.size() > 4 && path.compare(path.size() - 4, 4, ".qdp") == 0;
    record.pathPrefix = package ? path + "|" : (path.empty() || path.back() == '/' ? path : path + "/");
    if (m.givenRecord && m.givenRecord->pathPrefix == record.pathPrefix)
        record = *m.givenRecord;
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
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        return false;
    }
    std::unique_ptr<PhysicsPlayTable> play = m.sides->create();
    if (!play->loadPlayfield(col.data(), col.size(), error)) {
        error = "collision data: " + error;
        return false;
    }
    // The table model, when the table comes with one.
    Qd::FileStatus modelStatus;
    const std::string modelPath = game + "/table.qdm";
    m.fs.stat(Qd::PureString(modelPath.c_str(), static_cast<Qd::s32>(modelPath.size())), modelStatus);
    if (modelStatus.isFile && !m.sides->loadTableModel(*play, m.fs, game, error)) {
        error = "game/table.qdm: " + error;
        return false;
    }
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
    if (physics->find(Qd::qdStringFromText("gravity")) && !readPoint(*physics, "gravity", gravity, error))
        return false;
    play->world.setGravity(gravity.x, gravity.y, gravity.z);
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
        GLPhysicsMaterial mat;
        if (!readNumber(*values, "restitution", mat.restitution, error) ||
            !readNumber(*values, "staticFriction", mat.staticFriction, error) ||
            !readNumber(*values, "kineticFriction", mat.kineticFriction, error))
            return false;
        play->setMaterial(slot, mat);
    }
    // Named nodes of the table model: a position and the node's x axis.
    if (Qd::ConfigValue* nodes = cfg.find(Qd::qdStringFromText("Nodes"))) {
        Qd::ConfigStruct* list = nodes->structValue();
        if (!list) {
            error = "physics descriptor: Nodes must be a struct";
            return false;
        }
        for (Qd::s32 i = 0; i < list->memberCount(); ++i) {
            Qd::ConfigMember& member = list->memberAt(i);
            std::string name(member.name.view().data, member.name.view().length);
            Qd::ConfigStruct* node = member.value.structValue();
            Physics::Point3_float at, x(1.0f, 0.0f, 0.0f);
            if (!node || !readPoint(*node, "at", at, error) ||
                (node->find(Qd::qdStringFromText("xAxis")) && !readPoint(*node, "xAxis", x, error))) {
                if (error.empty())
                    error = "physics descriptor: node " + name + " must be a struct";
                return false;
            }
            play->setNode(name, nodeMatrix(at, x));
        }
    }
    m.ends.gameEnded = [&m] { m.gameOver(); };
    play->setExtension(&m.ends);
    m.play = play.get();
    m.factory.prepared = play.release();

    m.factory.sides = m.sides;
    m.tableSides.factory = &m.factory;
    m.tableSides.game = m.sides->gameSide();
    m.tableSides.fileSystem = &m.fs;
    m.table = std::make_unique<RunnerTable>(record, m.sides->constructionMode(), 0, m.tableSides);
    if (m.factory.prepared) {
        // The table did not take its play table.
        delete m.factory.prepared;
        m.factory.prepared = nullptr;
        error = m.table->loadError();
        return false;
    }
    if (!m.table->loaded()) {
        error = m.table->loadError();
        return false;
    }
    // Engines seed their generators from the clock; a run repeats.
    m.table->setSeed(1);
    std::string score = readText(*ball, "score");
    if (!score.empty() && !m.bindNumber(score, "score", m.score, error))
        return false;
    m.table->bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    if (m.sides && !m.sides->loadResources(*m.play, m.fs, game, error))
        return false;
    m.loaded = true;
    return true;
}

void TableSession::start() {
    Impl& m = *impl_;
    if (!m.loaded || m.started)
        return;
    m.started = true;
    m.table->startPass();
    m.hookConnections();
}

bool TableSession::started() const { return impl_->started; }

void TableSession::setSeed(Qd::u32 seed) {
    if (impl_->table)
        impl_->table->setSeed(seed);
}

void TableSession::setEvents(std::vector<TableScriptEvent> events) {
    // Events of one frame keep their order.
    std::stable_sort(events.begin(), events.end(),
                     [](const TableScriptEvent& a, const TableScriptEvent& b) { return a.frame < b.frame; });
    impl_->events = std::move(events);
    impl_->nextEvent = 0;
}
void TableSession::enableTrace() { impl_->tracing = true; }
const std::string& TableSession::trace() const { return impl_->trace; }
const std::vector<std::string>& TableSession::reports() const { return impl_->reports; }
Qd::s32 TableSession::frame() const { return impl_->frame; }

void TableSession::runTo(Qd::s32 end) {
    Impl& m = *impl_;
    while (m.frame < end) {
        beginFrame(FrameTime);
        endFrame(FrameTime, stepFrame(FrameTime, m.table->timeScale));
    }
}

void TableSession::paceScriptByTime() { impl_->timedScript = true; }

Qd::s32 TableSession::scriptFrame() const {
    const Impl& m = *impl_;
    return m.timedScript ? static_cast<Qd::s32>(std::llround(m.scriptClock)) : m.frame;
}

void TableSession::beginFrame(float dt) {
    mergeInput(dt);
    controllerStep(dt);
}

void TableSession::mergeInput(float dt) {
    Impl& m = *impl_;
    m.table->trace = m.tracing ? &m.trace : nullptr;
    m.table->frame = m.frame;
    m.holdInput();
    if (m.timedScript)
        m.applyTimedEvents();
    else
        m.applyEvents();
    inputUpdate(dt);
    // The session's pads keep no history: their logs would grow every frame.
    m.pads.clearReadLog();
    m.pads.clearSends();
}

void TableSession::controllerStep(float dt) {
    Impl& m = *impl_;
    if (m.table->loaded())
        m.table->preStep(dt);
}

bool TableSession::stepFrame(float dt, float timeScale) {
    Impl& m = *impl_;
    if (!m.table->loaded() || !m.table->playTable)
        return false;
    return m.table->playTable->step(dt, timeScale);
}

void TableSession::endFrame(float dt, bool advanced) {
    Impl& m = *impl_;
    if (m.table->loaded())
        m.table->postStep(dt, advanced);
    m.nudgeWithoutManager();
    m.sides->afterFrame(*m.table, dt);
    if (advanced)
        m.scriptClock += static_cast<double>(dt) / static_cast<double>(FrameTime);
    ++m.frame;
}

bool TableSession::saveSnapshot(std::vector<Qd::u8>& out, std::string& error) {
    Impl& m = *impl_;
    DataBufferRef b(new DataBuffer(SnapshotCapacity));
    DataBufferStream s(b.get());
    glBufferWriteBytes(s, "KVTR", 4);
    glBufferWriteS32(s, static_cast<Qd::s32>(RunnerFileVersion));
    glBufferWriteS32(s, m.frame);
    glBufferWriteS32(s, 0);
    glBufferWriteS32(s, 0);
    Qd::u32 start = s.position;
    if (m.factory.controller)
        m.factory.controller->writeState(s);
    const Qd::u32 controllerEnd = s.position;
    glBufferWriteS32(s, static_cast<Qd::s32>(m.scriptDown));
    // The plunger curve of each controller interface (a pull under way goes
    // on as it was drawn): not part of the table's logic state.
    const std::vector<GLControllerInterfaceBase*> interfaces = m.controlInterfaces();
    glBufferWriteS32(s, static_cast<Qd::s32>(interfaces.size()));
    for (const GLControllerInterfaceBase* c : interfaces) {
        glBufferWriteS32(s, c->curvePhase);
        glBufferWriteFloat(s, c->curveTime);
        glBufferWriteS32(s, c->digitalLatch ? 1 : 0);
    }
    // The table's audits and adjustments as they are now: a resumed game
    // goes on counting from them.
    DataBufferRef storage = glWritePermanentStorage(m.table->permanentStorageGroups());
    if (!storage) {
        error = "the table's audits and adjustments do not fit their block";
        return false;
    }
    glBufferWriteS32(s, storage->length);
    glBufferWriteBytes(s, storage->data, static_cast<Qd::u32>(storage->length));
    // The table's save stops the rumble, cancelling the controller's motor
    // timers before the logic state is written; the run goes on with the
    // controller and its timers as they were, as a run that did not save
    // does, and the file keeps them as they were for a restored run.
    struct KeptTimer {
        Timer* timer = nullptr;
        float remaining = 0.0f, pauseSave = -1.0f, alarmTime = 0.0f;
        bool alarmed = false;
        Qd::u8 processEnabled = 0, active = 0;
    };
    KeptTimer timers[2];
    if (m.factory.controller)
        for (int i = 0; i < 2; ++i)
            if (Timer* t = m.factory.controller->vibrationTimers[i])
                timers[i] = {t, t->Remaining, t->PauseSave, t->alarmTime, t->Alarmed, t->processEnabled, t->active};
    m.timerSectionAt = s.position;
    glBufferWriteS32(s, 2);
    for (const KeptTimer& k : timers) {
        glBufferWriteU8(s, k.timer ? 1 : 0);
        for (float v : {k.remaining, k.pauseSave, k.alarmTime})
            glBufferWriteFloat(s, v);
        for (Qd::u8 b : {static_cast<Qd::u8>(k.alarmed ? 1 : 0), k.processEnabled, k.active})
            glBufferWriteU8(s, b);
    }
    const bool written = m.table->writeSnapshot(s);
    for (const KeptTimer& k : timers) {
        if (!k.timer)
            continue;
        k.timer->Remaining = k.remaining;
        k.timer->PauseSave = k.pauseSave;
        k.timer->Alarmed = k.alarmed;
        k.timer->alarmTime = k.alarmTime;
        if (k.active && !k.timer->active)
            k.timer->enableProcess();
        k.timer->processEnabled = k.processEnabled;
    }
    if (m.factory.controller) {
        DataBufferStream record;
        record.openRaw(b->data + start, controllerEnd - start);
        std::string why;
        m.factory.controller->readState(record, why);
    }
    if (!written) {
        error = "the table snapshot does not fit";
        return false;
    }
    Qd::u32 n = s.position - start;
    std::memcpy(b->data + 12, &n, 4);
    const Qd::u32 sum = runnerCheckSum(b->data, s.position);
    std::memcpy(b->data + 16, &sum, 4);
    out.assign(b->data, b->data + s.position);
    return true;
}

bool TableSession::restoreSnapshot(const std::vector<Qd::u8>& bytes, std::string& error) {
    Impl& m = *impl_;
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "KVTR", 4) != 0) {
        error = "not a table snapshot";
        return false;
    }
    Qd::u32 version, length, sum;
    Qd::s32 frame;
    std::memcpy(&version, bytes.data() + 4, 4);
    if (version != RunnerFileVersion && version != RunnerFileVersionWithoutTimers) {
        error = "table snapshot of version " + std::to_string(version) + ", this runner reads versions " +
                std::to_string(RunnerFileVersionWithoutTimers) + " and " + std::to_string(RunnerFileVersion);
        return false;
    }
    if (bytes.size() < RunnerHeaderBytes) {
        error = "table snapshot damaged: it ends inside its header";
        return false;
    }
    std::memcpy(&frame, bytes.data() + 8, 4);
    std::memcpy(&length, bytes.data() + 12, 4);
    std::memcpy(&sum, bytes.data() + 16, 4);
    if (length != bytes.size() - RunnerHeaderBytes) {
        error = "table snapshot damaged: its length says " + std::to_string(length) + " bytes, it holds " +
                std::to_string(bytes.size() - RunnerHeaderBytes);
        return false;
    }
    if (sum != runnerCheckSum(bytes.data(), bytes.size())) {
        error = "table snapshot damaged: the check sum does not match";
        return false;
    }
    if (frame < 0 || frame > MaxFrames) {
        error = "table snapshot damaged: frame " + std::to_string(frame) + " lies outside any run";
        return false;
    }
    std::vector<Qd::u8> copy(bytes.begin() + RunnerHeaderBytes, bytes.end());
    DataBufferStream s;
    s.openRaw(copy.data(), length);
    std::string why;
    // The controller as it was, for a refused table snapshot.
    Qd::u8 kept[128];
    DataBufferStream keep;
    keep.openRaw(kept, sizeof kept);
    if (m.factory.controller)
        m.factory.controller->writeState(keep);
    const Qd::u32 recordAt = s.position;
    if (!m.factory.controller || !m.factory.controller->readState(s, why) || s.remaining() < 4) {
        error = "table snapshot refused: " + (why.empty() ? std::string("no controller record") : why);
        return false;
    }
    const Qd::u32 held = static_cast<Qd::u32>(glBufferReadS32(s));
    if (ControlNameCount < 32 && (held >> ControlNameCount) != 0) {
        error = "table snapshot refused: held controls the script does not name";
        keep.position = 0;
        m.factory.controller->readState(keep, why);
        return false;
    }
    struct Curve {
        Qd::s32 phase;
        float time;
        bool latch;
    };
    const std::vector<GLControllerInterfaceBase*> interfaces = m.controlInterfaces();
    std::vector<Curve> curves;
    const Qd::u32 curveCount = s.remaining() >= 4 ? static_cast<Qd::u32>(glBufferReadS32(s)) : ~0u;
    bool curvesFit = curveCount == interfaces.size() && s.remaining() / 12 >= curveCount;
    for (Qd::u32 i = 0; curvesFit && i < curveCount; ++i) {
        Curve c;
        c.phase = glBufferReadS32(s);
        c.time = glBufferReadFloat(s);
        const Qd::s32 latch = glBufferReadS32(s);
        curvesFit = c.phase >= 0 && c.phase <= 3 && std::isfinite(c.time) && c.time >= 0.0f && (latch == 0 || latch == 1);
        c.latch = latch == 1;
        curves.push_back(c);
    }
    if (!curvesFit) {
        error = "table snapshot refused: its plunger curves are not this table's controller interfaces'";
        keep.position = 0;
        m.factory.controller->readState(keep, why);
        return false;
    }
    const Qd::u32 storageLength = s.remaining() >= 4 ? static_cast<Qd::u32>(glBufferReadS32(s)) : ~0u;
    if (storageLength > s.remaining() || storageLength > GLPermanentStorageCapacity) {
        error = "table snapshot refused: its audits and adjustments are cut short";
        keep.position = 0;
        m.factory.controller->readState(keep, why);
        return false;
    }
    DataBufferRef storage(new DataBuffer(std::max<Qd::u32>(storageLength, 1)));
    storage->length = static_cast<Qd::s32>(storageLength);
    glBufferReadBytes(s, storage->data, storageLength);
    // The motor timers as they ran (a file of the version before has none:
    // they stay as the table's restore leaves them).
    struct RunningTimer {
        bool present = false;
        float remaining = 0.0f, pauseSave = -1.0f, alarmTime = 0.0f;
        Qd::u8 alarmed = 0, processEnabled = 0, active = 0;
    } running[2];
    const bool hasTimers = version == RunnerFileVersion;
    if (hasTimers) {
        bool fits = s.remaining() >= TimerSectionBytes && glBufferReadS32(s) == 2;
        for (RunningTimer& r : running) {
            if (!fits)
                break;
            const Qd::u8 present = glBufferReadU8(s);
            r.remaining = glBufferReadFloat(s);
            r.pauseSave = glBufferReadFloat(s);
            r.alarmTime = glBufferReadFloat(s);
            r.alarmed = glBufferReadU8(s);
            r.processEnabled = glBufferReadU8(s);
            r.active = glBufferReadU8(s);
            r.present = present == 1;
            fits = present <= 1 && std::isfinite(r.remaining) && std::isfinite(r.pauseSave) &&
                   std::isfinite(r.alarmTime) && r.alarmed <= 1 && r.processEnabled <= 1 && r.active <= 1;
        }
        for (int i = 0; fits && i < 2; ++i)
            fits = running[i].present == (m.factory.controller->vibrationTimers[i] != nullptr);
        if (!fits) {
            error = "table snapshot refused: its motor timers are not this table's controller's";
            keep.position = 0;
            m.factory.controller->readState(keep, why);
            return false;
        }
    }
    // Taken before the table's snapshot, as a resumed table finds them in
    // its profile when it starts; a refused block leaves the groups as they
    // were, and so does a refused snapshot.
    PermanentStorageGroups& groups = m.table->permanentStorageGroups();
    const DataBufferRef before = glWritePermanentStorage(groups);
    auto keepAudits = [&] {
        if (before && glReadPermanentStorage(groups, before.get()))
            m.table->storePermanentData();
    };
    if (!glReadPermanentStorage(groups, storage.get(), &why)) {
        error = "table snapshot refused: its audits and adjustments are not this table's (" + why + ")";
        keep.position = 0;
        m.factory.controller->readState(keep, why);
        return false;
    }
    if (!m.table->readSnapshot(s)) {
        error = "table snapshot refused: " + m.table->snapshotRefusal();
        keepAudits();
        keep.position = 0;
        m.factory.controller->readState(keep, why);
        return false;
    }
    if (s.position != length) {
        // Bytes the table did not take are no part of its state: the table
        // goes back to a reset one, as after a refused snapshot.
        error = "table snapshot refused: " + std::to_string(length - s.position) +
                " bytes follow the table's snapshot";
        keepAudits();
        m.table->resetPass();
        keep.position = 0;
        m.factory.controller->readState(keep, why);
        return false;
    }
    // The table's restore may stop the rumble; the controller continues as
    // it was saved.
    const Qd::u32 end = s.position;
    s.position = recordAt;
    m.factory.controller->readState(s, why);
    s.position = end;
    m.frame = frame;
    // The table counts one frame a tick, as the run does; the snapshot
    // leaves its counter out, the run's header has it.
    m.table->frameCounter = static_cast<Qd::u32>(frame);
    for (size_t i = 0; i < interfaces.size(); ++i) {
        interfaces[i]->curvePhase = curves[i].phase;
        interfaces[i]->curveTime = curves[i].time;
        interfaces[i]->digitalLatch = curves[i].latch;
    }
    // The rumble goes on as it ran when the file was written.
    for (int i = 0; hasTimers && i < 2; ++i)
        if (Timer* t = m.factory.controller->vibrationTimers[i]) {
            const RunningTimer& r = running[i];
            t->Remaining = r.remaining;
            t->PauseSave = r.pauseSave;
            t->alarmTime = r.alarmTime;
            t->Alarmed = r.alarmed == 1;
            if (r.active && !t->active)
                t->enableProcess();
            t->processEnabled = r.processEnabled;
        }
    if (m.sides)
        m.sides->restored(*m.play);
    // The controls held at the saved frame are down again, and one merge
    // without a table step takes their presses, as the uninterrupted run
    // took them before that frame.
    m.holdInput();
    for (Qd::s32 i = 0; i < ControlNameCount; ++i)
        if (held & (1u << i))
            m.device(i, true);
    inputUpdate(0.0f);
    return true;
}

std::string TableSession::emissionSummary() const {
    const RunnerTable& t = *impl_->table;
    std::string out;
    // Hooks are made in object and signal order; one signal may feed
    // several connections of one emission, so take each signal's largest.
    for (size_t i = 0; i < t.hooks.size();) {
        size_t j = i;
        Qd::u64 n = 0;
        for (; j < t.hooks.size() && t.hooks[j].emitter == t.hooks[i].emitter && t.hooks[j].signal == t.hooks[i].signal;
             ++j)
            n = t.hooks[j].count > n ? t.hooks[j].count : n;
        if (n) {
            const TraceHook& h = t.hooks[i];
            out += textOf(h.emitter->name) + " " + textOf(h.emitter->type->signals[h.signal].name) + " " +
                   std::to_string(n) + "\n";
        }
        i = j;
    }
    return out;
}

bool TableSession::displayText(std::string& out, std::string& error) {
    if (!impl_->sides->displayText(*impl_->table, out)) {
        error = "the table has no display";
        return false;
    }
    return true;
}

void TableSession::ballPosition(float xyz[3]) const {
    if (impl_->play->ballCount() == 0) {
        xyz[0] = xyz[1] = xyz[2] = 0.0f;
        return;
    }
    const Physics::Point3_float& p = impl_->play->ball(0).position;
    xyz[0] = p.x;
    xyz[1] = p.y;
    xyz[2] = p.z;
}

std::string TableSession::stateHash() {
    Impl& m = *impl_;
    Qd::Sha256State st;
    Qd::qdSha256Init(st);
    std::vector<Qd::u8> image;
    std::string error;
    if (m.table->loaded() && saveSnapshot(image, error)) {
        // All the snapshot holds, so that any state a continued run could
        // part on shows; the header's check sum and length follow from it.
        // The motor timers' section is left out: the logic state holds the
        // timers a save cancels, and the hash stays the one of the files
        // written before the section (the motors' effect shows in the
        // controller's record).
        Qd::qdSha256Update(image.data() + 8, st, 4);
        const size_t cut = m.timerSectionAt;
        Qd::qdSha256Update(image.data() + RunnerHeaderBytes, st, cut - RunnerHeaderBytes);
        Qd::qdSha256Update(image.data() + cut + TimerSectionBytes, st, image.size() - cut - TimerSectionBytes);
    } else {
        DataBufferRef b(new DataBuffer(SnapshotCapacity));
        DataBufferStream s(b.get());
        glBufferWriteFloat(s, m.table->time);
        m.table->saveLogicState(s);
        m.play->writeState(s);
        Qd::qdSha256Update(b->data, st, s.position);
    }
    Qd::u8 digest[Qd::kSha256DigestSize];
    Qd::qdSha256Final(st, digest);
    return hex16(digest);
}

std::string TableSession::permanentDataRefusal() const { return impl_->table->permanentDataRefusal(); }
