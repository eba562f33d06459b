// Joint constants in both forms and CPU skinning of positions, on small
// matrices and vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/core/quaternion.h"
#include "engine/scene/model/skin_constants.h"
#include "engine/scene/model/static_mesh.h"

namespace {

using namespace Qd;
using namespace Qd::Fp;

// Only the fourth row is set, so the rest relies on a default Matrix_float being the identity.
// Points are row vectors here: the move sits in m[3][0..2], and translation(0, 0, 0) serves below
// as the identity.
Matrix_float translation(float x, float y, float z)
{
    Matrix_float m;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

TEST(JointConstants, MatrixFormHoldsTheFirstThreeColumnsAsRows)
{
    Matrix_float s;
    // Each entry tells its own place, 10 * row + column, so a transposed or shifted copy shows up
    // in the comparison. Column 3 stays out, since the packed form does not carry it.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            s.m[r][c] = static_cast<float>(10 * r + c);
    auto k = std::make_unique<JointConstants>();
    ASSERT_EQ(qdPackJointMatrices(&s, 1, *k), 1);
    // Register 1 takes column 1 from top to bottom: m[0][1] = 1, then 11, 21 and 31. The fourth
    // float of a register is thus the translation along that axis.
    const float want[3][4] = {{0, 10, 20, 30}, {1, 11, 21, 31}, {2, 12, 22, 32}};
    for (int reg = 0; reg < 3; ++reg)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(k->matrices[reg][i], want[reg][i]);
}

TEST(JointConstants, QuaternionFormCarriesRotationTranslationAndSignedScale)
{
    struct Case {
        const char* what;
        Matrix_float m;
        float q[4];
        float t[4];
    };
    // For 90 degrees about z the quaternion is (0, 0, sin 45, cos 45), both 0.7071, the h below.
    // The translation is stored after the scaling and expected back as it is, with the scale 2 as
    // the fourth float.
    Matrix_float turn; // a quarter turn about z, scaled by 2, moved
    Quaternion_float::fromAxisAngle({0, 0, 1}, 1.5707963f).toMatrix(turn);
    turn.scaleRows(2, 2, 2);
    turn.m[3][0] = 1, turn.m[3][1] = 2, turn.m[3][2] = 3;
    Matrix_float mirror; // x mirrored: the whole 3x3 negated is a half turn
    // diag(-1, 1, 1) is -1 times diag(1, -1, -1), and the latter is the half turn about x,
    // quaternion (1, 0, 0, 0). A quaternion holds rotations only, so the reflection has to travel
    // as a negative scale.
    mirror.m[0][0] = -1;
    const float h = std::sqrt(0.5f);
    // A case needs a clear w or x in its quaternion: the sign that settles q against -q is taken
    // from those two products alone.
    const Case cases[] = {
        {"identity", translation(0, 0, 0), {0, 0, 0, 1}, {0, 0, 0, 1}},
        {"turn", turn, {0, 0, h, h}, {1, 2, 3, 2}},
        {"mirror", mirror, {1, 0, 0, 0}, {0, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        auto k = std::make_unique<JointConstants>();
        ASSERT_EQ(qdPackJointQuaternions(&c.m, 1, *k), 1);
        // q and -q are one rotation.
        const float sign = k->quaternions[0][3] * c.q[3] + k->quaternions[0][0] * c.q[0] < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(sign * k->quaternions[0][i], c.q[i], 1e-5f) << c.what << " q" << i;
            EXPECT_NEAR(k->translations[0][i], c.t[i], 1e-5f) << c.what << " t" << i;
        }
    }
}

TEST(JointConstants, StagingNeverTakesMoreThanItsLimit)
{
    std::vector<Matrix_float> many(300);
    auto k = std::make_unique<JointConstants>();
    // The return value is the number of joints packed. 300 is past both limits, while 100 is past
    // the matrix limit alone: that form stops at 77 and the quaternion form takes the whole 100.
    EXPECT_EQ(qdPackJointMatrices(many.data(), 300, *k), kMaxMatrixJoints);
    EXPECT_EQ(qdPackJointQuaternions(many.data(), 300, *k), kMaxQuaternionJoints);
    EXPECT_EQ(qdPackJointMatrices(many.data(), 100, *k), 77);
    EXPECT_EQ(qdPackJointQuaternions(many.data(), 100, *k), 100);
    EXPECT_EQ(qdPackJointMatrices(many.data(), 0, *k), 0);
}

// A vertex: float3 position, float4 weights, 4 joint bytes (stride 32).
struct Vertex {
    // The members lie at offsets 0, 12 and 28 without padding. The element lists and the stride of
    // 32 below repeat these numbers, so a change here must be made there too.
    float p[3];
    float w[4];
    u8 j[4];
};

std::vector<u8> bytesOf(const std::vector<Vertex>& v)
{
    std::vector<u8> d(v.size() * 32);
    for (size_t i = 0; i < v.size(); ++i)
        std::memcpy(d.data() + 32 * i, &v[i], 32);
    return d;
}

TEST(SkinPositions, WeightsBlendTheJointsPerBlendIndexFormat)
{
    const Matrix_float skin[3] = {translation(0, 0, 0), translation(2, 0, 0), translation(0, 0, 4)};
    // With byte 0 going to weight 0, the first vertex is 0.5 * (1, 1, 1) + 0.5 * (3, 1, 1) = (2,
    // 1, 1), and the third is 0.25 * (2, 0, 0) + 0.75 * (0, 0, 4) = (0.5, 0, 3).
    const std::vector<Vertex> v = {{{1, 1, 1}, {0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}},
                                   {{0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}},
                                   {{0, 0, 0}, {0.25f, 0.75f, 0, 0}, {1, 2, 0, 0}}};
    const std::vector<u8> data = bytesOf(v);
    const u16 idx[3] = {0, 1, 2};
    struct Case {
        u32 format;
        Point3_float want[3];
    };
    // Reversed bytes pair byte 3 with the first weight: the bytes above
    // name joint 0 for weight 0 in every vertex.
    const Case cases[] = {
        {0x688023, {{2, 1, 1}, {0, 0, 4}, {0.5f, 0, 3}}},
        {0x053023, {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const VertexElement el[3] = {{0, 0xA8804A, 1, 0}, {12, 0x68804B, 2, 0}, {28, c.format, 3, 0}};
        std::vector<Point3_float> out;
        ASSERT_TRUE(qdSkinPositions(data.data(), 96, 32, el, 3, reinterpret_cast<const u8*>(idx), 3, skin, 3, out));
        ASSERT_EQ(out.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(out[i].x, c.want[i].x, 1e-6f) << std::hex << c.format << " " << i;
            EXPECT_NEAR(out[i].y, c.want[i].y, 1e-6f);
            EXPECT_NEAR(out[i].z, c.want[i].z, 1e-6f);
        }
    }
}

TEST(SkinPositions, DataThatCannotBeSkinnedGivesNothing)
{
    const Matrix_float skin[2] = {translation(0, 0, 0), translation(1, 0, 0)};
    const std::vector<u8> data = bytesOf({{{1, 1, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}}});
    const VertexElement good[3] = {{0, 0xA8804A, 1, 0}, {12, 0x68804B, 2, 0}, {28, 0x688023, 3, 0}};
    // The same elements as in good; the refusal comes from passing a single skin matrix. Joint 1
    // has weight 0 in this vertex, so a joint is checked against the count even where it adds
    // nothing.
    const VertexElement farJoint[3] = {{0, 0xA8804A, 1, 0}, {12, 0x68804B, 2, 0}, {28, 0x688023, 3, 0}};
    const VertexElement badWeights[3] = {{0, 0xA8804A, 1, 0}, {12, 0xB08049, 2, 0}, {28, 0x688023, 3, 0}};
    // Four joint bytes from offset 30 would end at 34, past the 32 bytes of a vertex.
    const VertexElement outside[3] = {{0, 0xA8804A, 1, 0}, {12, 0x68804B, 2, 0}, {30, 0x688023, 3, 0}};
    const u16 inside[1] = {0}, past[1] = {1};
    std::vector<Point3_float> out;
    auto run = [&](const VertexElement* el, const u16* idx, s32 joints) {
        return qdSkinPositions(data.data(), 32, 32, el, 3, reinterpret_cast<const u8*>(idx), 1, skin, joints, out);
    };
    EXPECT_TRUE(run(good, inside, 2));
    EXPECT_EQ(out.size(), 1u);
    // Emptied after the one run that succeeds, so that the last check proves the refused runs
    // added no points.
    out.clear();
    EXPECT_FALSE(run(farJoint, inside, 1)) << "joint 1 past one skin matrix";
    EXPECT_FALSE(run(good, past, 2)) << "index past the vertices";
    EXPECT_FALSE(run(badWeights, inside, 2)) << "weights as float2";
    EXPECT_FALSE(run(outside, inside, 2)) << "joint bytes past the stride";
    EXPECT_TRUE(out.empty());
}

} // namespace
