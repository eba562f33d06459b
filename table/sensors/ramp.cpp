/*
 * Detects a ball that passes from the head sensor to the tail sensor in less than threshold
 * seconds and raises two signals for it. Switching the ramp on makes it a listener of its sensors,
 * whose entries then arrive in onSensorEntered and are timed per ball in EnteredTimes. State holds
 * the wanted switch position apart from the actual listening, so a pause of the owner can drop the
 * listeners and a resume can restore them.
 */
#include "table/sensors/ramp.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "table/sensors/sensor_providers.h"
#include "table/sensors/sensor_side.h"

// Both ids stay -1 until getType has built the record.
Qd::s32 Ramp::sigHit = -1, Ramp::sigHitWithBall = -1;

// A ramp without an owner counts as running.
bool Ramp::running() {
    GLResourceOwnerBase* o = getOwner();
    return !o || o->isRunning();
}

// The wish is stored even while the owner is not running; onOwnerResume passes State in again and
// the listeners are added then.
void Ramp::set(bool on) {
    State = on;
    if (!running())
        return;
    if (on) {
        for (GLSensor* s : {head, tail, off})
            if (s)
                s->addListener(this);
    } else {
        leaveSensors();
    }
}

void Ramp::leaveSensors() {
    for (GLSensor* s : {head, tail, off})
        if (s)
            s->removeListener(this);
}

void Ramp::onSensorEntered(GLSensor* s, Qd::u32 balls) {
    if (!running())
        return;
    float now = engine->time;
    // balls is a set of balls, handled one index at a time, and the array grows until it has a
    // slot for index i.
    glForEachBall(balls, [&](Qd::s32 i) {
        while (EnteredTimes.count() <= i)
            EnteredTimes.append(0.0f);
        if (s == head) {
            EnteredTimes[i] = now;
        } else if (s == tail) {
            // The limit itself is excluded. With threshold 3, head at 10.0 and tail at 12.5 give
            // 2.5 and a hit, while tail at 13.0 gives 3.0 and none. The entry time is cleared
            // before the signals are raised.
            if (now - EnteredTimes[i] < threshold) {
                EnteredTimes[i] = GLUnsetFloat;
                glSignalVoid(this, sigHit);
                glSignalInt(this, sigHitWithBall, i);
            }
        } else if (s == off) {
            EnteredTimes[i] = GLUnsetFloat;
        }
    });
}

// Acts only from logic version 2 on, and only for a resource whose target is a sensor; the
// listeners on other sensors stay.
void Ramp::release(GLResource* resource) {
    GLSensorSide* side = glSensorSide(this);
    if (!side || side->logicVersion() < 2 || !resource)
        return;
    GLTarget* t = resource->getTarget();
    if (t && t->type && t->type->inheritsFrom("Sensor"))
        if (auto* s = dynamic_cast<GLSensor*>(t))
            s->removeListener(this);
}

// State is left alone here, because onOwnerResume needs it to know whether to listen again.
void Ramp::onOwnerPause(bool) { leaveSensors(); }

void Ramp::onOwnerResume() { set(State); }

void Ramp::onStart() {
    if (EnteredTimes.capacity() < 4)
        EnteredTimes.setCapacity(4);
    reset();
}

void Ramp::reset() {
    State = false;
    for (float& t : EnteredTimes)
        t = GLUnsetFloat;
    refreshProcess();
}

// The base reads first, since the array can be cut only once its saved content is in place.
void Ramp::readSnapshot(DataBufferStream& stream, Qd::u32 version) {
    GLTarget::readSnapshot(stream, version);
    // Entry times exist for ball indices only.
    if (EnteredTimes.count() > MaxBalls)
        EnteredTimes.truncate(MaxBalls);
}

const GLTypeDescriptor* Ramp::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatArrayPVP timesP;
    static GLBoolPVP stateP;
    static GLObjectPVPGLSensor headP, tailP, offP;
    static GLFloatPVP thresholdP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLSensorInterfaceBase::getType());
        b.name("Ramp").factory(&glFactory<Ramp>).abstract(false).versions(0, GLAllVersions);
        stateP.setDefault(false);
        thresholdP.setDefault(3.0f);
        b.property("EnteredTimes", &timesP, &glSetField<&Ramp::EnteredTimes>, &glGetField<&Ramp::EnteredTimes>,
                   GLFlagsInternalSaved);
        b.property("State", &stateP, &glSetField<&Ramp::State>, &glGetField<&Ramp::State>, GLFlagsInternalSaved);
        b.property("head", &headP, &glSetField<&Ramp::head>, &glGetField<&Ramp::head>, GLPropertyInternal);
        b.property("tail", &tailP, &glSetField<&Ramp::tail>, &glGetField<&Ramp::tail>, GLPropertyInternal);
        b.property("off", &offP, &glSetField<&Ramp::off>, &glGetField<&Ramp::off>, GLPropertyInternal);
        b.property("threshold", &thresholdP, &glSetField<&Ramp::threshold>, &glGetField<&Ramp::threshold>,
                   GLPropertyInternal);
        b.function("setOn", "void", &glCall<&Ramp::setOn>);
        b.function("setOff", "void", &glCall<&Ramp::setOff>);
        b.function("set", "bool", &glCall<&Ramp::fnSet>);
        b.function("Reset", "void", &glCall<&Ramp::fnReset>);
        sigHit = b.signal("hit", "void");
        sigHitWithBall = b.signal("hitWithBall", "Qd::s64");
        b.publish();
    }
    return &record;
}
