// Nodes tied to balls: following exactly and smoothed, in a moved parent's
// frame, facing along a velocity or towards a ball, a ball at rest, the
// detach rules and the sixteen-record limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "engine/core/matrix.h"
#include "engine/io/input_stream.h"
#include "engine/scene/model/model.h"
#include "engine/scene/transformable.h"
#include "engine/scene/type_info.h"
#include "play_model_support.h"
#include "table/play/ball_attachments.h"
#include "tools/modelwrite/model_bytes.h"

namespace {

struct Balls : AttachmentBalls {
    struct State {
        float p[3], v[3];
    };
    std::map<Qd::s32, State> balls;
    bool ball(Qd::s32 key, float position[3], float velocity[3]) const override
    {
        auto it = balls.find(key);
        if (it == balls.end())
            return false;
        for (int k = 0; k < 3; ++k)
            position[k] = it->second.p[k], velocity[k] = it->second.v[k];
        return true;
    }
};

// root - arm (moved to x 1) - tip; root - eye.
struct Scene {
    Qd::Fp::Model model;
    Balls balls;
    BallAttachments attachments{balls};
    Scene()
    {
        PlayTest::ensureTypes();
        ModelWrite::Model m;
        m.root.name = "root";
        ModelWrite::Node arm, tip, eye;
        arm.name = "arm";
        arm.matrix[12] = 1.0f;
        tip.name = "tip";
        eye.name = "eye";
        arm.children = {tip};
        m.root.children = {arm, eye};
        const std::vector<ModelWrite::u8> bytes = ModelWrite::write(m);
        Qd::MemoryInputStream in(bytes.data(), static_cast<Qd::s32>(bytes.size()));
        EXPECT_TRUE(model.loadFromStream(Qd::PureString("a.qdm", 5), in, nullptr));
    }
    Qd::Fp::Transformable& node(const char* n)
    {
        return *static_cast<Qd::Fp::Transformable*>(model.getNode(Qd::PureString(n, static_cast<Qd::s32>(std::strlen(n)))));
    }
    Qd::Point3_float at(const char* n) { return node(n).getWorldMatrix().getTranslation(); }
    Qd::Point3_float zAxis(const char* n) { return node(n).getWorldMatrix().getRow(2); }
};

} // namespace

TEST(BallAttachments, FollowingSitsOnTheBallOrSmoothsTowardsIt)
{
    Scene s;
    s.balls.balls[4] = {{0.5f, 0.25f, -2.0f}, {0, 0, 0}};
    s.attachments.attach(s.model, "tip", 4, BallAttachments::Follow, 0.0f);
    Qd::Point3_float p = s.at("tip");
    EXPECT_NEAR(p.x, 0.5f, 1e-6f) << "in the parent's frame: the parent stands at x 1";
    EXPECT_NEAR(p.y, 0.25f, 1e-6f);
    EXPECT_NEAR(p.z, -2.0f, 1e-6f);
    s.balls.balls[4].p[0] = 1.5f;
    s.attachments.updateAll(0.05f);
    EXPECT_NEAR(s.at("tip").x, 1.5f, 1e-6f) << "smoothing 0: exactly on the ball every frame";

    Scene t;
    t.balls.balls[0] = {{2, 0, 0}, {0, 0, 0}};
    t.attachments.attach(t.model, "eye", 0, BallAttachments::Follow, 0.5f);
    EXPECT_NEAR(t.at("eye").x, 0.0f, 1e-6f) << "dt 0 keeps the node where it is";
    t.attachments.update(0, 0.05f);
    EXPECT_NEAR(t.at("eye").x, 1.0f, 1e-5f) << "half kept per 1/20 s";
    t.attachments.update(0, 0.1f);
    EXPECT_NEAR(t.at("eye").x, 2.0f - 0.25f, 1e-5f);
}

TEST(BallAttachments, FacingAlongTheVelocityOrTowardsTheBall)
{
    Scene s;
    s.balls.balls[1] = {{0, 3, 2}, {0, 0, 0}};
    const Qd::Point3_float before = s.zAxis("eye");
    s.attachments.attach(s.model, "eye", 1, BallAttachments::FaceVelocity, 0.0f);
    Qd::Point3_float z = s.zAxis("eye");
    EXPECT_EQ(z.x, before.x);
    EXPECT_EQ(z.z, before.z) << "a ball at rest leaves the orientation";
    s.balls.balls[1].v[0] = -3.0f;
    s.attachments.updateAll(0.05f);
    z = s.zAxis("eye");
    EXPECT_NEAR(z.x, -1.0f, 1e-5f);
    EXPECT_NEAR(s.node("eye").getWorldMatrix().getRow(1).y, 1.0f, 1e-5f) << "up stays up";

    s.attachments.attach(s.model, "tip", 1, BallAttachments::FaceBallLevel, 0.0f);
    z = s.zAxis("tip");
    // From (1, 0, 0) to the ball (0, 3, 2), height ignored.
    EXPECT_NEAR(z.x, -1.0f / std::sqrt(5.0f), 1e-5f);
    EXPECT_NEAR(z.y, 0.0f, 1e-6f);
    EXPECT_NEAR(z.z, 2.0f / std::sqrt(5.0f), 1e-5f);
    EXPECT_NEAR(s.at("tip").x, 1.0f, 1e-6f) << "turning does not move it";
    s.attachments.attach(s.model, "eye", 1, BallAttachments::FaceBall, 0.0f);
    z = s.zAxis("eye");
    EXPECT_NEAR(z.y, 3.0f / std::sqrt(13.0f), 1e-5f);
}

TEST(BallAttachments, DetachRulesAndTheLimit)
{
    Scene s;
    for (Qd::s32 b : {0, 1})
        s.balls.balls[b] = {{0, 0, 0}, {0, 0, 0}};
    s.attachments.attach(s.model, "eye", 0, 0, 0.0f);
    s.attachments.attach(s.model, "eye", 1, 0, 0.0f);
    s.attachments.attach(s.model, "tip", 0, 0, 0.0f);
    s.attachments.detach("eye", 0);
    ASSERT_EQ(s.attachments.count(), 2);
    EXPECT_EQ(s.attachments[0].ballKey, 1) << "the node keeps its record for the other ball, in order";
    EXPECT_EQ(s.attachments[1].node, &s.node("tip"));
    s.attachments.detachBall(0);
    EXPECT_EQ(s.attachments.count(), 1);
    s.attachments.detachNode("eye");
    EXPECT_EQ(s.attachments.count(), 0);
    for (int i = 0; i < 17; ++i)
        s.attachments.attach(s.model, "eye", i, 0, 0.0f);
    EXPECT_EQ(s.attachments.count(), 16) << "the seventeenth is ignored";
    EXPECT_EQ(s.attachments[15].ballKey, 15);
    Scene t;
    EXPECT_THROW(t.attachments.attach(t.model, "nose", 0, 0, 0.0f), Qd::SceneLoadError) << "a missing node is fatal";
}
