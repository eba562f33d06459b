// Spinners: the "Spinner" logic type owns the flap's physics body and hands
// it its parameters; the spinner interfaces are a game mode's view of it.
// "SpinnerInterface" reports whole turns; "SpinnerInterfaceNG" follows the
// flap's angle, reports starts, turns and stops, repeats the flap's ball
// contacts and switches the body's springs and limits.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/core/data_buffer.h"
#include "physics/spinner.h"
#include "table/sensors/sensor_side.h"

// The body starts out null and belongs to this type; the interfaces below borrow it through
// Resource and keep no pointer of their own.
class GLSpinner : public GLResourceTarget {
public:
    static const GLTypeDescriptor* getType();
    // SpinnerInterfaceNG repeats this count for its switch arrays, so both constants must change
    // together or a switch number would run past one set of arrays.
    static constexpr Qd::s32 Members = 8;

    GLStr geometry;
    float mass = 10.0f;
    float friction0 = 1.5f;
    float friction1 = 0.0f;
    float friction2 = 0.015f;
    float MomentOfInertiaInverse = 20000.0f;
    float CenterOfMass = 0.005f;
    float contactRegistrationVelocity = 0.02f;
    float SpringAngle[Members] = {};
    float SpringStrength[Members] = {};
    float LimitAngle[Members] = {};
    float LimitBounce[Members] = {};
    Physics::Spinner* body = nullptr;

    ~GLSpinner() override;
    void attach() override;
    void detach() override;
    void reset() override;

    void setFriction0(const float* v);
    void setFriction1(const float* v);
    void setFriction2(const float* v);
};

// Shared by both interfaces: the spinner body behind Resource, or null.
class GLSpinnerInterfaceBase : public GLResourceInterfaceRo {
public:
    GLSpinner* Resource = nullptr;
    // The on/off state to return to: SpinnerInterfaceNG hands it to set() when its owner resumes
    // and answers with it after a snapshot read.
    bool LastProcessEnabled = false;
    // Looks the body up afresh on each call, so a change in Resource shows at once. Null stands
    // for both no Resource and a Resource without a body, and callers must test for it.
    Physics::Spinner* body() const { return Resource ? Resource->body : nullptr; }
};

class SpinnerInterface : public GLSpinnerInterfaceBase {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 Last = 0;

    void process(float dt) override;
    void reset() override;
    void onOwnerPause(bool releaseResources) override;
    void onOwnerResume() override;

    void set(bool on);
    void getRotation();
    static Qd::s32 sigRotate, sigRotationPosition;

private:
    void fnSet(const bool* b) { set(*b); }
    void setOn() { set(true); }
    void setOff() { set(false); }
};

class SpinnerInterfaceNG : public GLSpinnerInterfaceBase {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 Members = 8;
    static constexpr Qd::u32 StartStateBytes = 128;

    float LastRot = 0.0f;
    float LastDelta = 0.0f;
    float MaxDelta = 0.0f;
    float SummaRotation = 0.0f;
    bool autoAngleReport = false;
    float deltaLimit = 0.01f;
    // By default a tenth of deltaLimit, which leaves a band from 0.001 to 0.01 between the two
    // limits.
    float stopDeltaLimit = 0.001f;
    // The wanted switch states, kept here apart from the body. All start off, and the index is the
    // member number that the enable and disable functions receive.
    bool SpringEnable[Members] = {};
    bool LimitEnable0[Members] = {};
    bool LimitEnable1[Members] = {};
    DataBufferRef startState;
    Qd::u8 rangeLogged = 0;

    void process(float dt) override;
    void onStart() override;
    void reset() override;
    bool afterSnapshotRead() override { return LastProcessEnabled; }
    void lateAfterSnapshotRead() override;
    void onOwnerPause(bool releaseResources) override;
    // Resuming goes through set() with the remembered state, so an interface whose remembered
    // state is off is not switched on by a pause and resume.
    void onOwnerResume() override { set(LastProcessEnabled); }
    virtual void restoreStartState();

    void set(bool on);
    void getAngle();
    // The number 0, 1 or 2 names the same group as the array beside it: springs, first limits,
    // second limits. The pair must agree, or one switch would be recorded and another one moved on
    // the body.
    void enableSpring(const Qd::s64* n) { switchMember(SpringEnable, 0, *n, true); }
    void disableSpring(const Qd::s64* n) { switchMember(SpringEnable, 0, *n, false); }
    void enableLimit0(const Qd::s64* n) { switchMember(LimitEnable0, 1, *n, true); }
    void disableLimit0(const Qd::s64* n) { switchMember(LimitEnable0, 1, *n, false); }
    void enableLimit1(const Qd::s64* n) { switchMember(LimitEnable1, 2, *n, true); }
    void disableLimit1(const Qd::s64* n) { switchMember(LimitEnable1, 2, *n, false); }

    static Qd::s32 sigAngle, sigRotationStopped, sigRotationStoppedWithSpeed, sigRotationStartForward,
        sigRotationStartBackward, sigTurnAround, sigContact;

private:
    void switchMember(bool* flags, int kind, Qd::s64 n, bool on);
    // Being static, it cannot see the flag arrays; kind, n and on must tell it everything.
    static void applyMember(Physics::Spinner& b, int kind, Qd::s32 n, bool on);
    void applySwitches(Qd::s32 count);
    float logicTimeScale();
    GLSensorSideCache side_;
    void fnSet(const bool* b) { set(*b); }
    void setOn() { set(true); }
    void setOff() { set(false); }
};
