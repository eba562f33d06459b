// Bumpers: a kicking body, its hit signal, clip and rumble, the values it
// started with, and the bumper interface that lends its own kick values to
// the bumper while its game mode runs.
#pragma once
#include "table/elements/slingshot.h"

namespace Physics {
class Bumper;
}

class GLBumper : public GLProcessableTarget<4>, public GLResource, public Tiltable {
public:
    static const GLTypeDescriptor* getType();
    static constexpr float DeadThreshold = 99999.0f;

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    GLArray<SBInterfaceBase*> Callbacks;
    float origVelocity = 0.0f;
    float origStrength = 0.0f;
    float origRandomness = 0.0f;
    bool tiltAutoDisable = true;
    GLStr geometry;
    float velocity = 0.01f;
    float strength = 0.3f;
    float randomness = 6.0f;
    GLStr Animation;
    GLStr Clipname;
    GLArray<SBInterfaceBase*> scratch;
    Physics::Bumper* body = nullptr;
    GLElementAnimation* animationPlayer = nullptr;
    Qd::s32 clip = -1;
    // Interfaces get hits only while powered; an untilted bumper is.
    bool powered = true;

    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    GLTarget* getTarget() override { return this; }

    void bindResources() override;
    void onCreate() override;
    void attach() override;
    void detach() override;
    void onStart() override { registerAfterRestore(this); }
    void reset() override;
    void process(float dt) override;
    void onTiltReset() override;
    void onTilt() override;
    // Powered (bit 0) and the body's thresholds (dead while tilted).
    TiltState tiltState() const override;
    void restoreTiltState(const TiltState& s) override;
    bool afterSnapshotRead() override;

    // Value and body together (velocity is both thresholds).
    void applyVelocity(float v);
    void applyStrength(float v);
    void applyRandomness(float v);
    // The values it was created with, back into the bumper and its body.
    void restore();

    void setVelocityProperty(const float* v) { applyVelocity(*v); }
    void setStrengthProperty(const float* v) { applyStrength(*v); }
    void setRandomnessProperty(const float* v) { applyRandomness(*v); }
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }

    static Qd::s32 sigHit;
};

GL_OBJECT_PVP(GLObjectPVPGLBumper, GLBumper, "Bumper");

class BumperInterface : public SBInterfaceBase {
public:
    static const GLTypeDescriptor* getType();

    float velocity = 0.0f;
    float strength = 0.0f;
    float randomness = 0.0f;
    bool Locked = false;
    GLBumper* Resource = nullptr;
    float startVelocity = 0.0f;
    float startStrength = 0.0f;
    float startRandomness = 0.0f;

    void onCreate() override;
    void reset() override;
    void onHit() override;
    void onContact(const Physics::Contact& contact) override;
    void enableProcess() override;
    void disableProcess() override;
    void release(GLResource* resource) override;
    void beforeSnapshotRead() override { restoring = true; }
    bool afterSnapshotRead() override;

    void setVelocity(const float* v);
    void setStrength(const float* v);
    void setRandomness(const float* v);

    static Qd::s32 sigContact;

private:
    // Set while a logic state is read back: switching processing then only
    // re-lists the interface, since the bumper's list and values are restored
    // data of their own.
    bool restoring = false;

    // The interface's three values into the bumper and its body.
    void lend();
    void leave();
};
