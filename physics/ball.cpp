/*
 * Moves one ball and shows the result in the scene. A free step starts from previousPosition and
 * previousOrientation, which must be saved beforehand, and leaves its result in position and
 * orientation. A rail step instead corrects position and velocity and derives the spin from them.
 * syncNodes then copies the pose to the nodes. Nodes, emitters, constraints and the path are
 * borrowed pointers that are not deleted here.
 */
#include "physics/ball.h"

#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "physics/body.h"
#include "physics/material.h"
#include "physics/services.h"

#include <cstring>

namespace Physics {

namespace {

constexpr float kBoundEmitterThreshold = 1e15f;
constexpr float kMaterialEmitterThreshold = 0.0001f;

// Turns the node's local y axis to -z and its local z axis to +y; the translation sits in row 3.
// Other entries keep their default-constructed values.
Qd::Matrix_float flatMatrix(float x, float y, float z)
{
    Qd::Matrix_float m;
    m.m[1][1] = 0.0f;
    m.m[1][2] = -1.0f;
    m.m[2][1] = 1.0f;
    m.m[2][2] = 0.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

} // namespace

Ball::Ball() { init(); }

// Releases a held rolling instance without stopping it, so the sound service must outlive a ball
// that still holds one.
Ball::~Ball()
{
    if (rollingInstance != nullptr && sound != nullptr)
        sound->releaseInstance(rollingInstance);
}

// Empties the emitter slots and the constraint count, so bindModel and addConstraint have to come
// after it.
void Ball::init()
{
    position = Point3_float();
    nearBodies.clear();
    candidateBodies.clear();
    sphereSensorCandidates.clear();
    meshSensorCandidates.clear();
    for (float& c : linearDamping)
        c = 0.0f;
    for (float& c : angularDamping)
        c = 0.0f;
    restSpeedBound = 0.0002f;
    restSpinBound = 0.6f;
    gravityScale = 1.0f;
    active = 1;
    path = nullptr;
    contactMemory.clear();
    impactSample = -1;
    materialIndex = 0;
    restitutionScale = 1.0f;
    rollingSample = -1;
    rollingDecayCounter = 0;
    shadowHeight = 0.0f;
    constraintCount = 0;
    for (EmitterSlot& e : emitters)
        e = EmitterSlot();
    for (EmitterSlot& e : materialEmitters) {
        e.emitter = nullptr;
        e.threshold = kMaterialEmitterThreshold;
    }
}

void Ball::setMass(float r, float grams)
{
    radius = r;
    inverseInertia = 1.0f / (0.4f * r * r);
    inverseMass = 1000.0f / grams;
}

void Ball::bindModel(const BallModelBinding& model)
{
    ballNode = model.ball;
    shadowNode = model.shadow;
    centreNode = model.centre;
    const s32 n = model.emitterCount < kBallEmitterSlots ? model.emitterCount : kBallEmitterSlots;
    for (s32 i = 0; i < n; ++i) {
        emitters[i].emitter = model.emitters[i];
        emitters[i].threshold = kBoundEmitterThreshold;
        model.emitters[i]->setExternallyDriven(true);
    }
}

// Empty slots are skipped, and a null name counts as empty text on either side.
s32 Ball::findNodeSlot(const char* name) const
{
    for (s32 i = 0; i < kBallEmitterSlots; ++i) {
        if (emitters[i].emitter == nullptr)
            continue;
        const char* n = emitters[i].emitter->name();
        if (std::strcmp(n ? n : "", name ? name : "") == 0)
            return i;
    }
    return -1;
}

bool Ball::addConstraint(BallConstraint* c)
{
    if (constraintCount >= kMaxBallConstraints)
        return false;
    constraints[constraintCount++] = c;
    return true;
}

bool Ball::setMaterialIndex(s32 index)
{
    if (index < 0 || index >= kBallMaterialCount)
        return false;
    materialIndex = index;
    return true;
}

// Restarts from the previous pose, so a second call with another h does not add up steps. Gravity
// enters the displacement but not velocity: h = 0.01 and g.y = -9.81 lower the ball by an extra
// 0.000981.
void Ball::integrate(float h, const Point3_float& g)
{
    const float v2 = velocity.lengthSquared();
    if (v2 > kMaxBallSpeed * kMaxBallSpeed)
        velocity *= kMaxBallSpeed / squareRoot(v2);
    position = previousPosition.add(velocity.add(g.scale(h * gravityScale)).scale(h));
    orientation = integrateOrientation(previousOrientation, angularVelocity, h);
}

void Ball::followPath(const Point3_float& nudge, const SurfaceMaterial* materials)
{
    if (path == nullptr || path->node == nullptr || path->segments.isEmpty())
        return;
    const Qd::Matrix_float& m = path->node->getWorldMatrix();
    const Point3_float r0 = m.getRow(0), r1 = m.getRow(1), r2 = m.getRow(2), t = m.getRow(3);
    const Point3_float d = position.subtract(nudge).subtract(t);
    // Dot products with the rows undo the rotation only while the rows are orthonormal, so the
    // path node must carry no scale.
    const Point3_float l(r0.dot(d), r1.dot(d), r2.dot(d));
    const s32 count = path->segments.count();
    float best = 1e20f;
    Point3_float q, u;
    s32 neighbour = -1;
    bool atEnd = false;
    for (s32 i = 0; i < count; ++i) {
        const BallPathSegment& s = path->segments[i];
        // The direction must have unit length for k to compare with s.length. With length 2, k =
        // 2.5 is cut to 2 and names segment i + 1 as neighbour, or marks the rail's end on the
        // last segment.
        float k = l.subtract(s.start).dot(s.direction);
        s32 nb = -1;
        bool end = false;
        if (k < 0.0f) {
            k = 0.0f;
            nb = i - 1;
            end = i == 0;
        } else if (k > s.length) {
            k = s.length;
            end = i == count - 1;
            nb = end ? -1 : i + 1;
        }
        const Point3_float c = s.start.add(s.direction.scale(k));
        const float dist = c.subtract(l).lengthSquared();
        if (dist < best) {
            best = dist;
            q = c;
            u = s.direction;
            neighbour = nb;
            atEnd = end;
        }
    }
    const auto toWorld = [&](const Point3_float& v) { return r0.scale(v.x).add(r1.scale(v.y)).add(r2.scale(v.z)); };
    const Point3_float uw = toWorld(u);
    const float e = uw.dot(velocity);
    if (atEnd) {
        // The mask keeps the index inside the material table only while the count is a power of
        // two.
        const s32 kind = path->kind & (kSurfaceMaterialCount - 1);
        velocity = uw.scale(e * -materials[kind].restitution);
    } else {
        velocity = uw.scale(e);
        if (neighbour >= 0) {
            // Past a joint the velocity is projected again, onto the neighbour, so a bend costs
            // speed: 60 degrees between the segments leaves half.
            const Point3_float n = toWorld(path->segments[neighbour].direction);
            velocity = n.scale(n.dot(velocity));
        }
    }
    // Rolling without slipping: the axis is up cross velocity and the size is speed / radius, such
    // as 1 / 0.025 = 40. Vertical motion has no such axis, hence the bound before dividing.
    const Point3_float a(velocity.z, 0.0f, -velocity.x);
    const float a2 = a.lengthSquared();
    if (a2 > 1e-20f)
        angularVelocity = a.scale(squareRoot(velocity.lengthSquared()) / (squareRoot(a2) * radius));
    else
        angularVelocity = a;
    position = nudge.add(t).add(toWorld(q));
}

void Ball::placeCenterNode()
{
    if (centreNode != nullptr)
        centreNode->setLocalMatrix(flatMatrix(position.x, position.y, position.z));
}

void Ball::syncNodes()
{
    if (ballNode != nullptr) {
        Qd::Matrix_float m = ballNode->getLocalMatrix();
        m.m[3][0] = position.x;
        m.m[3][1] = position.y;
        m.m[3][2] = position.z;
        // The bounds apply to squares, so the defaults mean a speed below about 0.014 and a spin
        // below about 0.77. At rest the node's rotation is read back, so leftover spin does not
        // turn the drawn ball.
        const bool resting =
            velocity.lengthSquared() < restSpeedBound && angularVelocity.lengthSquared() < restSpinBound;
        if (resting)
            orientation = Quaternion_float::fromMatrix(m);
        else
            orientation.toMatrix(m);
        ballNode->setLocalMatrix(m);
    }
    if (shadowNode != nullptr) {
        if (shadowHeight < position.y) {
            shadowNode->setLocalMatrix(flatMatrix(position.x, shadowHeight, position.z));
            if (!shadowNode->isVisible())
                shadowNode->setVisible(true);
        } else if (shadowNode->isVisible()) {
            shadowNode->setVisible(false);
        }
    }
    placeCenterNode();
    if (active)
        for (s32 i = 0; i < constraintCount; ++i)
            constraints[i]->syncNode(*this);
}

void Ball::restoreNodes()
{
    if (ballNode != nullptr) {
        Qd::Matrix_float m = ballNode->getLocalMatrix();
        orientation.toMatrix(m);
        ballNode->setLocalMatrix(m);
    }
    syncNodes();
}

// Covers the model's own emitters only; materialEmitters are not rewound.
void Ball::rewindEmitters()
{
    for (EmitterSlot& e : emitters)
        if (e.emitter != nullptr)
            e.emitter->rewind();
}

// A null body alone marks a set as empty, so old counts and lists may stay.
void Ball::forgetNearTriangles()
{
    for (NearTriangles& n : nearTriangles)
        n.body = nullptr;
    nextNearTriangles = 0;
}

// Clearing the pointer keeps the destructor from releasing the instance a second time.
void Ball::dropRollingInstance()
{
    if (rollingInstance != nullptr && sound != nullptr) {
        sound->stopInstance(rollingInstance);
        sound->releaseInstance(rollingInstance);
    }
    rollingInstance = nullptr;
}

} // namespace Physics
