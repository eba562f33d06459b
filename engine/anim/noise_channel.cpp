/*
 * Evaluates a smooth pseudo-random curve from a few parameters instead of keys. The constructor
 * hands the stream to read, which fills the members and derives one weight per octave from the
 * roughness. From then on eval turns a time into a lattice coordinate, takes one octave from
 * qdGradientNoise or sums several, then scales and offsets the result. Evaluation changes nothing
 * in the channel, so times may come in any order.
 */
#include "engine/anim/noise_channel.h"

#include <string>

#include "engine/core/math.h"
#include "engine/io/input_stream.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/type_info.h"

namespace Qd {

namespace {

// From here on every float is an integer.
constexpr float kNoFraction = 8388608.0f;

} // namespace

float qdGradientNoise(float x)
{
    // The negated less-than also catches NaN, which fails the comparison. It must come before the
    // cast, since converting a float outside the s32 range is undefined.
    if (!(qdAbs(x) < kNoFraction))
        return 0.0f;
    const s32 i = static_cast<s32>(x);
    const float f = x - static_cast<float>(i);
    const float g0 = kNoiseGradient[kNoisePermutation[static_cast<u32>(i) & 255u]];
    const float g1 = kNoiseGradient[kNoisePermutation[static_cast<u32>(i + 1) & 255u]];
    // Smoothstep weight between the two gradient ramps: f = 0.5 gives s = 0.5 and a result of 0.25
    // * (g0 - g1).
    const float s = (3.0f - 2.0f * f) * (f * f);
    return g0 * f + (g1 * (f - 1.0f) - g0 * f) * s;
}

AnimationChannel_float_MaxNoise_float::AnimationChannel_float_MaxNoise_float(const TypeInfo& type, InputStream& in)
    : AnimationChannel_float_float(type)
{
    read(in);
}

void AnimationChannel_float_MaxNoise_float::read(InputStream& in)
{
    const char* what = typeInfo() != nullptr ? typeInfo()->name : "noise channel";
    u32 seed;
    if (!in.tryReadUInt32(seed))
        throw SceneLoadError(std::string("short read of ") + what);
    const float frequency = qdReadFloat(in, what);
    const float strength = qdReadFloat(in, what);
    const float center = qdReadFloat(in, what);
    const float roughness = qdReadFloat(in, what);
    float reserved[4];
    for (float& r : reserved)
        r = qdReadFloat(in, what);
    u32 fractal;
    if (!in.tryReadUInt8(fractal))
        throw SceneLoadError(std::string("short read of ") + what);

    // Members change only from here on, so a throw above leaves the channel as it was.
    m_seed = seed;
    m_frequency = frequency;
    m_strength = strength;
    m_center = center;
    m_roughness = roughness;
    for (s32 k = 0; k < 4; ++k)
        m_reserved[k] = reserved[k];
    m_fractal = fractal != 0;
    float octave = 1.0f;
    for (s32 k = 0; k < kOctaves; ++k) {
        // The weight is 2^(k * (roughness - 1)): roughness 1 gives six ones, roughness 0 gives 1,
        // 1/2, 1/4 down to 1/32.
        m_weights[k] = qdPow(octave, roughness - 1.0f);
        octave *= 2.0f;
    }
}

float AnimationChannel_float_MaxNoise_float::eval(float t) const
{
    // Only the low eight bits of the seed count, so seeds 3 and 259 give the same curve.
    float x = t * 24.0f * m_frequency + static_cast<float>(kNoisePermutation[m_seed & 255u]);
    float n;
    if (m_fractal) {
        n = 0.0f;
        for (s32 k = 0; k < kOctaves; ++k) {
            n += qdGradientNoise(x) * m_weights[k];
            x *= 2.0f;
        }
    } else {
        n = qdGradientNoise(x);
    }
    return n * m_strength + m_center;
}

float AnimationChannel_float_MaxNoise_float::readSample(u8*&) const { unsupported("readSample"); }

s32 AnimationChannel_float_MaxNoise_float::addToPose(Fp::PoseAccumulator&, Animatable&, s32) const
{
    unsupported("addToPose");
}

void AnimationChannel_float_MaxNoise_float::accumulateAt(float, Fp::PoseAccumulator&, s32, float, u8*&) const
{
    unsupported("accumulateAt");
}

void AnimationChannel_float_MaxNoise_float::accumulateForward(float, Fp::PoseAccumulator&, s32, float, u8*&) const
{
    unsupported("accumulateForward");
}

} // namespace Qd
