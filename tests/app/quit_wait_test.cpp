#include "app/application.h"
#include "app/flow_loader.h"
#include "app_fixture.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace Qd;

namespace {
// A load that blocks until released; static storage, since the loader
// thread left running may use it after the test.
struct HangingFlow : GameFlowObject {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
    int load(LoadList&) override
    {
        entered = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returned = true;
        return 0;
    }
    void update(float) override {}
    void render() override {}
};
} // namespace

// A quit while a load hangs ends the loop after the quit bound, with the
// reason logged; the loader's stop then leaves the thread and the loader is
// idle.
TEST(MainLoop, AQuitDuringALoadThatHangsEndsWithinTheBound)
{
    static HangingFlow hanging;
    kvtest::HeadlessApp app;
    ASSERT_TRUE(app.renderer.create(640, 480, 0));
    appResetLoopPacing();
    FlowLoader& loader = qdFlowLoader();
    loader.setExitWaitLimit(100);
    loader.start(&hanging);
    const auto t0 = std::chrono::steady_clock::now();
    while (!hanging.entered && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::yield();
    ASSERT_TRUE(hanging.entered);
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
    EXPECT_LT(took, 5.0);
    EXPECT_NE(log.find("still loading after 0.2 s; exiting without it"), std::string::npos) << log;
    EXPECT_TRUE(loader.isLoading()) << "the load itself is still running";

    testing::internal::CaptureStderr();
    loader.stop();
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("did not end within 100 ms at stop"), std::string::npos) << log;
    EXPECT_FALSE(loader.isLoading());
    loader.setExitWaitLimit(FlowLoader::kDefaultExitWaitLimitMs);
    hanging.release = true;
    while (!hanging.returned)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    app.renderer.destroy();
}
