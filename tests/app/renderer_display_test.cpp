// The game's renderer runs device loss and resizing through the display
// manager on the recording device: the sound output is suspended while the
// device is lost (and stays paused when a pause holds it), the back buffer
// keeps the desktop's orientation across a reset, the post-processing
// targets follow every reset and resize, and a resized window resizes the
// back buffer.
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app/startup_flow.h"
#include "app_fixture.h"
#include "game/meta/user_profile.h"
#include "os/audio/audio_memory.h"
#include "os/gpu/gpu_recording.h"
#include "table/sound/sound_output.h"
#include "table/sound/sound_player.h"
#include <gtest/gtest.h>

using namespace Qd;

namespace {

// The sound owner on the memory audio engine.
struct MemorySound : AppSound {
    void init() override
    {
        auto e = std::make_unique<OsMemoryAudioEngine>(2);
        engine = e.get();
        sndInit(std::move(e));
    }
    void shutdown() override
    {
        sndShutdown();
        engine = nullptr;
    }
    OsMemoryAudioEngine* engine = nullptr;
};

// A recording device whose next present can fail inside the driver.
struct DriverFailDevice : GpuRecordingDevice {
    using GpuRecordingDevice::GpuRecordingDevice;
    GpuResult present() override
    {
        const GpuResult r = GpuRecordingDevice::present();
        if (!failNext)
            return r;
        failNext = false;
        return GpuResult::Fail;
    }
    bool failNext = false;
};

struct DriverFailSystem : GpuRecordingSystem {
    GpuResult createDevice(u32, bool hardware, const GpuPresentParameters& params,
                           std::unique_ptr<GpuDevice>& out) override
    {
        GpuCaps caps = config().caps;
        caps.hardwareVertexProcessing = hardware;
        auto d = std::make_unique<DriverFailDevice>(caps, params);
        last = d.get();
        out = std::move(d);
        return GpuResult::Ok;
    }
    DriverFailDevice* last = nullptr;
};

struct DisplayApp {
    kvtest::FakeClock clock;
    kvtest::RecordingInput input;
    MemorySound sound;
    OsHeadlessWindow* window = nullptr;
    DriverFailSystem* system = nullptr;
    GlRenderer renderer{
        [this](const OsWindowDesc& d) {
            auto w = std::make_unique<OsHeadlessWindow>(d.clientWidth, d.clientHeight);
            window = w.get();
            return std::unique_ptr<OsWindow>(std::move(w));
        },
        [this]() {
            auto s = std::make_unique<DriverFailSystem>();
            system = s.get();
            return std::unique_ptr<GpuSystem>(std::move(s));
        }};

    DisplayApp()
    {
        kvtest::useTestOnline();
        appResetGlobals();
        AppServices s;
        s.renderer = &renderer;
        s.input = &input;
        s.sound = &sound;
        appSetServices(s);
        appSetClock(&clock);
    }
    ~DisplayApp()
    {
        appRequestQuit();
        while (appMainLoopPass()) {
        }
        appShutdown();
        appSetClock(nullptr);
    }
    // The player's display size as the settings leave it in the stored
    // profile: a run that sets it and saves, then the run under test.
    void start(s32 w, s32 h)
    {
        // The first run's shutdown waits for the save in real time.
        appSetClock(nullptr);
        ASSERT_TRUE(appStartup());
        qdFlowLoader().waitUntilSettled();
        GraphicsValues& g = userProfileSections().graphics.values();
        g.width = w;
        g.height = h;
        userProfileSave();
        appRequestQuit();
        while (appMainLoopPass()) {
        }
        appShutdown();
        ASSERT_EQ(appState().pendingSaves, 0);
        appResetGlobals();
        appSetClock(&clock);
        ASSERT_TRUE(appStartup());
        qdFlowLoader().waitUntilSettled();
        appResetLoopPacing();
    }
    DriverFailDevice& rec() const { return *system->last; }
};

TEST(RendererDisplay, ALostDeviceSuspendsTheSoundAndRecoversThroughTheDisplayManager)
{
    DisplayApp app;
    app.start(64, 48);
    DisplayManager& dm = app.renderer.displayManager();
    ASSERT_NE(app.sound.engine, nullptr);
    EXPECT_TRUE(app.sound.engine->running());
    EXPECT_EQ(app.renderer.display()->eventHandler(), &dm);
    ASSERT_NE(dm.sceneTarget(), nullptr); // post-processing on by default
    EXPECT_EQ(dm.sceneTarget()->width(), 64);

    app.rec().injectLoss(false);
    const int sleepsBefore = app.clock.sleeps;
    ASSERT_TRUE(appMainLoopPass()); // the present finds the loss
    EXPECT_TRUE(app.renderer.deviceLost());
    EXPECT_FALSE(app.sound.engine->running());
    EXPECT_EQ(sndAudioOutput().suspendFlags, 1u);
    app.rec().clearLog();
    ASSERT_TRUE(appMainLoopPass()); // still lost: one poll, no present
    EXPECT_EQ(app.clock.sleeps - sleepsBefore, 2);
    EXPECT_EQ(app.rec().count("present"), 0u);
    EXPECT_EQ(app.rec().count("reset"), 0u);

    app.rec().allowReset();
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_EQ(app.rec().count("reset 64 48"), 1u);
    EXPECT_FALSE(app.renderer.deviceLost());
    EXPECT_TRUE(app.sound.engine->running());
    EXPECT_EQ(sndAudioOutput().suspendFlags, 0u);
    ASSERT_NE(dm.sceneTarget(), nullptr); // the targets came back after the reset
    app.rec().clearLog();
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_EQ(app.rec().count("present"), 1u);

    // A pause that holds the sound keeps it stopped after the recovery.
    sndPushEnginePause();
    app.rec().injectLoss(true);
    ASSERT_TRUE(appMainLoopPass()); // found and reset in the same pass
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_FALSE(app.renderer.deviceLost());
    EXPECT_FALSE(app.sound.engine->running());
    sndPopEnginePause();
    EXPECT_TRUE(app.sound.engine->running());
}

TEST(RendererDisplay, APresentThatFailsInTheDriverIsResetOnTheNextPoll)
{
    // The device reports itself usable after the failure: the first poll
    // waits, the second resets, and frames are shown again.
    DisplayApp app;
    app.start(64, 48);
    app.rec().failNext = true;
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_TRUE(app.renderer.deviceLost());
    EXPECT_FALSE(app.sound.engine->running());
    app.rec().clearLog();
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_EQ(app.rec().count("reset 64 48"), 1u);
    EXPECT_FALSE(app.renderer.deviceLost());
    EXPECT_TRUE(app.sound.engine->running());
    app.rec().clearLog();
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_EQ(app.rec().count("present"), 1u);
    EXPECT_FALSE(app.renderer.deviceLost());
}

TEST(RendererDisplay, TheBackBufferKeepsTheDesktopsOrientationAcrossAReset)
{
    // A portrait client area on the landscape desktop (1280 x 720) is turned
    // during the recovery, and the back buffer follows.
    DisplayApp app;
    app.start(48, 64);
    app.rec().injectLoss(true);
    app.rec().clearLog();
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_FALSE(app.renderer.deviceLost());
    EXPECT_EQ(app.rec().count("reset 64 48"), 1u);
    int w = 0, h = 0;
    ASSERT_TRUE(app.window->clientSize(w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(app.renderer.displayManager().width, 64);
    EXPECT_EQ(app.renderer.displayManager().height, 48);
    EXPECT_EQ(app.renderer.displayManager().sceneTarget()->width(), 64);
}

TEST(RendererDisplay, AResizedWindowResizesTheBackBufferAndItsTargets)
{
    DisplayApp app;
    app.start(64, 48);
    DisplayManager& dm = app.renderer.displayManager();
    OsWindowEvent e;
    e.type = OsWindowEventType::Resized;
    e.width = 100;
    e.height = 80;
    app.window->inject(e);
    app.rec().clearLog();
    ASSERT_TRUE(appMainLoopPass()); // the input update pumps the window
    EXPECT_EQ(app.rec().count("reset 100 80"), 1u);
    EXPECT_EQ(app.rec().presentParameters().backBufferWidth, 100u);
    EXPECT_EQ(dm.width, 100);
    EXPECT_EQ(dm.height, 80);
    ASSERT_NE(dm.sceneTarget(), nullptr);
    EXPECT_EQ(dm.sceneTarget()->width(), 100);
    EXPECT_EQ(dm.sceneTarget()->height(), 80);
    EXPECT_EQ(app.rec().count("present"), 1u);

    // While the device is lost a resize only records the size; the reset
    // that follows takes the window's client size.
    app.rec().injectLoss(false);
    ASSERT_TRUE(appMainLoopPass());
    ASSERT_TRUE(app.renderer.deviceLost());
    dm.onResize(app.renderer.display(), 90, 70);
    EXPECT_EQ(dm.width, 90);
    app.rec().clearLog();
    app.window->setClientSize(90, 70);
    app.rec().allowReset();
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_EQ(app.rec().count("reset 90 70"), 1u);
    EXPECT_EQ(dm.sceneTarget()->width(), 90);

    // The profile's switches rebuild the targets: off takes the scene
    // target away.
    userProfileSections().graphics->highQuality = 0;
    userProfileSections().graphics->reflections = 1;
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_EQ(dm.sceneTarget(), nullptr);
    ASSERT_NE(dm.reflectionTarget(), nullptr);
    EXPECT_EQ(dm.reflectionTarget()->width(), 45);
    userProfileSections().graphics->reflections = 0;
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_EQ(dm.reflectionTarget(), nullptr);
}

} // namespace
