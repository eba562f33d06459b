// What the ball-handling logic needs of the table's physics and model side:
// the physics world, listing a new ball with its model, the world matrices
// of named table nodes, bodies bound to nodes, the ball paths and model
// preloading. The play table implements it; the logic objects reach it
// through GLTable::playTable.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "logic/core/gl_string.h"

namespace Physics {
class Ball;
class BallPath;
class RigidBody;
class SceneNode;
class World;
} // namespace Physics


class BallPlayfield {
public:
    virtual ~BallPlayfield() = default;

    virtual Physics::World* physicsWorld() = 0;
    // Lists a ball in the physics world and loads its model of that name;
    // false when the world refuses it (the ball is then not simulated).
    virtual bool addPhysicsBall(Physics::Ball* ball, const GLStr& geometry) = 0;
    // The world matrix of a table-model node; false when there is none.
    virtual bool nodeMatrix(const GLStr& node, Qd::Matrix_float& out) = 0;
    // Binds a body to a node and lists it in the world; false when the
    // node is missing (the body is then not listed).
    virtual bool attachBodyToNode(Physics::RigidBody* body, const GLStr& node) { return false; }
    // The ball path of that name, null when there is none.
    virtual Physics::BallPath* findBallPath(const GLStr& name) { return nullptr; }
    virtual void preloadModel(const GLStr& geometry) {}
    // The scene node of a table-model node, null when there is none.
    virtual Physics::SceneNode* sceneNode(const GLStr& node) { return nullptr; }
};

// "Sensor": balls inside it this frame, balls that came in and balls that
// left since the previous frame (bit i for ball i modulo 32).
class BallSensorMasks {
public:
    virtual ~BallSensorMasks() = default;
    virtual Qd::u32 insideBits() const = 0;
    virtual Qd::u32 enteredBits() const = 0;
    virtual Qd::u32 leftBits() const = 0;
};

// The play table's display fields that the ball manager reads and writes.
class BallGameDisplayFields {
public:
    virtual ~BallGameDisplayFields() = default;
    virtual bool dotMatrixVisible() const = 0;
    virtual void setDotMatrixVisible(bool visible) = 0;
    virtual bool resultShown() const { return false; }
    virtual void setBallsLeftDisplay(Qd::s32 balls) {}
    virtual void invalidateChallenge(Qd::s32 level) {}
    // Bits 12 and 13: the picture-in-picture mode.
    virtual Qd::u32 userDisplaySettings() const { return 0; }
    // Share of the score taken at a ball out in the multiplayer modes.
    virtual float balloutPenaltyPercent() const { return 0.0f; }
};
