// Buttons: a pop-up target that an animated mechanism moves between out
// (state 0) and pressed in (state 1). While out and switched on, a hit on
// its collider emits "contact" per ball and drives the mechanism in; once
// the mechanism has taken state 1 the button reports "pressed". Its lamp
// list blinks while it is armed and lights once it is pressed. It is a
// game mode's resource interface, working only while its owner runs.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/blocks/state_holder.h"
#include "logic/providers/object_provider.h"
#include "logic/table/table_parts.h"
#include "table/elements/button_mechanics.h"

class GLCollider;


// What a button needs of the table's global lamp handler
// ("GlobalLampOnOffHandler"); each request returns the state it leaves the
// lamp in (1 on, 0 off, 2 blinking, -1 released).
class ButtonLampHandler {
public:
    virtual ~ButtonLampHandler() = default;
    virtual void addLamp(GLTarget* lampList) = 0;
    virtual Qd::s32 turnOn(GLTarget* lampList) = 0;
    virtual Qd::s32 turnOff(GLTarget* lampList) = 0;
    virtual Qd::s32 blink(GLTarget* lampList) = 0;
    virtual Qd::s32 release(GLTarget* lampList) = 0;
};

GL_OBJECT_PVP(GLObjectPVPMechanicsBase, GLTarget, "MechanicsBaseBase");
GL_OBJECT_PVP(GLObjectPVPLampListBase, GLTarget, "LampListBase");

class Button : public StateHolder, public GLAnimFinishedTarget, public GLResourceInterfaceBase {
public:
    static const GLTypeDescriptor* getType();
    // Listener kind of buttons in the table's finished-animation list.
    static constexpr Qd::s32 MechaKind = 20;

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    GLResourceOwnerBase* Owner = nullptr;
    GLCollider* Collider = nullptr;
    GLTarget* Mechanics = nullptr;
    Qd::u8 LastProcessEnabled = 0;
    Qd::u8 On = 0;
    Qd::s32 LampState = 0;
    Qd::u8 HitEnabled = 0;
    Qd::u8 AutoOut = 0;
    Qd::u8 onLamp = 1;
    Qd::u8 blinkLamp = 1;
    GLTarget* Lamps = nullptr;
    Qd::u8 AutoOn = 0;
    Qd::u8 AutoOff = 0;
    ButtonLampHandler* lampHandler = nullptr;

    // ---- GLTarget
    void onCreate() override { attachResources(); }
    void onStart() override;
    void onActivate() override;
    void reset() override;
    Qd::s32 getStateInt() const override;
    double getStateFloat() const override;

    // ---- Finished clips of the mechanics
    bool wantsNotification() override { return active != 0; }
    void notifyFinished(Qd::s32) override { onMechanicsState(); }

    // ---- Processing and the owner
    GLEngine* getEngine() override { return engine; }
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    GLTarget* getTarget() override { return this; }
    void process(float dt) override;
    void release(GLResource*) override { lampRelease(); }
    void onOwnerPause(bool release) override;
    void onOwnerResume() override { set(LastProcessEnabled != 0); }

    virtual void set(bool on);
    void hit();
    void onMechanicsState();

    void lampOn();
    void lampBlink();
    void lampOff();
    void lampRelease();

    static Qd::s32 sigPressed, sigMechanicsSate, sigStateChangeStart, sigContact;

private:
    // The Mechanics reference as its mechanism, cast again only when the
    // reference changes.
    ButtonMechanics* mechanics() const;
    mutable const GLTarget* mechanicsFor_ = nullptr;
    mutable ButtonMechanics* mechanics_ = nullptr;
    Qd::s64 state() const;
    bool moving() const;
    void drive(Qd::s64 state);
    bool ownerRuns() const;
    void fnSetOn() { set(true); }
    void fnSetOff() { set(false); }
    void fnSet(const bool* on) { set(*on); }
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
    void hitCheck(const bool* on) { HitEnabled = *on ? 1 : 0; }
};
