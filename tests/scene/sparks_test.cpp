// The ball models of the play table: one copy per ball, bound to its
// physics ball, their effects stepped with the table; and the demo, whose
// ball throws sparks from its model where it strikes a bumper.
#include "engine/io/file_system_general.h"
#include "engine/material/effect_material.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_startup.h"
#include "physics/ball.h"
#include "physics/services.h"
#include "table/session/table_session.h"
#include "table/scene/play_table.h"
#include "table/scene/headless_run_sides.h"
#include "tests/scene/scene_test_support.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::string DemoPackage = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo.qdp";
const std::string DemoModels = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo/models";
const std::string DemoInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";
// The right bumper's post (playfield description): centre, radius.
constexpr float BumperX = 0.05f, BumperZ = -0.25f, BumperRadius = 0.025f;
// The demo's first bumper hit: the logic's "BumperRight hit" comes at
// frame 630 (tablerun --trace), a frame after the contact.
constexpr Qd::s32 BeforeHit = 623, AfterHit = 637;

void attachSceneTypes() {
    static const bool done = (Qd::qdAttachModelTypes(), Qd::Fp::qdAttachEffectTypes(),
                              Qd::qdRegisterEffectMaterialType(), Qd::qdSceneEngineStart(), true);
    (void)done;
}

Qd::Fp::ParticleEmitter* sparksOf(Qd::Fp::Model& model) {
    auto* node = dynamic_cast<Qd::Fp::EffectElement_ParticleEmitter*>(model.findNode(Qd::PureString("sparks", 6)));
    return node ? &node->emitter() : nullptr;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The headless sides, keeping the play table they make.
struct KeepingSides : HeadlessRunSides {
    PlayTable* play = nullptr;
    std::unique_ptr<PhysicsPlayTable> create() override {
        auto made = HeadlessRunSides::create();
        play = static_cast<PlayTable*>(made.get());
        return made;
    }
};

// A play table over the demo's model folder, with no logic.
struct BallTable {
    Qd::FileSystem_General files;
    // The play table's world lists them: they outlive it.
    std::vector<std::unique_ptr<Physics::Ball>> balls;
    PlayTable play;
    BallTable() {
        attachSceneTypes();
        files.setStreamSlots(4);
        play.setFiles(&files);
        play.setTablePath(DemoModels + "/");
    }
    Physics::Ball& add(const char* model) {
        auto ball = std::make_unique<Physics::Ball>();
        ball->init();
        balls.push_back(std::move(ball));
        EXPECT_TRUE(play.addPhysicsBall(balls.back().get(), GLStr::fromText(model)));
        return *balls.back();
    }
};

} // namespace

TEST(BallModels, EachBallHasItsOwnCopyBoundToItsPhysics) {
    KV_NEEDS_GAME_DATA(DemoModels + "/ball.qdm");
    BallTable t;
    Physics::Ball& a = t.add("ball.qdm");
    Physics::Ball& b = t.add("ball.qdm");
    ASSERT_EQ(t.play.ballModelCount(), 2);
    Qd::Fp::Model& ma = t.play.ballModel(0);
    Qd::Fp::Model& mb = t.play.ballModel(1);
    ASSERT_NE(sparksOf(ma), nullptr);
    EXPECT_NE(sparksOf(ma), sparksOf(mb)) << "each ball has its own emitter";
    // The emitter is the ball's slot 0, driven by the physics; the physics
    // places each copy's "ball" node at its ball and lays its "shadow" node
    // flat under it at the shadow height; the root stays where it is.
    a.position = {0.1f, 0.0135f, 0.2f};
    b.position = {-0.1f, 0.0135f, 0.2f};
    a.shadowHeight = 0.001f;
    b.shadowHeight = 0.02f; // above the ball: no shadow
    for (auto [ball, model] : {std::pair{&a, &ma}, std::pair{&b, &mb}}) {
        ASSERT_NE(ball->ballNode, nullptr);
        ASSERT_NE(ball->shadowNode, nullptr);
        ASSERT_EQ(ball->findNodeSlot("sparks"), 0);
        EXPECT_NE(sparksOf(*model)->flags & Qd::Fp::ParticleEmitter::kEmissionOff, 0u);
    }
    // One table step: the world's sub-steps move the balls and write the nodes.
    t.play.step(1.0f / 240.0f, 1.0f);
    for (auto [ball, model] : {std::pair{&a, &ma}, std::pair{&b, &mb}}) {
        const Qd::Matrix_float& m = ball->ballNode->getWorldMatrix();
        EXPECT_FLOAT_EQ(m.m[3][0], ball->position.x);
        EXPECT_FLOAT_EQ(m.m[3][1], ball->position.y);
        EXPECT_FLOAT_EQ(m.m[3][2], ball->position.z);
        EXPECT_FLOAT_EQ(model->root->getWorldMatrix().m[3][0], 0.0f);
    }
    ASSERT_TRUE(a.shadowNode->isVisible());
    const Qd::Matrix_float& s = a.shadowNode->getWorldMatrix();
    EXPECT_FLOAT_EQ(s.m[3][0], a.position.x);
    EXPECT_FLOAT_EQ(s.m[3][1], 0.001f);
    EXPECT_FLOAT_EQ(s.m[3][2], a.position.z);
    EXPECT_FLOAT_EQ(s.m[2][1], 1.0f) << "the disc faces up";
    EXPECT_FALSE(b.shadowNode->isVisible()) << "a ball at or below its shadow height casts none";
    // One contact step on a's emitter: only a's model shows particles; the
    // table's steps age them out and a new game clears them.
    Qd::Matrix_float at;
    at.m[3][0] = 0.1f;
    a.emitters[0].emitter->setExternallyDriven(false);
    a.emitters[0].emitter->simulate(at, 0.0012f);
    a.emitters[0].emitter->setExternallyDriven(true);
    const Qd::s32 born = sparksOf(ma)->liveCount;
    EXPECT_GT(born, 0);
    EXPECT_EQ(sparksOf(mb)->liveCount, 0);
    t.play.step(0.05f, 1.0f);
    EXPECT_EQ(sparksOf(ma)->liveCount, born) << "a step ages them; it emits nothing";
    for (int i = 0; i < 10; ++i)
        t.play.step(0.05f, 1.0f);
    EXPECT_EQ(sparksOf(ma)->liveCount, 0) << "past their lifetime";
    a.emitters[0].emitter->setExternallyDriven(false);
    a.emitters[0].emitter->simulate(at, 0.0012f);
    a.emitters[0].emitter->setExternallyDriven(true);
    ASSERT_GT(sparksOf(ma)->liveCount, 0);
    t.play.resetForNewGame();
    EXPECT_EQ(sparksOf(ma)->liveCount, 0);
    EXPECT_NE(sparksOf(ma)->flags & Qd::Fp::ParticleEmitter::kEmissionOff, 0u) << "still driven after the restart";
}

TEST(BallModels, AMissingModelLeavesTheBallInPlayWithout) {
    BallTable t;
    Physics::Ball& ball = t.add("no_such_ball.qdm");
    EXPECT_EQ(t.play.ballModelCount(), 0);
    EXPECT_EQ(t.play.physicsBallCount(), 1);
    EXPECT_EQ(ball.ballNode, nullptr);
    ASSERT_FALSE(t.play.loadLog().empty());
    EXPECT_NE(t.play.loadLog().back().find("no_such_ball.qdm"), std::string::npos) << t.play.loadLog().back();
    t.add("");
    EXPECT_EQ(t.play.ballModelCount(), 0) << "no name, no model";
}

// The demo game's first bumper hit throws sparks from the ball model, at
// the bumper; none fly before it.
TEST(BallModels, DemoBumperHitThrowsSparks) {
    KV_NEEDS_GAME_DATA(DemoPackage);
    registerSceneTestTypes();
    std::vector<TableScriptEvent> events;
    std::string error;
    ASSERT_TRUE(glParseTableScript(readText(DemoInput), events, error)) << error;
    KeepingSides sides;
    TableSession run(&sides);
    ASSERT_TRUE(run.open(DemoPackage, error)) << error;
    run.setEvents(events);
    ASSERT_NE(sides.play, nullptr);
    ASSERT_EQ(sides.play->ballModelCount(), 1);
    Qd::Fp::ParticleEmitter* sparks = sparksOf(sides.play->ballModel(0));
    ASSERT_NE(sparks, nullptr);

    run.runTo(BeforeHit);
    EXPECT_EQ(sparks->liveCount, 0) << "no bumper struck yet";
    Qd::s32 first = -1;
    while (run.frame() < AfterHit && first < 0) {
        run.runTo(run.frame() + 1);
        if (sparks->liveCount > 0)
            first = run.frame();
    }
    ASSERT_GE(first, 0) << "no sparks by frame " << AfterHit;
    float ball[3];
    run.ballPosition(ball);
    const float ballGap = std::hypot(ball[0] - BumperX, ball[2] - BumperZ);
    EXPECT_LT(ballGap, BumperRadius + 0.03f) << "the ball is at the bumper at frame " << first;
    for (Qd::s32 i = 0; i < sparks->liveCount; ++i) {
        const Qd::Fp::Particle& p = sparks->particles[static_cast<size_t>(i)];
        const float gap = std::hypot(p.position.x - BumperX, p.position.z - BumperZ);
        EXPECT_LT(gap, BumperRadius + 0.05f) << "particle " << i << " at frame " << first;
        EXPECT_GT(p.position.y, -0.01f);
        EXPECT_LT(p.position.y, 0.08f);
        EXPECT_LT(p.age, 0.1f);
    }
    // They die out within their lifetime.
    run.runTo(first + 120);
    EXPECT_EQ(sparks->liveCount, 0);
}

// A resting ball syncs its orientation from its node; after a state read the
// node must take the read orientation first, not hand back its stale one.
TEST(BallModels, AStateReadPlacesTheBallNodeAtTheReadOrientation) {
    struct Node : Physics::SceneNode {
        Qd::Matrix_float local;
        const Qd::Matrix_float& getWorldMatrix() override { return local; }
        const Qd::Matrix_float& getLocalMatrix() override { return local; }
        void setLocalMatrix(const Qd::Matrix_float& m) override { local = m; }
        void setWorldMatrix(const Qd::Matrix_float& m) override { local = m; }
        bool isVisible() const override { return true; }
        void setVisible(bool) override {}
    } node;
    Physics::Ball ball;
    ball.init();
    ball.bindModel({&node, nullptr, nullptr, nullptr, 0});
    ball.velocity = ball.angularVelocity = {};
    const Qd::Quaternion_float read = Qd::Quaternion_float::fromAxisAngle({0.0f, 1.0f, 0.0f}, 1.5f);
    ball.orientation = read;
    ball.position = {0.1f, 0.0135f, 0.2f};
    ball.restoreNodes();
    EXPECT_NEAR(ball.orientation.y, read.y, 1e-6f);
    EXPECT_NEAR(ball.orientation.w, read.w, 1e-6f);
    EXPECT_FLOAT_EQ(node.local.m[3][2], 0.2f);
    Qd::Matrix_float expected;
    read.toMatrix(expected);
    EXPECT_NEAR(node.local.m[0][0], expected.m[0][0], 1e-6f);
    EXPECT_NEAR(node.local.m[2][0], expected.m[2][0], 1e-6f);
}
