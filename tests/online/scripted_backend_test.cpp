/*
 * Runs the scripted backend through its public interface, then the call results and
 * installed-backend slot of the online layer. A script in OsScriptedConfig fixes the answers in
 * advance, so a test starts requests, pumps runCallbacks and compares what a Recorder saw with
 * exact strings. Time is counted in pumps, not seconds, which keeps the order of events
 * repeatable. The parts a backend hands out, such as userStats, are null until init succeeds, so
 * init comes first in the tests that use them.
 */
#include "os/online/scripted/online_scripted.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qd;

namespace {

// Turns events into short lines of text, so one vector comparison checks kind, values and order
// together.
struct Recorder : OsOnlineListener {
    std::vector<std::string> seen;
    OsOnline* removeOnStored = nullptr;
    void onUserStatsReceived(const OsUserStatsReceived& e) override
    {
        seen.push_back("received " + std::to_string(e.gameId) + " " + std::to_string(e.result));
    }
    void onUserStatsStored(const OsUserStatsStored& e) override
    {
        // Recorded before the listener removes itself, so the event that triggers the removal
        // still shows in seen.
        seen.push_back("stored " + std::to_string(e.result));
        if (removeOnStored)
            removeOnStored->removeListener(this);
    }
    void onUserStatsUnloaded(const OsUserStatsUnloaded&) override { seen.push_back("unloaded"); }
    void onOverlayActivated(const OsOverlayActivated& e) override { seen.push_back(e.active ? "overlay on" : "overlay off"); }
};

TEST(ScriptedBackend, InitFailuresThenEveryPartAppears)
{
    OsScriptedConfig c;
    // Calls one and two fail and the third succeeds. initCalls counts the failed attempts too,
    // hence 3.
    c.initFailures = 2;
    std::unique_ptr<OsScriptedOnline> o = osCreateScriptedOnline(c);
    EXPECT_FALSE(o->init());
    EXPECT_FALSE(o->init());
    EXPECT_EQ(o->user(), nullptr);
    EXPECT_EQ(o->initStatus(), OsOnlineStatus::Unavailable);
    EXPECT_TRUE(o->init());
    EXPECT_EQ(o->initCalls(), 3);
    EXPECT_NE(o->user(), nullptr);
    EXPECT_NE(o->userStats(), nullptr);
    EXPECT_NE(o->remoteStorage(), nullptr);

    // A part switched off in the script does not fail init. Its getter returns null, so callers
    // have to check each part separately.
    OsScriptedConfig without;
    without.hasUserStats = false;
    without.hasRemoteStorage = false;
    std::unique_ptr<OsScriptedOnline> p = osCreateScriptedOnline(without);
    ASSERT_TRUE(p->init());
    EXPECT_EQ(p->userStats(), nullptr);
    EXPECT_EQ(p->remoteStorage(), nullptr);
    EXPECT_NE(p->utils(), nullptr);
}

TEST(ScriptedBackend, AnswersArriveAfterTheLatencyInPumps)
{
    OsScriptedConfig c;
    c.latency = 3;
    // Scripted results are used up in order. The first request takes the failure ("received 1 2":
    // game 1, result 2); the second finds the list empty and gets success, 1.
    c.statsResults = {kOsResultFail};
    c.storeResults = {kOsResultOk, 8};
    // The overlay turns on at pump 2, one pump before the first statistics answer is due at pump
    // 3.
    c.overlayToggles = {2};
    c.achievements = {{"ACHIEVEMENT_1", "One", "First", false}};
    std::unique_ptr<OsScriptedOnline> o = osCreateScriptedOnline(c);
    ASSERT_TRUE(o->init());
    Recorder r;
    o->addListener(&r);
    OsOnlineUserStats* st = o->userStats();
    ASSERT_TRUE(st->requestCurrentStats());
    o->runCallbacks();
    o->runCallbacks();
    EXPECT_EQ(r.seen, std::vector<std::string>{"overlay on"});
    o->runCallbacks();
    EXPECT_EQ(r.seen.back(), "received 1 2");
    // A failed answer leaves the statistics unloaded.
    EXPECT_FALSE(st->setAchievement("ACHIEVEMENT_1"));
    ASSERT_TRUE(st->requestCurrentStats());
    for (int i = 0; i < 3; ++i)
        o->runCallbacks();
    EXPECT_EQ(r.seen.back(), "received 1 1");
    EXPECT_TRUE(st->setAchievement("ACHIEVEMENT_1"));
    EXPECT_FALSE(st->setAchievement("ACHIEVEMENT_2"));
    ASSERT_TRUE(st->storeStats());
    // The connection counts when the call is made, not when the answer arrives: it is back before
    // the next pump, yet the middle store still reports 3. That call also uses up the scripted 8,
    // so the third store falls back to 1.
    o->loseConnection(true);
    ASSERT_TRUE(st->storeStats());
    o->loseConnection(false);
    ASSERT_TRUE(st->storeStats());
    for (int i = 0; i < 3; ++i)
        o->runCallbacks();
    EXPECT_EQ(std::vector<std::string>(r.seen.end() - 3, r.seen.end()),
              (std::vector<std::string>{"stored 1", "stored 3", "stored 1"}));
    // Three waits of three pumps each.
    EXPECT_EQ(o->pumps(), 9);
    // The backend was given a bare pointer, and r is destroyed before o.
    o->removeListener(&r);
}

TEST(ScriptedBackend, AListenerMayLeaveWhileBeingCalled)
{
    OsScriptedConfig c;
    c.latency = 0;
    std::unique_ptr<OsScriptedOnline> o = osCreateScriptedOnline(c);
    ASSERT_TRUE(o->init());
    Recorder leaving, staying;
    leaving.removeOnStored = o.get();
    o->addListener(&leaving);
    o->addListener(&staying);
    o->addListener(&staying); // once only
    ASSERT_TRUE(o->userStats()->requestCurrentStats());
    o->runCallbacks();
    // Two answers fall due in the same pump. The first makes one listener leave in the middle of
    // delivery; it must miss the second answer, while the other listener gets both, once each
    // despite being added twice.
    ASSERT_TRUE(o->userStats()->storeStats());
    ASSERT_TRUE(o->userStats()->storeStats());
    o->runCallbacks();
    EXPECT_EQ(leaving.seen, (std::vector<std::string>{"received 1 1", "stored 1"}));
    EXPECT_EQ(staying.seen, (std::vector<std::string>{"received 1 1", "stored 1", "stored 1"}));
    o->inject(OsUserStatsUnloaded{});
    o->runCallbacks();
    EXPECT_EQ(staying.seen.back(), "unloaded");
    // Still two entries: the injected event did not reach the removed listener.
    EXPECT_EQ(leaving.seen.size(), 2u);
    o->removeListener(&staying);
}

TEST(ScriptedBackend, RemoteFilesWithInjectedFailures)
{
    OsScriptedConfig c;
    c.storageFailures = {"Profile_backup.dat"};
    std::unique_ptr<OsScriptedOnline> o = osCreateScriptedOnline(c);
    EXPECT_EQ(o->remoteStorage(), nullptr);
    ASSERT_TRUE(o->init());
    OsRemoteStorage* rs = o->remoteStorage();
    std::vector<u8> data = {1, 2, 3};
    EXPECT_EQ(rs->write("Profile.dat", data), OsOnlineStatus::Ok);
    // A name listed in storageFailures is refused as Full, and the refused write leaves no file
    // behind.
    EXPECT_EQ(rs->write("Profile_backup.dat", data), OsOnlineStatus::Full);
    EXPECT_EQ(rs->exists("Profile_backup.dat"), OsOnlineStatus::NotFound);
    u64 size = 0;
    EXPECT_EQ(rs->size("Profile.dat", size), OsOnlineStatus::Ok);
    EXPECT_EQ(size, 3u);
    std::vector<u8> got;
    EXPECT_EQ(rs->read("Profile.dat", got), OsOnlineStatus::Ok);
    EXPECT_EQ(got, data);
    EXPECT_EQ(rs->remove("Profile.dat"), OsOnlineStatus::Ok);
    EXPECT_EQ(rs->read("Profile.dat", got), OsOnlineStatus::NotFound);
    EXPECT_EQ(rs->write("", data), OsOnlineStatus::InvalidArgument);
}

// A backend whose call finishes before its caller asks for the result.
class EagerBackend : public OsOnline {
public:
    const char* backendName() const override { return "eager"; }
    bool init() override { return true; }
    void shutdown() override {}
    OsOnlineUser* user() override { return nullptr; }
    OsOnlineFriends* friends() override { return nullptr; }
    OsOnlineUtils* utils() override { return nullptr; }
    OsOnlineApps* apps() override { return nullptr; }
    OsOnlineUserStats* userStats() override { return nullptr; }
    OsRemoteStorage* remoteStorage() override { return nullptr; }
    // Completes the call before returning, so the answer is stored before the caller has the
    // handle to ask with.
    OsCallHandle start(std::vector<u8> answer)
    {
        OsCallHandle h = newCall();
        completeCall(h, std::move(answer));
        return h;
    }
    OsCallHandle startPending() { return newCall(); }
};

TEST(OnlineLayer, ACallResultThatCompletesFirstIsKeptUntilTaken)
{
    EagerBackend b;
    OsCallHandle pending = b.startPending();
    OsCallHandle done = b.start({4, 5});
    EXPECT_NE(pending, done);
    std::vector<u8> result;
    EXPECT_FALSE(b.takeCallResult(pending, result));
    // Zero matches no call, and asking with it does not disturb the finished result taken next.
    EXPECT_FALSE(b.takeCallResult(0, result));
    ASSERT_TRUE(b.takeCallResult(done, result));
    EXPECT_EQ(result, (std::vector<u8>{4, 5}));
    EXPECT_FALSE(b.takeCallResult(done, result)); // taken once
}

TEST(OnlineLayer, InstalledBackendAndStatusNames)
{
    // Needs an empty slot at the start; installing null below empties it again for later tests.
    EXPECT_EQ(osOnline(), nullptr);
    osOnlineInstall(osCreateScriptedOnline({}));
    ASSERT_NE(osOnline(), nullptr);
    EXPECT_STREQ(osOnline()->backendName(), "scripted");
    osOnlineInstall(nullptr);
    EXPECT_EQ(osOnline(), nullptr);
    EXPECT_STREQ(osOnlineStatusName(OsOnlineStatus::Busy), "store locked");
    // A value outside the enumerators still gets a printable name.
    EXPECT_STREQ(osOnlineStatusName(static_cast<OsOnlineStatus>(99)), "unknown");
}

} // namespace
