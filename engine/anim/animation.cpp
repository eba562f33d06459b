/*
 * Loads animations from a stream and plays them on live targets. Loading checks the header, then
 * fills clips and tracks, and reports bad input as SceneLoadError. A binding pairs channels with
 * targets, while playbacks and samples point at a binding and own a byte buffer that its channels
 * walk with a cursor in track order. A playback or sample must therefore be initialised by the
 * binding before use, and the binding must outlive it. Loaded and bound tracks each hold one
 * counted reference to their channel.
 */
#include "engine/anim/animation.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/anim/animation_channel.h"
#include "engine/anim/pose_accumulator.h"
#include "engine/io/input_stream.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/animatable.h"
#include "engine/scene/type_info.h"
#include "os/core/debug.h"

namespace Qd {
namespace Fp {

namespace {

u32 readU32(InputStream& in, const char* what)
{
    u32 v;
    if (!in.tryReadUInt32(v))
        throw SceneLoadError(std::string("animation: short read of ") + what);
    return v;
}

// Refuses NaN and infinity at load time, since the values read here later feed the wrapping and
// scaling of time, where one such number would spread to every result.
float readFinite(InputStream& in, const char* what)
{
    float v;
    if (!in.tryReadUInt32(v))
        throw SceneLoadError(std::string("animation: short read of ") + what);
    if (!std::isfinite(v))
        throw SceneLoadError(std::string("animation: ") + what + " is not finite");
    return v;
}

// Needed before a track is dropped: the channel is a raw pointer, so destroying the track alone
// would not give its reference back.
void releaseTrack(AnimationTrack& t)
{
    t.targetName.release();
    qdReleaseShared(t.channel);
}

} // namespace

void Animation::readHeader(InputStream& in)
{
    u8 magic[4];
    if (in.read(magic, 4) != 4)
        throw SceneLoadError("animation: short read of the header");
    if (std::memcmp(magic, kMagic, 4) != 0)
        throw SceneLoadError("animation: not an engine file (wrong magic)");
    const u32 version = readU32(in, "the version");
    if (version != kVersion)
        throw SceneLoadError("animation: version " + std::to_string(version) + " is not 64");
}

// May run on an animation that is already filled. Arrays are resized and not cleared first, so the
// loops below must overwrite or release whatever an earlier read left in a slot.
void Animation::read(InputStream& in, Animation& a)
{
    a.revision = readU32(in, "the revision");
    // The value is not used, but its four bytes must be consumed or every later field would be
    // read from the wrong place.
    readU32(in, "the reserved word");
    a.length = readFinite(in, "the length");
    // A revision 6 body has no rate field, so nothing is read and 1.0 is used; a revision 7 body
    // supplies four bytes here.
    a.rate = a.revision >= kRateRevision ? readFinite(in, "the rate") : 1.0f;
    a.loopMode = static_cast<s32>(readU32(in, "the loop mode"));

    // A clip takes at least its length byte and two floats.
    const u32 clipCount = qdReadBoundedCount(in, 9, "animation clips");
    a.clips.resize(clipCount);
    for (AnimationClip& c : a.clips) {
        u32 n;
        if (!in.tryReadUInt8(n))
            throw SceneLoadError("animation: short read of a clip name");
        // The length must be checked before the read, because the bytes go straight into the fixed
        // 24-byte array.
        if (n > static_cast<u32>(AnimationClip::kNameCapacity))
            throw SceneLoadError("animation: clip name of " + std::to_string(n) + " bytes (at most 24)");
        // Clears the tail that a longer name from an earlier read could leave. A name of exactly
        // 24 bytes fills the array with no closing zero, so users must go by nameLength.
        std::memset(c.name, 0, sizeof c.name);
        c.nameLength = static_cast<s32>(n);
        if (in.read(c.name, static_cast<s32>(n)) != static_cast<s32>(n))
            throw SceneLoadError("animation: short read of a clip name");
        c.start = readFinite(in, "a clip start");
        c.end = readFinite(in, "a clip end");
    }

    // A track takes at least target, property and channel type id.
    const u32 trackCount = qdReadBoundedCount(in, 12, "animation tracks");
    // When the new count is smaller, the surplus tracks must be released before resize destroys
    // them. For 5 old tracks and 3 new ones, this releases tracks 3 and 4.
    for (size_t i = trackCount; i < a.tracks.size(); ++i)
        releaseTrack(a.tracks[i]);
    a.tracks.resize(trackCount);
    for (AnimationTrack& t : a.tracks) {
        t.target = readU32(in, "a track target");
        // 0xFFFFF is still an index and has no name in the file; 0x100000 is the first value
        // followed by a name.
        if (t.target > AnimationTrack::kTargetIndexLimit) {
            if (!in.tryReadOptionalShortString(t.targetName))
                throw SceneLoadError("animation: short read of a track target name");
        } else {
            // A reused slot may still hold the name of its former target.
            t.targetName.release();
        }
        t.property = readU32(in, "a track property");
        // Read into a local first: if this throws, the track still holds its old channel and
        // unload releases the right one.
        AnimationChannel_float* c = AnimationChannel_float::readTyped(in);
        qdReleaseShared(t.channel);
        // The track takes over the reference from readTyped without adding one. Storing comes
        // before the span check, so a throw there still leaves the channel owned and released by
        // unload. The check uses 64 bits to avoid overflow: property 0x7FFFFFFE with span 2 ends
        // at 0x7FFFFFFF and passes, while span 3 ends one past it and is refused.
        t.channel = c;
        // The properties the channel addresses from the track's own must
        // all be handles (int32).
        if (c != nullptr &&
            static_cast<s64>(static_cast<s32>(t.property)) + c->propertySpan() - 1 > 0x7FFFFFFF)
            throw SceneLoadError("animation: track property " + std::to_string(t.property) +
                                 " leaves no room for the " + std::to_string(c->propertySpan()) +
                                 " properties its channel writes");
    }
}

void Animation::load(InputStream& in, Animation& animation)
{
    readHeader(in);
    read(in, animation);
}

// Can be called again without harm, as the emptied arrays leave nothing to release. Length, rate
// and loop mode keep their values.
void Animation::unload()
{
    for (AnimationTrack& t : tracks)
        releaseTrack(t);
    tracks.clear();
    clips.clear();
}

// ---- Binding.

void AnimationBinding::reset(const Animation& animation)
{
    clear();
    length = animation.length;
    rate = animation.rate;
    loopMode = animation.loopMode;
}

void AnimationBinding::clear()
{
    for (BoundTrack& t : tracks)
        qdReleaseShared(t.channel);
    tracks.clear();
}

void AnimationBinding::addTrack(Animatable& target, s32 property, AnimationChannel_float& channel)
{
    channel.addReference();
    // No reference is taken on the target, so it must stay alive for as long as the track is
    // bound.
    tracks.push_back({&target, property, &channel});
}

namespace {

// Stands in for a target once, to learn which setters a channel calls at
// which handles.
class SetterProbe final : public Animatable {
public:
    struct Call {
        AnimatableSetter setter;
        s32 handle;
    };
    s32 animatableKind() const override { return -1; }
    const char* animatableName() const override { return nullptr; }
    void setMatrix(s32 h, const float*) override { note(AnimatableSetter::Matrix, h); }
    void scaleBy(s32 h, const float*) override { note(AnimatableSetter::ScaleBy, h); }
    void setRotation(s32 h, const Quaternion_float&) override { note(AnimatableSetter::Rotation, h); }
    void setPoint3(s32 h, const float*) override { note(AnimatableSetter::Point3, h); }
    void setFloat(s32 h, float) override { note(AnimatableSetter::Float, h); }
    void setBool(s32 h, u8) override { note(AnimatableSetter::Bool, h); }
    void setRotationMatrix(s32 h, const float*) override { note(AnimatableSetter::RotationMatrix, h); }
    void setMatrix3x4(s32 h, const float*) override { note(AnimatableSetter::Matrix3x4, h); }
    std::vector<Call> calls;

private:
    // Records each pair of setter and handle once, so bindTrack asks the target about it only
    // once.
    void note(AnimatableSetter s, s32 h)
    {
        for (const Call& c : calls)
            if (c.setter == s && c.handle == h)
                return;
        calls.push_back({s, h});
    }
};

} // namespace

bool AnimationBinding::bindTrack(Animatable& target, s32 property, AnimationChannel_float& channel,
                                 const std::string& what)
{
    SetterProbe probe;
    // Runs the channel once against the probe, so the real target is not touched. Only the setters
    // called at time 0 are seen; the check therefore relies on a channel calling the same setters
    // at the same handles at other times.
    channel.applyAt(0.0f, probe, property);
    for (const SetterProbe::Call& c : probe.calls) {
        if (!target.hasProperty(c.setter, c.handle)) {
            const std::string text = "animation: " + what + " has no " + qdAnimatableSetterName(c.setter) +
                                     " property " + std::to_string(c.handle) + "; the track is not bound\n";
            osDebugOutput(text.c_str());
            return false;
        }
    }
    // Reached only when every recorded call is supported, so a target that has just some of a
    // compound channel's properties gets none of it.
    addTrack(target, property, channel);
    return true;
}

// Converts seconds to channel units: 2 seconds at rate 30 evaluates the channels at 60. The state
// pointer is a copy, so the caller's pointer still marks the start of the buffer afterwards.
void AnimationBinding::applyAt(float time, u8* state) const
{
    const float t = time * rate;
    for (const BoundTrack& k : tracks)
        k.channel->applyAtState(t, *k.target, k.property, state);
}

// The caller must make sure that time is not before the last stateful call's;
// AnimationPlayback::advanceTo checks this.
void AnimationBinding::applyForward(float time, u8* state) const
{
    const float t = time * rate;
    for (const BoundTrack& k : tracks)
        k.channel->applyForward(t, *k.target, k.property, state);
}

// Uses no state, so it can run at any time between the calls of a playback without disturbing its
// stored keys.
void AnimationBinding::evaluateAt(float time) const
{
    const float t = time * rate;
    for (const BoundTrack& k : tracks)
        k.channel->applyAt(t, *k.target, k.property);
}

s32 AnimationBinding::sampleSize() const
{
    s32 n = 0;
    for (const BoundTrack& k : tracks)
        n += k.channel->sampleSize();
    return n;
}

// The sum must match what the channels consume together, since no bounds check is made while the
// cursor walks the buffer.
s32 AnimationBinding::stateSize() const
{
    s32 n = 0;
    for (const BoundTrack& k : tracks)
        n += k.channel->stateSize();
    return n;
}

void AnimationBinding::initPlayback(AnimationPlayback& p) const
{
    p.m_binding = this;
    const s32 n = stateSize();
    // At least one byte is allocated, so even a binding without state gives a non-null pointer and
    // is not allocated again on the next call. A buffer of the right size is kept with its
    // contents.
    if (n != p.m_stateSize || !p.m_state) {
        // Every state is a key index; all ones is -1, before the first key.
        p.m_state.reset(new u8[static_cast<size_t>(n > 0 ? n : 1)]);
        std::memset(p.m_state.get(), 0xFF, static_cast<size_t>(n > 0 ? n : 1));
        p.m_stateSize = n;
    }
}

void AnimationBinding::initSample(AnimationSample& s) const
{
    s.m_binding = this;
    const s32 n = sampleSize();
    if (n != s.m_size || !s.m_values) {
        // The trailing parentheses zero the buffer, so its bytes are defined before the first
        // sampleAt.
        s.m_values.reset(new u8[static_cast<size_t>(n > 0 ? n : 1)]());
        s.m_size = n;
    }
}

// ---- Playback.

float AnimationPlayback::wrap(float t, bool forSet) const
{
    // Mode 0 passes time through unwrapped. Mode 1 wraps for both setting and advancing. Any other
    // mode wraps only when advancing; a set returns the last wrapped time whatever t is.
    const s32 mode = m_binding->loopMode;
    if (mode == 0)
        return t;
    if (forSet && mode != 1)
        return m_wrapped;
    // Length is in channel units, so dividing by the rate gives seconds: length 90 at rate 30
    // lasts 3 seconds, and t = 7.5 wraps to 1.5. fmod keeps the sign, so a negative t stays
    // negative. A zero length gives time 0.
    const float duration = m_binding->length / m_binding->rate;
    return duration > 0.0f ? std::fmod(t, duration) : 0.0f;
}

void AnimationPlayback::setTime(float t)
{
    m_time = t;
    m_wrapped = wrap(t, true);
    m_binding->applyAt(m_wrapped, m_state.get());
}

void AnimationPlayback::advanceTo(float t)
{
    m_time = t;
    const float next = wrap(t, false);
    // Forward stepping is valid only while wrapped time grows. In a 3 second loop, going from 2.9
    // to 3.1 wraps to 0.1, which is earlier, so the state is found afresh through applyAt.
    // m_wrapped may change only after this comparison.
    if (next > m_wrapped)
        m_binding->applyForward(next, m_state.get());
    else
        m_binding->applyAt(next, m_state.get());
    m_wrapped = next;
}

void AnimationPlayback::accumulateAt(PoseAccumulator& pose, const std::vector<s32>& entries, float t, float weight)
{
    m_time = t;
    m_wrapped = wrap(t, true);
    // The channels are called directly here and not through the binding, so the rate must be
    // applied by hand.
    const float ct = m_wrapped * m_binding->rate;
    u8* state = m_state.get();
    const auto& tracks = m_binding->tracks;
    // Entries pair with tracks by index, and the loop ends at the shorter list. Tracks cannot be
    // skipped in the middle, because each channel advances the shared state cursor for the next
    // one.
    for (size_t i = 0; i < tracks.size() && i < entries.size(); ++i)
        tracks[i].channel->accumulateAt(ct, pose, entries[i], weight, state);
}

void AnimationPlayback::accumulateTo(PoseAccumulator& pose, const std::vector<s32>& entries, float t, float weight)
{
    m_time = t;
    const float next = wrap(t, false);
    const float ct = next * m_binding->rate;
    // Decided once for all tracks, while m_wrapped still holds the previous time.
    const bool forward = next > m_wrapped;
    u8* state = m_state.get();
    const auto& tracks = m_binding->tracks;
    for (size_t i = 0; i < tracks.size() && i < entries.size(); ++i) {
        if (forward)
            tracks[i].channel->accumulateForward(ct, pose, entries[i], weight, state);
        else
            tracks[i].channel->accumulateAt(ct, pose, entries[i], weight, state);
    }
    m_wrapped = next;
}

// ---- Samples.

void AnimationSample::sampleAt(float time)
{
    const float t = time * m_binding->rate;
    u8* cursor = m_values.get();
    for (const BoundTrack& k : m_binding->tracks)
        k.channel->sampleAt(t, cursor);
}

void AnimationSample::blend(const AnimationSample& a, const AnimationSample& b, AnimationSample& out, float factor)
{
    // Samples of different layouts cannot be blended value by value.
    if (a.m_size != out.m_size || b.m_size != out.m_size)
        return;
    // The three cursors move in step, track by track. They are local copies, so the samples keep
    // their own buffer starts.
    u8* o = out.m_values.get();
    u8* pa = a.m_values.get();
    u8* pb = b.m_values.get();
    for (const BoundTrack& k : out.m_binding->tracks)
        k.channel->blend(o, factor, pa, pb);
}

void AnimationSample::apply() const
{
    // Reads the values back in the order sampleAt wrote them, so the binding's tracks must not
    // change between the two calls.
    u8* cursor = m_values.get();
    for (const BoundTrack& k : m_binding->tracks)
        k.channel->applySample(cursor, *k.target, k.property);
}

} // namespace Fp
} // namespace Qd
