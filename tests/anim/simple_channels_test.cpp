// Values of the linear, step and constant channels at keys, between keys and
// past both ends (channels clamp; looping is the playback's), through every
// way a value leaves a channel: eval, applyAt, samples, blend and the pose.
#include <gtest/gtest.h>

#include <limits>

#include "anim_test_support.h"
#include "engine/anim/pose_accumulator.h"
#include "engine/anim/simple_channels.h"

using namespace Qd;
using namespace AnimTest;

namespace {

// Builds a record of type word, key count and then a time and a value per key; types 0x3003 and
// 0x3007 share this layout.
Bytes floatKeys(u32 type, std::initializer_list<std::pair<float, float>> keys)
{
    Bytes b;
    b.u32(type).u32(static_cast<u32>(keys.size()));
    for (auto& k : keys)
        b.f32(k.first).f32(k.second);
    return b;
}

// The value goes out as a single byte, though it is passed as u32, so a test can store a byte
// other than 0 or 1.
Bytes boolKeys(std::initializer_list<std::pair<float, u32>> keys)
{
    Bytes b;
    b.u32(0x3061).u32(static_cast<u32>(keys.size()));
    for (auto& k : keys)
        b.f32(k.first).u8(k.second);
    return b;
}

// The cast is unchecked: pass only a channel read from a float type, not a point or bool one. The
// pointer is borrowed, so the holder must outlive its use.
AnimationChannel_float_float* asFloat(const Held<AnimationChannel_float>& c)
{
    return static_cast<AnimationChannel_float_float*>(c.get());
}

struct TimeValue {
    float time;
    float value;
};

const float kInf = std::numeric_limits<float>::infinity();

} // namespace

TEST(SimpleChannels, LinearAndStepFloatAtKeysBetweenAndPastEnds)
{
    // Keys (0, 1), (1, 3), (3, -1).
    auto linear = readChannel(floatKeys(0x3003, {{0, 1}, {1, 3}, {3, -1}}));
    auto step = readChannel(floatKeys(0x3007, {{0, 1}, {1, 3}, {3, -1}}));
    ASSERT_TRUE(linear && step);
    // Between keys the value is a + (b - a) * h, h being the fraction of the gap covered: at 2.5
    // the gap from 1 to 3 gives h = 0.75 and 3 + (-1 - 3) * 0.75 = 0. Infinite times must take the
    // end keys' values before any such arithmetic, which could not give a finite result.
    const TimeValue linearCases[] = {{-5, 1}, {0, 1}, {0.25f, 1.5f}, {0.5f, 2}, {1, 3}, {2, 1},
                                     {2.5f, 0}, {3, -1}, {10, -1}, {kInf, -1}, {-kInf, 1}};
    for (const auto& c : linearCases)
        EXPECT_FLOAT_EQ(asFloat(linear)->eval(c.time), c.value) << "linear at " << c.time;
    const TimeValue stepCases[] = {{-5, 1}, {0, 1}, {0.5f, 1}, {1, 3}, {2.99f, 3}, {3, -1}, {10, -1}};
    for (const auto& c : stepCases)
        EXPECT_EQ(asFloat(step)->eval(c.time), c.value) << "step at " << c.time;

    RecordingAnimatable target;
    linear->applyAt(0.5f, target, 7);
    step->applyAt(2.0f, target, 9);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[0].setter, "setFloat");
    EXPECT_EQ(target.calls[0].handle, 7);
    EXPECT_FLOAT_EQ(target.calls[0].v[0], 2.0f);
    EXPECT_EQ(target.calls[1].handle, 9);
    EXPECT_EQ(target.calls[1].v[0], 3.0f);
}

TEST(SimpleChannels, OneKeyAndRepeatedTimes)
{
    auto one = readChannel(floatKeys(0x3003, {{2, 5}}));
    for (float t : {-1.0f, 2.0f, 100.0f})
        EXPECT_EQ(asFloat(one)->eval(t), 5.0f);
    // Two keys at time 1: at 1 the later is the lower key, so the value
    // jumps there; no division by the zero gap.
    auto jump = readChannel(floatKeys(0x3003, {{0, 0}, {1, 5}, {1, 9}, {2, 0}}));
    EXPECT_EQ(asFloat(jump)->eval(1.0f), 9.0f);
    // The later of the twin keys starts the next segment: 9 + (0 - 9) * 0.5 = 4.5. Just before the
    // jump, 5 * 0.9999 = 4.9995 shows that the earlier twin still ends the segment from 0.
    EXPECT_FLOAT_EQ(asFloat(jump)->eval(1.5f), 4.5f);
    EXPECT_NEAR(asFloat(jump)->eval(0.9999f), 5.0f, 0.001f);
}

// The search returns the index of the last key whose time is not after t, or -1 when t comes
// before the first key.
TEST(SimpleChannels, KeySearch)
{
    const FloatKey keys[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    const struct {
        float t;
        s32 index;
    } cases[] = {{-0.1f, -1}, {0, 0}, {0.5f, 0}, {1, 1}, {2.5f, 2}, {3.999f, 3}, {4, 4}, {50, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(qdFindKey(keys, 5, c.t), c.index) << c.t;
    // The count, not the array, bounds the search: with 0 the answer is -1 although keys[1] has
    // exactly the time asked for.
    EXPECT_EQ(qdFindKey(keys, 0, 1.0f), -1);
    EXPECT_EQ(qdFindKey(keys, 1, 0.0f), 0);
    EXPECT_EQ(qdFindKey(keys, 1, -1.0f), -1);
}

TEST(SimpleChannels, ConstantIgnoresTime)
{
    auto c = readChannel(Bytes().u32(0x3006).f32(-2.5f));
    for (float t : {-kInf, 0.0f, 7.0f})
        EXPECT_EQ(asFloat(c)->eval(t), -2.5f);
    // The edits work on the stored value in call order: (-2.5 + 1) * 2 = -3. Scaling first would
    // give -4.
    asFloat(c)->offsetValues(1.0f);
    asFloat(c)->scaleValues(2.0f);
    EXPECT_EQ(asFloat(c)->eval(0), -3.0f);
}

TEST(SimpleChannels, SamplesBlendAndPose)
{
    auto linear = readChannel(floatKeys(0x3003, {{0, 0}, {2, 8}}));
    auto constant = readChannel(Bytes().u32(0x3006).f32(10));
    EXPECT_EQ(linear->sampleSize(), 4);
    EXPECT_EQ(linear->stateSize(), 0);

    u8 a[8], b[8], out[8];
    u8* ca = a;
    // Each call writes its float at the cursor and moves the cursor past it, so channels lie in
    // the buffer in call order. Blending and reading must visit them in that same order, since
    // nothing in the sample names its channel.
    linear->sampleAt(1.0f, ca);     // 4
    constant->sampleAt(99.0f, ca);  // 10
    EXPECT_EQ(ca, a + 8);
    u8* cb = b;
    linear->sampleAt(2.0f, cb);     // 8
    constant->sampleAt(0.0f, cb);   // 10
    u8 *co = out, *ra = a, *rb = b;
    linear->blend(co, 0.25f, ra, rb);
    constant->blend(co, 0.25f, ra, rb);
    EXPECT_EQ(co, out + 8);
    EXPECT_EQ(ra, a + 8);
    EXPECT_EQ(rb, b + 8);
    u8* r = out;
    EXPECT_FLOAT_EQ(asFloat(linear)->readSample(r), 5.0f); // 4 * 0.75 + 8 * 0.25
    EXPECT_FLOAT_EQ(asFloat(constant)->readSample(r), 10.0f);

    RecordingAnimatable target;
    r = out;
    linear->applySample(r, target, 3);
    EXPECT_EQ(r, out + 4);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].handle, 3);
    EXPECT_FLOAT_EQ(target.calls[0].v[0], 5.0f);

    Fp::PoseAccumulator pose;
    // The same target and handle give the same pose entry, so both channels add into one sum.
    const s32 i = linear->addToPose(pose, target, 3);
    EXPECT_EQ(constant->addToPose(pose, target, 3), i);
    // The fill pattern shows up a write through the state cursor, which the cursor's position
    // alone would not.
    u8 state[4] = {0xAB, 0xAB, 0xAB, 0xAB};
    u8* s = state;
    linear->accumulateAt(1.0f, pose, i, 0.5f, s);       // 4 * 0.5
    constant->accumulateForward(5.0f, pose, i, 0.25f, s); // 10 * 0.25
    EXPECT_EQ(s, state); // no state
    // The entry keeps the weighted sum and the total weight apart, without dividing: 4 * 0.5 + 10
    // * 0.25 = 4.5 over 0.5 + 0.25 = 0.75.
    EXPECT_FLOAT_EQ(pose.floatEntry(i).sum, 4.5f);
    EXPECT_FLOAT_EQ(pose.floatEntry(i).weight, 0.75f);

    // Stateless channels leave the state cursor where it is.
    linear->applyAtState(1.0f, target, 0, s);
    linear->applyForward(1.5f, target, 0, s);
    EXPECT_EQ(asFloat(linear)->evalForward(2.0f, s), 8.0f);
    EXPECT_EQ(s, state);
    EXPECT_EQ(state[0], 0xAB);
}

TEST(SimpleChannels, OffsetScaleAndCloneShareNothing)
{
    auto c = readChannel(floatKeys(0x3003, {{0, 1}, {1, 3}}));
    // Edits change values and leave times alone: 1 becomes (1 + 1) * 2 = 4 and 3 becomes 8.
    asFloat(c)->offsetValues(1.0f);
    asFloat(c)->scaleValues(2.0f);
    auto* keyed = static_cast<AnimationChannel_float_Linear_float*>(c.get());
    EXPECT_EQ(keyed->keys()[0].time, 0.0f);
    EXPECT_EQ(keyed->keys()[0].value, 4.0f);
    EXPECT_EQ(keyed->keys()[1].time, 1.0f);
    EXPECT_EQ(keyed->keys()[1].value, 8.0f);

    Held<AnimationChannel_float_float> copy(static_cast<AnimationChannel_float_float*>(c->clone()));
    EXPECT_EQ(copy->typeInfo(), c->typeInfo());
    EXPECT_EQ(copy->eval(0.5f), 6.0f);
    copy->offsetValues(100.0f);
    EXPECT_EQ(copy->eval(0.0f), 104.0f);
    EXPECT_EQ(asFloat(c)->eval(0.0f), 4.0f);

    auto step = readChannel(floatKeys(0x3007, {{0, 1}, {1, 3}}));
    Held<AnimationChannel_float_float> stepCopy(static_cast<AnimationChannel_float_float*>(step->clone()));
    EXPECT_EQ(stepCopy->eval(1.5f), 3.0f);
}

TEST(SimpleChannels, LinearPoint3)
{
    Bytes b;
    b.u32(0x3041).u32(2).f32(0).f32(0).f32(0).f32(0).f32(2).f32(2).f32(4).f32(-6);
    auto c = readChannel(b);
    ASSERT_TRUE(c);
    // Size 0 means the channel takes no part in sampling; its sampleAt stops the program, as the
    // death test below checks.
    EXPECT_EQ(c->sampleSize(), 0);
    RecordingAnimatable target;
    for (float t : {-1.0f, 1.0f, 2.0f, 9.0f})
        c->applyAt(t, target, 12);
    const float expected[4][3] = {{0, 0, 0}, {1, 2, -3}, {2, 4, -6}, {2, 4, -6}};
    ASSERT_EQ(target.calls.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(target.calls[i].setter, "setPoint3");
        EXPECT_EQ(target.calls[i].handle, 12);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(target.calls[i].v[k], expected[i][k]) << i << " " << k;
    }
}

TEST(SimpleChannels, StepBool)
{
    // A flag byte of 2 reads as true and samples as the word 1.
    auto c = readChannel(boolKeys({{0, 0}, {1, 2}, {3, 0}}));
    ASSERT_TRUE(c);
    auto* b = static_cast<AnimationChannel_float_bool*>(c.get());
    const struct {
        float t;
        bool v;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {2.9f, true}, {3, false}, {50, false}};
    for (const auto& k : cases)
        EXPECT_EQ(b->eval(k.t), k.v) << k.t;

    u8 sa[4], sb[4], out[4];
    u8* p = sa;
    // At 2 the key stored as byte 2 is in force; the sample must hold 1, not the raw byte.
    c->sampleAt(2.0f, p);
    s32 word;
    std::memcpy(&word, sa, 4);
    EXPECT_EQ(word, 1);
    p = sb;
    c->sampleAt(5.0f, p);
    // Blend takes the second sample whatever the factor.
    u8 *po = out, *pa = sa, *pb = sb;
    // A factor of 0 would pick the first sample, true, in an ordinary blend; the 0 read back is
    // the second sample, taken at 5.
    c->blend(po, 0.0f, pa, pb);
    EXPECT_EQ(pa, sa + 4);
    std::memcpy(&word, out, 4);
    EXPECT_EQ(word, 0);

    RecordingAnimatable target;
    p = sa;
    c->applySample(p, target, 16);
    c->applyAt(-3.0f, target, 16);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[0].setter, "setBool");
    EXPECT_EQ(target.calls[0].v[0], 1.0f);
    EXPECT_EQ(target.calls[1].v[0], 0.0f);

    Fp::PoseAccumulator pose;
    const s32 i = c->addToPose(pose, target, 16);
    // The channel keeps no state, so a null cursor is enough here.
    u8* s = nullptr;
    c->accumulateAt(1.5f, pose, i, 0.5f, s);
    c->accumulateForward(3.5f, pose, i, 0.25f, s);
    // True counts as 1 and false as 0: 1 * 0.5 + 0 * 0.25. False still adds its weight, which
    // pulls the average down.
    EXPECT_FLOAT_EQ(pose.floatEntry(0).sum, 0.5f);
    EXPECT_FLOAT_EQ(pose.floatEntry(0).weight, 0.75f);
}

TEST(SimpleChannels, StepBoolCrop)
{
    struct Case {
        std::vector<std::pair<float, bool>> keys;
        std::vector<std::pair<float, bool>> kept;
    };
    // Cropping to 2..5 leaves the times of kept keys as they are. The value held at 2 from an
    // earlier key becomes a key at 2: true, from the key at 1. A key already at 2 is not doubled,
    // and with no key at or before 2 nothing is put in.
    const Case cases[] = {
        {{{0, false}, {1, true}, {4, false}, {9, true}}, {{2, true}, {4, false}}},
        {{{0, false}, {2, true}}, {{2, true}}},
        {{{0, false}, {1, true}}, {{2, true}}},
        // The end is inclusive within the tolerance.
        {{{3, true}, {5.00005f, false}, {5.01f, true}}, {{3, true}, {5.00005f, false}}},
    };
    for (const auto& c : cases) {
        Bytes b;
        b.u32(0x3061).u32(static_cast<u32>(c.keys.size()));
        for (auto& k : c.keys)
            b.f32(k.first).u8(k.second ? 1 : 0);
        auto ch = readChannel(b);
        ch->crop(2.0f, 5.0f);
        auto* l = static_cast<AnimationChannel_float_List_bool*>(ch.get());
        ASSERT_EQ(l->keyCount(), static_cast<s32>(c.kept.size()));
        for (s32 i = 0; i < l->keyCount(); ++i) {
            EXPECT_EQ(l->keys()[i].time, c.kept[static_cast<size_t>(i)].first);
            EXPECT_EQ(l->keys()[i].value, c.kept[static_cast<size_t>(i)].second);
        }
    }
}

TEST(SimpleChannels, NoKeysYieldZero)
{
    auto linear = readChannel(Bytes().u32(0x3003).u32(0));
    auto step = readChannel(Bytes().u32(0x3007).u32(0));
    auto point = readChannel(Bytes().u32(0x3041).u32(0));
    auto flag = readChannel(Bytes().u32(0x3061).u32(0));
    EXPECT_EQ(asFloat(linear)->eval(1.0f), 0.0f);
    EXPECT_EQ(asFloat(step)->eval(-1.0f), 0.0f);
    EXPECT_FALSE(static_cast<AnimationChannel_float_bool*>(flag.get())->eval(0.0f));
    RecordingAnimatable target;
    point->applyAt(3.0f, target, 1);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].v[0], 0.0f);
    EXPECT_EQ(target.calls[0].v[2], 0.0f);
    // With no held value to carry to the start, cropping adds no key.
    flag->crop(0.0f, 1.0f);
    EXPECT_EQ(static_cast<AnimationChannel_float_List_bool*>(flag.get())->keyCount(), 0);
}

TEST(SimpleChannelsDeathTest, UnsupportedOperationsStop)
{
    auto point = readChannel(Bytes().u32(0x3041).u32(0));
    auto flag = readChannel(Bytes().u32(0x3061).u32(0));
    auto step = readChannel(floatKeys(0x3007, {{0, 1}}));
    u8 buffer[16];
    u8* p = buffer;
    Fp::PoseAccumulator pose;
    RecordingAnimatable target;
    // EXPECT_DEATH runs its statement in a child process and matches the text against what that
    // prints to stderr, so p and pose stay as they were for the next line.
    EXPECT_DEATH(point->sampleAt(0.0f, p), "sampleAt");
    EXPECT_DEATH(point->addToPose(pose, target, 0), "addToPose");
    EXPECT_DEATH(point->clone(), "clone");
    EXPECT_DEATH(flag->clone(), "clone");
    EXPECT_DEATH(asFloat(step)->readSample(p), "readSample");
}
