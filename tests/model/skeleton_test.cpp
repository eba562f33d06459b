// Skeletons and joints read from hand-built files: lazy world and skin
// matrices, the animation setters, moves above the root joint, copies and
// the read-time checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "engine/core/quaternion.h"
#include "engine/anim/animation_channel.h"
#include "engine/scene/model/skeleton.h"
#include "engine/scene/model/skin_constants.h"
#include "animation_fixture.h"
#include "engine/scene/object_table.h"
#include "model_test_support.h"

namespace ModelTest {
namespace {

using namespace Qd::Fp;

PureString text(const char* s) { return PureString(s, static_cast<s32>(std::strlen(s))); }

ModelWrite::Joint joint(s32 parent, float lx, float ly, float lz, float wx, float wy, float wz)
{
    ModelWrite::Joint j;
    j.parent = parent;
    j.local[12] = lx, j.local[13] = ly, j.local[14] = lz;
    // The bind pose is the stored pose: the inverse of its world translation.
    j.bindInverse[12] = -wx, j.bindInverse[13] = -wy, j.bindInverse[14] = -wz;
    return j;
}

ModelWrite::Node jointNode(const std::string& name, u32 index, u32 skeleton = 0)
{
    ModelWrite::Node n;
    n.typeId = 0x1030;
    n.name = name;
    n.skeletonIndex = skeleton;
    n.jointIndex = index;
    return n;
}

// root (at x 10) - j0 - j1 - j2; joints step 1 along x, 2 along y, 3 along z.
ModelWrite::Model chain()
{
    ModelWrite::Model m;
    ModelWrite::Skeleton s;
    s.joints = {joint(0, 1, 0, 0, 11, 0, 0), joint(0, 0, 2, 0, 11, 2, 0), joint(1, 0, 0, 3, 11, 2, 3)};
    m.skeletons = {s};
    m.root = transformable("root");
    m.root.matrix[12] = 10;
    ModelWrite::Node j0 = jointNode("j0", 0), j1 = jointNode("j1", 1), j2 = jointNode("j2", 2);
    j1.children.push_back(j2);
    j0.children.push_back(j1);
    m.root.children.push_back(j0);
    return m;
}

Joint* jointNamed(Model& model, const char* name) { return dynamic_cast<Joint*>(model.findNode(text(name))); }

void expectTranslation(const Matrix_float& m, float x, float y, float z)
{
    EXPECT_NEAR(m.m[3][0], x, 1e-5f);
    EXPECT_NEAR(m.m[3][1], y, 1e-5f);
    EXPECT_NEAR(m.m[3][2], z, 1e-5f);
}

TEST(Skeleton, JointsTakeWorldAndSkinMatricesFromTheirSkeleton)
{
    Model model(text("x"));
    load(model, ModelWrite::write(chain()));
    ASSERT_EQ(model.lastError(), "");
    Joint* j2 = jointNamed(model, "j2");
    ASSERT_NE(j2, nullptr);
    Skeleton* s = j2->skeleton();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->jointCount(), 3);
    EXPECT_EQ(j2->localMatrixPointer(), &s->records[2].local);
    // Joints are in no list of the model; the skeleton is an animatable.
    EXPECT_EQ(model.transformables.count(), 1);
    EXPECT_GE(ObjectTable::find(model.objectIndex, static_cast<Animatable*>(s)), 0);

    expectTranslation(j2->getWorldMatrix(), 11, 2, 3);
    s->update(nullptr);
    for (s32 i = 0; i < 3; ++i)
        expectTranslation(s->skin[i], 0, 0, 0); // the bind pose
    EXPECT_EQ(s->dirtyFlags & 3u, 0u);

    // A transform track reaches joint 1 through its node: the handle
    // becomes the joint index times 4.
    s32 handle = 0;
    Animatable* target = jointNamed(model, "j1")->resolveTarget(handle);
    EXPECT_EQ(target, s);
    EXPECT_EQ(handle, 4);
    target->setFloat(handle + 1, 5); // translation y of joint 1
    EXPECT_EQ(s->dirtyFlags & 3u, 3u);
    expectTranslation(j2->getWorldMatrix(), 11, 5, 3);
    s->update(nullptr);
    expectTranslation(s->skin[0], 0, 0, 0);
    expectTranslation(s->skin[1], 0, 3, 0);
    expectTranslation(s->skin[2], 0, 3, 0);

    // A quarter turn about z at joint 0 swings the chain: joint 2 lands at
    // 11 - 5 along x.
    target->setRotation(0, Quaternion_float::fromAxisAngle({0, 0, 1}, 1.5707963f));
    expectTranslation(j2->getWorldMatrix(), 11 - 5, 0, 3);

    // Other handles stay with the node (visibility), and a handle past the
    // skeleton writes nothing.
    handle = 16;
    EXPECT_EQ(j2->resolveTarget(handle), j2);
    const Matrix_float before = s->records[2].local;
    const float m12[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 7, 7, 7};
    s->setMatrix3x4(3 * 4, m12);
    s->setFloat(-1, 9);
    EXPECT_EQ(std::memcmp(&before, &s->records[2].local, sizeof before), 0);
    s->setMatrix3x4(2 * 4, m12);
    EXPECT_FLOAT_EQ(s->records[2].local.m[3][0], 7);
    EXPECT_FLOAT_EQ(s->records[2].local.m[2][2], 2);
}

TEST(Skeleton, BoundTracksPoseJointsThroughTheSkeleton)
{
    // The fixture animation turns node "a" a quarter about z and moves it
    // to (4, 5, 6): here "a" is joint 1.
    ModelWrite::Model m = chain();
    m.root.children[0].children[0].name = "a";
    Model model(text("x"));
    load(model, ModelWrite::write(m));
    ASSERT_EQ(model.lastError(), "");
    Skeleton* s = jointNamed(model, "j2")->skeleton();
    std::unique_ptr<Animation> animation = threeTrackAnimation();
    AnimationBinding binding;
    model.bindAnimation(*animation, binding);
    ASSERT_EQ(binding.tracks.size(), 1u);
    EXPECT_EQ(binding.tracks[0].target, static_cast<Animatable*>(s));
    EXPECT_EQ(binding.tracks[0].property, 4);

    auto before = std::make_unique<JointConstants>(), after = std::make_unique<JointConstants>();
    s->update(nullptr);
    qdPackJointMatrices(s->skin.data(), s->skin.count(), *before);
    qdPackJointQuaternions(s->skin.data(), s->skin.count(), *before);
    applyBoundChannel(binding.tracks[0].channel, *binding.tracks[0].target, binding.tracks[0].property, 1.0f);
    expectTranslation(jointNamed(model, "j2")->getWorldMatrix(), 15, 5, 9);
    s->update(nullptr);
    qdPackJointMatrices(s->skin.data(), s->skin.count(), *after);
    qdPackJointQuaternions(s->skin.data(), s->skin.count(), *after);
    // Joint 0 is untouched; joints 1 and 2 turn and move in both forms.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(after->matrices[0][i], before->matrices[0][i]);
        EXPECT_EQ(after->quaternions[0][i], before->quaternions[0][i]);
    }
    const float h = std::sqrt(0.5f);
    for (int j = 1; j < 3; ++j) {
        EXPECT_NEAR(std::fabs(after->quaternions[j][2]), h, 1e-5f);
        EXPECT_NEAR(after->translations[j][0], s->skin[j].m[3][0], 1e-6f);
        EXPECT_NEAR(after->matrices[3 * j][3], s->skin[j].m[3][0], 1e-6f);
        EXPECT_NE(after->matrices[3 * j][3], before->matrices[3 * j][3]);
    }
    binding.clear();
}

TEST(Skeleton, MovingANodeAboveTheRootJointMovesTheSkeleton)
{
    Model model(text("x"));
    load(model, ModelWrite::write(chain()));
    ASSERT_EQ(model.lastError(), "");
    Skeleton* s = jointNamed(model, "j2")->skeleton();
    s->update(nullptr);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1};
    model.root->setMatrix(0, m);
    s->update(nullptr);
    expectTranslation(s->world[2], 21, 2, 3);
    expectTranslation(s->skin[2], 10, 0, 0);
}

TEST(Skeleton, CopiesGetTheirOwnSkeleton)
{
    Model source(text("x"));
    load(source, ModelWrite::write(chain()));
    ASSERT_EQ(source.lastError(), "");
    Model copy(text("y"));
    Model::copyFrom(1, copy, source, false);
    Joint* a = jointNamed(source, "j2");
    Joint* b = jointNamed(copy, "j2");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->skeleton(), nullptr);
    EXPECT_NE(a->skeleton(), b->skeleton());
    EXPECT_EQ(b->skeleton()->joints[2], b);
    EXPECT_EQ(b->skeleton()->referenceCount(), 3); // one per joint
    EXPECT_EQ(b->localMatrixPointer(), &b->skeleton()->records[2].local);
    a->skeleton()->setFloat(4 + 1, 5);
    expectTranslation(a->getWorldMatrix(), 11, 5, 3);
    expectTranslation(b->getWorldMatrix(), 11, 2, 3);
    // The copy of a copy, after the source is gone.
    source.unload();
    Model again(text("z"));
    Model::copyFrom(1, again, copy, false);
    expectTranslation(jointNamed(again, "j2")->getWorldMatrix(), 11, 2, 3);
}

TEST(Skeleton, ReadTimeChecksFailTheLoad)
{
    struct Case {
        const char* what;
        std::function<void(ModelWrite::Model&)> edit;
    };
    const Case cases[] = {
        {"parent after its joint", [](ModelWrite::Model& m) { m.skeletons[0].joints[1].parent = 2; }},
        {"negative parent", [](ModelWrite::Model& m) { m.skeletons[0].joints[2].parent = -1; }},
        {"parent is itself", [](ModelWrite::Model& m) { m.skeletons[0].joints[2].parent = 2; }},
        {"skeleton index past", [](ModelWrite::Model& m) { m.root.children[0].skeletonIndex = 1; }},
        {"joint index past", [](ModelWrite::Model& m) { m.root.children[0].jointIndex = 3; }},
        {"joint index unfilled", [](ModelWrite::Model& m) { m.root.children[0].children[0].jointIndex = 0; }},
        {"no skeletons", [](ModelWrite::Model& m) { m.skeletons.clear(); }},
        {"a skeleton without joints", [](ModelWrite::Model& m) { m.skeletons.push_back({}); }},
        {"a non-finite matrix", [](ModelWrite::Model& m) { m.skeletons[0].joints[1].local[13] = NAN; }},
    };
    for (const Case& c : cases) {
        ModelWrite::Model m = chain();
        c.edit(m);
        Model model(text("x"));
        load(model, ModelWrite::write(m));
        EXPECT_NE(model.lastError(), "") << c.what;
        EXPECT_EQ(model.nodes.count(), 0) << c.what;
    }
    // A joint count larger than the file.
    std::vector<ModelWrite::u8> bytes = ModelWrite::write(chain());
    const size_t at = 8 + 32 + 40 + 4 + 4 + 4 + 4; // header, bounds, materials, components, id, items
    ASSERT_EQ(bytes[at], 3);
    bytes[at + 3] = 0x10;
    Model model(text("x"));
    load(model, bytes);
    EXPECT_NE(model.lastError(), "");
}

TEST(Skeleton, ResetToBindPoseRestoresTheStoredPose)
{
    Model model(text("x"));
    load(model, ModelWrite::write(chain()));
    ASSERT_EQ(model.lastError(), "");
    Skeleton* s = jointNamed(model, "j2")->skeleton();
    s->setFloat(4 + 1, 5);
    Matrix_float root;
    root.m[3][0] = -10; // the inverse of the root joint's parent world
    s->resetToBindPose(root);
    s->update(nullptr);
    for (s32 i = 0; i < 3; ++i)
        expectTranslation(s->skin[i], 0, 0, 0);
}

} // namespace
} // namespace ModelTest
