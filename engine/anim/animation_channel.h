// Animation channels: shared, serialised objects that map a time in seconds
// to one value and write it into an Animatable target, sample it into a
// caller-owned buffer, blend two samples or add it into a pose accumulator.
//
// Cursors are byte pointers into caller-owned buffers; an operation reads or
// writes at the pointer and advances it by what it consumed (sampleSize bytes
// of a sample buffer, stateSize bytes of a state buffer). Evaluation never
// changes the channel and allocates nothing.
//
// Channels never wrap time: looping is the playback's. Outside their key
// range keyed channels clamp to the first or last key; a keyed channel
// without keys yields the zero value of its kind.
#pragma once
#include <cstring>

#include "engine/core/shared_object.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"

namespace Qd {

class Animatable;
class InputStream;
struct TypeInfo;

namespace Fp {

class PoseAccumulator;

} // namespace Fp

// Cursor helpers: one 32-bit word or float at the cursor, then advance.
inline float qdTakeFloat(u8*& cursor)
{
    float v;
    std::memcpy(&v, cursor, 4);
    cursor += 4;
    return v;
}
inline void qdPutFloat(u8*& cursor, float v)
{
    std::memcpy(cursor, &v, 4);
    cursor += 4;
}
inline s32 qdTakeInt32(u8*& cursor)
{
    s32 v;
    std::memcpy(&v, cursor, 4);
    cursor += 4;
    return v;
}
inline void qdPutInt32(u8*& cursor, s32 v)
{
    std::memcpy(cursor, &v, 4);
    cursor += 4;
}

class AnimationChannel : public SharedObject {
public:
    explicit AnimationChannel(const TypeInfo& type) : m_typeInfo(&type) {}
    AnimationChannel(const AnimationChannel& other) : SharedObject(), m_typeInfo(other.m_typeInfo) {}
    AnimationChannel& operator=(const AnimationChannel&) = delete;

    const TypeInfo* typeInfo() const { return m_typeInfo; }

    virtual s32 sampleSize() const = 0;
    virtual s32 stateSize() const = 0;
    // A new channel of the same class sharing nothing with this one.
    virtual AnimationChannel* clone() const = 0;

protected:
    // The stop for an operation the channel's kind does not support: the
    // binding must not have chosen it.
    [[noreturn]] void unsupported(const char* operation) const;

private:
    const TypeInfo* m_typeInfo;
};

// A time-parameterised channel of any value kind.
class AnimationChannel_float : public AnimationChannel {
public:
    using AnimationChannel::AnimationChannel;

    // Restricts the keys to a time range; only step bool channels keep one.
    virtual void crop(float start, float end);
    virtual void sampleAt(float time, u8*& sample) const;
    virtual void blend(u8*& out, float factor, u8*& a, u8*& b) const;
    virtual void applySample(u8*& sample, Animatable& target, s32 offset) const;
    virtual void applyAt(float time, Animatable& target, s32 offset) const = 0;
    // As applyAt, storing what lets a later forward step start from here.
    virtual void applyAtState(float time, Animatable& target, s32 offset, u8*& state) const;
    // As applyAt for a time not earlier than the last stateful call's.
    virtual void applyForward(float time, Animatable& target, s32 offset, u8*& state) const;
    virtual s32 addToPose(Fp::PoseAccumulator& pose, Animatable& target, s32 offset) const;
    virtual void accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight, u8*& state) const;
    virtual void accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                                   u8*& state) const;
    // How many consecutive properties from the track's own the channel
    // writes (compound channels address offset + k for their parts).
    virtual s32 propertySpan() const { return 1; }

    // A typed record of any channel: null for type id 0; every failure is a
    // SceneLoadError. The caller holds the one reference.
    static AnimationChannel_float* readTyped(InputStream& in);
};

// Float-valued channels. The sampled, applied and accumulated forms are
// built on eval; a family without them overrides them to stop.
class AnimationChannel_float_float : public AnimationChannel_float {
public:
    using AnimationChannel_float::AnimationChannel_float;

    virtual float eval(float time) const = 0;
    virtual float evalAtState(float time, u8*& state) const;
    virtual float evalForward(float time, u8*& state) const;
    virtual float readSample(u8*& sample) const;
    virtual void offsetValues(float delta) = 0;
    virtual void scaleValues(float factor) = 0;

    void sampleAt(float time, u8*& sample) const override;
    void blend(u8*& out, float factor, u8*& a, u8*& b) const override;
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    void applyAt(float time, Animatable& target, s32 offset) const override;
    s32 addToPose(Fp::PoseAccumulator& pose, Animatable& target, s32 offset) const override;
    void accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight, u8*& state) const override;
    void accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                           u8*& state) const override;

    // A typed record whose type lies in the float family.
    static AnimationChannel_float_float* readTyped(InputStream& in);
    // The float family's record of an id; an id it does not hold is a load error.
    static const TypeInfo& findType(u32 id);
};

class AnimationChannel_float_Point3_float : public AnimationChannel_float {
public:
    using AnimationChannel_float::AnimationChannel_float;
    virtual void eval(float time, Point3_float& out) const = 0;
    void applyAt(float time, Animatable& target, s32 offset) const override;
};

class AnimationChannel_float_bool : public AnimationChannel_float {
public:
    using AnimationChannel_float::AnimationChannel_float;
    virtual bool eval(float time) const = 0;
    void applyAt(float time, Animatable& target, s32 offset) const override;
};

// Owned fixed-size key records: exactly count of them, none for 0.
template <class Key> struct KeyArray {
    Key* keys = nullptr;
    s32 count = 0;

    KeyArray() = default;
    KeyArray(const KeyArray& o) { assign(o.keys, o.count); }
    KeyArray& operator=(const KeyArray&) = delete;
    ~KeyArray() { delete[] keys; }

    // Replaces the array unless the count stays the same.
    void resize(s32 n)
    {
        if (n == count)
            return;
        delete[] keys;
        keys = n > 0 ? new Key[static_cast<size_t>(n)] : nullptr;
        count = n;
    }
    void assign(const Key* from, s32 n)
    {
        resize(n);
        for (s32 i = 0; i < n; ++i)
            keys[i] = from[i];
    }
};

// The key search on the keys' times: -1 before the first key (and for no
// keys), n - 1 at or after the last, else i with key[i].time <= t <
// key[i+1].time. Keys are assumed in time order; out-of-order keys give a
// wrong key, never one outside the array.
template <class Key> s32 qdFindKey(const Key* keys, s32 n, float t)
{
    if (n <= 0 || t < keys[0].time)
        return -1;
    if (t >= keys[n - 1].time)
        return n - 1;
    s32 lo = 0;
    s32 hi = n - 1;
    while (hi != lo + 1) {
        const s32 mid = (lo + hi) / 2;
        if (t < keys[mid].time)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// Reading key arrays: a key count bounded by the bytes left (each key takes
// keyBytes in the file) and a key time that must be finite.
u32 qdReadKeyCount(InputStream& in, s32 keyBytes, const char* what);
float qdReadFloat(InputStream& in, const char* what);
float qdReadKeyTime(InputStream& in, const char* what);

// Attaches the creators of every channel and spline class this library
// builds to the scene type table; before engine start.
void qdRegisterAnimationCreators();

} // namespace Qd
