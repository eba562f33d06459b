// A player of the online service whose service goes away: the profile is
// stored as the game wires it (the installed backend's remote storage and
// the local copy in the player's data folder). Scores made while the
// service is down are saved locally, a restart while it is still down
// plays on them (not on an empty profile nor "another player's"), and once
// it is back the next save hands them to it: a start without the local
// copy then finds them on the service.
#include "tests/support/wait_for.h"
#include "game/meta/user_profile.h"
#include "os/online/online.h"
#include "platform/online_remote_files.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "tests/game_meta/profile_fixture.h"
#include "tests/online_service/service_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace profile_restart {

// Pumps the processes and the profile until done, at most 30 s by the clock.
bool pumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PlatformLib::PPlatform::Instance()->GetProcessManager().Update();
        userProfileUpdate(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ProfileRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_profile_restart_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        folder = root + "/player";
        ASSERT_TRUE(service.start(root + "/service.db"));
        port = service.port();
    }
    void TearDown() override
    {
        quit();
        service.stop();
        std::filesystem::remove_all(root);
    }

    // One start of the game: the backend, then the profile from its stores.
    void start(bool serviceUp)
    {
        quit();
        Qd::OsServiceOnlineOptions o;
        o.persona = "Ann";
        o.timeoutMs = 2000;
        o.connectTimeoutMs = 500;
        o.firstSignInWaitMs = 20000;
        Qd::osOnlineInstall(Qd::osCreateServiceOnline(service.address(), folder, o));
        EXPECT_EQ(Qd::osOnline()->init(), serviceUp);
        userProfileRegisterSections();
        UserProfileConfig c;
        c.storage = PlatformLib::PlayerProfileStorage(stores, testProfileKey(), folder);
        c.pendingSaves = &pending;
        userProfileConfigure(c);
        userProfileLoad();
    }
    void quit()
    {
        pumpUntil([&] { return pending == 0; });
        userProfileConfigure(UserProfileConfig{});
        userProfileRegisterSections();
        Qd::osOnlineInstall(nullptr);
    }
    // A game's best score, saved as the game saves it; false when the save
    // reported a failure.
    bool play(Qd::s64 score)
    {
        userProfileSections().tables.AccessRecord(2)->bestScore = score;
        userProfileSave();
        return pumpUntil([&] { return pending == 0; }) && !userProfileState().saveRequested;
    }
    Qd::s64 best() { return userProfileSections().tables.Record(2).bestScore; }
    void expectClean()
    {
        const UserProfileState& s = userProfileState();
        EXPECT_FALSE(s.profileDamaged);
        EXPECT_FALSE(s.profileCopied);
        EXPECT_FALSE(s.profileUnreadable);
    }

    ServiceProcess service;
    int port = 0;
    std::string root, folder;
    PlatformLib::PlayerProfileStores stores;
    Qd::s32 pending = 0;
};

TEST_F(ProfileRestart, ScoresMadeWhileTheServiceIsDownSurviveARestartAndReachItOnceBack)
{
    start(true);
    expectClean();
    ASSERT_TRUE(play(1000));
    const Qd::u64 player = Qd::osOnline()->user()->id();

    service.stop();
    EXPECT_FALSE(play(2000)) << "the service is down: the save is not reported done";

    // The restart while the service is still down.
    start(false);
    EXPECT_EQ(Qd::osOnline()->knownUserId(), player);
    expectClean();
    EXPECT_EQ(best(), 2000) << "the local copy, newer than the service's, is played on";
    EXPECT_FALSE(play(3000));

    // The service back: the next save reaches it (the game's init retries
    // and succeeds; the sign-in runs on a thread of its own, so a retry may
    // find it still under way).
    ASSERT_TRUE(service.start(root + "/service.db", port));
    ASSERT_TRUE(kvtest::waitFor([] { return Qd::osOnline()->init(); }));
    EXPECT_TRUE(play(3500));

    // A start that has only the service's copy finds the scores there.
    std::filesystem::remove(folder + "/Profile_backup.dat");
    start(true);
    expectClean();
    EXPECT_EQ(best(), 3500);
}

} // namespace profile_restart
