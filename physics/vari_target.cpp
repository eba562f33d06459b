/*
 * Slides a block along one axis and lets balls push it. initialise takes the current pose as the
 * rest pose and has to run before the first step, because step builds the position from
 * restPosition and axis. Each sub-step integrates speed and distance; contactResponse, installed
 * as the callback by the constructor, then changes speed and lockTimer, which the next step picks
 * up.
 */
#include "physics/vari_target.h"

#include "physics/ball.h"
#include "physics/material.h"
#include "physics/physics_snapshot.h"
#include "physics/spinner.h"
#include "physics/world.h"

namespace Physics {

VariTarget::VariTarget() { contactCallback = &VariTarget::contactResponse; }

void VariTarget::initialise()
{
    restPosition = position;
    axis = rotation[0].safeNormalized();
    speed = 0.0f;
    distance = 0.0f;
    lockTimer = -1.0f;
}

void VariTarget::step(float h)
{
    lockTimer -= h;
    float v = speed - h * strength * distance;
    // Friction only on the way out.
    if (v > 0.0f)
        v -= h * ((friction[2] * v + friction[1]) * v + friction[0]);
    if (v > speedLimit)
        v = speedLimit;
    else if (v < -speedLimit)
        v = -speedLimit;
    // The lock blocks only the way back: a speed of -0.3 becomes 0, one of 0.3 stays.
    if (lockTimer >= 0.0f && v < 0.0f)
        v = 0.0f;
    previousDistance = distance;
    distance += h * v;
    if (distance < 0.0f) {
        distance = 0.0f;
        v = 0.0f;
    }
    if (distance > maxDistance) {
        distance = maxDistance;
        v = 0.0f;
    }
    speed = v;
    flags |= kBodyNodeDirty;
    linearVelocity = axis.scale(v);
    position = restPosition.add(axis.scale(distance));
}

void VariTarget::contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor)
{
    VariTarget& t = *static_cast<VariTarget*>(body);
    const Ball& ball = *contact.ball;
    const Point3_float rb = contact.point.subtract(ball.position);
    const Point3_float& n = contact.normal;
    const float e = factor * contact.material->restitution * ball.restitutionScale;
    const float m = ball.inverseMass;
    const float ib = ball.inverseInertia * m;
    // Inverse mass the impulse meets: the target's share, scaled by how far the normal lies along
    // the axis, plus the ball's linear and spin shares. With 2 for the target, 12 for the ball and
    // a central hit along the axis, k is 14.
    const float k = absolute(t.axis.dot(n)) * t.inverseMass + m + n.dot(cross(cross(rb, n), rb).scale(ib));
    const Point3_float P = n.scale(-(1.0f + e) * contact.normalVelocity / k);
    // P acts on the ball, so a positive D drives the target inwards. At the outer stop the
    // direction is not tested.
    const float D = P.dot(t.axis);
    // Against a stop in the sense it would be pushed: a fixed wall.
    if ((D >= 0.0f && t.distance <= 0.0f) || t.distance >= t.maxDistance * 0.9999f) {
        materialContactResponse(body, world, contact, h, factor);
        return;
    }
    t.lockTimer = t.lockTime;
    t.speed -= D * t.inverseMass;
    t.linearVelocity = t.axis.scale(t.speed);
    // Redoes this sub-step's move from its starting distance with the new speed.
    t.position = t.restPosition.add(t.axis.scale(t.previousDistance)).add(t.linearVelocity.scale(h));
    applyBallImpulse(world, contact, P, h, factor);
    t.flags |= kBodyNodeDirty;
}

bool VariTarget::readState(World& world, Qd::InputStream& in)
{
    StateReader r(in);
    if (!readBodyRecord(world, *this, r))
        return false;
    strength = r.finiteF32();
    inverseMass = r.finiteF32();
    maxDistance = r.finiteF32();
    lockTime = r.finiteF32();
    distance = r.finiteF32();
    previousDistance = r.finiteF32();
    speed = r.finiteF32();
    lockTimer = r.finiteF32();
    return r.ok();
}

void VariTarget::writeState(World& world, Qd::OutputStream& out) const
{
    // The order of the values must match readState.
    StateWriter w(out);
    writeBodyRecord(world, *this, w);
    w.f32(strength);
    w.f32(inverseMass);
    w.f32(maxDistance);
    w.f32(lockTime);
    w.f32(distance);
    w.f32(previousDistance);
    w.f32(speed);
    w.f32(lockTimer);
}

} // namespace Physics
