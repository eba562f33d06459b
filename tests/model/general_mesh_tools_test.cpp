// The general mesh's editing tools, the hash containers and the edge sort
// on small hand-built surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/scene/bounds.h"
#include "engine/scene/model/general_mesh.h"
#include "engine/scene/model/mesh_hash.h"
#include "engine/scene/type_info.h"
#include "model_test_support.h"

namespace ModelTest {
namespace {

using namespace Qd::Fp;

// Runs the general mesh's editing tools on triangles small enough to work out by hand and compares
// the resulting arrays, counts and messages. An unindexed surface takes each three consecutive
// positions as one triangle, so a removed or welded corner shows directly in the array sizes.
// Within a test the calls build on each other: a surface already snapped or thinned is the input
// of the next tool, and a copy is taken first where the untouched state is needed again. The
// vertex hash and edge sort are checked on their own at the end.
GeneralMeshSurface triangle(Point3_float a, Point3_float b, Point3_float c)
{
    GeneralMeshSurface s;
    s.positions = {a, b, c};
    s.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    return s;
}

// Compares to within a few units in the last place, so values that went through a multiplication
// or a negation still match.
void expectPoint(const Point3_float& p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

TEST(MeshTools, QuantisationScalesAndGrids)
{
    struct Case {
        float largest;
        bool fits;
        // The third scale is a filler: a surface that does not fit is checked by its message
        // alone, and the returned scale is not looked at.
        float scale;
    } cases[] = {{1, true, 1}, {20, true, 4}, {40000, false, 0}};
    for (const Case& c : cases) {
        GeneralMeshSurface s = triangle({-1, 0, 0}, {c.largest, 0, 0}, {0, 1, 0});
        std::string error;
        Matrix_float a, scale;
        EXPECT_EQ(s.findQuantizationScale(error, a, scale), c.fits) << c.largest;
        if (c.fits)
            EXPECT_EQ(scale.m[0][0], c.scale) << c.largest;
        else
            EXPECT_EQ(error, "too big model\n");
    }
    GeneralMeshSurface s = triangle({0.00001f, 0.0002f, 0}, {1, 0, 0}, {0, 1, 0});
    // The positions land on steps of 1/4096: 0.0002 x 4096 = 0.82 rounds to one step,
    // 0.000244140625, while 0.00001 x 4096 = 0.04 rounds to zero.
    s.quantizePositions();
    EXPECT_EQ(s.positions[0].x, 0.0f);
    EXPECT_EQ(s.positions[0].y, 0.000244140625f);
    s.colors = {{0.5f, 1.0f, 0, 0}};
    // Colours go to the nearest of 255 steps: 0.5 x 255 = 127.5 becomes 128, and 128 / 255 =
    // 0.50196.
    s.quantizeColors();
    EXPECT_FLOAT_EQ(s.colors[0][0], 0.50196081f);
    EXPECT_EQ(s.colors[0][1], 1.0f);
}

// A modifier that records what the tools tell it.
struct Recorder : MeshSurfaceModifier_Skin {
    // Points at the test's own vector, because the surface takes ownership of the recorder and the
    // test still has to read what was recorded.
    std::vector<u32>* seen;
    explicit Recorder(std::vector<u32>* out) : seen(out) {}
    // Entry i is the old vertex that new vertex i came from. Each call overwrites the list, so the
    // test sees the last renumbering.
    void remapVertices(const std::vector<u32>& indices) override { *seen = indices; }
    // Answering true leaves the welding to be decided by the vertex data alone.
    bool sameInfluences(s32, s32) const override { return true; }
};

TEST(MeshTools, DoubleSidedMirrorsAndRenumbersModifiers)
{
    GeneralMeshSurface s = triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Three different unit normals, so a back side with its corners in the wrong order would show.
    s.normals = {{0, 0, 1}, {0, 0.6f, 0.8f}, {0.6f, 0, 0.8f}};
    std::vector<u32> told;
    s.modifiers.push_back(std::make_unique<Recorder>(&told));
    s.makeDoubleSided();
    ASSERT_EQ(s.positions.size(), 6u);
    expectPoint(s.positions[3], 1, 0, 0);
    expectPoint(s.positions[4], 0, 0, 0);
    expectPoint(s.normals[3], 0, -0.6f, -0.8f);
    expectPoint(s.normals[4], 0, 0, -1);
    // The back triangle takes the old corners in the order 1, 0, 2, which reverses its winding;
    // its normals are negated to match.
    EXPECT_EQ(told, (std::vector<u32>{0, 1, 2, 1, 0, 2}));
}

TEST(MeshTools, BuildIndexedWeldsSharedVertices)
{
    GeneralMeshSurface s;
    // Two triangles of a unit square. Vertices 3 and 4 repeat 2 and 1 along the shared edge, so
    // four distinct vertices remain.
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    s.normals.assign(6, {0, 0, 1});
    std::vector<u32> told;
    s.modifiers.push_back(std::make_unique<Recorder>(&told));
    // Copied before indexing, which rewrites the surface in place.
    GeneralMeshSurface differing = s;
    s.buildIndexed();
    EXPECT_TRUE(s.indexed);
    EXPECT_EQ(s.positions.size(), 4u);
    ASSERT_EQ(s.triangles.size(), 2u);
    // Old corners 3, 4, 5 become 2, 1, 3: the first two weld to earlier vertices and old vertex 5
    // moves up to place 3.
    EXPECT_EQ(s.triangles[1], (Triangle{2, 1, 3}));
    EXPECT_EQ(told, (std::vector<u32>{0, 1, 2, 5}));
    // Same position as vertex 2 but another normal, so this pair stays apart; vertex 4 still welds
    // to 1, which gives five.
    differing.normals[3] = {0, 1, 0};
    differing.buildIndexed();
    EXPECT_EQ(differing.positions.size(), 5u);
}

TEST(MeshTools, TriangleRemovalAndAngles)
{
    GeneralMeshSurface s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},          // kept
                   {0, 0, 0}, {0, 0, 0}, {0, 1, 0},          // degenerate
                   {0, 0, 0}, {0.001f, 0, 0}, {0, 0.001f, 0}}; // small
    s.triangleUserAttributes = {7, 8, 9};
    // Keeps all three triangles for the size test, since the next call shortens s.
    GeneralMeshSurface small = s;
    EXPECT_EQ(s.removeDegenerateTriangles(), 1);
    // The attribute list has one entry per triangle and must lose the same entry, here the middle
    // one.
    EXPECT_EQ(s.triangleUserAttributes, (std::vector<u32>{7, 9}));
    // Both the small triangle and the degenerate one, which this copy still holds, fall under the
    // limit.
    EXPECT_EQ(small.removeSmallTriangles(0.01f), 2);
    EXPECT_EQ(s.removeSmallTrianglesSquared(0.01f), 1);
    EXPECT_EQ(s.positions.size(), 3u);
    GeneralMeshSurface equilateral = triangle({0, 0, 0}, {1, 0, 0}, {0.5f, std::sqrt(3.0f) / 2, 0});
    EXPECT_NEAR(equilateral.smallestAngle(), 1.0471976f, 1e-4f);
    // With no triangle to measure the result is 256, larger than an angle in radians can be.
    EXPECT_EQ(GeneralMeshSurface().smallestAngle(), 256.0f);
    GeneralMeshSurface indexed;
    indexed.indexed = true;
    indexed.positions.assign(3, {0, 0, 0});
    // All positions coincide, so it is the repeated index in the last triangle that makes it
    // degenerate, not its shape.
    indexed.triangles = {{0, 1, 2}, {1, 2, 0}, {0, 2, 1}, {1, 1, 2}};
    EXPECT_EQ(indexed.removeDegenerateIndexedTriangles(), 1);
    indexed.removeDuplicateTriangles();
    // 1, 2, 0 is 0, 1, 2 rotated and goes as a duplicate; 0, 2, 1 has the opposite winding and
    // stays.
    EXPECT_EQ(indexed.triangles, (std::vector<Triangle>{{0, 1, 2}, {0, 2, 1}}));
}

TEST(MeshTools, SnapFlipTransformAndDistance)
{
    GeneralMeshSurface s = triangle({0, 0, 0}, {0.005f, 0, 0}, {1, 0, 0});
    EXPECT_FLOAT_EQ(s.smallestVertexDistance(), 0.005f);
    // Corners 0 and 1 are 0.005 apart, inside the tolerance, and corner 0 moves onto corner 1
    // instead of both meeting halfway.
    s.snapPositions(0.01);
    expectPoint(s.positions[0], 0.005f, 0, 0);
    s.flipWinding();
    expectPoint(s.positions[0], 0.005f, 0, 0);
    expectPoint(s.positions[2], 1, 0, 0);
    Matrix_float m = Matrix_float::identity();
    m.m[0][0] = 2;
    // Row 3 holds the translation: the corner (1, 0, 0) becomes (1 x 2, 0 + 5, 0).
    m.m[3][1] = 5;
    s.normals[0] = {1, 0, 0};
    s.transform(m);
    expectPoint(s.positions[2], 2, 5, 0);
    expectPoint(s.normals[0], 2, 0, 0); // a direction: no translation, not renormalised
    s.normalizeNormals();
    expectPoint(s.normals[0], 1, 0, 0);
    EXPECT_EQ(s.addVertex(), 3);
    // Four vertices less two; positions and normals must shrink together to stay in step.
    s.removeVertices(0, 2);
    EXPECT_EQ(s.positions.size(), 2u);
    EXPECT_EQ(s.normals.size(), 2u);
    s.setChannelCount(1);
    // Choosing the kind sizes the matching value array to the current vertex count, two here.
    s.setChannelKind(0, 4);
    EXPECT_EQ(s.channels[0].values4.size(), 2u);
}

TEST(MeshTools, MergeByMaterialAndItsRefusals)
{
    GeneralMesh mesh;
    mesh.addSurface(triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    GeneralMeshSurface bare = triangle({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    bare.normals.clear();
    mesh.addSurface(bare);
    std::string error;
    EXPECT_FALSE(mesh.surface(1)->canMerge(*mesh.surface(0), error));
    EXPECT_EQ(error, "normal");
    // The check is one-way: the surface with normals accepts the one without, but not the reverse.
    EXPECT_TRUE(mesh.surface(0)->canMerge(*mesh.surface(1), error));
    GeneralMeshSurface* a = nullptr;
    GeneralMeshSurface* b = nullptr;
    EXPECT_FALSE(mesh.mergeSurfacesByMaterial(a, b, error));
    // A refused merge still reports the surface it stopped at.
    EXPECT_EQ(a, mesh.surface(0));
    mesh.surface(1)->normals.assign(3, {0, 0, 1});
    ASSERT_TRUE(mesh.mergeSurfacesByMaterial(a, b, error));
    ASSERT_EQ(mesh.getSurfaceCount(), 1);
    EXPECT_EQ(mesh.surface(0)->positions.size(), 6u);
    mesh.computeBoundingSphere();
    EXPECT_FLOAT_EQ(mesh.boundingSphere[2], 0.5f);
    float box[6];
    mesh.computeBox(box);
    // The second half of the box holds half extents: x runs from 0 to 1, hence 0.5. An empty mesh
    // keeps the most negative float there.
    EXPECT_FLOAT_EQ(box[3], 0.5f);
    GeneralMesh().computeBox(box);
    EXPECT_EQ(box[0], 0.0f);
    EXPECT_EQ(box[3], -3.4028235e38f);
}

// No material of this build offers pass inputs, the pass-input type among
// them: each reads what is asked for, and every request is taken.
TEST(MeshTools, MaterialVertexInputsFallBackToTheRequests)
{
    struct PassInputTypeMaterial : Qd::Material {
        PassInputTypeMaterial()
        {
            type.id = kPassInputMaterialTypeId;
            // Points into the material itself, so the material must stay where it was built.
            m_typeInfo = &type;
        }
        Qd::TypeInfo type;
    };
    TestMaterial effect;
    PassInputTypeMaterial passInput;
    for (Qd::Material* m : {static_cast<Qd::Material*>(&effect), static_cast<Qd::Material*>(&passInput)}) {
        EXPECT_EQ(qdMaterialPassInputs(*m, 0).pairs, nullptr);
        EXPECT_EQ(qdMaterialPassInputs(*m, 0).count, 0);
        struct Case {
            // Word 0 is the position, 1 the normal, 2 the colour and 3 to 18 the sixteen texture
            // coordinates; the last case takes both ends of that range.
            std::vector<int> asked; // the request words set
            bool result;
        };
        for (const Case& c : {Case{{}, false}, Case{{0}, true}, Case{{1, 2}, true}, Case{{3, 18}, true}}) {
            MaterialVertexRequests r;
            for (int w : c.asked)
                r.words[w] = 7;
            MaterialVertexInputs out;
            out.normal = 9; // every output starts afresh
            EXPECT_EQ(qdFindMaterialVertexInputs(r, *m, out), c.result);
            const Qd::u8 got[19] = {out.position, out.normal, out.colour, out.texCoords[0], out.texCoords[1],
                                    out.texCoords[2], out.texCoords[3], out.texCoords[4], out.texCoords[5],
                                    out.texCoords[6], out.texCoords[7], out.texCoords[8], out.texCoords[9],
                                    out.texCoords[10], out.texCoords[11], out.texCoords[12], out.texCoords[13],
                                    out.texCoords[14], out.texCoords[15]};
            for (int w = 0; w < 19; ++w) {
                const bool asked = std::find(c.asked.begin(), c.asked.end(), w) != c.asked.end();
                EXPECT_EQ(got[w], asked ? 1 : 0) << w;
                // Taking a request also clears its word, so the 7 written above must be gone.
                EXPECT_EQ(r.words[w], 0u) << w;
            }
        }
    }
}

TEST(MeshHash, SizingGrowthAndEdgeOrder)
{
    VertexHashMap map(3);
    EXPECT_EQ(map.bucketCount(), 4u);
    // The threshold is three quarters of the buckets. The fourth insertion passes 3, so the table
    // doubles to 8 buckets and the threshold to 6.
    EXPECT_EQ(map.threshold(), 3);
    for (s32 i = 0; i < 4; ++i)
        map.insert({static_cast<float>(i), 0, 0}, i);
    EXPECT_EQ(map.bucketCount(), 8u);
    EXPECT_EQ(map.threshold(), 6);
    VertexHashMap none(0);
    EXPECT_EQ(none.bucketCount(), 0u);
    // A map without buckets has to allocate before it can place its first key.
    none.insert({1, 2, 3}, 7);
    EXPECT_EQ(none.bucketCount(), 2u);
    none.insert({1, 2, 3}, 8); // equal keys are kept twice
    s32 equal = 0;
    for (VertexHashMap::Node* n = none.bucket({1, 2, 3}); n != nullptr; n = n->next)
        equal += n->key.x == 1 ? 1 : 0;
    EXPECT_EQ(equal, 2);
    // Rotating the corners keeps the hash, so rotated copies of a triangle meet in one bucket.
    EXPECT_EQ(qdHashTriangle(1, 2, 3), qdHashTriangle(3, 1, 2));
    // Sorted by first, then second: (0, 9), (1, 2), (1, 5). The triangle list travels with its
    // edge, so list 0 ends last.
    std::vector<EdgeRecord> edges = {{1, 5, {0}}, {0, 9, {1}}, {1, 2, {2}}};
    qdSortEdgeRecords(edges);
    EXPECT_EQ(edges[0].first, 0);
    EXPECT_EQ(edges[1].second, 2);
    EXPECT_EQ(edges[2].triangles, (std::vector<s32>{0}));
}

} // namespace
} // namespace ModelTest
