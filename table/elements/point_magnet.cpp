/*
 * Drives a magnet record in the physics world from game logic. The magnet obtains the record at
 * attach and gives it back at detach; in between, strength and ball mask are copied into it, and
 * strength 0 means no pull. The interface keeps its own wanted strength, mask and on/off State,
 * and pushes them to the magnet only while State is set and the owner is running. A tilt acts on
 * the magnet directly, past the interface, so State does not change with it.
 */
#include "table/elements/point_magnet.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "physics/sensor.h"
#include "table/elements/element_play_extras.h"

namespace {
// The low 32 bits, sign-extended: masks read back as the record holds them.
Qd::s64 lowBits(Qd::s64 v) { return static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(v))); }
// The way back from lowBits: a stored -1 becomes 0xFFFFFFFF, all 32 balls. Going through unsigned
// types keeps the bit pattern whatever the sign.
Qd::u32 maskOf(Qd::s64 v) { return static_cast<Qd::u32>(static_cast<Qd::u64>(v)); }
} // namespace

// ---- GLPointMagnet

void GLPointMagnet::attach() {
    // Each early return leaves the record null. The other methods test for that, so a magnet
    // without a world or node still accepts calls and tracks its strength.
    ElementPlayExtras* extras = glElementExtras(this);
    ElementScene* scene = glElementScene(this);
    if (!extras || !scene) {
        glElementLog(this, "no physics world: the magnet pulls nothing");
        return;
    }
    Physics::SceneNode* node = scene->findNode(geometry);
    if (!node) {
        glElementLog(this, "geometry names no node: the magnet pulls nothing");
        return;
    }
    record = extras->addPointMagnet();
    if (!record)
        return;
    // The fresh record accepts all balls but has strength 0, so nothing is pulled until
    // setStrength is called.
    record->positionFactor = 0.5f;
    record->ballMask = 0xFFFFFFFFu;
    record->node = node;
    record->strength = 0.0f;
}

void GLPointMagnet::detach() {
    // The world must not keep pulling with a record the magnet has let go;
    // once the play table is gone the record went with it.
    if (record)
        if (ElementPlayExtras* extras = glElementExtras(this))
            extras->releasePointMagnet(record);
    record = nullptr;
}

// Runs after the properties are read, so BallAttractBitsSave already holds the snapshot's value
// here.
bool GLPointMagnet::afterSnapshotRead() {
    // The table snapshot's world section restores the mask the record had;
    // a mask the logic set for after a read replaces it, the default 0 does
    // not (a restored magnet would pull nothing).
    if (BallAttractBitsSave != 0)
        setMask(maskOf(BallAttractBitsSave));
    return false;
}

// The member is kept even without a record, because getStateInt, getStateFloat and tiltState read
// it rather than the record.
void GLPointMagnet::setStrength(float s) {
    strength = s;
    if (record)
        record->strength = s;
}

void GLPointMagnet::setMask(Qd::u32 mask) {
    if (record)
        record->ballMask = mask;
}

// Goes through setStrength and therefore clears the member as well as the record; the strength
// from before the tilt survives only in a TiltState taken earlier.
void GLPointMagnet::onTilt() {
    if (tiltAutoDisable)
        setStrength(0.0f);
}

// Copies the member into the record. Since onTilt set the member to 0, the pull returns only if
// restoreTiltState has put the old strength back first; that call changes the member alone.
void GLPointMagnet::onTiltReset() {
    if (tiltAutoEnable && record)
        record->strength = strength;
}

// ---- PointMagnetInterface

void PointMagnetInterface::apply() {
    // With the owner stopped, the wanted values simply stay in the interface; onOwnerResume
    // applies them later if State is set.
    if (!Resource || !ownerRuns())
        return;
    Resource->setStrength(strength);
    Resource->setMask(maskOf(ballAttractBits));
}

void PointMagnetInterface::switchOff() {
    if (Resource && ownerRuns())
        Resource->setStrength(0.0f);
}

void PointMagnetInterface::on() {
    State = true;
    apply();
}

// Clears only State and the magnet's strength. The interface's own strength and mask stay, so a
// later on() pulls as before.
void PointMagnetInterface::off() {
    State = false;
    switchOff();
}

// While switched off, the new value is only stored and takes effect with the next on().
void PointMagnetInterface::fnSetStrength(const float* v) {
    strength = *v;
    if (State)
        apply();
}

void PointMagnetInterface::setBallAttractBits(const Qd::s64* v) {
    ballAttractBits = lowBits(*v);
    if (State)
        apply();
}

void PointMagnetInterface::setAttractOnBall(const Qd::s64* ball) {
    // The ball number is taken modulo 32, which keeps the shift within the width of the type: 35
    // selects bit 3. From the default 255, ball 8 gives 255 | 256 = 511.
    Qd::u32 bit = 1u << static_cast<Qd::u32>(static_cast<Qd::u64>(*ball) & 31u);
    // Ball 31 sets the top bit, so the stored value turns negative: 255 becomes -2147483393.
    // maskOf turns it back into 0x800000FF.
    ballAttractBits = lowBits(static_cast<Qd::s64>(maskOf(ballAttractBits) | bit));
    if (State)
        apply();
}

void PointMagnetInterface::unsetAttractOnBall(const Qd::s64* ball) {
    // Clears one bit and keeps the others: from 255, ball 3 leaves 247. Clearing a bit that is not
    // set changes nothing.
    Qd::u32 bit = 1u << static_cast<Qd::u32>(static_cast<Qd::u64>(*ball) & 31u);
    ballAttractBits = lowBits(static_cast<Qd::s64>(maskOf(ballAttractBits) & ~bit));
    if (State)
        apply();
}

// Notes the configured values before logic can change them; reset returns to these, not to the
// type's defaults.
void PointMagnetInterface::onStart() {
    startStrength = strength;
    startBits = ballAttractBits;
    State = false;
}

void PointMagnetInterface::reset() {
    ballAttractBits = lowBits(startBits);
    strength = startStrength;
    State = false;
    refreshProcess();
}

// Does not ask whether the owner runs, unlike switchOff, so the magnet lets go even when it is
// released by a stopped owner. State is left alone.
void PointMagnetInterface::release(GLResource*) {
    if (Resource)
        Resource->setStrength(0.0f);
}

void PointMagnetInterface::onOwnerResume() {
    // Another mode may have used the magnet during the pause, so both cases write to it: either
    // this interface's values go back in, or the strength is set to 0.
    if (State) {
        apply();
    } else {
        State = false;
        switchOff();
    }
}

// ---- Registered types

const GLTypeDescriptor* GLPointMagnet::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP bitsP;
    static GLBoolPVP disableP, enableP;
    static GLGeometryPVPTable geometryP;
    if (!built) {
        (void)GLResource::interfaceId();
        (void)Tiltable::interfaceId();
        GLTypeBuilder b(record, built, *StateHolder::getType());
        b.name("PointMagnet").factory(&glFactory<GLPointMagnet>).abstract(false).versions(0, GLAllVersions);
        b.interface("GLResource");
        b.interface("Tiltable");
        using M = GLPointMagnet;
        bitsP.setDefault(0);
        disableP.setDefault(true);
        enableP.setDefault(false);
        b.property("BallAttractBitsSave", &bitsP, &glSetField<&M::BallAttractBitsSave>,
                   &glGetField<&M::BallAttractBitsSave>, GLFlagsInternalSaved, 12);
        b.property("tiltAutoDisable", &disableP, &glSetField<&M::tiltAutoDisable>, &glGetField<&M::tiltAutoDisable>,
                   GLFlagsSaved);
        b.property("tiltAutoEnable", &enableP, &glSetField<&M::tiltAutoEnable>, &glGetField<&M::tiltAutoEnable>,
                   GLFlagsSaved);
        b.property("geometry", &geometryP, &glSetField<&M::geometry>, &glGetField<&M::geometry>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* PointMagnetInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP stateP;
    static GLInt64PVP bitsP;
    static GLObjectPVPGLPointMagnet resourceP;
    static GLFloatPVP strengthP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterface::getType());
        b.name("PointMagnetInterface").factory(&glFactory<PointMagnetInterface>).abstract(false).versions(
            0, GLAllVersions);
        using I = PointMagnetInterface;
        stateP.setDefault(false);
        bitsP.setDefault(255);
        strengthP.setDefault(1.0f);
        b.property("State", &stateP, &glSetField<&I::State>, &glGetField<&I::State>, GLFlagsInternalSaved, 12);
        b.property("ballAttractBits", &bitsP, &glSetField<&I::ballAttractBits>, &glGetField<&I::ballAttractBits>,
                   GLFlagsSaved);
        b.property("Resource", &resourceP, &glSetField<&I::Resource>, &glGetField<&I::Resource>, GLFlagsSaved);
        b.property("strength", &strengthP, &glSetField<&I::strength>, &glGetField<&I::strength>, GLFlagsSaved);
        b.function("setBallAttractBits", "Qd::s64", &glCall<&I::setBallAttractBits>);
        b.function("setAttractOnBall", "Qd::s64", &glCall<&I::setAttractOnBall>);
        b.function("unsetAttractOnBall", "Qd::s64", &glCall<&I::unsetAttractOnBall>);
        b.function("setStrength", "float", &glCall<&I::fnSetStrength>);
        b.function("on", "void", &glCall<&I::on>);
        b.function("off", "void", &glCall<&I::off>);
        // "setOn" and "setOff" are second names for the same two methods.
        b.function("setOn", "void", &glCall<&I::on>);
        b.function("setOff", "void", &glCall<&I::off>);
        b.publish();
    }
    return &record;
}
