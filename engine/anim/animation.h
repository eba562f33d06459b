// Animation files (".qda") and their playback. An Animation holds a length,
// a rate (channel time units per second), a loop mode, named clips and
// tracks, each track a target reference, a property and one channel. A
// binding resolves the tracks to live targets; a playback applies a binding
// at a time, a sample captures its values for blending.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/interned_string.h"
#include "engine/core/types.h"

namespace Qd {

class Animatable;
class AnimationChannel_float;
class InputStream;

namespace Fp {

class PoseAccumulator;

struct AnimationClip {
    static constexpr s32 kNameCapacity = 24;
    s32 nameLength = 0;
    char name[kNameCapacity] = {};
    float start = 0.0f;
    float end = 0.0f;
};

struct AnimationTrack {
    // Up to kTargetIndexLimit an index into the model's object table, above
    // it the serialised type id of the target, found by name.
    static constexpr u32 kTargetIndexLimit = 0xFFFFF;
    u32 target = 0;
    InternedString targetName;
    u32 property = 0;
    AnimationChannel_float* channel = nullptr; // one reference, or null
};

// A model binds the tracks to its objects (Model::bindAnimation).
class Animation {
public:
    static constexpr u8 kMagic[4] = {'Q', 'D', 0x1A, 0xCD};
    static constexpr u32 kVersion = 64;
    // From this revision on the body carries the rate.
    static constexpr u32 kRateRevision = 7;

    Animation() = default;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    ~Animation() { unload(); }

    // The engine magic and version 64; anything else is a SceneLoadError.
    static void readHeader(InputStream& in);
    // The body into the animation. Every failure (short read, unknown
    // channel type, a clip name past 24 bytes, a count past the bytes left,
    // a non-finite length or rate) is a SceneLoadError; the animation then
    // holds what was read so far and stays safe to unload.
    static void read(InputStream& in, Animation& animation);
    // Header and body.
    static void load(InputStream& in, Animation& animation);
    void unload();

    u32 revision = 0;
    float length = 0.0f;
    float rate = 1.0f;
    s32 loopMode = 0;
    std::vector<AnimationClip> clips;
    std::vector<AnimationTrack> tracks;
};

struct BoundTrack {
    Animatable* target = nullptr;
    s32 property = 0;
    AnimationChannel_float* channel = nullptr; // one reference
};

class AnimationPlayback;
class AnimationSample;

class AnimationBinding {
public:
    AnimationBinding() = default;
    AnimationBinding(const AnimationBinding&) = delete;
    AnimationBinding& operator=(const AnimationBinding&) = delete;
    ~AnimationBinding() { clear(); }

    // Copies length, rate and loop mode and drops every track.
    void reset(const Animation& animation);
    void clear();
    // Appends a track; the channel (not null) gets one more reference.
    void addTrack(Animatable& target, s32 property, AnimationChannel_float& channel);
    // As addTrack when every setter the channel calls at the property is one
    // the target has (Animatable::hasProperty); else prints a refusal that
    // names `what` (the track's target as the caller knows it) and the setter,
    // binds nothing and returns false.
    bool bindTrack(Animatable& target, s32 property, AnimationChannel_float& channel, const std::string& what);

    // Every track's stateful apply at time x rate; the cursor walks the state.
    void applyAt(float time, u8* state) const;
    void applyForward(float time, u8* state) const;
    void evaluateAt(float time) const;
    s32 sampleSize() const;
    s32 stateSize() const;

    void initPlayback(AnimationPlayback& playback) const;
    void initSample(AnimationSample& sample) const;

    float length = 0.0f;
    float rate = 1.0f;
    s32 loopMode = 0;
    std::vector<BoundTrack> tracks;
};

class AnimationPlayback {
public:
    // Applies every track at the wrapped time t.
    void setTime(float t);
    // As setTime, through the forward operations when the new wrapped time
    // is later than the last one.
    void advanceTo(float t);
    // As setTime and advanceTo, adding weighted values into the pose entries
    // (one a track, from PoseAccumulator::addBinding) instead of applying.
    void accumulateAt(PoseAccumulator& pose, const std::vector<s32>& entries, float t, float weight);
    void accumulateTo(PoseAccumulator& pose, const std::vector<s32>& entries, float t, float weight);

    const AnimationBinding* binding() const { return m_binding; }
    float time() const { return m_time; }
    float wrappedTime() const { return m_wrapped; }
    u8* state() { return m_state.get(); }
    s32 stateSize() const { return m_stateSize; }

private:
    friend class AnimationBinding;
    // The wrapped time of t under the binding's loop mode (setTime's rule
    // when forSet, else advanceTo's).
    float wrap(float t, bool forSet) const;

    const AnimationBinding* m_binding = nullptr;
    float m_time = 0.0f;
    float m_wrapped = 0.0f;
    std::unique_ptr<u8[]> m_state;
    s32 m_stateSize = 0;
};

class AnimationSample {
public:
    void sampleAt(float time);
    // out := a x (1 - factor) + b x factor, track by track over out's binding;
    // a and b are samples of bindings of the same channels.
    static void blend(const AnimationSample& a, const AnimationSample& b, AnimationSample& out, float factor);
    void apply() const;

    const AnimationBinding* binding() const { return m_binding; }
    u8* values() { return m_values.get(); }
    s32 valueSize() const { return m_size; }

private:
    friend class AnimationBinding;
    const AnimationBinding* m_binding = nullptr;
    std::unique_ptr<u8[]> m_values;
    s32 m_size = 0;
};

} // namespace Fp
} // namespace Qd
