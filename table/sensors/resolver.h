// Mechanism resolvers: plan how a mechanism gets from the state it is in
// to a goal. The possibilities say which clip leads from which state to
// which; the route table gives the cheapest first step. The resolver emits
// what the connected controller is to play and is told by "_stateReached"
// when the mechanism arrived, until the goal is reached.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/blocks/state_holder.h"

class GLResourceOwnerBase;
class MechanicsBaseBase;
class MechanicsBase;
class Solution;

class SemiAbstractResolver_ : public StateHolder, public GLResourceInterfaceBase, public GLResource {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 MaxPossibilities = 150;

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    GLResourceOwnerBase* Owner = nullptr;
    Qd::s32 Goal = 0;
    Qd::s32 Clip = 0;
    Qd::u8 AutoOn = 0;
    Qd::u8 AutoOff = 0;
    GLResourceOwnerBase* PauserOwner = nullptr;
    MechanicsBaseBase* mechanics = nullptr;
    Solution* specialSolution = nullptr;
    Qd::s64 startState[MaxPossibilities];
    Qd::s64 endState[MaxPossibilities];
    // Start state in the low 16 bits, end state in the high 16 bits, 0xffff
    // for a negative state.
    GLArray<Qd::s32> possibilityList;
    Qd::u8 rangeLogged = 0;

    SemiAbstractResolver_();

    // ---- GLTarget and StateHolder.
    void onCreate() override { attachResources(); }
    void onStart() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override;
    Qd::s32 getStateInt() const override { return getResolvedState(); }
    double getStateFloat() const override { return getResolvedState(); }

    // ---- Resource interface.
    GLEngine* getEngine() override { return engine; }
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    GLTarget* getTarget() override { return this; }
    bool isExclusive() override { return false; }
    void onOwnerResume() override { step(); }

    // ---- Operations.
    virtual void instant_playClip_withBlend(Qd::s64 n);
    virtual bool isMechanismMoving() const;
    virtual Qd::s32 getResolvedState() const;
    virtual Qd::s32 getMechanismState() const;
    virtual float getClipDuration(Qd::s32 n) const;

    void addPossibility(Qd::s64 s, Qd::s64 e);
    void prepareRoutes();
    void step();
    void enterState(Qd::s64 g);
    void stateReached();
    void playClip(Qd::s64 n);
    MechanicsBase* mechanism() const;

    // The start (0 .. 65535) and end (signed 16 bits) state of entry i, -1
    // for an entry the list does not have.
    Qd::s32 entryStart(Qd::s64 i) const;
    Qd::s32 entryEnd(Qd::s64 i) const;

    static Qd::s32 sigStateReady, sigStateReached, sigGoState, sigRewindState, sigRewindStateWithBlend,
        sigClipPlayed, sigNoWay;

private:
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
    void fnEnterState(const Qd::s64* g) { enterState(*g); }
    void fnPlayClip(const Qd::s64* n) { playClip(*n); }
    void fnInstant(const Qd::s64* n) { instant_playClip_withBlend(*n); }
};

class AbstractResolver_ : public SemiAbstractResolver_ {
public:
    static const GLTypeDescriptor* getType();
};
