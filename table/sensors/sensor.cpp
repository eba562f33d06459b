/*
 * Turns the ball masks kept by a sensor's physics counterpart into signals and listener calls.
 * attach builds the counterpart and hands it to the table's sensor side; from then on process
 * compares its previous and current masks, updates Bag and passes entries and exits on. Listeners
 * here and joinedSensors in the listener mirror each other, so a change to one has to be matched
 * in the other. Processing follows the listener list unless the sensor was already processed at
 * start, and switching it on or off rewrites Bag.
 */
#include "table/sensors/sensor.h"

#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "table/sensors/sensor_providers.h"
#include "table/sensors/sensor_side.h"

#include <unordered_set>

Qd::s32 GLSensor::sigEntered = -1, GLSensor::sigEnteredList = -1, GLSensor::sigLeaved = -1,
        GLSensor::sigNothingInside = -1, GLSensor::sigLeavedList = -1, GLSensor::sigInside = -1,
        GLSensor::sigInsideList = -1, GLSensor::sigEmpty = -1, GLSensor::sigDebugUnhandled = -1;

// ---- Listener base

GLSensorInterfaceBase::~GLSensorInterfaceBase() {
    // Each sensor drops this listener from its list and from a round in
    // progress; forgetListener also updates joinedSensors, so walk a copy.
    GLArray<GLSensor*> sensors = joinedSensors;
    for (GLSensor* s : sensors)
        s->forgetListener(this);
}

namespace {
// Removing the first match is enough, because join refuses duplicates. A sensor that is not
// recorded is ignored.
void unjoin(GLSensorInterfaceBase* listener, GLSensor* sensor) {
    for (Qd::s32 i = 0; i < listener->joinedSensors.count(); ++i)
        if (listener->joinedSensors[i] == sensor) {
            listener->joinedSensors.removeAt(i);
            return;
        }
}
// Writes only the listener's half of the link; the caller keeps Listeners in step.
void join(GLSensorInterfaceBase* listener, GLSensor* sensor) {
    for (GLSensor* s : listener->joinedSensors)
        if (s == sensor)
            return;
    listener->joinedSensors.append(sensor);
}
} // namespace

// ---- GLSensor

GLSensor::~GLSensor() {
    // Without this a listener destroyed later would call forgetListener on a sensor that no longer
    // exists.
    for (GLSensorInterfaceBase* l : Listeners)
        if (l)
            unjoin(l, this);
    delete counterpart;
    counterpart = nullptr;
}

bool GLSensor::addListener(GLSensorInterfaceBase* listener) {
    if (!listener)
        return false;
    for (GLSensorInterfaceBase* l : Listeners)
        if (l == listener)
            return false;
    Listeners.append(listener);
    join(listener, this);
    // A count of 1 right after the append means the list was empty before. enableProcess then
    // refills Bag from the balls inside now, while a second or later listener leaves Bag as it is.
    if (Listeners.count() == 1 && !originalProcessEnabled)
        enableProcess();
    return true;
}

void GLSensor::removeListener(GLSensorInterfaceBase* listener) {
    for (Qd::s32 i = 0; i < Listeners.count(); ++i)
        if (Listeners[i] == listener) {
            Listeners.removeAt(i);
            unjoin(listener, this);
            break;
        }
    // Tested even when the listener was not found, so removing a stranger from an empty list also
    // ends in disableProcess, which clears Bag.
    if (Listeners.empty() && !originalProcessEnabled)
        disableProcess();
}

// Called from the listener's destructor. Unlike removeListener it does not switch processing.
void GLSensor::forgetListener(GLSensorInterfaceBase* listener) {
    for (Qd::s32 i = 0; i < Listeners.count(); ++i)
        if (Listeners[i] == listener) {
            Listeners.removeAt(i);
            break;
        }
    // The entry is set to null and not removed, so that the index loops of handleEntered and
    // handleLeaved keep their place and skip it.
    for (GLSensorInterfaceBase*& l : scratch)
        if (l == listener)
            l = nullptr;
    unjoin(listener, this);
}

// The caller passes the list as it was before Listeners was replaced. Old links are dropped first
// and then rebuilt from the new list, so a listener found in both ends up joined once.
void GLSensor::relinkListeners(const GLArray<GLSensorInterfaceBase*>& before) {
    for (GLSensorInterfaceBase* l : before)
        if (l)
            unjoin(l, this);
    // Restored data keeps the invariant: each listener at most once, none empty.
    // (A restored list may hold thousands of entries: one pass with a set.)
    GLArray<GLSensorInterfaceBase*> kept;
    // insert reports false in second for a pointer already seen: {A, null, B, A} becomes {A, B},
    // in the original order.
    std::unordered_set<GLSensorInterfaceBase*> seen;
    for (GLSensorInterfaceBase* l : Listeners)
        if (l && seen.insert(l).second)
            kept.append(l);
    Listeners = kept;
    for (GLSensorInterfaceBase* l : Listeners)
        join(l, this);
}

Qd::s32 GLSensor::takeFirstBagBall() {
    // With Bag 0b1100 the lowest ball is 2: Bag becomes 0b1000 and 2 is returned. An empty Bag
    // gives -1, which must not reach the shift.
    Qd::s32 i = glLowestBall(bag());
    if (i >= 0)
        Bag = static_cast<Qd::s32>(bag() & ~(1u << i));
    return i;
}

void GLSensor::emitBallIndices(Qd::s32 signal, Qd::u32 balls) {
    // One signal per ball, lowest index first: the mask 0b1010 sends 1 and then 3.
    glForEachBall(balls, [&](Qd::s32 i) { glSignalInt(this, signal, i); });
}

void GLSensor::handleEntered(Qd::u32 balls) {
    // Bag is updated before the first signal, so a handler that takes a ball from it already finds
    // the new ones.
    Bag = static_cast<Qd::s32>(bag() | balls);
    glSignalVoid(this, sigEntered);
    emitBallIndices(sigEnteredList, balls);
    // A handler may add or remove listeners, so the round walks a copy. One taken out by
    // removeListener during the round is still called; a destroyed one has been set to null by
    // forgetListener.
    scratch = Listeners;
    for (Qd::s32 i = 0; i < scratch.count(); ++i)
        if (GLSensorInterfaceBase* l = scratch[i])
            l->onSensorEntered(this, balls);
}

void GLSensor::handleLeaved(Qd::u32 balls) {
    Bag = static_cast<Qd::s32>(bag() & ~balls);
    glSignalVoid(this, sigLeaved);
    // Looks at the balls physically inside, not at Bag, which takeFirstBagBall may have emptied
    // earlier. The signal goes out between leaved and leavedList.
    if (insideBits() == 0)
        glSignalVoid(this, sigEmpty);
    emitBallIndices(sigLeavedList, balls);
    scratch = Listeners;
    for (Qd::s32 i = 0; i < scratch.count(); ++i)
        if (GLSensorInterfaceBase* l = scratch[i])
            l->onSensorLeaved(this, balls);
}

void GLSensor::process(float) {
    if (!counterpart)
        return;
    // With previous 0b011 and inside 0b110, entered is 0b100 and leaved is 0b001. The two masks
    // cannot share a ball, and entries are reported before exits.
    Qd::u32 entered = counterpart->enteredBits();
    if (entered)
        handleEntered(entered);
    Qd::u32 leaved = counterpart->leavedBits();
    if (leaved)
        handleLeaved(leaved);
    // Drops the copy of the last round, so no listener pointers linger in it between steps.
    scratch.clear();
}

void GLSensor::enableProcess() {
    // process adds only balls that newly enter, so those already inside when processing starts
    // have to be counted here.
    Bag = static_cast<Qd::s32>(insideBits());
    GLProcessableBase::enableProcess();
}

void GLSensor::disableProcess() {
    // Nothing updates Bag from entries and exits while processing is off, so it is emptied instead
    // of going stale.
    Bag = 0;
    GLProcessableBase::disableProcess();
}

void GLSensor::onStart() {
    // Remembers whether the sensor is processed by itself. addListener and removeListener read
    // this flag and leave processing alone when it is set.
    originalProcessEnabled = processEnabled;
    engine->addAfterRestoreCall(this, &GLSensor::reapplyAfterRestore);
}

void GLSensor::reapplyAfterRestore(GLTarget* object) {
    auto* sensor = dynamic_cast<GLSensor*>(object);
    if (!sensor)
        return;
    // Processing is switched as it was saved. A table snapshot holds the Bag,
    // which switching would count anew from the balls inside now; a hot-seat
    // state holds none, and the Bag is counted anew.
    const bool bagRead = !(sensor->engine && sensor->engine->isModeOn("HotseatSaveMode"));
    // Has to be read before the base call, since enableProcess and disableProcess both overwrite
    // Bag.
    const Qd::s32 bag = sensor->Bag;
    GLProcessableBase::reapplyAfterRestore(object);
    if (bagRead)
        sensor->Bag = bag;
}

void GLSensor::reset() {
    // The copy is needed because relinkListeners must still reach the old listeners to drop their
    // links. With Listeners already empty it joins nobody again.
    GLArray<GLSensorInterfaceBase*> before = Listeners;
    Listeners.clear();
    relinkListeners(before);
    Bag = 0;
    refreshProcess();
}

bool GLSensor::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    // The mode test must agree with the one in reapplyAfterRestore: when Bag is left out of the
    // data, the restored sensor must not keep its old value. Without an engine Bag is saved.
    if (property.name.equalsText("Bag") && engine && engine->isModeOn("HotseatSaveMode"))
        return false;
    return true;
}

void GLSensor::readSnapshot(DataBufferStream& stream, Qd::u32 version) {
    // Reading the snapshot can replace Listeners, so the old list is kept to undo the links of
    // listeners that are no longer in it.
    GLArray<GLSensorInterfaceBase*> before = Listeners;
    GLTarget::readSnapshot(stream, version);
    relinkListeners(before);
}

void GLSensor::getInside() {
    // Answers with exactly one of the two signals, from the physical mask and not from Bag.
    glSignalVoid(this, insideBits() ? sigInside : sigNothingInside);
}

void GLSensor::getInsideList() {
    Qd::u32 inside = insideBits();
    if (inside)
        emitBallIndices(sigInsideList, inside);
    else
        glSignalVoid(this, sigNothingInside);
}

void GLSensor::getInsideListFirst() {
    Qd::s32 first = glLowestBall(insideBits());
    if (first >= 0)
        glSignalInt(this, sigInsideList, first);
    else
        glSignalVoid(this, sigNothingInside);
}

void GLSensor::getSafeInsideListFirst() {
    // Works on Bag and uses up the ball it reports, so repeated calls step through the balls: Bag
    // 0b101 gives 0, then 2, then nothingInside. getInsideListFirst would repeat 0 for as long as
    // that ball stays inside.
    Qd::s32 first = takeFirstBagBall();
    if (first >= 0)
        glSignalInt(this, sigInsideList, first);
    else
        glSignalVoid(this, sigNothingInside);
}

// ---- Counterparts

void PolySensor::attach() {
    delete counterpart;
    auto* s = new Sensor();
    counterpart = s;
    GLSensorSide* side = glSensorSide(this);
    // A failure is only logged. The counterpart is kept, so the mask queries still have an object
    // to read. The precision arguments print the strings by length, and a null text is replaced by
    // an empty one.
    if (!side || !side->attachSensorToNode(Geometry, s->physics))
        glLog("PolySensor %.*s: no node \"%.*s\" with a collision description; the sensor stays empty",
              static_cast<int>(name.length), name.text ? name.text : "", static_cast<int>(Geometry.length),
              Geometry.text ? Geometry.text : "");
}

void PolySensor::detach() {
    // The cast relies on attach having stored a Sensor here. The side was given s->physics by
    // reference, so it has to let go of it before the delete.
    if (auto* s = static_cast<Sensor*>(counterpart)) {
        if (GLSensorSide* side = glSensorSide(this))
            side->detachSensor(s->physics);
        delete s;
    }
    counterpart = nullptr;
}

void GLWireSensor::attach() {
    delete counterpart;
    auto* w = new WireSensor();
    w->physics.stepCount = Physics::kWireDefaultSteps;
    w->physics.latch = kvl2_mode ? 0 : 1;
    // The points are filled in before attachWireSensorToNode receives the sensor.
    w->physics.points[0] = {p0_X, p0_Y, p0_Z};
    w->physics.points[1] = {p1_X, p1_Y, p1_Z};
    w->physics.points[2] = {p2_X, p2_Y, p2_Z};
    counterpart = w;
    GLSensorSide* side = glSensorSide(this);
    if (!side || !side->attachWireSensorToNode(Geometry, w->physics))
        glLog("WireSensor %.*s: no node \"%.*s\"; the sensor stays empty", static_cast<int>(name.length),
              name.text ? name.text : "", static_cast<int>(Geometry.length), Geometry.text ? Geometry.text : "");
}

void GLWireSensor::detach() {
    // As in PolySensor::detach, the side releases the physics part before its memory goes; the
    // cast relies on attach having created a WireSensor.
    if (auto* w = static_cast<WireSensor*>(counterpart)) {
        if (GLSensorSide* side = glSensorSide(this))
            side->detachWireSensor(w->physics);
        delete w;
    }
    counterpart = nullptr;
}

// ---- Type records

const GLTypeDescriptor* GLSensorInterfaceBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterfaceRo::getType());
        b.name("GLSensorInterfaceBase").factory(&glFactory<GLSensorInterfaceBase>).abstract(true).versions(
            0, GLAllVersions);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* GLSensor::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // The providers are static because the record is handed their addresses and outlives this
    // call.
    static GLBoolPVP originalP, enabledP;
    static GLIntPVP bagP;
    static GLSensorInterfaceArrayPVP listenersP;
    // The record is built on the first call and reused afterwards.
    if (!built) {
        (void)GLResource::interfaceId();
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Sensor").factory(&glFactory<GLSensor>).abstract(false).versions(0, GLAllVersions);
        b.interface("GLResource");
        originalP.setDefault(false);
        enabledP.setDefault(false);
        bagP.setDefault(0);
        b.property("originalProcessEnabled", &originalP, &glSetField<&GLSensor::originalProcessEnabled>,
                   &glGetField<&GLSensor::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&GLSensor::processEnabled>,
                   &glGetField<&GLSensor::processEnabled>, GLFlagsSaved);
        b.function("enableProcess", "void", &glCall<&GLSensor::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&GLSensor::fnDisableProcess>);
        b.property("Bag", &bagP, &glSetField<&GLSensor::Bag>, &glGetField<&GLSensor::Bag>, GLFlagsInternalSaved);
        // Saving the list is what makes relinkListeners necessary after a read: the snapshot
        // restores these pointers but not the listeners' joinedSensors.
        b.property("Listeners", &listenersP, &glSetField<&GLSensor::Listeners>, &glGetField<&GLSensor::Listeners>,
                   GLFlagsInternalSaved);
        b.function("getInside", "void", &glCall<&GLSensor::getInside>);
        b.function("getInsideList", "void", &glCall<&GLSensor::getInsideList>);
        b.function("getInsideListFirst", "void", &glCall<&GLSensor::getInsideListFirst>);
        b.function("getSafeInsideListFirst", "void", &glCall<&GLSensor::getSafeInsideListFirst>);
        // The emitters above use these indices, which are -1 until this point, so the type has to
        // be built before a sensor signals.
        sigEntered = b.signal("entered", "void");
        sigEnteredList = b.signal("enteredList", "Qd::s64");
        sigLeaved = b.signal("leaved", "void");
        sigNothingInside = b.signal("nothingInside", "void");
        sigLeavedList = b.signal("leavedList", "Qd::s64");
        sigInside = b.signal("inside", "void");
        sigInsideList = b.signal("insideList", "Qd::s64");
        sigEmpty = b.signal("empty", "void");
        sigDebugUnhandled = b.signal("debug_unhandled", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* PolySensor::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable geometryP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLSensor::getType());
        b.name("PolySensor").factory(&glFactory<PolySensor>).abstract(false).versions(0, GLAllVersions);
        // With flags 0 the saved bit is not set, so isPropertySaved returns false for this
        // property, whereas the wire sensor's Geometry is registered with GLFlagsSaved.
        b.property("Geometry", &geometryP, &glSetField<&PolySensor::Geometry>, &glGetField<&PolySensor::Geometry>,
                   0);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* GLWireSensor::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP modeP;
    static GLGeometryPVPTable geometryP;
    static GLFloatPVP pointP[9];
    if (!built) {
        GLTypeBuilder b(record, built, *GLSensor::getType());
        b.name("WireSensor").factory(&glFactory<GLWireSensor>).abstract(false).versions(0, GLAllVersions);
        modeP.setDefault(true);
        b.property("kvl2_mode", &modeP, &glSetField<&GLWireSensor::kvl2_mode>,
                   &glGetField<&GLWireSensor::kvl2_mode>, GLFlagsSaved);
        b.property("Geometry", &geometryP, &glSetField<&GLWireSensor::Geometry>,
                   &glGetField<&GLWireSensor::Geometry>, GLFlagsSaved);
        // Ordered as the properties below, X, Y, Z for each point: index 4 is p1_Y with -0.01866.
        // The member initializers in the class are 0, so the two sets differ.
        static const float defaults[9] = {0.0f, -0.00987f, 0.00102f, 0.0f, -0.01866f,
                                          0.00704f, 0.0f, -0.04276f, 0.00094f};
        for (int i = 0; i < 9; ++i)
            pointP[i].setDefault(defaults[i]);
        using W = GLWireSensor;
        b.property("p0_X", &pointP[0], &glSetField<&W::p0_X>, &glGetField<&W::p0_X>, GLFlagsSaved);
        b.property("p0_Y", &pointP[1], &glSetField<&W::p0_Y>, &glGetField<&W::p0_Y>, GLFlagsSaved);
        b.property("p0_Z", &pointP[2], &glSetField<&W::p0_Z>, &glGetField<&W::p0_Z>, GLFlagsSaved);
        b.property("p1_X", &pointP[3], &glSetField<&W::p1_X>, &glGetField<&W::p1_X>, GLFlagsSaved);
        b.property("p1_Y", &pointP[4], &glSetField<&W::p1_Y>, &glGetField<&W::p1_Y>, GLFlagsSaved);
        b.property("p1_Z", &pointP[5], &glSetField<&W::p1_Z>, &glGetField<&W::p1_Z>, GLFlagsSaved);
        b.property("p2_X", &pointP[6], &glSetField<&W::p2_X>, &glGetField<&W::p2_X>, GLFlagsSaved);
        b.property("p2_Y", &pointP[7], &glSetField<&W::p2_Y>, &glGetField<&W::p2_Y>, GLFlagsSaved);
        b.property("p2_Z", &pointP[8], &glSetField<&W::p2_Z>, &glGetField<&W::p2_Z>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}
