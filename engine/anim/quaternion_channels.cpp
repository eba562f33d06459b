/*
 * Turns keyed rotations into a rotation at a given time and delivers it to a target, a byte sample
 * or a pose. The base class builds sampling, applying and blending on eval; the derived channels
 * differ in how they store keys and interpolate between them. Playback that moves forward keeps a
 * key index in state bytes owned by the caller: the AtState and At variants search for the key and
 * store its index, and the Forward variants continue from it. The packed channel can also carry a
 * constant translation and scale, which turn its output from a rotation into a matrix.
 */
#include "engine/anim/quaternion_channels.h"

#include <string>
#include <vector>

#include "engine/anim/key_read.h"
#include "engine/anim/packed_keys.h"
#include "engine/anim/pose_accumulator.h"
#include "engine/core/matrix.h"
#include "engine/io/input_stream.h"
#include "engine/scene/animatable.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/type_info.h"

namespace Qd {

namespace {

void readQuaternionKeys(InputStream& in, KeyArray<QuaternionKey>& keys, const char* what)
{
    // 20 bytes per key: the time and four floats. qdReadKeys uses this size to check the count
    // against the bytes left.
    qdReadKeys(in, keys, 20, what, [&](QuaternionKey& k) {
        k.time = qdReadKeyTime(in, what);
        k.value.x = qdReadFloat(in, what);
        k.value.y = qdReadFloat(in, what);
        k.value.z = qdReadFloat(in, what);
        k.value.w = qdReadFloat(in, what);
    });
}

// Scales packed components so that 32767 becomes about 1. The result is not normalised, so its
// length is only as exact as the 16-bit rounding.
Quaternion_float unitOf(const s16 q[4])
{
    return {q[0] * kPackedRotationUnit, q[1] * kPackedRotationUnit, q[2] * kPackedRotationUnit,
            q[3] * kPackedRotationUnit};
}

} // namespace

// ---- The family.

void AnimationChannel_float_Quaternion_float::sampleAt(float time, u8*& sample) const
{
    qdPutQuaternion(sample, eval(time));
}

void AnimationChannel_float_Quaternion_float::applySample(u8*& sample, Animatable& target, s32 offset) const
{
    target.setRotation(offset, qdTakeQuaternion(sample));
}

void AnimationChannel_float_Quaternion_float::applyAt(float time, Animatable& target, s32 offset) const
{
    target.setRotation(offset, eval(time));
}

void AnimationChannel_float_Quaternion_float::blend(u8*& out, float factor, u8*& a, u8*& b) const
{
    // Both inputs are copied out before anything is written, so the output bytes may overlap
    // either of them. Each cursor ends 16 bytes further on.
    const Quaternion_float qa = qdTakeQuaternion(a);
    const Quaternion_float qb = qdTakeQuaternion(b);
    qdPutQuaternion(out, qdBlendHemisphere(qa, qb, factor));
}

// ---- Slerp.

AnimationChannel_float_Slerp_Quaternion_float::AnimationChannel_float_Slerp_Quaternion_float(const TypeInfo& type,
                                                                                             InputStream& in)
    : AnimationChannel_float_Quaternion_float(type)
{
    readQuaternionKeys(in, m_keys, type.name);
}

Quaternion_float AnimationChannel_float_Slerp_Quaternion_float::eval(float t) const
{
    const s32 n = m_keys.count;
    if (n == 0)
        return {};
    const QuaternionKey* k = m_keys.keys;
    const s32 i = qdFindKey(k, n, t);
    if (i < 0)
        return k[0].value;
    // The last key is handled before the interpolation, which reads k[i + 1]. Times outside the
    // keys hold the first or last value.
    if (i == n - 1)
        return k[n - 1].value;
    // With keys at 1.0 and 3.0, t = 1.5 gives u = 0.25.
    const float u = (t - k[i].time) / (k[i + 1].time - k[i].time);
    return Quaternion_float::slerp(k[i].value, k[i + 1].value, u);
}

void AnimationChannel_float_Slerp_Quaternion_float::blend(u8*& out, float factor, u8*& a, u8*& b) const
{
    const Quaternion_float qa = qdTakeQuaternion(a);
    const Quaternion_float qb = qdTakeQuaternion(b);
    // Overrides the family's normalised lerp so that blending two samples uses the same
    // interpolation as eval does between keys.
    qdPutQuaternion(out, Quaternion_float::slerp(qa, qb, factor));
}

// ---- Lerp.

AnimationChannel_float_Lerp_Quaternion_float::AnimationChannel_float_Lerp_Quaternion_float(const TypeInfo& type,
                                                                                           InputStream& in)
    : AnimationChannel_float_Quaternion_float(type)
{
    readQuaternionKeys(in, m_keys, type.name);
}

// Takes the key index from outside, so the searching and the scanning callers share one
// interpolation. An index of -1 means t lies before the first key.
Quaternion_float AnimationChannel_float_Lerp_Quaternion_float::valueAt(s32 i, float t) const
{
    const s32 n = m_keys.count;
    if (n == 0)
        return {};
    const QuaternionKey* k = m_keys.keys;
    if (i < 0)
        return k[0].value;
    if (i >= n - 1)
        return k[n - 1].value;
    const float u = (t - k[i].time) / (k[i + 1].time - k[i].time);
    return qdLerpNormalized(k[i].value, k[i + 1].value, u);
}

Quaternion_float AnimationChannel_float_Lerp_Quaternion_float::eval(float t) const
{
    return valueAt(qdFindKey(m_keys.keys, m_keys.count, t), t);
}

void AnimationChannel_float_Lerp_Quaternion_float::applyAtState(float t, Animatable& target, s32 offset,
                                                                u8*& state) const
{
    const s32 i = qdFindKey(m_keys.keys, m_keys.count, t);
    // The index is stored even when it is -1; qdScanForward accepts that as a start before the
    // first key.
    qdPutInt32(state, i);
    target.setRotation(offset, valueAt(i, t));
}

void AnimationChannel_float_Lerp_Quaternion_float::applyForward(float t, Animatable& target, s32 offset,
                                                                u8*& state) const
{
    // Taking the index moves state past it, so slot remembers where the new one goes. The scan
    // only moves up: from index 2 it can reach 4 but not return to 1. A time earlier than the one
    // that stored the index therefore needs applyAtState first.
    u8* slot = state;
    const QuaternionKey* k = m_keys.keys;
    const s32 i = qdScanForward(qdTakeInt32(state), m_keys.count, t, [k](s32 j) { return k[j].time; });
    qdPutInt32(slot, i);
    target.setRotation(offset, valueAt(i, t));
}

// ---- Packed.

AnimationChannel_float_Lerp_Quaternion_float_A::AnimationChannel_float_Lerp_Quaternion_float_A(const TypeInfo& type,
                                                                                               InputStream& in)
    : AnimationChannel_float_Quaternion_float(type)
{
    const char* what = type.name;
    // qdReadTickRate rejects zero, so the reciprocal on the next line never divides by it.
    m_ticksPerSecond = qdReadTickRate(in, what);
    m_secondsPerTick = 1.0f / m_ticksPerSecond;
    // These defaults stay for a part whose flag is absent, so a channel with only a scale gets a
    // zero translation.
    m_translation = {};
    m_scale = {1.0f, 1.0f, 1.0f};
    s32 countWord;
    if (!in.tryReadInt32(countWord))
        throw SceneLoadError(std::string("short read of ") + what);
    m_extraFlags = 0;
    // The top bit of the count word says that a flags word follows, then the translation and the
    // scale as flagged. A word of 0x80000003 means flags and three keys.
    if (countWord < 0) {
        u32 flags;
        if (!in.tryReadUInt32(flags))
            throw SceneLoadError(std::string("short read of ") + what);
        m_extraFlags = flags;
        if ((flags & kHasTranslation) != 0) {
            m_translation.x = qdReadFloat(in, what);
            m_translation.y = qdReadFloat(in, what);
            m_translation.z = qdReadFloat(in, what);
        }
        if ((flags & kHasScale) != 0) {
            m_scale.x = qdReadFloat(in, what);
            m_scale.y = qdReadFloat(in, what);
            m_scale.z = qdReadFloat(in, what);
        }
    }
    // The size check below adds 4 bytes for the two 16-bit presets. It counts in 64 bits because
    // 0x7FFFFFFF keys times 4 would not fit in 32.
    const u32 n = static_cast<u32>(countWord) & 0x7FFFFFFFu;
    // A key takes at least its control byte and three signed bytes.
    if (qdBytesLeft(in) < 4 + static_cast<s64>(n) * 4)
        throw SceneLoadError(std::string(what) + " has more keys than bytes");
    PackedTickCoder ticks;
    ticks.readPresets(in, what);
    std::vector<PackedQuaternionKey> keys;
    PackedQuaternionKey prev;
    for (u32 i = 0; i < n; ++i) {
        // One control byte serves both decoders: the top two bits drive the tick, the low six the
        // rotation. The tick bytes come before the rotation bytes, so the two calls cannot be
        // swapped.
        const u8 control = qdReadPackedU8(in, what);
        PackedQuaternionKey k;
        k.tick = ticks.next(in, control, what);
        qdDecodePackedRotation(in, static_cast<u8>(control & 0x3F), prev.q, k.q, what);
        keys.push_back(k);
        // The next key's 8-bit deltas build on the decoded components, so keys can only be decoded
        // from the front.
        prev = k;
    }
    m_keys.assign(keys.data(), static_cast<s32>(n));
}

s32 AnimationChannel_float_Lerp_Quaternion_float_A::find(float t) const
{
    const PackedQuaternionKey* k = m_keys.keys;
    // The time is converted to ticks once instead of converting each key: at 30 ticks per second,
    // t = 0.5 looks for 15. The bisection relies on ticks that do not decrease, and a 16-bit tick
    // converts to float exactly. Among keys on the same tick it settles on the last one.
    return qdFindKeyBy(m_keys.count, t * m_ticksPerSecond, [k](s32 j) { return static_cast<float>(k[j].tick); });
}

s32 AnimationChannel_float_Lerp_Quaternion_float_A::scan(float t, u8*& state) const
{
    u8* slot = state;
    const PackedQuaternionKey* k = m_keys.keys;
    // Same rules as applyForward of the lerp channel, but compared in ticks. The stored index is
    // replaced before the caller uses the returned one.
    const s32 i = qdScanForward(qdTakeInt32(state), m_keys.count, t * m_ticksPerSecond,
                                [k](s32 j) { return static_cast<float>(k[j].tick); });
    qdPutInt32(slot, i);
    return i;
}

Quaternion_float AnimationChannel_float_Lerp_Quaternion_float_A::valueAt(s32 i, float t) const
{
    const s32 n = m_keys.count;
    if (n == 0)
        return {};
    const PackedQuaternionKey* k = m_keys.keys;
    if (i < 0)
        return unitOf(k[0].q);
    if (i >= n - 1)
        return unitOf(k[n - 1].q);
    // For ticks 10 and 14 at 0.05 seconds per tick, t = 0.6 gives (0.6 - 0.5) / 0.2 = 0.5.
    const float u = (t - static_cast<float>(k[i].tick) * m_secondsPerTick) /
                    (static_cast<float>(k[i + 1].tick - k[i].tick) * m_secondsPerTick);
    // The raw 16-bit numbers go in unscaled, because normalising the blend removes any common
    // factor.
    const Quaternion_float a(k[i].q[0], k[i].q[1], k[i].q[2], k[i].q[3]);
    const Quaternion_float b(k[i + 1].q[0], k[i + 1].q[1], k[i + 1].q[2], k[i + 1].q[3]);
    return qdLerpNormalized(a, b, u);
}

// Like valueAt, but without normalising, for use in pose sums. The components must be scaled here
// because the sum mixes them with rotations from other channels, and PoseAccumulator::apply
// normalises the total. Between keys the result is shorter than 1: halfway between two
// perpendicular quaternions its length is about 0.71, so it pulls a little less on the blend.
Quaternion_float AnimationChannel_float_Lerp_Quaternion_float_A::rawAt(s32 i, float t) const
{
    const s32 n = m_keys.count;
    if (n == 0)
        return {};
    const PackedQuaternionKey* k = m_keys.keys;
    if (i < 0)
        return unitOf(k[0].q);
    if (i >= n - 1)
        return unitOf(k[n - 1].q);
    const float u = (t - static_cast<float>(k[i].tick) * m_secondsPerTick) /
                    (static_cast<float>(k[i + 1].tick - k[i].tick) * m_secondsPerTick);
    const float v = 1.0f - u;
    const s16* a = k[i].q;
    const s16* b = k[i + 1].q;
    return {(v * a[0] + u * b[0]) * kPackedRotationUnit, (v * a[1] + u * b[1]) * kPackedRotationUnit,
            (v * a[2] + u * b[2]) * kPackedRotationUnit, (v * a[3] + u * b[3]) * kPackedRotationUnit};
}

Quaternion_float AnimationChannel_float_Lerp_Quaternion_float_A::eval(float t) const { return valueAt(find(t), t); }

void AnimationChannel_float_Lerp_Quaternion_float_A::applyValue(const Quaternion_float& q, Animatable& target,
                                                                s32 offset) const
{
    // Any flag at all switches the output to a full matrix, which then includes the translation
    // even if that is zero.
    if (m_extraFlags == 0) {
        target.setRotation(offset, q);
        return;
    }
    Matrix_float m;
    q.toMatrix(m);
    m.m[3][0] = m_translation.x;
    m.m[3][1] = m_translation.y;
    m.m[3][2] = m_translation.z;
    if ((m_extraFlags & kHasScale) != 0)
        m.scaleRows(m_scale);
    target.setMatrix(offset, &m.m[0][0]);
}

void AnimationChannel_float_Lerp_Quaternion_float_A::applySample(u8*& sample, Animatable& target, s32 offset) const
{
    // A sample holds just the rotation; the constant translation and scale are added again here,
    // which the base version would leave out.
    applyValue(qdTakeQuaternion(sample), target, offset);
}

void AnimationChannel_float_Lerp_Quaternion_float_A::applyAtState(float t, Animatable& target, s32 offset,
                                                                  u8*& state) const
{
    const s32 i = find(t);
    qdPutInt32(state, i);
    applyValue(valueAt(i, t), target, offset);
}

void AnimationChannel_float_Lerp_Quaternion_float_A::applyForward(float t, Animatable& target, s32 offset,
                                                                  u8*& state) const
{
    // scan moves state on and yields the index before valueAt runs, so the stored index and the
    // applied value belong to the same key.
    applyValue(valueAt(scan(t, state), t), target, offset);
}

s32 AnimationChannel_float_Lerp_Quaternion_float_A::addToPose(Fp::PoseAccumulator& pose, Animatable& target,
                                                              s32 offset) const
{
    // Registers a transform entry whether or not there are extras, so this channel can share an
    // entry with others that animate the same property.
    return pose.addTransformTarget(&target, offset);
}

void AnimationChannel_float_Lerp_Quaternion_float_A::accumulate(s32 i, float t, Fp::PoseAccumulator& pose, s32 index,
                                                                float weight) const
{
    const Quaternion_float q = rawAt(i, t);
    // Parts the channel lacks are not added, so they gain no weight and the averages of other
    // channels stand. A scale brings the translation along, flagged or not, since apply writes
    // scale only together with a translation.
    if (m_extraFlags == 0)
        pose.addRotation(index, q, weight);
    else if ((m_extraFlags & kHasScale) != 0)
        pose.addTranslationRotationScale(index, m_translation, q, m_scale, weight);
    else
        pose.addTranslationRotation(index, m_translation, q, weight);
}

void AnimationChannel_float_Lerp_Quaternion_float_A::accumulateAt(float t, Fp::PoseAccumulator& pose, s32 index,
                                                                  float weight, u8*& state) const
{
    // Searches afresh, so any time is allowed; the stored index is the starting point for
    // accumulateForward.
    const s32 i = find(t);
    qdPutInt32(state, i);
    accumulate(i, t, pose, index, weight);
}

void AnimationChannel_float_Lerp_Quaternion_float_A::accumulateForward(float t, Fp::PoseAccumulator& pose, s32 index,
                                                                       float weight, u8*& state) const
{
    // Needs an index already in state and a time no earlier than the one it was stored for.
    accumulate(scan(t, state), t, pose, index, weight);
}

} // namespace Qd
