// Bounding spheres and boxes: spheres of two to four points with a relative
// tolerance, the minimal sphere of a point set, incremental growth and the
// transformation of a sphere.
#pragma once
#include "engine/core/vector.h"

#include "engine/core/array.h"

namespace Qd {

struct Matrix_float;
struct Matrix3x4_float;
struct Matrix3x4Rows_float;

struct BoundingSphere {
    Point3_float centre;
    // Negative marks an empty sphere.
    float radius = -1.0f;

    void setEmpty() { radius = -1.0f; }
    bool isEmpty() const { return radius < 0.0f; }
    bool contains(const Point3_float& p) const { return p.subtract(centre).lengthSquared() <= radius * radius; }
    // Whether the segment from p to p + v meets the sphere.
    bool intersectsSegment(const Point3_float& p, const Point3_float& v) const;
};

// Axis-aligned box; empty when min is above max.
struct BoundingBox {
    Point3_float min{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Point3_float max{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

    void setEmpty()
    {
        min.setPlusMax();
        max.setMinusMax();
    }
    void add(const Point3_float& p)
    {
        p.minInto(min);
        p.maxInto(max);
    }
};

// A sphere and a box grown together point by point.
struct BoundingVolume {
    BoundingSphere sphere;
    BoundingBox box;

    void addPoint(const Point3_float& p);
    // The box's sphere when it is smaller than the stored one, else the
    // stored sphere; empty when the stored sphere is empty.
    void tighterSphere(BoundingSphere& out) const;
};

// Remembers every point and keeps the sphere around all of them (every
// point passes BoundingSphere::contains).
class SphereBuilder {
public:
    void add(const Point3_float& p, float tolerance);
    const BoundingSphere& sphere() const { return sphere_; }
    const DynamicArray<Point3_float>& points() const { return points_; }

private:
    DynamicArray<Point3_float> points_;
    BoundingSphere sphere_;
};

BoundingSphere qdSphereOfTwo(const Point3_float& a, const Point3_float& b, float tolerance);
BoundingSphere qdTriangleBoundingSphere(const Point3_float& a, const Point3_float& b, const Point3_float& c,
                                        float tolerance);
BoundingSphere qdSphereOfFour(const Point3_float& p0, const Point3_float& p1, const Point3_float& p2,
                              const Point3_float& p3, float tolerance);
// The smallest enclosing sphere by nested passes (meant for three points or
// more). The result holds every point by BoundingSphere::contains and is
// never NaN: singular sets (collinear, coplanar, cocircular, repeated points)
// fall back to the sphere of fewer points, and a point the passes miss grows
// the sphere. No points give an empty sphere.
BoundingSphere qdMinimalSphere(const Point3_float* points, int count, float tolerance);
// Centre of the points' box, radius half its diagonal; empty for no points.
BoundingSphere qdSphereOfPointsFromBox(const Point3_float* points, int count);
// Centre of the points' box, radius the farthest point; zero for no points.
BoundingSphere qdSphereOfPointsAroundBoxCentre(const Point3_float* points, int count);

// Centre transformed as a point, radius times the largest axis scale.
void qdTransformSphere(const Matrix_float& m, const BoundingSphere& sphere, BoundingSphere& out);
void transformSphere(const Matrix3x4_float& m, const BoundingSphere& sphere, BoundingSphere& out);
void transformSphere(const Matrix3x4Rows_float& m, const BoundingSphere& sphere, BoundingSphere& out);
float qdMaxAxisScale3x4(const Matrix3x4_float& m);
float qdMaxAxisScale3x4Rows(const Matrix3x4Rows_float& m);
Point3_float transformPoint3x4Rows(const Point3_float& p, const Matrix3x4Rows_float& m);

} // namespace Qd
