/*
 * Evaluates keys shaped by tension, continuity and bias. A time is first turned into a segment and
 * a progress from 0 to 1, which the ease values of the two surrounding keys then bend. Tangents
 * are derived from neighbouring keys during each evaluation, and a cubic Hermite blend joins the
 * two values. The float and point channels share these helpers through a small accessor that
 * returns one component of a key. Outside the key range the nearest end value is held.
 */
#include "engine/anim/tcb_channels.h"

#include "engine/anim/pose_accumulator.h"

#include <cmath>

#include "engine/anim/key_read.h"
#include "engine/io/input_stream.h"
#include "engine/scene/type_info.h"

namespace Qd {

namespace {

// The segment of t and its eased progress h (for every value component).
template <class Key> s32 tcbSegment(const Key* k, s32 n, float t, float& h)
{
    const s32 i = qdFindKey(k, n, t);
    // Outside the segments h is left untouched, so callers must deal with these indices before
    // using it.
    if (i < 0 || i >= n - 1)
        return i;
    h = (t - k[i].time) / (k[i + 1].time - k[i].time);
    // The segment leaves key i and arrives at key i + 1, hence easeOut of the first and easeIn of
    // the second.
    float a = k[i].easeOut;
    float b = k[i + 1].easeIn;
    const float s = a + b;
    if (s != 0.0f) {
        // The two ease zones may not overlap, so they are shrunk in proportion to fill the segment
        // exactly: 0.8 and 0.8 become 0.5 and 0.5.
        if (s > 1.0f) {
            a = a / s;
            b = b / s;
        }
        // Speed of the middle stretch, chosen so that the three pieces join and end at 1. With a =
        // 0.5 and b = 0, q is 2/3: h = 0.25 becomes about 0.083, h = 0.5 becomes 1/3 and h = 1
        // stays 1. A zero a never enters the first branch, so it is not divided by.
        const float q = 1.0f / (2.0f - a - b);
        if (h < a)
            h = h * h * q / a;
        else if (h < 1.0f - b)
            h = q * (2.0f * h - a);
        else
            h = 1.0f - (1.0f - h) * (1.0f - h) * q / b;
    }
    return i;
}

// Tangent with which the curve leaves key j. It reads keys j - 1 and j + 1, so j must be an inner
// key.
template <class Key, class Value> float outTangent(const Key* k, s32 j, Value v)
{
    const float T = k[j].tension, C = k[j].continuity, B = k[j].bias;
    // Weights the tangent by the share of time the following segment takes, to allow for uneven
    // spacing. For times 0, 10, 40 and continuity 0 this is 0.75 here and 0.25 in inTangent. At
    // continuity 1 or -1 it is 0.5 whatever the spacing.
    const float A = (1.0f - std::fabs(C)) * ((k[j + 1].time - k[j].time) / (k[j + 1].time - k[j - 1].time) - 0.5f) + 0.5f;
    return A * ((v(j + 1) - v(j)) * (1.0f - B) * (1.0f - C) + (v(j) - v(j - 1)) * (1.0f + B) * (1.0f + C)) * (1.0f - T);
}

// Tangent with which the curve arrives at key j, under the same condition on j. The continuity
// signs are swapped against outTangent, so a non-zero continuity makes the two sides differ and
// puts a corner at the key.
template <class Key, class Value> float inTangent(const Key* k, s32 j, Value v)
{
    const float T = k[j].tension, C = k[j].continuity, B = k[j].bias;
    const float A = (1.0f - std::fabs(C)) * ((k[j].time - k[j - 1].time) / (k[j + 1].time - k[j - 1].time) - 0.5f) + 0.5f;
    return A * ((v(j) - v(j - 1)) * (1.0f + B) * (1.0f - C) + (v(j + 1) - v(j)) * (1.0f - B) * (1.0f + C)) * (1.0f - T);
}

// One component's value on segment i at the eased h.
template <class Key, class Value> float tcbValue(const Key* k, s32 n, s32 i, float h, Value v)
{
    float R;
    float S;
    // With two keys neither has neighbours on both sides, so both tangents are the plain
    // difference. At zero tension the result is then linear in h.
    if (n == 2) {
        R = (v(1) - v(0)) * (1.0f - k[0].tension);
        S = (v(1) - v(0)) * (1.0f - k[1].tension);
    } else if (i == 0) {
        S = inTangent(k, 1, v);
        // The first key has no predecessor, so its tangent is derived from the difference and the
        // other end's tangent. For values 0 and 10 with S = 10 and no tension, R = 15 - 5 = 10.
        // The last segment mirrors this.
        R = (1.5f * (v(1) - v(0)) - 0.5f * S) * (1.0f - k[0].tension);
    } else if (i == n - 2) {
        R = outTangent(k, i, v);
        S = (1.5f * (v(i + 1) - v(i)) - 0.5f * R) * (1.0f - k[i + 1].tension);
    } else {
        R = outTangent(k, i, v);
        S = inTangent(k, i + 1, v);
    }
    const float h2 = h * h;
    const float h3 = h2 * h;
    // Hermite weights: h = 0 gives exactly v(i), h = 1 gives v(i + 1), and R and S vanish at both
    // ends.
    return v(i) * (2.0f * h3 - 3.0f * h2 + 1.0f) + R * (h3 - 2.0f * h2 + h) + v(i + 1) * (3.0f * h2 - 2.0f * h3) +
           S * (h3 - h2);
}

void readParameters(InputStream& in, float& tension, float& continuity, float& bias, float& easeIn, float& easeOut,
                    const char* what)
{
    // These five floats are stored in this order, with easeIn before easeOut, and take 20 bytes
    // after a key's value.
    tension = qdReadFloat(in, what);
    continuity = qdReadFloat(in, what);
    bias = qdReadFloat(in, what);
    easeIn = qdReadFloat(in, what);
    easeOut = qdReadFloat(in, what);
}

} // namespace

// ---- Float.

AnimationChannel_float_MaxTcb_float::AnimationChannel_float_MaxTcb_float(const TypeInfo& type, InputStream& in)
    : AnimationChannel_float_float(type)
{
    read(in);
}

void AnimationChannel_float_MaxTcb_float::read(InputStream& in)
{
    const char* what = typeInfo()->name;
    // 28 bytes per key: time, value and the five parameters.
    qdReadKeys(in, m_keys, 28, what, [&](TcbFloatKey& k) {
        k.time = qdReadKeyTime(in, what);
        k.value = qdReadFloat(in, what);
        readParameters(in, k.tension, k.continuity, k.bias, k.easeIn, k.easeOut, what);
    });
}

float AnimationChannel_float_MaxTcb_float::eval(float t) const
{
    const s32 n = m_keys.count;
    const TcbFloatKey* k = m_keys.keys;
    if (n == 0)
        return 0.0f;
    // A single key has no segment, and the tangent code needs at least two keys.
    if (n == 1)
        return k[0].value;
    float h = 0.0f;
    const s32 i = tcbSegment(k, n, t, h);
    if (i < 0)
        return k[0].value;
    if (i >= n - 1)
        return k[n - 1].value;
    return tcbValue(k, n, i, h, [k](s32 j) { return k[j].value; });
}

void AnimationChannel_float_MaxTcb_float::offsetValues(float delta)
{
    // Tangents are computed from value differences in eval, so nothing derived has to be refreshed
    // after an edit.
    for (s32 i = 0; i < m_keys.count; ++i)
        m_keys.keys[i].value += delta;
}

void AnimationChannel_float_MaxTcb_float::scaleValues(float factor)
{
    for (s32 i = 0; i < m_keys.count; ++i)
        m_keys.keys[i].value *= factor;
}

// This and the stubs below rule out sampling, blending and pose accumulation for this kind; its
// value is obtained through eval.
void AnimationChannel_float_MaxTcb_float::sampleAt(float, u8*&) const { unsupported("sampleAt"); }
void AnimationChannel_float_MaxTcb_float::blend(u8*&, float, u8*&, u8*&) const { unsupported("blend"); }
void AnimationChannel_float_MaxTcb_float::applySample(u8*&, Animatable&, s32) const { unsupported("applySample"); }
s32 AnimationChannel_float_MaxTcb_float::addToPose(Fp::PoseAccumulator&, Animatable&, s32) const
{
    unsupported("addToPose");
}
void AnimationChannel_float_MaxTcb_float::accumulateAt(float, Fp::PoseAccumulator&, s32, float, u8*&) const
{
    unsupported("accumulateAt");
}
void AnimationChannel_float_MaxTcb_float::accumulateForward(float, Fp::PoseAccumulator&, s32, float, u8*&) const
{
    unsupported("accumulateForward");
}
float AnimationChannel_float_MaxTcb_float::readSample(u8*&) const { unsupported("readSample"); }

// ---- Point3.

AnimationChannel_float_MaxTcb_Point3_float::AnimationChannel_float_MaxTcb_Point3_float(const TypeInfo& type,
                                                                                       InputStream& in)
    : AnimationChannel_float_Point3_float(type)
{
    read(in);
}

void AnimationChannel_float_MaxTcb_Point3_float::read(InputStream& in)
{
    const char* what = typeInfo()->name;
    // 36 bytes per key: the time, three components and the five parameters shared by all of them.
    qdReadKeys(in, m_keys, 36, what, [&](TcbPoint3Key& k) {
        k.time = qdReadKeyTime(in, what);
        for (float& c : k.value)
            c = qdReadFloat(in, what);
        readParameters(in, k.tension, k.continuity, k.bias, k.easeIn, k.easeOut, what);
    });
}

AnimationChannel* AnimationChannel_float_MaxTcb_Point3_float::clone() const { unsupported("clone"); }

void AnimationChannel_float_MaxTcb_Point3_float::eval(float t, Point3_float& out) const
{
    const s32 n = m_keys.count;
    const TcbPoint3Key* k = m_keys.keys;
    float r[3] = {0, 0, 0};
    if (n > 0) {
        float h = 0.0f;
        // The segment and eased progress are found once and used for all three components. A
        // single key gives index 0, which the end test below turns into that key's value.
        const s32 i = n == 1 ? 0 : tcbSegment(k, n, t, h);
        for (int c = 0; c < 3; ++c) {
            if (i < 0)
                r[c] = k[0].value[c];
            else if (i >= n - 1)
                r[c] = k[n - 1].value[c];
            else
                r[c] = tcbValue(k, n, i, h, [k, c](s32 j) { return k[j].value[c]; });
        }
    }
    out = {r[0], r[1], r[2]};
}

} // namespace Qd
