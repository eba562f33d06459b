// Tension/continuity/bias channels from hand-computed Hermite values: the
// two-key, first, last and interior segment rules, the ease reshaping, and
// the clamps past both ends.
#include <gtest/gtest.h>

#include "anim_test_support.h"
#include "engine/anim/pose_accumulator.h"
#include "engine/anim/tcb_channels.h"

using namespace Qd;
using namespace AnimTest;

namespace {

// Fields stand in the order of the record, so the brace lists in the tests read as the stored keys
// do.
struct K {
    float time, value, tension, continuity, bias, easeIn, easeOut;
};

Held<AnimationChannel_float> tcb(std::initializer_list<K> keys)
{
    Bytes b = Bytes().u32(0x3005).u32(static_cast<u32>(keys.size()));
    for (const K& k : keys)
        b.f32(k.time).f32(k.value).f32(k.tension).f32(k.continuity).f32(k.bias).f32(k.easeIn).f32(k.easeOut);
    return readChannel(b);
}

float at(const Held<AnimationChannel_float>& c, float t)
{
    return static_cast<AnimationChannel_float_float*>(c.get())->eval(t);
}

} // namespace

// Eases that add up to more than 1 are first divided by their sum: 0.8 / 1.4 = 4/7.
TEST(TcbChannels, HandComputedValues)
{
    // With all five settings 0 the two-key tangents equal the value difference and the curve is a
    // straight line; tension 1 makes them 0, leaving 3h^2 - 2h^3 = 0.15625 at h = 0.25. Ease out 1
    // replaces h by h^2 = 0.0625 before the curve is evaluated.
    const struct {
        const char* what;
        Held<AnimationChannel_float> channel;
        float t;
        float v;
    } cases[] = {
        {"straight", tcb({{0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}}), 0.5f, 0.5f},
        {"straight", tcb({{0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}}), 0.25f, 0.25f},
        {"tension 1", tcb({{0, 0, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0}}), 0.5f, 0.5f},
        {"tension 1", tcb({{0, 0, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0}}), 0.25f, 0.15625f},
        {"ease out 1", tcb({{0, 0, 0, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 0, 0}}), 0.25f, 0.0625f},
        // 0.8 and 0.6 scale to 4/7 and 3/7: h = h^2 / (4/7) early, 1 - (1 - h)^2 / (3/7) late.
        {"ease scaled", tcb({{0, 0, 0, 0, 0, 0, 0.8f}, {1, 1, 0, 0, 0, 0.6f, 0}}), 0.25f, 0.109375f},
        {"ease scaled", tcb({{0, 0, 0, 0, 0, 0, 0.8f}, {1, 1, 0, 0, 0, 0.6f, 0}}), 0.9f, 1.0f - 0.01f * 7.0f / 3.0f},
        // Keys at 0, 1, 3: the middle key's A_in = 1/3 and A_out = 2/3.
        {"first segment", tcb({{0, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0}, {3, 3, 0, 0, 0, 0, 0}}), 0.5f, 1.1875f},
        {"last segment", tcb({{0, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0}, {3, 3, 0, 0, 0, 0, 0}}), 2.0f, 2.6875f},
        {"interior", tcb({{0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}, {2, 4, 0, 0, 0, 0, 0}, {3, 9, 0, 0, 0, 0, 0}}),
         1.5f, 2.25f},
        {"bias", tcb({{0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0.5f, 0, 0}, {2, 3, 0, 0, 0, 0, 0}}), 0.5f, 0.453125f},
        {"continuity", tcb({{0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0.5f, 0, 0, 0}, {2, 3, 0, 0, 0, 0, 0}}), 0.5f, 0.359375f},
        {"before", tcb({{1, 4, 0, 0, 0, 0, 0}, {2, 5, 0, 0, 0, 0, 0}}), -3.0f, 4.0f},
        {"at last", tcb({{1, 4, 0, 0, 0, 0, 0}, {2, 5, 0, 0, 0, 0, 0}}), 2.0f, 5.0f},
        {"after", tcb({{1, 4, 0, 0, 0, 0, 0}, {2, 5, 0, 0, 0, 0, 0}}), 9.0f, 5.0f},
        {"one key", tcb({{1, 4, 0, 0, 0, 0, 0}}), -9.0f, 4.0f},
        {"no keys", tcb({}), 1.0f, 0.0f},
    };
    // At the middle of a segment the curve is the mean of its values plus (m0 - m1) / 8, m0 and m1
    // being the tangents. Interior: (4 - 0) / 2 = 2 and (9 - 1) / 2 = 4 give 2.5 - 0.25 = 2.25.
    // First segment: m1 = 3 * 1/3 = 1 and the end key's m0 = 1.5 * 2 - 0.5 * 1 = 2.5, so 1 + 1.5 /
    // 8 = 1.1875.
    for (const auto& c : cases)
        EXPECT_NEAR(at(c.channel, c.t), c.v, 1e-6f) << c.what << " at " << c.t;
}

TEST(TcbChannels, ApplyEditsCloneAndPoint3)
{
    auto c = tcb({{0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}});
    EXPECT_EQ(c->sampleSize(), 0);
    auto* f = static_cast<AnimationChannel_float_float*>(c.get());
    // Values 0 and 1 become 2 and 4, so the halfway value is 3.
    f->offsetValues(1.0f);
    f->scaleValues(2.0f);
    RecordingAnimatable target;
    u8* s = nullptr;
    c->applyAtState(0.5f, target, 5, s);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].handle, 5);
    EXPECT_NEAR(target.calls[0].v[0], 3.0f, 1e-6f);
    Held<AnimationChannel_float_float> copy(static_cast<AnimationChannel_float_float*>(c->clone()));
    // The copy has keys of its own: 3 + 10 = 13 there, still 3 in the original.
    copy->offsetValues(10.0f);
    EXPECT_NEAR(copy->eval(0.5f), 13.0f, 1e-5f);
    EXPECT_NEAR(f->eval(0.5f), 3.0f, 1e-6f);

    // x straight 0 to 1, y twice that, z constant 5, sharing the keys' ease.
    Bytes b = Bytes().u32(0x3043).u32(2);
    // A key holds time, x, y, z, tension, continuity, bias, ease in and ease out. Ease out 1 on
    // the first key turns h = 0.25 into 0.0625 for all three axes, so y gives 2 * 0.0625 = 0.125.
    b.f32(0).f32(0).f32(0).f32(5).f32(0).f32(0).f32(0).f32(0).f32(1);
    b.f32(1).f32(1).f32(2).f32(5).f32(0).f32(0).f32(0).f32(0).f32(0);
    auto p = readChannel(b);
    ASSERT_TRUE(p);
    p->applyAt(0.25f, target, 8);
    p->applyAt(4.0f, target, 8);
    ASSERT_EQ(target.calls.size(), 3u);
    EXPECT_EQ(target.calls[1].setter, "setPoint3");
    EXPECT_NEAR(target.calls[1].v[0], 0.0625f, 1e-6f);
    EXPECT_NEAR(target.calls[1].v[1], 0.125f, 1e-6f);
    EXPECT_NEAR(target.calls[1].v[2], 5.0f, 1e-6f);
    EXPECT_EQ(target.calls[2].v[1], 2.0f);
}

TEST(TcbChannelsDeathTest, SamplesAndPoseStop)
{
    auto c = tcb({{0, 0, 0, 0, 0, 0, 0}});
    auto p = readChannel(Bytes().u32(0x3043).u32(0));
    u8 buffer[16];
    u8* cursor = buffer;
    Fp::PoseAccumulator pose;
    RecordingAnimatable target;
    EXPECT_DEATH(c->sampleAt(0.0f, cursor), "sampleAt");
    EXPECT_DEATH(c->addToPose(pose, target, 0), "addToPose");
    EXPECT_DEATH(static_cast<AnimationChannel_float_float*>(c.get())->readSample(cursor), "readSample");
    EXPECT_DEATH(p->clone(), "clone");
    EXPECT_DEATH(p->sampleAt(0.0f, cursor), "sampleAt");
}
