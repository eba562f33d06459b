// Test support of the sensor, spinner, watchdog and mechanism types: an
// engine that is also the play side (named nodes, scripted ball sets and
// ball positions, recorded bodies), a probe type that records what reaches
// it, probes wired to every signal of an object, fixture loading and a frame
// runner in the table frame's order.
#pragma once
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/table/gl_table.h"
#include "physics/ball.h"
#include "physics/body.h"
#include "physics/services.h"
#include "table/play/clip_player.h"
#include "table/sensors/sensor_side.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct SensorTrace {
    static SensorTrace& instance();
    int frame = 0;
    std::string text;
    void add(const GLTarget* probe, const std::string& value);
    // Returns the trace and empties it.
    std::string take();
};

// Functions "v", "b", "i", "f" and "c" (a contact: the ball's bit number)
// record "frame probe value".
class SensorProbe : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void v();
    void b(const bool* x);
    void i(const Qd::s64* x);
    void f(const float* x);
    void c(const Physics::Contact* x);
};

void registerSensorTestTypes();

struct SensorTestTypes {
    SensorTestTypes() { registerSensorTestTypes(); }
};

// A clip-only animation for the players (frames at the rate).
struct ClipRecord {
    const char* name;
    float start, end;
};
std::unique_ptr<Qd::Fp::Animation> clipAnimation(float frameRate, std::initializer_list<ClipRecord> clips);

class SensorTestEngine : private SensorTestTypes, public GLEngine, public GLSensorSide {
public:
    SensorTestEngine();
    ~SensorTestEngine() override;

    // ---- The play side.
    std::set<std::string> nodes;       // nodes with a collision description
    std::set<std::string> bareNodes;   // nodes without one
    std::map<std::string, Physics::Sensor*> sensors;
    std::map<std::string, Physics::WireSensor*> wires;
    std::vector<Physics::RigidBodyBase*> bodies;
    // The node every bound body hangs on: identity transform.
    class Node : public Physics::SceneNode {
    public:
        const Qd::Matrix_float& getWorldMatrix() override { return m; }
        const Qd::Matrix_float& getLocalMatrix() override { return m; }
        void setLocalMatrix(const Qd::Matrix_float& x) override { m = x; }
        void setWorldMatrix(const Qd::Matrix_float& x) override { m = x; }
        bool isVisible() const override { return true; }
        void setVisible(bool) override {}
        Qd::Matrix_float m;
    } node;
    std::vector<Physics::ResponsiveRigidBody*> responsive;
    std::vector<std::unique_ptr<Physics::Ball>> balls;
    std::vector<bool> captured, physicsOn;
    // Animation files by name; the players made for them, advanced by run()
    // before each logic frame as the table step does.
    std::map<std::string, std::unique_ptr<Qd::Fp::Animation>> animations;
    std::vector<std::unique_ptr<ClipPlayer>> players;
    MechaList mechas;
    Qd::s32 version = 2;
    bool hotseat = false;

    bool attachSensorToNode(const GLStr& node, Physics::Sensor& sensor) override;
    bool attachWireSensorToNode(const GLStr& node, Physics::WireSensor& sensor) override;
    void detachSensor(Physics::Sensor& sensor) override;
    void detachWireSensor(Physics::WireSensor& sensor) override;
    bool attachBodyToNode(const GLStr& node, Physics::RigidBodyBase& body) override;
    void addResponsiveBody(Physics::ResponsiveRigidBody& body) override;
    void detachBody(Physics::RigidBodyBase& body) override;
    Qd::s32 ballCount() override { return static_cast<Qd::s32>(balls.size()); }
    const Physics::Ball* physicsBall(Qd::s32 i) override;
    bool ballCaptured(Qd::s32 i) override { return i >= 0 && i < ballCount() && captured[i]; }
    bool ballPhysicsOn(Qd::s32 i) override { return i >= 0 && i < ballCount() && physicsOn[i]; }
    Qd::s32 logicVersion() override { return version; }
    float logicTimeScale() override { return timeScale; }
    MechanismClipPlayer* addAnimation(const GLStr& name, Qd::s32 tag) override;
    MechaList* mechaList() override { return &mechas; }
    float timeScale = 1.0f;
    bool queryFlag(const GLStr& flagName) const override {
        return hotseat && flagName.equalsText("HotseatSaveMode");
    }

    void addBalls(int n);
    void placeBall(int i, float x, float y, float z);
    // One physics step of a sensor: previous := current, current := balls.
    void stepSensor(const std::string& node, Qd::u32 balls);
    // Every listed sensor keeps its set for one more step.
    void holdSensors();

    // Loads a fixture of tests/sensors/fixtures, runs the create, attach,
    // start and activation passes and the reset pass; clears the trace.
    bool load(const std::string& fixture);
    // Frames of dt: table time advances, lists 5, 7, 6, the watchdog, the
    // lists 4, 0, 2, 3.
    void run(int frames, float dt = 1.0f / 60.0f);
    // Probes "object.signal" on every signal of the object that the
    // description left unconnected.
    void traceAll(const char* object);
    GLTarget* object(const char* name) { return findObject(name); }
    void call(const char* object, const char* function, const void* value = nullptr);
    void callInt(const char* object, const char* function, Qd::s64 v) { call(object, function, &v); }
    void callFloat(const char* object, const char* function, float v) { call(object, function, &v); }
    void callBool(const char* object, const char* function, bool v) { call(object, function, &v); }
};

// Saves the logic state of one engine and restores it into another.
bool copyLogicState(GLEngine& from, GLEngine& to);
std::string readSensorFixture(const std::string& name);
