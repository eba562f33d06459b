// Bounding volumes of vertex positions: a min/max box with an empty flag, a
// plain min/max box, a box as centre and half extents, and a sphere. While a
// sphere is grown over points its radius field holds the squared radius.
#pragma once
#include "engine/core/types.h"
#include "engine/core/vector.h"

namespace Qd {

inline constexpr float kBoundsMax = 3.4028235e38f;

struct Box3_float {
    Point3_float min{kBoundsMax, kBoundsMax, kBoundsMax};
    Point3_float max{-kBoundsMax, -kBoundsMax, -kBoundsMax};
    u8 empty = 1;
};

struct Bounds3_float {
    Point3_float min{kBoundsMax, kBoundsMax, kBoundsMax};
    Point3_float max{-kBoundsMax, -kBoundsMax, -kBoundsMax};
};

// Empty while halfExtent.x is negative.
struct CentredBox3_float {
    Point3_float centre;
    Point3_float halfExtent{-1.0f, 0.0f, 0.0f};
};

// Empty with radius -1.
struct Sphere_float {
    Point3_float centre;
    float radius = -1.0f;
};

void qdBoxReset(Box3_float& box);
void qdBoxAddPoint(Box3_float& box, const Point3_float& p);
// Radius -1 for an empty box (centre untouched), else half the diagonal.
void qdBoxToSphere(const Box3_float& box, Sphere_float& out);

void qdBoundsReset(Bounds3_float& bounds);
void qdBoundsAddPoint(const Point3_float& p, Bounds3_float& bounds);

// centre := the bounds' centre, radius (the squared radius from now on) -1.
Sphere_float qdSphereFromBoundsCentre(const Bounds3_float& bounds);
void qdSphereGrowSquared(const Point3_float& p, Sphere_float& sphere);
// (centre, sqrt of the squared radius), or radius -1 when it is negative.
void qdSphereFinish(const Sphere_float& squared, Sphere_float& out);
// Box centre and the smallest radius from it enclosing the points; radius -1
// for no points.
Sphere_float qdTwoPassBoundingSphere(const Point3_float* points, s32 count);

void qdCentredBoxClear(CentredBox3_float& box);
bool qdCentredBoxIsEmpty(const CentredBox3_float& box);
void qdCentredBoxAddPoint(CentredBox3_float& box, float x, float y, float z);
// a is the upper corner, b the lower.
void qdCentredBoxFromCorners(const Point3_float& a, const Point3_float& b, CentredBox3_float& out);
Point3_float qdCentredBoxMin(const CentredBox3_float& box);
Point3_float qdCentredBoxMax(const CentredBox3_float& box);
// An empty operand is ignored; an empty receiver takes the other box.
void qdCentredBoxUnion(CentredBox3_float& box, const CentredBox3_float& other);
// Boundary included; an empty box contains nothing.
bool qdCentredBoxContains(const CentredBox3_float& box, const Point3_float& p);
bool qdCentredBoxOverlaps(const CentredBox3_float& a, const CentredBox3_float& b);
// Separating-axis tests against the segment S + tD and a triangle.
bool qdCentredBoxOverlapsSegment(const CentredBox3_float& box, const Point3_float& s, const Point3_float& d);
bool qdCentredBoxOverlapsTriangle(const CentredBox3_float& box, const Point3_float& v0, const Point3_float& v1,
                                  const Point3_float& v2);

} // namespace Qd
