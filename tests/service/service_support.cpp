/*
 * Runs a logic table from a program given as text and records what its objects emit. The text is
 * written to a temporary directory, loaded by a GLTable and driven frame by frame, with scripted
 * input placed around each tick. Starting the table swaps the call of each connected signal for
 * one that writes a trace line and then forwards to the original target. Hooks and trace live in
 * one process-wide recorder, so started tables must live one after another, and nothing is traced
 * before start().
 */
#include "tests/service/service_support.h"

#include "engine/core/clock.h"
#include "engine/io/input_stream.h"
#include "logic/core/connection.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "table/dmd/dmd_source.h"
#include "table/input/gl_controller.h"
#include "table/lamps/lamp_index.h"
#include "table/input/input_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void registerServiceTestTypes() {
    static bool done = false;
    // Each ServiceTable and each engine fixture calls this, but the type registry is process-wide,
    // so later calls must do nothing.
    if (done)
        return;
    done = true;
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    glSetHost(new MenuHost());
}

namespace {
// A file that can't be opened gives an empty string, the same as an empty file; callers notice it
// through their own expectations.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

MenuPlayTable::MenuPlayTable() {
    font = resources.createFont("small", 1, 3, 0);
    std::vector<Qd::u8> member;
    std::string error;
    std::string fontPath = KV_SOURCE_DIR;
    fontPath += "/data/tables/demo/dmd/small.font.txt";
    const std::string source = readFile(fontPath);
    // The font source is compiled into memory and loaded from there. EXPECT is used because
    // gtest's ASSERT macros return from the function and can't be used in a constructor.
    EXPECT_TRUE(dmBuildFromSource(source, member, error)) << error;
    Qd::MemoryInputStream stream(member.data(), static_cast<Qd::s32>(member.size()));
    EXPECT_TRUE(font->load(stream, error)) << error;
}

MenuPad::MenuPad() {
    inputResetLayer();
    auto w = std::make_unique<Qd::OsHeadlessWindow>(1000, 500);
    // The raw pointer is taken before the move, since w is null afterwards; beforeFrame and
    // afterFrame need it to inject keys.
    window = w.get();
    display = std::make_unique<Qd::Display>(std::move(w));
    inputDisplay = display.get();
}

MenuPad::~MenuPad() { inputResetLayer(); }

void MenuPad::beforeFrame() {
    InputState& r = *inputCurrentRecord;
    r.buttonsPressed = pressed;
    // The old position is saved before it is overwritten; the other way round, previous and
    // current would be equal and no stick movement would show.
    r.prevLeftStickX = r.leftStickX;
    r.leftStickX = stickX;
    for (Qd::s32 k : keys)
        window->injectKey(k, true);
    display->pump(true);
}

// Ends the press after one frame: pad bits are cleared and keys released. stickX is left alone, so
// the stick holds its position. The key list is cleared last because the release loop and the
// second pump depend on it.
void MenuPad::afterFrame() {
    pressed = 0;
    inputCurrentRecord->buttonsPressed = 0;
    for (Qd::s32 k : keys)
        window->injectKey(k, false);
    if (!keys.empty())
        display->pump(true);
    keys.clear();
}

GLUcs2 MenuHost::text(Qd::PureString key, bool) {
    GLUcs2 s;
    auto it = texts.find(std::string(key.data, static_cast<size_t>(key.length)));
    if (it == texts.end())
        s.assignChars(key.data, key.length);
    else
        s.assignChars(it->second.data(), static_cast<Qd::s32>(it->second.size()));
    return s;
}

// The table creates its play table itself, so the factory hands the pointer back through
// owner->play_. The owner must therefore be set before the GLTable is constructed.
struct ServiceTable::Factory : GLTableFactory {
    ServiceTable* owner = nullptr;
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override { return owner->play_ = new MenuPlayTable(); }
    GLTableController* createController(GLTable& table) override { return new GLController(table); }
    GLTableLamps* createLamps(GLTable& table) override { return new TableLamps(&table); }
};

namespace {
struct Hook {
    GLTarget* emitter;
    Qd::s32 signal;
    // The call as it was before start() replaced it, including the index its function expects.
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

std::string valueText(const GLStr& type, const void* value) {
    if (type.equalsText("void") || !value)
        return "void";
    if (type.equalsText("bool"))
        return *static_cast<const bool*>(value) ? "true" : "false";
    if (type.equalsText("Qd::s64"))
        return std::to_string(*static_cast<const Qd::s64*>(value));
    if (type.equalsText("float")) {
        char b[32];
        // to_chars writes the shortest text that reads back as the same float, whatever the
        // locale, so 0.5 gives "0.5" and traces stay comparable.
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
    if (type.equalsText("Focus")) {
        const auto* f = static_cast<const Focus*>(value);
        return "FOCUS[" + (f->sender ? textOf(f->sender->name) : std::string("none")) + "]";
    }
    // A type without a case above still leaves a mark in the trace: its name in angle brackets,
    // without the value.
    return "<" + textOf(type) + ">";
}

// Stands in for the function of a hooked connection. The index is the hook's position in the
// recorder, not the receiver's function index; that one comes from the saved call. The line is
// written before forwarding, so emissions caused by this one follow it in the trace.
void* recordedCall(GLTarget* receiver, Qd::u16 index, const void* value) {
    Recorder& r = recorder();
    const Hook h = r.hooks[index];
    const GLSignalDescriptor& s = h.emitter->type->signals[h.signal];
    r.text += textOf(h.emitter->name) + " " + textOf(s.name) + " " + valueText(s.valueTypeName, value) + "\n";
    return h.original.function(receiver, h.original.index, value);
}
} // namespace

// Appends the two required types if the caller left them out. The number given to create() is the
// position in the type table: with 12 types passed and neither present, they become required12 and
// required13. The body must bring its own four-space indent and final newline.
std::string serviceLogic(const std::vector<std::string>& types, const std::string& body) {
    std::vector<std::string> all = types;
    std::string required;
    for (const char* type : {"StickBarrier", "BallManager"})
        if (std::find(types.begin(), types.end(), type) == types.end()) {
            required += "    required" + std::to_string(all.size()) + " = create(" + std::to_string(all.size()) +
                        ", \"required" + std::to_string(all.size()) + "\")\n";
            all.push_back(type);
        }
    std::string t = "bd = \"service\"\ndef build():\n    setupTypeTable([\n";
    for (const std::string& n : all)
        t += "        \"" + n + "\",\n";
    t += "    ])\n" + body + required + "    return\n";
    return t;
}

ServiceTable::ServiceTable(const std::string& logic, ProfileSide* side) : factory_(std::make_unique<Factory>()) {
    registerServiceTestTypes();
    fs_.setStreamSlots(8);
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kv_service_XXXXXX";
    char* made = mkdtemp(pattern);
    dir_ = made ? made : "/tmp";
    std::filesystem::create_directories(dir_ + "/game/GL");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the GLTable below reads it.
    std::ofstream(dir_ + "/game/GL/skeleton_00.py", std::ios::binary) << logic;
    factory_->owner = this;
    GLTableSides sides;
    sides.factory = factory_.get();
    sides.fileSystem = &fs_;
    sides.game = side ? side : &ownSide_;
    GLTableRecord record;
    record.pathPrefix = dir_ + "/";
    table_ = std::make_unique<GLTable>(record, 0, 0, sides);
    if (table_->loaded())
        table_->setSeed(1);
}

ServiceTable::~ServiceTable() {
    if (table_ && table_->loaded())
        table_->shutdown();
    // The table goes before the hooks: an emission during shutdown or destruction still passes
    // through recordedCall, which looks its hook up by index.
    table_.reset();
    recorder().hooks.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// The full name is tried first, then the object's own name. The result is null if neither matches,
// and menu() dereferences it unchecked, so check loaded() first.
GLTarget* ServiceTable::object(const char* name) {
    GLStr n = GLStr::fromText(name);
    GLTarget* o = table_->findObject(n);
    return o ? o : table_->findObjectByOwnName(n);
}

// Call this once per table. A second call would save recordedCall itself as the original, and
// forwarding would then never reach the real target.
void ServiceTable::start() {
    Recorder& r = recorder();
    r.hooks.clear();
    r.text.clear();
    GLTable& t = *table_;
    for (Qd::s32 i = 0; i < t.objectCount(); ++i)
        if (auto* f = dynamic_cast<GLFont*>(t.objectAt(i)))
            f->resource = play_->font;
    // The hooks go in before the start pass, so the tree's building shows.
    for (Qd::s32 i = 0; i < t.objectCount(); ++i) {
        GLTarget* o = t.objectAt(i);
        for (Qd::u32 s = 0; s < o->signalCount; ++s) {
            Qd::u16 c = o->connectionTable[s];
            if (c == GLTarget::NotConnected || c >= t.connections.count())
                continue;
            GLConnection& conn = t.connections[c];
            // The original call is copied into the hook before the next lines overwrite it in the
            // connection.
            r.hooks.push_back(Hook{o, static_cast<Qd::s32>(s), conn.call});
            conn.call.function = &recordedCall;
            conn.call.index = static_cast<Qd::u16>(r.hooks.size() - 1);
        }
    }
    table_->startPass();
}

// Scripted keys and buttons act in the first of the n frames, because afterFrame clears them; the
// stick acts in all of them.
void ServiceTable::frames(int n, float dt) {
    for (int i = 0; i < n; ++i) {
        pad_.beforeFrame();
        table_->tick(dt);
        pad_.afterFrame();
    }
}

void ServiceTable::call(const char* objectName, const char* function, const void* value) {
    GLTarget* o = object(objectName);
    ASSERT_TRUE(o) << objectName;
    Qd::s32 f = o->findFunction(GLStr::fromText(function));
    ASSERT_GE(f, 0) << function;
    static const Qd::u64 none = 0;
    // Without a value the function gets a pointer to eight zero bytes, so one that reads an
    // argument sees zero. This direct call isn't traced itself, but the hooked emissions it causes
    // are.
    o->getBoundFunction(f).call.invoke(value ? value : &none);
}

void ServiceTable::key(char which) {
    switch (which) {
    case 'e':
        pad_.enterKey();
        break;
    case 'l':
        pad_.press(0x40);
        break;
    case 'r':
        pad_.press(0x10);
        break;
    // Anything but 'e', 'l' and 'r' means back; the tests pass 'b'.
    default:
        pad_.backKey();
        break;
    }
    frames(1);
}

std::string ServiceTable::takeTrace() {
    std::string t = recorder().text;
    recorder().text.clear();
    return t;
}

std::string ServiceTable::frameAscii() {
    std::string out;
    const Qd::u8* f = play_->resources.frame;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 128; ++x) {
            const Qd::u8 d = f[y * 128 + x];
            out += d == 0 ? '.' : d == 1 ? '+' : '#';
        }
        out += '\n';
    }
    return out;
}

// Returns the text to compare with; the caller does the comparing. With KV_UPDATE_GOLDEN set, even
// to an empty value, it returns the new text, so that the caller's expectation holds.
std::string serviceGolden(const std::string& name, const std::string& now) {
    std::string path = KV_SOURCE_DIR;
    path += "/tests/service/golden/";
    path += name;
    if (std::getenv("KV_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << now;
        return now;
    }
    return readFile(path);
}
