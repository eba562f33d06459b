/*
 * Runs a table's physics frame: it takes velocities from the nodes, narrows down what each ball
 * can touch, steps bodies and balls in equal sub-steps, and writes the resulting poses back to the
 * nodes. Adding or clearing members only changes the lists and raises rebuildFlags; prepareFrame
 * then rebuilds the flat arrays and the balls' scratch lists before anything in the frame reads
 * them. The narrowing has two levels: collectCandidates once per frame with a margin for motion,
 * collectNearBodies in each sub-step from those candidates. Sensors carry their state across
 * frames as a pair of ball masks.
 */
#include "physics/world.h"

#include "engine/core/math.h"
#include "physics/services.h"

#include <cmath>

namespace Physics {

namespace {

// Reserves exactly n elements, dropping the old buffer (count 0).
template <class T> void reserveExactly(Qd::DynamicArray<T>& list, s32 n)
{
    // Storage is freed even when the capacity would already do, so the elements are lost and
    // callers must refill the list. With n = 0 the list is left without storage.
    list.freeStorage();
    if (n > 0)
        list.setCapacity(n);
}

// Compares addresses, not contents, and gives the first match when an item is listed twice.
template <class T> s32 indexIn(const Qd::DynamicArray<T*>& list, const void* item)
{
    for (s32 i = 0; i < list.count(); ++i)
        if (list[i] == item)
            return i;
    return -1;
}

template <class T> void copyNudge(const Qd::DynamicArray<T*>& list, const Point3_float& offset, bool velocity)
{
    for (T* b : list) {
        if (velocity)
            b->nudgeVelocity = offset;
        else
            b->nudgeOffset = offset;
    }
}

} // namespace

// Rounds up, so a sub-step is never longer than the slice, apart from float rounding: 0.016 /
// 0.0012 = 13.3 gives 14 steps of about 0.00114 s. The negated comparisons also catch NaN, which
// fails every ordered comparison and so returns 0.
s32 subStepCount(float dt, float slice)
{
    if (!(dt > 1e-30f) || !(slice > 0.0f))
        return 0;
    const float n = std::ceil(dt / slice);
    // Keeps the value within the range of s32; converting a larger float would be undefined.
    if (!(n < 1e9f))
        return 0;
    return static_cast<s32>(n);
}

void NudgeBump::start(float a, float b)
{
    if (absolute(a) < 1e-6f && absolute(b) < 1e-6f)
        return;
    // A running bump keeps its amplitudes; changing them midway would make the offset jump.
    if (phase >= 0.0f)
        return;
    phase = 0.0f;
    amplitudeX = a;
    amplitudeZ = b;
}

void NudgeBump::advance(float dt, Point3_float& offset, Point3_float& velocity)
{
    offset = velocity = Point3_float();
    if (phase < 0.0f)
        return;
    // The phase runs at 50 radians per second, so a bump lasts about 0.126 s. At 60 frames per
    // second each call adds 0.83, and the eighth call passes 2 pi and ends it with offset and
    // velocity at zero.
    phase += dt * 50.0f;
    if (phase >= Qd::kTwoPi) {
        phase = -1.0f;
        return;
    }
    // s rises from 0 to 1 at phase pi and falls back to 0; c is its time derivative, hence the
    // factor 50. An amplitude of 0.01 gives a peak offset of 0.01 at pi and a peak velocity of
    // 0.25 at pi / 2. The two must be changed together.
    const float s = (1.0f - Qd::qdCos(phase)) * 0.5f;
    const float c = Qd::qdSin(phase) * 50.0f * 0.5f;
    offset = Point3_float(amplitudeX * s, 0.0f, amplitudeZ * s);
    velocity = Point3_float(amplitudeX * c, 0.0f, amplitudeZ * c);
}

World::World()
{
    for (s32 i = 0; i < kSurfaceMaterialCount; ++i) {
        surfaceMaterials[i].index = i;
        surfaceMaterials[i].restitution = i < kFirstCollidingKind ? -1.0f : 0.0f;
    }
}

World::~World() = default;

bool World::addBall(Ball* ball)
{
    if (ball == nullptr) {
        m_lastError = "physics: null ball";
        return false;
    }
    if (m_balls.count() >= kMaxBalls) {
        m_lastError = "physics: a world takes at most 32 balls";
        return false;
    }
    // The bit is the ball's list index: the first ball gets 1, the sixth 32. applyForces derives
    // the same bit from the index, and the limit of 32 balls keeps the bits distinct in a u32.
    ball->bitMask = 1u << (m_balls.count() & 31);
    m_balls.append(ball);
    rebuildFlags |= kRebuildBalls;
    return true;
}

void World::addRigidBody(RigidBody* body)
{
    if (body->shape != nullptr && body->shape->hasNonCollidingKinds())
        return;
    m_rigidBodies.append(body);
    // Takes over the current nudge, since the setters reach only bodies listed at the time of
    // their call.
    body->nudgeOffset = nudgeOffset;
    body->nudgeVelocity = nudgeVelocity;
    rebuildFlags |= kRebuildBalls | kRebuildBodies;
}

void World::addProcessableBody(ProcessableRigidBody* body)
{
    if (body->shape != nullptr && body->shape->hasNonCollidingKinds())
        return;
    m_processableBodies.append(body);
    body->nudgeOffset = nudgeOffset;
    body->nudgeVelocity = nudgeVelocity;
    rebuildFlags |= kRebuildBalls | kRebuildBodies;
}

void World::addResponsiveBody(ResponsiveRigidBody* body)
{
    if (body->shape != nullptr && body->shape->hasNonCollidingKinds())
        return;
    m_responsiveBodies.append(body);
    // setGravity returns early when the value is unchanged, so a body added later has to be given
    // the current gravity here.
    body->setGravity(gravity.x, gravity.y, gravity.z);
    body->nudgeOffset = nudgeOffset;
    body->nudgeVelocity = nudgeVelocity;
    rebuildFlags |= kRebuildBalls | kRebuildBodies;
}

void World::addEffector(Effector* effector)
{
    // Unlike the other three kinds of body, an effector is listed without a test of its shape.
    m_effectors.append(effector);
    effector->nudgeOffset = nudgeOffset;
    effector->nudgeVelocity = nudgeVelocity;
    rebuildFlags |= kRebuildBalls | kRebuildBodies;
}

// A sensor without a shape lands in the mesh list, where collectCandidates passes over it.
void World::addVolumeSensor(Sensor* sensor)
{
    if (sensor->shape != nullptr && sensor->shape->isSphere())
        m_sphereSensors.append(sensor);
    else
        m_meshSensors.append(sensor);
    sensor->previousMask = sensor->currentMask = 0;
    rebuildFlags |= kRebuildSensors;
}

void World::addWireSensor(WireSensor* sensor)
{
    // No rebuild flag is raised: none of the arrays built by rebuildArrays depends on the wire
    // sensors.
    m_wireSensors.append(sensor);
    sensor->previousMask = sensor->currentMask = 0;
    sensor->deflectionStep = 0;
    sensor->nudgeOffset = nudgeOffset;
}

void World::addPointMagnet(PointMagnet* magnet) { m_pointMagnets.append(magnet); }

void World::removePointMagnet(PointMagnet* magnet)
{
    // Takes out the first match only; a magnet added twice stays listed once.
    for (s32 i = 0; i < m_pointMagnets.size(); ++i)
        if (m_pointMagnets[i] == magnet) {
            m_pointMagnets.removeAt(i);
            return;
        }
}

bool World::addBallPath(BallPath* path)
{
    if (m_ballPaths.count() >= kMaxBallPaths) {
        m_lastError = "physics: a world takes at most 255 ball paths";
        return false;
    }
    m_ballPaths.append(path);
    return true;
}

// Balls and ball paths stay listed, so the balls keep their bits and indices. Raising the three
// flags makes the next prepareFrame renew the balls' scratch lists, which may still point to
// bodies and sensors dropped here.
void World::clear()
{
    m_rigidBodies.clear();
    m_processableBodies.clear();
    m_responsiveBodies.clear();
    m_effectors.clear();
    m_sphereSensors.clear();
    m_meshSensors.clear();
    m_wireSensors.clear();
    m_pointMagnets.clear();
    m_allBodies.release();
    m_sphereSensorSpheres.release();
    m_meshSensorSpheres.release();
    rebuildFlags = kRebuildBalls | kRebuildBodies | kRebuildSensors;
}

void World::setGravity(float x, float y, float z)
{
    if (gravity.x == x && gravity.y == y && gravity.z == z)
        return;
    gravity = Point3_float(x, y, z);
    for (ResponsiveRigidBody* b : m_responsiveBodies)
        b->setGravity(x, y, z);
}

void World::setNudgeOffset(float x, float y, float z)
{
    nudgeOffset = Point3_float(x, y, z);
    copyNudge(m_rigidBodies, nudgeOffset, false);
    copyNudge(m_processableBodies, nudgeOffset, false);
    copyNudge(m_responsiveBodies, nudgeOffset, false);
    copyNudge(m_effectors, nudgeOffset, false);
    for (WireSensor* w : m_wireSensors)
        w->nudgeOffset = nudgeOffset;
}

// Wire sensors are left out: they receive the nudge offset only.
void World::setNudgeVelocity(float x, float y, float z)
{
    nudgeVelocity = Point3_float(x, y, z);
    copyNudge(m_rigidBodies, nudgeVelocity, true);
    copyNudge(m_processableBodies, nudgeVelocity, true);
    copyNudge(m_responsiveBodies, nudgeVelocity, true);
    copyNudge(m_effectors, nudgeVelocity, true);
}

void World::setMaterialVelocityMin(s32 slot, float v)
{
    if (slot < 0 || slot >= kSurfaceMaterialCount)
        return;
    SurfaceMaterial& m = surfaceMaterials[slot];
    m.impactMinVelocity = v;
    // The inverse range depends on both bounds, so either setter has to recompute it.
    m.impactInverseRange = impactInverseRange(m.impactMinVelocity, m.impactMaxVelocity);
}

void World::setMaterialVelocityMax(s32 slot, float v)
{
    if (slot < 0 || slot >= kSurfaceMaterialCount)
        return;
    SurfaceMaterial& m = surfaceMaterials[slot];
    m.impactMaxVelocity = v;
    m.impactInverseRange = impactInverseRange(m.impactMinVelocity, m.impactMaxVelocity);
}

// Sizes each list for the worst case, in which everything listed is near the ball, so the appends
// made during a frame stay within capacity. The candidate lists come out empty; collectCandidates
// fills them afterwards.
void World::resizeBallScratch(Ball& ball)
{
    const s32 bodies = m_allBodies.size();
    reserveExactly(ball.nearBodies, bodies);
    reserveExactly(ball.candidateBodies, bodies);
    reserveExactly(ball.sphereSensorCandidates, m_sphereSensors.count());
    reserveExactly(ball.meshSensorCandidates, m_meshSensors.count());
    // One memory record per other ball: room for all of them.
    if (ball.contactMemory.capacity() < kMaxBalls) {
        ball.contactMemory.freeStorage();
        ball.contactMemory.setCapacity(kMaxBalls);
    }
}

// Handles each raised flag once and clears it. Arrays are reallocated only when their size
// changes, but the bodies are copied again in any case, as members may have been exchanged at an
// equal count.
void World::rebuildArrays()
{
    bool resizeScratch = false;
    if (rebuildFlags & kRebuildBodies) {
        rebuildFlags &= ~u32(kRebuildBodies);
        const s32 n = m_rigidBodies.count() + m_processableBodies.count() + m_responsiveBodies.count() +
                      m_effectors.count();
        if (n != m_allBodies.size()) {
            if (n > 0)
                m_allBodies.allocate(n);
            else
                m_allBodies.release();
        }
        // This order defines the indices that indexOfBody and bodyAt use: rigid, processable,
        // responsive, effectors. With 3, 2, 1 and 2 of them the effectors sit at 6 and 7; one more
        // rigid body moves them to 7 and 8.
        s32 k = 0;
        for (RigidBody* b : m_rigidBodies)
            m_allBodies[k++] = b;
        for (ProcessableRigidBody* b : m_processableBodies)
            m_allBodies[k++] = b;
        for (ResponsiveRigidBody* b : m_responsiveBodies)
            m_allBodies[k++] = b;
        for (Effector* b : m_effectors)
            m_allBodies[k++] = b;
        resizeScratch = true;
    }
    if (rebuildFlags & kRebuildBalls) {
        rebuildFlags &= ~u32(kRebuildBalls);
        resizeScratch = true;
        const s32 n = m_balls.count();
        // Both arrays always have the same size, so one test serves for the two.
        if (n != m_freeBalls.size()) {
            m_freeBalls.allocate(n);
            m_activeBalls.allocate(n);
        }
        // The old entries no longer count; prepareFrame refills both lists after the rebuild.
        m_freeBallCount = m_activeBallCount = 0;
    }
    if (rebuildFlags & kRebuildSensors) {
        rebuildFlags &= ~u32(kRebuildSensors);
        resizeScratch = true;
        // Four floats per sensor: the centre's x, y and z, then the bounding radius.
        if (m_sphereSensorSpheres.size() != 4 * m_sphereSensors.count())
            m_sphereSensorSpheres.allocate(4 * m_sphereSensors.count());
        if (m_meshSensorSpheres.size() != 4 * m_meshSensors.count())
            m_meshSensorSpheres.allocate(4 * m_meshSensors.count());
    }
    if (resizeScratch)
        for (Ball* b : m_balls)
            resizeBallScratch(*b);
}

Ball* World::ballAt(s32 index) const
{
    if (index < 0 || index >= m_balls.count())
        return nullptr;
    return m_balls[index];
}

s32 World::indexOfBall(const Ball* ball) const { return indexIn(m_balls, ball); }

// Searches the array made by the last rebuildArrays, so a body added since then gives -1.
s32 World::indexOfBody(const RigidBodyBase* body) const
{
    for (s32 i = 0; i < m_allBodies.size(); ++i)
        if (m_allBodies[i] == body)
            return i;
    return -1;
}

s32 World::indexOfBallPath(const BallPath* path) const { return indexIn(m_ballPaths, path); }

RigidBodyBase* World::bodyAt(s32 index) const
{
    if (index < 0 || index >= m_allBodies.size())
        return nullptr;
    return m_allBodies[index];
}

// ---- The frame.

s32 World::simulate(float dt, float slice)
{
    // Leaves before anything is touched, so contacts and sensor masks of the last frame survive a
    // zero or NaN dt.
    if (!(dt > 1e-30f))
        return 0;
    updateKinematics(dt);
    prepareFrame(false);
    const s32 n = subStepCount(dt, slice);
    // Needs the free and active ball lists and the sensor spheres that prepareFrame has just
    // filled.
    collectCandidates(dt);
    // With an unusable slice n is 0: nothing moves in sub-steps, yet the frame is still prepared,
    // finished and synced.
    if (n > 0) {
        const float h = dt / float(n);
        for (s32 i = 0; i < n; ++i)
            subStep(h);
    }
    finishFrame();
    syncNodes();
    return n;
}

void World::resetScene()
{
    // The nudge goes first so that the calls below already work with a zero offset.
    setNudgeVelocity(0.0f, 0.0f, 0.0f);
    setNudgeOffset(0.0f, 0.0f, 0.0f);
    prepareFrame(true);
    finishFrame();
    syncNodes();
}

// Bodies move before the balls, so contacts are looked for against the bodies' new places. The
// passes with factor 1 come before gravity and magnets, so a bounce is worked out from speeds
// without this sub-step's pull. The passes with factor 0 follow: VariTarget::contactResponse, for
// one, multiplies restitution by the factor, so a resting ball's small gain, about 0.011 m/s for
// 0.00114 s of gravity, is stopped without a bounce. Either loop ends early once a pass returns
// false.
void World::subStep(float h)
{
    for (RigidBody* b : m_rigidBodies)
        if (b->active)
            b->stepKinematic(h);
    for (Effector* b : m_effectors)
        if (b->active)
            b->stepKinematic(h);
    for (ResponsiveRigidBody* b : m_responsiveBodies)
        if (b->active)
            b->step(h);
    for (ProcessableRigidBody* b : m_processableBodies)
        if (b->active)
            b->step(h);
    integrateBalls(h);
    collectNearBodies();
    for (s32 i = 0; i < snappingPasses; ++i)
        if (!resolveContacts(h, 1.0f))
            break;
    applyForces(h);
    for (s32 i = 0; i < bluntPasses; ++i)
        if (!resolveContacts(h, 0.0f))
            break;
    separate();
    detectSensorHits();
}

// dt is the whole frame's, not a sub-step's. Processable bodies take no part, and rigid bodies and
// effectors only when they track a node.
void World::updateKinematics(float dt)
{
    for (RigidBody* b : m_rigidBodies)
        if (b->active && b->tracksNode)
            b->computeKinematicVelocity(dt);
    for (Effector* b : m_effectors)
        if (b->active && b->tracksNode)
            b->computeKinematicVelocity(dt);
    for (ResponsiveRigidBody* b : m_responsiveBodies)
        if (b->active)
            b->frameUpdate(dt);
}

// Clears what the last frame gathered, applies pending rebuilds and then fills the per-frame
// arrays. A reset also stops the kinematic bodies and takes balls off their paths, which has to
// happen before the free list is built below.
void World::prepareFrame(bool reset)
{
    if (reset) {
        for (RigidBody* b : m_rigidBodies)
            if (b->active)
                b->linearVelocity = b->angularVelocity = Point3_float();
        for (Effector* b : m_effectors)
            if (b->active)
                b->linearVelocity = b->angularVelocity = Point3_float();
        for (Ball* ball : m_balls) {
            ball->rewindEmitters();
            ball->path = nullptr;
            ball->gravityScale = 1.0f;
        }
    }
    for (Ball* ball : m_balls) {
        ball->frameMaxNormalVelocity = 0.0f;
        ball->contactMemory.clear();
        // Shapes may have changed between frames.
        ball->forgetNearTriangles();
    }
    for (RigidBody* b : m_rigidBodies)
        if (b->active)
            b->contacts.clear();
    for (ProcessableRigidBody* b : m_processableBodies)
        if (b->active) {
            b->contacts.clear();
            b->prepareFrame();
        }
    for (ResponsiveRigidBody* b : m_responsiveBodies)
        if (b->active) {
            b->contacts.clear();
            b->prepareFrame();
            if (reset)
                b->reset();
        }
    for (Effector* b : m_effectors)
        if (b->active)
            b->contacts.clear();
    for (Sensor* s : m_sphereSensors) {
        // The last frame's hits become the history and the current mask starts empty. If the ball
        // with bit 4 was inside, previousMask is 4 and currentMask 0 until a new hit is found. A
        // reset drops the history too.
        s->previousMask = reset ? 0 : s->currentMask;
        s->currentMask = 0;
    }
    for (Sensor* s : m_meshSensors) {
        s->previousMask = reset ? 0 : s->currentMask;
        s->currentMask = 0;
    }
    for (WireSensor* s : m_wireSensors) {
        s->previousMask = reset ? 0 : s->currentMask;
        s->currentMask = 0;
        s->deflectionStep = 0;
    }
    for (Effector* b : m_effectors)
        if (b->active)
            b->prepareFrame();
    // Has to come before the loops below, which write into arrays sized by the rebuild.
    if (rebuildFlags != 0)
        rebuildArrays();
    // Row 3 of a world matrix holds the translation. Without a node the centre is the origin,
    // without a shape the radius is 0.
    const auto sphereOf = [](Sensor* s, float* out) {
        const Point3_float c = s->node != nullptr ? s->node->getWorldMatrix().getRow(3) : Point3_float();
        out[0] = c.x;
        out[1] = c.y;
        out[2] = c.z;
        out[3] = s->shape != nullptr ? s->shape->boundingRadius : 0.0f;
    };
    for (s32 i = 0; i < m_sphereSensors.count(); ++i)
        sphereOf(m_sphereSensors[i], m_sphereSensorSpheres.data() + 4 * i);
    for (s32 i = 0; i < m_meshSensors.count(); ++i)
        sphereOf(m_meshSensors[i], m_meshSensorSpheres.data() + 4 * i);
    m_activeBallCount = m_freeBallCount = 0;
    for (Ball* ball : m_balls) {
        if (!ball->active)
            continue;
        m_activeBalls[m_activeBallCount++] = ball;
        // A ball on a path is active but not free: it still gets sensor candidates, but no body
        // candidates.
        if (ball->path == nullptr)
            m_freeBalls[m_freeBallCount++] = ball;
    }
}

void World::collectCandidates(float dt)
{
    // Room for 4 units per second of approach over the whole frame, as the list is not renewed
    // between sub-steps. For dt = 0.016 the margin is 0.064; with a ball radius of 0.0135 and a
    // bounding radius of 0.05 the reach is 0.1275.
    const float margin = 4.0f * dt;
    for (s32 f = 0; f < m_freeBallCount; ++f) {
        Ball& ball = *m_freeBalls[f];
        ball.candidateBodies.clear();
        for (s32 k = 0; k < m_allBodies.size(); ++k) {
            RigidBodyBase* body = m_allBodies[k];
            if (!body->active || body->shape == nullptr)
                continue;
            const float reach = ball.radius + body->shape->boundingRadius + margin;
            if (body->worldPosition().subtract(ball.position).lengthSquared() < reach * reach)
                ball.candidateBodies.append(body);
        }
    }
    for (s32 a = 0; a < m_activeBallCount; ++a) {
        Ball& ball = *m_activeBalls[a];
        ball.sphereSensorCandidates.clear();
        ball.meshSensorCandidates.clear();
        for (s32 i = 0; i < m_sphereSensors.count(); ++i) {
            const float* s = m_sphereSensorSpheres.data() + 4 * i;
            const Point3_float c(s[0], s[1], s[2]);
            const float reach = ball.radius + s[3] + margin;
            if (c.subtract(ball.position).lengthSquared() < reach * reach) {
                SphereSensorCandidate r;
                r.centre = c;
                // The bound leaves out the margin, which serves only to choose candidates for the
                // frame.
                r.boundSq = (ball.radius + s[3]) * (ball.radius + s[3]);
                // Points into the sensor itself, so the sensor has to outlive the frame's
                // sub-steps.
                r.mask = &m_sphereSensors[i]->currentMask;
                ball.sphereSensorCandidates.append(r);
            }
        }
        for (s32 i = 0; i < m_meshSensors.count(); ++i) {
            Sensor* sensor = m_meshSensors[i];
            const float* s = m_meshSensorSpheres.data() + 4 * i;
            const Point3_float c(s[0], s[1], s[2]);
            const float reach = ball.radius + s[3] + margin;
            if (sensor->shape == nullptr || sensor->node == nullptr ||
                !(c.subtract(ball.position).lengthSquared() < reach * reach))
                continue;
            const Mesh& mesh = *static_cast<const Mesh*>(sensor->shape);
            const Qd::Matrix_float& m = sensor->node->getWorldMatrix();
            MeshSensorCandidate r;
            r.centre = c;
            r.boundSq = (ball.radius + s[3]) * (ball.radius + s[3]);
            r.mask = &sensor->currentMask;
            // The pose is copied once per frame, so the sensor stands still during the sub-steps.
            // Triangles and cells are only pointed to, and the mesh must not change meanwhile.
            for (int row = 0; row < 4; ++row)
                r.rows[row] = m.getRow(row);
            r.triangles = mesh.triangles.items();
            r.inverseCellSize = mesh.inverseCellSize;
            r.nx = mesh.nx;
            r.ny = mesh.ny;
            r.nz = mesh.nz;
            r.gridOrigin = mesh.gridOrigin;
            r.cells = mesh.cells.items();
            ball.meshSensorCandidates.append(r);
        }
    }
}

void World::integrateBalls(float h)
{
    for (Ball* ball : m_balls) {
        if (!ball->active) {
            ball->unresolved = 0;
            continue;
        }
        ball->previousPosition = ball->position;
        ball->previousOrientation = ball->orientation;
        ball->integrate(h, gravity);
        ball->placeCenterNode();
        const float w = squareRoot(ball->angularVelocity.lengthSquared());
        const float* ca = ball->angularDamping;
        // Damping is a polynomial in the speed, and the vector is scaled to keep its direction.
        // With w = 10, h = 0.001 and coefficients 0, 0.5, 0 the loss is 0.005 and the factor
        // 0.9995. A result below 1e-8 becomes zero, so damping cannot reverse the spin. Linear
        // speed is treated alike below.
        const float w2 = w - h * (ca[0] + ca[1] * w + ca[2] * w * w);
        if (w2 < 1e-8f)
            ball->angularVelocity = Point3_float();
        else
            ball->angularVelocity *= w2 / w;
        const float v = squareRoot(ball->velocity.lengthSquared());
        const float* cl = ball->linearDamping;
        const float v2 = v - h * (cl[0] + cl[1] * v + cl[2] * v * v);
        if (v2 < 1e-8f)
            ball->velocity = Point3_float();
        else
            ball->velocity *= v2 / v;
        for (EmitterSlot& e : ball->emitters) {
            // The slots are filled from the front; the first empty one ends the list.
            if (e.emitter == nullptr)
                break;
            if (e.threshold < v2) {
                e.emitter->setExternallyDriven(false);
                e.emitter->advance(h);
                e.emitter->setExternallyDriven(true);
            }
        }
        // Path and constraints come after the damping, so they act on the state that the contact
        // passes will see.
        if (ball->path != nullptr)
            ball->followPath(nudgeOffset, surfaceMaterials);
        for (s32 c = 0; c < ball->constraintCount; ++c)
            ball->constraints[c]->apply(*ball);
        ball->unresolved = 1;
        // Done for balls on a path too, which collectNearBodies does not visit; otherwise they
        // would keep the list from their time as free balls.
        ball->nearBodies.clear();
    }
}

void World::collectNearBodies()
{
    for (s32 f = 0; f < m_freeBallCount; ++f) {
        Ball& ball = *m_freeBalls[f];
        ball.nearBodies.clear();
        // Body positions are stored without the nudge, so the offset is taken off the ball once
        // instead of being added to each body. nearBound is compared with a squared distance.
        const Point3_float p = ball.position.subtract(nudgeOffset);
        for (RigidBodyBase* body : ball.candidateBodies)
            if (body->position.subtract(p).lengthSquared() < body->nearBound)
                ball.nearBodies.append(body);
    }
}

void World::applyForces(float h)
{
    for (s32 i = 0; i < m_balls.count(); ++i) {
        Ball& ball = *m_balls[i];
        if (!ball.active)
            continue;
        const u32 bit = 1u << (i & 31);
        for (PointMagnet* m : m_pointMagnets)
            if (m->ballMask & bit)
                m->apply(ball, h);
        ball.velocity += gravity.scale(h * ball.gravityScale);
        // The speed has changed, so the ball is marked again ahead of the factor 0 passes.
        ball.unresolved = 1;
    }
}

void PointMagnet::apply(Ball& ball, float h)
{
    if (absolute(strength) < 1e-14f || node == nullptr)
        return;
    const Point3_float d = node->getWorldMatrix().getRow(3).subtract(ball.position);
    const float r2 = d.lengthSquared();
    // No pull from a centre closer than 1e-9 m: the direction is undefined.
    if (r2 < 1e-18f)
        return;
    const float len = squareRoot(r2);
    // Inverse-square pull: d / len is the direction, strength / r2 the size. Strength 0.001 gives
    // 0.1 at a distance of 0.1. Within 1 mm the divisor stays at 1e-6, which caps the size at 1000
    // for that strength. A negative strength pushes.
    const Point3_float a = d.scale(strength / (len * (r2 > 1e-6f ? r2 : 1e-6f)));
    ball.position += a.scale(h * h * positionFactor);
    ball.velocity += a.scale(h);
}

// Runs before syncNodes. Processable bodies are not visited here; syncNodes calls them directly.
void World::finishFrame()
{
    for (RigidBody* b : m_rigidBodies)
        if (b->active && b->node != nullptr)
            b->followNode();
    for (Effector* b : m_effectors)
        if (b->active && b->node != nullptr)
            b->followNode();
    for (ResponsiveRigidBody* b : m_responsiveBodies)
        if (b->active)
            b->finishFrame();
}

void World::syncNodes()
{
    for (Ball* ball : m_balls)
        ball->syncNodes();
    for (ProcessableRigidBody* b : m_processableBodies)
        if (b->active && b->node != nullptr)
            b->syncNode();
    for (ResponsiveRigidBody* b : m_responsiveBodies) {
        // The flag is cleared only when the pose is really written, so a body without a node keeps
        // it raised.
        if (!b->active || !(b->flags & kBodyNodeDirty) || b->node == nullptr)
            continue;
        b->flags = u8(b->flags & ~kBodyNodeDirty);
        Qd::Matrix_float m;
        for (int i = 0; i < 3; ++i) {
            // Matrices here take row vectors: the body's axes fill rows 0 to 2, the position row
            // 3.
            m.m[i][0] = b->rotation[i].x;
            m.m[i][1] = b->rotation[i].y;
            m.m[i][2] = b->rotation[i].z;
            m.m[i][3] = 0.0f;
        }
        const Point3_float w = b->worldPosition();
        m.m[3][0] = w.x;
        m.m[3][1] = w.y;
        m.m[3][2] = w.z;
        m.m[3][3] = 1.0f;
        b->node->setWorldMatrix(m);
    }
    for (WireSensor* s : m_wireSensors) {
        if (s->node == nullptr)
            continue;
        // About 2.37 degrees per step, so step 10 tilts the wire by 0.413 radians about its x
        // axis. prepareFrame sets the step back to 0.
        const float a = float(s->deflectionStep) * 0.0413367f;
        const float c = Qd::qdCos(a), sn = Qd::qdSin(a);
        Qd::Matrix_float r;
        r.m[1][1] = c;
        r.m[1][2] = sn;
        r.m[2][1] = -sn;
        r.m[2][2] = c;
        Qd::Matrix_float local;
        // The tilt starts from restMatrix each time, not from the last pose, so it does not add up
        // over frames.
        local.multiply(r, s->restMatrix);
        s->node->setLocalMatrix(local);
    }
}

} // namespace Physics
