/*
 * Exercises the world's bookkeeping and the parts it steps: sub-step counts, capacity limits, what
 * adding a shape does to the rebuild flags, and resetting a scene. Adding to a world and using the
 * result are two stages, with rebuildArrays between them to bring the body lookups up to date and
 * clear the flags. Other tests work on a single ball, material, rigid body or nudge bump without a
 * whole scene. Refusals are reported through return values, null or -1, and the tests check these
 * at the edge of each range.
 */
#include "fixture.h"

#include "engine/core/matrix.h"

namespace {

using namespace physics_test;
using Physics::World;

TEST(WorldStep, SubStepCounts)
{
    // The counts agree with rounding dt / 0.0012 up: 1/240 gives 3.47, so 4; 1/60 gives 13.9, so
    // 14; 0.0025 gives 2.08, so 3. A step as small as 1e-31 would round up to 1 by that rule, yet
    // must give 0.
    const struct {
        float dt;
        int n;
    } cases[] = {{1.0f / 240.0f, 4}, {1.0f / 60.0f, 14}, {0.025f, 21}, {0.0012f, 1},
                 {0.0025f, 3},       {1.0f / 300.0f, 3}, {0.0f, 0},    {1e-31f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Physics::subStepCount(c.dt, Physics::kDefaultSlice), c.n) << c.dt;
}

TEST(WorldStep, NoPhysicsForATinyStep)
{
    std::vector<SourceTriangle> tris;
    addFloor(tris, 0.1f, 0.0f, 2);
    Scene s(tris);
    FakeNode node;
    s.balls[0]->bindModel({&node, nullptr, nullptr, nullptr, 0});
    s.balls[0]->position = {0, 0.05f, 0};
    // With zero sub-steps the frame must leave no trace: the ball hangs above the floor without
    // falling, and its node isn't written to even once.
    EXPECT_EQ(s.world.simulate(1e-31f, Physics::kDefaultSlice), 0);
    EXPECT_EQ(node.changes, 0);
    EXPECT_EQ(s.balls[0]->position, Point3_float(0, 0.05f, 0));
}

TEST(World, ThirtyThirdBallIsRefused)
{
    World world;
    std::vector<std::unique_ptr<Physics::Ball>> balls;
    // Each ball owns one bit of a 32-bit mask, from 1 for index 0 to 1 << 31 for index 31. A 33rd
    // ball would have no bit left, which is why the limit is exactly 32.
    for (int i = 0; i < 32; ++i) {
        balls.push_back(std::make_unique<Physics::Ball>());
        ASSERT_TRUE(world.addBall(balls.back().get()));
    }
    EXPECT_EQ(balls[0]->bitMask, 1u);
    EXPECT_EQ(balls[31]->bitMask, 1u << 31);
    Physics::Ball extra;
    EXPECT_FALSE(world.addBall(&extra));
    EXPECT_NE(std::string(world.lastError()).find("32"), std::string::npos);
    EXPECT_EQ(world.ballCount(), 32);
    // Both ends of the index range give null instead of reading outside the list; 32 is the first
    // index past the last ball.
    EXPECT_EQ(world.ballAt(32), nullptr);
    EXPECT_EQ(world.ballAt(-1), nullptr);
    EXPECT_EQ(world.indexOfBall(balls[5].get()), 5);
    EXPECT_EQ(world.indexOfBall(&extra), -1);
}

TEST(World, NonCollidingShapesAreLeftOut)
{
    std::vector<SourceTriangle> tris;
    addFloor(tris, 0.1f, 0.0f, 1, 5);
    tris[1].kind = 1;
    auto mesh = meshOf(tris);
    World world;
    Physics::RigidBody body;
    FakeNode node;
    body.attachToNode(&node, mesh.get());
    // Clears the rebuild flags first, so that the checks below see only what the following add
    // calls raise.
    world.rebuildArrays();
    // A body with this mesh is dropped without an error: the list stays empty and no rebuild is
    // asked for.
    world.addRigidBody(&body);
    EXPECT_EQ(world.rigidBodies().count(), 0);
    EXPECT_EQ(world.rebuildFlags, 0u);
    Physics::Sphere sensorShape(0.02f, 1);
    Physics::Sensor sensor;
    sensor.shape = &sensorShape;
    // A leftover mask from earlier use; adding the sensor must wipe it, or it would start out as
    // if balls were already inside.
    sensor.currentMask = 9;
    world.addVolumeSensor(&sensor);
    EXPECT_EQ(world.sphereSensors().count(), 1);
    EXPECT_EQ(world.rebuildFlags, Physics::u32(Physics::kRebuildSensors));
    EXPECT_EQ(sensor.currentMask, 0u);
    Physics::WireSensor wire;
    Physics::PointMagnet magnet;
    Physics::BallPath path;
    // Clears the sensor flag again. Wire sensors, magnets and ball paths need no rebuilt arrays,
    // so adding them must leave the flags at 0, unlike the sphere sensor above.
    world.rebuildArrays();
    world.addWireSensor(&wire);
    world.addPointMagnet(&magnet);
    EXPECT_TRUE(world.addBallPath(&path));
    EXPECT_EQ(world.rebuildFlags, 0u);
}

TEST(World, AllBodiesInListOrderAndLookups)
{
    std::vector<SourceTriangle> tris;
    addFloor(tris, 0.1f, 0.0f, 1);
    auto mesh = meshOf(tris);
    World world;
    Physics::RigidBody a, b;
    FakeNode node;
    a.attachToNode(&node, mesh.get());
    b.attachToNode(&node, mesh.get());
    world.addRigidBody(&a);
    world.addRigidBody(&b);
    // Body lookups are checked after a rebuild, both here and after clear() below. Indices follow
    // the order of the add calls, so b is 1, and index 2 is past the end.
    world.rebuildArrays();
    EXPECT_EQ(world.bodyCount(), 2);
    EXPECT_EQ(world.indexOfBody(&b), 1);
    EXPECT_EQ(world.bodyAt(0), &a);
    EXPECT_EQ(world.bodyAt(2), nullptr);
    world.clear();
    world.rebuildArrays();
    EXPECT_EQ(world.bodyCount(), 0);
}

TEST(World, MaterialLimits)
{
    World world;
    EXPECT_EQ(world.surfaceMaterials[0].restitution, -1.0f);
    EXPECT_EQ(world.surfaceMaterials[5].index, 5);
    Physics::SurfaceMaterial& m = world.surfaceMaterials[4];
    // Sixteen samples fill the material. The seventeenth is refused and the count stays at 16.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(m.addImpactSample(i));
    EXPECT_FALSE(m.addImpactSample(16));
    EXPECT_EQ(m.impactSampleCount, 16);
    world.setMaterialVelocityMin(4, 1.0f);
    world.setMaterialVelocityMax(4, 3.0f);
    // The inverse range is 1 / (max - min) = 1 / (3 - 1) = 0.5. When max equals min the division
    // is avoided and the result is 0.
    EXPECT_FLOAT_EQ(m.impactInverseRange, 0.5f);
    world.setMaterialVelocityMax(4, 1.0f);
    EXPECT_EQ(m.impactInverseRange, 0.0f);
    world.setMaterialVelocityMax(40, 1.0f); // ignored
    Physics::Ball ball;
    // A ball accepts index 3 but neither 4 nor -1, although the world's table has an entry 4, used
    // above. The ball's range is narrower than the table.
    EXPECT_FALSE(ball.setMaterialIndex(4));
    EXPECT_FALSE(ball.setMaterialIndex(-1));
    EXPECT_TRUE(ball.setMaterialIndex(3));
    EXPECT_EQ(ball.materialIndex, 3);
}

// Separate objects are needed to fill the slots; the fifth add must fail and leave the count at 4.
struct CountingConstraint : Physics::BallConstraint {
    int applied = 0;
    void apply(Physics::Ball&) override { ++applied; }
};

TEST(Ball, FifthConstraintIsRefused)
{
    Physics::Ball ball;
    CountingConstraint c[5];
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ball.addConstraint(&c[i]));
    EXPECT_FALSE(ball.addConstraint(&c[4]));
    EXPECT_EQ(ball.constraintCount, 4);
}

// Overrides reset and step with empty bodies so that the only effect left to observe is the number
// of times gravity is handed over.
struct CountingResponsive : Physics::ResponsiveRigidBody {
    int gravityCalls = 0;
    void setGravity(float, float, float) override { ++gravityCalls; }
    void reset() override {}
    void step(float) override {}
};

TEST(World, UnchangedGravityDoesNotReachBodies)
{
    std::vector<SourceTriangle> tris;
    addFloor(tris, 0.1f, 0.0f, 1);
    auto mesh = meshOf(tris);
    World world;
    CountingResponsive body;
    FakeNode node;
    body.attachToNode(&node, mesh.get());
    world.addResponsiveBody(&body);
    // Adding the body already passes it the current gravity, which makes one call. The first
    // setGravity changes the value and makes the second; the repeat with equal values is dropped.
    EXPECT_EQ(body.gravityCalls, 1);
    world.setGravity(0, -9.8f, 0);
    world.setGravity(0, -9.8f, 0);
    EXPECT_EQ(body.gravityCalls, 2);
}

TEST(RigidBody, KinematicVelocityFromTheNode)
{
    FakeNode node;
    Physics::RigidBody body;
    body.attachToNode(&node, nullptr);
    // The velocity comes from the gap between the body's pose and its node's, divided by the time.
    // Here the two agree, so both velocities are zero and neither motion flag is set.
    body.computeKinematicVelocity(0.02f);
    EXPECT_EQ(body.linearVelocity, Point3_float());
    EXPECT_EQ(body.angularVelocity, Point3_float());
    EXPECT_EQ(body.flags & (Physics::kBodyMoving | Physics::kBodyRotating), 0);

    node.world.makeRotationY(1.5707964f);
    body.computeKinematicVelocity(0.02f);
    // A quarter turn in 0.02 s is 1.5708 / 0.02 = 78.5 rad/s about +y. The node hasn't shifted, so
    // only the rotating flag may appear.
    EXPECT_NEAR(body.angularVelocity.length(), 1.5707964f / 0.02f, 1e-3f);
    EXPECT_NEAR(body.angularVelocity.y / body.angularVelocity.length(), 1.0f, 1e-5f);
    EXPECT_EQ(body.flags & Physics::kBodyMoving, 0);
    EXPECT_NE(body.flags & Physics::kBodyRotating, 0);

    // Stepping by the velocity over the frame ends near the node's turn.
    for (int i = 0; i < 20; ++i)
        body.stepKinematic(0.001f);
    EXPECT_NEAR(body.rotation[0].x, node.world.m[0][0], 2e-3f);
    EXPECT_NEAR(body.rotation[0].z, node.world.m[0][2], 2e-3f);

    // With tracking off the node no longer drives the body: it jumps back to identity, but the
    // velocity stays as it was.
    body.tracksNode = 0;
    node.world = Qd::Matrix_float();
    const Point3_float kept = body.angularVelocity;
    body.computeKinematicVelocity(0.02f);
    EXPECT_EQ(body.angularVelocity, kept);
}

TEST(NudgeBump, DisplacesAlongXAndReturnsToRest)
{
    Physics::NudgeBump bump;
    // The second start asks for fifty times the displacement, so a peak of 0.01 at the end shows
    // that it had no effect on the running bump.
    bump.start(0.01f, 0.0f);
    bump.start(0.5f, 0.5f); // ignored while running
    Point3_float offset, velocity;
    float peak = 0.0f;
    int frames = 0;
    // A negative phase means idle. The cap of 1000 keeps a bump that never ends from hanging the
    // test; at 1 ms per call it should finish on the 126th.
    while (bump.phase >= 0.0f && frames < 1000) {
        bump.advance(0.001f, offset, velocity);
        peak = offset.x > peak ? offset.x : peak;
        EXPECT_EQ(offset.z, 0.0f);
        ++frames;
    }
    EXPECT_NEAR(peak, 0.01f, 1e-6f);
    EXPECT_EQ(frames, 126);
    EXPECT_EQ(offset, Point3_float());
    Physics::NudgeBump idle;
    // Displacements this small don't start a bump at all, so the phase stays negative.
    idle.start(1e-7f, -1e-7f);
    EXPECT_LT(idle.phase, 0.0f);
}

} // namespace

namespace {

TEST(WorldStep, ResetSceneRewindsTheFrame)
{
    std::vector<physics_test::SourceTriangle> tris;
    physics_test::addFloor(tris, 0.1f, 0.0f, 2);
    physics_test::Scene s(tris);
    Physics::Ball& b = *s.balls[0];
    Physics::BallPath path;
    b.path = &path;
    b.gravityScale = 0.25f;
    Physics::Sphere shape(0.02f, 1);
    physics_test::FakeNode node;
    Physics::Sensor sensor;
    sensor.shape = &shape;
    sensor.node = &node;
    s.world.addVolumeSensor(&sensor);
    // Set after addVolumeSensor because adding a sensor clears its mask; set earlier, the check
    // after the reset would pass on its own.
    sensor.currentMask = 5;
    // The nudge belongs to the world, but the check below reads it from the body, so the reset has
    // to reach the bodies as well.
    s.world.setNudgeOffset(0.01f, 0, 0);
    s.body.linearVelocity = {1, 0, 0};
    s.world.resetScene();
    EXPECT_EQ(b.path, nullptr);
    EXPECT_EQ(b.gravityScale, 1.0f);
    EXPECT_EQ(sensor.previousMask, 0u);
    EXPECT_EQ(sensor.currentMask, 0u);
    EXPECT_EQ(s.body.linearVelocity, physics_test::Point3_float());
    EXPECT_EQ(s.body.nudgeOffset, physics_test::Point3_float());
}

} // namespace
