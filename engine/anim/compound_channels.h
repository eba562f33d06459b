// Compound channels, which animate a property through other channels (three
// consecutive floats, three Euler angles, two channels in turn), and the
// stepped 3x4 matrix channel. Sub-channels are shared by reference count;
// their samples and states lie one after the other in sub-channel order.
// None of these kinds is cloned or takes part in pose blending.
#pragma once
#include "engine/anim/animation_channel.h"
#include "engine/core/matrix.h"

namespace Qd {

// The Euler axis orders, as stored: XYX, XYZ, XZX, XZY, YXY, YXZ, YZX, YZY,
// ZXY, ZXZ, ZYX, ZYZ.
inline constexpr u32 kEulerOrderCount = 12;

// M = R_A(a0) x R_B(a1) x R_C(a2) for the axes of `order`, the whole matrix
// written. An order past the table gives the identity.
void qdMakeEulerRotation(Matrix_float& out, u32 order, float a0, float a1, float a2);

// An Euler rotation held as one record: three angles (radians) and an order.
struct EulerAngles_float {
    float a[3] = {0.0f, 0.0f, 0.0f};
    u32 order = 0;

    Matrix_float& toMatrix(Matrix_float& out) const
    {
        qdMakeEulerRotation(out, order, a[0], a[1], a[2]);
        return out;
    }
};

// A counted reference to a sub-channel, released when dropped.
template <class C> class ChannelRef {
public:
    ChannelRef() = default;
    ChannelRef(const ChannelRef&) = delete;
    ChannelRef& operator=(const ChannelRef&) = delete;
    ~ChannelRef() { qdReleaseShared(m_channel); }

    // Takes over the caller's one reference, then drops the old channel.
    void reset(C* channel)
    {
        C* old = m_channel;
        m_channel = channel;
        qdReleaseShared(old);
    }
    C* get() const { return m_channel; }
    explicit operator bool() const { return m_channel != nullptr; }
    C* operator->() const { return m_channel; }

private:
    C* m_channel = nullptr;
};

// Not clonable, never in a pose.
class CompoundChannelBase : public AnimationChannel_float {
public:
    using AnimationChannel_float::AnimationChannel_float;
    AnimationChannel* clone() const override { unsupported("clone"); }
};

class AnimationChannel_float_Channel3 : public CompoundChannelBase {
public:
    AnimationChannel_float_Channel3(const TypeInfo& type, InputStream& in);
    void read(InputStream& in);
    const AnimationChannel_float* subChannel(s32 k) const { return m_sub[k].get(); }

    s32 sampleSize() const override;
    s32 stateSize() const override;
    void sampleAt(float time, u8*& sample) const override;
    void blend(u8*& out, float factor, u8*& a, u8*& b) const override;
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    void applyAt(float time, Animatable& target, s32 offset) const override;
    void applyAtState(float time, Animatable& target, s32 offset, u8*& state) const override;
    void applyForward(float time, Animatable& target, s32 offset, u8*& state) const override;
    s32 propertySpan() const override;

private:
    ChannelRef<AnimationChannel_float> m_sub[3];
};

class AnimationChannel_float_IndependentEulerAngles3_float : public CompoundChannelBase {
public:
    // Refuses a record whose angle channel is absent or whose order is past
    // the twelve builders.
    AnimationChannel_float_IndependentEulerAngles3_float(const TypeInfo& type, InputStream& in);
    void read(InputStream& in);
    u32 order() const { return m_order; }
    const AnimationChannel_float_float* angleChannel(s32 k) const { return m_angles[k].get(); }

    s32 sampleSize() const override;
    s32 stateSize() const override;
    void sampleAt(float time, u8*& sample) const override;
    void blend(u8*& out, float factor, u8*& a, u8*& b) const override;
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    void applyAt(float time, Animatable& target, s32 offset) const override;
    void applyAtState(float time, Animatable& target, s32 offset, u8*& state) const override;
    void applyForward(float time, Animatable& target, s32 offset, u8*& state) const override;

private:
    void applyAngles(const float a[3], Animatable& target, s32 offset) const;

    ChannelRef<AnimationChannel_float_float> m_angles[3];
    u32 m_order = 0;
};

class AnimationChannel_float_Transform : public CompoundChannelBase {
public:
    AnimationChannel_float_Transform(const TypeInfo& type, InputStream& in);
    void read(InputStream& in);
    const AnimationChannel_float* first() const { return m_first.get(); }
    const AnimationChannel_float* second() const { return m_second.get(); }

    s32 sampleSize() const override;
    s32 stateSize() const override;
    void sampleAt(float time, u8*& sample) const override;
    void blend(u8*& out, float factor, u8*& a, u8*& b) const override;
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    // Both sub-channels, then a unit scale of the property.
    void applyAt(float time, Animatable& target, s32 offset) const override;
    void applyAtState(float time, Animatable& target, s32 offset, u8*& state) const override;
    void applyForward(float time, Animatable& target, s32 offset, u8*& state) const override;
    s32 propertySpan() const override;

private:
    ChannelRef<AnimationChannel_float> m_first;
    ChannelRef<AnimationChannel_float> m_second;
};

// Rotation rows 0-2 (three columns each) and the translation.
struct Matrix3x4Key {
    float time = 0.0f;
    float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

// Each key's matrix holds until the next key; before the first key the
// first key's, and with no keys the identity.
class AnimationChannel_float_Matrix3x4 : public CompoundChannelBase {
public:
    AnimationChannel_float_Matrix3x4(const TypeInfo& type, InputStream& in);
    void read(InputStream& in);
    s32 keyCount() const { return m_keys.count; }
    const Matrix3x4Key* keys() const { return m_keys.keys; }
    // The 12 values in force at `time`.
    const float* valueAt(float time) const;

    s32 sampleSize() const override { return 48; }
    s32 stateSize() const override { return 4; }
    void sampleAt(float time, u8*& sample) const override;
    // Rotations through quaternions (slerp), translations linearly.
    void blend(u8*& out, float factor, u8*& a, u8*& b) const override;
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    void applyAt(float time, Animatable& target, s32 offset) const override;
    void applyAtState(float time, Animatable& target, s32 offset, u8*& state) const override;
    void applyForward(float time, Animatable& target, s32 offset, u8*& state) const override;

private:
    const float* valueOf(s32 index) const;
    KeyArray<Matrix3x4Key> m_keys;
};

} // namespace Qd
