/*
 * Loads tracks of whole local transforms from a stream, as float keys, packed keys or one
 * constant, and evaluates them at a time. A channel finds a key index, turns it into a
 * TransformValue and hands that on as a matrix for the target, as bytes in a sample buffer or as a
 * weighted entry in a pose. For keyed channels the state buffer carries the last key index:
 * applyAtState or accumulateAt writes it and the forward calls continue from it, so a seek must
 * come before a forward step.
 */
#include "engine/anim/track_channels.h"

#include <cmath>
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

// Rejects NaN and infinity while loading, so a bad number ends the load with the channel's name in
// the message instead of spreading through interpolated matrices later.
float readFinite(InputStream& in, const char* what)
{
    const float v = qdReadFloat(in, what);
    if (!std::isfinite(v))
        throw SceneLoadError(std::string(what) + " has a translation or scale that is not finite");
    return v;
}

Point3_float readPoint(InputStream& in, const char* what)
{
    Point3_float p;
    p.x = readFinite(in, what);
    p.y = readFinite(in, what);
    p.z = readFinite(in, what);
    return p;
}

Quaternion_float readRotation(InputStream& in, const char* what)
{
    Quaternion_float q;
    q.x = qdReadFloat(in, what);
    q.y = qdReadFloat(in, what);
    q.z = qdReadFloat(in, what);
    q.w = qdReadFloat(in, what);
    return q;
}

// Written as v * a + u * b rather than a + u * (b - a), so for finite input u = 0 gives exactly a
// and u = 1 gives exactly b.
Point3_float mix(const Point3_float& a, const Point3_float& b, float u)
{
    const float v = 1.0f - u;
    return {v * a.x + u * b.x, v * a.y + u * b.y, v * a.z + u * b.z};
}

// Leaves the result shorter than unit length when a and b differ, so callers that need a rotation
// must normalise it or use qdLerpNormalized instead.
Quaternion_float mixRaw(const Quaternion_float& a, const Quaternion_float& b, float u)
{
    const float v = 1.0f - u;
    return {v * a.x + u * b.x, v * a.y + u * b.y, v * a.z + u * b.z, v * a.w + u * b.w};
}

// Three base-3 digits of the low five bits: 0 repeats, 1 adds a signed byte,
// 2 reads a 16-bit value.
void decodeDigits(InputStream& in, u8 digits, const u16 previous[3], u16 out[3], const char* what)
{
    // The lowest digit belongs to x. For 5 the digits are 2, 1, 0: x is read as 16 bits, y adds a
    // signed byte and z repeats. Values 27 to 31 wrap in the third digit and act like 0 to 4.
    u32 v = digits & 0x1Fu;
    for (s32 c = 0; c < 3; ++c, v /= 3) {
        switch (v % 3) {
        case 0:
            out[c] = previous[c];
            break;
        case 1:
            // The sum is cut back to 16 bits, so it wraps: previous 2 with byte -5 gives 65533.
            out[c] = static_cast<u16>(previous[c] + static_cast<s8>(qdReadPackedU8(in, what)));
            break;
        default:
            out[c] = qdReadPackedU16(in, what);
            break;
        }
    }
}

} // namespace

void qdTransformMatrix(const Point3_float& t, const Quaternion_float& q, const Point3_float* scale, Matrix_float& out)
{
    // Translation sits in row 3, the row-vector layout. Scaling rows after the rotation is written
    // makes the scale act before the rotation, along the object's own axes; the translation row is
    // not scaled.
    out = Matrix_float::identity();
    q.toMatrix(out);
    out.m[3][0] = t.x;
    out.m[3][1] = t.y;
    out.m[3][2] = t.z;
    if (scale != nullptr)
        out.scaleRows(*scale);
}

// ---- Shared operations.

void TransformTrackChannel::applyValue(const TransformValue& v, Animatable& target, s32 offset) const
{
    Matrix_float m;
    // A null scale skips the row scaling altogether, so v.scale is ignored for channels that do
    // not apply one.
    qdTransformMatrix(v.translation, v.rotation, appliesScale() ? &v.scale : nullptr, m);
    target.setMatrix(offset, &m.m[0][0]);
}

void TransformTrackChannel::accumulateValue(const TransformValue& v, Fp::PoseAccumulator& pose, s32 index,
                                            float weight) const
{
    // Both callers refuse PoseUse::None before they touch the state buffer, so the last case is
    // only a backstop for a new caller.
    switch (poseUse()) {
    case PoseUse::TranslationRotation:
        pose.addTranslationRotation(index, v.translation, v.rotation, weight);
        break;
    case PoseUse::TranslationRotationScale:
        pose.addTranslationRotationScale(index, v.translation, v.rotation, v.scale, weight);
        break;
    case PoseUse::None:
        unsupported("accumulate");
    }
}

s32 TransformTrackChannel::scan(float time, u8*& state) const
{
    // qdTakeInt32 moves state past the index, so the start is remembered first and the new index
    // is written back over the old one. The caller's pointer ends 4 bytes further on, the same
    // step as in applyAtState. The stored index must come from an earlier call on this channel.
    u8* slot = state;
    const s32 i = scanIndex(qdTakeInt32(state), time);
    qdPutInt32(slot, i);
    return i;
}

void TransformTrackChannel::sampleAt(float time, u8*& sample) const
{
    // Bytes go out as translation, rotation, then scale if the sample has one. blend and
    // applySample read the same order, so a change here has to be made in all three and in
    // sampleSize.
    const TransformValue v = valueAt(time, false);
    qdPutPoint3(sample, v.translation);
    qdPutQuaternion(sample, v.rotation);
    if (m_sampleHasScale)
        qdPutPoint3(sample, v.scale);
}

void TransformTrackChannel::blend(u8*& out, float factor, u8*& a, u8*& b) const
{
    // Each field is taken from both inputs before the next one, which keeps a, b and out in step.
    // All three must end exactly sampleSize bytes on, or the next channel in the buffers would
    // read the wrong data.
    const Point3_float ta = qdTakePoint3(a);
    const Point3_float tb = qdTakePoint3(b);
    qdPutPoint3(out, mix(ta, tb, factor));
    const Quaternion_float qa = qdTakeQuaternion(a);
    const Quaternion_float qb = qdTakeQuaternion(b);
    qdPutQuaternion(out, qdBlendHemisphere(qa, qb, factor));
    if (m_sampleHasScale) {
        const Point3_float sa = qdTakePoint3(a);
        const Point3_float sb = qdTakePoint3(b);
        qdPutPoint3(out, mix(sa, sb, factor));
    }
}

void TransformTrackChannel::applySample(u8*& sample, Animatable& target, s32 offset) const
{
    TransformValue v;
    v.translation = qdTakePoint3(sample);
    v.rotation = qdTakeQuaternion(sample);
    // Only one branch runs, so a sample without scale moves the pointer 28 bytes and not 40. The
    // missing scale then comes from the channel itself, for instance the constant scale of a
    // packed channel.
    v.scale = m_sampleHasScale ? qdTakePoint3(sample) : sampleScale();
    applyValue(v, target, offset);
}

void TransformTrackChannel::applyAt(float time, Animatable& target, s32 offset) const
{
    applyValue(valueAt(time, false), target, offset);
}

void TransformTrackChannel::applyAtState(float time, Animatable& target, s32 offset, u8*& state) const
{
    // Searches all keys without trusting the state's old content, then stores the index. This is
    // the call that primes the buffer for applyForward.
    const s32 i = findIndex(time);
    qdPutInt32(state, i);
    applyValue(value(i, time, false), target, offset);
}

void TransformTrackChannel::applyForward(float time, Animatable& target, s32 offset, u8*& state) const
{
    // scan both finds the key and moves state on, so it has to run exactly once per call.
    applyValue(value(scan(time, state), time, false), target, offset);
}

s32 TransformTrackChannel::addToPose(Fp::PoseAccumulator& pose, Animatable& target, s32 offset) const
{
    // Refusing here keeps a channel that cannot accumulate from being registered as a pose target
    // at all. The returned index is what the accumulate calls later receive.
    if (poseUse() == PoseUse::None)
        unsupported("addToPose");
    return pose.addTransformTarget(&target, offset);
}

void TransformTrackChannel::accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                                         u8*& state) const
{
    if (poseUse() == PoseUse::None)
        unsupported("accumulateAt");
    // Primes the state as applyAtState does, but asks for the pose form of the value, where a
    // rotation between keys is left unnormalised.
    const s32 i = findIndex(time);
    qdPutInt32(state, i);
    accumulateValue(value(i, time, true), pose, index, weight);
}

void TransformTrackChannel::accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                                              u8*& state) const
{
    if (poseUse() == PoseUse::None)
        unsupported("accumulateForward");
    accumulateValue(value(scan(time, state), time, true), pose, index, weight);
}

// ---- Float keys.

FloatTransformChannel::FloatTransformChannel(const TypeInfo& type, InputStream& in, bool hasScale)
    : TransformTrackChannel(type, hasScale), m_hasScale(hasScale)
{
    const char* what = type.name;
    // The record size is 4 bytes of time, 12 of translation and 16 of rotation, 32 in all, or 44
    // with 12 of scale. The lambda must read exactly that much for each key.
    qdReadKeys(in, m_keys, hasScale ? 44 : 32, what, [&](TransformKey& k) {
        k.time = qdReadKeyTime(in, what);
        k.value.translation = readPoint(in, what);
        k.value.rotation = readRotation(in, what);
        // Filling in ones lets value() mix the scale without asking whether the track has any.
        k.value.scale = hasScale ? readPoint(in, what) : Point3_float{1.0f, 1.0f, 1.0f};
    });
}

s32 FloatTransformChannel::findIndex(float time) const { return qdFindKey(m_keys.keys, m_keys.count, time); }

s32 FloatTransformChannel::scanIndex(s32 from, float time) const
{
    const TransformKey* k = m_keys.keys;
    return qdScanForward(from, m_keys.count, time, [k](s32 j) { return k[j].time; });
}

TransformValue FloatTransformChannel::value(s32 i, float t, bool forPose) const
{
    // Times outside the track hold the end keys: a negative index gives the first key, and n - 1
    // or more gives the last. The second test also covers a track with one key, so k[i + 1] below
    // exists. An empty track gives a default TransformValue.
    const s32 n = m_keys.count;
    if (n == 0)
        return {};
    const TransformKey* k = m_keys.keys;
    if (i < 0)
        return k[0].value;
    if (i >= n - 1)
        return k[n - 1].value;
    // With keys at 1.0 and 3.0 and t = 1.5, u is 0.25 and the result is three quarters a and one
    // quarter b.
    const float u = (t - k[i].time) / (k[i + 1].time - k[i].time);
    const TransformValue& a = k[i].value;
    const TransformValue& b = k[i + 1].value;
    TransformValue v;
    v.translation = mix(a.translation, b.translation, u);
    v.rotation = forPose ? mixRaw(a.rotation, b.rotation, u) : qdLerpNormalized(a.rotation, b.rotation, u);
    v.scale = mix(a.scale, b.scale, u);
    return v;
}

// ---- Packed keys.

PackedTransformChannel::PackedTransformChannel(const TypeInfo& type, InputStream& in, bool hasScaleKeys)
    : TransformTrackChannel(type, hasScaleKeys), m_hasScaleKeys(hasScaleKeys)
{
    // The stream holds the tick rate, the translation grid, the scale grid if there are scale
    // keys, the count word, an optional flags word with an optional constant scale, the tick
    // presets and then the keys. Most of these change how much follows, so the reads cannot be
    // reordered.
    const char* what = type.name;
    m_ticksPerSecond = qdReadTickRate(in, what);
    m_secondsPerTick = 1.0f / m_ticksPerSecond;
    m_translationOffset = readPoint(in, what);
    m_translationStep = readPoint(in, what);
    if (hasScaleKeys) {
        m_scaleOffset = readPoint(in, what);
        m_scaleStep = readPoint(in, what);
    }
    s32 countWord;
    if (!in.tryReadInt32(countWord))
        throw SceneLoadError(std::string("short read of ") + what);
    m_extraFlags = 0;
    m_scale = {1.0f, 1.0f, 1.0f};
    // Without scale keys the top bit of the count says that a flags word follows: 0x80000005 means
    // five keys plus flags. With scale keys that bit has no such meaning, so a negative count is
    // refused.
    u32 n = static_cast<u32>(countWord);
    if (hasScaleKeys) {
        if (countWord < 0)
            throw SceneLoadError(std::string(what) + " has a negative key count");
    } else if (countWord < 0) {
        n &= 0x7FFFFFFFu;
        u32 flags;
        if (!in.tryReadUInt32(flags))
            throw SceneLoadError(std::string("short read of ") + what);
        m_extraFlags = flags;
        if ((flags & kHasConstantScale) != 0)
            m_scale = readPoint(in, what);
    }
    // A key takes at least its control byte (and the scale byte with scale keys).
    if (qdBytesLeft(in) < 4 + static_cast<s64>(n) * (hasScaleKeys ? 2 : 1))
        throw SceneLoadError(std::string(what) + " has more keys than bytes");
    PackedTickCoder ticks;
    ticks.readPresets(in, what);
    std::vector<PackedTransformKey> keys;
    // Starts at zero in every field, so the first key's repeats and byte deltas are taken against
    // zero.
    PackedTransformKey prev;
    for (u32 i = 0; i < n; ++i) {
        // The low five bits describe the translation and 0x20 repeats the previous rotation. The
        // tick coder gets the whole byte, whose top two bits no other reader here looks at.
        const u8 control = qdReadPackedU8(in, what);
        PackedTransformKey k;
        k.tick = ticks.next(in, control, what);
        decodeDigits(in, control, prev.t, k.t, what);
        if ((control & 0x20) != 0) {
            for (s32 c = 0; c < 4; ++c)
                k.q[c] = prev.q[c];
        } else {
            // The rotation's own leading byte is read as an argument, so it is consumed before the
            // decoder reads whatever follows it.
            qdDecodePackedRotation(in, qdReadPackedU8(in, what), prev.q, k.q, what);
        }
        if (hasScaleKeys)
            decodeDigits(in, qdReadPackedU8(in, what), prev.s, k.s, what);
        // Scale has its own control byte, of which decodeDigits uses the low five bits.
        keys.push_back(k);
        // Deltas build on the decoded values of the key before, so keys can only be decoded in
        // file order; once stored they stand alone.
        prev = k;
    }
    // The cast cannot overflow: on both paths above n is at most 0x7FFFFFFF.
    m_keys.assign(keys.data(), static_cast<s32>(n));
}

s32 PackedTransformChannel::findIndex(float time) const
{
    const PackedTransformKey* k = m_keys.keys;
    // Searches in ticks: at 30 ticks per second, time 0.5 is compared as 15. A 16-bit tick
    // converts to float exactly, so the key side adds no rounding.
    return qdFindKeyBy(m_keys.count, time * m_ticksPerSecond, [k](s32 j) { return static_cast<float>(k[j].tick); });
}

s32 PackedTransformChannel::scanIndex(s32 from, float time) const
{
    const PackedTransformKey* k = m_keys.keys;
    return qdScanForward(from, m_keys.count, time * m_ticksPerSecond,
                         [k](s32 j) { return static_cast<float>(k[j].tick); });
}

TransformValue PackedTransformChannel::value(s32 i, float t, bool forPose) const
{
    TransformValue v;
    // Channels without scale keys return this as it is: the constant scale from the file, or ones.
    v.scale = m_scale;
    const s32 n = m_keys.count;
    if (n == 0)
        return v;
    const PackedTransformKey* k = m_keys.keys;
    const Point3_float& to = m_translationOffset;
    const Point3_float& ts = m_translationStep;
    const Point3_float& so = m_scaleOffset;
    const Point3_float& ss = m_scaleStep;
    if (i < 0 || i >= n - 1) {
        // Both ends decode a single key with no blend. A stored 100 with step 0.01 and offset -1
        // becomes 0. The rotation is only scaled by the unit, not normalised.
        const PackedTransformKey& e = k[i < 0 ? 0 : n - 1];
        v.translation = {e.t[0] * ts.x + to.x, e.t[1] * ts.y + to.y, e.t[2] * ts.z + to.z};
        v.rotation = {e.q[0] * kPackedRotationUnit, e.q[1] * kPackedRotationUnit, e.q[2] * kPackedRotationUnit,
                      e.q[3] * kPackedRotationUnit};
        if (m_hasScaleKeys)
            v.scale = {e.s[0] * ss.x + so.x, e.s[1] * ss.y + so.y, e.s[2] * ss.z + so.z};
        return v;
    }
    const PackedTransformKey& a = k[i];
    const PackedTransformKey& b = k[i + 1];
    // Ticks are turned into seconds to match t. At 30 ticks per second, keys at ticks 30 and 60
    // and t = 1.25 give (1.25 - 1) / 1 = 0.25.
    const float u = (t - static_cast<float>(a.tick) * m_secondsPerTick) /
                    (static_cast<float>(b.tick - a.tick) * m_secondsPerTick);
    const float w = 1.0f - u;
    // Blends the stored integers first and applies step and offset once. The mapping is linear, so
    // this equals blending two decoded points, with fewer multiplications.
    v.translation = {(w * a.t[0] + u * b.t[0]) * ts.x + to.x, (w * a.t[1] + u * b.t[1]) * ts.y + to.y,
                     (w * a.t[2] + u * b.t[2]) * ts.z + to.z};
    const Quaternion_float blended(w * a.q[0] + u * b.q[0], w * a.q[1] + u * b.q[1], w * a.q[2] + u * b.q[2],
                                   w * a.q[3] + u * b.q[3]);
    // The pose needs real component sizes, so the packed unit is multiplied back in. Normalising
    // cancels any common factor, so the other branch can leave it out.
    if (forPose)
        v.rotation = {blended.x * kPackedRotationUnit, blended.y * kPackedRotationUnit,
                      blended.z * kPackedRotationUnit, blended.w * kPackedRotationUnit};
    else
        v.rotation = qdNormalize(blended);
    if (m_hasScaleKeys)
        v.scale = {(w * a.s[0] + u * b.s[0]) * ss.x + so.x, (w * a.s[1] + u * b.s[1]) * ss.y + so.y,
                   (w * a.s[2] + u * b.s[2]) * ss.z + so.z};
    return v;
}

// ---- Constant.

AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float::
    AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float(const TypeInfo& type,
                                                                                 InputStream& in)
    : TransformTrackChannel(type, true)
{
    // Parts follow the flags word in the order translation, rotation, scale, and an absent part
    // takes no bytes and keeps its default. The base is told that samples have scale whatever the
    // flags say, so a sample is always 40 bytes.
    const char* what = type.name;
    u32 flags;
    if (!in.tryReadUInt32(flags))
        throw SceneLoadError(std::string("short read of ") + what);
    m_flags = flags;
    if ((flags & kTranslation) != 0)
        m_value.translation = readPoint(in, what);
    if ((flags & kRotation) != 0)
        m_value.rotation = readRotation(in, what);
    if ((flags & kScale) != 0)
        m_value.scale = readPoint(in, what);
}

void AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float::applyFlagged(
    const TransformValue& v, Animatable& target, s32 offset) const
{
    // Flags 5, translation and scale without rotation, write nothing. Flags 6 write only the
    // rotation and drop the scale; 7 writes the full matrix.
    if ((m_flags & kRotation) == 0)
        return;
    if ((m_flags & kTranslation) == 0) {
        target.setRotation(offset, v.rotation);
        return;
    }
    Matrix_float m;
    qdTransformMatrix(v.translation, v.rotation, (m_flags & kScale) != 0 ? &v.scale : nullptr, m);
    target.setMatrix(offset, &m.m[0][0]);
}

void AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float::applyAt(float, Animatable& target,
                                                                                           s32 offset) const
{
    // Bypasses the base's applyValue, which would set a whole matrix even when the flags name only
    // a rotation.
    applyFlagged(m_value, target, offset);
}

void AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float::applySample(u8*& sample,
                                                                                               Animatable& target,
                                                                                               s32 offset) const
{
    // All 40 bytes are taken even when the flags will ignore some, because the pointer must reach
    // the next channel's sample. The values come from the sample, which may be a blend, and not
    // from m_value.
    TransformValue v;
    v.translation = qdTakePoint3(sample);
    v.rotation = qdTakeQuaternion(sample);
    v.scale = qdTakePoint3(sample);
    applyFlagged(v, target, offset);
}

void AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float::applyAtState(float time,
                                                                                                Animatable& target,
                                                                                                s32 offset,
                                                                                                u8*&) const
{
    // The state pointer is left where it is, in line with a stateSize of 0.
    applyAt(time, target, offset);
}

void AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float::applyForward(float time,
                                                                                                Animatable& target,
                                                                                                s32 offset,
                                                                                                u8*&) const
{
    applyAt(time, target, offset);
}

void AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float::accumulateAt(
    float, Fp::PoseAccumulator& pose, s32 index, float weight, u8*&) const
{
    // Follows the same flag choices as applyFlagged, so posing and applying agree on which parts
    // the channel drives. Registration through addToPose still succeeds when no rotation is
    // present; the entry then just receives nothing.
    if ((m_flags & kRotation) == 0)
        return;
    if ((m_flags & kTranslation) == 0)
        pose.addRotation(index, m_value.rotation, weight);
    else if ((m_flags & kScale) != 0)
        pose.addTranslationRotationScale(index, m_value.translation, m_value.rotation, m_value.scale, weight);
    else
        pose.addTranslationRotation(index, m_value.translation, m_value.rotation, weight);
}

void AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float::accumulateForward(
    float time, Fp::PoseAccumulator& pose, s32 index, float weight, u8*& state) const
{
    accumulateAt(time, pose, index, weight, state);
}

} // namespace Qd
