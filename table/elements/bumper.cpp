/*
 * Turns ball hits on a kicking body into a signal, a rumble, a clip and callbacks, and lets
 * interfaces swap the body's kick values for their own. The animation player is fetched first,
 * since attach looks the clip up in it and makes the body; the per-frame step then polls that body
 * for hits and contacts. Each kick value exists twice, in the bumper and in its body, and the
 * apply methods keep the two in step. An interface registers in the bumper's callback list and
 * lends its values when it is enabled under a running owner, and takes both back when it leaves.
 */
#include "table/elements/bumper.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "physics/effectors.h"
#include "physics/world.h"
#include "table/elements/element_play_extras.h"

#include <limits>

namespace {
// The unset float of the interface's values.
constexpr float Unset = -std::numeric_limits<float>::max();
} // namespace

// ---- GLBumper

Qd::s32 GLBumper::sigHit = -1;

void GLBumper::bindResources() {
    // Without an animation the player stays null, and process then reports no hits, because its
    // hit branch needs a player. Contacts are still passed on.
    if (Animation.isEmpty())
        return;
    ElementPlayExtras* extras = glElementExtras(this);
    animationPlayer = extras ? extras->addAnimation(Animation) : nullptr;
}

void GLBumper::onCreate() {
    registerAfterRestore(this);
    // These copies are what restore goes back to, so they are taken before an interface lends
    // anything through the apply methods.
    origVelocity = velocity;
    origStrength = strength;
    origRandomness = randomness;
}

void GLBumper::attach() {
    if (animationPlayer) {
        // A negative index means the name was not found. The bumper still signals and rumbles, and
        // process skips only the clip.
        clip = animationPlayer->findClip(Clipname);
        if (clip < 0)
            glElementLog(this, "Clipname names no clip of the animation: hits play nothing");
    }
    ElementScene* scene = glElementScene(this);
    Physics::World* world = scene ? scene->physicsWorld() : nullptr;
    if (!world) {
        glElementLog(this, "no physics world: the bumper has no body");
        return;
    }
    // Until the scene accepts the body it belongs to this function, which deletes it on failure.
    // Afterwards the member owns it and detach deletes it.
    auto* b = new Physics::Bumper();
    if (!scene->attachBodyToNode(b, geometry)) {
        glElementLog(this, "geometry names no node with a collision description: the bumper has no body");
        delete b;
        return;
    }
    body = b;
    world->addEffector(b);
    // One value feeds both thresholds, so a velocity of 0.01 sets each of them to 0.01. All four
    // fields are filled before initialise runs.
    b->kickThreshold = velocity;
    b->registrationThreshold = velocity;
    b->strength = strength;
    b->randomness = randomness;
    b->initialise();
}

void GLBumper::detach() {
    // The pointer must go back to null: the apply, tilt and process methods test it to tell
    // whether there is a body. The kick values stay in the bumper for the next attach.
    delete body;
    body = nullptr;
}

void GLBumper::applyVelocity(float v) {
    velocity = v;
    if (body) {
        body->kickThreshold = v;
        body->registrationThreshold = v;
    }
}

void GLBumper::applyStrength(float v) {
    strength = v;
    if (body)
        body->strength = v;
}

void GLBumper::applyRandomness(float v) {
    randomness = v;
    if (body)
        body->randomness = v;
}

void GLBumper::restore() {
    applyVelocity(origVelocity);
    applyStrength(origStrength);
    applyRandomness(origRandomness);
}

void GLBumper::onTilt() {
    // Only the body's thresholds go dead; the velocity member keeps its value so that onTiltReset
    // can put it back. With tiltAutoDisable off the body keeps its thresholds, and clearing
    // powered merely withholds onHit from the interfaces.
    if (tiltAutoDisable && body) {
        body->kickThreshold = DeadThreshold;
        body->registrationThreshold = DeadThreshold;
    }
    powered = false;
}

void GLBumper::onTiltReset() {
    if (tiltAutoDisable && body) {
        // The current velocity is used, not the created one, so a value lent or set during the
        // tilt takes effect here.
        body->kickThreshold = velocity;
        body->registrationThreshold = velocity;
    }
    powered = true;
}

TiltState GLBumper::tiltState() const {
    // A bumper tilted with tiltAutoDisable on gives flags 0 and level 99999; an untilted one with
    // velocity 0.01 gives flags 1 and level 0.01. Without a body the level is 0.
    return {static_cast<Qd::u8>(powered ? 1 : 0), body ? body->kickThreshold : 0.0f};
}

void GLBumper::restoreTiltState(const TiltState& s) {
    powered = (s.flags & 1) != 0;
    // Both thresholds always move together; the logic state's read-back
    // gave them the untilted value.
    if (body)
        body->kickThreshold = body->registrationThreshold = s.level;
}

void GLBumper::reset() {
    // Emptying the list drops every interface, and each has to be enabled again to get callbacks.
    // The tilt is lifted before restore, whose created values then have the last word on the
    // thresholds.
    Callbacks.clear();
    onTiltReset();
    refreshProcess();
    restore();
}

bool GLBumper::afterSnapshotRead() {
    // A logic state holds the kick values but not the body: the body takes
    // the restored ones, and stays dead while the bumper is tilted.
    applyVelocity(velocity);
    applyStrength(strength);
    applyRandomness(randomness);
    // This has to follow applyVelocity, which has just written live thresholds into the body.
    if (!powered)
        onTilt();
    return false;
}

void GLBumper::process(float) {
    if (!body)
        return;
    // A playing clip masks further hits, so a body that stays hit for several frames is reported
    // once per run of the clip. If no clip was found, this function starts nothing that could mask
    // the next frame's hit.
    if (body->hit && animationPlayer && !animationPlayer->isPlaying()) {
        glElementRumble(this, 0.1f, 1.0f);
        glSignalVoid(this, sigHit);
        if (clip >= 0)
            animationPlayer->play(clip);
        if (powered)
            glCallbackRound(Callbacks, scratch, [](SBInterfaceBase& i) { i.onHit(); });
    }
    // Contacts depend neither on powered nor on the clip. Each contact gets its own round, so two
    // contacts with three registered interfaces make six onContact calls.
    for (Qd::s32 k = 0; k < body->contacts.count(); ++k) {
        const Physics::Contact& c = body->contacts[k];
        glCallbackRound(Callbacks, scratch, [&c](SBInterfaceBase& i) { i.onContact(c); });
    }
}

// ---- BumperInterface

Qd::s32 BumperInterface::sigContact = -1;

void BumperInterface::onCreate() {
    if (Resource) {
        // Exact comparison works because the marker is assigned as the property default and never
        // calculated. With velocity given as 0.05 and strength left out, the interface keeps 0.05
        // and takes over the bumper's strength, say 0.3.
        if (velocity == Unset)
            velocity = Resource->velocity;
        if (strength == Unset)
            strength = Resource->strength;
        if (randomness == Unset)
            randomness = Resource->randomness;
    } else {
        glElementLog(this, "no Resource: the interface lends nothing");
    }
    // Taken after the gaps are filled, so that reset returns to the completed values and not to
    // the marker.
    startVelocity = velocity;
    startStrength = strength;
    startRandomness = randomness;
    attachResources();
}

void BumperInterface::lend() {
    if (!Resource)
        return;
    Resource->applyVelocity(velocity);
    Resource->applyStrength(strength);
    Resource->applyRandomness(randomness);
}

void BumperInterface::enableProcess() {
    if (restoring) {
        GLProcessableBase::enableProcess();
        return;
    }
    // Under a paused owner the request is dropped entirely: no processing, no registration and no
    // lending.
    if (!ownerRuns())
        return;
    GLProcessableBase::enableProcess();
    if (!Resource)
        return;
    // Enabling twice must not list the interface twice, or it would get every hit and contact
    // double. The values are lent again each time.
    if (!glHasCallback(Resource->Callbacks, this))
        Resource->Callbacks.append(this);
    lend();
}

void BumperInterface::leave() {
    if (!Resource)
        return;
    glRemoveCallback(Resource->Callbacks, this);
    // The callback is removed in any case, but the bumper's values are put back only once this
    // interface has started.
    if (lifecycle & GLLifeStarted)
        Resource->restore();
}

void BumperInterface::disableProcess() {
    GLProcessableBase::disableProcess();
    if (restoring)
        return;
    // Under a paused owner the interface stays registered and lent.
    if (ownerRuns())
        leave();
}

// The argument is ignored, and unlike disableProcess this leaves even under a paused owner.
void BumperInterface::release(GLResource*) { leave(); }

bool BumperInterface::afterSnapshotRead() {
    // Ends the mode begun by beforeSnapshotRead; while it lasts, enabling and disabling touch
    // neither the callback list nor the lent values.
    restoring = false;
    return false;
}

void BumperInterface::reset() {
    // Must come first: leaving can put the bumper's created values back, which would overwrite the
    // start values applied below.
    disableProcess();
    bool runs = ownerRuns() && Resource;
    velocity = startVelocity;
    strength = startStrength;
    randomness = startRandomness;
    if (runs) {
        Resource->applyVelocity(velocity);
        Resource->applyStrength(strength);
        Resource->applyRandomness(randomness);
    }
}

void BumperInterface::onHit() { glSignalVoid(this, sigHit); }
void BumperInterface::onContact(const Physics::Contact& contact) {
    glEmitContact(getConnection(sigContact), &contact);
}

void BumperInterface::setVelocity(const float* v) {
    // The value is kept even under a paused owner, and lend passes it on at the next successful
    // enableProcess.
    velocity = *v;
    if (Resource && ownerRuns())
        Resource->applyVelocity(velocity);
}

void BumperInterface::setStrength(const float* v) {
    strength = *v;
    if (Resource && ownerRuns())
        Resource->applyStrength(strength);
}

void BumperInterface::setRandomness(const float* v) {
    randomness = *v;
    if (Resource && ownerRuns())
        Resource->applyRandomness(randomness);
}

// ---- Registered types

const GLTypeDescriptor* GLBumper::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP, tiltP;
    static GLCallbacksPVP callbacksP;
    static GLFloatPVP origVelocityP, origStrengthP, origRandomP, velocityP, strengthP, randomP;
    static GLGeometryPVPTable geometryP;
    static GLAnimationPVP animationP;
    static GLClipSelectorPVPAnimation clipP;
    if (!built) {
        (void)GLResource::interfaceId();
        (void)Tiltable::interfaceId();
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Bumper").factory(&glFactory<GLBumper>).abstract(false).versions(0, GLAllVersions);
        using B = GLBumper;
        glBuildKickerHead<B>(b, originalP, enabledP);
        origVelocityP.setDefault(0.0f);
        origStrengthP.setDefault(0.0f);
        origRandomP.setDefault(0.0f);
        tiltP.setDefault(true);
        velocityP.setDefault(0.01f);
        strengthP.setDefault(0.3f);
        randomP.setDefault(6.0f);
        b.property("Callbacks", &callbacksP, &glSetField<&B::Callbacks>, &glGetField<&B::Callbacks>,
                   GLFlagsInternalSaved);
        b.property("origVelocity", &origVelocityP, &glSetField<&B::origVelocity>, &glGetField<&B::origVelocity>,
                   GLFlagsInternalSaved);
        b.property("origStrength", &origStrengthP, &glSetField<&B::origStrength>, &glGetField<&B::origStrength>,
                   GLFlagsInternalSaved);
        b.property("origRandomness", &origRandomP, &glSetField<&B::origRandomness>,
                   &glGetField<&B::origRandomness>, GLFlagsInternalSaved);
        b.property("tiltAutoDisable", &tiltP, &glSetField<&B::tiltAutoDisable>, &glGetField<&B::tiltAutoDisable>,
                   GLFlagsSaved);
        b.property("geometry", &geometryP, &glSetField<&B::geometry>, &glGetField<&B::geometry>, GLFlagsSaved);
        // Velocity, strength and randomness are set through the apply methods, so a change at run
        // time reaches an existing body. The other properties registered here write just their
        // field.
        b.property("velocity", &velocityP, &glCall<&B::setVelocityProperty>, &glGetField<&B::velocity>,
                   GLFlagsSaved);
        b.property("strength", &strengthP, &glCall<&B::setStrengthProperty>, &glGetField<&B::strength>,
                   GLFlagsSaved);
        b.property("randomness", &randomP, &glCall<&B::setRandomnessProperty>, &glGetField<&B::randomness>,
                   GLFlagsSaved);
        b.property("Animation", &animationP, &glSetField<&B::Animation>, &glGetField<&B::Animation>, GLFlagsSaved);
        b.property("Clipname", &clipP, &glSetField<&B::Clipname>, &glGetField<&B::Clipname>, GLFlagsSaved);
        // The index is -1 until this has run, and process needs it to emit the signal.
        sigHit = b.signal("hit", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* BumperInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP velocityP, strengthP, randomP;
    static GLBoolPVP lockedP;
    static GLObjectPVPGLBumper resourceP;
    if (!built) {
        GLTypeBuilder b(record, built, *SBInterfaceBase::getType());
        b.name("BumperInterface").factory(&glFactory<BumperInterface>).abstract(false).versions(0, GLAllVersions);
        using I = BumperInterface;
        // The marker as default lets onCreate tell a property that was left out from one set to 0.
        for (GLFloatPVP* p : {&velocityP, &strengthP, &randomP})
            p->setDefault(Unset);
        lockedP.setDefault(false);
        // Setting one of these properties changes the interface's field alone; the functions
        // registered below also push the value into the bumper while the owner runs.
        b.property("velocity", &velocityP, &glSetField<&I::velocity>, &glGetField<&I::velocity>, GLFlagsSaved);
        b.property("strength", &strengthP, &glSetField<&I::strength>, &glGetField<&I::strength>, GLFlagsSaved);
        b.property("randomness", &randomP, &glSetField<&I::randomness>, &glGetField<&I::randomness>, GLFlagsSaved);
        b.property("Locked", &lockedP, &glSetField<&I::Locked>, &glGetField<&I::Locked>, GLFlagsSaved);
        b.property("Resource", &resourceP, &glSetField<&I::Resource>, &glGetField<&I::Resource>, GLFlagsSaved);
        b.function("setVelocity", "float", &glCall<&I::setVelocity>);
        b.function("setStrength", "float", &glCall<&I::setStrength>);
        b.function("setRandomness", "float", &glCall<&I::setRandomness>);
        sigContact = b.signal("contact", "Physics::Contact");
        b.publish();
    }
    return &record;
}
