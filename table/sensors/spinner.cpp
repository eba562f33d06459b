/*
 * Turns the motion of a physical spinner flap into logic signals. GLSpinner owns the physics body:
 * attach() creates it, binds it to a table node and copies the tuning values in, and detach()
 * unlists and deletes it. Two interface types poll that body in process(): one reports the passes
 * it counted, the other its angle, start, stop, full turns and contacts. The second also keeps
 * flags for springs and limits and pushes them to the body when it is switched on, when a flag
 * changes or after a snapshot read.
 */
#include "table/sensors/spinner.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/core/logic_log.h"
#include "logic/table/gl_table.h"
#include "table/sensors/numbered_members.h"
#include "table/sensors/sensor_providers.h"
#include "table/sensors/sensor_side.h"

#include <cmath>

// These ids stay -1 until the matching getType() builds its record and stores what b.signal()
// returned.
Qd::s32 SpinnerInterface::sigRotate = -1, SpinnerInterface::sigRotationPosition = -1;
Qd::s32 SpinnerInterfaceNG::sigAngle = -1, SpinnerInterfaceNG::sigRotationStopped = -1,
        SpinnerInterfaceNG::sigRotationStoppedWithSpeed = -1, SpinnerInterfaceNG::sigRotationStartForward = -1,
        SpinnerInterfaceNG::sigRotationStartBackward = -1, SpinnerInterfaceNG::sigTurnAround = -1,
        SpinnerInterfaceNG::sigContact = -1;

namespace {
// Members at or below this are unset (the float provider's unset value is
// the lowest float).
constexpr float SetThreshold = -1.7014117e38f;
} // namespace

// ---- GLSpinner

GLSpinner::~GLSpinner() {
    delete body;
    body = nullptr;
}

void GLSpinner::attach() {
    // Attaching again replaces the body, so the settings below go into a fresh one.
    delete body;
    body = new Physics::Spinner();
    GLSensorSide* side = glSensorSide(this);
    // Only a body that was bound to its node is added for collision response. After a failure the
    // unbound body is kept and still receives the settings below.
    if (side && side->attachBodyToNode(geometry, *body))
        side->addResponsiveBody(*body);
    else
        glLog("Spinner %.*s: no node \"%.*s\"; the flap stays still", static_cast<int>(name.length),
              name.text ? name.text : "", static_cast<int>(geometry.length), geometry.text ? geometry.text : "");
    // The property is scaled by a thousandth: the default 10 becomes 0.01.
    body->mass = mass * 0.001f;
    body->inverseMomentOfInertia = MomentOfInertiaInverse;
    body->centreOfMass = CenterOfMass;
    body->friction[0] = friction0;
    body->friction[1] = friction1;
    body->friction[2] = friction2;
    body->registrationThreshold = contactRegistrationVelocity;
    // An unbound body has no node to take its rest pose from; it never moves.
    if (body->node)
        body->initialise();
    Qd::s32 n = instanceSize < Members ? instanceSize : Members;
    for (Qd::s32 i = 0; i < n; ++i) {
        // An unset angle is about -3.4e38 and lies below the threshold of about -1.7e38, so that
        // entry stays as the body had it. The angle alone decides; strength and bounce are not
        // tested.
        if (SpringAngle[i] > SetThreshold)
            body->springs[i] = {SpringAngle[i], SpringStrength[i]};
        if (LimitAngle[i] > SetThreshold)
            body->limits[i] = {LimitAngle[i], LimitBounce[i]};
    }
}

void GLSpinner::detach() {
    // The side was given the body by reference, so it is unlisted before the delete. Clearing the
    // pointer afterwards lets reset() and the friction setters see that there is no body.
    if (body)
        if (GLSensorSide* side = glSensorSide(this))
            side->detachBody(*body);
    delete body;
    body = nullptr;
}

void GLSpinner::reset() {
    if (!body)
        return;
    body->angularVelocity = Physics::Point3_float();
    // This covers all Members entries, not only the instanceSize in use. They stay off until an
    // interface applies its flags again; the flap's angle is not set here.
    for (Qd::s32 i = 0; i < Members; ++i) {
        body->disableSpring(i);
        body->disableLimit0(i);
        body->disableLimit1(i);
    }
}

// The field keeps the value for the next attach(), and an existing body gets it at once. The other
// two setters work the same way.
void GLSpinner::setFriction0(const float* v) {
    friction0 = *v;
    if (body)
        body->friction[0] = *v;
}
void GLSpinner::setFriction1(const float* v) {
    friction1 = *v;
    if (body)
        body->friction[1] = *v;
}
void GLSpinner::setFriction2(const float* v) {
    friction2 = *v;
    if (body)
        body->friction[2] = *v;
}

// ---- Interfaces

void SpinnerInterface::set(bool on) { switchUnderOwner(on, LastProcessEnabled); }

void SpinnerInterface::process(float) {
    Physics::Spinner* b = body();
    if (!b)
        return;
    // The unsigned subtraction keeps the difference right when the counter wraps: going from
    // 2147483647 to -2147483648 gives 1. With Last at 5 and the counter at 8, one signal carries
    // 3; a counter that went down gives a negative number.
    Qd::s32 k = static_cast<Qd::s32>(static_cast<Qd::u32>(b->passCounter) - static_cast<Qd::u32>(Last));
    if (k != 0) {
        glSignalInt(this, sigRotate, k);
        Last = b->passCounter;
    }
}

// The answer comes as a RotationPosition signal; without a body no signal is sent.
void SpinnerInterface::getRotation() {
    if (Physics::Spinner* b = body())
        glSignalFloat(this, sigRotationPosition, b->getRotation());
}

void SpinnerInterface::onOwnerPause(bool) {
    // The running state has to be read before disableProcess(), because onOwnerResume() restores
    // processing from it.
    LastProcessEnabled = active != 0;
    disableProcess();
}

void SpinnerInterface::onOwnerResume() {
    if (ownerRuns()) {
        if (LastProcessEnabled)
            enableProcess();
        else
            disableProcess();
    }
    // Passes counted during the pause are dropped: with Last at 5 and the counter now at 9, the
    // next process() starts from 9 instead of signalling 4.
    if (Physics::Spinner* b = body())
        Last = b->passCounter;
}

void SpinnerInterface::reset() {
    disableProcess();
    Last = 0;
    refreshProcess();
}

float SpinnerInterfaceNG::logicTimeScale() {
    // get() refreshes the cache that table() reads, so it has to come first even when the side
    // itself is not used.
    GLSensorSide* side = side_.get(engine);
    if (GLTable* table = side_.table())
        return table->timeScale;
    return side ? side->logicTimeScale() : 1.0f;
}

void SpinnerInterfaceNG::process(float) {
    Physics::Spinner* b = body();
    if (!b)
        return;
    float s = logicTimeScale();
    float r = b->getRotation();
    float d = r - LastRot;
    // The body's list may not change under its emissions: the physics step
    // is not running, and the logic does not touch the body's contacts.
    for (const Physics::Contact& c : b->contacts)
        glEmitContact(getConnection(sigContact), &c);
    // Motion up to the stop limit counts as standing still, and the negated test treats NaN the
    // same way. LastRot is left alone on this path, so slow drift adds up: at 0.0004 a frame, with
    // the default limit 0.001 and scale 1, the third frame sees 0.0012 and passes.
    if (!(std::fabs(d) > stopDeltaLimit * s)) {
        // LastDelta is zero for a resting flap, so the stop signals go out once and not on every
        // still frame. MaxDelta still holds the peak step of the rotation; the next start clears
        // it.
        if (LastDelta != 0.0f) {
            glSignalVoid(this, sigRotationStopped);
            glSignalFloat(this, sigRotationStoppedWithSpeed, MaxDelta);
            LastDelta = 0.0f;
            SummaRotation = 0.0f;
        }
        return;
    }
    // Rotation is measured in turns, so a step across the wrap is brought to the short way round:
    // from 0.95 to 0.05 the raw -0.9 becomes 0.1.
    while (d > 0.5f)
        d -= 1.0f;
    while (d < -0.5f)
        d += 1.0f;
    LastRot = r;
    // A resting flap needs a larger step to start than a turning one needs to keep going. LastRot
    // has already moved to r, so steps that end here do not add up to a start.
    if (LastDelta == 0.0f && !(std::fabs(d) > deltaLimit * s))
        return;
    // SummaRotation is 0 before the first step of a rotation, and requiring that keeps an ordinary
    // swing back in mid-rotation from sending another start signal. MaxDelta is cleared so that
    // the peak belongs to this rotation alone.
    if (LastDelta <= 0.0f && d > 0.0f && SummaRotation == 0.0f) {
        MaxDelta = 0.0f;
        glSignalVoid(this, sigRotationStartForward);
    }
    if (LastDelta >= 0.0f && d < 0.0f && SummaRotation == 0.0f) {
        MaxDelta = 0.0f;
        glSignalVoid(this, sigRotationStartBackward);
    }
    if (std::fabs(d) > MaxDelta)
        MaxDelta = std::fabs(d);
    // This is the net rotation, so swings back are subtracted. A sum of 0.95 and a step of 0.1
    // make 1.05, which signals TurnAround and leaves 0.05. One correction is enough because d is
    // at most half a turn.
    SummaRotation += d;
    if (SummaRotation >= 1.0f) {
        glSignalVoid(this, sigTurnAround);
        SummaRotation -= 1.0f;
    }
    if (SummaRotation <= -1.0f) {
        glSignalVoid(this, sigTurnAround);
        SummaRotation += 1.0f;
    }
    // Three parts of the old value and one of the new step: 0.04 followed by 0.08 gives 0.05.
    float smoothed = (3.0f * LastDelta + d) / 4.0f;
    // The stored sign has to follow the newest step, since the start tests read the direction from
    // it: 0.04 followed by -0.04 averages to 0.02 and is kept as -0.02.
    if ((smoothed > 0.0f && d < 0.0f) || (smoothed < 0.0f && d > 0.0f))
        smoothed = -smoothed;
    LastDelta = smoothed;
    if (autoAngleReport)
        glSignalFloat(this, sigAngle, LastRot);
}

// kind 0 is a spring and 1 the first limit switch; any other value selects the second limit
// switch.
void SpinnerInterfaceNG::applyMember(Physics::Spinner& b, int kind, Qd::s32 n, bool on) {
    if (kind == 0)
        on ? b.enableSpring(n) : b.disableSpring(n);
    else if (kind == 1)
        on ? b.enableLimit0(n) : b.disableLimit0(n);
    else
        on ? b.enableLimit1(n) : b.disableLimit1(n);
}

void SpinnerInterfaceNG::applySwitches(Qd::s32 count) {
    Physics::Spinner* b = body();
    if (!b)
        return;
    // The cap keeps n inside the flag arrays when the caller passes a larger instanceSize.
    if (count > Members)
        count = Members;
    for (Qd::s32 n = 0; n < count; ++n)
        applyMember(*b, 0, n, SpringEnable[n]);
    for (Qd::s32 n = 0; n < count; ++n)
        applyMember(*b, 1, n, LimitEnable0[n]);
    for (Qd::s32 n = 0; n < count; ++n)
        applyMember(*b, 2, n, LimitEnable1[n]);
}

void SpinnerInterfaceNG::switchMember(bool* flags, int kind, Qd::s64 value, bool on) {
    // The logic value is reduced to 32 bits before the range test, so -1 is refused and 4294967296
    // means member 0.
    Qd::s32 n = static_cast<Qd::s32>(static_cast<Qd::u32>(value));
    if (n < 0 || n >= Members) {
        glLogRangeOnce(rangeLogged, this, "spring or limit", n, Members);
        return;
    }
    // The flag is stored even when the owner is not running or there is no body. A later set(true)
    // or lateAfterSnapshotRead() then brings it to the body.
    flags[n] = on;
    if (ownerRuns())
        if (Physics::Spinner* b = body())
            applyMember(*b, kind, n, on);
}

void SpinnerInterfaceNG::set(bool on) {
    if (ownerRuns()) {
        if (on)
            enableProcess();
        else
            disableProcess();
    } else {
        // While the owner is not running the request is only remembered; processing is not
        // touched.
        LastProcessEnabled = on;
    }
    // Switching off ends here and leaves the springs and limits on the body as they are.
    if (!on)
        return;
    Physics::Spinner* b = body();
    // Measuring starts from the flap's present angle with a cleared history, so motion from before
    // the switch-on gives no start signal.
    LastRot = b ? b->getRotation() : 0.0f;
    LastDelta = MaxDelta = SummaRotation = 0.0f;
    applySwitches(Members);
}

// Reports the angle process() last stored and not the body's live one. The two can differ slightly
// while the flap counts as standing still.
void SpinnerInterfaceNG::getAngle() { glSignalFloat(this, sigAngle, LastRot); }

void SpinnerInterfaceNG::onOwnerPause(bool) {
    LastProcessEnabled = active != 0;
    disableProcess();
}

void SpinnerInterfaceNG::lateAfterSnapshotRead() {
    // The snapshot has changed the flags only, so the body is brought in line with them here.
    if (ownerRuns())
        applySwitches(instanceSize);
}

void SpinnerInterfaceNG::onStart() {
    // The saved properties as the table data gave them; a larger buffer when
    // they do not fit the usual room.
    for (Qd::u32 room = StartStateBytes; room <= 65536; room *= 2) {
        // The room doubles until the whole state is written intact, and held owns the buffer
        // during each try. If even the largest room fails, startState is left as it was.
        DataBuffer* buffer = new DataBuffer(room);
        DataBufferRef held(buffer);
        DataBufferStream out;
        out.open(buffer);
        if (writeSnapshot(out, static_cast<Qd::u32>(-1)) && out.intact()) {
            startState = held;
            break;
        }
    }
    // This has to follow the capture: reset() first writes the property defaults, and only the
    // captured state brings the table's own settings back.
    reset();
    LastRot = LastDelta = MaxDelta = SummaRotation = 0.0f;
    restoreOrder = 42;
}

void SpinnerInterfaceNG::restoreStartState() {
    // The defaults go in first, so a saved property that the captured state does not supply ends
    // at its default and not at its current value.
    for (Qd::s32 i = 0; i < type->properties.count(); ++i)
        if (isPropertySaved(type->properties[i]))
            setProperty(i, getPropertyDefault(i));
    if (!startState)
        return;
    DataBufferStream in;
    in.open(startState.get());
    readSnapshot(in, static_cast<Qd::u32>(-1));
}

void SpinnerInterfaceNG::reset() {
    // Springs and limits come back as flags only; nothing here touches the body, which gets them
    // when the switches are next applied.
    restoreStartState();
    disableProcess();
}

// ---- Type records

const GLTypeDescriptor* GLSpinner::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable geometryP;
    static GLFloatPVP massP, f0P, f1P, f2P, inertiaP, centreP, springAngleP, springStrengthP, limitAngleP,
        limitBounceP, registrationP;
    if (!built) {
        // Asking for the parent's record in the argument makes sure that it is built before this
        // one is filled.
        GLTypeBuilder b(record, built, *GLResourceTarget::getType());
        b.name("Spinner").factory(&glFactory<GLSpinner>).abstract(false).versions(0, GLAllVersions);
        b.sizes({Members});
        using S = GLSpinner;
        massP.setDefault(10.0f);
        f0P.setDefault(1.5f);
        f1P.setDefault(0.0f);
        f2P.setDefault(0.015f);
        inertiaP.setDefault(20000.0f);
        centreP.setDefault(0.005f);
        // With these defaults attach() skips each spring and limit for which the table data gives
        // no angle.
        for (GLFloatPVP* p : {&springAngleP, &springStrengthP, &limitAngleP, &limitBounceP})
            p->setDefault(GLUnsetFloat);
        registrationP.setDefault(0.02f);
        b.property("geometry", &geometryP, &glSetField<&S::geometry>, &glGetField<&S::geometry>, GLFlagsSaved);
        b.property("mass", &massP, &glSetField<&S::mass>, &glGetField<&S::mass>, GLFlagsSaved);
        b.property("friction0", &f0P, &glSetField<&S::friction0>, &glGetField<&S::friction0>, GLFlagsSaved);
        b.property("friction1", &f1P, &glSetField<&S::friction1>, &glGetField<&S::friction1>, GLFlagsSaved);
        b.property("friction2", &f2P, &glSetField<&S::friction2>, &glGetField<&S::friction2>, GLFlagsSaved);
        b.property("MomentOfInertiaInverse", &inertiaP, &glSetField<&S::MomentOfInertiaInverse>,
                   &glGetField<&S::MomentOfInertiaInverse>, GLFlagsSaved);
        b.property("CenterOfMass", &centreP, &glSetField<&S::CenterOfMass>, &glGetField<&S::CenterOfMass>,
                   GLFlagsSaved);
        glNumberedProperties(b, "SpringAngle_", 0, Members, true, &springAngleP, &glSetElement<&S::SpringAngle>,
                             &glGetElement<&S::SpringAngle>, GLFlagsSaved);
        glNumberedProperties(b, "SpringStrength_", 0, Members, true, &springStrengthP,
                             &glSetElement<&S::SpringStrength>, &glGetElement<&S::SpringStrength>, GLFlagsSaved);
        glNumberedProperties(b, "LimitAngle_", 0, Members, true, &limitAngleP, &glSetElement<&S::LimitAngle>,
                             &glGetElement<&S::LimitAngle>, GLFlagsSaved);
        glNumberedProperties(b, "LimitBounce_", 0, Members, true, &limitBounceP, &glSetElement<&S::LimitBounce>,
                             &glGetElement<&S::LimitBounce>, GLFlagsSaved);
        b.property("contactRegistrationVelocity", &registrationP, &glSetField<&S::contactRegistrationVelocity>,
                   &glGetField<&S::contactRegistrationVelocity>, GLFlagsSaved);
        b.function("setFriction0", "float", &glCall<&S::setFriction0>);
        b.function("setFriction1", "float", &glCall<&S::setFriction1>);
        b.function("setFriction2", "float", &glCall<&S::setFriction2>);
        b.orderHint("SpringAngle_", "SpringStrength_");
        b.orderHint("SpringAngle_", "LimitAngle_");
        b.orderHint("SpringAngle_", "LimitBounce_");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* SpinnerInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP lastEnabledP;
    static GLInt64PVP lastP;
    static GLObjectPVPGLSpinner resourceP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterfaceRo::getType());
        b.name("SpinnerInterface").factory(&glFactory<SpinnerInterface>).abstract(false).versions(0, GLAllVersions);
        using S = SpinnerInterface;
        lastEnabledP.setDefault(false);
        lastP.setDefault(0);
        b.property("LastProcessEnabled", &lastEnabledP, &glSetField<&S::LastProcessEnabled>,
                   &glGetField<&S::LastProcessEnabled>, GLFlagsInternalSaved);
        b.function("setOn", "void", &glCall<&S::setOn>);
        b.function("setOff", "void", &glCall<&S::setOff>);
        b.function("set", "bool", &glCall<&S::fnSet>);
        b.property("Last", &lastP, &glSetField<&S::Last>, &glGetField<&S::Last>, GLFlagsInternalSaved);
        b.property("Resource", &resourceP, &glSetField<&S::Resource>, &glGetField<&S::Resource>, GLFlagsSaved);
        b.function("getRotation", "void", &glCall<&S::getRotation>);
        sigRotate = b.signal("rotate", "Qd::s64");
        sigRotationPosition = b.signal("RotationPosition", "float");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* SpinnerInterfaceNG::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP lastEnabledP, autoAngleP, springP, limit0P, limit1P;
    static GLFloatPVP lastRotP, lastDeltaP, maxDeltaP, summaP, deltaLimitP, stopDeltaLimitP;
    static GLObjectPVPGLSpinner resourceP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterfaceRo::getType());
        b.name("SpinnerInterfaceNG").factory(&glFactory<SpinnerInterfaceNG>).abstract(false).versions(
            0, GLAllVersions);
        b.sizes({Members});
        using S = SpinnerInterfaceNG;
        for (GLBoolPVP* p : {&lastEnabledP, &autoAngleP, &springP, &limit0P, &limit1P})
            p->setDefault(false);
        for (GLFloatPVP* p : {&lastRotP, &lastDeltaP, &maxDeltaP, &summaP})
            p->setDefault(0.0f);
        // Both limits are fractions of a turn per process() step, scaled by the logic time scale.
        // Starting takes more than 0.01, or 3.6 degrees, and continuing more than 0.001; at scale
        // 0.5 the limits are 0.005 and 0.0005.
        deltaLimitP.setDefault(0.01f);
        stopDeltaLimitP.setDefault(0.001f);
        b.property("LastProcessEnabled", &lastEnabledP, &glSetField<&S::LastProcessEnabled>,
                   &glGetField<&S::LastProcessEnabled>, GLFlagsInternalSaved);
        b.function("setOn", "void", &glCall<&S::setOn>);
        b.function("setOff", "void", &glCall<&S::setOff>);
        b.function("set", "bool", &glCall<&S::fnSet>);
        b.property("LastRot", &lastRotP, &glSetField<&S::LastRot>, &glGetField<&S::LastRot>, GLFlagsInternalSaved);
        b.property("LastDelta", &lastDeltaP, &glSetField<&S::LastDelta>, &glGetField<&S::LastDelta>,
                   GLFlagsInternalSaved);
        b.property("MaxDelta", &maxDeltaP, &glSetField<&S::MaxDelta>, &glGetField<&S::MaxDelta>,
                   GLFlagsInternalSaved);
        b.property("SummaRotation", &summaP, &glSetField<&S::SummaRotation>, &glGetField<&S::SummaRotation>,
                   GLFlagsInternalSaved);
        b.property("Resource", &resourceP, &glSetField<&S::Resource>, &glGetField<&S::Resource>, GLFlagsSaved);
        b.property("autoAngleReport", &autoAngleP, &glSetField<&S::autoAngleReport>,
                   &glGetField<&S::autoAngleReport>, GLFlagsSaved);
        b.property("deltaLimit", &deltaLimitP, &glSetField<&S::deltaLimit>, &glGetField<&S::deltaLimit>,
                   GLFlagsSaved);
        b.property("stopDeltaLimit", &stopDeltaLimitP, &glSetField<&S::stopDeltaLimit>,
                   &glGetField<&S::stopDeltaLimit>, GLFlagsSaved);
        glNumberedProperties(b, "SpringEnable_", 0, Members, true, &springP, &glSetElement<&S::SpringEnable>,
                             &glGetElement<&S::SpringEnable>, GLFlagsSaved);
        glNumberedProperties(b, "LimitEnable0_", 0, Members, true, &limit0P, &glSetElement<&S::LimitEnable0>,
                             &glGetElement<&S::LimitEnable0>, GLFlagsSaved);
        glNumberedProperties(b, "LimitEnable1_", 0, Members, true, &limit1P, &glSetElement<&S::LimitEnable1>,
                             &glGetElement<&S::LimitEnable1>, GLFlagsSaved);
        b.function("getAngle", "void", &glCall<&S::getAngle>);
        b.function("enableSpring", "Qd::s64", &glCall<&S::enableSpring>);
        b.function("disableSpring", "Qd::s64", &glCall<&S::disableSpring>);
        b.function("enableLimit0", "Qd::s64", &glCall<&S::enableLimit0>);
        b.function("disableLimit0", "Qd::s64", &glCall<&S::disableLimit0>);
        b.function("enableLimit1", "Qd::s64", &glCall<&S::enableLimit1>);
        b.function("disableLimit1", "Qd::s64", &glCall<&S::disableLimit1>);
        // The ids go into statics because a signal belongs to the type, so all instances send with
        // the same ones.
        sigAngle = b.signal("Angle", "float");
        sigRotationStopped = b.signal("RotationStopped", "void");
        sigRotationStoppedWithSpeed = b.signal("RotationStoppedWithSpeed", "float");
        sigRotationStartForward = b.signal("RotationStartForward", "void");
        sigRotationStartBackward = b.signal("RotationStartBackward", "void");
        sigTurnAround = b.signal("TurnAround", "void");
        sigContact = b.signal("Contact", "Physics::Contact");
        b.orderHint("SpringEnable_", "LimitEnable0_");
        b.orderHint("SpringEnable_", "LimitEnable1_");
        b.publish();
    }
    return &record;
}
