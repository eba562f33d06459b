/*
 * Pushes a sliding block with balls and checks how far it moves, when it is held and when it
 * returns. Contacts are built by hand and passed straight to the response, and step then advances
 * the block by 1 ms. A hit that moves the block starts lockTimer, which holds it at the distance
 * reached until the time runs out or unlock is called; the spring then draws it back to 0. At
 * either end of its travel it must act as a fixed wall.
 */
#include "bodies_fixture.h"

#include "physics/vari_target.h"

namespace {

using namespace physics_test;
using Physics::VariTarget;

// A block whose -x face the ball hits; it slides out along +x.
struct TargetScene : BodyScene {
    VariTarget target;

    // The default maxDistance puts the outer stop out of reach; the wall test passes 0.01 to have
    // one.
    explicit TargetScene(float lockTime = 0.2f, float maxDistance = 1e20f)
    {
        attach(target, translation({0, 0, 0}), {0, 0, -0.02f}, {0.02f, 0.03f, 0.02f});
        world.addResponsiveBody(&target);
        target.strength = 400.0f;
        target.inverseMass = 20.0f;
        target.maxDistance = maxDistance;
        target.lockTime = lockTime;
        target.friction[1] = 5.0f;
        target.registrationThreshold = 0.1f;
        target.initialise();
    }
};

TEST(VariTarget, AHitPushesItOutAndTheLockHoldsItUntilTheTimeRunsOut)
{
    TargetScene s(0.2f);
    Physics::Ball& ball = s.addBall({-0.0134f, 0.015f, 0}, {2.0f, 0, 0});
    ball.previousPosition = ball.position;
    // The normal points from the ball into the target, here along the slide direction, so the push
    // can move the block.
    Physics::Contact c = contactOf(s.world, ball, s.target, {0, 0.015f, 0}, {1, 0, 0});
    VariTarget::contactResponse(&s.target, s.world, c, 0.001f, 1.0f);
    EXPECT_GT(s.target.speed, 0.0f);
    EXPECT_LT(ball.velocity.x, 2.0f);
    EXPECT_EQ(s.target.lockTimer, 0.2f);
    bool sawHeld = false;
    float heldAt = -1.0f;
    for (int i = 0; i < 190; ++i) { // within the lock time
        s.target.step(0.001f);
        // A block still sliding out does not count as locked, although lockTimer was set by the
        // hit.
        if (s.target.speed > 0.0f) {
            EXPECT_FALSE(s.target.isLocked()) << "still moving out";
        } else if (s.target.isLocked()) {
            // The first held step records the distance, and later held steps must equal it
            // exactly.
            if (sawHeld) {
                EXPECT_EQ(s.target.getDistance(), heldAt) << "the spring cannot pull it back";
            }
            sawHeld = true;
            heldAt = s.target.getDistance();
        }
    }
    // Without this the loop would also pass if the lock never took hold.
    EXPECT_TRUE(sawHeld);
    EXPECT_GT(heldAt, 0.0f);
    for (int i = 0; i < 2000; ++i)
        s.target.step(0.001f);
    EXPECT_EQ(s.target.getDistance(), 0.0f) << "returned after the lock";
    EXPECT_FALSE(s.target.isLocked());
    EXPECT_EQ(s.target.position, s.target.restPosition);
}

TEST(VariTarget, AgainstAStopItIsAFixedWall)
{
    // At rest pushed inwards, and at the outer stop pushed outwards.
    for (int c = 0; c < 2; ++c) {
        TargetScene s(0.2f, 0.01f);
        Physics::Ball& a = s.addBall({});
        Physics::Ball& b = s.addBall({});
        Point3_float point, normal;
        if (c == 0) { // ball inside the +x face moving -x: the push points inwards
            point = {0.02f, 0.015f, 0};
            normal = {-1, 0, 0};
            a.velocity = b.velocity = {-1.0f, 0, 0};
        } else {
            s.target.distance = 0.01f;
            point = {0.0f, 0.015f, 0};
            normal = {1, 0, 0};
            a.velocity = b.velocity = {1.0f, 0, 0};
        }
        // Sets both centres back from the contact point against the normal: in the first case x =
        // 0.02 + 0.0134 = 0.0334.
        a.position = b.position = point.subtract(normal.scale(0.0134f));
        a.previousPosition = b.previousPosition = a.position;
        Physics::Contact ca = contactOf(s.world, a, s.target, point, normal);
        Physics::Contact cb = contactOf(s.world, b, s.target, point, normal);
        VariTarget::contactResponse(&s.target, s.world, ca, 0.0012f, 1.0f);
        // The second ball takes the plain material response as the reference; exact equality shows
        // that the target absorbs none of the impulse.
        Physics::materialContactResponse(&s.target, s.world, cb, 0.0012f, 1.0f);
        EXPECT_EQ(a.velocity, b.velocity) << c;
        EXPECT_EQ(s.target.speed, 0.0f);
        // A hit that cannot move the block must not start the lock.
        EXPECT_EQ(s.target.lockTimer, -1.0f);
    }
}

TEST(VariTarget, UnlockReleasesAHeldTarget)
{
    TargetScene s(10.0f);
    s.target.distance = 0.005f;
    // 5 s remain on the timer against 2 s of steps below, so a return within them can only come
    // from unlock.
    s.target.lockTimer = 5.0f;
    s.target.step(0.001f);
    EXPECT_TRUE(s.target.isLocked());
    s.target.unlock();
    for (int i = 0; i < 2000; ++i)
        s.target.step(0.001f);
    EXPECT_EQ(s.target.getDistance(), 0.0f);
}

} // namespace
