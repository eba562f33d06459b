/*
 * Checks a spring whose position jumps up when its target rises and accelerates back when the
 * target falls, together with the animation it drives. SpringScene ties the spring to a two-track
 * animation through test doubles: a channel that counts applies and a playback that records times.
 * bindAnimation picks the track whose object is the spring's node, and a step then applies that
 * track's channel. The saved state is checked for size, byte order and a round trip into a second
 * scene.
 */
#include "bodies_fixture.h"

#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"
#include "physics/spring.h"

#include <cmath>
#include <vector>

namespace {

using namespace physics_test;
using Physics::AnimatedSpring;

constexpr float kH = 0.001f;

class CountingChannel : public Physics::AnimationChannel {
public:
    void apply(float time, Physics::SceneNode* target, Physics::s32 offset) override
    {
        ++applies;
        lastTime = time;
        lastTarget = target;
    }
    int applies = 0;
    float lastTime = -1.0f;
    Physics::SceneNode* lastTarget = nullptr;
};

class RecordingPlayback : public Physics::AnimationPlayback {
public:
    // Keeping every time lets a test tell one call from several.
    void setTime(float t) override { times.push_back(t); }
    std::vector<float> times;
};

struct SpringScene : BodyScene {
    AnimatedSpring spring;
    CountingChannel channel;
    RecordingPlayback playback;
    Physics::AnimationTrack tracks[2];
    Physics::MechanismAnimation animation;
    // Starts away from 0 so that a stamp copied from it, 5, and the increment that follows, 6,
    // cannot be mistaken for defaults.
    Physics::s32 counter = 5;

    explicit SpringScene(bool trackOnNode = true)
    {
        attach(spring, translation({0, 0, 0}), {0, 0, 0}, {0.02f, 0.02f, 0.02f});
        world.addProcessableBody(&spring);
        spring.springNode = spring.node;
        spring.strength = 2.0f;
        spring.acceleration = 50.0f;
        tracks[0] = {&counter, 0, nullptr}; // some other object
        // With trackOnNode false both tracks point at the counter, which is no node, so binding
        // finds no match and the channel stays null.
        tracks[1] = {trackOnNode ? static_cast<const void*>(spring.node) : &counter, 0, &channel};
        animation.length = 2.0f;
        animation.rate = 1.0f;
        animation.tracks = tracks;
        animation.trackCount = 2;
        animation.playback = &playback;
        animation.updateCounter = &counter;
        spring.animation = &animation;
        // Binding comes last because it searches the tracks for the node, and both must be in
        // place by then.
        spring.bindAnimation();
    }
};

TEST(AnimatedSpring, RunsBackInTheTimeOfItsAccelerationAndTheSpeedDropsAfter)
{
    SpringScene s;
    s.spring.setTargetPosition(1.0f);
    EXPECT_EQ(s.spring.position, 1.0f) << "raising the target lifts at once";
    s.spring.setTargetPosition(0.0f);
    int n = 0;
    float lastSpeed = 0.0f;
    while (s.spring.position > 0.0f && n < 100000) {
        s.spring.step(kH);
        EXPECT_GE(s.spring.speed, lastSpeed);
        lastSpeed = s.spring.speed;
        ++n;
    }
    // From rest at constant acceleration a, a distance of 1 takes sqrt(2 / a) = sqrt(2 / 50) = 0.2
    // s, about 200 steps.
    EXPECT_NEAR(float(n) * kH, std::sqrt(2.0f / 50.0f), 2.0f * kH);
    EXPECT_NEAR(s.spring.position, 0.0f, 1e-5f);
    // The step that arrives leaves the speed standing; the step after it clears it.
    EXPECT_GT(s.spring.speed, 0.0f);
    EXPECT_EQ(s.spring.linearVelocity, Point3_float(s.spring.speed, 0, 0)) << "along the node's x axis";
    s.spring.step(kH);
    EXPECT_EQ(s.spring.position, 0.0f) << "settles exactly on the target";
    EXPECT_EQ(s.spring.speed, 0.0f);
    // One apply for each step: n on the way and one to settle. The two setTargetPosition calls add
    // none.
    EXPECT_EQ(s.channel.applies, n + 1);
    EXPECT_EQ(s.channel.lastTarget, s.spring.node);
    EXPECT_EQ(s.channel.lastTime, 0.0f);
}

TEST(AnimatedSpring, WithoutATrackOnItsNodeNothingIsApplied)
{
    SpringScene s(false);
    EXPECT_EQ(s.spring.channel, nullptr);
    s.spring.setTargetPosition(1.0f);
    s.spring.setTargetPosition(0.5f);
    s.run(0.05f);
    EXPECT_EQ(s.channel.applies, 0);
    // A missing channel silences only the animation; the position still falls.
    EXPECT_LT(s.spring.position, 1.0f);
}

TEST(AnimatedSpring, StateIsTwentyFourBigEndianBytesAndPutsTheAnimationThere)
{
    SpringScene s;
    s.spring.setTargetPosition(1.0f);
    s.spring.setTargetPosition(0.25f);
    // 40 ms at acceleration 50 drops it by about 0.5 * 50 * 0.04^2 = 0.04, so the state is saved
    // in mid-run with a speed above zero.
    for (int i = 0; i < 40; ++i)
        s.spring.step(kH);
    Qd::CompoundArrayOutputStream out;
    s.spring.writeState(s.world, out);
    ASSERT_EQ(out.size(), 24);
    std::vector<char> bytes(24);
    out.copyTo(bytes.data());
    // 2.0f is 0x40000000, so the high byte comes first; little-endian order would put 0 here.
    EXPECT_EQ(Physics::u8(bytes[0]), 0x40) << "strength 2.0 big-endian";

    SpringScene t;
    Qd::MemoryInputStream in(bytes.data(), 24);
    ASSERT_TRUE(t.spring.readState(t.world, in));
    EXPECT_EQ(t.spring.position, s.spring.position);
    EXPECT_EQ(t.spring.target, 0.25f);
    EXPECT_EQ(t.spring.speed, s.spring.speed);
    EXPECT_EQ(t.spring.runSpeed, s.spring.runSpeed);
    ASSERT_EQ(t.playback.times.size(), 1u);
    // The playback time is the position scaled by the animation's length of 2.
    EXPECT_EQ(t.playback.times[0], 2.0f * s.spring.position);
    EXPECT_EQ(t.animation.updateStamp, 5);
    EXPECT_EQ(t.counter, 6);
    EXPECT_EQ(t.animation.cachedIndices[0], -1);

    // One byte less cuts the last value short, and the read reports it by returning false.
    Qd::MemoryInputStream shortIn(bytes.data(), 23);
    EXPECT_FALSE(t.spring.readState(t.world, shortIn));
}

} // namespace
