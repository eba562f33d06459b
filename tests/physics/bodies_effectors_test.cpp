/*
 * Checks when bumpers and slingshots kick a ball, and how hard. Most tests use twin balls with the
 * same position and velocity: one contact goes to the effector's own response, the other to the
 * plain material response, so the difference in velocity is the kick alone. These contacts are
 * built by hand and passed straight to the response, without a simulated frame. One bumper test
 * runs the whole world instead, to see contacts found and the hit flag cleared.
 */
#include "bodies_fixture.h"

#include "physics/effectors.h"

namespace {

using namespace physics_test;
using Physics::Bumper;
using Physics::HalfSlingShot;

// The time step handed to the responses that are called directly.
constexpr float kH = 0.0012f;

// A bumper post (a box) centred on the origin.
struct BumperScene : BodyScene {
    Bumper bumper;

    BumperScene()
    {
        attach(bumper, translation({0, 0, 0}), {-0.02f, 0, -0.02f}, {0.02f, 0.03f, 0.02f});
        world.addEffector(&bumper);
        bumper.kickThreshold = 0.5f;
        bumper.registrationThreshold = 0.5f;
        bumper.strength = 2.0f;
        // Without randomness the kick is exactly the strength, so a test can compute it; the test
        // that checks for random draws turns it on again.
        bumper.randomness = 0.0f;
        bumper.initialise();
    }
};

TEST(Bumper, WithoutRandomnessKicksRadiallyInTheTablePlane)
{
    BumperScene s;
    // Hitting the +x face off-centre: the kick points from the centre to the point.
    Physics::Ball& a = s.addBall({0.02f + 0.0134f, 0.01f, 0.01f}, {-1.0f, 0.2f, 0});
    Physics::Ball& b = s.addBall(a.position, a.velocity);
    a.previousPosition = b.previousPosition = a.position;
    const Point3_float point(0.02f, 0.01f, 0.01f);
    Physics::Contact ca = contactOf(s.world, a, s.bumper, point, {-1, 0, 0});
    Physics::Contact cb = contactOf(s.world, b, s.bumper, point, {-1, 0, 0});
    Bumper::contactResponse(&s.bumper, s.world, ca, kH, 1.0f);
    Physics::materialContactResponse(&s.bumper, s.world, cb, kH, 1.0f);
    EXPECT_TRUE(s.bumper.hit);
    // The kick follows the horizontal offset (0.02, 0.01) from the centre, of length 0.02236. A
    // strength of 2 thus splits into about 1.789 along x and 0.894 along z, and the height of the
    // contact adds nothing to y.
    const float len = std::sqrt(0.02f * 0.02f + 0.01f * 0.01f);
    EXPECT_NEAR(a.velocity.x - b.velocity.x, 2.0f * 0.02f / len, 1e-5f);
    EXPECT_NEAR(a.velocity.z - b.velocity.z, 2.0f * 0.01f / len, 1e-5f);
    EXPECT_EQ(a.velocity.y, b.velocity.y);
}

TEST(Bumper, BelowTheThresholdItOnlyBouncesAndDrawsNothing)
{
    BumperScene s;
    Physics::Ball& a = s.addBall({0.0334f, 0.01f, 0}, {-0.3f, 0, 0});
    Physics::Ball& b = s.addBall(a.position, a.velocity);
    Physics::Contact ca = contactOf(s.world, a, s.bumper, {0.02f, 0.01f, 0}, {-1, 0, 0});
    Physics::Contact cb = contactOf(s.world, b, s.bumper, {0.02f, 0.01f, 0}, {-1, 0, 0});
    s.world.randomState = 7;
    // With randomness on, a draw would move the random state away from 7, so the unchanged state
    // shows that a weak hit of 0.3, under the threshold of 0.5, uses up no random number.
    s.bumper.randomness = 0.3f;
    Bumper::contactResponse(&s.bumper, s.world, ca, kH, 1.0f);
    Physics::materialContactResponse(&s.bumper, s.world, cb, kH, 1.0f);
    EXPECT_FALSE(s.bumper.hit);
    EXPECT_EQ(s.world.randomState, 7u);
    EXPECT_EQ(a.velocity, b.velocity);
}

TEST(Bumper, AContactAboveTheCentreGetsNoKickAndNoNaN)
{
    BumperScene s;
    // The hit of speed 1 is above the threshold, but the contact lies straight over the centre.
    // The horizontal offset has length zero, and dividing by it would give NaN.
    Physics::Ball& a = s.addBall({0, 0.0434f, 0}, {0, -1.0f, 0});
    Physics::Contact c = contactOf(s.world, a, s.bumper, {0, 0.03f, 0}, {0, -1, 0});
    Bumper::contactResponse(&s.bumper, s.world, c, kH, 1.0f);
    EXPECT_TRUE(finite(a.velocity));
    EXPECT_TRUE(finite(a.position));
    EXPECT_EQ(a.velocity.x, 0.0f);
    EXPECT_EQ(a.velocity.z, 0.0f);
}

TEST(Bumper, InTheWorldTwoBallsBothGetKickedAndHitLastsTheFrame)
{
    BumperScene s;
    Physics::Ball& a = s.addBall({0.05f, 0.015f, 0}, {-1.0f, 0, 0});
    Physics::Ball& b = s.addBall({-0.05f, 0.015f, 0}, {1.0f, 0, 0});
    bool hitSeen = false;
    // Twelve frames last 0.05 s. At speed 1 each ball needs less than 0.03 s to reach its face,
    // which leaves time for the bounce. The flag is sampled after every frame because it does not
    // last.
    for (int f = 0; f < 12; ++f) {
        s.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
        hitSeen = hitSeen || s.bumper.hit;
    }
    EXPECT_TRUE(hitSeen);
    EXPECT_GT(a.velocity.x, 1.0f) << "kicked back harder than it came";
    EXPECT_LT(b.velocity.x, -1.0f);
    EXPECT_NEAR(a.velocity.z, 0.0f, 1e-6f);
    s.world.prepareFrame(false);
    EXPECT_FALSE(s.bumper.hit);
}

TEST(HalfSlingShot, TheLeverSetsThresholdAndStrength)
{
    // Node x along world x, z along world z: the kick points along +z.
    const struct {
        float lever;     // contact point x
        float approach;  // ball speed into the face
        bool fires;
    } cases[] = {{0.04f, 1.0f, true}, {0.01f, 1.0f, false}, {0.04f, 0.2f, false}, {-0.02f, 1.0f, false}};
    for (const auto& c : cases) {
        BodyScene s;
        HalfSlingShot sling;
        s.attach(sling, translation({0, 0, 0}), {-0.05f, 0, -0.01f}, {0.05f, 0.03f, 0.0f});
        s.world.addEffector(&sling);
        sling.kickThreshold = 0.02f;
        sling.baseStrength = 0.5f;
        sling.strength = 10.0f;
        sling.initialise();
        Physics::Ball& a = s.addBall({c.lever, 0.01f, 0.0134f}, {0, 0, -c.approach});
        Physics::Ball& b = s.addBall(a.position, a.velocity);
        Physics::Contact ca = contactOf(s.world, a, sling, {c.lever, 0.01f, 0.0f}, {0, 0, -1});
        Physics::Contact cb = contactOf(s.world, b, sling, {c.lever, 0.01f, 0.0f}, {0, 0, -1});
        HalfSlingShot::contactResponse(&sling, s.world, ca, kH, 1.0f);
        Physics::materialContactResponse(&sling, s.world, cb, kH, 1.0f);
        EXPECT_EQ(bool(sling.hit), c.fires) << c.lever << " " << c.approach;
        // The strength grows with the lever on top of a base: 10 * 0.04 + 0.5 = 0.9 for the case
        // that fires.
        const float kick = c.fires ? 10.0f * c.lever + 0.5f : 0.0f;
        EXPECT_NEAR(a.velocity.z - b.velocity.z, kick, 1e-5f);
        EXPECT_EQ(a.velocity.x, b.velocity.x);
    }
}

} // namespace
