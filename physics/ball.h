// The physics state of one ball: a sphere with mass, spin, damping, gravity
// scale and material, its detection scratch lists, its sound choices of the
// frame and the scene nodes and emitters it drives.
#pragma once
#include "engine/core/array.h"
#include "physics/contact.h"
#include "physics/shape.h"

namespace Physics {

class BallConstraint;
class ParticleEmitter;
class SceneNode;
class SoundService;
struct SoundInstance;
struct SurfaceMaterial;

constexpr float kMaxBallSpeed = 4.0f;
constexpr s32 kMaxBallConstraints = 4;
constexpr s32 kBallEmitterSlots = 8;
constexpr s32 kBallMaterialCount = 4;

// The triangles of one body's cell list that lie within reach of a local
// point: while the ball stays near that point, the contact search tests
// only these (see World::testCellTriangles). Scratch of one frame.
constexpr s32 kNearTriangleSets = 4;
constexpr s32 kMaxNearTriangles = 60;
struct NearTriangles {
    const RigidBodyBase* body = nullptr; // none: the set is empty
    const u16* list = nullptr;           // the cell list they come from
    Point3_float centre;                 // body-local point they were taken at
    float radius = 0.0f;                 // the ball radius they were taken for
    s32 count = 0;
    u16 triangles[kMaxNearTriangles];    // in list order
};

struct EmitterSlot {
    ParticleEmitter* emitter = nullptr;
    float threshold = 0.0f;
};

// The nodes and emitters of a ball model, found by the scene code: "ball",
// "shadow" (optional), "center" (optional) and the particle emitters in
// pre-order.
struct BallModelBinding {
    SceneNode* ball = nullptr;
    SceneNode* shadow = nullptr;
    SceneNode* centre = nullptr;
    ParticleEmitter* const* emitters = nullptr;
    s32 emitterCount = 0;
};

class Ball {
public:
    Ball();
    ~Ball();
    Ball(const Ball&) = delete;
    Ball& operator=(const Ball&) = delete;

    // The defaults of a new ball; velocity, spin, orientation, radius and
    // mass values are left as they are.
    void init();
    // Sets radius, inverse inertia 1 / (0.4 r^2) and inverse mass 1000 / grams.
    void setMass(float radiusMetres, float massGrams);
    void bindModel(const BallModelBinding& model);
    s32 findNodeSlot(const char* name) const;
    void setPath(BallPath* p) { path = p; }
    // False (nothing added) when the ball already has four constraints.
    bool addConstraint(BallConstraint* constraint);
    // False (unchanged) outside 0..3.
    bool setMaterialIndex(s32 index);

    void integrate(float h, const Point3_float& g);
    // Follows the rail; `materials` gives the restitution of a rail end.
    void followPath(const Point3_float& nudgeOffset, const SurfaceMaterial* materials);
    void placeCenterNode();
    void syncNodes();
    // After a state read: the ball node first takes the read orientation,
    // which the resting read-back of syncNodes would otherwise replace with
    // the node's stale rotation.
    void restoreNodes();
    void rewindEmitters();
    // Stops and releases the rolling sound, when one is held.
    void dropRollingInstance();
    void forgetNearTriangles();

    Point3_float position;
    u32 bitMask = 0;
    SceneNode* ballNode = nullptr;
    SceneNode* shadowNode = nullptr;
    SceneNode* centreNode = nullptr;
    Quaternion_float orientation;
    Point3_float velocity;
    Point3_float angularVelocity;
    Qd::DynamicArray<RigidBodyBase*> nearBodies;
    Qd::DynamicArray<RigidBodyBase*> candidateBodies;
    Qd::DynamicArray<SphereSensorCandidate> sphereSensorCandidates;
    Qd::DynamicArray<MeshSensorCandidate> meshSensorCandidates;
    float radius = kBallRadius;
    float inverseInertia = 1.0f / (0.4f * kBallRadius * kBallRadius);
    float inverseMass = 1.0f;
    float linearDamping[3] = {0, 0, 0};
    float angularDamping[3] = {0, 0, 0};
    float restSpeedBound = 0.0002f;
    float restSpinBound = 0.6f;
    float gravityScale = 1.0f;
    u8 active = 1;
    BallPath* path = nullptr;
    Point3_float previousPosition;
    Quaternion_float previousOrientation;
    float frameMaxNormalVelocity = 0.0f;
    Qd::DynamicArray<BallContactMemory> contactMemory;
    s32 impactSample = -1;
    float impactVolume = 0.0f;
    Point3_float impactPosition;
    s32 materialIndex = 0;
    float restitutionScale = 1.0f;
    s32 rollingSample = -1;
    float rollingApproach = 0.0f;
    float rollingVolume = 0.0f;
    float rollingPitch = 0.0f;
    s32 rollingDecayCounter = 0;
    SoundInstance* rollingInstance = nullptr;
    SoundService* sound = nullptr; // the service that gave rollingInstance
    u8 unresolved = 0;
    float shadowHeight = 0.0f;
    BallConstraint* constraints[kMaxBallConstraints] = {};
    s32 constraintCount = 0;
    EmitterSlot emitters[kBallEmitterSlots];
    EmitterSlot materialEmitters[kSurfaceMaterialCount];
    NearTriangles nearTriangles[kNearTriangleSets];
    s32 nextNearTriangles = 0;
};

} // namespace Physics
