// The system service, players, friends and achievements over the scripted
// online backend, stepped by the platform's process manager as in the game.
#include "tests/support/wait_for.h"
#include "os/online/online.h"
#include "platform/achievements.h"
#include "platform/date_time.h"
#include "platform/job_manager.h"
#include "platform/online_players.h"
#include "platform/scripted/online_script.h"
#include "platform/platform.h"
#include "platform/system_service.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace PlatformLib;

namespace {

ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }
bool ended(const Process* p) { return p->GetState() == Process::StateFinished; }

// Existing() is used so that teardown does not create a service just to end it. The end takes
// effect in the manager's steps, so these run with zero time until the service has left the
// running list, and Shutdown comes last. The limit of 100 rounds keeps a service that will not
// finish from hanging the test.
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

// The services are singletons that outlive a test body, so TearDown must end them or the next test
// would meet their old state.
class OnlineServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_services_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        const char* old = std::getenv("XDG_DATA_HOME");
        hadXdg = old != nullptr;
        // The old value is copied before setenv, which may invalidate the pointer from getenv, and
        // hadXdg keeps unset apart from set but empty.
        oldXdg = old ? old : "";
        // The crash note the system service installs goes here.
        setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
    void TearDown() override
    {
        // SteamSystem, which start() makes first, is the last service to end, and the backend is
        // taken away after all four.
        endService<SteamAchievement>();
        endService<PlayerManager>();
        endService<SteamOnline>();
        endService<SteamSystem>();
        Qd::osOnlineInstall(nullptr);
        if (hadXdg)
            setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }

    // Ownership of the backend goes to osOnlineInstall; the returned pointer is borrowed, for use
    // until the next install or TearDown. A plan that does not parse fails the test with the
    // parser's message.
    Qd::OsScriptedOnline* install(const char* plan)
    {
        Qd::OsScriptedConfig c;
        std::string error;
        EXPECT_TRUE(ParseOnlineScript(plan, c, error)) << error;
        std::unique_ptr<Qd::OsScriptedOnline> b = Qd::osCreateScriptedOnline(c);
        Qd::OsScriptedOnline* raw = b.get();
        Qd::osOnlineInstall(std::move(b));
        return raw;
    }
    // The services as platform start makes them.
    void start()
    {
        SteamSystem::Instance();
        PlayerManager::Instance();
    }
    // New processes are taken in first so that they are stepped in the same frame. The time is
    // added after the step, so during the step now still holds the frame's start.
    void frame(double dt = 1.0 / 60.0)
    {
        pm().TakeInPending();
        pm().StepProcesses(dt);
        now += dt;
    }
    // Tests the condition before each frame, so one that already holds costs no frame. The default
    // limit is about 33 simulated seconds (2000 / 60), with no real waiting.
    template <class F>
    bool frameUntil(F done, int limit = 2000)
    {
        for (int i = 0; i < limit && !done(); ++i)
            frame();
        return done();
    }
    // For work on a worker thread: frames with a real pause between them.
    template <class F>
    bool waitUntil(F done)
    {
        return kvtest::stepUntil(done, [&] {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }

    std::string root;
    std::string oldXdg;
    bool hadXdg = false;
    double now = 0.0;
};

// Writes each event as a line of text into one list, so a test can check the order across three
// different events. The object itself is the context pointer.
struct LoginLog {
    std::vector<std::string> lines;
    static void login(void* c, int i, PlayerLoginState a, PlayerLoginState b)
    {
        static_cast<LoginLog*>(c)->lines.push_back("login " + std::to_string(i) + " " + std::to_string(a) + " " +
                                                   std::to_string(b));
    }
    static void active(void* c, int p, int a)
    {
        static_cast<LoginLog*>(c)->lines.push_back("active " + std::to_string(p) + " " + std::to_string(a));
    }
    static void primary(void* c, int o, int n)
    {
        static_cast<LoginLog*>(c)->lines.push_back("primary " + std::to_string(o) + " " + std::to_string(n));
    }
};

// A retry is due one second after the failed attempt and is seen on a frame boundary, so with
// frames of 0.05 s the attempts are expected near 0, 1.05, 2.10 and 3.15 s, give or take 0.1 s.
// The fourth succeeds, and the rest of the 5 s must bring no further call.
TEST_F(OnlineServices, InitFailingThreeTimesIsRetriedEverySecond)
{
    Qd::OsScriptedOnline* b = install("InitFailures = 3\n");
    start();
    std::vector<double> attempts;
    const double dt = 0.05;
    for (int i = 0; i < 100; ++i) {
        int before = b->initCalls();
        frame(dt);
        // frame() has already moved the clock on, so dt is taken off to get the start of the frame
        // that made the attempt.
        if (b->initCalls() != before)
            attempts.push_back(now - dt);
        // Frame 55 starts at 2.75 s, before the fourth attempt is due, so the service cannot be
        // working yet.
        if (i < 55) {
            EXPECT_NE(SteamSystem::Instance()->GetState(), Process::StateWorking) << i;
        }
    }
    ASSERT_EQ(attempts.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(attempts[k], static_cast<double>(k) * (1.0 + dt), 2 * dt) << k;
    EXPECT_EQ(SteamSystem::Instance()->GetState(), Process::StateWorking);
}

// Each row gets a new backend and a new SteamSystem, which must be working after a single frame. A
// name with the wrong case, an unknown name and a backend without apps give id 1 and en-us; the
// bulgarian row shares id 1 but has a code of its own.
TEST_F(OnlineServices, LanguageTableIsExactAndCaseSensitive)
{
    struct Case {
        const char* plan;
        Qd::s32 id;
        const char* code;
    };
    const Case cases[] = {
        {"Language = german", 4, "de-de"},
        {"Language = German", 1, "en-us"},
        {"Language = bulgarian", 1, "eu-es"},
        {"Language = koreana", 9, "ko-kr"},
        {"Language = klingon", 1, "en-us"},
        {"Missing = [Apps]", 1, "en-us"},
    };
    for (const Case& c : cases) {
        install(c.plan);
        SteamSystem* s = SteamSystem::Instance();
        frame();
        EXPECT_EQ(s->GetState(), Process::StateWorking) << c.plan;
        EXPECT_EQ(s->LanguageId(), c.id) << c.plan;
        EXPECT_EQ(s->languageCode, c.code) << c.plan;
        endService<SteamSystem>();
    }
}

// The log is subscribed before the first frame because the first three events come together in one
// frame. States appear in it as numbers: 0 not signed in, 1 signing in, 2 signed in.
TEST_F(OnlineServices, PlayerZeroSignsInWithEventsInOrder)
{
    install("PersonaName = \"Ann\"\nLogonToggles = [30]\n");
    start();
    PlayerManager* m = PlayerManager::Instance();
    EXPECT_EQ(m->GetActivePlayer(), nullptr);
    EXPECT_EQ(m->GetPrimaryPlayer(), nullptr);
    EXPECT_FALSE(m->IsFirstPlayerSignedIn());
    EXPECT_EQ(m->GetPlayer(4), nullptr);
    EXPECT_EQ(m->GetPlayer(-1), nullptr);
    LoginLog log;
    m->LoginStateChanged.Subscribe(&log, &LoginLog::login);
    m->ActivePlayerChanged.Subscribe(&log, &LoginLog::active);
    m->PrimaryPlayerChanged.Subscribe(&log, &LoginLog::primary);
    ASSERT_TRUE(frameUntil([&] { return !log.lines.empty(); }));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"active -1 0", "primary -1 0", "login 0 0 1"}));
    // State 1 does not count as signed in, so the search finds nobody until the step to 2.
    EXPECT_EQ(m->FindFirstSignedInPlayer(), -1);
    ASSERT_TRUE(frameUntil([&] { return log.lines.size() == 4; }));
    EXPECT_EQ(log.lines[3], "login 0 1 2");
    EXPECT_TRUE(m->IsFirstPlayerSignedIn());
    EXPECT_EQ(m->FindFirstSignedInPlayer(), 0);
    PlayerBase* p = m->GetActivePlayer();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Name(), "Ann");
    ASSERT_NE(p->GetOnlineID(), nullptr);
    EXPECT_EQ(m->FindPlayerByOnlineID(*p->GetOnlineID()), 0);
    EXPECT_EQ(m->FindPlayerByOnlineID(OnlineID(5)), -1);
    // The service logs the user off at pump 30: back to signing in, name kept.
    ASSERT_TRUE(frameUntil([&] { return log.lines.size() == 5; }));
    EXPECT_EQ(log.lines[4], "login 0 2 1");
    EXPECT_EQ(p->Name(), "Ann");
    for (Qd::s32 i = 1; i < 4; ++i)
        EXPECT_EQ(m->GetPlayer(i)->LoginState(), NotSignedIn);
    // log is a local object while the manager lives until TearDown, so the handlers must go before
    // the scope ends.
    m->LoginStateChanged.Unsubscribe(&log);
    m->ActivePlayerChanged.Unsubscribe(&log);
    m->PrimaryPlayerChanged.Unsubscribe(&log);
}

// Without a user, player 0 still becomes the active one, but it stays not signed in, has no online
// id and causes no statistics request. Sixty frames give a second for any of that to change.
TEST_F(OnlineServices, AbsentUserKeepsPlayerNotSignedInAndALateNameIsTaken)
{
    install("Missing = [User]\n");
    start();
    for (int i = 0; i < 60; ++i)
        frame();
    PlayerManager* m = PlayerManager::Instance();
    EXPECT_EQ(m->GetPlayer(0)->LoginState(), NotSignedIn);
    EXPECT_EQ(m->GetPlayer(0)->GetOnlineID(), nullptr);
    EXPECT_EQ(m->ActiveIndex(), 0);
    EXPECT_EQ(SteamSystem::Instance()->StatsRequestCount(), 0);
    // Both singletons are ended so that start() makes new ones for the second backend.
    endService<PlayerManager>();
    endService<SteamSystem>();

    install("PersonaName = Late\nPersonaNameAfter = 40\n");
    start();
    m = PlayerManager::Instance();
    ASSERT_TRUE(frameUntil([&] { return m->IsFirstPlayerSignedIn(); }));
    // Signing in does not wait for the name: the player is signed in with an empty one, which is
    // filled in later.
    EXPECT_EQ(m->GetPlayer(0)->Name(), "");
    ASSERT_TRUE(frameUntil([&] { return !m->GetPlayer(0)->Name().empty(); }));
    EXPECT_EQ(m->GetPlayer(0)->Name(), "Late");
}

// Two counts are compared: the backend's total of requests received, and the service's own
// StatsRequestCount, which returns to 0 when the answer is a failure.
TEST_F(OnlineServices, StatisticsAreRequestedAgainAfterAFailureOrAnUnload)
{
    Qd::OsScriptedOnline* b = install("StatsResults = [2]\nLatency = 2\n");
    start();
    SteamSystem* s = SteamSystem::Instance();
    ASSERT_TRUE(frameUntil([&] { return b->statsRequests() == 1; }));
    EXPECT_EQ(s->StatsRequestCount(), 1);
    // The failed answer schedules the next request ten seconds later.
    ASSERT_TRUE(frameUntil([&] { return s->StatsRequestCount() == 0; }));
    double failedAt = now;
    ASSERT_TRUE(frameUntil([&] { return b->statsRequests() == 2; }, 2000));
    // Ten seconds are 600 frames, within the limit of 2000; the tolerance of 0.05 s is three
    // frames.
    EXPECT_NEAR(now - failedAt, 10.0, 0.05);
    // Thirty frames outlast the latency of 2, so the second answer has come in by the check.
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(b->statsRequests(), 2); // answered OK: no more requests
    // Another application's answer changes nothing; an unload asks again.
    b->inject(Qd::OsUserStatsReceived{999, 2, 0});
    frame();
    EXPECT_EQ(s->StatsRequestCount(), 1);
    b->inject(Qd::OsUserStatsUnloaded{0});
    frame();
    frame();
    EXPECT_EQ(b->statsRequests(), 3);
}

// The toggles are scripted for pumps 3 and 5: the first four frames pass the opening but not the
// closing, and the next four pass the closing.
TEST_F(OnlineServices, OverlayEventsAreRaised)
{
    install("OverlayToggles = [3 5]\n");
    start();
    SteamSystem* s = SteamSystem::Instance();
    int opened = 0, closed = 0;
    struct Counter {
        static void up(void* c) { ++*static_cast<int*>(c); }
    };
    s->OverlayActivated.Subscribe(&opened, &Counter::up);
    s->OverlayDeactivated.Subscribe(&closed, &Counter::up);
    for (int i = 0; i < 4; ++i)
        frame();
    EXPECT_TRUE(s->OverlayActive());
    EXPECT_EQ(opened, 1);
    for (int i = 0; i < 4; ++i)
        frame();
    EXPECT_FALSE(s->OverlayActive());
    EXPECT_EQ(closed, 1);
    s->OverlayActivated.Unsubscribe(&opened);
    s->OverlayDeactivated.Unsubscribe(&closed);
}

struct TrophyLog {
    std::vector<TrophyInfo> seen;
    static void on(void* c, TrophyInfo& t) { static_cast<TrophyLog*>(c)->seen.push_back(t); }
};

const char* const kAchievementPlan = R"(
Achievements = [
  {Name = ACHIEVEMENT_7 DisplayName = "Seven" Description = "Score seven" Achieved = 1}
  {Name = ACHIEVEMENT_12 DisplayName = "Twelve" Description = "Twelve up"}
  {Name = ACHIEVEMENT_1234 DisplayName = "Long" Description = "Cut short"}
]
)";

// GetTrophy takes a position in the list and FindTrophy an id. The third entry's id 234 is the
// last three digits of 1234, not its low byte, which would be 210.
TEST_F(OnlineServices, AchievementsAreListedWithAnEventEach)
{
    install(kAchievementPlan);
    start();
    SteamAchievement* a = SteamAchievement::Instance();
    TrophyLog log;
    a->Subscribe(&log, &TrophyLog::on);
    ASSERT_TRUE(frameUntil([&] { return log.seen.size() == 3; }));
    ASSERT_EQ(a->GetTrophyCount(0), 3);
    TrophyInfo* t = a->GetTrophyAt(0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, 7);
    EXPECT_EQ(t->name, "Seven");
    EXPECT_EQ(t->description, "Score seven");
    EXPECT_EQ(t->secondDescription, "Score seven");
    EXPECT_EQ(t->value1, 2);
    EXPECT_EQ(t->value2, 0);
    EXPECT_EQ(t->valid, 1);
    EXPECT_EQ(t->unlocked, 1);
    EXPECT_EQ(a->GetTrophy(0, 1)->unlocked, 0);
    EXPECT_EQ(a->GetTrophy(0, 2)->id, 234);
    EXPECT_EQ(a->GetTrophy(1, 0), nullptr);
    EXPECT_EQ(a->GetTrophy(0, 3), nullptr);
    EXPECT_EQ(a->FindTrophy(0, 12), a->GetTrophy(0, 1));
    EXPECT_EQ(a->FindTrophy(0, 13), nullptr);
    // Asked for 490, the 8-bit id is 234.
    EXPECT_EQ(a->FindTrophy(0, static_cast<Qd::u8>(490)), a->GetTrophy(0, 2));
    a->Unsubscribe(&log);
}

// The test holds a reference to each process, so its state and error code can be read after the
// manager has let it go. Whether an unlock landed is checked in the backend's own statistics, not
// in the trophy list.
TEST_F(OnlineServices, UnlocksEndWithTheStoreAnswerEvenWithoutConnection)
{
    Qd::OsScriptedOnline* b = install(kAchievementPlan);
    // Before sign-in: error -1, nothing sent.
    RCOReference<SteamUnlockAchievementProcess> early = new SteamUnlockAchievementProcess(12);
    start();
    SteamAchievement* a = SteamAchievement::Instance();
    ASSERT_TRUE(frameUntil([&] { return ended(early.Get()); }));
    EXPECT_EQ(early->ErrorCode(), -1);
    ASSERT_TRUE(frameUntil([&] { return a->GetTrophyCount(0) == 3; }));
    bool achieved = true;
    ASSERT_TRUE(b->userStats()->getAchievement("ACHIEVEMENT_12", achieved));
    EXPECT_FALSE(achieved);

    // Two unlocks in one frame with the connection lost: both end without error
    // at the one answer.
    b->loseConnection(true);
    RCOReference<SteamUnlockAchievementProcess> u1 = new SteamUnlockAchievementProcess(12);
    // Achievement 7 is already earned in the plan; unlocking it again must end without error as
    // well.
    RCOReference<SteamUnlockAchievementProcess> u2 = new SteamUnlockAchievementProcess(7);
    ASSERT_TRUE(frameUntil([&] { return ended(u1.Get()) && ended(u2.Get()); }));
    EXPECT_EQ(u1->GetState(), Process::StateFinished);
    EXPECT_FALSE(u1->Failed());
    EXPECT_FALSE(u2->Failed());
    ASSERT_TRUE(b->userStats()->getAchievement("ACHIEVEMENT_12", achieved));
    EXPECT_TRUE(achieved);

    // An achievement the service does not know: error -1.
    RCOReference<SteamUnlockAchievementProcess> unknown = new SteamUnlockAchievementProcess(99);
    ASSERT_TRUE(frameUntil([&] { return ended(unknown.Get()); }));
    EXPECT_EQ(unknown->ErrorCode(), -1);
}

TEST_F(OnlineServices, AnUnlockBeforeTheStatisticsArriveWaitsForThemAndLands)
{
    // The statistics answer many frames after the sign-in: an unlock earned
    // in between must not be lost.
    Qd::OsScriptedOnline* b = install("Latency = 40\nAchievements = [{Name = ACHIEVEMENT_3}]\n");
    start();
    ASSERT_TRUE(frameUntil([&] {
        PlayerBase* p = PlayerManager::Instance()->GetActivePlayer();
        return p && p->LoginState() != NotSignedIn;
    }));
    // Guards the premise: were the statistics already loaded, the wait for them would not be
    // tested.
    ASSERT_FALSE(b->userStats()->statsLoaded());
    RCOReference<SteamUnlockAchievementProcess> u = new SteamUnlockAchievementProcess(3);
    ASSERT_TRUE(frameUntil([&] { return ended(u.Get()); }));
    EXPECT_FALSE(u->Failed());
    bool achieved = false;
    ASSERT_TRUE(b->userStats()->getAchievement("ACHIEVEMENT_3", achieved));
    EXPECT_TRUE(achieved);
}

// The listed trophy shows that the statistics have arrived, so the unlock can go on to the store,
// and the scripted result 8 must come back unchanged as the error code.
TEST_F(OnlineServices, AStoreFailureBecomesTheUnlockError)
{
    install("StoreResults = [8]\nAchievements = [{Name = ACHIEVEMENT_3}]\n");
    start();
    SteamAchievement* a = SteamAchievement::Instance();
    ASSERT_TRUE(frameUntil([&] { return a->GetTrophyCount(0) == 1; }));
    RCOReference<SteamUnlockAchievementProcess> u = new SteamUnlockAchievementProcess(3);
    ASSERT_TRUE(frameUntil([&] { return ended(u.Get()); }));
    EXPECT_EQ(u->ErrorCode(), 8);
}

TEST_F(OnlineServices, NoAchievementsGiveAnEmptyListAndNoEvent)
{
    Qd::OsScriptedOnline* b = install("");
    start();
    SteamAchievement* a = SteamAchievement::Instance();
    TrophyLog log;
    a->Subscribe(&log, &TrophyLog::on);
    // The silence means something only once an answer had time to arrive, hence the wait for the
    // request and for more than ten pumps.
    ASSERT_TRUE(frameUntil([&] { return SteamSystem::Instance()->StatsRequestCount() == 1 && b->pumps() > 10; }));
    EXPECT_EQ(a->GetTrophyCount(0), 0);
    EXPECT_TRUE(log.seen.empty());
    a->Unsubscribe(&log);
}

// The fetch runs on a worker thread, so waitUntil is used: frameUntil would spend its frames
// without giving the worker real time. The third id needs more than 32 bits and must come through
// whole.
TEST_F(OnlineServices, FriendsAreFetchedOnTheOnlineQueue)
{
    install("Friends = [1001 1002 76561197960287930]\n");
    start();
    SteamOnline::Instance();
    ASSERT_TRUE(frameUntil([&] { return SteamSystem::Instance()->GetState() == Process::StateWorking; }));
    RCOReference<SteamFriendsProcess> f = new SteamFriendsProcess();
    ASSERT_TRUE(waitUntil([&] { return ended(f.Get()); }));
    EXPECT_FALSE(f->Failed());
    ASSERT_EQ(f->friends.size(), 3u);
    EXPECT_EQ(f->friends[0], OnlineID(1001));
    EXPECT_EQ(f->friends[2].steamID, 76561197960287930ull);

    // With the system service ended and no user in the backend, a fetch still counts as a success
    // and gives an empty list.
    endService<SteamSystem>();
    install("Missing = [User]\n");
    RCOReference<SteamFriendsProcess> none = new SteamFriendsProcess();
    ASSERT_TRUE(waitUntil([&] { return ended(none.Get()); }));
    EXPECT_FALSE(none->Failed());
    EXPECT_TRUE(none->friends.empty());
}

TEST_F(OnlineServices, ServerClockComesFromTheOnlineLayer)
{
    EXPECT_EQ(SteamDateTime::FromServerClock().Value(), 0u); // no backend
    install("ServerTime = 1373000000\n");
    SteamSystem::Instance();
    frame();
    // The value counts microseconds from 1601: 11644473600 is the number of seconds from there to
    // 1970. The expected 1373028800 lies 28800 s, or eight hours, ahead of the scripted
    // 1373000000.
    EXPECT_EQ(SteamDateTime::FromServerClock().Value(), (1373028800ull + 11644473600ull) * 1000000ull);
}

// A refused plan must give a message and leave the caller's config as it was, which the preset
// personaName shows. The plans include an unknown key, a negative and an overflowing number, text
// after a number, and an unclosed list.
TEST(OnlineScript, RefusesBadPlans)
{
    const char* const bad[] = {
        "Unknown = 1",
        "InitFailures = -1",
        "InitFailures = 1x",
        "InitFailures = 99999999999999999999999",
        "LoggedOn = 2",
        "Missing = [Everything]",
        "Achievements = [{DisplayName = x}]",
        "Achievements = [{Name = x Colour = red}]",
        "Friends = [0]",
        "Latency = {a = 1}",
        "PersonaName = [a b",
    };
    for (const char* plan : bad) {
        Qd::OsScriptedConfig c;
        c.personaName = "untouched";
        std::string error;
        EXPECT_FALSE(ParseOnlineScript(plan, c, error)) << plan;
        EXPECT_FALSE(error.empty()) << plan;
        EXPECT_EQ(c.personaName, "untouched") << plan;
    }
    Qd::OsScriptedConfig c;
    std::string error;
    std::string many = "Friends = [";
    for (int i = 0; i < 5000; ++i)
        many += "1 ";
    many += "]";
    EXPECT_FALSE(ParseOnlineScript(many, c, error));
    EXPECT_NE(error.find("more than"), std::string::npos) << error;
    // The largest 64-bit value must not be taken for an overflow, and a single value stands for a
    // list of one. The config comes from the refused call above, so friends holding just 5 shows
    // that nothing of the long list stayed in it.
    ASSERT_TRUE(ParseOnlineScript("UserId = 18446744073709551615\nFriends = 5\nMissing = Utils", c, error)) << error;
    EXPECT_EQ(c.userId, ~Qd::u64{0});
    EXPECT_EQ(c.friends, std::vector<Qd::u64>{5});
    EXPECT_FALSE(c.hasUtils);
}

} // namespace
