// max_len: 65536
// Logic state and object snapshots of sensors, ramps, the stuck-ball
// watchdog, spinners, mechanisms, controllers and resolvers, restored from
// arbitrary bytes into a fresh engine loaded from one of their test
// descriptions. The engine is its own play side: every node exists, one
// animation file is known, four balls lie on the playfield, and the frame
// loop advances the clip players and tells their finished clips as the
// table does. Byte 0 picks the description, byte 1 the reader and the byte
// order: the whole record or one object's snapshot reader; byte 2 the
// object and the frames run first. A state the logic reached itself saves,
// restores and saves the same record.
#include "fuzz/logic_fuzz_load.h"
#include "fuzz/logic_fuzz_state.h"
#include "logic/core/data_buffer.h"
#include "logic/core/logic_convert.h"
#include "logic/table/gl_table.h"
#include "physics/ball.h"
#include "physics/body.h"
#include "physics/sensor.h"
#include "physics/services.h"
#include "table/play/clip_player.h"
#include "table/sensors/sensor_side.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {
const char* const Descriptions[] = {
    "tests/sensors/fixtures/sensors.py", "tests/sensors/fixtures/ramp.py",
    "tests/sensors/fixtures/watchdog.py", "tests/sensors/fixtures/spinner.py",
    "tests/sensors/fixtures/mechanism.py", "tests/sensors/fixtures/plan.py",
    "tests/sensors/fixtures/controller.py",
};
// Indexed through a mask of 3, so the list has to keep four entries.
const Qd::u32 Versions[] = {12, 11, 6, 0};

// Local and world matrix are one member, so setting either changes both, and setVisible changes
// nothing.
class FixedNode : public Physics::SceneNode {
public:
    const Qd::Matrix_float& getWorldMatrix() override { return m; }
    const Qd::Matrix_float& getLocalMatrix() override { return m; }
    void setLocalMatrix(const Qd::Matrix_float& x) override { m = x; }
    void setWorldMatrix(const Qd::Matrix_float& x) override { m = x; }
    bool isVisible() const override { return true; }
    void setVisible(bool) override {}
    Qd::Matrix_float m;
};

class FuzzEngine : public GLEngine, public GLSensorSide {
public:
    FuzzEngine() : GLEngine(64, 0) {
        door.rate = 10.0f;
        static const struct {
            const char* name;
            float start, end;
        } clips[] = {{"closed", 0, 10}, {"open", 10, 20}, {"half", 20, 25}, {"c3", 25, 30},
                     {"c4", 30, 35},    {"c5", 35, 40},   {"c7", 40, 45}};
        for (const auto& c : clips)
            appendClip(door, c.name, c.start, c.end);
        for (int i = 0; i < 4; ++i) {
            balls.push_back(std::make_unique<Physics::Ball>());
            // Bits 1, 2, 4 and 8: the same four that frames() keeps with its 0xF mask when it
            // fills the sensors' masks.
            balls.back()->bitMask = 1u << i;
        }
    }
    // Shut down here, not in the base: by the time the base destructor runs, the lists and players
    // below are gone and virtual calls no longer reach the overrides of this class.
    ~FuzzEngine() override { shutdown(); }

    // The node name is ignored, so attaching succeeds for any name. Both masks start at zero so
    // that the first step of frames() shows the balls inside as entries. The list does not own the
    // sensor.
    bool attachSensorToNode(const GLStr&, Physics::Sensor& s) override {
        s.previousMask = s.currentMask = 0;
        sensors.push_back(&s);
        return true;
    }
    bool attachWireSensorToNode(const GLStr&, Physics::WireSensor& s) override {
        s.previousMask = s.currentMask = 0;
        wires.push_back(&s);
        return true;
    }
    // frames() writes through the listed pointers, so a sensor has to leave the list before it is
    // destroyed. Erasing one that is not listed does nothing.
    void detachSensor(Physics::Sensor& s) override { std::erase(sensors, &s); }
    void detachWireSensor(Physics::WireSensor& s) override { std::erase(wires, &s); }
    bool attachBodyToNode(const GLStr&, Physics::RigidBodyBase& b) override {
        // One node serves every body, so a matrix set through one body's node is seen by all of
        // them.
        b.node = &node;
        return true;
    }
    void addResponsiveBody(Physics::ResponsiveRigidBody&) override {}
    void detachBody(Physics::RigidBodyBase&) override {}
    Qd::s32 ballCount() override { return static_cast<Qd::s32>(balls.size()); }
    const Physics::Ball* physicsBall(Qd::s32 i) override {
        return i >= 0 && i < ballCount() ? balls[static_cast<size_t>(i)].get() : nullptr;
    }
    bool ballCaptured(Qd::s32) override { return false; }
    bool ballPhysicsOn(Qd::s32) override { return true; }
    Qd::s32 logicVersion() override { return 2; }
    // Name and number are ignored; each call adds a player of its own over the shared door
    // animation. The vector holds owning pointers, so the returned address stays valid when later
    // calls make it grow.
    MechanismClipPlayer* addAnimation(const GLStr&, Qd::s32) override {
        players.push_back(std::make_unique<ClipPlayer>(door));
        return players.back().get();
    }
    MechaList* mechaList() override { return &mechas; }

    // The table step and the logic frame in the table's order; the ball sets
    // follow the frame number so that sensors see entries and exits.
    void frames(int n, Qd::u32 pattern) {
        Qd::s32 barrier = GLTypeMap::instance().findTypeIndex(GLStr::fromText("StickBarrier"));
        auto* watchdog = dynamic_cast<GLTableStuckBallWatchdog*>(barrier >= 0 ? findFirstOfType(barrier) : nullptr);
        for (int f = 0; f < n; ++f) {
            // Four bits of the pattern, from one bit higher each frame, repeating after eight
            // frames. With 0x5A5A, frame 0 gives 0xA (balls 1 and 3) and frame 1 gives 0xD (balls
            // 0, 2 and 3): ball 1 leaves while 0 and 2 enter.
            Qd::u32 inside = (pattern >> (f % 8)) & 0xF;
            for (Physics::Sensor* s : sensors) {
                s->previousMask = s->currentMask;
                s->currentMask = inside;
            }
            for (Physics::WireSensor* s : wires) {
                s->previousMask = s->currentMask;
                s->currentMask = inside;
            }
            // Finished players are only collected here; they are reported after the watchdog has
            // run, between the two groups of process lists.
            std::vector<ClipPlayer*> stopped;
            for (auto& p : players)
                if (p->update(0.1f))
                    stopped.push_back(p.get());
            time += 0.1f;
            runTime += 0.1f;
            for (int list : {5, 7, 6})
                runProcessList(list, 0.1f);
            if (watchdog)
                watchdog->update();
            for (ClipPlayer* p : stopped)
                mechas.notifyFinished(static_cast<MechanismClipPlayer*>(p));
            for (int list : {4, 0, 2, 3})
                runProcessList(list, 0.1f);
        }
    }

    // Declared before the players, which are built on it, so that it is destroyed after them.
    Qd::Fp::Animation door;
    FixedNode node;
    std::vector<Physics::Sensor*> sensors;
    std::vector<Physics::WireSensor*> wires;
    std::vector<std::unique_ptr<Physics::Ball>> balls;
    std::vector<std::unique_ptr<ClipPlayer>> players;
    MechaList mechas;
};

std::vector<std::vector<Qd::u8>>& binaries() {
    // The conversion runs once, on the first call; LLVMFuzzerInitialize makes that call before the
    // first input.
    static std::vector<std::vector<Qd::u8>> all =
        glFuzzConvertDescriptions("mechanism_state", Descriptions, sizeof Descriptions / sizeof Descriptions[0]);
    return all;
}

bool save(GLEngine& engine, std::vector<Qd::u8>& out, Qd::u8 order) { return glFuzzSaveState(engine, out, order); }

void restore(GLEngine& engine, std::vector<Qd::u8>& bytes, Qd::u8 order) { glFuzzRestoreState(engine, bytes, order); }

void start(FuzzEngine& engine) {
    // A fixed seed, set before the passes, so that an input repeats the same run.
    engine.setSeed(0x5EED);
    engine.bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    engine.createPass();
    engine.attachPass();
    engine.startPass();
    engine.activatePass();
    engine.resetPass();
    // Game modes run, so that interfaces and controllers act.
    for (Qd::s32 i = 0; i < engine.objectCount(); ++i) {
        GLTarget* o = engine.objectAt(i);
        Qd::s32 f = o->findFunction(GLStr::fromText("activate"));
        if (f >= 0 && o->type->inheritsFrom("ResourceOwnerBase"))
            o->getBoundFunction(f).call.invoke(nullptr);
    }
}

// Switches on and moves what the descriptions hold, so that state worth
// saving exists.
void exercise(FuzzEngine& engine, Qd::u8 seed) {
    static const char* const calls[][2] = {
        {"ia", "setOn"}, {"ib", "setOn"}, {"ramp", "setOn"}, {"ng", "setOn"}, {"turns", "setOn"},
    };
    for (const auto& c : calls)
        if (GLTarget* o = engine.findObject(c[0])) {
            Qd::s32 f = o->findFunction(GLStr::fromText(c[1]));
            if (f >= 0)
                o->getBoundFunction(f).call.invoke(nullptr);
        }
    // The caller passes byte 2 first and byte 2 plus one later, so the second call asks for a
    // different state: 7 gives 3, then 8 gives 0.
    Qd::s64 goal = seed % 4;
    for (const char* n : {"ctl", "plan"})
        if (GLTarget* o = engine.findObject(n)) {
            Qd::s32 f = o->findFunction(GLStr::fromText("enterState"));
            if (f >= 0)
                o->getBoundFunction(f).call.invoke(&goal);
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    glFuzzSetUp();
    binaries();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const std::vector<std::vector<Qd::u8>>& all = binaries();
    const std::vector<Qd::u8>& description = all[data[0] % all.size()];
    // Bit 0 is the byte order, bits 1 and 2 index Versions and bit 3 picks the reader. 0x0B gives
    // order 2, index (11 >> 1) & 3 = 1, so format 11, and the reader of a single object.
    const Qd::u8 mode = data[1];
    const Qd::u8 order = (mode & 1) ? 2 : 0;
    FuzzEngine engine;
    engine.snapshotFormat = static_cast<Qd::s32>(Versions[(mode >> 1) & 3]);
    kvfuzz::check(glLoadLogicBinary(description.data(), static_cast<Qd::u32>(description.size()), engine));
    start(engine);
    exercise(engine, data[2]);
    // The high half of byte 2 gives 1 to 16 frames, and the whole byte alters the low half of the
    // pattern: 0x35 runs 4 frames with 0x5A6F.
    engine.frames(1 + (data[2] >> 4), 0x5A5Au ^ data[2]);

    std::vector<Qd::u8> first, second;
    kvfuzz::check(save(engine, first, order));
    restore(engine, first, order);
    kvfuzz::check(save(engine, second, order));
    kvfuzz::check(first == second);

    std::vector<Qd::u8> body(data + 3, data + size);
    if (mode & 8) {
        // Byte 2 is used again, modulo the object count, so the loaded description has to hold at
        // least one object.
        glFuzzReadObjectSnapshot(engine, engine.objectAt(data[2] % engine.objectCount()), body, order);
    } else {
        restore(engine, body, order);
    }
    exercise(engine, static_cast<Qd::u8>(data[2] + 1));
    engine.frames(12, 0xC3C3u ^ mode);
    std::vector<Qd::u8> after;
    // After arbitrary bytes a save may fail, so unlike the first two it is not checked, and only a
    // record that was written is restored.
    if (save(engine, after, order))
        restore(engine, after, order);
    engine.frames(2, 0x0F0Fu);
    return 0;
}
