// Linear, step and constant channels: (time, value) keys interpolated
// linearly or held until the next key, and one constant value.
#pragma once
#include "engine/anim/animation_channel.h"

namespace Qd {

struct FloatKey {
    float time = 0.0f;
    float value = 0.0f;
};

struct Point3Key {
    float time = 0.0f;
    Point3_float value;
};

// Holds its value until the next key's time. Consecutive keys may carry the same value.
struct BoolKey {
    float time = 0.0f;
    bool value = false;
};

// Shared by the two float key families: the key array, its record and the
// value edits.
class FloatKeyChannel : public AnimationChannel_float_float {
public:
    s32 keyCount() const { return m_keys.count; }
    const FloatKey* keys() const { return m_keys.keys; }
    // Re-reads the record in place (the array is kept when the count is).
    void read(InputStream& in);
    // This and scaleValues rewrite the stored keys, so the change is permanent and affects every
    // later eval. Times are untouched, and a channel without keys is left as it is.
    void offsetValues(float delta) override;
    void scaleValues(float factor) override;
    // One float per sample.
    s32 sampleSize() const override { return 4; }
    // No playback state: the key is found again from the time on each eval.
    s32 stateSize() const override { return 0; }

protected:
    // The base is constructed first because read takes the channel's name from its type info. read
    // is not virtual, so calling it before the derived part exists still runs the intended
    // function.
    FloatKeyChannel(const TypeInfo& type, InputStream& in) : AnimationChannel_float_float(type) { read(in); }
    // Protected, so copies are made through clone of a concrete class and a channel cannot be
    // sliced down to this shared base.
    FloatKeyChannel(const FloatKeyChannel&) = default;

    KeyArray<FloatKey> m_keys;
};

class AnimationChannel_float_Linear_float : public FloatKeyChannel {
public:
    AnimationChannel_float_Linear_float(const TypeInfo& type, InputStream& in) : FloatKeyChannel(type, in) {}
    AnimationChannel_float_Linear_float(const AnimationChannel_float_Linear_float&) = default;
    // Returns a new object of the same concrete type as a raw pointer that this channel does not
    // keep; the caller takes it over.
    AnimationChannel* clone() const override { return new AnimationChannel_float_Linear_float(*this); }
    float eval(float time) const override;
};

// Stores the same keys as the linear kind and differs in eval, which steps from value to value
// instead of mixing neighbours.
class AnimationChannel_float_List_float : public FloatKeyChannel {
public:
    AnimationChannel_float_List_float(const TypeInfo& type, InputStream& in) : FloatKeyChannel(type, in) {}
    AnimationChannel_float_List_float(const AnimationChannel_float_List_float&) = default;
    AnimationChannel* clone() const override { return new AnimationChannel_float_List_float(*this); }
    float eval(float time) const override;
    // Unsupported for this kind, although sampleSize still reports 4 bytes.
    float readSample(u8*& sample) const override;
};

class AnimationChannel_float_Constant_float : public AnimationChannel_float_float {
public:
    AnimationChannel_float_Constant_float(const TypeInfo& type, InputStream& in);
    AnimationChannel_float_Constant_float(const AnimationChannel_float_Constant_float&) = default;
    AnimationChannel* clone() const override { return new AnimationChannel_float_Constant_float(*this); }
    s32 sampleSize() const override { return 4; }
    s32 stateSize() const override { return 0; }
    // The same value at every time, so the argument is ignored.
    float eval(float) const override { return m_value; }
    // Offsets and scales act on the current value, so their order matters: from 2, adding 3 and
    // then doubling gives 10, while doubling first gives 7.
    void offsetValues(float delta) override { m_value += delta; }
    void scaleValues(float factor) override { m_value *= factor; }
    float value() const { return m_value; }

private:
    float m_value = 0.0f;
};

// Applied only (no sample, no pose, no clone).
class AnimationChannel_float_Linear_Point3_float : public AnimationChannel_float_Point3_float {
public:
    AnimationChannel_float_Linear_Point3_float(const TypeInfo& type, InputStream& in);
    // Takes no space in a sample buffer.
    s32 sampleSize() const override { return 0; }
    s32 stateSize() const override { return 0; }
    AnimationChannel* clone() const override;
    void eval(float time, Point3_float& out) const override;
    void read(InputStream& in);
    s32 keyCount() const { return m_keys.count; }
    const Point3Key* keys() const { return m_keys.keys; }

private:
    KeyArray<Point3Key> m_keys;
};

// A step channel with two outward forms: a 32-bit 0 or 1 in a sample buffer, where a blend picks
// one side, and a float in a pose, where weights can produce values in between.
class AnimationChannel_float_List_bool : public AnimationChannel_float_bool {
public:
    AnimationChannel_float_List_bool(const TypeInfo& type, InputStream& in);
    // The flag is written as a full 32-bit integer, not as one byte. sampleAt, blend and
    // applySample all depend on this size.
    s32 sampleSize() const override { return 4; }
    s32 stateSize() const override { return 0; }
    AnimationChannel* clone() const override;
    bool eval(float time) const override;
    // Replaces the key array, so pointers obtained earlier from keys() must not be used
    // afterwards. A channel that had keys keeps at least one.
    void crop(float start, float end) override;
    void sampleAt(float time, u8*& sample) const override;
    // The second sample, whatever the factor.
    void blend(u8*& out, float factor, u8*& a, u8*& b) const override;
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    s32 addToPose(Fp::PoseAccumulator& pose, Animatable& target, s32 offset) const override;
    void accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight, u8*& state) const override;
    // The state argument exists for the shared interface; with a stateSize of 0 nothing is stored
    // in it.
    void accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                           u8*& state) const override;
    // Replaces the current keys, so the constructor and a later reload share one path.
    void read(InputStream& in);
    s32 keyCount() const { return m_keys.count; }
    const BoolKey* keys() const { return m_keys.keys; }

private:
    KeyArray<BoolKey> m_keys;
};

} // namespace Qd
