/*
 * Turns the controller's per-frame snapshot into signals for table logic: side buttons with press
 * and release edges, a smoothed launch position with launch detection, raw stick movement and the
 * free-view control method. GLControllerInterfaceBase does the work in processController;
 * GLControllerInterface runs it alone, and OwnedControllerInterface adds an owner whose pauses
 * switch it off. Activation decides which groups of signals are worth tracking, each frame
 * compares new values with remembered ones, and switching off releases what was still held. The
 * remembered values must be cleared before a new start, which the enable functions do.
 */
#include "table/input/controller_interfaces.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/number_variable.h"
#include "logic/blocks/resource_owner.h"
#include "logic/core/gl_interface.h"
#include "logic/providers/enum_providers.h"
#include "logic/providers/scalar_providers.h"
#include "logic/table/gl_table.h"
#include "table/input/gl_controller.h"
#include "table/input/input_state.h"

namespace {

// Both casts yield null when the engine is no table or the controller is of another kind. The
// process methods then skip the frame and keep their remembered state.
const GLController* controllerOf(const GLTarget* object) {
    auto* table = dynamic_cast<GLTable*>(object->engine);
    return table ? dynamic_cast<const GLController*>(table->controller) : nullptr;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

} // namespace

// ---- GLControllerInterfaceBase

Qd::s32 GLControllerInterfaceBase::sigViewButtonJustPressed = -1, GLControllerInterfaceBase::sigLaunchPressed = -1,
        GLControllerInterfaceBase::sigLaunchJustPressed = -1, GLControllerInterfaceBase::sigLaunchPressureChanged = -1,
        GLControllerInterfaceBase::sigLaunchDetected = -1, GLControllerInterfaceBase::sigRightPressed = -1,
        GLControllerInterfaceBase::sigRightStatus = -1, GLControllerInterfaceBase::sigRightJustPressed = -1,
        GLControllerInterfaceBase::sigRightJustReleased = -1, GLControllerInterfaceBase::sigLeftPressed = -1,
        GLControllerInterfaceBase::sigLeftStatus = -1, GLControllerInterfaceBase::sigLeftJustPressed = -1,
        GLControllerInterfaceBase::sigLeftJustReleased = -1, GLControllerInterfaceBase::sigLeftPressureChanged = -1,
        GLControllerInterfaceBase::sigRightPressureChanged = -1;

// The tests run in this order for a reason: an id of -1 means the signal is not registered and
// must be rejected before the cast to unsigned, and the count must be checked before the table is
// indexed.
bool GLControllerInterfaceBase::connected(Qd::s32 signal) const {
    return signal >= 0 && static_cast<Qd::u32>(signal) < signalCount && connectionTable &&
           connectionTable[signal] != NotConnected;
}

void GLControllerInterfaceBase::clearState() {
    Left = Right = Launch = LastLeft = LastRight = LastLaunch = false;
    curvePhase = 0;
    curveTime = 0.0f;
    digitalLatch = false;
    LastLeftPressureValue = LastRightPressureValue = LastLaunchPressureValue = LastPos = 0.0f;
    // A value LastPos can't take, as positions lie between 0 and 1. The first tracked frame
    // therefore differs from it and sends launchPressureChanged even when the launcher is at rest
    // at 0.
    LastLastPos = -1.0f;
    LastCounter = 10;
}

// Caches which groups have listeners, so the per-frame code needn't search the connections. A
// connection or a pressure limit added afterwards is not noticed until the next activation. The
// two sides also need a pressureLimit, because without a threshold there is no pressed or
// released.
void GLControllerInterfaceBase::onActivate() {
    reset();
    viewTracked = connected(sigViewButtonJustPressed);
    launchTracked = connected(sigLaunchPressed) || connected(sigLaunchJustPressed) || connected(sigLaunchDetected) ||
                    connected(sigLaunchPressureChanged);
    leftTracked = (connected(sigLeftJustPressed) || connected(sigLeftJustReleased) ||
                   connected(sigLeftPressureChanged) || connected(sigLeftStatus)) &&
                  pressureLimit != nullptr;
    rightTracked = (connected(sigRightJustPressed) || connected(sigRightJustReleased) ||
                    connected(sigRightPressureChanged) || connected(sigRightStatus)) &&
                   pressureLimit != nullptr;
}

// Without the saved flag a property is left out in any case. With it, the property is dropped in
// just one situation: HotseatSaveMode is on and skipHotseat is false. An object without an engine
// goes by the flag alone.
bool GLControllerInterfaceBase::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    return !(engine && engine->isModeOn("HotseatSaveMode") && !skipHotseat);
}

// Gives an on/off button the course of an analogue pull. Phase 1 climbs from 0 to 1 while
// curveTime runs to 0.5, phase 2 holds 1 for another 0.5, and phase 3 sinks to 0.3 over 2.0 and to
// about 0.2 over the next 2.0, where it stays. Phase 0 is idle and passes x through. An input of
// 0.01 or less drops back to phase 0 from anywhere.
float GLControllerInterfaceBase::digitalCurve(float x, float dt) {
    if (x > 0.01f && curvePhase == 0) {
        curvePhase = 1;
        curveTime = 0.0f;
    } else if (x <= 0.01f && curvePhase != 0) {
        curvePhase = 0;
        curveTime = 0.0f;
    }
    // Added before the phase is evaluated, so the first frame of a press already returns 2 * dt
    // rather than 0.
    curveTime += dt;
    switch (curvePhase) {
    case 1: {
        // For example, a curveTime of 0.25 gives 0.5. The cap at 1 matters on the frame that
        // passes 0.5, which still returns from this phase before phase 2 begins.
        const float v = 2.0f * curveTime < 1.0f ? 2.0f * curveTime : 1.0f;
        if (curveTime >= 0.5f) {
            curvePhase = 2;
            curveTime = 0.0f;
        }
        return v;
    }
    case 2:
        if (curveTime >= 0.5f) {
            curvePhase = 3;
            curveTime = 0.0f;
        }
        return 1.0f;
    case 3:
        // At a curveTime of 1.0 this gives 1 - 0.7 * 0.5 = 0.65; at 3.0 the line below gives 0.3 -
        // 0.1 * 0.5 = 0.25. Both pieces meet at 0.3, so there is no jump at 2.0.
        if (curveTime < 2.0f)
            return 1.0f - 0.7f * (curveTime / 2.0f < 1.0f ? curveTime / 2.0f : 1.0f);
        return 0.3f - 0.1f * ((curveTime - 2.0f) / 2.0f < 1.0f ? (curveTime - 2.0f) / 2.0f : 1.0f);
    default:
        return x;
    }
}

// Works on one frame of the controller snapshot, in a fixed order: view button, left side, right
// side, launcher. The order of the signals within a frame follows from it.
void GLControllerInterfaceBase::processController(const GLController& c, float dt) {
    // While tilted, a tiltable interface sends nothing, not even releases. The remembered state
    // stays untouched, so a button let go during the tilt is reported as released on the first
    // frame after it.
    if (c.snapTilted && tiltable)
        return;
    if (viewTracked && c.snapViewPressed)
        glSignalVoid(this, sigViewButtonJustPressed);
    // Sampled once, after the view signal. The sides and the launcher below go by this value, even
    // if processing is switched off while their signals are handled.
    const bool processing = isProcessing();
    // The references write straight into the members of the interface, so one loop body serves
    // both sides without copying results back.
    struct Side {
        bool tracked;
        float value;
        bool& held;
        bool& last;
        float& lastValue;
        Qd::s32 pressed, justPressed, justReleased, changed;
    };
    Side sides[2] = {
        {leftTracked, c.snapLeftValue, Left, LastLeft, LastLeftPressureValue, sigLeftPressed, sigLeftJustPressed,
         sigLeftJustReleased, sigLeftPressureChanged},
        {rightTracked, c.snapRightValue, Right, LastRight, LastRightPressureValue, sigRightPressed,
         sigRightJustPressed, sigRightJustReleased, sigRightPressureChanged},
    };
    for (Side& s : sides) {
        // The limit is tested again although onActivate already required it, because the cached
        // flags don't follow later changes to the pointer.
        if (!s.tracked || !processing || !pressureLimit)
            continue;
        // The comparison is strict. With a limit of 0.5, values of 0.6, 0.7 and 0.5 on successive
        // frames send pressed with justPressed, then pressed alone, then justReleased.
        if (s.value > pressureLimit->Number) {
            glSignalVoid(this, s.pressed);
            s.held = true;
            if (!s.last)
                glSignalVoid(this, s.justPressed);
        } else {
            s.held = false;
            if (s.last)
                glSignalVoid(this, s.justReleased);
        }
        s.last = s.held;
        // Independent of the limit: any change of the value is passed on, including those below
        // the threshold. It is sent after the press and release signals of the same frame.
        if (s.lastValue != s.value)
            glSignalFloat(this, s.changed, s.value);
        s.lastValue = s.value;
    }
    if (!launchTracked || !processing)
        return;
    launchReleased = false;
    if (c.snapLaunch) {
        glSignalVoid(this, sigLaunchPressed);
        if (c.snapLaunchJustPressed)
            glSignalVoid(this, sigLaunchJustPressed);
    }
    // Once a digital launch is seen the curve stays in use until a launch is detected, so the
    // input doesn't switch back to the raw value in the middle of a pull.
    if (c.snapLaunchDigital)
        digitalLatch = true;
    const float v = digitalLatch ? digitalCurve(c.snapLaunchValue, dt) : c.snapLaunchValue;
    // Cuts off the lowest fifth of the travel and stretches the rest to the full range: 0.2 and
    // below become 0, 0.6 becomes 0.5 and 1.0 stays 1.0.
    const float y = clamp01((v - 0.2f) * 1.25f);
    // A rising value restarts the countdown, which then falls to 9 in the same frame. It reaches 0
    // on the ninth frame in a row without a rise, and stays there until the next rise.
    if (y > LastLaunchPressureValue)
        LastCounter = 10;
    LastCounter = LastCounter - 1 > 0 ? LastCounter - 1 : 0;
    // With the countdown finished, the position follows the input both ways, one sixth of the
    // distance per frame: from 0.9 towards 0.3 it goes to (4.5 + 0.3) / 6 = 0.8. An input of 0
    // skips the smoothing and drops the position at once, and that drop from above 0 is what
    // counts as a launch.
    if (LastCounter == 0) {
        if (y > 0.0f) {
            LastPos = (5.0f * LastPos + y) * 0.16666667f;
        } else {
            if (LastPos > 0.0f)
                launchReleased = true;
            LastPos = y;
        }
    } else if (y > LastPos) {
        LastPos = (5.0f * LastPos + y) * 0.16666667f;
    }
    LastLaunchPressureValue = y;
    // Listeners hear of the launch after the pressure signal with 0 in the same frame. Whoever
    // needs the strength of the pull must keep the value sent before that one.
    if (LastPos != LastLastPos) {
        glSignalFloat(this, sigLaunchPressureChanged, LastPos);
        if (launchReleased) {
            glSignalVoid(this, sigLaunchDetected);
            // The curve is released only here or by clearState, so the next pull can be analogue
            // again.
            digitalLatch = false;
        }
    }
    LastLastPos = LastPos;
}

// Ends whatever was still held when the interface is switched off. With autoRelease, listeners get
// a pressure of 0 for each value above 0 and a justReleased for each held side; without it the
// values are cleared silently. No launchDetected is sent in either case, so switching off doesn't
// count as a launch.
void GLControllerInterfaceBase::releaseControls() {
    if (autoRelease) {
        if (LastLeftPressureValue > 0.0f) {
            LastLeftPressureValue = 0.0f;
            glSignalFloat(this, sigLeftPressureChanged, 0.0f);
        }
        if (LastRightPressureValue > 0.0f) {
            LastRightPressureValue = 0.0f;
            glSignalFloat(this, sigRightPressureChanged, 0.0f);
        }
        // Tests the position last sent to listeners rather than the raw pressure, because the
        // smoothed position can still be above 0 after the input has returned to 0.
        if (LastLastPos > 0.0f) {
            LastLaunchPressureValue = 0.0f;
            glSignalFloat(this, sigLaunchPressureChanged, 0.0f);
        }
        if (LastLeft)
            glSignalVoid(this, sigLeftJustReleased);
        if (LastRight)
            glSignalVoid(this, sigRightJustReleased);
    } else {
        LastLeftPressureValue = LastRightPressureValue = LastLaunchPressureValue = 0.0f;
    }
    // Must follow the signals above, which depend on LastLeft and LastRight.
    Left = Right = Launch = LastLeft = LastRight = LastLaunch = false;
}

// ---- GLControllerInterface

void GLControllerInterface::reset() {
    clearState();
    refreshProcess();
}

void GLControllerInterface::process(float dt) {
    if (const GLController* c = controllerOf(this))
        processController(*c, dt);
}

// State is cleared only on a real start. Enabling an interface that is already active would
// otherwise forget held buttons and report them as newly pressed.
void GLControllerInterface::fnEnableProcess() {
    if (!active)
        clearState();
    enableProcess();
}

// The early return keeps a second call from releasing controls again. Processing ends before
// releaseControls, so the release signals go out when the interface is already off.
void GLControllerInterface::fnDisableProcess() {
    if (!active)
        return;
    disableProcess();
    releaseControls();
}

// ---- OwnedControllerInterface

void OwnedControllerInterface::reset() {
    clearState();
    // Calls the base version directly, so a reset leaves the process list without the release
    // signals that fnDisableProcess would send.
    GLProcessableBase::disableProcess();
    refreshProcess();
}

void OwnedControllerInterface::process(float dt) {
    if (const GLController* c = controllerOf(this))
        processController(*c, dt);
}

void OwnedControllerInterface::fnEnableProcess() {
    if (!active)
        clearState();
    enableProcess();
}

void OwnedControllerInterface::fnDisableProcess() {
    if (!active)
        return;
    disableProcess();
    releaseControls();
}

// While the owner is paused the request is stored in LastProcessEnabled and nothing is switched.
// Otherwise it goes through the two functions that clear state on start and release controls on
// stop.
void OwnedControllerInterface::set(bool on) {
    if (!ownerRuns()) {
        LastProcessEnabled = on;
        return;
    }
    if (on)
        fnEnableProcess();
    else
        fnDisableProcess();
}

void OwnedControllerInterface::onOwnerPause(bool) {
    // Taken before the interface is switched off, as active no longer tells the earlier state
    // afterwards. Held controls are then released, so nothing stays pressed through the pause.
    LastProcessEnabled = active != 0;
    fnDisableProcess();
}

// ---- DEBUG_Stick_Interface

Qd::s32 DEBUG_Stick_Interface::sigLeftY = -1, DEBUG_Stick_Interface::sigLeftX = -1,
        DEBUG_Stick_Interface::sigRightY = -1, DEBUG_Stick_Interface::sigRightX = -1;

// Zero stands for a centred stick, so after a reset a stick at rest sends nothing, while one
// already pushed aside is reported on the next frame.
void DEBUG_Stick_Interface::reset() {
    lastRightX = lastRightY = lastLeftX = lastLeftY = 0.0f;
    refreshProcess();
}

// Each axis is compared exactly and on its own, without a dead zone, so the slightest movement is
// sent. inputCurrentRecord must point to a record whenever this runs.
void DEBUG_Stick_Interface::process(float) {
    const InputState& r = *inputCurrentRecord;
    if (r.rightStickX != lastRightX)
        glSignalFloat(this, sigRightX, r.rightStickX);
    if (r.rightStickY != lastRightY)
        glSignalFloat(this, sigRightY, r.rightStickY);
    if (r.leftStickX != lastLeftX)
        glSignalFloat(this, sigLeftX, r.leftStickX);
    if (r.leftStickY != lastLeftY)
        glSignalFloat(this, sigLeftY, r.leftStickY);
    // Stored after all four comparisons, whether or not a signal went out, ready for the next
    // frame.
    lastRightX = r.rightStickX;
    lastRightY = r.rightStickY;
    lastLeftX = r.leftStickX;
    lastLeftY = r.leftStickY;
}

// ---- ControlMethod

Qd::s32 ControlMethod::sigThumbstick = -1, ControlMethod::sigGyro = -1, ControlMethod::sigOther = -1;

// The answer comes back as one of three signals, not as a return value. Without a host the method
// counts as 2, which sends the Other signal; a number outside 0 to 2 sends none.
void ControlMethod::getFreeViewControlMethod() {
    GLInterface* host = glHost();
    const int method = host ? host->freeViewControlMethod() : 2;
    if (method == 0)
        glSignalVoid(this, sigThumbstick);
    else if (method == 1)
        glSignalVoid(this, sigGyro);
    else if (method == 2)
        glSignalVoid(this, sigOther);
}

// ---- Registered types

const GLTypeDescriptor* GLControllerInterfaceBase::getType() {
    using B = GLControllerInterfaceBase;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP leftP, rightP, launchP, lastLeftP, lastRightP, lastLaunchP, autoReleaseP, tiltableP, skipP;
    static GLFloatPVP lastLeftValueP, lastRightValueP, lastLaunchValueP, lastPosP, lastLastPosP;
    static GLInt64PVP counterP;
    static GLObjectPVPFloatNumber limitP;
    static GLEnumPVP<LauncherModeList, Qd::s64> modeP;
    if (!built) {
        // Builds on the blank type, while the two concrete interfaces below name this record as
        // their parent. Asking for either of them therefore builds this one first and fills the
        // signal ids they share.
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("GLControllerInterfaceBase").factory(&glFactory<B>).abstract(false).versions(0, GLAllVersions);
        for (GLBoolPVP* p : {&leftP, &rightP, &launchP, &lastLeftP, &lastRightP, &lastLaunchP})
            p->setDefault(false);
        // These three start as true, in contrast to the state flags above: controls are released
        // on switching off, a tilt silences the interface, and its properties stay in hotseat
        // saves.
        for (GLBoolPVP* p : {&autoReleaseP, &tiltableP, &skipP})
            p->setDefault(true);
        for (GLFloatPVP* p : {&lastLeftValueP, &lastRightValueP, &lastLaunchValueP, &lastPosP, &lastLastPosP})
            p->setDefault(0.0f);
        // Matches the countdown start in clearState and processController; the three must stay
        // equal.
        counterP.setDefault(10);
        b.property("Left", &leftP, &glSetField<&B::Left>, &glGetField<&B::Left>, GLFlagsInternalSaved);
        b.property("Right", &rightP, &glSetField<&B::Right>, &glGetField<&B::Right>, GLFlagsInternalSaved);
        b.property("Launch", &launchP, &glSetField<&B::Launch>, &glGetField<&B::Launch>, GLFlagsInternalSaved);
        b.property("LastLeft", &lastLeftP, &glSetField<&B::LastLeft>, &glGetField<&B::LastLeft>,
                   GLFlagsInternalSaved);
        b.property("LastRight", &lastRightP, &glSetField<&B::LastRight>, &glGetField<&B::LastRight>,
                   GLFlagsInternalSaved);
        b.property("LastLaunch", &lastLaunchP, &glSetField<&B::LastLaunch>, &glGetField<&B::LastLaunch>,
                   GLFlagsInternalSaved);
        b.property("LastLeftPressureValue", &lastLeftValueP, &glSetField<&B::LastLeftPressureValue>,
                   &glGetField<&B::LastLeftPressureValue>, GLFlagsInternalSaved);
        b.property("LastRightPressureValue", &lastRightValueP, &glSetField<&B::LastRightPressureValue>,
                   &glGetField<&B::LastRightPressureValue>, GLFlagsInternalSaved);
        b.property("LastLaunchPressureValue", &lastLaunchValueP, &glSetField<&B::LastLaunchPressureValue>,
                   &glGetField<&B::LastLaunchPressureValue>, GLFlagsInternalSaved);
        b.property("LastPos", &lastPosP, &glSetField<&B::LastPos>, &glGetField<&B::LastPos>, GLFlagsInternalSaved);
        b.property("LastLastPos", &lastLastPosP, &glSetField<&B::LastLastPos>, &glGetField<&B::LastLastPos>,
                   GLFlagsInternalSaved);
        b.property("LastCounter", &counterP, &glSetField<&B::LastCounter>, &glGetField<&B::LastCounter>,
                   GLFlagsInternalSaved);
        b.property("autoRelease", &autoReleaseP, &glSetField<&B::autoRelease>, &glGetField<&B::autoRelease>,
                   GLFlagsSaved);
        b.property("tiltable", &tiltableP, &glSetField<&B::tiltable>, &glGetField<&B::tiltable>, GLFlagsSaved);
        b.property("pressureLimit", &limitP, &glSetField<&B::pressureLimit>, &glGetField<&B::pressureLimit>,
                   GLFlagsSaved);
        b.property("skipHotseat", &skipP, &glSetField<&B::skipHotseat>, &glGetField<&B::skipHotseat>, GLFlagsSaved);
        b.property("LauncherMode", &modeP, &glSetField<&B::LauncherMode>, &glGetField<&B::LauncherMode>,
                   GLFlagsSaved);
        // The ids replace the initial -1. Until then connected answers false for every one of
        // them, so no group would be tracked.
        sigViewButtonJustPressed = b.signal("viewButtonJustPressed", "void");
        sigLaunchPressed = b.signal("launchPressed", "void");
        sigLaunchJustPressed = b.signal("launchJustPressed", "void");
        sigLaunchPressureChanged = b.signal("launchPressureChanged", "float");
        sigLaunchDetected = b.signal("launchDetected", "void");
        sigRightPressed = b.signal("rightPressed", "void");
        sigRightStatus = b.signal("rightStatus", "bool");
        sigRightJustPressed = b.signal("rightJustPressed", "void");
        sigRightJustReleased = b.signal("rightJustReleased", "void");
        sigLeftPressed = b.signal("leftPressed", "void");
        sigLeftStatus = b.signal("leftStatus", "bool");
        sigLeftJustPressed = b.signal("leftJustPressed", "void");
        sigLeftJustReleased = b.signal("leftJustReleased", "void");
        sigLeftPressureChanged = b.signal("leftPressureChanged", "float");
        sigRightPressureChanged = b.signal("rightPressureChanged", "float");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* GLControllerInterface::getType() {
    using C = GLControllerInterface;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLControllerInterfaceBase::getType());
        b.name("GLControllerInterface").factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        originalP.setDefault(false);
        enabledP.setDefault(false);
        b.property("originalProcessEnabled", &originalP, &glSetField<&C::originalProcessEnabled>,
                   &glGetField<&C::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&C::processEnabled>, &glGetField<&C::processEnabled>,
                   GLFlagsSaved);
        // Bound to the fn versions, not to enableProcess and disableProcess, so that calls from a
        // table clear old state on start and release held controls on stop.
        b.function("enableProcess", "void", &glCall<&C::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&C::fnDisableProcess>);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* OwnedControllerInterface::getType() {
    using O = OwnedControllerInterface;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP, lastP, autoOnP, autoOffP;
    static GLObjectPVPGLResourceOwnerBase ownerP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLControllerInterfaceBase::getType());
        b.name("OwnedControllerInterface").factory(&glFactory<O>).abstract(false).versions(0, GLAllVersions);
        for (GLBoolPVP* p : {&originalP, &enabledP, &lastP, &autoOnP, &autoOffP})
            p->setDefault(false);
        // The process switches are registered again here because the parent record doesn't contain
        // them; each concrete interface binds them to its own fields.
        b.property("originalProcessEnabled", &originalP, &glSetField<&O::originalProcessEnabled>,
                   &glGetField<&O::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&O::processEnabled>, &glGetField<&O::processEnabled>,
                   GLFlagsSaved);
        b.function("enableProcess", "void", &glCall<&O::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&O::fnDisableProcess>);
        b.property("LastProcessEnabled", &lastP, &glSetField<&O::LastProcessEnabled>,
                   &glGetField<&O::LastProcessEnabled>, GLFlagsInternalSaved);
        b.property("Owner", &ownerP, &glSetField<&O::Owner>, &glGetField<&O::Owner>, GLFlagsSaved);
        b.property("AutoOn", &autoOnP, &glSetField<&O::AutoOn>, &glGetField<&O::AutoOn>, GLFlagsSaved);
        b.property("AutoOff", &autoOffP, &glSetField<&O::AutoOff>, &glGetField<&O::AutoOff>, GLFlagsSaved);
        // All three end in set, so they respect a paused owner. The enableProcess and
        // disableProcess functions above go past that check and act at once.
        b.function("setOn", "void", &glCall<&O::fnSetOn>);
        b.function("setOff", "void", &glCall<&O::fnSetOff>);
        b.function("set", "bool", &glCall<&O::fnSet>);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* DEBUG_Stick_Interface::getType() {
    using D = DEBUG_Stick_Interface;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP;
    if (!built) {
        // Derives from the blank type and not from the controller base, since it reads the input
        // record directly and shares none of the button state.
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("DEBUG_Stick_Interface").factory(&glFactory<D>).abstract(false).versions(0, GLAllVersions);
        originalP.setDefault(false);
        enabledP.setDefault(false);
        b.property("originalProcessEnabled", &originalP, &glSetField<&D::originalProcessEnabled>,
                   &glGetField<&D::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&D::processEnabled>, &glGetField<&D::processEnabled>,
                   GLFlagsSaved);
        b.function("enableProcess", "void", &glCall<&D::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&D::fnDisableProcess>);
        sigLeftY = b.signal("leftThumbStickY", "float");
        sigLeftX = b.signal("leftThumbStickX", "float");
        sigRightY = b.signal("rightThumbStickY", "float");
        sigRightX = b.signal("rightThumbStickX", "float");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* ControlMethod::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ControlMethod").factory(&glFactory<ControlMethod>).abstract(false).versions(0, GLAllVersions);
        // Nothing here polls the method: the signals below go out when a table calls this
        // function.
        b.function("getFreeViewControlMethod", "void", &glCall<&ControlMethod::getFreeViewControlMethod>);
        sigThumbstick = b.signal("Thumbstic_FreeViewControlMethod", "void");
        sigGyro = b.signal("Gyro_FreeViewControlMethod", "void");
        sigOther = b.signal("Other_FreeViewControlMethod", "void");
        b.publish();
    }
    return &record;
}
