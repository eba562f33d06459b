/*
 * Keeps a body's pose and velocities in step with its scene node and caches the collision data of
 * its shape. For a tracked node, computeKinematicVelocity turns the difference between the node's
 * pose and the stored one into velocities and flags; stepKinematic then advances the stored pose
 * by them, so substeps adding up to dt bring it to the node. The comparison must come before
 * followNode, which removes the difference. In the other direction, syncNode writes the stored
 * pose to the node when the dirty flag is set.
 */
#include "physics/body.h"

#include "engine/core/matrix3.h"
#include "physics/physics_snapshot.h"
#include "physics/services.h"
#include "physics/shape.h"

#include <cmath>

namespace Physics {

namespace {

void rowsOf(const Qd::Matrix_float& m, Point3_float rows[3], Point3_float& translation)
{
    for (int i = 0; i < 3; ++i)
        rows[i] = m.getRow(i);
    translation = m.getRow(3);
}

bool sameRotation(const Point3_float a[3], const Point3_float b[3])
{
    // Bit-for-bit comparison of the nine entries.
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

Qd::Matrix3_float matrix3(const Point3_float r[3])
{
    Qd::Matrix3_float m;
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] = r[i].x;
        m.m[i][1] = r[i].y;
        m.m[i][2] = r[i].z;
    }
    return m;
}

} // namespace

// Room for the contacts of a few balls in one frame, so that recording them
// does not allocate while the game runs.
RigidBodyBase::RigidBodyBase() { contacts.setCapacity(8); }
RigidBodyBase::~RigidBodyBase() = default;

bool RigidBodyBase::readState(World& world, Qd::InputStream& in)
{
    StateReader r(in);
    return readBodyRecord(world, *this, r);
}

void RigidBodyBase::writeState(World& world, Qd::OutputStream& out) const
{
    StateWriter w(out);
    writeBodyRecord(world, *this, w);
}

// Old data is cleared first, so a null shape leaves an empty grid and zero bounds. The cached
// pointers lead into the mesh's own arrays: call this again if those arrays move.
void RigidBodyBase::setShape(Collidable* s)
{
    shape = s;
    triangles = nullptr;
    bounds = nullptr;
    hulls = nullptr;
    hullSlack = 0.0f;
    cells = nullptr;
    nx = ny = nz = 0;
    inverseCellSize = 0.0f;
    gridOrigin = Point3_float();
    nearBound = contactBound = 0.0f;
    if (s == nullptr)
        return;
    nearBound = s->nearBound;
    contactBound = s->contactBound;
    if (s->isSphere())
        return; // an empty grid: never a contact
    const Mesh* mesh = static_cast<const Mesh*>(s);
    triangles = mesh->triangles.items();
    bounds = mesh->bounds.items();
    hulls = mesh->hulls.items();
    cells = mesh->cells.items();
    inverseCellSize = mesh->inverseCellSize;
    nx = mesh->nx;
    ny = mesh->ny;
    nz = mesh->nz;
    gridOrigin = mesh->gridOrigin;
    const Point3_float& o = mesh->gridOrigin;
    const Point3_float& f = mesh->gridFarCorner;
    // The slack grows with the largest absolute grid coordinate, as float rounding does: a reach
    // of 2 gives 1e-5 * 5 = 5e-5.
    float reach = 0.0f;
    for (float c : {o.x, o.y, o.z, f.x, f.y, f.z})
        reach = std::fmax(reach, absolute(c));
    hullSlack = 1e-5f * (1.0f + 2.0f * reach);
}

// Starts from the node's pose with zero velocities, so no speed carries over from an earlier
// attachment. The node must not be null.
void RigidBodyBase::attachToNode(SceneNode* n, Collidable* s)
{
    rowsOf(n->getWorldMatrix(), rotation, position);
    flags |= kBodyNodeDirty;
    setShape(s);
    linearVelocity = Point3_float();
    angularVelocity = Point3_float();
    node = n;
}

void RigidBodyBase::followNode()
{
    Point3_float t;
    rowsOf(node->getWorldMatrix(), rotation, t);
    position = t.subtract(nudgeOffset);
}

void RigidBodyBase::followNodePosition() { position = node->getWorldMatrix().getRow(3).subtract(nudgeOffset); }

// The turning part is spin cross arm: angularVelocity (0, 2, 0) and an arm of (1, 0, 0) add (0, 0,
// -2).
Point3_float RigidBodyBase::velocityAt(const Point3_float& w) const
{
    const Point3_float arm = w.subtract(worldPosition());
    return nudgeVelocity.add(linearVelocity).add(cross(angularVelocity, arm));
}

// The stored pose is compared, not changed. dt must be non-zero, and a body that tracks no node
// keeps its velocities and flags.
void RigidBodyBase::computeKinematicVelocity(float dt)
{
    if (!tracksNode || node == nullptr)
        return;
    Point3_float r[3], t;
    rowsOf(node->getWorldMatrix(), r, t);
    const Point3_float p = t.subtract(nudgeOffset);
    const bool moved = !(p == position);
    if (sameRotation(r, rotation)) {
        angularVelocity = Point3_float();
        if (!moved) {
            flags = u8(flags & ~(kBodyMoving | kBodyRotating));
            linearVelocity = Point3_float();
        } else {
            linearVelocity = p.subtract(position).scale(1.0f / dt);
            flags = u8((flags | kBodyMoving) & ~kBodyRotating);
        }
        return;
    }
    // The turn from the old orientation to the new one, in world axes:
    // new = old x D (row vectors), D = old^T x new.
    const Qd::Matrix3_float o = matrix3(rotation), n = matrix3(r);
    Qd::Matrix3_float d;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            d.m[i][j] = o.m[0][i] * n.m[0][j] + o.m[1][i] * n.m[1][j] + o.m[2][i] * n.m[2][j];
    Quaternion_float q = Quaternion_float::fromMatrix3(d);
    // q and -q are the same turn; a non-negative w picks the one of at most 180 degrees, so 270
    // degrees within one dt reads as 90 the other way.
    if (q.w < 0.0f)
        q = Quaternion_float(-q.x, -q.y, -q.z, -q.w);
    const Point3_float axis(q.x, q.y, q.z);
    // Near w = 1 the vector part is too short for a dependable axis, so the rate comes straight
    // from it with a small correction. At w = 0.99 its length is 0.1411 and the turn comes out as
    // 0.2836 against an exact 0.2831 radians.
    if (q.w > 0.99f) {
        angularVelocity = axis.scale(2.0f).scale(1.0f / (dt * (1.0f + q.w) * 0.5f));
    } else {
        angularVelocity = axis.safeNormalized().scale(quaternionAngle(q.w) / dt);
    }
    if (!moved) {
        linearVelocity = Point3_float();
        flags = u8((flags | kBodyRotating) & ~kBodyMoving);
    } else {
        linearVelocity = p.subtract(position).scale(1.0f / dt);
        flags = u8(flags | kBodyMoving | kBodyRotating);
    }
}

void RigidBody::stepKinematic(float h)
{
    if (!(flags & (kBodyMoving | kBodyRotating)))
        return;
    if (flags & kBodyRotating) {
        // Applying the spin through a quaternion turns the three rows together, where adding
        // increments to each row would skew them.
        Quaternion_float q = Quaternion_float::fromMatrix3(matrix3(rotation));
        q = integrateOrientation(q, angularVelocity, h);
        Qd::Matrix3_float m;
        q.toMatrix3(m);
        for (int i = 0; i < 3; ++i)
            rotation[i] = Point3_float(m.m[i][0], m.m[i][1], m.m[i][2]);
    }
    position += linearVelocity.scale(h);
}

// Clearing the flag limits this to one write per change. The node is used unchecked, so the flag
// may be set only with a node attached.
void ProcessableRigidBody::syncNode()
{
    if (!(flags & kBodyNodeDirty))
        return;
    flags = u8(flags & ~kBodyNodeDirty);
    Qd::Matrix_float m;
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] = rotation[i].x;
        m.m[i][1] = rotation[i].y;
        m.m[i][2] = rotation[i].z;
        m.m[i][3] = 0.0f;
    }
    const Point3_float w = worldPosition();
    m.m[3][0] = w.x;
    m.m[3][1] = w.y;
    m.m[3][2] = w.z;
    m.m[3][3] = 1.0f;
    node->setWorldMatrix(m);
}

// Position-only counterpart of computeKinematicVelocity: a turn of the node is ignored, and
// angularVelocity and kBodyRotating stay as they were.
void ResponsiveRigidBody::trackNodePosition(float dt)
{
    if (!tracksNode || node == nullptr)
        return;
    const Point3_float p = node->getWorldMatrix().getRow(3).subtract(nudgeOffset);
    if (p == position) {
        flags = u8(flags & ~kBodyMoving);
        linearVelocity = Point3_float();
    } else {
        flags = u8(flags | kBodyMoving);
        linearVelocity = p.subtract(position).scale(1.0f / dt);
    }
}

} // namespace Physics
