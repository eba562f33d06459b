// The demo table played headless through the table game's flow object with
// the demo's scripted input: a message box open at the start holds the
// table, a 3-2-1 countdown of 192 steps follows its closing, the game runs
// to its end and the result goes to the results interface with the score
// the table reported. In the game's frame the sound is updated once per
// frame, by the frame, however many table frames the step ran.
#include "app/app_clock.h"
#include "app/demo_table_play.h"
#include "app/flow_loader.h"
#include "app/load_list.h"
#include "app/resource_set.h"
#include "app_fixture.h"
#include "demo_table_fixture.h"
#include "engine/material/effect_material.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_startup.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "logic/core/string_pool.h"
#include "logic/core/type_map.h"
#include "logic/program/program_types.h"
#include "os/audio/audio_memory.h"
#include "table/sound/sound_player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace Qd;

namespace {

struct Boxes : TableMessageBoxes {
    bool open = true;
    bool isOpen() const override { return open; }
};

struct Countdown : TableCountdownView {
    std::vector<s32> digits; // each change of digit, -1 hidden
    s32 shows = 0;
    void showCountdown(s32 digit, float fraction) override
    {
        ++shows;
        EXPECT_GE(fraction, 0.0f);
        EXPECT_LE(fraction, 1.0f);
        if (digits.empty() || digits.back() != digit)
            digits.push_back(digit);
    }
};

struct Results : TableResults {
    std::vector<s64> scores;
    void showResult(s64 score) override { scores.push_back(score); }
};

bool noChange() { return false; }

TEST(DemoTable, AStartMessageThenACountdownThenTheGameToItsResult)
{
    OsMemoryAudioEngine* engine = kvtest::startTableEngine();
    Boxes boxes;
    Countdown countdown;
    Results results;
    DemoTablePlay::Options o = kvtest::scriptedDemo(engine);
    o.messageBoxes = &boxes;
    o.countdownView = &countdown;
    o.results = &results;
    ASSERT_FALSE(o.script.empty());
    const int maxSteps = 6000;
    DemoTablePlayFactory plays(o);
    TableFlowServices s;
    s.plays = &plays;
    s.messageBoxes = &boxes;
    s.flowChangePending = &noChange;
    {
        GameFlowObject_Table flow(s);
        ASSERT_TRUE(flow.setUp(kGameModeSingle));
        LoadList list;
        ResourceSet set;
        flow.load(list);
        ASSERT_EQ(flow.loadError(), "");
        flow.finishLoad(set);
        flow.createDeviceObjects();
        flow.start();
        auto* play = static_cast<DemoTablePlay*>(flow.table(0));
        ASSERT_NE(play->run(), nullptr) << play->openError();

        // The shell's frame: the flow's step, then the sound update.
        const float dt = 1.0f / 60.0f;
        auto frame = [&] {
            flow.update(dt);
            sndUpdate(dt);
        };
        for (int i = 0; i < 30; ++i)
            frame();
        EXPECT_EQ(play->frame(), 0); // held by the message box
        EXPECT_TRUE(countdown.digits.empty());
        boxes.open = false;
        int steps = 0;
        while (play->countdown() >= 0 || steps == 0) {
            frame();
            ++steps;
            ASSERT_LT(steps, 1000);
        }
        EXPECT_EQ(play->frame(), 0); // the countdown holds the table too
        EXPECT_EQ(steps, DemoTablePlay::CountdownSteps);
        EXPECT_EQ(countdown.digits, (std::vector<s32>{3, 2, 1, -1}));
        for (int i = 0; i < maxSteps && results.scores.empty(); ++i)
            frame();
        ASSERT_EQ(results.scores.size(), 1u);
        ASSERT_FALSE(play->run()->reports().empty());
        EXPECT_NE(play->run()->reports()[0].find(": score " + std::to_string(results.scores[0])), std::string::npos)
            << play->run()->reports()[0];
        EXPECT_GT(results.scores[0], 0);
        // The game ended at the script's frame, four table frames a step.
        EXPECT_GE(play->frame(), 17585);
        flow.unload();
    }
    sndShutdown();
}

// A 16-bit mono 48 kHz PCM file of silence.
void writeSilence(const std::string& path, u32 frames)
{
    std::string b;
    auto u32le = [&](u32 v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16le = [&](u32 v) {
        b.push_back(static_cast<char>(v));
        b.push_back(static_cast<char>(v >> 8));
    };
    b += "RIFF";
    u32le(36 + frames * 2);
    b += "WAVEfmt ";
    u32le(16);
    u16le(1);
    u16le(1);
    u32le(48000);
    u32le(96000);
    u16le(2);
    u16le(16);
    b += "data";
    u32le(frames * 2);
    b.append(frames * 2, '\0');
    std::ofstream(path, std::ios::binary) << b;
}

// The shell's sound service, counting its updates.
struct CountingSound : AppSound {
    std::vector<float> updates;
    void update(float dt) override
    {
        updates.push_back(dt);
        sndUpdate(dt);
    }
};

// The table game made current by the loader and run in the shell's frames:
// each frame updates the sound once with the frame's time, and a fading
// sound moves by exactly that (the table's own frames update nothing).
TEST(DemoTable, TheGamesFrameUpdatesTheSoundOncePerFrame)
{
    OsMemoryAudioEngine* engine = kvtest::startTableEngine();
    kvtest::HeadlessApp app;
    CountingSound sound;
    AppServices services = appServices();
    services.sound = &sound;
    appSetServices(services);
    ASSERT_TRUE(app.renderer.create(640, 480, 0));
    appResetLoopPacing();

    DemoTablePlay::Options o = kvtest::scriptedDemo(engine);
    ASSERT_FALSE(o.script.empty());
    DemoTablePlayFactory plays(o);
    TableFlowServices s;
    s.plays = &plays;
    auto* flow = new GameFlowObject_Table(s);
    ASSERT_TRUE(flow->setUp(kGameModeSingle));
    const float dt = 1.0f / 60.0f;
    qdFlowLoader().start(flow);
    // The loader's own polling until the game is current (bounded by its
    // settle limit), however long the load takes.
    ASSERT_TRUE(qdFlowLoader().waitUntilSettled()) << qdFlowLoader().failure();
    ASSERT_EQ(qdFlowLoader().current(), flow);
    auto* play = static_cast<DemoTablePlay*>(flow->table(0));
    ASSERT_NE(play->run(), nullptr) << play->openError();
    for (int i = 0; i < 30; ++i)
        appFrame(dt);

    // A second of silence, so that the sound plays through the frames.
    const std::string wav = ::testing::TempDir() + "kv_frame_sound_" + std::to_string(::getpid()) + ".wav";
    writeSilence(wav, 48000);
    const s32 sample = sndFindOrLoadSample(false, -1, wav);
    ASSERT_GE(sample, 0);
    SoundInstanceRef fading = sndPlay(sample, 0.0f, 0, false);
    ASSERT_TRUE(fading);
    fading->targetVolume = 1.0f;
    fading->fadeRate = 2.0f;
    sound.updates.clear();
    const s32 tableFrames = play->frame();
    float expected = fading->volume;
    for (int i = 0; i < 10; ++i) {
        appFrame(dt);
        expected += 2.0f * dt;
    }
    EXPECT_EQ(sound.updates, std::vector<float>(10, dt));
    EXPECT_EQ(play->frame() - tableFrames, 40); // the table ran its frames
    EXPECT_TRUE(sndIsPlaying(fading));
    EXPECT_FLOAT_EQ(fading->volume, expected);

    sndReleaseInstance(fading);
    std::remove(wav.c_str());
    qdFlowLoader().stop();
    app.renderer.destroy();
    appSetServices(AppServices{});
    sndShutdown();
}

} // namespace
