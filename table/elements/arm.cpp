/*
 * Runs the logic side of a flipper and passes its power state to a physics body. attach creates
 * and tunes the body, and detach deletes it. The power commands and the tilt handlers all go
 * through setPowerLevel, which keeps the level even when there is no body. powerOn and powerOff
 * respect Enabled and raise signals, while the forced and tilt paths skip both.
 */
#include "table/elements/arm.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "physics/flipper.h"
#include "physics/world.h"
#include "table/elements/element_scene.h"

// Signal ids shared by all flippers. They stay -1 until getType has built the type record.
Qd::s32 GLArm::sigPowerOn = -1;
Qd::s32 GLArm::sigPowerOff = -1;

GLArm::~GLArm() { geometry.clear(); }

void GLArm::attach() {
    ElementScene* scene = glElementScene(this);
    Physics::World* world = scene ? scene->physicsWorld() : nullptr;
    if (!world) {
        glElementLog(this, "no physics world: the flipper has no body");
        return;
    }
    auto* arm = new Physics::Arm();
    if (!scene->attachBodyToNode(arm, geometry)) {
        // Power commands still keep their level; nothing swings.
        glElementLog(this, "geometry names no node with a collision description: the flipper has no body");
        delete arm;
        return;
    }
    body = arm;
    world->addResponsiveBody(arm);
    // The tuning is copied here and nowhere else in this class, so a field changed later reaches
    // the body at the next attach.
    arm->angleLimit = angle;
    arm->accelerationUp = accelerationUp;
    arm->accelerationUpRandomness = accelerationUpRandomness;
    arm->accelerationUpDelta = accelerationUpDelta;
    arm->accelerationDown = accelerationDown;
    arm->velocityMax = velocityMax;
    arm->setMomentOfInertiaInverse(MomentOfInertiaInverse);
    arm->inverseMomentOfInertiaRandomness = MomentOfInertiaInverseRandomness;
    // Every contact with a positive normal velocity is recorded.
    arm->registrationThreshold = 0.0f;
    // Comes after the tuning so that the body is initialised with its limits and rates in place.
    arm->initialise();
}

void GLArm::detach() {
    delete body;
    body = nullptr;
}

// The comparison is strict: a level of 0.5 leaves the body unpowered, 0.6 powers it. The exact
// level is stored, and the body gets only the on or off state.
bool GLArm::setPowerLevel(float level) {
    powerLevel = level;
    bool powered = level > 0.5f;
    if (body)
        body->setPower(powered);
    return powered;
}

// The signal marks a change: from level 0 it is raised once, and a second call at level 1 raises
// nothing but still sets the level again. While Enabled is false the command is dropped, not
// remembered.
void GLArm::powerOn() {
    if (!Enabled)
        return;
    // The handler runs before the level changes: it still sees the old one.
    if (powerLevel < 1.0f)
        glSignalVoid(this, sigPowerOn);
    setPowerLevel(1.0f);
}

// Mirrors powerOn: the signal is raised for a level above 0, before the level falls, and a
// disabled flipper ignores the call.
void GLArm::powerOff() {
    if (!Enabled)
        return;
    if (powerLevel > 0.0f)
        glSignalVoid(this, sigPowerOff);
    setPowerLevel(0.0f);
}

void GLArm::setPower(const bool* on) {
    if (*on)
        powerOn();
    else
        powerOff();
}

// Skips the Enabled test and both signals, so it moves the arm even after a tilt.
void GLArm::forceSetPower(const bool* on) { setPowerLevel(*on ? 1.0f : 0.0f); }

// Enabled is cleared so later power commands are ignored until onTiltReset or onStart. The level
// is set directly because powerOff would now return early; no PowerOff__ signal is raised, even if
// the arm was up.
void GLArm::onTilt() {
    Enabled = false;
    setPowerLevel(moveUpOnTilt ? 1.0f : 0.0f);
}

// Also serves reset. The arm is lowered without a signal, whatever moveUpOnTilt had done.
void GLArm::onTiltReset() {
    Enabled = true;
    setPowerLevel(0.0f);
}

const GLTypeDescriptor* GLArm::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP enabledP, moveUpP;
    static GLGeometryPVPTable geometryP;
    static GLFloatPVP angleP, velocityP, upP, upRandomP, upDeltaP, downP, inertiaP, inertiaRandomP;
    if (!built) {
        (void)Tiltable::interfaceId();
        // The Tiltable id is requested above with its result dropped, so that call is made for its
        // effect, before the interface is named to the builder.
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Arm").factory(&glFactory<GLArm>).abstract(false).versions(0, GLAllVersions);
        b.interface("Tiltable");
        enabledP.setDefault(false);
        angleP.setDefault(0.9599311f);
        velocityP.setDefault(120.0f);
        upP.setDefault(9000.0f);
        upRandomP.setDefault(0.1f);
        upDeltaP.setDefault(6000.0f);
        downP.setDefault(150.0f);
        inertiaP.setDefault(6000.0f);
        inertiaRandomP.setDefault(0.0f);
        moveUpP.setDefault(false);
        b.property("Enabled", &enabledP, &glSetField<&GLArm::Enabled>, &glGetField<&GLArm::Enabled>, GLFlagsSaved);
        b.property("geometry", &geometryP, &glSetField<&GLArm::geometry>, &glGetField<&GLArm::geometry>,
                   GLFlagsSaved);
        b.property("angle", &angleP, &glSetField<&GLArm::angle>, &glGetField<&GLArm::angle>, GLFlagsSaved);
        b.property("velocityMax", &velocityP, &glSetField<&GLArm::velocityMax>, &glGetField<&GLArm::velocityMax>,
                   GLFlagsSaved);
        b.property("accelerationUp", &upP, &glSetField<&GLArm::accelerationUp>,
                   &glGetField<&GLArm::accelerationUp>, GLFlagsSaved);
        b.property("accelerationUpRandomness", &upRandomP, &glSetField<&GLArm::accelerationUpRandomness>,
                   &glGetField<&GLArm::accelerationUpRandomness>, GLFlagsSaved);
        b.property("accelerationUpDelta", &upDeltaP, &glSetField<&GLArm::accelerationUpDelta>,
                   &glGetField<&GLArm::accelerationUpDelta>, GLFlagsSaved);
        b.property("accelerationDown", &downP, &glSetField<&GLArm::accelerationDown>,
                   &glGetField<&GLArm::accelerationDown>, GLFlagsSaved);
        b.property("MomentOfInertiaInverse", &inertiaP, &glSetField<&GLArm::MomentOfInertiaInverse>,
                   &glGetField<&GLArm::MomentOfInertiaInverse>, GLFlagsSaved);
        b.property("MomentOfInertiaInverseRandomness", &inertiaRandomP,
                   &glSetField<&GLArm::MomentOfInertiaInverseRandomness>,
                   &glGetField<&GLArm::MomentOfInertiaInverseRandomness>, GLFlagsSaved);
        b.property("moveUpOnTilt", &moveUpP, &glSetField<&GLArm::moveUpOnTilt>, &glGetField<&GLArm::moveUpOnTilt>,
                   GLFlagsSaved);
        b.function("PowerOn", "void", &glCall<&GLArm::powerOn>);
        b.function("PowerOff", "void", &glCall<&GLArm::powerOff>);
        b.function("setPower", "bool", &glCall<&GLArm::setPower>);
        b.function("forceSetPower", "bool", &glCall<&GLArm::forceSetPower>);
        // powerOn and powerOff send these ids, so they are stored while the record is being built.
        sigPowerOn = b.signal("PowerOn__", "void");
        sigPowerOff = b.signal("PowerOff__", "void");
        b.publish();
    }
    return &record;
}

// Null while the flipper has no body.
const Physics::RigidBodyBase* GLArm::stickCheckBody() const { return body; }
