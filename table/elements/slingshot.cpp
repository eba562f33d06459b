/*
 * Turns ball contacts on two physics bodies into signals, an animation and callbacks.
 * bindResources has to run before attach, which looks up the clip in the player and creates the
 * bodies. On each process step the slingshot reads the hit flags and contacts of its halves and
 * passes them to the interfaces in Callbacks. An interface is in that list only while its
 * processing is enabled, which is how a mode starts and stops listening. Enabling, disabling and
 * tilt work through the thresholds of the halves and leave the bodies in place.
 */
#include "table/elements/slingshot.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "physics/effectors.h"
#include "physics/world.h"
#include "table/elements/element_play_extras.h"

// ---- Callback lists

void glRemoveCallback(GLArray<SBInterfaceBase*>& callbacks, const SBInterfaceBase* iface) {
    // Runs from the end so that a removal does not shift an entry not yet looked at. It does not
    // stop at the first match, so duplicates go as well.
    for (Qd::s32 i = callbacks.count() - 1; i >= 0; --i)
        if (callbacks[i] == iface)
            callbacks.removeAt(i);
}

bool glHasCallback(const GLArray<SBInterfaceBase*>& callbacks, const SBInterfaceBase* iface) {
    for (const SBInterfaceBase* i : callbacks)
        if (i == iface)
            return true;
    return false;
}

// ---- SBInterfaceBase

Qd::s32 SBInterfaceBase::sigHit = -1;

void SBInterfaceBase::set(bool on) { switchUnderOwner(on, LastProcessEnabled); }

void SBInterfaceBase::onOwnerPause(bool) {
    // Read before disableProcess, so that it records whether the interface was listening before
    // the pause and not the state the pause creates.
    LastProcessEnabled = active != 0;
    disableProcess();
}

// ---- SlingShot

Qd::s32 SlingShot::sigHit = -1;

// Without play extras the player is null, and the slingshot then works without an animation.
void SlingShot::bindResources() {
    ElementPlayExtras* extras = glElementExtras(this);
    animationPlayer = extras ? extras->addAnimation(Animation) : nullptr;
}

// Builds one half and returns null when there is no world or no usable node. Callers accept null,
// so a slingshot can run with one half or none.
Physics::HalfSlingShot* SlingShot::makeHalf(const GLStr& node) {
    ElementScene* scene = glElementScene(this);
    Physics::World* world = scene ? scene->physicsWorld() : nullptr;
    if (!world)
        return nullptr;
    auto* half = new Physics::HalfSlingShot();
    if (!scene->attachBodyToNode(half, node)) {
        glElementLog(this, "geometry names no node with a collision description: that half has no body");
        // The half is not yet known to the world at this point, so deleting it is all the cleanup
        // needed.
        delete half;
        return nullptr;
    }
    world->addEffector(half);
    // Both thresholds start at velocity, the same state enable sets. The values are filled in
    // before initialise is called.
    half->registrationThreshold = velocity;
    half->kickThreshold = velocity;
    half->baseStrength = base_strength;
    half->strength = strength;
    half->randomness = randomness;
    half->initialise();
    return half;
}

void SlingShot::attach() {
    if (animationPlayer) {
        // A negative index means the clip was not found; process tests for it before playing.
        clip = animationPlayer->findClip(Clipname);
        if (clip < 0)
            glElementLog(this, "Clipname names no clip of the animation: hits play nothing");
    }
    if (!glElementScene(this))
        glElementLog(this, "no physics world: the slingshot has no bodies");
    half1 = makeHalf(geometry1);
    half2 = makeHalf(geometry2);
}

void SlingShot::detach() {
    // The slingshot owns both halves. Clearing the pointers afterwards matters because the
    // threshold and tilt methods, as well as process, test them for null.
    delete half1;
    delete half2;
    half1 = half2 = nullptr;
}

// Kick and report are separate so that a slingshot can stop kicking while contacts are still
// reported, as disable needs.
void SlingShot::setThresholds(float kick, float report) {
    for (Physics::HalfSlingShot* h : {half1, half2})
        if (h) {
            h->kickThreshold = kick;
            h->registrationThreshold = report;
        }
}

void SlingShot::disable() {
    // Dead: no kick in play, every approaching contact still reported.
    setThresholds(DeadThreshold, 0.0f);
    ActVelocity = DeadThreshold;
}

// Undoes disable by putting both thresholds back to the configured velocity, 0.001 by default, so
// that the same speed again decides both kick and report.
void SlingShot::enable() {
    setThresholds(velocity, velocity);
    ActVelocity = velocity;
}

TiltState SlingShot::tiltState() const {
    // One half can speak for both, because setThresholds and restoreTiltState write the same kick
    // threshold to each. Without halves the level is 0, and restoring it then has nothing to write
    // to.
    const Physics::HalfSlingShot* h = half1 ? half1 : half2;
    return {0, h ? h->kickThreshold : 0.0f};
}

// Puts back the kick threshold only; registrationThreshold and ActVelocity keep the values they
// have.
void SlingShot::restoreTiltState(const TiltState& s) {
    for (Physics::HalfSlingShot* h : {half1, half2})
        if (h)
            h->kickThreshold = s.level;
}

void SlingShot::reset() {
    // Drops the listeners, so an interface hears nothing more until its enableProcess adds it
    // again.
    Callbacks.clear();
    enable();
    refreshProcess();
}

void SlingShot::process(float) {
    // Both halves count as one hit: if they are struck in the same step, there is a single signal
    // and a single animation start.
    bool hit = (half1 && half1->hit) || (half2 && half2->hit);
    // A slingshot without an animation has no clip to wait for.
    if (hit && !(animationPlayer && animationPlayer->isPlaying())) {
        glElementRumble(this, 0.1f, 1.0f);
        // Order within a hit: the slingshot's own signal goes out first, then the clip starts,
        // then the listening interfaces are told. While the clip plays, further hits are swallowed
        // here, so a ball rattling against the rubber counts once per clip.
        glSignalVoid(this, sigHit);
        if (animationPlayer && clip >= 0)
            animationPlayer->play(clip);
        glCallbackRound(Callbacks, scratch, [](SBInterfaceBase& i) { i.onHit(); });
    }
    // The second half's contacts first.
    for (Physics::HalfSlingShot* h : {half2, half1}) {
        // Contacts are passed on outside the hit test, so they reach the interfaces even while the
        // clip is playing or when no kick took place.
        if (!h)
            continue;
        for (Qd::s32 k = 0; k < h->contacts.count(); ++k) {
            const Physics::Contact& c = h->contacts[k];
            glCallbackRound(Callbacks, scratch, [&c](SBInterfaceBase& i) { i.onContact(c); });
        }
    }
}

// ---- SlingShotInterface

Qd::s32 SlingShotInterface::sigContact = -1;

// An interface whose owner is not running is not added. The list is searched first because
// enabling twice would otherwise deliver each hit and contact twice.
void SlingShotInterface::enableProcess() {
    if (!ownerRuns())
        return;
    GLResourceInterfaceBase::enableProcess();
    if (Resource && !glHasCallback(Resource->Callbacks, this))
        Resource->Callbacks.append(this);
}

// Works whether or not the owner runs, so that a paused or stopped mode can still be taken off the
// list.
void SlingShotInterface::disableProcess() {
    GLProcessableBase::disableProcess();
    if (Resource)
        glRemoveCallback(Resource->Callbacks, this);
}

// Sends the interface's own "hit", whose id is registered by SBInterfaceBase; the slingshot's
// signal of the same name has a separate id.
void SlingShotInterface::onHit() { glSignalVoid(this, sigHit); }
void SlingShotInterface::onContact(const Physics::Contact& contact) {
    glEmitContact(getConnection(sigContact), &contact);
}

// ---- Registered types

const GLTypeDescriptor* SBInterfaceBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP lastP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterfaceRo::getType());
        b.name("SBInterfaceBase").factory(&glFactory<SBInterfaceBase>).abstract(false).versions(0, GLAllVersions);
        lastP.setDefault(false);
        b.property("LastProcessEnabled", &lastP, &glSetField<&SBInterfaceBase::LastProcessEnabled>,
                   &glGetField<&SBInterfaceBase::LastProcessEnabled>, GLFlagsInternalSaved);
        b.function("setOn", "void", &glCall<&SBInterfaceBase::setOn>);
        b.function("setOff", "void", &glCall<&SBInterfaceBase::setOff>);
        b.function("set", "bool", &glCall<&SBInterfaceBase::fnSet>);
        // The id is -1 until the type is built. Derived interfaces fetch this type as their parent
        // first, so the id is set before theirs is registered.
        sigHit = b.signal("hit", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* SlingShot::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP;
    static GLCallbacksPVP callbacksP;
    static GLFloatPVP actP, velocityP, strengthP, baseP, randomP;
    static GLGeometryPVPTable geometry1P, geometry2P;
    static GLAnimationPVP animationP;
    static GLClipSelectorPVPAnimation clipP;
    if (!built) {
        (void)GLResource::interfaceId();
        (void)Tiltable::interfaceId();
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SlingShot").factory(&glFactory<SlingShot>).abstract(false).versions(0, GLAllVersions);
        using S = SlingShot;
        glBuildKickerHead<S>(b, originalP, enabledP);
        actP.setDefault(0.0f);
        velocityP.setDefault(0.001f);
        strengthP.setDefault(0.8f);
        baseP.setDefault(0.8f);
        randomP.setDefault(3.0f);
        // The listener list has saved flags, so it goes into a snapshot along with ActVelocity.
        b.property("Callbacks", &callbacksP, &glSetField<&S::Callbacks>, &glGetField<&S::Callbacks>,
                   GLFlagsInternalSaved);
        b.property("ActVelocity", &actP, &glSetField<&S::ActVelocity>, &glGetField<&S::ActVelocity>,
                   GLFlagsInternalSaved);
        b.property("geometry1", &geometry1P, &glSetField<&S::geometry1>, &glGetField<&S::geometry1>, GLFlagsSaved);
        b.property("geometry2", &geometry2P, &glSetField<&S::geometry2>, &glGetField<&S::geometry2>, GLFlagsSaved);
        b.property("velocity", &velocityP, &glSetField<&S::velocity>, &glGetField<&S::velocity>, GLFlagsSaved);
        b.property("strength", &strengthP, &glSetField<&S::strength>, &glGetField<&S::strength>, GLFlagsSaved);
        b.property("base_strength", &baseP, &glSetField<&S::base_strength>, &glGetField<&S::base_strength>,
                   GLFlagsSaved);
        b.property("randomness", &randomP, &glSetField<&S::randomness>, &glGetField<&S::randomness>, GLFlagsSaved);
        b.property("Animation", &animationP, &glSetField<&S::Animation>, &glGetField<&S::Animation>, GLFlagsSaved);
        b.property("Clipname", &clipP, &glSetField<&S::Clipname>, &glGetField<&S::Clipname>, GLFlagsSaved);
        b.function("disable", "void", &glCall<&S::disable>);
        b.function("enable", "void", &glCall<&S::enable>);
        sigHit = b.signal("hit", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* SlingShotInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPSlingShot resourceP;
    if (!built) {
        // Fetching the parent type here also registers the "hit" signal that onHit sends; only
        // "contact" is added below.
        GLTypeBuilder b(record, built, *SBInterfaceBase::getType());
        b.name("SlingShotInterface").factory(&glFactory<SlingShotInterface>).abstract(false).versions(0,
                                                                                                     GLAllVersions);
        b.property("Resource", &resourceP, &glSetField<&SlingShotInterface::Resource>,
                   &glGetField<&SlingShotInterface::Resource>, GLFlagsSaved);
        sigContact = b.signal("contact", "Physics::Contact");
        b.publish();
    }
    return &record;
}
