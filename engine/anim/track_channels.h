// Transform track channels: one key track holding translation, rotation and
// (for some kinds) scale, applied as a whole local matrix. Float keys, packed
// keys (16-bit translation and scale on a per-channel grid, packed
// rotations, delta-coded in the file) and one constant transform.
#pragma once
#include "engine/anim/animation_channel.h"
#include "engine/core/quaternion.h"

namespace Qd {

struct Matrix_float;

// The scale starts at ones, so a value whose scale was never set leaves a matrix unchanged when it
// is applied.
struct TransformValue {
    Point3_float translation;
    Quaternion_float rotation;
    Point3_float scale{1.0f, 1.0f, 1.0f};
};

struct TransformKey {
    float time = 0.0f;
    TransformValue value;
};

// Holds grid steps, not real units. PackedTransformChannel::value turns t and s into floats with
// step and offset, and q with a fixed unit. File deltas are already resolved, so any key can be
// read without its predecessors.
struct PackedTransformKey {
    u16 tick = 0;
    u16 t[3] = {0, 0, 0};
    s16 q[4] = {0, 0, 0, 0};
    u16 s[3] = {0, 0, 0};
};

// Identity; rotation part; translation row; rows 0-2 scaled when asked.
void qdTransformMatrix(const Point3_float& t, const Quaternion_float& q, const Point3_float* scale,
                       Matrix_float& out);

// Supplies the sample, state, apply and pose handling, and leaves to subclasses how a key is found
// and how a value is computed from it. A new kind of track normally needs only the pure virtual
// methods below.
class TransformTrackChannel : public AnimationChannel_float {
public:
    // 12 bytes of translation and 16 of rotation, plus 12 when scale is sampled. sampleAt, blend
    // and applySample must move their pointers by exactly this much.
    s32 sampleSize() const override { return m_sampleHasScale ? 40 : 28; }
    // One 32-bit key index, written by the seeking calls and updated by the forward ones.
    s32 stateSize() const override { return 4; }
    AnimationChannel* clone() const override { unsupported("clone"); }
    void sampleAt(float time, u8*& sample) const override;
    void blend(u8*& out, float factor, u8*& a, u8*& b) const override;
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    void applyAt(float time, Animatable& target, s32 offset) const override;
    void applyAtState(float time, Animatable& target, s32 offset, u8*& state) const override;
    void applyForward(float time, Animatable& target, s32 offset, u8*& state) const override;
    s32 addToPose(Fp::PoseAccumulator& pose, Animatable& target, s32 offset) const override;
    void accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight, u8*& state) const override;
    void accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                           u8*& state) const override;

    // The value at time t: rotation normalised between keys, or (for the
    // pose) every component blended linearly and none normalised.
    TransformValue valueAt(float time, bool forPose) const { return value(findIndex(time), time, forPose); }

protected:
    // Picks which accumulator call receives the value. None makes addToPose and both accumulate
    // calls refuse the channel.
    enum class PoseUse { None, TranslationRotation, TranslationRotationScale };

    TransformTrackChannel(const TypeInfo& type, bool sampleHasScale)
        : AnimationChannel_float(type), m_sampleHasScale(sampleHasScale)
    {
    }

    // The result goes straight to value(), where the keyed channels take a negative index as
    // before the first key and the last index or beyond as holding the last key.
    virtual s32 findIndex(float time) const = 0;
    // from is the index that the state buffer kept from the previous call.
    virtual s32 scanIndex(s32 from, float time) const = 0;
    // Must accept whatever index findIndex or scanIndex returns, including those at the ends and
    // on an empty track.
    virtual TransformValue value(s32 i, float time, bool forPose) const = 0;
    // Whether the matrix is scaled (by the value's or sample's scale).
    virtual bool appliesScale() const = 0;
    virtual PoseUse poseUse() const = 0;
    // The scale a sample without one is applied with.
    virtual Point3_float sampleScale() const { return {1.0f, 1.0f, 1.0f}; }

    void applyValue(const TransformValue& v, Animatable& target, s32 offset) const;
    void accumulateValue(const TransformValue& v, Fp::PoseAccumulator& pose, s32 index, float weight) const;
    s32 scan(float time, u8*& state) const;

private:
    // Separate from appliesScale(): a packed channel with a constant scale applies it, yet its
    // samples stay at 28 bytes and sampleScale() puts the scale back.
    bool m_sampleHasScale;
};

// TR (hasScale false) and TRS (true) with float keys.
class FloatTransformChannel : public TransformTrackChannel {
public:
    s32 keyCount() const { return m_keys.count; }
    const TransformKey* keys() const { return m_keys.keys; }
    bool hasScale() const { return m_hasScale; }

protected:
    // hasScale decides both the record size in the stream and the sample size, so it has to match
    // the data the type stores.
    FloatTransformChannel(const TypeInfo& type, InputStream& in, bool hasScale);
    s32 findIndex(float time) const override;
    s32 scanIndex(s32 from, float time) const override;
    TransformValue value(s32 i, float time, bool forPose) const override;
    bool appliesScale() const override { return m_hasScale; }

private:
    bool m_hasScale;
    KeyArray<TransformKey> m_keys;
};

class AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float : public FloatTransformChannel {
public:
    AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float(const TypeInfo& type, InputStream& in)
        : FloatTransformChannel(type, in, false)
    {
    }

protected:
    PoseUse poseUse() const override { return PoseUse::TranslationRotation; }
};

class AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_Lerp_Scale3_float
    : public FloatTransformChannel {
public:
    AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_Lerp_Scale3_float(const TypeInfo& type,
                                                                                          InputStream& in)
        : FloatTransformChannel(type, in, true)
    {
    }

protected:
    // This track can be applied, sampled and blended, but addToPose and the accumulate calls
    // refuse it.
    PoseUse poseUse() const override { return PoseUse::None; }
};

// Packed TR (hasScaleKeys false) and packed TRS (true).
class PackedTransformChannel : public TransformTrackChannel {
public:
    // A bit of the optional flags word; when it is set, three floats of scale follow that word in
    // the stream.
    static constexpr u32 kHasConstantScale = 1;

    s32 keyCount() const { return m_keys.count; }
    const PackedTransformKey* keys() const { return m_keys.keys; }
    float ticksPerSecond() const { return m_ticksPerSecond; }
    float secondsPerTick() const { return m_secondsPerTick; }
    u32 extraFlags() const { return m_extraFlags; }
    const Point3_float& translationOffset() const { return m_translationOffset; }
    const Point3_float& translationStep() const { return m_translationStep; }
    const Point3_float& scaleOffset() const { return m_scaleOffset; }
    const Point3_float& scaleStep() const { return m_scaleStep; }
    const Point3_float& constantScale() const { return m_scale; }

protected:
    PackedTransformChannel(const TypeInfo& type, InputStream& in, bool hasScaleKeys);
    s32 findIndex(float time) const override;
    s32 scanIndex(s32 from, float time) const override;
    TransformValue value(s32 i, float time, bool forPose) const override;
    // Scale counts when it is keyed or when the file gave a constant one; otherwise the matrix is
    // built with no scaling step.
    bool appliesScale() const override { return m_hasScaleKeys || (m_extraFlags & kHasConstantScale) != 0; }
    PoseUse poseUse() const override
    {
        // Decided for each channel from its data, so two packed channels of the same class can
        // feed the pose through different calls.
        return appliesScale() ? PoseUse::TranslationRotationScale : PoseUse::TranslationRotation;
    }
    // Samples of a channel without scale keys carry no scale, so the constant one, or ones, is
    // added again when they are applied.
    Point3_float sampleScale() const override { return m_scale; }

private:
    bool m_hasScaleKeys;
    // The constructor replaces both rates. They must stay reciprocal: the key search multiplies
    // time by this one, while value() multiplies ticks by the other to get the blend factor.
    float m_ticksPerSecond = 30.0f;
    float m_secondsPerTick = 1.0f / 30.0f;
    // A stored component c stands for c * step + offset, with a separate step and offset for each
    // axis.
    Point3_float m_translationOffset;
    Point3_float m_translationStep;
    Point3_float m_scaleOffset;
    Point3_float m_scaleStep;
    Point3_float m_scale{1.0f, 1.0f, 1.0f};
    // Stays zero when the count word announced no flags, and for channels with scale keys.
    u32 m_extraFlags = 0;
    KeyArray<PackedTransformKey> m_keys;
};

// Takes poseUse from the packed base, so a constant scale in the file reaches the pose as well.
class AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_A : public PackedTransformChannel {
public:
    AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_A(const TypeInfo& type, InputStream& in)
        : PackedTransformChannel(type, in, false)
    {
    }
};

// Can be accumulated into a pose, unlike the float track with the same three parts.
class AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_Lerp_Scale3_float_A
    : public PackedTransformChannel {
public:
    AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_Lerp_Scale3_float_A(const TypeInfo& type,
                                                                                            InputStream& in)
        : PackedTransformChannel(type, in, true)
    {
    }
};

// One optional translation, rotation and scale; parts whose flag is clear
// hold zero translation, identity rotation and unit scale.
class AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float : public TransformTrackChannel {
public:
    // Each bit says that its part is stored in the file, and later which setter or accumulator
    // call is used.
    static constexpr u32 kTranslation = 1;
    static constexpr u32 kRotation = 2;
    static constexpr u32 kScale = 4;

    AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float(const TypeInfo& type,
                                                                                 InputStream& in);
    // Nothing depends on a key index, so the state calls below neither read nor move the state
    // pointer.
    s32 stateSize() const override { return 0; }
    void applyAt(float time, Animatable& target, s32 offset) const override;
    void applyAtState(float time, Animatable& target, s32 offset, u8*& state) const override;
    void applyForward(float time, Animatable& target, s32 offset, u8*& state) const override;
    // A sample writes through the same setter as applyAt, which the
    // binding's property check probed.
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    void accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight, u8*& state) const override;
    void accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                           u8*& state) const override;
    u32 flags() const { return m_flags; }
    const TransformValue& constant() const { return m_value; }

protected:
    // The index means nothing here, as value() ignores it; these overrides let the inherited
    // sampleAt work unchanged.
    s32 findIndex(float) const override { return 0; }
    s32 scanIndex(s32, float) const override { return 0; }
    TransformValue value(s32, float, bool) const override { return m_value; }
    bool appliesScale() const override { return true; }
    // Reached through the inherited addToPose, which only checks that it is not None. The
    // accumulate overrides go by m_flags instead.
    PoseUse poseUse() const override { return PoseUse::TranslationRotationScale; }

private:
    // The flags pick the setter: nothing without a rotation, the rotation
    // alone without a translation, else the whole matrix.
    void applyFlagged(const TransformValue& v, Animatable& target, s32 offset) const;

    u32 m_flags = 0;
    TransformValue m_value;
};

} // namespace Qd
