/*
 * Connects a spring-loaded target in the physics world with the game modes that watch it.
 * GLVariTarget creates the body on attach, copies its settings into it and deletes it on detach.
 * VariTargetInterface reaches that body through its Resource pointer, polls it in process and
 * turns contacts, rest and depth into signals. A missing resource or body is tolerated everywhere,
 * and switching requests made while the owner is paused are remembered rather than carried out.
 */
#include "table/elements/vari_target.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "physics/vari_target.h"
#include "physics/world.h"
#include "table/elements/element_scene.h"

// ---- GLVariTarget

GLVariTarget::~GLVariTarget() { delete body; }

// The settings are copied into the body once, here. Changing a field of this object later has no
// effect on the live body until the next attach.
void GLVariTarget::attach() {
    auto* b = new Physics::VariTarget();
    if (!glAttachResponsiveBody(this, b, geometry, "the target"))
        return;
    // Stored only after the body was attached, so on failure the member is not set to the new
    // object and no settings are written.
    body = b;
    b->strength = strength;
    b->inverseMass = massInverse;
    b->maxDistance = maxDistance;
    b->friction[0] = friction0;
    b->friction[1] = friction1;
    b->friction[2] = friction2;
    b->registrationThreshold = velocity;
    b->lockTime = lockTime;
    // Comes last so that it sees the final strength, mass, distance, friction and lock values.
    b->initialise();
}

// The pointer must be cleared as well: interfaces look it up on each use through targetBody, and
// the destructor deletes it again, which is harmless for null.
void GLVariTarget::detach() {
    delete body;
    body = nullptr;
}

void GLVariTarget::reset() {
    if (body)
        body->unlock();
}

const GLTypeDescriptor* GLVariTarget::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable geometryP;
    static GLFloatPVP strengthP, massP, maxP, f0P, f1P, f2P, velocityP, lockP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceTarget::getType());
        b.name("VariTarget").factory(&glFactory<GLVariTarget>).abstract(false).versions(0, GLAllVersions);
        using T = GLVariTarget;
        b.property("geometry", &geometryP, &glSetField<&T::geometry>, &glGetField<&T::geometry>, GLFlagsSaved);
        // One row per float keeps name, provider, default and accessors together. The defaults
        // repeat the member initialisers in the header, such as 200 for strength and 0.1 for
        // velocity, so both must change together.
        const struct {
            const char* name;
            GLFloatPVP* provider;
            float value;
            GLMemberCall::Thunk set, get;
        } floats[] = {
            {"strength", &strengthP, 200.0f, &glSetField<&T::strength>, &glGetField<&T::strength>},
            {"massInverse", &massP, 2.0f, &glSetField<&T::massInverse>, &glGetField<&T::massInverse>},
            {"maxDistance", &maxP, 1.0f, &glSetField<&T::maxDistance>, &glGetField<&T::maxDistance>},
            {"friction0", &f0P, 0.0f, &glSetField<&T::friction0>, &glGetField<&T::friction0>},
            {"friction1", &f1P, 0.0f, &glSetField<&T::friction1>, &glGetField<&T::friction1>},
            {"friction2", &f2P, 0.0f, &glSetField<&T::friction2>, &glGetField<&T::friction2>},
            {"velocity", &velocityP, 0.1f, &glSetField<&T::velocity>, &glGetField<&T::velocity>},
            {"lockTime", &lockP, 1.0f, &glSetField<&T::lockTime>, &glGetField<&T::lockTime>},
        };
        for (const auto& f : floats) {
            f.provider->setDefault(f.value);
            b.property(f.name, f.provider, f.set, f.get, GLFlagsSaved);
        }
        b.publish();
    }
    return &record;
}

// ---- VariTargetInterface

Qd::s32 VariTargetInterface::sigPosUpTo0 = -1, VariTargetInterface::sigPeek = -1,
        VariTargetInterface::sigTargetLocked = -1, VariTargetInterface::sigTargetUnlocked = -1,
        VariTargetInterface::sigHit = -1;

// An interface without an owner counts as running, so it can be switched directly.
bool VariTargetInterface::ownerRuns() { return !Owner || Owner->isRunning(); }

// Locked is cleared silently: no targetUnlocked signal goes out on a reset. Hitted is cleared by
// disableProcess.
void VariTargetInterface::reset() {
    disableProcess();
    Locked = 0;
}

// While the owner is paused the request just overwrites LastProcessEnabled, and onOwnerResume
// later passes that value back in here. The last request made during a pause therefore wins.
void VariTargetInterface::set(bool on) {
    if (!ownerRuns()) {
        LastProcessEnabled = on ? 1 : 0;
        return;
    }
    if (on)
        enableProcess();
    else
        disableProcess();
}

// Forgets earlier hits, so the target can't be reported as locked because of a push that happened
// before the interface was switched on.
void VariTargetInterface::enableProcess() {
    Hitted = 0;
    GLResourceInterfaceBase::enableProcess();
}

void VariTargetInterface::disableProcess() {
    Hitted = 0;
    GLProcessableBase::disableProcess();
}

// The copy is taken after the base class has read the saved values, since enableProcess would wipe
// Hitted before the read is finished.
void VariTargetInterface::readSnapshot(DataBufferStream& stream, Qd::u32 version) {
    GLResourceInterface::readSnapshot(stream, version);
    readHitted = Hitted;
}

bool VariTargetInterface::afterSnapshotRead() {
    // A hit seen before the save still locks the target once it stops.
    Hitted = readHitted;
    return GLResourceInterface::afterSnapshotRead();
}

void VariTargetInterface::onOwnerPause(bool) {
    // Must be read before disableProcess, which ends processing; otherwise the resume would find
    // the interface switched off.
    LastProcessEnabled = active ? 1 : 0;
    disableProcess();
}

void VariTargetInterface::process(float) {
    Physics::VariTarget* b = targetBody();
    if (!b)
        return;
    // The hit signal repeats on each processed frame in which the body has a contact, not just on
    // the first touch.
    if (b->contacts.count() > 0) {
        glSignalVoid(this, sigHit);
        Hitted = 1;
    }
    // Locking needs three things at once: a remembered hit, a body that has come to a full stop
    // and a lock timer that is not negative. The peek signal then carries the depth at which the
    // target stopped.
    if (b->lockTimer >= 0.0f && b->speed == 0.0f && Hitted) {
        if (!Locked) {
            Locked = 1;
            Hitted = 0;
            glSignalVoid(this, sigTargetLocked);
            glSignalFloat(this, sigPeek, b->distance);
        }
    } else if (Locked) {
        Locked = 0;
        glSignalVoid(this, sigTargetUnlocked);
    }
    // Sent on every processed frame while the target is pushed in; a distance of exactly 0 sends
    // nothing.
    if (b->distance > 0.0f)
        glSignalFloat(this, sigPosUpTo0, b->distance);
}

// Locked is left as it is, so with no new contact the next process call finds Hitted cleared and
// sends targetUnlocked itself. During a pause the call is dropped, not remembered.
void VariTargetInterface::unlock() {
    if (!ownerRuns())
        return;
    if (Physics::VariTarget* b = targetBody())
        b->unlock();
    Hitted = 0;
}

// Writes to the live body and leaves the strength field of the resource alone, so the change lasts
// until the body is built again. The call is ignored while the owner is paused or no body exists.
void VariTargetInterface::setStrength(const float* value) {
    if (!ownerRuns())
        return;
    if (Physics::VariTarget* b = targetBody())
        b->strength = *value;
}

void VariTargetInterface::setLockTime(const float* value) {
    if (!ownerRuns())
        return;
    if (Physics::VariTarget* b = targetBody())
        b->lockTime = *value;
}

const GLTypeDescriptor* VariTargetInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP lastP, lockedP, hittedP;
    static GLObjectPVPGLVariTarget resourceP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterface::getType());
        b.name("VariTargetInterface").factory(&glFactory<VariTargetInterface>).abstract(false).versions(0,
                                                                                                       GLAllVersions);
        using T = VariTargetInterface;
        lastP.setDefault(false);
        b.property("LastProcessEnabled", &lastP, &glSetField<&T::LastProcessEnabled>,
                   &glGetField<&T::LastProcessEnabled>, GLFlagsInternalSaved);
        b.function("setOn", "void", &glCall<&T::fnSetOn>);
        b.function("setOff", "void", &glCall<&T::fnSetOff>);
        b.function("set", "bool", &glCall<&T::fnSet>);
        lockedP.setDefault(false);
        b.property("Locked", &lockedP, &glSetField<&T::Locked>, &glGetField<&T::Locked>, GLFlagsInternalSaved);
        hittedP.setDefault(false);
        b.property("Hitted", &hittedP, &glSetField<&T::Hitted>, &glGetField<&T::Hitted>, GLFlagsInternalSaved);
        resourceP.setDefault(nullptr);
        b.property("Resource", &resourceP, &glSetField<&T::Resource>, &glGetField<&T::Resource>, GLFlagsSaved);
        b.function("unlock", "void", &glCall<&T::unlock>);
        b.function("setStrength", "float", &glCall<&T::setStrength>);
        b.function("setLockTime", "float", &glCall<&T::setLockTime>);
        // The ids stay at -1 until this runs, and the sending code in process reads them from
        // these statics.
        sigPosUpTo0 = b.signal("posUpTo0", "float");
        sigPeek = b.signal("peek", "float");
        sigTargetLocked = b.signal("targetLocked", "void");
        sigTargetUnlocked = b.signal("targetUnlocked", "void");
        sigHit = b.signal("hit", "void");
        b.publish();
    }
    return &record;
}
