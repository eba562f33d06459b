// Resources and resource interfaces. A resource is a part of the playfield
// that game modes compete for; a resource interface is the object through
// which one game mode (its owner) drives resources. The owner switches its
// interfaces on and off as it starts, pauses, continues and stops.
#pragma once
#include "logic/blocks/resource_id.h"
#include "logic/core/engine.h"

class GLResourceInterfaceBase;
class GLResourceOwnerBase;

class GLResource : public Interface<GLResource> {
public:
    // Kept with the resource; nothing here sets it.
    GLStr resourceName;
    // Every interface that names this resource, once per naming property.
    GLArray<GLResourceInterfaceBase*> interfaces;

    virtual GLTarget* getTarget() = 0;
};

// The processable part of an interface, on processing list 2. Its processing
// may be switched on only while its owner runs.
class GLResourceInterfaceBase : public GLProcessableBase {
public:
    GLResourceOwnerBase* owner = nullptr;

    Qd::s32 getListIndex() const override { return 2; }
    // On only while the owner runs; without an owner the interface may be
    // switched on, as under an owner that never arbitrates.
    void enableProcess() override;
    virtual GLTarget* getTarget() { return nullptr; }

    // Creation hook: the configured processing is kept for resets and state
    // restores, processing starts off, and the interface enters the list of
    // every resource its reference properties name and, as {resource,
    // interface}, its owner's list.
    void attachResources();
    // The owner: the last reference property naming a "ResourceOwnerBase";
    // found once, then kept.
    GLResourceOwnerBase* getOwner();
    // True without an owner or while the owner runs.
    bool ownerRuns();
    // Switches processing while the owner runs; under a paused owner only
    // the wish is kept, in `last`, for the owner's resume.
    template <class Flag> void switchUnderOwner(bool on, Flag& last) {
        if (!ownerRuns()) {
            last = on;
            return;
        }
        if (on)
            enableProcess();
        else
            disableProcess();
    }

    // Owner hooks, in the order the owner calls them.
    virtual void acquire(GLResource*) {}
    virtual void release(GLResource*) {}
    virtual bool isExclusive() { return true; }
    virtual void onOwnerPause(bool) {}
    virtual void onOwnerResume() {}
};

// A logic object that is nothing but a resource.
class GLResourceTarget : public GLTarget, public GLResource {
public:
    static const GLTypeDescriptor* getType();
    GLTarget* getTarget() override { return this; }
};

class GLResourceInterface : public GLTarget, public GLResourceInterfaceBase {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    GLResourceOwnerBase* Owner = nullptr;
    Qd::u8 AutoOn = 0;
    Qd::u8 AutoOff = 0;

    GLEngine* getEngine() override { return engine; }
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    GLTarget* getTarget() override { return this; }
    void onCreate() override { attachResources(); }
    void reset() override { refreshProcess(); }

    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
};

class GLResourceInterfaceRo : public GLResourceInterface {
public:
    static const GLTypeDescriptor* getType();
    Qd::u8 Exclusive = 0;
    bool isExclusive() override { return Exclusive != 0; }
};

// The object named by a reference property, as a logic object (null when
// unset or not a registered object of the engine).
GLTarget* glReferencedObject(GLTarget* object, Qd::s32 propertyIndex);
