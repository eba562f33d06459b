// The game's start and stop, twice in one process on one online backend:
// every platform service that listened to the online layer is gone after
// each stop, so no listener (a dangling callback) or service outlives it,
// whether the start-up ran whole or stopped for want of a window.
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app_fixture.h"
#include "no_window.h"
#include "logic/core/gl_interface.h"
#include "os/online/online.h"
#include "platform/achievements.h"
#include "platform/online_players.h"
#include "platform/platform.h"
#include "platform/system_service.h"
#include <gtest/gtest.h>

using namespace Qd;

namespace {

void expectNothingLeft(OsOnline& online, int run)
{
    EXPECT_EQ(online.listenerCount(), 0u) << "run " << run;
    EXPECT_EQ(PlatformLib::SteamSystem::Existing(), nullptr) << "run " << run;
    EXPECT_EQ(PlatformLib::PlayerManager::Existing(), nullptr) << "run " << run;
}

TEST(OnlineListeners, TwoStartsAndStopsLeaveNoListenerOnTheOnlineLayer)
{
    kvtest::HeadlessApp app;
    OsOnline* online = osOnline();
    ASSERT_NE(online, nullptr);
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(appStartup()) << "run " << run;
        EXPECT_GT(online->listenerCount(), 0u) << "the system service listens";
        qdFlowLoader().waitUntilSettled();
        appShutdown();
        EXPECT_EQ(osOnline(), online) << "the backend outlives the game's stop";
        expectNothingLeft(*online, run);
    }
}

TEST(OnlineListeners, TwoStartUpsWithoutAWindowLeaveNoListenerOnTheOnlineLayer)
{
    kvtest::HeadlessApp app;
    kvtest::NoWindowRenderer renderer;
    kvtest::useRenderer(renderer);
    OsOnline* online = osOnline();
    ASSERT_NE(online, nullptr);
    for (int run = 0; run < 2; ++run) {
        EXPECT_FALSE(appStartup()) << "run " << run;
        expectNothingLeft(*online, run);
    }
}

// The platform stopped while its services still run (the shutdown's wait ran
// out, or the start-up stopped early): the services go all the same, the
// achievements' service and the system service it is a child of included.
TEST(OnlineListeners, AStopBeforeTheServicesEndedStillEndsEveryListener)
{
    kvtest::HeadlessApp app;
    OsOnline* online = osOnline();
    ASSERT_NE(online, nullptr);
    for (int run = 0; run < 2; ++run) {
        PlatformLib::platformStart();
        PlatformLib::SteamAchievement::Instance();
        PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
        for (int i = 0; i < 3; ++i) {
            pm.TakeInPending();
            pm.StepProcesses(1.0 / 60.0);
        }
        EXPECT_GE(online->listenerCount(), 2u) << "the system and achievement services listen";
        PlatformLib::platformShutdown();
        expectNothingLeft(*online, run);
        EXPECT_EQ(PlatformLib::SteamAchievement::Existing(), nullptr) << "run " << run;
    }
}

} // namespace
