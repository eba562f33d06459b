// The game quitting through its own shutdown while its online service takes
// connections and never answers: a sign-in or a score upload held by the
// service keeps the quit about a second, not its own timeout nor the
// platform's wait for its processes, and the player's sign-in is kept for
// the next start. The same quit with the service answering is the peer.
#include "app/application.h"
#include "app_fixture.h"
#include "game/flow/flow_loader.h"
#include "os/online/online.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "platform/scoreboard.h"
#include "tests/online_service/service_process.h"
#include "tests/support/silent_listener.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_for.h"
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace Qd;

namespace {

using Clock = std::chrono::steady_clock;

enum class Service { Answering, SilentFromTheStart, SilentAfterSignIn };

// One start and quit of the game against the service; the quit's seconds.
double quitSeconds(const std::string& root, Service how)
{
    std::filesystem::create_directories(root);
    ServiceProcess service;
    kvtest::SilentListener silent;
    std::string address = silent.url();
    if (how != Service::SilentFromTheStart) {
        EXPECT_TRUE(service.start(root + "/service.db"));
        address = service.address();
    }
    kvtest::HeadlessApp app;
    OsServiceOnlineOptions o;
    o.persona = "Ann";
    // Far past the quit's bound: a quit that waited for a request shows.
    o.timeoutMs = 20000;
    o.connectTimeoutMs = 20000;
    o.firstSignInWaitMs = how == Service::SilentFromTheStart ? 0 : 20000;
    osOnlineInstall(osCreateServiceOnline(address, root + "/player", o));
    EXPECT_TRUE(appStartup());
    qdFlowLoader().waitUntilSettled();
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    PlatformLib::RCOReference<PlatformLib::SetScoreProcessDefaultImpl> upload;
    if (how != Service::SilentFromTheStart) {
        EXPECT_NE(osOnline()->user(), nullptr) << "signed in";
        if (how == Service::SilentAfterSignIn)
            kill(service.pid(), SIGSTOP);
        upload = new PlatformLib::SetScoreProcessDefaultImpl(3, 0, 0, 1234, {}, "");
        // The upload is under way: its process has begun its request.
        for (int i = 0; i < 20; ++i)
            pm.Update();
    }
    auto t0 = Clock::now();
    appShutdown();
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    upload = nullptr;
    osOnlineInstall(nullptr);
    if (how == Service::SilentAfterSignIn) {
        kill(service.pid(), SIGCONT);
        // The player stays who they are for the next start.
        std::ifstream in(root + "/player/service.cfg");
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first.rfind("user = ", 0), 0u) << first;
    }
    service.stop();
    return took;
}

TEST(OnlineQuit, ASilentServiceHoldsTheQuitAboutASecond)
{
    std::string root;
    ASSERT_TRUE(kvtest::makeTempFolder("kv_online_quit", root));
    const double answering = quitSeconds(root + "/a", Service::Answering);
    const double signIn = quitSeconds(root + "/b", Service::SilentFromTheStart);
    const double upload = quitSeconds(root + "/c", Service::SilentAfterSignIn);
    std::printf("quit: %.2f s with the service answering; %.2f s with a sign-in and %.2f s with a score upload "
                "held by a silent service\n",
                answering, signIn, upload);
    // About the second the game gives them, beside the quit's own work.
    EXPECT_LT(signIn, answering + 2.0);
    EXPECT_LT(upload, answering + 2.0);
    std::filesystem::remove_all(root);
}

} // namespace
