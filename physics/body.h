// Rigid bodies: a shape placed by a transform that follows a scene node, with
// the cached grid the contact search reads, the velocities the contact code
// reads, the contact response and the contacts recorded for the table logic.
#pragma once
#include "engine/core/array.h"
#include "engine/core/math.h"
#include "physics/contact.h"

namespace Qd {
class InputStream;
class OutputStream;
} // namespace Qd

namespace Physics {

class Collidable;
class SceneNode;

enum BodyFlags : u8 {
    kBodyNodeDirty = 1,   // the node must be rewritten
    kBodyMoving = 2,      // kinematic linear velocity set
    kBodyRotating = 4,    // kinematic angular velocity set
};

void materialContactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor);

class RigidBodyBase {
public:
    RigidBodyBase();
    virtual ~RigidBodyBase();
    RigidBodyBase(const RigidBodyBase&) = delete;
    RigidBodyBase& operator=(const RigidBodyBase&) = delete;

    // The body's part of the table state record (the snapshot code's).
    virtual bool readState(World& world, Qd::InputStream& in);
    virtual void writeState(World& world, Qd::OutputStream& out) const;
    // What the state record leaves out but the coming steps read (a random
    // state, the last sub-step's values): the play table keeps it beside the
    // world's section so that a restored table continues exactly. A fixed
    // size per body type; the reader refuses a short or non-finite one.
    virtual void writeContinuation(Qd::OutputStream&) const {}
    virtual bool readContinuation(Qd::InputStream&) { return true; }

    // Takes the shape and caches its bounds and grid; a sphere gives an empty grid.
    void setShape(Collidable* shape);
    // Places the body at the node (rows 0..2 and 3, no nudge subtracted),
    // takes the shape, zero velocities; the caller adds it to the world.
    void attachToNode(SceneNode* node, Collidable* shape);
    void followNode();
    void followNodePosition();
    void computeKinematicVelocity(float dt);

    Point3_float worldPosition() const { return position.add(nudgeOffset); }
    // Velocity of the body at a world point.
    Point3_float velocityAt(const Point3_float& w) const;

    ContactCallback contactCallback = materialContactResponse;
    Point3_float rotation[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Point3_float position;
    float nearBound = 0.0f;
    float contactBound = 0.0f;
    u8 flags = 0xFF;
    u8 active = 1;
    u8 tracksNode = 1;
    Collidable* shape = nullptr; // owned once attached
    const Triangle* triangles = nullptr;
    const TriangleBound* bounds = nullptr;
    const TriangleHull* hulls = nullptr;
    // Slack over the float rounding of a point-to-triangle distance anywhere
    // in the grid (some 1e-7 of the coordinates' size): 1e-5 (1 m + twice
    // the largest coordinate of the grid's corners).
    float hullSlack = 0.0f;
    float inverseCellSize = 0.0f;
    s32 nx = 0, ny = 0, nz = 0;
    Point3_float gridOrigin;
    const u16* const* cells = nullptr;
    SceneNode* node = nullptr;
    Point3_float nudgeOffset;
    Point3_float linearVelocity;
    Point3_float nudgeVelocity;
    Point3_float angularVelocity;
    float registrationThreshold = Qd::kFloatMax;
    Qd::DynamicArray<Contact> contacts;
};

class RigidBody : public RigidBodyBase {
public:
    void stepKinematic(float h);
};

class ProcessableRigidBody : public RigidBodyBase {
public:
    virtual void bindAnimation() {}
    virtual void prepareFrame() = 0;
    virtual void step(float h) = 0;
    virtual void syncNode();
};

class ResponsiveRigidBody : public RigidBodyBase {
public:
    virtual void setGravity(float, float, float) {}
    virtual void prepareFrame() {}
    virtual void reset() = 0;
    virtual void frameUpdate(float) {}
    virtual void finishFrame() {}
    virtual void step(float h) = 0;
    // Linear velocity from the node's move over dt; the position is kept.
    void trackNodePosition(float dt);
};

// Bodies that kick the ball. Stepped kinematically like rigid bodies.
class Effector : public RigidBody {
public:
    virtual void prepareFrame() = 0;
};

class BallConstraint {
public:
    virtual ~BallConstraint() = default;
    virtual void apply(Ball& ball) = 0;
    virtual void syncNode(Ball&) {}
};

} // namespace Physics
