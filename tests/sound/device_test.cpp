// The game's path to a sound device: the demo's bumper sample through the
// player, our mixer and an SDL device (the disk driver writes what it mixes
// to a file), and the demo table run headless on the memory engine, where
// every bumper hit starts the bumper sample.
#include "tests/support/wait_for.h"
#include "tests/sound/sound_support.h"
#include "table/session/table_session.h"

#include "engine/io/file_system.h"
#include "os/audio/audio.h"
#include "table/scene/headless_run_sides.h"
#include "table/sound/sound_player.h"
#include "table/sound/sound_run_sides.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace {
const std::string DataSteam = std::string(KV_BINARY_DIR) + "/data_steam";

TEST(SoundDevice, ABumperHitIsMixedToTheDevice) {
    TempDir dir;
    const std::string out = dir.path() + "/device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    Qd::qdDefaultFileSystem->setStreamSlots(8);
    sndInit(Qd::osCreateSdlAudioEngine());
    ASSERT_EQ(sndAudioOutput().outputChannels, 2) << "SDL's disk driver opens";
    sndRegisterPackage(DataSteam + "/sfx.qdp|");
    Qd::s32 id = sndFindOrLoadSample(true, -1, "demo_bumper");
    ASSERT_GE(id, 0);
    SoundInstanceRef r = sndPlayCategory0(id, 1.0f);
    ASSERT_TRUE(r);
    // The bumper sample lasts 0.35 s; the player sees it end.
    kvtest::stepUntil([&] { return !sndIsPlaying(r); }, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sndUpdate(0.02f);
    });
    EXPECT_FALSE(sndIsPlaying(r));
    r.release();
    sndShutdown();
    unsetenv("SDL_AUDIODRIVER");
    std::ifstream in(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 48000u * 8u / 4u) << "a quarter second or more of float stereo";
    const float* s = reinterpret_cast<const float*>(bytes.data());
    float peak = 0.0f;
    for (size_t i = 0; i < bytes.size() / sizeof(float); ++i)
        peak = std::max(peak, std::abs(s[i]));
    EXPECT_GT(peak, 0.05f) << "the bumper is heard";
    EXPECT_LE(peak, 1.0f);
}

// The scripted game through tablerun's sound sides: the bumpers' sample and
// the slingshots' (whose hit reaches its sample through the logic's
// splitter, one connection a signal) are started on the device.
TEST(SoundDevice, TheDemoTableSoundsItsBumperAndSlingshotSamples) {
    registerSoundTestTypes();
    Qd::qdDefaultFileSystem->setStreamSlots(8);
    auto memory = std::make_unique<Qd::OsMemoryAudioEngine>(2);
    Qd::OsMemoryAudioEngine* engine = memory.get();
    sndInit(std::move(memory));
    {
        SoundRunSides<HeadlessRunSides> sides(engine);
        TableSession run(&sides);
        std::string error;
        ASSERT_TRUE(run.open(DataSteam + "/tables/demo.qdp", error)) << error;
        std::ifstream script(std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt");
        std::vector<TableScriptEvent> events;
        ASSERT_TRUE(glParseTableScript(std::string(std::istreambuf_iterator<char>(script), {}), events, error));
        run.setEvents(events);
        run.runTo(6000);
        EXPECT_NE(run.emissionSummary().find("BumperHit Signal2"), std::string::npos);
        EXPECT_NE(run.emissionSummary().find("SlingHit Signal2"), std::string::npos);
    }
    const Qd::s32 bumper = sndFindSample(DataSteam + "/sfx.qdp|demo_bumper.wav");
    ASSERT_GE(bumper, 0);
    EXPECT_TRUE(sndSampleReady(bumper));
    // The bumper sample is mono 22050 Hz and 7717 frames long: count the
    // voices made for it, each started.
    int bumperVoices = 0;
    for (int i = 0; i < engine->voiceCount(); ++i) {
        const Qd::OsMemoryVoiceView& v = engine->voice(i);
        bumperVoices += (v.format.channels == 1 && v.frames == 7717) ? 1 : 0;
    }
    EXPECT_GT(bumperVoices, 0);
    // The slingshot's snap is mono and 0.12 s long (2646 frames).
    int slingVoices = 0;
    for (int i = 0; i < engine->voiceCount(); ++i) {
        const Qd::OsMemoryVoiceView& v = engine->voice(i);
        slingVoices += (v.format.channels == 1 && v.frames == 2646) ? 1 : 0;
    }
    EXPECT_GT(slingVoices, 0) << "a slingshot's kick is heard";
    int starts = 0;
    for (const std::string& c : engine->calls())
        starts += c == "start" ? 1 : 0;
    EXPECT_GE(starts, bumperVoices);
    sndShutdown();
}

} // namespace
