// The game's renderer over a recording graphics system: frames clear and
// present through the render device, a device that cannot be made stops the
// start-up with its reason, and a lost device is reset by the main loop.
#include "gui/framework/gui.h"
#include "gui/framework/input_translator.h"
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app/kvl_interface.h"
#include "app_fixture.h"
#include "os/gpu/gpu_recording.h"
#include <gtest/gtest.h>

using namespace Qd;

namespace {

// Runs the game's renderer without a screen or a graphics card: its two factories hand it a
// headless window of the requested client size and a recording graphics system, and the
// constructor installs it with a recording input and a fake clock as the app's services.
// Constructing it makes no device; that waits for the renderer's create() or the start-up, so a
// test can still change config in between.
struct RecordingApp {
    kvtest::FakeClock clock;
    kvtest::RecordingInput input;
    GpuRecordingConfig config;
    // Not owned: the renderer takes the system from its factory, and this stays null until that
    // factory has run.
    GpuRecordingSystem* system = nullptr;
    // Declared after config and system, which its second factory uses through this, so both
    // outlive the renderer.
    GlRenderer renderer{
        [](const OsWindowDesc& d) {
            return std::unique_ptr<OsWindow>(std::make_unique<OsHeadlessWindow>(d.clientWidth, d.clientHeight));
        },
        [this]() {
            // The failure flags are handed over here, when the device is being made; setting them
            // before the start is what makes them count.
            auto s = std::make_unique<GpuRecordingSystem>(config);
            system = s.get();
            return std::unique_ptr<GpuSystem>(std::move(s));
        }};

    RecordingApp()
    {
        kvtest::useTestOnline();
        appResetGlobals();
        // Starts from empty services rather than the current ones, so nothing an earlier test
        // installed carries over.
        AppServices s;
        s.renderer = &renderer;
        s.input = &input;
        appSetServices(s);
        appSetClock(&clock);
    }
    // The clock is a member, so the app must let go of its address before it dies.
    ~RecordingApp() { appSetClock(nullptr); }
    GpuRecordingDevice* device() const { return system ? system->lastDevice() : nullptr; }
};

} // namespace

TEST(RendererDevice, FramesClearAndPresentThroughTheDevice)
{
    RecordingApp app;
    ASSERT_TRUE(app.renderer.create(64, 48, 0));
    ASSERT_TRUE(app.renderer.hasGl());
    GpuRecordingDevice* d = app.device();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->presentParameters().backBufferWidth, 64u);
    EXPECT_EQ(d->presentParameters().backBufferHeight, 48u);

    app.renderer.setClearColour(1.0f, 0.0f, 0.0f, 1.0f);
    // Drops the calls that creating the device logged, so each count below is of this one frame.
    d->clearLog();
    app.renderer.beginScene();
    app.renderer.clear();
    app.renderer.endScene();
    app.renderer.present();
    EXPECT_EQ(d->count("beginScene"), 1u);
    EXPECT_EQ(d->count("clear"), 1u);
    EXPECT_EQ(d->count("endScene"), 1u);
    EXPECT_EQ(d->count("present"), 1u);
    u8 px[4] = {};
    // The far corner of the 64 x 48 buffer: 63 and 47 are the last valid column and row, and x =
    // 64 below is already outside, so that read fails.
    ASSERT_TRUE(app.renderer.readPixel(63, 47, px));
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 255);
    EXPECT_FALSE(app.renderer.readPixel(64, 0, px));
    app.renderer.destroy();
}

TEST(RendererDevice, StartupStopsWithTheReasonWhenNoDeviceCanBeMade)
{
    struct Case {
        const char* name;
        bool failHardware, failSoftware, failIdentifier;
        bool starts;
    } cases[] = {
        {"both device kinds fail", true, true, false, false},
        {"the adapter cannot be identified", false, false, true, false},
        {"software vertex processing only", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingApp app;
        app.config.failHardwareDevice = c.failHardware;
        app.config.failSoftwareDevice = c.failSoftware;
        app.config.failIdentifier = c.failIdentifier;
        // A failed hardware device alone is no failure: the renderer falls back to software vertex
        // processing and the start-up goes through.
        if (c.starts) {
            ASSERT_TRUE(appStartup());
            EXPECT_TRUE(app.renderer.hasGl());
            EXPECT_FALSE(app.device()->caps().hardwareVertexProcessing);
            qdFlowLoader().waitUntilSettled();
            appShutdown();
            continue;
        }
        // The main loop runs the start-up itself and returns its exit code; the frame counter
        // still at 0 shows that no frame ran.
        EXPECT_EQ(appMainLoop(), kStartupFailedExitCode);
        EXPECT_EQ(app.renderer.failureReason(), "The graphics device could not be created on the window");
        EXPECT_EQ(app.renderer.display(), nullptr); // the window went with the failed device
        EXPECT_EQ(appGlobals().frameCounter, 0u);
        EXPECT_EQ(glHost(), nullptr);
    }
}

TEST(RendererDevice, MainLoopResetsALostDeviceOnceItMayBeReset)
{
    RecordingApp app;
    ASSERT_TRUE(appStartup());
    qdFlowLoader().waitUntilSettled();
    appResetLoopPacing();
    GpuRecordingDevice* d = app.device();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_FALSE(app.renderer.deviceLost());

    // False makes a loss that cannot be reset yet; allowReset() further down lifts that.
    d->injectLoss(false);
    ASSERT_TRUE(appMainLoopPass()); // the present finds the loss
    EXPECT_TRUE(app.renderer.deviceLost());
    EXPECT_FALSE(app.renderer.isActive());
    d->clearLog();
    ASSERT_TRUE(appMainLoopPass()); // not resettable yet: no reset is tried
    EXPECT_EQ(d->count("reset"), 0u);
    EXPECT_EQ(d->count("present"), 0u);
    EXPECT_TRUE(app.renderer.deviceLost());
    // While the window is inactive the GUI takes no touch, key or mouse.
    const GUI::cGUIInputTranslator& guiInput = GUI::guiInstance().Input();
    EXPECT_EQ(guiInput.touchSuspended + guiInput.keyboardSuspended + guiInput.mouseSuspended, 3);

    d->allowReset();
    // Only the next reset fails. The log is not cleared between the two passes, so the count goes
    // from 1, the failed try, to 2, the one that succeeds.
    d->failResets(1);
    ASSERT_TRUE(appMainLoopPass()); // a failed reset keeps the loss
    EXPECT_EQ(d->count("reset"), 1u);
    EXPECT_TRUE(app.renderer.deviceLost());
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_EQ(d->count("reset"), 2u);
    EXPECT_FALSE(app.renderer.deviceLost());
    EXPECT_TRUE(app.renderer.isActive());

    d->clearLog();
    ASSERT_TRUE(appMainLoopPass()); // frames present again
    EXPECT_EQ(d->count("present"), 1u);
    EXPECT_EQ(d->count("clear"), 1u);
    EXPECT_EQ(guiInput.touchSuspended + guiInput.keyboardSuspended + guiInput.mouseSuspended, 0);
    appRequestQuit();
    // The quit is only a request: passes run until one returns false, and the shutdown comes after
    // that.
    while (appMainLoopPass()) {
    }
    appShutdown();
}
