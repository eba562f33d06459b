/*
 * Runs balls over the demo table and checks that the simulation repeats exactly, keeps the balls
 * in bounds, stops allocating and makes balls bounce off each other. The playfield text is turned
 * into record bytes once, and each DemoScene builds its own mesh and world from those shared
 * bytes. A test then advances the scene by whole frames and reads the balls back, either directly
 * or as raw bytes.
 */
#include "tests/support/alloc_count.h"
#include "fixture.h"
#include "physics/playfield_text.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace physics_test;
using Physics::Ball;

const std::vector<Physics::u8>& demoRecord()
{
    // The lambda runs on the first call and later scenes reuse its bytes, so a build failure is
    // reported just once, in whichever test asks first.
    static const std::vector<Physics::u8> record = [] {
        std::string path = KV_SOURCE_DIR;
        path.append("/data/tables/demo/playfield/playfield.txt");
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Physics::u8> bytes;
        std::string error;
        EXPECT_TRUE(Physics::buildPlayfieldRecord(text, bytes, error)) << error;
        return bytes;
    }();
    return record;
}

// The demo playfield with n balls spread over the upper half, moving.
struct DemoScene {
    Physics::World world;
    Physics::Mesh mesh;
    FakeNode node;
    Physics::RigidBody body;
    // Held by pointer because the world is given each ball's address, which must not move when the
    // vector grows.
    std::vector<std::unique_ptr<Ball>> balls;

    explicit DemoScene(int n)
    {
        std::string error;
        EXPECT_TRUE(mesh.build(demoRecord().data(), demoRecord().size(), error)) << error;
        world.setGravity(Physics::kDefaultGravity.x, Physics::kDefaultGravity.y, Physics::kDefaultGravity.z);
        // Kinds 0 and 1 keep the world's own values; 2 to 20 share one bounce and friction
        // setting.
        for (int kind = 2; kind < 21; ++kind) {
            world.surfaceMaterials[kind].restitution = 0.5f;
            world.surfaceMaterials[kind].staticFriction = 0.3f;
            world.surfaceMaterials[kind].kineticFriction = 0.2f;
        }
        body.attachToNode(&node, &mesh);
        world.addRigidBody(&body);
        for (int i = 0; i < n; ++i) {
            balls.push_back(std::make_unique<Ball>());
            Ball& b = *balls.back();
            b.setMass(Physics::kBallRadius, 80.0f);
            b.orientation = Qd::Quaternion_float();
            // Eight balls to a row, 0.0475 apart in x, with rows 0.04 apart in z. Ball 9 is column
            // 1 of row 1: x = -0.1525, z = -0.06.
            b.position = {-0.2f + 0.38f * float(i % 8) / 8.0f, Physics::kBallRadius, -0.1f + 0.04f * float(i / 8)};
            b.velocity = {0.7f * float((i % 3) - 1), 0.0f, -1.5f + 0.1f * float(i % 5)};
            EXPECT_TRUE(world.addBall(&b));
        }
    }
    void run(int frames)
    {
        // Two short frames and a long one make 6/240 s, so 12 frames last 0.1 s and 600 last 5 s.
        // The pattern starts afresh on each call.
        for (int f = 0; f < frames; ++f)
            world.simulate(f % 3 == 2 ? 1.0f / 60.0f : 1.0f / 240.0f, Physics::kDefaultSlice);
    }
    std::vector<unsigned char> stateBytes() const
    {
        std::vector<unsigned char> out;
        for (const auto& b : balls) {
            // Thirteen floats without padding, 52 bytes a ball. Comparing bytes is stricter than
            // comparing floats: 0.0 and -0.0 differ.
            const float v[] = {b->position.x,        b->position.y,        b->position.z,        b->velocity.x,
                               b->velocity.y,        b->velocity.z,        b->angularVelocity.x, b->angularVelocity.y,
                               b->angularVelocity.z, b->orientation.x,     b->orientation.y,     b->orientation.z,
                               b->orientation.w};
            const unsigned char* p = reinterpret_cast<const unsigned char*>(v);
            out.insert(out.end(), p, p + sizeof v);
        }
        return out;
    }
};

TEST(DemoPlayfield, SameStepsGiveTheSameBytes)
{
    DemoScene a(4), b(4);
    a.run(600);
    b.run(600);
    EXPECT_EQ(a.stateBytes(), b.stateBytes());
    // The balls stayed on the table: above the floor, or gone down the outhole.
    for (const auto& ball : a.balls) {
        const bool inOuthole = ball->position.y < 0.0f && ball->position.z > 0.4f;
        // Allows 2 mm of sinking below the resting height. A NaN height fails too, since
        // comparisons with NaN are false.
        EXPECT_TRUE(inOuthole || ball->position.y > Physics::kBallRadius - 0.002f)
            << ball->position.x << " " << ball->position.y << " " << ball->position.z;
        EXPECT_LT(std::abs(ball->position.x), 0.27f);
    }
}

TEST(DemoPlayfield, NoAllocationsInTheFrameAfterWarmUp)
{
    DemoScene s(8);
    s.run(10);
    // Created after the warm-up, so the allocations of setting up the scene and of the first ten
    // frames are not counted.
    const kvtest::AllocMeter meter;
    s.run(200);
    EXPECT_EQ(meter.count(), 0u);
}

TEST(DemoPlayfield, BallsMeetEachOther)
{
    DemoScene s(2);
    s.balls[0]->position = {-0.05f, Physics::kBallRadius, 0.0f};
    s.balls[1]->position = {0.05f, Physics::kBallRadius, 0.0f};
    s.balls[0]->velocity = {1.0f, 0.0f, 0.0f};
    s.balls[1]->velocity = {-1.0f, 0.0f, 0.0f};
    // The centres start 0.1 apart and close at 2 per second, so they would coincide after 0.05 s.
    // The 0.1 s run therefore has to include the bounce.
    s.run(12);
    EXPECT_LT(s.balls[0]->velocity.x, 0.0f);
    EXPECT_GT(s.balls[1]->velocity.x, 0.0f);
    EXPECT_GE(s.balls[1]->position.x - s.balls[0]->position.x, 2 * Physics::kBallRadius - 1e-3f);
}

} // namespace
