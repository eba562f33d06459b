/*
 * Builds and tests bounding spheres and boxes. The near-minimal sphere grows point by point:
 * whenever a point falls outside, sphereWithBoundary rebuilds the sphere with that point on its
 * surface, using spheres through two, three or four points. Nearly flat or repeated points have no
 * usable circumsphere, so those solvers detect a bad result and fall back to fewer points, and
 * holdAll finally makes up for rounding. Cheaper variants start from the bounding box, and the
 * transform functions scale the radius by the longest axis of the matrix. Tolerances are fractions
 * of the radius, except for the first point of a SphereBuilder.
 */
#include "engine/core/geometry.h"

#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "engine/core/matrix3x4.h"
#include "engine/core/matrix3x4_rows.h"
#include "engine/core/vector_double.h"

#include <cmath>

namespace Qd {

namespace {

// Compares squares to avoid a root; a point exactly on the surface counts as inside.
bool outside(const BoundingSphere& s, const Point3_float& p)
{
    return s.radius * s.radius < p.subtract(s.centre).lengthSquared();
}

bool finite(const BoundingSphere& s)
{
    return std::isfinite(s.centre.x) && std::isfinite(s.centre.y) && std::isfinite(s.centre.z) &&
           std::isfinite(s.radius);
}

// Grows s just enough to take p in, touching its old far side.
void growToHold(BoundingSphere& s, const Point3_float& p)
{
    const Point3_float d = p.subtract(s.centre);
    const float g = qdSqrt(d.lengthSquared());
    // Written as a negation so that a NaN distance also returns. Past this test g is above the
    // radius, so for a radius of zero or more the division by g is sound.
    if (!(g > s.radius))
        return;
    // With radius 1 and p at distance 3, l is 1: the centre moves 1 toward p and the radius
    // becomes 2, which spans from the old far side to p.
    const float l = (g - s.radius) / 2.0f;
    s.centre += d.scale(l / g);
    s.radius += l;
}

// Makes s hold every point: points the passes missed grow it, then the
// radius is raised to the farthest point as the containment test measures
// it, so rounding leaves no point outside.
void holdAll(BoundingSphere& s, const Point3_float* points, int count)
{
    // Growing keeps the old sphere inside the new one, so points already held stay held up to
    // rounding.
    for (int i = 0; i < count; ++i)
        if (outside(s, points[i]))
            growToHold(s, points[i]);
    float far2 = 0.0f;
    for (int i = 0; i < count; ++i)
        far2 = std::fmax(far2, points[i].subtract(s.centre).lengthSquared());
    if (s.radius * s.radius < far2) {
        s.radius = qdSqrt(far2);
        // The rounded root can square to slightly less than far2; stepping to the next float ends
        // with the farthest point inside.
        while (s.radius * s.radius < far2)
            s.radius = std::nextafter(s.radius, 3.4028235e38f);
    }
}

// The sphere of the two points farthest apart, grown to hold the third: the
// fallback when three points have no circumcircle (collinear or repeated).
BoundingSphere sphereOfLongestEdge(const Point3_float& a, const Point3_float& b, const Point3_float& c, float t)
{
    // Squared lengths are enough to rank the edges, and ties go to the earlier edge.
    const float ab = a.subtract(b).lengthSquared(), ac = a.subtract(c).lengthSquared(),
                bc = b.subtract(c).lengthSquared();
    BoundingSphere s;
    const Point3_float* other;
    if (ab >= ac && ab >= bc) {
        s = qdSphereOfTwo(a, b, t);
        other = &c;
    } else if (ac >= bc) {
        s = qdSphereOfTwo(a, c, t);
        other = &b;
    } else {
        s = qdSphereOfTwo(b, c, t);
        other = &a;
    }
    // The third point can still lie outside the sphere on the longest edge, as in an equilateral
    // triangle.
    growToHold(s, *other);
    return s;
}

// Sphere on the midpoint of edge (e0, e1) when it holds `other` (within the
// tolerance); false otherwise.
bool edgeSphere(const Point3_float& e0, const Point3_float& e1, const Point3_float& other, float h,
                BoundingSphere& out)
{
    const Point3_float mid = e0.add(e1).scale(0.5f);
    const float edge2 = e0.subtract(e1).lengthSquared();
    // Holds when the angle at other is right or obtuse, where the longest edge alone sets the
    // smallest sphere. Both sides are squared: h * edge / 2 is the enlarged radius.
    if (other.subtract(mid).lengthSquared() > h * h * edge2 / 4.0f)
        return false;
    out.centre = mid;
    out.radius = h * qdSqrt(edge2) / 2.0f;
    return true;
}

// Nested passes with points[i] on the boundary, over points[0 .. i-1].
BoundingSphere sphereWithBoundary(const Point3_float* p, int i, float t)
{
    // Needs i >= 2, since p[0] and p[1] are read at once; both callers pass at least 3.
    BoundingSphere s = qdTriangleBoundingSphere(p[i], p[0], p[1], t);
    for (int j = 2; j < i; ++j) {
        if (!outside(s, p[j]))
            continue;
        // p[j] must now lie on the surface too, so the sphere restarts from it and the points
        // before j are checked again. The inner loops repeat this with a third and a fourth
        // surface point.
        s = qdTriangleBoundingSphere(p[i], p[j], p[0], t);
        for (int k = 1; k < j; ++k) {
            if (!outside(s, p[k]))
                continue;
            s = qdTriangleBoundingSphere(p[i], p[j], p[k], t);
            for (int l = 0; l < k; ++l)
                if (outside(s, p[l]))
                    s = qdSphereOfFour(p[i], p[j], p[k], p[l], t);
        }
    }
    return s;
}

void boxOf(const Point3_float* points, int count, BoundingBox& box)
{
    box.setEmpty();
    for (int i = 0; i < count; ++i)
        box.add(points[i]);
}

} // namespace

// The segment runs from p to p + v. After the end points are ruled out, only a crossing between
// them is left to find, and the root of the quadratic is never needed.
bool BoundingSphere::intersectsSegment(const Point3_float& p, const Point3_float& v) const
{
    const float r2 = radius * radius;
    const Point3_float d = p.subtract(centre);
    if (d.lengthSquared() < r2 || d.add(v).lengthSquared() < r2)
        return true;
    // A positive k means the segment starts out moving away from the centre, so it gets no closer
    // than p.
    const float k = d.dot(v);
    if (k > 0.0f)
        return false;
    const float vv = v.lengthSquared();
    // The closest approach is at -k / vv, and vv + k >= 0 puts it before the far end; the second
    // test asks whether the line reaches the sphere. With radius 1 at the origin, p = (-2, 0, 0)
    // and v = (4, 0, 0), k is -8 and vv is 16, giving 8 and 64 - 48 = 16: a hit.
    return vv + k >= 0.0f && k * k - vv * (d.lengthSquared() - r2) >= 0.0f;
}

// Grows the box and the sphere together, one point at a time without storing any. The sphere
// depends on the order of the points and is usually larger than the minimal one, which is why
// tighterSphere compares it with the box.
void BoundingVolume::addPoint(const Point3_float& p)
{
    box.add(p);
    if (sphere.isEmpty()) {
        sphere.centre = p;
        sphere.radius = 0.0f;
        return;
    }
    const Point3_float d = p.subtract(sphere.centre);
    const float dist2 = d.lengthSquared();
    if (sphere.radius * sphere.radius > dist2)
        return;
    const float g = qdSqrt(dist2);
    // Keeps the division by g away from zero, for instance when the first point is added again.
    if (g > 1e-10f) {
        const float l = (g - sphere.radius) / 2.0f;
        sphere.centre += d.scale(l / g);
        sphere.radius += l;
    } else {
        sphere.radius = g;
    }
}

void BoundingVolume::tighterSphere(BoundingSphere& out) const
{
    if (sphere.isEmpty()) {
        out.setEmpty();
        return;
    }
    // Half the diagonal is the radius of the sphere around the box. Both candidates hold the
    // points, so the smaller one is taken.
    const float boxRadius = box.max.subtract(box.min).length() / 2.0f;
    if (boxRadius < sphere.radius) {
        out.centre = box.min.add(box.max).scale(0.5f);
        out.radius = boxRadius;
    } else {
        out = sphere;
    }
}

// Keeps every point, because a point outside the current sphere forces a pass over all earlier
// ones. From the fourth point on, a point already inside costs only the containment test.
void SphereBuilder::add(const Point3_float& p, float tolerance)
{
    points_.append(p);
    const Point3_float* pts = points_.items();
    const int n = points_.count();
    if (n == 1) {
        sphere_.centre = p;
        // One point has no extent to scale, so here the tolerance is the radius itself.
        sphere_.radius = tolerance;
    } else if (n == 2) {
        sphere_ = qdSphereOfTwo(pts[0], pts[1], tolerance);
        holdAll(sphere_, pts, n);
    } else if (n == 3) {
        sphere_ = qdTriangleBoundingSphere(pts[0], pts[1], pts[2], tolerance);
        holdAll(sphere_, pts, n);
    } else if (outside(sphere_, p)) {
        // The index n - 1 is the new point, which goes on the surface; the points before it are
        // checked against the result.
        sphere_ = sphereWithBoundary(pts, n - 1, tolerance);
        holdAll(sphere_, pts, n);
    }
}

BoundingSphere qdSphereOfTwo(const Point3_float& a, const Point3_float& b, float tolerance)
{
    BoundingSphere s;
    s.centre = a.add(b).scale(0.5f);
    // Points 2 apart with tolerance 0.01 give radius 1.01; equal points give 0.
    s.radius = a.subtract(b).length() / 2.0f * (1.0f + tolerance);
    return s;
}

BoundingSphere qdTriangleBoundingSphere(const Point3_float& a, const Point3_float& b, const Point3_float& c,
                                        float tolerance)
{
    const float h = 1.0f + tolerance;
    BoundingSphere s;
    // A right or obtuse triangle ends here, and only an acute one needs its circumcentre.
    if (edgeSphere(a, c, b, h, s) || edgeSphere(a, b, c, h, s) || edgeSphere(b, c, a, h, s))
        return s;
    // Circumcentre in the triangle's plane, relative to a.
    const Point3_double u = qdDoubleSub(qdDoubleOf(b), qdDoubleOf(a));
    // Doubles, because the products below reach high powers of the edge lengths and nearly cancel
    // for thin triangles.
    const Point3_double v = qdDoubleSub(qdDoubleOf(c), qdDoubleOf(a));
    const Point3_double w = qdDoubleCross(u, v);
    const double uu = qdDoubleDot(u, u), vv = qdDoubleDot(v, v);
    // With u = (2, 0, 0) and v = (1, 2, 0), w is (0, 0, 4) and the product is (32, 24, 0); divided
    // by 2 * 16 this puts the centre at (1, 0.75, 0) from a.
    const Point3_double num = qdDoubleCross({uu * v.x - vv * u.x, uu * v.y - vv * u.y, uu * v.z - vv * u.z}, w);
    // Collinear points make w zero. The division is left unguarded because the finite test below
    // catches the result.
    const double inv = 1.0 / (2.0 * qdDoubleDot(w, w));
    const Point3_float offset(static_cast<float>(num.x * inv), static_cast<float>(num.y * inv),
                              static_cast<float>(num.z * inv));
    s.centre = a.add(offset);
    s.radius = h * offset.length();
    // The circumcentre is only reached for an acute triangle, whose
    // circumradius is below its longest edge. A larger or non-finite one
    // means the points are (nearly) collinear or repeated: the sphere of
    // the longest edge holds them.
    const float longest2 = std::fmax(uu, std::fmax(vv, b.subtract(c).lengthSquared()));
    if (!finite(s) || s.radius * s.radius > h * h * longest2)
        return sphereOfLongestEdge(a, b, c, tolerance);
    return s;
}

BoundingSphere qdSphereOfFour(const Point3_float& p0, const Point3_float& p1, const Point3_float& p2,
                              const Point3_float& p3, float tolerance)
{
    // Tries the sphere of each three points in turn and returns the first that holds the fourth;
    // the circumsphere is needed only when all four fail.
    BoundingSphere s = qdTriangleBoundingSphere(p1, p3, p2, tolerance);
    if (s.contains(p0))
        return s;
    s = qdTriangleBoundingSphere(p0, p3, p2, tolerance);
    if (s.contains(p1))
        return s;
    s = qdTriangleBoundingSphere(p0, p3, p1, tolerance);
    if (s.contains(p2))
        return s;
    s = qdTriangleBoundingSphere(p0, p2, p1, tolerance);
    if (s.contains(p3))
        return s;

    // Circumcentre x relative to p3: 2 (pi - p3) . x = |pi - p3|^2, by Cramer.
    const Point3_double o = qdDoubleOf(p3);
    const Point3_double a = qdDoubleSub(qdDoubleOf(p0), o), b = qdDoubleSub(qdDoubleOf(p1), o),
                        c = qdDoubleSub(qdDoubleOf(p2), o);
    const Point3_double rhs{qdDoubleDot(a, a) / 2.0, qdDoubleDot(b, b) / 2.0, qdDoubleDot(c, c) / 2.0};
    // Six times the signed volume of the tetrahedron, so it nears zero as the points become
    // coplanar.
    const double det = qdDoubleDot(a, qdDoubleCross(b, c));
    // x = (ra (b x c) + rb (c x a) + rc (a x b)) / det
    const Point3_double bc = qdDoubleCross(b, c), ca = qdDoubleCross(c, a), ab = qdDoubleCross(a, b);
    const double inv = 1.0 / det;
    const Point3_float offset(static_cast<float>((rhs.x * bc.x + rhs.y * ca.x + rhs.z * ab.x) * inv),
                              static_cast<float>((rhs.x * bc.y + rhs.y * ca.y + rhs.z * ab.y) * inv),
                              static_cast<float>((rhs.x * bc.z + rhs.y * ca.z + rhs.z * ab.z) * inv));
    s.centre = p3.add(offset);
    // Any of the four points would do for the radius, since the centre is equally far from them
    // all.
    s.radius = (1.0f + tolerance) * p0.subtract(s.centre).length();
    // A needed circumsphere has its centre inside the tetrahedron, so its
    // radius is below the longest edge. A larger or non-finite one means the
    // four points are (nearly) coplanar: the smallest sphere of three of
    // them, grown to hold the fourth, is taken instead.
    const Point3_float pts[4] = {p0, p1, p2, p3};
    float longest2 = 0.0f;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            longest2 = std::fmax(longest2, pts[i].subtract(pts[j]).lengthSquared());
    const float h = 1.0f + tolerance;
    if (finite(s) && s.radius * s.radius <= h * h * longest2)
        return s;
    BoundingSphere best;
    // Each round leaves one point out, and the smallest finite candidate wins. If none is finite,
    // the default sphere is returned.
    for (int skip = 0; skip < 4; ++skip) {
        const Point3_float* q[3];
        int n = 0;
        for (int i = 0; i < 4; ++i)
            if (i != skip)
                q[n++] = &pts[i];
        BoundingSphere c = qdTriangleBoundingSphere(*q[0], *q[1], *q[2], tolerance);
        growToHold(c, pts[skip]);
        if (finite(c) && (best.isEmpty() || c.radius < best.radius))
            best = c;
    }
    return best;
}

// Runs over the points in the order given; the order affects the work and rounding. With no points
// the default sphere is returned.
BoundingSphere qdMinimalSphere(const Point3_float* points, int count, float tolerance)
{
    BoundingSphere s;
    if (count <= 0)
        return s;
    // For a single point both arguments are the same point, which gives radius 0 there.
    if (count < 3) {
        s = qdSphereOfTwo(points[0], points[count - 1], tolerance);
        holdAll(s, points, count);
        return s;
    }
    s = qdTriangleBoundingSphere(points[0], points[1], points[2], tolerance);
    for (int i = 3; i < count; ++i)
        if (outside(s, points[i]))
            s = sphereWithBoundary(points, i, tolerance);
    // The passes without shuffling can leave a point just outside.
    holdAll(s, points, count);
    return s;
}

// Takes the sphere around the points' box: one pass, but the radius reaches the box corners even
// where no point lies.
BoundingSphere qdSphereOfPointsFromBox(const Point3_float* points, int count)
{
    BoundingSphere s;
    if (count <= 0)
        return s;
    BoundingBox box;
    boxOf(points, count, box);
    s.centre = box.min.add(box.max).scale(0.5f);
    s.radius = box.max.subtract(box.min).length() / 2.0f;
    return s;
}

BoundingSphere qdSphereOfPointsAroundBoxCentre(const Point3_float* points, int count)
{
    BoundingSphere s;
    // No points give a sphere of radius 0 here, not the default one.
    s.radius = 0.0f;
    if (count <= 0)
        return s;
    BoundingBox box;
    boxOf(points, count, box);
    s.centre = box.min.add(box.max).scale(0.5f);
    float best = 0.0f;
    // The second pass measures the points themselves. For the six points one unit along each axis
    // the radius is 1, where half the box diagonal would be about 1.73.
    for (int i = 0; i < count; ++i) {
        const float d = points[i].subtract(s.centre).lengthSquared();
        if (d > best)
            best = d;
    }
    s.radius = qdSqrt(best);
    return s;
}

void qdTransformSphere(const Matrix_float& m, const BoundingSphere& sphere, BoundingSphere& out)
{
    out.centre = m.transformPoint(sphere.centre);
    // Under uneven scaling a sphere becomes an ellipsoid; the longest axis keeps it covered as
    // long as the axes stay perpendicular. Scales 1, 2 and 3 triple the radius.
    out.radius = sphere.radius * qdMaxAxisScale(m);
}

void transformSphere(const Matrix3x4_float& m, const BoundingSphere& sphere, BoundingSphere& out)
{
    out.centre = m.transformPoint(sphere.centre);
    out.radius = sphere.radius * qdMaxAxisScale3x4(m);
}

void transformSphere(const Matrix3x4Rows_float& m, const BoundingSphere& sphere, BoundingSphere& out)
{
    out.centre = transformPoint3x4Rows(sphere.centre, m);
    out.radius = sphere.radius * qdMaxAxisScale3x4Rows(m);
}

float qdMaxAxisScale3x4(const Matrix3x4_float& m)
{
    float best = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Each axis is a row of three in this layout. Squares are compared so that one root at the
        // end is enough.
        const float l = Point3_float(m.m[i][0], m.m[i][1], m.m[i][2]).lengthSquared();
        if (l > best)
            best = l;
    }
    return qdSqrt(best);
}

float qdMaxAxisScale3x4Rows(const Matrix3x4Rows_float& m)
{
    float best = 0.0f;
    for (int j = 0; j < 3; ++j) {
        // Here the axes are the columns, matching transformPoint3x4Rows, where column j multiplies
        // coordinate j.
        const float l = Point3_float(m.m[0][j], m.m[1][j], m.m[2][j]).lengthSquared();
        if (l > best)
            best = l;
    }
    return qdSqrt(best);
}

Point3_float transformPoint3x4Rows(const Point3_float& p, const Matrix3x4Rows_float& m)
{
    // The fourth column is the translation, added unscaled as for a point with w = 1.
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

} // namespace Qd
