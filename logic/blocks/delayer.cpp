/*
 * Holds an input back for timeout seconds by arming a separate Timer object, and lets the wait be
 * cancelled, forced out, paused or continued. takeInput stores the value, sets the alarm and
 * enables processing, which also lists the delayer among the timer's callbacks; leaving the
 * running state takes it off that list. The typed sendOut methods copy Data, let the base end the
 * wait and only then emit "output". onStart has to come first, because it creates the timer
 * without which no input is taken.
 */
#include "logic/blocks/delayer.h"

#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/providers/enum_providers.h"
#include "logic/providers/scalar_providers.h"

#include <string>

Qd::s32 DelayerBase::sigRemainingTime = -1;
Qd::s32 DelayerVOID::sigOutput = -1, DelayerINT::sigOutput = -1, DelayerFLOAT::sigOutput = -1;

// Walks backward because removeAt shifts the later elements down; a forward walk would skip the
// element after each removal. All entries of this delayer go, not just the first.
void DelayerBase::leaveCallbacks() {
    if (!timer)
        return;
    GLArray<GLTarget*>& list = timer->Callbacks;
    for (Qd::s32 i = list.count() - 1; i >= 0; --i)
        if (list[i] == static_cast<GLTarget*>(this))
            list.removeAt(i);
}

// Leaves the list before joining it, so repeated enabling still gives one entry and not several
// callbacks for one alarm.
void DelayerBase::enableProcess() {
    GLProcessableBase::enableProcess();
    if (!timer)
        return;
    leaveCallbacks();
    timer->Callbacks.append(static_cast<GLTarget*>(this));
}

void DelayerBase::disableProcess() {
    GLProcessableBase::disableProcess();
    leaveCallbacks();
}

void DelayerBase::cancelTimer() {
    if (timer)
        timer->cancel();
}

void DelayerBase::onStart() {
    // The timer is named after the delayer: "Gate" gets "Gate._Timer". An unset name counts as
    // empty text.
    std::string timerName(name.text ? name.text : "", static_cast<size_t>(name.length));
    timerName += "._Timer";
    // timerName is destroyed when onStart returns, so the object is created with text obtained
    // from the engine instead.
    GLStr n = engine->copyText(Qd::PureString(timerName.data(), static_cast<Qd::s32>(timerName.size())));
    // The cast gives null both when no object was created and when it is not a Timer. The other
    // methods therefore test timer before they use it for a new wait.
    timer = dynamic_cast<Timer*>(engine->createObject(GLStr::fromText("Timer"), n, n, true));
    if (!timer)
        // Refused: without its timer the delayer takes no input.
        glLog("delayer %.*s refused: no timer could be made (the object limit?)", name.length, name.text);
    else
        timer->skipHotseat = skipHotseat != 0;
    // Kept so that reset can undo later changes to timeout.
    startTimeout = timeout;
    setData(nullptr);
    if (Owner)
        Owner->interfaceList.append(GLResourcePair{nullptr, this});
}

// Ends any wait without emitting and restores the starting timeout. Processing is switched off
// first and then re-evaluated by refreshProcess.
void DelayerBase::reset() {
    setData(nullptr);
    cancelTimer();
    disableProcess();
    timeout = startTimeout;
    refreshProcess();
}

// Needs both the saved flag on the property and no objection from the hotseat rule; the flag is
// tested first, so unsaved properties never reach that rule.
bool DelayerBase::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    return !glHotseatSkips(this, skipHotseat != 0);
}

// Gives 1 while running, 2 while paused and 0 when idle.
Qd::s32 DelayerBase::getStateInt() const {
    if (isRunning())
        return 1;
    return isPaused() ? 2 : 0;
}

// Ends the wait without any signal. The typed versions call this and add their own output.
void DelayerBase::sendOut() {
    setData(nullptr);
    cancelTimer();
    disableProcess();
}

// An input is ignored when an owner exists but is not running, when timeout is negative or when
// there is no timer; a timeout of 0 is accepted. For an input that arrives during a wait,
// new_input_ignored takes precedence over send_out_if_a_new_input_comming. With neither set, the
// new value replaces the old one and the delay starts over: with timeout 2, an input 1.5 seconds
// into the wait leaves a full 2 seconds to go.
void DelayerBase::takeInput(const void* value) {
    if (Owner && !Owner->isRunning())
        return;
    if (timeout < 0.0f || !timer)
        return;
    bool running = isRunning();
    if (running && new_input_ignored)
        return;
    // Must come before setData, since the waiting value would otherwise be overwritten before it
    // was sent.
    if (running && send_out_if_a_new_input_comming)
        sendOut();
    setData(value);
    timer->setAlarmDelta(timeout);
    enableProcess();
}

void DelayerBase::cancel() {
    setData(nullptr);
    cancelTimer();
    disableProcess();
}

// Sends the waiting value at once, but only from the running state; a paused delayer keeps its
// value, and ultraForce is the one that also covers that case.
void DelayerBase::force() {
    if (isRunning())
        sendOut();
}

void DelayerBase::ultraForce() {
    if (isRunning() || isPaused())
        sendOut();
}

// PauseMode decides what happens to the wait. ModePause and ModeRestart are treated alike here and
// differ only in cont; ModeCancel drops the value, and ModeForce sends it out early if the delayer
// is running.
void DelayerBase::pause() {
    if (isPaused())
        return;
    switch (PauseMode) {
    case ModePause:
    case ModeRestart:
        if (timer)
            timer->pause();
        break;
    case ModeCancel:
        cancel();
        break;
    case ModeForce:
        force();
        break;
    default:
        break;
    }
    // Runs for every mode, including an unknown one, so processing is disabled even where the
    // switch did nothing.
    disableProcess();
}

// Has an effect only in the paused state. ModePause arms the timer with its PauseSave, whereas
// ModeRestart begins the full timeout again, so a timeout of 5 means another 5 seconds however
// long the delayer had already waited. The other modes have nothing to continue.
void DelayerBase::cont() {
    if (!isPaused())
        return;
    if (PauseMode == ModePause) {
        timer->setAlarmDelta(timer->PauseSave);
        enableProcess();
    } else if (PauseMode == ModeRestart) {
        timer->setAlarmDelta(timeout);
        enableProcess();
    }
}

// Answers through the "remainingTime" signal rather than a return value, and reports 0 when there
// is no timer.
void DelayerBase::getRemainingTime() {
    glSignalFloat(this, sigRemainingTime, timer ? timer->getTimeLeft() : 0.0f);
}

void DelayerBase::multiplyRemainingTime(const float* k) {
    if (timer)
        timer->stretch(*k);
}

void DelayerVOID::sendOut() {
    DelayerBase::sendOut();
    glSignalVoid(this, sigOutput);
}

void DelayerINT::sendOut() {
    // Copied first because the base step calls setData(nullptr). The signal goes out last, so a
    // receiver that feeds this delayer again starts a fresh wait that the cleanup can no longer
    // cancel.
    Qd::s64 v = Data;
    DelayerBase::sendOut();
    glSignalInt(this, sigOutput, v);
}

void DelayerFLOAT::sendOut() {
    // The same order as in DelayerINT: copy, end the wait, emit.
    float v = Data;
    DelayerBase::sendOut();
    glSignalFloat(this, sigOutput, v);
}

const GLTypeDescriptor* DelayerBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP, autoOnP, autoOffP, sendOutP, ignoredP, skipP;
    static GLFloatPVP timeoutP, scaleP;
    static GLObjectPVPGLResourceOwnerBase ownerP;
    static GLEnumPVP<PauseModeList, Qd::s32> modeP;
    if (!built) {
        (void)GLResource::interfaceId();
        (void)GLAlarmable::interfaceId();
        using D = DelayerBase;
        GLTypeBuilder b(record, built, *StateHolder::getType());
        b.name("DelayerBase").factory(&glFactory<DelayerBase>).abstract(true).versions(0, GLAllVersions);
        b.interface("GLResource").interface("GLAlarmable");
        timeoutP.setDefault(1.0f);
        scaleP.setDefault(1.0f);
        // A delayer whose PauseMode is left at this default loses its waiting value on pause, and
        // cont does not bring it back.
        modeP.setDefault(ModeCancel);
        b.property("originalProcessEnabled", &originalP, &glSetField<&D::originalProcessEnabled>,
                   &glGetField<&D::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&D::processEnabled>, &glGetField<&D::processEnabled>,
                   GLFlagsSaved);
        b.property("AutoOn", &autoOnP, &glSetField<&D::AutoOn>, &glGetField<&D::AutoOn>, GLFlagsInternalSaved);
        b.property("AutoOff", &autoOffP, &glSetField<&D::AutoOff>, &glGetField<&D::AutoOff>, GLFlagsInternalSaved);
        // Saved because setTimeout can change it while the logic runs; the skipHotseat rule in
        // isPropertySaved can still keep it out.
        b.property("timeout", &timeoutP, &glSetField<&D::timeout>, &glGetField<&D::timeout>, GLFlagsSaved);
        b.property("send_out_if_a_new_input_comming", &sendOutP, &glSetField<&D::send_out_if_a_new_input_comming>,
                   &glGetField<&D::send_out_if_a_new_input_comming>, 0);
        b.property("new_input_ignored", &ignoredP, &glSetField<&D::new_input_ignored>,
                   &glGetField<&D::new_input_ignored>, 0);
        b.property("Owner", &ownerP, &glSetField<&D::Owner>, &glGetField<&D::Owner>, 0);
        b.property("PauseMode", &modeP, &glSetField<&D::PauseMode>, &glGetField<&D::PauseMode>, 0);
        b.property("skipHotseat", &skipP, &glSetField<&D::skipHotseat>, &glGetField<&D::skipHotseat>, 0);
        b.property("DEBUG_godMode_scale", &scaleP, &glSetField<&D::DEBUG_godMode_scale>,
                   &glGetField<&D::DEBUG_godMode_scale>, 0);
        b.function("enableProcess", "void", &glCall<&D::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&D::fnDisableProcess>);
        b.function("getRemainingTime", "void", &glCall<&D::getRemainingTime>);
        b.function("setTimeout", "float", &glCall<&D::setTimeout>);
        b.function("cancel", "void", &glCall<&D::cancel>);
        b.function("force", "void", &glCall<&D::force>);
        b.function("ultraForce", "void", &glCall<&D::ultraForce>);
        b.function("pause", "void", &glCall<&D::pause>);
        b.function("cont", "void", &glCall<&D::cont>);
        b.function("multiplyRemainingTime", "float", &glCall<&D::multiplyRemainingTime>);
        sigRemainingTime = b.signal("remainingTime", "float");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* DelayerVOID::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        // Evaluating DelayerBase::getType() here registers the base first, so sigRemainingTime has
        // its index before this type is used.
        GLTypeBuilder b(record, built, *DelayerBase::getType());
        b.name("DelayerVOID").factory(&glFactory<DelayerVOID>).abstract(false).versions(0, GLAllVersions);
        b.function("input", "void", &glCall<&DelayerVOID::input>);
        sigOutput = b.signal("output", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* DelayerINT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP dataP;
    if (!built) {
        GLTypeBuilder b(record, built, *DelayerBase::getType());
        b.name("DelayerINT").factory(&glFactory<DelayerINT>).abstract(false).versions(0, GLAllVersions);
        dataP.setDefault(0);
        b.property("Data", &dataP, &glSetField<&DelayerINT::Data>, &glGetField<&DelayerINT::Data>, GLFlagsSaved);
        b.function("input", "Qd::s64", &glCall<&DelayerINT::input>);
        sigOutput = b.signal("output", "Qd::s64");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* DelayerFLOAT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP dataP;
    if (!built) {
        GLTypeBuilder b(record, built, *DelayerBase::getType());
        b.name("DelayerFLOAT").factory(&glFactory<DelayerFLOAT>).abstract(false).versions(0, GLAllVersions);
        dataP.setDefault(0.0f);
        b.property("Data", &dataP, &glSetField<&DelayerFLOAT::Data>, &glGetField<&DelayerFLOAT::Data>, GLFlagsSaved);
        b.function("input", "float", &glCall<&DelayerFLOAT::input>);
        sigOutput = b.signal("output", "float");
        b.publish();
    }
    return &record;
}
