/*
 * Builds WAV bytes in memory, puts them in a temporary folder and plays them through the sound
 * player on a memory audio engine, so tests can inspect voices without a sound device. SoundTable
 * goes further: it writes a small logic description into the fixture's folder, loads a table from
 * it and replaces the connected signals' calls with a recorder that counts and then forwards. The
 * recorder's state is held in process-wide lists, so one SoundTable may live at a time. Its
 * PlayerFixture must outlive it, because the table's files lie in that folder and frames() steps
 * that player.
 */
#include "tests/sound/sound_support.h"

#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "table/core/physics_play_table.h"
#include "table/sound/sound_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {
// Stores the low byte first and drops bits above 16; 0x1234 becomes 34 12. put32 relies on this to
// write its low half, then its high half.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Copies exactly four characters, so t must have at least four.
void tag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
} // namespace

Bytes pcmWav(int channels, int rate, int bits, const Bytes& data,
             const std::vector<std::pair<std::uint32_t, std::uint32_t>>& loops) {
    Bytes body;
    tag(body, "WAVE");
    tag(body, "fmt ");
    put32(body, 16);
    put16(body, 1);
    put16(body, static_cast<std::uint32_t>(channels));
    put32(body, static_cast<std::uint32_t>(rate));
    put32(body, static_cast<std::uint32_t>(rate * channels * bits / 8));
    put16(body, static_cast<std::uint32_t>(channels * bits / 8));
    put16(body, static_cast<std::uint32_t>(bits));
    if (!loops.empty()) {
        tag(body, "smpl");
        // Nine 32-bit fields (seven zeros, the loop count, one zero) make 36 bytes, and each loop
        // adds six fields, 24 bytes. Two loops give 84.
        put32(body, static_cast<std::uint32_t>(36 + 24 * loops.size()));
        for (int i = 0; i < 7; ++i)
            put32(body, 0);
        put32(body, static_cast<std::uint32_t>(loops.size()));
        put32(body, 0);
        for (auto [start, end] : loops) {
            put32(body, 0);
            put32(body, 0);
            put32(body, start);
            put32(body, end);
            put32(body, 0);
            put32(body, 0);
        }
    }
    tag(body, "data");
    put32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    Bytes out;
    tag(out, "RIFF");
    // body already starts with "WAVE", so its size is the whole RIFF size with nothing to add.
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes pcm16(const std::vector<std::int16_t>& samples) {
    Bytes b;
    for (std::int16_t s : samples)
        put16(b, static_cast<std::uint16_t>(s));
    return b;
}

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kv_sound_XXXXXX";
    char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
}
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
    std::string p = path_ + "/" + name;
    // Lets name contain folders, as the table's "table/game/GL/skeleton_00.py" does.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // The stream is a temporary, so it is closed at the end of this statement and the file is
    // complete before the path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
}

PlayerFixture::PlayerFixture(int channels) {
    // A function static, so the stream slots are set once per process however many fixtures are
    // made; the comma expression only supplies the bool.
    static bool slots = (Qd::qdDefaultFileSystem->setStreamSlots(8), true);
    (void)slots;
    auto e = std::make_unique<Qd::OsMemoryAudioEngine>(channels);
    // Taken before the move, since e can't be relied on to hold the engine afterwards.
    engine_ = e.get();
    sndInit(std::move(e));
}
// The destructor body runs before dir is destroyed, so the player shuts down while its sample
// files still exist.
PlayerFixture::~PlayerFixture() { sndShutdown(); }

Qd::s32 PlayerFixture::sample(const std::string& name, const Bytes& wav) {
    dir.write(name + ".wav", wav);
    // The player is given the path without ".wav", although the file is written with it.
    return sndFindOrLoadSample(true, -1, dir.path() + "/" + name);
}

// A sawtooth from -1000 to 999: sample 0 is -1000, sample 1 is -963, and it wraps after sample 54
// (998). The index runs over interleaved samples, so stereo channels differ.
Bytes PlayerFixture::tone(int frames, int channels, int rate) {
    std::vector<std::int16_t> s(static_cast<size_t>(frames * channels));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>((i * 37) % 2000 - 1000);
    return pcmWav(channels, rate, 16, pcm16(s));
}

const Qd::OsMemoryVoiceView* PlayerFixture::viewOf(const SoundInstance* record) {
    if (!record || !record->voice.voice)
        return nullptr;
    int i = engine_->indexOf(record->voice.voice);
    return i < 0 ? nullptr : &engine_->voice(i);
}

void PlayerFixture::step(float dt) {
    // Rounds to whole frames, so 1/240 s gives 200 and float error can't cut it to 199. The engine
    // advances first, so the update sees voices that have already moved on.
    engine_->advance(static_cast<Qd::u32>(dt * 48000.0f + 0.5f));
    sndUpdate(dt);
}

void registerSoundTestTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
}

// TableSounds goes in through the lamps slot; that is how the sound side gets into the table.
struct SoundTable::Factory : GLTableFactory {
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override { return new PhysicsPlayTable(); }
    GLTableController* createController(GLTable&) override { return new GLTableController(); }
    GLTableLamps* createLamps(GLTable& t) override { return new TableSounds(&t); }
};

namespace {
struct Emission {
    int count = 0;
    std::string last;
};
std::map<std::pair<const GLTarget*, Qd::s32>, Emission>& emissions() {
    static std::map<std::pair<const GLTarget*, Qd::s32>, Emission> m;
    return m;
}
// What recorded() needs to attribute a call and pass it on: the emitter, its signal index and the
// call that the connection held before.
struct Hook {
    GLTarget* emitter;
    Qd::s32 signal;
    GLMemberCall original;
};
std::vector<Hook>& hooks() {
    static std::vector<Hook> h;
    return h;
}
// Stands in for a connection's function. Its index is a position in hooks(), not the receiver's
// own function index, which is restored from the saved call when forwarding. The count goes up
// before forwarding.
void* recorded(GLTarget* receiver, Qd::u16 index, const void* value) {
    const Hook& h = hooks()[index];
    Emission& e = emissions()[{h.emitter, h.signal}];
    ++e.count;
    const GLSignalDescriptor& s = h.emitter->type->signals[h.signal];
    // Only a bool signal with a value leaves text; any other emission resets last to empty.
    e.last = s.valueTypeName.equalsText("bool") && value ? (*static_cast<const bool*>(value) ? "true" : "false") : "";
    return h.original.function ? h.original.function(receiver, h.original.index, value) : nullptr;
}
// A receiver for signals the description leaves open.
class Sink : public GLTarget {};
} // namespace

SoundTable::SoundTable(const std::vector<std::string>& types, const std::string& body, PlayerFixture& player)
    : factory_(std::make_unique<Factory>()), player_(player) {
    registerSoundTestTypes();
    dir_ = player.dir.path() + "/table";
    // "StickBarrier" takes type index 0 and the caller's types follow from 1, so "BallManager"
    // lands at types.size() + 1. With two types, game is created from index 3.
    std::string t = "bd = \"sound\"\ndef build():\n    setupTypeTable([\n        \"StickBarrier\",\n";
    for (const std::string& n : types)
        t += "        \"" + n + "\",\n";
    // The ball manager the table requires comes last in the type table.
    t += "        \"BallManager\",\n    ])\n    stuck = create(0, \"stuck\")\n    game = create(" +
         std::to_string(types.size() + 1) + ", \"Game\")\n" + body + "    return\n";
    player.dir.write("table/game/GL/skeleton_00.py", Bytes(t.begin(), t.end()));
    GLTableSides sides;
    sides.factory = factory_.get();
    GLTableRecord record;
    record.pathPrefix = dir_ + "/";
    table_ = std::make_unique<GLTable>(record, 0, 0, sides);
    if (!table_->loaded())
        return;
    table_->setSeed(1);
    table_->bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    table_->startPass();
    // Hooking comes after startPass, so what is emitted during the start isn't counted. Signals
    // without a connection are skipped and stay at 0.
    hooks().clear();
    emissions().clear();
    for (Qd::s32 i = 0; i < table_->objectCount(); ++i) {
        GLTarget* o = table_->objectAt(i);
        for (Qd::u32 s = 0; s < o->signalCount; ++s) {
            Qd::u16 c = o->connectionTable[s];
            if (c == GLTarget::NotConnected || c >= table_->connections.count())
                continue;
            GLConnection& conn = table_->connections[c];
            hooks().push_back(Hook{o, static_cast<Qd::s32>(s), conn.call});
            conn.call.function = &recorded;
            conn.call.index = static_cast<Qd::u16>(hooks().size() - 1);
        }
    }
}

SoundTable::~SoundTable() {
    // The table goes first: a signal sent while it is destroyed would still reach recorded(),
    // which needs its entry in hooks().
    table_.reset();
    hooks().clear();
    emissions().clear();
}

GLTarget* SoundTable::object(const char* name) {
    GLStr n = GLStr::fromText(name);
    GLTarget* o = table_->findObject(n);
    return o ? o : table_->findObjectByOwnName(n);
}

void SoundTable::call(const char* objectName, const char* function, const void* value) {
    GLTarget* o = object(objectName);
    ASSERT_NE(o, nullptr) << objectName;
    Qd::s32 f = o->findFunction(GLStr::fromText(function));
    ASSERT_GE(f, 0) << function;
    // Without a value the function gets the address of eight zero bytes instead of null, so an
    // argument of up to that size reads as zero.
    static const Qd::u64 none = 0;
    o->getBoundFunction(f).call.invoke(value ? value : &none);
}

void SoundTable::frames(int n) {
    for (int i = 0; i < n; ++i) {
        table_->tick(1.0f / 240.0f);
        player_.step(1.0f / 240.0f);
    }
}

// Gives -1 for an unknown object, but 0 for a signal with nothing recorded, including an
// unconnected one.
int SoundTable::emitted(const char* objectName, const char* signal) {
    GLTarget* o = object(objectName);
    if (!o)
        return -1;
    Qd::s32 s = o->findSignal(GLStr::fromText(signal));
    auto it = emissions().find({o, s});
    return it == emissions().end() ? 0 : it->second.count;
}

// Empty means nothing was recorded, the object is unknown, or the last emission carried no bool.
std::string SoundTable::lastBool(const char* objectName, const char* signal) {
    GLTarget* o = object(objectName);
    Qd::s32 s = o ? o->findSignal(GLStr::fromText(signal)) : -1;
    auto it = emissions().find({o, s});
    return it == emissions().end() ? "" : it->second.last;
}
