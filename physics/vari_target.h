// The vari-target body: a block that slides along its x axis away from its
// rest position when the ball hits it, is pulled back by a spring, slowed by
// friction while it moves outwards, and held for a lock time after each hit.
// It does not follow its node: it writes its own position every sub-step.
#pragma once
#include "physics/body.h"

namespace Physics {

class VariTarget : public ResponsiveRigidBody {
public:
    VariTarget();

    bool readState(World& world, Qd::InputStream& in) override;
    void writeState(World& world, Qd::OutputStream& out) const override;
    void reset() override {}
    void step(float h) override;

    static void contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor);

    void initialise();
    float getDistance() const { return distance; }
    // Held: the lock timer runs and the target stands still.
    bool isLocked() const { return lockTimer >= 0.0f && speed == 0.0f; }
    void unlock() { lockTimer = -1.0f; }

    Point3_float restPosition;
    Point3_float axis; // unit sliding direction, outwards
    float strength = 0.0f;
    float friction[3] = {0.0f, 0.0f, 0.0f};
    float speedLimit = 1e10f;
    float inverseMass = 0.0f;
    float maxDistance = 1e20f;
    float lockTime = 0.0f;
    float distance = 0.0f;
    float previousDistance = 0.0f;
    float speed = 0.0f; // along the axis, positive outwards
    float lockTimer = -1.0f;
};

} // namespace Physics
