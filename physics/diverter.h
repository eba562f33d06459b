// The diverter body: a gate hinged about its x axis that the ball pushes
// aside, that swings back under gravity and friction, that the logic can
// block on either side, and that never swings past a quarter turn either
// way from upright.
#pragma once
#include "physics/body.h"

namespace Physics {

class Diverter : public ResponsiveRigidBody {
public:
    enum class Stop { Free, EndStop, Blocked };

    Diverter();

    bool readState(World& world, Qd::InputStream& in) override;
    void writeState(World& world, Qd::OutputStream& out) const override;
    // Stores gravity and rebuilds the upright frame from the current transform.
    void setGravity(float x, float y, float z) override;
    void prepareFrame() override;
    void reset() override;
    void frameUpdate(float dt) override { trackNodePosition(dt); }
    void finishFrame() override { followNodePosition(); }
    void step(float h) override;

    static void contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor);

    void initialise();
    // 0 when the gate's y axis points up, in (-pi, pi].
    float currentAngle() const;
    Stop applyStops(float thetaOld, float thetaNew);

    Point3_float gravity;
    Quaternion_float subStepOrientation;
    float mass = 0.0f;
    float inverseMomentOfInertia = 0.0f;
    float centreOfMass = 0.0f;
    float friction[3] = {0.0f, 0.0f, 0.0f};
    // Rows: the axis, up (against gravity across the axis), axis x up.
    Point3_float upright[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Point3_float uprightPosition;
    Point3_float inverseUpright[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Point3_float inverseUprightPosition;
    u8 blockSide0 = 0; // no swing through -0.01 from above
    u8 blockSide1 = 0; // no swing through +0.01 from below
    Point3_float restRotation[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Point3_float restPosition;
    Point3_float restLocalPosition;
};

} // namespace Physics
