// Picking and intersection tests of the scene framework. A segment is a
// start S and a delta D (points S + t D, t in [0, 1]); a test returns the t
// of the hit, or 2 for none.
#pragma once
#include "engine/core/types.h"
#include "engine/core/vector.h"

namespace Qd {

inline constexpr float kNoHit = 2.0f;

// Moller-Trumbore with V1 as origin, both windings; |det| must exceed the
// threshold (0.000001 by default).
float qdSegmentTriangle(const Point3_float& v0, const Point3_float& v1, const Point3_float& v2, const Point3_float& s,
                        const Point3_float& d);
float qdSegmentTriangle(const Point3_float& v0, const Point3_float& v1, const Point3_float& v2, const Point3_float& s,
                        const Point3_float& d, float threshold);
// The parallelogram A, B, C, A + C - B as triangles (A, C, B) and
// (C, A, A + C - B); the smaller t wins.
float qdSegmentQuad(const Point3_float& c, const Point3_float& s, const Point3_float& d, const Point3_float& b,
                    const Point3_float& a);
// Segment against a sphere: whether the segment's closest point lies within
// the radius, and the smallest root of |S + tD - C| = r in [0, 1] (else the
// larger, else 2).
bool qdSegmentTouchesSphere(const Point3_float& s, const Point3_float& d, const Point3_float& centre, float radius);
float qdSegmentSphere(const Point3_float& s, const Point3_float& d, const Point3_float& centre, float radius);
float qdDot3(const Point3_float& a, const Point3_float& b);

} // namespace Qd
