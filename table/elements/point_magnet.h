// Point magnets: a pull towards a model node on the selected balls, switched
// and tuned through the magnet's resource interface by a game mode.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/blocks/state_holder.h"
#include "logic/providers/object_provider.h"
#include "logic/table/tiltable.h"

namespace Physics {
struct PointMagnet;
}

class GLPointMagnet : public StateHolder, public GLResource, public Tiltable {
public:
    static const GLTypeDescriptor* getType();

    Qd::s64 BallAttractBitsSave = 0;
    bool tiltAutoDisable = true;
    bool tiltAutoEnable = false;
    GLStr geometry;
    // Listed in the world and owned by the play table; null without one.
    Physics::PointMagnet* record = nullptr;
    // The strength it has now; 0 is off.
    float strength = 0.0f;

    GLTarget* getTarget() override { return this; }
    void attach() override;
    void detach() override;
    bool afterSnapshotRead() override;
    void reset() override { setStrength(0.0f); }
    Qd::s32 getStateInt() const override { return strength > 0.0f ? 1 : 0; }
    double getStateFloat() const override { return strength > 0.0f ? 1.0 : 0.0; }
    void onTilt() override;
    void onTiltReset() override;
    // The strength (the record's own is part of the world's state).
    TiltState tiltState() const override { return {0, strength}; }
    void restoreTiltState(const TiltState& s) override { strength = s.level; }

    // Magnet and record together.
    void setStrength(float s);
    void setMask(Qd::u32 mask);
};

GL_OBJECT_PVP(GLObjectPVPGLPointMagnet, GLPointMagnet, "PointMagnet");

class PointMagnetInterface : public GLResourceInterface {
public:
    static const GLTypeDescriptor* getType();

    bool State = false;
    Qd::s64 ballAttractBits = 255;
    GLPointMagnet* Resource = nullptr;
    float strength = 1.0f;
    float startStrength = 1.0f;
    Qd::s64 startBits = 255;

    void onStart() override;
    void reset() override;
    void release(GLResource*) override;
    bool isExclusive() override { return true; }
    void onOwnerPause(bool) override { switchOff(); }
    void onOwnerResume() override;

    void on();
    void off();
    void fnSetStrength(const float* v);
    void setBallAttractBits(const Qd::s64* v);
    void setAttractOnBall(const Qd::s64* ball);
    void unsetAttractOnBall(const Qd::s64* ball);

private:
    // Strength and mask into the magnet while the owner runs.
    void apply();
    void switchOff();
};
