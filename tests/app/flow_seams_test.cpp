// The flows' loader and the menus in the program: a quit while a load
// hangs, the scene framework's uploads onto the renderer the application
// gives, and what the menus reach of the application through the program's
// own start-up and a table started from the menus by keys: the loader's
// devices are the renderer's, the shell the menus quit through is the
// application's, the running table flow the pause menu asks is the one the
// program made, and the HUD's touch layer is the one the menus find the HUD
// through.
#include "tests/support/wait_for.h"
#include "app/application.h"
#include "app/engine_start.h"
#include "app/menu_wiring.h"
#include "app/render_gl.h"
#include "app/services.h"
#include "app/table_flow.h"
#include "app_fixture.h"
#include "game/flow/flow_loader.h"
#include "tests/game_flow/stuck_flow.h"
#include "game/flow/flow_shell.h"
#include "game/flow/table_play_flow.h"
#include "game/menus/pause_menu.h"
#include "gui/framework/gui.h"
#include "gui/framework/hud_layer.h"
#include "game_run.h"
#include "menu_road.h"
#include "os/window/key_codes.h"
#include "tests/support/needs.h"
#include "tests/support/needs_gl.h"
#include "engine/render/texture.h"
#include "os/gpu/gpu_recording.h"
#include "engine/core/clock.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Qd;

namespace {
using kvtest::StuckFlow;

struct NamedFlow : GameFlowObject {
    std::string name;
    explicit NamedFlow(std::string n) : name(std::move(n)) {}
    void update(float) override {}
    void render() override {}
};
} // namespace

// A quit while a load hangs ends the loop after the quit bound, with the
// reason logged; the loader's stop then leaves the thread and the loader is
// idle.
TEST(MainLoop, AQuitDuringALoadThatHangsEndsWithinTheBound)
{
    static StuckFlow hanging;
    kvtest::HeadlessApp app;
    ASSERT_TRUE(app.renderer.create(640, 480, 0));
    appResetLoopPacing();
    FlowLoader& loader = qdFlowLoader();
    loader.setExitWaitLimit(100);
    loader.start(&hanging);
    ASSERT_TRUE(kvtest::waitFor([&] { return hanging.entered.load(); }));
    EXPECT_EQ(appGlobals().quitLoadWaitLimit, kQuitLoadWaitLimit);
    appGlobals().quitLoadWaitLimit = 0.2f;
    appRequestQuit();
    testing::internal::CaptureStderr();
    const auto q0 = std::chrono::steady_clock::now();
    while (appMainLoopPass() && std::chrono::steady_clock::now() - q0 < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - q0).count();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_GE(took, 0.19);
    EXPECT_NE(log.find("still loading after 0.2 s; exiting without it"), std::string::npos) << log;
    EXPECT_TRUE(loader.isLoading()) << "the load itself is still running";

    testing::internal::CaptureStderr();
    loader.stop();
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("did not end within 100 ms at stop"), std::string::npos) << log;
    EXPECT_FALSE(loader.isLoading());
    loader.setExitWaitLimit(FlowLoader::kDefaultExitWaitLimitMs);
    hanging.release = true;
    ASSERT_TRUE(kvtest::waitFor([&] { return hanging.returned.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    app.renderer.destroy();
}

// The program's loader uploads a successor's resources through the scene
// framework onto the renderer's device: at least one resource a poll with
// no budget, all of them before the switch, and released from the device
// when the next flow object takes over.
TEST(SceneFlowResources, TheSuccessorsResourcesReachTheRenderersDeviceWithinTheBudget)
{
    if (!qdEngineClock().started())
        qdClockStart();
    // The renderer over the recording graphics system: a real render device.
    GpuRecordingConfig config;
    GlRenderer renderer{
        [](const OsWindowDesc& d) {
            return std::unique_ptr<OsWindow>(std::make_unique<OsHeadlessWindow>(d.clientWidth, d.clientHeight));
        },
        [&config]() { return std::unique_ptr<GpuSystem>(std::make_unique<GpuRecordingSystem>(config)); }};
    appResetGlobals();
    AppServices services;
    services.renderer = &renderer;
    appSetServices(services);
    struct App {
        GlRenderer& renderer;
    } app{renderer};
    ASSERT_TRUE(app.renderer.create(64, 64, 0));
    ASSERT_NE(app.renderer.device(), nullptr);
    struct Resource : GraphicsResource {
        std::vector<RenderDevice*> created, released;
        void createDeviceObjects(RenderDevice& d, bool) override { created.push_back(&d); }
        void releaseDeviceObjects(RenderDevice& d) override { released.push_back(&d); }
    };
    static Resource resources[3];
    struct Holding : NamedFlow {
        using NamedFlow::NamedFlow;
        void finishLoad(ResourceSet& set) override
        {
            if (name == "a")
                for (Resource& r : resources)
                    set.add(static_cast<GraphicsResource*>(&r));
        }
    };
    FlowLoader& l = qdFlowLoader();
    l.clearDevices();
    l.addDevice(app.renderer.renderDevice());
    l.setUploadBudget(0);
    l.start(new Holding("a"));
    std::vector<s32> uploadingPolls;
    s32 r = FlowLoader::PollBusy;
    kvtest::stepUntil([&] { return !(r == FlowLoader::PollBusy || (r == FlowLoader::PollIdle && l.isLoading())); }, [&] {
        const bool uploading = l.state() == FlowLoader::Uploading;
        r = l.poll();
        if (uploading)
            uploadingPolls.push_back(r);
    });
    ASSERT_EQ(r, FlowLoader::PollSwitched);
    // Three resources on one device with no time to spare: at most one a
    // poll (the switch may come in the poll after the last).
    EXPECT_GE(uploadingPolls.size(), 3u);
    EXPECT_LE(uploadingPolls.size(), 4u);
    for (Resource& res : resources) {
        ASSERT_EQ(res.created.size(), 1u);
        EXPECT_EQ(res.created[0], app.renderer.device());
        EXPECT_TRUE(res.released.empty());
    }
    l.start(new Holding("b"));
    ASSERT_TRUE(l.waitUntilSettled());
    for (Resource& res : resources)
        EXPECT_EQ(res.released, std::vector<RenderDevice*>{app.renderer.device()});
    l.stop();
    l.setUploadBudget(0x20000);
    l.clearDevices();
    app.renderer.destroy();
    appSetServices(AppServices{});
}

TEST(FlowSeamsRun, TheProgramsWiringGivesTheLoaderTheMenusAndTheHudTheApplicationsSide)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_flow_seams_");
    // The start-up gives the shell, not an earlier test.
    flowSetShell(nullptr);
    kvtest::GameRun run(home);
    if (!run.started)
        KV_GL_FAILED() << osWindowLastError();
    EXPECT_EQ(flowShell(), &appFlowShell());
    // The loader's devices are the renderer the program was given.
    SceneFlowResources::DeviceOf devices = SceneFlowResources::programDevices();
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices(run.renderer.renderDevice()), run.renderer.device());
    kvtest::MenuRoad& road = run.road;
    EXPECT_EQ(devices(&road), nullptr) << "a device that is not the renderer's stands for none";

    ASSERT_TRUE(road.playDemoByKeys()) << "the menus start the demo table; at " << road.current();
    auto* table = dynamic_cast<GameFlowObject_Table*>(qdFlowLoader().current());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(TablePlayFlow::running(), table);
    auto* pause = dynamic_cast<cGUIPauseMenuObject*>(TablePlayFlow::running()->pauseMenu());
    ASSERT_NE(pause, nullptr) << "the running flow gives the menus its real pause menu";
    GUI::cGUILayer* touch = GUI::guiInstance().FindLayer(qdStringFromText(TableHudTouchLayer::kName));
    ASSERT_NE(touch, nullptr);
    auto* hud = dynamic_cast<TableHudTouchLayer*>(touch);
    touch->Release();
    ASSERT_NE(hud, nullptr) << "the table's HUD input layer is the one the menus look for";
    run.settle(30);
    EXPECT_NE(hud->Hud().shown, -1);
    // Escape reaches the running flow's pause menu, which hides the HUD.
    road.key(KeyEscape);
    EXPECT_TRUE(pause->IsShowingScreen());
    EXPECT_TRUE(road.within([&] { return hud->Hud().shown == -1; }, 120));

    // The menus' quit is the application's.
    EXPECT_TRUE(flowShell()->requestQuit());
    EXPECT_TRUE(appGlobals().quitRequested);
    run.end();
    EXPECT_EQ(TablePlayFlow::running(), nullptr);
    EXPECT_TRUE(appGlobals().startFailure.empty()) << appGlobals().startFailure;
}
