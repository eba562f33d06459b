/*
 * Table objects that act on balls: they place and launch them, steer them, hold them on pendulums
 * or paths, push them away, and change their damping, shadow, trail or impact sounds. Most calls
 * name a ball by its list index and go through glBallAt(), which returns a ball only if it has
 * physics, so the record is then written directly. Positions and directions come from named table
 * nodes, with row 0 of the node's matrix as the launch direction. Objects that keep per-ball state
 * use a 32-bit mask with one bit per index.
 */
#include "table/balls/ball_effects.h"

#include "engine/core/quaternion.h"
#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/table/gl_table.h"
#include "physics/body.h"
#include "physics/pendulum.h"
#include "physics/world.h"
#include "table/balls/ball_services.h"

#include <cmath>

namespace {
using P3 = Physics::Point3_float;

float length(const P3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
P3 scaled(const P3& v, float k) { return P3(v.x * k, v.y * k, v.z * k); }
P3 minus(const P3& a, const P3& b) { return P3(a.x - b.x, a.y - b.y, a.z - b.z); }
float dot(const P3& a, const P3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector is returned unchanged, which avoids dividing by zero; callers that scale the
// result then get zero as well.
P3 unit(const P3& v) {
    float l = length(v);
    return l > 0.0f ? scaled(v, 1.0f / l) : v;
}

// Puts the ball on the node: position and orientation of its world matrix.
void putOnNode(Physics::Ball& b, const Qd::Matrix_float& m) {
    b.position = m.getTranslation();
    b.orientation = Qd::Quaternion_float::fromMatrix(m);
}

// A null sound, or an object that is not a BallSoundSample, plays nothing and is no error.
void playSample(GLTarget* sound, const GLStr& node) {
    if (auto* s = dynamic_cast<BallSoundSample*>(sound))
        s->playAtNode(node);
}

// The matrix is thrown away; the movers use this at attach time just to learn whether the node
// exists, and read its matrix anew on each call.
bool checkNode(const GLTarget* o, const GLStr& node) {
    Qd::Matrix_float m;
    return glTableNodeMatrix(o, node, m);
}
} // namespace

// ---- RawVelocityController

RawVelocityController::~RawVelocityController() { geometry.clear(); }

void RawVelocityController::attach() {
    BallPlayfield* p = glBallPlayfield(this);
    if (!p)
        return;
    body_ = std::make_unique<Physics::RigidBody>();
    if (!p->attachBodyToNode(body_.get(), geometry)) {
        glLog("%.*s: table node \"%.*s\" not found; no surface velocity", name.length, name.text, geometry.length,
              geometry.text);
        // With the body gone, setVelocity() and reset() return at once, so a wrong node name costs
        // one message.
        body_.reset();
        return;
    }
    body_->registrationThreshold = 0.0f;
}

void RawVelocityController::detach() {
    // The table's shutdown deletes the play table (and its world) before
    // the detach pass, so no world lists the body any more.
    body_.reset();
}

void RawVelocityController::setVelocity(float v) {
    if (!body_)
        return;
    // v is a fraction of maxVelocity along the first row of the body's rotation: with maxVelocity
    // 2 and v 0.5 the surface moves at 1. Node tracking is off while this velocity applies;
    // reset() turns it on again and clears the velocity.
    body_->tracksNode = 0;
    body_->linearVelocity = scaled(unit(body_->rotation[0]), maxVelocity * v);
}

void RawVelocityController::reset() {
    if (!body_)
        return;
    body_->linearVelocity = P3();
    body_->tracksNode = 1;
}

// ---- BallMoverNG

void BallMoverNG::attach() { haveNode_ = checkNode(this, Geometry); }

void BallMoverNG::move(Qd::s64 i) {
    GLBall* ball = glBallAt(this, i);
    Qd::Matrix_float m;
    // glBallAt() logs a bad index by itself, so the failure needs no message here.
    if (!ball || !haveNode_ || !glTableNodeMatrix(this, Geometry, m))
        return;
    Physics::Ball& b = *ball->physicsBall();
    if (autoStopAngularVelocity)
        b.angularVelocity = P3();
    if (autoStopVelocity)
        b.velocity = P3();
    putOnNode(b, m);
    playSample(sound, Geometry);
}

void BallMoverNG::fnStopVelocity(const Qd::s64* i) {
    if (GLBall* ball = glBallAt(this, *i))
        ball->physicsBall()->velocity = P3();
}

void BallMoverNG::fnStopAngularVelocity(const Qd::s64* i) {
    if (GLBall* ball = glBallAt(this, *i))
        ball->physicsBall()->angularVelocity = P3();
}

void BallMoverNG::launch(Qd::s64 i) {
    GLBall* ball = glBallAt(this, i);
    Qd::Matrix_float m;
    if (!ball || !haveNode_ || !glTableNodeMatrix(this, Geometry, m))
        return;
    Physics::Ball& b = *ball->physicsBall();
    if (autoStopAngularVelocity)
        b.angularVelocity = P3();
    // Without this flag the ball is launched from wherever it is, and the node supplies just the
    // direction.
    if (autoMoveBeforeLaunch)
        putOnNode(b, m);
    P3 d = scaled(unit(m.getRow(0)), launchPower);
    // For a ball moving at (1,0,0) and a push of (0,0,3), the stopping mode gives (0,0,3) and the
    // other gives (1,0,3).
    b.velocity = autoStopVelocity ? d : b.velocity.add(d);
    if (launchVibration)
        glLaunchRumble(this);
    playSample(sound, Geometry);
}

// ---- BallMover

void BallMover::attach() { haveNode_ = checkNode(this, Geometry); }

void BallMover::place(Qd::s64 i, float power) {
    GLBall* ball = glBallAt(this, i);
    Qd::Matrix_float m;
    if (!ball || !haveNode_ || !glTableNodeMatrix(this, Geometry, m))
        return;
    Physics::Ball& b = *ball->physicsBall();
    // justLaunch keeps the ball where it is, but only for a real launch: with power 0 the ball is
    // put on the node regardless.
    if (!justLaunch || power == 0.0f)
        putOnNode(b, m);
    b.angularVelocity = P3();
    // The old velocity is replaced, not added to, so power 0 leaves the ball at rest.
    b.velocity = scaled(unit(m.getRow(0)), power);
}

void BallMover::launch(Qd::s64 i) {
    place(i, Power);
    // A zero Power is a silent placement, without rumble or sound.
    if (Power != 0.0f && glBallAt(this, i)) {
        glLaunchRumble(this);
        playSample(sound, Geometry);
    }
}

// ---- DBG_BallMover

void DBG_BallMover::move(Qd::s64 i) {
    GLBall* ball = glBallAt(this, i);
    if (!ball)
        return;
    Physics::Ball& b = *ball->physicsBall();
    b.angularVelocity = P3();
    b.velocity = P3();
    // The properties are in hundredths of the physics unit: Pos_X 25 puts the ball at 0.25.
    b.position = P3(Pos_X * 0.01f, Pos_Y * 0.01f, Pos_Z * 0.01f);
}

void DBG_BallMover::launch(Qd::s64 i) {
    move(i);
    if (Power > 0.0f)
        glLaunchRumble(this);
}

// ---- Porszivo

Qd::s32 Porszivo::sigCorrected = -1;

// Prepares the values update() compares with. The settings are converted in place, so this must
// run once per set of loaded values; a second pass would take cosines of cosines. When disabled,
// or when a node is missing, nothing is converted and update() does nothing.
void Porszivo::init(GLTable&) {
    if (!enabled)
        return;
    Qd::Matrix_float h, t;
    if (!glTableNodeMatrix(this, Head, h) || !glTableNodeMatrix(this, Tail, t))
        return;
    head_ = h.getTranslation();
    tail_ = t.getTranslation();
    // This is pi / 180. A threshold of 60 degrees becomes 0.5, and since a cosine grows as the
    // angle shrinks, update() tests for "greater than" to mean "closer in direction".
    const float degree = 3.1415927f * 0.0055555557f;
    HeadAngleThreshold = std::cos(HeadAngleThreshold * degree);
    TailAngleThreshold = std::cos(TailAngleThreshold * degree);
    TailAngleThreshold2 = std::cos(TailAngleThreshold2 * degree);
    // Distances become squares in physics units, to match the squared length in update(): 5 gives
    // 25 * 0.0001 = 0.0025, which is 0.05 squared.
    minDistance = minDistance * minDistance * 0.0001f;
    maxDistance = maxDistance * maxDistance * 0.0001f;
    initialised_ = true;
}

// Turns a fast ball towards the head without changing its speed. The first ball found on course,
// or put on course, ends the scan with true, so at most one ball is corrected per call; false
// means that no ball qualified.
bool Porszivo::update() {
    GLTable* t = glTableOf(this);
    if (!initialised_ || !t)
        return false;
    const P3 axis = unit(minus(head_, tail_));
    const GLArray<GLTableBall*>& balls = t->balls();
    for (Qd::s32 i = 0; i < balls.count(); ++i) {
        auto* ball = dynamic_cast<GLBall*>(balls[i]);
        if (!ball || !ball->physicsBall())
            continue;
        Physics::Ball& b = *ball->physicsBall();
        float s = length(b.velocity);
        // Written as a negation so that a NaN speed is skipped as well. If SpeedLimit is not
        // negative, this also keeps resting balls out of the direction tests.
        if (!(s > SpeedLimit))
            continue;
        P3 fromTail = minus(b.position, tail_);
        float d2 = dot(fromTail, fromTail);
        if (!(minDistance < d2 && d2 < maxDistance))
            continue;
        P3 h = unit(minus(head_, b.position));
        P3 u = unit(b.velocity);
        float j = dot(h, u);
        // The ball already heads for the target closely enough, so its velocity is left alone.
        if (j >= HeadAngleThreshold)
            return true;
        // Both angles must fit: the one towards the head, and the one between the flight and the
        // tail-to-head axis. With 10 and 40 degrees as head and tail thresholds (cosines 0.985 and
        // 0.766), a ball 25 degrees off (0.906) is turned if the axis test passes too.
        if (j > TailAngleThreshold && dot(u, axis) > TailAngleThreshold2) {
            // h has length 1, so multiplying by s keeps the speed.
            b.velocity = scaled(h, s);
            glSignalInt(this, sigCorrected, ball->index());
            return true;
        }
    }
    return false;
}

// ---- PendulumBallConstraint

GLPendulumBallConstraint::GLPendulumBallConstraint() = default;
GLPendulumBallConstraint::~GLPendulumBallConstraint() { geometry.clear(); }

void GLPendulumBallConstraint::attach() {
    constraint_ = std::make_unique<Physics::PendulumBallConstraint>();
    constraint_->minimumLength = minLength;
    constraint_->maximumLength = maxLength;
    BallPlayfield* p = glBallPlayfield(this);
    constraint_->pivotNode = p ? p->sceneNode(geometry) : nullptr;
    if (!constraint_->pivotNode && !ballCenter)
        glLog("%.*s: table node \"%.*s\" not found; the pendulum holds no ball", name.length, name.text,
              geometry.length, geometry.text);
    // A centre ball takes precedence over the node. Its physics record is fetched here, once, so
    // that ball has to have its record before this attach runs; otherwise centreBall stays null
    // and attachBall() refuses to hold anything.
    if (ballCenter) {
        constraint_->pivotNode = nullptr;
        constraint_->centreBall = ballCenter->physicsBall();
        if (!constraint_->centreBall)
            glLog("%.*s: centre ball %.*s has no physics yet", name.length, name.text, ballCenter->name.length,
                  ballCenter->name.text);
    }
}

void GLPendulumBallConstraint::detach() { constraint_.reset(); }

// Hangs the ball on the pendulum and marks it captured. A ball whose bit is already set is
// skipped, so the constraint is not added to it twice.
void GLPendulumBallConstraint::attachBall(Qd::s64 i) {
    // Ball 3 uses mask value 8. The & 31 keeps the shift defined, and takeOff() reads the bit
    // number back as the ball index.
    const Qd::u32 bit = 1u << (static_cast<Qd::u64>(i) & 31);
    if ((static_cast<Qd::u32>(Attached) & bit) || !constraint_)
        return;
    if (!constraint_->pivotNode && !constraint_->centreBall)
        return;
    GLBall* ball = glBallAt(this, i);
    if (!ball)
        return;
    // The ball receives a plain pointer; constraint_ remains the owner. The bit and the captured
    // mark follow only after success, so a refused ball stays free.
    if (!ball->physicsBall()->addConstraint(constraint_.get())) {
        glLog("%.*s: ball %lld already carries four constraints; not attached", name.length, name.text,
              static_cast<long long>(i));
        return;
    }
    Attached = static_cast<Qd::s32>(static_cast<Qd::u32>(Attached) | bit);
    ball->setCaptured(true);
}

void GLPendulumBallConstraint::takeOff(Qd::s32 bitIndex) {
    GLBall* ball = glBallAt(this, bitIndex);
    // The bit is cleared even when the ball can no longer be found, so that Attached does not go
    // on claiming it.
    Attached = static_cast<Qd::s32>(static_cast<Qd::u32>(Attached) & ~(1u << bitIndex));
    if (!ball)
        return;
    Physics::Ball& b = *ball->physicsBall();
    for (Qd::s32 k = 0; k < b.constraintCount; ++k) {
        if (b.constraints[k] != constraint_.get())
            continue;
        // The later entries move down to close the gap and keep their order: A, this, B with count
        // 3 becomes A, B, null with count 2.
        for (Qd::s32 j = k + 1; j < b.constraintCount; ++j)
            b.constraints[j - 1] = b.constraints[j];
        b.constraints[--b.constraintCount] = nullptr;
        break;
    }
    ball->setCaptured(false);
}

void GLPendulumBallConstraint::detachBall(Qd::s64 i) {
    const Qd::s32 bit = static_cast<Qd::s32>(static_cast<Qd::u64>(i) & 31);
    if (!(static_cast<Qd::u32>(Attached) & (1u << bit)))
        return;
    takeOff(bit);
}

void GLPendulumBallConstraint::reset() {
    for (Qd::s32 bit = 0; bit < 32; ++bit)
        if (static_cast<Qd::u32>(Attached) & (1u << bit))
            takeOff(bit);
}

bool GLPendulumBallConstraint::isPropertySaved(const GLPropertyDescriptor& property) const {
    return !engine->isModeOn("HotseatSaveMode") && GLTarget::isPropertySaved(property);
}

void GLPendulumBallConstraint::beforeSnapshotRead() {
    // The balls have to come off while Attached still describes the current state. Once the read
    // has replaced the mask, there would be no record of which balls carry the constraint.
    if (!engine->isModeOn("HotseatSaveMode"))
        reset();
}

bool GLPendulumBallConstraint::afterSnapshotRead() {
    if (engine->isModeOn("HotseatSaveMode") || !constraint_)
        return false;
    // The loaded mask is set aside and cleared because attachBall() skips balls whose bit is set.
    // A mask of 5 attaches balls 0 and 2 again, and a ball that cannot be attached ends up with
    // its bit clear.
    const Qd::u32 wanted = static_cast<Qd::u32>(Attached);
    Attached = 0;
    for (Qd::s32 bit = 0; bit < 32; ++bit)
        if (wanted & (1u << bit))
            attachBall(bit);
    return false;
}

// ---- DistanceMeter, BallCaptureInterface, AttachBallToSpline

Qd::s32 DistanceMeter::sigDistance = -1, DistanceMeter::sigDistanceSquared = -1;

// Computes the squared distance from ball to node, for example 25 for an offset of (3,0,4). On
// false d2 is left unset, so the callers send no signal.
bool DistanceMeter::squared(Qd::s64 i, float& d2) {
    GLBall* ball = glBallAt(this, i);
    Qd::Matrix_float m;
    if (!ball || !glTableNodeMatrix(this, geometry, m))
        return false;
    P3 d = minus(ball->position(), m.getTranslation());
    d2 = dot(d, d);
    return true;
}
void DistanceMeter::fnGetDistance(const Qd::s64* i) {
    float d2;
    if (squared(*i, d2))
        glSignalFloat(this, sigDistance, std::sqrt(d2));
}
void DistanceMeter::fnGetDistanceSquared(const Qd::s64* i) {
    float d2;
    if (squared(*i, d2))
        glSignalFloat(this, sigDistanceSquared, d2);
}

Qd::s32 BallCaptureInterface::sigBallCaptured = -1;
void BallCaptureInterface::fnSet(const Qd::s64* i) {
    if (GLBall* b = glBallAt(this, *i))
        b->setCaptured(true);
}
void BallCaptureInterface::fnUnset(const Qd::s64* i) {
    if (GLBall* b = glBallAt(this, *i))
        b->setCaptured(false);
}
void BallCaptureInterface::fnGet(const Qd::s64* i) {
    if (GLBall* b = glBallAt(this, *i))
        glSignalBool(this, sigBallCaptured, b->Captured);
}

void AttachBallToSpline::fnAttach(const Qd::s64* i) {
    GLBall* ball = glBallAt(this, *i);
    BallPlayfield* p = glBallPlayfield(this);
    if (!ball || !p)
        return;
    // The path is looked up before the ball is marked, so a wrong spline name leaves the ball free
    // instead of captured with no path.
    Physics::BallPath* path = p->findBallPath(spline);
    if (!path) {
        glLog("%.*s: no ball path \"%.*s\"; ball %lld not attached", name.length, name.text, spline.length,
              spline.text, static_cast<long long>(*i));
        return;
    }
    if (setCaptured)
        ball->setCaptured(true);
    ball->physicsBall()->setPath(path);
}
void AttachBallToSpline::fnDetach(const Qd::s64* i) {
    GLBall* ball = glBallAt(this, *i);
    if (!ball)
        return;
    // Depends on the same setting as fnAttach(), so a ball whose capture is managed elsewhere
    // keeps its mark.
    if (setCaptured)
        ball->setCaptured(false);
    ball->physicsBall()->setPath(nullptr);
}

// ---- Explosion, SlowBox, ShadowBox

void Explosion::explode() {
    GLTable* t = glTableOf(this);
    Qd::Matrix_float m;
    if (!t || !glTableNodeMatrix(this, Geometry, m))
        return;
    const P3 c = m.getTranslation();
    const GLArray<GLTableBall*>& balls = t->balls();
    for (Qd::s32 i = 0; i < balls.count(); ++i) {
        auto* ball = dynamic_cast<GLBall*>(balls[i]);
        if (!ball || !ball->physicsBall())
            continue;
        Physics::Ball& b = *ball->physicsBall();
        P3 d = minus(b.position, c);
        float l = length(d);
        // l > 0 guards the division below, which means a ball exactly at the centre is not pushed.
        // The z limit applies on top of the spherical radius.
        if (!(l > 0.0f && l < Radius && std::fabs(d.z) < MaxZ_distance))
            continue;
        // d / l is the direction away from the centre and (Radius - l) * Power the strength,
        // falling to 0 at the rim. With Radius 0.5 and Power 10, a ball at 0.1 gains 4 and one at
        // 0.4 gains 1.
        b.velocity = b.velocity.add(scaled(d, (Radius - l) * Power / l));
        glLaunchRumble(this);
    }
}

void SlowBox::fnSetup(const Qd::s64* i) {
    GLBall* ball = glBallAt(this, *i);
    if (!ball)
        return;
    Physics::Ball& b = *ball->physicsBall();
    // These values stay on the ball after this call. GLBall::reset() later puts back the linear
    // three.
    b.linearDamping[0] = v0;
    b.linearDamping[1] = v1;
    b.linearDamping[2] = v2;
    b.angularDamping[0] = angular_v0;
    b.angularDamping[1] = angular_v1;
    b.angularDamping[2] = angular_v2;
}

void ShadowBox::fnSet(const Qd::s64* i) {
    GLBall* ball = glBallAt(this, *i);
    Qd::Matrix_float m;
    if (ball && glTableNodeMatrix(this, geometry, m))
        ball->physicsBall()->shadowHeight = m.getTranslation().y;
}
void ShadowBox::fnReset(const Qd::s64* i) {
    GLBall* ball = glBallAt(this, *i);
    // A ball that names no shadow level has no default height to return to, so its current one is
    // kept.
    if (ball && ball->defaultShadowLevel.length > 0)
        ball->physicsBall()->shadowHeight = ball->defaultShadowHeight();
}

// ---- VapourTail

void VapourTrail::update(Qd::s64 i) {
    GLBall* ball = glBallAt(this, i);
    if (!ball)
        return;
    // The name may have a null text, which std::string must not be given, so an empty literal
    // stands in for it.
    std::string n(fxname.text ? fxname.text : "", static_cast<size_t>(fxname.length));
    Physics::Ball& b = *ball->physicsBall();
    Qd::s32 slot = b.findNodeSlot(n.c_str());
    if (slot < 0)
        return;
    GLTable* t = glTableOf(this);
    // Bit 1 of the table's mode governs trails, while the ball's collision particles follow bit 0.
    bool on = t && (t->arcadeFxMode() & 2) != 0;
    // The ball's own bit is moved to the lowest place: States 5 and index 2 give 1, index 1 gives
    // 0.
    bool applied = (static_cast<Qd::u32>(States) >> (static_cast<Qd::u64>(i) & 31)) & 1u;
    // The trail needs both the setting and the ball's own bit; in any other case the threshold
    // goes out of reach.
    b.emitters[slot].threshold = on && applied ? thresholdVelocity : GLBall::EmitterOff;
}
void VapourTrail::fnApply(const Qd::s64* i) {
    // The mask has to change first, because update() reads the ball's bit back from it.
    States = static_cast<Qd::s32>(static_cast<Qd::u32>(States) | (1u << (static_cast<Qd::u64>(*i) & 31)));
    update(*i);
}
void VapourTrail::fnRemove(const Qd::s64* i) {
    States = static_cast<Qd::s32>(static_cast<Qd::u32>(States) & ~(1u << (static_cast<Qd::u64>(*i) & 31)));
    update(*i);
}
// The argument is ignored because update() asks the table for its current mode. Empty slots are
// skipped here so that glBallAt() does not log each of them.
void VapourTrail::setArcadeFX(Qd::s32) {
    if (GLTable* t = glTableOf(this))
        for (Qd::s32 i = 0; i < t->balls().count(); ++i)
            if (t->balls()[i])
                update(i);
}
void VapourTrail::reset() {
    // Clearing the mask first makes the pass below switch the trail off for the balls in the list;
    // the 0 passed there has no effect.
    States = 0;
    setArcadeFX(0);
}

// ---- BallCollisionParameters

namespace {
constexpr Qd::s32 MaxImpactSamples = 16;
bool validMaterial(Qd::s64 m) { return m >= 0 && m < Physics::kBallMaterialCount; }

// When the list is full the id is dropped without a message. Duplicates are accepted, so two
// objects can list the same sample.
void addSample(Physics::BallPairMaterial& r, Qd::s32 id) {
    if (r.impactSampleCount < MaxImpactSamples)
        r.impactSamples[r.impactSampleCount++] = id;
}
// Takes out the first match only, so an entry that another object added for the same sample
// remains.
void removeSample(Physics::BallPairMaterial& r, Qd::s32 id) {
    for (Qd::s32 k = 0; k < r.impactSampleCount; ++k)
        if (r.impactSamples[k] == id) {
            for (Qd::s32 j = k + 1; j < r.impactSampleCount; ++j)
                r.impactSamples[j - 1] = r.impactSamples[j];
            --r.impactSampleCount;
            return;
        }
}
} // namespace

Qd::s32 BallCollisionParameters::sampleId() const {
    auto* s = dynamic_cast<BallSoundSample*>(collisionSfx);
    return s ? s->sampleId() : -1;
}

void BallCollisionParameters::registerPair() {
    BallPlayfield* p = glBallPlayfield(this);
    Physics::World* w = p ? p->physicsWorld() : nullptr;
    if (!w)
        return;
    if (!validMaterial(material_0) || !validMaterial(material_1)) {
        glLog("%.*s: ball materials %lld and %lld are not 0 to 3; not registered", name.length, name.text,
              static_cast<long long>(material_0), static_cast<long long>(material_1));
        return;
    }
    const Qd::s32 a = static_cast<Qd::s32>(material_0), b = static_cast<Qd::s32>(material_1);
    // The table has four entries per row and is filled for both orders, so the pair is found
    // whichever ball comes first: materials 1 and 2 write entries 6 and 9. For equal materials
    // both indices are the same entry.
    for (Qd::s32 index : {4 * a + b, 4 * b + a}) {
        Physics::BallPairMaterial& r = w->ballPairMaterials[index];
        r.restitution = RestitutionCoefficient;
        r.impactMinVelocity = SfxMinVelocity;
        r.impactMaxVelocity = SfxMaxVelocity;
        r.impactMinVolume = SfxMinVolume;
    }
    Qd::s32 id = sampleId();
    if (collisionSfx && id >= 0) {
        addSample(w->ballPairMaterials[4 * a + b], id);
        // With equal materials this would list the sample twice in one entry.
        if (a != b)
            addSample(w->ballPairMaterials[4 * b + a], id);
    }
}

// Takes one entry of id out of the pair before registering again; registerPair() appends the
// current sample, so repeated calls would otherwise fill the list with copies of it.
void BallCollisionParameters::changed(Qd::s32 id) {
    BallPlayfield* p = glBallPlayfield(this);
    Physics::World* w = p ? p->physicsWorld() : nullptr;
    if (w && id >= 0 && validMaterial(material_0) && validMaterial(material_1)) {
        const Qd::s32 a = static_cast<Qd::s32>(material_0), b = static_cast<Qd::s32>(material_1);
        removeSample(w->ballPairMaterials[4 * a + b], id);
        if (a != b)
            removeSample(w->ballPairMaterials[4 * b + a], id);
    }
    // This runs even if nothing was removed; registerPair() does its own world and material checks
    // and logs bad materials.
    registerPair();
}

void BallCollisionParameters::fnSetSfx(GLTarget* const* v) {
    collisionSfx = *v;
    changed(sampleId());
}
