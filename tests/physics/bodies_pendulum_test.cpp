/*
 * Holds balls at a distance from a pivot node or from another ball. The constraint keeps the
 * distance between a minimum and a maximum length; equal lengths make a rigid rod. Some tests add
 * it to a ball and let the world apply it while simulating, others call apply directly to see a
 * single correction.
 */
#include "bodies_fixture.h"

#include "physics/pendulum.h"

#include <cmath>

namespace {

using namespace physics_test;
using Physics::PendulumBallConstraint;

float distanceTo(const Physics::Ball& b, const Point3_float& p) { return std::sqrt(b.position.subtract(p).lengthSquared()); }

TEST(Pendulum, AFixedLengthKeepsTheBallOnASphereWithATangentialVelocity)
{
    BodyScene s({0, -9.8f, 0});
    FakeNode* pivot = s.node(translation({0, 0.2f, 0}));
    PendulumBallConstraint c;
    c.pivotNode = pivot;
    c.minimumLength = c.maximumLength = 0.1f;
    // Starts level with the pivot, at rest and already at the right length, so gravity alone sets
    // it swinging.
    Physics::Ball& ball = s.addBall({0.1f, 0.2f, 0});
    ball.addConstraint(&c);
    for (int f = 0; f < 120; ++f) {
        s.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
        EXPECT_NEAR(distanceTo(ball, {0, 0.2f, 0}), 0.1f, 1e-5f);
        // Scaling by 10 divides by the length of 0.1 and gives a unit direction. Its dot product
        // with the velocity is the speed along the rod, which has to stay near zero.
        const Point3_float d = ball.position.subtract({0, 0.2f, 0}).scale(10.0f);
        EXPECT_NEAR(d.dot(ball.velocity), 0.0f, 0.02f);
        EXPECT_EQ(ball.angularVelocity, Point3_float());
    }
    EXPECT_LT(ball.position.y, 0.2f) << "it swung down";
    // The pivot's z axis points at the ball.
    const Point3_float z = pivot->local.getRow(2);
    const Point3_float d = ball.position.subtract({0, 0.2f, 0}).scale(10.0f);
    EXPECT_GT(z.dot(d), 0.999f);
}

TEST(Pendulum, InsideTheBandTheBallFliesFreely)
{
    BodyScene s;
    FakeNode* pivot = s.node(translation({0, 0, 0}));
    PendulumBallConstraint c;
    c.pivotNode = pivot;
    c.minimumLength = 0.05f;
    c.maximumLength = 0.2f;
    Physics::Ball& ball = s.addBall({0.1f, 0, 0}, {0.3f, 0.1f, 0});
    ball.angularVelocity = {1, 2, 3};
    ball.addConstraint(&c);
    // The ball moves little more than 0.001 in one frame and stays between 0.05 and 0.2, so its
    // velocity has to come back exactly.
    s.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
    EXPECT_EQ(ball.velocity, Point3_float(0.3f, 0.1f, 0));
    EXPECT_EQ(ball.angularVelocity, Point3_float()) << "the spin is lost every time";
    // Flying on freely, the ball would get to about (0.25, 0.05), some 0.255 from the pivot, so it
    // surely meets the outer limit of 0.2.
    s.run(0.5f);
    EXPECT_NEAR(distanceTo(ball, {}), 0.2f, 1e-5f) << "held at the outer edge";
}

TEST(Pendulum, DegenerateDirectionsLeaveTheBallFinite)
{
    BodyScene s;
    PendulumBallConstraint c;
    c.pivotNode = s.node(translation({0, 0, 0}));
    c.minimumLength = c.maximumLength = 0.1f;
    // Hanging along its own y axis: the frame falls back to a perpendicular.
    Physics::Ball& along = s.addBall({0, 0.1f, 0});
    c.apply(along);
    EXPECT_TRUE(finite(along.position));
    EXPECT_TRUE(std::isfinite(along.orientation.w) && std::isfinite(along.orientation.x));
    // On the pivot itself, and two tied balls at one point: nothing moves.
    Physics::Ball& onPivot = s.addBall({0, 0, 0}, {1, 0, 0});
    c.apply(onPivot);
    EXPECT_EQ(onPivot.position, Point3_float());
    EXPECT_EQ(onPivot.velocity, Point3_float(1, 0, 0));
    // Two balls at one point have no direction between them, so the test asks just for finite
    // values, not for a certain result.
    PendulumBallConstraint tie;
    Physics::Ball& a = s.addBall({0.3f, 0, 0}, {1, 0, 0});
    Physics::Ball& b = s.addBall({0.3f, 0, 0});
    tie.centreBall = &b;
    tie.minimumLength = tie.maximumLength = 0.05f;
    tie.apply(a);
    EXPECT_TRUE(finite(a.position) && finite(b.position) && finite(a.velocity));
}

TEST(Pendulum, TiedBallsAreHeldApartAroundTheirMiddle)
{
    BodyScene s;
    Physics::Ball& a = s.addBall({0.1f, 0, 0}, {1, 0.5f, 0});
    Physics::Ball& b = s.addBall({-0.1f, 0, 0}, {-1, 0, 0});
    PendulumBallConstraint tie;
    tie.centreBall = &b;
    tie.minimumLength = 0.05f;
    tie.maximumLength = 0.1f;
    // One call corrects both balls. They are 0.2 apart with 0.1 allowed, so each moves 0.05
    // towards the middle at 0, to 0.05 and -0.05. The speeds that drive them apart, 1 and -1 along
    // x, are removed, while the 0.5 across the line stays.
    tie.apply(a);
    EXPECT_NEAR(a.position.x, 0.05f, 1e-6f);
    EXPECT_NEAR(b.position.x, -0.05f, 1e-6f);
    EXPECT_EQ(a.velocity, Point3_float(0, 0.5f, 0));
    EXPECT_EQ(b.velocity, Point3_float(0, 0, 0));
}

} // namespace
