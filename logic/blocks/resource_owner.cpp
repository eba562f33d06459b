/*
 * Arbitrates by priority between owners that share resources. onStart enters an owner in the
 * engine's table and links it to the lower-priority owners found on the resources it claims
 * exclusively. Starting pauses those lower owners and then acquires; stopping, or a pause that
 * releases, gives the resources back and lets lower owners resume when no higher one runs. Signals
 * and hooks run in the middle of these steps and may change the same flags, which is why Activated
 * is tested again after some of them.
 */
#include "logic/blocks/resource_owner.h"

#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/providers/scalar_providers.h"

// ---- GLResourceOwnerBase

void GLResourceOwnerBase::setPriority(const Qd::s64* v) {
    // Only the upper bound is checked: 65535 is taken, 65536 is refused and a negative value
    // passes.
    if (*v > GLMaxOwnerPriority) {
        glLog("%.*s: priority %lld refused (above %lld)", name.length, name.text, static_cast<long long>(*v),
              static_cast<long long>(GLMaxOwnerPriority));
        return;
    }
    priority = *v;
}

const GLTypeDescriptor* GLResourceOwnerBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP priorityP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ResourceOwnerBase").factory(&glFactory<GLResourceOwnerBase>).abstract(false).versions(0,
                                                                                                     GLAllVersions);
        priorityP.setDefault(0);
        b.property("priority", &priorityP, &glCall<&GLResourceOwnerBase::setPriority>,
                   &glGetField<&GLResourceOwnerBase::priority>, 0);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* FakeResourceOwner::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceOwnerBase::getType());
        b.name("FakeResourceOwner").factory(&glFactory<FakeResourceOwner>).abstract(false).versions(0,
                                                                                                   GLAllVersions);
        b.publish();
    }
    return &record;
}

// ---- GLResourceOwner

Qd::s32 GLResourceOwner::sigStarted = -1, GLResourceOwner::sigDelayedStart = -1,
        GLResourceOwner::sigBeforeStopped = -1, GLResourceOwner::sigStoped = -1, GLResourceOwner::sigBeforePause = -1,
        GLResourceOwner::sigPaused = -1, GLResourceOwner::sigContinued = -1;

GLResourceOwner::~GLResourceOwner() {
    if (engine && priority >= 0 && priority < engine->resourceOwners.count())
        engine->resourceOwners[static_cast<Qd::s32>(priority)] = nullptr;
}

// The link is kept on both sides: this owner pauses and resumes through lowerOwners, while the
// lower one consults higherOwners in canStart.
void GLResourceOwner::addLowerOwner(GLResourceOwnerBase* o) {
    insertLowerOwner(o);
    o->addHigherOwner(this);
}

// A higher owner that is paused or still waiting for its delayed start does not block, since
// isRunning is false for both. With no higher owners the answer is true.
bool GLResourceOwner::canStart() const {
    for (GLResourceOwnerBase* h : higherOwners)
        if (h->isRunning())
            return false;
    return true;
}

Qd::s32 GLResourceOwner::addHigherOwner(GLResourceOwnerBase* o) {
    for (Qd::s32 i = 0; i < higherOwners.count(); ++i)
        if (higherOwners[i] == o)
            return i;
    higherOwners.append(o);
    return higherOwners.count() - 1;
}

void GLResourceOwner::insertLowerOwner(GLResourceOwnerBase* o) {
    Qd::s32 i = 0;
    // The list runs from high to low priority, the order in which owners are paused and resumed.
    // With 9 and 5 present, a 7 goes in at index 1.
    while (i < lowerOwners.count() && lowerOwners[i]->priority > o->priority)
        ++i;
    if (i < lowerOwners.count() && lowerOwners[i] == o)
        return;
    lowerOwners.insertAt(i, o);
}

void GLResourceOwner::onStart() {
    // Negative priorities arbitrate but have no table entry; priorities above
    // the bound never got past the setter.
    if (priority >= 0 && priority <= GLMaxOwnerPriority) {
        GLArray<GLTarget*>& table = engine->resourceOwners;
        // The table is filled with nulls up to the index: priority 3 on an empty table makes four
        // entries, the last being this owner.
        while (table.count() <= priority)
            table.append(nullptr);
        table[static_cast<Qd::s32>(priority)] = this;
    }
    buildRelations();
}

// Relies on attachResources having filled the resource lists already. Only this owner's interface
// has to be exclusive; the other side is not asked. Owners of equal priority get no link, and
// neither pauses the other.
void GLResourceOwner::buildRelations() {
    for (Qd::s32 k = 0; k < interfaceList.count(); ++k) {
        GLResourcePair pair = interfaceList[k];
        if (!pair.resource || !pair.iface->isExclusive())
            continue;
        for (Qd::s32 j = 0; j < pair.resource->interfaces.count(); ++j) {
            GLResourceOwnerBase* o = pair.resource->interfaces[j]->getOwner();
            if (o && o != this && o->priority < priority)
                addLowerOwner(o);
        }
    }
}

// Only the flags are cleared: no signal is sent, nothing is released, and the links between owners
// stay.
void GLResourceOwner::reset() { Paused = Activated = StartSignalEmited = Allocated = 0; }

void GLResourceOwner::activate() {
    if (Activated)
        return;
    // Set before allocate, because pausing one lower owner may try to resume another below it,
    // whose canStart must already see this owner running.
    Activated = 1;
    StartSignalEmited = 0;
    if (canStart()) {
        allocate();
        // A handler of a lower owner's pause may have stopped this one.
        if (!Activated)
            return;
        glSignalVoid(this, sigStarted);
        StartSignalEmited = 1;
        applyAutoOn();
        return;
    }
    // Allocated at 0 together with Paused marks a delayed start; resume reads it to tell this case
    // from an ordinary pause.
    Allocated = 0;
    Paused = 1;
    glSignalVoid(this, sigDelayedStart);
}

void GLResourceOwner::allocate() {
    Allocated = 1;
    for (Qd::s32 i = 0; i < lowerOwners.count(); ++i) {
        lowerOwners[i]->pause(true);
        if (!Activated) {
            // A pause handler stopped this owner before the lower one was
            // paused, so its release found nothing to give back: the lower
            // owners paused here continue when nothing else blocks them.
            for (Qd::s32 k = 0; k <= i && k < lowerOwners.count(); ++k)
                lowerOwners[k]->resumeIfFree();
            return;
        }
    }
    // Acquiring comes after the pauses, when the lower owners have already released what they
    // shared. It goes by pair: an interface with two resources is called twice.
    for (Qd::s32 i = 0; i < interfaceList.count(); ++i) {
        GLResourcePair pair = interfaceList[i];
        pair.iface->acquire(pair.resource);
    }
}

void GLResourceOwner::deactivate() {
    // A handler of the signals below that stops the owner again returns here instead of running
    // the sequence a second time inside itself.
    if (deactivationGuard)
        return;
    GLRecursionGuard guard(deactivationGuard);
    if (!Activated)
        return;
    glSignalVoid(this, sigBeforeStopped);
    // Cleared before the release: the lower owners ask canStart there, and would stay paused if
    // this owner still counted as running.
    Activated = 0;
    applyAutoOff();
    releaseResources();
    glSignalVoid(this, sigStoped);
}

void GLResourceOwner::releaseResources() {
    for (Qd::s32 i = 0; i < interfaceList.count(); ++i) {
        GLResourcePair pair = interfaceList[i];
        pair.iface->release(pair.resource);
        pair.iface->disableProcess();
    }
    // Highest priority first. When 9 stops above 7 and 5, an active 7 resumes and runs again, and
    // a 5 that is linked below it then stays paused.
    for (Qd::s32 i = 0; i < lowerOwners.count(); ++i)
        lowerOwners[i]->resumeIfFree();
}

// An inactive owner only records Paused and sends no signal. With releaseThem false the interfaces
// get their pause hook, but the resources stay held and the lower owners are not resumed.
void GLResourceOwner::pause(bool releaseThem) {
    if (Paused)
        return;
    if (Activated)
        glSignalVoid(this, sigBeforePause);
    Paused = 1;
    if (!Activated)
        return;
    // The hooks come before releaseResources, which switches processing off, and can therefore
    // still read the state to restore later.
    pauseInterfaces(releaseThem);
    if (releaseThem)
        releaseResources();
    glSignalVoid(this, sigPaused);
}

void GLResourceOwner::resumeIfFree() {
    if (canStart())
        resume();
}

void GLResourceOwner::resume() {
    if (!Paused)
        return;
    Paused = 0;
    if (!Activated)
        return;
    // The resources were held before the pause and are taken again, pausing the lower owners anew.
    // "started" is sent only if this activation has not sent it yet.
    if (Allocated) {
        allocate();
        if (!Activated)
            return;
        if (!StartSignalEmited) {
            glSignalVoid(this, sigStarted);
            StartSignalEmited = 1;
            applyAutoOn();
        }
        resumeInterfaces();
        glSignalVoid(this, sigContinued);
        return;
    }
    // A delayed start is run from the beginning. activate returns at once while Activated is set,
    // hence the reset; it may also end in another delay if a higher owner runs.
    Activated = 0;
    activate();
}

// An interface naming two resources has two pairs in the list but must get its hook once. The
// table on the stack covers the first 1024 distinct interfaces; later ones are compared with all
// earlier pairs, which is slower but still needs no allocation.
template <class F>
void GLResourceOwner::forEachDistinctInterface(F f) {
    GLResourceInterfaceBase* seen[DistinctTableSize];
    Qd::s32 seenCount = 0;
    for (Qd::s32 i = 0; i < interfaceList.count(); ++i) {
        GLResourceInterfaceBase* iface = interfaceList[i].iface;
        bool met = false;
        for (Qd::s32 k = 0; k < seenCount && !met; ++k)
            met = seen[k] == iface;
        if (!met && seenCount == DistinctTableSize) {
            // Past the table: the list before this entry is searched instead.
            for (Qd::s32 k = 0; k < i && !met; ++k)
                met = interfaceList[k].iface == iface;
        }
        if (met)
            continue;
        if (seenCount < DistinctTableSize)
            seen[seenCount++] = iface;
        f(iface);
    }
}

void GLResourceOwner::pauseInterfaces(bool releaseThem) {
    forEachDistinctInterface([releaseThem](GLResourceInterfaceBase* i) { i->onOwnerPause(releaseThem); });
}

void GLResourceOwner::resumeInterfaces() {
    forEachDistinctInterface([](GLResourceInterfaceBase* i) { i->onOwnerResume(); });
}

void GLResourceOwner::applyAuto(const char* flagName, const char* functionName) {
    const GLStr flag = GLStr::fromText(flagName);
    const GLStr function = GLStr::fromText(functionName);
    for (Qd::s32 i = 0; i < interfaceList.count(); ++i) {
        GLTarget* t = interfaceList[i].iface->getTarget();
        if (!t)
            continue;
        Qd::s32 p = t->findProperty(flag);
        if (p < 0)
            continue;
        const auto* on = static_cast<const Qd::u8*>(t->getPropertyValue(p));
        if (!on || !*on)
            continue;
        // A type with the flag but without the function is passed over.
        Qd::s32 f = t->findFunction(function);
        if (f < 0)
            continue;
        // invoke takes a pointer to the argument; eight zero bytes give a function that reads one
        // a zero instead of a null pointer.
        static const Qd::u64 zero = 0;
        t->getBoundFunction(f).call.invoke(&zero);
    }
}

const GLTypeDescriptor* GLResourceOwner::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP pausedP, activatedP, emittedP, allocatedP;
    static GLFloatPVP chanceP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceOwnerBase::getType());
        b.name("ResourceOwner").factory(&glFactory<GLResourceOwner>).abstract(false).versions(0, GLAllVersions);
        chanceP.setDefault(99.5f);
        b.property("Paused", &pausedP, &glSetField<&GLResourceOwner::Paused>, &glGetField<&GLResourceOwner::Paused>,
                   GLFlagsSaved);
        b.property("Activated", &activatedP, &glSetField<&GLResourceOwner::Activated>,
                   &glGetField<&GLResourceOwner::Activated>, GLFlagsSaved);
        b.property("StartSignalEmited", &emittedP, &glSetField<&GLResourceOwner::StartSignalEmited>,
                   &glGetField<&GLResourceOwner::StartSignalEmited>, GLFlagsSaved);
        b.property("Allocated", &allocatedP, &glSetField<&GLResourceOwner::Allocated>,
                   &glGetField<&GLResourceOwner::Allocated>, GLFlagsSaved);
        b.property("godModeSaveChance", &chanceP, &glSetField<&GLResourceOwner::godModeSaveChance>,
                   &glGetField<&GLResourceOwner::godModeSaveChance>, GLFlagsSaved);
        b.function("activate", "void", &glCall<&GLResourceOwner::activate>);
        b.function("deactivate", "void", &glCall<&GLResourceOwner::deactivate>);
        // The signal indices are -1 until this build assigns them. "Paused" names both a signal
        // and a property, which are registered separately.
        sigStarted = b.signal("started", "void");
        sigDelayedStart = b.signal("delayedStart", "void");
        sigBeforeStopped = b.signal("beforeStopped", "void");
        sigStoped = b.signal("stoped", "void");
        sigBeforePause = b.signal("beforePause", "void");
        sigPaused = b.signal("Paused", "void");
        sigContinued = b.signal("continued", "void");
        b.publish();
    }
    return &record;
}
