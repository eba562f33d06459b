// A signed-in player on an online backend the test installs, the profile
// over memory stores, and the end of a game's program sources as a table
// the test fills.
#pragma once
#include "tests/support/wait_for.h"
#include "game/meta/achievements.h"
#include "game/meta/end_of_game.h"
#include "game/meta/friends_boards.h"
#include "game/meta/friends_list.h"
#include "game/meta/score_submission.h"
#include "os/online/online.h"
#include "platform/achievements.h"
#include "platform/online_players.h"
#include "platform/platform.h"
#include "platform/scoreboard.h"
#include "platform/system_service.h"
#include "platform/tss_data.h"
#include "tests/game_meta/profile_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <thread>

namespace eog {

inline PlatformLib::ProcessManager& pm() { return PlatformLib::PPlatform::Instance()->GetProcessManager(); }

// The friends' boards holder's clock: one frame is a sixtieth of a second.
inline Qd::s64& frames()
{
    static Qd::s64 n = 0;
    return n;
}

// The friends' boards holder that an upload offers its scores to, on the
// test's clock.
inline void friendsHolderOnTestClock()
{
    FriendsLBInfoHolder::Instance()->setClock([] { return static_cast<float>(frames()) / 60.0f; });
}

inline void frame()
{
    ++frames();
    pm().TakeInPending();
    pm().StepProcesses(1.0 / 60.0);
    userProfileUpdate(1.0f / 60.0f);
}

template <class F>
bool until(F done)
{
    return kvtest::stepUntil(done, [&] {
        frame();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    });
}

inline bool ended(PlatformLib::Process* p) { return p->GetState() == PlatformLib::Process::StateFinished; }

template <class T>
void endService()
{
    T* s = T::Existing();
    if (!s)
        return;
    s->Terminate();
    for (int i = 0; i < 100 && pm().IndexOfRunning(s) >= 0; ++i) {
        pm().TakeInPending();
        pm().StepProcesses(0.0);
    }
    s->Shutdown();
}

struct Sources : EndOfGameSources {
    std::map<Qd::s32, Qd::s32> boards; // table id -> all-time board
    bool tournament = false;
    Tournament today;
    bool online = true;
    Board super;
    std::vector<Qd::s32> unlocked;
    Board friendsBoard(Qd::s32 id) override { return id == 1 ? super : Board{}; }
    Qd::s32 runningTournament(Qd::s32) override { return tournament ? today.largeBoard : -1; }
    Qd::s32 tableBoard(Qd::s32 t) override { return boards.count(t) ? boards[t] : -1; }
    bool tournamentToday(Qd::s32, Tournament& out) override
    {
        out = today;
        return tournament;
    }
    bool onlineEnabled() override { return online; }
    bool achievementUnlocked(Qd::s32 id) override { return cDevezezAchievementHandler::Instance()->IsUnlocked(id); }
    void unlockAchievement(Qd::s32 id) override { cDevezezAchievementHandler::Instance()->Unlock(id); }
};

// Sets up the profile, the sources and (when given) an online backend; takes
// everything down again so that no test sees another's state.
class EndOfGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_end_of_game_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        profile = std::make_unique<ProfileFixture>();
        setEndOfGameSources(&sources);
        // A holder another test left (its nodes and listeners) is not ours;
        // ours starts with the signed-in player.
        endService<FriendsLBInfoHolder>();
        ASSERT_EQ(FriendsLBInfoHolder::Existing(), nullptr);
    }
    void TearDown() override
    {
        signOut();
        setEndOfGameSources(nullptr);
        profile.reset();
        std::filesystem::remove_all(root);
    }
    void install(std::unique_ptr<Qd::OsOnline> backend)
    {
        Qd::osOnlineInstall(std::move(backend));
        PlatformLib::SteamSystem::Instance();
        PlatformLib::PlayerManager::Instance();
        PlatformLib::SteamLeaderboard::Instance();
        friendsHolderOnTestClock();
        ASSERT_TRUE(until([] { return PlatformLib::PlayerManager::Instance()->IsFirstPlayerSignedIn(); }));
    }
    void installLocal() { install(Qd::osCreateLocalOnline(root + "/store")); }
    void signOut()
    {
        if (cDevezezAchievementHandler::Existing()) {
            cDevezezAchievementHandler::Existing()->Deactivate();
            endService<cDevezezAchievementHandler>();
        }
        // A friends' fetch in flight finishes while the backend still answers:
        // its job would otherwise hold the "Online" queue for later tests.
        if (FriendsLBInfoHolder* h = FriendsLBInfoHolder::Existing()) {
            h->Stop();
            until([h] { return !h->currentFetch() || ended(h->currentFetch()); });
        }
        endService<FriendsLBInfoHolder>();
        endService<FriendsHandler>();
        endService<PlatformLib::SteamTSSData>();
        endService<PlatformLib::SteamAchievement>();
        endService<PlatformLib::SteamLeaderboard>();
        endService<PlatformLib::PlayerManager>();
        endService<PlatformLib::SteamOnline>();
        endService<PlatformLib::SteamSystem>();
        for (int i = 0; i < 200 && pm().RunningCount() > 0; ++i)
            frame();
        Qd::osOnlineInstall(nullptr);
    }
    ScoreListHandler& list() { return userProfileSections().scoreList; }
    std::vector<std::pair<Qd::u32, Qd::s64>> queued()
    {
        std::vector<std::pair<Qd::u32, Qd::s64>> out;
        for (const ScoreListEntry& e : list().entries)
            out.emplace_back(e.key, e.score);
        return out;
    }
    // Runs a finished game's process to its end.
    PlatformLib::RCOReference<cDevezezFinishSingleGameProcess> finish(Qd::s32 table, Qd::s64 score,
                                                                     Qd::s32 level = 0)
    {
        PlatformLib::RCOReference<cDevezezFinishSingleGameProcess> p(
            cDevezezFinishSingleGameProcess::Create(table, score, level));
        EXPECT_TRUE(until([&] { return ended(p.Get()); }));
        return p;
    }
    Qd::s64 boardScore(Qd::s32 board)
    {
        PlatformLib::RCOReference<PlatformLib::GetPlayerScoreProcessDefaultImpl> mine(
            new PlatformLib::GetPlayerScoreProcessDefaultImpl({}, 0, board, PlatformLib::OnlineID()));
        EXPECT_TRUE(until([&] { return ended(mine.Get()); }));
        return mine->page && mine->page->Count() == 1 ? mine->page->Entry(0).score : -1;
    }

    std::string root;
    std::unique_ptr<ProfileFixture> profile;
    Sources sources;
};

} // namespace eog
