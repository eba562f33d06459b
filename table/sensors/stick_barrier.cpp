/*
 * Builds one timer, one anchor point and one smoothed position per ball at start, then uses them
 * each frame to decide which balls have stopped moving. The three arrays share the ball number as
 * index, and their length bounds what update() looks at, so onStart() has to run first. Sets of
 * balls travel as 32-bit masks with bit i for ball i. Both ways of losing a ball end in escape(),
 * which signals table logic and, if allowed, asks other objects by type and signal name to hide
 * the ball and launch another. Anchors and smoothed positions can be saved and read back; the
 * timers are not part of that data.
 */
#include "table/sensors/stick_barrier.h"

#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/core/type_map.h"
#include "physics/ball.h"
#include "table/sensors/sensor.h"
#include "table/sensors/sensor_providers.h"
#include "table/sensors/sensor_side.h"

#include <cmath>
#include <cstdio>

Qd::s32 StickBarrier::sigEscaped = -1;

namespace {
// Looks the type up by name on each call; an unknown type name and a type with no object both end
// in null.
GLTarget* firstOfType(GLEngine* engine, const char* typeName) {
    Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText(typeName));
    return index < 0 ? nullptr : engine->findFirstOfType(index);
}

// A missing object or signal is passed over silently, so a table without the receiver still runs.
void emitNamedSignal(GLTarget* object, const char* signalName, const void* value) {
    if (!object)
        return;
    Qd::s32 signal = object->findSignal(GLStr::fromText(signalName));
    if (signal >= 0)
        glEmitSignal(object, signal, value);
}

bool timerArmed(const Timer* t) { return t->alarmTime != 0.0f; }
// Alarmed counts as well as active, so update() sees an expired timer and reports it instead of
// giving it a new delay.
bool timerRunningOrAlarmed(const Timer* t) { return t->active || t->Alarmed; }
} // namespace

// Objects that do not implement GLStickCheckBody, or that return no body, are left out, so the
// list holds no null pointers.
void StickBarrier::collectBarrierBodies(const char* typeName) {
    Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText(typeName));
    if (index < 0)
        return;
    GLTypeManager::Iterator it(engine->typeManager, index);
    GLTarget* o = nullptr;
    while (it.next(o))
        if (auto* source = dynamic_cast<GLStickCheckBody*>(o))
            if (const Physics::RigidBodyBase* body = source->stickCheckBody())
                barrierBodies.append(body);
}

void StickBarrier::onStart() {
    // Remembers the configured delay so that restartTimer() can undo a later setStickTimeout().
    startTimeOut = stickTimeOut;
    legalSet = 0;
    barrierBodies.clear();
    collectBarrierBodies("Arm");
    collectBarrierBodies("Collider");
    legalSensors.clear();
    // Empty slots are dropped here, which lets update() use the list without null checks.
    for (GLSensor* s : {LegalSensor_1, LegalSensor_2, LegalSensor_3, LegalSensor_4})
        if (s)
            legalSensors.append(s);

    GLSensorSide* side = glSensorSide(this);
    Qd::s32 balls = side ? side->ballCount() : 0;
    // Balls are tracked as bits of a 32-bit mask, and shifting 1u by 32 or more is undefined.
    if (balls > 32)
        balls = 32;
    const GLTypeDescriptor* timerType = nullptr;
    Qd::s32 size = 0;
    // With no usable Timer type no records are made, so update() watches no ball.
    if (!GLTypeMap::instance().findType(timerType, GLStr::fromText("Timer"), size) || !timerType->factory)
        balls = 0;
    for (Qd::s32 i = 0; i < balls; ++i) {
        char text[300];
        // The name is printed by its length, not up to a terminator. A barrier called "Gate" gets
        // "Gate_BallStickTimer0" for its first ball.
        int n = std::snprintf(text, sizeof text, "%.*s_BallStickTimer%d", static_cast<int>(name.length),
                              name.text ? name.text : "", static_cast<int>(i));
        // snprintf returns the length the full text would have had, so a cut text is brought back
        // to the 299 characters that fit.
        if (n < 0 || n >= static_cast<int>(sizeof text))
            n = static_cast<int>(sizeof text) - 1;
        // The buffer is local to this loop pass, so the timer's name is made from engine text
        // instead.
        GLStr timerName = engine->copyText(Qd::PureString(text, n));
        GLTarget* object = timerType->factory(engine, timerType, size, timerName, true);
        auto* timer = dynamic_cast<Timer*>(object);
        // Stopping before any append keeps the three arrays equally long; the balls already set up
        // stay watched.
        if (!timer)
            break;
        engine->registerObject(timer, timer->name);
        stickTimers.append(timer);
        anchors.append(Physics::Point3_float());
        smoothed.append(Physics::Point3_float());
    }
}

void StickBarrier::update() {
    GLSensorSide* side = side_.get(engine);
    if (!side)
        return;
    // The per-ball records were sized at start: later balls are not watched.
    Qd::s32 balls = side->ballCount();
    if (balls > stickTimers.count())
        balls = stickTimers.count();

    // Runs ahead of the legal sensor test, so a ball leaving the aura is reported even while it
    // lies in a legal sensor.
    if (Aura && Aura->counterpart) {
        Qd::u32 left = Aura->counterpart->leavedBits();
        if (left)
            for (Qd::s32 i = 0; i < balls; ++i)
                if ((left & (1u << i)) && side->ballPhysicsOn(i))
                    escape(i);
    }

    legalSet = 0;
    for (GLSensor* s : legalSensors) {
        Qd::u32 inside = s->insideBits();
        for (Qd::s32 j = 0; j < balls; ++j)
            if (inside & (1u << j)) {
                // The set is rebuilt from zero each frame, and a ball inside several sensors
                // simply sets the same bit again.
                legalSet |= 1u << j;
                // Drops a wait already begun, so time spent still before entering the sensor does
                // not count later.
                if (timerArmed(stickTimers[j]))
                    stickTimers[j]->cancel();
            }
    }

    Qd::u32 touching = 0;
    for (const Physics::RigidBodyBase* body : barrierBodies)
        for (const Physics::Contact& c : body->contacts)
            if (c.ball)
                touching |= c.ball->bitMask;

    for (Qd::s32 i = 0; i < balls; ++i) {
        const Physics::Ball* ball = side->physicsBall(i);
        if (!ball)
            continue;
        Physics::Point3_float& s = smoothed[i];
        // Takes 30 percent of the new position and keeps 70 percent of the old, so jitter is
        // damped. If a ball jumps from 0 to 1, the smoothed value goes 0.3, 0.51, 0.657.
        s = Physics::Point3_float(0.3f * ball->position.x + 0.7f * s.x, 0.3f * ball->position.y + 0.7f * s.y,
                                  0.3f * ball->position.z + 0.7f * s.z);
        Physics::Point3_float& a = anchors[i];
        float dx = s.x - a.x, dy = s.y - a.y, dz = s.z - a.z;
        // The distance stays squared to spare a root; the limit of 0.00001 means about 0.0032
        // length units.
        float m = dx * dx + dy * dy + dz * dz;
        Qd::u32 bit = 1u << i;
        Timer* timer = stickTimers[i];
        // For a ball exempt by any of these four tests, the timer is neither started nor read
        // below.
        bool watched = !(legalSet & bit) && !side->ballCaptured(i) && !(touching & bit) && side->ballPhysicsOn(i);
        if (watched) {
            if (m > MoveLimitSq) {
                if (timerArmed(timer))
                    timer->cancel();
            } else if (timerRunningOrAlarmed(timer)) {
                if (timer->Alarmed)
                    escape(i);
            } else {
                // First still frame: the delay starts here, and later still frames take the branch
                // above.
                timer->setAlarmDelta(stickTimeOut);
            }
        }
        // Done for exempt balls too, so a ball leaving a sensor is not measured from an old spot.
        // The anchor moves only past the limit, so slow drift adds up: at 0.001 per frame the
        // fourth frame reaches 0.004 and counts as movement.
        if (m > MoveLimitSq)
            a = s;
    }
}

void StickBarrier::writeContinuation(DataBufferStream& s) {
    // A count, then 24 bytes per ball: two balls take 4 + 48 = 52 bytes.
    glBufferWriteS32(s, anchors.count());
    for (Qd::s32 i = 0; i < anchors.count(); ++i)
        for (const Physics::Point3_float* p : {&anchors[i], &smoothed[i]}) {
            glBufferWriteFloat(s, p->x);
            glBufferWriteFloat(s, p->y);
            glBufferWriteFloat(s, p->z);
        }
}

bool StickBarrier::readContinuation(DataBufferStream& s) {
    // The count is read before the second remaining() call, so that call sees only the points. The
    // data must match this table's ball count and end exactly there.
    if (s.remaining() < 4 || glBufferReadS32(s) != anchors.count() ||
        static_cast<Qd::u64>(anchors.count()) * 24 != s.remaining())
        return false;
    // Everything is read into a spare array first, so a refusal halfway leaves the live positions
    // untouched.
    GLArray<Physics::Point3_float> read;
    for (Qd::s32 i = 0; i < 2 * anchors.count(); ++i) {
        Physics::Point3_float p;
        p.x = glBufferReadFloat(s);
        p.y = glBufferReadFloat(s);
        p.z = glBufferReadFloat(s);
        // A NaN would never leave the smoothing, and its distance test would always be false, so
        // the ball would look stuck for good.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
        read.append(p);
    }
    for (Qd::s32 i = 0; i < anchors.count(); ++i) {
        // Points are stored in pairs: ball 1 takes entry 2 as anchor and entry 3 as smoothed
        // position.
        anchors[i] = read[2 * i];
        smoothed[i] = read[2 * i + 1];
    }
    return true;
}

void StickBarrier::escape(Qd::s32 ball) {
    Qd::s64 index = ball;
    glSignalInt(this, sigEscaped, index);
    // With automatic handling off, the signal above is all that happens and table logic must deal
    // with the ball.
    if (!autoEscapeHandle)
        return;
    emitNamedSignal(firstOfType(engine, "BallManager"), "hideBall", &index);
    emitNamedSignal(firstOfType(engine, "LauncherBase"), "autoLaunchNeed", nullptr);
}

void StickBarrier::resetBallStickTimer(const Qd::s64* ball) {
    Qd::s32 i = static_cast<Qd::s32>(static_cast<Qd::u32>(*ball));
    if (i < 0 || i >= stickTimers.count()) {
        // An unknown ball number changes nothing; rangeLogged goes along to limit repeated log
        // entries.
        glLogRangeOnce(rangeLogged, this, "stick timer", i, stickTimers.count());
        return;
    }
    stickTimers[i]->cancel();
}

void StickBarrier::setStickTimeout(const float* t) {
    stickTimeOut = *t;
    // Waits in progress are set to the full new delay from now; idle timers pick it up when
    // update() next starts them.
    for (Timer* timer : stickTimers)
        if (timerRunningOrAlarmed(timer))
            timer->setAlarmDelta(stickTimeOut);
}

const GLTypeDescriptor* StickBarrier::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP autoP;
    static GLFloatPVP timeOutP;
    static GLObjectPVPGLSensor auraP, legalP[4];
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("StickBarrier").factory(&glFactory<StickBarrier>).abstract(false).versions(0, GLAllVersions);
        using S = StickBarrier;
        autoP.setDefault(true);
        // The same default as the member's initial value in the header; keep the two equal.
        timeOutP.setDefault(7.0f);
        b.property("autoEscapeHandle", &autoP, &glSetField<&S::autoEscapeHandle>, &glGetField<&S::autoEscapeHandle>,
                   GLFlagsSaved);
        b.property("stickTimeOut", &timeOutP, &glSetField<&S::stickTimeOut>, &glGetField<&S::stickTimeOut>,
                   GLFlagsSaved);
        b.property("Aura", &auraP, &glSetField<&S::Aura>, &glGetField<&S::Aura>, GLFlagsSaved);
        b.property("LegalSensor_1", &legalP[0], &glSetField<&S::LegalSensor_1>, &glGetField<&S::LegalSensor_1>,
                   GLFlagsSaved);
        b.property("LegalSensor_2", &legalP[1], &glSetField<&S::LegalSensor_2>, &glGetField<&S::LegalSensor_2>,
                   GLFlagsSaved);
        b.property("LegalSensor_3", &legalP[2], &glSetField<&S::LegalSensor_3>, &glGetField<&S::LegalSensor_3>,
                   GLFlagsSaved);
        b.property("LegalSensor_4", &legalP[3], &glSetField<&S::LegalSensor_4>, &glGetField<&S::LegalSensor_4>,
                   GLFlagsSaved);
        b.function("resetBallStickTimer", "Qd::s64", &glCall<&S::resetBallStickTimer>);
        b.function("setStickTimeout", "float", &glCall<&S::setStickTimeout>);
        sigEscaped = b.signal("Escaped", "Qd::s64");
        b.publish();
    }
    return &record;
}
