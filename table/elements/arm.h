// The flipper: the logic side of one flipper arm body. Power commands from
// the table logic reach the body only while the flipper is enabled; a tilt
// disables it and drops (or raises) the arm.
#pragma once
#include "logic/core/target.h"
#include "logic/providers/object_provider.h"
#include "logic/table/tiltable.h"
#include "table/sensors/sensor_side.h"

namespace Physics {
class Arm;
}

class GLArm : public GLTarget, public Tiltable, public GLStickCheckBody {
public:
    static const GLTypeDescriptor* getType();

    bool Enabled = false;
    GLStr geometry;
    float angle = 0.9599311f;
    float velocityMax = 120.0f;
    float accelerationUp = 9000.0f;
    float accelerationUpRandomness = 0.1f;
    float accelerationUpDelta = 6000.0f;
    float accelerationDown = 150.0f;
    float MomentOfInertiaInverse = 6000.0f;
    float MomentOfInertiaInverseRandomness = 0.0f;
    bool moveUpOnTilt = false;
    Physics::Arm* body = nullptr;
    // Last level given to setPowerLevel; not saved.
    float powerLevel = 0.0f;

    ~GLArm() override;
    void attach() override;
    void detach() override;
    void onStart() override { Enabled = true; }
    void reset() override { onTiltReset(); }
    void onTiltReset() override;
    void onTilt() override;
    // The power level.
    TiltState tiltState() const override { return {0, powerLevel}; }
    void restoreTiltState(const TiltState& s) override { powerLevel = s.level; }
    // A ball resting on a flipper is never stuck.
    const Physics::RigidBodyBase* stickCheckBody() const override;

    // Whether the body is now powered (a level above 0.5). Without a body
    // only the level is kept.
    virtual bool setPowerLevel(float level);

    void powerOn();
    void powerOff();
    void setPower(const bool* on);
    void forceSetPower(const bool* on);

    static Qd::s32 sigPowerOn, sigPowerOff;
};

GL_OBJECT_PVP(GLObjectPVPGLArm, GLArm, "Arm");
