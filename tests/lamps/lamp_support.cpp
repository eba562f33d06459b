/*
 * Builds a small table from a generated logic script and lets tests drive its lamps by name.
 * LampTable writes the script to a temporary directory, loads a GLTable from it through a factory
 * that supplies the lamp side, then runs the resource and start passes. Last it swaps the call of
 * each connected signal for a recorder that counts the emission and passes it on. The counts and
 * saved calls are shared by the whole process, so only the table built last may be stepped or
 * asked for counts.
 */
#include "tests/lamps/lamp_support.h"

#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "table/core/physics_play_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <unistd.h>

// Adding a name again replaces its node. Add nodes before the table loads, since bindLight hands
// out their addresses.
TestLampScene::Node& TestLampScene::add(const std::string& name, float x, float y, float z) {
    auto& n = nodes[name];
    n = std::make_unique<Node>();
    n->node.position[0] = x;
    n->node.position[1] = y;
    n->node.position[2] = z;
    return *n;
}

TestLampScene::Node* TestLampScene::find(const std::string& name) {
    auto it = nodes.find(name);
    return it == nodes.end() ? nullptr : it->second.get();
}

// The light keeps pointers into the scene, so the scene must outlive the table. An unknown node
// gives false and leaves the light as it was.
bool TestLampScene::bindLight(Light1& light, const GLStr& node) {
    Node* n = find(std::string(node.text ? node.text : "", static_cast<size_t>(node.length)));
    if (!n)
        return false;
    light.node = &n->node;
    light.bindMaterialParameter(&n->material);
    return true;
}

bool TestLampScene::nodePosition(const GLStr& node, float out[3]) {
    Node* n = find(std::string(node.text ? node.text : "", static_cast<size_t>(node.length)));
    if (!n)
        return false;
    n->node.worldPosition(out);
    return true;
}

// Reads the first parameter; the node must have been added to the scene.
float lampLevel(TestLampScene& scene, const char* node) { return scene.find(node)->material.values[0]; }

// Registration is process-wide, so only the first call does the work. The types have to be in the
// registrar before glRegistryStart.
void registerLampTestTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    Qd::qdDefaultFileSystem->setStreamSlots(8);
}

namespace {
// The lamp side's state travels in the play table's scene part, read after
// the reset a snapshot read starts with and before the logic's hooks.
class LampPlayTable : public PhysicsPlayTable {
public:
    GLTable* table = nullptr;

protected:
    void writeSceneState(DataBufferStream& s) override { table->lamps->lampIndex()->writeState(s); }
    bool readSceneState(DataBufferStream& s, std::string&) override {
        table->lamps->lampIndex()->readState(s);
        return true;
    }
};
} // namespace

// The scene must be set before the table is constructed, because createLamps passes it on to the
// lamp index.
struct LampTable::Factory : GLTableFactory {
    TestLampScene* scene = nullptr;
    GLPlayTable* createPlayTable(GLTable& t, const GLTableRecord&) override {
        auto* p = new LampPlayTable();
        p->table = &t;
        return p;
    }
    GLTableController* createController(GLTable&) override { return new GLTableController(); }
    GLTableLamps* createLamps(GLTable& t) override {
        auto* lamps = new TableLamps(&t);
        lamps->index.setScene(scene);
        return lamps;
    }
};

namespace {
std::map<std::pair<const GLTarget*, Qd::s32>, int>& emissions() {
    static std::map<std::pair<const GLTarget*, Qd::s32>, int> m;
    return m;
}
// A hook's position in hooks() is the index its connection carries while the recorder is in place.
struct Hook {
    GLTarget* emitter;
    Qd::s32 signal;
    GLMemberCall original;
};
std::vector<Hook>& hooks() {
    static std::vector<Hook> h;
    return h;
}
// One function serves all the hooked connections: the index picks the hook, and the saved call
// gets its own index back. A connection without a function is still counted and returns null.
void* recorded(GLTarget* receiver, Qd::u16 index, const void* value) {
    const Hook& h = hooks()[index];
    ++emissions()[{h.emitter, h.signal}];
    return h.original.function ? h.original.function(receiver, h.original.index, value) : nullptr;
}
// The process id keeps parallel test runs apart, the serial several tables in one run. The
// directories must exist first, as ofstream creates none.
std::string tempDir() {
    static std::atomic<int> serial{0};
    std::string d = (std::filesystem::temp_directory_path() /
                     ("kv_lamps_" + std::to_string(getpid()) + "_" + std::to_string(serial++)))
                        .string();
    std::filesystem::create_directories(d + "/game/GL");
    return d;
}
} // namespace

LampTable::LampTable(const std::vector<std::string>& types, const std::string& body, TestLampScene* scene,
                     Qd::s32 logicVersion)
    : factory_(std::make_unique<Factory>()) {
    registerLampTestTypes();
    factory_->scene = scene;
    dir_ = tempDir();
    // A type's number is its place in this list: StickBarrier is 0, the caller's types start at 1
    // and BallManager comes last. With two types given, Game is created with number 3.
    std::string t = "bd = \"lamps\"\ndef build():\n    setupTypeTable([\n        \"StickBarrier\",\n";
    for (const std::string& n : types)
        t += "        \"" + n + "\",\n";
    t += "        \"BallManager\",\n    ])\n    stuck = create(0, \"stuck\")\n    game = create(" +
         std::to_string(types.size() + 1) + ", \"Game\")\n" + body + "    return\n";
    // The unnamed stream closes at the end of the statement, so the script is on disk before the
    // table loads it.
    std::ofstream(dir_ + "/game/GL/skeleton_00.py", std::ios::binary) << t;
    GLTableSides sides;
    sides.factory = factory_.get();
    GLTableRecord record;
    record.pathPrefix = dir_ + "/";
    table_ = std::make_unique<GLTable>(record, 0, logicVersion, sides);
    if (!table_->loaded()) {
        error_ = table_->loadError();
        return;
    }
    table_->setSeed(1);
    table_->bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    table_->startPass();
    // Cleared because the keys are object addresses, which a new table may reuse. Signals sent
    // during the start pass are not counted, as the hooks come later.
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

// The table goes first, while the hooks its connections point to still exist. The error_code form
// keeps remove_all from throwing in a destructor.
LampTable::~LampTable() {
    table_.reset();
    hooks().clear();
    emissions().clear();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

GLTarget* LampTable::object(const char* name) {
    GLStr n = GLStr::fromText(name);
    GLTarget* o = table_->findObject(n);
    return o ? o : table_->findObjectByOwnName(n);
}

// Without a value the function gets a 64-bit zero to point at. A failed ASSERT leaves only this
// call, and the test goes on.
void LampTable::call(const char* objectName, const char* function, const void* value) {
    GLTarget* o = object(objectName);
    ASSERT_NE(o, nullptr) << objectName;
    Qd::s32 f = o->findFunction(GLStr::fromText(function));
    ASSERT_GE(f, 0) << function;
    static const Qd::u64 none = 0;
    o->getBoundFunction(f).call.invoke(value ? value : &none);
}

void LampTable::frames(int n) {
    for (int i = 0; i < n; ++i) {
        index().step(1.0f / 240.0f);
        table_->tick(1.0f / 240.0f);
    }
}

// Gives -1 for an unknown object and 0 for a signal that was not sent or has no connection: a test
// must connect a signal to count it.
int LampTable::emitted(const char* objectName, const char* signal) {
    GLTarget* o = object(objectName);
    if (!o)
        return -1;
    Qd::s32 s = o->findSignal(GLStr::fromText(signal));
    auto it = emissions().find({o, s});
    return it == emissions().end() ? 0 : it->second;
}

std::vector<Qd::u8> LampTable::save() {
    std::vector<Qd::u8> out(1 << 20);
    DataBufferStream s;
    s.openRaw(out.data(), static_cast<Qd::u32>(out.size()));
    EXPECT_TRUE(table_->writeSnapshot(s));
    EXPECT_TRUE(s.intact());
    out.resize(s.position);
    return out;
}

// Reads from a copy, so the caller can restore the same bytes again.
bool LampTable::restore(const std::vector<Qd::u8>& bytes) {
    std::vector<Qd::u8> copy = bytes;
    DataBufferStream s;
    s.openRaw(copy.data(), static_cast<Qd::u32>(copy.size()));
    return table_->readSnapshot(s);
}
