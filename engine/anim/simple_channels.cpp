/*
 * Evaluates keyed channels by finding the key that governs a time, then either mixing it with the
 * next key or holding it. Times before the first key or after the last take that end key's value,
 * and a channel without keys gives zero, the origin or false. Each lookup starts afresh from the
 * time, so evaluations may come in any order. The bool channel goes further: it can be cropped,
 * sampled as a 32-bit integer, and accumulated into a pose as a weighted float.
 */
#include "engine/anim/simple_channels.h"

#include "engine/anim/pose_accumulator.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/anim/key_read.h"
#include "engine/io/input_stream.h"
#include "engine/scene/animatable.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/type_info.h"

namespace Qd {

namespace {

// Name used in load errors. The fallback covers a channel whose type info is null.
const char* nameOf(const AnimationChannel& c) { return c.typeInfo() != nullptr ? c.typeInfo()->name : "channel"; }

} // namespace

// ---- Float keys.

void FloatKeyChannel::read(InputStream& in)
{
    const char* what = nameOf(*this);
    // The 8 is the size of one key in the file: a 4-byte time and a 4-byte value. It must match
    // what the lambda consumes, and the fields must be read in file order.
    qdReadKeys(in, m_keys, 8, what, [&](FloatKey& k) {
        k.time = qdReadKeyTime(in, what);
        k.value = qdReadFloat(in, what);
    });
}

void FloatKeyChannel::offsetValues(float delta)
{
    for (s32 i = 0; i < m_keys.count; ++i)
        m_keys.keys[i].value += delta;
}

void FloatKeyChannel::scaleValues(float factor)
{
    for (s32 i = 0; i < m_keys.count; ++i)
        m_keys.keys[i].value *= factor;
}

float AnimationChannel_float_Linear_float::eval(float t) const
{
    const s32 n = m_keys.count;
    if (n == 0)
        return 0.0f;
    const FloatKey* k = m_keys.keys;
    const s32 i = qdFindKey(k, n, t);
    // A negative index means t lies before the first key, so the first value is held backwards.
    if (i < 0)
        return k[0].value;
    // Must come before the interpolation, which reads k[i + 1]. It also handles a channel with a
    // single key.
    if (i == n - 1)
        return k[n - 1].value;
    // Fraction of the way from key i to key i + 1. With keys (0, 2) and (4, 10), t = 1 gives a =
    // 0.25 and the result 0.75 * 2 + 0.25 * 10 = 4.
    const float a = (t - k[i].time) / (k[i + 1].time - k[i].time);
    return (1.0f - a) * k[i].value + a * k[i + 1].value;
}

float AnimationChannel_float_List_float::eval(float t) const
{
    const s32 n = m_keys.count;
    if (n == 0)
        return 0.0f;
    const s32 i = qdFindKey(m_keys.keys, n, t);
    // Holds key i until the next one. A time before the first key gives -1, which is mapped to key
    // 0 so the array is not indexed below its start.
    return m_keys.keys[i < 0 ? 0 : i].value;
}

float AnimationChannel_float_List_float::readSample(u8*&) const { unsupported("readSample"); }

// ---- Constant.

AnimationChannel_float_Constant_float::AnimationChannel_float_Constant_float(const TypeInfo& type, InputStream& in)
    : AnimationChannel_float_float(type)
{
    m_value = qdReadFloat(in, type.name);
}

// ---- Linear Point3.

AnimationChannel_float_Linear_Point3_float::AnimationChannel_float_Linear_Point3_float(const TypeInfo& type,
                                                                                       InputStream& in)
    : AnimationChannel_float_Point3_float(type)
{
    read(in);
}

void AnimationChannel_float_Linear_Point3_float::read(InputStream& in)
{
    const char* what = nameOf(*this);
    // 16 bytes per key in the file: the time, then x, y and z as floats.
    qdReadKeys(in, m_keys, 16, what, [&](Point3Key& k) {
        k.time = qdReadKeyTime(in, what);
        k.value.x = qdReadFloat(in, what);
        k.value.y = qdReadFloat(in, what);
        k.value.z = qdReadFloat(in, what);
    });
}

AnimationChannel* AnimationChannel_float_Linear_Point3_float::clone() const { unsupported("clone"); }

void AnimationChannel_float_Linear_Point3_float::eval(float t, Point3_float& out) const
{
    const s32 n = m_keys.count;
    if (n == 0) {
        out = Point3_float();
        return;
    }
    const Point3Key* k = m_keys.keys;
    const s32 i = qdFindKey(k, n, t);
    if (i < 0) {
        out = k[0].value;
        return;
    }
    if (i == n - 1) {
        out = k[n - 1].value;
        return;
    }
    // One fraction serves all three axes, so the point moves along the straight line between the
    // two keys.
    const float a = (t - k[i].time) / (k[i + 1].time - k[i].time);
    const float b = 1.0f - a;
    out.x = b * k[i].value.x + a * k[i + 1].value.x;
    out.y = b * k[i].value.y + a * k[i + 1].value.y;
    out.z = b * k[i].value.z + a * k[i + 1].value.z;
}

// ---- Step bool.

AnimationChannel_float_List_bool::AnimationChannel_float_List_bool(const TypeInfo& type, InputStream& in)
    : AnimationChannel_float_bool(type)
{
    read(in);
}

void AnimationChannel_float_List_bool::read(InputStream& in)
{
    const char* what = nameOf(*this);
    // 5 bytes per key in the file, a 4-byte time and a 1-byte flag. This is not the size of
    // BoolKey in memory, so keys are read field by field and not as a block.
    qdReadKeys(in, m_keys, 5, what, [&](BoolKey& k) {
        k.time = qdReadKeyTime(in, what);
        u8 flag;
        if (!in.readByte(flag))
            throw SceneLoadError(std::string("short read of ") + what);
        // Any non-zero byte counts as true.
        k.value = flag != 0;
    });
}

AnimationChannel* AnimationChannel_float_List_bool::clone() const { unsupported("clone"); }

bool AnimationChannel_float_List_bool::eval(float t) const
{
    const s32 n = m_keys.count;
    if (n == 0)
        return false;
    const s32 i = qdFindKey(m_keys.keys, n, t);
    return m_keys.keys[i < 0 ? 0 : i].value;
}

// Keeps the keys from start to end and preserves the value that was in force at start. Times are
// not shifted, so the result still begins at start and not at 0. For keys (0, true), (2, false),
// (5, true), crop(1, 4) leaves (1, true), (2, false).
void AnimationChannel_float_List_bool::crop(float start, float end)
{
    if (m_keys.count == 0)
        return;
    constexpr float kEpsilon = 0.0001f;
    const BoolKey* k = m_keys.keys;
    bool current = k[0].value;
    // At most one inserted key besides the kept ones.
    KeyArray<BoolKey> kept;
    kept.resize(m_keys.count + 1);
    s32 n = 0;
    for (s32 i = 0; i < m_keys.count; ++i) {
        if (start <= k[i].time && k[i].time <= end + kEpsilon) {
            // A key is added at start only when the first kept key lies clearly later and has
            // another value. Without it, eval would hold that later value back to start. If the
            // values agree, holding backwards already gives the right answer.
            if (n == 0 && i != 0 && k[i].time > start + kEpsilon && k[i].value != current)
                kept.keys[n++] = BoolKey{start, current};
            kept.keys[n++] = k[i];
        }
        // Tracks the last value set before start, which is what a step channel still shows at
        // start.
        if (k[i].time < start)
            current = k[i].value;
    }
    // No key fell in the range, so the value in force is kept as a single key. In the example
    // above, crop(3, 4) gives just (3, false).
    if (n == 0)
        kept.keys[n++] = BoolKey{start, current};
    m_keys.resize(0);
    m_keys.assign(kept.keys, n);
}

void AnimationChannel_float_List_bool::sampleAt(float time, u8*& sample) const
{
    qdPutInt32(sample, eval(time) ? 1 : 0);
}

void AnimationChannel_float_List_bool::blend(u8*& out, float, u8*& a, u8*& b) const
{
    // The first sample is not used, but its cursor must still move past its 4 bytes, or the next
    // channel would read the wrong data from a.
    a += 4;
    qdPutInt32(out, qdTakeInt32(b));
}

void AnimationChannel_float_List_bool::applySample(u8*& sample, Animatable& target, s32 offset) const
{
    target.setBool(offset, qdTakeInt32(sample) != 0 ? 1 : 0);
}

s32 AnimationChannel_float_List_bool::addToPose(Fp::PoseAccumulator& pose, Animatable& target, s32 offset) const
{
    return pose.addFloatTarget(&target, offset);
}

void AnimationChannel_float_List_bool::accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                                                    u8*&) const
{
    Fp::PoseFloatEntry& e = pose.floatEntry(index);
    // A bool is accumulated as 1 or 0 times its weight. True at weight 0.25 and false at 0.75 give
    // a sum of 0.25 and a total weight of 1. The index must refer to a float entry, the kind
    // addToPose registers.
    e.sum += (eval(time) ? 1.0f : 0.0f) * weight;
    e.weight += weight;
}

void AnimationChannel_float_List_bool::accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index,
                                                         float weight, u8*& state) const
{
    // Moving forward gains nothing here, since eval looks the key up from the time alone.
    accumulateAt(time, pose, index, weight, state);
}

} // namespace Qd
