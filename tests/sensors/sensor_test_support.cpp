/*
 * Lets tests run sensor logic without a real table: the engine answers its objects' physics calls
 * from plain maps and vectors that the test fills in. Node names and animations must be there
 * before an object asks for them, so a test adds them ahead of load(). traceAll() then connects
 * probes to an object's free signals, and the probes append what they receive to one trace shared
 * by the whole process. run() moves players, clock and process lists on frame by frame.
 */
#include "tests/sensors/sensor_test_support.h"

#include "engine/core/clock.h"
#include "logic/core/emit.h"
#include "logic/core/text_loader.h"
#include "logic/core/type_builder.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "logic/table/table_parts.h"
#include "physics/contact.h"
#include "physics/sensor.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

SensorTrace& SensorTrace::instance() {
    static SensorTrace t;
    return t;
}

void SensorTrace::add(const GLTarget* probe, const std::string& value) {
    text += std::to_string(frame) + " " + std::string(probe->name.text, static_cast<size_t>(probe->name.length)) +
            " " + value + "\n";
}

// Swapping empties the trace but leaves frame alone, so later records keep counting from the last
// load().
std::string SensorTrace::take() {
    std::string out;
    out.swap(text);
    return out;
}

namespace {
// to_chars writes the shortest text that reads back as the same float, so 0.3f gives "0.3" while a
// difference off in its last bits shows as "0.3000001". It writes no terminator, so the length
// comes from r.ptr.
std::string floatText(float v) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}
} // namespace

void SensorProbe::v() { SensorTrace::instance().add(this, "void"); }
void SensorProbe::b(const bool* x) { SensorTrace::instance().add(this, *x ? "true" : "false"); }
void SensorProbe::i(const Qd::s64* x) { SensorTrace::instance().add(this, std::to_string(*x)); }
void SensorProbe::f(const float* x) { SensorTrace::instance().add(this, floatText(*x)); }
void SensorProbe::c(const Physics::Contact* x) {
    // Stays -1 for a contact without a ball and for a mask that is not exactly one bit: mask 2
    // records "ball 1", mask 3 records "ball -1".
    int bit = -1;
    if (x->ball)
        for (int i = 0; i < 32; ++i)
            if (x->ball->bitMask == (1u << i))
                bit = i;
    SensorTrace::instance().add(this, "ball " + std::to_string(bit));
}

const GLTypeDescriptor* SensorProbe::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SensorProbe").factory(&glFactory<SensorProbe>).abstract(false);
        // Apart from "void", the type names given here are the strings traceAll() compares signal
        // types with, and it looks the functions up by these letters, so both places change
        // together.
        b.function("v", "void", &glCall<&SensorProbe::v>);
        b.function("b", "bool", &glCall<&SensorProbe::b>);
        b.function("i", "Qd::s64", &glCall<&SensorProbe::i>);
        b.function("f", "float", &glCall<&SensorProbe::f>);
        b.function("c", "Physics::Contact", &glCall<&SensorProbe::c>);
        b.publish();
    }
    return &record;
}

namespace {
// Stand in for the ball manager and the launcher until their types exist:
// the watchdog emits their signals on their behalf.
class StandInBallManager : public GLTarget {
public:
    static const GLTypeDescriptor* getType() {
        static GLTypeDescriptor record;
        static Qd::u8 built = 0;
        if (!built) {
            GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
            b.name("BallManager").factory(&glFactory<StandInBallManager>).abstract(false);
            b.signal("hideBall", "Qd::s64");
            b.publish();
        }
        return &record;
    }
};
class StandInLauncher : public GLTarget {
public:
    static const GLTypeDescriptor* getType() {
        static GLTypeDescriptor record;
        static Qd::u8 built = 0;
        if (!built) {
            GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
            b.name("LauncherBase").factory(&glFactory<StandInLauncher>).abstract(false);
            b.signal("autoLaunchNeed", "void");
            b.publish();
        }
        return &record;
    }
};
} // namespace

void registerSensorTestTypes() {
    static bool done = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        GLTypeRegistrar& r = GLTypeRegistrar::instance();
        glRegisterAllProgramTypes(r);
        if (!r.contains(&SensorProbe::getType))
            r.add(&SensorProbe::getType);
        // Calling each registered getType builds its descriptor, which has to happen before the
        // map is asked for names below.
        for (Qd::s32 i = 0; i < r.count(); ++i)
            r.at(i)();
        GLTypeMap& map = GLTypeMap::instance();
        if (!map.findExact(GLStr::fromText("BallManager")))
            r.add(&StandInBallManager::getType);
        if (!map.findExact(GLStr::fromText("LauncherBase")))
            r.add(&StandInLauncher::getType);
        glRegistryStart();
        return true;
    }();
    (void)done;
}

SensorTestEngine::SensorTestEngine() : GLEngine(400, 0) {}

// After this body the maps and vectors are destroyed and virtual calls stop reaching these
// overrides, so leaving shutdown() to the base destructor would be too late.
SensorTestEngine::~SensorTestEngine() {
    // The objects' detach hooks still reach this side.
    shutdown();
}

bool SensorTestEngine::attachSensorToNode(const GLStr& node, Physics::Sensor& sensor) {
    std::string n(node.text ? node.text : "", static_cast<size_t>(node.length));
    if (!nodes.count(n))
        return false;
    sensor.previousMask = sensor.currentMask = 0;
    // One sensor per name: a second attachment replaces the first. The map does not own the
    // sensor, so it has to be detached before it is destroyed.
    sensors[n] = &sensor;
    return true;
}

bool SensorTestEngine::attachWireSensorToNode(const GLStr& node, Physics::WireSensor& sensor) {
    std::string n(node.text ? node.text : "", static_cast<size_t>(node.length));
    if (!nodes.count(n) && !bareNodes.count(n))
        return false;
    sensor.previousMask = sensor.currentMask = 0;
    wires[n] = &sensor;
    return true;
}

void SensorTestEngine::detachSensor(Physics::Sensor& sensor) {
    for (auto it = sensors.begin(); it != sensors.end();)
        it = it->second == &sensor ? sensors.erase(it) : std::next(it);
}

void SensorTestEngine::detachWireSensor(Physics::WireSensor& sensor) {
    for (auto it = wires.begin(); it != wires.end();)
        it = it->second == &sensor ? wires.erase(it) : std::next(it);
}

bool SensorTestEngine::attachBodyToNode(const GLStr& node, Physics::RigidBodyBase& body) {
    std::string n(node.text ? node.text : "", static_cast<size_t>(node.length));
    if (!nodes.count(n))
        return false;
    // The name is only checked; all bodies hang on this one node, so a matrix set through one
    // body's node applies to all.
    body.node = &this->node;
    bodies.push_back(&body);
    return true;
}

void SensorTestEngine::addResponsiveBody(Physics::ResponsiveRigidBody& body) { responsive.push_back(&body); }

void SensorTestEngine::detachBody(Physics::RigidBodyBase& body) {
    bodies.erase(std::remove(bodies.begin(), bodies.end(), &body), bodies.end());
    responsive.erase(std::remove(responsive.begin(), responsive.end(), &body), responsive.end());
}

const Physics::Ball* SensorTestEngine::physicsBall(Qd::s32 i) {
    return i >= 0 && i < ballCount() ? balls[static_cast<size_t>(i)].get() : nullptr;
}

MechanismClipPlayer* SensorTestEngine::addAnimation(const GLStr& name, Qd::s32) {
    auto it = animations.find(std::string(name.text ? name.text : "", static_cast<size_t>(name.length)));
    if (it == animations.end())
        return nullptr;
    // Each call makes its own player, even for the same name. The vector may grow, but the players
    // stay where they are on the heap, so returned pointers remain valid.
    players.push_back(std::make_unique<ClipPlayer>(*it->second));
    return players.back().get();
}

std::unique_ptr<Qd::Fp::Animation> clipAnimation(float frameRate, std::initializer_list<ClipRecord> clips) {
    auto a = std::make_unique<Qd::Fp::Animation>();
    a->rate = frameRate;
    for (const ClipRecord& c : clips)
        appendClip(*a, c.name, c.start, c.end);
    return a;
}

void SensorTestEngine::addBalls(int n) {
    for (int i = 0; i < n; ++i) {
        auto b = std::make_unique<Physics::Ball>();
        // The bit comes from the running ball index, so a second addBalls() continues the
        // numbering. It wraps after 32: ball 32 shares bit 0 with ball 0.
        b->bitMask = 1u << (balls.size() & 31);
        balls.push_back(std::move(b));
        captured.push_back(false);
        physicsOn.push_back(true);
    }
}

void SensorTestEngine::placeBall(int i, float x, float y, float z) {
    balls[static_cast<size_t>(i)]->position = Physics::Point3_float(x, y, z);
}

// Calling with 1 and then 3 leaves previous 1 and current 3, so bit 1 reads as newly entered. A
// name with no sensor attached is ignored.
void SensorTestEngine::stepSensor(const std::string& node, Qd::u32 inside) {
    if (auto it = sensors.find(node); it != sensors.end()) {
        it->second->previousMask = it->second->currentMask;
        it->second->currentMask = inside;
    }
    if (auto it = wires.find(node); it != wires.end()) {
        it->second->previousMask = it->second->currentMask;
        it->second->currentMask = inside;
    }
}

void SensorTestEngine::holdSensors() {
    for (auto& [n, s] : sensors)
        s->previousMask = s->currentMask;
    for (auto& [n, s] : wires)
        s->previousMask = s->currentMask;
}

std::string readSensorFixture(const std::string& name) {
    std::string path = KV_SOURCE_DIR;
    path.append("/tests/sensors/fixtures/").append(name);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool SensorTestEngine::load(const std::string& fixture) {
    std::string text = readSensorFixture(fixture);
    if (text.empty() || !glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), *this))
        return false;
    snapshotFormat = 12;
    bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    createPass();
    attachPass();
    startPass();
    activatePass();
    resetPass();
    // What the passes emitted is dropped, and the first run() frame is numbered 1. The trace is
    // shared, so loading a second engine also clears the first one's records.
    SensorTrace::instance().text.clear();
    SensorTrace::instance().frame = 0;
    return true;
}

void SensorTestEngine::run(int frames, float dt) {
    Qd::s32 barrierType = GLTypeMap::instance().findTypeIndex(GLStr::fromText("StickBarrier"));
    auto* watchdog = dynamic_cast<GLTableStuckBallWatchdog*>(barrierType >= 0 ? findFirstOfType(barrierType) : nullptr);
    std::vector<ClipPlayer*> stopped;
    for (int f = 0; f < frames; ++f) {
        stopped.clear();
        // Players move before the logic, but the ones that report stopping are held back until
        // lists 5, 7, 6 and the watchdog have run.
        for (auto& p : players)
            if (p->update(dt))
                stopped.push_back(p.get());
        ++SensorTrace::instance().frame;
        time += dt;
        runTime += dt;
        for (int list : {5, 7, 6})
            runProcessList(list, dt);
        if (watchdog)
            watchdog->update();
        for (ClipPlayer* p : stopped)
            mechas.notifyFinished(static_cast<MechanismClipPlayer*>(p));
        for (int list : {4, 0, 2, 3})
            runProcessList(list, dt);
    }
}

void SensorTestEngine::traceAll(const char* objectName) {
    GLTarget* o = findObject(objectName);
    if (!o)
        return;
    const GLTypeDescriptor* probeType = SensorProbe::getType();
    for (Qd::s32 s = 0; s < o->type->signals.count(); ++s) {
        // A signal has one connection: the description's wiring stays.
        if (o->connectionTable && o->connectionTable[s] != GLTarget::NotConnected)
            continue;
        const GLSignalDescriptor& sig = o->type->signals[s];
        // Void signals and any value type not listed below fall back to "v", which records "void"
        // and reads no value.
        const char* fn = "v";
        if (sig.valueTypeName.equalsText("bool"))
            fn = "b";
        else if (sig.valueTypeName.equalsText("Qd::s64"))
            fn = "i";
        else if (sig.valueTypeName.equalsText("float"))
            fn = "f";
        else if (sig.valueTypeName.equalsText("Physics::Contact"))
            fn = "c";
        std::string probeName = std::string(objectName) + "." +
                                std::string(sig.name.text, static_cast<size_t>(sig.name.length));
        // probeName ends with this iteration while the probe stays registered, so its name comes
        // from copyText().
        GLStr n = copyText(Qd::PureString(probeName.c_str(), static_cast<Qd::s32>(probeName.size())));
        GLTarget* probe = probeType->factory(this, probeType, 0, n, true);
        registerObject(probe, n);
        connect(o, s, probe, probe->findFunction(GLStr::fromText(fn)));
    }
}

// An unknown object or function returns silently, so a misspelt name shows up only as a missing
// effect. The value must have the type that the function reads through its pointer.
void SensorTestEngine::call(const char* objectName, const char* function, const void* value) {
    GLTarget* o = findObject(objectName);
    if (!o)
        return;
    Qd::s32 index = o->findFunction(GLStr::fromText(function));
    if (index < 0)
        return;
    // Eight zero bytes replace a missing argument, so a function that reads a bool, an s64 or a
    // float gets false or 0 and not a null pointer.
    static const Qd::u64 zero = 0;
    o->getBoundFunction(index).call.invoke(value ? value : &zero);
}

bool copyLogicState(GLEngine& from, GLEngine& to) {
    DataBuffer* buffer = new DataBuffer(1u << 16);
    // Holds a reference until return, so the buffer outlasts both streams that work on it.
    DataBufferRef held(buffer);
    DataBufferStream out;
    out.open(buffer);
    if (!from.saveLogicState(out))
        return false;
    DataBufferStream in;
    in.open(buffer);
    return to.restoreLogicState(in);
}
