// The loader of flow objects and the load list, on their own: the switch
// and its order, failures and cancels, the upload budget, and the bounds on
// every wait.
#include "game/flow/flow_loader.h"
#include "tests/game_flow/stuck_flow.h"
#include "tests/support/wait_for.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Qd;

namespace {
std::vector<std::string> g_log;

struct FakeFlow : GameFlowObject {
    std::string name;
    int loadResult;
    explicit FakeFlow(std::string n, int r = 0) : name(std::move(n)), loadResult(r) {}
    ~FakeFlow() override { g_log.push_back(name + ".delete"); }
    int load(LoadList&) override { g_log.push_back(name + ".load"); return loadResult; }
    void finishLoad(ResourceSet&) override { g_log.push_back(name + ".finishLoad"); }
    void createDeviceObjects() override { g_log.push_back(name + ".create"); }
    void start() override { g_log.push_back(name + ".start"); }
    void releaseDeviceObjects() override { g_log.push_back(name + ".release"); }
    void unload() override { g_log.push_back(name + ".unload"); }
    void update(float) override {}
    void render() override {}
};

// Polls until a final result, recording the distinct states seen.
s32 pollToEnd(FlowLoader& l, std::vector<s32>* states = nullptr)
{
    for (int i = 0; i < 1000000; ++i) {
        s32 s = l.state();
        if (states && (states->empty() || states->back() != s))
            states->push_back(s);
        s32 r = l.poll();
        // Idle before the loader thread has entered Loading counts as busy.
        if (r != FlowLoader::PollBusy && !(r == FlowLoader::PollIdle && l.isLoading()))
            return r;
    }
    return -1;
}
} // namespace

TEST(FlowLoader, LoadsSwitchesAndReplaces)
{
    g_log.clear();
    FlowLoader l;
    l.start(new FakeFlow("a"));
    EXPECT_TRUE(l.isLoading());
    std::vector<s32> states;
    EXPECT_EQ(pollToEnd(l, &states), FlowLoader::PollSwitched);
    EXPECT_FALSE(l.isLoading());
    EXPECT_EQ(l.uploadEventsSignalled(), 1);
    EXPECT_EQ(l.state(), FlowLoader::Idle);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a.load", "a.finishLoad", "a.create", "a.start"}));
    EXPECT_EQ(l.poll(), FlowLoader::PollIdle);

    g_log.clear();
    l.start(new FakeFlow("b"));
    EXPECT_EQ(pollToEnd(l), FlowLoader::PollSwitched);
    EXPECT_EQ(g_log, (std::vector<std::string>{"b.load", "b.finishLoad", "a.release", "a.unload", "a.delete",
                                               "b.create", "b.start"}));
    g_log.clear();
    l.stop();
    EXPECT_EQ(g_log, (std::vector<std::string>{"b.release", "b.unload", "b.delete"}));
    EXPECT_EQ(l.current(), nullptr);
}

TEST(FlowLoader, PrepareFailureDeletesTheSuccessorOnly)
{
    g_log.clear();
    FlowLoader l;
    l.start(new FakeFlow("a"));
    ASSERT_EQ(pollToEnd(l), FlowLoader::PollSwitched);
    g_log.clear();
    l.start(new FakeFlow("bad", 7));
    EXPECT_EQ(pollToEnd(l), FlowLoader::PollPrepareFailed);
    EXPECT_EQ(l.lastError(), 7);
    EXPECT_EQ(g_log, (std::vector<std::string>{"bad.load", "bad.unload", "bad.delete"}));
    EXPECT_EQ(l.poll(), FlowLoader::PollIdle);
    ASSERT_NE(l.current(), nullptr);
    EXPECT_EQ(static_cast<FakeFlow*>(l.current())->name, "a");
    l.stop();
}

TEST(FlowLoader, CancelLeavesTheOldObjectCurrent)
{
    g_log.clear();
    FlowLoader l;
    l.start(new FakeFlow("a"));
    ASSERT_EQ(pollToEnd(l), FlowLoader::PollSwitched);
    struct Cancelling : FakeFlow {
        FlowLoader* loader;
        Cancelling(FlowLoader* l) : FakeFlow("c"), loader(l) {}
        int load(LoadList& list) override
        {
            loader->requestCancel();
            return FakeFlow::load(list);
        }
    };
    g_log.clear();
    l.start(new Cancelling(&l));
    EXPECT_EQ(pollToEnd(l), FlowLoader::PollLoadFailed);
    EXPECT_FALSE(l.isLoading());
    EXPECT_EQ(l.poll(), FlowLoader::PollIdle);
    EXPECT_EQ(g_log, (std::vector<std::string>{"c.load", "c.unload", "c.delete"}));
    EXPECT_EQ(static_cast<FakeFlow*>(l.current())->name, "a");
    l.stop();
}

TEST(FlowLoader, BudgetSpreadsTheUpload)
{
    struct Budgeted : FlowResources {
        int polls = 0;
        bool uploadWithinBudget(ResourceSet&, s32, bool) override { return ++polls == 3; }
    } res;
    FlowLoader l;
    l.setResources(&res);
    l.start(new FakeFlow("a"));
    EXPECT_EQ(pollToEnd(l), FlowLoader::PollSwitched);
    EXPECT_EQ(res.polls, 3);
    l.stop();
}

TEST(LoadList, OrderPrefixesAndStrictUndo)
{
    std::vector<std::string> loaded, unloaded;
    struct Item : Loadable {
        std::vector<std::string>* loaded;
        std::vector<std::string>* unloaded;
        bool ok = true;
        bool loadFromPath(const std::string& path, LoadEvents*) override
        {
            loaded->push_back(path);
            return ok;
        }
        void unload() override { unloaded->push_back(loadName()); }
    };
    Item a, b, c;
    for (Item* i : {&a, &b, &c}) {
        i->loaded = &loaded;
        i->unloaded = &unloaded;
    }
    LoadList list;
    list.setExistsFunction([](const std::string& p) { return p == "data/a/z.qdm"; });
    list.addSearchPrefix("data/");
    list.addSearchPrefix("");
    list.addSearchPrefix("data/");
    EXPECT_EQ(list.prefixes().size(), 2u);
    list.add("models/b.qdm", &a);
    list.add("a/z.qdm", &b);
    list.add("models/a.qda", &c);
    EXPECT_TRUE(list.load(nullptr, false));
    EXPECT_EQ(loaded, (std::vector<std::string>{"data/a/z.qdm", "models/a.qda", "models/b.qdm"}));
    EXPECT_EQ(list.queued(), 0);

    loaded.clear();
    c.ok = false;
    list.add("models/b.qdm", &a);
    list.add("a/z.qdm", &b);
    list.add("models/a.qda", &c);
    EXPECT_FALSE(list.load(nullptr, true));
    EXPECT_EQ(unloaded, (std::vector<std::string>{"a/z.qdm"}));
    EXPECT_EQ(list.queued(), 0);
}

// A main thread that stops polling does not keep the loader thread waiting
// for its hand-back: past the limit the load fails with its reason, and the
// next poll unloads and deletes the successor.
TEST(FlowLoader, AnUploadHandBackNotTakenInTimeFailsTheLoad)
{
    g_log.clear();
    FlowLoader l;
    l.setUploadWaitLimit(100);
    l.start(new FakeFlow("slow"));
    const auto t0 = std::chrono::steady_clock::now();
    while (l.state() != FlowLoader::LoadFailed && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(l.state(), FlowLoader::LoadFailed);
    EXPECT_NE(l.failure().find("not taken within 100 ms"), std::string::npos) << l.failure();
    EXPECT_EQ(l.poll(), FlowLoader::PollLoadFailed);
    EXPECT_EQ(g_log, (std::vector<std::string>{"slow.load", "slow.unload", "slow.delete"}));
    EXPECT_EQ(l.current(), nullptr);
}

// The main thread's hand-back that comes while the thread gives up on it
// (the device tables took longer than the thread waits) leaves the load
// failed, not finishing for ever with no thread to finish it.
TEST(FlowLoader, AHandBackLateAgainstTheThreadsBoundLeavesTheLoadFailed)
{
    struct SlowTables : FlowResources {
        void growDeviceTables() override { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
    } slow;
    g_log.clear();
    FlowLoader l;
    l.setResources(&slow);
    l.setUploadWaitLimit(100);
    l.setSettleLimit(3000);
    l.start(new FakeFlow("late"));
    const auto t0 = std::chrono::steady_clock::now();
    while (l.state() != FlowLoader::WaitingForTables && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(l.state(), FlowLoader::WaitingForTables);
    EXPECT_TRUE(l.waitUntilSettled()) << l.failure();
    EXPECT_EQ(l.state(), FlowLoader::Idle);
    EXPECT_EQ(l.current(), nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"late.load", "late.unload", "late.delete"}));
}

// A load that never settles ends the wait with its reason.
TEST(FlowLoader, WaitingForASettledLoaderHasABound)
{
    struct Hanging : FakeFlow {
        std::atomic<bool> release{false};
        Hanging() : FakeFlow("hang") {}
        int load(LoadList& list) override
        {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return FakeFlow::load(list);
        }
    };
    g_log.clear();
    FlowLoader l;
    l.setSettleLimit(100);
    auto* h = new Hanging;
    l.start(h);
    EXPECT_FALSE(l.waitUntilSettled());
    EXPECT_NE(l.failure().find("no settled state within 100 ms"), std::string::npos) << l.failure();
    h->release = true;
    l.setSettleLimit(FlowLoader::kDefaultSettleLimitMs);
    EXPECT_TRUE(l.waitUntilSettled());
    EXPECT_EQ(l.current(), h);
    l.stop();
}

namespace {
using kvtest::StuckFlow;

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
} // namespace

// The loader's destruction at exit gives a hanging load its bound, then
// leaves the thread running with its own state and says so.
TEST(FlowLoader, ALoadThatHangsDoesNotHangTheExit)
{
    static StuckFlow stuck;
    auto* l = new FlowLoader;
    l->setExitWaitLimit(100);
    l->start(&stuck);
    ASSERT_TRUE(kvtest::waitFor([&] { return stuck.entered.load(); }));
    testing::internal::CaptureStderr();
    const auto t0 = std::chrono::steady_clock::now();
    delete l;
    const double took = secondsSince(t0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_GE(took, 0.09);
    EXPECT_FALSE(stuck.returned) << "the exit did not wait for the hanging load";
    EXPECT_NE(log.find("did not end within 100 ms at exit"), std::string::npos) << log;
    // The thread left running finishes on its own state (a sanitizer run
    // sees any use of freed memory here).
    stuck.release = true;
    ASSERT_TRUE(kvtest::waitFor([&] { return stuck.returned.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// At shutdown a hanging load is cancelled and left after the bound; the
// loader is idle again and loads the next flow object on fresh state.
TEST(FlowLoader, StopLeavesAHangingLoadAndGoesOn)
{
    static StuckFlow stuck;
    g_log.clear();
    FlowLoader l;
    l.setExitWaitLimit(100);
    l.start(&stuck);
    ASSERT_TRUE(kvtest::waitFor([&] { return stuck.entered.load(); }));
    testing::internal::CaptureStderr();
    const auto t0 = std::chrono::steady_clock::now();
    l.stop();
    const double took = secondsSince(t0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_GE(took, 0.09);
    EXPECT_FALSE(stuck.returned) << "the stop did not wait for the hanging load";
    EXPECT_NE(log.find("did not end within 100 ms at stop"), std::string::npos) << log;
    EXPECT_NE(l.failure().find("left running"), std::string::npos) << l.failure();
    EXPECT_FALSE(l.isLoading());
    EXPECT_EQ(l.pending(), nullptr);
    l.start(new FakeFlow("next"));
    EXPECT_EQ(pollToEnd(l), FlowLoader::PollSwitched);
    EXPECT_EQ(g_log, (std::vector<std::string>{"next.load", "next.finishLoad", "next.create", "next.start"}));
    stuck.release = true;
    ASSERT_TRUE(kvtest::waitFor([&] { return stuck.returned.load(); }));
    // A load that ends within the bound is joined at stop and given back.
    g_log.clear();
    l.start(new FakeFlow("late"));
    testing::internal::CaptureStderr();
    l.stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("left running"), std::string::npos);
    EXPECT_FALSE(l.isThreadRunning());
    EXPECT_EQ(l.current(), nullptr);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "late.delete"), g_log.end());
    EXPECT_FALSE(l.isLoading());
}
