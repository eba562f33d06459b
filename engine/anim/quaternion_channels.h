// Rotation channels: float keys interpolated spherically or linearly then
// normalised, and packed 16-bit keys on a tick grid (delta-coded in the
// file) that may also carry a constant translation and scale.
#pragma once
#include "engine/anim/animation_channel.h"
#include "engine/core/quaternion.h"

namespace Qd {

struct QuaternionKey {
    float time = 0.0f;
    Quaternion_float value;
};

// Ticks are counted at the owning channel's rate: at the default 30 per second, tick 45 stands for
// 1.5 s. A u16 tick ends at 65535, so at that rate a key can lie no later than about 2184.5 s.
struct PackedQuaternionKey {
    u16 tick = 0;
    s16 q[4] = {0, 0, 0, 0};
};

// The rotation family: sampled as 16 bytes, applied by setRotation.
class AnimationChannel_float_Quaternion_float : public AnimationChannel_float {
public:
    using AnimationChannel_float::AnimationChannel_float;
    // The one member each kind must supply itself. It returns the rotation by value and is const,
    // so evaluating leaves the channel unchanged.
    virtual Quaternion_float eval(float time) const = 0;

    // Four 4-byte floats, a full quaternion. None of the kinds below overrides it, so the packed
    // kind also samples unpacked floats rather than its 16-bit components.
    s32 sampleSize() const override { return 16; }
    // None of the three kinds below overrides this, so a rotation channel of any of them cannot be
    // cloned.
    AnimationChannel* clone() const override { unsupported("clone"); }
    void sampleAt(float time, u8*& sample) const override;
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    void applyAt(float time, Animatable& target, s32 offset) const override;
    // Hemisphere-corrected normalised blend (the slerp kind overrides it).
    void blend(u8*& out, float factor, u8*& a, u8*& b) const override;
};

class AnimationChannel_float_Slerp_Quaternion_float : public AnimationChannel_float_Quaternion_float {
public:
    AnimationChannel_float_Slerp_Quaternion_float(const TypeInfo& type, InputStream& in);
    // Needs no bytes between calls, which is why this kind declares no stateful apply of its own.
    s32 stateSize() const override { return 0; }
    Quaternion_float eval(float time) const override;
    void blend(u8*& out, float factor, u8*& a, u8*& b) const override;
    s32 keyCount() const { return m_keys.count; }
    const QuaternionKey* keys() const { return m_keys.keys; }

private:
    KeyArray<QuaternionKey> m_keys;
};

class AnimationChannel_float_Lerp_Quaternion_float : public AnimationChannel_float_Quaternion_float {
public:
    AnimationChannel_float_Lerp_Quaternion_float(const TypeInfo& type, InputStream& in);
    // Four bytes per playback, held by the caller and passed in as the state cursor. The channel
    // itself stays const, so one channel can serve several playbacks, each with its own state.
    s32 stateSize() const override { return 4; }
    Quaternion_float eval(float time) const override;
    void applyAtState(float time, Animatable& target, s32 offset, u8*& state) const override;
    void applyForward(float time, Animatable& target, s32 offset, u8*& state) const override;
    s32 keyCount() const { return m_keys.count; }
    const QuaternionKey* keys() const { return m_keys.keys; }

private:
    Quaternion_float valueAt(s32 i, float t) const;
    KeyArray<QuaternionKey> m_keys;
};

class AnimationChannel_float_Lerp_Quaternion_float_A : public AnimationChannel_float_Quaternion_float {
public:
    // Bits of m_extraFlags, to be tested separately: a value of 3 means both translation and scale
    // are present.
    static constexpr u32 kHasTranslation = 1;
    static constexpr u32 kHasScale = 2;

    AnimationChannel_float_Lerp_Quaternion_float_A(const TypeInfo& type, InputStream& in);
    s32 stateSize() const override { return 4; }
    Quaternion_float eval(float time) const override;
    // Overridden because the 16-byte sample has room for the rotation only; translation and scale
    // are constants of the channel, not part of the sample.
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    void applyAtState(float time, Animatable& target, s32 offset, u8*& state) const override;
    void applyForward(float time, Animatable& target, s32 offset, u8*& state) const override;
    // Of the three kinds, only this one overrides the pose calls.
    s32 addToPose(Fp::PoseAccumulator& pose, Animatable& target, s32 offset) const override;
    void accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight, u8*& state) const override;
    void accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                           u8*& state) const override;

    float ticksPerSecond() const { return m_ticksPerSecond; }
    float secondsPerTick() const { return m_secondsPerTick; }
    u32 extraFlags() const { return m_extraFlags; }
    const Point3_float& translation() const { return m_translation; }
    const Point3_float& scale() const { return m_scale; }
    s32 keyCount() const { return m_keys.count; }
    const PackedQuaternionKey* keys() const { return m_keys.keys; }

private:
    s32 find(float time) const;
    // The stateful counterpart of find: both yield a key index for a time, but this one also takes
    // the caller's 4-byte state.
    s32 scan(float time, u8*& state) const;
    // Normalised for applying; raw (unit-scaled, not normalised) for the pose.
    Quaternion_float valueAt(s32 i, float t) const;
    Quaternion_float rawAt(s32 i, float t) const;
    void applyValue(const Quaternion_float& q, Animatable& target, s32 offset) const;
    void accumulate(s32 i, float t, Fp::PoseAccumulator& pose, s32 index, float weight) const;

    // This rate and m_secondsPerTick are reciprocals, kept as a pair so that either conversion is
    // a multiplication. Change one and the other must follow, or times and ticks disagree.
    float m_ticksPerSecond = 30.0f;
    float m_secondsPerTick = 1.0f / 30.0f;
    Point3_float m_translation;
    // One rather than zero on each axis, so that a channel without a scale has a neutral value
    // here.
    Point3_float m_scale{1.0f, 1.0f, 1.0f};
    u32 m_extraFlags = 0;
    KeyArray<PackedQuaternionKey> m_keys;
};

} // namespace Qd
