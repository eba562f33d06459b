// The demo table played headless through the table game's flow object with
// the demo's scripted input, one table step per update: a message box open
// at the start holds the table; one opened while the ball is under way
// freezes it, and its closing is followed by the play table's 3-2-1
// countdown of 192 steps, the ball still frozen; the game then runs to its
// end and the result goes to the results interface with the score the table
// reported. In the game's frame the sound is updated once per frame, by the
// frame. The view camera takes the input record's orientation and the
// screen's size.
#include "app/app_clock.h"
#include "app/table_game.h"
#include "app/table_game_host.h"
#include "game/flow/flow_loader.h"
#include "game/flow/load_list.h"
#include "game/flow/resource_set.h"
#include "gui/framework/hud_layer.h"
#include "app_fixture.h"
#include "table_play_fixture.h"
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
#include "engine/core/display.h"
#include "os/window/headless_window.h"
#include "physics/ball.h"
#include "table/input/input_state.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_player.h"

#include "gui/framework/message_box.h"

#include <gtest/gtest.h>

#include <thread>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace Qd;

namespace {

// The game's message-box layer with one box that opens and closes.
struct Boxes {
    explicit Boxes(bool open = false) { setOpen(open); }
    void setOpen(bool on)
    {
        if (on && !layer.IsActive())
            layer.Enqueue(box.Get());
        if (!on && layer.IsActive()) {
            layer.Remove(box.Get());
            layer.Update(0.0f);
        }
    }
    cGUIMsgBoxLayer layer;
    PlatformLib::RCOReference<cGUIMsgBoxInstance> box{new cGUIMsgBoxInstance()};
};

// What the HUD layer shows of the countdown, sampled after every update.
struct Countdown {
    std::vector<s32> digits; // each change of digit, -1 hidden
    s32 shows = 0;           // updates with a digit shown
    void sample(const GUI::cInGameGUILayer& hud)
    {
        if (hud.countdownDigit >= 0) {
            ++shows;
            EXPECT_GE(hud.countdownSize, 0.01f);
            EXPECT_LE(hud.countdownSize, 0.51f);
        }
        if (digits.empty() ? hud.countdownDigit >= 0 : digits.back() != hud.countdownDigit)
            digits.push_back(hud.countdownDigit);
    }
};

struct Results : TableResults {
    std::vector<s64> scores;
    void showResult(s64 score) override { scores.push_back(score); }
};

bool noChange() { return false; }

struct Ball {
    float at[3] = {};
    bool operator==(const Ball& o) const { return at[0] == o.at[0] && at[1] == o.at[1] && at[2] == o.at[2]; }
};

Ball ballOf(TablePlayer& play)
{
    Ball b;
    play.session()->ballPosition(b.at);
    return b;
}

TEST(DemoTable, MessageBoxesThenTheCountdownThenTheGameToItsResult)
{
    OsMemoryAudioEngine* engine = kvtest::startTableEngine();
    Boxes boxes(true);
    Countdown countdown;
    Results results;
    GameTablePlayOptions o = kvtest::scriptedDemo(engine);
    GUI::cInGameGUILayer hud;
    o.hud = &hud;
    o.results = &results;
    ASSERT_FALSE(o.script.empty());
    // Stepped once an update, the game takes another course than the one
    // the script was played on, so past the script's end the player keeps
    // playing until the game is over: every two seconds a plunger pull and
    // both flippers (no nudges: a table tilted again and again keeps its
    // ball in the lane).
    for (s32 f = 11100; f < 80000; f += 480) {
        o.script.emplace_back(f, "plunger", true);
        o.script.emplace_back(f + 100, "plunger", false);
        for (const char* control : {"flipper_left", "flipper_right"}) {
            f += 60;
            o.script.emplace_back(f + 100, control, true);
            o.script.emplace_back(f + 130, control, false);
        }
    }
    const int maxSteps = 20000;
    GameTablePlayFactory plays(o);
    TableFlowServices s;
    s.plays = &plays;
    s.flowChangePending = &noChange;
    {
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->session(), nullptr) << play->openError();

        // The shell's frame: the flow's step, then the sound update.
        const float dt = 1.0f / 60.0f;
        auto frame = [&] {
            flow.update(dt);
            sndUpdate(dt);
            countdown.sample(hud);
        };
        for (int i = 0; i < 30; ++i)
            frame();
        EXPECT_EQ(play->frame(), 30); // one table step an update
        EXPECT_EQ(play->scriptFrame(), 0); // held by the message box
        EXPECT_EQ(play->countdown(), PlayTable::CountdownSteps - 1);
        boxes.setOpen(false);
        // No ball under way: the table runs at once, 4 runner frames a step.
        frame();
        EXPECT_EQ(play->countdown(), -1);
        EXPECT_EQ(play->scriptFrame(), 4);
        EXPECT_TRUE(countdown.digits.empty());

        // A ball rolls on the playfield: the game runs and the ball is under
        // way (its speed is what the play table tells a paused ball by).
        auto speed2 = [&] {
            const Physics::Ball* b = play->playTable()->physicsBall(0);
            return b ? b->velocity.x * b->velocity.x + b->velocity.y * b->velocity.y + b->velocity.z * b->velocity.z
                     : 0.0f;
        };
        while (play->scriptFrame() < 1300 || speed2() < 0.01f) {
            frame();
            ASSERT_LT(play->frame(), maxSteps);
        }
        boxes.setOpen(true);
        const s32 reached = play->scriptFrame();
        const Ball frozen = ballOf(*play);
        for (int i = 0; i < 20; ++i)
            frame();
        EXPECT_EQ(play->scriptFrame(), reached);
        EXPECT_TRUE(ballOf(*play) == frozen);
        EXPECT_TRUE(countdown.digits.empty());
        boxes.setOpen(false);
        int steps = 0;
        while (play->countdown() >= 0) {
            frame();
            ++steps;
            ASSERT_LT(steps, 1000);
            if (play->countdown() >= 0) {
                EXPECT_EQ(play->scriptFrame(), reached);
                EXPECT_TRUE(ballOf(*play) == frozen);
            }
        }
        EXPECT_EQ(steps, PlayTable::CountdownSteps);
        EXPECT_EQ(countdown.digits, (std::vector<s32>{3, 2, 1, -1}));
        // Every step of the countdown but the last, which hides it.
        EXPECT_EQ(countdown.shows, PlayTable::CountdownSteps - 1);
        frame();
        EXPECT_GT(play->scriptFrame(), reached);

        for (int i = 0; i < maxSteps && results.scores.empty(); ++i)
            frame();
        ASSERT_EQ(results.scores.size(), 1u);
        ASSERT_EQ(play->session()->reports().size(), 1u);
        EXPECT_NE(play->session()->reports()[0].find(": score " + std::to_string(results.scores[0])), std::string::npos)
            << play->session()->reports()[0];
        EXPECT_GT(results.scores[0], 0);
        // Once: the table does not end the game again.
        for (int i = 0; i < 60; ++i)
            frame();
        EXPECT_EQ(results.scores.size(), 1u);
        flow.unload();
    }
    sndShutdown();
}

// The shell's sound calls, without its rumble.
struct SoundCalls : TableProgramCalls {
    void stopAllRumble() override {}
    void pauseTableSounds() override
    {
        sndPauseCategory(0);
        sndPauseCategory(1);
    }
    void resumeAllSounds() override { sndResumeAll(); }
};

// A pause menu whose screen the test shows and hides.
struct PauseScreen : TablePauseMenu {
    bool shown = false;
    bool showsScreen() const override { return shown; }
};

// The table's music voices (its own category) that play and that are held.
struct MusicVoices {
    s32 playing = 0, held = 0;
};
MusicVoices musicVoices()
{
    MusicVoices v;
    for (s32 i = 0; i < kSoundPoolSize; ++i) {
        const SoundInstance* r = sndInstanceAt(i);
        if (!r || r->category != SoundPlayerMusic::MusicCategory || !r->voice.voice || r->stopped)
            continue;
        if (r->paused)
            ++v.held;
        else if (r->voice.state == 1)
            ++v.playing;
    }
    return v;
}

// The pause holds the table with its sounds and music; back in play, a ball
// under way stays held through the 3-2-1 countdown, and the music plays on.
TEST(DemoTable, APauseHoldsTheTableAndItsMusicAndTheCountdownFollowsIt)
{
    OsMemoryAudioEngine* engine = kvtest::startTableEngine();
    Countdown countdown;
    PauseScreen pause;
    SoundPlayerMusic music;
    GameTablePlayOptions o = kvtest::scriptedDemo(engine);
    GUI::cInGameGUILayer hud;
    o.hud = &hud;
    GameTablePlayFactory plays(o);
    TableFlowServices s;
    s.plays = &plays;
    s.pauseMenu = &pause;
    s.music = &music;
    SoundCalls calls;
    s.programCalls = &calls;
    s.flowChangePending = &noChange;
    {
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->session(), nullptr) << play->openError();
        const float dt = 1.0f / 60.0f;
        auto frame = [&] {
            flow.update(dt);
            sndUpdate(dt);
            countdown.sample(hud);
        };
        auto speed2 = [&] {
            const Physics::Ball* b = play->playTable()->physicsBall(0);
            return b ? b->velocity.x * b->velocity.x + b->velocity.y * b->velocity.y + b->velocity.z * b->velocity.z
                     : 0.0f;
        };
        while (play->scriptFrame() < 1300 || speed2() < 0.01f) {
            frame();
            ASSERT_LT(play->frame(), 20000);
        }
        ASSERT_GT(musicVoices().playing, 0) << "the demo table plays its music";

        pause.shown = true;
        const s32 reached = play->scriptFrame();
        const Ball frozen = ballOf(*play);
        for (int i = 0; i < 30; ++i)
            frame();
        EXPECT_EQ(play->scriptFrame(), reached);
        EXPECT_TRUE(ballOf(*play) == frozen);
        EXPECT_EQ(musicVoices().playing, 0) << "the music holds with the table";
        EXPECT_GT(musicVoices().held, 0);

        pause.shown = false;
        int steps = 0;
        frame();
        EXPECT_GT(musicVoices().playing, 0) << "the music plays on";
        EXPECT_EQ(musicVoices().held, 0);
        while (play->countdown() >= 0) {
            EXPECT_EQ(play->scriptFrame(), reached);
            EXPECT_TRUE(ballOf(*play) == frozen);
            frame();
            ASSERT_LT(++steps, 1000);
        }
        // The countdown of a covered table: all its steps after the first.
        EXPECT_EQ(steps, PlayTable::CountdownSteps);
        EXPECT_EQ(countdown.digits, (std::vector<s32>{3, 2, 1, -1}));
        frame();
        EXPECT_GT(play->scriptFrame(), reached);
        flow.unload();
    }
    sndShutdown();
}

struct Screen : TableRenderTarget {
    RenderContext* context() override { return nullptr; }
    void screenSize(s32& w, s32& h) override
    {
        w = 800;
        h = 450;
    }
    void clear(u32) override {}
};

// The view camera of the game's host: the record's screen orientation (a
// turn starts the camera's timed transition), the screen's size and the
// window's mouse as the pointer, at the screen's scale.
TEST(DemoTable, TheViewCameraTakesTheInputRecordAndTheScreen)
{
    OsMemoryAudioEngine* engine = kvtest::startTableEngine();
    Screen screen;
    GameTablePlayOptions o = kvtest::scriptedDemo(engine);
    o.screen = &screen;
    GameTablePlayFactory plays(o);
    TableFlowServices s;
    s.plays = &plays;
    s.flowChangePending = &noChange;
    {
        GameFlowObject_Table flow(s);
        ASSERT_TRUE(flow.setUp(kGameModeSingle));
        LoadList list;
        ResourceSet set;
        flow.load(list);
        flow.finishLoad(set);
        flow.start();
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->session(), nullptr) << play->openError();
        TableCameraView* camera = play->playTable() ? play->playTable()->tableCamera() : nullptr;
        ASSERT_NE(camera, nullptr);
        // The view on the table model's camera node (the demo's logic
        // chooses none).
        ASSERT_TRUE(camera->showCameraNode(PureString("camera", 6), true)) << camera->lastRefusal();
        for (int i = 0; i < 10; ++i)
            flow.update(1.0f / 60.0f);
        EXPECT_EQ(camera->camera().transitionFrames(), 0);
        CameraFrameInput in = play->cameraInput();
        EXPECT_EQ(in.screenWidth, 800.0f);
        EXPECT_EQ(in.screenHeight, 450.0f);
        EXPECT_EQ(in.orientation, 0);

        // A quarter turn of the screen in the merged record (the window's
        // shape decides the pad's turn): the camera's update that follows
        // starts its transition.
        const float dt = 1.0f / 60.0f;
        play->controllerUpdate(dt);
        inputRecords[0].orientation = 1;
        EXPECT_EQ(play->cameraInput().orientation, 1);
        play->updateCamera(dt);
        EXPECT_GE(camera->camera().transitionFrames(), 3);
        EXPECT_EQ(camera->camera().transitionCounter(), 1);
        const bool ran = play->step(dt, 1.0f);
        play->afterStep(ran, dt);
        play->logicFrame(dt, ran);

        // The pointer: the mouse at 3/4 of a 400 x 300 window's height.
        auto window = std::make_unique<OsHeadlessWindow>();
        OsHeadlessWindow* w = window.get();
        w->setClientSize(400, 300);
        Display display(std::move(window));
        w->injectMouse(OsWindowEventType::MouseMove, 100, 225);
        display.pump(false);
        Display* kept = inputDisplay;
        inputDisplay = &display;
        EXPECT_FLOAT_EQ(play->cameraInput().look.pointerY, 450.0f * 0.75f);
        inputDisplay = kept;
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
// the table is read and started on the loader's thread; each frame updates the sound once with the frame's time, and a fading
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

    GameTablePlayOptions o = kvtest::scriptedDemo(engine);
    ASSERT_FALSE(o.script.empty());
    GameTablePlayFactory plays(o);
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
    auto* play = static_cast<TablePlayer*>(flow->table(0));
    ASSERT_NE(play->session(), nullptr) << play->openError();
    // The table was read and started by the flow's own load steps on the
    // loader's thread, not opened on the main thread when made current.
    EXPECT_NE(play->loadThread(), std::thread::id());
    EXPECT_NE(play->loadThread(), std::this_thread::get_id());
    EXPECT_EQ(play->startThread(), play->loadThread());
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
    EXPECT_EQ(play->frame() - tableFrames, 10); // the table ran its steps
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
