// The controller logic types: the table controller's snapshot becomes
// flipper, plunger and view signals (GLControllerInterface on processing
// list 5, OwnedControllerInterface under a game mode on list 2), the raw
// sticks (DEBUG_Stick_Interface) and the free-view control method
// (ControlMethod).
#pragma once
#include "logic/blocks/resource.h"
#include "logic/core/engine.h"
#include "logic/table/table_parts.h"

// Only pointers and references to these types are used below, so declarations suffice; code that
// touches their members needs the full headers.
class FloatNumber;
class GLController;
class GLResourceOwnerBase;

// Common part of the two controller interfaces: it keeps the remembered input and the signal ids,
// while the derived classes supply the enable flags and the process(dt) entry.
class GLControllerInterfaceBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    bool Left = false, Right = false, Launch = false;
    bool LastLeft = false, LastRight = false, LastLaunch = false;
    float LastLeftPressureValue = 0, LastRightPressureValue = 0, LastLaunchPressureValue = 0;
    float LastPos = 0;
    float LastLastPos = 0;
    Qd::s64 LastCounter = 10;
    bool autoRelease = true;
    bool tiltable = true;
    // Null until something sets it, so a reader has to cope with no limit object being attached.
    FloatNumber* pressureLimit = nullptr;
    bool skipHotseat = true;
    Qd::s64 LauncherMode = 0;

    // The digital plunger curve.
    Qd::s32 curvePhase = 0;
    float curveTime = 0;
    bool viewTracked = false, leftTracked = false, rightTracked = false, launchTracked = false;
    bool launchReleased = false, digitalLatch = false;

    // Static, so all instances share one set of signal ids; what differs per object is which of
    // them are connected, which connected() answers.
    static Qd::s32 sigViewButtonJustPressed, sigLaunchPressed, sigLaunchJustPressed, sigLaunchPressureChanged,
        sigLaunchDetected, sigRightPressed, sigRightStatus, sigRightJustPressed, sigRightJustReleased, sigLeftPressed,
        sigLeftStatus, sigLeftJustPressed, sigLeftJustReleased, sigLeftPressureChanged, sigRightPressureChanged;

    // False here because the base has no enable flag; both derived classes answer from their own
    // processEnabled.
    virtual bool isProcessing() const { return false; }
    virtual bool isLaunchTracked() const { return launchTracked; }
    virtual bool hasLauncherMode() const { return LauncherMode != 0; }

    void onActivate() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override { clearState(); }

    // The processing step with the table's controller and the frame time.
    void processController(const GLController& c, float dt);
    // The digital plunger curve of input x.
    float digitalCurve(float x, float dt);
    // Reporting the end of processing (autoRelease) and clearing the state.
    void releaseControls();

protected:
    void clearState();
    bool connected(Qd::s32 signal) const;
};

// Polling and input are asked for separately: a non-zero LauncherMode requests polling even while
// processing is disabled, whereas input is wanted only while processEnabled is set.
class GLControllerInterface : public GLControllerInterfaceBase,
                              public GLProcessableBase,
                              public GLTableControllerInterface {
public:
    static const GLTypeDescriptor* getType();
    // Both flags are handed out by address through the accessors below, so they must remain single
    // bytes that live as long as the object.
    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;

    GLEngine* getEngine() override { return engine; }
    Qd::s32 getListIndex() const override { return 5; }
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    bool isProcessing() const override { return processEnabled != 0; }
    bool wantsPolling() override { return hasLauncherMode(); }
    bool wantsInput() override { return isProcessing(); }
    void onStart() override { registerAfterRestore(this); }
    void reset() override;
    void process(float dt) override;

    void fnEnableProcess();
    void fnDisableProcess();
};

// Unlike GLControllerInterface this one has no GLProcessableBase; it takes part through the
// resource base, joining its owner on creation and following the owner's pause and resume.
class OwnedControllerInterface : public GLControllerInterfaceBase, public GLResourceInterfaceBase {
public:
    static const GLTypeDescriptor* getType();
    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    // The state onOwnerResume() hands to set(), so its value at that moment decides whether
    // processing comes back; it starts as false.
    bool LastProcessEnabled = false;
    GLResourceOwnerBase* Owner = nullptr;
    bool AutoOn = false;
    bool AutoOff = false;

    GLEngine* getEngine() override { return engine; }
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    // Gives the resource side access to the GLTarget half of this object.
    GLTarget* getTarget() override { return this; }
    bool isProcessing() const override { return processEnabled != 0; }
    // Joins its owner's list (and keeps its configured processing).
    void onCreate() override { attachResources(); }
    void reset() override;
    void process(float dt) override;
    void onOwnerPause(bool) override;
    void onOwnerResume() override { set(LastProcessEnabled); }

    // The single switch behind fnSetOn, fnSetOff, fnSet and onOwnerResume, so an override changes
    // all four.
    virtual void set(bool on);
    virtual Qd::s32 resourceQuery() const { return 5; }

    void fnEnableProcess();
    void fnDisableProcess();
    void fnSetOn() { set(true); }
    void fnSetOff() { set(false); }
    // The argument is dereferenced without a test, so callers must pass a valid pointer.
    void fnSet(const bool* on) { set(*on); }
};

class DEBUG_Stick_Interface : public GLProcessableTarget<4> {
public:
    static const GLTypeDescriptor* getType();
    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    // One remembered value per axis, matching the four signals below; zero is a centred stick.
    float lastRightX = 0, lastRightY = 0, lastLeftX = 0, lastLeftY = 0;
    static Qd::s32 sigLeftY, sigLeftX, sigRightY, sigRightX;

    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    void onStart() override { registerAfterRestore(this); }
    void reset() override;
    void process(float dt) override;
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
};

// Adds no fields of its own, and its query returns nothing; the three signal ids are the outcomes
// it declares.
class ControlMethod : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigThumbstick, sigGyro, sigOther;
    void getFreeViewControlMethod();
};
