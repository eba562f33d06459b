/*
 * Moves a hinged arm by sub-steps and works out the impulse between it and the ball. The motion is
 * one speed and one angle about the axis: step integrates them, and rebuildRotation turns the
 * angle into the body's rotation rows. contactResponse goes back to the previousAngle that step
 * stored, changes the speed by the impulse and integrates the angle again. Between the stops the
 * ball takes that impulse; at a stop the arm answers through materialContactResponse as a fixed
 * body.
 */
#include "physics/flipper.h"

#include "engine/core/math.h"
#include "physics/ball.h"
#include "physics/body_rotation.h"
#include "physics/material.h"
#include "physics/physics_snapshot.h"
#include "physics/services.h"
#include "physics/world.h"

namespace Physics {

namespace {

// A symmetric 3x3 matrix: xx, xy, xz, yy, yz, zz.
struct Symmetric3 {
    float xx, xy, xz, yy, yz, zz;

    Point3_float times(const Point3_float& v) const
    {
        return {xx * v.x + xy * v.y + xz * v.z, xy * v.x + yy * v.y + yz * v.z, xz * v.x + yz * v.y + zz * v.z};
    }
    // K P = b through the cofactors over the determinant.
    Point3_float solve(const Point3_float& b) const
    {
        // Symmetry leaves six distinct cofactors. The determinant must not be 0:
        // effectiveInverseMass adds the ball's inverse mass to the whole diagonal, which ensures
        // that for a positive mass and a tensor of no negative inertia.
        const float c00 = yy * zz - yz * yz;
        const float c01 = xz * yz - xy * zz;
        const float c02 = xy * yz - xz * yy;
        const float c11 = xx * zz - xz * xz;
        const float c12 = xy * xz - xx * yz;
        const float c22 = xx * yy - xy * xy;
        const float inv = 1.0f / (xx * c00 + xy * c01 + xz * c02);
        return {(c00 * b.x + c01 * b.y + c02 * b.z) * inv, (c01 * b.x + c11 * b.y + c12 * b.z) * inv,
                (c02 * b.x + c12 * b.y + c22 * b.z) * inv};
    }
};

// Ball mass and spin plus the arm's inertia seen at lever arm r.
Symmetric3 effectiveInverseMass(float m, float ib, const Point3_float& rb, const float* T, const Point3_float& r)
{
    const float Txx = T[0], Txy = T[1], Txz = T[2], Tyy = T[3], Tyz = T[4], Tzz = T[5];
    const float rb2 = rb.lengthSquared();
    Symmetric3 k;
    // The last bracket is the arm's share. With the hinge along y, Tyy = 1 and r = (2, 0, 0), only
    // zz gains, by 1 * 2 * 2 = 4: a push along z at twice the lever moves the arm's surface four
    // times as easily.
    k.xx = m + ib * (rb2 - rb.x * rb.x) + (Tyy * r.z * r.z + Tzz * r.y * r.y - 2.0f * Tyz * r.y * r.z);
    k.xy = -ib * rb.x * rb.y + (Txz * r.y * r.z + Tyz * r.x * r.z - Tzz * r.x * r.y - Txy * r.z * r.z);
    k.xz = -ib * rb.x * rb.z + (Txy * r.y * r.z + Tyz * r.x * r.y - Tyy * r.x * r.z - Txz * r.y * r.y);
    k.yy = m + ib * (rb2 - rb.y * rb.y) + (Txx * r.z * r.z + Tzz * r.x * r.x - 2.0f * Txz * r.x * r.z);
    k.yz = -ib * rb.y * rb.z + (Txy * r.x * r.z + Txz * r.x * r.y - Txx * r.y * r.z - Tyz * r.x * r.x);
    k.zz = m + ib * (rb2 - rb.z * rb.z) + (Txx * r.y * r.y + Tyy * r.x * r.x - 2.0f * Txy * r.x * r.y);
    return k;
}

} // namespace

Arm::Arm()
{
    contactCallback = &Arm::contactResponse;
    updateInertiaTensor();
}

void Arm::initialise()
{
    linearVelocity = angularVelocity = Point3_float();
    const Qd::Matrix_float& world = node->getWorldMatrix();
    restOrientation = Quaternion_float::fromMatrix(world);
    axis = world.getRow(2);
    restLocalPosition = node->getLocalMatrix().getRow(3);
    // Comes after the axis is taken, because the tensor is built from it.
    updateInertiaTensor();
    angularSpeed = 0.0f;
    angle = 0.0f;
    previousAngle = 0.0f;
    spareFlagA = spareFlagB = 0;
    stroke = 0;
    upFactor = 1.0f;
    hold = 0;
}

// The product k * axis * axis^T lets only the torque along the hinge turn the arm. It is a cached
// value, so a change of axis or inverseMomentOfInertia needs this call again.
void Arm::updateInertiaTensor()
{
    const float k = inverseMomentOfInertia;
    const Point3_float& a = axis;
    float* t = inverseInertiaTensor;
    t[0] = k * a.x * a.x;
    t[1] = k * a.x * a.y;
    t[2] = k * a.x * a.z;
    t[3] = k * a.y * a.y;
    t[4] = k * a.y * a.z;
    t[5] = k * a.z * a.z;
}

void Arm::prepareFrame()
{
    spareFlagA = spareFlagB = 0;
    // Only the translation goes back to the rest place; the rotation in the local matrix is kept.
    Qd::Matrix_float local = node->getLocalMatrix();
    local.m[3][0] = restLocalPosition.x;
    local.m[3][1] = restLocalPosition.y;
    local.m[3][2] = restLocalPosition.z;
    node->setLocalMatrix(local);
}

// Puts the arm at rest without touching previousAngle, which the next step overwrites before using
// anything else.
void Arm::reset()
{
    angularSpeed = 0.0f;
    stroke = 0;
    angle = 0.0f;
    hold = 0;
    spareFlagA = spareFlagB = 0;
    rowsOfQuaternion(restOrientation, rotation);
    flags |= kBodyNodeDirty;
}

void Arm::rebuildRotation()
{
    // The turn starts from the rest orientation each time, so rounding errors do not build up over
    // sub-steps. Angle 0 gives the identity turn and so the rest pose.
    const float s = Qd::qdSin(angle * 0.5f), c = Qd::qdCos(angle * 0.5f);
    const Quaternion_float turn(axis.x * s, axis.y * s, axis.z * s, c);
    Quaternion_float q = quaternionProduct(restOrientation, turn);
    q.divide(squareRoot(q.dot(q)));
    rowsOfQuaternion(q, rotation);
}

void Arm::step(float h)
{
    previousAngle = angle;
    // The downward pull acts during a stroke too, so a stroke rises only by what accelerationUp
    // has beyond it.
    angularSpeed -= accelerationDown * h;
    // The push changes linearly with the angle: halfway up, with accelerationUp 100 and
    // accelerationUpDelta 40, it is 120 times upFactor.
    if (stroke)
        angularSpeed += h * (angle / angleLimit * accelerationUpDelta + accelerationUp) * upFactor;
    if (angularSpeed > velocityMax)
        angularSpeed = velocityMax;
    angle += h * angularSpeed;
    if (angle < 0.0f) {
        angle = 0.0f;
        angularSpeed = 0.0f;
        // A resting arm draws the factor of its next stroke every sub-step.
        upFactor = randomUnit(randomState) * accelerationUpRandomness + 1.0f;
    } else if (angle > angleLimit) {
        angle = angleLimit;
        // Marks the arm as already at the stop, so a contact in this same sub-step meets the fixed
        // wall if the stroke is held.
        previousAngle = angleLimit;
        angularSpeed = 0.0f;
        // A stroke whose power went off on the way still runs up to the stop and ends here.
        if (!hold)
            stroke = 0;
    }
    angularVelocity = axis.scale(angularSpeed);
    rebuildRotation();
    flags |= kBodyNodeDirty;
    if (flags & kBodyMoving)
        position += linearVelocity.scale(h);
}

void Arm::contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor)
{
    Arm& arm = *static_cast<Arm*>(body);
    // Held against the upper stop: a fixed wall.
    if (arm.angleLimit * 0.9999f <= arm.previousAngle && arm.stroke) {
        // The stroke must still be on for this; an arm that has begun to fall from the stop takes
        // the full impulse below.
        materialContactResponse(body, world, contact, h, factor);
        return;
    }
    Ball& ball = *contact.ball;
    const Point3_float r = contact.point.subtract(arm.worldPosition());
    const Point3_float rb = contact.point.subtract(ball.position);
    const Point3_float& n = contact.normal;
    const float vn = contact.normalVelocity;
    const Point3_float& u = contact.relativeVelocity;
    const SurfaceMaterial& material = *contact.material;
    const float e = factor * material.restitution * ball.restitutionScale;

    // Each contact sees a slightly different arm inertia.
    const float s = randomUnit(world.randomState) * arm.inverseMomentOfInertiaRandomness + 1.0f;
    float T[6];
    // One factor scales all six entries, so the impulse and the arm's recoil use the same inertia.
    for (int i = 0; i < 6; ++i)
        T[i] = s * arm.inverseInertiaTensor[i];
    const float m = ball.inverseMass;
    const float ib = ball.inverseInertia * m;
    const Symmetric3 K = effectiveInverseMass(m, ib, rb, T, r);

    // Solves for the impulse that stops all slip and leaves the relative velocity at -e * vn along
    // the normal: vn 10 and e 0.5 end at -5.
    Point3_float P = K.solve(n.scale(-e * vn).subtract(u));
    const float pn = P.dot(n);
    // An approach has positive vn and so a negative pn, which makes the right side the positive
    // friction limit.
    if (squareRoot(P.subtract(n.scale(pn)).lengthSquared()) > -(material.staticFriction * pn)) {
        Point3_float t = u.subtract(n.scale(vn));
        const float t2 = t.lengthSquared();
        if (t2 > 1e-20f)
            t *= 1.0f / squareRoot(t2);
        const Point3_float d = n.add(t.scale(material.kineticFriction));
        // Beyond the cone the contact slides: the impulse keeps the direction d and is scaled to
        // give the normal speed its bounce alone. With e 0.5, vn 10 and n.Kd = 3 the scale is -5.
        P = d.scale(-(1.0f + e) * vn / n.dot(K.times(d)));
    }

    // The arm takes -P.
    const Symmetric3 TT{T[0], T[1], T[2], T[3], T[4], T[5]};
    // The tensor maps the torque of P to a change of spin, and the axis picks out its hinge part.
    arm.angularSpeed -= arm.axis.dot(TT.times(cross(r, P)));
    if (arm.angularSpeed > arm.velocityMax)
        arm.angularSpeed = arm.velocityMax;
    // Replaces the angle that step reached with one moved at the speed after the hit.
    arm.angle = arm.previousAngle + h * arm.angularSpeed;
    if (arm.angle < 0.0f) {
        // Driven onto a stop, the arm cannot recoil further, so P is dropped and the ball bounces
        // off a body without spin.
        arm.angle = 0.0f;
        arm.angularSpeed = 0.0f;
        arm.angularVelocity = Point3_float();
        materialContactResponse(body, world, contact, h, factor);
    } else if (arm.angle > arm.angleLimit) {
        arm.angle = arm.angleLimit;
        arm.angularSpeed = 0.0f;
        if (!arm.hold)
            arm.stroke = 0;
        arm.angularVelocity = Point3_float();
        materialContactResponse(body, world, contact, h, factor);
    } else {
        arm.angularVelocity = arm.axis.scale(arm.angularSpeed);
        ball.velocity += P.scale(m);
        ball.angularVelocity += cross(rb, P).scale(ib);
        ball.integrate(h, world.gravity.scale(factor));
    }
    arm.rebuildRotation();
    arm.flags |= kBodyNodeDirty;
}

bool Arm::readState(World& world, Qd::InputStream& in)
{
    StateReader r(in);
    if (!readBodyRecord(world, *this, r))
        return false;
    angularSpeed = r.finiteF32();
    angle = r.finiteF32();
    hold = r.flag();
    spareFlagA = r.flag();
    spareFlagB = r.flag();
    stroke = r.flag();
    upFactor = r.finiteF32();
    return r.ok();
}

// previousAngle and the random state are not in the writeState record; without them a restored arm
// would draw other stroke factors.
void Arm::writeContinuation(Qd::OutputStream& out) const
{
    StateWriter w(out);
    w.u32v(randomState);
    w.f32(previousAngle);
}

bool Arm::readContinuation(Qd::InputStream& in)
{
    StateReader r(in);
    const u32 random = r.u32v();
    const float previous = r.finiteF32();
    if (!r.ok())
        return false;
    // Both values are stored only after both were read, so a short record changes neither.
    randomState = random;
    previousAngle = previous;
    return true;
}

// The field order is the one readState expects; the spare flags hold their places in it.
void Arm::writeState(World& world, Qd::OutputStream& out) const
{
    StateWriter w(out);
    writeBodyRecord(world, *this, w);
    w.f32(angularSpeed);
    w.f32(angle);
    w.u8v(hold);
    w.u8v(spareFlagA);
    w.u8v(spareFlagB);
    w.u8v(stroke);
    w.f32(upFactor);
}

} // namespace Physics
