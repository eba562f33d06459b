/*
 * Checks bounding spheres, bounding volumes and their transforms, on shapes whose answer is known
 * and on generated point sets. The generator has a fixed start value, so a failing set comes back
 * under the same number. Spheres of the hard sets must hold their points, and a selection of them
 * is also compared with a slow double-precision search for the smallest radius. Further tests grow
 * a volume point by point, carry spheres through three matrix layouts and intersect a sphere with
 * segments.
 */
#include "engine/core/geometry.h"
#include "engine/core/matrix.h"
#include "engine/core/matrix3x4.h"
#include "engine/core/matrix3x4_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Qd::BoundingSphere;
using Qd::BoundingVolume;
using Qd::Point3_float;

void expectPointNear(const Point3_float& a, const Point3_float& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expectContainsAll(const BoundingSphere& s, const Point3_float* pts, int n)
{
    for (int i = 0; i < n; ++i)
        EXPECT_LE(pts[i].subtract(s.centre).length(), s.radius * (1.0f + 1e-5f)) << "point " << i;
}

// A small deterministic generator so the point clouds repeat.
struct Lcg {
    unsigned state = 12345;
    float next()
    {
        // The unsigned product wraps modulo 2^32, which is well defined and part of the generator.
        // The top 24 bits fit a float exactly; divided by 2^24 and mapped by 2x - 1, they give
        // values from -1 up to but not including 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f * 2.0f - 1.0f;
    }
};

TEST(Sphere, OfTwo)
{
    // The tolerance is a factor on half the distance: two equal points keep radius 0, and a
    // distance of 4 gives 2 * 1.25 = 2.5.
    const BoundingSphere same = Qd::qdSphereOfTwo({1, 2, 3}, {1, 2, 3}, 0.5f);
    EXPECT_EQ(same.radius, 0.0f);
    const BoundingSphere s = Qd::qdSphereOfTwo({0, 0, 0}, {4, 0, 0}, 0.25f);
    expectPointNear(s.centre, {2, 0, 0});
    EXPECT_FLOAT_EQ(s.radius, 2.5f);
}

TEST(Sphere, TriangleCases)
{
    // Obtuse corner at b: the midpoint of a and c.
    BoundingSphere s = Qd::qdTriangleBoundingSphere({0, 0, 0}, {1, 0.2f, 0}, {2, 0, 0}, 0.0f);
    expectPointNear(s.centre, {1, 0, 0});
    EXPECT_FLOAT_EQ(s.radius, 1.0f);

    // Obtuse corner at c: edge (a, b) is the second test.
    s = Qd::qdTriangleBoundingSphere({0, 0, 0}, {2, 0, 0}, {1, 0.2f, 0}, 0.0f);
    expectPointNear(s.centre, {1, 0, 0});

    // Equilateral: the circumcentre.
    const float h = std::sqrt(3.0f);
    // Side 2 and height sqrt 3 put the centre a third of the way up, at 0.577, with radius 2 /
    // sqrt 3 = 1.155.
    s = Qd::qdTriangleBoundingSphere({0, 0, 0}, {2, 0, 0}, {1, h, 0}, 0.0f);
    expectPointNear(s.centre, {1, h / 3.0f, 0});
    EXPECT_NEAR(s.radius, 2.0f / h, 1e-5f);

    // Out of plane and off the origin.
    s = Qd::qdTriangleBoundingSphere({5, 5, 5}, {5, 7, 5}, {5, 6, 5 + h}, 0.0f);
    expectPointNear(s.centre, {5, 6, 5 + h / 3.0f});
}

TEST(Sphere, ToleranceAcceptsNearVertex)
{
    // b lies 0.5 % outside the sphere on edge (a, c): accepted with 1 %.
    const Point3_float a(-1, 0, 0), c(1, 0, 0), b(0, 1.005f, 0);
    const BoundingSphere loose = Qd::qdTriangleBoundingSphere(a, b, c, 0.01f);
    expectPointNear(loose.centre, {0, 0, 0});
    EXPECT_FLOAT_EQ(loose.radius, 1.01f);
    const BoundingSphere tight = Qd::qdTriangleBoundingSphere(a, b, c, 0.0f);
    EXPECT_GT(tight.centre.y, 0.0f); // falls through to the circumcentre
}

TEST(Sphere, OfFour)
{
    // A regular tetrahedron needs all four points on the sphere.
    const Point3_float p[4] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    const BoundingSphere s = Qd::qdSphereOfFour(p[0], p[1], p[2], p[3], 0.0f);
    expectPointNear(s.centre, {0, 0, 0});
    EXPECT_NEAR(s.radius, std::sqrt(3.0f), 1e-5f);

    // A point inside the triangle sphere of the others: that sphere wins.
    const BoundingSphere t = Qd::qdSphereOfFour({0, 0.1f, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.0f);
    expectPointNear(t.centre, {0, 0, 0});
    EXPECT_FLOAT_EQ(t.radius, 1.0f);
}

TEST(Sphere, MinimalSphereEnclosesCloud)
{
    Lcg rng;
    Point3_float pts[64];
    for (Point3_float& p : pts)
        p = {rng.next() * 3.0f, rng.next(), rng.next() * 2.0f};
    const BoundingSphere s = Qd::qdMinimalSphere(pts, 64, 0.0f);
    expectContainsAll(s, pts, 64);
    // No worse than the box sphere around the same points.
    EXPECT_LE(s.radius, Qd::qdSphereOfPointsFromBox(pts, 64).radius);

    // Points on a known sphere: the result is that sphere.
    Point3_float ring[6] = {{3, 0, 0}, {-3, 0, 0}, {0, 3, 0}, {0, -3, 0}, {0, 0, 3}, {0, 0, -3}};
    const BoundingSphere r = Qd::qdMinimalSphere(ring, 6, 0.0f);
    expectPointNear(r.centre, {0, 0, 0});
    EXPECT_NEAR(r.radius, 3.0f, 1e-5f);
}

// The smallest sphere through 2, 3 or 4 of the points that holds them all,
// in double precision: the brute-force answer for a small set.
double bruteForceRadius(const std::vector<Point3_float>& pts)
{
    struct D3 {
        double x, y, z;
    };
    auto d = [](const Point3_float& p) { return D3{p.x, p.y, p.z}; };
    auto sub = [](D3 a, D3 b) { return D3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto dot = [](D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](D3 a, D3 b) { return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
    double best = 1e300;
    // Gives the candidate centre the radius that reaches the farthest point of the set, so each
    // candidate sphere holds all points and the smallest can be taken. The minimal sphere is fixed
    // by two to four of its points, so pairs, triples and quadruples are enough.
    auto consider = [&](D3 c) {
        double r2 = 0;
        for (const Point3_float& p : pts)
            r2 = std::max(r2, dot(sub(d(p), c), sub(d(p), c)));
        best = std::min(best, std::sqrt(r2));
    };
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const D3 a = d(pts[i]), b = d(pts[j]);
            consider({(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2});
            for (size_t k = j + 1; k < n; ++k) {
                // Circumcentre of a, b, c in their plane.
                const D3 u = sub(b, a), v = sub(d(pts[k]), a), w = cross(u, v);
                const double ww = dot(w, w);
                // The squared cross product is compared with the squared lengths, so the test
                // depends on the angle and not on the triangle's size. Collinear or repeated
                // points fail it, which avoids a division by zero.
                if (ww > 1e-18 * dot(u, u) * dot(v, v)) {
                    const double uu = dot(u, u), vv = dot(v, v);
                    // The offset from a is ((|u|^2 v - |v|^2 u) x w) / (2 |w|^2). For u = (2,0,0)
                    // and v = (0,2,0) this gives (32,32,0) / 32 = (1,1,0), the midpoint of the
                    // long side.
                    const D3 num = cross({uu * v.x - vv * u.x, uu * v.y - vv * u.y, uu * v.z - vv * u.z}, w);
                    consider({a.x + num.x / (2 * ww), a.y + num.y / (2 * ww), a.z + num.z / (2 * ww)});
                }
                for (size_t l = k + 1; l < n; ++l) {
                    const D3 e = sub(d(pts[l]), a);
                    // det is six times the signed volume of the tetrahedron. Near zero the four
                    // points are coplanar and fix no single sphere.
                    const double det = dot(u, cross(v, e));
                    if (std::fabs(det) < 1e-12)
                        continue;
                    // The centre's offset x from a satisfies x.u = |u|^2 / 2, and likewise for v
                    // and e. Cramer's rule solves the three equations, with the cross products as
                    // cofactors.
                    const double ru = dot(u, u) / 2, rv = dot(v, v) / 2, re = dot(e, e) / 2;
                    const D3 ve = cross(v, e), eu = cross(e, u), uv = cross(u, v);
                    consider({a.x + (ru * ve.x + rv * eu.x + re * uv.x) / det, a.y + (ru * ve.y + rv * eu.y + re * uv.y) / det,
                              a.z + (ru * ve.z + rv * eu.z + re * uv.z) / det});
                }
            }
        }
    return n == 1 ? 0.0 : best;
}

TEST(Sphere, MinimalSphereHoldsEveryPointOfHardSets)
{
    // Random clouds, coplanar, cocircular, collinear and repeated points: the
    // sphere holds every point by its own containment test, is never NaN,
    // and is no larger than the brute-force smallest sphere (up to
    // rounding). The builder, fed the same points, holds them too.
    Lcg rng;
    auto cloud = [&](int kind) {
        std::vector<Point3_float> p;
        const float cx = rng.next() * 10, cy = rng.next() * 10, cz = rng.next() * 10;
        // r can turn out negative, down to about -3.5; that only moves points to the opposite side
        // of the circle.
        const float r = 0.5f + rng.next() * rng.next() * 4;
        for (int i = 0; i < 20; ++i) {
            // All three values are drawn whatever the kind, so each set uses up the same number of
            // random values.
            const float a = rng.next() * 3.1415927f, b = rng.next(), c = rng.next();
            switch (kind) {
            case 0: p.push_back({cx + a, cy + b, cz + c}); break;                         // cloud
            case 1: p.push_back({cx + a, cy + b, cz + 0.5f * a - 0.25f * b}); break;      // coplanar
            case 2: p.push_back({cx + r * std::cos(3 * a), cy + r * std::sin(3 * a), cz}); break; // cocircular
            case 3: p.push_back({cx + r * std::cos(3 * a), cy, cz + r * std::sin(3 * a)}); break;
            case 4: p.push_back({cx + a, cy + 2 * a, cz - a}); break;                     // collinear
            default: p.push_back(i % 3 == 0 ? Point3_float(cx, cy, cz) : Point3_float(cx + (i % 2), cy, cz + b)); // repeated
            }
        }
        return p;
    };
    std::vector<std::vector<Point3_float>> sets;
    for (int i = 0; i < 3000; ++i)
        sets.push_back(cloud(i % 6));
    sets.push_back({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}); // the unit square's corners
    sets.push_back({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5f, 0.5f, 0}});
    sets.push_back({{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}});
    sets.push_back({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    int index = 0;
    for (const std::vector<Point3_float>& pts : sets) {
        const int n = static_cast<int>(pts.size());
        const BoundingSphere s = Qd::qdMinimalSphere(pts.data(), n, 0.0f);
        ASSERT_TRUE(std::isfinite(s.radius) && std::isfinite(s.centre.x) && std::isfinite(s.centre.y) &&
                    std::isfinite(s.centre.z))
            << "set " << index;
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(s.contains(pts[i])) << "set " << index << " point " << i;
        // The search is costly: 20 points give 4845 quadruples, each scanned against all points.
        // It therefore runs for every tenth generated set and for the handmade ones from index
        // 3000 on.
        if (index % 10 == 0 || index >= 3000) {
            // The absolute 1e-6 leaves room where the smallest radius is 0, as for four equal
            // points.
            EXPECT_LE(s.radius, bruteForceRadius(pts) * (1 + 1e-4) + 1e-6) << "set " << index;
        }
        // The builder takes points one at a time, and growing for a later point must not lose an
        // earlier one, so all are tested again at the end.
        Qd::SphereBuilder b;
        for (const Point3_float& p : pts)
            b.add(p, 0.0f);
        ASSERT_TRUE(std::isfinite(b.sphere().radius)) << "set " << index;
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(b.sphere().contains(pts[i])) << "builder, set " << index << " point " << i;
        ++index;
    }
    // The corners lie in one plane, so the four-point case has no volume to solve with; half the
    // diagonal, 0.7071, is expected.
    const BoundingSphere square = Qd::qdSphereOfFour({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 0.0f);
    EXPECT_NEAR(square.radius, std::sqrt(0.5f), 1e-6f);
    EXPECT_TRUE(std::isfinite(Qd::qdTriangleBoundingSphere({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0.0f).radius));
}

TEST(Sphere, BuilderGrowsWithEveryPoint)
{
    Qd::SphereBuilder b;
    b.add({1, 1, 1}, 0.0f);
    expectPointNear(b.sphere().centre, {1, 1, 1});
    EXPECT_EQ(b.sphere().radius, 0.0f);
    b.add({3, 1, 1}, 0.0f);
    EXPECT_FLOAT_EQ(b.sphere().radius, 1.0f);
    Lcg rng;
    for (int i = 0; i < 40; ++i) {
        b.add({rng.next() * 4.0f, rng.next() * 4.0f, rng.next()}, 0.0f);
        expectContainsAll(b.sphere(), b.points().items(), b.points().count());
    }
    EXPECT_EQ(b.points().count(), 42);
}

TEST(Sphere, FromPointSets)
{
    const Point3_float two[2] = {{0, 0, 0}, {2, 0, 0}};
    BoundingSphere s = Qd::qdSphereOfPointsFromBox(two, 2);
    expectPointNear(s.centre, {1, 0, 0});
    EXPECT_FLOAT_EQ(s.radius, 1.0f);
    // An empty set gives an empty sphere here, while qdSphereOfPointsAroundBoxCentre below gives
    // radius 0 at the origin.
    EXPECT_TRUE(Qd::qdSphereOfPointsFromBox(nullptr, 0).isEmpty());

    const Point3_float three[3] = {{0, 0, 0}, {2, 0, 0}, {1, 0.5f, 0}};
    s = Qd::qdSphereOfPointsAroundBoxCentre(three, 3);
    expectPointNear(s.centre, {1, 0.25f, 0});
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(1.0625f));
    s = Qd::qdSphereOfPointsAroundBoxCentre(nullptr, 0);
    EXPECT_EQ(s.radius, 0.0f);
    EXPECT_EQ(s.centre, Point3_float(0, 0, 0));
}

TEST(Volume, AddPoint)
{
    BoundingVolume v;
    v.addPoint({1, 2, 3});
    expectPointNear(v.sphere.centre, {1, 2, 3});
    EXPECT_EQ(v.sphere.radius, 0.0f);
    EXPECT_EQ(v.box.min, Point3_float(1, 2, 3));
    EXPECT_EQ(v.box.max, Point3_float(1, 2, 3));

    // The sphere grows to touch the new point on its far side.
    v.addPoint({5, 2, 3});
    expectPointNear(v.sphere.centre, {3, 2, 3});
    EXPECT_FLOAT_EQ(v.sphere.radius, 2.0f);
    v.addPoint({3, 2, 3}); // inside: no change
    EXPECT_FLOAT_EQ(v.sphere.radius, 2.0f);
    // The point is 5 from the centre and the radius is 2, so the new diameter is 7 and the radius
    // 3.5. The centre moves 1.5 towards the point, from z = 3 to 4.5, which keeps the far side in
    // place.
    v.addPoint({3, 2, 8});
    EXPECT_FLOAT_EQ(v.sphere.radius, 3.5f);
    expectPointNear(v.sphere.centre, {3, 2, 4.5f});
    EXPECT_EQ(v.box.max, Point3_float(5, 2, 8));
}

TEST(Volume, TighterSphere)
{
    BoundingVolume v;
    BoundingSphere out;
    v.tighterSphere(out);
    EXPECT_TRUE(out.isEmpty());

    v.addPoint({0, 0, 0});
    v.addPoint({2, 0, 0});
    v.addPoint({2, 2, 0}); // grown sphere radius (1 + sqrt 5) / 2 = 1.618
    v.tighterSphere(out);
    expectPointNear(out.centre, {1, 1, 0}); // the box's sphere, radius 1.414
    EXPECT_FLOAT_EQ(out.radius, std::sqrt(8.0f) / 2.0f);
    // The smaller of the two spheres is returned: 0.5 now beats the box's 1.414.
    v.sphere.radius = 0.5f; // pretend a tight stored sphere
    v.tighterSphere(out);
    EXPECT_EQ(out.radius, 0.5f);
}

TEST(Sphere, Transform)
{
    Qd::Matrix_float m;
    // The rows are scaled by 1, 3 and 2, and the largest factor sets the radius: 2 * 3 = 6. The
    // translation sits in row 3 and moves only the centre.
    m.makeRotationZ(0.5f);
    m.scaleRows(1, 3, 2);
    m.m[3][0] = 10;
    BoundingSphere s;
    s.centre = {0, 0, 0};
    s.radius = 2;
    BoundingSphere out;
    Qd::qdTransformSphere(m, s, out);
    expectPointNear(out.centre, {10, 0, 0});
    EXPECT_FLOAT_EQ(out.radius, 6.0f);

    BoundingSphere empty;
    empty.setEmpty();
    Qd::qdTransformSphere(m, empty, out);
    EXPECT_TRUE(out.isEmpty());

    const Qd::Matrix3x4_float m34 = Qd::Matrix3x4_float::fromMatrix(m);
    Qd::transformSphere(m34, s, out);
    EXPECT_FLOAT_EQ(out.radius, 6.0f);
    expectPointNear(out.centre, {10, 0, 0});
    const Qd::Matrix3x4Rows_float rows = Qd::Matrix3x4Rows_float::fromMatrix(m);
    // A centre off the origin brings rotation and scale into the centre's result, which the
    // earlier centre at the origin could not show.
    s.centre = {1, 1, 1};
    Qd::transformSphere(rows, s, out);
    expectPointNear(out.centre, m.transformPoint({1, 1, 1}));
    EXPECT_FLOAT_EQ(Qd::qdMaxAxisScale3x4Rows(rows), 3.0f);
    EXPECT_FLOAT_EQ(Qd::qdMaxAxisScale3x4(m34), 3.0f);
}

TEST(Sphere, SegmentIntersection)
{
    BoundingSphere s;
    s.centre = {0, 0, 0};
    s.radius = 1;
    struct Case {
        // p is the start and v the whole displacement, so the segment ends at p + v: -5 + 2 = -3
        // stops before the sphere begins at -1.
        Point3_float p, v;
        bool hit;
    } cases[] = {
        {{0.5f, 0, 0}, {5, 0, 0}, true},   // starts inside
        {{5, 0, 0}, {-4.5f, 0, 0}, true},  // ends inside
        {{-5, 0.5f, 0}, {10, 0, 0}, true}, // passes through
        {{-5, 2, 0}, {10, 0, 0}, false},   // passes beside
        {{2, 0, 0}, {5, 0, 0}, false},     // moving away
        {{-5, 0, 0}, {2, 0, 0}, false},    // stops short
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.intersectsSegment(c.p, c.v), c.hit) << c.p.x << "," << c.p.y;
}

} // namespace
