/*
 * Evaluates channels assembled from other channels, and one that steps between stored matrices.
 * Reading builds the sub-channels recursively from the stream, under a per-thread depth count.
 * Afterwards calls are handed down in a fixed order, with the sample and state cursors passed by
 * reference so that each sub-channel consumes its own bytes and leaves the cursor at the next
 * one's. Sizes, sampling, blending and applying must therefore agree on that order and on which
 * sub-channels are absent. applyAtState has to fill a state buffer before applyForward reads it.
 */
#include "engine/anim/compound_channels.h"

#include <string>

#include "engine/anim/key_read.h"
#include "engine/anim/packed_keys.h"
#include "engine/core/quaternion.h"
#include "engine/io/input_stream.h"
#include "engine/scene/animatable.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/type_info.h"

namespace Qd {

namespace {

// Compound records hold typed channel records, which may be compound again:
// the reader recurses per level, so the nesting is bounded.
constexpr s32 kMaxChannelNesting = 32;
// Counted per thread, so loads running on different threads do not use up each other's depth.
thread_local s32 t_channelNesting = 0;

// Holds one nesting level for the length of a read. The destructor also runs when a nested read
// throws, so the count returns to its former value after a failed load.
class NestingGuard {
public:
    NestingGuard()
    {
        // Tested before the increment: a constructor that throws gets no destructor call, so
        // counting first would leave the level taken for good. With 32 guards alive, the next one
        // throws.
        if (t_channelNesting >= kMaxChannelNesting)
            throw SceneLoadError("animation channels nest deeper than " + std::to_string(kMaxChannelNesting));
        ++t_channelNesting;
    }
    ~NestingGuard() { --t_channelNesting; }
    // A copy would decrement the count a second time without having raised it.
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

using Builder = void (Matrix_float::*)(float, float, float);
// The position in this table is the stored order number, so entries must keep the sequence given
// in the header: 1 is XYZ and 10 is ZYX. Raising the count without adding an entry would leave a
// null member pointer here.
constexpr Builder kEulerBuilders[kEulerOrderCount] = {
    &Matrix_float::makeEulerXYX, &Matrix_float::makeEulerXYZ, &Matrix_float::makeEulerXZX,
    &Matrix_float::makeEulerXZY, &Matrix_float::makeEulerYXY, &Matrix_float::makeEulerYXZ,
    &Matrix_float::makeEulerYZX, &Matrix_float::makeEulerYZY, &Matrix_float::makeEulerZXY,
    &Matrix_float::makeEulerZXZ, &Matrix_float::makeEulerZYX, &Matrix_float::makeEulerZYZ,
};

// Has static storage, so valueOf can return a pointer to it when there are no keys.
const float kIdentity3x4[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// An absent channel takes no bytes, which matches the loops that skip it when sampling, blending
// and applying.
s32 sizeOf(const AnimationChannel_float* c, bool sample)
{
    return c == nullptr ? 0 : sample ? c->sampleSize() : c->stateSize();
}

// The widened 4x4 form of 12 values.
Matrix_float widen(const float v[12])
{
    // Three values go into each row, so v[9] to v[11] land in row 3 as the translation; v[10]
    // becomes m[3][1]. The fourth column keeps what Matrix_float's constructor gives it.
    Matrix_float m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = v[r * 3 + c];
    return m;
}

void takeValues(u8*& cursor, float v[12])
{
    // Copied bytewise, since a byte cursor need not be aligned for floats; 48 is twelve 4-byte
    // values.
    std::memcpy(v, cursor, 48);
    cursor += 48;
}

void putValues(u8*& cursor, const float v[12])
{
    std::memcpy(cursor, v, 48);
    cursor += 48;
}

} // namespace

void qdMakeEulerRotation(Matrix_float& out, u32 order, float a0, float a1, float a2)
{
    // The order is unsigned, so this one comparison bounds the table index. EulerAngles_float
    // passes its order here without a check of its own.
    if (order >= kEulerOrderCount) {
        out = Matrix_float::identity();
        return;
    }
    (out.*kEulerBuilders[order])(a0, a1, a2);
}

// ---- Channel3.

AnimationChannel_float_Channel3::AnimationChannel_float_Channel3(const TypeInfo& type, InputStream& in)
    : CompoundChannelBase(type)
{
    read(in);
}

void AnimationChannel_float_Channel3::read(InputStream& in)
{
    // Has to stay alive for the whole loop, because readTyped may construct another compound
    // channel that comes back to a read like this one.
    NestingGuard guard;
    for (auto& sub : m_sub)
        sub.reset(AnimationChannel_float::readTyped(in));
}

s32 AnimationChannel_float_Channel3::sampleSize() const
{
    return sizeOf(m_sub[0].get(), true) + sizeOf(m_sub[1].get(), true) + sizeOf(m_sub[2].get(), true);
}

s32 AnimationChannel_float_Channel3::stateSize() const
{
    return sizeOf(m_sub[0].get(), false) + sizeOf(m_sub[1].get(), false) + sizeOf(m_sub[2].get(), false);
}

void AnimationChannel_float_Channel3::sampleAt(float t, u8*& sample) const
{
    for (const auto& sub : m_sub)
        if (sub)
            sub->sampleAt(t, sample);
}

void AnimationChannel_float_Channel3::blend(u8*& out, float f, u8*& a, u8*& b) const
{
    for (const auto& sub : m_sub)
        if (sub)
            sub->blend(out, f, a, b);
}

void AnimationChannel_float_Channel3::applySample(u8*& sample, Animatable& target, s32 offset) const
{
    // The property offset follows the slot number, while the sample cursor moves just for channels
    // that are present. If the middle one is absent, the samples of the first and third are
    // adjacent, yet the third still applies at offset + 2.
    for (s32 k = 0; k < 3; ++k)
        if (m_sub[k])
            m_sub[k]->applySample(sample, target, offset + k);
}

void AnimationChannel_float_Channel3::applyAt(float t, Animatable& target, s32 offset) const
{
    for (s32 k = 0; k < 3; ++k)
        if (m_sub[k])
            m_sub[k]->applyAt(t, target, offset + k);
}

void AnimationChannel_float_Channel3::applyAtState(float t, Animatable& target, s32 offset, u8*& state) const
{
    for (s32 k = 0; k < 3; ++k)
        if (m_sub[k])
            m_sub[k]->applyAtState(t, target, offset + k, state);
}

// Each sub-channel resumes from the state it wrote itself, so the slots must be visited in the
// same order as in applyAtState.
void AnimationChannel_float_Channel3::applyForward(float t, Animatable& target, s32 offset, u8*& state) const
{
    for (s32 k = 0; k < 3; ++k)
        if (m_sub[k])
            m_sub[k]->applyForward(t, target, offset + k, state);
}

s32 AnimationChannel_float_Channel3::propertySpan() const
{
    // Nesting is bounded by the reader, so the sum stays small.
    s32 span = 1;
    // Finds the furthest property reached, counted from offset. A sub-channel in slot 2 with a
    // span of 3 gives 5; with no sub-channels the span stays 1.
    for (s32 k = 0; k < 3; ++k)
        if (m_sub[k] && k + m_sub[k]->propertySpan() > span)
            span = k + m_sub[k]->propertySpan();
    return span;
}

// ---- Independent Euler angles.

AnimationChannel_float_IndependentEulerAngles3_float::AnimationChannel_float_IndependentEulerAngles3_float(
    const TypeInfo& type, InputStream& in)
    : CompoundChannelBase(type)
{
    read(in);
}

void AnimationChannel_float_IndependentEulerAngles3_float::read(InputStream& in)
{
    NestingGuard guard;
    // Read whole before anything is replaced: a refused record leaves the
    // channel as it was.
    ChannelRef<AnimationChannel_float_float> fresh[3];
    for (auto& angle : fresh) {
        angle.reset(AnimationChannel_float_float::readTyped(in));
        // Refused here because the methods below use all three angle channels without a null test.
        // The ones already read are released as fresh goes out of scope.
        if (!angle)
            throw SceneLoadError("an Euler angle channel is absent");
    }
    u32 order;
    if (!in.tryReadUInt32(order))
        throw SceneLoadError("short read of an Euler order");
    if (order >= kEulerOrderCount)
        throw SceneLoadError("Euler order " + std::to_string(order) + " (at most 11)");
    // fresh still owns one reference to each channel and drops it at the end of the function. The
    // added reference is the one m_angles takes over; without it both holders would release the
    // same one.
    for (s32 k = 0; k < 3; ++k) {
        AnimationChannel_float_float* c = fresh[k].get();
        c->addReference();
        m_angles[k].reset(c);
    }
    m_order = order;
}

s32 AnimationChannel_float_IndependentEulerAngles3_float::sampleSize() const
{
    return m_angles[0]->sampleSize() + m_angles[1]->sampleSize() + m_angles[2]->sampleSize();
}

s32 AnimationChannel_float_IndependentEulerAngles3_float::stateSize() const
{
    return m_angles[0]->stateSize() + m_angles[1]->stateSize() + m_angles[2]->stateSize();
}

void AnimationChannel_float_IndependentEulerAngles3_float::sampleAt(float t, u8*& sample) const
{
    for (const auto& angle : m_angles)
        angle->sampleAt(t, sample);
}

// The three angles are blended separately, not the finished rotation; the axis order comes into
// play when the blended sample is applied.
void AnimationChannel_float_IndependentEulerAngles3_float::blend(u8*& out, float f, u8*& a, u8*& b) const
{
    for (const auto& angle : m_angles)
        angle->blend(out, f, a, b);
}

void AnimationChannel_float_IndependentEulerAngles3_float::applyAngles(const float a[3], Animatable& target,
                                                                      s32 offset) const
{
    Matrix_float m;
    qdMakeEulerRotation(m, m_order, a[0], a[1], a[2]);
    target.setRotationMatrix(offset, &m.m[0][0]);
}

void AnimationChannel_float_IndependentEulerAngles3_float::applySample(u8*& sample, Animatable& target,
                                                                      s32 offset) const
{
    float a[3];
    // readSample advances the cursor, so the angles must be taken in the order in which sampleAt
    // wrote them.
    for (s32 k = 0; k < 3; ++k)
        a[k] = m_angles[k]->readSample(sample);
    applyAngles(a, target, offset);
}

void AnimationChannel_float_IndependentEulerAngles3_float::applyAt(float t, Animatable& target, s32 offset) const
{
    const float a[3] = {m_angles[0]->eval(t), m_angles[1]->eval(t), m_angles[2]->eval(t)};
    applyAngles(a, target, offset);
}

void AnimationChannel_float_IndependentEulerAngles3_float::applyAtState(float t, Animatable& target, s32 offset,
                                                                       u8*& state) const
{
    float a[3];
    for (s32 k = 0; k < 3; ++k)
        a[k] = m_angles[k]->evalAtState(t, state);
    applyAngles(a, target, offset);
}

void AnimationChannel_float_IndependentEulerAngles3_float::applyForward(float t, Animatable& target, s32 offset,
                                                                       u8*& state) const
{
    float a[3];
    for (s32 k = 0; k < 3; ++k)
        a[k] = m_angles[k]->evalForward(t, state);
    Matrix_float m;
    qdMakeEulerRotation(m, m_order, a[0], a[1], a[2]);
    // This path passes the rotation as a quaternion through setRotation, where the other apply
    // methods pass a matrix through applyAngles.
    target.setRotation(offset, Quaternion_float::fromMatrix(m));
}

// ---- Transform.

AnimationChannel_float_Transform::AnimationChannel_float_Transform(const TypeInfo& type, InputStream& in)
    : CompoundChannelBase(type)
{
    read(in);
}

void AnimationChannel_float_Transform::read(InputStream& in)
{
    NestingGuard guard;
    // The stream order fixes the roles: the first record read is also sampled, blended and applied
    // first.
    m_first.reset(AnimationChannel_float::readTyped(in));
    m_second.reset(AnimationChannel_float::readTyped(in));
}

s32 AnimationChannel_float_Transform::sampleSize() const
{
    return sizeOf(m_first.get(), true) + sizeOf(m_second.get(), true);
}

s32 AnimationChannel_float_Transform::stateSize() const
{
    return sizeOf(m_first.get(), false) + sizeOf(m_second.get(), false);
}

void AnimationChannel_float_Transform::sampleAt(float t, u8*& sample) const
{
    if (m_first)
        m_first->sampleAt(t, sample);
    if (m_second)
        m_second->sampleAt(t, sample);
}

void AnimationChannel_float_Transform::blend(u8*& out, float f, u8*& a, u8*& b) const
{
    if (m_first)
        m_first->blend(out, f, a, b);
    if (m_second)
        m_second->blend(out, f, a, b);
}

void AnimationChannel_float_Transform::applySample(u8*& sample, Animatable& target, s32 offset) const
{
    // Both channels receive the same offset, unlike the slots of Channel3, so the second acts on
    // the property after the first has.
    if (m_first)
        m_first->applySample(sample, target, offset);
    if (m_second)
        m_second->applySample(sample, target, offset);
}

s32 AnimationChannel_float_Transform::propertySpan() const
{
    // The larger span counts rather than the sum, as both channels start at the same offset; spans
    // of 1 and 3 give 3. An absent channel counts as 1.
    const s32 a = m_first ? m_first->propertySpan() : 1;
    const s32 b = m_second ? m_second->propertySpan() : 1;
    return a > b ? a : b;
}

void AnimationChannel_float_Transform::applyAt(float t, Animatable& target, s32 offset) const
{
    if (m_first)
        m_first->applyAt(t, target, offset);
    if (m_second)
        m_second->applyAt(t, target, offset);
    const float unit[3] = {1.0f, 1.0f, 1.0f};
    // Belongs to applyAt alone; applySample, applyAtState and applyForward finish after the second
    // sub-channel.
    target.scaleBy(offset, unit);
}

void AnimationChannel_float_Transform::applyAtState(float t, Animatable& target, s32 offset, u8*& state) const
{
    if (m_first)
        m_first->applyAtState(t, target, offset, state);
    if (m_second)
        m_second->applyAtState(t, target, offset, state);
}

void AnimationChannel_float_Transform::applyForward(float t, Animatable& target, s32 offset, u8*& state) const
{
    if (m_first)
        m_first->applyForward(t, target, offset, state);
    if (m_second)
        m_second->applyForward(t, target, offset, state);
}

// ---- Matrix3x4.

AnimationChannel_float_Matrix3x4::AnimationChannel_float_Matrix3x4(const TypeInfo& type, InputStream& in)
    : CompoundChannelBase(type)
{
    read(in);
}

void AnimationChannel_float_Matrix3x4::read(InputStream& in)
{
    const char* what = typeInfo() != nullptr ? typeInfo()->name : "matrix channel";
    // The record size of 52 is a 4-byte time followed by twelve 4-byte values.
    qdReadKeys(in, m_keys, 52, what, [&](Matrix3x4Key& k) {
        k.time = qdReadKeyTime(in, what);
        for (float& v : k.m)
            v = qdReadFloat(in, what);
    });
}

const float* AnimationChannel_float_Matrix3x4::valueOf(s32 index) const
{
    if (m_keys.count == 0)
        return kIdentity3x4;
    // A negative index, meaning a time before the first key, falls back to key 0. There is no
    // upper clamp, so callers must pass an index below the count. The pointer refers to the key
    // array itself and lasts no longer than those keys.
    return m_keys.keys[index < 0 ? 0 : index].m;
}

const float* AnimationChannel_float_Matrix3x4::valueAt(float t) const
{
    return valueOf(qdFindKey(m_keys.keys, m_keys.count, t));
}

void AnimationChannel_float_Matrix3x4::sampleAt(float t, u8*& sample) const { putValues(sample, valueAt(t)); }

void AnimationChannel_float_Matrix3x4::blend(u8*& out, float f, u8*& a, u8*& b) const
{
    float va[12];
    float vb[12];
    // Both inputs are copied out in full before anything is written to out.
    takeValues(a, va);
    takeValues(b, vb);
    const Matrix_float ma = widen(va);
    const Matrix_float mb = widen(vb);
    // The 3x3 part is rebuilt from a quaternion, so the result carries a rotation and any shear in
    // the keys is lost. Blending the nine values directly would not in general give a rotation.
    const Quaternion_float r = Quaternion_float::slerp(Quaternion_float::fromMatrix(ma), Quaternion_float::fromMatrix(mb), f);
    Matrix_float rm;
    r.toMatrix(rm);
    float v[12];
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            v[row * 3 + c] = rm.m[row][c];
    // The translation sits in the last three values and is mixed linearly: 0 and 8 at f = 0.25
    // give 2.
    for (int c = 0; c < 3; ++c)
        v[9 + c] = (1.0f - f) * va[9 + c] + f * vb[9 + c];
    putValues(out, v);
}

void AnimationChannel_float_Matrix3x4::applySample(u8*& sample, Animatable& target, s32 offset) const
{
    float v[12];
    takeValues(sample, v);
    target.setMatrix3x4(offset, v);
}

void AnimationChannel_float_Matrix3x4::applyAt(float t, Animatable& target, s32 offset) const
{
    target.setMatrix3x4(offset, valueAt(t));
}

void AnimationChannel_float_Matrix3x4::applyAtState(float t, Animatable& target, s32 offset, u8*& state) const
{
    const s32 i = qdFindKey(m_keys.keys, m_keys.count, t);
    // The raw index is stored, before valueOf clamps it, so that applyForward resumes from the
    // real search result.
    qdPutInt32(state, i);
    target.setMatrix3x4(offset, valueOf(i));
}

void AnimationChannel_float_Matrix3x4::applyForward(float t, Animatable& target, s32 offset, u8*& state) const
{
    // qdTakeInt32 moves state on to the next channel's bytes, so the new index is written through
    // this saved address and state advances just once.
    u8* slot = state;
    const Matrix3x4Key* k = m_keys.keys;
    const s32 i = qdScanForward(qdTakeInt32(state), m_keys.count, t, [k](s32 j) { return k[j].time; });
    qdPutInt32(slot, i);
    target.setMatrix3x4(offset, valueOf(i));
}

} // namespace Qd
