// A ball resting on the floor takes its orientation from its node's
// rotation. Restored from a snapshot while it rests, it must roll on as the
// ball that was never saved, bit for bit, also when the node's rotation does
// not come back exactly from the saved orientation.
#include "bodies_fixture.h"

#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"
#include "physics/physics_snapshot.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace physics_test;
bool sameBits(const Qd::Quaternion_float& a, const Qd::Quaternion_float& b)
{
    return std::memcmp(&a.x, &b.x, 4) == 0 && std::memcmp(&a.y, &b.y, 4) == 0 && std::memcmp(&a.z, &b.z, 4) == 0 &&
           std::memcmp(&a.w, &b.w, 4) == 0;
}

bool sameRotation(const Qd::Matrix_float& a, const Qd::Matrix_float& b)
{
    for (int row = 0; row < 3; ++row)
        if (std::memcmp(a.m[row], b.m[row], 3 * sizeof(float)) != 0)
            return false;
    return true;
}

// A rotation about a tilted axis, built from its rows.
Qd::Matrix_float tiltedRotation(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float ct = std::cos(0.7f), st = std::sin(0.7f);
    // About y by angle, then about x by 0.7.
    return matrixOf({c, s * st, -s * ct}, {0, ct, st}, {s, -c * st, c * ct}, {0, 0, 0});
}

struct RestingBall : BodyScene {
    Physics::RigidBody floor;
    FakeNode* ballNode = nullptr;
    // A level floor: the ball lies still.
    explicit RestingBall(const Qd::Matrix_float& rotation) : BodyScene({0.0f, -9.81f, 0.0f})
    {
        attach(floor, translation({0, 0, 0}), {-0.3f, -0.01f, -0.3f}, {0.3f, 0.0f, 0.3f});
        world.addRigidBody(&floor);
        Physics::Ball& b = addBall({0.0f, Physics::kBallRadius, 0.0f});
        ballNode = node(rotation);
        b.orientation = Qd::Quaternion_float::fromMatrix(rotation);
        b.bindModel({ballNode, nullptr, nullptr, nullptr, 0});
    }
    Physics::Ball& ball() { return *balls[0]; }
    void frames(int n)
    {
        for (int f = 0; f < n; ++f)
            world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
    }
    // Rests, is pushed into a roll with spin, then rolls on.
    void playOn()
    {
        frames(20);
        ball().velocity = {0.4f, 0.0f, -0.6f};
        ball().angularVelocity = {-40.0f, 3.0f, -25.0f};
        frames(120);
    }
    void save(Bytes& world_, Bytes& more)
    {
        Qd::CompoundArrayOutputStream a, b;
        Physics::writeWorldState(world, a);
        Physics::writeWorldContinuation(world, b);
        world_ = bytesOf(a);
        more = bytesOf(b);
    }
};

// Restored at rest, for a sweep of node rotations: the copy keeps to the
// uninterrupted ball, while a copy without the continuation parts from it
// for some rotations (those whose orientation does not give them back).
TEST(BallNodeSnapshot, ARestingBallRestoredRollsOnAsTheUninterruptedOne)
{
    int parted = 0;
    Bytes more;
    for (int k = 1; k <= 24; ++k) {
        RestingBall a(tiltedRotation(0.037f * float(k)));
        a.frames(30);
        ASSERT_LT(a.ball().velocity.lengthSquared(), a.ball().restSpeedBound) << "the ball rests";
        Bytes world;
        a.save(world, more);
        EXPECT_EQ(more.size(), 13 * 4u) << "the ball node's rotation and the orientation";

        RestingBall restored(tiltedRotation(0.0f)), worldOnly(tiltedRotation(0.0f));
        std::string error;
        for (RestingBall* r : {&restored, &worldOnly}) {
            Qd::MemoryInputStream in(world.data(), Physics::s32(world.size()));
            ASSERT_TRUE(Physics::readWorldState(r->world, in, error)) << error;
            r->world.randomState = a.world.randomState;
        }
        Qd::MemoryInputStream in(more.data(), Physics::s32(more.size()));
        ASSERT_TRUE(Physics::readWorldContinuation(restored.world, in, error)) << error;
        EXPECT_TRUE(sameRotation(restored.ballNode->local, a.ballNode->local)) << k;

        a.playOn();
        restored.playOn();
        worldOnly.playOn();
        ASSERT_GT(a.ball().position.x, 0.01f) << "the ball rolled";
        EXPECT_TRUE(sameBits(restored.ball().orientation, a.ball().orientation)) << k;
        EXPECT_TRUE(sameRotation(restored.ballNode->local, a.ballNode->local)) << k;
        EXPECT_EQ(std::memcmp(&restored.ball().position, &a.ball().position, sizeof a.ball().position), 0) << k;
        if (!sameBits(worldOnly.ball().orientation, a.ball().orientation))
            ++parted;
    }
    EXPECT_GT(parted, 0) << "from the orientation alone no copy parts: the sweep shows nothing";

    // A cut continuation or a ball node rotation that is none is refused.
    RestingBall b(tiltedRotation(0.0f));
    std::string error;
    for (size_t n = 0; n < more.size(); n += 4) {
        Qd::MemoryInputStream cut(more.data(), Physics::s32(n));
        EXPECT_FALSE(Physics::readWorldContinuation(b.world, cut, error)) << n;
    }
    Bytes bad = more;
    const float huge = 40.0f;
    std::memcpy(bad.data(), &huge, 4);
    Qd::MemoryInputStream badIn(bad.data(), Physics::s32(bad.size()));
    EXPECT_FALSE(Physics::readWorldContinuation(b.world, badIn, error));
    EXPECT_NE(error.find("rotation"), std::string::npos) << error;
}

} // namespace
