// Vari-targets: a target the ball pushes back along its axis against a
// spring, held for a lock time after each push. "VariTarget" owns the body;
// "VariTargetInterface" is a game mode's access to one target: it watches
// the body once per frame and reports hits, depth and lock changes.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/providers/object_provider.h"

namespace Physics {
class VariTarget;
}

class GLVariTarget : public GLResourceTarget {
public:
    static const GLTypeDescriptor* getType();

    GLStr geometry;
    float strength = 200.0f;
    float massInverse = 2.0f;
    float maxDistance = 1.0f;
    float friction0 = 0.0f;
    float friction1 = 0.0f;
    float friction2 = 0.0f;
    float velocity = 0.1f;
    float lockTime = 1.0f;
    // Owned from attach to detach; null when the node was missing.
    Physics::VariTarget* body = nullptr;

    ~GLVariTarget() override;
    void attach() override;
    void detach() override;
    void reset() override;
};

GL_OBJECT_PVP(GLObjectPVPGLVariTarget, GLVariTarget, "VariTarget");

class VariTargetInterface : public GLResourceInterface {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 LastProcessEnabled = 0;
    Qd::u8 Locked = 0;
    Qd::u8 Hitted = 0;
    GLVariTarget* Resource = nullptr;

    void reset() override;
    virtual void set(bool on);
    void enableProcess() override;
    void disableProcess() override;
    void process(float dt) override;
    void release(GLResource*) override { disableProcess(); }
    void onOwnerPause(bool) override;
    void onOwnerResume() override { set(LastProcessEnabled != 0); }
    void readSnapshot(DataBufferStream& stream, Qd::u32 version) override;
    bool afterSnapshotRead() override;

    void unlock();
    void setStrength(const float* value);
    void setLockTime(const float* value);

    static Qd::s32 sigPosUpTo0, sigPeek, sigTargetLocked, sigTargetUnlocked, sigHit;

private:
    // Hitted as read: rejoining the process list after a read clears it.
    Qd::u8 readHitted = 0;
    bool ownerRuns();
    Physics::VariTarget* targetBody() const { return Resource ? Resource->body : nullptr; }
    void fnSetOn() { set(true); }
    void fnSetOff() { set(false); }
    void fnSet(const bool* on) { set(*on); }
};
