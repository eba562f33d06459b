/*
 * Passes the controller's nudges to the table, counts the hard ones in Tilt and runs the tilt when
 * the count reaches tiltLimit. update() counts up and coolDown() counts down, both through the
 * tilt timer. A tilt is spread over this object, the controller's tilted flag, the score board,
 * the lamp priority and the Tiltable elements; applyTilt() sets these and resetTilt() takes them
 * back, partly through reset(). onStart() has to come first, because it finds those partners and
 * makes the timers. Partners may be missing, so their pointers are tested before use.
 */
#include "table/interfaces/nudge_manager.h"

#include "logic/blocks/block_support.h"
#include "logic/core/gl_interface.h"
#include "logic/core/logic_log.h"
#include "logic/core/type_map.h"
#include "logic/providers/scalar_providers.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_manager.h"
#include "table/interfaces/score_board.h"

#include <cmath>
#include <cstdio>

// ---- TiltBox

Qd::s32 TiltBox::sigTiltActivated = -1;
Qd::s32 TiltBox::sigTiltReseted = -1;

const GLTypeDescriptor* TiltBox::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("TiltBox").factory(&glFactory<TiltBox>).versions(0, GLAllVersions);
        sigTiltActivated = b.signal("tiltActivated", "void");
        sigTiltReseted = b.signal("tiltReseted", "void");
        b.publish();
    }
    return &record;
}

// ---- NudgeManager

Qd::s32 NudgeManager::sigTiltWarn = -1;
Qd::s32 NudgeManager::sigTiltReached = -1;
Qd::s32 NudgeManager::sigReseted = -1;
Qd::s32 NudgeManager::sigNudge = -1;

NudgeManager::~NudgeManager() {
    tiltables.release();
    tiltBoxes.release();
}

// Builds a timer through the type map and registers it with the engine. The result is null when
// the type is unknown, has no factory or yields another class, so callers must test it. A manager
// named "Nudge" gets "Nudge._TiltTimer".
Timer* NudgeManager::makeTimer(const char* suffix) {
    const GLTypeDescriptor* type = nullptr;
    Qd::s32 size = 0;
    if (!GLTypeMap::instance().findType(type, GLStr::fromText("Timer"), size) || !type->factory)
        return nullptr;
    char text[300];
    int n = std::snprintf(text, sizeof text, "%.*s.%s", static_cast<int>(name.length), name.text ? name.text : "",
                          suffix);
    // snprintf returns the length it wanted to write, not what fitted. A name of 400 characters
    // plus "._TiltTimer" returns 411, and n is cut to the 299 characters really in the buffer.
    if (n < 0 || n >= static_cast<int>(sizeof text))
        n = static_cast<int>(sizeof text) - 1;
    // The text lives in a local buffer, so the engine needs its own copy for the timer's name.
    GLStr timerName = engine->copyText(Qd::PureString(text, n));
    auto* timer = dynamic_cast<Timer*>(type->factory(engine, type, size, timerName, true));
    if (timer)
        engine->registerObject(timer, timer->name);
    return timer;
}

void NudgeManager::onStart() {
    table = glTableOf(this);
    balls = table ? dynamic_cast<BallManager*>(table->ballManager) : nullptr;
    board = table ? dynamic_cast<ScoreBoard*>(table->scoreBoard) : nullptr;
    // Emptied first so that a second start does not list an element twice, which would tilt it
    // twice.
    tiltables.clear();
    for (Qd::s32 i = 0; i < engine->objectCount(); ++i)
        if (Tiltable* t = glCastInterface<Tiltable>(engine->objectAt(i)))
            tiltables.append(t);
    tiltBoxes.clear();
    GLArray<GLTarget*> boxes;
    glObjectsOfType(engine, "TiltBox", boxes);
    for (GLTarget* o : boxes)
        if (auto* box = dynamic_cast<TiltBox*>(o))
            tiltBoxes.append(box);
    // Timers from an earlier start are kept, so no second object is registered under the same
    // name.
    if (!tiltTimer)
        tiltTimer = makeTimer("_TiltTimer");
    if (!disableTimer)
        disableTimer = makeTimer("_TemporaryDisableTimer");
    // Overrides whatever value the property was loaded with.
    EnableNudge = true;
    if (!balls)
        glLog("%.*s: the table has no ball manager; nudges reach it only outside games", name.length, name.text);
}

void NudgeManager::setLampPriority(Qd::s32 priority) {
    if (table && table->lamps)
        table->lamps->setAllLampsPriority(priority);
}

void NudgeManager::update() {
    if (!balls || !balls->Run)
        return;
    // An alarm that is still flagged blocks nudges just as a running timer does.
    if (disableTimer && (disableTimer->active || disableTimer->Alarmed))
        return;
    if (!EnableNudge || !table || !table->controller)
        return;
    GLTableController& pad = *table->controller;
    // The sideways push keeps its sign, while the Y push is forced to zero or below: nudgeY of 60
    // and of -60 both give about -1. A nudgeX of 100 gives 1.
    table->nudge(pad.nudgeX * 0.01f, -std::fabs(pad.nudgeY * 0.016666668f));
    const float strength = pad.nudgeStrength;
    if (strength > HardNudge) {
        const LauncherBase* launcher = balls->launcher;
        const bool launching = launcher && launcher->LaunchSequenceInitiated != 0;
        // These conditions only decide whether the nudge counts towards a tilt. The table has
        // already moved, and the Nudge signal below goes out either way.
        if (Enabled && !table->godMode && !launching && balls->getBallsOnPlayfield() > balls->BalloutAt) {
            Tilt = glWrapAdd(Tilt, 1);
            // Each counted nudge restarts the wait, so the cool-down is measured from the last
            // one.
            if (tiltTimer)
                tiltTimer->setAlarmDelta(tiltTimeout);
            // Equality makes the tilt run when the count arrives at the limit, not again on later
            // nudges. With a limit of 3, counts 1 and 2 warn and 3 tilts. A limit of 0 is not met
            // by counting up from 0, which agrees with isTiltLimitReached().
            if (Tilt == tiltLimit)
                applyTilt();
            else if (Tilt > 0)
                glSignalInt(this, sigTiltWarn, Tilt);
        }
        glSignalFloat(this, sigNudge, strength);
    }
}

// Takes one count off per timer alarm and arms the timer again, so a count of 2 needs two timeouts
// to reach 0. Once the limit is reached the count no longer decays, and the tilt has to be lifted
// by a reset.
void NudgeManager::coolDown() {
    if (!balls || !balls->Run || Tilt == 0 || isTiltLimitReached())
        return;
    if (tiltTimer && tiltTimer->Alarmed) {
        Tilt = glWrapSub(Tilt, 1);
        tiltTimer->setAlarmDelta(tiltTimeout);
    }
}

void NudgeManager::applyTilt() {
    // afterSnapshotRead() reads this flag to put the tilt back after a restore.
    ControllerTiltActivated = true;
    if (balls && balls->launcher && balls->launcher->ballSaver)
        balls->launcher->ballSaver->turnOff();
    if (balls)
        balls->BalloutAt = 0;
    if (table && table->controller)
        table->controller->tilted = 1;
    // While this is off, ScoreBoard::addPoints() awards nothing and returns an empty text.
    if (board)
        board->Enabled = false;
    setLampPriority(TiltLampPriority);
    for (Tiltable* t : tiltables)
        t->onTilt();
    // The signals come last, so listeners find scoring stopped and the elements already switched
    // off.
    glSignalVoid(this, sigTiltReached);
    for (TiltBox* box : tiltBoxes)
        glSignalVoid(box, TiltBox::sigTiltActivated);
}

void NudgeManager::resetTilt() {
    // The tilted flag must be read before reset() clears it. Tilt boxes hear of the end only if
    // there was a tilt, while the elements and the reseted signal below are served in either case.
    if (table && table->controller && table->controller->tilted)
        for (TiltBox* box : tiltBoxes)
            glSignalVoid(box, TiltBox::sigTiltReseted);
    reset();
    for (Tiltable* t : tiltables)
        t->onTiltReset();
    glSignalVoid(this, sigReseted);
}

// Clears the state but does not call the elements; resetTilt() does that. Tilt counting and
// nudging are both switched on again, so an earlier disableTiltCounting or disableNudge lasts only
// until here.
void NudgeManager::reset() {
    ControllerTiltActivated = false;
    if (table && table->controller)
        table->controller->tilted = 0;
    if (board)
        board->Enabled = true;
    if (tiltTimer)
        tiltTimer->cancel();
    Tilt = 0;
    Enabled = true;
    EnableNudge = true;
    setLampPriority(1);
}

bool NudgeManager::afterSnapshotRead() {
    if (table && table->controller)
        table->controller->tilted = ControllerTiltActivated ? 1 : 0;
    // The elements are switched off again without any signal, so table logic does not hear of the
    // same tilt twice.
    if (ControllerTiltActivated)
        for (Tiltable* t : tiltables)
            t->onTilt();
    // The tilt timer came back with the snapshot and goes on: a restored
    // count decays as it would have in the game that was saved.
    return isTiltLimitReached();
}

// Applies the tilt's lamp priority with no test of its own, so it should run only for a tilted
// game.
void NudgeManager::lateAfterSnapshotRead() { setLampPriority(TiltLampPriority); }

// Works on the elements alone: the count, the flags and the signals stay as they are.
void NudgeManager::switchElementsOff() {
    for (Tiltable* t : tiltables)
        t->onTilt();
}

void NudgeManager::switchElementsOn() {
    for (Tiltable* t : tiltables)
        t->onTiltReset();
}

void NudgeManager::fnTemporaryDisable() {
    // The pause lives in the timer that update() tests. EnableNudge is left alone, so nothing has
    // to switch it back afterwards.
    if (disableTimer)
        disableTimer->setAlarmDelta(temporaryDisableTime);
}

void NudgeManager::fnResetTiltCounter() {
    // Only the count goes back; the flags of a tilt already in force stay set. The timer is
    // cancelled because no count is left to cool down.
    Tilt = 0;
    if (tiltTimer)
        tiltTimer->cancel();
}

const GLTypeDescriptor* NudgeManager::getType() {
    using N = NudgeManager;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP enableNudgeP, tiltedP, enabledP;
    static GLInt64PVP tiltP, limitP;
    static GLFloatPVP timeoutP, disableP;
    if (!built) {
        (void)Tiltable::interfaceId();
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("NudgeManager").factory(&glFactory<N>).versions(0, GLAllVersions);
        enableNudgeP.setDefault(true);
        // Agrees with the member's initial value; reset() is what sets the flag to false.
        tiltedP.setDefault(true);
        enabledP.setDefault(true);
        tiltP.setDefault(0);
        limitP.setDefault(3);
        timeoutP.setDefault(7.0f);
        disableP.setDefault(1.0f);
        b.property("EnableNudge", &enableNudgeP, &glSetField<&N::EnableNudge>, &glGetField<&N::EnableNudge>, 3);
        b.property("ControllerTiltActivated", &tiltedP, &glSetField<&N::ControllerTiltActivated>,
                   &glGetField<&N::ControllerTiltActivated>, 3);
        b.property("Enabled", &enabledP, &glSetField<&N::Enabled>, &glGetField<&N::Enabled>, 2);
        b.property("Tilt", &tiltP, &glSetField<&N::Tilt>, &glGetField<&N::Tilt>, 2);
        b.property("tiltLimit", &limitP, &glSetField<&N::tiltLimit>, &glGetField<&N::tiltLimit>, 2);
        b.property("tiltTimeout", &timeoutP, &glSetField<&N::tiltTimeout>, &glGetField<&N::tiltTimeout>, 2);
        b.property("temporaryDisableTime", &disableP, &glSetField<&N::temporaryDisableTime>,
                   &glGetField<&N::temporaryDisableTime>, 2);
        b.function("TemporaryDisable", "void", &glCall<&N::fnTemporaryDisable>);
        b.function("setTiltLimit", "Qd::s64", &glCall<&N::fnSetTiltLimit>);
        b.function("resetTiltCounter", "void", &glCall<&N::fnResetTiltCounter>);
        b.function("disableTiltCounting", "void", &glCall<&N::fnDisableTiltCounting>);
        b.function("enableTiltCounting", "void", &glCall<&N::fnEnableTiltCounting>);
        b.function("enableNudge", "void", &glCall<&N::fnEnableNudge>);
        b.function("disableNudge", "void", &glCall<&N::fnDisableNudge>);
        sigTiltWarn = b.signal("tiltWarn", "Qd::s64");
        sigTiltReached = b.signal("tiltReached", "void");
        sigReseted = b.signal("reseted", "void");
        sigNudge = b.signal("Nudge", "float");
        b.publish();
    }
    return &record;
}
