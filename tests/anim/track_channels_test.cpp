// Transform track channels: matrices at, between and past the keys, the
// packed translation, rotation and scale coding from hand-made bytes, the
// constant kind's flags, samples and the pose.
#include <gtest/gtest.h>

#include <cmath>

#include "anim_test_support.h"
#include "engine/anim/packed_keys.h"
#include "engine/anim/pose_accumulator.h"
#include "engine/anim/track_channels.h"
#include "engine/scene/type_info.h"

using namespace Qd;
using namespace AnimTest;

namespace {

constexpr float kTol = 1e-5f;
// z and w of the quaternion for a quarter turn about z: sine and cosine of 45 degrees.
const float kH = std::sqrt(0.5f);

// Appends the low byte first and returns b, so the builder's calls can be chained on.
Bytes& le16(Bytes& b, u32 v) { return b.u8(v & 0xFF).u8((v >> 8) & 0xFF); }

// TR keys at 0 (origin, identity) and 2 (translation 2, 4, 6; 180 degrees
// about z).
Bytes trRecord()
{
    // Each key is eight floats: time, translation x, y, z and quaternion x, y, z, w.
    return Bytes().u32(0x3223).u32(2).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(1).f32(2).f32(2).f32(4)
        .f32(6).f32(0).f32(0).f32(1).f32(0);
}

// At least one call must have been recorded; back() on an empty list is undefined.
const Call& last(const RecordingAnimatable& t) { return t.calls.back(); }

void expectRotZ90(const float* m)
{
    // Row vectors: the x axis turns onto y, y onto -x.
    EXPECT_NEAR(m[0], 0, kTol);
    EXPECT_NEAR(m[1], 1, kTol);
    EXPECT_NEAR(m[4], -1, kTol);
    EXPECT_NEAR(m[5], 0, kTol);
    EXPECT_NEAR(m[10], 1, kTol);
}

} // namespace

TEST(TrackChannels, TranslationRotationMatrices)
{
    auto c = readChannel(trRecord());
    RecordingAnimatable target;
    // Time 1 is halfway, so the half turn is half done: 90 degrees about z, with the translation
    // (1, 2, 3) in the fourth row.
    c->applyAt(1.0f, target, 9);
    ASSERT_EQ(target.calls.size(), 1u);
    const Call& k = last(target);
    EXPECT_EQ(k.setter, "setMatrix");
    EXPECT_EQ(k.handle, 9);
    expectRotZ90(k.v);
    EXPECT_FLOAT_EQ(k.v[12], 1);
    EXPECT_FLOAT_EQ(k.v[13], 2);
    EXPECT_FLOAT_EQ(k.v[14], 3);
    EXPECT_FLOAT_EQ(k.v[15], 1);
    // Before the first key the first key, past the last the last.
    c->applyAt(-5.0f, target, 9);
    EXPECT_EQ(last(target).v[0], 1);
    EXPECT_EQ(last(target).v[12], 0);
    c->applyAt(7.0f, target, 9);
    EXPECT_NEAR(last(target).v[0], -1, kTol);
    EXPECT_EQ(last(target).v[14], 6);
    // A sample is seven floats, translation and rotation; the state is a single 32-bit value.
    EXPECT_EQ(c->sampleSize(), 28);
    EXPECT_EQ(c->stateSize(), 4);
}

TEST(TrackChannels, ScaleRowsAndOneKey)
{
    Bytes b = Bytes().u32(0x3224).u32(1).f32(3).f32(1).f32(2).f32(3).f32(0).f32(0).f32(kH).f32(kH).f32(2).f32(3).f32(4);
    auto c = readChannel(b);
    RecordingAnimatable target;
    for (float t : {0.0f, 3.0f, 100.0f})
        c->applyAt(t, target, 0);
    for (const Call& k : target.calls) {
        // Scale multiplies the rows of the rotation. For the quarter turn row 0 is (0, 1, 0), so
        // the x scale shows up in v[1], and the translation stays unscaled.
        EXPECT_NEAR(k.v[1], 2, kTol);  // row 0 x 2
        EXPECT_NEAR(k.v[4], -3, kTol); // row 1 x 3
        EXPECT_NEAR(k.v[10], 4, kTol); // row 2 x 4
        EXPECT_EQ(k.v[12], 1);
    }
    Fp::PoseAccumulator pose;
    // Keys with a full float scale can't go into a pose, unlike the packed 0x3226 kind further
    // down.
    EXPECT_DEATH(c->addToPose(pose, target, 0), "addToPose");
}

TEST(TrackChannels, PackedTranslationCoding)
{
    // 10 ticks a second; translation = raw x 0.5 + (1, 2, 3).
    Bytes b = Bytes().u32(0x3225).f32(10).f32(1).f32(2).f32(3).f32(0.5f).f32(0.5f).f32(0.5f).u32(4);
    le16(b, 0);
    le16(b, 0);
    b.u8(0x00).u8(0x03); // tick 0, translation repeats 0, rotation byte: w dropped
    le16(b, 0);
    le16(b, 0);
    le16(b, 0);
    // Bit 0x20 marks a repeated rotation, so no rotation bytes follow. The low five bits are three
    // base-3 digits: 0x3A gives 26 = 222, 0x2D gives 13 = 111. A signed byte is added to the
    // previous raw value: 10 - 2 = 8, 20 + 1 = 21, 30 - 1 = 29.
    b.u8(0x3A); // digits 2, 2, 2: three 16-bit values; rotation repeats
    le16(b, 10);
    le16(b, 20);
    le16(b, 30);
    b.u8(0x2D).u8(0xFE).u8(0x01).u8(0xFF); // digits 1, 1, 1: signed bytes -2, +1, -1
    b.u8(0x3B);                            // 27 acts as 0: all repeat
    auto c = readChannel(b);
    const auto& p = static_cast<const PackedTransformChannel&>(*c);
    ASSERT_EQ(p.keyCount(), 4);
    const PackedTransformKey* k = p.keys();
    // w isn't stored; it is rebuilt from the other three, and with those at 0 it comes out as the
    // full 32767.
    EXPECT_EQ(k[0].q[3], 32767);
    EXPECT_EQ(k[1].t[0], 10);
    EXPECT_EQ(k[1].t[2], 30);
    EXPECT_EQ(k[1].q[3], 32767);
    EXPECT_EQ(k[2].t[0], 8);
    EXPECT_EQ(k[2].t[1], 21);
    EXPECT_EQ(k[2].t[2], 29);
    EXPECT_EQ(k[3].tick, 3);
    EXPECT_EQ(k[3].t[1], 21);

    RecordingAnimatable target;
    // 0.05 s at 10 ticks a second is tick 0.5; raw x 5 there decodes as 5 * 0.5 + 1 = 3.5.
    c->applyAt(0.05f, target, 0); // halfway between ticks 0 and 1: raw 5, 10, 15
    EXPECT_NEAR(last(target).v[12], 3.5f, kTol);
    EXPECT_NEAR(last(target).v[13], 7.0f, kTol);
    EXPECT_NEAR(last(target).v[14], 10.5f, kTol);
    EXPECT_NEAR(last(target).v[0], 1.0f, kTol);
    // Tick 10 is past the last key at 3, so raw x stays 8: 8 * 0.5 + 1 = 5.
    c->applyAt(1.0f, target, 0);
    EXPECT_FLOAT_EQ(last(target).v[12], 5.0f);
    // No extras: never scaled, translation-rotation pose.
    Fp::PoseAccumulator pose;
    const s32 i = c->addToPose(pose, target, 2);
    // The state starts as -1 and comes back as the index of the lower key, here 1 for tick 1.
    s32 state = -1;
    u8* cursor = reinterpret_cast<u8*>(&state);
    c->accumulateAt(0.1f, pose, i, 1.0f, cursor);
    EXPECT_EQ(state, 1);
    EXPECT_FLOAT_EQ(pose.transformEntry(i).translation.x, 6.0f);
    EXPECT_EQ(pose.transformEntry(i).scaleWeight, 0.0f);
}

TEST(TrackChannels, PackedTrConstantScale)
{
    // The top bit of the count announces extra data between the count and the keys, here a word
    // and one scale (2, 3, 4) for the whole track; the low bits give 1 key.
    Bytes b = Bytes().u32(0x3225).f32(10).f32(0).f32(0).f32(0).f32(1).f32(1).f32(1).u32(0x80000001u).u32(1);
    b.f32(2).f32(3).f32(4);
    le16(b, 0);
    le16(b, 0);
    b.u8(0x00).u8(0x03);
    le16(b, 0);
    le16(b, 0);
    le16(b, 0);
    auto c = readChannel(b);
    RecordingAnimatable target;
    c->applyAt(0.0f, target, 0);
    EXPECT_NEAR(last(target).v[0], 2 * 32767 * kPackedRotationUnit, kTol);
    EXPECT_NEAR(last(target).v[10], 4 * 32767 * kPackedRotationUnit, kTol);
    Fp::PoseAccumulator pose;
    const s32 i = c->addToPose(pose, target, 0);
    s32 state = -1;
    u8* cursor = reinterpret_cast<u8*>(&state);
    c->accumulateForward(0.0f, pose, i, 0.5f, cursor);
    // The scale is added times the weight: 3 * 0.5 = 1.5, with the weight kept beside it.
    EXPECT_FLOAT_EQ(pose.transformEntry(i).scale.y, 1.5f);
    EXPECT_EQ(pose.transformEntry(i).scaleWeight, 0.5f);
}

TEST(TrackChannels, PackedTrsReadsTheScaleByteEveryKey)
{
    Bytes b = Bytes().u32(0x3226).f32(10);
    b.f32(0).f32(0).f32(0).f32(1).f32(1).f32(1);       // translation offset, step
    b.f32(1).f32(1).f32(1).f32(0.01f).f32(0.01f).f32(0.01f); // scale offset, step
    b.u32(2);
    le16(b, 0);
    le16(b, 0);
    b.u8(0x20).u8(0x02); // all repeat; scale x as a 16-bit value
    le16(b, 100);
    // Skipping this byte for an all-repeat key would put the reader out of step with the record.
    b.u8(0x20).u8(0x00); // all repeat, the scale byte still read
    auto c = readChannel(b);
    const auto& p = static_cast<const PackedTransformChannel&>(*c);
    EXPECT_EQ(p.keys()[1].s[0], 100);
    RecordingAnimatable target;
    Fp::PoseAccumulator pose;
    const s32 i = c->addToPose(pose, target, 0);
    s32 state = -1;
    u8* cursor = reinterpret_cast<u8*>(&state);
    // Five seconds is tick 50, past the last key, whose scale x repeats 100: 1 + 100 * 0.01 = 2.
    c->accumulateAt(5.0f, pose, i, 1.0f, cursor);
    EXPECT_NEAR(pose.transformEntry(i).scale.x, 2.0f, kTol);
    EXPECT_NEAR(pose.transformEntry(i).scale.y, 1.0f, kTol);
    EXPECT_EQ(c->sampleSize(), 40);
}

TEST(TrackChannels, ConstantKindByFlags)
{
    struct Case {
        u32 flags;
        const char* setter; // null: nothing applied
    };
    // Bits 1, 2 and 4 say which of translation, rotation and scale are stored, in that order.
    // Without a rotation nothing is applied, and scale counts only beside both others: 6 calls
    // setRotation and drops it.
    for (const Case& k : {Case{1, nullptr}, Case{2, "setRotation"}, Case{6, "setRotation"}, Case{7, "setMatrix"},
                          Case{3, "setMatrix"}, Case{0, nullptr}}) {
        Bytes b = Bytes().u32(0x3227).u32(k.flags);
        if (k.flags & 1)
            b.f32(1).f32(2).f32(3);
        if (k.flags & 2)
            b.f32(0).f32(0).f32(kH).f32(kH);
        if (k.flags & 4)
            b.f32(2).f32(2).f32(2);
        auto c = readChannel(b);
        RecordingAnimatable target;
        u8* none = nullptr;
        c->applyAtState(0.0f, target, 5, none);
        EXPECT_EQ(none, nullptr);
        if (k.setter == nullptr) {
            EXPECT_TRUE(target.calls.empty()) << k.flags;
        } else {
            ASSERT_EQ(target.calls.size(), 1u) << k.flags;
            EXPECT_EQ(target.calls[0].setter, k.setter) << k.flags;
        }
        if (k.flags == 7) {
            EXPECT_NEAR(target.calls[0].v[1], 2.0f, kTol);
        }
        if (k.flags == 3) {
            EXPECT_NEAR(target.calls[0].v[1], 1.0f, kTol);
        }
        // A sample goes through the setter the binding's check probed.
        float sample[10];
        u8* ps = reinterpret_cast<u8*>(sample);
        c->sampleAt(0.0f, ps);
        ps = reinterpret_cast<u8*>(sample);
        RecordingAnimatable sampled;
        c->applySample(ps, sampled, 5);
        // The sample takes ten floats whatever the flags, so the cursor moves 40 bytes even for a
        // channel that applies nothing.
        EXPECT_EQ(ps, reinterpret_cast<u8*>(sample) + 40);
        ASSERT_EQ(sampled.calls.size(), target.calls.size()) << k.flags;
        if (!sampled.calls.empty()) {
            EXPECT_EQ(sampled.calls[0].setter, target.calls[0].setter) << k.flags;
        }
        Fp::PoseAccumulator pose;
        const s32 i = c->addToPose(pose, target, 5);
        c->accumulateAt(0.0f, pose, i, 1.0f, none);
        const Fp::PoseTransformEntry& e = pose.transformEntry(i);
        // The pose weights follow the same rule as the setters: translation needs rotation too,
        // and scale needs both. With flags 6 only the rotation gets weight.
        EXPECT_EQ(e.rotationWeight, (k.flags & 2) ? 1.0f : 0.0f) << k.flags;
        EXPECT_EQ(e.translationWeight, (k.flags & 3) == 3 ? 1.0f : 0.0f) << k.flags;
        EXPECT_EQ(e.scaleWeight, k.flags == 7 ? 1.0f : 0.0f) << k.flags;
    }
}

TEST(TrackChannels, SampleBlendAndApplySample)
{
    auto c = readChannel(trRecord());
    float a[7], b[7], out[7];
    u8* p = reinterpret_cast<u8*>(a);
    c->sampleAt(0.0f, p);
    p = reinterpret_cast<u8*>(b);
    c->sampleAt(2.0f, p);
    EXPECT_EQ(p, reinterpret_cast<u8*>(b) + 28);
    for (float f : {0.0f, 0.5f, 1.0f}) {
        // Blend moves the cursors, so each round starts from the arrays again.
        u8* po = reinterpret_cast<u8*>(out);
        u8* pa = reinterpret_cast<u8*>(a);
        u8* pb = reinterpret_cast<u8*>(b);
        c->blend(po, f, pa, pb);
        EXPECT_FLOAT_EQ(out[0], 2 * f);
        EXPECT_FLOAT_EQ(out[2], 6 * f);
    }
    // Halfway: 90 degrees about z, as the channel's own value there.
    RecordingAnimatable target;
    // out still holds the last round's blend at factor 1, the second key's half turn, hence -1.
    u8* ps = reinterpret_cast<u8*>(out);
    c->applySample(ps, target, 0);
    EXPECT_NEAR(last(target).v[0], -1, kTol);
    u8* po = reinterpret_cast<u8*>(out);
    u8* pa = reinterpret_cast<u8*>(a);
    u8* pb = reinterpret_cast<u8*>(b);
    c->blend(po, 0.5f, pa, pb);
    ps = reinterpret_cast<u8*>(out);
    c->applySample(ps, target, 0);
    expectRotZ90(last(target).v);
}

TEST(TrackChannels, NoKeysGiveTheIdentity)
{
    auto c = readChannel(Bytes().u32(0x3223).u32(0));
    RecordingAnimatable target;
    c->applyAt(1.0f, target, 0);
    // Indices 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(last(target).v[i], (i % 5 == 0) ? 1.0f : 0.0f);
}

TEST(TrackChannels, HostileRecordsAreRefused)
{
    ensureTypes();
    std::vector<Bytes> bad;
    bad.push_back(Bytes().u32(0x3223).u32(1).f32(0).f32(NAN).f32(0).f32(0).f32(0).f32(0).f32(0).f32(1));
    bad.push_back(Bytes().u32(0x3225).f32(INFINITY));
    Bytes many = Bytes().u32(0x3226).f32(10);
    for (int i = 0; i < 12; ++i)
        many.f32(0);
    many.u32(0x80000000u);
    bad.push_back(many);
    Bytes cut = trRecord();
    // Three bytes short, the record ends inside the last float of the second key.
    cut.data.resize(cut.data.size() - 3);
    bad.push_back(cut);
    for (const Bytes& b : bad) {
        MemoryInputStream in(b.data.data(), b.size());
        EXPECT_THROW(AnimationChannel_float::readTyped(in), SceneLoadError);
    }
}
