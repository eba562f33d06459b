/*
 * Runs a button whose mechanics travel between state 0, ready to be hit, and state 1, pressed in.
 * A ball contact in state 0 drives the mechanics to 1, and reaching 1 while the button is on
 * counts as the press. Switching on drives back to 0 and keeps the per-frame step running;
 * switching off drives to 1 and stops it. The lamp follows along, blinking when ready and lit when
 * pressed or off, and a paused owner turns switching into a remembered request.
 */
#include "table/elements/button.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/core/type_map.h"
#include "logic/providers/scalar_providers.h"
#include "logic/table/gl_table.h"
#include "physics/body.h"
#include "table/elements/collider.h"
#include "table/elements/contact_report.h"
#include "table/elements/element_scene.h"

Qd::s32 Button::sigPressed = -1, Button::sigMechanicsSate = -1, Button::sigStateChangeStart = -1,
        Button::sigContact = -1;

// ---- Neighbours

ButtonMechanics* Button::mechanics() const {
    // The cast is repeated only when the property points to another object, since state and moving
    // come through here several times a frame. An object of another kind gives null.
    if (Mechanics != mechanicsFor_) {
        mechanicsFor_ = Mechanics;
        mechanics_ = dynamic_cast<ButtonMechanics*>(Mechanics);
    }
    return mechanics_;
}
// Without mechanics the button reads as state 0 and at rest.
Qd::s64 Button::state() const { return mechanics() ? mechanics()->mechanicsState() : 0; }
bool Button::moving() const { return mechanics() && mechanics()->isMoving(); }
// A button with no owner counts as running.
bool Button::ownerRuns() const { return !Owner || Owner->isRunning(); }

void Button::drive(Qd::s64 target) {
    if (ButtonMechanics* m = mechanics())
        m->setMechanicsState(target);
    // Sent with the target as the travel begins, and also when there are no mechanics to move.
    glSignalInt(this, sigStateChangeStart, target);
}

Qd::s32 Button::getStateInt() const { return static_cast<Qd::s32>(state()); }
double Button::getStateFloat() const { return static_cast<double>(state()); }

// ---- Lamps: LampState keeps the logical state even when onLamp or
// blinkLamp keep the real lamp dark; a state already recorded is not asked again.

void Button::lampOn() {
    // The recorded state serves as the guard: 0 is off, 1 on, 2 blinking and -1 released. With
    // onLamp false the first call records 1 and turns the lamps off, and a second call returns at
    // once.
    if (!lampHandler || LampState == 1)
        return;
    if (onLamp) {
        LampState = lampHandler->turnOn(Lamps);
    } else {
        LampState = 1;
        lampHandler->turnOff(Lamps);
    }
}

void Button::lampBlink() {
    if (!lampHandler || LampState == 2)
        return;
    if (blinkLamp) {
        LampState = lampHandler->blink(Lamps);
    } else {
        LampState = 2;
        lampHandler->turnOff(Lamps);
    }
}

void Button::lampOff() {
    if (lampHandler && LampState != 0)
        LampState = lampHandler->turnOff(Lamps);
}

void Button::lampRelease() {
    if (lampHandler && LampState != -1)
        LampState = lampHandler->release(Lamps);
}

// ---- Switching and the owner

void Button::set(bool on) {
    // Nothing moves under a paused owner; the wish is only noted in LastProcessEnabled.
    if (!ownerRuns()) {
        LastProcessEnabled = on ? 1 : 0;
        return;
    }
    if (on) {
        On = 1;
        // The lamp blinks at once only if the mechanics already stand at 0. Otherwise
        // onMechanicsState starts it when they get there.
        if (state() == 0)
            lampBlink();
        drive(0);
        enableProcess();
    } else {
        // Cleared before the drive to 1, so that arriving there is not taken for a press in
        // onMechanicsState.
        On = 0;
        lampOn();
        drive(1);
        disableProcess();
    }
}

void Button::onOwnerPause(bool releaseResources) {
    // Worked out before the drive below can change the mechanics. Only a button resting in state 1
    // is noted as 0; one still on its way there is noted as 1.
    LastProcessEnabled = (state() == 1 && !moving()) ? 0 : 1;
    if (releaseResources)
        drive(1);
    lampOff();
    disableProcess();
}

void Button::reset() {
    disableProcess();
    LastProcessEnabled = 0;
    On = 0;
    LampState = 0;
    // Contacts can press the button after a reset, although the property's default is false;
    // onStart relies on this by calling reset.
    HitEnabled = 1;
    refreshProcess();
}

void Button::onStart() {
    reset();
    // Stays null without Lamps or without a handler of the named type, and the lamp methods then
    // do nothing.
    lampHandler = nullptr;
    if (!Lamps)
        return;
    Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText("GlobalLampOnOffHandler"));
    GLTarget* handler = index >= 0 ? engine->findFirstOfType(index) : nullptr;
    lampHandler = dynamic_cast<ButtonLampHandler*>(handler);
    if (lampHandler)
        lampHandler->addLamp(Lamps);
}

void Button::onActivate() {
    ButtonMechanics* m = mechanics();
    MechaList* list = glElementMechaList(this);
    if (!m || !list)
        return;
    // The mechanics' animation record is part of the key, so a button without mechanics is not
    // listed.
    list->insert(MechaListKey{m->animationRecord(), MechaKind}, static_cast<GLAnimFinishedTarget*>(this));
}

// ---- Per frame

void Button::process(float) {
    // While the mechanics travel, contacts are ignored and the state is followed up every frame.
    if (moving()) {
        onMechanicsState();
        return;
    }
    if (Collider && Collider->body && Collider->body->contacts.count() > 0)
        hit();
}

void Button::hit() {
    // The checks are made here too, so that a call that does not come from process obeys them.
    // Once the mechanics have left state 0, a ball resting on the collider cannot start another
    // press.
    if (moving() || state() != 0 || !HitEnabled)
        return;
    if (Collider && Collider->body)
        glEmitContactPerBall(this, sigContact, Collider->body->contacts);
    drive(1);
}

void Button::onMechanicsState() {
    const Qd::s64 s = state();
    glSignalInt(this, sigMechanicsSate, s);
    // Back at 0 the button is armed again. Repeated calls in this state do no harm, as lampBlink
    // returns when the lamp already blinks.
    if (s == 0) {
        On = 1;
        lampBlink();
        return;
    }
    // The press needs On, which is cleared first. For example, a hit in state 0 drives to 1; on
    // arrival with AutoOut off the lamp lights, processing stops and pressed goes out. With
    // AutoOut on, set arms the button again and sends it back to 0.
    if (s == 1 && On) {
        On = 0;
        if (AutoOut) {
            set(true);
        } else {
            lampOn();
            disableProcess();
        }
        // Sent last, so a listener finds On, the lamp and the new drive already settled.
        glSignalVoid(this, sigPressed);
    }
}

const GLTypeDescriptor* Button::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP lastP, originalP, enabledP, onP, hitP, autoOutP, onLampP, blinkP, autoOnP, autoOffP;
    static GLIntPVP lampStateP;
    static GLObjectPVPGLResourceOwnerBase ownerP;
    static GLObjectPVPGLCollider colliderP;
    static GLObjectPVPMechanicsBase mechanicsP;
    static GLObjectPVPLampListBase lampsP;
    if (!built) {
        GLTypeBuilder b(record, built, *StateHolder::getType());
        b.name("Button").factory(&glFactory<Button>).abstract(false).versions(0, GLAllVersions);
        using T = Button;
        lastP.setDefault(false);
        originalP.setDefault(false);
        enabledP.setDefault(false);
        onP.setDefault(false);
        lampStateP.setDefault(0);
        hitP.setDefault(false);
        autoOutP.setDefault(false);
        onLampP.setDefault(true);
        blinkP.setDefault(true);
        autoOnP.setDefault(false);
        autoOffP.setDefault(false);
        b.property("LastProcessEnabled", &lastP, &glSetField<&T::LastProcessEnabled>,
                   &glGetField<&T::LastProcessEnabled>, GLFlagsInternalSaved);
        b.property("originalProcessEnabled", &originalP, &glSetField<&T::originalProcessEnabled>,
                   &glGetField<&T::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&T::processEnabled>, &glGetField<&T::processEnabled>,
                   GLFlagsSaved);
        b.property("On", &onP, &glSetField<&T::On>, &glGetField<&T::On>, GLFlagsInternalSaved);
        b.property("LampState", &lampStateP, &glSetField<&T::LampState>, &glGetField<&T::LampState>,
                   GLFlagsInternalSaved);
        b.property("HitEnabled", &hitP, &glSetField<&T::HitEnabled>, &glGetField<&T::HitEnabled>,
                   GLFlagsInternalSaved);
        // Owner, Collider and Mechanics are registered with no flags, unlike the settings and
        // state around them, which carry a saved flag.
        b.property("Owner", &ownerP, &glSetField<&T::Owner>, &glGetField<&T::Owner>, 0);
        b.property("Collider", &colliderP, &glSetField<&T::Collider>, &glGetField<&T::Collider>, 0);
        b.property("Mechanics", &mechanicsP, &glSetField<&T::Mechanics>, &glGetField<&T::Mechanics>, 0);
        b.property("AutoOut", &autoOutP, &glSetField<&T::AutoOut>, &glGetField<&T::AutoOut>, GLFlagsSaved);
        b.property("onLamp", &onLampP, &glSetField<&T::onLamp>, &glGetField<&T::onLamp>, GLFlagsSaved);
        b.property("blinkLamp", &blinkP, &glSetField<&T::blinkLamp>, &glGetField<&T::blinkLamp>, GLFlagsSaved);
        b.property("Lamps", &lampsP, &glSetField<&T::Lamps>, &glGetField<&T::Lamps>, GLFlagsSaved);
        b.property("AutoOn", &autoOnP, &glSetField<&T::AutoOn>, &glGetField<&T::AutoOn>, GLFlagsSaved);
        b.property("AutoOff", &autoOffP, &glSetField<&T::AutoOff>, &glGetField<&T::AutoOff>, GLFlagsSaved);
        b.function("setOn", "void", &glCall<&T::fnSetOn>);
        b.function("setOff", "void", &glCall<&T::fnSetOff>);
        b.function("set", "bool", &glCall<&T::fnSet>);
        b.function("enableProcess", "void", &glCall<&T::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&T::fnDisableProcess>);
        b.function("hitCheck", "bool", &glCall<&T::hitCheck>);
        // The four signal indices are -1 until this point.
        sigPressed = b.signal("pressed", "void");
        sigMechanicsSate = b.signal("mechanicsSate", "Qd::s64");
        sigStateChangeStart = b.signal("stateChangeStart", "Qd::s64");
        sigContact = b.signal("contact", "Physics::Contact");
        b.publish();
    }
    return &record;
}
