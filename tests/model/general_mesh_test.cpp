// General meshes and their modifiers read through the real reader: faces
// and picking, channels, equality, morph and skin deformation, copies and
// the read-time checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/quaternion.h"
#include "engine/scene/model/general_mesh.h"
#include "engine/scene/model/skeleton.h"
#include "model_test_support.h"

namespace ModelTest {
namespace {

using namespace Qd::Fp;

PureString text(const char* s) { return PureString(s, static_cast<s32>(std::strlen(s))); }

// lx is the joint's x relative to its parent and wx its x in the model at rest. The inverse bind
// matrix takes wx away again, so an unmoved joint leaves its vertices in place: j2 has lx 1 below
// j1 and wx 2.
ModelWrite::Joint joint(s32 parent, float lx, float wx)
{
    ModelWrite::Joint j;
    j.parent = parent;
    j.local[12] = lx;
    j.bindInverse[12] = -wx;
    return j;
}

// Two triangles facing +z: (0..1, 0..1) at z 0 and the same at z -1.
ModelWrite::GeneralSurface twoTriangles()
{
    // Six unindexed vertices, three floats each, so every three vertices form a face. A segment
    // going down -z meets the face at z 0 before the one at z -1.
    ModelWrite::GeneralSurface s;
    s.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -1, 1, 0, -1, 0, 1, -1};
    s.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    return s;
}

// Skeleton j0 at x 0, j1 at x 1, j2 at x 2; a general mesh on node "g".
ModelWrite::Model model(const std::vector<ModelWrite::GeneralSurface>& surfaces, bool skeleton = true)
{
    ModelWrite::Model m;
    m.materials = {material("M"), material("N")};
    ModelWrite::Mesh mesh;
    mesh.typeId = ModelWrite::kGeneralMeshType;
    mesh.sphere[3] = 2;
    mesh.generalSurfaces = surfaces;
    m.meshes = {mesh};
    m.root = transformable("root");
    if (skeleton) {
        ModelWrite::Skeleton sk;
        // The first argument is the parent's index; the root j0 names itself. The offsets 0, 1 and
        // 1 add up along the chain to x 0, 1 and 2.
        sk.joints = {joint(0, 0, 0), joint(0, 1, 1), joint(1, 1, 2)};
        m.skeletons = {sk};
        ModelWrite::Node j[3];
        for (u32 i = 0; i < 3; ++i) {
            j[i].typeId = 0x1030;
            j[i].name = "j" + std::to_string(i);
            j[i].jointIndex = i;
        }
        // push_back copies the node, so the chain is built from its end: j2 has to be in j1 before
        // j1 is copied into j0, or it would be lost.
        j[1].children.push_back(j[2]);
        j[0].children.push_back(j[1]);
        m.root.children.push_back(j[0]);
    }
    // The mesh node is added last, so tests can reach it as root.children.back() with or without a
    // skeleton.
    m.root.children.push_back(meshNode("g", 0, 0, 0, 0));
    return m;
}

// Null if the node's renderable is of another class; the mesh stays owned by the model. The node
// "g" has to exist.
GeneralMesh* meshOf(Model& m) { return dynamic_cast<GeneralMesh*>(m.findNode(text("g"))->renderable()); }

void expectPoint(const Point3_float& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

TEST(GeneralMesh, PicksFacesThroughTheNodeMatrix)
{
    TestMaterials testMaterials;
    ModelWrite::GeneralSurface strip = twoTriangles();
    strip.material = 1;
    ModelWrite::Model m = model({twoTriangles(), strip}, false);
    m.root.children.back().matrix[12] = 5; // node at x 5
    Model loaded;
    load(loaded, ModelWrite::write(m));
    ASSERT_EQ(loaded.lastError(), "");
    GeneralMesh* g = meshOf(loaded);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->getSurfaceCount(), 2);
    EXPECT_EQ(g->surface(1)->mesh, g);
    Space& node = *loaded.findNode(text("g"));
    // A pick takes a start and a direction, and t runs from 0 to 1 along it. From z 1 with a step
    // of -4, z 0 is reached at t 0.25 and z -1 at 0.5. The node's shift turns x 5.25 into 0.25,
    // inside the triangle.
    RenderableSurface* hit = nullptr;
    // Both surfaces are hit at the same t: the first is kept.
    EXPECT_NEAR(g->pick(node, {5.25f, 0.25f, 1}, {0, 0, -4}, hit), 0.25f, 1e-6f);
    EXPECT_EQ(hit, g->surface(0));
    // Without the node matrix the segment misses; a miss leaves hit alone.
    EXPECT_EQ(g->pick(node, {0.25f, 0.25f, 1}, {0, 0, -4}, hit), 2.0f);
    // The 2 returned for a miss lies beyond the end point at t 1, so it cannot be taken for a hit.
    EXPECT_EQ(hit, g->surface(0));
    // Indexed: the triangle list, then strips; an indexed surface without
    // faces is never hit.
    GeneralMeshSurface& s = *g->surface(1);
    // From here on the vertices count only through the index lists, which are both still empty.
    s.indexed = true;
    EXPECT_EQ(s.pick({0.25f, 0.25f, 1}, {0, 0, -4}), 2.0f);
    // Vertices 3 to 5 are the face at z -1: two of the four units down, so t is 0.5.
    s.strips = {{3, 4, 5}};
    EXPECT_NEAR(s.pick({0.25f, 0.25f, 1}, {0, 0, -4}), 0.5f, 1e-6f);
    // With the face at z 0 in the triangle list the nearer hit wins, although the strip is still
    // there.
    s.triangles = {{0, 1, 2}};
    EXPECT_NEAR(s.pick({0.25f, 0.25f, 1}, {0, 0, -4}), 0.25f, 1e-6f);
    EXPECT_NEAR(s.pick({0.25f, 0.25f, 1}, {0, 0, -1}), 1.0f, 1e-6f); // end point touches
}

TEST(GeneralMesh, ChannelsEqualityAndSurfaceRemoval)
{
    TestMaterials testMaterials;
    ModelWrite::GeneralSurface s = twoTriangles();
    // The first channel has kind 9 and no values; the second has 12 floats, read as 6 pairs, one
    // for each vertex.
    ModelWrite::GeneralChannel none{9, 0, {}}, uv{0, 6, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}};
    s.channels = {none, uv};
    Model a, b;
    load(a, ModelWrite::write(model({s, twoTriangles()}, false)));
    load(b, ModelWrite::write(model({s, twoTriangles()}, false)));
    ASSERT_EQ(a.lastError(), "");
    GeneralMesh* ga = meshOf(a);
    ASSERT_EQ(ga->surface(0)->channels.size(), 2u);
    EXPECT_EQ(ga->surface(0)->channels[0].kind, 9);
    EXPECT_EQ(ga->surface(0)->channels[0].count(), 0);
    EXPECT_EQ(ga->surface(0)->channels[1].values2.size(), 6u);
    // Same materials are the same objects only within one model.
    EXPECT_TRUE(ga->equals(*ga));
    EXPECT_FALSE(ga->equals(*meshOf(b)));
    GeneralMesh empty;
    // Two meshes without surfaces are equal, while one without and one with surfaces are not.
    EXPECT_TRUE(empty.equals(GeneralMesh()));
    EXPECT_FALSE(empty.equals(*ga));
    // The later surface moves down to index 0. It is recognised by its lack of channels, and its
    // mesh pointer must still be right.
    ga->removeSurface(0);
    ASSERT_EQ(ga->getSurfaceCount(), 1);
    EXPECT_EQ(ga->surface(0)->mesh, ga);
    EXPECT_TRUE(ga->surface(0)->channels.empty());
}

TEST(GeneralMesh, MorphAddsWeightedOffsetsAndRenormalises)
{
    TestMaterials testMaterials;
    ModelWrite::GeneralSurface s = twoTriangles();
    ModelWrite::MorphTargetSource up{0.5f, {}, {}}, side{1.0f, {}, {}};
    // Each target needs an offset for all six vertices, since the reader refuses a morph over
    // fewer.
    for (int v = 0; v < 6; ++v) {
        up.positionOffsets.insert(up.positionOffsets.end(), {0, 2, 0});
        up.normalOffsets.insert(up.normalOffsets.end(), {0, 2, 0});
        side.positionOffsets.insert(side.positionOffsets.end(), {1, 0, 0});
        side.normalOffsets.insert(side.normalOffsets.end(), {0, 0, 0});
    }
    // A morph with two targets, an empty entry and a morph without targets: the last still becomes
    // a modifier, the empty one does not.
    s.modifiers = {ModelWrite::morphModifier({up, side}), ModelWrite::Modifier{}, ModelWrite::morphModifier({})};
    Model loaded;
    load(loaded, ModelWrite::write(model({s}, false)));
    ASSERT_EQ(loaded.lastError(), "");
    GeneralMeshSurface& surface = *meshOf(loaded)->surface(0);
    ASSERT_EQ(surface.modifiers.size(), 2u) << "the empty entry adds nothing";
    // This counts skins only, so two morphs leave it at 0.
    EXPECT_EQ(surface.skinnedModifierCount, 0);
    // The result goes into a separate surface and the source keeps its rest shape, which the
    // second application below builds on.
    GeneralMeshSurface out;
    surface.applyModifiers(out);
    // v1 = (1, 0, 0) + 0.5 (0, 2, 0) + (1, 0, 0); normal (0, 1, 1) normalised.
    expectPoint(out.positions[1], 2, 1, 0);
    expectPoint(out.normals[1], 0, 0.7071068f, 0.7071068f);
    // The weights are the animatable's: target 0 to 0, and nothing else.
    auto* morph = dynamic_cast<MeshSurfaceModifier_Morph*>(surface.modifiers[0].get());
    ASSERT_NE(morph, nullptr);
    // The property number is the target's index. There are two targets, so 7 names none and the
    // call changes nothing.
    morph->setFloat(0, 0.0f);
    morph->setFloat(7, 3.0f);
    GeneralMeshSurface again;
    surface.applyModifiers(again);
    // Without the first target v1 is (1, 0, 0) + (1, 0, 0), and the normal is back at +z: nothing
    // is left from the first application.
    expectPoint(again.positions[1], 2, 0, 0);
    expectPoint(again.normals[1], 0, 0, 1);
    // The morph is one of the model's animatables.
    bool listed = false;
    for (Animatable* a : loaded.objectIndex)
        listed = listed || a == static_cast<Animatable*>(morph);
    EXPECT_TRUE(listed);
}

// One inner list for each vertex, holding pairs of weight and joint index, all for skeleton 0. An
// empty list is a vertex without influences.
ModelWrite::Modifier skinOf(std::vector<std::vector<std::pair<float, u32>>> v) { return ModelWrite::skinModifier(0, v); }

TEST(GeneralMesh, SkinFollowsTheJointsAndKeepsNormalsWithoutInfluences)
{
    TestMaterials testMaterials;
    ModelWrite::GeneralSurface s = twoTriangles();
    // v0: j2 at half weight; v1: none; v2: j1 and j2 equal (j1 dominant);
    // v3..v5 wholly on j2.
    s.modifiers = {skinOf({{{0.5f, 2}}, {}, {{0.5f, 1}, {0.5f, 2}}, {{1, 2}}, {{1, 2}}, {{1, 2}}})};
    Model loaded;
    load(loaded, ModelWrite::write(model({s})));
    ASSERT_EQ(loaded.lastError(), "");
    GeneralMeshSurface& surface = *meshOf(loaded)->surface(0);
    EXPECT_EQ(meshOf(loaded)->skinnedModifierCount, 1);
    auto* skin = dynamic_cast<MeshSurfaceModifier_Skin*>(surface.modifiers[0].get());
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(skin->skeleton, nullptr);
    // Turn j1 a quarter about z and lift j2's local by 1 in y.
    s32 handle = 0;
    // resolveTarget fills in the handle that setRotation then needs to find the joint within the
    // returned object.
    Animatable* t = loaded.findNode(text("j1"))->resolveTarget(handle);
    // A quaternion holds the sine and cosine of half the angle, so 0.7853982, an eighth of a turn,
    // gives a quarter turn.
    t->setRotation(handle, Quaternion_float(0, 0, std::sin(0.7853982f), std::cos(0.7853982f)));
    GeneralMeshSurface out;
    surface.applyModifiers(out);
    ASSERT_EQ(out.positions.size(), 6u);
    // Taken after the surface has been deformed, so the expected points use the joint matrix of
    // the turned pose and not that of the rest pose.
    const Matrix_float& k2 = skin->skeleton->skin[2];
    const Point3_float p3 = k2.transformPoint({0, 0, -1});
    expectPoint(out.positions[3], p3.x, p3.y, p3.z);
    const Point3_float p0 = k2.transformPoint({0, 0, 0});
    // Weights are used as they are: a sum of 0.5 is not raised to 1, so the vertex lands halfway
    // between the origin and its skinned place.
    expectPoint(out.positions[0], 0.5f * p0.x, 0.5f * p0.y, 0.5f * p0.z);
    // A sum over no influences is zero, so v1 moves from (1, 0, 0) to the origin and only its
    // normal is kept.
    expectPoint(out.positions[1], 0, 0, 0);
    expectPoint(out.normals[1], 0, 0, 1); // no influence: the source normal
    // Normals turn with the dominant joint (a rotation about z keeps +z).
    expectPoint(out.normals[3], 0, 0, 1);
    // An x normal turns to y under j1's quarter turn.
    surface.normals[2] = {1, 0, 0};
    // The same output surface is used again, so its earlier contents must be replaced and not
    // added to.
    surface.applyModifiers(out);
    // The absolute value accepts a turn in either direction.
    EXPECT_NEAR(std::fabs(out.normals[2].y), 1.0f, 1e-5f);
    EXPECT_NEAR(out.normals[2].x, 0.0f, 1e-5f);
}

TEST(GeneralMesh, SkinComparesAndRenumbersInfluences)
{
    MeshSurfaceModifier_Skin skin;
    skin.influences = {{0.25f, 1}, {0.75f, 3}, {0.75f, 3}, {0.25f, 1}, {0.75f, 3}, {0.5f, 1}};
    // One entry more than there are vertices: vertex i owns the influences from starts[i] up to,
    // but not including, starts[i + 1]. Here each of the three vertices has two.
    skin.starts = {0, 2, 4, 6};
    // Vertices 0 and 1 hold the same pairs in opposite order, which counts as equal; vertex 2 has
    // weight 0.5 on joint 1 where vertex 0 has 0.25.
    EXPECT_TRUE(skin.sameInfluences(0, 1));
    EXPECT_FALSE(skin.sameInfluences(0, 2));
    // Entry i names the old vertex that new vertex i is copied from. New 0 is old 2, and new 1 and
    // 2 are both old 0, so an old vertex may be repeated or dropped.
    skin.remapVertices({2, 0, 0});
    ASSERT_EQ(skin.vertexCount(), 3);
    s32 f, c;
    skin.influenceRange(0, f, c);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(skin.influences[static_cast<size_t>(f) + 1].weight, 0.5f);
    skin.influenceRange(2, f, c);
    // Two vertices with two influences each lie before it, so the last range starts at 4.
    EXPECT_EQ(f, 4);
    EXPECT_EQ(skin.influences[4].joint, 1u);
    SkinInfluence best[4];
    // Four slots are filled, strongest first. The weights 0.75 and 0.5 add up to 1.25 and are
    // scaled to a sum of 1, and unused slots get weight 0.
    skin.selectStrongestInfluences(0, best);
    EXPECT_EQ(best[0].joint, 3u);
    EXPECT_FLOAT_EQ(best[0].weight + best[1].weight, 1.0f);
    EXPECT_EQ(best[2].weight, 0.0f);
    // The two comparisons run in opposite senses: 1 means a greater weight here, but a smaller
    // joint index in the next line.
    EXPECT_EQ(qdCompareInfluenceWeights({2, 0}, {1, 0}), 1);
    EXPECT_EQ(qdCompareInfluenceJoints({0, 1}, {0, 2}), 1);
}

TEST(GeneralMesh, CopiesOwnTheirModifiers)
{
    TestMaterials testMaterials;
    ModelWrite::GeneralSurface s = twoTriangles();
    s.material = 1;
    // 18 zeros are the offsets of six vertices; this morph changes no shape and is there only to
    // be copied.
    ModelWrite::MorphTargetSource none{0, std::vector<float>(18, 0.0f), std::vector<float>(18, 0.0f)};
    s.modifiers = {skinOf({{{1, 2}}, {{1, 2}}, {{1, 2}}, {{1, 2}}, {{1, 2}}, {{1, 2}}}), ModelWrite::morphModifier({none})};
    Model source;
    load(source, ModelWrite::write(model({s})));
    ASSERT_EQ(source.lastError(), "");
    GeneralMesh* g = meshOf(source);
    // A surface copy lists copies of the modifiers, not the same objects.
    GeneralMeshSurface copy(*g->surface(0));
    ASSERT_EQ(copy.modifiers.size(), 2u);
    EXPECT_NE(copy.modifiers[0].get(), g->surface(0)->modifiers[0].get());
    // Within one model the copied surface goes on using the source's material; only the modifiers
    // are duplicated.
    EXPECT_EQ(copy.getMaterial(), g->surface(0)->getMaterial());
    // A model copy: the copy's materials and skeletons.
    Model c;
    Model::copyFrom(3, c, source, true);
    GeneralMesh* gc = meshOf(c);
    ASSERT_NE(gc, g);
    // The copied surface has to point back to its new mesh, not to the one it was copied from.
    EXPECT_EQ(gc->surface(0)->mesh, gc);
    EXPECT_NE(gc->surface(0)->getMaterial(), g->surface(0)->getMaterial());
    // The surface uses material 1, "N"; the mark after the name shows that this is the copy's own
    // material.
    EXPECT_EQ(dynamic_cast<TestMaterial*>(gc->surface(0)->getMaterial())->name, "N'");
    auto* skin = dynamic_cast<MeshSurfaceModifier_Skin*>(gc->surface(0)->modifiers[0].get());
    ASSERT_NE(skin, nullptr);
    // The skin is tied to the skeleton that the copy's own joint nodes use. With the source's
    // skeleton it would follow the wrong pose and depend on the source staying alive.
    EXPECT_EQ(skin->skeleton, static_cast<Joint*>(c.findNode(text("j2")))->skeleton());
    EXPECT_NE(skin->skeleton, static_cast<Joint*>(source.findNode(text("j2")))->skeleton());
    EXPECT_EQ(gc->skinnedModifierCount, 1);
}

TEST(GeneralMeshRead, RefusesWhatWouldReadPastItsArrays)
{
    TestMaterials testMaterials;
    // Takes the modifier's raw bytes, so that a case can hold start values the normal skin writer
    // would not produce.
    auto withSkin = [](std::vector<u8> body) {
        ModelWrite::GeneralSurface s = twoTriangles();
        s.modifiers = {{ModelWrite::kSkinModifierType, body}};
        return s;
    };
    // Two influences on joint 0, then 6 for the vertices and their starts. The start 3 lies beyond
    // the two influences.
    ModelWrite::Out badStart;
    badStart.le(0), badStart.le(2), badStart.f(1), badStart.le(0), badStart.f(1), badStart.le(0), badStart.le(6);
    for (u32 v : {1u, 3u, 1u, 1u, 1u}) // a start past the influences
        badStart.le(v);
    // The text names the case in a failure message, and the flag says whether the model gets its
    // skeleton.
    struct Case {
        const char* what;
        ModelWrite::GeneralSurface surface;
        bool skeleton;
    };
    std::vector<Case> cases;
    // Cases start from a fresh valid surface, so damage from one case does not carry over into the
    // next.
    ModelWrite::GeneralSurface s = twoTriangles();
    // The model has materials 0 and 1, so 2 is the first index out of range.
    s.material = 2;
    cases.push_back({"material past the materials", s, true});
    s = twoTriangles();
    // 15 floats are five vertices, one short of a second triangle.
    s.positions.resize(15);
    cases.push_back({"positions not whole triangles", s, true});
    s = twoTriangles();
    // Three normals for six vertices.
    s.normals.resize(9);
    cases.push_back({"normals of another count", s, true});
    s = twoTriangles();
    s.indexed = true;
    // Six vertices allow indices 0 to 5.
    s.triangles = {0, 1, 6};
    cases.push_back({"triangle index past the vertices", s, true});
    s = twoTriangles();
    // The skeleton has joints 0 to 2.
    s.modifiers = {skinOf({{{1, 3}}, {}, {}, {}, {}, {}})};
    cases.push_back({"influence joint past the skeleton", s, true});
    s = twoTriangles();
    s.modifiers = {skinOf({{{1, 0}}, {}, {}})};
    cases.push_back({"skin over fewer vertices", s, true});
    s = twoTriangles();
    // There is one skeleton, index 0. The empty influence lists leave the index as the only thing
    // to refuse.
    s.modifiers = {ModelWrite::skinModifier(1, {{}, {}, {}, {}, {}, {}})};
    cases.push_back({"skeleton index past the skeletons", s, true});
    s = twoTriangles();
    // Index 0 is refused as well when the model has no skeleton at all.
    s.modifiers = {skinOf({{}, {}, {}, {}, {}, {}})};
    cases.push_back({"skin without skeletons", s, false});
    cases.push_back({"skin start past the influences", withSkin(badStart.b), true});
    s = twoTriangles();
    // One target with offsets for a single vertex, where the surface has six.
    s.modifiers = {ModelWrite::morphModifier({{1, {0, 0, 0}, {0, 0, 0}}})};
    cases.push_back({"morph over fewer vertices", s, true});
    s = twoTriangles();
    s.modifiers = {{0x9000, {}}};
    cases.push_back({"the abstract modifier root", s, true});
    s = twoTriangles();
    // The y of the second vertex.
    s.positions[4] = NAN;
    cases.push_back({"a position that is not finite", s, true});
    for (const Case& c : cases) {
        Model loaded;
        load(loaded, ModelWrite::write(model({c.surface}, c.skeleton)));
        // Only the presence of an error is checked, not its text, so a case would also pass if the
        // reader refused it for another reason.
        EXPECT_NE(loaded.lastError(), "") << c.what;
    }
}

} // namespace
} // namespace ModelTest
