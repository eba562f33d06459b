#include "tests/table/table_doubles.h"

#include "engine/core/clock.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "logic/providers/scalar_providers.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

// One log lives for the whole process, so entries from an earlier test stay until clear() is
// called.
CallLog& CallLog::instance() {
    static CallLog log;
    return log;
}

// Every entry ends in a newline, the last one too: the calls "nudge" and "camera" give
// "nudge\ncamera\n", and an empty log gives an empty string.
std::string CallLog::text() const {
    std::string out;
    for (const std::string& c : calls)
        out += c + "\n";
    return out;
}

// ---- Play table

bool DoublePlayTable::step(float dt, float timeScale) {
    logCall("physics");
    // Finished animations last for one step only. The step counter below rises even when the table
    // reports itself inactive.
    finishedAnimations.clear();
    ++steps;
    return active;
}

void DoublePlayTable::writeState(DataBufferStream& s) {
    glBufferWriteS32(s, static_cast<Qd::s32>(steps));
    // The extra bytes go out raw with no length before them; readState takes back the step count
    // alone.
    if (!extraState.empty())
        glBufferWriteBytes(s, extraState.data(), static_cast<Qd::u32>(extraState.size()));
}

bool DoublePlayTable::readState(DataBufferStream& s, Qd::u32, std::string& error) {
    // The count is stored before the refusal is decided, so a refused read still changes steps and
    // moves the stream.
    steps = static_cast<Qd::u32>(glBufferReadS32(s));
    if (refuseState) {
        error = "the double refuses it";
        return false;
    }
    return true;
}

void DoublePlayTable::setMaterial(Qd::s32 slot, const GLPhysicsMaterial& m) {
    // Only restitution and the two frictions are recorded; the other members of the stored
    // material keep their defaults.
    materials.push_back({slot, GLPhysicsMaterial()});
    GLPhysicsMaterial& copy = materials.back().second;
    copy.restitution = m.restitution;
    copy.staticFriction = m.staticFriction;
    copy.kineticFriction = m.kineticFriction;
}

// ---- Ball manager

void DoubleBallManager::writeState(DataBufferStream& s) {
    glBufferWriteS64(s, score);
    // The engine state goes into a scratch buffer first, because its length has to precede it in
    // the stream and is known only once it is written.
    DataBufferRef b(new DataBuffer(65536));
    DataBufferStream inner(b.get());
    engine->saveLogicState(inner);
    glBufferWriteS32(s, static_cast<Qd::s32>(inner.position));
    glBufferWriteBytes(s, b->data, inner.position);
}

bool DoubleBallManager::readState(DataBufferStream& s) {
    // Refusing here leaves both the score and the stream position untouched.
    if (refuseBlock)
        return false;
    score = glBufferReadS64(s);
    Qd::u32 n = static_cast<Qd::u32>(glBufferReadS32(s));
    // A length beyond the end is cut to what is left. A negative one is caught as well: -1 becomes
    // 4294967295 as unsigned.
    if (n > s.remaining())
        n = s.remaining();
    DataBufferStream inner;
    // The engine gets a stream of just this block, and the outer position moves on by the full n,
    // however much of it the engine reads.
    inner.openRaw(s.data + s.position, n);
    s.position += n;
    engine->restoreLogicState(inner);
    return true;
}

// ---- Type records

namespace {
// The record and flag belong to the calling getType, so each class keeps its own pair. Once
// unbuildRefused clears the flag, the next call builds the record again.
template <class C>
const GLTypeDescriptor* plainType(const char* typeName, GLTypeDescriptor& record, Qd::u8& built) {
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name(typeName).factory(&glFactory<C>);
        b.publish();
    }
    return &record;
}
} // namespace

#define DOUBLE_TYPE(Class, Name)                                                                                   \
    const GLTypeDescriptor* Class::getType() {                                                                     \
        static GLTypeDescriptor record;                                                                            \
        static Qd::u8 built = 0;                                                                                   \
        return plainType<Class>(Name, record, built);                                                              \
    }
// The names must match those a table script lists, since that is how a double takes the place of
// the program's type.
DOUBLE_TYPE(DoubleCameraManager, "CameraManager")
DOUBLE_TYPE(DoubleNudgeManager, "NudgeManager")
DOUBLE_TYPE(DoubleStuckBall, "StickBarrier")
DOUBLE_TYPE(DoubleOperatorMenu, "OperatorMenu")
DOUBLE_TYPE(DoubleSettings, "SettingsHandler")
DOUBLE_TYPE(DoubleScoreBoard, "ScoreBoard")
DOUBLE_TYPE(DoubleDisplay, "DotMatrix")
#undef DOUBLE_TYPE

const GLTypeDescriptor* DoubleBallManager::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP scoreP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BallManager").factory(&glFactory<DoubleBallManager>);
        // Not flagged GLPropertySaved: the score travels through writeState and readState instead.
        b.property("score", &scoreP, &glSetField<&DoubleBallManager::score>, &glGetField<&DoubleBallManager::score>,
                   0);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* VersionedProbe::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP p;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("VersionedProbe").factory(&glFactory<VersionedProbe>);
        // The last argument is the first snapshot format holding the member: format 5 has
        // sinceThree and sinceFour, but not sinceSeven.
        b.property("sinceThree", &p, &glSetField<&VersionedProbe::a>, &glGetField<&VersionedProbe::a>,
                   GLPropertySaved, 3);
        b.property("sinceFour", &p, &glSetField<&VersionedProbe::b>, &glGetField<&VersionedProbe::b>,
                   GLPropertySaved, 4);
        b.property("sinceSeven", &p, &glSetField<&VersionedProbe::c>, &glGetField<&VersionedProbe::c>,
                   GLPropertySaved, 7);
        b.publish();
    }
    return &record;
}

// Defined here rather than in the header, so only the values of N listed in DoubleTypes are
// instantiated; a probe on another list needs an entry there to link.
template <int N>
const GLTypeDescriptor* ListProbe<N>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP framesP;
    static const std::string typeName = "ListProbe" + std::to_string(N);
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name(typeName.c_str()).factory(&glFactory<ListProbe<N>>);
        b.property("frames", &framesP, &glSetField<&ListProbe<N>::frames>, &glGetField<&ListProbe<N>::frames>,
                   GLPropertySaved);
        b.publish();
    }
    return &record;
}

namespace {
// The doubles go first: the first type under a name keeps it, so they stand
// in for the program's own ball manager, watchdog and display.
const GLTypeGetter DoubleTypes[] = {
    &DoubleBallManager::getType, &DoubleCameraManager::getType, &DoubleNudgeManager::getType,
    &DoubleStuckBall::getType,   &DoubleOperatorMenu::getType,  &DoubleSettings::getType,
    &DoubleScoreBoard::getType,  &DoubleDisplay::getType,       &ListProbe<0>::getType,
    &ListProbe<2>::getType,      &ListProbe<3>::getType,        &ListProbe<4>::getType,
    &ListProbe<5>::getType,      &ListProbe<6>::getType,        &ListProbe<7>::getType,
    &VersionedProbe::getType};

// A type built while another held its name was refused: the map's shutdown
// does not see it, so it would stay built and never register again.
void unbuildRefused(GLTypeMap& map, GLTypeGetter getter) {
    auto* type = const_cast<GLTypeDescriptor*>(getter());
    // Only a built record that the map does not hold under its name is reset; registered ones are
    // left to the map's shutdown.
    if (type->builtFlag && *type->builtFlag && map.findExact(type->name) != type) {
        *type->builtFlag = 0;
        type->resetMembers();
    }
}
} // namespace

void useTableDoubleTypes(bool on) {
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    // The registry the fixture changed comes back whole: every program type
    // and double that lost its name registers again when asked for.
    GLTypeMap& map = GLTypeMap::instance();
    // A local registrar gathers the program's getters without touching the shared one.
    GLTypeRegistrar program;
    glRegisterAllProgramTypes(program);
    for (Qd::s32 i = 0; i < program.count(); ++i)
        unbuildRefused(map, program.at(i));
    // The doubles only when they were asked for last time: asking builds a
    // double, and one the program's type refuses says so in the log.
    static bool doublesWereOn = false;
    if (doublesWereOn)
        for (GLTypeGetter g : DoubleTypes)
            unbuildRefused(map, g);
    doublesWereOn = on;
    // Must follow the unbuildRefused passes, which compare each record with what the map holds at
    // that moment.
    map.shutdown();
    GLTypeRegistrar& r = GLTypeRegistrar::instance();
    r.reset();
    if (on)
        for (GLTypeGetter g : DoubleTypes)
            if (!r.contains(g))
                r.add(g);
    // Added after the doubles, so that under a shared name the double is the first to register.
    glRegisterAllProgramTypes(r);
    glRegistryStart();
}

// ---- Folders and sides

TableFolder::TableFolder() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kv_table_XXXXXX";
    char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
}

TableFolder::~TableFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void TableFolder::write(const std::string& relative, const std::string& bytes) {
    std::filesystem::path p = std::filesystem::path(dir) / relative;
    // Parent folders are made on demand, so a test can write "game/GL/x" straight away; an
    // existing file is overwritten.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

GLTableRecord TableFolder::record() const {
    GLTableRecord r;
    r.pathPrefix = dir + "/";
    return r;
}

GLTableSides DoubleTableSides::sides() {
    GLTableSides s;
    // These point into this object, so it must outlive any table using them.
    s.factory = &factory;
    s.game = &game;
    s.delayedCalls = &delayed;
    return s;
}

std::string fullTableText(const char* logicName) {
    // The types listed here and the names below run in parallel: for i = 8 the loop writes p2 =
    // create(8, "p2"), and ListProbe2 is entry 8 counting from zero. A new type needs an entry in
    // both lists and a higher loop bound.
    std::string t = "bd = \"" + std::string(logicName) + "\"\n"
                    "def build():\n"
                    "    setupTypeTable([\n"
                    "        \"BallManager\",\n"
                    "        \"CameraManager\",\n"
                    "        \"NudgeManager\",\n"
                    "        \"StickBarrier\",\n"
                    "        \"OperatorMenu\",\n"
                    "        \"SettingsHandler\",\n"
                    "        \"ScoreBoard\",\n"
                    "        \"ListProbe0\",\n"
                    "        \"ListProbe2\",\n"
                    "        \"ListProbe3\",\n"
                    "        \"ListProbe4\",\n"
                    "        \"ListProbe5\",\n"
                    "        \"ListProbe6\",\n"
                    "        \"ListProbe7\",\n"
                    "    ])\n";
    const char* names[] = {"balls", "cameras", "nudge", "stuck", "menu", "settings", "scores",
                           "p0",    "p2",      "p3",    "p4",    "p5",   "p6",       "p7"};
    for (int i = 0; i < 14; ++i)
        t += "    " + std::string(names[i]) + " = create(" + std::to_string(i) + ", \"" + names[i] + "\")\n";
    t += "    return\n";
    return t;
}
