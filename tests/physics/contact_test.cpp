/*
 * Checks what happens when a ball meets something, from a single hand-built contact up to whole
 * simulated frames. Many tests call one stage directly, such as the material response, pair
 * resolution, separation, the contact search, sounds or sensors; the WorldStep tests run simulate
 * and look at the outcome. TwoBalls and FloorScene do the frame preparation that simulate is not
 * there to do, and mark their balls unresolved by hand. Contact normals point from the ball into
 * the body it touches, so a positive normal velocity means approach.
 */
#include "fixture.h"

#include "engine/core/matrix.h"

#include <cmath>
#include <set>

namespace {

using namespace physics_test;
using Physics::Ball;
using Physics::Contact;
using Physics::kBallRadius;

// A ball over a floor contact at its lowest point, moving with v.
struct FloorContact {
    Physics::World world;
    Ball ball;
    Contact contact;

    FloorContact(Point3_float v, float restitution, float staticFriction = 0.0f, float kineticFriction = 0.0f)
    {
        ball.setMass(kBallRadius, 80.0f);
        ball.position = ball.previousPosition = {0, kBallRadius, 0};
        ball.velocity = v;
        // The sound tests reach this same material through the world by its number, 2.
        Physics::SurfaceMaterial& m = world.surfaceMaterials[2];
        m.restitution = restitution;
        m.staticFriction = staticFriction;
        m.kineticFriction = kineticFriction;
        // The contact points into this object's own ball and world, so a copied FloorContact would
        // still refer to the original.
        contact.ball = &ball;
        contact.point = {0, 0, 0};
        contact.normal = {0, -1, 0};
        contact.relativeVelocity = v;
        // A fall of (0, -2, 0) against the downward normal gives +2, an approach.
        contact.normalVelocity = contact.normal.dot(v);
        contact.distanceSq = kBallRadius * kBallRadius;
        contact.material = &m;
    }
};

TEST(ContactResponse, RestitutionCases)
{
    // The upward speed is approach times restitution times factor: 2 * 0.5 * 1 = 1. With factor 0
    // the response only stops the ball, whatever the restitution.
    const struct {
        float restitution, factor, expectedUp;
    } cases[] = {{0.5f, 1.0f, 1.0f}, {0.5f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 2.0f}};
    for (const auto& c : cases) {
        FloorContact f({0, -2, 0}, c.restitution);
        Physics::materialContactResponse(nullptr, f.world, f.contact, 0.001f, c.factor);
        EXPECT_NEAR(f.ball.velocity.y, c.expectedUp, 1e-6f) << c.restitution << " " << c.factor;
        EXPECT_NEAR(f.ball.velocity.x, 0.0f, 1e-7f);
        EXPECT_EQ(f.ball.angularVelocity, Point3_float());
        // The approach speed is recorded even when no bounce follows.
        EXPECT_FLOAT_EQ(f.ball.frameMaxNormalVelocity, 2.0f);
    }
}

TEST(ContactResponse, StaticFrictionStopsTheContactPoint)
{
    // A slide of 0.1 against an approach of 2 needs little friction and stays well inside the
    // static limit of 0.6.
    FloorContact f({0.1f, -2, 0}, 0.0f, 0.6f, 0.4f);
    Physics::materialContactResponse(nullptr, f.world, f.contact, 0.001f, 1.0f);
    const Point3_float r = f.contact.point.subtract(f.ball.previousPosition);
    // Speed of the ball's surface at the contact: its velocity plus spin crossed with the arm from
    // the centre. Sticking makes this sum zero while the ball itself may move on, which is
    // rolling.
    const Point3_float atPoint = f.ball.velocity.add(Physics::cross(f.ball.angularVelocity, r));
    EXPECT_NEAR(atPoint.length(), 0.0f, 1e-6f);
    // Outside the cone the kinetic impulse applies instead.
    FloorContact k({3.0f, -0.2f, 0}, 0.0f, 0.1f, 0.1f);
    Physics::materialContactResponse(nullptr, k.world, k.contact, 0.001f, 1.0f);
    EXPECT_NEAR(k.ball.velocity.y, 0.0f, 1e-6f);
    // The normal impulse takes away 0.2 of speed, and friction 0.1 of that, so 3 falls to 2.98.
    EXPECT_NEAR(k.ball.velocity.x, 3.0f - 0.2f * 0.1f, 1e-6f);
}

// Two balls overlapping along x and closing at `closing`.
struct TwoBalls {
    Physics::World world;
    Ball a, b;
    // gap is the space between the two surfaces; a negative value makes them overlap by that much.
    TwoBalls(float gap, float va, float vb)
    {
        for (Ball* ball : {&a, &b}) {
            ball->setMass(kBallRadius, 80.0f);
            world.addBall(ball);
        }
        a.position = a.previousPosition = {0, 0, 0};
        b.position = b.previousPosition = {2 * kBallRadius + gap, 0, 0};
        a.velocity = {va, 0, 0};
        b.velocity = {vb, 0, 0};
        world.rebuildArrays();
        world.prepareFrame(false);
        // A pass clears this mark on a ball it finds no contact for, as the equal-velocity test
        // shows, so it has to be set before the first pass.
        a.unresolved = b.unresolved = 1;
    }
};

TEST(ContactResolution, HeadOnBallsExchangeImpulse)
{
    TwoBalls t(-0.001f, 1.0f, -1.0f);
    EXPECT_TRUE(t.world.resolveContacts(0.001f, 1.0f));
    // With equal masses each ball's speed changes by (1 + e) / 2 times the closing speed of 2. The
    // expected 1.9 corresponds to a pair restitution e of 0.9.
    EXPECT_NEAR(t.a.velocity.x, 1.0f - 1.9f, 1e-6f);
    EXPECT_NEAR(t.b.velocity.x, -1.0f + 1.9f, 1e-6f);
    // The ball is moved again from where the step began, with its new velocity: 0 - 0.9 * 0.001 =
    // -0.0009.
    EXPECT_NEAR(t.a.position.x, -0.0009f, 1e-7f);
    ASSERT_EQ(t.a.contactMemory.count(), 1);
    EXPECT_EQ(t.a.contactMemory[0].other, &t.b);
    EXPECT_FLOAT_EQ(t.a.contactMemory[0].closingSpeed, 2.0f);
    // For b the stored normal points away from the other ball.
    EXPECT_NEAR(t.b.contactMemory[0].normal.x, 1.0f, 1e-6f);
    // Receding now: the next pass finds nothing.
    EXPECT_FALSE(t.world.resolveContacts(0.001f, 1.0f));
}

TEST(ContactResolution, EqualVelocitiesMakeNoBallContact)
{
    TwoBalls t(-0.001f, 0.5f, 0.5f);
    // Overlap alone is not enough for a pair: it must be closing, and here the closing speed is
    // 0.5 - 0.5 = 0. A ball resting on a body differs, since zero approach still counts there.
    EXPECT_FALSE(t.world.resolveContacts(0.001f, 1.0f));
    EXPECT_EQ(t.a.unresolved, 0);
}

TEST(ContactResolution, BallPairSeparation)
{
    TwoBalls t(-0.002f, 0.1f, 0.0f);
    // One pass must remove the whole 2 mm overlap. Only the distance between the balls is checked,
    // not how they share the move.
    t.world.separationPasses = 1;
    t.world.separate();
    EXPECT_NEAR(t.b.position.x - t.a.position.x, 2 * kBallRadius, 1e-6f);
}

struct FloorScene : Scene {
    explicit FloorScene(int balls = 1, float half = 0.2f) : Scene(floorOf(half), balls) {}
    static std::vector<SourceTriangle> floorOf(float half)
    {
        std::vector<SourceTriangle> t;
        addFloor(t, half, 0.0f, 8);
        return t;
    }
    // Broad and near phase for a ball placed by hand.
    void prepare(float dt = 1.0f / 240.0f)
    {
        // The broad phase gathers candidates for a step of dt and the near phase narrows them, so
        // the order matters. Call this again after moving a ball by hand, or the search works from
        // the old place.
        world.prepareFrame(false);
        world.collectCandidates(dt);
        world.collectNearBodies();
        for (auto& b : balls)
            b->unresolved = 1;
    }
};

TEST(Separation, OverlapIsRemovedAlongTheNormal)
{
    FloorScene s;
    Ball& b = *s.balls[0];
    b.position = {0.01f, kBallRadius - 0.002f, 0.01f};
    s.prepare();
    s.world.separationPasses = 1;
    s.world.separate();
    EXPECT_NEAR(b.position.y, kBallRadius, 1e-6f);
    EXPECT_FLOAT_EQ(b.position.x, 0.01f);

    // Moving away from the floor it overlaps: no contact, not moved.
    b.position = {0.01f, kBallRadius - 0.002f, 0.01f};
    b.velocity = {0, 0.5f, 0};
    s.prepare();
    s.world.separate();
    EXPECT_FLOAT_EQ(b.position.y, kBallRadius - 0.002f);
}

TEST(ContactDetection, FindContactCases)
{
    FloorScene s(2);
    Ball& a = *s.balls[0];
    Ball& b = *s.balls[1];
    // Parks the second ball more than 0.2 from the first, so the first case sees the floor alone.
    b.position = {0.15f, 0.1f, 0.15f};
    Contact body;
    Physics::BallContact pair;

    a.position = {0, kBallRadius - 0.001f, 0};
    s.prepare();
    s.world.findContact(0, body, pair);
    ASSERT_NE(body.body, nullptr) << "resting contact with zero approach";
    EXPECT_NEAR(body.normal.y, -1.0f, 1e-6f);
    EXPECT_EQ(body.normalVelocity, 0.0f);
    // The distance runs from the ball's centre to the nearest point, so a smaller value means a
    // deeper overlap.
    EXPECT_NEAR(body.distanceSq, (kBallRadius - 0.001f) * (kBallRadius - 0.001f), 1e-9f);
    EXPECT_EQ(body.kind, 2);

    // A deeper ball contact hides the floor.
    b.position = {0.02f, kBallRadius, 0};
    // The speed towards b is needed, because a pair that is not closing makes no contact.
    a.velocity = {1, 0, 0};
    s.prepare();
    s.world.findContact(0, body, pair);
    EXPECT_EQ(pair.other, 1);
    EXPECT_EQ(body.body, nullptr);

    // Outside the grid: no contact with the body.
    b.position = {0.15f, 0.1f, 0.15f};
    a.position = {0.5f, kBallRadius - 0.001f, 0};
    s.prepare();
    s.world.findContact(0, body, pair);
    EXPECT_EQ(body.body, nullptr);
}

TEST(Ball, SpeedCapAndDamping)
{
    Ball b;
    b.previousPosition = {0, 0, 0};
    // The length of 5 exceeds the cap of 4, and the vector is scaled as a whole to (2.4, 0, 3.2),
    // which keeps its direction.
    b.velocity = {3, 0, 4};
    b.integrate(0.001f, {0, 0, 0});
    EXPECT_FLOAT_EQ(b.velocity.length(), 4.0f);
    EXPECT_FLOAT_EQ(b.velocity.x / b.velocity.z, 0.75f);

    Physics::World world;
    Ball slow;
    slow.orientation = Qd::Quaternion_float();
    world.addBall(&slow);
    // Damping must bring a speed this small to exactly zero, not leave an ever smaller remainder.
    slow.velocity = {1e-5f, 0, 0};
    slow.linearDamping[0] = 0.1f;
    world.integrateBalls(0.001f);
    EXPECT_EQ(slow.velocity, Point3_float());
}

TEST(Ball, RestingBallKeepsItsNodeRotation)
{
    FakeNode node, shadow;
    Ball b;
    b.bindModel({&node, &shadow, nullptr, nullptr, 0});
    node.local.makeRotationZ(0.3f);
    const Qd::Matrix_float shown = node.local;
    // Differs from the node's rotation on purpose: if a resting ball wrote it out, the matrix rows
    // compared below would change.
    b.orientation = Qd::Quaternion_float::fromAxisAngle({1, 0, 0}, 1.0f);
    b.position = {0.1f, 0.0135f, 0.2f};
    b.velocity = {0.01f, 0, 0}; // 1e-4 < 2e-4: resting
    b.syncNodes();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(node.local.m[i][j], shown.m[i][j]);
    // The position is written even at rest; only the rotation is held.
    EXPECT_EQ(node.local.m[3][0], 0.1f);
    // At rest the rotation is copied the other way, from node to ball. A turn of 0.3 about z has
    // the quaternion component z = sin(0.15).
    EXPECT_NEAR(b.orientation.z, std::sin(0.15f), 1e-6f);
    EXPECT_TRUE(shadow.visible);

    // 0.1 squared is 0.01, above the resting limit of 2e-4, so the orientation now drives the
    // node.
    b.velocity = {0.1f, 0, 0};
    b.orientation = Qd::Quaternion_float::fromAxisAngle({1, 0, 0}, 1.0f);
    b.position.y = 0.0f; // at the shadow height: hidden
    b.syncNodes();
    EXPECT_NEAR(node.local.m[1][2], std::sin(1.0f), 1e-6f);
    EXPECT_FALSE(shadow.visible);
}

TEST(Ball, RailEndBouncesBack)
{
    Physics::World world;
    world.surfaceMaterials[3].restitution = 0.5f;
    FakeNode pathNode;
    Physics::BallPath path;
    const Point3_float pts[] = {{0, 0, 0}, {0, 0, 0.1f}, {0.1f, 0, 0.2f}};
    path.build(pts, 3);
    path.node = &pathNode;
    // The kind selects the surface material, so the restitution of 0.5 set above applies at the
    // rail's end.
    path.kind = 3;
    Ball b;
    // Lies past the last point on the line of the last segment. The ball is put back on the end
    // point, and its speed along the rail is reversed and halved.
    b.position = {0.12f, 0, 0.22f};
    b.velocity = {1, 0, 1};
    b.path = &path;
    b.followPath(world.nudgeOffset, world.surfaceMaterials);
    EXPECT_NEAR(b.velocity.x, -0.5f, 1e-6f);
    EXPECT_NEAR(b.velocity.z, -0.5f, 1e-6f);
    EXPECT_NEAR(b.position.x, 0.1f, 1e-6f);
    EXPECT_NEAR(b.position.z, 0.2f, 1e-6f);
    // Past an inner corner it turns onto the next segment.
    b.position = {0.0f, 0, 0.11f};
    b.velocity = {0, 0, 1};
    b.followPath(world.nudgeOffset, world.surfaceMaterials);
    // The second segment runs along (1, 0, 1) / sqrt(2). The velocity (0, 0, 1) keeps only its
    // part along it, 0.7071, which is 0.5 in x and in z; an inner corner causes no bounce.
    EXPECT_NEAR(b.velocity.x, 0.5f, 1e-6f);
    EXPECT_NEAR(b.velocity.z, 0.5f, 1e-6f);
}

// Rolling down the default incline without slipping: a = 5/7 g_z.
TEST(WorldStep, BallRollsDownTheIncline)
{
    FloorScene s(1, 0.6f);
    Physics::SurfaceMaterial& m = s.material();
    // Without enough static friction the ball would slip and gain more than 5/7 of the slope's
    // pull.
    m.staticFriction = 0.6f;
    m.kineticFriction = 0.4f;
    Ball& b = *s.balls[0];
    b.position = {0, kBallRadius, -0.4f};
    const float t = 0.5f;
    for (int i = 0; i < 120; ++i)
        s.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
    // 120 frames of 1/240 s make the 0.5 s. From rest the distance is a * t^2 / 2, so a is twice
    // the distance from the start at z = -0.4, divided by 0.25.
    const float a = 2.0f * (b.position.z + 0.4f) / (t * t);
    EXPECT_NEAR(a, 5.0f / 7.0f * Physics::kDefaultGravity.z, 0.05f * 5.0f / 7.0f * Physics::kDefaultGravity.z);
    EXPECT_NEAR(b.position.y, kBallRadius, 1e-4f);
    // Rolling towards +z on a floor below means turning about +x.
    EXPECT_GT(b.angularVelocity.x, 0.0f);
}

TEST(WorldStep, NoTunnellingThroughAThinWallAtTheSpeedCap)
{
    // At 4 m/s the longest frame, 0.025 s, covers 0.1 m, twenty times the wall's 5 mm. Moving the
    // ball a whole frame at once would skip the wall, so contacts must be found within the frame.
    for (float dt : {1.0f / 240.0f, 1.0f / 60.0f, 0.025f}) {
        std::vector<SourceTriangle> tris;
        addFloor(tris, 0.3f, 0.0f, 6);
        addBox(tris, {-0.3f, 0.0f, 0.1f}, {0.3f, 0.03f, 0.105f}, 3);
        Scene s(tris);
        s.material(3).restitution = 0.8f;
        Ball& b = *s.balls[0];
        b.position = {0.01f, kBallRadius, -0.2f};
        b.velocity = {0, 0, 6.0f}; // capped to 4 m/s
        float furthest = -1.0f;
        for (int i = 0; i < int(0.3f / dt); ++i) {
            s.world.simulate(dt, Physics::kDefaultSlice);
            // The ball ends up moving back, so its deepest point has to be caught frame by frame.
            furthest = b.position.z > furthest ? b.position.z : furthest;
        }
        // The centre may come no closer to the face at z = 0.1 than the radius, give or take 2 mm.
        EXPECT_LT(furthest, 0.1f - kBallRadius + 0.002f) << dt;
        EXPECT_LT(b.velocity.z, 0.0f) << dt;
    }
}

TEST(WorldStep, SphereSensorSeesTheBall)
{
    FloorScene s;
    FakeNode node;
    // Row 3 of the matrix holds the translation, which puts the sensor at x = 0.05.
    node.world.m[3][0] = 0.05f;
    Physics::Sphere shape(0.02f, 1);
    Physics::Sensor sensor;
    sensor.shape = &shape;
    sensor.node = &node;
    s.world.addVolumeSensor(&sensor);
    Ball& b = *s.balls[0];
    b.position = {0.05f + 0.03f, kBallRadius, 0};
    s.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
    // Ball 0 is bit 0 of the mask.
    EXPECT_EQ(sensor.currentMask, 1u);
    b.position = {0.15f, kBallRadius, 0};
    s.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
    // A new frame moves the old mask to previousMask, so a ball that has left shows as 1 there and
    // 0 in currentMask.
    EXPECT_EQ(sensor.previousMask, 1u);
    EXPECT_EQ(sensor.currentMask, 0u);
}

TEST(WireSensor, PushedToTheFirstClearStep)
{
    Physics::World world;
    Ball b;
    world.addBall(&b);
    world.rebuildArrays();
    world.prepareFrame(false);
    Physics::WireSensor wire;
    // A wire hanging 3 cm below its hinge (the x axis).
    wire.points[0] = {-0.02f, -0.03f, 0.0f};
    wire.points[1] = {0.0f, -0.03f, 0.0f};
    wire.points[2] = {0.02f, -0.03f, 0.0f};
    world.addWireSensor(&wire);
    // The ball is level with the hanging wire and 12 mm to its side, less than its radius. The
    // wire is swung about the hinge until it clears the ball.
    b.position = {0, -0.03f, 0.012f};
    EXPECT_TRUE(world.testWireSensor(wire, b));
    EXPECT_GT(wire.deflectionStep, 0);
    const int step = wire.deflectionStep;
    // Latched: a second test in the frame also reports a hit.
    EXPECT_TRUE(world.testWireSensor(wire, b));
    EXPECT_EQ(wire.deflectionStep, step);
    b.position = {0, 0.5f, 0.0f};
    wire.deflectionStep = 0;
    EXPECT_FALSE(world.testWireSensor(wire, b));
    // Touching at every step up to the last leaves the step as it was.
    b.position = {0, 0, 0};
    // Centred on the hinge with a radius above the wire's 0.03 swing, the ball touches the wire at
    // whatever angle it hangs.
    b.radius = 0.031f;
    EXPECT_TRUE(world.testWireSensor(wire, b));
    EXPECT_EQ(wire.deflectionStep, 0);
}

TEST(ContactSounds, ImpactVolumes)
{
    // The minimum volume is added to the place within the velocity range: 0.2 + (2 - 1) / (3 - 1)
    // = 0.7. At 5 the sum is 2.2 and is capped at 1; 0.5 is below the minimum velocity and stays
    // silent.
    const struct {
        float vn, expected;
    } cases[] = {{2.0f, 0.7f}, {5.0f, 1.0f}, {0.5f, 0.0f}};
    for (const auto& c : cases) {
        FloorContact f({0, -c.vn, 0}, 0.0f);
        Physics::SurfaceMaterial& m = *f.contact.material;
        m.addImpactSample(40);
        f.world.setMaterialVelocityMin(2, 1.0f);
        f.world.setMaterialVelocityMax(2, 3.0f);
        m.impactMinVolume = 0.2f;
        f.ball.impactVolume = 0.0f;
        Physics::chooseSurfaceSounds(f.world, f.ball, f.contact, 1.0f);
        EXPECT_FLOAT_EQ(f.ball.impactVolume, c.expected) << c.vn;
        EXPECT_EQ(f.ball.impactSample, c.expected > 0 ? 40 : -1);
        // Blunt passes choose nothing.
        Ball other;
        // A fresh ball is used because f.ball may already hold a sample from the call above.
        f.contact.ball = &other;
        Physics::chooseSurfaceSounds(f.world, other, f.contact, 0.0f);
        EXPECT_EQ(other.impactSample, -1);
    }
    FloorContact f({0, -5, 0}, 0.0f);
    f.contact.material->addImpactSample(1);
    Physics::chooseSurfaceSounds(f.world, f.ball, f.contact, 1.0f);
    EXPECT_EQ(f.ball.impactSample, -1) << "default min velocity 1000 never sounds";
}

// Choosing among several impact samples draws on the sounds' own random
// state: the simulation's generator (slingshot kicks, flipper strength) is
// the same whether sounds play or not, and the pick still varies.
TEST(ContactSounds, TheSampleChoiceLeavesTheSimulationsRandomStateAlone)
{
    std::set<Qd::s32> picked;
    for (int i = 0; i < 16; ++i) {
        FloorContact f({0, -5.0f, 0}, 0.0f);
        Physics::SurfaceMaterial& m = *f.contact.material;
        m.addImpactSample(40);
        m.addImpactSample(41);
        m.addImpactSample(42);
        f.world.setMaterialVelocityMin(2, 1.0f);
        f.world.setMaterialVelocityMax(2, 3.0f);
        f.world.randomState = 12345u;
        // The large odd multiplier puts the sixteen seeds far apart, so the picks do not all start
        // from neighbouring states.
        f.world.soundRandomState = static_cast<Qd::u32>(i) * 2654435761u;
        f.ball.impactVolume = 0.0f;
        Physics::chooseSurfaceSounds(f.world, f.ball, f.contact, 1.0f);
        EXPECT_EQ(f.world.randomState, 12345u);
        picked.insert(f.ball.impactSample);
    }
    EXPECT_GT(picked.size(), 1u);
    TwoBalls t(-0.001f, 1.0f, -1.0f);
    Physics::BallPairMaterial& p = t.world.pairMaterial(0, 0);
    p.addImpactSample(12);
    p.addImpactSample(13);
    p.impactMaxVelocity = p.impactMinVelocity;
    const Qd::u32 before = t.world.randomState;
    t.world.resolveContacts(0.001f, 1.0f);
    // Either sample will do, but -1 would mean that none was chosen and the check on the random
    // state proved nothing.
    EXPECT_GE(t.b.impactSample, 12);
    EXPECT_EQ(t.world.randomState, before);
}

TEST(ContactSounds, LouderImpactWinsAndRollingDecays)
{
    Physics::World world;
    FakeSound sound;
    world.setSoundService(&sound);
    Ball b;
    world.addBall(&b);
    world.rebuildArrays();
    world.clearBallContactMemory();
    b.impactSample = 7;
    b.impactVolume = 0.4f;
    b.rollingSample = 9;
    b.rollingVolume = 0.3f;
    b.rollingDecayCounter = 2;
    world.playContactSounds();
    ASSERT_EQ(sound.played.size(), 2u);
    EXPECT_EQ(sound.played[0].sample, 7);
    EXPECT_FLOAT_EQ(sound.played[0].volume, 0.4f);
    // An impact is released as soon as it starts, while the rolling sound is kept for later volume
    // changes and for stopping.
    EXPECT_TRUE(sound.played[0].released);
    EXPECT_EQ(sound.played[1].sample, 9);
    // Rolling starts silent and fades up to 0.3; the impact above starts at its full volume.
    EXPECT_EQ(sound.played[1].volume, 0.0f);
    EXPECT_FLOAT_EQ(sound.played[1].fadeTarget, 0.3f);
    // No rolling contact: the sound survives the decay counter's sub-steps.
    world.clearBallContactMemory();
    // Each round uses up one of the two counts set above: the sound still plays after the first
    // and is stopped after the second.
    world.detectSensorHits();
    world.playContactSounds();
    EXPECT_FALSE(sound.played[1].stopped);
    world.detectSensorHits();
    world.playContactSounds();
    EXPECT_TRUE(sound.played[1].stopped);
    EXPECT_TRUE(sound.played[1].released);
    // The pointer is cleared together with the release, so a later pass cannot use the released
    // instance.
    EXPECT_EQ(b.rollingInstance, nullptr);
}

TEST(ContactSounds, PairImpactChoosesTheQuieterBall)
{
    TwoBalls t(-0.001f, 1.0f, -1.0f);
    Physics::BallPairMaterial& p = t.world.pairMaterial(0, 0);
    p.addImpactSample(12);
    p.impactMaxVelocity = p.impactMinVelocity; // any closing is full volume
    t.a.impactVolume = 0.5f;
    // b's pending impact is the quieter one, so the pair's sound goes to b and a's louder 0.5 is
    // not replaced.
    t.b.impactVolume = 0.2f;
    t.world.resolveContacts(0.001f, 1.0f);
    EXPECT_EQ(t.b.impactSample, 12);
    EXPECT_EQ(t.b.impactVolume, 1.0f);
    EXPECT_EQ(t.b.impactPosition, t.b.position);
    // One ball alone carries the pair's sound, so a single hit is not heard twice.
    EXPECT_EQ(t.a.impactSample, -1);
}

} // namespace

namespace {

using namespace physics_test;

TEST(WorldStep, NoSnappingPassesMeansNoBounce)
{
    for (int snapping : {3, 0}) {
        std::vector<SourceTriangle> tris;
        addFloor(tris, 0.2f, 0.0f, 4);
        Scene s(tris);
        s.material().restitution = 1.0f;
        // With 0 no pass applies restitution, so even a material of restitution 1 only stops the
        // ball.
        s.world.snappingPasses = snapping;
        Physics::Ball& b = *s.balls[0];
        // 1 mm above the floor at 2 m/s is half a millisecond away, so the hit falls in the first
        // frame.
        b.position = {0.01f, Physics::kBallRadius + 0.001f, 0.01f};
        b.velocity = {0, -2.0f, 0};
        for (int i = 0; i < 4; ++i)
            s.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
        if (snapping > 0)
            EXPECT_GT(b.velocity.y, 1.5f);
        else
            EXPECT_LT(std::abs(b.velocity.y), 0.05f);
    }
}

TEST(WorldStep, MeshSensorSeesATouchingBall)
{
    std::vector<SourceTriangle> floor;
    addFloor(floor, 0.2f, 0.0f, 4);
    Scene s(floor);
    std::vector<SourceTriangle> box;
    addBox(box, {-0.01f, 0.0f, -0.01f}, {0.01f, 0.02f, 0.01f}, 1);
    // sensorMesh keeps ownership and the sensor gets a bare pointer, so the mesh must outlive the
    // simulate calls.
    auto sensorMesh = meshOf(box, 0.01f);
    FakeNode node;
    node.world.m[3][0] = 0.1f; // the box sits at x = 0.1
    Physics::Sensor sensor;
    sensor.shape = sensorMesh.get();
    sensor.node = &node;
    s.world.addVolumeSensor(&sensor);
    // A sensor with a mesh shape is also entered in the world's mesh sensor list.
    EXPECT_EQ(s.world.meshSensors().count(), 1);
    Physics::Ball& b = *s.balls[0];
    // The box's face is at x = 0.11; the centre lies one radius beyond it less 2 mm, so the two
    // overlap by 2 mm.
    b.position = {0.1f + 0.01f + Physics::kBallRadius - 0.002f, Physics::kBallRadius, 0.0f};
    s.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
    EXPECT_EQ(sensor.currentMask, 1u);
    b.position = {0.16f, Physics::kBallRadius, 0.0f};
    // Drops the speed picked up in the first frame, so the ball stays where it was put.
    b.velocity = {};
    s.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
    EXPECT_EQ(sensor.currentMask, 0u);
}

TEST(PointMagnet, ARemovedMagnetLeavesTheWorldsList)
{
    Physics::World world;
    Physics::PointMagnet a, b;
    world.addPointMagnet(&a);
    world.addPointMagnet(&b);
    world.removePointMagnet(&a);
    // A second removal finds nothing and must leave b in the list.
    world.removePointMagnet(&a);
    ASSERT_EQ(world.pointMagnets().size(), 1);
    EXPECT_EQ(world.pointMagnets()[0], &b);
}

TEST(PointMagnet, PullsTowardsItsNode)
{
    FakeNode node;
    node.world.m[3][0] = 0.1f;
    Physics::PointMagnet magnet;
    magnet.node = &node;
    magnet.strength = 0.002f;
    Physics::Ball b;
    b.position = {0.0f, 0.0f, 0.0f};
    magnet.apply(b, 0.001f);
    // a = strength / r^2 along +x = 0.2 m/s^2.
    EXPECT_NEAR(b.velocity.x, 0.2f * 0.001f, 1e-9f);
    // The pull also moves the ball within the step, by a * t^2 / 2 = 0.5 * 0.2 * 1e-6 = 1e-7 m.
    EXPECT_NEAR(b.position.x, 0.5f * 0.2f * 1e-6f, 1e-12f);
    Physics::Ball at;
    at.position = {0.1f, 0.0f, 0.0f};
    magnet.apply(at, 0.001f);
    EXPECT_EQ(at.velocity, Point3_float());
    // Closer than 1e-9 m the direction is undefined: no pull, no NaN.
    Physics::Ball close;
    close.position = {0.1f - 5e-10f, 0.0f, 0.0f};
    magnet.apply(close, 0.001f);
    EXPECT_EQ(close.velocity, Point3_float());
    EXPECT_EQ(close.position.x, 0.1f - 5e-10f);
    // This strength pulls with about 1e-15 / 0.01 = 1e-13 m/s^2, so the velocity stays what the
    // first call left.
    magnet.strength = 1e-15f;
    magnet.apply(b, 0.001f);
    EXPECT_NEAR(b.velocity.x, 0.2f * 0.001f, 1e-9f);
}

} // namespace
