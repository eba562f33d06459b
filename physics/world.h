// The physics of one table: balls, rigid bodies of four kinds, sensors,
// magnets and ball paths, the two material tables, gravity and the nudge
// displacement, stepped in fixed sub-steps.
//
// The world owns none of the objects it lists, only its own arrays. It is
// stepped by one thread at a time and allocates nothing inside the sub-step
// loop: every scratch list is sized when the ball, body or sensor set changes.
//
// A table frame drives it in this order:
//   world.clearBallContactMemory();
//   bump.advance(dt, offset, velocity);          // the table's NudgeBump
//   world.setGravity(...);                       // from the gravity node, if any
//   world.setNudgeVelocity(velocity); world.setNudgeOffset(offset);
//   world.simulate(dt, slice);                   // then read the bodies' contacts
//   world.playContactSounds();
// and a table reset calls world.resetScene().
#pragma once
#include "engine/core/array.h"
#include "physics/ball.h"
#include "physics/body.h"
#include "physics/contact.h"
#include "physics/material.h"
#include "physics/sensor.h"
#include "physics/services.h"
#include "physics/shape.h"

namespace Physics {

class SoundService;

constexpr s32 kMaxBalls = 32;
constexpr s32 kMaxBallPaths = 255;
constexpr float kDefaultSlice = 0.0012f;
// 9.81 m/s^2 on a playfield inclined by 6.5 degrees; +y up, +z to the player.
constexpr Point3_float kDefaultGravity{0.0f, -9.7469397f, 1.1105233f};

enum RebuildFlags : u32 {
    kRebuildBalls = 1,
    kRebuildBodies = 2,
    kRebuildSensors = 4,
};

// n = ceil(dt / slice), truncated to an integer; 0 for dt <= 1e-30.
s32 subStepCount(float dt, float slice);

// The table's nudge bump: a (1 - cos) displacement over 2 pi / 50 s.
struct NudgeBump {
    float phase = -1.0f; // negative: no bump
    float amplitudeX = 0.0f;
    float amplitudeZ = 0.0f;

    // Starts a bump unless one runs or both amplitudes are below 1e-6.
    void start(float a, float b);
    // Advances by dt and gives the offset and velocity of the playfield.
    void advance(float dt, Point3_float& offset, Point3_float& velocity);
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- Membership. The world never owns what it lists.
    // Refused (false, see lastError) when the world holds 32 balls already.
    bool addBall(Ball* ball);
    // Refused silently when the shape carries kind 0 or 1.
    void addRigidBody(RigidBody* body);
    void addProcessableBody(ProcessableRigidBody* body);
    void addResponsiveBody(ResponsiveRigidBody* body);
    void addEffector(Effector* effector);
    void addVolumeSensor(Sensor* sensor);
    void addWireSensor(WireSensor* sensor);
    void addPointMagnet(PointMagnet* magnet);
    // Takes a magnet out of the list; nothing when it is not listed.
    void removePointMagnet(PointMagnet* magnet);
    // Refused (false) beyond 255 paths.
    bool addBallPath(BallPath* path);
    void clear();
    const char* lastError() const { return m_lastError; }

    void setGravity(float x, float y, float z);
    void setNudgeOffset(float x, float y, float z);
    void setNudgeVelocity(float x, float y, float z);
    // Stores a material's impact velocity bound and recomputes its inverse range.
    void setMaterialVelocityMin(s32 slot, float v);
    void setMaterialVelocityMax(s32 slot, float v);
    void rebuildArrays();

    // ---- Lookups (-1 / null when not listed or out of range).
    s32 ballCount() const { return m_balls.count(); }
    Ball* ballAt(s32 index) const;
    s32 indexOfBall(const Ball* ball) const;
    s32 indexOfBody(const RigidBodyBase* body) const;
    s32 indexOfBallPath(const BallPath* path) const;
    s32 bodyCount() const { return m_allBodies.size(); }
    RigidBodyBase* bodyAt(s32 index) const;

    // ---- One frame. simulate runs, after the table has applied the nudge
    // and gravity: updateKinematics, prepareFrame(false), collectCandidates,
    // n sub-steps, finishFrame and syncNodes. Returns n.
    s32 simulate(float dt, float slice);
    void subStep(float h);
    // The physics part of a table reset: no nudge, prepareFrame(true),
    // finishFrame and syncNodes.
    void resetScene();

    void updateKinematics(float dt);
    void prepareFrame(bool reset);
    void collectCandidates(float dt);
    void integrateBalls(float h);
    void collectNearBodies();
    bool resolveContacts(float h, float factor);
    void applyForces(float h);
    void separate();
    void detectSensorHits();
    void finishFrame();
    void syncNodes();

    // Deepest contact of ball i: a body contact (body set) or a ball contact
    // (other >= 0), either or neither.
    void findContact(s32 ballIndex, Contact& bodyContact, BallContact& ballContact) const;
    void testCellTriangles(const u16* list, RigidBodyBase* body, Contact& contact, const Point3_float& local) const;
    bool testWireSensor(WireSensor& sensor, const Ball& ball) const;

    // ---- Sounds, around the step (by the table's frame update).
    void clearBallContactMemory();
    void playContactSounds();
    void setSoundService(SoundService* sound) { m_sound = sound; }

    // ---- Tables and settings.
    SurfaceMaterial surfaceMaterials[kSurfaceMaterialCount];
    BallPairMaterial ballPairMaterials[kBallMaterialCount * kBallMaterialCount];
    Point3_float gravity;
    Point3_float nudgeOffset;
    Point3_float nudgeVelocity;
    s32 snappingPasses = 3;
    s32 bluntPasses = 3;
    s32 separationPasses = 3;
    u32 randomState = 0;
    // Picks among a material's impact samples. Apart from randomState, so
    // the sounds never change the simulation's course; not in the saved
    // state, as no simulated value depends on it.
    u32 soundRandomState = 0;
    u32 rebuildFlags = 0;

    // The pair record of two balls' materials, (first earlier in the list).
    BallPairMaterial& pairMaterial(s32 materialFirst, s32 materialSecond)
    {
        return ballPairMaterials[4 * (materialSecond & 3) + (materialFirst & 3)];
    }

    const Qd::DynamicArray<Ball*>& balls() const { return m_balls; }
    const Qd::DynamicArray<RigidBody*>& rigidBodies() const { return m_rigidBodies; }
    const Qd::DynamicArray<Sensor*>& sphereSensors() const { return m_sphereSensors; }
    const Qd::DynamicArray<Sensor*>& meshSensors() const { return m_meshSensors; }
    const Qd::DynamicArray<WireSensor*>& wireSensors() const { return m_wireSensors; }
    const Qd::DynamicArray<BallPath*>& ballPaths() const { return m_ballPaths; }
    const Qd::DynamicArray<PointMagnet*>& pointMagnets() const { return m_pointMagnets; }
    s32 activeBallCount() const { return m_activeBallCount; }
    s32 freeBallCount() const { return m_freeBallCount; }

private:
    void resizeBallScratch(Ball& ball);
    void materialImpactForPair(s32 i, s32 j, float closingSpeed, float factor);
    void rememberBallContact(Ball& ball, Ball* other, const BallContact& c);

    Qd::DynamicArray<Ball*> m_balls;
    Qd::DynamicArray<RigidBody*> m_rigidBodies;
    Qd::DynamicArray<ProcessableRigidBody*> m_processableBodies;
    Qd::DynamicArray<ResponsiveRigidBody*> m_responsiveBodies;
    Qd::DynamicArray<Effector*> m_effectors;
    Qd::DynamicArray<Sensor*> m_sphereSensors;
    Qd::DynamicArray<Sensor*> m_meshSensors;
    Qd::DynamicArray<WireSensor*> m_wireSensors;
    Qd::DynamicArray<PointMagnet*> m_pointMagnets;
    Qd::DynamicArray<BallPath*> m_ballPaths;
    Qd::FenceArray<RigidBodyBase*> m_allBodies;
    Qd::FenceArray<float> m_sphereSensorSpheres;
    Qd::FenceArray<float> m_meshSensorSpheres;
    Qd::FenceArray<Ball*> m_freeBalls;
    s32 m_freeBallCount = 0;
    Qd::FenceArray<Ball*> m_activeBalls;
    s32 m_activeBallCount = 0;
    SoundService* m_sound = nullptr;
    const char* m_lastError = "";
};

} // namespace Physics
