// Animation files and playback: the file's fields and its refusals, looping
// and the forward rule, samples, blends and a pose over a bound track list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "anim_test_support.h"
#include "engine/anim/animation.h"
#include "engine/anim/pose_accumulator.h"
#include "engine/anim/simple_channels.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

using namespace Qd;
using namespace Qd::Fp;
using namespace AnimTest;

namespace {

constexpr float kTol = 1e-5f;

// The magic and a version word of 64, eight bytes in all; RefusedFiles alters byte 1 (magic) and
// byte 4 (the version's low byte).
Bytes header() { return Bytes().u8('Q').u8('D').u8(0x1A).u8(0xCD).u32(64); }

// A linear float channel whose value is its time, up to 100.
Bytes rampChannel() { return Bytes().u32(0x3003).u32(2).f32(0).f32(0).f32(100).f32(100); }

Bytes animationFile(u32 revision, float length, float rate, u32 loop)
{
    Bytes b = header();
    b.u32(revision).u32(0xDEADBEEF).f32(length);
    // Older revisions have no rate field, so the argument is left out of the bytes then.
    if (revision >= 7)
        b.f32(rate);
    b.u32(loop);
    // The second name has 24 bytes, the longest the tests expect to load.
    b.u32(2).u8(4).text("idle").f32(0).f32(30).u8(24).text(std::string(24, 'n')).f32(30).f32(60);
    b.u32(2);
    b.u32(5).u32(3).append(rampChannel());
    // Target 0x200000 is followed by a name, where target 5 above goes straight on to its
    // property.
    b.u32(0x200000).u8(3).text("cap").u32(0).append(Bytes().u32(0x3006).f32(4.5f));
    return b;
}

// Fails the test unless the loader stops exactly at the last byte, so a field read too short or
// too long shows up even when the values look right.
void load(const Bytes& b, Animation& a)
{
    ensureTypes();
    MemoryInputStream in(b.data.data(), b.size());
    Animation::load(in, a);
    EXPECT_EQ(in.position(), b.size());
}

// Records which stateful operation the playback chose, and at what time.
class ProbeChannel : public AnimationChannel_float {
public:
    // Four bytes of state let a test see that playback reserves room for the channel's state.
    ProbeChannel() : AnimationChannel_float(qdSceneType(SceneType::AnimationChannel_float)) {}
    s32 sampleSize() const override { return 0; }
    s32 stateSize() const override { return 4; }
    AnimationChannel* clone() const override { return nullptr; }
    void applyAt(float time, Animatable&, s32) const override { log.push_back("at " + std::to_string(time)); }
    void applyAtState(float time, Animatable&, s32, u8*& state) const override
    {
        log.push_back("absolute " + std::to_string(time));
        // A stateful call must leave the cursor behind its own bytes, where the next track's state
        // begins.
        state += 4;
    }
    void applyForward(float time, Animatable&, s32, u8*& state) const override
    {
        log.push_back("forward " + std::to_string(time));
        state += 4;
    }
    // Mutable because the apply methods that write it are const.
    mutable std::vector<std::string> log;
};

// One animation with what is needed to play it into a recorder. Fill animation with load() first,
// then call bindAll().
struct Bound {
    Animation animation;
    AnimationBinding binding;
    AnimationPlayback playback;
    RecordingAnimatable target;
};

// Binds the tracks in file order and sets up the playback last, since its state size comes from
// the bound channels. The property serves as the handle, so a recorded handle of 3 means the ramp
// and 0 the constant.
void bindAll(Bound& b)
{
    b.binding.reset(b.animation);
    for (const AnimationTrack& t : b.animation.tracks)
        b.binding.addTrack(b.target, static_cast<s32>(t.property), *t.channel);
    b.binding.initPlayback(b.playback);
}

} // namespace

TEST(AnimationFile, FieldsOfARevision7File)
{
    Animation a;
    load(animationFile(7, 60, 30, 1), a);
    EXPECT_EQ(a.revision, 7u);
    EXPECT_EQ(a.length, 60.0f);
    EXPECT_EQ(a.rate, 30.0f);
    EXPECT_EQ(a.loopMode, 1);
    ASSERT_EQ(a.clips.size(), 2u);
    EXPECT_EQ(std::string(a.clips[0].name, static_cast<size_t>(a.clips[0].nameLength)), "idle");
    EXPECT_EQ(a.clips[1].nameLength, 24);
    EXPECT_EQ(a.clips[1].end, 60.0f);
    ASSERT_EQ(a.tracks.size(), 2u);
    EXPECT_EQ(a.tracks[0].target, 5u);
    EXPECT_TRUE(a.tracks[0].targetName.isNull());
    EXPECT_EQ(a.tracks[0].property, 3u);
    EXPECT_EQ(a.tracks[1].target, 0x200000u);
    EXPECT_EQ(std::string(a.tracks[1].targetName.data(), static_cast<size_t>(a.tracks[1].targetName.length())), "cap");
    ASSERT_NE(a.tracks[1].channel, nullptr);
    EXPECT_EQ(a.tracks[1].channel->typeInfo()->id, 0x3006u);
}

TEST(AnimationFile, Revision6HasNoRate)
{
    Animation a;
    load(animationFile(6, 60, 30, 0), a);
    // The 30 passed above is not in the file, so this 1 is the loader's default.
    EXPECT_EQ(a.rate, 1.0f);
    // Both tracks arriving shows that the fields after the absent rate were read from the right
    // place.
    EXPECT_EQ(a.tracks.size(), 2u);
}

// Most entries are small files with one bad field, so that the refusal comes from that field and
// not from a later one.
TEST(AnimationFile, RefusedFiles)
{
    ensureTypes();
    std::vector<std::pair<Bytes, const char*>> bad;
    Bytes magic = animationFile(7, 60, 30, 1);
    magic.data[1] = 'X';
    bad.push_back({magic, "magic"});
    Bytes version = animationFile(7, 60, 30, 1);
    version.data[4] = 65;
    bad.push_back({version, "version"});
    // A clip name of 25 bytes does not fit the clip's field.
    bad.push_back({header().u32(7).u32(0).f32(1).f32(1).u32(0).u32(1).u8(25).text(std::string(25, 'x')).f32(0).f32(1)
                       .u32(0),
                   "clip name"});
    bad.push_back({header().u32(7).u32(0).f32(NAN).f32(1).u32(0).u32(0).u32(0), "length"});
    bad.push_back({header().u32(7).u32(0).f32(1).f32(INFINITY).u32(0).u32(0).u32(0), "rate"});
    // Claims 0x10000000 clips with only four bytes left after the count.
    bad.push_back({header().u32(7).u32(0).f32(1).f32(1).u32(0).u32(0x10000000).u32(0), "clip count"});
    bad.push_back({header().u32(7).u32(0).f32(1).f32(1).u32(0).u32(0).u32(1).u32(0).u32(0).u32(0x1001), "node type"});
    for (const auto& [b, why] : bad) {
        Animation a;
        MemoryInputStream in(b.data.data(), b.size());
        EXPECT_THROW(Animation::load(in, a), SceneLoadError) << why;
    }
    // Cut at every byte: refused, never a crash or a leak.
    const Bytes whole = animationFile(7, 60, 30, 1);
    // Stops one byte short of the whole file, which does load; n = 0 covers the empty stream.
    for (s32 n = 0; n < whole.size(); ++n) {
        Animation a;
        MemoryInputStream in(whole.data.data(), n);
        EXPECT_THROW(Animation::load(in, a), SceneLoadError) << n;
    }
}

TEST(AnimationFile, ReReadReleasesDroppedTracks)
{
    Animation a;
    load(animationFile(7, 60, 30, 1), a);
    AnimationChannel_float* kept = a.tracks[0].channel;
    // The extra reference keeps the channel alive past the re-read, so that its count can be
    // looked at: two holders before, one after.
    kept->addReference();
    // No magic or version here: Animation::read starts at the revision, after the part that load()
    // checks. The single track ends in type id 0, which gives a null channel.
    Bytes one = Bytes().u32(7).u32(0).f32(1).f32(1).u32(0).u32(0).u32(1).u32(1).u32(0).u32(0);
    MemoryInputStream in(one.data.data(), one.size());
    Animation::read(in, a);
    ASSERT_EQ(a.tracks.size(), 1u);
    EXPECT_EQ(a.tracks[0].channel, nullptr);
    EXPECT_EQ(kept->referenceCount(), 1);
    kept->release();
}

// A length of 60 at rate 30 lasts 2 s. Time 2.5 therefore loops to 0.5 s, channel time 15, and
// without looping runs on to 75. A looping length of 0 stays at 0, and a negative time is passed
// on unwrapped.
TEST(AnimationPlayback, LoopingAndOnceAtRate30)
{
    struct Case {
        float length;
        u32 loop;
        float time;
        float channelTime;
    };
    for (const Case& k : {Case{60, 1, 2.5f, 15}, Case{60, 0, 2.5f, 75}, Case{0, 1, 2.5f, 0}, Case{0, 1, 7.0f, 0},
                          Case{60, 1, -0.5f, -15}}) {
        Bound b;
        load(animationFile(7, k.length, 30, k.loop), b.animation);
        bindAll(b);
        b.playback.setTime(k.time);
        ASSERT_EQ(b.target.calls.size(), 2u);
        EXPECT_EQ(b.target.calls[0].setter, "setFloat");
        EXPECT_EQ(b.target.calls[0].handle, 3);
        // The ramp's first key is at 0, so channel time -15 still gives the value 0, while
        // wrappedTime below keeps the sign.
        EXPECT_NEAR(b.target.calls[0].v[0], std::fmax(k.channelTime, 0.0f), 1e-3f) << k.time;
        EXPECT_NEAR(b.playback.wrappedTime() * 30.0f, k.channelTime, 1e-3f) << k.time;
        // time() returns the time as it was set, before any wrapping.
        EXPECT_EQ(b.playback.time(), k.time);
        EXPECT_EQ(b.target.calls[1].v[0], 4.5f);
    }
}

TEST(AnimationPlayback, ForwardOnlyWhenTimeMovesOn)
{
    Animation a;
    a.length = 60;
    a.rate = 30;
    a.loopMode = 1;
    auto* probe = new ProbeChannel;
    RecordingAnimatable target;
    AnimationBinding binding;
    // The animation has no tracks; it supplies length, rate and loop mode, and the probe is bound
    // by hand.
    binding.reset(a);
    binding.addTrack(target, 0, *probe);
    AnimationPlayback p;
    binding.initPlayback(p);
    EXPECT_EQ(p.stateSize(), 4);
    // The first advance of a fresh playback already goes forward, at 1.9 * 30 = 57.
    p.advanceTo(1.9f);
    p.advanceTo(2.1f); // wraps to 0.1 s: absolute
    p.advanceTo(2.2f); // 0.2 s: forward
    p.advanceTo(2.2f); // the same time: absolute
    // Four advances, four entries: initPlayback itself applies nothing.
    ASSERT_EQ(probe->log.size(), 4u);
    const std::pair<const char*, float> want[] = {{"forward", 57}, {"absolute", 3}, {"forward", 6}, {"absolute", 6}};
    for (size_t i = 0; i < 4; ++i) {
        const std::string& line = probe->log[i];
        // A log line is the operation, a blank and the time. The time is compared with a tolerance
        // because wrapping 2.1 s to 0.1 s is not exact in floats.
        EXPECT_EQ(line.substr(0, line.find(' ')), want[i].first) << i;
        EXPECT_NEAR(std::stof(line.substr(line.find(' ') + 1)), want[i].second, 1e-3f) << i;
    }
    // Re-initialising with the same state size keeps the buffer.
    u8* before = p.state();
    binding.initPlayback(p);
    EXPECT_EQ(p.state(), before);
    probe->release();
}

TEST(AnimationPlayback, SamplesBlendAndApply)
{
    Bound b;
    // Rate 1 without looping makes playback time, channel time and the ramp's value the same
    // number.
    load(animationFile(7, 100, 1, 0), b.animation);
    bindAll(b);
    AnimationSample s0, s1, out;
    b.binding.initSample(s0);
    b.binding.initSample(s1);
    b.binding.initSample(out);
    // One float for each of the two tracks.
    EXPECT_EQ(out.valueSize(), 8);
    s0.sampleAt(10.0f);
    s1.sampleAt(50.0f);
    // The factor weighs the second sample: 0 gives s0, 1 gives s1, and 0.25 gives 10 + 0.25 * 40 =
    // 20.
    for (const auto& [f, want] : {std::pair{0.0f, 10.0f}, std::pair{1.0f, 50.0f}, std::pair{0.25f, 20.0f}}) {
        AnimationSample::blend(s0, s1, out, f);
        // Cleared so that each round counts only its own two calls.
        b.target.calls.clear();
        out.apply();
        ASSERT_EQ(b.target.calls.size(), 2u);
        EXPECT_NEAR(b.target.calls[0].v[0], want, kTol);
        EXPECT_EQ(b.target.calls[1].v[0], 4.5f);
    }
}

TEST(AnimationPlayback, PoseOverATrackList)
{
    // Two playbacks of one animation at different times, weighted 1 and 3.
    Bound b;
    load(animationFile(7, 100, 1, 0), b.animation);
    bindAll(b);
    AnimationPlayback second;
    b.binding.initPlayback(second);
    PoseAccumulator pose;
    std::vector<s32> entries;
    // Fills entries with the pose entry of each track. Both playbacks pass the same list below,
    // which is what makes their values meet in the same sums.
    pose.addBinding(b.binding, entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(pose.floatCount(), 2);
    b.playback.accumulateAt(pose, entries, 10.0f, 1.0f);
    second.accumulateTo(pose, entries, 50.0f, 3.0f);
    pose.normalize();
    pose.apply();
    // One call per pose entry, not per playback: (10 * 1 + 50 * 3) / 4 = 40, and the constant
    // stays 4.5.
    ASSERT_EQ(b.target.calls.size(), 2u);
    EXPECT_FLOAT_EQ(b.target.calls[0].v[0], 40.0f);
    EXPECT_FLOAT_EQ(b.target.calls[1].v[0], 4.5f);
    // Clears the sums' weights but keeps the entries, so the indices in the list remain valid for
    // the next pose.
    pose.reset();
    EXPECT_EQ(pose.floatEntry(0).weight, 0.0f);
    EXPECT_EQ(pose.floatCount(), 2);
}

TEST(PoseAccumulator, TransformSums)
{
    PoseAccumulator pose;
    RecordingAnimatable target;
    const s32 r = pose.addTransformTarget(&target, 1);
    const s32 m = pose.addTransformTarget(&target, 2);
    // Adding the same target and handle again finds the existing entry instead of making a second
    // one.
    EXPECT_EQ(pose.addTransformTarget(&target, 1), r);
    // With z = w = h the quaternion has length 1 and turns a quarter about z.
    const float h = std::sqrt(0.5f);
    // Opposite quaternions of one orientation add up, not cancel.
    pose.addRotation(r, {0, 0, h, h}, 0.5f);
    pose.addRotation(r, {0, 0, -h, -h}, 0.5f);
    pose.addTranslationRotationScale(m, {2, 0, 0}, {0, 0, 0, 1}, {2, 2, 2}, 1.0f);
    pose.addTranslationRotationScale(m, {4, 0, 0}, {0, 0, 0, 1}, {4, 4, 4}, 1.0f);
    pose.normalize();
    pose.apply();
    ASSERT_EQ(target.calls.size(), 2u);
    // The entry that got only rotations is applied with setRotation, the one that got full
    // transforms with setMatrix.
    EXPECT_EQ(target.calls[0].setter, "setRotation");
    EXPECT_NEAR(target.calls[0].v[2], h, kTol);
    EXPECT_NEAR(target.calls[0].v[3], h, kTol);
    EXPECT_EQ(target.calls[1].setter, "setMatrix");
    // Scale and translation average to (2 + 4) / 2 = 3. Translation starts at element 12, the last
    // row, and the corner element must stay 1 after normalizing.
    EXPECT_FLOAT_EQ(target.calls[1].v[0], 3.0f);
    EXPECT_FLOAT_EQ(target.calls[1].v[12], 3.0f);
    EXPECT_FLOAT_EQ(target.calls[1].v[15], 1.0f);
}
