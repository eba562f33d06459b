// The spinner body: a flag the ball sets turning freely about its x axis,
// slowed by friction, turned back by gravity on its centre of mass, and
// optionally pulled towards set angles by up to eight angular springs and
// stopped by up to eight angle limits that bounce it back.
#pragma once
#include "physics/body.h"

namespace Physics {

constexpr s32 kSpinnerSprings = 8;
constexpr s32 kSpinnerLimits = 8;
// One turn as a fraction: 1 / (2 pi).
constexpr float kInverseTwoPi = 0.15915494f;

// The hinge friction law shared by the spinner and the diverter: constant,
// linear and quadratic terms against the sense of motion. At exactly 0 the
// speed receives h x friction 0 in the positive sense.
float hingeFriction(const float friction[3], float omega, float h);

// The frictionless impulse along the contact normal of a ball against a body
// turning about its unit axis x with the given inverse moment of inertia.
Point3_float hingeImpulse(const RigidBodyBase& body, const Contact& contact, const Point3_float& x,
                          float inverseMomentOfInertia, float factor);
// Signed speed about x: |angular velocity|, negative when turning against x.
float signedHingeSpeed(const Point3_float& angularVelocity, const Point3_float& x);
// Hands the ball impulse P at the contact and moves it over the sub-step again.
void applyBallImpulse(World& world, Contact& contact, const Point3_float& P, float h, float factor);

class Spinner : public ResponsiveRigidBody {
public:
    struct Spring {
        float angle = 0.0f;
        float strength = 0.0f;
    };
    struct Limit {
        float angle = 0.0f;
        float bounce = 0.0f;
    };

    Spinner();

    bool readState(World& world, Qd::InputStream& in) override;
    void writeState(World& world, Qd::OutputStream& out) const override;
    void setGravity(float x, float y, float z) override;
    void prepareFrame() override;
    void reset() override;
    void frameUpdate(float dt) override { trackNodePosition(dt); }
    void finishFrame() override { followNodePosition(); }
    void step(float h) override;

    static void contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor);

    void initialise();
    s32 getPassCount() const { return passCounter; }
    // The angle as a fraction of a turn in [0, 1).
    float getRotation() const;
    void setRotation(float turns);
    // Angle of the y axis about x from the rest y axis towards the rest z axis.
    float currentAngle() const;

    void enableSpring(s32 i) { setMaskBit(i, true); }
    void disableSpring(s32 i) { setMaskBit(i, false); }
    void enableLimit0(s32 i) { setMaskBit(8 + 2 * i, true); }
    void disableLimit0(s32 i) { setMaskBit(8 + 2 * i, false); }
    void enableLimit1(s32 i) { setMaskBit(9 + 2 * i, true); }
    void disableLimit1(s32 i) { setMaskBit(9 + 2 * i, false); }

    float applySpringsAndFriction(float omega, float h, float theta) const;
    void applyLimits(float thetaOld);

    Point3_float gravity;
    Quaternion_float subStepOrientation; // the rotation at the sub-step's start
    float mass = 0.0f;
    float inverseMomentOfInertia = 0.0f;
    float centreOfMass = 0.0f; // offset along the local y axis
    float friction[3] = {0.0f, 0.0f, 0.0f};
    Point3_float inverseRestRotation[3];
    Point3_float inverseRestPosition;
    float previousGravityHeight = 0.0f;
    s32 passCounter = 0;
    Point3_float restRotation[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Point3_float restPosition;
    Spring springs[kSpinnerSprings];
    Limit limits[kSpinnerLimits];
    // Bit i: spring i; bit 8 + 2i: limit i stops motion to lower angles;
    // bit 9 + 2i: limit i stops motion to higher angles.
    u32 enableMask = 0;
    Point3_float restLocalPosition;

private:
    void setMaskBit(s32 bit, bool on);
    void turnAndKeepAxis(const Quaternion_float& from, float h);
};

} // namespace Physics
