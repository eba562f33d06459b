// The friends' boards and the friends' top score against a running online
// service with two players who are friends, and over the local backend
// offline.
#include "tests/support/wait_for.h"
#include "game/meta/friends_boards.h"
#include "game/meta/friends_king.h"
#include "game/meta/friends_list.h"
#include "engine/core/clock.h"
#include "game/meta/user_profile.h"
#include "os/online/online.h"
#include "platform/job_manager.h"
#include "platform/online_players.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "platform/scoreboard.h"
#include "platform/system_service.h"
#include "tests/online_service/service_process.h"
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace PlatformLib;

namespace friends_boards_online_test {

ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }

// One pass of the game's loop: backend callbacks first, then newly added processes are taken in
// and the running ones stepped by a fixed 1/60 s, so process time advances per call and not by the
// clock. The null check lets it run while no backend is installed.
void frame()
{
    if (Qd::osOnline())
        Qd::osOnline()->runCallbacks();
    pm().TakeInPending();
    pm().StepProcesses(1.0 / 60.0);
}

// Tests done between frames and returns whether it came true, so callers assert on the result. The
// 500 microsecond sleep leaves real time for the service process and the job threads to answer.
template <class F>
bool until(F done)
{
    return kvtest::stepUntil(done, [&] {
        frame();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    });
}

// Existing() is asked rather than Instance(), so a service the test did not start is left alone.
// After Terminate, up to 100 frames let the manager drop the process; Shutdown comes last because
// s is still used until then.
template <class T>
void endService()
{
    T* s = T::Existing();
    if (!s)
        return;
    s->Terminate();
    for (int i = 0; i < 100 && pm().IndexOfRunning(s) >= 0; ++i)
        frame();
    s->Shutdown();
}

class FriendsOnline : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock belongs to the whole test program while SetUp runs for each test, so the
        // static flag starts it just once.
        static bool clock = false;
        if (!clock) {
            Qd::qdClockStart();
            clock = true;
        }
        // mkdtemp writes the unique suffix into this array, so it has to be writable. A new folder
        // for each test means an empty score database and empty player folders.
        char tmpl[] = "/tmp/kv_friends_online_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        userProfileRegisterSections();
    }
    void TearDown() override
    {
        // The backend goes before the service it talks to, and the folder goes last because the
        // service's database lies in it.
        signOut();
        service.stop();
        userProfileRegisterSections();
        std::filesystem::remove_all(root);
    }
    void startPlatform()
    {
        SteamSystem::Instance();
        PlayerManager::Instance();
        SteamLeaderboard::Instance();
        ASSERT_TRUE(until([] { return PlayerManager::Instance()->IsFirstPlayerSignedIn(); }));
    }
    void signIn(const std::string& name)
    {
        Qd::OsServiceOnlineOptions o;
        o.persona = name;
        // The data folder follows the name, so a second sign-in as Bob finds the same player; the
        // test compares ids across sign-ins.
        Qd::osOnlineInstall(Qd::osCreateServiceOnline(service.address(), root + "/" + name, o));
        startPlatform();
    }
    void signOut()
    {
        // The holders go first, then the services that startPlatform made, in the reverse of its
        // order.
        endService<DevezezKingInfoHolder>();
        endService<FriendsLBInfoHolder>();
        endService<FriendsHandler>();
        endService<SteamLeaderboard>();
        endService<PlayerManager>();
        endService<SteamOnline>();
        endService<SteamSystem>();
        for (int i = 0; i < 200 && pm().RunningCount() > 0; ++i)
            frame();
        // An ended friends process's job may still be in a call to the
        // backend on the online queue: it finishes before the backend goes.
        if (JobManager* jobs = JobManager::Existing())
            if (JobQueue* q = jobs->FindQueue("Online"))
                kvtest::stepUntil([&] { return q->IsIdle(); }, [&] {
                    frame();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                });
        Qd::osOnlineInstall(nullptr);
    }
    Qd::u64 me() { return Qd::osOnline()->user()->id(); }
    // The cast is unchecked. It holds after signIn but not in the offline test, which installs the
    // local backend.
    Qd::OsServiceOnline* svc() { return static_cast<Qd::OsServiceOnline*>(Qd::osOnline()); }
    void submit(Qd::s32 board, Qd::u64 score)
    {
        // The reference keeps the process alive once the manager is done with it, so its state and
        // result can still be read.
        RCOReference<SetScoreProcessDefaultImpl> p(new SetScoreProcessDefaultImpl(board, 0, 0, score, {}, ""));
        ASSERT_TRUE(until([&] { return p->GetState() == Process::StateFinished; }));
        EXPECT_FALSE(p->Failed());
    }

    std::string root;
    ServiceProcess service;
};

TEST_F(FriendsOnline, AFriendsPostedScoreShowsOnTheOthersBoardAndAsTheirKing)
{
    ASSERT_TRUE(service.start(root + "/service.db", 0));
    // Each side has to add the other, and an id is known only once its player has signed in. Hence
    // the order: Bob, then Ann, who adds him, then Bob again, who adds her.
    signIn("Bob");
    const Qd::u64 bob = me();
    submit(1, 700);
    signOut();
    signIn("Ann");
    const Qd::u64 ann = me();
    ASSERT_EQ(svc()->addFriend(bob), Qd::OsOnlineStatus::Ok);
    signOut();
    signIn("Bob");
    ASSERT_EQ(svc()->addFriend(ann), Qd::OsOnlineStatus::Ok);

    // Bob's holders, as start-up makes them: the top score asks for board 1.
    FriendsLBInfoHolder* holder = FriendsLBInfoHolder::Instance();
    DevezezKingInfoHolder* king = DevezezKingInfoHolder::Instance();
    FriendsLBInfoHolder::NodeRef board = holder->GetBoard(1, 300.0f);
    ASSERT_TRUE(until([&] { return board->data && king->state == DevezezKingInfoHolder::Watching; }));
    EXPECT_EQ(holder->playerId().id, bob);
    // Ann is a friend by now but has posted nothing, so Bob's 700 is the only row and he counts as
    // PlayerAlone, not PlayerKing.
    ASSERT_EQ(board->data->count, 1);
    EXPECT_EQ(king->kind, DevezezKingInfoHolder::PlayerAlone);
    ASSERT_TRUE(until([] { return FriendsHandler::Instance()->listValid(); }));
    EXPECT_NE(FriendsHandler::Instance()->FindFriend(OnlineID(ann)), -1);
    signOut();

    // Ann posts a score; Bob's board and top score show it.
    signIn("Ann");
    submit(1, 4000000);
    signOut();
    signIn("Bob");
    // signOut shut the earlier holders down, so both pointers and the board node must be fetched
    // again for this session.
    holder = FriendsLBInfoHolder::Instance();
    king = DevezezKingInfoHolder::Instance();
    board = holder->GetBoard(1, 300.0f);
    ASSERT_TRUE(until([&] { return board->data && king->kind == DevezezKingInfoHolder::FriendKing; }));
    ASSERT_EQ(board->data->count, 2);
    EXPECT_EQ(board->data->records[0].id.id, ann);
    EXPECT_EQ(board->data->records[0].score, 4000000);
    // The name is compared over nameLength characters, without relying on a terminator.
    EXPECT_EQ(std::u16string(board->data->records[0].name, board->data->records[0].name + board->data->records[0].nameLength), u"Ann");
    EXPECT_EQ(board->data->ownIndex, 1);
    EXPECT_EQ(king->kingId.id, ann);
    EXPECT_EQ(king->kingScore, 4000000);
    EXPECT_EQ(std::u16string(king->kingName, king->kingName + king->kingNameLength), u"Ann");

    // A fresh own score is merged at once: Bob takes the lead.
    friendsOfferOwnScore(1, 5000000);
    // No frame runs between the offer and this check, so the merge has to happen inside the call
    // and in the node already held. 5000000 beats Ann's 4000000, which moves Bob from index 1 to
    // 0; the king follows some frames later, hence the wait below.
    EXPECT_EQ(board->data->ownIndex, 0);
    ASSERT_TRUE(until([&] { return king->kind == DevezezKingInfoHolder::PlayerKing; }));
    EXPECT_EQ(king->kingId.id, bob);
}

TEST_F(FriendsOnline, OverTheLocalBackendOfflineTheBoardsAreEmptyAndNothingFails)
{
    Qd::osOnlineInstall(Qd::osCreateLocalOnline(root + "/local"));
    startPlatform();
    FriendsLBInfoHolder* holder = FriendsLBInfoHolder::Instance();
    DevezezKingInfoHolder* king = DevezezKingInfoHolder::Instance();
    FriendsLBInfoHolder::NodeRef board = holder->GetBoard(1, 300.0f);
    FriendsLBInfoHolder::NodeRef table = holder->GetBoard(12, 300.0f);
    // Null data means no answer yet, while data with a count of 0 is an answer without rows.
    // Waiting for the pointers keeps the zero counts below from being read too early.
    ASSERT_TRUE(until([&] { return board->data && table->data && king->state == DevezezKingInfoHolder::Watching; }));
    EXPECT_EQ(holder->state(), FriendsLBInfoHolder::Running);
    EXPECT_EQ(board->data->count, 0);
    EXPECT_EQ(table->data->count, 0);
    EXPECT_EQ(king->kind, DevezezKingInfoHolder::NoKing);
    EXPECT_NE(holder->fetchStep(), FriendsLBInfoHolder::FetchCooling);
    ASSERT_TRUE(until([] { return FriendsHandler::Instance()->state() == FriendsHandler::Idle; }));
    EXPECT_TRUE(FriendsHandler::Instance()->friends().empty());
}

} // namespace friends_boards_online_test
