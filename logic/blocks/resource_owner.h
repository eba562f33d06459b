// Resource owners: the game modes of a table. An owner takes the resources
// of its interfaces when it starts; a higher-priority owner that claims a
// shared resource exclusively pauses the lower ones, which continue (or make
// their delayed start) once nothing blocks them. The engine keeps its owners
// in a table indexed by priority.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/providers/object_provider.h"

struct GLResourcePair {
    GLResource* resource;
    GLResourceInterfaceBase* iface;
};

// Priorities above this are refused when the description sets them: the
// owner table is indexed by priority.
constexpr Qd::s64 GLMaxOwnerPriority = 65535;

class GLResourceOwnerBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    Qd::s64 priority = 0;
    GLArray<GLResourcePair> interfaceList;

    virtual void addLowerOwner(GLResourceOwnerBase*) {}
    virtual bool isRunning() const { return true; }
    virtual bool canStart() const { return false; }
    virtual bool isActivated() const { return false; }
    virtual bool isPaused() const { return false; }
    virtual Qd::s32 addHigherOwner(GLResourceOwnerBase*) { return -1; }
    virtual void insertLowerOwner(GLResourceOwnerBase*) {}
    virtual void pause(bool) {}
    virtual void resumeIfFree() {}
    virtual void resume() {}
    virtual bool isPausedWhileActivated() const { return false; }

    // The priority setter: a value above GLMaxOwnerPriority is refused and
    // logged (the priority keeps its value).
    void setPriority(const Qd::s64* v);
};

class FakeResourceOwner : public GLResourceOwnerBase {
public:
    static const GLTypeDescriptor* getType();
};

class GLResourceOwner : public GLResourceOwnerBase {
public:
    static const GLTypeDescriptor* getType();
    // Distinct interfaces met without a search of the owner's list.
    static constexpr Qd::s32 DistinctTableSize = 1024;

    Qd::u8 Paused = 0;
    Qd::u8 Activated = 0;
    Qd::u8 StartSignalEmited = 0;
    Qd::u8 Allocated = 0;
    float godModeSaveChance = 99.5f;
    GLArray<GLResourceOwnerBase*> higherOwners;
    GLArray<GLResourceOwnerBase*> lowerOwners;
    int deactivationGuard = 0;

    ~GLResourceOwner() override;

    void addLowerOwner(GLResourceOwnerBase* o) override;
    bool isRunning() const override { return Activated && !Paused; }
    bool canStart() const override;
    bool isActivated() const override { return Activated != 0; }
    bool isPaused() const override { return Paused != 0; }
    Qd::s32 addHigherOwner(GLResourceOwnerBase* o) override;
    void insertLowerOwner(GLResourceOwnerBase* o) override;
    void pause(bool releaseResources) override;
    void resumeIfFree() override;
    void resume() override;
    bool isPausedWhileActivated() const override { return Paused && Activated; }

    void onStart() override;
    void reset() override;

    void activate();
    void deactivate();
    void allocate();
    void releaseResources();
    void applyAutoOn() { applyAuto("AutoOn", "setOn"); }
    void applyAutoOff() { applyAuto("AutoOff", "setOff"); }
    void pauseInterfaces(bool releaseResources);
    void resumeInterfaces();
    void buildRelations();

    static Qd::s32 sigStarted, sigDelayedStart, sigBeforeStopped, sigStoped, sigBeforePause, sigPaused,
        sigContinued;

private:
    void applyAuto(const char* flagName, const char* functionName);
    // Calls f once per distinct interface of the list, in order of first
    // appearance, without allocating.
    template <class F>
    void forEachDistinctInterface(F f);
};

GL_OBJECT_PVP(GLObjectPVPGLResourceOwnerBase, GLResourceOwnerBase, "ResourceOwnerBase");
