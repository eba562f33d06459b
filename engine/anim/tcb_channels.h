// Tension/continuity/bias channels: Hermite segments whose tangents each key
// shapes with its tension, continuity and bias, and whose time progress is
// reshaped by an ease-out at the leaving key and an ease-in at the arriving
// one. Applied only: no samples, no pose.
#pragma once
#include "engine/anim/animation_channel.h"

namespace Qd {

// All five shaping values start at zero, which in the usual Kochanek-Bartels form means the plain
// Catmull-Rom tangent.
struct TcbFloatKey {
    float time = 0;
    float value = 0;
    float tension = 0, continuity = 0, bias = 0, easeIn = 0, easeOut = 0;
};

// One set of shaping values serves x, y and z together, so the three components of a key cannot be
// shaped separately.
struct TcbPoint3Key {
    float time = 0;
    float value[3] = {0, 0, 0};
    float tension = 0, continuity = 0, bias = 0, easeIn = 0, easeOut = 0;
};

class AnimationChannel_float_MaxTcb_float : public AnimationChannel_float_float {
public:
    AnimationChannel_float_MaxTcb_float(const TypeInfo& type, InputStream& in);
    AnimationChannel_float_MaxTcb_float(const AnimationChannel_float_MaxTcb_float&) = default;
    void read(InputStream& in);

    // Zero for both sizes means the channel takes no room in a sample or state buffer, so a caller
    // laying out either one must not reserve bytes for it.
    s32 sampleSize() const override { return 0; }
    s32 stateSize() const override { return 0; }
    // Copies through the defaulted copy constructor, so a member added later has to copy correctly
    // by itself. The caller receives a raw pointer from new.
    AnimationChannel* clone() const override { return new AnimationChannel_float_MaxTcb_float(*this); }
    float eval(float time) const override;
    void offsetValues(float delta) override;
    void scaleValues(float factor) override;

    void sampleAt(float time, u8*& sample) const override;
    void blend(u8*& out, float factor, u8*& a, u8*& b) const override;
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    s32 addToPose(Fp::PoseAccumulator& pose, Animatable& target, s32 offset) const override;
    void accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight, u8*& state) const override;
    void accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                           u8*& state) const override;
    float readSample(u8*& sample) const override;

    s32 keyCount() const { return m_keys.count; }

private:
    KeyArray<TcbFloatKey> m_keys;
};

// Overrides fewer methods than the scalar channel: sampling, blending and pose calls fall through
// to whatever the base class does with them.
class AnimationChannel_float_MaxTcb_Point3_float : public AnimationChannel_float_Point3_float {
public:
    AnimationChannel_float_MaxTcb_Point3_float(const TypeInfo& type, InputStream& in);
    void read(InputStream& in);

    s32 sampleSize() const override { return 0; }
    s32 stateSize() const override { return 0; }
    AnimationChannel* clone() const override;
    void eval(float time, Point3_float& out) const override;

    s32 keyCount() const { return m_keys.count; }

private:
    KeyArray<TcbPoint3Key> m_keys;
};

} // namespace Qd
