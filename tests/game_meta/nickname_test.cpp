// The nickname change over the local store and the scripted backend: the
// name reaches the store, the player and the board, and each outcome shows
// its box (or none) and reaches the caller.
#include "tests/support/wait_for.h"
#include "game/meta/nickname.h"
#include "game/meta/score_fetches.h"
#include "os/online/scripted/online_scripted.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "platform/score_cache.h"
#include "platform/system_service.h"
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace PlatformLib;

namespace nickname_test {

ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }

// Waiting processes are taken in before the step, so they can run in the same frame. The step is a
// fixed 1/60 second, whatever time has really passed.
void frame()
{
    pm().TakeInPending();
    pm().StepProcesses(1.0 / 60.0);
}

// Runs frames until done holds and passes on the result of stepUntil. The short sleep leaves other
// threads time to work between frames.
template <class F>
bool until(F done)
{
    return kvtest::stepUntil(done, [&] {
        frame();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
}

// Ends a service if it exists, without creating one. Terminate comes first, then frames until the
// manager no longer runs it, then Shutdown and frames until the instance is gone. Both loops are
// bounded, so a service that does not end cannot hang the test.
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
    for (int i = 0; i < 10 && T::Existing(); ++i)
        frame();
}

// Also true for an aborted process, which the abort test relies on.
bool ended(const Process* p) { return p->GetState() == Process::StateFinished; }

// Boxes answered at once with their first button; their text ids kept.
struct Boxes : Qd::MetaBoxes {
    struct Box : Qd::MetaBoxProcess {
        using MetaBoxProcess::MetaBoxProcess;
        bool Update(double) override
        {
            // Takes the code of the first button, so a box needs at least one; open expects
            // exactly one, MBOK with code 0.
            pressed = box.buttons.front().second;
            return true;
        }
    };
    RCOReference<Qd::MetaBoxProcess> open(const Qd::MetaMessageBox& box) override
    {
        // The ids are kept in the order of opening, so a missing, extra or wrong box makes the
        // comparison with the expected list fail.
        shown.push_back(box.textId);
        EXPECT_EQ(box.buttons, (std::vector<std::pair<std::string, Qd::s32>>{{"MBOK", 0}}));
        return new Box(box);
    }
    std::vector<std::string> shown;
};

struct Outcome {
    int calls = 0;
    // No test expects this starting value, so a callback that never ran cannot pass for a result.
    Qd::s32 code = 12345;
    static void on(void* self, Qd::s32 code)
    {
        auto* o = static_cast<Outcome*>(self);
        ++o->calls;
        o->code = code;
    }
};

// Each test signs in with a backend of its choice, and TearDown calls stop even when an assertion
// ended the test early. Calling stop twice does no harm, since endService skips services that are
// gone.
class Nickname : public ::testing::Test {
protected:
    void TearDown() override { stop(); }
    void signIn(std::unique_ptr<Qd::OsOnline> backend)
    {
        // The backend is installed before the services are created, so that they find it from
        // their first step.
        Qd::osOnlineInstall(std::move(backend));
        SteamSystem::Instance();
        PlayerManager::Instance();
        SteamLeaderboard::Instance();
        // Waits for the name as well as the sign-in, because the tests compare the player's name.
        ASSERT_TRUE(until([] {
            PlayerManager* m = PlayerManager::Instance();
            return m->IsFirstPlayerSignedIn() && m->GetPrimaryPlayer() && !m->GetPrimaryPlayer()->Name().empty();
        }));
    }
    // Ends the leaderboard and the players before the system service they were created after, then
    // drops the score cache so that no scores carry over to the next sign-in. The backend is
    // removed last, when the remaining processes have had up to 200 frames to finish.
    void stop()
    {
        endService<SteamLeaderboard>();
        endService<PlayerManager>();
        endService<SteamOnline>();
        endService<SteamSystem>();
        if (ScoreCache::Existing())
            ScoreCache::DestroyInstance();
        for (int i = 0; i < 200 && pm().RunningCount() > 0; ++i)
            frame();
        Qd::osOnlineInstall(nullptr);
    }
    // Runs a change to its end.
    Outcome change(const std::string& name, bool quiet, bool showSuccess)
    {
        Outcome o;
        // Nothing else here hands the process to the manager; creating it is enough. The reference
        // keeps it alive so that its state can still be asked after it has finished.
        RCOReference<cChangeNickNameProcess> p(
            new cChangeNickNameProcess(name, quiet, false, showSuccess, &o, &Outcome::on, &boxes));
        EXPECT_TRUE(until([&] { return ended(p.Get()); }));
        return o;
    }
    Boxes boxes;
};

TEST_F(Nickname, TheNewNameReachesTheStoreThePlayerAndTheBoard)
{
    const std::string folder = ::testing::TempDir() + "kv_nickname_" + std::to_string(::getpid());
    std::filesystem::remove_all(folder);
    ::setenv("USER", "before", 1);
    signIn(Qd::osCreateLocalOnline(folder));
    // The score is posted under the old name, so the board check below shows that an existing
    // entry is renamed too.
    RCOReference<SetScoreProcessDefaultImpl> post(new SetScoreProcessDefaultImpl(3, 0, 0, 4321, {}, ""));
    ASSERT_TRUE(until([&] { return ended(post.Get()); }));
    ASSERT_FALSE(post->Failed());

    const Outcome o = change("Kevala Ace", false, true);
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"NICK_CHANGE_SUCCESSFULL"});
    EXPECT_EQ(PlayerManager::Instance()->GetPrimaryPlayer()->Name(), "Kevala Ace");

    RCOReference<cPSP2GetHighScoresProcess> top(new cPSP2GetHighScoresProcess(3));
    ASSERT_TRUE(until([&] { return ended(top.Get()); }));
    ASSERT_TRUE(top->result);
    // Still a single entry: the change must not leave a second one under the old name.
    ASSERT_EQ(top->result->Count(), 1u);
    EXPECT_EQ(top->result->Entry(0).name, "Kevala Ace");
    EXPECT_EQ(top->result->Entry(0).score, 4321);

    // The store keeps it over a restart.
    stop();
    signIn(Qd::osCreateLocalOnline(folder));
    EXPECT_EQ(PlayerManager::Instance()->GetPrimaryPlayer()->Name(), "Kevala Ace");
    // The services and the backend are ended before their folder is deleted.
    stop();
    std::filesystem::remove_all(folder);
}

TEST_F(Nickname, EachOutcomeShowsItsBoxAndReachesTheCaller)
{
    // The code -2 for an unchanged name is treated as a success: it shows the success box if
    // asked, and never the failure box. The other codes except 0 show the failure box, unless
    // quiet is set.
    struct Case {
        const char* what;
        std::string name;
        bool quiet, showSuccess, boardsAnswer;
        Qd::s32 code;
        std::vector<std::string> shown;
    } cases[] = {
        {"changed, no success box asked", "Renamed", false, false, true, 0, {}},
        {"the same name: like a success", "Player", false, false, true, -2, {}},
        {"the same name with the success box", "Player", false, true, true, -2, {"NICK_CHANGE_SUCCESSFULL"}},
        {"an empty name", "", false, true, true, Qd::s32(Qd::OsOnlineStatus::InvalidArgument), {"NICK_CHANGE_FAIL"}},
        {"a control character", "a\nb", false, true, true, Qd::s32(Qd::OsOnlineStatus::InvalidArgument),
         {"NICK_CHANGE_FAIL"}},
        {"the backend unreachable", "Later", false, true, false, Qd::s32(Qd::OsOnlineStatus::Unavailable),
         {"NICK_CHANGE_FAIL"}},
        {"quiet: no box", "", true, true, true, Qd::s32(Qd::OsOnlineStatus::InvalidArgument), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Qd::OsScriptedConfig cfg;
        cfg.boardsAnswer = c.boardsAnswer;
        signIn(Qd::osCreateScriptedOnline(cfg));
        // The fixture's boxes live through all rows, so the ids of the row before are cleared.
        boxes.shown.clear();
        const Outcome o = change(c.name, c.quiet, c.showSuccess);
        EXPECT_EQ(o.calls, 1);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(boxes.shown, c.shown);
        // Only code 0 changes the name: "Renamed" is taken over, while "Later" with an unreachable
        // backend leaves "Player".
        EXPECT_EQ(PlayerManager::Instance()->GetPrimaryPlayer()->Name(), c.code == 0 ? c.name : "Player");
        // Each row starts with a new backend and new services, so a name changed in one row does
        // not reach the next.
        stop();
    }
}

TEST_F(Nickname, AnAbortedChangeReportsNothing)
{
    signIn(Qd::osCreateScriptedOnline({}));
    Outcome o;
    RCOReference<cChangeNickNameProcess> p(new cChangeNickNameProcess("Gone", false, false, true, &o, &Outcome::on, &boxes));
    // Aborted before any frame has run, so neither the callback nor a box may follow.
    p->Abort();
    ASSERT_TRUE(until([&] { return ended(p.Get()); }));
    EXPECT_EQ(o.calls, 0);
    EXPECT_TRUE(boxes.shown.empty());
    // Some more frames give a change that was still under way the chance to show itself.
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(PlayerManager::Instance()->GetPrimaryPlayer()->Name(), "Player") << "the change went with it";
}

} // namespace nickname_test
