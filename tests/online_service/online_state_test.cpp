// The service backend's own state as its listeners hear it: signed in once
// the sign-in ends, the service lost when it stops answering (seen by the
// heartbeat with no call of the game's), back once it answers again, and
// signed out at the shutdown; the user reads as logged on only while the
// service answers.
#include "os/online/online.h"
#include "tests/online_service/service_process.h"
#include "tests/support/wait_for.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

struct StateLog : Qd::OsOnlineListener {
    std::vector<Qd::OsOnlineState> states;
    void onOnlineStateChanged(const Qd::OsOnlineStateChanged& e) override { states.push_back(e.state); }
};

TEST(OnlineState, SignedInLostBackAndOutAreHeardInOrder)
{
    char tmpl[] = "/tmp/kv_online_state_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    ServiceProcess service;
    ASSERT_TRUE(service.start(root + "/service.db"));
    const int port = service.port();
    Qd::OsServiceOnlineOptions o;
    o.persona = "Ann";
    o.timeoutMs = 1000;
    o.connectTimeoutMs = 500;
    o.heartbeatMs = 100;
    auto online = Qd::osCreateServiceOnline(service.address(), root + "/ann", o);
    StateLog log;
    online->addListener(&log);
    using S = Qd::OsOnlineState;
    auto heard = [&](std::vector<S> want) {
        return kvtest::waitFor([&] {
            online->runCallbacks();
            return log.states == want;
        });
    };
    // The first init answers at once; the sign-in ends on its own thread.
    EXPECT_FALSE(online->init());
    ASSERT_TRUE(kvtest::waitFor([&] { return online->init(); }));
    ASSERT_TRUE(heard({S::SignedIn}));
    EXPECT_TRUE(online->user()->loggedOn());

    service.stop();
    ASSERT_TRUE(heard({S::SignedIn, S::ServiceLost})) << "the heartbeat finds the service gone";
    EXPECT_FALSE(online->user()->loggedOn());

    // Silent rather than gone (connections taken, never answered): still
    // lost, and back once it answers.
    ASSERT_TRUE(service.start(root + "/service.db", port));
    service.pause();
    // A heartbeat may have met the service in the moment between its start
    // and its silence: then it is back, and says so; otherwise it stays lost.
    if (online->user()->loggedOn()) {
        ASSERT_TRUE(heard({S::SignedIn, S::ServiceLost, S::ServiceBack})) << "back, and heard";
    }
    service.resume();
    ASSERT_TRUE(heard({S::SignedIn, S::ServiceLost, S::ServiceBack}));
    EXPECT_TRUE(online->user()->loggedOn());

    online->shutdown();
    EXPECT_TRUE(heard({S::SignedIn, S::ServiceLost, S::ServiceBack, S::SignedOut}));
    online->removeListener(&log);
    service.stop();
    std::filesystem::remove_all(root);
}

} // namespace
