// The table game's flow object over recording doubles of its tables and
// screens: the refused modes, the order of one update step, the skipped
// step while a flow change is pending, the split-screen thread (its step
// ends before either logic frame, its program-wide calls are made on the
// main thread, a hung step is waited for a bounded time), the music's
// fades and an unload before activation.
#include "tests/support/wait_for.h"
#include "app/table_flow.h"
#include "game/flow/load_list.h"
#include "game/flow/resource_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Qd;

namespace {

struct Log {
    std::mutex lock;
    std::vector<std::string> lines;
    void add(std::string s)
    {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(std::move(s));
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

struct RecordingPlay : TablePlay {
    RecordingPlay(Log& log, std::string name) : log(log), name(std::move(name)) {}
    bool load(std::string&) override { return log.add(name + " load"), true; }
    void start(u32, bool main) override { log.add(name + (main ? " start main" : " start second")); }
    void activate() override { log.add(name + " activate"); }
    void controllerUpdate(float) override { log.add(name + " controller"); }
    void updateCamera(float) override { log.add(name + " camera"); }
    float timeScale() const override { return 0.5f; }
    bool step(float dt, float ts) override
    {
        stepThread = std::this_thread::get_id();
        if (blockStep)
            while (blockStep)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (calls) {
            calls->stopAllRumble();
            calls->pauseTableSounds();
        }
        log.add(name + " step " + std::to_string(dt) + " " + std::to_string(ts));
        return true;
    }
    void afterStep(bool advanced, float x) override
    {
        log.add(name + " after " + (advanced ? "1 " : "0 ") + std::to_string(x));
    }
    void logicFrame(float, bool) override { log.add(name + " logic"); }
    s32 requestedMusic() const override { return music; }
    void endGame() override { log.add(name + " end"); }
    void shutdown() override { log.add(name + " shutdown"); }
    TableDrawSource* drawSource() override { return nullptr; }
    void setProgramCalls(TableProgramCalls* c) override { calls = c; }

    Log& log;
    std::string name;
    std::thread::id stepThread;
    std::atomic<bool> blockStep{false};
    TableProgramCalls* calls = nullptr;
    s32 music = -1;
};

struct Plays : TablePlayFactory {
    explicit Plays(Log& log) : log(log) {}
    std::unique_ptr<TablePlay> create(s32 index, s32) override
    {
        auto p = std::make_unique<RecordingPlay>(log, index == 0 ? "t1" : "t2");
        made[index] = p.get();
        return p;
    }
    Log& log;
    RecordingPlay* made[2] = {nullptr, nullptr};
};

struct Calls : TableProgramCalls {
    explicit Calls(Log& log) : log(log) {}
    void stopAllRumble() override { record("rumble stop"); }
    void pauseTableSounds() override { record("sounds pause"); }
    void resumeAllSounds() override { record("sounds resume"); }
    void record(const char* what)
    {
        log.add(std::string("calls ") + what);
        threads.push_back(std::this_thread::get_id());
    }
    Log& log;
    std::vector<std::thread::id> threads;
};

struct Pause : TablePauseMenu {
    explicit Pause(Log& log) : log(log) {}
    void update(float) override { log.add("pause update"); }
    Log& log;
};

// Instances by handle: 0, 1, 2, ... with the sample and the last fade.
struct Music : TableMusic {
    struct Instance {
        s32 sample;
        bool playing = true;
        float target = -1.0f;
        float rate = 0.0f;
        bool stopAtEnd = false;
        bool stopped = false;
    };
    s32 loadSample(const std::string& name) override { return name == "music.xma" ? 7 : -1; }
    s32 start(s32 sample) override
    {
        instances.push_back({sample});
        return s32(instances.size() - 1);
    }
    bool playing(s32 i) const override { return i >= 0 && instances[size_t(i)].playing; }
    s32 sampleOf(s32 i) const override { return instances[size_t(i)].sample; }
    void fade(s32 i, float target, float rate, bool stopAtEnd) override
    {
        Instance& in = instances[size_t(i)];
        in.target = target;
        in.rate = rate;
        in.stopAtEnd = stopAtEnd;
    }
    void stop(s32 i) override { instances[size_t(i)].stopped = true; }
    void release(s32) override {}
    std::vector<Instance> instances;
};

bool g_pending = false;
bool pending() { return g_pending; }

struct Game {
    Log log;
    Plays plays{log};
    Calls calls{log};
    Pause pause{log};
    Music music;
    TableFlowServices services()
    {
        TableFlowServices s;
        s.plays = &plays;
        s.programCalls = &calls;
        s.pauseMenu = &pause;
        s.music = &music;
        s.flowChangePending = &pending;
        return s;
    }
    std::unique_ptr<GameFlowObject_Table> flow;
    LoadList list;
    ResourceSet set;

    // Set up, load, start and activate.
    void run(s32 mode)
    {
        g_pending = false;
        flow = std::make_unique<GameFlowObject_Table>(services());
        ASSERT_TRUE(flow->setUp(mode));
        flow->load(list);
        flow->finishLoad(set);
        flow->createDeviceObjects();
        flow->start();
        log.take();
    }
    std::vector<std::string> stepLines()
    {
        std::vector<std::string> out;
        for (std::string& l : log.take())
            if (l.rfind("pause", 0) != 0)
                out.push_back(std::move(l));
        return out;
    }
};

TEST(TableFlow, ModesOutsideMinusOneToFourAreRefusedAndKeysFollowTheMode)
{
    Game g;
    for (s32 mode : {-2, 5, 1000}) {
        GameFlowObject_Table flow(g.services());
        EXPECT_FALSE(flow.setUp(mode)) << mode;
        EXPECT_FALSE(flow.isSetUp());
        // A refused game loads nothing and unloads cleanly.
        flow.load(g.list);
        EXPECT_EQ(flow.table(0), nullptr);
        flow.unload();
    }
    EXPECT_STREQ(tableRichPresenceKey(-1), "RP_LOCAL_SPLIT");
    EXPECT_STREQ(tableRichPresenceKey(0), "RP_TABLE");
    EXPECT_STREQ(tableRichPresenceKey(1), "RP_ONLINEMULTI");
    for (s32 m = 2; m <= 4; ++m)
        EXPECT_STREQ(tableRichPresenceKey(m), "RP_LOCALMULTI");
    GameFlowObject_Table flow(g.services());
    EXPECT_EQ(GameFlowObject_Table::Current, &flow);
    EXPECT_TRUE(flow.setUp(3));
    EXPECT_EQ(appCurrentGameMode(), 3);
}

TEST(TableFlow, AnUpdateStepsInOrderAndSkipsTheTableWhileAFlowChangeIsPending)
{
    Game g;
    g.run(kGameModeSingle);
    g.flow->update(0.02f);
    EXPECT_EQ(g.stepLines(), (std::vector<std::string>{"t1 controller", "t1 camera", "calls rumble stop",
                                                        "calls sounds pause", "t1 step 0.020000 0.500000",
                                                        "t1 after 1 0.010000", "t1 logic"}));
    g_pending = true;
    g.flow->update(0.02f);
    // The pause menu and the music still run.
    EXPECT_EQ(g.log.take(), std::vector<std::string>{"pause update"});
    g_pending = false;
}

TEST(TableFlow, TheSecondTableStepsOnItsThreadAndItsProgramCallsReachTheMainThread)
{
    Game g;
    g.run(kGameModeSplitScreen);
    ASSERT_NE(g.plays.made[1], nullptr);
    g.calls.threads.clear();
    for (int i = 0; i < 20; ++i) {
        g.flow->update(0.01f);
        const std::vector<std::string> lines = g.stepLines();
        auto at = [&](const std::string& s) {
            for (size_t k = 0; k < lines.size(); ++k)
                if (lines[k] == s)
                    return int(k);
            return -1;
        };
        ASSERT_GE(at("t2 step 0.010000 0.500000"), 0);
        EXPECT_LT(at("t2 step 0.010000 0.500000"), at("t1 logic"));
        EXPECT_LT(at("t1 logic"), at("t2 logic"));
        EXPECT_LT(at("t2 controller"), at("t1 step 0.010000 0.500000"));
    }
    EXPECT_NE(g.plays.made[1]->stepThread, std::this_thread::get_id());
    EXPECT_EQ(g.plays.made[0]->stepThread, std::this_thread::get_id());
    ASSERT_FALSE(g.calls.threads.empty());
    for (std::thread::id t : g.calls.threads)
        EXPECT_EQ(t, std::this_thread::get_id());
    g.flow->unload();
    EXPECT_EQ(g.log.take(), (std::vector<std::string>{"t2 shutdown", "t1 shutdown"}));
}

TEST(TableFlow, AHungSecondStepIsWaitedForABoundedTimeAndPicksUpWhenItEnds)
{
    Game g;
    g.run(kGameModeSplitScreen);
    g.flow->setSecondStepWaitMs(50);
    g.plays.made[1]->blockStep = true;
    // The update comes back while the second step still hangs: it gave up
    // waiting (a timeout, no logic of the second table).
    g.flow->update(0.01f);
    EXPECT_EQ(g.flow->secondStepTimeouts(), 1);
    std::vector<std::string> lines = g.stepLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "t1 logic"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "t2 logic"), 0);
    // The first table goes on; the second is not started again meanwhile.
    g.flow->update(0.01f);
    lines = g.stepLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "t2 controller"), 0);
    g.plays.made[1]->blockStep = false;
    g.flow->setSecondStepWaitMs(5000);
    g.flow->update(0.01f);
    lines = g.stepLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "t2 logic"), 1);
    g.flow->unload();
}

// Unloading while the second step hangs waits twice the bound at most (the
// step, then the thread's end), leaves the thread running without shutting
// the tables down under it, and says so; the thread ends on its own once
// the step returns.
TEST(TableFlow, AnUnloadWhoseSecondStepHangsEndsWithinTheBoundAndLeavesTheThreadItsTables)
{
    Game g;
    g.run(kGameModeSplitScreen);
    RecordingPlay* second = g.plays.made[1];
    g.flow->setSecondStepWaitMs(50);
    second->blockStep = true;
    g.flow->update(0.01f);
    g.log.take();
    // The unload comes back while the step still hangs, leaving its thread.
    g.flow->unload();
    EXPECT_TRUE(g.flow->secondThreadAbandoned());
    EXPECT_FALSE(g.flow->started());
    EXPECT_EQ(g.flow->table(0), nullptr);
    // Neither table was shut down while the thread may still step them.
    EXPECT_TRUE(g.stepLines().empty());
    g.flow.reset();

    second->blockStep = false;
    bool stepped = false;
    kvtest::stepUntil([&] { return stepped; }, [&] {
        for (const std::string& l : g.log.take())
            stepped = stepped || l.rfind("t2 step", 0) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_TRUE(stepped);
    // Give the left thread its last few instructions before the log goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(TableFlow, TheMusicFollowsTheRequestedSampleWithFadesAtRateTwo)
{
    Game g;
    g.run(kGameModeSingle);
    RecordingPlay& t = *g.plays.made[0];
    ASSERT_EQ(g.flow->musicSample(), 7);
    ASSERT_EQ(g.flow->defaultMusic(), 0);
    g.flow->update(0.01f);
    EXPECT_EQ(g.music.instances[0].target, 1.0f);
    EXPECT_EQ(g.music.instances[0].rate, 2.0f);
    // The table's own music that ended starts again on the next step.
    g.music.instances[0].playing = false;
    g.flow->update(0.01f);
    ASSERT_EQ(g.music.instances.size(), 2u);
    EXPECT_EQ(g.flow->defaultMusic(), 1);
    // Another sample: the own music fades out without stopping.
    t.music = 20;
    g.flow->update(0.01f);
    g.flow->update(0.01f); // asked twice: started once
    ASSERT_EQ(g.music.instances.size(), 3u);
    EXPECT_EQ(g.music.instances[2].sample, 20);
    EXPECT_EQ(g.music.instances[2].target, 1.0f);
    EXPECT_EQ(g.music.instances[1].target, 0.0f);
    EXPECT_FALSE(g.music.instances[1].stopAtEnd);
    t.music = 21;
    g.flow->update(0.01f);
    t.music = 22;
    g.flow->update(0.01f);
    t.music = 23;
    g.flow->update(0.01f);
    // 20 (oldest of the fading ones) was stopped at once when 23 came.
    ASSERT_EQ(g.music.instances.size(), 6u);
    EXPECT_TRUE(g.music.instances[2].stopped);
    EXPECT_FALSE(g.music.instances[3].stopped);
    EXPECT_TRUE(g.music.instances[3].stopAtEnd);
    EXPECT_EQ(g.music.instances[3].target, 0.0f);
    EXPECT_EQ(g.flow->currentMusic(), 5);
    // Back to the table's music: the other one fades out and stops.
    t.music = -1;
    g.flow->update(0.01f);
    EXPECT_EQ(g.music.instances[5].target, 0.0f);
    EXPECT_TRUE(g.music.instances[5].stopAtEnd);
    EXPECT_EQ(g.music.instances[1].target, 1.0f);
}

TEST(TableFlow, AGameUnloadedBeforeActivationLeavesItsTablesAlone)
{
    Game g;
    g_pending = false;
    GameFlowObject_Table flow(g.services());
    ASSERT_TRUE(flow.setUp(kGameModeSplitScreen));
    flow.load(g.list);
    g.log.take();
    flow.unload();
    EXPECT_TRUE(g.stepLines().empty());
    EXPECT_FALSE(flow.started());
}

} // namespace

// Each table's half comes from its player's side flag, asked of the
// metagame at load in split screen only; without a metagame the tables
// keep table order.
TEST(TableFlow, TheSplitHalvesFollowThePlayersSideFlags)
{
    struct Sides : cSplitScreenMetaGame {
        Sides(bool firstLeft) : cSplitScreenMetaGame(0, 0, firstLeft ? 1 : 0, firstLeft ? 0 : 1) {}
        s32 asked = 0;
        cDevezezMetaGameInterface* GetInterface() override
        {
            ++asked;
            return cSplitScreenMetaGame::GetInterface();
        }
    };
    struct Case {
        const char* what;
        bool meta, firstLeft;
        s32 first, second;
    } cases[] = {
        {"first table left", true, true, 1, 2},
        {"first table right", true, false, 2, 1},
        {"no metagame", false, true, 1, 2},
    };
    for (const Case& c : cases) {
        Game g;
        Sides sides(c.firstLeft);
        TableFlowServices s = g.services();
        s.metaGame = c.meta ? &sides : nullptr;
        GameFlowObject_Table flow(s);
        ASSERT_TRUE(flow.setUp(kGameModeSplitScreen));
        flow.load(g.list);
        EXPECT_EQ(flow.splitViewport(0), c.first) << c.what;
        EXPECT_EQ(flow.splitViewport(1), c.second) << c.what;
        if (c.meta) {
            EXPECT_EQ(sides.asked, 2) << c.what;
        }
        flow.unload();
    }
    // A single game asks the metagame for no player.
    Game g;
    Sides sides(true);
    TableFlowServices s = g.services();
    s.metaGame = &sides;
    GameFlowObject_Table flow(s);
    ASSERT_TRUE(flow.setUp(kGameModeSingle));
    flow.load(g.list);
    EXPECT_EQ(sides.asked, 0);
    flow.unload();
    // The split-screen metagame puts the first table on the left.
    cSplitScreenMetaGame split(0, 0);
    EXPECT_TRUE(static_cast<cSplitScreenMetaGameInterface*>(split.GetInterface())->sideFlag());
    EXPECT_FALSE(static_cast<cSplitScreenMetaGameInterface*>(split.GetInterface())->sideFlag());
    EXPECT_EQ(split.GetInterface(), nullptr) << "two tables, two interfaces";
}
