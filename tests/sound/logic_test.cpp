// The table's sound logic: repeat limits, LastPlayed across snapshots, the
// voice-over slot and queue, sound groups, the sample interface's restart,
// sound instances and the jukebox request.
#include "tests/sound/sound_support.h"

#include "table/interfaces/physics_descriptors.h"
#include "table/sound/sound_player.h"

#include <gtest/gtest.h>

namespace {

// A table with one sample per line "name type sample [property value]...".
struct Fixture {
    // Two output channels. Each test declares its Fixture before its SoundTable, so the table is
    // destroyed first and the player outlives it.
    PlayerFixture player{2};
    Qd::s32 shortId = -1, longId = -1;
    Fixture() {
        player.sample("short", PlayerFixture::tone(4800));  // 0.1 s
        player.sample("long", PlayerFixture::tone(144000)); // 3 s
    }
    // The path carries no extension; the lookup finds the ".wav" file under it.
    std::string path(const char* n) { return player.dir.path() + "/" + n; }
};

// The engine's voiceCount also counts destroyed voices, so it tells how many were ever made. This
// counts the ones still in use, and the tests below pick whichever of the two they need.
int liveVoices(PlayerFixture& p) {
    int n = 0;
    for (int i = 0; i < p.engine().voiceCount(); ++i)
        n += p.engine().voice(i).destroyed ? 0 : 1;
    return n;
}

TEST(SoundLogic, RepeatLimitAndPlayCheck) {
    Fixture f;
    // The number given to create picks a type from the list above, counted from 1: here 1 is
    // Sample and 2 is ReplicatorBOOL.
    SoundTable t({"Sample", "ReplicatorBOOL"},
                 "    s = create(1, \"S\")\n    r = create(2, \"R\")\n    s.sample = \"" + f.path("short") +
                     "\"\n    s.maxRepeat = 2.0\n    s.connect(playCheckResult, r, input)\n",
                 f.player);
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    auto* s = t.as<Sample>("S");
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->sampleId(), 0);
    s->reset(); // first start never held back
    t.call("S", "play");
    EXPECT_EQ(liveVoices(f.player), 1);
    const float first = s->LastPlayed;
    // A table frame is 1/240 s, so 360 frames are 1.5 s. That is inside the 2.0 s limit but long
    // past the end of the 0.1 s sound.
    t.frames(360); // 1.5 s
    t.call("S", "playCheck");
    EXPECT_EQ(t.lastBool("S", "playCheckResult"), "false");
    t.call("S", "play");
    EXPECT_EQ(s->LastPlayed, first) << "a refused start stamps nothing";
    EXPECT_EQ(liveVoices(f.player), 0) << "the first sound has ended, the second was refused";
    // Together with the 360 frames above this makes 480, exactly maxRepeat, and at that point a
    // start has to be allowed again.
    t.frames(120); // 2.0 s after the first
    t.call("S", "playCheck");
    EXPECT_EQ(t.lastBool("S", "playCheckResult"), "true");
    t.call("S", "play");
    EXPECT_EQ(liveVoices(f.player), 1);
}

// Every sample of the table plays in the table's category (the settings'
// "Table sounds"), efx or not; efx only lists it in the sound test.
TEST(SoundLogic, EverySampleFollowsTheTableVolumeAndEfxChoosesTheSoundTest) {
    Fixture f;
    SoundTable t({"Sample"},
                 "    a = create(1, \"A\")\n    b = create(1, \"B\")\n    a.sample = \"" + f.path("short") +
                     "\"\n    b.sample = \"" + f.path("short") + "\"\n    b.efx = False\n",
                 f.player);
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    auto* a = t.as<Sample>("A");
    auto* b = t.as<Sample>("B");
    SoundInstanceRef ra = a->playSound(), rb = b->playSound();
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->category, 1);
    EXPECT_EQ(rb->category, 1);
    // A never sets efx, so this also fixes the default: a sample is listed in the sound test
    // unless efx is turned off.
    EXPECT_FALSE(a->isExcludedFromSoundTest());
    EXPECT_TRUE(b->isExcludedFromSoundTest());
    // The names with ".xma" and ".wav" resolve to the same entry.
    EXPECT_EQ(sndFindOrLoadSample(true, -1, f.path("short") + ".xma"), a->sampleId());
    EXPECT_EQ(sndFindOrLoadSample(true, -1, f.path("short") + ".wav"), a->sampleId());
}

TEST(SoundLogic, LastPlayedIsRelativeToTheTableClockInSnapshots) {
    Fixture f;
    SoundTable t({"Sample"}, "    s = create(1, \"S\")\n", f.player);
    ASSERT_TRUE(t.loaded());
    auto* s = t.as<Sample>("S");
    // The stamp is written relative to the table time: 95 - 100 = -5. Between beforeSnapshotWrite
    // and afterSnapshotWrite the field holds that relative value, so the two calls belong together
    // and nothing may check the repeat limit in between.
    t.table().time = 100.0f;
    s->LastPlayed = 95.0f;
    s->beforeSnapshotWrite();
    const float stored = s->LastPlayed;
    s->afterSnapshotWrite();
    EXPECT_EQ(stored, -5.0f);
    EXPECT_EQ(s->LastPlayed, 95.0f) << "the running table keeps its stamp";
    // Exactly, where taking the time off and adding it back would round.
    t.table().time = 46.4f;
    s->LastPlayed = 1.7f;
    // volatile forces the intermediate result into a real float, so neither extra precision nor
    // constant folding can hide the rounding this case depends on.
    volatile float roundTrip = s->LastPlayed - t.table().time;
    roundTrip = roundTrip + t.table().time;
    ASSERT_NE(roundTrip, 1.7f) << "the case must be one that rounds";
    // Adding 46.4 back to the relative stamp would give roundTrip instead of 1.7, so the exact
    // comparison below holds only if the restore does not go through that sum.
    s->beforeSnapshotWrite();
    s->afterSnapshotWrite();
    EXPECT_EQ(s->LastPlayed, 1.7f) << "a save leaves the running stamp bit for bit";
    // Read back at table time 40.
    s->LastPlayed = stored;
    // The stored -5 becomes 40 - 5 = 35. The last start is still 5 s ago, although the table clock
    // now shows another time.
    t.table().time = 40.0f;
    s->afterSnapshotRead();
    EXPECT_EQ(s->LastPlayed, 35.0f);
}

TEST(SoundLogic, ASnapshotRunContinuesLikeTheUninterruptedOne) {
    Fixture f;
    const std::string body = "    s = create(1, \"S\")\n    s.sample = \"" + f.path("short") + "\"\n    s.maxRepeat = 1.0\n";
    // Eight tries 0.4 s apart against a limit of 1.0 s: a start at try 0 refuses tries 1 and 2
    // (0.4 s and 0.8 s) and allows try 3 (1.2 s), and the pattern repeats from there. The saving
    // run has to give the same list of starts and refusals.
    auto run = [&](bool save) {
        // A new table for each run gives it its own clock and stamp; only the player and its
        // loaded samples are shared.
        SoundTable t({"Sample"}, body, f.player);
        auto* s = t.as<Sample>("S");
        s->reset();
        std::vector<bool> started;
        for (int i = 0; i < 8; ++i) {
            // The save falls at 0.8 s, while the limit still holds the sample back. If the stamp
            // stayed relative afterwards, a start at 0 s would read as -0.8, the next try would
            // see 1.6 s gone by, and the sample would start too early.
            if (i == 2 && save) {
                // The stream works on the raw pointer, so the reference is declared first and
                // keeps the buffer alive until the stream is gone.
                DataBufferRef b(new DataBuffer(1 << 20));
                DataBufferStream w(b.get());
                EXPECT_TRUE(t.table().writeSnapshot(w));
            }
            // Only whether a sound started is kept. The returned reference is dropped at once and
            // the sound plays out unheld.
            started.push_back(static_cast<bool>(s->playSound()));
            t.frames(96); // 0.4 s
        }
        return started;
    };
    EXPECT_EQ(run(true), run(false));
}

TEST(SoundLogic, VoiceOverWaitsForTheSlotAndExpires) {
    Fixture f;
    const std::string body = "    a = create(1, \"A\")\n    b = create(1, \"B\")\n    a.sample = \"" + f.path("long") +
                             "\"\n    b.sample = \"" + f.path("short") + "\"\n    b.maxTimeOut = 5.0\n";
    {
        SoundTable t({"VoiceOver"}, body, f.player);
        ASSERT_TRUE(t.loaded()) << t.table().loadError();
        auto* a = t.as<VoiceOver>("A");
        auto* b = t.as<VoiceOver>("B");
        t.call("A", "play");
        ASSERT_TRUE(sndIsPlaying(t.sounds()->currentVoice));
        // canPlay tells whether the voice-over slot is free. It says no here although B itself has
        // never played.
        EXPECT_FALSE(b->canPlay());
        t.frames(120);
        t.call("B", "play"); // 0.5 s later: waits
        EXPECT_EQ(t.sounds()->voiceQueue.size(), 1u);
        int waited = 0;
        // The bound of 1000 frames ends the loop even if the request never leaves the queue, so
        // the test fails in the checks below instead of hanging.
        while (!t.sounds()->voiceQueue.empty() && waited < 1000) {
            t.frames(1);
            ++waited;
        }
        // A (3 s from frame 0) ends at frame 720; B starts in the frame after.
        EXPECT_GE(waited, 600);
        // After the 120 frames already run, 720 - 120 = 600 remain, and two more are allowed for
        // the hand-over. The wait of 2.5 s stays under B's maxTimeOut of 5.0, so the request is
        // still valid.
        EXPECT_LE(waited, 602);
        ASSERT_TRUE(t.sounds()->currentVoice);
        EXPECT_EQ(t.sounds()->currentVoice->sampleId, b->sampleId());
        // A queued voice-over is stamped when it starts, not when it was asked for.
        EXPECT_FLOAT_EQ(b->LastPlayed, t.table().time);
        (void)a;
    }
    {
        // maxTimeOut 2.0 against a 3 s voice: dropped.
        SoundTable t({"VoiceOver"}, body + "    b.maxTimeOut = 2.0\n", f.player);
        // The line appended to the script comes after the 5.0 in the body, so 2.0 is the value in
        // force. Both requests are made in the same frame, which leaves B waiting the full 3 s of
        // A.
        t.call("A", "play");
        t.call("B", "play");
        EXPECT_EQ(t.sounds()->voiceQueue.size(), 1u);
        // 900 frames are 3.75 s, past both the timeout at 2 s and the end of A at 3 s.
        t.frames(900);
        EXPECT_TRUE(t.sounds()->voiceQueue.empty());
        EXPECT_FALSE(t.sounds()->currentVoice) << "the expired request was dropped";
    }
}

TEST(SoundLogic, SixVoiceOversWhileOneSoundsQueueFive) {
    Fixture f;
    std::string body;
    for (int i = 0; i < 7; ++i)
        body += "    v" + std::to_string(i) + " = create(1, \"V" + std::to_string(i) + "\")\n    v" + std::to_string(i) +
                ".sample = \"" + f.path("long") + "\"\n";
    SoundTable t({"VoiceOver"}, body, f.player);
    ASSERT_TRUE(t.loaded());
    // V0 takes the free slot and never enters the queue. V1 to V5 then fill the five places, and
    // V6 finds no room.
    t.call("V0", "play");
    for (int i = 1; i < 7; ++i)
        t.call(("V" + std::to_string(i)).c_str(), "play");
    ASSERT_EQ(t.sounds()->voiceQueue.size(), 5u);
    // The queue keeps the order of the requests, and a full queue turns the newest away instead of
    // pushing out an older one.
    EXPECT_EQ(t.sounds()->voiceQueue.back().object, t.object("V5")) << "the sixth was dropped";
}

TEST(SoundLogic, DirectPositionedSoundPlaysAtFullVolume) {
    Fixture f;
    SoundTable t({"DirectPositionedSound", "DirectPositionedSoundBase"},
                 "    d = create(1, \"D\")\n    p = create(2, \"P\")\n    d.sample = \"" + f.path("short") +
                     "\"\n    d.vol = 0.1\n    d.volume_Chanel_FrontLeft = 0.0\n    p.sample = \"" + f.path("short") +
                     "\"\n",
                 f.player);
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    // D sets vol to 0.1 and one channel volume to 0.0, and neither may reach the volume of the
    // started sound.
    SoundInstanceRef r = t.as<DirectPositionedSound>("D")->playSound();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->volume, 1.0f);
    EXPECT_EQ(r->category, 1) << "the table's volume";
    // P has the same valid sample as D, so the refusal comes from its type and not from a failed
    // lookup.
    EXPECT_FALSE(t.as<DirectPositionedSoundBase>("P")->playSound()) << "a plain base never sounds";
}

TEST(SoundLogic, GroupsPlayTheHighestPriorityOncePerFrame) {
    Fixture f;
    std::string body = "    s = create(1, \"S\")\n    s.sample = \"" + f.path("short") + "\"\n";
    // The three arrays are read in parallel. G1, G5a and G5b compete for group 2 with priorities
    // 1, 5 and 5, while G0 and G3 are alone in groups 0 and 3.
    const char* names[] = {"G1", "G5a", "G5b", "G0", "G3"};
    const int groups[] = {2, 2, 2, 0, 3};
    const int prios[] = {1, 5, 5, 0, 0};
    // The script variables count array positions and do not follow the object names: g3 is the
    // object "G0" and g4 is "G3". The calls below use the object names.
    for (int i = 0; i < 5; ++i)
        body += std::string("    g") + std::to_string(i) + " = create(2, \"" + names[i] + "\")\n    g" + std::to_string(i) +
                ".sample = s\n    g" + std::to_string(i) + ".soundGroup = " + std::to_string(groups[i]) + "\n    g" +
                std::to_string(i) + ".priority = " + std::to_string(prios[i]) + "\n";
    body += "    n = create(2, \"Unset\")\n    n.sample = s\n";
    SoundTable t({"Sample", "GrouppedSampleInterface"}, body, f.player);
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    // G1 is asked first and loses its place to G5a, whose priority is higher. G5b only equals G5a,
    // and the earlier request keeps the place on a tie.
    for (const char* n : {"G1", "G5a", "G5b"})
        t.call(n, "play");
    // groupSlots is indexed by group number, so a request for group 2 needs at least three
    // entries.
    ASSERT_GE(t.sounds()->groupSlots.size(), 3u);
    EXPECT_EQ(t.sounds()->groupSlots[2], t.object("G5a"));
    t.call("Unset", "play"); // unset group: ignored
    EXPECT_EQ(t.sounds()->groupSlots.size(), 3u);
    t.frames(1);
    EXPECT_EQ(liveVoices(f.player), 1) << "one sound for the group, at the end of the frame";
    // The slots last for one frame only; the next request starts from an empty list.
    EXPECT_TRUE(t.sounds()->groupSlots.empty());
    // Group 3 makes the list four entries long, and group 0 then uses an entry that already
    // exists. Groups 1 and 2 have no request and must add no sound.
    t.call("G3", "play");
    t.call("G0", "play");
    EXPECT_EQ(t.sounds()->groupSlots.size(), 4u);
    // voiceCount also includes ended voices, so the difference over the frame is the number of
    // sounds started: one for each of the two groups, although both use the same sample.
    const int before = f.player.engine().voiceCount();
    t.frames(1);
    EXPECT_EQ(f.player.engine().voiceCount(), before + 2);
}

TEST(SoundLogic, GroupRequestWithinRepeatLimitEmitsNotPlay) {
    Fixture f;
    SoundTable t({"Sample", "GrouppedSampleInterface", "ReplicatorVOID"},
                 "    s = create(1, \"S\")\n    s.sample = \"" + f.path("short") +
                     "\"\n    s.maxRepeat = 10.0\n    g = create(2, \"G\")\n    g.sample = s\n    g.soundGroup = 0\n"
                     "    r = create(3, \"R\")\n    g.connect(notPlay, r, input)\n",
                 f.player);
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    // The sample is started directly and not through the group object. The repeat limit belongs to
    // the Sample, so the group request has to respect this start too.
    t.as<Sample>("S")->playSound();
    t.frames(2);
    t.call("G", "play"); // within 10 s of the last start
    // No frame runs between the call and this check: the limit is tested when the request is made,
    // and a refused request never takes a group slot.
    EXPECT_EQ(t.emitted("G", "notPlay"), 1);
    EXPECT_TRUE(t.sounds()->groupSlots.empty());
}

TEST(SoundLogic, SampleInterfaceRestartsOnceAfterTheEnd) {
    Fixture f;
    SoundTable t({"Sample", "SampleInterface"},
                 "    s = create(1, \"S\")\n    s.sample = \"" + f.path("short") +
                     "\"\n    i = create(2, \"I\")\n    i.sample = s\n    j = create(2, \"J\")\n    j.sample = s\n",
                 f.player);
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    auto* i = t.as<SampleInterface>("I");
    // playLooped starts a sound and holds it; enableProcess then arms a single restart for when
    // that held sound ends.
    t.call("I", "playLooped");
    t.call("I", "enableProcess");
    ASSERT_TRUE(sndIsPlaying(i->held));
    // Ended voices stay in this count, so an increase of exactly one later means exactly one
    // restart.
    const int made = f.player.engine().voiceCount();
    t.frames(30); // 0.125 s: the 0.1 s sound ended, restarted once
    EXPECT_EQ(f.player.engine().voiceCount(), made + 1);
    EXPECT_TRUE(sndIsPlaying(i->held));
    // The restart clears the flag it used, which is why a further restart needs another
    // enableProcess.
    EXPECT_FALSE(i->processEnabled);
    // 60 frames are 0.25 s, enough for the restarted 0.1 s sound to end as well.
    t.frames(60);
    EXPECT_EQ(f.player.engine().voiceCount(), made + 1) << "no second restart without enableProcess";
    // stop ends the held sound at once.
    t.call("I", "playLooped");
    t.call("I", "enableProcess");
    t.call("I", "stop");
    EXPECT_FALSE(i->held);
    const int after = f.player.engine().voiceCount();
    // The restart was armed before the stop, yet none follows in the next 0.25 s, so a stop
    // cancels it along with the sound.
    t.frames(60);
    EXPECT_EQ(f.player.engine().voiceCount(), after);
    // Without forceInstance play holds nothing.
    t.call("J", "play");
    EXPECT_FALSE(t.as<SampleInterface>("J")->held);
}

TEST(SoundLogic, SfxInstanceStopKeepsTheReference) {
    Fixture f;
    SoundTable t({"Sample", "SfxInstance"},
                 "    s = create(1, \"S\")\n    s.sample = \"" + f.path("long") + "\"\n    x = create(2, \"X\")\n",
                 f.player);
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    SoundInstanceRef r = t.as<Sample>("S")->playSound();
    // set receives the address of the reference and takes a share of its own, so the count below
    // is 2: one for r and one for held.
    t.call("X", "set", &r);
    auto* x = t.as<GLSfxInstance>("X");
    EXPECT_EQ(x->held, r);
    EXPECT_EQ(r->useCount, 2u);
    t.call("X", "stop");
    EXPECT_TRUE(x->held);
    EXPECT_FALSE(sndIsPlaying(x->held));
    // Resuming restarts paused sounds, and a sound stopped through its instance must not count as
    // one of them.
    sndResumeAll();
    EXPECT_FALSE(sndIsPlaying(x->held)) << "a stopped sound is not resumed";
}

TEST(SoundLogic, JukeBoxRequestsItsSampleAndRestores) {
    Fixture f;
    f.player.sample("track1", PlayerFixture::tone(48000, 2));
    f.player.sample("track2", PlayerFixture::tone(48000, 2));
    SoundTable t({"Sample", "JukeBox"},
                 "    a = create(1, \"A\")\n    a.sample = \"" + f.path("track1") +
                     "\"\n    b = create(1, \"B\")\n    b.sample = \"" + f.path("track2") +
                     "\"\n    m = create(1, \"Missing\")\n    m.sample = \"" + f.path("none") +
                     "\"\n    j = create(2, \"J\")\n    j.sample = a\n    k = create(2, \"K\")\n    k.sample = b\n"
                     "    l = create(2, \"L\")\n    l.sample = m\n",
                 f.player);
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    TableSounds& s = *t.sounds();
    // play only records the wanted sample id; the track itself is started in the table's next
    // frame. Each change below therefore runs a frame before it looks at the track.
    t.call("J", "play");
    EXPECT_EQ(s.requestedMusic, t.as<Sample>("A")->sampleId());
    t.frames(1);
    ASSERT_TRUE(s.track);
    // The records belong to the player's pool, so this pointer can still be read after s.track has
    // moved on to another record.
    SoundInstance* first = s.track.get();
    EXPECT_EQ(first->category, 2);
    t.call("J", "play");
    t.frames(1);
    EXPECT_EQ(s.track.get(), first) << "the same request does not restart the track";
    t.call("K", "play");
    t.frames(1);
    EXPECT_EQ(s.track->sampleId, t.as<Sample>("B")->sampleId());
    // The old track is faded out instead of cut. At a rate of 2.0 per second it goes from full
    // volume to silence in 0.5 s and is then stopped by the player.
    EXPECT_EQ(first->targetVolume, 0.0f);
    EXPECT_EQ(first->fadeRate, 2.0f);
    EXPECT_TRUE(first->stopAtFadeEnd);
    t.call("K", "restore");
    // -1 means that no jukebox sample is requested.
    EXPECT_EQ(s.requestedMusic, -1);
    t.call("L", "play");
    EXPECT_EQ(s.requestedMusic, -1) << "an unresolved sample asks for the table's own music";
}

TEST(SoundLogic, PositionedPlayWithoutItsNodePlaysNothing) {
    Fixture f;
    SoundTable t({"Sample", "PositionedPlay"},
                 "    s = create(1, \"S\")\n    s.sample = \"" + f.path("short") +
                     "\"\n    p = create(2, \"P\")\n    p.sample = s\n    p.geometry = \"nowhere\"\n",
                 f.player);
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    // The table loads even though no node is called "nowhere"; the missing node only matters at
    // play, which then makes no voice at all.
    t.call("P", "play");
    EXPECT_EQ(liveVoices(f.player), 0);
}

} // namespace

// A material descriptor's contact and rolling sounds name sample objects:
// the physics gets their sample ids, and an object that is no sample (or a
// sample that did not resolve) gives none.
TEST(SoundLogic, MaterialSoundsAreTheirSampleObjectsIds) {
    // The ids are set by hand, so this test needs neither a table nor a sound player.
    Sample contact, rolling;
    contact.sampleIdField = new Qd::s32(7);
    rolling.sampleIdField = new Qd::s32(11);
    MaterialPhysicsDescriptor m;
    m.ContactSound_A = &contact;
    m.RollingSfx = &rolling;
    GLPhysicsMaterial r = m.applyToSlot(3);
    ASSERT_EQ(r.contactSounds.count(), 1);
    EXPECT_EQ(r.contactSounds[0], 7);
    EXPECT_EQ(r.rollingSample, 11);
    // A GLTarget is accepted by the field but is no Sample, so it has no id to give.
    GLTarget notASample;
    m.ContactSound_A = &notASample;
    *rolling.sampleIdField = -1;
    // The ids are read when the descriptor is applied, so the changes show only in a newly made
    // material.
    r = m.applyToSlot(3);
    // The entry stays in the list with id -1 instead of being left out, so code that goes through
    // contactSounds has to expect -1.
    ASSERT_EQ(r.contactSounds.count(), 1);
    EXPECT_EQ(r.contactSounds[0], -1);
    EXPECT_EQ(r.rollingSample, -1);
}
