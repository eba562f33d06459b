// The game's frames while its online service takes connections and never
// answers: the sign-in and its retries run off the frame, so no frame waits
// for the service.
#include "engine/core/clock.h"
#include "os/online/online.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "platform/system_service.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace PlatformLib;
using Clock = std::chrono::steady_clock;

namespace {

ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }

void frame()
{
    if (Qd::osOnline())
        Qd::osOnline()->runCallbacks();
    pm().TakeInPending();
    pm().StepProcesses(1.0 / 60.0);
}

TEST(SilentService, FramesKeepTheirRateWhileTheServiceNeverAnswers)
{
    Qd::qdClockStart();
    char tmpl[] = "/tmp/kv_silent_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    // Connections are taken (the kernel completes them) and never answered.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ASSERT_EQ(listen(fd, 64), 0);
    Qd::OsServiceOnlineOptions o;
    o.persona = "Ann";
    o.timeoutMs = 400;
    o.connectTimeoutMs = 400;
    Qd::osOnlineInstall(Qd::osCreateServiceOnline("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)),
                                                  root + "/ann", o));
    SteamSystem::Instance();
    // Four seconds of game frames from the first (the start-up's, before any
    // window): the init is asked again every second and never waited for.
    std::vector<double> frames;
    auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(4)) {
        auto t0 = Clock::now();
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double longest = *std::max_element(frames.begin(), frames.end());
    std::printf("silent service: %zu frames in %.2f s (%.0f per second), longest %.2f ms\n", frames.size(), seconds,
                static_cast<double>(frames.size()) / seconds, longest);
    EXPECT_GT(static_cast<double>(frames.size()) / seconds, 30.0);
    // A frame that waited for the service would take its 400 ms timeout; the
    // bound leaves room for a loaded machine.
    EXPECT_LT(longest, 200.0);
    EXPECT_EQ(Qd::osOnline()->user(), nullptr);

    SteamSystem* s = SteamSystem::Existing();
    s->Terminate();
    for (int i = 0; i < 100 && pm().IndexOfRunning(s) >= 0; ++i)
        frame();
    s->Shutdown();
    for (int i = 0; i < 200 && pm().RunningCount() > 0; ++i)
        frame();
    Qd::osOnlineInstall(nullptr);
    close(fd);
    std::filesystem::remove_all(root);
}

} // namespace
