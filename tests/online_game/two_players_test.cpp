// The game's own platform services against one running online service: two
// players (two clients in this process, one signed in after the other) see
// each other's scores on a board and each other as friends; the downloaded
// data package comes from the service.
#include "tests/support/wait_for.h"
#include "os/online/online.h"
#include "platform/job_manager.h"
#include "platform/online_players.h"
#include "platform/platform.h"
#include "platform/scoreboard.h"
#include "platform/string_utils.h"
#include "platform/system_service.h"
#include "platform/tss_data.h"
#include "tests/online_service/service_process.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace PlatformLib;

namespace {

ProcessManager& gamePm() { return PPlatform::Instance()->GetProcessManager(); }

// Ends one platform singleton. A null Existing() makes the call do nothing, so signOut can name
// SteamTSSData although only one of the tests asks for it.
template <class T>
void gameEnd()
{
    T* s = T::Existing();
    if (!s)
        return;
    s->Terminate();
    // A negative index means the manager no longer lists the process. The steps carry zero time,
    // and the bound of 100 keeps a process that never leaves from hanging the teardown; Shutdown
    // follows either way.
    for (int i = 0; i < 100 && gamePm().IndexOfRunning(s) >= 0; ++i) {
        gamePm().TakeInPending();
        gamePm().StepProcesses(0.0);
    }
    s->Shutdown();
}

class TwoPlayers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/kv_game_online_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the service is given the path.
        std::ofstream(root + "/package.qdp", std::ios::binary) << "package bytes";
        ASSERT_TRUE(service.start(root + "/service.db", 0, root + "/package.qdp"));
    }
    void TearDown() override
    {
        // The clients end while the service still runs, and the service stops before the folder
        // holding its database goes. This also covers a test that stopped early at a failed
        // ASSERT.
        signOut();
        service.stop();
        std::filesystem::remove_all(root);
    }
    // Signs a player in as the game does at start, with the backend the
    // player's settings name.
    void signIn(const std::string& name)
    {
        Qd::OsServiceOnlineOptions o;
        o.persona = name;
        // The player's folder depends only on the name, so a second signIn("Ann") in one test
        // finds what the first one left there.
        Qd::osOnlineInstall(Qd::osCreateServiceOnline(service.address(), root + "/" + name, o));
        SteamSystem::Instance();
        PlayerManager::Instance();
        SteamLeaderboard::Instance();
        ASSERT_TRUE(until([] { return PlayerManager::Instance()->IsFirstPlayerSignedIn(); }));
    }
    void signOut()
    {
        // Roughly the reverse of signIn: the leaderboard goes before the player manager, and
        // SteamSystem last. The backend is taken away only after the remaining processes have had
        // up to 200 frames to finish.
        gameEnd<SteamTSSData>();
        gameEnd<SteamLeaderboard>();
        gameEnd<PlayerManager>();
        gameEnd<SteamOnline>();
        gameEnd<SteamSystem>();
        for (int i = 0; i < 200 && gamePm().RunningCount() > 0; ++i)
            frame();
        Qd::osOnlineInstall(nullptr);
    }
    // Valid only between signIn and signOut, since it goes through the installed backend.
    Qd::u64 me() { return Qd::osOnline()->user()->id(); }
    void frame()
    {
        gamePm().TakeInPending();
        gamePm().StepProcesses(1.0 / 60.0);
    }
    template <class F>
    bool until(F done)
    {
        // Each round steps 1/60 s (about 16.7 ms) of game time but sleeps only 0.5 ms, so game
        // timers run up to about 33 times faster than the clock.
        return kvtest::stepUntil(done, [&] {
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        });
    }
    void submit(Qd::u64 score)
    {
        RCOReference<SetScoreProcessDefaultImpl> p(new SetScoreProcessDefaultImpl(12, 0, 0, score, {}, ""));
        ASSERT_TRUE(until([&] { return p->GetState() == Process::StateFinished; }));
        EXPECT_FALSE(p->Failed());
    }
    // May return null, so callers check the page before reading it. The wait uses EXPECT because
    // ASSERT needs a function returning void.
    RCOReference<ScoreboardCache> friendsPage()
    {
        RCOReference<GetFriendsScoreProcessDefaultImpl> p(new GetFriendsScoreProcessDefaultImpl(12, {}));
        EXPECT_TRUE(until([&] { return p->GetState() == Process::StateFinished; }));
        return p->page;
    }

    std::string root;
    ServiceProcess service;
};

TEST_F(TwoPlayers, SeeEachOthersScoresOnABoardAndAsFriends)
{
    signIn("Ann");
    Qd::u64 ann = me();
    // Above the 32-bit limit of 4294967295 on purpose: cut to 32 bits it would be 705032704, which
    // still beats 700, so only the exact comparison below would notice.
    submit(5000000000ull);
    signOut();

    signIn("Bob");
    Qd::u64 bob = me();
    submit(700);
    auto* svc = static_cast<Qd::OsServiceOnline*>(Qd::osOnline());
    EXPECT_EQ(svc->addFriend(ann), Qd::OsOnlineStatus::Ok);
    RCOReference<GetScoreByRangeProcessDefaultImpl> range(new GetScoreByRangeProcessDefaultImpl(12, 1, 10, {}, 0));
    ASSERT_TRUE(until([&] { return range->GetState() == Process::StateFinished; }));
    ASSERT_TRUE(range->page);
    // ASSERT, since the lines below index entries 0 and 1.
    ASSERT_EQ(range->page->Count(), 2u);
    EXPECT_EQ(range->page->Entry(0).id, ann);
    EXPECT_EQ(range->page->Entry(0).name, "Ann");
    EXPECT_EQ(range->page->Entry(0).score, 5000000000ll);
    EXPECT_EQ(range->page->Entry(1).id, bob);
    // Ann has not offered friendship back yet: Bob's friends are Bob alone.
    RCOReference<ScoreboardCache> page = friendsPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Count(), 1u);
    signOut();

    // Same name, same folder: the service must know her as the same player. Bob's offer still
    // stands, so hers completes the friendship.
    signIn("Ann");
    EXPECT_EQ(me(), ann);
    EXPECT_EQ(static_cast<Qd::OsServiceOnline*>(Qd::osOnline())->addFriend(bob), Qd::OsOnlineStatus::Ok);
    RCOReference<SteamFriendsProcess> friends(new SteamFriendsProcess());
    ASSERT_TRUE(until([&] { return friends->GetState() == Process::StateFinished; }));
    // This list leaves the player out, while the friends' score page includes her: one friend
    // here, two rows there, with Bob's 700 second.
    ASSERT_EQ(friends->friends.size(), 1u);
    EXPECT_EQ(friends->friends[0].id, bob);
    page = friendsPage();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->Count(), 2u);
    EXPECT_EQ(page->Entry(1).id, bob);
    EXPECT_EQ(page->Entry(1).name, "Bob");
}

struct TSSLog {
    std::vector<int> sequences;
    static void heard(void* c, int s) { static_cast<TSSLog*>(c)->sequences.push_back(s); }
};

TEST_F(TwoPlayers, TheDataPackageIsDownloadedOnceSignedInAndCached)
{
    signIn("Ann");
    SteamTSSData* tss = SteamTSSData::Instance();
    // Set before the address, so that the download is cached in the test's own folder.
    tss->cacheFile = root + "/PTSData.cache.qdp";
    EXPECT_FALSE(tss->SetDownloadAddress("ftp://127.0.0.1/x"));
    EXPECT_TRUE(tss->SetDownloadAddress(service.address() + kTSSDataPath));
    TSSLog log;
    tss->Subscribe(&log, &TSSLog::heard);
    ASSERT_TRUE(until([&] { return !log.sequences.empty(); }));
    ASSERT_TRUE(tss->GetData());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tss->GetData()->data), tss->GetData()->length), "package bytes");
    // Waited for separately, so the test does not depend on the file being there when subscribers
    // are told.
    ASSERT_TRUE(until([&] { return std::filesystem::exists(tss->cacheFile); }));
    std::ifstream in(tss->cacheFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "package bytes");
    EXPECT_EQ(tss->state, 2);
    EXPECT_DOUBLE_EQ(tss->countdown, 3600.0);
    // log is a local, while the singleton lives on until TearDown; left subscribed, it would keep
    // a pointer to a dead object.
    tss->Unsubscribe(&log);
}

// A body of exactly the limit is taken, one byte more is refused (the limit
// is a parameter: a small one keeps the test quick).
TEST(DataPackageSize, ABodyAtTheLimitIsTakenAndOneByteMoreRefused)
{
    ServiceProcess s;
    char tmpl[] = "/tmp/kv_pts_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string file = dir + "/p.qdp";
    const std::size_t limit = 4096;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(limit, 'x');
    ASSERT_TRUE(s.start(dir + "/db", 0, file));
    Qd::OsHttpResult r = Qd::osHttpGet(s.address() + kTSSDataPath, limit, 10000);
    EXPECT_EQ(r.status, Qd::OsOnlineStatus::Ok);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.body.size(), limit);
    // With a limit of 4095 the 4096-byte body is refused whole: the result is empty, not cut
    // short.
    r = Qd::osHttpGet(s.address() + kTSSDataPath, limit - 1, 10000);
    EXPECT_EQ(r.status, Qd::OsOnlineStatus::InvalidArgument);
    EXPECT_TRUE(r.body.empty());
    s.stop();
    // The service has stopped by now, so the refusal comes from the client's own check of the
    // URL's scheme.
    r = Qd::osHttpGet("file:///etc/passwd", 100, 1000);
    EXPECT_EQ(r.status, Qd::OsOnlineStatus::InvalidArgument);
    std::filesystem::remove_all(dir);
}

} // namespace
