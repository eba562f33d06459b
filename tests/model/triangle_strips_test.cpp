// The strip builder and the strip-list operations on small indexed surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine/scene/model/general_mesh.h"
#include "engine/scene/model/triangle_strips.h"

namespace {

using namespace Qd;
using namespace Qd::Fp;

// A unit square in the xy plane: (0, 1, 2) and (2, 1, 3); tilt lifts
// vertex 3 out of the plane by that many degrees about the shared edge.
GeneralMeshSurface square(float tiltDegrees = 0)
{
    GeneralMeshSurface s;
    s.indexed = true;
    // Vertex 3 lies 0.7071 away from the shared edge 1-2, half the square's diagonal, and is
    // raised by the sine of the tilt times that distance: 3 degrees give z of about 0.037.
    const float z = std::sin(tiltDegrees * 3.14159265f / 180.0f) * 0.7071068f;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, z}};
    // The shared edge runs 1 to 2 in the first triangle and 2 to 1 in the second, which is what
    // makes their windings agree.
    s.triangles = {{0, 1, 2}, {2, 1, 3}};
    return s;
}

struct Counter : StripProgressListener {
    s32 calls = 0;
    void stripDone() override { ++calls; }
};

TEST(TriangleStrips, SingleAndSharedEdgeStrips)
{
    GeneralMeshSurface one = square();
    one.triangles.resize(1);
    Counter counter;
    qdBuildTriangleStrips(&counter, one, StripFlags::FirstTriangle);
    ASSERT_EQ(one.strips.size(), 1u);
    // The walk may begin at any corner: 2, 0, 1 is 0, 1, 2 rotated, so the winding is unchanged.
    // The triangle has moved into the strip, which leaves the triangle list empty.
    EXPECT_EQ(one.strips[0], (std::vector<u32>{2, 0, 1}));
    EXPECT_TRUE(one.triangles.empty());
    EXPECT_EQ(counter.trianglesDone, 1);
    EXPECT_EQ(counter.calls, 1);

    GeneralMeshSurface two = square();
    // One attribute per triangle. They move along with their triangles: a strip of 4 indices holds
    // 2 triangles and so carries 2 attributes, in the order of the walk.
    two.triangleUserAttributes = {5, 6};
    qdBuildTriangleStrips(nullptr, two, StripFlags::BestOfFirst);
    ASSERT_EQ(two.strips.size(), 1u);
    EXPECT_EQ(two.strips[0].size(), 4u);
    ASSERT_EQ(two.stripUserAttributes.size(), 1u);
    EXPECT_EQ(two.stripUserAttributes[0], (std::vector<u32>{5, 6}));
    EXPECT_TRUE(two.triangleUserAttributes.empty());
}

TEST(TriangleStrips, OrientedWalksRefuseAReversedNeighbour)
{
    GeneralMeshSurface s = square();
    s.triangles[1] = {1, 2, 3}; // wound against (0, 1, 2) across their edge
    qdBuildTriangleStrips(nullptr, s, StripFlags::BestOfAll | StripFlags::OrientedForward);
    EXPECT_EQ(s.strips.size(), 2u);
    // Building empties the triangle list, so the second run needs a surface of its own. Without
    // the orientation flag the same reversed pair joins into one strip.
    GeneralMeshSurface any = square();
    any.triangles[1] = {1, 2, 3};
    qdBuildTriangleStrips(nullptr, any, StripFlags::BestOfAll);
    EXPECT_EQ(any.strips.size(), 1u);
}

TEST(TriangleStrips, CoplanarPairsBecomeQuadStrips)
{
    GeneralMeshSurface flat = square();
    EXPECT_TRUE(qdCanFormQuad(flat, 0, 1));
    qdBuildTriangleStrips(nullptr, flat, StripFlags::BestOfFirst | StripFlags::Quads);
    ASSERT_EQ(flat.quadStrips.size(), 1u);
    // Four indices hold both triangles. The ray below starts at z = 1 and moves by -2 per unit, so
    // it meets the plane at 0.5; with x + y = 1.5 the point lies in the second triangle.
    EXPECT_EQ(flat.quadStrips[0].size(), 4u);
    EXPECT_TRUE(flat.strips.empty());
    // A picked point of the quad is found through the strip.
    EXPECT_NEAR(flat.pick({0.75f, 0.75f, 1}, {0, 0, -2}), 0.5f, 1e-6f);

    GeneralMeshSurface tilted = square(3);
    EXPECT_FALSE(qdCanFormQuad(tilted, 0, 1));
    // The switch is a global, turned off again below so that later tests print nothing. With it
    // on, a refused pair writes its reason to standard output.
    g_stripBuilderVerbose = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(qdCanFormQuad(tilted, 0, 1));
    const std::string said = testing::internal::GetCapturedStdout();
    g_stripBuilderVerbose = false;
    EXPECT_EQ(said.rfind("  BAD a: ", 0), 0u) << said;
    qdBuildTriangleStrips(nullptr, tilted, StripFlags::BestOfFirst | StripFlags::Quads);
    // A pair too far out of plane for a quad is not dropped; it becomes an ordinary strip.
    EXPECT_TRUE(tilted.quadStrips.empty());
    EXPECT_EQ(tilted.strips.size(), 1u);
}

TEST(TriangleStrips, RandomStartsCoverEveryTriangleOnce)
{
    // A 4 x 4 grid of squares, 32 triangles.
    GeneralMeshSurface g;
    g.indexed = true;
    for (u32 y = 0; y < 5; ++y)
        for (u32 x = 0; x < 5; ++x)
            g.positions.push_back({static_cast<float>(x), static_cast<float>(y), 0});
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            // The square's lower left corner in rows of 5 vertices. For a = 0 the triangles are
            // (0, 1, 5) and (5, 1, 6), split and wound like square().
            const u32 a = y * 5 + x;
            g.triangles.push_back({a, a + 1, a + 5});
            g.triangles.push_back({a + 5, a + 1, a + 6});
        }
    for (u32 flags : {StripFlags::Sample4, StripFlags::Sample16 | StripFlags::Oriented, StripFlags::BestOfAll | StripFlags::Quads}) {
        GeneralMeshSurface s = g;
        Counter c;
        qdBuildTriangleStrips(&c, s, flags);
        EXPECT_EQ(c.trianglesDone, 32) << flags;
        // A strip of n indices covers n - 2 triangles in either list. A lost triangle leaves the
        // sum under 32 and a repeated one takes it over.
        s32 covered = 0;
        for (const auto& strip : s.strips)
            covered += static_cast<s32>(strip.size()) - 2;
        for (const auto& strip : s.quadStrips)
            covered += static_cast<s32>(strip.size()) - 2;
        EXPECT_EQ(covered, 32) << flags;
    }
}

TEST(TriangleStrips, ShortStripsAndJoins)
{
    GeneralMeshSurface s;
    // Strips of three indices are single triangles and move to the triangle list with their
    // attributes 1 and 5; the strip of five stays.
    s.strips = {{0, 1, 2}, {3, 4, 5, 6, 7}, {8, 9, 10}};
    s.stripUserAttributes = {{1}, {2, 3, 4}, {5}};
    qdMoveShortStripsToTriangles(s);
    EXPECT_EQ(s.strips.size(), 1u);
    EXPECT_EQ(s.triangles.size(), 2u);
    EXPECT_EQ(s.triangleUserAttributes, (std::vector<u32>{1, 5}));

    GeneralMeshSurface j;
    j.strips = {{0, 1, 2}, {3, 4, 5}};
    j.stripUserAttributes = {{7}, {8}};
    qdJoinStrips(j, false);
    ASSERT_EQ(j.strips.size(), 1u);
    // Repeating 2 and 3 gives 8 indices, hence 6 triangles: the two real ones and four with a
    // repeated corner between them, which get attribute 0.
    EXPECT_EQ(j.strips[0], (std::vector<u32>{0, 1, 2, 2, 3, 3, 4, 5}));
    EXPECT_EQ(j.stripUserAttributes[0], (std::vector<u32>{7, 0, 0, 0, 0, 8}));

    // Keeping the winding: an odd joined length links with 3 or 5 triangles.
    GeneralMeshSurface k;
    k.strips = {{0, 1, 2}, {3, 4, 5}, {6, 6, 7}};
    qdJoinStrips(k, true);
    // Each strip must start at an even position to keep its winding. The strip 6, 6, 7 comes
    // second: after one more 2 it starts at position 4. The strip 3, 4, 5 then needs 7, 3, 3
    // before it to start at 10.
    EXPECT_EQ(k.strips[0], (std::vector<u32>{0, 1, 2, 2, 6, 6, 7, 7, 3, 3, 3, 4, 5}));

    GeneralMeshSurface sep;
    sep.strips = {{0, 1, 2}, {3, 4, 5}};
    sep.stripUserAttributes = {{7}, {8}};
    qdJoinStripsWithSeparator(sep, 0xFFFF);
    // No index is repeated here. Three of the five triangle places contain the separator, and
    // these get attribute 0.
    EXPECT_EQ(sep.strips[0], (std::vector<u32>{0, 1, 2, 0xFFFF, 3, 4, 5}));
    EXPECT_EQ(sep.stripUserAttributes[0], (std::vector<u32>{7, 0, 0, 0, 8}));
}

} // namespace
