// Collision shapes: the triangle mesh with its uniform grid of triangle
// lists, the sphere and the ball path (a polyline rail).
#pragma once
#include "engine/core/array.h"
#include "engine/core/math.h"
#include "physics/body_math.h"

#include <cstddef>
#include <string>

namespace Qd {
class InputStream;
class OutputStream;
} // namespace Qd

namespace Physics {

class SceneNode;

// The ball radius built into the shapes' precomputed bounds.
constexpr float kBallRadius = 0.0135f;
constexpr s32 kSurfaceMaterialCount = 32;
// Surface kinds 0 and 1 never collide.
constexpr s32 kFirstCollidingKind = 2;

struct Triangle {
    Point3_float a;
    Point3_float e1;         // B - A
    Point3_float e2;         // C - A
    Point3_float dual1;      // barycentric s = dual1 . (P - A)
    Point3_float dual2;      // barycentric t = dual2 . (P - A)
    Point3_float e1Scaled;   // e1 / |e1|^2
    Point3_float e2Scaled;   // e2 / |e2|^2
    Point3_float e12Scaled;  // (e1 - e2) / |e1 - e2|^2
    s32 kind = 0;
    Point3_float normal;
    float plane = 0.0f;      // normal . A
    Point3_float sphereCentre;
    float sphereBound = 0.0f; // (bounding sphere radius + ball radius)^2
};

// The culling fields of a triangle, packed for the contact search's first
// tests: a copy of the record's sphere and plane.
struct TriangleBound {
    Point3_float sphereCentre;
    float sphereBound = 0.0f;
    Point3_float normal;
    float plane = 0.0f;
};

// Half-spaces that hold a triangle, for the contact search's rejection of
// triangles that lie provably beyond reach: the slab low <= normal . x <=
// high along the record's normal and, perpendicular to it, each edge's
// outward plane edges[i] . x <= offset[i]. A point's distance to the
// triangle is at least that to the intersection of the slab and any one
// edge plane. A degenerate triangle gets a hull that holds everything.
struct TriangleHull {
    float edges[3][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}; // unit normal, offset
    float low = -Qd::kFloatMax;
    float high = Qd::kFloatMax;
    float unused[2] = {0, 0};
};

class Collidable {
public:
    virtual ~Collidable();
    virtual bool isSphere() const = 0;
    // Some surface has kind 0 or 1.
    virtual bool hasNonCollidingKinds() const = 0;
    // Some surface has a kind above 1.
    virtual bool hasMaterialKinds() const = 0;
    virtual bool readState(Qd::InputStream& in);
    virtual void writeState(Qd::OutputStream& out) const;

    float boundingRadius = 0.0f;
    float contactBound = 0.0f; // (bounding radius + 0.0135)^2
    float nearBound = 0.0f;    // (bounding radius + 0.027)^2

protected:
    void setBoundingRadius(float r);
};

class Sphere : public Collidable {
public:
    Sphere(float radius, s32 kind);
    bool isSphere() const override { return true; }
    bool hasNonCollidingKinds() const override { return kind < kFirstCollidingKind; }
    bool hasMaterialKinds() const override { return kind >= kFirstCollidingKind; }
    // The largest radius a state record may give a sphere (metres).
    static constexpr float kMaxSphereRadius = 1000.0f;
    // One little-endian float radius; false on a short read or a radius
    // that is negative, not finite or beyond kMaxSphereRadius.
    bool readState(Qd::InputStream& in) override;
    void writeState(Qd::OutputStream& out) const override;

    float radius = 0.0f;
    s32 kind = 0;
};

class Mesh : public Collidable {
public:
    bool isSphere() const override { return false; }
    bool hasNonCollidingKinds() const override;
    bool hasMaterialKinds() const override;

    // Reads a collision mesh record (see collision_record.h), replacing the
    // arrays. A short or corrupt record fails with a reason in `error` and
    // leaves the mesh empty.
    bool build(Qd::InputStream& in, std::string& error);
    bool build(const u8* data, std::size_t size, std::string& error);

    static void buildTriangle(Triangle& t, const Point3_float& a, const Point3_float& e1, const Point3_float& e2);
    static Point3_float closestPointOnTriangle(const Triangle& t, const Point3_float& p);
    static bool sphereTouchesTriangle(const Triangle& t, const Point3_float& centre, float radius);
    // The hull of a built triangle, in double and rounded outwards.
    static TriangleHull hullOf(const Triangle& t);

    // The converted list {count, indexes...} of the cell holding a local
    // point, or null outside the grid.
    const u16* cellAt(const Point3_float& local) const;
    void clear();

    Qd::DynamicArray<Triangle> triangles;
    Qd::DynamicArray<TriangleBound> bounds; // one per triangle
    Qd::DynamicArray<TriangleHull> hulls;   // one per triangle
    float cellSize = 0.0f;
    float inverseCellSize = 0.0f;
    s32 nx = 0, ny = 0, nz = 0;
    Point3_float gridOrigin;
    Point3_float gridFarCorner;
    // Lists of {count, 0-based indexes}, then four zeros.
    Qd::DynamicArray<u16> pool;
    // One pointer into the pool per cell, x fastest, then y, then z.
    Qd::DynamicArray<const u16*> cells;
};

// The grid cell of a local point: false when any axis lies below the origin
// or at or beyond its dimension.
bool gridCellOf(const Point3_float& local, const Point3_float& origin, float inverseCellSize, s32 nx, s32 ny,
                s32 nz, s32& cell);

struct BallPathSegment {
    Point3_float start;
    Point3_float direction; // unit
    float length = 0.0f;
};

class BallPath {
public:
    // Segment i runs from point i to point i + 1; fewer than two points give
    // no segments.
    void build(const Point3_float* points, s32 count);

    SceneNode* node = nullptr;
    Qd::DynamicArray<BallPathSegment> segments;
    s32 kind = 2;
    std::string name;
};

inline float clampUnit(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// The region tests of the barycentric coordinates pick the face, an edge or a vertex.
inline Point3_float Mesh::closestPointOnTriangle(const Triangle& t, const Point3_float& p)
{
    const Point3_float d = p.subtract(t.a);
    const float s = t.dual1.dot(d);
    const float u = t.dual2.dot(d);
    const Point3_float& a = t.a;
    const Point3_float b = a.add(t.e1);
    const Point3_float c = a.add(t.e2);
    if (s + u <= 1.0f) {
        if (s >= 0.0f) {
            if (u >= 0.0f)
                return a.add(t.e1.scale(s)).add(t.e2.scale(u));
            return a.add(t.e1.scale(clampUnit(d.dot(t.e1Scaled))));
        }
        if (u < 0.0f) {
            const float k = d.dot(t.e1Scaled);
            if (k >= 0.0f)
                return a.add(t.e1.scale(k < 1.0f ? k : 1.0f));
            return a.add(t.e2.scale(clampUnit(d.dot(t.e2Scaled))));
        }
        return a.add(t.e2.scale(clampUnit(d.dot(t.e2Scaled))));
    }
    if (s >= 0.0f && u >= 0.0f) {
        const float k = d.subtract(t.e2).dot(t.e12Scaled);
        return c.add(b.subtract(c).scale(clampUnit(k)));
    }
    if (s < 0.0f) {
        const float k = d.subtract(t.e2).dot(t.e12Scaled);
        if (k > 0.0f)
            return c.add(b.subtract(c).scale(k < 1.0f ? k : 1.0f));
        return a.add(t.e2.scale(clampUnit(d.dot(t.e2Scaled))));
    }
    const float k = t.e1.subtract(d).dot(t.e12Scaled);
    if (k <= 0.0f)
        return a.add(t.e1.scale(clampUnit(d.dot(t.e1Scaled))));
    if (k > 1.0f)
        return c;
    return b.add(c.subtract(b).scale(k));
}

} // namespace Physics
