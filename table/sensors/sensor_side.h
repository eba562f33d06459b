// What the sensors, spinners, the stuck-ball watchdog and the mechanisms
// need of the play table and of the ball logic, as one narrow interface:
// binding physics counterparts to named nodes of the table model, the
// table's balls (position, captured state, physics switch) and the table's
// logic version. The play table (or a test engine) implements it; the logic
// objects find it through their engine.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_string.h"

class GLEngine;
class GLTable;
class GLTarget;
class MechaList;
class MechanismClipPlayer;

namespace Physics {
class Ball;
class RigidBodyBase;
class ResponsiveRigidBody;
struct Sensor;
struct WireSensor;
} // namespace Physics

class GLSensorSide {
public:
    virtual ~GLSensorSide() = default;

    // Binds a volume sensor to the node of that name: the node's collision
    // description moves into the sensor, both ball sets become 0 and the
    // world lists it. False (nothing bound) when the node is missing or has
    // no collision description.
    virtual bool attachSensorToNode(const GLStr& node, Physics::Sensor& sensor) = 0;
    // Copies the node's transform into the wire sensor and lists it. False
    // when the node is missing.
    virtual bool attachWireSensorToNode(const GLStr& node, Physics::WireSensor& sensor) = 0;
    // Unlists a sensor before its owner deletes it.
    virtual void detachSensor(Physics::Sensor& sensor) = 0;
    virtual void detachWireSensor(Physics::WireSensor& sensor) = 0;
    // Places the body at the node and takes its collision description.
    virtual bool attachBodyToNode(const GLStr& node, Physics::RigidBodyBase& body) = 0;
    virtual void addResponsiveBody(Physics::ResponsiveRigidBody& body) = 0;
    virtual void detachBody(Physics::RigidBodyBase& body) = 0;

    // The table's ball list: entry i is the ball of index i.
    virtual Qd::s32 ballCount() = 0;
    // Null when entry i holds no ball.
    virtual const Physics::Ball* physicsBall(Qd::s32 i) = 0;
    // The logic ball's Captured state and its physics switch.
    virtual bool ballCaptured(Qd::s32 i) = 0;
    virtual bool ballPhysicsOn(Qd::s32 i) = 0;

    // The table's logic version from its catalogue record.
    virtual Qd::s32 logicVersion() = 0;
    // The clip player of an animation file ("%n%n.qda" from the table's
    // path and the name), tagged when tag >= 0; null when it cannot be made.
    virtual MechanismClipPlayer* addAnimation(const GLStr& name, Qd::s32 tag) { return nullptr; }
    // The finished-clip listeners of an engine that is not a table logic
    // root (a root has its own).
    virtual MechaList* mechaList() { return nullptr; }

    // The logic time scale of an engine that is not a table logic root (a
    // root answers its own).
    virtual float logicTimeScale() { return 1.0f; }
};

// The side of an object's engine: the engine itself when it implements the
// interface, else the play table of a table logic root; null without one.
GLSensorSide* glSensorSide(GLEngine* engine);
GLSensorSide* glSensorSide(const GLTarget* object);
// The side of one engine as a per-frame caller keeps it: looked up once and
// again only when the engine or the table's play table changes.
class GLSensorSideCache {
public:
    GLSensorSide* get(GLEngine* engine);
    // The engine as a table logic root, null for another engine.
    GLTable* table() const { return table_; }

private:
    GLEngine* engine_ = nullptr;
    GLTable* table_ = nullptr;
    const void* play_ = nullptr;
    GLSensorSide* side_ = nullptr;
};

// The table's logic version (0 without a side) and finished-clip listeners.
Qd::s32 glTableLogicVersion(const GLTarget* object);
MechaList* glMechaList(GLEngine* engine);

// A playfield element whose physics body exempts a touching ball from the
// stuck-ball test (the flippers, and colliders marked for stuck checking).
class GLStickCheckBody {
public:
    virtual ~GLStickCheckBody() = default;
    // Null when the element has no body or does not take part.
    virtual const Physics::RigidBodyBase* stickCheckBody() const = 0;
};

// Logs a refused index from table data or a snapshot, once per flag (each
// object keeps its own flag).
void glLogRangeOnce(Qd::u8& logged, const GLTarget* object, const char* what, Qd::s64 index, Qd::s64 limit);
