// Mechanism controllers: the table logic's handle on one mechanism. Table
// data sends state numbers; the controller moves the mechanism there, holds
// one further target while it moves, keeps a short stack of states to come
// back to and announces each arrival. Its commands act only while its owner
// runs; a pause remembers where the mechanism was headed.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/table/table_parts.h"

class ArrayBase;
class MechanicsBase;
class MechanicsBaseBase;

class MechanicsControllerBase : public GLResourceInterface, public GLAnimFinishedTarget {
public:
    static const GLTypeDescriptor* getType();
    bool wantsNotification() override { return false; }
    void notifyFinished(Qd::s32) override {}
};

class MechanicsController : public MechanicsControllerBase {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 StackLimit = 10;
    static constexpr Qd::s32 NumberedStates = 150;
    static constexpr Qd::s32 ListenerKind = 50;

    GLArray<Qd::s32> Stack;
    Qd::s64 Next = 0;
    Qd::s64 Paused_State = 0;
    Qd::s64 pausedState = 0;
    float speed = 1.0f;
    bool pauseAutoCountinue = true;
    bool allocateTimeAnimDetection = true;
    MechanicsBaseBase* Resource = nullptr;
    ArrayBase* customBlend = nullptr;
    float startSpeed = 1.0f;
    Qd::u8 rangeLogged = 0;

    // ---- GLTarget.
    void onStart() override;
    bool afterSnapshotRead() override;
    void lateAfterSnapshotRead() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override;
    void readSnapshot(DataBufferStream& stream, Qd::u32 version) override;

    // ---- Owner hooks and arrivals.
    void acquire(GLResource* resource) override;
    void onOwnerPause(bool releaseResources) override;
    void onOwnerResume() override;
    bool wantsNotification() override { return active != 0; }
    void notifyFinished(Qd::s32) override { arrived(); }

    // ---- Commands.
    void enterState(Qd::s64 s);
    void rewind(Qd::s64 s) { rewindWith(s, 0.0f); }
    void rewindWithBlend(Qd::s64 s);
    void gotoState(Qd::s64 s);
    void setSpeed(float v);
    void pushState();
    void popState();
    void reportState();
    void getClipTime();
    void getAnimationStatus();

    MechanicsBase* mechanism() const;
    bool isWaiting() const { return active != 0; }
    // The answers of the three reports, shared with the interface type.
    Qd::s64 reportedState() const;
    float clipTime() const;
    bool isPlaying() const;

    static Qd::s32 sigStateReached, sigStateReady, sigReportedState, sigClipTime, sigIsPlaying, sigIsStopped,
        sigStateReachedFirst;

private:
    void arrived();
    void rewindWith(Qd::s64 s, float blend);
    void startWaiting() { enableProcess(); }
    void stopWaiting() { GLProcessableBase::disableProcess(); }
    void fnEnterState(const Qd::s64* s) { enterState(*s); }
    void fnRewind(const Qd::s64* s) { rewind(*s); }
    void fnRewindWithBlend(const Qd::s64* s) { rewindWithBlend(*s); }
    void fnGotoState(const Qd::s64* s) { gotoState(*s); }
    void fnSetSpeed(const float* v) { setSpeed(*v); }
    void fnEnterNumbered(Qd::u16 n) { enterState(n); }
    void fnRewindNumbered(Qd::u16 n) { rewind(n); }
};

class MechanicsController8 : public MechanicsController {
public:
    static const GLTypeDescriptor* getType();
};

class MechanicsControllerInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    MechanicsControllerBase* controller = nullptr;

    static Qd::s32 sigReportedState, sigClipTime, sigIsPlaying, sigIsStopped;

private:
    MechanicsController* target() const;
    void fnEnterState(const Qd::s64* s);
    void fnRewind(const Qd::s64* s);
    void fnRewindWithBlend(const Qd::s64* s);
    void fnGotoState(const Qd::s64* s);
    void getAnimationStatus();
    void reportState();
    void getClipTime();
};
