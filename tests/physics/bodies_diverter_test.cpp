#include "bodies_fixture.h"

#include "physics/diverter.h"

#include <cmath>

namespace {

using namespace physics_test;
using Physics::Diverter;

// A gate hanging below a hinge along x at height 0.05; gravity gives "up".
struct GateScene : BodyScene {
    Diverter gate;

    GateScene() : BodyScene({0, -9.8f, 0})
    {
        attach(gate, translation({0, 0.05f, 0}), {-0.015f, -0.03f, -0.001f}, {0.015f, 0.0f, 0.001f});
        world.addResponsiveBody(&gate);
        gate.mass = 0.0f; // no gravity torque: only the ball moves it
        gate.inverseMomentOfInertia = 500000.0f; // light against the ball
        gate.initialise();
        world.setGravity(0, 0, 0);
    }
};

TEST(Diverter, ABlockedSideIsAWallAndTheOtherSideOpens)
{
    // A ball moving +z swings the gate towards negative angles.
    for (int side : {0, 1}) {
        GateScene s;
        (side == 0 ? s.gate.blockSide0 : s.gate.blockSide1) = 1;
        Physics::Ball& ball = s.addBall({0, 0.035f, -0.03f}, {0, 0, 1.0f});
        s.run(0.06f);
        if (side == 0) {
            EXPECT_LT(ball.velocity.z, 0.0f) << "bounced off the blocked gate";
            EXPECT_NEAR(s.gate.currentAngle(), 0.0f, 1e-6f);
        } else {
            EXPECT_GT(ball.position.z, 0.0f) << "pushed through, ends at " << ball.velocity.z;
            EXPECT_LT(s.gate.currentAngle(), -0.05f);
        }
        EXPECT_EQ(s.gate.rotation[0], Point3_float(1, 0, 0));
    }
}

TEST(Diverter, AHardPushClampsAtTheEndStop)
{
    for (float omega : {400.0f, -400.0f}) {
        GateScene s;
        s.gate.angularVelocity = {omega, 0, 0};
        for (int i = 0; i < 10; ++i)
            s.gate.step(0.001f);
        EXPECT_NEAR(s.gate.currentAngle(), omega > 0 ? 1.5697963f : -1.5697963f, 1e-5f);
        EXPECT_EQ(s.gate.angularVelocity, Point3_float());
    }
}

TEST(Diverter, SetGravityRebuildsUprightFromTheCurrentPose)
{
    GateScene s;
    s.gate.angularVelocity = {-5.0f, 0, 0};
    for (int i = 0; i < 50; ++i)
        s.gate.step(0.001f);
    const float before = s.gate.currentAngle();
    ASSERT_LT(before, -0.1f);
    s.gate.setGravity(0, -9.8f, 0);
    EXPECT_NEAR(s.gate.currentAngle(), before, 1e-5f) << "gravity unchanged: same frame";
    // Gravity along the hinge leaves no up: the frame stays finite.
    s.gate.setGravity(-9.8f, 0, 0);
    EXPECT_TRUE(std::isfinite(s.gate.currentAngle()));
}

} // namespace
