/*
 * Drives a flipper through its stroke and lets balls hit it. The first tests step the arm alone
 * and check its timing and its stops. The contact test compares twin balls, one answered by the
 * flipper and one by the plain material response: equal results mean that the flipper acted as a
 * fixed wall. The last test runs the whole world, with contacts found by the simulation. There is
 * no gravity in these scenes, so a change in a ball's velocity comes from contact.
 */
#include "bodies_fixture.h"

#include "physics/flipper.h"

#include <cmath>

namespace {

using namespace physics_test;
using Physics::Arm;

constexpr float kH = 0.0012f;

// A flipper at the origin turning about z: a bar along +x whose top face
// (y = 0.01) rises as the flipper strokes.
struct FlipperScene : BodyScene {
    Arm arm;

    explicit FlipperScene(float limit = 0.5f, float up = 800.0f, float down = 100.0f)
    {
        attach(arm, translation({0, 0, 0}), {0, -0.01f, -0.02f}, {0.08f, 0.01f, 0.02f});
        world.addResponsiveBody(&arm);
        arm.angleLimit = limit;
        arm.accelerationUp = up;
        arm.accelerationUpDelta = 0.0f;
        arm.accelerationDown = down;
        // Far above any speed reached here, so the cap never shortens or lengthens a stroke.
        arm.velocityMax = 1e6f;
        arm.setMomentOfInertiaInverse(200.0f);
        arm.registrationThreshold = 0.0f;
        arm.initialise();
    }
    // Steps until the flipper reaches its stop; the number of sub-steps.
    int strokeSteps()
    {
        // The exact comparison works because a step that reaches the stop leaves the angle at the
        // limit itself. The bound turns an arm that never gets there into -1 instead of an endless
        // loop.
        for (int n = 1; n < 100000; ++n) {
            arm.step(kH);
            if (arm.angle == arm.angleLimit)
                return n;
        }
        return -1;
    }
};

TEST(Flipper, StrokeTimeFollowsTheNetAcceleration)
{
    const struct {
        float limit, up, down;
    } cases[] = {{0.9f, 800.0f, 100.0f}, {0.5f, 2000.0f, 300.0f}, {1.2f, 400.0f, 0.0f}};
    for (const auto& c : cases) {
        FlipperScene s(c.limit, c.up, c.down);
        s.arm.setPower(true);
        const int n = s.strokeSteps();
        // From rest under a constant net acceleration, limit = (up - down) * t * t / 2. For 0.9,
        // 800 and 100 this gives sqrt(1.8 / 700), about 0.0507 s or 42 steps. The tolerance of two
        // steps allows for time advancing in whole steps.
        const float expected = std::sqrt(2.0f * c.limit / (c.up - c.down));
        EXPECT_NEAR(float(n) * kH, expected, 2.0f * kH) << c.limit;
        EXPECT_EQ(s.arm.angularSpeed, 0.0f);
        EXPECT_EQ(s.arm.angularVelocity, Point3_float());
    }
}

TEST(Flipper, APulseShorterThanTheStrokeStillReachesTheStopAndFallsBack)
{
    FlipperScene s;
    s.arm.setPower(true);
    // Three steps are 0.0036 s of a stroke that takes about 0.038 s, so the power goes off when
    // the flipper has hardly moved.
    for (int i = 0; i < 3; ++i)
        s.arm.step(kH);
    s.arm.setPower(false);
    EXPECT_GT(s.strokeSteps(), 0);
    EXPECT_FALSE(s.arm.stroke);
    // The fall from 0.5 at 100 takes about 0.1 s, or some 84 steps, far fewer than the bound.
    for (int i = 0; i < 1000 && s.arm.angle > 0.0f; ++i)
        s.arm.step(kH);
    EXPECT_EQ(s.arm.angle, 0.0f);
    // Rotation always the rest pose turned by the angle.
    EXPECT_NEAR(s.arm.rotation[0].x, 1.0f, 1e-6f);
}

// A ball approaching the top face of the flipper at x = 0.05 along its normal.
Physics::Contact touchTopFace(FlipperScene& s, Physics::Ball& ball)
{
    // The rows of the rotation are the flipper's own axes in the world: R[0] runs along the bar
    // and R[1] is the normal of the top face. Building the contact from them keeps it on the face
    // at any angle.
    const Point3_float* R = s.arm.rotation;
    const Point3_float point = R[0].scale(0.05f).add(R[1].scale(0.01f)).add(s.arm.worldPosition());
    // A little less than one radius away, so the ball overlaps the face slightly.
    ball.position = point.add(R[1].scale(Physics::kBallRadius * 0.99f));
    ball.previousPosition = ball.position;
    ball.velocity = R[1].scale(-1.0f);
    ball.angularVelocity = {};
    return contactOf(s.world, ball, s.arm, point, R[1].scale(-1.0f));
}

TEST(Flipper, HeldAtTheStopAnswersAsAFixedWallAndFallingItMoves)
{
    FlipperScene s;
    s.arm.setPower(true);
    s.strokeSteps();
    s.arm.step(kH); // held against the stop
    Physics::Ball& a = s.addBall({});
    Physics::Ball& b = s.addBall({});
    Physics::Contact ca = touchTopFace(s, a);
    Physics::Contact cb = touchTopFace(s, b);
    cb.ball = &b;
    // Taken before the response, to show below whether it drew a random number.
    const Physics::u32 random = s.world.randomState;
    Arm::contactResponse(&s.arm, s.world, ca, kH, 1.0f);
    Physics::materialContactResponse(&s.arm, s.world, cb, kH, 1.0f);
    EXPECT_EQ(a.velocity, b.velocity);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(s.arm.angle, s.arm.angleLimit);
    EXPECT_EQ(s.world.randomState, random) << "a held flipper draws nothing";

    // Released: one step clears the stroke at the stop, the next falls.
    s.arm.setPower(false);
    s.arm.step(kH);
    s.arm.step(kH);
    ASSERT_FALSE(s.arm.stroke);
    const float speed = s.arm.angularSpeed;
    // The flipper has turned and the first responses have changed both balls, so the contacts are
    // built anew from the current pose.
    ca = touchTopFace(s, a);
    cb = touchTopFace(s, b);
    cb.ball = &b;
    Arm::contactResponse(&s.arm, s.world, ca, kH, 1.0f);
    Physics::materialContactResponse(&s.arm, s.world, cb, kH, 1.0f);
    EXPECT_LT(s.arm.angularSpeed, speed) << "the ball pushes the flipper down";
    EXPECT_NE(a.velocity, b.velocity);
    EXPECT_NE(s.world.randomState, random);
}

TEST(Flipper, AStrokeLaunchesARestingBallAndABallFallingOnItDoesNotTurnItPastRest)
{
    {
        FlipperScene s(0.6f, 3000.0f, 100.0f);
        // Placed exactly one radius above the top face: the ball touches the flipper at rest, and
        // the short run checks that this alone does not turn it.
        Physics::Ball& ball = s.addBall({0.06f, 0.01f + Physics::kBallRadius, 0});
        s.run(0.02f);
        EXPECT_EQ(s.arm.angle, 0.0f);
        s.arm.setPower(true);
        // The stroke of 0.6 at a net 2900 takes about 0.02 s, so it is over well before the run
        // ends.
        s.run(0.1f);
        EXPECT_EQ(s.arm.angle, s.arm.angleLimit);
        EXPECT_GT(ball.velocity.y, 1.0f);
        EXPECT_TRUE(finite(ball.position));
    }
    {
        FlipperScene s;
        // The centre starts 0.02 above the face, so at speed 1 the ball hits early in the 0.05 s
        // run.
        Physics::Ball& ball = s.addBall({0.05f, 0.03f, 0}, {0, -1.0f, 0});
        s.run(0.05f);
        EXPECT_EQ(s.arm.angle, 0.0f);
        EXPECT_GE(s.arm.angularSpeed, 0.0f);
        EXPECT_GT(ball.velocity.y, 0.0f) << "bounced off the resting flipper";
    }
}

} // namespace
