// The clip player on a model fixture: stop times both ways, speed, the
// cross-fade's progress and poses, loops carried by a restored state, the
// snapshot record and its refusals, dropped targets and the player store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "logic/core/data_buffer.h"
#include "play_test_support.h"
#include "table/play/clip_player.h"

using namespace PlayTest;

namespace {

struct Fixture {
    std::shared_ptr<Qd::Fp::Model> model = doorModel();
    Qd::Fp::Animation animation;
    std::unique_ptr<ClipPlayer> player;

    explicit Fixture(std::string_view target = {})
    {
        loadAnimation(animation, doorAnimation({{"open", 10, 40}, {"close", 40, 60}}));
        player = std::make_unique<ClipPlayer>(animation, *model, target);
    }
    float y() { return doorY(*model); }
};

// Local y of the door at a time: channel time (30 a second) / 100.
float poseAt(float seconds) { return seconds * 30.0f / 100.0f; }

} // namespace

TEST(ClipPlayer, InitialStateAndClipRecords)
{
    Fixture f;
    ClipPlayer& p = *f.player;
    EXPECT_FALSE(p.playing);
    EXPECT_EQ(p.clip, -1);
    EXPECT_EQ(p.finishedClip, -1);
    EXPECT_EQ(p.blendProgress, 100.0f);
    EXPECT_EQ(p.loopStart, -1.0f);
    EXPECT_EQ(p.endTime, -1.0f);
    EXPECT_EQ(p.speed, 1.0f);
    EXPECT_TRUE(p.noBlend());
    EXPECT_EQ(p.binding().tracks.size(), 1u);
    EXPECT_EQ(p.clipCount(), 2);
    EXPECT_EQ(p.clipIndex(GLStr::fromText("close")), 1);
    EXPECT_EQ(p.clipIndex(GLStr::fromText("clos")), -1);
    EXPECT_EQ(p.clipName(0), "open");
    EXPECT_EQ(p.clipName(2), "");
    EXPECT_FLOAT_EQ(p.clipEndTime(0), 40.0f / 30.0f);
    EXPECT_FALSE(p.update(0.1f)) << "an idle player does not move";
    p.play(7);
    EXPECT_FALSE(p.playing) << "a clip outside the animation is ignored";
}

TEST(ClipPlayer, StopsExactlyAtTheClipsEndBothWays)
{
    for (float speed : {1.0f, -1.0f}) {
        Fixture f;
        ClipPlayer& p = *f.player;
        p.speed = speed;
        p.play(0);
        const float start = speed > 0 ? 10.0f / 30.0f : 40.0f / 30.0f;
        const float end = speed > 0 ? 40.0f / 30.0f : 10.0f / 30.0f;
        EXPECT_FLOAT_EQ(p.time(), start);
        EXPECT_NEAR(f.y(), poseAt(start), 1e-5f) << "play poses the clip's first frame";
        EXPECT_TRUE(p.playing);
        int steps = 0;
        bool stopped = false;
        while (!stopped && steps < 1000) {
            stopped = p.update(0.3f);
            ++steps;
        }
        ASSERT_TRUE(stopped) << speed;
        EXPECT_EQ(steps, 4) << "the step that passes the end stops it";
        EXPECT_EQ(p.time(), end);
        EXPECT_FALSE(p.playing);
        EXPECT_EQ(p.finishedClip, 0);
        EXPECT_EQ(speed > 0 ? p.endTime : p.startTime, -1.0f) << "the reached end is spent";
        EXPECT_NEAR(f.y(), poseAt(end), 1e-5f);
    }
}

TEST(ClipPlayer, HalfSpeedTakesTwiceTheSteps)
{
    Fixture f;
    f.player->speed = 0.5f;
    f.player->play(1);
    int steps = 0;
    while (!f.player->update(0.3f) && steps < 1000)
        ++steps;
    EXPECT_EQ(steps + 1, 5) << "0.15 s of clip a step over 0.667 s";
    EXPECT_EQ(f.player->time(), 2.0f);
}

TEST(ClipPlayer, CrossFadeFromTheShownPose)
{
    Fixture f;
    ClipPlayer& p = *f.player;
    p.play(1); // close: y 0.4 to 0.6
    EXPECT_NEAR(f.y(), 0.4f, 1e-5f);
    p.playBlended(0, 0.5f); // open from 0.1
    EXPECT_EQ(p.blendProgress, 0.0f);
    EXPECT_FLOAT_EQ(p.blendRate, 2.0f);
    EXPECT_NEAR(f.y(), 0.4f, 1e-5f) << "the model does not jump";
    p.update(0.25f);
    // Clip pose at 1/3 + 1/4 s: 0.175; blended by the progress before the
    // step (0) it still shows the old pose, the progress is now 0.5.
    EXPECT_NEAR(f.y(), 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ(p.blendProgress, 0.5f);
    EXPECT_FALSE(p.noBlend());
    p.update(0.25f);
    const float clipY = poseAt(10.0f / 30.0f + 0.5f);
    EXPECT_NEAR(f.y(), 0.4f * 0.5f + clipY * 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(p.blendProgress, 1.0f) << "0.5 s of updates reach 1";
    p.update(0.1f);
    EXPECT_NEAR(f.y(), poseAt(10.0f / 30.0f + 0.6f), 1e-5f) << "from then on the clip pose alone";
    EXPECT_TRUE(p.noBlend());
    // A second fade starts from the blended pose when one runs.
    p.playBlended(1, 1.0f);
    p.update(0.5f);
    p.playBlended(0, 1.0f);
    const float shown = f.y();
    p.update(0.0f);
    EXPECT_NEAR(f.y(), shown, 1e-5f);
}

TEST(ClipPlayer, RestoredLoopsWrapAndReflect)
{
    struct Case {
        float speed, time, loopStart, loopEnd, endTime, startTime, dt, want;
        bool playing;
    };
    for (const Case& k : {
             Case{1, 0.9f, 0.5f, 1.0f, 2.0f, -1, 0.2f, 0.6f, true},   // end past the loop: wraps
             Case{1, 0.9f, 0.5f, 1.0f, 0.95f, -1, 0.2f, 0.95f, false}, // end inside: stops there
             Case{1, 0.9f, 0.5f, 1.0f, -1, -1, 0.2f, 0.6f, true},     // no end: wraps
             Case{1, 0.9f, -1, -1, -1, -1, 0.2f, 1.1f, true},         // nothing: runs on
             Case{-1, 0.6f, 0.5f, 1.0f, -1, 0.2f, 0.2f, 1.1f, true},  // reflected, not wrapped
             Case{-1, 0.6f, 0.5f, 1.0f, -1, 0.55f, 0.2f, 0.55f, false},
             Case{-1, 0.6f, 0.5f, 1.0f, -1, -1, 0.2f, 1.1f, true},
         }) {
        Fixture f;
        ClipPlayer& p = *f.player;
        p.play(0);
        p.applyAt(k.time);
        p.speed = k.speed;
        p.loopStart = k.loopStart;
        p.loopEnd = k.loopEnd;
        p.endTime = k.endTime;
        p.startTime = k.startTime;
        p.update(k.dt);
        EXPECT_NEAR(p.time(), k.want, 1e-5f) << k.speed << " " << k.endTime << " " << k.startTime;
        EXPECT_EQ(p.playing, k.playing);
    }
}

TEST(ClipPlayer, EveryAppliedPoseTakesAStamp)
{
    Fixture f;
    f.player->play(0);
    const Qd::s32 a = f.player->stamp;
    f.player->applyAt(f.player->time());
    const Qd::s32 b = f.player->stamp;
    f.player->applyAt(f.player->time());
    EXPECT_NE(a, b);
    EXPECT_NE(b, f.player->stamp) << "also when the time did not move";
    EXPECT_EQ(clipPlayerStamp, f.player->stamp + 1);
}

TEST(ClipPlayer, SnapshotRecordIsBigEndianAndDropsTheFade)
{
    Fixture f;
    ClipPlayer& p = *f.player;
    p.play(1);
    p.playBlended(0, 2.0f);
    p.update(0.25f);
    Qd::u8 bytes[64] = {};
    DataBufferStream out;
    out.openRaw(bytes, sizeof bytes);
    p.saveState(out);
    ASSERT_EQ(out.position, ClipPlayer::StateBytes);
    const Qd::u8 head[] = {1, 0xBF, 0x80, 0, 0, 0xBF, 0x80, 0, 0, 0x3F, 0xAA, 0xAA, 0xAB, 0x3E, 0xAA, 0xAA, 0xAB,
                           0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);

    Fixture g;
    DataBufferStream in;
    in.openRaw(bytes, ClipPlayer::StateBytes);
    ASSERT_TRUE(g.player->loadState(in));
    EXPECT_TRUE(g.player->playing);
    EXPECT_EQ(g.player->clip, 0);
    EXPECT_EQ(g.player->time(), p.time());
    EXPECT_EQ(g.player->blendProgress, 100.0f) << "a running fade is never restored";
    EXPECT_NEAR(g.y(), poseAt(p.time()), 1e-5f) << "the restored time is posed";
    // The continued runs agree once the original's fade has ended.
    for (int i = 0; i < 10; ++i) {
        p.update(0.25f);
        g.player->update(0.25f);
    }
    EXPECT_EQ(g.player->time(), p.time());
    EXPECT_EQ(g.player->finishedClip, p.finishedClip);
    EXPECT_NEAR(g.y(), f.y(), 1e-5f);
}

TEST(ClipPlayer, RefusedRecordsLeaveThePlayer)
{
    Fixture f;
    Qd::u8 good[ClipPlayer::StateBytes] = {};
    DataBufferStream out;
    out.openRaw(good, sizeof good);
    f.player->saveState(out);
    auto patched = [&](int at, std::initializer_list<Qd::u8> v) {
        std::vector<Qd::u8> b(good, good + sizeof good);
        std::copy(v.begin(), v.end(), b.begin() + at);
        return b;
    };
    struct Case {
        const char* why;
        std::vector<Qd::u8> bytes;
    };
    for (const Case& k : {Case{"short", std::vector<Qd::u8>(good, good + 32)},
                          Case{"nan time", patched(29, {0x7F, 0xC0, 0, 0})},
                          Case{"inf speed", patched(17, {0x7F, 0x80, 0, 0})},
                          Case{"clip 2", patched(21, {0, 0, 0, 2})},
                          Case{"finished -2", patched(25, {0xFF, 0xFF, 0xFF, 0xFE})}}) {
        Fixture g;
        g.player->play(1);
        std::vector<Qd::u8> b = k.bytes;
        DataBufferStream in;
        in.openRaw(b.data(), static_cast<Qd::u32>(b.size()));
        EXPECT_FALSE(g.player->loadState(in)) << k.why;
        EXPECT_EQ(g.player->clip, 1) << k.why;
        EXPECT_EQ(g.player->time(), 40.0f / 30.0f) << k.why;
    }
}

TEST(ClipPlayer, TargetsAndRemovedTargets)
{
    Fixture lid("lid");
    EXPECT_EQ(lid.player->binding().tracks.size(), 0u) << "the door's track is not the lid's";
    Fixture door("door");
    EXPECT_EQ(door.player->binding().tracks.size(), 1u);
    door.player->play(0);
    EXPECT_NEAR(door.y(), poseAt(10.0f / 30.0f), 1e-5f);
    door.player->removeTarget(*node(*door.model, "door"));
    EXPECT_EQ(door.player->binding().tracks.size(), 0u);
    door.player->update(0.5f);
    EXPECT_NEAR(door.y(), poseAt(10.0f / 30.0f), 1e-5f) << "the node the player gave up keeps its pose";
    EXPECT_TRUE(door.player->playing) << "the clip runs on without the track";
}

TEST(ClipPlayer, SpringRecordPosesThroughThePlayer)
{
    Fixture f;
    Physics::MechanismAnimation* a = f.player->mechanismAnimation();
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->duration(), 2.0f);
    a->setTimeFromOutside(1.0f);
    EXPECT_NEAR(f.y(), poseAt(1.0f), 1e-5f);
    EXPECT_EQ(a->updateStamp, f.player->stamp + 1) << "the spring's stamp follows the player's";
}

TEST(ClipPlayerStore, PagesAndTheStoppedList)
{
    Qd::Fp::Animation a;
    ASSERT_TRUE(appendClip(a, "short", 0, 3));
    ASSERT_TRUE(appendClip(a, "long", 0, 30));
    a.rate = 30;
    EXPECT_FALSE(appendClip(a, std::string(25, 'x'), 0, 1));
    EXPECT_FALSE(appendClip(a, "nan", std::numeric_limits<float>::quiet_NaN(), 1));
    EXPECT_EQ(a.clips.size(), 2u);
    EXPECT_EQ(a.length, 30.0f);
    ClipPlayerStore store;
    std::vector<ClipPlayer*> made;
    for (int i = 0; i < 65; ++i)
        made.push_back(&store.add(std::make_unique<ClipPlayer>(a)));
    EXPECT_EQ(store.count(), 65);
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ(&store[i], made[static_cast<size_t>(i)]);
    store[3].play(0);
    store[64].play(0);
    store[10].play(1);
    store.step(0.2f);
    ASSERT_EQ(store.stopped().size(), 2u);
    EXPECT_EQ(store.stopped()[0], made[3]);
    EXPECT_EQ(store.stopped()[1], made[64]);
    store.step(0.2f);
    EXPECT_TRUE(store.stopped().empty()) << "emptied at the start of each step";

    std::vector<Qd::u8> bytes(65 * ClipPlayer::StateBytes);
    DataBufferStream out;
    out.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    store.saveState(out);
    DataBufferStream in;
    in.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()) - 1);
    EXPECT_FALSE(store.loadState(in)) << "a short snapshot";
    in.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    EXPECT_TRUE(store.loadState(in));
    EXPECT_EQ(store[10].time(), 0.4f);
}
