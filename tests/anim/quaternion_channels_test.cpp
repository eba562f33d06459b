// Rotation channels: values at, between and past the keys, the packed key
// decode from hand-made bytes, blends, applying with the packed extras and
// the pose path.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "anim_test_support.h"
#include "engine/anim/packed_keys.h"
#include "engine/anim/pose_accumulator.h"
#include "engine/anim/quaternion_channels.h"
#include "engine/scene/type_info.h"

using namespace Qd;
using namespace AnimTest;

namespace {

constexpr float kTol = 1e-5f;

Bytes& le16(Bytes& b, u32 v) { return b.u8(v & 0xFF).u8((v >> 8) & 0xFF); }

Bytes floatKeys(u32 type, std::initializer_list<std::array<float, 5>> keys)
{
    Bytes b = Bytes().u32(type).u32(static_cast<u32>(keys.size()));
    for (const auto& k : keys)
        for (float f : k)
            b.f32(f);
    return b;
}

void expectQuat(const Quaternion_float& q, float x, float y, float z, float w, float tol = kTol)
{
    EXPECT_NEAR(q.x, x, tol);
    EXPECT_NEAR(q.y, y, tol);
    EXPECT_NEAR(q.z, z, tol);
    EXPECT_NEAR(q.w, w, tol);
}

// Three packed keys at ticks 0, 5 and 15 (30 ticks a second): the identity,
// 90 degrees about z (w rebuilt), and 180 degrees about z (w rebuilt as 0).
Bytes packedRecord()
{
    Bytes b = Bytes().u32(0x3083).f32(30.0f).u32(3);
    le16(b, 0);
    le16(b, 4);
    b.u8(0x00); // preset 0 (one tick from -1), x dropped, y z w as int16
    le16(b, 0);
    le16(b, 0);
    le16(b, 32767);
    b.u8(0x83); // preset 1 (five ticks), w dropped, x y z as int16
    le16(b, 0);
    le16(b, 0);
    le16(b, 23170);
    b.u8(0x5B); // an 8-bit tick delta, w dropped, x y as int8 deltas, z int16
    b.u8(10).u8(0).u8(0);
    le16(b, 32767);
    return b;
}

const AnimationChannel_float_Quaternion_float& asQuat(const Held<AnimationChannel_float>& c)
{
    return static_cast<const AnimationChannel_float_Quaternion_float&>(*c);
}

} // namespace

TEST(QuaternionChannels, SlerpAtBetweenAndPastKeys)
{
    const float h = std::sqrt(0.5f);
    auto c = readChannel(floatKeys(0x3081, {{1, 0, 0, 0, 1}, {2, 0, 0, h, h}}));
    const auto& q = asQuat(c);
    expectQuat(q.eval(0.0f), 0, 0, 0, 1);
    expectQuat(q.eval(1.5f), 0, 0, 0.38268343f, 0.92387953f);
    expectQuat(q.eval(2.0f), 0, 0, h, h);
    expectQuat(q.eval(9.0f), 0, 0, h, h);
    EXPECT_EQ(c->stateSize(), 0);
    EXPECT_EQ(c->sampleSize(), 16);
}

TEST(QuaternionChannels, LerpNormalisesWithoutSignCorrection)
{
    auto c = readChannel(floatKeys(0x3082, {{0, 0, 0, 0, 1}, {2, 0, 0.6f, 0, -0.8f}, {4, 0, 0, 0, 2}}));
    const auto& q = asQuat(c);
    // (0, 0.3, 0, 0.1) normalised: the keys are blended as stored.
    expectQuat(q.eval(1.0f), 0, 0.94868330f, 0, 0.31622777f);
    // At an inner key, the key through the blend; past the end, the last key
    // exactly as stored (not normalised).
    expectQuat(q.eval(2.0f), 0, 0.6f, 0, -0.8f);
    expectQuat(q.eval(5.0f), 0, 0, 0, 2);
    expectQuat(q.eval(-1.0f), 0, 0, 0, 1);
}

TEST(QuaternionChannels, LerpStateSearchAndForwardScan)
{
    auto c = readChannel(floatKeys(0x3082, {{0, 0, 0, 0, 1}, {1, 0, 0, 1, 0}, {2, 1, 0, 0, 0}}));
    RecordingAnimatable target;
    s32 state = 77;
    u8* cursor = reinterpret_cast<u8*>(&state);
    c->applyAtState(1.5f, target, 3, cursor);
    EXPECT_EQ(cursor, reinterpret_cast<u8*>(&state) + 4);
    EXPECT_EQ(state, 1);
    state = -1;
    cursor = reinterpret_cast<u8*>(&state);
    c->applyForward(2.5f, target, 3, cursor);
    EXPECT_EQ(state, 2);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[0].setter, "setRotation");
    EXPECT_EQ(target.calls[0].handle, 3);
    EXPECT_NEAR(target.calls[0].v[0], std::sqrt(0.5f), kTol);
    EXPECT_NEAR(target.calls[0].v[2], std::sqrt(0.5f), kTol);
    EXPECT_EQ(target.calls[1].v[0], 1.0f);
}

TEST(QuaternionChannels, BlendOfSamples)
{
    auto lerp = readChannel(floatKeys(0x3082, {{0, 0, 0, 0, 1}}));
    // The Lerp blend negates a sample of the other hemisphere first.
    float a[4] = {0, 0, 0, 1};
    float b[4] = {0, 0, 0.6f, -0.8f};
    float out[4];
    u8* po = reinterpret_cast<u8*>(out);
    u8* pa = reinterpret_cast<u8*>(a);
    u8* pb = reinterpret_cast<u8*>(b);
    lerp->blend(po, 0.5f, pa, pb);
    EXPECT_EQ(po, reinterpret_cast<u8*>(out) + 16);
    EXPECT_NEAR(out[2], -0.3f / std::sqrt(0.09f + 0.81f), kTol);
    EXPECT_NEAR(out[3], 0.9f / std::sqrt(0.09f + 0.81f), kTol);
    for (float f : {0.0f, 1.0f}) {
        po = reinterpret_cast<u8*>(out);
        pa = reinterpret_cast<u8*>(a);
        pb = reinterpret_cast<u8*>(a);
        lerp->blend(po, f, pa, pb);
        EXPECT_NEAR(out[3], 1.0f, kTol);
    }
}

TEST(QuaternionChannels, NoKeysGiveTheIdentity)
{
    for (u32 type : {0x3081u, 0x3082u}) {
        auto c = readChannel(Bytes().u32(type).u32(0));
        expectQuat(asQuat(c).eval(1.0f), 0, 0, 0, 1);
    }
    Bytes p = Bytes().u32(0x3083).f32(30.0f).u32(0);
    le16(p, 0);
    le16(p, 0);
    auto c = readChannel(p);
    expectQuat(asQuat(c).eval(1.0f), 0, 0, 0, 1);
}

TEST(QuaternionChannels, PackedDecodeFromBytes)
{
    auto c = readChannel(packedRecord());
    const auto& p = static_cast<const AnimationChannel_float_Lerp_Quaternion_float_A&>(*c);
    ASSERT_EQ(p.keyCount(), 3);
    const PackedQuaternionKey* k = p.keys();
    EXPECT_EQ(k[0].tick, 0);
    EXPECT_EQ(k[1].tick, 5);
    EXPECT_EQ(k[2].tick, 15);
    EXPECT_EQ(k[0].q[0], 0);
    EXPECT_EQ(k[0].q[3], 32767);
    EXPECT_EQ(k[1].q[2], 23170);
    EXPECT_EQ(k[1].q[3], 23170); // floor(sqrt(32767^2 - 23170^2) + 0.5)
    EXPECT_EQ(k[2].q[2], 32767);
    EXPECT_EQ(k[2].q[3], 0);
    EXPECT_EQ(p.extraFlags(), 0u);
    EXPECT_FLOAT_EQ(p.secondsPerTick(), 1.0f / 30.0f);

    // The ends are the raw components x 1/32767, not normalised.
    expectQuat(p.eval(0.0f), 0, 0, 0, 32767 * kPackedRotationUnit, 0);
    expectQuat(p.eval(2.0f), 0, 0, 32767 * kPackedRotationUnit, 0, 0);
    // Tick 2.5: halfway between keys 0 and 1, normalised (22.5 degrees).
    expectQuat(p.eval(2.5f / 30.0f), 0, 0, 0.38268343f, 0.92387953f, 1e-4f);
}

TEST(QuaternionChannels, PackedTickCoding)
{
    // A 16-bit delta wraps modulo 65536; negation of the rebuilt component.
    Bytes b = Bytes().u32(0x3083).f32(30.0f).u32(3);
    le16(b, 0);
    le16(b, 0);
    b.u8(0x03); // tick 0, w dropped
    le16(b, 0);
    le16(b, 0);
    le16(b, 0);
    b.u8(0xC0 | 0x04 | 0x03); // 16-bit delta, w negated
    le16(b, 0xFFFF);
    le16(b, 0);
    le16(b, 0);
    le16(b, 0);
    b.u8(0x40 | 0x03); // 8-bit delta 200
    b.u8(200);
    le16(b, 0);
    le16(b, 0);
    le16(b, 0);
    auto c = readChannel(b);
    const auto& p = static_cast<const AnimationChannel_float_Lerp_Quaternion_float_A&>(*c);
    EXPECT_EQ(p.keys()[1].tick, 0xFFFF);
    EXPECT_EQ(p.keys()[1].q[3], -32767);
    EXPECT_EQ(p.keys()[2].tick, 199);
}

TEST(QuaternionChannels, RebuiltComponent)
{
    EXPECT_EQ(qdRebuildComponent(32767, 0, 0), 0);
    EXPECT_EQ(qdRebuildComponent(32767, 32767, 0), 0); // squares past 32767^2
    EXPECT_EQ(qdRebuildComponent(-32768, -32768, -32768), 0);
    EXPECT_EQ(qdRebuildComponent(0, 0, 0), 32767);
}

TEST(QuaternionChannels, PackedExtrasInApplying)
{
    // countWord bit 31 with flags 3: a translation and a scale precede the presets.
    Bytes b = Bytes().u32(0x3083).f32(30.0f).u32(0x80000001u).u32(3);
    b.f32(1).f32(2).f32(3).f32(2).f32(3).f32(4);
    le16(b, 0);
    le16(b, 0);
    b.u8(0x03);
    le16(b, 0);
    le16(b, 0);
    le16(b, 0);
    auto c = readChannel(b);
    RecordingAnimatable target;
    s32 state = -1;
    u8* cursor = reinterpret_cast<u8*>(&state);
    c->applyAtState(0.0f, target, 1, cursor);
    c->applyAt(0.0f, target, 1);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[0].setter, "setMatrix");
    const float* m = target.calls[0].v;
    const float w = 32767 * kPackedRotationUnit;
    const float one = 1.0f - 2.0f * 0.0f; // the rotation part of the key (w alone)
    (void)w;
    EXPECT_NEAR(m[0], 2.0f * one, kTol);
    EXPECT_NEAR(m[5], 3.0f * one, kTol);
    EXPECT_NEAR(m[10], 4.0f * one, kTol);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[13], 2.0f);
    EXPECT_EQ(m[14], 3.0f);
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_EQ(target.calls[1].setter, "setRotation");

    // extraFlags 2: a zero translation row and scaled rows.
    Bytes s = Bytes().u32(0x3083).f32(30.0f).u32(0x80000001u).u32(2);
    s.f32(2).f32(2).f32(2);
    le16(s, 0);
    le16(s, 0);
    s.u8(0x03);
    le16(s, 0);
    le16(s, 0);
    le16(s, 0);
    auto c2 = readChannel(s);
    cursor = reinterpret_cast<u8*>(&state);
    c2->applyForward(0.0f, target, 1, cursor);
    ASSERT_EQ(target.calls.size(), 3u);
    EXPECT_EQ(target.calls[2].setter, "setMatrix");
    EXPECT_NEAR(target.calls[2].v[0], 2.0f, kTol);
    EXPECT_EQ(target.calls[2].v[12], 0.0f);

    // countWord 1 reads no flags and applies only the rotation.
    auto c3 = readChannel(packedRecord());
    cursor = reinterpret_cast<u8*>(&state);
    c3->applyAtState(0.0f, target, 1, cursor);
    EXPECT_EQ(target.calls.back().setter, "setRotation");
}

TEST(QuaternionChannels, PackedPoseUsesRawComponents)
{
    auto c = readChannel(packedRecord());
    RecordingAnimatable target;
    Fp::PoseAccumulator pose;
    const s32 i = c->addToPose(pose, target, 4);
    EXPECT_EQ(c->addToPose(pose, target, 4), i);
    s32 state = -1;
    u8* cursor = reinterpret_cast<u8*>(&state);
    c->accumulateAt(2.5f / 30.0f, pose, i, 0.5f, cursor);
    EXPECT_EQ(state, 0);
    const Fp::PoseTransformEntry& e = pose.transformEntry(i);
    // (0, 0, 11585, 27968.5) / 32767 x 0.5: blended, not normalised.
    EXPECT_NEAR(e.rotation.z, 11585.0f * kPackedRotationUnit * 0.5f, kTol);
    EXPECT_NEAR(e.rotation.w, 27968.5f * kPackedRotationUnit * 0.5f, kTol);
    EXPECT_EQ(e.rotationWeight, 0.5f);
    EXPECT_EQ(e.translationWeight, 0.0f);
}

TEST(QuaternionChannels, FloatKindsRefusePoseAndClone)
{
    auto c = readChannel(floatKeys(0x3082, {{0, 0, 0, 0, 1}}));
    RecordingAnimatable target;
    Fp::PoseAccumulator pose;
    EXPECT_DEATH(c->addToPose(pose, target, 0), "addToPose");
    EXPECT_DEATH(c->clone(), "clone");
}

TEST(QuaternionChannels, HostilePackedRecordsAreRefused)
{
    ensureTypes();
    std::vector<Bytes> bad;
    bad.push_back(Bytes().u32(0x3083).f32(0.0f).u32(0)); // zero tick rate
    bad.push_back(Bytes().u32(0x3083).f32(NAN).u32(0));
    bad.push_back(Bytes().u32(0x3083).f32(30.0f).u32(0x7FFFFFFF).u32(0)); // keys past the data
    Bytes cut = packedRecord();
    cut.data.pop_back();
    bad.push_back(cut);
    for (const Bytes& b : bad) {
        MemoryInputStream in(b.data.data(), b.size());
        EXPECT_THROW(AnimationChannel_float::readTyped(in), SceneLoadError);
    }
}
