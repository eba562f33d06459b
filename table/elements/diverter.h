// Diverters: a hinged flap the ball swings aside, either of whose two swing
// directions the logic can block. "Diverter" owns the body; a
// "DiverterInterface" is one game mode's access to it: it sets the sides
// and reports the flap's ball contacts. Whenever a side is written, the
// interface's Blocked flag, the diverter's State flag and the body's block
// flag take the same value in the same call.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/providers/object_provider.h"

namespace Physics {
class Diverter;
}

class GLDiverter : public GLResourceTarget {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 State0 = 0;
    Qd::u8 State1 = 0;
    GLStr geometry;
    float mass = 10.0f;
    float friction0 = 0.0f;
    float friction1 = 3.0f;
    float friction2 = 0.1f;
    float MomentOfInertiaInverse = 200000.0f;
    float CenterOfMass = 0.005f;
    float ContactRegistrationVelocity = 0.0f;
    // Owned from attach to detach; null when the node was missing.
    Physics::Diverter* body = nullptr;

    ~GLDiverter() override;
    void attach() override;
    void detach() override;
    bool afterSnapshotRead() override;

    // Side s (0 or 1) blocked or open: State and the body's flag.
    void setSide(Qd::s32 side, bool blocked);
};

GL_OBJECT_PVP(GLObjectPVPGLDiverter, GLDiverter, "Diverter");

class DiverterInterface : public GLResourceInterface {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 Blocked0 = 0;
    Qd::u8 Blocked1 = 0;
    GLDiverter* Resource = nullptr;

    void reset() override;
    void process(float dt) override;
    void onOwnerResume() override;
    // The four side functions: ignored while the owner does not run.
    void setSide(Qd::s32 side, bool blocked);

    static Qd::s32 sigContact;

private:
    void side0Open() { setSide(0, false); }
    void side0Block() { setSide(0, true); }
    void side1Open() { setSide(1, false); }
    void side1Block() { setSide(1, true); }
    void fnSetOn() { enableProcess(); }
    void fnSetOff() { disableProcess(); }
};
