/*
 * Forwards the table logic's commands to one MechanicsBase, reached through runningMechanism,
 * which yields nothing while the owner is stopped. The commands share Pos: seek stores a fraction
 * there and each command that names a state sets it to -1, so onOwnerResume can tell whether to go
 * back to a fraction or to SavedState. The speed is kept here too and is sent again before play
 * starts and after a resume. getType publishes the properties and functions through which table
 * data reaches these methods.
 */
#include "table/sensors/manual_controller.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/providers/scalar_providers.h"
#include "table/sensors/mechanism.h"

#include <cmath>
#include <limits>

namespace {
// Keeps the low 32 bits only, so 4294967297 arrives as 1; range handling is left to the mechanism.
Qd::s64 stateNumber(Qd::s64 v) { return static_cast<Qd::s32>(v); }
} // namespace

MechanicsBase* ManualAnimationController::mechanism() const { return dynamic_cast<MechanicsBase*>(Resource); }

// Without an owner the mechanism counts as available. Null means a stopped owner, or a Resource
// that is empty or not a MechanicsBase.
MechanicsBase* ManualAnimationController::runningMechanism() {
    GLResourceOwnerBase* o = getOwner();
    if (o && !o->isRunning())
        return nullptr;
    return mechanism();
}

void ManualAnimationController::play() {
    if (MechanicsBase* m = runningMechanism()) {
        m->setSpeed(speed);
        m->playFree();
    }
}

// Clears the playing flag and nothing else: the mechanism's state and Pos stay as they were.
void ManualAnimationController::stop() {
    if (MechanicsBase* m = runningMechanism())
        if (m->player)
            m->player->playing = false;
}

void ManualAnimationController::playClip(const Qd::s64* s) {
    if (MechanicsBase* m = runningMechanism()) {
        Pos = -1.0f;
        m->setSpeed(speed);
        m->playState(stateNumber(*s), 0.0f);
    }
}

void ManualAnimationController::seek(const float* value) {
    MechanicsBase* m = runningMechanism();
    if (!m)
        return;
    float x = *value;
    // The negated test also turns NaN into 1, which a plain x > 1 would let through. 1.5 becomes 1
    // and -0.2 becomes 0.
    if (!(x < 1.0f))
        x = 1.0f;
    else if (x < 0.0f)
        x = 0.0f;
    Pos = x;
    m->seekInState(x);
}

void ManualAnimationController::setSpeed(const float* v) {
    // Stored even while the owner is stopped; onOwnerResume hands it on later.
    speed = *v;
    if (MechanicsBase* m = runningMechanism())
        m->setSpeed(speed);
}

void ManualAnimationController::gotoState(const Qd::s64* s) {
    if (MechanicsBase* m = runningMechanism()) {
        Pos = -1.0f;
        m->jumpToState(stateNumber(*s));
    }
}

// Shows the start of the state's clip, where gotoState shows its end. Neither sends the speed,
// since neither starts a clip.
void ManualAnimationController::gotoBegin(const Qd::s64* s) {
    if (MechanicsBase* m = runningMechanism()) {
        Pos = -1.0f;
        m->rewindToState(stateNumber(*s));
    }
}

void ManualAnimationController::rewind(const Qd::s64* s) {
    if (MechanicsBase* m = runningMechanism()) {
        Pos = -1.0f;
        m->setSpeed(speed);
        m->enterAndPlay(stateNumber(*s), 0.0f);
    }
}

void ManualAnimationController::rewindWithBlend(const Qd::s64* s) {
    if (MechanicsBase* m = runningMechanism()) {
        Pos = -1.0f;
        m->setSpeed(speed);
        // A negative blend makes playState use the mechanism's own blendTime.
        m->enterAndPlay(stateNumber(*s), -std::numeric_limits<float>::max());
    }
}

void ManualAnimationController::onOwnerPause(bool) {
    // Asks mechanism() rather than runningMechanism(), so the state is recorded whatever the
    // owner's running flag says by now.
    if (MechanicsBase* m = mechanism())
        SavedState = m->getStateInt();
}

void ManualAnimationController::onOwnerResume() {
    MechanicsBase* m = mechanism();
    if (!m)
        return;
    // A fraction of 0 still counts as sought. seekInState works within the mechanism's current
    // state, so SavedState matters only in the other branch.
    if (Pos >= 0.0f)
        m->seekInState(Pos);
    else
        m->jumpToState(SavedState);
    m->setSpeed(speed);
}

void ManualAnimationController::onStart() {
    Pos = -1.0f;
    startSpeed = speed;
}

void ManualAnimationController::reset() {
    Pos = -1.0f;
    SavedState = 0;
    speed = startSpeed;
    refreshProcess();
}

bool ManualAnimationController::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    MechanicsBase* m = mechanism();
    // In hotseat mode a mechanism with skipHotseat keeps its controller's values out of the
    // snapshot as well. Without a mechanism the property's flag alone decides.
    return !(m && m->skipHotseat && engine && engine->isModeOn("HotseatSaveMode"));
}

namespace {
GL_OBJECT_PVP(GLObjectPVPManualMechanism, MechanicsBaseBase, "MechanicsBaseBase");
}

const GLTypeDescriptor* ManualAnimationController::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPManualMechanism resourceP;
    static GLInt64PVP savedP;
    static GLFloatPVP posP, speedP, blendP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterface::getType());
        b.name("ManualAnimationController").factory(&glFactory<ManualAnimationController>).abstract(false).versions(
            0, GLAllVersions);
        b.sizes({2, 4, 8, 16, 32, 64});
        using M = ManualAnimationController;
        savedP.setDefault(0);
        posP.setDefault(GLUnsetFloat);
        speedP.setDefault(1.0f);
        blendP.setDefault(0.0f);
        // Flags of 0 fail the first test in isPropertySaved, so the reference itself is not saved.
        b.property("Resource", &resourceP, &glSetField<&M::Resource>, &glGetField<&M::Resource>, 0);
        b.property("SavedState", &savedP, &glSetField<&M::SavedState>, &glGetField<&M::SavedState>, GLFlagsSaved);
        b.property("Pos", &posP, &glSetField<&M::Pos>, &glGetField<&M::Pos>, GLFlagsSaved);
        b.property("speed", &speedP, &glSetField<&M::speed>, &glGetField<&M::speed>, GLFlagsSaved);
        b.property("blendTime", &blendP, &glSetField<&M::blendTime>, &glGetField<&M::blendTime>, GLFlagsSaved);
        b.function("play", "void", &glCall<&M::play>);
        b.function("stop", "void", &glCall<&M::stop>);
        b.function("playClip", "Qd::s64", &glCall<&M::playClip>);
        b.function("seek", "float", &glCall<&M::seek>);
        b.function("setSpeed", "float", &glCall<&M::setSpeed>);
        b.function("gotoState", "Qd::s64", &glCall<&M::gotoState>);
        b.function("gotoBegin", "Qd::s64", &glCall<&M::gotoBegin>);
        b.function("rewind", "Qd::s64", &glCall<&M::rewind>);
        b.function("rewind_withBlend", "Qd::s64", &glCall<&M::rewindWithBlend>);
        b.publish();
    }
    return &record;
}
