// The game's frames while its online service takes connections and never
// answers: the sign-in's retries run off the frame, so frames go on while a
// request is held.
#include "engine/core/clock.h"
#include "os/online/online.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "platform/system_service.h"
#include <gtest/gtest.h>

#include "tests/support/silent_listener.h"
#include "tests/support/wait_for.h"
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace PlatformLib;

namespace {

ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }

void frame()
{
    if (Qd::osOnline())
        Qd::osOnline()->runCallbacks();
    pm().TakeInPending();
    pm().StepProcesses(1.0 / 60.0);
}

TEST(SilentService, FramesGoOnWhileTheServiceHoldsASignIn)
{
    Qd::qdClockStart();
    char tmpl[] = "/tmp/kv_silent_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    kvtest::SilentListener silent;
    ASSERT_TRUE(silent.ok());
    const int fd = silent.fd;
    Qd::OsServiceOnlineOptions o;
    o.persona = "Ann";
    o.timeoutMs = 400;
    o.connectTimeoutMs = 400;
    Qd::osOnlineInstall(Qd::osCreateServiceOnline(silent.url(), root + "/ann", o));
    SteamSystem::Instance();
    // The start-up's frame, before any window, waits for no attempt.
    frame();
    EXPECT_EQ(Qd::osOnline()->user(), nullptr);
    // Game frames until three more sign-in attempts have come and gone (the
    // init is asked again every second). The listener's side sees each
    // attempt's request arrive and its connection close at the client's
    // timeout: a frame that waited for the service would span the whole
    // attempt, so frames that ran between the two show the attempt ran off
    // the frame.
    struct Attempt {
        int fd;
        std::string request;
        int heardAt = -1, closedAt = -1;
    };
    std::vector<Attempt> attempts;
    int frames = 0;
    auto watch = [&] {
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 0) == 1)
            attempts.push_back({accept(fd, nullptr, nullptr), {}});
        for (Attempt& at : attempts) {
            if (at.closedAt >= 0)
                continue;
            char buf[4096];
            ssize_t n;
            while ((n = recv(at.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
                at.request.append(buf, static_cast<std::size_t>(n));
            if (at.heardAt < 0 && at.request.find("\r\n\r\n") != std::string::npos)
                at.heardAt = frames;
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                at.closedAt = frames;
                close(at.fd);
            }
        }
    };
    watch();
    const std::size_t before = attempts.size();
    auto finished = [&] {
        std::size_t n = 0;
        for (std::size_t i = before; i < attempts.size(); ++i)
            n += attempts[i].heardAt >= 0 && attempts[i].closedAt >= 0;
        return n >= 3;
    };
    EXPECT_TRUE(kvtest::stepUntil(finished, [&] {
        frame();
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        watch();
    }));
    for (std::size_t i = before; i < attempts.size(); ++i) {
        const Attempt& at = attempts[i];
        if (at.heardAt < 0 || at.closedAt < 0)
            continue;
        std::printf("silent service: an attempt held from frame %d to frame %d\n", at.heardAt, at.closedAt);
        // Its 400 ms span several frames of 2 ms; one frame between is
        // enough to show none waited.
        EXPECT_GE(at.closedAt - at.heardAt, 2) << "a frame waited for the sign-in's request";
    }
    for (Attempt& at : attempts)
        if (at.closedAt < 0)
            close(at.fd);
    EXPECT_EQ(Qd::osOnline()->user(), nullptr);

    SteamSystem* s = SteamSystem::Existing();
    s->Terminate();
    for (int i = 0; i < 100 && pm().IndexOfRunning(s) >= 0; ++i)
        frame();
    s->Shutdown();
    for (int i = 0; i < 200 && pm().RunningCount() > 0; ++i)
        frame();
    Qd::osOnlineInstall(nullptr);
    std::filesystem::remove_all(root);
}

} // namespace
