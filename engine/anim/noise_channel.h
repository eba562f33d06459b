// The noise channel: a keyless float channel whose value is one-dimensional
// gradient noise of time (one octave, or six summed as fractal noise),
// scaled and offset. A pure function of time: no state, no pose.
#pragma once
#include "engine/anim/animation_channel.h"

namespace Qd {

// The noise tables: a permutation of 0..255 and 256 gradients in [-1, 1).
extern const u8 kNoisePermutation[256];
extern const float kNoiseGradient[256];

// One octave at coordinate x: 0 at every integer x. The integer part is x
// truncated towards zero; a coordinate too large to carry a fraction (or
// not a number) gives 0.
float qdGradientNoise(float x);

class AnimationChannel_float_MaxNoise_float : public AnimationChannel_float_float {
public:
    static constexpr s32 kOctaves = 6;

    AnimationChannel_float_MaxNoise_float(const TypeInfo& type, InputStream& in);
    AnimationChannel_float_MaxNoise_float(const AnimationChannel_float_MaxNoise_float&) = default;
    AnimationChannel* clone() const override { return new AnimationChannel_float_MaxNoise_float(*this); }
    void read(InputStream& in);

    s32 sampleSize() const override { return 4; }
    s32 stateSize() const override { return 0; }
    float eval(float time) const override;
    // Not in poses, and no sample read back.
    float readSample(u8*& sample) const override;
    s32 addToPose(Fp::PoseAccumulator& pose, Animatable& target, s32 offset) const override;
    void accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight, u8*& state) const override;
    void accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                           u8*& state) const override;
    void offsetValues(float delta) override { m_center += delta; }
    void scaleValues(float factor) override
    {
        m_strength *= factor;
        m_center *= factor;
    }

    u32 seed() const { return m_seed; }
    float frequency() const { return m_frequency; }
    float strength() const { return m_strength; }
    float center() const { return m_center; }
    float roughness() const { return m_roughness; }
    const float* reserved() const { return m_reserved; }
    bool fractal() const { return m_fractal; }
    const float* weights() const { return m_weights; }

private:
    u32 m_seed = 0;
    float m_frequency = 0.0f;
    float m_strength = 0.0f;
    float m_center = 0.0f;
    float m_roughness = 0.0f;
    float m_reserved[4] = {};
    bool m_fractal = false;
    float m_weights[kOctaves] = {1, 1, 1, 1, 1, 1};
};

} // namespace Qd
