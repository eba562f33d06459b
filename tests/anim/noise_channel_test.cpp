// The noise channel: its tables by checksum, one octave from the tables by
// hand, the seed offset, fractal weights and the value edits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "anim_test_support.h"
#include "engine/anim/noise_channel.h"
#include "engine/anim/pose_accumulator.h"
#include "engine/scene/type_info.h"

using namespace Qd;
using namespace AnimTest;

namespace {

// This is 32-bit FNV-1a: each byte is mixed in before the multiplication, which wraps modulo 2^32.
// Order matters, so swapped table entries change the result as well as altered ones.
u32 fnv1a(const u8* p, size_t n)
{
    u32 h = 0x811C9DC5u;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x01000193u;
    }
    return h;
}

// After the id come the seed, four parameters, four fixed floats that the channel returns through
// reserved(), and one flag byte: 4 + 16 + 16 + 1 = 37 bytes.
Bytes noiseRecord(u32 seed, float frequency, float strength, float center, float roughness, bool fractal)
{
    return Bytes()
        .u32(0x3008)
        .u32(seed)
        .f32(frequency)
        .f32(strength)
        .f32(center)
        .f32(roughness)
        .f32(0.5f)
        .f32(-1.0f)
        .f32(2.0f)
        .f32(8.0f)
        .u8(fractal ? 1 : 0);
}

// The cast is unchecked, so the channel must have been read from a 0x3008 record.
const AnimationChannel_float_MaxNoise_float& asNoise(const Held<AnimationChannel_float>& c)
{
    return static_cast<const AnimationChannel_float_MaxNoise_float&>(*c);
}

} // namespace

TEST(NoiseTables, Checksums)
{
    EXPECT_EQ(fnv1a(kNoisePermutation, 256), 0x1034D07Du);
    u8 g[1024];
    // The 256 floats are hashed as raw bytes, so the checksum depends on their exact bits and on
    // the byte order.
    std::memcpy(g, kNoiseGradient, sizeof g);
    EXPECT_EQ(fnv1a(g, sizeof g), 0xCC43D62Cu);
    // 256 entries that reach all 256 values must hold each exactly once, so the table is a true
    // permutation.
    bool seen[256] = {};
    for (u8 p : kNoisePermutation)
        seen[p] = true;
    for (bool s : seen)
        EXPECT_TRUE(s);
    EXPECT_EQ(kNoiseGradient[0], -0.851563f);
    EXPECT_EQ(kNoiseGradient[107], -1.0f);
}

TEST(NoiseChannel, OneOctaveFromTheTables)
{
    // g0 = G[P[0]] = -0.851563, g1 = G[P[1]] = G[158] = -0.972656.
    struct Case {
        float x, want;
    };
    // At 0.5 the value is the mean of g0 x 0.5 = -0.425782 and g1 x -0.5 = 0.486328. At 0.25 the
    // weight f x f x (3 - 2f) = 0.15625 leads from -0.212891 towards 0.729492, giving -0.065643.
    // Whole numbers give 0.
    const Case cases[] = {
        {0.0f, 0.0f},
        {3.0f, 0.0f},
        {0.5f, 0.030273259f},
        {0.25f, -0.065643445f},
        // Truncation towards zero: i = 0, f = -0.5, the value -1.5 g1.
        {-0.5f, 1.458984f},
        // i = -1: P[255] and P[0].
        {-1.25f, 0.39840707f},
        // i = 158: G[P[158]] = G[193], G[P[159]] = G[212].
        {158.75f, 0.20471206f},
        // No fraction left, or not a number: 0.
        {1e9f, 0.0f},
        {-3e38f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(qdGradientNoise(c.x), c.want, 1e-6f) << c.x;
}

TEST(NoiseChannel, SeedFrequencyAndCenter)
{
    // 24 x 0.5 = 12 noise units a second: t = 0.0625 is x = 0.75 + P[seed].
    auto s0 = readChannel(noiseRecord(0, 0.5f, 3.0f, 10.0f, 0.0f, false));
    auto s256 = readChannel(noiseRecord(256, 0.5f, 3.0f, 10.0f, 0.0f, false));
    auto s1 = readChannel(noiseRecord(1, 0.5f, 3.0f, 10.0f, 0.0f, false));
    // At time 0 only the seed's offset is left, a whole number where the noise is 0, so the centre
    // comes out exactly.
    EXPECT_EQ(asNoise(s0).eval(0.0f), 10.0f);
    // Seeds 0 and 256 must agree at every time tried, because only the seed modulo 256 selects the
    // table entry.
    for (float t : {0.0625f, 0.3f, 7.7f, -2.1f})
        EXPECT_EQ(asNoise(s0).eval(t), asNoise(s256).eval(t));
    // 0.0625 x 12 is exactly 0.75 in floating point, so x is 158.75 without rounding and the
    // comparison can be exact.
    EXPECT_EQ(asNoise(s1).eval(0.0625f), qdGradientNoise(158.75f) * 3.0f + 10.0f);
    EXPECT_NEAR(asNoise(s1).eval(0.0625f), 0.20471206f * 3.0f + 10.0f, 1e-5f);

    // With a frequency of 0 time has no effect and x stays on a whole number, so even the fractal
    // sum adds nothing to the centre.
    auto still = readChannel(noiseRecord(77, 0.0f, 3.0f, -4.0f, 0.0f, true));
    for (float t : {0.0f, 0.4f, 100.0f})
        EXPECT_EQ(asNoise(still).eval(t), -4.0f);

    EXPECT_EQ(s0->sampleSize(), 4);
    EXPECT_EQ(s0->stateSize(), 0);
}

TEST(NoiseChannel, FractalWeights)
{
    auto smooth = readChannel(noiseRecord(0, 1.0f, 1.0f, 0.0f, 0.0f, true));
    const float* w = asNoise(smooth).weights();
    const float halves[6] = {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f};
    // Roughness 0 halves the weight from one octave to the next, while roughness 1 keeps all six
    // at full weight.
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(w[k], halves[k]);
    auto flat = readChannel(noiseRecord(0, 1.0f, 1.0f, 0.0f, 1.0f, true));
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(asNoise(flat).weights()[k], 1.0f);

    // x = 0.25: octaves at 0.25 and 0.5 count, the rest fall on integers.
    const float t = 0.25f / 24.0f;
    // The octaves lie at 0.25, 0.5, 1, 2, 4 and 8. With halving weights the sum is -0.065643 +
    // 0.015137 = -0.050507.
    EXPECT_NEAR(asNoise(smooth).eval(t), -0.065643445f + 0.030273259f * 0.5f, 1e-6f);
    EXPECT_NEAR(asNoise(flat).eval(t), -0.065643445f + 0.030273259f, 1e-6f);
    EXPECT_EQ(asNoise(smooth).eval(0.0f), 0.0f);
}

TEST(NoiseChannel, EditsCloneAndBlend)
{
    auto c = readChannel(noiseRecord(1, 0.5f, 3.0f, 10.0f, 0.5f, true));
    auto& n = static_cast<AnimationChannel_float_MaxNoise_float&>(*c);
    const float before = n.eval(0.0625f);
    Held<AnimationChannel_float> copy(static_cast<AnimationChannel_float*>(n.clone()));
    const auto& k = asNoise(copy);
    EXPECT_EQ(k.seed(), 1u);
    EXPECT_EQ(k.reserved()[3], 8.0f);
    EXPECT_TRUE(k.fractal());
    EXPECT_EQ(k.eval(0.0625f), before);

    // Strength and centre are both doubled, 3 to 6 and 10 to 20, so the whole value doubles. An
    // offset moves the centre alone.
    n.scaleValues(2.0f);
    EXPECT_EQ(n.strength(), 6.0f);
    EXPECT_EQ(n.center(), 20.0f);
    EXPECT_NEAR(n.eval(0.0625f), 2.0f * before, 1e-5f);
    n.offsetValues(-20.0f);
    EXPECT_EQ(n.center(), 0.0f);
    // The copy is independent.
    EXPECT_EQ(k.eval(0.0625f), before);

    float a = 1.0f, b = 5.0f, out = 0.0f;
    u8* o = reinterpret_cast<u8*>(&out);
    u8* pa = reinterpret_cast<u8*>(&a);
    u8* pb = reinterpret_cast<u8*>(&b);
    // The blend works on the two samples: 1 + 0.25 x (5 - 1) = 2.
    n.blend(o, 0.25f, pa, pb);
    EXPECT_EQ(out, 2.0f);
    RecordingAnimatable target;
    n.applyAt(0.0f, target, 9);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].setter, "setFloat");
    EXPECT_EQ(target.calls[0].handle, 9);

    // No pose, no sample read back.
    Fp::PoseAccumulator pose;
    // The cursor points at a real float, so the death expected from readSample is a refusal and
    // not a bad read.
    u8* cursor = reinterpret_cast<u8*>(&a);
    EXPECT_DEATH(n.addToPose(pose, target, 0), "addToPose");
    EXPECT_DEATH(n.readSample(cursor), "readSample");
}

TEST(NoiseChannel, RecordIs37BytesAndTruncationIsRefused)
{
    const Bytes record = noiseRecord(0, 1, 1, 0, 0, true);
    EXPECT_EQ(record.size(), 4 + 37);
    ensureTypes();
    for (s32 cut = 1; cut < record.size(); ++cut) {
        // The stream gets the full buffer but a shorter length, so the reader has to respect the
        // length it was given.
        MemoryInputStream in(record.data.data(), cut);
        EXPECT_THROW(AnimationChannel_float::readTyped(in), SceneLoadError);
    }
    // The float-family reader takes it (an Euler angle may be noise).
    MemoryInputStream in(record.data.data(), record.size());
    Held<AnimationChannel_float_float> f(AnimationChannel_float_float::readTyped(in));
    EXPECT_TRUE(f);
}
