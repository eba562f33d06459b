// The type records of the ball-handling and game-flow types: names, bases,
// properties with their defaults and flags, functions and signals.
#include "table/balls/ball_types.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/core/logic_log.h"
#include "logic/core/memory_holder.h"
#include "logic/core/type_map.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/enum_providers.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "table/balls/ball.h"
#include "table/balls/ball_effects.h"
#include "table/balls/ball_manager.h"
#include "table/balls/game_flow.h"

namespace {

// A reference to an object of a registered type of another subsystem: an
// object whose type does not derive from that type is refused (none).
class BallRefPVP : public GLPropertyValueProvider<GLTarget*> {
public:
    // Only the pointer to the name is kept, so the text must outlive the provider. The providers
    // below pass string literals, which last for the whole run.
    explicit BallRefPVP(const char* typeName) : typeName_(typeName) {}
    bool isObjectReference() const override { return true; }
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText(providerText_.c_str()); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText(typeName_); }
    // The writing direction (toText and writeBuffer) does not test the object's type. Only the
    // three reading paths go through checked(), so a reference of the wrong type is dropped when
    // it comes in, not when it goes out.
    void toText(GLStr& out, GLBlockAllocator&, GLTarget* const& value) const override {
        GLObjectPVPDetail::nameText(out, value);
    }
    // A name that resolves to an object of another type ends as none, just like a null lookup
    // result. A caller that has to tell the two apart finds the difference only in the refusal
    // log.
    GLTarget* fromText(GLEngine* engine, const GLToken& text) override {
        return checked(GLObjectPVPDetail::findByName(engine, text));
    }
    // The destination is overwritten on each read, also with null when the lookup or the type
    // check fails, so no earlier reference survives a failed load. File streams carry the index in
    // the form readFileIndex expects; the buffer pair below uses readIndex and writeIndex instead,
    // and the two must not be mixed.
    void readStream(GLEngine* engine, GLLogicReader& reader, GLTarget*& destination) override {
        destination = checked(GLObjectPVPDetail::findByIndex(engine, GLObjectPVPDetail::readFileIndex(reader)));
    }
    void writeBuffer(DataBufferStream& stream, GLTarget* const& value, Qd::u32) const override {
        GLObjectPVPDetail::writeIndex(stream, value);
    }
    // Reads what writeBuffer wrote: the index comes off the stream first, whatever it resolves to,
    // so a refused object still leaves the stream placed after its index.
    void readBuffer(GLEngine* engine, DataBufferStream& stream, GLTarget*& destination, Qd::u32) override {
        destination = checked(GLObjectPVPDetail::findByIndex(engine, GLObjectPVPDetail::readIndex(stream)));
    }
    int compare(GLTarget* const& a, GLTarget* const& b) const override { return GLObjectPVPDetail::compare(a, b); }

private:
    // Filters every reference read from text, file or buffer. Null passes through silently as
    // none. An object without a type record, or whose type does not inherit from typeName_, is
    // logged and replaced by null. With "Sensor", for example, an object whose record does not
    // lead back to that name yields null and one log entry.
    GLTarget* checked(GLTarget* o) const {
        if (!o)
            return nullptr;
        // The null test on the record has to come first, because inheritsFrom is called through
        // that pointer. The comparison is by registered type name, so renaming the target type in
        // its own record without changing the literal here would make every such reference be
        // refused.
        if (!o->type || !o->type->inheritsFrom(typeName_)) {
            GLObjectPVPDetail::logRefusal(o, typeName_);
            return nullptr;
        }
        return o;
    }
    // Not owned. It must stay declared before providerText_, because members are initialised in
    // declaration order and the text below is built from this pointer.
    const char* typeName_;
    // Built once per provider, so getProviderText only has to copy it out. For typeName_
    // "SampleBase" it becomes "ObjectSelector(SampleBase,True)".
    std::string providerText_ = std::string("ObjectSelector(") + typeName_ + ",True)";
};

// These two providers work on the concrete C++ pointer types, where BallRefPVP works on a plain
// GLTarget* and knows its target only by name. The ball provider serves the pendulum's ballCenter,
// and the set-up provider serves the two score display properties of the ball manager.
GL_OBJECT_PVP(GLObjectPVPGLBall, GLBall, "Ball");
GL_OBJECT_PVP(GLObjectPVPScoreDisplaySetup, ScoreDisplaySetup, "ScoreDisplaySetup");

using Int64ArrayPVP = GLArrayPVP<Qd::s64, GLInt64PVP>;
// No flag bit at all. Properties declared with it do not carry the saved flag that GLFlagsSaved
// stands for, and moving one from this to GLFlagsSaved changes what its type stores.
constexpr Qd::u32 NotSaved = 0;

// Sets the default and hands back the same provider, so that it can stand inside a BALL_PROP line.
// It has to return a reference: the macro takes the address of the result, and that address must
// be the static provider's own.
template <class P, class V>
P& withDefault(P& p, const V& v) {
    p.setDefault(v);
    return p;
}

// Binds a property to a plain field: the setter and getter are generated from the member pointer,
// so a write stores the value and triggers nothing else. The registered name and the member are
// separate arguments and may differ, as with "priority" and priority_. An argument with a comma
// outside parentheses would be split by the preprocessor, which is why the provider and its
// default travel together inside withDefault(...).
#define BALL_PROP(b, Name, provider, Class, member, flags) \
    (b).property(Name, &(provider), &glSetField<&Class::member>, &glGetField<&Class::member>, flags)

// ---- Setters with more to do

void* setManagerSetup(GLTarget* o, Qd::u16, const void* v) {
    // The value arrives as the address of a pointer, so it is dereferenced once to get the set-up
    // object. Going through setScoreDisplaySetup gives the manager a chance to act on the change,
    // which a plain field store would bypass. The casts are unchecked: this setter may be bound
    // only to BallManager's record and to a provider of this pointer type.
    static_cast<BallManager*>(o)->setScoreDisplaySetup(*static_cast<ScoreDisplaySetup* const*>(v));
    return nullptr;
}
void* setManagerDmi(GLTarget* o, Qd::u16, const void* v) {
    // Same shape as above, but the pointer type is GLTarget*, since the "DMI" property uses a
    // BallRefPVP. The two setters must not be exchanged, because each reads the value as its own
    // provider's type.
    static_cast<BallManager*>(o)->setDisplayInterface(*static_cast<GLTarget* const*>(v));
    return nullptr;
}
void* setDirectionalGeometry(GLTarget* o, Qd::u16, const void* v) {
    auto* d = static_cast<DirectionalSpeed*>(o);
    const GLStr& s = *static_cast<const GLStr*>(v);
    // The incoming value may be the field itself, for instance when a property is written back
    // from its own storage. The address test then skips the assignment, so the string is never
    // copied onto itself.
    if (&d->geometry != &s)
        d->geometry = s;
    return nullptr;
}

// A plain function without arguments, in the form that addHolder takes at registration. It reaches
// the launch records through the static releaseAll and so needs no instance.
void releaseLastLaunchedByTable() { DebugLastLaunched::releaseAll(); }

} // namespace

// ---- hot-seat handler and ball-out notifiers

const GLTypeDescriptor* HotSeatHandler::getType() {
    // The pattern of all the getType functions here. The record is static to the function, so each
    // call returns the same address, and that address can serve as the type's identity. It is
    // filled on the first call rather than at program start, which avoids depending on the order
    // in which static objects of different source files are constructed.
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // This function only tests the flag. It is handed to the builder together with the record, and
    // marking it is the builder's part, so the guard works only if both belong to the same type.
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        // The factory must name the same class as the getType it stands in. A copied block with
        // the old class left in would compile and then create objects of the wrong type under this
        // name.
        b.name("HotSeatHandler").factory(&glFactory<HotSeatHandler>).versions(0, GLAllVersions);
        b.signal("loaded", "void");
        b.publish();
    }
    return &record;
}

// Common parent of the two ball-out notifiers. It is marked abstract although it has a factory,
// and it declares no members of its own; it is there so that references and type checks can ask
// for either notifier by one base name.
const GLTypeDescriptor* BalloutBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BalloutBase").factory(&glFactory<BalloutBase>).abstract(true).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

// Derives from BalloutBase. Passing *BalloutBase::getType() builds the parent's record first if
// needed, so the types can be asked for in any order.
const GLTypeDescriptor* Ballout::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // Providers are static because the record is given their addresses and lives as long as the
    // program. Each property has its own, since the default is held in the provider: with a shared
    // one, the last setDefault would count for all of them.
    static GLInt64PVP priorityP;
    if (!built) {
        GLTypeBuilder b(record, built, *BalloutBase::getType());
        b.name("Ballout").factory(&glFactory<Ballout>).versions(0, GLAllVersions);
        BALL_PROP(b, "Priority", withDefault(priorityP, Qd::s64(0)), Ballout, Priority, GLFlagsSaved);
        b.signal("ballout", "void");
        b.publish();
    }
    return &record;
}

// The sibling of Ballout that is tied to an owner reference instead of a priority. Its signal is
// spelt "Ballout" with a capital, while Ballout's is "ballout"; text that refers to one does not
// match the other letter for letter.
const GLTypeDescriptor* OwnedBallout::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPGLResourceOwnerBase ownerP;
    if (!built) {
        GLTypeBuilder b(record, built, *BalloutBase::getType());
        b.name("OwnedBallout").factory(&glFactory<OwnedBallout>).versions(0, GLAllVersions);
        BALL_PROP(b, "owner", ownerP, OwnedBallout, owner, GLFlagsSaved);
        b.signal("Ballout", "void");
        b.publish();
    }
    return &record;
}

// ---- movers and the aim corrector

const GLTypeDescriptor* RawVelocityController::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable geometryP;
    static GLFloatPVP maxP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("RawVelocityController").factory(&glFactory<RawVelocityController>).versions(0, GLAllVersions);
        BALL_PROP(b, "geometry", geometryP, RawVelocityController, geometry, GLFlagsSaved);
        // The geometry provider above is given no default, whereas the limit states 0.0
        // explicitly. The explicit f suffix keeps the value a float, matching the provider.
        BALL_PROP(b, "maxVelocity", withDefault(maxP, 0.0f), RawVelocityController, maxVelocity, GLFlagsSaved);
        b.function("setVelocity", "float", &glCall<&RawVelocityController::fnSetVelocity>);
        // Bound straight to the public method, since there is no argument to unpack. Where a
        // function takes a value, or needs more than the plain method, the handler is usually a
        // separate fn... method.
        b.function("reset", "void", &glCall<&RawVelocityController::reset>);
        b.publish();
    }
    return &record;
}

// None of these properties is saved. The three automatic steps and the vibration default to on and
// the power to 1.0, so an untouched object launches with everything enabled. BallMover below
// starts from the opposite end, with justLaunch off and Power 0.0, so swapping one type for the
// other changes behaviour unless the values are set.
const GLTypeDescriptor* BallMoverNG::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // Any object whose type inherits from SampleBase is accepted as the sound, and anything else
    // is logged and read as none. The code that plays it therefore has to cope with a null sound.
    static BallRefPVP soundP("SampleBase");
    static GLGeometryPVPTable geometryP;
    static GLBoolPVP moveP, stopP, stopAngularP, vibrationP;
    static GLFloatPVP powerP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BallMoverNG").factory(&glFactory<BallMoverNG>).versions(0, GLAllVersions);
        BALL_PROP(b, "sound", soundP, BallMoverNG, sound, NotSaved);
        BALL_PROP(b, "Geometry", geometryP, BallMoverNG, Geometry, NotSaved);
        BALL_PROP(b, "autoMoveBeforeLaunch", withDefault(moveP, true), BallMoverNG, autoMoveBeforeLaunch, NotSaved);
        BALL_PROP(b, "autoStopVelocity", withDefault(stopP, true), BallMoverNG, autoStopVelocity, NotSaved);
        BALL_PROP(b, "autoStopAngularVelocity", withDefault(stopAngularP, true), BallMoverNG, autoStopAngularVelocity,
                  NotSaved);
        BALL_PROP(b, "launchVibration", withDefault(vibrationP, true), BallMoverNG, launchVibration, NotSaved);
        BALL_PROP(b, "launchPower", withDefault(powerP, 1.0f), BallMoverNG, launchPower, NotSaved);
        // The ball is passed as a Qd::s64 argument and not as an object reference. The string
        // states the argument type to whoever connects to the function, so it has to agree with
        // the parameter of the bound method.
        b.function("move", "Qd::s64", &glCall<&BallMoverNG::fnMove>);
        b.function("stopVelocity", "Qd::s64", &glCall<&BallMoverNG::fnStopVelocity>);
        b.function("stopAngularVelocity", "Qd::s64", &glCall<&BallMoverNG::fnStopAngularVelocity>);
        b.function("launch", "Qd::s64", &glCall<&BallMoverNG::fnLaunch>);
        b.function("setLaunchPower", "float", &glCall<&BallMoverNG::fnSetLaunchPower>);
        b.publish();
    }
    return &record;
}

// Has fewer settings than BallMoverNG and takes no power through a function: Power can be changed
// only as a property here. Both types keep their own records, and neither derives from the other.
const GLTypeDescriptor* BallMover::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static BallRefPVP soundP("SampleBase");
    static GLGeometryPVPTable geometryP;
    static GLBoolPVP justP;
    static GLFloatPVP powerP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BallMover").factory(&glFactory<BallMover>).versions(0, GLAllVersions);
        BALL_PROP(b, "sound", soundP, BallMover, sound, NotSaved);
        BALL_PROP(b, "Geometry", geometryP, BallMover, Geometry, NotSaved);
        BALL_PROP(b, "justLaunch", withDefault(justP, false), BallMover, justLaunch, NotSaved);
        BALL_PROP(b, "Power", withDefault(powerP, 0.0f), BallMover, Power, NotSaved);
        b.function("move", "Qd::s64", &glCall<&BallMover::fnMove>);
        b.function("launch", "Qd::s64", &glCall<&BallMover::fnLaunch>);
        b.publish();
    }
    return &record;
}

// Only processEnabled is saved; the thresholds, distances and colour values are not. The head
// threshold starts at 1.75, the two tail thresholds at 2.5 and 5.0, and the distance range at 10
// to 200. Anyone changing the minimum or maximum should keep them in that order.
const GLTypeDescriptor* Porszivo::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP priorityP, rP, gP, bP;
    static GLGeometryPVPTable headP, tailP;
    static GLFloatPVP headAngleP, tailAngleP, tailAngle2P, speedP, minP, maxP;
    static GLBoolPVP enabledP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Porszivo").factory(&glFactory<Porszivo>).versions(0, GLAllVersions);
        BALL_PROP(b, "priority", withDefault(priorityP, Qd::s64(0)), Porszivo, priority_, NotSaved);
        BALL_PROP(b, "Head", headP, Porszivo, Head, NotSaved);
        BALL_PROP(b, "Tail", tailP, Porszivo, Tail, NotSaved);
        BALL_PROP(b, "HeadAngleThreshold", withDefault(headAngleP, 1.75f), Porszivo, HeadAngleThreshold, NotSaved);
        BALL_PROP(b, "TailAngleThreshold", withDefault(tailAngleP, 2.5f), Porszivo, TailAngleThreshold, NotSaved);
        BALL_PROP(b, "TailAngleThreshold2", withDefault(tailAngle2P, 5.0f), Porszivo, TailAngleThreshold2, NotSaved);
        BALL_PROP(b, "SpeedLimit", withDefault(speedP, 1.5f), Porszivo, SpeedLimit, NotSaved);
        BALL_PROP(b, "minDistance", withDefault(minP, 10.0f), Porszivo, minDistance, NotSaved);
        BALL_PROP(b, "maxDistance", withDefault(maxP, 200.0f), Porszivo, maxDistance, NotSaved);
        // The three names differ only in which letter is a capital, so a lookup that ignores case
        // could not tell them apart. The defaults are 255, 0 and 0, and each needs its own
        // provider, as a shared one would leave all three at 0.
        BALL_PROP(b, "Rgb", withDefault(rP, Qd::s64(255)), Porszivo, Rgb, NotSaved);
        BALL_PROP(b, "rGb", withDefault(gP, Qd::s64(0)), Porszivo, rGb, NotSaved);
        BALL_PROP(b, "rgB", withDefault(bP, Qd::s64(0)), Porszivo, rgB, NotSaved);
        BALL_PROP(b, "processEnabled", withDefault(enabledP, false), Porszivo, processEnabled, GLFlagsSaved);
        // The returned handle is kept so that the signal can be raised without looking it up by
        // name. It is assigned only while the record is built, so getType must have run before the
        // handle is used.
        sigCorrected = b.signal("corrected", "Qd::s64");
        b.function("enableProcess", "void", &glCall<&Porszivo::fnEnable>);
        b.function("disableProcess", "void", &glCall<&Porszivo::fnDisable>);
        b.publish();
    }
    return &record;
}

// Takes its target position as three separate numbers where BallMover uses a geometry, so it can
// be pointed at a spot that has no geometry. Unlike the other movers, all of its settings are
// saved.
const GLTypeDescriptor* DBG_BallMover::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP xP, yP, zP, powerP;
    static GLBoolPVP justP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("DBG_BallMover").factory(&glFactory<DBG_BallMover>).versions(0, GLAllVersions);
        BALL_PROP(b, "Pos_X", withDefault(xP, 0.0f), DBG_BallMover, Pos_X, GLFlagsSaved);
        BALL_PROP(b, "Pos_Y", withDefault(yP, 0.0f), DBG_BallMover, Pos_Y, GLFlagsSaved);
        BALL_PROP(b, "Pos_Z", withDefault(zP, 0.0f), DBG_BallMover, Pos_Z, GLFlagsSaved);
        BALL_PROP(b, "justLaunch", withDefault(justP, false), DBG_BallMover, justLaunch, GLFlagsSaved);
        BALL_PROP(b, "Power", withDefault(powerP, 0.0f), DBG_BallMover, Power, GLFlagsSaved);
        b.function("move", "Qd::s64", &glCall<&DBG_BallMover::fnMove>);
        b.function("launch", "Qd::s64", &glCall<&DBG_BallMover::fnLaunch>);
        b.publish();
    }
    return &record;
}

// ---- effects

const GLTypeDescriptor* Explosion::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable geometryP;
    static GLFloatPVP zP, powerP, radiusP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Explosion").factory(&glFactory<Explosion>).versions(0, GLAllVersions);
        BALL_PROP(b, "Geometry", geometryP, Explosion, Geometry, GLFlagsSaved);
        // With the defaults, the height allowance of 999 is far larger than the radius of 1, so in
        // practice it is the radius that decides, until MaxZ_distance is lowered.
        BALL_PROP(b, "MaxZ_distance", withDefault(zP, 999.0f), Explosion, MaxZ_distance, GLFlagsSaved);
        BALL_PROP(b, "Power", withDefault(powerP, 1.0f), Explosion, Power, GLFlagsSaved);
        BALL_PROP(b, "Radius", withDefault(radiusP, 1.0f), Explosion, Radius, GLFlagsSaved);
        b.function("explode", "void", &glCall<&Explosion::explode>);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* SlowBox::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP p0, p1, p2, a0, a1, a2;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SlowBox").factory(&glFactory<SlowBox>).versions(0, GLAllVersions);
        BALL_PROP(b, "v0", withDefault(p0, 0.0f), SlowBox, v0, GLFlagsSaved);
        BALL_PROP(b, "v1", withDefault(p1, 0.0f), SlowBox, v1, GLFlagsSaved);
        BALL_PROP(b, "v2", withDefault(p2, 0.0f), SlowBox, v2, GLFlagsSaved);
        BALL_PROP(b, "angular_v0", withDefault(a0, 0.0f), SlowBox, angular_v0, GLFlagsSaved);
        BALL_PROP(b, "angular_v1", withDefault(a1, 0.0f), SlowBox, angular_v1, GLFlagsSaved);
        // The one coefficient that does not start at zero. A box left at its defaults therefore
        // carries 0, 0, 0 for the linear set and 0, 0, 0.025 for the angular set.
        BALL_PROP(b, "angular_v2", withDefault(a2, 0.025f), SlowBox, angular_v2, GLFlagsSaved);
        b.function("setup", "Qd::s64", &glCall<&SlowBox::fnSetup>);
        b.publish();
    }
    return &record;
}

// ---- constraints, capture, distance

const GLTypeDescriptor* GLPendulumBallConstraint::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLIntPVP attachedP;
    static GLGeometryPVPTable geometryP;
    static GLObjectPVPGLBall centreP;
    static GLFloatPVP minP, maxP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        // The registered name has no GL prefix, unlike the C++ class. Data and type checks use the
        // registered name, so it must stay as it is even if the class is renamed.
        b.name("PendulumBallConstraint").factory(&glFactory<GLPendulumBallConstraint>).versions(0, GLAllVersions);
        BALL_PROP(b, "Attached", withDefault(attachedP, Qd::s32(0)), GLPendulumBallConstraint, Attached, GLFlagsSaved);
        BALL_PROP(b, "geometry", geometryP, GLPendulumBallConstraint, geometry, GLFlagsSaved);
        // The centre can be given as a ball as well as by the geometry above. This provider is the
        // typed one made by GL_OBJECT_PVP, so the field is a GLBall pointer and needs no cast.
        BALL_PROP(b, "ballCenter", centreP, GLPendulumBallConstraint, ballCenter, GLFlagsSaved);
        // Both lengths default to 1.0, which leaves a range of zero width: at the defaults, the
        // minimum and the maximum describe one fixed length. Slack needs a maxLength above
        // minLength.
        BALL_PROP(b, "minLength", withDefault(minP, 1.0f), GLPendulumBallConstraint, minLength, GLFlagsSaved);
        BALL_PROP(b, "maxLength", withDefault(maxP, 1.0f), GLPendulumBallConstraint, maxLength, GLFlagsSaved);
        b.function("attach", "Qd::s64", &glCall<&GLPendulumBallConstraint::fnAttach>);
        b.function("detach", "Qd::s64", &glCall<&GLPendulumBallConstraint::fnDetach>);
        b.function("reset", "void", &glCall<&GLPendulumBallConstraint::fnReset>);
        b.publish();
    }
    return &record;
}

// A request carries a Qd::s64, and the results are declared as float signals, so a caller connects
// to the signal instead of reading a return value. The squared form has its own function and
// signal, so that a listener never has to guess which of the two it received.
const GLTypeDescriptor* DistanceMeter::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable geometryP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("DistanceMeter").factory(&glFactory<DistanceMeter>).versions(0, GLAllVersions);
        BALL_PROP(b, "geometry", geometryP, DistanceMeter, geometry, GLFlagsSaved);
        b.function("getDistance", "Qd::s64", &glCall<&DistanceMeter::fnGetDistance>);
        b.function("getDistanceSquared", "Qd::s64", &glCall<&DistanceMeter::fnGetDistanceSquared>);
        // Both handles are filled in while the record is built, so the type has to be asked for
        // before either signal is raised through them.
        sigDistance = b.signal("distance", "float");
        sigDistanceSquared = b.signal("distanceSquared", "float");
        b.publish();
    }
    return &record;
}

// ---- ball-against-ball parameters

const GLTypeDescriptor* BallCollisionParameters::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP m0P, m1P;
    static GLFloatPVP restP, minVP, maxVP, minVolP;
    static BallRefPVP sfxP("SampleBase");
    using C = BallCollisionParameters;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BallCollisionParameters").factory(&glFactory<C>).versions(0, GLAllVersions);
        BALL_PROP(b, "material_0", withDefault(m0P, Qd::s64(0)), C, material_0, GLFlagsSaved);
        BALL_PROP(b, "material_1", withDefault(m1P, Qd::s64(0)), C, material_1, GLFlagsSaved);
        // A collision keeps nine tenths by default. The sound limits start at speeds of 0.05 and
        // 2.0 with a minimum volume of 0.05. As plain property writes these values go straight
        // into the fields; they do not pass through setAndRegister as the functions below do.
        BALL_PROP(b, "RestitutionCoefficient", withDefault(restP, 0.9f), C, RestitutionCoefficient, GLFlagsSaved);
        BALL_PROP(b, "SfxMinVelocity", withDefault(minVP, 0.05f), C, SfxMinVelocity, GLFlagsSaved);
        BALL_PROP(b, "SfxMaxVelocity", withDefault(maxVP, 2.0f), C, SfxMaxVelocity, GLFlagsSaved);
        BALL_PROP(b, "SfxMinVolume", withDefault(minVolP, 0.05f), C, SfxMinVolume, GLFlagsSaved);
        BALL_PROP(b, "collisionSfx", sfxP, C, collisionSfx, GLFlagsSaved);
        // One template serves the numeric setters: the first argument picks the field, the second
        // gives the value type. That type, the field's type and the declared string must agree, so
        // the materials use Qd::s64 and the rest use float. Going by the function differs from
        // writing the property, because only the function also runs the registering step.
        b.function("setMaterial_0", "Qd::s64", &glCall<&C::setAndRegister<&C::material_0, Qd::s64>>);
        b.function("setMaterial_1", "Qd::s64", &glCall<&C::setAndRegister<&C::material_1, Qd::s64>>);
        b.function("setRestitutionCoefficient", "float", &glCall<&C::setAndRegister<&C::RestitutionCoefficient, float>>);
        b.function("setSfxMinVelocity", "float", &glCall<&C::setAndRegister<&C::SfxMinVelocity, float>>);
        b.function("setSfxMaxVelocity", "float", &glCall<&C::setAndRegister<&C::SfxMaxVelocity, float>>);
        b.function("setSfxMinVolume", "float", &glCall<&C::setAndRegister<&C::SfxMinVolume, float>>);
        // The sound is an object reference, so it has its own handler and a pointer type name. The
        // lower-case c is part of the registered name, and connections refer to it in exactly this
        // spelling.
        b.function("setcollisionSfx", "PSampleBase", &glCall<&C::fnSetSfx>);
        b.publish();
    }
    return &record;
}

// Has no properties, so there is nothing to configure or save. The three functions take a Qd::s64
// argument, and the state is reported as a bool through a signal whose handle is kept for raising
// it.
const GLTypeDescriptor* BallCaptureInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BallCaptureInterface").factory(&glFactory<BallCaptureInterface>).versions(0, GLAllVersions);
        b.function("setCaptured", "Qd::s64", &glCall<&BallCaptureInterface::fnSet>);
        b.function("unSetCaptured", "Qd::s64", &glCall<&BallCaptureInterface::fnUnset>);
        b.function("getCaptured", "Qd::s64", &glCall<&BallCaptureInterface::fnGet>);
        sigBallCaptured = b.signal("ballCaptured", "bool");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* AttachBallToSpline::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable splineP;
    static GLBoolPVP capturedP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("AttachBallToSpline").factory(&glFactory<AttachBallToSpline>).versions(0, GLAllVersions);
        BALL_PROP(b, "spline", splineP, AttachBallToSpline, spline, GLFlagsSaved);
        // Here setCaptured is a saved bool property, while BallCaptureInterface has a function of
        // the same name. A reference to the name is only meaningful together with its type.
        BALL_PROP(b, "setCaptured", withDefault(capturedP, false), AttachBallToSpline, setCaptured, GLFlagsSaved);
        b.function("attach", "Qd::s64", &glCall<&AttachBallToSpline::fnAttach>);
        b.function("detach", "Qd::s64", &glCall<&AttachBallToSpline::fnDetach>);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* ShadowBox::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable geometryP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ShadowBox").factory(&glFactory<ShadowBox>).versions(0, GLAllVersions);
        BALL_PROP(b, "geometry", geometryP, ShadowBox, geometry, GLFlagsSaved);
        b.function("setShadowLevel", "Qd::s64", &glCall<&ShadowBox::fnSet>);
        b.function("resetShadowLevel", "Qd::s64", &glCall<&ShadowBox::fnReset>);
        b.publish();
    }
    return &record;
}

// Derives from ArcadeFX, so that type's members come with this record. The registered name is
// "VapourTail", not the C++ class name; type names in data have to use the registered one.
const GLTypeDescriptor* VapourTrail::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLIntPVP statesP;
    static GLStringPVP fxP;
    static GLFloatPVP thresholdP;
    if (!built) {
        GLTypeBuilder b(record, built, *ArcadeFX::getType());
        b.name("VapourTail").factory(&glFactory<VapourTrail>).versions(0, GLAllVersions);
        BALL_PROP(b, "States", withDefault(statesP, Qd::s32(0)), VapourTrail, States, GLFlagsSaved);
        // The effect is named by text and not by an object reference, so no type check happens
        // when the property is read.
        BALL_PROP(b, "fxname", fxP, VapourTrail, fxname, GLFlagsSaved);
        BALL_PROP(b, "thresholdVelocity", withDefault(thresholdP, 1.0f), VapourTrail, thresholdVelocity, GLFlagsSaved);
        b.function("applyToBall", "Qd::s64", &glCall<&VapourTrail::fnApply>);
        b.function("removeFromBall", "Qd::s64", &glCall<&VapourTrail::fnRemove>);
        b.publish();
    }
    return &record;
}

// ---- launchers

const GLTypeDescriptor* DebugLastLaunched::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("DebugLastLaunched").factory(&glFactory<DebugLastLaunched>).versions(0, GLAllVersions);
        // The query takes no argument and has no result of its own; the answer type is that of the
        // "ball" signal, a Qd::s64 like the argument of setLast. What these objects hold at class
        // level is released through releaseLastLaunchedByTable, set up in glRegisterBallTypes.
        b.function("get", "void", &glCall<&DebugLastLaunched::fnGet>);
        b.function("setLast", "Qd::s64", &glCall<&DebugLastLaunched::fnSetLast>);
        b.signal("ball", "Qd::s64");
        b.publish();
    }
    return &record;
}

// Shared state of the launchers: the launch request counter, the sequence state and the sensor
// that tells about the ball. It is abstract, so it serves as a parent only. The three run-time
// values carry GLFlagsInternalSaved, and only ballHouse, which is a setting, has the ordinary
// saved flag.
const GLTypeDescriptor* LauncherBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP autoP;
    static GLIntPVP reqP;
    static GLIntEnumPVP stateP;
    static BallRefPVP houseP("Sensor");
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("LauncherBase").factory(&glFactory<LauncherBase>).abstract(true).versions(0, GLAllVersions);
        // Set before the property is declared, the same order that withDefault gives elsewhere. It
        // makes a new launcher start idle, not in the middle of a launch sequence.
        stateP.setDefault(LaunchIdle);
        BALL_PROP(b, "AutoLaunch", withDefault(autoP, false), LauncherBase, AutoLaunch, GLFlagsInternalSaved);
        BALL_PROP(b, "launchReq", withDefault(reqP, Qd::s32(0)), LauncherBase, launchReq, GLFlagsInternalSaved);
        BALL_PROP(b, "LaunchSequenceInitiated", stateP, LauncherBase, LaunchSequenceInitiated, GLFlagsInternalSaved);
        BALL_PROP(b, "ballHouse", houseP, LauncherBase, ballHouse, GLFlagsSaved);
        b.publish();
    }
    return &record;
}

namespace {
// Adds the plunger launcher's five functions and four signals to a record under construction. It
// must run before publish(). Types derived from PlungerLauncher get these members from their base
// and must not call it again.
void buildPlungerMembers(GLTypeBuilder& b) {
    b.function("ballPrepared", "void", &glCall<&PlungerLauncher::fnBallPrepared>);
    b.function("launchManual", "void", &glCall<&PlungerLauncher::fnLaunchManual>);
    b.function("ballLaunched", "void", &glCall<&PlungerLauncher::fnBallLaunched>);
    b.function("launchAuto", "void", &glCall<&PlungerLauncher::fnLaunchAuto>);
    b.function("getAutoLaunch", "void", &glCall<&PlungerLauncher::fnGetAutoLaunch>);
    b.signal("prepareBall", "void");
    // The signal has the same name as the AutoLaunch property inherited from LauncherBase, so
    // properties and signals have to be looked up separately.
    b.signal("AutoLaunch", "bool");
    b.signal("autoLaunchNeed", "void");
    // The spelling is the registered name, and connections find the signal by it. The ball manager
    // declares a similar signal as "manualLaunchNeed", so the two texts are not interchangeable.
    b.signal("maunualLaunchNeed", "void");
}
} // namespace

const GLTypeDescriptor* PlungerLauncher::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *LauncherBase::getType());
        b.name("PlungerLauncher").factory(&glFactory<PlungerLauncher>).versions(0, GLAllVersions);
        buildPlungerMembers(b);
        b.publish();
    }
    return &record;
}

// Sits two levels below LauncherBase, with PlungerLauncher between them. A type check for either
// of those accepts it, and it adds just one signal of its own.
const GLTypeDescriptor* PlungerLauncer_preNG::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        // The plunger launcher's members come with its record.
        GLTypeBuilder b(record, built, *PlungerLauncher::getType());
        b.name("PlungerLauncer_preNG").factory(&glFactory<PlungerLauncer_preNG>).versions(0, GLAllVersions);
        b.signal("startBallSaverAfterLaunch", "void");
        b.publish();
    }
    return &record;
}

// Derives from LauncherBase and not from PlungerLauncher, so the functions both have in common are
// declared again and bound to this class's own handlers. A change to one of the plunger functions
// does not reach this type.
const GLTypeDescriptor* Launcher::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP handleP;
    static GLFloatPVP timeoutP;
    static BallRefPVP laneP("Sensor");
    if (!built) {
        GLTypeBuilder b(record, built, *LauncherBase::getType());
        b.name("Launcher").factory(&glFactory<Launcher>).versions(0, GLAllVersions);
        BALL_PROP(b, "handleVisszaSzorulas", withDefault(handleP, true), Launcher, handleVisszaSzorulas, GLFlagsSaved);
        BALL_PROP(b, "launchTimeOut", withDefault(timeoutP, 1.0f), Launcher, launchTimeOut, GLFlagsSaved);
        // A second sensor reference besides the inherited ballHouse. Both accept only types that
        // inherit from Sensor, and either may be none.
        BALL_PROP(b, "ballin_sensor", laneP, Launcher, ballin_sensor, GLFlagsSaved);
        b.function("ballPrepared", "void", &glCall<&Launcher::fnBallPrepared>);
        b.function("launchButtonPressed", "void", &glCall<&Launcher::fnLaunchButtonPressed>);
        b.function("launchManual", "void", &glCall<&Launcher::fnLaunchManual>);
        b.function("ballLaunched", "void", &glCall<&Launcher::fnBallLaunched>);
        b.function("launchAuto", "void", &glCall<&Launcher::fnLaunchAuto>);
        b.function("getAutoLaunch", "void", &glCall<&Launcher::fnGetAutoLaunch>);
        b.signal("launch", "void");
        b.signal("ballLaunchedManualy", "void");
        b.signal("startBallCam", "void");
        b.publish();
    }
    return &record;
}

// ---- ball savers

const GLTypeDescriptor* BallSaverBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP onceP;
    static GLFloatPVP timeP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BallSaverBase").factory(&glFactory<BallSaverBase>).versions(0, GLAllVersions);
        BALL_PROP(b, "Once", withDefault(onceP, false), BallSaverBase, Once, GLFlagsInternalSaved);
        BALL_PROP(b, "defaultTime", withDefault(timeP, 0.0f), BallSaverBase, defaultTime, GLFlagsSaved);
        b.function("saveBall", "void", &glCall<&BallSaverBase::fnSaveBall>);
        b.function("saveBallOnce", "void", &glCall<&BallSaverBase::fnSaveBallOnce>);
        b.function("saveBallOff", "void", &glCall<&BallSaverBase::fnSaveBallOff>);
        // Bound to the same handler as saveBallOnce, so the two names do exactly the same thing. A
        // change to fnSaveBallOnce affects both.
        b.function("manualLaunch", "void", &glCall<&BallSaverBase::fnSaveBallOnce>);
        b.function("setDefaultTime", "float", &glCall<&BallSaverBase::fnSetDefaultTime>);
        b.signal("on", "void");
        b.signal("off", "void");
        b.signal("ballSaved", "void");
        b.publish();
    }
    return &record;
}

// Adds only the saved Run switch; the functions and the on, off and ballSaved signals come from
// BallSaverBase.
const GLTypeDescriptor* BallSaver::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP runP;
    if (!built) {
        GLTypeBuilder b(record, built, *BallSaverBase::getType());
        b.name("BallSaver").factory(&glFactory<BallSaver>).versions(0, GLAllVersions);
        BALL_PROP(b, "Run", withDefault(runP, false), BallSaver, Run, GLFlagsSaved);
        b.publish();
    }
    return &record;
}

// Extends the base with a state value instead of BallSaver's Run switch. Switching off has two
// halves in its interface: the prepareOff signal goes out, and offReady is the function through
// which the other side can answer.
const GLTypeDescriptor* BallSaverNG::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLIntEnumPVP activeP;
    if (!built) {
        GLTypeBuilder b(record, built, *BallSaverBase::getType());
        b.name("BallSaverNG").factory(&glFactory<BallSaverNG>).versions(0, GLAllVersions);
        // The state starts as SaverOff, so a fresh saver is inactive until one of the functions
        // turns it on. It is flagged as internal, since it is run-time state and not a setting.
        activeP.setDefault(SaverOff);
        BALL_PROP(b, "Active", activeP, BallSaverNG, Active, GLFlagsInternalSaved);
        b.function("saveBall_time", "float", &glCall<&BallSaverNG::fnSaveBallTime>);
        b.function("offReady", "void", &glCall<&BallSaverNG::offReady>);
        b.signal("prepareOff", "void");
        b.publish();
    }
    return &record;
}

// ---- extra balls, score display set-ups

const GLTypeDescriptor* ExtraBallHandler::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLIntPVP limitP, reachedP;
    static GLInt64PVP perBallP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ExtraBallHandler").factory(&glFactory<ExtraBallHandler>).versions(0, GLAllVersions);
        BALL_PROP(b, "Limit", withDefault(limitP, Qd::s32(0)), ExtraBallHandler, Limit, GLFlagsInternalSaved);
        BALL_PROP(b, "Reached", withDefault(reachedP, Qd::s32(0)), ExtraBallHandler, Reached, GLFlagsInternalSaved);
        // The allowance per ball starts at 2 and is a saved setting, while the Limit and Reached
        // counters are internal and start at 0. It is 64 bits wide where the counters have 32, so
        // each default is cast to the type of its own provider.
        BALL_PROP(b, "ExtraPerBall", withDefault(perBallP, Qd::s64(2)), ExtraBallHandler, ExtraPerBall, GLFlagsSaved);
        b.function("setExtraPerBall", "Qd::s64", &glCall<&ExtraBallHandler::fnSetExtraPerBall>);
        b.signal("extraBall", "void");
        b.signal("shootAgain", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* ScoreDisplaySetup::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // All five references must be of a type that inherits from Message. A wrong one becomes none
    // on its own, without touching the other four.
    static BallRefPVP pointsP("Message"), playersP("Message"), speedP("Message"), bestP("Message"),
        ballsP("Message");
    using C = ScoreDisplaySetup;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ScoreDisplaySetup").factory(&glFactory<C>).versions(0, GLAllVersions);
        BALL_PROP(b, "pointsMsg", pointsP, C, pointsMsg, GLFlagsSaved);
        BALL_PROP(b, "playersMsg", playersP, C, playersMsg, GLFlagsSaved);
        BALL_PROP(b, "ScoreSpeedMessage", speedP, C, ScoreSpeedMessage, GLFlagsSaved);
        BALL_PROP(b, "BestOneMinute", bestP, C, BestOneMinute, GLFlagsSaved);
        BALL_PROP(b, "ballsLeftMsg", ballsP, C, ballsLeftMsg, GLFlagsSaved);
        b.function("setActive", "void", &glCall<&C::fnSetActive>);
        b.signal("setupActivating", "void");
        b.signal("setupActivated", "void");
        b.publish();
    }
    return &record;
}

// ---- the ball manager

const GLTypeDescriptor* BallManager::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLIntPVP legalP, ballsLeftP, playersP, playerP, changeP, onFieldP, balloutAtP;
    static GLBoolPVP dmVisibleP, runP, specP;
    static GLFloatPVP nudgeP;
    static GLObjectPVPScoreDisplaySetup setupP, defaultSetupP;
    static GLEnumPVP<DotmatrixPositionList, Qd::s32> positionP;
    static GLInt64PVP noBallsP, replayP;
    static BallRefPVP dmiP("DMInterface");
    using C = BallManager;
    if (!built) {
        // The manager is itself an extra ball handler: Limit, Reached, ExtraPerBall,
        // setExtraPerBall and the extraBall and shootAgain signals are inherited and must not be
        // declared again below.
        GLTypeBuilder b(record, built, *ExtraBallHandler::getType());
        b.name("BallManager").factory(&glFactory<C>).versions(0, GLAllVersions);
        BALL_PROP(b, "LegalState", withDefault(legalP, Qd::s32(0)), C, LegalState, GLFlagsSaved);
        BALL_PROP(b, "DotmatrixVisible", withDefault(dmVisibleP, false), C, DotmatrixVisible, GLFlagsSaved);
        BALL_PROP(b, "BallCollisionNudgeLimit", withDefault(nudgeP, 0.0f), C, BallCollisionNudgeLimit, GLFlagsSaved);
        BALL_PROP(b, "BallsLeft", withDefault(ballsLeftP, Qd::s32(0)), C, BallsLeft, GLFlagsSaved);
        BALL_PROP(b, "Players", withDefault(playersP, Qd::s32(0)), C, Players, GLFlagsSaved);
        BALL_PROP(b, "Player", withDefault(playerP, Qd::s32(0)), C, Player, GLFlagsSaved);
        BALL_PROP(b, "Run", withDefault(runP, false), C, Run, GLFlagsSaved);
        BALL_PROP(b, "Spec", withDefault(specP, false), C, Spec, GLFlagsSaved);
        BALL_PROP(b, "PlayerChange", withDefault(changeP, Qd::s32(0)), C, PlayerChange, GLFlagsSaved);
        // Starts at Unset and not at 0 like the counters around it, so that a count not yet worked
        // out can be told from an empty playfield. Code reading the field has to test for Unset
        // before using it as a number.
        BALL_PROP(b, "ActualyCalculatedBallsLeftOnThePlayfiled", withDefault(onFieldP, Qd::s32(C::Unset)), C,
                  ActualyCalculatedBallsLeftOnThePlayfiled, GLFlagsSaved);
        BALL_PROP(b, "BalloutAt", withDefault(balloutAtP, Qd::s32(0)), C, BalloutAt, GLFlagsSaved);
        // Reads take the field directly, but writes go through setManagerSetup so that the manager
        // is told of the change. DefaultScoreDisplaySetup further down is a plain field, and
        // writing it does not activate anything by itself.
        b.property("ScoreDisplaySetup", &setupP, &setManagerSetup, &glGetField<&C::ScoreDisplaySetup_>, GLFlagsSaved);
        BALL_PROP(b, "dotmatrixDefaultPosition", positionP, C, dotmatrixDefaultPosition, GLFlagsSaved);
        // Three balls unless the property or setBallPerGame says otherwise.
        BALL_PROP(b, "noBalls", withDefault(noBallsP, Qd::s64(3)), C, noBalls, GLFlagsSaved);
        // The interface object must inherit from DMInterface. Refusal happens in the provider,
        // before the setter, so setDisplayInterface can be called with null and never sees an
        // object of an unrelated type by this route.
        b.property("DMI", &dmiP, &setManagerDmi, &glGetField<&C::DMI>, GLFlagsSaved);
        BALL_PROP(b, "replayValue", withDefault(replayP, Qd::s64(0)), C, replayValue, GLFlagsSaved);
        BALL_PROP(b, "DefaultScoreDisplaySetup", defaultSetupP, C, DefaultScoreDisplaySetup, GLFlagsSaved);
        b.function("ballout", "Qd::s64", &glCall<&C::fnBallout>);
        b.function("startGame", "Qd::s64", &glCall<&C::fnStartGame>);
        b.function("debugBallReset", "void", &glCall<&C::fnDebugBallReset>);
        b.function("balloutFinished", "void", &glCall<&C::balloutFinished>);
        b.function("penaltyFinished", "void", &glCall<&C::penaltyFinished>);
        b.function("setBallPerGame", "Qd::s64", &glCall<&C::fnSetBallPerGame>);
        b.function("gameOverPrepared", "void", &glCall<&C::gameOverPrepared>);
        // The fourteen signals without a kept handle, declared in table order. The array itself is
        // local and gone after the call, but its entries point to string literals, which stay
        // valid. A new signal needs just one more row with its name and payload type.
        const struct {
            const char* name;
            const char* type;
        } signals[] = {{"penalty", "Qd::s64"},
                       {"startBallOutGame", "void"},
                       {"manualLaunchNeed", "void"},
                       {"gameOver", "void"},
                       {"StartStartGameGame", "void"},
                       {"networkWaitingMessage", "void"},
                       {"autoLaunchNeed", "void"},
                       {"hideBall", "Qd::s64"},
                       {"ballsLeftOnThePlayfield", "Qd::s64"},
                       {"playerSelected", "Qd::s64"},
                       {"shutdownSequenceInitiated", "void"},
                       {"prepareGameOver", "void"},
                       {"RESET", "void"},
                       {"PIP_Config_Changed", "Qd::s64"}};
        for (const auto& sig : signals)
            b.signal(sig.name, sig.type);
        b.publish();
    }
    return &record;
}

// ---- the query interface

const GLTypeDescriptor* BallManagerInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    using C = BallManagerInterface;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BallManagerInterface").factory(&glFactory<C>).versions(0, GLAllVersions);
        // The functions here take nothing or a single value and return nothing; questions are
        // answered through the signals declared below. getNumberOfPlayers, for example, has the
        // NumberOfPlayers signal as its counterpart, so a caller must be connected to the signal
        // before it asks.
        b.function("getBallSaverStatus", "void", &glCall<&C::fnGetBallSaverStatus>);
        b.function("getBallSaver_Once", "void", &glCall<&C::fnGetBallSaverOnce>);
        b.function("getBallSaver_remainingTime", "void", &glCall<&C::fnGetBallSaverRemainingTime>);
        // Three ways to start the saver: with a float argument, once without one, and once with a
        // float. The names are separate because each has one fixed argument type.
        b.function("startBallSaver", "float", &glCall<&C::fnStartBallSaver>);
        b.function("startBallSaverOnce", "void", &glCall<&C::fnStartBallSaverOnce>);
        b.function("startBallSaverOnceAtTime", "float", &glCall<&C::fnStartBallSaverOnceAtTime>);
        b.function("saveBallOff", "void", &glCall<&C::fnSaveBallOff>);
        b.function("extraBallReached", "void", &glCall<&C::fnExtraBallReached>);
        b.function("launcANewBall", "void", &glCall<&C::fnLaunchNewBall>);
        b.function("launcANewBall_manual", "void", &glCall<&C::fnLaunchNewBallManual>);
        b.function("getNumberOfPlayers", "void", &glCall<&C::fnGetNumberOfPlayers>);
        b.function("getBallsLeftOnThePlayfield", "void", &glCall<&C::fnGetBallsLeftOnThePlayfield>);
        b.function("getActualPlayer", "void", &glCall<&C::fnGetActualPlayer>);
        // Asks about one player, given as a Qd::s64, while getAllPlayersScore takes no argument.
        // There is a single PlayerScore signal, and its value does not say which player it belongs
        // to.
        b.function("getPlayerScore", "Qd::s64", &glCall<&C::fnGetPlayerScore>);
        b.function("getAllPlayersScore", "void", &glCall<&C::fnGetAllPlayersScore>);
        b.function("getExtraballAvailable", "void", &glCall<&C::fnGetExtraballAvailable>);
        b.function("setBallsNumberOfBallout", "Qd::s64", &glCall<&C::fnSetBallsNumberOfBallout>);
        b.function("isLastPlayer", "void", &glCall<&C::fnIsLastPlayer>);
        b.function("isMultiplayerGame", "void", &glCall<&C::fnIsMultiplayerGame>);
        b.function("getRemainingBalls", "void", &glCall<&C::fnGetRemainingBalls>);
        b.function("setDotMatrixVisible", "bool", &glCall<&C::fnSetDotMatrixVisible>);
        b.function("isHotSeatGame", "void", &glCall<&C::fnIsHotSeatGame>);
        b.signal("extraballAvailable", "bool");
        b.signal("totalExtraBalls", "Qd::s64");
        b.signal("lockedExtraBalls", "Qd::s64");
        b.signal("availableExtraBalls", "Qd::s64");
        b.signal("NumberOfPlayers", "Qd::s64");
        b.signal("ActualPlayer", "Qd::s64");
        b.signal("PlayerScore", "Qd::s64");
        b.signal("ballsLeft", "Qd::s64");
        // The ball manager has a signal of the same name and type. This one belongs to the
        // interface object, so a connection has to name the right sender.
        b.signal("ballsLeftOnThePlayfield", "Qd::s64");
        b.signal("ballSaverStatus", "bool");
        b.signal("ballSaver_Once", "bool");
        b.signal("ballSaver_remainingTime", "float");
        b.signal("extraBallAccepted", "void");
        b.signal("extraBallDenied", "void");
        b.signal("lastPlayer", "bool");
        b.signal("MultiplayerGame", "bool");
        b.signal("remainingBalls", "Qd::s64");
        b.signal("HotSeatGame", "bool");
        b.publish();
    }
    return &record;
}

// ---- ranking, speed keeper and probes

const GLTypeDescriptor* Ranking::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLIntPVP placeP;
    // Two separate arrays of 64-bit values, Players and Scores. Neither has a default stated here,
    // and nothing in the record ties their lengths together.
    static Int64ArrayPVP playersP, scoresP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Ranking").factory(&glFactory<Ranking>).versions(0, GLAllVersions);
        BALL_PROP(b, "PlaceCounter", withDefault(placeP, Qd::s32(0)), Ranking, PlaceCounter, GLFlagsSaved);
        BALL_PROP(b, "Players", playersP, Ranking, Players, GLFlagsSaved);
        BALL_PROP(b, "Scores", scoresP, Ranking, Scores, GLFlagsSaved);
        b.function("reset", "void", &glCall<&Ranking::fnReset>);
        b.function("getNext", "void", &glCall<&Ranking::fnGetNext>);
        b.signal("place", "Qd::s64");
        // One signal for each of four players, so the number of players is fixed in the record. A
        // fifth would need another signal here as well as in the code that raises them.
        b.signal("player1_score", "Qd::s64");
        b.signal("player2_score", "Qd::s64");
        b.signal("player3_score", "Qd::s64");
        b.signal("player4_score", "Qd::s64");
        b.publish();
    }
    return &record;
}

// Holds a list of balls and a speed band with defaults of 0.2, 0.3 and 5.0 for minimum, target and
// maximum. The values are independent properties, so whoever edits them has to keep min_speed,
// speed and max_speed in rising order.
const GLTypeDescriptor* WackySpeedKeeper::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP;
    static Int64ArrayPVP ballsP;
    static GLFloatPVP minP, speedP, maxP, smoothP;
    using C = WackySpeedKeeper;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("WackySpeedKeeper").factory(&glFactory<C>).versions(0, GLAllVersions);
        // Kept apart from processEnabled and flagged as internal, so the on/off state that was set
        // can be remembered separately from the current one.
        BALL_PROP(b, "originalProcessEnabled", withDefault(originalP, false), C, originalProcessEnabled,
                  GLFlagsInternalSaved);
        BALL_PROP(b, "processEnabled", withDefault(enabledP, false), C, processEnabled, GLFlagsSaved);
        b.function("enableProcess", "void", &glCall<&C::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&C::fnDisableProcess>);
        BALL_PROP(b, "Balls", ballsP, C, Balls, GLFlagsSaved);
        BALL_PROP(b, "min_speed", withDefault(minP, 0.2f), C, min_speed, GLFlagsSaved);
        BALL_PROP(b, "speed", withDefault(speedP, 0.3f), C, speed, GLFlagsSaved);
        BALL_PROP(b, "max_speed", withDefault(maxP, 5.0f), C, max_speed, GLFlagsSaved);
        BALL_PROP(b, "smooth_change", withDefault(smoothP, 0.0f), C, smooth_change, GLFlagsSaved);
        b.function("attach", "Qd::s64", &glCall<&C::fnAttach>);
        b.function("detach", "Qd::s64", &glCall<&C::fnDetach>);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* BallInformator::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BallInformator").factory(&glFactory<BallInformator>).versions(0, GLAllVersions);
        // The question carries a Qd::s64, and the result type is that of the ballSpeed signal, a
        // float. The type has no properties, so its objects differ in nothing but their
        // connections.
        b.function("getSpeed", "Qd::s64", &glCall<&BallInformator::fnGetSpeed>);
        b.signal("ballSpeed", "float");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* DirectionalSpeed::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLStringPVP geometryP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("DirectionalSpeed").factory(&glFactory<DirectionalSpeed>).versions(0, GLAllVersions);
        // The geometry is held as text here, where most types above use a geometry table provider.
        // The setter is the one that tolerates the field being assigned to itself; the getter is
        // the ordinary field getter.
        b.property("geometry", &geometryP, &setDirectionalGeometry, &glGetField<&DirectionalSpeed::geometry>,
                   GLFlagsSaved);
        b.function("getSpeed", "Qd::s64", &glCall<&DirectionalSpeed::fnGetSpeed>);
        b.signal("speed", "float");
        b.publish();
    }
    return &record;
}

// ---- The family's registration, in the program's order.

void glRegisterBallTypes(GLTypeRegistrar& registrar) {
    // Outlasts the call, so that registering the types a second time does not add the release
    // function to the memory holders again.
    static bool holderAdded = false;
    // The lists hold getter functions, not records. In both lists a base stands ahead of the types
    // derived from it, as with ArcadeFX and VapourTrail. Building does not depend on that, since
    // each getType fetches its own base, but the order of registration does follow the lists.
    const GLTypeGetter before[] = {
        &HotSeatHandler::getType,
        &BalloutBase::getType,
        &Ballout::getType,
        &OwnedBallout::getType,
        &RawVelocityController::getType,
        &BallMoverNG::getType,
        &BallMover::getType,
        &Porszivo::getType,
        &DBG_BallMover::getType,
        &Explosion::getType,
        &SlowBox::getType,
        &ArcadeFX::getType,
        &GLBall::getType,
        &GLPendulumBallConstraint::getType,
        &DistanceMeter::getType,
        &BallCollisionParameters::getType,
        &BallCaptureInterface::getType,
        &AttachBallToSpline::getType,
        &ShadowBox::getType,
        &VapourTrail::getType,
    };
    // Kept apart from the first list only so that the holder can be added between the two. The
    // list starts with DebugLastLaunched, the type whose objects that holder releases, so its
    // release function is in place before the type is registered.
    const GLTypeGetter after[] = {
        &DebugLastLaunched::getType,
        &LauncherBase::getType,
        &PlungerLauncher::getType,
        &PlungerLauncer_preNG::getType,
        &Launcher::getType,
        &BallSaverBase::getType,
        &BallSaver::getType,
        &BallSaverNG::getType,
        &ExtraBallHandler::getType,
        &ScoreDisplaySetup::getType,
        &BallManager::getType,
        &BallManagerInterface::getType,
        &Ranking::getType,
        &WackySpeedKeeper::getType,
        &BallInformator::getType,
        &DirectionalSpeed::getType,
    };
    // Twenty getters before the holder and sixteen after it make 36. A new type means a new list
    // entry and a new total. The check catches a lost or extra line, but not one type listed twice
    // in place of another.
    static_assert(sizeof before / sizeof before[0] + sizeof after / sizeof after[0] == 36);
    // Getters already known to the registrar are passed over, so the function can be called again
    // without entering a type twice.
    for (GLTypeGetter g : before)
        if (!registrar.contains(g))
            registrar.add(g);
    // Thanks to the short circuit, addHolder is not called again once it has succeeded. If it
    // returns false, the flag stays clear, the remaining types are still registered, and the next
    // call tries again.
    if (!holderAdded && GLGlobalMemoryHolderManager::instance().addHolder(&releaseLastLaunchedByTable))
        holderAdded = true;
    for (GLTypeGetter g : after)
        if (!registrar.contains(g))
            registrar.add(g);
}
