/*
 * Checks the free helper functions around the scene code: texel addressing and filtering, half
 * floats, segment tests, bounding volumes, array reading, startup and subtree bounds. Most tests
 * call a helper directly with small inputs whose results can be worked out by hand. The subtree
 * test instead supplies its own node type, because the sphere is built from callbacks that the
 * nodes implement. Across the bounding helpers a radius of -1 stands for empty, which keeps it
 * apart from a single point with radius 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/io/input_stream.h"
#include "engine/scene/bounds.h"
#include "engine/scene/camera_math.h"
#include "engine/scene/point_array.h"
#include "engine/scene/scene_geometry.h"
#include "engine/scene/scene_startup.h"
#include "engine/scene/subtree_bounds.h"
#include "engine/scene/texel.h"
#include "engine/scene/type_info.h"
#include "engine/scene/transformable.h"
#include "scene_test_support.h"

using namespace Qd;
using SceneTest::Bytes;

TEST(Texels, TwiddleTiledAndBlockOffsets)
{
    // The expected values fit arguments in the order x, its bit count, y, its bit count. x bits go
    // to the odd places and y bits to the even ones, so x = 1 gives 2, and x = y = 3 further down
    // fills four bits to give 15.
    EXPECT_EQ(qdTwiddleIndex(1, 3, 0, 1), 2);
    // With no x bits to interleave, y passes through unchanged.
    EXPECT_EQ(qdTwiddleIndex(0, 0, 5, 3), 5);
    EXPECT_EQ(qdTwiddleIndex(3, 2, 3, 2), 15);
    EXPECT_EQ(qdTwiddleIndex(5, 3, 1, 1), 2 + 1 + (2 << 2)); // x = 101b: bit 0 interleaved, 10b appended
    // Rows count from the bottom, so y = 7 of 8 is row 0. Inside an 8 x 8 tile x takes the even
    // bits and the row the odd ones: x = 2 in row 1 gives 4 + 2 = 6.
    EXPECT_EQ(qdTiledTexelOffset(8, 8, 0, 7), 0);
    EXPECT_EQ(qdTiledTexelOffset(8, 8, 1, 7), 1);
    EXPECT_EQ(qdTiledTexelOffset(8, 8, 7, 0), 63);
    EXPECT_EQ(qdTiledTexelOffset(8, 8, 2, 6), 6); // row 1 of the tile
    // x = 8 starts the second tile, after the 64 texels of the first.
    EXPECT_EQ(qdTiledTexelOffset(16, 16, 8, 15), 64);
    EXPECT_EQ(qdTiledTexelOffset(8, 16, 0, 7 - 0), 0);
    // The height comes before the width. A surface only 4 high falls back to plain rows counted
    // from the top.
    for (s32 y = 0; y < 4; ++y)
        for (s32 x = 0; x < 8; ++x)
            EXPECT_EQ(qdTiledTexelOffset(4, 8, x, y), y * 8 + x);
    // Within a 4 x 4 block the bottom row y = 3 comes first, and x = 2 jumps to 4, the start of
    // the next 2 x 2 group.
    EXPECT_EQ(qdBlockTexelOffset(4, 0, 3, 4), 0);
    EXPECT_EQ(qdBlockTexelOffset(4, 1, 3, 4), 1);
    EXPECT_EQ(qdBlockTexelOffset(4, 0, 2, 4), 2);
    EXPECT_EQ(qdBlockTexelOffset(4, 2, 3, 4), 4);
}

TEST(Texels, HalfFloats)
{
    EXPECT_EQ(qdHalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(qdHalfToFloat(0xC000), -2.0f);
    EXPECT_EQ(qdHalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(qdHalfToFloat(0x7C00), std::numeric_limits<float>::infinity());
    // NaN compares unequal to itself, so it needs a predicate and not an equality check.
    EXPECT_TRUE(std::isnan(qdHalfToFloat(0x7E00)));
    // Negative zero equals zero, so only the sign bit can show that the sign was kept.
    EXPECT_EQ(std::signbit(qdHalfToFloat(0x8000)), true);
    EXPECT_EQ(qdFloatToHalf(1.0f), 0x3C00);
    EXPECT_EQ(qdFloatToHalf(-2.0f), 0xC000);
    // Values too large for a half become infinity, and those too small become zero, two lines
    // below.
    EXPECT_EQ(qdFloatToHalf(1e10f), 0x7C00);
    EXPECT_EQ(qdFloatToHalf(std::ldexp(1.0f, -24)), 0x0001);
    EXPECT_EQ(qdFloatToHalf(1e-10f), 0x0000);
    EXPECT_EQ(qdFloatToHalf(-std::numeric_limits<float>::infinity()), 0xFC00);
    // Every finite half survives the round trip.
    for (u32 h = 0; h < 0x7C00; h += 7)
        EXPECT_EQ(qdFloatToHalf(qdHalfToFloat(static_cast<u16>(h))), h);
}

TEST(Texels, BoxFilters)
{
    // 4 x 2 texels of one channel to 2 x 1: rounded means of 2 x 2 blocks.
    const u8 src[8] = {0, 1, 10, 20, 2, 2, 30, 41};
    u8 dst[2] = {};
    // The 1 after the channel count and the 1 at the end are the horizontal and vertical halvings,
    // as powers of two. The three-channel call below uses 1 and 0, so it averages pairs within a
    // single row.
    qdDownsamplePow2(1, 1, 2, src, 4, 2, 4, dst, 1);
    EXPECT_EQ(dst[0], 1);  // (5 + 2) >> 2
    EXPECT_EQ(dst[1], 25); // (101 + 2) >> 2
    // Three channels, 2 x 1 blocks.
    const u8 rgb[6] = {10, 20, 30, 11, 21, 31};
    u8 out3[3] = {};
    qdDownsamplePow2(3, 1, 3, rgb, 2, 1, 6, out3, 0);
    // (10 + 11 + 1) >> 1 = 11; half the block size is added first so that ties round up.
    EXPECT_EQ(out3[0], 11);
    EXPECT_EQ(out3[2], 31);
    const u8 rgba[12] = {3, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 9};
    u8 out4[4] = {};
    // Three texels become one, which no shift can divide, so this variant uses a real division.
    // Each channel is averaged separately.
    qdDownsample(4, 3, 1, 4, rgba, 3, 1, 12, out4);
    EXPECT_EQ(out4[0], 3); // (10 + 1) / 3
    EXPECT_EQ(out4[3], 3);
}

TEST(Geometry, SegmentTriangleAndQuad)
{
    const Point3_float a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    // The last two arguments are the start and the full displacement, and the result is the
    // fraction along it: from z = -1 with a step of 2, the plane z = 0 is met at 0.5.
    EXPECT_FLOAT_EQ(qdSegmentTriangle(a, b, c, {0.2f, 0.2f, -1}, {0, 0, 2}), 0.5f);
    EXPECT_FLOAT_EQ(qdSegmentTriangle(a, c, b, {0.2f, 0.2f, -1}, {0, 0, 2}), 0.5f); // other winding
    // A segment parallel to the plane has no single crossing point, so it counts as a miss even
    // when it runs through the triangle.
    EXPECT_EQ(qdSegmentTriangle(a, b, c, {0.2f, 0.2f, 0}, {1, 0, 0}), kNoHit);       // in the plane
    EXPECT_EQ(qdSegmentTriangle(a, b, c, {0.8f, 0.8f, -1}, {0, 0, 2}), kNoHit);
    EXPECT_EQ(qdSegmentTriangle(a, b, c, {0.2f, 0.2f, 1}, {0, 0, 2}), kNoHit); // behind the start
    // Quad A, B, C and A + C - B: one triangle, the diagonal, a miss.
    const Point3_float qa{1, 1, 0}, qb{1, -1, 0}, qc{-1, -1, 0};
    // The fourth corner is (-1, 1, 0). This point lies in triangle A, B, C and the next one in the
    // other half; the third sits on the shared diagonal, where a hit must not slip between the
    // two.
    EXPECT_FLOAT_EQ(qdSegmentQuad(qc, {0.5f, -0.5f, -1}, {0, 0, 4}, qb, qa), 0.25f);
    EXPECT_FLOAT_EQ(qdSegmentQuad(qc, {-0.5f, 0.5f, -1}, {0, 0, 4}, qb, qa), 0.25f);
    EXPECT_FLOAT_EQ(qdSegmentQuad(qc, {0, 0, -1}, {0, 0, 4}, qb, qa), 0.25f);
    EXPECT_EQ(qdSegmentQuad(qc, {3, 0, -1}, {0, 0, 4}, qb, qa), kNoHit);
    // Spheres.
    EXPECT_FLOAT_EQ(qdSegmentSphere({-2, 0, 0}, {4, 0, 0}, {0, 0, 0}, 1), 0.25f);
    EXPECT_FLOAT_EQ(qdSegmentSphere({0, 0, 0}, {4, 0, 0}, {0, 0, 0}, 1), 0.25f); // from inside: the larger root
    EXPECT_EQ(qdSegmentSphere({-2, 2, 0}, {4, 0, 0}, {0, 0, 0}, 1), kNoHit);
    EXPECT_TRUE(qdSegmentTouchesSphere({-2, 0.5f, 0}, {4, 0, 0}, {0, 0, 0}, 1));
    EXPECT_FALSE(qdSegmentTouchesSphere({2, 0, 0}, {4, 0, 0}, {0, 0, 0}, 1));
}

TEST(Bounds, BoxesAndSpheres)
{
    Box3_float box;
    Sphere_float s;
    s.centre = {7, 7, 7};
    // An empty box sets the radius to -1 and leaves the centre as it was, so a caller has to test
    // the radius before using the centre.
    qdBoxToSphere(box, s);
    EXPECT_EQ(s.radius, -1.0f);
    EXPECT_EQ(s.centre.x, 7.0f);
    qdBoxAddPoint(box, {1, 2, 3});
    qdBoxToSphere(box, s);
    EXPECT_EQ(s.radius, 0.0f);
    EXPECT_EQ(s.centre.y, 2.0f);

    const Point3_float pts[] = {{0, 0, 0}, {2, 0, 0}};
    const Sphere_float two = qdTwoPassBoundingSphere(pts, 2);
    EXPECT_EQ(two.centre.x, 1.0f);
    EXPECT_EQ(two.radius, 1.0f);
    EXPECT_EQ(qdTwoPassBoundingSphere(pts, 0).radius, -1.0f);

    CentredBox3_float cb;
    EXPECT_TRUE(qdCentredBoxIsEmpty(cb));
    // The first point replaces the empty state outright; growing from some default centre would
    // pull the box towards it.
    qdCentredBoxAddPoint(cb, 1, 2, 3);
    EXPECT_EQ(cb.centre.z, 3.0f);
    EXPECT_EQ(cb.halfExtent.x, 0.0f);
    qdCentredBoxAddPoint(cb, 3, 2, 1);
    EXPECT_EQ(cb.centre.x, 2.0f);
    EXPECT_EQ(cb.centre.z, 2.0f);
    EXPECT_EQ(cb.halfExtent.x, 1.0f);
    EXPECT_EQ(cb.halfExtent.y, 0.0f);
    EXPECT_EQ(cb.halfExtent.z, 1.0f);
    EXPECT_TRUE(qdCentredBoxContains(cb, {3, 2, 1})); // boundary included
    EXPECT_FALSE(qdCentredBoxContains(cb, {3, 2.1f, 1}));
    CentredBox3_float other, empty;
    // The corners may come in either order. This box spans 4 to 6 on each axis.
    qdCentredBoxFromCorners({6, 6, 6}, {4, 4, 4}, other);
    EXPECT_FALSE(qdCentredBoxOverlaps(cb, other));
    // A union with an empty box changes nothing. It has to run before the next union, which fills
    // the empty one.
    qdCentredBoxUnion(cb, empty);
    EXPECT_EQ(cb.centre.x, 2.0f);
    qdCentredBoxUnion(empty, cb);
    EXPECT_EQ(empty.centre.x, 2.0f);
    qdCentredBoxUnion(cb, other);
    EXPECT_EQ(qdCentredBoxMin(cb).x, 1.0f);
    EXPECT_EQ(qdCentredBoxMax(cb).y, 6.0f);
    EXPECT_TRUE(qdCentredBoxOverlaps(cb, other));

    CentredBox3_float unit;
    qdCentredBoxFromCorners({1, 1, 1}, {-1, -1, -1}, unit);
    EXPECT_TRUE(qdCentredBoxOverlapsSegment(unit, {-3, 0, 0}, {6, 0, 0}));
    // The segment ends at x = -2, short of the face at -1, so its extent counts and not just its
    // line.
    EXPECT_FALSE(qdCentredBoxOverlapsSegment(unit, {-3, 0, 0}, {1, 0, 0}));
    EXPECT_FALSE(qdCentredBoxOverlapsSegment(unit, {-3, 2.5f, 0}, {6, 0.5f, 0}));
    EXPECT_TRUE(qdCentredBoxOverlapsTriangle(unit, {-5, -5, 0}, {5, -5, 0}, {0, 5, 0}));
    EXPECT_FALSE(qdCentredBoxOverlapsTriangle(unit, {-5, -5, 2}, {5, -5, 2}, {0, 5, 2}));
    // Each vertex has x of at least 2 while the box ends at 1, so the x axis alone separates them.
    EXPECT_FALSE(qdCentredBoxOverlapsTriangle(unit, {2, 2, -5}, {5, 2, 5}, {2, 5, 0}));
}

TEST(Bounds, PointArraysAndGrowth)
{
    Sphere_float s;
    s.centre = {0, 0, 0};
    s.radius = 0;
    const Point3_float pts[] = {{1, 0, 0}, {0, 3, 0}};
    qdGrowSphereSquared(s, pts, 2);
    // The radius field holds a squared distance here, 3 * 3, so a caller has to take the root once
    // growing is finished.
    EXPECT_EQ(s.radius, 9.0f);
    Bounds3_float b;
    // A count of 1 leaves the second point out; including it would bring min.x down to 0.
    qdGrowBounds(b, pts, 1);
    EXPECT_EQ(b.min.x, 1.0f);
    EXPECT_EQ(b.max.x, 1.0f);
    Matrix_float m;
    m.m[3][0] = 10;
    Box3_float box;
    qdGrowBoxTransformed(box, pts, 2, m);
    EXPECT_EQ(box.min.x, 10.0f);
    EXPECT_EQ(box.max.x, 11.0f);
    EXPECT_EQ(qdTransformDirection({1, 0, 0}, m).x, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float q1[4] = {1, nan, 2, 3}, q2[4] = {1, nan, 2, 3};
    // The arrays hold the same values, but NaN differs from itself, so they count as different.
    EXPECT_TRUE(qdQuadrupleDifferent(q1, q2));
    const float p1[2] = {1, 2}, p2[2] = {1, 2};
    EXPECT_TRUE(qdPairEqual(p1, p2));

    Bytes bytes;
    bytes.f32(1).f32(2).f32(3).f32(4).f32(5).f32(6).f32(7);
    MemoryInputStream in(bytes.data.data(), bytes.size());
    Point3_float arr[2];
    qdReadPoint3Array(in, arr, 2);
    EXPECT_EQ(arr[1].z, 6.0f);
    // Seven floats are 28 bytes and two points used 24, so a third point of 12 bytes cannot be
    // read.
    EXPECT_THROW(qdReadPoint3Array(in, arr, 1), SceneLoadError); // 4 bytes left
}

TEST(Startup, ExitEntriesAndTheTypeTree)
{
    SceneTest::ensureSceneTypes();
    // Static storage lets the lambda below use the list without a capture. Clearing it keeps a
    // repeated run from seeing old entries.
    static std::vector<s32> priorities;
    priorities.clear();
    auto registrar = [](s32 priority, SceneCallback, void*) {
        priorities.push_back(priority);
        return true;
    };
    EXPECT_TRUE(qdAddSceneFrameworkCallbacks(registrar));
    EXPECT_EQ(priorities, (std::vector<s32>{1100, 10000}));
    // Exit comes before start so that the test ends with the engine running; the other way round
    // would leave it shut down for the next test in the process.
    qdSceneEngineExit();
    EXPECT_EQ(qdSceneEngineStart(), 87);
}

TEST(Startup, CameraAngles)
{
    EXPECT_FLOAT_EQ(qdVerticalFov(1.0f, 1.0f), 1.0f);
    // The tangent is what scales with the aspect: tan(pi/4) / 2 = 0.5, so the angle itself is not
    // simply halved.
    EXPECT_NEAR(qdVerticalFov(1.5707964f, 2.0f), 2.0f * std::atan(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(qdTan(0.0f), 0.0f);
}

namespace {

// A node with a point extent.
struct PointNode : Fp::Transformable {
    explicit PointNode(Point3_float p) : at(p) {}
    // Widens the running minimum and maximum in place with this node's own point. It does not
    // visit children, so walking the tree is left to the caller.
    void accumulateBox(float mn[3], float mx[3]) override
    {
        const float v[3] = {at.x, at.y, at.z};
        for (int i = 0; i < 3; ++i) {
            mn[i] = v[i] < mn[i] ? v[i] : mn[i];
            mx[i] = v[i] > mx[i] ? v[i] : mx[i];
        }
    }
    // Keeps the largest squared distance from a given centre. The centre must be final by then, so
    // the box pass has to be complete first.
    void accumulateSphere(const float c[3], float& r2) override
    {
        const float d2 = (at.x - c[0]) * (at.x - c[0]) + (at.y - c[1]) * (at.y - c[1]) + (at.z - c[2]) * (at.z - c[2]);
        r2 = d2 > r2 ? d2 : r2;
    }
    Point3_float at;
};

} // namespace

TEST(Bounds, SubtreeSphere)
{
    SceneTest::ensureSceneTypes();
    Fp::Transformable root;
    PointNode a({0, 0, 0}), b({4, 0, 0}), c({2, 1, 0});
    root.addChild(a);
    // Nesting b below a checks that the walk goes deeper than the root's direct children.
    a.addChild(b);
    root.addChild(c);
    const Sphere_float s = Fp::qdSubtreeBoundingSphere(root);
    EXPECT_EQ(s.centre.x, 2.0f);
    EXPECT_EQ(s.centre.y, 0.5f);
    // The box spans (0, 0, 0) to (4, 1, 0), so its centre is (2, 0.5, 0). The farthest points, a
    // and b, are sqrt(4 + 0.25) away.
    EXPECT_NEAR(s.radius, std::sqrt(4.25f), 1e-6f);
    Fp::Transformable lone;
    // A subtree in which no node adds any extent leaves the box empty, which gives the -1 radius.
    EXPECT_EQ(Fp::qdSubtreeBoundingSphere(lone).radius, -1.0f);
}
