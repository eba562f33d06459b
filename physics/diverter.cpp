/*
 * Simulates a gate that turns about one axis, rotation row 0, with its angle measured from an
 * upright frame derived from gravity. setGravity builds that frame from the current transform, so
 * the body has to be placed first. step swings the gate and saves the orientation it started from;
 * contactResponse then redoes the sub-step from there with the ball's impulse included. Both
 * finish through applyStops, which enforces the quarter-turn ends and the blocks.
 */
#include "physics/diverter.h"

#include "physics/ball.h"
#include "physics/body_rotation.h"
#include "physics/physics_snapshot.h"
#include "physics/services.h"
#include "physics/spinner.h"
#include "physics/world.h"

#include <cmath>

namespace Physics {

namespace {

constexpr float kHalfPi = 1.5707964f;
// The end stops lie 0.001 inside a quarter turn.
constexpr float kEndStopAngle = 1.5697963f;
constexpr float kBlockAngle = 0.01f;

} // namespace

// The contact pass reaches a body through this pointer; with the default response a ball would not
// push the gate.
Diverter::Diverter() { contactCallback = &Diverter::contactResponse; }

void Diverter::initialise()
{
    linearVelocity = angularVelocity = Point3_float();
    copyRotation(rotation, restRotation);
    restPosition = position;
    blockSide0 = blockSide1 = 0;
    restLocalPosition = node->getLocalMatrix().getRow(3);
}

void Diverter::setGravity(float x, float y, float z)
{
    gravity = Point3_float(x, y, z);
    const Point3_float axis = rotation[0];
    // axis x (axis x gravity) is minus the part of gravity across the axis: axis (1, 0, 0) and
    // gravity (0, -9.8, 0) give (0, 9.8, 0).
    Point3_float up;
    // Gravity along the axis (or none) gives no up: the frame stays as it was.
    if (!kickDirection(cross(axis, cross(axis, gravity)), up))
        return;
    upright[0] = axis;
    upright[1] = up;
    upright[2] = cross(axis, up);
    uprightPosition = position;
    const Point3_float* G = upright;
    // The upright rows are orthonormal, so their transpose is the inverse rotation.
    inverseUpright[0] = Point3_float(G[0].x, G[1].x, G[2].x);
    inverseUpright[1] = Point3_float(G[0].y, G[1].y, G[2].y);
    inverseUpright[2] = Point3_float(G[0].z, G[1].z, G[2].z);
    inverseUprightPosition = Point3_float(-G[0].dot(position), -G[1].dot(position), -G[2].dot(position));
}

float Diverter::currentAngle() const
{
    return std::atan2(rotation[1].dot(cross(upright[0], upright[1])), rotation[1].dot(upright[1]));
}

void Diverter::prepareFrame()
{
    Qd::Matrix_float local = node->getLocalMatrix();
    local.m[3][0] = restLocalPosition.x;
    local.m[3][1] = restLocalPosition.y;
    local.m[3][2] = restLocalPosition.z;
    node->setLocalMatrix(local);
}

void Diverter::reset()
{
    copyRotation(restRotation, rotation);
    position = restPosition;
    flags |= kBodyNodeDirty;
}

// A block acts on a crossing: going from 0.005 to -0.02 with blockSide0 set snaps the gate
// upright, while a gate already beyond -0.01 stays free. An end stop puts the gate just inside the
// limit, so 1.6 becomes 1.5697963.
Diverter::Stop Diverter::applyStops(float thetaOld, float thetaNew)
{
    if (thetaNew > kHalfPi || thetaNew < -kHalfPi) {
        angularVelocity = Point3_float();
        rotateRowsAboutX(upright, thetaNew > kHalfPi ? kEndStopAngle : -kEndStopAngle, rotation);
        return Stop::EndStop;
    }
    if ((blockSide0 && thetaOld > -kBlockAngle && thetaNew <= -kBlockAngle) ||
        (blockSide1 && thetaOld < kBlockAngle && thetaNew >= kBlockAngle)) {
        angularVelocity = Point3_float();
        copyRotation(upright, rotation);
        return Stop::Blocked;
    }
    return Stop::Free;
}

void Diverter::step(float h)
{
    const Point3_float x = rotation[0];
    const float thetaOld = currentAngle();
    const float w = signedHingeSpeed(angularVelocity, x);
    const Point3_float lever = rotation[1].scale(centreOfMass);
    const float win = w - h * inverseMomentOfInertia * x.dot(cross(lever, gravity.scale(mass)));
    angularVelocity = x.scale(hingeFriction(friction, win, h));
    // Saved before integrating because contactResponse starts again from it; saved afterwards, a
    // contact would turn the gate through the sub-step twice.
    subStepOrientation = quaternionOfRows(rotation);
    rowsOfQuaternion(integrateOrientation(subStepOrientation, angularVelocity, h), rotation);
    applyStops(thetaOld, currentAngle());
    // Restoring the exact axis keeps quaternion rounding from tilting the hinge over many steps.
    rotation[0] = x;
    flags |= kBodyNodeDirty;
    if (flags & kBodyMoving)
        position += linearVelocity.scale(h);
}

void Diverter::contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor)
{
    Diverter& d = *static_cast<Diverter*>(body);
    const Point3_float x = d.rotation[0];
    const float thetaOld = d.currentAngle();
    const Point3_float P = hingeImpulse(d, contact, x, d.inverseMomentOfInertia, factor);
    const Point3_float r = contact.point.subtract(d.worldPosition());
    const float win = signedHingeSpeed(d.angularVelocity, x) - d.inverseMomentOfInertia * x.dot(cross(r, P));
    d.angularVelocity = x.scale(hingeFriction(d.friction, win, h));
    // Replaces the pose that step produced instead of turning it further.
    rowsOfQuaternion(integrateOrientation(d.subStepOrientation, d.angularVelocity, h), d.rotation);
    switch (d.applyStops(thetaOld, d.currentAngle())) {
    case Stop::EndStop:
        break; // the ball keeps its velocity in this pass
    // The gate has been stopped, so the ball responds to the surface material rather than to the
    // impulse P worked out for a turning gate.
    case Stop::Blocked:
        materialContactResponse(body, world, contact, h, factor);
        break;
    case Stop::Free:
        applyBallImpulse(world, contact, P, h, factor);
        break;
    }
    d.rotation[0] = x;
    d.flags |= kBodyNodeDirty;
}

bool Diverter::readState(World& world, Qd::InputStream& in)
{
    StateReader r(in);
    if (!readBodyRecord(world, *this, r))
        return false;
    // The order has to match writeState. A failed body record returns earlier and leaves both
    // blocks as they were.
    blockSide0 = r.u8v();
    blockSide1 = r.u8v();
    return r.ok();
}

void Diverter::writeState(World& world, Qd::OutputStream& out) const
{
    StateWriter w(out);
    writeBodyRecord(world, *this, w);
    w.u8v(blockSide0);
    w.u8v(blockSide1);
}

} // namespace Physics
