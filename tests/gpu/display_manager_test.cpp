#include "engine/core/display.h"
#include "engine/render/display_manager.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include <gtest/gtest.h>

namespace Qd {
namespace {

struct Owner : DeviceObjectOwner {
    Owner(std::vector<std::string>& log, const char* name) : log(log), name(name) {}
    void releaseDeviceObjects(RenderDevice&) override { log.push_back(std::string("release ") + name); }
    void createDeviceObjects(RenderDevice&) override { log.push_back(std::string("create ") + name); }
    std::vector<std::string>& log;
    const char* name;
};

// Logs every pass but keeps the glow settings as values. They start at -1 so that a setting of 0
// can be told from one never made.
struct Post : DisplayPostProcessor {
    explicit Post(std::vector<std::string>& log) : log(log) {}
    void setUp(s32 type, RenderDevice&, s32 w, s32 h, s32 scale, s32 ms, s32 mode) override
    {
        log.push_back("setUp " + std::to_string(type) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
                      std::to_string(scale) + " " + std::to_string(ms) + " " + std::to_string(mode));
    }
    void releaseTargets() override { log.push_back("post release"); }
    void prepareGlow(RenderContext&, GpuTexture* t) override { log.push_back(t ? "glow" : "glow null"); }
    void composite(RenderContext&, GpuTexture*, s32 w, s32 h) override
    {
        log.push_back("composite " + std::to_string(w) + "x" + std::to_string(h));
    }
    void setGlowAmount(float a) override { glowAmount = a; }
    void setGlowBlurRadius(float r) override { radius = r; }
    bool changesScene() const override { return changes; }
    std::vector<std::string>& log;
    bool changes = true;
    float glowAmount = -1, radius = -1;
};

struct Audio : DisplayAudio {
    void suspendForDeviceLoss() override { ++suspends; }
    void resumeAfterDeviceLoss() override { ++resumes; }
    int suspends = 0, resumes = 0;
};

// The manager is declared last and so destroyed first, while the system, display, owners and audio
// it was given still exist. The hooks capture this, so a fixture must not be copied or moved.
struct Fixture {
    explicit Fixture(int w = 64, int h = 32)
    {
        auto win = std::make_unique<OsHeadlessWindow>(w, h);
        // Taken before the move: the display owns the window from then on, and the pointer is good
        // only as long as the display lives.
        window = win.get();
        display = std::make_unique<Display>(std::move(win));
        DisplayManager::Hooks hooks;
        hooks.sleepMs = [this](u32 ms) { sleeps.push_back(ms); };
        hooks.desktopSize = [this](s32& dw, s32& dh) {
            dw = desktopW;
            dh = desktopH;
            return true;
        };
        // EXPECT, because a fatal ASSERT cannot return from a constructor. A failed create
        // therefore still goes on into the test body.
        EXPECT_TRUE(dm.create(system, *display, w, h, 0, &post, &audio, hooks));
        // The order of adding is the order of both release and create; the release is not
        // reversed. Adding alone calls nothing on an owner.
        dm.addOwner(&flow);
        dm.addOwner(&models);
    }
    // Needs a device already created, since it dereferences the system's last one.
    GpuRecordingDevice& rec() { return *system.lastDevice(); }

    GpuRecordingSystem system;
    OsHeadlessWindow* window;
    std::unique_ptr<Display> display;
    std::vector<std::string> log;
    Owner flow{log, "flow"};
    Owner models{log, "models"};
    Post post{log};
    Audio audio;
    std::vector<u32> sleeps;
    s32 desktopW = 1920, desktopH = 1080;
    DisplayManager dm;
};

TEST(DisplayManager, ALostDeviceIsPolledEachFrameThenResetWithEverythingRecreated)
{
    Fixture f;
    EXPECT_EQ(f.display->eventHandler(), &f.dm);
    f.dm.presentFrame();
    EXPECT_EQ(f.rec().count("present"), 1u);
    EXPECT_TRUE(f.sleeps.empty());

    // With false the device stays lost until allowReset; with true, as in later tests, the frame
    // that finds the loss can already try the reset.
    f.rec().injectLoss(false);
    for (int frame = 0; frame < 3; ++frame)
        f.dm.presentFrame();
    // One present found the loss; the later frames only sleep and poll.
    EXPECT_EQ(f.rec().count("present"), 2u);
    // The frame that finds the loss sleeps too, so three frames give three sleeps.
    EXPECT_EQ(f.sleeps, (std::vector<u32>{199, 199, 199}));
    EXPECT_EQ(f.dm.ready, 0);
    EXPECT_EQ(f.dm.lost, 1);
    EXPECT_EQ(f.audio.suspends, 1);
    // Waiting releases nothing; the owners are only called once a reset is tried.
    EXPECT_TRUE(f.log.empty());

    f.rec().allowReset();
    f.dm.presentFrame();
    EXPECT_EQ(f.rec().count("reset"), 1u);
    EXPECT_EQ(f.log, (std::vector<std::string>{"release flow", "release models", "create flow", "create models"}));
    EXPECT_EQ(f.dm.ready, 1);
    EXPECT_EQ(f.dm.lost, 0);
    EXPECT_EQ(f.audio.resumes, 1);
    f.dm.presentFrame();
    // Two presents before the recovery and three now: the recovering frame reset the device but
    // presented nothing itself.
    EXPECT_EQ(f.rec().count("present"), 3u);
}

TEST(DisplayManager, AFailedResetKeepsTheObjectsReleasedUntilOneSucceeds)
{
    Fixture f;
    f.rec().injectLoss(true);
    f.rec().failResets(1);
    f.dm.presentFrame();
    EXPECT_EQ(f.log, (std::vector<std::string>{"release flow", "release models"}));
    EXPECT_EQ(f.dm.lost, 1);
    f.dm.presentFrame();
    // Two entries from the failed try plus two creates: the second try does not release the owners
    // again.
    EXPECT_EQ(f.log.size(), 4u);
    EXPECT_EQ(f.log[2], "create flow");
    EXPECT_EQ(f.dm.lost, 0);
    // The audio is suspended once for the whole loss, not once for each failed try.
    EXPECT_EQ(f.audio.suspends, 1);
    EXPECT_EQ(f.audio.resumes, 1);
}

TEST(DisplayManager, RecoveryTurnsTheBackBufferToTheDesktopsOrientation)
{
    // A portrait 32x64 buffer against the fixture's 1920x1080 desktop: the sides are swapped to
    // 64x32, and the window follows.
    Fixture f(32, 64);
    f.rec().injectLoss(true);
    f.dm.presentFrame();
    EXPECT_EQ(f.dm.width, 64);
    EXPECT_EQ(f.dm.height, 32);
    EXPECT_EQ(f.dm.renderDevice()->presentParameters().backBufferWidth, 64u);
    EXPECT_EQ(f.display->clientWidth(), 64);
}

TEST(DisplayManager, EffectOptionsRebuildOnlyTargetsAndThePostProcessor)
{
    Fixture f;
    f.dm.setPostProcessing(true);
    ASSERT_NE(f.dm.sceneTarget(), nullptr);
    EXPECT_EQ(f.dm.sceneTarget()->width(), 64);
    // The only entry is the post-processor's: owners keep their objects, as no device reset is
    // needed.
    EXPECT_EQ(f.log, (std::vector<std::string>{"setUp 0 64x32 8 0 0"}));
    EXPECT_EQ(f.post.glowAmount, 0.0f);
    EXPECT_EQ(f.post.radius, 3.0f);
    f.dm.setPostProcessing(true); // unchanged: nothing
    EXPECT_EQ(f.log.size(), 1u);
    f.dm.setReflections(true);
    ASSERT_NE(f.dm.reflectionTarget(), nullptr);
    // Half the back buffer each way: 64x32 gives 32x16.
    EXPECT_EQ(f.dm.reflectionTarget()->width(), 32);
    EXPECT_EQ(f.dm.reflectionTarget()->height(), 16);
    EXPECT_EQ(f.rec().count("reset"), 0u);

    f.dm.selectSceneTarget();
    EXPECT_EQ(f.dm.renderDevice()->currentTarget(), f.dm.sceneTarget());
    f.log.clear();
    f.dm.applyPostProcess();
    EXPECT_EQ(f.log, (std::vector<std::string>{"glow", "composite 64x32"}));
    // Null stands for the back buffer, where the composite leaves the device.
    EXPECT_EQ(f.dm.renderDevice()->currentTarget(), nullptr);
    f.dm.setEffectOptions(false, false);
    EXPECT_EQ(f.dm.sceneTarget(), nullptr);
    EXPECT_EQ(f.dm.reflectionTarget(), nullptr);
}

TEST(DisplayManager, PassesThatLeaveTheSceneAsItIsAreSkippedAndTheFrameDrawsToTheBackBuffer)
{
    Fixture f;
    f.dm.setPostProcessing(true);
    ASSERT_NE(f.dm.sceneTarget(), nullptr);
    // The scene target stays allocated; whether it is used is asked anew at each call, so no
    // rebuild is needed when this changes.
    f.post.changes = false;
    EXPECT_FALSE(f.dm.sceneTargetInUse());
    f.dm.selectSceneTarget();
    EXPECT_EQ(f.dm.renderDevice()->currentTarget(), nullptr);
    f.log.clear();
    f.dm.applyPostProcess();
    EXPECT_TRUE(f.log.empty()) << "no glow or composite pass";
    f.post.changes = true;
    EXPECT_TRUE(f.dm.sceneTargetInUse());
    f.dm.selectSceneTarget();
    EXPECT_EQ(f.dm.renderDevice()->currentTarget(), f.dm.sceneTarget());
}

TEST(DisplayManager, ResizeAndOptionSetters)
{
    Fixture f;
    int resizes = 0;
    // Set after create, so only later resizes count.
    f.dm.hooks.onResize = [&] { ++resizes; };
    EXPECT_TRUE(f.dm.setMultisampleKind(0)); // unchanged: touches nothing
    EXPECT_TRUE(f.dm.setSize(64, 32));
    EXPECT_EQ(f.rec().count("reset"), 0u);
    EXPECT_TRUE(f.log.empty());

    EXPECT_TRUE(f.dm.setSize(80, 40));
    EXPECT_EQ(f.dm.width, 80);
    EXPECT_EQ(f.dm.renderDevice()->presentParameters().backBufferWidth, 80u);
    EXPECT_EQ(f.display->clientWidth(), 80);
    // One call for the change, although the window was resized along with the back buffer.
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"release flow", "release models", "create flow", "create models"}));

    // A failed reset puts the old value back.
    f.rec().failResets(1);
    EXPECT_FALSE(f.dm.setMultisampleKind(4));
    EXPECT_EQ(f.dm.multisampleKind, 0);
    EXPECT_EQ(f.dm.detailTextureSize(), 256);
}

TEST(DisplayManager, OnResizeBeforeTheDeviceIsReadyOnlyRecordsTheSize)
{
    Fixture f;
    f.rec().injectLoss(false);
    f.dm.presentFrame();
    ASSERT_EQ(f.dm.ready, 0);
    f.dm.onResize(f.display.get(), 100, 50);
    EXPECT_EQ(f.dm.width, 100);
    EXPECT_EQ(f.rec().count("reset"), 0u);
    // The flags are set by hand in place of a recovery; the test counts the reset call and does
    // not check its outcome.
    f.dm.lost = 0;
    f.dm.ready = 1;
    f.dm.onResize(f.display.get(), 90, 45);
    EXPECT_EQ(f.rec().count("reset"), 1u);
}

// A device whose present fails inside the driver.
class FailingPresentDevice : public GpuRecordingDevice {
public:
    using GpuRecordingDevice::GpuRecordingDevice;
    GpuResult present() override
    {
        // Called for its recording only; its result is dropped and the flag alone decides the
        // answer.
        GpuRecordingDevice::present();
        return failing ? GpuResult::Fail : GpuResult::Ok;
    }
    bool failing = false;
};

// Does not call the base's createDevice, so tests reach the device through last, a plain pointer
// that is valid while the manager keeps the device.
class FailingPresentSystem : public GpuRecordingSystem {
public:
    GpuResult createDevice(u32, bool, const GpuPresentParameters& params, std::unique_ptr<GpuDevice>& out) override
    {
        GpuCaps caps = config().caps;
        caps.hardwareVertexProcessing = true;
        auto d = std::make_unique<FailingPresentDevice>(caps, params);
        last = d.get();
        out = std::move(d);
        return GpuResult::Ok;
    }
    FailingPresentDevice* last = nullptr;
};

TEST(DisplayManager, APresentThatFailsInTheDriverIsALostDevice)
{
    FailingPresentSystem system;
    Display display(std::make_unique<OsHeadlessWindow>(64, 32));
    DisplayManager dm;
    std::vector<u32> sleeps;
    DisplayManager::Hooks hooks;
    hooks.sleepMs = [&](u32 ms) { sleeps.push_back(ms); };
    // Post-processor and audio are optional: null for both, and the loss below is still handled.
    ASSERT_TRUE(dm.create(system, display, 64, 32, 0, nullptr, nullptr, hooks));
    EXPECT_TRUE(dm.renderDevice()->present());
    system.last->failing = true;
    EXPECT_FALSE(dm.renderDevice()->present());
    // A plain Fail, not a reported loss, takes the same path: the flag is set and the same frame
    // sleeps once.
    dm.presentFrame();
    EXPECT_EQ(dm.lost, 1);
    EXPECT_EQ(sleeps.size(), 1u);
}

} // namespace
} // namespace Qd
