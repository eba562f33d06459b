// Bodies and balls bound to the table's records: a body placed at a moved
// and turned node with the node's collision description handed over, a
// ball given a player record by name, guides between two nodes, and the
// refusals for names the table lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "engine/io/input_stream.h"
#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "physics/body.h"
#include "physics/shape.h"
#include "play_model_support.h"
#include "table/play/ball_attachments.h"
#include "table/play/clip_player.h"
#include "tools/modelwrite/model_bytes.h"

namespace {

// root - arm (at (1, 0, 0), turned a quarter about y) - tip (at (0, 0, 2)
// in the arm's frame); root - post (at (0, 3, 0)).
struct Scene {
    Qd::Fp::Model model;
    Scene() {
        PlayTest::ensureTypes();
        ModelWrite::Model m;
        m.root.name = "root";
        ModelWrite::Node arm, tip, post;
        arm.name = "arm";
        // Rows: x -> -z, y -> y, z -> x.
        const float turned[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
        std::copy(turned, turned + 16, arm.matrix);
        tip.name = "tip";
        tip.matrix[14] = 2.0f;
        post.name = "post";
        post.matrix[13] = 3.0f;
        arm.children = {tip};
        m.root.children = {arm, post};
        const std::vector<ModelWrite::u8> bytes = ModelWrite::write(m);
        Qd::MemoryInputStream in(bytes.data(), static_cast<Qd::s32>(bytes.size()));
        EXPECT_TRUE(model.loadFromStream(Qd::PureString("a.qdm", 5), in, nullptr));
    }
};

struct Balls : BallPlayerRecords {
    std::map<Qd::s32, ClipPlayer*> given;
    Qd::s32 count = 2;
    bool setPlayerRecord(Qd::s32 ball, ClipPlayer& record) override {
        if (ball < 0 || ball >= count)
            return false;
        given[ball] = &record;
        return true;
    }
};

} // namespace

TEST(NodeBodies, ABodyTakesTheNodesPlacementAndCollisionDescription) {
    Scene scene;
    auto* tip = dynamic_cast<Qd::Fp::Transformable*>(scene.model.getNode(Qd::PureString("tip", 3)));
    auto* post = dynamic_cast<Qd::Fp::Transformable*>(scene.model.getNode(Qd::PureString("post", 4)));
    ASSERT_NE(tip, nullptr);
    ASSERT_NE(post, nullptr);
    // The nodes as the table shows them to the physics.
    TableModelNode tipNode(*tip), postNode(*post);
    Physics::Sphere sphere(0.5f, Physics::kFirstCollidingKind);
    NodeBodies bodies;
    Physics::RigidBody body;
    body.flags = 0;
    bodies.attach(tipNode, &sphere, body);
    // The tip sits 2 along the arm's z, which points along world x.
    EXPECT_NEAR(body.position.x, 3.0f, 1e-6f);
    EXPECT_NEAR(body.position.y, 0.0f, 1e-6f);
    EXPECT_NEAR(body.position.z, 0.0f, 1e-6f);
    EXPECT_NEAR(body.rotation[0].z, -1.0f, 1e-6f);
    EXPECT_NEAR(body.rotation[2].x, 1.0f, 1e-6f);
    EXPECT_TRUE(body.flags & Physics::kBodyNodeDirty);
    EXPECT_EQ(body.shape, &sphere);
    EXPECT_EQ(body.node, &tipNode);
    EXPECT_EQ(bodies.count(), 1);
    EXPECT_EQ(&bodies[0], &body);
    // Bound again, the body is listed once.
    bodies.attach(tipNode, &sphere, body);
    EXPECT_EQ(bodies.count(), 1);

    // A node without a description still places the body.
    Physics::RigidBody plain;
    bodies.attach(postNode, nullptr, plain);
    EXPECT_NEAR(plain.position.y, 3.0f, 1e-6f);
    EXPECT_EQ(plain.shape, nullptr);
    EXPECT_EQ(bodies.count(), 2);

    // A body taken out of the world leaves the list; the others stay.
    bodies.forget(plain);
    ASSERT_EQ(bodies.count(), 1);
    EXPECT_EQ(&bodies[0], &body);
    bodies.forget(plain);
    EXPECT_EQ(bodies.count(), 1);

    bodies.clearNodes();
    EXPECT_EQ(body.node, nullptr);
    EXPECT_EQ(bodies.count(), 0);
}

TEST(BallPlayerRecords, ABallGetsTheRecordOfThatName) {
    Qd::Fp::Animation a;
    ASSERT_TRUE(appendClip(a, "spin", 0, 3));
    ClipPlayerStore players;
    for (int i = 0; i < 3; ++i)
        players.add(std::make_unique<ClipPlayer>(a));
    const std::vector<std::string> names = {"ball_spin", "ball_roll", "ball_spin_x"};
    Balls balls;
    std::string error;
    ASSERT_TRUE(bindBallToPlayerRecord(players, names, "ball_roll", 1, balls, error)) << error;
    EXPECT_EQ(balls.given[1], &players[1]);
    struct Case {
        const char* name;
        Qd::s32 ball;
        const char* error;
    } refused[] = {
        {"ball_rol", 0, "the table has no animation player record ball_rol"}, // a prefix is not the name
        {"BALL_ROLL", 0, "the table has no animation player record BALL_ROLL"},
        {"ball_spin", 5, "no ball 5 for the player record ball_spin"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(bindBallToPlayerRecord(players, names, c.name, c.ball, balls, error)) << c.name;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(balls.given.size(), 1u);
}

TEST(TableGuides, AGuideRecordsBothEndsAndTheirDirection) {
    Scene scene;
    TableGuides guides;
    std::string error;
    ASSERT_TRUE(guides.add(scene.model, "post", "tip", error)) << error;
    const TableGuide& g = guides[0];
    EXPECT_NEAR(g.from.y, 3.0f, 1e-6f);
    EXPECT_NEAR(g.to.x, 3.0f, 1e-6f);
    const float s = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(g.direction.x, s, 1e-6f);
    EXPECT_NEAR(g.direction.y, -s, 1e-6f);
    EXPECT_EQ(g.values[8], 0.0f);
    EXPECT_FALSE(guides.add(scene.model, "post", "lid", error));
    EXPECT_EQ(error, "the table model has no node lid");
    // Two ends in one place: no direction rather than a division by zero.
    ASSERT_TRUE(guides.add(scene.model, "post", "post", error));
    EXPECT_EQ(guides[1].direction.x, 0.0f);
    EXPECT_FALSE(std::isnan(guides[1].direction.y));
    EXPECT_EQ(guides.count(), 2);
}
