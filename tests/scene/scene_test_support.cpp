/*
 * Builds a running logic table on a flat floor for tests, with no model files. The SceneTable
 * constructor prepares a play table, adds the nodes and animations, writes the description to a
 * temporary folder, and lets a factory hand the play table to a new GLTable, which it then starts.
 * A step that fails puts its reason in the error member and returns early, so tests check that
 * first. Probe signals go to one trace shared by the whole process, which the constructor empties
 * before the build and again once the game has started.
 */
#include "tests/scene/scene_test_support.h"

#include "engine/core/clock.h"
#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "physics/playfield_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

// ---- SceneProbe

std::string& SceneProbe::trace() {
    static std::string t;
    return t;
}

void SceneProbe::v() { trace() += std::string(name.text, static_cast<size_t>(name.length)) + "\n"; }

void SceneProbe::i(const Qd::s64* x) {
    // A probe named "p" that receives 5 adds the line "p 5".
    trace() += std::string(name.text, static_cast<size_t>(name.length)) + " " + std::to_string(*x) + "\n";
}

const GLTypeDescriptor* SceneProbe::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SceneProbe").factory(&glFactory<SceneProbe>).abstract(false);
        b.function("v", "void", &glCall<&SceneProbe::v>);
        b.function("i", "Qd::s64", &glCall<&SceneProbe::i>);
        b.publish();
    }
    return &record;
}

void registerSceneTestTypes() {
    // The initializer of a local static runs once per process, so each later table skips the
    // registration. All types must be added before the registry starts.
    static bool done = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        GLTypeRegistrar& r = GLTypeRegistrar::instance();
        glRegisterAllProgramTypes(r);
        if (!r.contains(&SceneProbe::getType))
            r.add(&SceneProbe::getType);
        glRegistryStart();
        return true;
    }();
    (void)done;
}

// ---- NodeTextPlayTable

NodeTextPlayTable::~NodeTextPlayTable() {
    // The bodies bound to the nodes must not outlive them in the world.
    world.clear();
}

bool NodeTextPlayTable::addClipAnimation(const SceneAnimation& a, std::string& error) {
    TableClipList list;
    list.name = a.name;
    list.frameRate = a.frameRate;
    for (const SceneAnimation::Clip& c : a.clips)
        list.clips.push_back({c.name, c.startFrame, c.endFrame});
    return Table::addClipAnimation(list, error);
}

bool NodeTextPlayTable::loadNodes(std::string_view text, std::string& error) {
    if (!nodes_.parse(text, error))
        return false;
    for (std::size_t i = 0; i < nodes_.count(); ++i) {
        // The table gets bare pointers to a node and a shape that nodes_ owns, so nodes_ must stay
        // unchanged while the table uses them.
        SceneTableNode& n = nodes_.at(i);
        if (!adoptNode(n.name, &n, n.shape.get())) {
            error = "node " + n.name + " is named twice";
            return false;
        }
    }
    for (const SceneAnimation& a : nodes_.animations())
        if (!addClipAnimation(a, error))
            return false;
    return true;
}

// ---- SceneTable

class SceneTable::Factory : public GLTableFactory {
public:
    NodeTextPlayTable* prepared = nullptr;
    GLPlayTable* createPlayTable(GLTable& table, const GLTableRecord&) override {
        NodeTextPlayTable* p = prepared;
        // The play table is handed out once; a further call gets null. The constructor below reads
        // a pointer still set here as "not taken".
        prepared = nullptr;
        if (p)
            p->setLogicTable(&table);
        return p;
    }
    GLTableController* createController(GLTable&) override { return new GLTableController(); }
    GLTableLamps* createLamps(GLTable&) override { return new GLTableLamps(); }
};

SceneTable::SceneTable(const std::string& nodes, const std::string& description,
                       const std::vector<SceneAnimation>& animations)
    : factory_(std::make_unique<Factory>()) {
    registerSceneTestTypes();
    SceneProbe::trace().clear();
    auto p = std::make_unique<NodeTextPlayTable>();
    std::vector<Qd::u8> record;
    if (!Physics::buildPlayfieldRecord("cell 0.05\nfloor -0.3 -0.6 0.3 0.6 6 12 Wood\n", record, error) ||
        !p->loadPlayfield(record.data(), record.size(), error) || !p->loadNodes(nodes, error))
        return;
    for (Qd::s32 slot = 2; slot < Physics::kSurfaceMaterialCount; ++slot) {
        GLPhysicsMaterial m;
        m.restitution = 0.6f;
        m.staticFriction = 0.2f;
        m.kineticFriction = 0.1f;
        p->setMaterial(slot, m);
    }
    for (const SceneAnimation& a : animations)
        if (!p->addClipAnimation(a, error))
            return;

    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/kv_scene_test_XXXXXX";
    if (!mkdtemp(pattern)) {
        error = "no temporary folder";
        return;
    }
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/game/GL");
    // The temporary stream closes at the end of this statement, so the description is on disk
    // before the table reads it.
    std::ofstream(dir_ + "/game/GL/skeleton_00.py", std::ios::binary) << description;
    fs_.setStreamSlots(4);
    GLTableRecord rec;
    rec.pathPrefix = dir_ + "/";
    GLTableSides sides;
    sides.factory = factory_.get();
    sides.fileSystem = &fs_;
    play = p.get();
    factory_->prepared = p.release();
    table = std::make_unique<GLTable>(rec, 0, 0, sides);
    // Still owned here if the table never asked for it, so it is deleted and play is cleared to
    // avoid a dangling pointer.
    if (factory_->prepared) {
        delete factory_->prepared;
        factory_->prepared = nullptr;
        play = nullptr;
        error = "the table did not take its play table";
        return;
    }
    if (!table->loaded()) {
        error = "the description does not load";
        return;
    }
    table->setSeed(1);
    table->bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    table->startPass();
    // A game in play: the first frame puts the table in its game-over state
    // (elements off), the start switches the elements on.
    table->tick(1.0f / 240.0f);
    const Qd::s64 players = 1;
    call("Game", "startGame", &players);
    SceneProbe::trace().clear();
}

SceneTable::~SceneTable() {
    // The table must go first: it uses the factory and file system, which are declared after it
    // and would otherwise be destroyed before it.
    table.reset();
    if (!dir_.empty())
        std::filesystem::remove_all(dir_);
}

Physics::Ball* SceneTable::addBall(Physics::Point3_float at, Physics::Point3_float velocity) {
    std::string why;
    Physics::Ball* b = play->addBall(at, why);
    if (b)
        b->velocity = velocity;
    return b;
}

void SceneTable::frames(int n, float dt) {
    for (int f = 0; f < n; ++f)
        table->tick(dt);
}

// The value is passed by address, or null for a function without a parameter. A failed lookup
// records a test failure and leaves only this function; the caller carries on.
void SceneTable::call(const char* name, const char* function, const void* value) {
    GLTarget* o = object(name);
    ASSERT_NE(o, nullptr) << name;
    Qd::s32 index = o->findFunction(GLStr::fromText(function));
    ASSERT_GE(index, 0) << name << "." << function;
    o->getBoundFunction(index).call.invoke(value);
}
