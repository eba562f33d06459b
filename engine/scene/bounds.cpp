/*
 * Grows and tests bounding volumes over points. The corner boxes start inverted, with the minimum
 * at the largest float and the maximum at its negative, so the first finite point sets both
 * corners without a special case. The centred box marks emptiness by a negative x half extent, and
 * grows by converting to corners, widening them and converting back. The sphere route passes over
 * the points twice: their bounds give the centre, then the largest squared distance gives the
 * radius.
 */
#include "engine/scene/bounds.h"

#include <cmath>

#include "engine/core/math.h"
#include "engine/scene/scene_geometry.h"

namespace Qd {

void qdBoxReset(Box3_float& box) { box = Box3_float{}; }

void qdBoxAddPoint(Box3_float& box, const Point3_float& p)
{
    // Not an else-if chain, because the first point has to lower the minimum and raise the maximum
    // in one call.
    if (p.x < box.min.x) box.min.x = p.x;
    if (p.y < box.min.y) box.min.y = p.y;
    if (p.z < box.min.z) box.min.z = p.z;
    if (p.x > box.max.x) box.max.x = p.x;
    if (p.y > box.max.y) box.max.y = p.y;
    if (p.z > box.max.z) box.max.z = p.z;
    box.empty = 0;
}

void qdBoxToSphere(const Box3_float& box, Sphere_float& out)
{
    // An empty box still holds the inverted extremes, whose difference overflows, so the flag is
    // tested before any arithmetic.
    if (box.empty) {
        out.radius = -1.0f;
        return;
    }
    // Corners (0,0,0) and (2,4,4) give centre (1,2,2), diagonal 6 and radius 3.
    out.centre = {(box.min.x + box.max.x) / 2.0f, (box.min.y + box.max.y) / 2.0f, (box.min.z + box.max.z) / 2.0f};
    out.radius = box.min.subtract(box.max).length() / 2.0f;
}

void qdBoundsReset(Bounds3_float& bounds) { bounds = Bounds3_float{}; }

void qdBoundsAddPoint(const Point3_float& p, Bounds3_float& bounds)
{
    if (p.x < bounds.min.x) bounds.min.x = p.x;
    if (p.y < bounds.min.y) bounds.min.y = p.y;
    if (p.z < bounds.min.z) bounds.min.z = p.z;
    if (p.x > bounds.max.x) bounds.max.x = p.x;
    if (p.y > bounds.max.y) bounds.max.y = p.y;
    if (p.z > bounds.max.z) bounds.max.z = p.z;
}

Sphere_float qdSphereFromBoundsCentre(const Bounds3_float& bounds)
{
    Sphere_float s;
    s.centre = {(bounds.min.x + bounds.max.x) / 2.0f, (bounds.min.y + bounds.max.y) / 2.0f,
                (bounds.min.z + bounds.max.z) / 2.0f};
    // -1 is below any squared distance, so even a point exactly on the centre, at distance 0,
    // replaces it and makes the sphere non-empty.
    s.radius = -1.0f;
    return s;
}

void qdSphereGrowSquared(const Point3_float& p, Sphere_float& sphere)
{
    // Squares sort in the same order as distances, which saves a square root per point.
    const float d2 = sphere.centre.subtract(p).lengthSquared();
    if (d2 > sphere.radius)
        sphere.radius = d2;
}

void qdSphereFinish(const Sphere_float& squared, Sphere_float& out)
{
    // Zero is a valid radius, that of a single point. On the empty path out's centre is left as it
    // was.
    if (squared.radius >= 0.0f) {
        out.centre = squared.centre;
        out.radius = qdSqrt(squared.radius);
    } else {
        out.radius = -1.0f;
    }
}

Sphere_float qdTwoPassBoundingSphere(const Point3_float* points, s32 count)
{
    Bounds3_float b;
    for (s32 i = 0; i < count; ++i)
        qdBoundsAddPoint(points[i], b);
    // The centre must be final before distances are measured, hence the second loop. Points
    // (0,0,0) and (4,0,0) give centre (2,0,0), squared radius 4 and radius 2. With a count of 0
    // the -1 passes through to the result.
    Sphere_float s = qdSphereFromBoundsCentre(b);
    for (s32 i = 0; i < count; ++i)
        qdSphereGrowSquared(points[i], s);
    Sphere_float out;
    qdSphereFinish(s, out);
    return out;
}

// Only x is written, so y and z may hold old extents and emptiness must be judged by x alone.
void qdCentredBoxClear(CentredBox3_float& box) { box.halfExtent.x = -1.0f; }
bool qdCentredBoxIsEmpty(const CentredBox3_float& box) { return box.halfExtent.x < 0.0f; }

void qdCentredBoxFromCorners(const Point3_float& a, const Point3_float& b, CentredBox3_float& out)
{
    out.centre = {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.z + b.z) / 2.0f};
    // The upper corner has to come first: x corners 4 and 0 give half extent 2, but swapped they
    // give -2, which reads as empty.
    out.halfExtent = {(a.x - b.x) / 2.0f, (a.y - b.y) / 2.0f, (a.z - b.z) / 2.0f};
}

Point3_float qdCentredBoxMin(const CentredBox3_float& box) { return box.centre.subtract(box.halfExtent); }
Point3_float qdCentredBoxMax(const CentredBox3_float& box) { return box.centre.add(box.halfExtent); }

void qdCentredBoxAddPoint(CentredBox3_float& box, float x, float y, float z)
{
    // An empty box has no usable corners, so the first point becomes a box of zero size, which
    // counts as non-empty.
    if (qdCentredBoxIsEmpty(box)) {
        box.centre = {x, y, z};
        box.halfExtent = {0.0f, 0.0f, 0.0f};
        return;
    }
    // On one axis, centre 1 and half extent 1 give corners 0 and 2; adding 4 widens them to 0 and
    // 4, so centre and half extent both become 2.
    Point3_float lo = qdCentredBoxMin(box), hi = qdCentredBoxMax(box);
    const Point3_float p{x, y, z};
    p.minInto(lo);
    p.maxInto(hi);
    qdCentredBoxFromCorners(hi, lo, box);
}

void qdCentredBoxUnion(CentredBox3_float& box, const CentredBox3_float& other)
{
    if (qdCentredBoxIsEmpty(other))
        return;
    if (qdCentredBoxIsEmpty(box)) {
        box = other;
        return;
    }
    Point3_float lo = qdCentredBoxMin(box), hi = qdCentredBoxMax(box);
    qdCentredBoxMin(other).minInto(lo);
    qdCentredBoxMax(other).maxInto(hi);
    qdCentredBoxFromCorners(hi, lo, box);
}

bool qdCentredBoxContains(const CentredBox3_float& box, const Point3_float& p)
{
    if (qdCentredBoxIsEmpty(box))
        return false;
    return std::fabs(p.x - box.centre.x) <= box.halfExtent.x && std::fabs(p.y - box.centre.y) <= box.halfExtent.y &&
           std::fabs(p.z - box.centre.z) <= box.halfExtent.z;
}

bool qdCentredBoxOverlaps(const CentredBox3_float& a, const CentredBox3_float& b)
{
    if (qdCentredBoxIsEmpty(a) || qdCentredBoxIsEmpty(b))
        return false;
    // Touching boxes overlap: centres 3 apart with half extents 1 and 2 pass as 3 <= 3.
    return std::fabs(a.centre.x - b.centre.x) <= a.halfExtent.x + b.halfExtent.x &&
           std::fabs(a.centre.y - b.centre.y) <= a.halfExtent.y + b.halfExtent.y &&
           std::fabs(a.centre.z - b.centre.z) <= a.halfExtent.z + b.halfExtent.z;
}

namespace {

float comp(const Point3_float& p, int i) { return i == 0 ? p.x : (i == 1 ? p.y : p.z); }

// The box's projected radius on an axis.
float boxRadius(const Point3_float& h, const Point3_float& axis)
{
    // Absolute values pick the corner furthest along the axis. The axis need not be of unit
    // length, since the projections compared with this radius scale by the same factor.
    return h.x * std::fabs(axis.x) + h.y * std::fabs(axis.y) + h.z * std::fabs(axis.z);
}

} // namespace

bool qdCentredBoxOverlapsSegment(const CentredBox3_float& box, const Point3_float& s, const Point3_float& d)
{
    if (qdCentredBoxIsEmpty(box))
        return false;
    // Taken as a midpoint and a half vector, the segment is symmetric about mid, so one absolute
    // comparison per axis covers both ends.
    const Point3_float half = d.scale(0.5f);
    const Point3_float mid = s.add(half).subtract(box.centre);
    const Point3_float& h = box.halfExtent;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(comp(mid, i)) > comp(h, i) + std::fabs(comp(half, i)))
            return false;
    }
    const Point3_float axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Point3_float& e : axes) {
        // The axis is perpendicular to the segment, which therefore projects to a single value and
        // adds no radius of its own. A segment parallel to e gives a zero axis, and 0 > 0 never
        // separates.
        const Point3_float axis = qdVectorCross(half, e);
        if (std::fabs(qdDot3(mid, axis)) > boxRadius(h, axis))
            return false;
    }
    return true;
}

bool qdCentredBoxOverlapsTriangle(const CentredBox3_float& box, const Point3_float& v0, const Point3_float& v1,
                                  const Point3_float& v2)
{
    if (qdCentredBoxIsEmpty(box))
        return false;
    // Relative to the box centre, the box projects to the range -r to r on any axis.
    const Point3_float p[3] = {v0.subtract(box.centre), v1.subtract(box.centre), v2.subtract(box.centre)};
    const Point3_float& h = box.halfExtent;
    auto separated = [&](const Point3_float& axis) {
        float lo = qdDot3(p[0], axis), hi = lo;
        for (int k = 1; k < 3; ++k) {
            const float v = qdDot3(p[k], axis);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        const float r = boxRadius(h, axis);
        return lo > r || hi < -r;
    };
    const Point3_float axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Point3_float& e : axes) {
        if (separated(e))
            return false;
    }
    const Point3_float edges[3] = {p[1].subtract(p[0]), p[2].subtract(p[1]), p[0].subtract(p[2])};
    // The triangle's normal, which separates a box lying wholly on one side of its plane.
    if (separated(qdVectorCross(edges[0], edges[1])))
        return false;
    // Nine edge and box axis pairs complete the 13 candidate axes. A zero cross product projects
    // everything to 0 and so cannot report a gap.
    for (const Point3_float& edge : edges) {
        for (const Point3_float& e : axes) {
            if (separated(qdVectorCross(edge, e)))
                return false;
        }
    }
    return true;
}

} // namespace Qd
