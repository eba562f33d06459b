/*
 * Checks the application shell from frame timing to shutdown: clamping and splitting of frame
 * times, pacing of loop passes, the ways a quit is requested and delayed, the command line, engine
 * start and stop, and the start-up hand-over to the menu. Most tests build a headless fixture,
 * create its renderer, then call a single frame or a loop pass and read the results back from the
 * fixture's clock and input and from the shell's globals. Those globals, the flow loader, the pads
 * and the callback lists are reached through free functions and not owned by a test, so order
 * matters: reset pacing before the first pass, and put back what was changed.
 */
#include "app/app_clock.h"
#include "app/application.h"
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app/startup_flow.h"
#include "app_fixture.h"
#include "engine/core/interned_string.h"
#include "engine/core/pad.h"
#include "engine/scene/type_info.h"
#include "game/menus/main_menu.h"
#include "game/menus/startup_flows.h"
#include "gui/framework/render_pass.h"
#include "platform/command_line.h"
#include "tests/support/needs.h"
#include <gtest/gtest.h>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace Qd;

// The cases sit on both sides of each limit: 838860 ticks stay as they are while 838861 give the
// maximum. A negative difference, as from a clock that steps back, gives the minimum and not a
// negative time.
TEST(FrameTime, ClampsToTheFrameLimits)
{
    struct Case {
        s64 ticks;
        float expected;
    } cases[] = {
        {16777, kMinFrameTime},                     // 0.001 s
        {55924, kMinFrameTime},                     // just under 1/300 s
        {503316, ticksToSeconds(503316)},           // 0.03 s passes unchanged
        {838860, ticksToSeconds(838860)},           // just under 0.05 s
        {838861, kMaxFrameTime},                    // 0.05 s and above
        {3355443, kMaxFrameTime},                   // 0.2 s
        {-5, kMinFrameTime},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(appClampFrameTime(c.ticks), c.expected) << c.ticks;
}

TEST(Frame, SplitsIntoHalfStepsAboveTheSplitTime)
{
    kvtest::HeadlessApp app;
    ASSERT_TRUE(app.renderer.create(640, 480, 0));
    struct Case {
        float dt;
        std::vector<float> steps;
    } cases[] = {
        {kMinFrameTime, {kMinFrameTime}},
        {0.025f, {0.025f}},
        {0.03f, {0.015f, 0.015f}},
        {0.05f, {0.025f, 0.025f}},
    };
    for (const Case& c : cases) {
        // The recorded steps pile up across frames, so each case starts from an empty list.
        app.input.steps.clear();
        appFrame(c.dt);
        ASSERT_EQ(app.input.steps.size(), c.steps.size()) << c.dt;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_FLOAT_EQ(app.input.steps[i], c.steps[i]);
        // The globals keep the whole frame time, not the half step.
        EXPECT_FLOAT_EQ(appGlobals().lastFrameTime, c.dt);
    }
    app.renderer.destroy();
}

// At the tick rate of the clamp cases (838861 ticks for 0.05 s), 69905 ticks are about 1/240 s.
TEST(MainLoop, PacesToOnePassPer69905Ticks)
{
    kvtest::HeadlessApp app;
    ASSERT_TRUE(app.renderer.create(640, 480, 0));
    // Puts the paced instant back to 0. With the clock at 1000000, over 14 pace periods ahead, the
    // first pass counts as late and must not wait.
    appResetLoopPacing();
    app.clock.time = 1000000;
    // First pass: the paced instant starts at 0, so it resynchronises.
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_TRUE(app.clock.waits.empty());
    // A fast pass (1000 ticks between the two reads) waits the rest.
    app.clock.stepPerRead = 1000;
    ASSERT_TRUE(appMainLoopPass());
    ASSERT_EQ(app.clock.waits.size(), 1u);
    // Only the unused part of the period is waited: 69905 - 1000 = 68905 ticks.
    EXPECT_EQ(app.clock.waits[0], kPaceTicks - 1000);
    // An overrun pass starts the next at once.
    app.clock.stepPerRead = 100000;
    ASSERT_TRUE(appMainLoopPass());
    // 100000 ticks exceed the period, so no wait is added and the count stays at the one from the
    // pass before.
    EXPECT_EQ(app.clock.waits.size(), 1u);
    EXPECT_EQ(appGlobals().frameCounter, 3u);
    app.renderer.destroy();
}

// A close is handled inside a pass: that pass still returns true with the quit requested, and the
// next one returns false. The display is marked closed, but the window itself is not destroyed by
// it.
TEST(MainLoop, WindowCloseEndsTheLoop)
{
    kvtest::HeadlessApp app;
    ASSERT_TRUE(app.renderer.create(640, 480, 0));
    qdPad(0).displayCount = 0;
    qdPad(0).attachDisplay(app.renderer.display());
    appResetLoopPacing();
    ASSERT_TRUE(appMainLoopPass());
    app.window->injectClose();
    // A second close queued for the same pass must change nothing.
    app.window->injectClose();
    ASSERT_TRUE(appMainLoopPass());
    EXPECT_TRUE(app.renderer.display()->closed());
    EXPECT_FALSE(app.window->destroyed());
    EXPECT_TRUE(appGlobals().quitRequested);
    EXPECT_FALSE(appMainLoopPass());
    // Pad 0 outlives the test, and the display it was attached to belongs to this renderer, so the
    // pad is emptied before the renderer goes.
    qdPad(0).displayCount = 0;
    app.renderer.destroy();
}

namespace {
// A flow object whose load blocks until released.
struct BlockingFlow : GameFlowObject {
    // Borrowed from the test, which must keep the flag alive until the load has returned.
    std::atomic<bool>* release;
    explicit BlockingFlow(std::atomic<bool>* r) : release(r) {}
    int load(LoadList&) override
    {
        // The load has to run on another thread than the main loop: the tests set the flag only
        // after further passes, so a load on the loop's own thread would spin here for good.
        while (!*release)
            std::this_thread::yield();
        return 0;
    }
    void update(float) override {}
    void render() override {}
};
} // namespace

// A quit request does not end the loop while the loader is busy. Five passes must return true with
// the load held back; once it is released, the loop has to end by itself.
TEST(MainLoop, QuitWaitsForALoadingFlowObject)
{
    kvtest::HeadlessApp app;
    ASSERT_TRUE(app.renderer.create(640, 480, 0));
    appResetLoopPacing();
    std::atomic<bool> release{false};
    qdFlowLoader().start(new BlockingFlow(&release));
    appRequestQuit();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(appMainLoopPass());
    release = true;
    int passes = 0;
    // The load ends on its own thread at no fixed pass, so the loop runs until it stops, with a
    // bound that turns a hang into a failure.
    while (appMainLoopPass())
        ASSERT_LT(++passes, 100000);
    EXPECT_FALSE(qdFlowLoader().isLoading());
    qdFlowLoader().stop();
    app.renderer.destroy();
}

// The pass that reaches the limit still returns true, so a limit of 3 gives three counted passes
// and the fourth call returns false.
TEST(MainLoop, FrameLimitRequestsQuit)
{
    kvtest::HeadlessApp app;
    ASSERT_TRUE(app.renderer.create(640, 480, 0));
    appResetLoopPacing();
    appGlobals().frameLimit = 3;
    int passes = 0;
    while (appMainLoopPass())
        ++passes;
    EXPECT_EQ(passes, 3);
    app.renderer.destroy();
}

// Space, tab, CR and LF separate arguments, and quotes only keep separators inside one. An empty
// pair of quotes makes no argument of its own, so ""d is d and a""b is ab, and a quote left open
// runs to the end of the text.
TEST(CommandLine, SplitTable)
{
    struct Case {
        std::string text;
        std::vector<std::string> args;
    } cases[] = {
        {"prog  a \"b c\" \"\"d", {"prog", "a", "b c", "d"}},
        {"\"\"", {}},
        {"", {}},
        {"x\ty\r\nz", {"x", "y", "z"}},
        {"\"a b", {"a b"}},
        {"a\"\"b", {"ab"}},
    };
    for (const Case& c : cases) {
        qdSetCommandLine(c.text.data(), static_cast<s32>(c.text.size()));
        ASSERT_EQ(qdArgCount(), static_cast<s32>(c.args.size())) << c.text;
        for (std::size_t i = 0; i < c.args.size(); ++i)
            EXPECT_EQ(qdArg(static_cast<s32>(i)), c.args[i]);
    }
    qdFreeCommandLine();
}

namespace {
std::vector<int> g_order;
// The context pointer carries the priority itself as an integer, so the recorded order can be
// compared directly with the expected priorities, negative ones included.
void record(void* ctx) { g_order.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(ctx))); }
} // namespace

// Entries are registered out of order to show that the priority decides, not the registration. The
// exact comparison after the start also proves that no exit entry ran with the start entries.
TEST(EngineStart, CallbacksRunByAscendingPriority)
{
    qdClearEngineCallbacks();
    g_order.clear();
    qdRegisterStartCallback(200, &record, reinterpret_cast<void*>(200));
    qdRegisterStartCallback(100, &record, reinterpret_cast<void*>(100));
    qdRegisterStartCallback(300, &record, reinterpret_cast<void*>(300));
    qdRegisterExitCallback(1000, &record, reinterpret_cast<void*>(1000));
    qdRegisterExitCallback(-5, &record, reinterpret_cast<void*>(-5));
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    EXPECT_EQ(g_order, (std::vector<int>{100, 200, 300}));
    g_order.clear();
    qdEngineStop();
    EXPECT_EQ(g_order, (std::vector<int>{-5, 1000}));
    qdClearEngineCallbacks();
}

TEST(EngineStart, SceneTypesLiveFromStartToStop)
{
    qdClearEngineCallbacks();
    g_order.clear();
    const char* argv[] = {"prog"};
    // The tree is built before the start list runs: a start entry sees it.
    qdRegisterStartCallback(0, [](void*) {
        const TypeInfo* root = TypeForest::global().firstRoot();
        // Records -1 for a missing root as well as for one without a positive lastDescendant, so
        // the single check after the start covers both.
        g_order.push_back(root && root->lastDescendant > 0 ? root->lastDescendant : -1);
    }, nullptr);
    qdEngineStartArgs(1, argv);
    ASSERT_EQ(g_order.size(), 1u);
    EXPECT_GT(g_order[0], 0);
    EXPECT_EQ(TypeForest::global().firstPending(), nullptr);
    // This handle is held across the stop on purpose, to have a live entry in the pool when the
    // exit clears it.
    InternedString held("engine start test", 17);
    EXPECT_GT(InternedStringPool::liveEntryCount(), 0);
    qdEngineStop();
    // Exit released the interned strings and put every derived type back on
    // the pending list; a second start builds the same tree again.
    EXPECT_EQ(InternedStringPool::liveEntryCount(), 0);
    EXPECT_NE(TypeForest::global().firstPending(), nullptr);
    // A handle that outlived the clear still reads its text and lets go.
    EXPECT_TRUE(held.equals(PureString("engine start test", 17)));
    held.release();
    g_order.clear();
    qdEngineStartArgs(1, argv);
    EXPECT_EQ(TypeForest::global().firstPending(), nullptr);
    qdEngineStop();
    qdClearEngineCallbacks();
}

TEST(Shutdown, PendingSaveWaitIsBounded)
{
    kvtest::HeadlessApp app;
    // With real sleeps the bounded wait would take a minute of test time.
    app.clock.realSleep = false; // the count of sleeps is the measure here
    ASSERT_TRUE(app.renderer.create(640, 480, 0));
    appState().pendingSaves = 1; // a save that never finishes
    appShutdown();
    // 60 s of 0.01 s passes, each sleeping 9 ms, then the exit goes on.
    EXPECT_GE(app.clock.sleeps, 5990);
    EXPECT_LE(app.clock.sleeps, 6100);
    EXPECT_EQ(app.renderer.display(), nullptr);
    appState().pendingSaves = 0;
}

TEST(Shutdown, FinishedSaveEndsTheWait)
{
    // The save finishes during the third pause of the wait.
    struct SavingClock : kvtest::FakeClock {
        void sleepMs(Qd::s32 ms) override
        {
            // The base call comes first because it counts the sleep: the save is then cleared
            // within the third sleep, and a wait that checks after each pause never starts a
            // fourth.
            FakeClock::sleepMs(ms);
            if (sleeps == 3)
                appState().pendingSaves = 0;
        }
    } clock;
    kvtest::HeadlessApp app;
    // Replaces the fixture's clock, so it must follow the fixture's construction. The clock is
    // declared before the fixture and therefore outlives it.
    appSetClock(&clock);
    ASSERT_TRUE(app.renderer.create(640, 480, 0));
    appState().pendingSaves = 1;
    appShutdown();
    EXPECT_EQ(clock.sleeps, 3);
    EXPECT_EQ(app.renderer.display(), nullptr);
}

TEST(StartupFlow, HandsOverToTheMainMenuAfterTenUpdates)
{
    KV_NEEDS_GAME_DATA("data_steam/game_cfg.qdp", "data_steam/gui_cfg.qdp");
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    {
        kvtest::HeadlessApp app;
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
        ASSERT_TRUE(appStartup());
        FlowLoader& loader = qdFlowLoader();
        ASSERT_TRUE(loader.waitUntilSettled());
        // The first frame makes the start-up object current and runs its
        // step 0; the tenth runs step 9, which hands the main menu over.
        for (int i = 0; i < 9; ++i)
            appFrame(1.0f / 60.0f);
        auto* init = dynamic_cast<InitAppObject*>(loader.current());
        ASSERT_NE(init, nullptr);
        // Nine frames ran steps 0 to 8, so step 9 is next and nothing has been handed over yet.
        EXPECT_EQ(init->step(), 9);
        EXPECT_EQ(loader.pending(), nullptr);
        EXPECT_EQ(loader.state(), FlowLoader::Idle);
        appFrame(1.0f / 60.0f);
        // The loader may already have taken the pending object when this is read, so either a
        // pending object or a busy loader counts as the hand-over.
        EXPECT_TRUE(loader.pending() != nullptr || loader.state() != FlowLoader::Idle) << "handed to the loader";
        EXPECT_EQ(appState().dataFolder, "data_steam/");
        EXPECT_EQ(appState().online, 1);
        ASSERT_TRUE(loader.waitUntilSettled());
        appFrame(1.0f / 60.0f);
        FlowObject* next = loader.current();
        EXPECT_TRUE(dynamic_cast<cGUIMainMenuGameFlowObject*>(next) || dynamic_cast<cGUIStarterObject*>(next))
            << "the main menu (or the start-up chain before it) is current";
        appRequestQuit();
        for (int passes = 0; appMainLoopPass() && passes < 2000; ++passes) {
        }
        appShutdown();
    }
}

TEST(StartupServices, LanguageAndEndpoint)
{
    appState().language = "en-gb";
    EXPECT_FALSE(appIsFullyLocalisedLanguage());
    appState().language = "it";
    EXPECT_FALSE(appIsFullyLocalisedLanguage());
    appState().language = "de-de";
    EXPECT_TRUE(appIsFullyLocalisedLanguage());

    std::string plain = "prog -CachedPTSData";
    qdSetCommandLine(plain.data(), static_cast<s32>(plain.size()));
    EXPECT_EQ(appDataEndpoint(), appPublicDataHost + "/steam_kvl2/PTSData");
    std::string debug = "prog x -DebugPTSData";
    qdSetCommandLine(debug.data(), static_cast<s32>(debug.size()));
    EXPECT_EQ(appDataEndpoint(), appDebugDataHost + "/steam_kvl2/PTSData");
    // Here the option stands in the program name's place, argument 0, and must not select the
    // debug host.
    std::string self = "-DebugPTSData";
    qdSetCommandLine(self.data(), static_cast<s32>(self.size()));
    EXPECT_EQ(appDataEndpoint(), appPublicDataHost + "/steam_kvl2/PTSData");
    qdFreeCommandLine();
}

// Two runs of the shell in one process: the reset between them gives the
// second the start the first had, whatever the first left behind (its
// globals, clock, pacing and quit wait, and the render passes' counters,
// clear colour and content generation).
namespace {

// What a run finds at its start, and what its first passes do.
struct RunStart {
    // The first four fields are read before any pass; the rest come from the four passes that
    // follow.
    AppGlobals globals;
    GUI::sGUIRenderStats stats;
    u32 contentGeneration = 0;
    u32 clearColour = 0;
    std::vector<s64> waits;
    std::vector<float> frameTimes;
    u32 frames = 0;
};

// One run: its start, four paced passes, then what a run leaves behind (a
// quit waiting for a load, changed globals and render-pass values).
RunStart shellRun()
{
    RunStart start;
    kvtest::HeadlessApp app;
    start.globals = appGlobals();
    start.stats = GUI::guiRenderStats();
    start.contentGeneration = GUI::guiSceneContentGeneration();
    start.clearColour = GUI::guiRenderClearColour();
    EXPECT_TRUE(app.renderer.create(640, 480, 0));
    // Both runs get the same clock values, so their waits and frame times can be compared exactly.
    // Pacing is not reset here by hand: a paced instant left by the first run would show up in the
    // second run's waits.
    app.clock.time = 1000000;
    app.clock.stepPerRead = 1000;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(appMainLoopPass());
        start.frameTimes.push_back(appGlobals().lastFrameTime);
    }
    start.waits = app.clock.waits;
    start.frames = appGlobals().frameCounter;

    std::atomic<bool> release{false};
    qdFlowLoader().start(new BlockingFlow(&release));
    appRequestQuit();
    EXPECT_TRUE(appMainLoopPass()) << "the quit waits for the load";
    // The load must be let go before the loader is stopped, and the flag is a local that has to
    // outlive it. No pass follows, so the quit is still unfinished when the run ends.
    release = true;
    qdFlowLoader().stop();
    appGlobals().screenshotPath = "left.ppm";
    appGlobals().catalogueDirty = true;
    GUI::guiNoteSceneContentChanged();
    GUI::guiSetRenderClearColour(0xFF102030u);
    GUI::guiEnableOpaqueHoist(false);
    GUI::guiEnableSceneCache(false);
    app.renderer.destroy();
    return start;
}

} // namespace

TEST(ShellReset, ASecondRunInTheProcessStartsAsTheFirst)
{
    const RunStart first = shellRun();
    const RunStart second = shellRun();
    EXPECT_TRUE(second.globals == first.globals);
    // Comparing the two runs alone would also pass if both began with the same leftovers; this
    // ties the start to the default values.
    EXPECT_TRUE(second.globals == AppGlobals{});
    EXPECT_TRUE(second.stats == first.stats);
    EXPECT_EQ(second.contentGeneration, first.contentGeneration);
    EXPECT_EQ(second.clearColour, first.clearColour);
    EXPECT_EQ(second.waits, first.waits);
    EXPECT_EQ(second.frameTimes, first.frameTimes);
    EXPECT_EQ(second.frames, 4u);
    EXPECT_EQ(first.frames, 4u);
}

// Compares addresses, not readings. The reset must drop the pointer to the fake clock, which is a
// local and ends with the test.
TEST(ShellReset, TheClockGoesBackToTheRealOne)
{
    kvtest::FakeClock clock;
    appSetClock(&clock);
    ASSERT_EQ(&appClock(), &clock);
    appResetGlobals();
    EXPECT_EQ(&appClock(), &appRealClock());
}
