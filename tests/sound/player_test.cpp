// The sound player over the memory engine: pool ranges, looping, fades,
// pause and resume, category volumes and the music duck, the engine's pause
// state, positioned play, sample lookup, no output device at all, and the
// bank appended by a loader thread while the main thread plays.
#include "tests/sound/sound_support.h"

#include "table/sound/sound_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(SoundPlayer, PoolRangesForTableGuiAndMusic) {
    PlayerFixture p(2);
    Qd::s32 id = p.sample("a", PlayerFixture::tone(48000));
    std::vector<SoundInstanceRef> held;
    // The references are kept in the vector because a held record cannot be reused. This way the
    // 34 records with indices 0 to 33 really fill up.
    for (int i = 0; i < 34; ++i) {
        held.push_back(sndPlayCategory0(id, 1.0f));
        ASSERT_TRUE(held.back()) << i;
        EXPECT_LT(sndInstanceIndex(held.back().get()), 34);
    }
    // The play is refused although records above index 33 are still free: table sounds do not
    // spill over into the other ranges.
    EXPECT_FALSE(sndPlayCategory0(id, 1.0f)) << "the 35th table sound";
    // With the last argument true the record comes from the four at 34 to 37, which stay available
    // while the table range is full.
    SoundInstanceRef gui = sndPlay(id, 1.0f, 0, true);
    ASSERT_TRUE(gui);
    EXPECT_GE(sndInstanceIndex(gui.get()), 34);
    EXPECT_LT(sndInstanceIndex(gui.get()), 38);
    // Music also gets its record while all 34 table sounds are held.
    SoundInstanceRef music = sndPlayVoice(id);
    ASSERT_TRUE(music);
    EXPECT_EQ(music->category, 2);
}

TEST(SoundPlayer, FireAndForgetIsReusedAfterItsEndAHeldOneIsNot) {
    PlayerFixture p(2);
    Qd::s32 id = p.sample("a", PlayerFixture::tone(480));
    // The temporary reference ends with this statement, but the record belongs to the pool, so the
    // raw pointer can still be read and compared later.
    SoundInstance* first = sndPlayDefault(id).get(); // released at once
    SoundInstanceRef held = sndPlayDefault(id);
    ASSERT_TRUE(first && held);
    // The sample has 480 frames, 0.01 s at 48 kHz, so a step of 0.02 s takes both sounds past
    // their end. The same update gives the unreferenced record back.
    p.step(0.02f); // both ended
    EXPECT_EQ(first->category, kSoundNoCategory);
    EXPECT_EQ(held->category, 0) << "a referenced record keeps its category";
    SoundInstanceRef again = sndPlayDefault(id);
    EXPECT_EQ(again.get(), first);
    // The record stays blocked for as long as held refers to it, even though its sound is over.
    EXPECT_NE(sndPlayDefault(id).get(), held.get());
}

TEST(SoundPlayer, LoopChoiceAndRegion) {
    PlayerFixture p(2);
    // Looping is chosen by the sample's name: "plain" plays once, while the two names ending in
    // "_LOOP" repeat.
    Qd::s32 plain = p.sample("plain", PlayerFixture::tone(480));
    Qd::s32 loop = p.sample("hum_LOOP", PlayerFixture::tone(480));
    std::vector<std::int16_t> s(400, 100);
    // 400 frames with a loop region from 100 to 200 stored in the file, to be told apart from the
    // whole-sample loop of "hum_LOOP".
    Qd::s32 region = p.sample("region_LOOP", pcmWav(1, 48000, 16, pcm16(s), {{100, 200}}));
    SoundInstanceRef a = sndPlayDefault(plain), b = sndPlayDefault(loop), c = sndPlayDefault(region),
                     d = sndPlayVoice(plain);
    const auto* va = p.viewOf(a.get());
    const auto* vb = p.viewOf(b.get());
    const auto* vc = p.viewOf(c.get());
    const auto* vd = p.viewOf(d.get());
    ASSERT_TRUE(va && vb && vc && vd);
    EXPECT_EQ(va->loopCount, 0u);
    EXPECT_EQ(vb->loopCount, 255u);
    // With no region in the file the loop covers the whole sample, from 0 for 480 frames.
    EXPECT_EQ(vb->loopBegin, 0u);
    EXPECT_EQ(vb->loopLength, 480u);
    EXPECT_EQ(vc->loopBegin, 100u);
    EXPECT_EQ(vc->loopLength, 100u) << "end - start";
    EXPECT_EQ(vd->loopCount, 255u) << "music loops whatever its name";
    // One second in ten updates, while each sample lasts 0.01 s or less, so whatever still plays
    // afterwards is looping.
    for (int i = 0; i < 10; ++i)
        p.step(0.1f);
    EXPECT_FALSE(sndIsPlaying(a));
    EXPECT_TRUE(sndIsPlaying(b));
    EXPECT_TRUE(sndIsPlaying(c));
    // After the first pass only frames 100 to 199 repeat; the position returns to the start of the
    // region and not to that of the sample.
    EXPECT_GE(vc->position, 100u);
    EXPECT_LT(vc->position, 200u);
}

TEST(SoundPlayer, Fades) {
    PlayerFixture p(2);
    // Four seconds of sound, far more than all the steps below together, so a sound that stops was
    // stopped by its fade and not by its end.
    Qd::s32 id = p.sample("a", PlayerFixture::tone(48000 * 4));
    SoundInstanceRef r = sndPlayDefault(id);
    // A fade is set up by writing these fields on the record; the player's update then moves the
    // volume towards the target by rate times elapsed time.
    r->targetVolume = 0.0f;
    r->fadeRate = 2.0f;
    r->stopAtFadeEnd = 1;
    p.step(0.25f);
    // 1.0 - 2.0 * 0.25 = 0.5, halfway to the target.
    EXPECT_FLOAT_EQ(r->volume, 0.5f);
    // The engine's voice gets 0.5 * 1.0 * 0.5 = 0.25, while the record keeps the plain 0.5.
    EXPECT_FLOAT_EQ(p.viewOf(r.get())->volume, 0.25f) << "volume x category x 0.5";
    EXPECT_TRUE(sndIsPlaying(r));
    p.step(0.25f);
    EXPECT_EQ(r->volume, 0.0f);
    EXPECT_FALSE(sndIsPlaying(r)) << "stopped in the update that reached the target";

    SoundInstanceRef still = sndPlayDefault(id);
    still->targetVolume = 0.2f; // rate 0: never moves
    p.step(0.5f);
    EXPECT_EQ(still->volume, 1.0f);
    SoundInstanceRef arrived = sndPlayDefault(id);
    arrived->stopAtFadeEnd = 1; // volume equals its target: arrives at once
    p.step(0.01f);
    EXPECT_FALSE(sndIsPlaying(arrived));
}

TEST(SoundPlayer, PauseAndResume) {
    PlayerFixture p(2);
    Qd::s32 id = p.sample("a", PlayerFixture::tone(48000));
    SoundInstanceRef a = sndPlayCategory0(id, 1.0f), b = sndPlayCategory0(id, 1.0f), c = sndPlayCategory1(id, 1.0f);
    p.step(0.25f);
    sndPauseCategory(0);
    const Qd::u32 at = p.viewOf(a.get())->position;
    p.step(0.25f);
    EXPECT_EQ(p.viewOf(a.get())->position, at) << "paused voices keep their place";
    EXPECT_TRUE(sndIsPlaying(c));
    // Taking the sound out of the paused state matters here: otherwise the resume below would
    // start it again.
    sndStopInstance(b); // stopped while paused
    sndResumeAll();
    EXPECT_TRUE(sndIsPlaying(a));
    EXPECT_FALSE(sndIsPlaying(b));
    p.step(0.25f);
    EXPECT_GT(p.viewOf(a.get())->position, at);
    // Paused and then ended: the records go back.
    sndPauseCategory(0);
    sndStopPausedCategory(0);
    // The record gives up its category although a still refers to it, unlike a held sound that
    // simply played to its end.
    EXPECT_EQ(a->category, kSoundNoCategory);
    EXPECT_EQ(a->paused, 0);
}

TEST(SoundPlayer, CategoryVolumesAndTheMusicDuck) {
    PlayerFixture p(2);
    Qd::s32 id = p.sample("a", PlayerFixture::tone(48000));
    {
    // The block lets go of these references before the new engine is installed below.
    SoundInstanceRef fx = sndPlayCategory0(id, 0.8f), phys = sndPlayCategory1(id, 0.8f), music = sndPlayVoice(id);
    sndSetCategoryVolume(1, 0.5f);
    // 0.8 * 0.5 * 0.5 = 0.2. Changing a category's volume reaches voices that are already playing,
    // without waiting for an update.
    EXPECT_FLOAT_EQ(p.viewOf(phys.get())->volume, 0.8f * 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(phys->volume, 0.8f) << "the record's own volume stays";
    // Category 0 is untouched: 0.8 * 1.0 * 0.5 = 0.4.
    EXPECT_FLOAT_EQ(p.viewOf(fx.get())->volume, 0.4f);
    sndSetCategoryVolume(2, 0.25f);
    EXPECT_FLOAT_EQ(p.viewOf(music.get())->volume, 1.0f * 0.25f * 1.0f * 0.5f) << "duck factor 1";
    }
    // The start-up applies the profile's volumes.
    const float volumes[3] = {0.5f, 1.0f, 0.1f};
    // The three volumes are indexed by category, so the last one, 0.1, belongs to the music.
    sndInit(std::make_unique<Qd::OsMemoryAudioEngine>(2), volumes);
    EXPECT_EQ(sndCategoryVolume(0), 0.5f);
    EXPECT_EQ(sndCategoryVolume(2), 0.1f);
}

TEST(SoundPlayer, NoOutputDeviceFailsEveryPlayQuietly) {
    // Zero channels stands for a missing output device; 2 and 6 show that the same calls succeed
    // as soon as there is one.
    for (int channels : {0, 2, 6}) {
        PlayerFixture p(channels);
        Qd::s32 id = p.sample("a", PlayerFixture::tone(480));
        // Loading does not depend on the output, so the id is valid and the failure below comes
        // from the play itself.
        ASSERT_GE(id, 0);
        SoundInstanceRef r = sndPlayPositionedCategory1(id, 1.0f, 0.1f, 0.0f, 0.2f);
        EXPECT_EQ(static_cast<bool>(r), channels != 0) << channels;
        EXPECT_EQ(static_cast<bool>(sndPlayVoice(id)), channels != 0) << channels;
        if (channels == 0) {
            EXPECT_EQ(p.engine().voiceCount(), 0);
            // A play that fails after taking a record has to return it, or repeated attempts would
            // use up the pool.
            EXPECT_EQ(sndCountFreeInstances(), kSoundPoolSize) << "records given back";
        }
    }
    // No engine at all.
    sndInit(nullptr);
    TempDir d;
    d.write("x.wav", PlayerFixture::tone(10));
    Qd::s32 id = sndFindOrLoadSample(true, -1, d.path() + "/x");
    EXPECT_FALSE(sndPlayDefault(id));
    // No PlayerFixture is in scope here, so the test shuts the player down itself.
    sndShutdown();
}

TEST(SoundPlayer, VoiceFailuresGiveTheRecordBack) {
    PlayerFixture p(2);
    Qd::s32 id = p.sample("a", PlayerFixture::tone(480));
    // The next voice creation fails, which is the point where a record is already taken but has no
    // voice yet.
    p.engine().failCreates = 1;
    EXPECT_FALSE(sndPlayDefault(id));
    // This time the voice is made and only handing it the sample data fails, so both the voice and
    // the record have to be undone.
    p.engine().failSubmits = 1;
    EXPECT_FALSE(sndPlayDefault(id));
    EXPECT_EQ(sndCountFreeInstances(), kSoundPoolSize);
    // Ids outside the bank, below it or past its end, are refused like any other failed play.
    EXPECT_FALSE(sndPlayDefault(-1));
    EXPECT_FALSE(sndPlayDefault(1000));
}

TEST(SoundPlayer, EnginePauseCounterAndSuspension) {
    PlayerFixture p(2);
    auto& e = p.engine();
    EXPECT_TRUE(e.running());
    // Pauses are counted and suspension is a separate state. The engine runs only when every push
    // has been popped and it is not suspended, whichever of the two ends last.
    sndPushEnginePause();
    sndPushEnginePause();
    sndSuspendEngine();
    EXPECT_FALSE(e.running());
    sndPopEnginePause();
    sndPopEnginePause();
    EXPECT_FALSE(e.running()) << "still suspended";
    sndResumeEngine();
    EXPECT_TRUE(e.running());
    // A restart while a pause is outstanding stops right after the start.
    sndPushEnginePause();
    auto fresh = std::make_unique<Qd::OsMemoryAudioEngine>(2);
    // The pointer is taken before the move, since the player owns the engine afterwards.
    Qd::OsMemoryAudioEngine* f = fresh.get();
    sndStartEngine(std::move(fresh));
    EXPECT_FALSE(f->running());
    ASSERT_GE(f->calls().size(), 3u);
    EXPECT_EQ(f->calls()[1], "startEngine");
    EXPECT_EQ(f->calls()[2], "stopEngine");
    // The pause counter outlives the change of engine: the push was made under the old one, and
    // this pop lets the new one run.
    sndPopEnginePause();
    EXPECT_TRUE(f->running());
}

TEST(SoundPlayer, PositionedPlay) {
    {
        PlayerFixture p(6);
        // A two-channel source on six outputs, to show that position rather than source channel
        // decides the levels.
        Qd::s32 stereo = p.sample("s", PlayerFixture::tone(4800, 2));
        Qd::s32 mono = p.sample("m", PlayerFixture::tone(4800));
        SoundInstanceRef r = sndPlayPositionedCategory0(stereo, 1.0f, 0.3f, 0.0f, -0.2f);
        const auto* v = p.viewOf(r.get());
        ASSERT_TRUE(v && v->matrixSet);
        // The levels lie one source channel after the other, outputs 0 to 5 for the first and 6 to
        // 11 for the second, so equal sources have equal halves.
        for (int d = 0; d < 6; ++d)
            EXPECT_EQ(v->matrix[d], v->matrix[6 + d]) << "both source channels, output " << d;
        // Outputs 1 and 5 are on the right, 0 and 4 on the left; front and rear are added because
        // the position also has a depth.
        EXPECT_GT(v->matrix[1] + v->matrix[5], v->matrix[0] + v->matrix[4]) << "x > 0 is on the right";
        // (0,0,0) lies 0.5 in front of the listener, (0,0,1) 0.5 behind it.
        SoundInstanceRef front = sndPlayPositionedCategory0(mono, 1.0f, 0.0f, 0.0f, 0.0f);
        SoundInstanceRef back = sndPlayPositionedCategory0(mono, 1.0f, 0.0f, 0.0f, 1.0f);
        const auto* vf = p.viewOf(front.get());
        const auto* vb = p.viewOf(back.get());
        // Straight ahead the centre output, 2, sounds and the rear pair, 4 and 5, is silent.
        // Behind the listener it is the other way round, with the rear pair equal because x is 0.
        EXPECT_GT(vf->matrix[2], 0.0f);
        EXPECT_EQ(vf->matrix[4] + vf->matrix[5], 0.0f);
        EXPECT_GT(vb->matrix[4] + vb->matrix[5], 0.0f);
        EXPECT_EQ(vb->matrix[4], vb->matrix[5]);
        EXPECT_EQ(vb->matrix[0] + vb->matrix[1] + vb->matrix[2], 0.0f);
        EXPECT_EQ(front->voice.emitter.position.z, 0.0f);
        // The emitter takes z with its sign reversed, so 1.0 is stored as -1.0. The listener's 0.5
        // offset is no part of the stored position, as the 0.0 above shows.
        EXPECT_EQ(back->voice.emitter.position.z, -1.0f);
    }
    {
        PlayerFixture p(2);
        Qd::s32 mono = p.sample("m", PlayerFixture::tone(4800));
        SoundInstanceRef r = sndPlayPositionedCategory0(mono, 1.0f, 0.3f, 0.1f, 0.2f);
        EXPECT_EQ(r->voice.emitter.position.x, 0.3f) << "the position is stored";
        EXPECT_EQ(r->voice.emitter.position.z, -0.2f);
        EXPECT_FALSE(p.viewOf(r.get())->matrixSet) << "no output levels sent on two channels";
        for (const std::string& c : p.engine().calls())
            EXPECT_EQ(c.find("setOutputMatrix"), std::string::npos);
    }
}

TEST(SoundPlayer, SampleNamesAndPrefixes) {
    PlayerFixture p(2);
    p.dir.write("pkg1/n.wav", PlayerFixture::tone(10));
    p.dir.write("pkg2/n.wav", PlayerFixture::tone(10));
    p.dir.write("pkg2/only.xma.wav", PlayerFixture::tone(10));
    const std::string a = p.dir.path() + "/pkg1/", b = p.dir.path() + "/pkg2/";
    // The order of registration is the order of search. Registering the first prefix again changes
    // nothing: one unregister further down is enough to remove it.
    sndRegisterPackage(a);
    sndRegisterPackage(b);
    sndRegisterPackage(a);
    // Removing a prefix that was never registered is allowed and leaves the others in place.
    sndUnregisterPackage("unknown/");
    Qd::s32 id = sndFindOrLoadSample(true, -1, "n");
    EXPECT_EQ(sndSamplePath(id), a + "n.wav") << "the first prefix wins";
    EXPECT_EQ(sndFindOrLoadSample(true, -1, "n.wav"), id);
    EXPECT_EQ(sndFindOrLoadSample(true, -1, "n.xma"), id);
    // A file called "only.xma.wav" is found by its bare name, and only in the second package, so
    // the search goes on past the first prefix.
    EXPECT_EQ(sndSamplePath(sndFindOrLoadSample(true, -1, "only")), b + "only.xma.wav");
    // When nothing is found the caller's own fallback comes back, here -7, so a fixed -1 cannot be
    // assumed.
    EXPECT_EQ(sndFindOrLoadSample(true, -7, "missing"), -7);
    EXPECT_EQ(sndFindSample(a + "n.wav"), id);
    // sndFindSample compares the full path of loaded samples exactly; it tries no extensions and
    // loads nothing.
    EXPECT_EQ(sndFindSample(a + "n"), -1);
    sndUnregisterPackage(a);
    EXPECT_EQ(sndResolveSamplePath("n"), b + "n.wav");
    sndUnregisterPackage(b);
    // Release-with-table samples go when unused.
    sndReleaseUnusedSamples();
    EXPECT_EQ(sndFindSample(a + "n.wav"), -1);
}

TEST(SoundPlayer, TheBankGrowsOnALoaderThreadWhileTheMainThreadPlays) {
    PlayerFixture p(2);
    for (int i = 0; i < 140; ++i)
        p.dir.write("s" + std::to_string(i) + ".wav", PlayerFixture::tone(64));
    // The sample that is played over and over is loaded before the loader thread exists, so its id
    // is valid throughout the test.
    Qd::s32 first = sndFindOrLoadSample(false, -1, p.dir.path() + "/s0");
    std::atomic<bool> done{false}, played{false};
    // The loader starts once the main thread has played: on a loaded machine
    // it could otherwise grow the whole bank before the first play.
    std::thread loader([&] {
        while (!played)
            std::this_thread::yield();
        for (int i = 1; i < 140; ++i)
            sndFindOrLoadSample(true, -1, p.dir.path() + "/s" + std::to_string(i));
        done = true;
    });
    int plays = 0;
    // No fatal check may stand between the start of the thread and the join, because returning
    // early would destroy a running std::thread and end the program.
    do {
        SoundInstanceRef r = sndPlayDefault(first);
        plays += r ? 1 : 0;
        // Set whether or not the play succeeded; otherwise a failed play would leave the loader
        // waiting and this loop would never end.
        played = true;
        // The result is ignored, since the sample may or may not be there yet. The call is made to
        // search the bank while the other thread adds to it.
        sndFindSample(p.dir.path() + "/s139.wav");
        p.step(0.01f);
    } while (!done);
    // The join comes before the final checks, so they see the complete bank.
    loader.join();
    EXPECT_GT(plays, 0);
    EXPECT_EQ(sndSamplePath(sndFindSample(p.dir.path() + "/s139.wav")), p.dir.path() + "/s139.wav");
    EXPECT_TRUE(sndSampleReady(sndFindSample(p.dir.path() + "/s139.wav")));
}

} // namespace
