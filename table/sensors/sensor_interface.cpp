/*
 * Repeats one sensor's entries and exits as signals of its own and answers questions about the
 * balls inside. set is the switch: it joins or leaves the sensor's listener list, and the sensor
 * then calls onSensorEntered and onSensorLeaved. State is what is in force now, while SavedState
 * is the wish to be applied when the owner resumes. Most questions are answered only while State
 * is on, and the Bag functions edit the sensor's own Bag, which every interface on that sensor
 * shares.
 */
#include "table/sensors/sensor_interface.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "table/sensors/sensor_providers.h"

Qd::s32 GLSensorInterface::sigBallInside = -1, GLSensorInterface::sigEntered = -1,
        GLSensorInterface::sigEnteredList = -1, GLSensorInterface::sigLeaved = -1,
        GLSensorInterface::sigLeavedList = -1, GLSensorInterface::sigInside = -1,
        GLSensorInterface::sigInsideBits = -1, GLSensorInterface::sigNothingInside = -1,
        GLSensorInterface::sigInsideFirst = -1, GLSensorInterface::sigEmpty = -1, GLSensorInterface::sigBagBits = -1;

namespace {
// Ball indices of the functions select a bit by their low five bits.
Qd::u32 ballBit(Qd::s64 index) { return 1u << (static_cast<Qd::u64>(index) & 31u); }
} // namespace

bool GLSensorInterface::running() {
    // An interface without an owner runs, as under an owner that never
    // arbitrates; one without a sensor has nothing to listen to.
    GLResourceOwnerBase* o = getOwner();
    return !o || o->isRunning();
}

void GLSensorInterface::set(bool on) {
    // If the owner is not running, there is no sensor or the value is unchanged, only the wish in
    // SavedState is recorded.
    if (running() && on != State && sensor) {
        // State changes before any signal, so a handler that queries this interface already sees
        // the new value.
        State = on;
        SavedState = on;
        if (on) {
            // Balls already inside cause no entry in the sensor, so they are announced here: with
            // 0b101 inside, entered is sent once and enteredList with 0 and 2. An interface that
            // was already listed does not announce them again.
            bool added = sensor->addListener(this);
            Qd::u32 now = inside();
            if (added && OnEntered && now)
                onSensorEntered(sensor, now);
        } else {
            // The balls are reported as leaving although they are still inside, so empty is not
            // sent with them. This comes before removeListener, which may switch the sensor's
            // processing off.
            Qd::u32 now = inside();
            if (OffLeaved && now)
                onSensorLeaved(sensor, now);
            sensor->removeListener(this);
        }
        return;
    }
    SavedState = on;
}

void GLSensorInterface::onSensorEntered(GLSensor*, Qd::u32 balls) {
    // The sensor walks a copy of its list, so a call can still arrive after removal in the same
    // round; this test keeps a paused interface silent.
    if (!running())
        return;
    glSignalVoid(this, sigEntered);
    glForEachBall(balls, [&](Qd::s32 i) { glSignalInt(this, sigEnteredList, i); });
}

void GLSensorInterface::onSensorLeaved(GLSensor*, Qd::u32 balls) {
    if (!running())
        return;
    glSignalVoid(this, sigLeaved);
    glForEachBall(balls, [&](Qd::s32 i) { glSignalInt(this, sigLeavedList, i); });
    // Sent after the list, whereas the sensor itself sends empty before its leavedList. Only the
    // physical mask counts, not the Bag.
    if (inside() == 0)
        glSignalVoid(this, sigEmpty);
}

// Clears State but leaves SavedState alone, so a wish stored by an earlier pause survives for
// onOwnerResume.
void GLSensorInterface::release(GLResource*) {
    if (sensor)
        sensor->removeListener(this);
    State = false;
}

void GLSensorInterface::onOwnerPause(bool) {
    SavedState = State;
    if (sensor)
        sensor->removeListener(this);
}

void GLSensorInterface::onOwnerResume() { set(SavedState); }

void GLSensorInterface::onStart() {
    State = false;
    SavedState = false;
}

void GLSensorInterface::reset() {
    // Only State is cleared here; SavedState keeps its value, unlike in onStart.
    State = false;
    refreshProcess();
}

void GLSensorInterface::getInside() {
    if (State)
        glSignalVoid(this, inside() ? sigInside : sigNothingInside);
}

void GLSensorInterface::getInsideBits() {
    // The unsigned mask is widened without a sign, so ball 31 alone gives 2147483648, where
    // getBagBits would give a negative number.
    if (State)
        glSignalInt(this, sigInsideBits, static_cast<Qd::s64>(inside()));
}

void GLSensorInterface::getInsideFirst() {
    if (!State)
        return;
    Qd::s32 first = glLowestBall(inside());
    if (first >= 0)
        glSignalInt(this, sigInsideFirst, first);
    else
        glSignalVoid(this, sigNothingInside);
}

void GLSensorInterface::getSafeInsideFirst() {
    // The ball is taken before State is tested, so a call while off also uses one up, without a
    // signal. With no sensor the result is -1, as for an empty Bag.
    Qd::s32 first = sensor ? sensor->takeFirstBagBall() : -1;
    if (!State)
        return;
    if (first >= 0)
        glSignalInt(this, sigInsideFirst, first);
    else
        glSignalVoid(this, sigNothingInside);
}

void GLSensorInterface::getBagBits() {
    // The 32-bit Bag widens as a signed value: a Bag with ball 31 is negative.
    glSignalInt(this, sigBagBits, sensor ? static_cast<Qd::s64>(sensor->Bag) : 0);
}

// The names are the table data's own: "removeFromBag" sets the ball's bit
// and "insertToBag" clears it.
void GLSensorInterface::removeFromBag(const Qd::s64* ball) {
    // Bag 0b001 with ball 2 becomes 0b101, and takeFirstBagBall can then hand ball 2 out. An index
    // of 33 wraps to bit 1.
    if (sensor)
        sensor->Bag = static_cast<Qd::s32>(sensor->bag() | ballBit(*ball));
}

void GLSensorInterface::insertToBag(const Qd::s64* ball) {
    // Bag 0b101 with ball 2 becomes 0b001; a ball whose bit is not set changes nothing.
    if (sensor)
        sensor->Bag = static_cast<Qd::s32>(sensor->bag() & ~ballBit(*ball));
}

void GLSensorInterface::isBallInside(const Qd::s64* ball) {
    // Tests the physical mask, so edits of the Bag do not affect the answer.
    if (State)
        glSignalBool(this, sigBallInside, (inside() & ballBit(*ball)) != 0);
}

const GLTypeDescriptor* GLSensorInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP stateP, savedP, onEnteredP, offLeavedP;
    static GLObjectPVPGLSensor sensorP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLSensorInterfaceBase::getType());
        b.name("SensorInterface").factory(&glFactory<GLSensorInterface>).abstract(false).versions(0, GLAllVersions);
        using S = GLSensorInterface;
        stateP.setDefault(false);
        savedP.setDefault(false);
        // By default, switching on announces the balls already inside, and switching off says
        // nothing about them.
        onEnteredP.setDefault(true);
        offLeavedP.setDefault(false);
        b.property("State", &stateP, &glSetField<&S::State>, &glGetField<&S::State>, GLFlagsInternalSaved);
        b.property("SavedState", &savedP, &glSetField<&S::SavedState>, &glGetField<&S::SavedState>,
                   GLFlagsInternalSaved);
        b.property("OnEntered", &onEnteredP, &glSetField<&S::OnEntered>, &glGetField<&S::OnEntered>, GLFlagsSaved);
        b.property("OffLeaved", &offLeavedP, &glSetField<&S::OffLeaved>, &glGetField<&S::OffLeaved>, GLFlagsSaved);
        b.property("sensor", &sensorP, &glSetField<&S::sensor>, &glGetField<&S::sensor>, GLPropertyInternal);
        b.function("setOn", "void", &glCall<&S::setOn>);
        b.function("setOff", "void", &glCall<&S::setOff>);
        b.function("set", "bool", &glCall<&S::fnSet>);
        b.function("getInside", "void", &glCall<&S::getInside>);
        b.function("getInsideBits", "void", &glCall<&S::getInsideBits>);
        b.function("getInsideFirst", "void", &glCall<&S::getInsideFirst>);
        b.function("getSafeInsideFirst", "void", &glCall<&S::getSafeInsideFirst>);
        b.function("getBagBits", "void", &glCall<&S::getBagBits>);
        b.function("removeFromBag", "Qd::s64", &glCall<&S::removeFromBag>);
        b.function("insertToBag", "Qd::s64", &glCall<&S::insertToBag>);
        b.function("isBallInside", "Qd::s64", &glCall<&S::isBallInside>);
        sigBallInside = b.signal("ballInside", "bool");
        // The names repeat the sensor's, but the indices are this class's own statics and must not
        // be mixed with GLSensor's.
        sigEntered = b.signal("entered", "void");
        sigEnteredList = b.signal("enteredList", "Qd::s64");
        sigLeaved = b.signal("leaved", "void");
        sigLeavedList = b.signal("leavedList", "Qd::s64");
        sigInside = b.signal("inside", "void");
        sigInsideBits = b.signal("insideBits", "Qd::s64");
        sigNothingInside = b.signal("nothingInside", "void");
        sigInsideFirst = b.signal("insideFirst", "Qd::s64");
        sigEmpty = b.signal("empty", "void");
        sigBagBits = b.signal("bagBits", "Qd::s64");
        b.publish();
    }
    return &record;
}
