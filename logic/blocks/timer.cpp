/*
 * Counts down to an alarm by comparing a stored alarm time with the engine's time on each
 * processing step. Arming sets alarmTime and turns processing on; the step that finds the time
 * passed sends the signal and then calls the callbacks, and the following step turns processing
 * off unless the timer was armed again. PauseSave doubles as the pause state: zero or more is the
 * time left of a paused timer, negative means not paused.
 */
#include "logic/blocks/timer.h"

#include "logic/blocks/alarmable.h"
#include "logic/blocks/block_support.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/scalar_providers.h"

Qd::s32 Timer::sigAlarm = -1, Timer::sigBeforeAlarm = -1, Timer::sigPausedAlarm = -1, Timer::sigAfterAlarm = -1;

float Timer::now() const { return engine->time; }

void Timer::setAlarmDelta(float delta) {
    // A zero delay becomes a tiny positive one; the alarm is still raised by process(), not from
    // inside this call.
    if (delta == 0.0f)
        delta = 0.00001f;
    PauseSave = -1.0f;
    alarmTime = now() + delta;
    enableProcess();
    Alarmed = false;
}

void Timer::pause() {
    // A second pause keeps the time saved by the first.
    if (PauseSave >= 0.0f)
        return;
    if (active) {
        // The time must be read before processing is turned off, because getTimeLeft() gives 0 for
        // an inactive timer.
        PauseSave = getTimeLeft();
        disableProcess();
    } else {
        PauseSave = -1.0f;
    }
}

// Arms the timer anew with the saved time: paused with 3 seconds left and continued at time 50, it
// is due at 53. Does nothing unless paused.
void Timer::cont() {
    if (PauseSave >= 0.0f)
        setAlarmDelta(PauseSave);
}

void Timer::cancel() {
    PauseSave = -1.0f;
    Alarmed = false;
    disableProcess();
    alarmTime = 0.0f;
}

// Sends exactly one of three signals. A timer that was cancelled or never armed also reports
// afterAlarm, since isBeforeAlarm() needs an active timer.
void Timer::alarmStatus() {
    if (PauseSave >= 0.0f)
        glSignalVoid(this, sigPausedAlarm);
    else if (isBeforeAlarm())
        glSignalVoid(this, sigBeforeAlarm);
    else
        glSignalVoid(this, sigAfterAlarm);
}

float Timer::getTimeLeft() const {
    if (PauseSave >= 0.0f)
        return PauseSave;
    if (!active)
        return 0.0f;
    float left = alarmTime - now();
    return left < 0.0f ? 0.0f : left;
}

bool Timer::isBeforeAlarm() const { return active && alarmTime > now(); }

// Lengthens the time left by the share k, so it becomes (1 + k) times as long: 4 seconds left with
// k = 0.5 become 6. Paused, inactive and due timers are left alone, as are values of k that are
// not positive.
void Timer::stretch(float k) {
    float t = now();
    if (PauseSave < 0.0f && active && t < alarmTime && k > 0.0f)
        alarmTime = alarmTime + k * (alarmTime - t);
}

void Timer::process(float) {
    // The alarm went out on an earlier step. If a receiver called setAlarmDelta() meanwhile, it
    // cleared Alarmed, and the timer runs on instead of being stopped here.
    if (Alarmed) {
        Alarmed = false;
        disableProcess();
        return;
    }
    // The time must be strictly past: armed at 10 with 2.5, a step at 12.5 still waits and one at
    // 12.6 raises the alarm.
    if (!(alarmTime < now()))
        return;
    // Set before the signal, since setting it afterwards would undo the clearing by a receiver
    // that arms the timer again.
    Alarmed = true;
    glSignalVoid(this, sigAlarm);
    // Receivers may change Callbacks; the notification walks a copy whose
    // storage the timer keeps.
    notifyCopy.clear();
    for (GLTarget* t : Callbacks)
        notifyCopy.append(t);
    for (Qd::s32 i = 0; i < notifyCopy.count(); ++i) {
        // Entries that are empty or carry no alarm part are passed over.
        if (auto* alarmable = glCastInterface<GLAlarmable>(notifyCopy[i]))
            alarmable->onAlarm(this);
    }
    notifyCopy.clear();
}

void Timer::onStart() {
    registerAfterRestore(this);
    // A timer starts stopped: not running and not paused.
    PauseSave = -1.0f;
    disableProcess();
}

void Timer::reset() {
    PauseSave = -1.0f;
    Alarmed = false;
    disableProcess();
    alarmTime = 0.0f;
    refreshProcess();
}

// alarmTime is not a registered property, so an active timer is saved as the time it has left,
// which does not depend on the engine's clock. A paused one has its time in PauseSave.
void Timer::beforeSnapshotWrite() {
    if (active) {
        if (PauseSave >= 0.0f) {
            Remaining = PauseSave;
        } else {
            float left = alarmTime - now();
            Remaining = left > 0.0f ? left : 0.0f;
        }
    } else {
        Remaining = GLUnsetFloat;
    }
}

bool Timer::afterSnapshotRead() {
    // A timer left out of a hot-seat player's record keeps its own alarm.
    if (glHotseatSkips(this, skipHotseat))
        return false;
    // Turns the time left back into a point on the current clock: 3 seconds left, read at time 7,
    // gives 10.
    alarmTime = now() + Remaining;
    return false;
}

bool Timer::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    return !glHotseatSkips(this, skipHotseat);
}

const GLTypeDescriptor* Timer::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP, alarmedP, skipP;
    static GLFloatPVP remainingP, pauseP;
    static GLArrayPVP<GLTarget*, GLObjectPVPGLTarget> callbacksP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Timer").factory(&glFactory<Timer>).abstract(false).noTypeIndex(true).versions(0, GLAllVersions);
        originalP.setDefault(false);
        enabledP.setDefault(false);
        remainingP.setDefault(0.0f);
        pauseP.setDefault(0.0f);
        alarmedP.setDefault(false);
        skipP.setDefault(false);
        b.property("originalProcessEnabled", &originalP, &glSetField<&Timer::originalProcessEnabled>,
                   &glGetField<&Timer::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&Timer::processEnabled>,
                   &glGetField<&Timer::processEnabled>, GLFlagsSaved);
        b.property("Remaining", &remainingP, &glSetField<&Timer::Remaining>, &glGetField<&Timer::Remaining>,
                   GLFlagsInternalSaved);
        b.property("PauseSave", &pauseP, &glSetField<&Timer::PauseSave>, &glGetField<&Timer::PauseSave>,
                   GLFlagsInternalSaved);
        b.property("Alarmed", &alarmedP, &glSetField<&Timer::Alarmed>, &glGetField<&Timer::Alarmed>,
                   GLFlagsInternalSaved);
        b.property("skipHotseat", &skipP, &glSetField<&Timer::skipHotseat>, &glGetField<&Timer::skipHotseat>,
                   GLFlagsInternalSaved);
        b.property("Callbacks", &callbacksP, &glSetField<&Timer::Callbacks>, &glGetField<&Timer::Callbacks>,
                   GLFlagsInternalSaved);
        b.function("enableProcess", "void", &glCall<&Timer::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&Timer::fnDisableProcess>);
        b.function("pause", "void", &glCall<&Timer::pause>);
        b.function("cont", "void", &glCall<&Timer::cont>);
        b.function("cancel", "void", &glCall<&Timer::cancel>);
        b.function("alarmStatus", "void", &glCall<&Timer::alarmStatus>);
        b.function("setAlarmDelta", "float", &glCall<&Timer::fnSetAlarmDelta>);
        sigAlarm = b.signal("alarm", "void");
        sigBeforeAlarm = b.signal("beforeAlarm", "void");
        sigPausedAlarm = b.signal("pausedAlarm", "void");
        sigAfterAlarm = b.signal("afterAlarm", "void");
        b.publish();
    }
    return &record;
}
