/*
 * Moves a mechanism between numbered states for the table's logic. A request starts a move at once
 * or, while the mechanism is moving, is held in Next, which has room for one. Starting a move also
 * starts a wait; arrived ends it, signals the state and then takes up Next. Pausing stores the
 * state to come back to, and resuming requests it again. The interface type forwards its calls to
 * a controller and sends the answers as its own signals.
 */
#include "table/sensors/controller.h"

#include "logic/blocks/array_block.h"
#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/scalar_providers.h"
#include "logic/table/gl_table.h"
#include "table/sensors/mechanism.h"
#include "table/sensors/numbered_members.h"
#include "table/sensors/sensor_side.h"

#include <limits>

Qd::s32 MechanicsController::sigStateReached = -1, MechanicsController::sigStateReady = -1,
        MechanicsController::sigReportedState = -1, MechanicsController::sigClipTime = -1,
        MechanicsController::sigIsPlaying = -1, MechanicsController::sigIsStopped = -1,
        MechanicsController::sigStateReachedFirst = -1;
Qd::s32 MechanicsControllerInterface::sigReportedState = -1, MechanicsControllerInterface::sigClipTime = -1,
        MechanicsControllerInterface::sigIsPlaying = -1, MechanicsControllerInterface::sigIsStopped = -1;

namespace {
// Marks Next, Paused_State and pausedState as empty. A number from stateNumber always fits 32
// bits, while these fields hold 64.
constexpr Qd::s64 Unset = GLUnsetInt64;
// A state number is the low 32 bits, sign-extended.
Qd::s64 stateNumber(Qd::s64 v) { return static_cast<Qd::s32>(v); }
} // namespace

// Looked up anew at each use; null when Resource is empty or of another type, which the callers
// have to test.
MechanicsBase* MechanicsController::mechanism() const { return dynamic_cast<MechanicsBase*>(Resource); }

void MechanicsController::enterState(Qd::s64 value) {
    MechanicsBase* m = mechanism();
    if (!m || !ownerRuns())
        return;
    Qd::s64 s = stateNumber(value);
    // Only the latest request is kept. With state 2 on a moving mechanism, requests for 4 and then
    // 5 leave 5 in Next, and a request for 2 empties it again.
    if (m->isMoving()) {
        if (s == m->state) {
            Next = Unset;
        } else {
            Next = s;
            startWaiting();
        }
        return;
    }
    Next = Unset;
    // Set before the state, so the move starts at this controller's speed even if something else
    // changed the mechanism's speed.
    m->setSpeed(speed);
    // A false result counts as no move to wait for: stateReady goes out at once, with the state
    // the mechanism reports and without stateReached.
    if (m->setState(s)) {
        startWaiting();
    } else {
        stopWaiting();
        glSignalInt(this, sigStateReady, m->getStateInt());
    }
}

void MechanicsController::arrived() {
    MechanicsBase* m = mechanism();
    // While the mechanism still moves the wait is left running, so a call that comes too early
    // does no harm.
    if (!m || m->isMoving())
        return;
    // Ended before the signals go out: a receiver may answer with enterState, and the wait that
    // starts must not be stopped afterwards.
    stopWaiting();
    // Read once, so all the signals below name the same state even if a receiver changes it.
    Qd::s32 n = m->getStateInt();
    glSignalInt(this, sigStateReached, n);
    glSignalInt(this, sigStateReady, n);
    // The numbered signals have consecutive ids, so state 3 sends the first id plus 3. A state
    // outside the range has already gone out through the two general signals and is only logged
    // here.
    if (n >= 0 && n < NumberedStates)
        glSignalVoid(this, sigStateReachedFirst + n);
    else
        glLogRangeOnce(rangeLogged, this, "state", n, NumberedStates);
    // Looked at after the signals, so a request made by a receiver counts too. One for the state
    // already reached is dropped instead of being played again.
    if (Next != Unset) {
        if (Next == m->state)
            Next = Unset;
        else
            enterState(Next);
    }
}

// Does not queue as enterState does: a pending request is dropped and the state is played from
// here even while the mechanism moves.
void MechanicsController::rewindWith(Qd::s64 value, float blend) {
    MechanicsBase* m = mechanism();
    if (!m || !ownerRuns())
        return;
    Next = Unset;
    m->setSpeed(speed);
    m->enterAndPlay(stateNumber(value), blend);
    startWaiting();
}

void MechanicsController::rewindWithBlend(Qd::s64 s) {
    // The lowest float is passed on when there is no customBlend array; otherwise the state number
    // is the index into it.
    float blend = -std::numeric_limits<float>::max();
    if (customBlend)
        blend = customBlend->getItemFloat(static_cast<Qd::s32>(s));
    rewindWith(s, blend);
}

// Jumps without a wait, so no arrival follows and no signal is sent from here. A pending request
// is dropped, or it would move the mechanism away again.
void MechanicsController::gotoState(Qd::s64 s) {
    MechanicsBase* m = mechanism();
    if (!m || !ownerRuns())
        return;
    m->jumpToState(stateNumber(s));
    Next = Unset;
    stopWaiting();
}

void MechanicsController::setSpeed(float v) {
    // Kept even when there is no mechanism or the owner is not running; the next enterState or
    // rewindWith hands it over.
    speed = v;
    if (MechanicsBase* m = mechanism())
        if (ownerRuns())
            m->setSpeed(v);
}

void MechanicsController::pushState() {
    MechanicsBase* m = mechanism();
    if (!m)
        return;
    // Makes room by dropping the oldest entries, so the newest states survive: with ten stored,
    // entry 0 goes and the new one becomes the tenth.
    while (Stack.count() >= StackLimit)
        Stack.removeAt(0);
    Stack.append(m->getStateInt());
}

// Requests the most recently pushed state and removes it from the stack. The entry is used up even
// when enterState cannot act, for example while the owner does not run.
void MechanicsController::popState() {
    if (Stack.empty())
        return;
    Qd::s64 s = Stack.last();
    enterState(s);
    Stack.truncate(Stack.count() - 1);
}

// Gives 0 without a mechanism, which a caller cannot tell from state 0.
Qd::s64 MechanicsController::reportedState() const {
    MechanicsBase* m = mechanism();
    return m ? m->state : 0;
}

float MechanicsController::clipTime() const {
    MechanicsBase* m = mechanism();
    if (!m || !m->player)
        return 0.0f;
    const MechanismClipPlayer& p = *m->player;
    // Without a current clip the time counts from the animation's start.
    return p.hasClip(p.clip) ? p.time() - p.clipStartTime(p.clip) : p.time();
}

bool MechanicsController::isPlaying() const {
    MechanicsBase* m = mechanism();
    // A pending request counts as playing, so the gap between two chained moves is not reported as
    // stopped.
    return isWaiting() || (m && m->player && m->player->playing) || Next != Unset;
}

void MechanicsController::reportState() { glSignalInt(this, sigReportedState, reportedState()); }
void MechanicsController::getClipTime() { glSignalFloat(this, sigClipTime, clipTime()); }
void MechanicsController::getAnimationStatus() { glSignalVoid(this, isPlaying() ? sigIsPlaying : sigIsStopped); }

void MechanicsController::acquire(GLResource*) {
    MechanicsBase* m = mechanism();
    // The mechanism may already be moving when it is acquired, without a request from here.
    // Waiting then lets that arrival be signalled as well, unless detection is switched off.
    if (m && m->isMoving() && allocateTimeAnimDetection)
        startWaiting();
}

void MechanicsController::onOwnerPause(bool) {
    MechanicsBase* m = mechanism();
    // A pending request takes precedence over the current state, because it is where the mechanism
    // was meant to end up.
    Paused_State = Next != Unset ? Next : (m ? m->state : Unset);
    // Emptied so that an arrival during the pause does not carry on with the old request; it now
    // lives in Paused_State.
    Next = Unset;
    // Goes to the mechanism directly, because enterState does nothing when the owner is not
    // running.
    if (m && pausedState != Unset)
        m->setState(pausedState);
}

void MechanicsController::onOwnerResume() {
    // Without automatic continuation the stored state stays in Paused_State and the mechanism is
    // left where it is.
    if (Paused_State == Unset || !pauseAutoCountinue)
        return;
    enterState(Paused_State);
    Paused_State = Unset;
    // enterState returns before setting the speed when the mechanism is moving, so it is set again
    // here.
    if (MechanicsBase* m = mechanism())
        m->setSpeed(speed);
}

void MechanicsController::onStart() {
    // Remembered so that reset can undo later setSpeed calls.
    startSpeed = speed;
    Next = Paused_State = Unset;
    restoreOrder = 110;
    MechanicsBase* m = mechanism();
    if (MechaList* list = glMechaList(engine))
        if (m && m->player)
            list->insert(MechaListKey{m->player, ListenerKind}, this);
}

void MechanicsController::reset() {
    Next = Unset;
    Stack.clear();
    // Only the field changes here; enterState and rewindWith pass it to the mechanism.
    speed = startSpeed;
    Paused_State = Unset;
    refreshProcess();
}

bool MechanicsController::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    MechanicsBase* m = mechanism();
    // In hot-seat save mode a mechanism marked skipHotseat keeps its controller's properties out
    // of the snapshot. In other modes the property's flag alone decides.
    return !(m && m->skipHotseat && engine && engine->isModeOn("HotseatSaveMode"));
}

// Tests the same mode and mark as isPropertySaved, so it is false in hot-seat mode for controllers
// whose properties were left out.
bool MechanicsController::afterSnapshotRead() {
    MechanicsBase* m = mechanism();
    return engine && engine->isModeOn("HotseatSaveMode") && !(m && m->skipHotseat);
}

void MechanicsController::lateAfterSnapshotRead() {
    MechanicsBase* m = mechanism();
    // Next is a saved property, so a request that was pending at the time of saving is made again
    // here. With none, and the player not playing, there is no arrival to wait for.
    if (Next != Unset)
        enterState(Next);
    else if (!(m && m->player && m->player->playing))
        stopWaiting();
}

void MechanicsController::readSnapshot(DataBufferStream& stream, Qd::u32 version) {
    GLTarget::readSnapshot(stream, version);
    // The stack never holds more than ten states: a longer one keeps its
    // most recent ten.
    if (Stack.count() > StackLimit) {
        glLogRangeOnce(rangeLogged, this, "stack entries", Stack.count(), StackLimit + 1);
        // With 13 entries and a limit of 10, drop is 3: entries 3 to 12 move to 0 to 9. Copying
        // upwards reads each entry before its slot is overwritten.
        const Qd::s32 drop = Stack.count() - StackLimit;
        for (Qd::s32 i = 0; i < StackLimit; ++i)
            Stack[i] = Stack[i + drop];
        Stack.truncate(StackLimit);
    }
}

// ---- The interface type

MechanicsController* MechanicsControllerInterface::target() const {
    // Null when the property is empty or holds another type; the calls below then do nothing and
    // send no answer.
    return dynamic_cast<MechanicsController*>(controller);
}
void MechanicsControllerInterface::fnEnterState(const Qd::s64* s) {
    if (MechanicsController* c = target())
        c->enterState(*s);
}
void MechanicsControllerInterface::fnRewind(const Qd::s64* s) {
    if (MechanicsController* c = target())
        c->rewind(*s);
}
void MechanicsControllerInterface::fnRewindWithBlend(const Qd::s64* s) {
    if (MechanicsController* c = target())
        c->rewindWithBlend(*s);
}
void MechanicsControllerInterface::fnGotoState(const Qd::s64* s) {
    if (MechanicsController* c = target())
        c->gotoState(*s);
}
// The controller is only asked for its status; the signal leaves from this object, so the
// controller's own listeners do not hear it.
void MechanicsControllerInterface::getAnimationStatus() {
    if (MechanicsController* c = target())
        glSignalVoid(this, c->isPlaying() ? sigIsPlaying : sigIsStopped);
}
void MechanicsControllerInterface::reportState() {
    if (MechanicsController* c = target())
        glSignalInt(this, sigReportedState, c->reportedState());
}
void MechanicsControllerInterface::getClipTime() {
    if (MechanicsController* c = target())
        glSignalFloat(this, sigClipTime, c->clipTime());
}

// ---- Type records

namespace {
GL_OBJECT_PVP(GLObjectPVPMechanicsBaseBase, MechanicsBaseBase, "MechanicsBaseBase");
GL_OBJECT_PVP(GLObjectPVPArrayBaseBlend, ArrayBase, "ArrayBase");
GL_OBJECT_PVP(GLObjectPVPMechanicsController, MechanicsControllerBase, "MechanicsControllerBase");
} // namespace

const GLTypeDescriptor* MechanicsControllerBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterface::getType());
        b.name("MechanicsControllerBase").factory(&glFactory<MechanicsControllerBase>).abstract(false).versions(
            0, GLAllVersions);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* MechanicsController::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // The property handlers are static like the record, which is given their addresses and
    // outlives this call.
    static GLArrayPVP<Qd::s32, GLIntPVP> stackP;
    static GLInt64PVP nextP, pausedP, pausedStateP;
    static GLFloatPVP speedP;
    static GLBoolPVP autoP, detectP;
    static GLObjectPVPMechanicsBaseBase resourceP;
    static GLObjectPVPArrayBaseBlend blendP;
    if (!built) {
        GLTypeBuilder b(record, built, *MechanicsControllerBase::getType());
        // This type is registered with an X at the end; the plain name belongs to
        // MechanicsController8 below.
        b.name("MechanicsControllerX").factory(&glFactory<MechanicsController>).abstract(false).versions(
            0, GLAllVersions);
        b.sizes({2, 4, 8, 16, 32, 64, 128, 150});
        using C = MechanicsController;
        // An absent value has to read as empty, since 0 is a valid state.
        for (GLInt64PVP* p : {&nextP, &pausedP, &pausedStateP})
            p->setDefault(GLUnsetInt64);
        speedP.setDefault(1.0f);
        autoP.setDefault(true);
        detectP.setDefault(true);
        b.property("Stack", &stackP, &glSetField<&C::Stack>, &glGetField<&C::Stack>, GLFlagsInternalSaved, 11);
        b.property("Next", &nextP, &glSetField<&C::Next>, &glGetField<&C::Next>, GLFlagsSaved);
        b.property("Paused_State", &pausedP, &glSetField<&C::Paused_State>, &glGetField<&C::Paused_State>,
                   GLFlagsSaved);
        b.property("pausedState", &pausedStateP, &glSetField<&C::pausedState>, &glGetField<&C::pausedState>,
                   GLFlagsSaved);
        b.property("speed", &speedP, &glSetField<&C::speed>, &glGetField<&C::speed>, GLFlagsSaved);
        // Registered without flags, as are the other properties given 0, so isPropertySaved turns
        // them down.
        b.property("pauseAutoCountinue", &autoP, &glSetField<&C::pauseAutoCountinue>,
                   &glGetField<&C::pauseAutoCountinue>, 0);
        b.property("allocateTimeAnimDetection", &detectP, &glSetField<&C::allocateTimeAnimDetection>,
                   &glGetField<&C::allocateTimeAnimDetection>, 0);
        b.property("Resource", &resourceP, &glSetField<&C::Resource>, &glGetField<&C::Resource>, 0);
        b.property("customBlend", &blendP, &glSetField<&C::customBlend>, &glGetField<&C::customBlend>, 0);
        b.function("pushState", "void", &glCall<&C::pushState>);
        b.function("popState", "void", &glCall<&C::popState>);
        b.function("enterState", "Qd::s64", &glCall<&C::fnEnterState>);
        b.function("rewind", "Qd::s64", &glCall<&C::fnRewind>);
        b.function("rewind_withBlend", "Qd::s64", &glCall<&C::fnRewindWithBlend>);
        b.function("reportState", "void", &glCall<&C::reportState>);
        b.function("gotoState", "Qd::s64", &glCall<&C::fnGotoState>);
        b.function("getClipTime", "void", &glCall<&C::getClipTime>);
        b.function("setSpeed", "float", &glCall<&C::fnSetSpeed>);
        b.function("getAnimationStatus", "void", &glCall<&C::getAnimationStatus>);
        glNumberedFunctions(b, "enterState_", 0, NumberedStates, true, "void", &glCall<&C::fnEnterNumbered>);
        glNumberedFunctions(b, "rewind_", 0, NumberedStates, true, "void", &glCall<&C::fnRewindNumbered>);
        sigStateReached = b.signal("stateReached", "Qd::s64");
        sigStateReady = b.signal("stateReady", "Qd::s64");
        sigReportedState = b.signal("reportedState", "Qd::s64");
        sigClipTime = b.signal("clipTime", "float");
        sigIsPlaying = b.signal("isPlaying", "void");
        sigIsStopped = b.signal("isStopped", "void");
        // arrived adds the state number to this id, so the numbered signals must stay one unbroken
        // run starting at state 0.
        sigStateReachedFirst = glNumberedSignals(b, "stateReached_", 0, NumberedStates, true, "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* MechanicsController8::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        // Takes over the properties, functions and signals of the X type and differs in its name,
        // its factory and the single size 8.
        GLTypeBuilder b(record, built, *MechanicsController::getType());
        b.name("MechanicsController").factory(&glFactory<MechanicsController8>).abstract(false).versions(
            0, GLAllVersions);
        b.sizes({8});
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* MechanicsControllerInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPMechanicsController controllerP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("MechanicsControllerInterface").factory(&glFactory<MechanicsControllerInterface>).abstract(false).versions(
            0, GLAllVersions);
        using I = MechanicsControllerInterface;
        b.property("controller", &controllerP, &glSetField<&I::controller>, &glGetField<&I::controller>, 0);
        b.function("enterState", "Qd::s64", &glCall<&I::fnEnterState>);
        b.function("rewind", "Qd::s64", &glCall<&I::fnRewind>);
        b.function("rewind_withBlend", "Qd::s64", &glCall<&I::fnRewindWithBlend>);
        b.function("gotoState", "Qd::s64", &glCall<&I::fnGotoState>);
        b.function("getAnimationStatus", "void", &glCall<&I::getAnimationStatus>);
        b.function("reportState", "void", &glCall<&I::reportState>);
        b.function("getClipTime", "void", &glCall<&I::getClipTime>);
        // These ids belong to this type and are separate from the controller's signals of the same
        // names.
        sigReportedState = b.signal("reportedState", "Qd::s64");
        sigClipTime = b.signal("clipTime", "float");
        sigIsPlaying = b.signal("isPlaying", "void");
        sigIsStopped = b.signal("isStopped", "void");
        b.publish();
    }
    return &record;
}
