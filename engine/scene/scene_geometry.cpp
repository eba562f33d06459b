/*
 * Intersects segments, given as a start s and a full-length vector d, with triangles, quads and
 * spheres. Hits come back as a fraction of d from 0 to 1, so the hit point is s + d * t, and
 * misses return kNoHit. The quad test is built from two triangle tests.
 */
#include "engine/scene/scene_geometry.h"

#include <cmath>

namespace Qd {

float qdDot3(const Point3_float& a, const Point3_float& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float qdSegmentTriangle(const Point3_float& v0, const Point3_float& v1, const Point3_float& v2, const Point3_float& s,
                        const Point3_float& d, float threshold)
{
    const Point3_float e1 = v2.subtract(v1);
    const Point3_float e2 = v0.subtract(v1);
    const Point3_float p = qdVectorCross(d, e2);
    const float det = qdDot3(e1, p);
    // The negated comparison rejects a NaN determinant along with a segment nearly parallel to the
    // triangle.
    if (!(std::fabs(det) > threshold))
        return kNoHit;
    const Point3_float t0 = s.subtract(v1);
    const float u = qdDot3(t0, p);
    const Point3_float q = qdVectorCross(t0, e1);
    const float v = qdDot3(d, q);
    const float t = qdDot3(e2, q);
    // u, v and t are still scaled by det, so their limits are 0 and det, and the comparisons flip
    // when det is negative. With det 2, u 0.5, v 0.5 and t 1, the hit is at 0.5.
    if (det > 0.0f) {
        if (u < 0.0f || u > det || v < 0.0f || u + v > det || t < 0.0f || t > det)
            return kNoHit;
    } else {
        if (u > 0.0f || u < det || v > 0.0f || u + v < det || t > 0.0f || t < det)
            return kNoHit;
    }
    return t / det;
}

float qdSegmentTriangle(const Point3_float& v0, const Point3_float& v1, const Point3_float& v2, const Point3_float& s,
                        const Point3_float& d)
{
    return qdSegmentTriangle(v0, v1, v2, s, d, 0.000001f);
}

float qdSegmentQuad(const Point3_float& c, const Point3_float& s, const Point3_float& d, const Point3_float& b,
                    const Point3_float& a)
{
    // The fourth corner mirrors B through the midpoint of the diagonal A-C.
    const Point3_float fourth = a.add(c).scale(0.5f).twice().subtract(b);
    const float t1 = qdSegmentTriangle(a, c, b, s, d);
    const float t2 = qdSegmentTriangle(c, a, fourth, s, d);
    // The nearer half wins, which needs kNoHit to compare above 1.
    return t1 < t2 ? t1 : t2;
}

bool qdSegmentTouchesSphere(const Point3_float& s, const Point3_float& d, const Point3_float& centre, float radius)
{
    const Point3_float m = centre.subtract(s);
    const float dd = qdDot3(d, d);
    float t = dd > 0.0f ? qdDot3(m, d) / dd : 0.0f;
    // Clamping keeps the closest point on the segment: a projection of 1.5 becomes 1, the end
    // point.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const Point3_float closest = s.add(d.scale(t)).subtract(centre);
    return qdDot3(closest, closest) <= radius * radius;
}

float qdSegmentSphere(const Point3_float& s, const Point3_float& d, const Point3_float& centre, float radius)
{
    const Point3_float m = s.subtract(centre);
    const float a = qdDot3(d, d);
    const float b = 2.0f * qdDot3(m, d);
    const float c = qdDot3(m, m) - radius * radius;
    if (a == 0.0f)
        return kNoHit;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return kNoHit;
    const float root = std::sqrt(disc);
    const float t0 = (-b - root) / (2.0f * a);
    const float t1 = (-b + root) / (2.0f * a);
    // a is positive here, so t0 is the nearer crossing. A segment starting inside has t0 below 0
    // and gives its exit t1; one wholly inside gives kNoHit.
    if (t0 >= 0.0f && t0 <= 1.0f)
        return t0;
    if (t1 >= 0.0f && t1 <= 1.0f)
        return t1;
    return kNoHit;
}

} // namespace Qd
