// The flipper body: a rigid arm turning about one fixed hinge axis between its
// rest angle and an upper stop, driven by a power input, hitting the ball with
// an impulse from the full contact (restitution, friction cone, the ball's
// spin and the arm's inertia about the hinge).
#pragma once
#include "physics/body.h"

namespace Physics {

class Arm : public ResponsiveRigidBody {
public:
    Arm();

    bool readState(World& world, Qd::InputStream& in) override;
    void writeState(World& world, Qd::OutputStream& out) const override;
    // The random state of the stroke factor and the previous angle.
    void writeContinuation(Qd::OutputStream& out) const override;
    bool readContinuation(Qd::InputStream& in) override;
    void setGravity(float, float, float) override {}
    void prepareFrame() override;
    void reset() override;
    void frameUpdate(float dt) override { trackNodePosition(dt); }
    void finishFrame() override { followNodePosition(); }
    void step(float h) override;

    static void contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor);

    // Takes the rest pose, hinge axis and inertia from the bound node.
    void initialise();
    void updateInertiaTensor();
    void setMomentOfInertiaInverse(float k)
    {
        inverseMomentOfInertia = k;
        updateInertiaTensor();
    }
    // Power on starts a stroke; power off only releases the hold.
    void setPower(bool on)
    {
        hold = on ? 1 : 0;
        if (on)
            stroke = 1;
    }

    Quaternion_float restOrientation;
    Point3_float axis{0.0f, 1.0f, 0.0f};
    float angleLimit = 0.0f;
    float accelerationUp = 0.0f;
    float accelerationUpRandomness = 0.0f;
    float accelerationUpDelta = 0.0f;
    float accelerationDown = 0.0f;
    float velocityMax = 0.0f;
    float inverseMomentOfInertia = 1.0f;
    float inverseMomentOfInertiaRandomness = 0.0f;
    float angularSpeed = 0.0f; // positive towards the upper stop
    u32 randomState = 0;
    float previousAngle = 0.0f;
    float angle = 0.0f;        // 0 at rest, angleLimit at the upper stop
    float upFactor = 1.0f;
    u8 hold = 0;
    u8 spareFlagA = 0; // kept in the state record, read by nothing
    u8 spareFlagB = 0;
    u8 stroke = 0;
    // inverse moment of inertia x axis axis^T: xx, xy, xz, yy, yz, zz.
    float inverseInertiaTensor[6] = {};
    Point3_float restLocalPosition;

private:
    void rebuildRotation();
};

} // namespace Physics
