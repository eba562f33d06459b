/*
 * Simulates a flag turning about its own x row and supplies the impulse helpers for a ball
 * striking a hinged body. initialise takes the current pose as the rest pose, from which angles
 * are measured. step counts passes, applies gravity, springs and friction to one signed speed,
 * saves the starting orientation and turns the flag. For a ball contact, contactResponse computes
 * the impulse, changes that speed and repeats the turn from the saved orientation, so step must
 * have run first. Both end with the angle limits, which share enableMask with the springs.
 */
#include "physics/spinner.h"

#include "engine/core/math.h"
#include "physics/ball.h"
#include "physics/body_rotation.h"
#include "physics/material.h"
#include "physics/physics_snapshot.h"
#include "physics/services.h"
#include "physics/world.h"

#include <cmath>

namespace Physics {

namespace {

constexpr float kHalfPi = 1.5707964f;
// A stopped flag is placed this far on the allowed side of its limit, so that rounding in the next
// measured angle does not put it beyond, where the crossing test would miss it.
constexpr float kLimitMargin = 0.0001f;
// Bits 8 to 23: two direction bits for each of the eight limits.
constexpr u32 kLimitBits = 0x00FFFF00u;

// Makes a single correction, so the result lies within half a turn only for differences up to
// three pi. For example 3.0 - (-3.0) = 6.0 becomes about -0.283, the short way round.
float wrapAngle(float d)
{
    if (d > Qd::kPi)
        return d - Qd::kTwoPi;
    if (d < -Qd::kPi)
        return d + Qd::kTwoPi;
    return d;
}

} // namespace

float hingeFriction(const float f[3], float w, float h)
{
    if (w > 0.0f)
        return w - h * (f[0] + f[1] * w + f[2] * w * w);
    // The signs mirror the branch above. With friction {1, 0.5, 0.25} and h = 0.1, a speed of 2
    // drops to 1.7 and -2 rises to -1.7.
    return w - h * (f[1] * w - f[2] * w * w - f[0]);
}

Point3_float hingeImpulse(const RigidBodyBase& body, const Contact& contact, const Point3_float& x, float k,
                          float factor)
{
    const Ball& ball = *contact.ball;
    const Point3_float r = contact.point.subtract(body.worldPosition());
    const Point3_float rb = contact.point.subtract(ball.position);
    const Point3_float& n = contact.normal;
    const float e = factor * contact.material->restitution * ball.restitutionScale;
    const float m = ball.inverseMass;
    // The ball's inverseInertia is multiplied by its inverse mass here and in applyBallImpulse;
    // both must use the same scaling.
    const float ib = ball.inverseInertia * m;
    const Point3_float ballTerm = cross(cross(rb, n), rb).scale(ib);
    const Point3_float bodyTerm = cross(x.scale(x.dot(cross(r, n)) * k), r);
    // The change in normal speed per unit of impulse, from the ball's mass, the ball's spin and
    // the body's turning about x alone. With e = 0.5, K = 10 and a normal velocity of -2, the
    // impulse is 1.5 * 2 / 10 = 0.3 along the normal.
    const float K = m + n.dot(ballTerm.add(bodyTerm));
    return n.scale(-(1.0f + e) * contact.normalVelocity / K);
}

float signedHingeSpeed(const Point3_float& w, const Point3_float& x)
{
    const float s = squareRoot(w.lengthSquared());
    return x.dot(w) < 0.0f ? -s : s;
}

void applyBallImpulse(World& world, Contact& contact, const Point3_float& P, float h, float factor)
{
    Ball& ball = *contact.ball;
    const float m = ball.inverseMass;
    // Both velocities change before integrate, so the repeated move uses the speed after the
    // impact.
    ball.velocity += P.scale(m);
    ball.angularVelocity += cross(contact.point.subtract(ball.position), P).scale(ball.inverseInertia * m);
    ball.integrate(h, world.gravity.scale(factor));
}

Spinner::Spinner() { contactCallback = &Spinner::contactResponse; }

// Rotation, position, gravity and a non-null node must be set before this call, since the rest
// pose and the gravity height are taken from them.
void Spinner::initialise()
{
    linearVelocity = angularVelocity = Point3_float();
    // The inverse of a rigid transform: transposed rotation and -R^T t.
    const Point3_float* R = rotation;
    inverseRestRotation[0] = Point3_float(R[0].x, R[1].x, R[2].x);
    inverseRestRotation[1] = Point3_float(R[0].y, R[1].y, R[2].y);
    inverseRestRotation[2] = Point3_float(R[0].z, R[1].z, R[2].z);
    inverseRestPosition = Point3_float(-rotation[0].dot(position), -rotation[1].dot(position),
                                       -rotation[2].dot(position));
    passCounter = 0;
    copyRotation(rotation, restRotation);
    restPosition = position;
    previousGravityHeight = restRotation[2].dot(gravity);
    restLocalPosition = node->getLocalMatrix().getRow(3);
}

float Spinner::currentAngle() const
{
    // The rest axes are the columns of the inverse rest rotation.
    const Point3_float y0(inverseRestRotation[0].y, inverseRestRotation[1].y, inverseRestRotation[2].y);
    const Point3_float z0(inverseRestRotation[0].z, inverseRestRotation[1].z, inverseRestRotation[2].z);
    // Ranges over -pi to pi: 0 at rest, and pi / 2 once the y row has reached the rest z axis.
    return std::atan2(rotation[1].dot(z0), rotation[1].dot(y0));
}

float Spinner::getRotation() const
{
    float t = currentAngle();
    // A quarter turn backwards, -pi / 2, becomes 3 pi / 2 and is reported as 0.75.
    if (t < 0.0f)
        t += Qd::kTwoPi;
    return t * kInverseTwoPi;
}

void Spinner::setRotation(float turns)
{
    rotateRowsAboutX(restRotation, turns * Qd::kTwoPi, rotation);
    position = restPosition;
    // Refreshed so that the jump to a new angle is not counted as a pass by the next step.
    previousGravityHeight = rotation[2].dot(gravity);
}

void Spinner::setGravity(float x, float y, float z)
{
    gravity = Point3_float(x, y, z);
    previousGravityHeight = rotation[2].dot(gravity);
}

void Spinner::prepareFrame()
{
    Qd::Matrix_float local = node->getLocalMatrix();
    local.m[3][0] = restLocalPosition.x;
    local.m[3][1] = restLocalPosition.y;
    local.m[3][2] = restLocalPosition.z;
    node->setLocalMatrix(local);
}

void Spinner::reset()
{
    passCounter = 0;
    copyRotation(restRotation, rotation);
    position = restPosition;
    flags |= kBodyNodeDirty;
    // Turns off all springs and limits, so the wanted ones must be enabled again afterwards. The
    // angular velocity is left as it is.
    enableMask = 0;
    previousGravityHeight = rotation[2].dot(gravity);
}

void Spinner::setMaskBit(s32 bit, bool on)
{
    // Guards the shift, not the meaning of the bit: enableSpring(8) would set the first limit's
    // bit, so callers must keep their index below 8.
    if (bit < 0 || bit > 31)
        return;
    if (on)
        enableMask |= 1u << bit;
    else
        enableMask &= ~(1u << bit);
}

float Spinner::applySpringsAndFriction(float w, float h, float theta) const
{
    for (s32 i = 0; i < kSpinnerSprings; ++i)
        if (enableMask & (1u << i))
            w -= wrapAngle(theta - springs[i].angle) * springs[i].strength * h;
    return hingeFriction(friction, w, h);
}

void Spinner::applyLimits(float thetaOld)
{
    const float thetaNew = currentAngle();
    for (s32 i = 0; i < kSpinnerLimits; ++i) {
        const bool down = (enableMask >> (8 + 2 * i)) & 1u;
        const bool up = (enableMask >> (9 + 2 * i)) & 1u;
        if (!down && !up)
            continue;
        const Limit& l = limits[i];
        // Differences are wrapped, and the tests below accept less than a quarter turn on either
        // side, so the jump from pi to -pi opposite the limit is not taken for a crossing. With a
        // lower limit at 1.0, going from 1.1 to 0.95 gives 0.1 and -0.05: the flag is set to
        // 1.0001 and its speed reversed, scaled by bounce.
        const float dOld = wrapAngle(thetaOld - l.angle), dNew = wrapAngle(thetaNew - l.angle);
        if (down && dOld >= 0.0f && dOld < kHalfPi && dNew > -kHalfPi && dNew <= 0.0f) {
            rotateRowsAboutX(restRotation, l.angle + kLimitMargin, rotation);
            angularVelocity = angularVelocity.scale(-l.bounce);
        }
        if (up && dOld > -kHalfPi && dOld <= 0.0f && dNew >= 0.0f && dNew < kHalfPi) {
            rotateRowsAboutX(restRotation, l.angle - kLimitMargin, rotation);
            angularVelocity = angularVelocity.scale(-l.bounce);
        }
    }
}

// Turns from `from` by the angular velocity over h, keeping the hinge row.
void Spinner::turnAndKeepAxis(const Quaternion_float& from, float h)
{
    // Saved because all three rows are overwritten below; putting it back keeps rounding from
    // tilting the hinge over many steps.
    const Point3_float x = rotation[0];
    rowsOfQuaternion(integrateOrientation(from, angularVelocity, h), rotation);
    rotation[0] = x;
}

void Spinner::step(float h)
{
    const Point3_float x = rotation[0];
    // Measured before this turn, so it sees the orientation the last sub-step ended with,
    // including any repeated turn after a contact.
    const float gz = rotation[2].dot(gravity);
    const float theta = enableMask != 0 ? currentAngle() : 0.0f;
    float w = squareRoot(angularVelocity.lengthSquared());
    // One pass per turn: the z axis crossing the level plane from along
    // gravity to against it turning positively, or back turning negatively.
    if (x.dot(angularVelocity) > 0.0f) {
        if (previousGravityHeight > 0.0f && gz < 0.0f)
            ++passCounter;
    } else {
        if (previousGravityHeight < 0.0f && gz > 0.0f)
            ++passCounter;
        w = -w;
    }
    previousGravityHeight = gz;
    const Point3_float lever = rotation[1].scale(centreOfMass);
    const float win = w - h * inverseMomentOfInertia * x.dot(cross(lever, gravity.scale(mass)));
    // Rebuilding the vector from x and one signed speed drops any part of the spin that is off the
    // hinge axis.
    angularVelocity = x.scale(applySpringsAndFriction(win, h, theta));
    // Must be saved before the turn: contactResponse starts again from here, so a contact replaces
    // this sub-step's turn instead of adding a second one.
    subStepOrientation = quaternionOfRows(rotation);
    turnAndKeepAxis(subStepOrientation, h);
    flags |= kBodyNodeDirty;
    if (enableMask & kLimitBits)
        applyLimits(theta);
    if (flags & kBodyMoving)
        position += linearVelocity.scale(h);
}

void Spinner::contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor)
{
    Spinner& s = *static_cast<Spinner*>(body);
    const Point3_float x = s.rotation[0];
    const float thetaOld = s.enableMask != 0 ? s.currentAngle() : 0.0f;
    const Point3_float P = hingeImpulse(s, contact, x, s.inverseMomentOfInertia, factor);
    const Point3_float r = contact.point.subtract(s.worldPosition());
    // The ball receives P and the flag the opposite impulse, hence the minus sign.
    const float win = signedHingeSpeed(s.angularVelocity, x) - s.inverseMomentOfInertia * x.dot(cross(r, P));
    s.angularVelocity = x.scale(s.applySpringsAndFriction(win, h, thetaOld));
    s.turnAndKeepAxis(s.subStepOrientation, h);
    s.flags |= kBodyNodeDirty;
    applyBallImpulse(world, contact, P, h, factor);
    if (s.enableMask & kLimitBits)
        s.applyLimits(thetaOld);
}

bool Spinner::readState(World& world, Qd::InputStream& in)
{
    StateReader r(in);
    // The shared body record comes first, then the three fields in the order writeState puts them
    // out.
    if (!readBodyRecord(world, *this, r))
        return false;
    previousGravityHeight = r.finiteF32();
    passCounter = r.s32v();
    enableMask = r.u32v();
    return r.ok();
}

void Spinner::writeState(World& world, Qd::OutputStream& out) const
{
    StateWriter w(out);
    writeBodyRecord(world, *this, w);
    w.f32(previousGravityHeight);
    w.s32v(passCounter);
    w.u32v(enableMask);
}

} // namespace Physics
