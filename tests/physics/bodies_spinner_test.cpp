/*
 * Steps a hinged flag by hand at 1 ms and checks its angle, pass count, springs, friction, limits
 * and reset. SpinnerScene attaches and registers the body, writes its mass properties and then
 * initialises it, so a test starts at rest with only the features it switches on. The signed
 * turning speed is read as the dot product of the hinge row, rotation[0], with the angular
 * velocity. The ball test alone goes through the world's run; the others call the spinner
 * directly.
 */
#include "bodies_fixture.h"

#include "physics/spinner.h"

#include <cmath>

namespace {

using namespace physics_test;
using Physics::Spinner;

constexpr float kH = 0.001f;
constexpr float kPi = 3.14159265f;

// A thin flag hanging below a hinge along x at height 0.05.
struct SpinnerScene : BodyScene {
    Spinner spinner;

    explicit SpinnerScene(float centreOfMass = 0.0f) : BodyScene({0, -9.8f, 0})
    {
        // In the node's own space the box reaches 3 cm below the hinge and nothing above it.
        attach(spinner, translation({0, 0.05f, 0}), {-0.015f, -0.03f, -0.001f}, {0.015f, 0.0f, 0.001f});
        world.addResponsiveBody(&spinner);
        spinner.mass = 0.01f;
        spinner.inverseMomentOfInertia = 5000.0f;
        spinner.centreOfMass = centreOfMass;
        spinner.initialise();
    }
    // Scaling the hinge row keeps the angular velocity parallel to the hinge; a negative omega
    // turns the other way.
    void turnAt(float omega) { spinner.angularVelocity = spinner.rotation[0].scale(omega); }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            spinner.step(kH);
    }
};

TEST(Spinner, RotationReadsAsAFractionOfATurnTowardsTheRestZAxis)
{
    SpinnerScene s;
    EXPECT_EQ(s.spinner.getRotation(), 0.0f);
    s.turnAt(2.0f * kPi); // one turn per second
    // 250 steps of 1 ms at one turn per second make a quarter turn, hence 0.25.
    s.steps(250);
    EXPECT_NEAR(s.spinner.getRotation(), 0.25f, 1e-3f);
    EXPECT_NEAR(s.spinner.rotation[1].z, 1.0f, 1e-3f) << "y turned onto the rest z axis";
    // Readings wrap into [0, 1): a quarter turn backwards reads 0.75, and 0.999 must not round up
    // to 1.
    const struct {
        float turns, reads;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 0.25f}, {-0.25f, 0.75f}, {0.5f, 0.5f}, {0.999f, 0.999f}};
    for (const auto& c : cases) {
        s.spinner.setRotation(c.turns);
        EXPECT_NEAR(s.spinner.getRotation(), c.reads, 1e-5f) << c.turns;
        EXPECT_LT(s.spinner.getRotation(), 1.0f);
    }
}

TEST(Spinner, WithoutFrictionAndBalanceItKeepsItsSpeedAndCountsOnePassPerTurn)
{
    // Passes count up in both directions, so three turns backwards also give 3.
    for (float omega : {2.0f * kPi, -2.0f * kPi}) {
        SpinnerScene s;
        s.turnAt(omega);
        s.steps(3000); // three turns
        EXPECT_EQ(s.spinner.getPassCount(), 3) << omega;
        EXPECT_FLOAT_EQ(s.spinner.rotation[0].dot(s.spinner.angularVelocity), omega);
        EXPECT_EQ(s.spinner.rotation[0], Point3_float(1, 0, 0)) << "the hinge row never changes";
    }
}

TEST(Spinner, GravityOnTheCentreOfMassSwingsItBackAndFrictionStopsIt)
{
    // The stored sign is the data's: a positive offset is what rights a
    // flag hanging below its hinge.
    SpinnerScene s(0.015f);
    s.spinner.friction[1] = 2.0f;
    s.turnAt(8.0f);
    s.steps(10000);
    EXPECT_LT(std::fabs(s.spinner.rotation[0].dot(s.spinner.angularVelocity)), 0.05f);
    const float r = s.spinner.getRotation();
    // Rest lies where the reading wraps, so a flag settled slightly to the negative side, say
    // -0.005 of a turn, reads 0.995.
    EXPECT_TRUE(r < 0.01f || r > 0.99f) << r;
}

TEST(Spinner, SpringsPullTheShorterWayAndFrictionPushesFromRest)
{
    SpinnerScene s;
    s.spinner.springs[0] = {-0.75f * kPi, 10.0f};
    s.spinner.enableSpring(0);
    // 0.75 pi - (-0.75 pi) = 1.5 pi acts as -0.5 pi: the pull is positive.
    EXPECT_NEAR(s.spinner.applySpringsAndFriction(0.0f, kH, 0.75f * kPi), 0.5f * kPi * 10.0f * kH, 1e-6f);
    s.spinner.disableSpring(0);
    s.spinner.friction[0] = 1.0f;
    EXPECT_FLOAT_EQ(s.spinner.applySpringsAndFriction(0.0f, kH, 0.0f), kH);
    EXPECT_FLOAT_EQ(s.spinner.applySpringsAndFriction(1.0f, kH, 0.0f), 1.0f - kH);
    EXPECT_FLOAT_EQ(s.spinner.applySpringsAndFriction(-1.0f, kH, 0.0f), -1.0f + kH);
}

TEST(Spinner, ALimitStopsOrBouncesOffsetFromTheSideItCameFrom)
{
    for (float bounce : {0.0f, 1.0f}) {
        SpinnerScene s;
        s.spinner.limits[0] = {0.5f, bounce};
        s.spinner.enableLimit0(0);
        s.spinner.enableLimit1(0);
        s.turnAt(10.0f);
        int n = 0;
        // Nothing but the limit slows the spinner, so a speed below 9 marks the hit. A step covers
        // 0.01 rad, so 0.5 is met after about 50 steps and 200 is ample.
        while (n < 200 && s.spinner.rotation[0].dot(s.spinner.angularVelocity) > 9.0f) {
            s.spinner.step(kH);
            ++n;
        }
        EXPECT_LT(n, 200);
        const float theta = s.spinner.currentAngle();
        EXPECT_NEAR(theta, 0.5f - 0.0001f, 2e-5f) << bounce;
        EXPECT_NEAR(s.spinner.rotation[0].dot(s.spinner.angularVelocity), -10.0f * bounce, 0.01f);
    }
}

TEST(Spinner, ABallThroughTheFlagSetsItTurning)
{
    SpinnerScene s(0.015f);
    s.world.setGravity(0, 0, 0);
    // The flag spans y 0.02 to 0.05, so the ball flies at its middle. In 0.05 s at 2 m/s it would
    // cover 0.1 m, enough to pass z = 0.
    Physics::Ball& ball = s.addBall({0, 0.035f, -0.05f}, {0, 0, 2.0f});
    s.run(0.05f);
    EXPECT_GT(std::fabs(s.spinner.rotation[0].dot(s.spinner.angularVelocity)), 1.0f);
    EXPECT_LT(ball.velocity.z, 2.0f);
    EXPECT_NE(s.spinner.getRotation(), 0.0f);
}

TEST(Spinner, ResetReturnsToRestAndSwitchesEverythingOff)
{
    SpinnerScene s;
    s.spinner.enableSpring(3);
    s.spinner.enableLimit1(7);
    EXPECT_EQ(s.spinner.enableMask, (1u << 3) | (1u << 23));
    s.turnAt(7.0f);
    s.steps(1500);
    s.spinner.reset();
    EXPECT_EQ(s.spinner.enableMask, 0u);
    EXPECT_EQ(s.spinner.getPassCount(), 0);
    EXPECT_EQ(s.spinner.getRotation(), 0.0f);
}

} // namespace
