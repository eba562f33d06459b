// The skinned mesh on a 3-joint fixture read through the real reader:
// joint constants on the recording device in both forms, picking through
// the CPU skinning, the render list's updateables, copies and the read-time
// checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/quaternion.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/skeletal_mesh.h"
#include "engine/scene/model/skeleton.h"
#include "model_test_support.h"

namespace ModelTest {
namespace {

using namespace Qd::Fp;

// Builds a small skinned model in memory, writes it to file bytes and loads those through the
// reader, so the checks run on objects made the way a real load makes them. The helpers assemble
// joints, joint nodes and a quad into one fixture. Most tests then fetch a joint node's animation
// target, write to it and watch the effect on recorded shader constants, CPU picks or bounding
// spheres. The later tests load edited fixtures, to compare byte orders or to see bad indices
// rejected.
PureString text(const char* s) { return PureString(s, static_cast<s32>(std::strlen(s))); }

// lx is the offset from the parent and wx the bind-pose world position. Inverting a pure
// translation negates it, so wx has to equal the sum of lx along the chain, or the bind pose no
// longer yields identity skin matrices. Joint 2: 1 + 1 = 2, stored as -2.
ModelWrite::Joint joint(s32 parent, float lx, float wx)
{
    ModelWrite::Joint j;
    j.parent = parent;
    j.local[12] = lx;
    j.bindInverse[12] = -wx;
    return j;
}

ModelWrite::Node jointNode(const std::string& name, u32 index)
{
    ModelWrite::Node n;
    n.typeId = 0x1030;
    n.name = name;
    n.jointIndex = index;
    return n;
}

// One vertex: float3 position, float4 weights, 4 joint bytes (stride 32).
void vertex(std::vector<u8>& d, float x, float y, float z, u8 jointByte, u8 slot = 0)
{
    ModelWrite::putFloat(d, x);
    ModelWrite::putFloat(d, y);
    ModelWrite::putFloat(d, z);
    // The full weight stays in the first component whatever the slot; only the joint byte moves. A
    // slot other than 0 therefore needs a reader that pairs the bytes differently.
    for (int k = 0; k < 4; ++k)
        ModelWrite::putFloat(d, k == 0 ? 1.0f : 0.0f);
    for (u8 k = 0; k < 4; ++k)
        d.push_back(k == slot ? jointByte : 0);
}

// A unit quad around (2, 0, 0) facing +z, every vertex wholly on one joint.
ModelWrite::Surface skinnedQuad(u32 sourceFormat, u8 jointByte, int jointLegacy = -1, u8 slot = 0)
{
    ModelWrite::Surface s;
    s.sourceFormat = sourceFormat;
    ModelWrite::Stream st;
    st.stride = 32;
    // Offsets follow the order vertex() writes: 12 bytes of position, 16 of weights, then 4 joint
    // bytes from 28 up to the stride of 32.
    st.elements = {{0, 1, 0, 0xA8804A}, {12, 2, 0, 0x68804B}, {28, 3, 0, 0x688023, jointLegacy}};
    vertex(st.data, 1.5f, -0.5f, 0, jointByte, slot);
    vertex(st.data, 2.5f, -0.5f, 0, jointByte, slot);
    vertex(st.data, 2.5f, 0.5f, 0, jointByte, slot);
    vertex(st.data, 1.5f, 0.5f, 0, jointByte, slot);
    s.streams = {st};
    s.indices = {0, 1, 2, 0, 2, 3};
    return s;
}

// Joints j0 at x 0, j1 at x 1, j2 at x 2 (a chain); the quad on j2; the
// mesh node "skin" beside the joints.
ModelWrite::Model fixture(u32 sourceFormat = 1)
{
    ModelWrite::Model m;
    m.materials = {material("M")};
    ModelWrite::Skeleton sk;
    // The first joint names itself as parent; each later one points to an earlier index. Local
    // steps 0, 1, 1 add up to world x 0, 1, 2.
    sk.joints = {joint(0, 0, 0), joint(0, 1, 1), joint(1, 1, 2)};
    m.skeletons = {sk};
    ModelWrite::Mesh mesh;
    mesh.typeId = ModelWrite::kSkinnedMeshType;
    mesh.boundsJoint = 2;
    mesh.sphere[0] = 2, mesh.sphere[3] = 1;
    mesh.surfaces = {skinnedQuad(sourceFormat, 2)};
    m.meshes = {mesh};
    m.root = transformable("root");
    ModelWrite::Node j0 = jointNode("j0", 0), j1 = jointNode("j1", 1), j2 = jointNode("j2", 2);
    // Children are stored by value, so the chain is joined from the leaf up. Adding j1 to j0 first
    // would copy a j1 that has no j2 yet.
    j1.children.push_back(j2);
    j0.children.push_back(j1);
    // The offset (7, 7, 7) is there to be ignored: a pick or transform that used the node's matrix
    // would miss the expected values.
    m.root.children = {j0, meshNode("skin", 0, 7, 7, 7)};
    return m;
}

struct Skinned : ::testing::Test {
    TestMaterials testMaterials;
    Device dev;
    Model model;
    RenderList list;
    // These three pointers borrow from the loaded model and are valid only while it stays loaded.
    MultiStreamSkeletalMesh* mesh = nullptr;
    Space* node = nullptr;
    Skeleton* skeleton = nullptr;
    TestMaterial* materialOf() { return dynamic_cast<TestMaterial*>(mesh->surface(0)->getMaterial()); }
    void SetUp() override
    {
        load(model, ModelWrite::write(fixture()));
        ASSERT_EQ(model.lastError(), "");
        node = model.findNode(text("skin"));
        ASSERT_NE(node, nullptr);
        mesh = dynamic_cast<MultiStreamSkeletalMesh*>(node->renderable());
        ASSERT_NE(mesh, nullptr);
        skeleton = mesh->surface(0)->skeleton();
        ASSERT_NE(skeleton, nullptr);
        ASSERT_EQ(skeleton->jointCount(), 3);
        model.createDeviceObjects(dev.device, false);
        list.addModel(model);
        // Drops the calls recorded during setup so that they don't reach the tests' counts.
        dev.rec().clearLog();
    }
    // Runs before the members are destroyed, so the device still exists when the model gives up
    // its objects.
    void TearDown() override { model.releaseDeviceObjects(dev.device); }
    const float* reg(u32 r) { return dev.rec().shaderConstant(true, r); }
    void draw()
    {
        dev.rec().clearLog();
        list.draw(dev.context, DrawOptions{});
    }
    // The ray starts at z 5 and spans -10, so it meets the quad's plane z = 0 at fraction 0.5. A
    // miss returns 2.
    float pickAt(float x, float y)
    {
        RenderableSurface* hit = nullptr;
        return mesh->pick(*node, {x, y, 5}, {0, 0, -10}, hit);
    }
};

TEST_F(Skinned, MatrixFormFollowsTheAnimatedJoint)
{
    // The matrix form takes three registers per joint: 3 joints fill 9 registers from 10, and
    // joint 2 starts at 10 + 2 * 3 = 16. The fourth component of each register holds the
    // translation.
    materialOf()->jointRegs[0] = 10;
    draw();
    EXPECT_EQ(dev.rec().count("setVertexShaderConstants 10 9"), 1u);
    EXPECT_EQ(dev.rec().count("drawIndexedPrimitive 4 0 0 4 0 2"), 1u);
    // Bind pose: every skin matrix is the identity.
    EXPECT_FLOAT_EQ(reg(16)[0], 1.0f);
    EXPECT_FLOAT_EQ(reg(17)[3], 0.0f);
    // j1 moves up 0.5 through its animation handle: j2's skin matrix
    // carries the move, j0's does not.
    s32 handle = 0;
    // resolveTarget rewrites the handle to the joint index times 4, here 4. Adding 1 addresses
    // translation y, and adding 2 translation z.
    Animatable* target = model.findNode(text("j1"))->resolveTarget(handle);
    ASSERT_EQ(target, skeleton);
    target->setFloat(handle + 1, 0.5f);
    draw();
    EXPECT_FLOAT_EQ(reg(16)[3], 0.0f);  // m30 of joint 2
    EXPECT_FLOAT_EQ(reg(17)[3], 0.5f);  // m31 of joint 2
    EXPECT_FLOAT_EQ(reg(11)[3], 0.0f);  // m31 of joint 0
    EXPECT_FLOAT_EQ(reg(14)[3], 0.5f);  // m31 of joint 1
}

TEST_F(Skinned, QuaternionFormAndNoneSkipsTheUpload)
{
    // This form uses one register per joint in two separate ranges, quaternions from 20 and
    // translations from 40, so joint 2 is at 22 and 42.
    materialOf()->jointRegs[1] = 20;
    materialOf()->jointRegs[2] = 40;
    s32 handle = 0;
    Animatable* target = model.findNode(text("j1"))->resolveTarget(handle);
    Quaternion_float q;
    q.x = 0, q.y = 0, q.z = std::sin(0.7853982f), q.w = std::cos(0.7853982f); // 90 degrees about z
    target->setRotation(handle, q);
    draw();
    EXPECT_EQ(dev.rec().count("setVertexShaderConstants 20 3"), 1u);
    EXPECT_EQ(dev.rec().count("setVertexShaderConstants 40 3"), 1u);
    // Compared by magnitude, because q and -q describe the same rotation.
    EXPECT_NEAR(std::fabs(reg(22)[2]), 0.7071068f, 1e-5f);
    EXPECT_NEAR(std::fabs(reg(22)[3]), 0.7071068f, 1e-5f);
    EXPECT_NEAR(reg(20)[3], 1.0f, 1e-6f); // joint 0 unrotated
    // j2 sits at x 2 in the bind pose and turns about j1 (at x 1): skin
    // translation takes bind x 2 to (1, 1), so p = (2, 0) + t.
    EXPECT_NEAR(reg(42)[0], 1.0f, 1e-5f);
    // The turn about the origin takes (2, 0) to (0, 2); adding (1, -1) gives (1, 1), which is
    // where a quarter turn about j1 puts the point.
    EXPECT_NEAR(reg(42)[1], -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(reg(42)[3], 1.0f); // not mirrored: s = +1
    // With both registers at -1 nothing is uploaded, yet the mesh is still drawn.
    materialOf()->jointRegs[1] = materialOf()->jointRegs[2] = -1;
    draw();
    EXPECT_EQ(dev.rec().count("setVertexShaderConstants"), 0u);
    EXPECT_EQ(dev.rec().count("drawIndexedPrimitive"), 1u);
}

TEST_F(Skinned, PickSeesTheMovedTrianglesAndNotTheNodeMatrix)
{
    EXPECT_NEAR(pickAt(2, 0), 0.5f, 1e-6f); // the node's (7, 7, 7) is not applied
    EXPECT_EQ(pickAt(2, 5), 2.0f);
    s32 handle = 0;
    // Raising j1 by 5 carries j2 and the quad along, so the hit moves from (2, 0) to (2, 5).
    model.findNode(text("j1"))->resolveTarget(handle)->setFloat(handle + 1, 5.0f);
    EXPECT_EQ(pickAt(2, 0), 2.0f);
    EXPECT_NEAR(pickAt(2, 5), 0.5f, 1e-6f);
}

TEST_F(Skinned, RenderListHoldsTheSkeletonAndTheTransformIsIdentity)
{
    ASSERT_EQ(list.resources.count(), 1);
    EXPECT_EQ(list.resources[0], static_cast<UpdateableGraphicsResource*>(skeleton));
    Matrix_float m;
    // The skin matrices already place the vertices in the world, so applying the node's 7 here
    // would move the mesh twice.
    EXPECT_EQ(mesh->getRenderTransform(*node, m), 0);
    EXPECT_EQ(m.m[3][0], 0.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);
    // The sphere rides on the bounds joint.
    float s[4];
    s32 handle = 0;
    model.findNode(text("j2"))->resolveTarget(handle)->setFloat(handle + 2, 3.0f);
    // The stored sphere is in bind space and moves by the joint's skin matrix, so x stays 2. Using
    // the joint's world matrix would add its own x and give 4.
    mesh->getWorldBoundingSphere(*node, s);
    EXPECT_FLOAT_EQ(s[0], 2.0f);
    EXPECT_FLOAT_EQ(s[2], 3.0f);
    EXPECT_FLOAT_EQ(s[3], 1.0f);
    EXPECT_EQ(mesh->classifyBoundingSphere(), 3);
    list.removeModel(model);
    EXPECT_EQ(list.resources.count(), 0);
}

TEST_F(Skinned, CopiesOwnSkeletonsAndShareGeometry)
{
    Model copy;
    Model::copyFrom(3, copy, model, false);
    auto* c = dynamic_cast<MultiStreamSkeletalMesh*>(copy.findNode(text("skin"))->renderable());
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c, mesh);
    EXPECT_EQ(c->surface(0)->geometry(), mesh->surface(0)->geometry());
    EXPECT_EQ(c->surface(0)->getMaterial(), mesh->surface(0)->getMaterial());
    Skeleton* cs = c->surface(0)->skeleton();
    ASSERT_NE(cs, nullptr);
    EXPECT_NE(cs, skeleton);
    // The copied surface and the copied joint have to meet in one skeleton, or posing the joint
    // would leave the surface behind.
    EXPECT_EQ(cs, static_cast<Joint*>(copy.findNode(text("j2")))->skeleton());
    // Moving the copy's joint moves only the copy.
    s32 handle = 0;
    copy.findNode(text("j1"))->resolveTarget(handle)->setFloat(handle + 1, 5.0f);
    RenderableSurface* hit = nullptr;
    // Passing the source model's node is harmless, since the pick does not use the node matrix.
    EXPECT_NEAR(c->pick(*node, {2, 5, 5}, {0, 0, -10}, hit), 0.5f, 1e-6f);
    EXPECT_EQ(hit, c->surface(0));
    EXPECT_NEAR(pickAt(2, 0), 0.5f, 1e-6f);
}

// Source format 3 keeps the little-endian bytes as stored; legacy type 9
// reverses the joint bytes: byte 3 pairs with the first weight.
TEST(SkinnedRead, SourceOrdersAndReversedJointBytes)
{
    TestMaterials testMaterials;
    for (const bool legacy : {false, true}) {
        // In the legacy pass joint 2 sits in byte 3 while the weight stays first. Read without
        // reversal, the weight would fall on byte 0, joint 0, and moving j2 would not bring the
        // quad to (2, 5).
        ModelWrite::Model m = fixture(3);
        if (legacy)
            m.meshes[0].surfaces[0] = skinnedQuad(3, 2, 9, 3);
        Model model;
        load(model, ModelWrite::write(m));
        ASSERT_EQ(model.lastError(), "") << legacy;
        auto* mesh = dynamic_cast<MultiStreamSkeletalMesh*>(model.findNode(text("skin"))->renderable());
        if (legacy) {
            EXPECT_EQ(mesh->surface(0)->geometry()->streams[0].elements[2].format, VertexFormat::JointIndicesReversed);
        }
        s32 handle = 0;
        model.findNode(text("j2"))->resolveTarget(handle)->setFloat(handle + 1, 5.0f);
        RenderableSurface* hit = nullptr;
        EXPECT_NEAR(mesh->pick(*model.root, {2, 5, 5}, {0, 0, -10}, hit), 0.5f, 1e-6f) << legacy;
    }
    // The reversed layout matters to the CPU reader; the device format maps to the plain one.
    EXPECT_EQ(qdSkinnedDeviceFormat(VertexFormat::JointIndicesReversed), VertexFormat::JointIndices);
}

TEST(SkinnedRead, IndicesFromTheFileAreChecked)
{
    TestMaterials testMaterials;
    struct Case {
        const char* what;
        void (*edit)(ModelWrite::Model&);
    } cases[] = {
        {"skeleton index past the skeletons", [](ModelWrite::Model& m) { m.meshes[0].surfaces[0].skeleton = 1; }},
        {"bounds joint past the joints", [](ModelWrite::Model& m) { m.meshes[0].boundsJoint = 3; }},
        {"no skeleton component",
         [](ModelWrite::Model& m) {
             m.skeletons.clear();
             // Removes j0 and with it the whole joint chain. Left in, the joint nodes would fail
             // the load themselves and hide the mesh's own check.
             m.root.children.erase(m.root.children.begin());
         }},
        {"material index past the materials", [](ModelWrite::Model& m) { m.meshes[0].surfaces[0].material = 1; }},
        {"legacy type 10", [](ModelWrite::Model& m) { m.meshes[0].surfaces[0].streams[0].elements[2].legacy = 10; }},
        {"index past the vertices", [](ModelWrite::Model& m) { m.meshes[0].surfaces[0].indices[5] = 4; }},
        {"three streams",
         [](ModelWrite::Model& m) {
             auto& s = m.meshes[0].surfaces[0];
             s.streams.push_back(s.streams[0]);
             s.streams.push_back(s.streams[0]);
         }},
        {"source format 11", [](ModelWrite::Model& m) { m.meshes[0].surfaces[0].sourceFormat = 11; }},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh fixture, which loads without error when unedited, so the failure
        // comes from that one edit.
        ModelWrite::Model m = fixture();
        c.edit(m);
        Model model;
        load(model, ModelWrite::write(m));
        EXPECT_NE(model.lastError(), "") << c.what;
    }
}

TEST(SkinnedRead, BoundingSphereFromPositions)
{
    TestMaterials testMaterials;
    Model model;
    load(model, ModelWrite::write(fixture()));
    auto* mesh = dynamic_cast<MultiStreamSkeletalMesh*>(model.findNode(text("skin"))->renderable());
    mesh->computeBoundingSphere();
    // The corners span x 1.5 to 2.5 and y -0.5 to 0.5: centre (2, 0, 0), radius sqrt(0.25 + 0.25),
    // about 0.707, replacing the 1 read from the file.
    EXPECT_FLOAT_EQ(mesh->boundingSphere[0], 2.0f);
    EXPECT_FLOAT_EQ(mesh->boundingSphere[1], 0.0f);
    EXPECT_NEAR(mesh->boundingSphere[3], std::sqrt(0.5f), 1e-6f);
    // Without surfaces there are no positions to enclose, and a radius of -1 marks the empty
    // sphere.
    mesh->removeSurface(0);
    mesh->computeBoundingSphere();
    EXPECT_EQ(mesh->boundingSphere[3], -1.0f);
}

} // namespace
} // namespace ModelTest
