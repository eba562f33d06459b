// Split-screen play of the demo table through the table game's flow object,
// headless: both tables step (the second on its own thread) on the second
// table's copies of the first table's models, each on its own player's
// input; the second table's program-wide calls reach the game on the main
// thread; each scene is drawn in its half by its player's side and the HUDs
// follow; the configured start mode takes 0 and -1 only.
#include "app/table_game_host.h"
#include "game/flow/load_list.h"
#include "game/flow/resource_set.h"
#include "app/table_game.h"
#include "table_play_fixture.h"
#include "engine/core/display.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/space.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "engine/core/pad.h"
#include "table/input/input_state.h"
#include "table/render/table_renderer.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_player.h"

#include "gui/framework/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Qd;

namespace {

bool noChange() { return false; }

// The demo play as the flow object steps it, noting the thread of each
// physics step.
struct NotedPlay : TablePlay {
    explicit NotedPlay(std::unique_ptr<TablePlay> inner) : play(std::move(inner)) {}
    bool load(std::string& e) override { return play->load(e); }
    void start(u32 seed, bool main) override { play->start(seed, main); }
    void activate() override { play->activate(); }
    void controllerUpdate(float dt) override { play->controllerUpdate(dt); }
    void updateCamera(float dt) override { play->updateCamera(dt); }
    float timeScale() const override { return play->timeScale(); }
    bool step(float dt, float ts) override
    {
        {
            std::lock_guard<std::mutex> g(lock);
            threads.push_back(std::this_thread::get_id());
        }
        return play->step(dt, ts);
    }
    void afterStep(bool a, float x) override { play->afterStep(a, x); }
    void logicFrame(float dt, bool a) override { play->logicFrame(dt, a); }
    s32 countdown() const override { return play->countdown(); }
    void endGame() override { play->endGame(); }
    void shutdown() override { play->shutdown(); }
    TableDrawSource* drawSource() override { return play->drawSource(); }
    void setProgramCalls(TableProgramCalls* c) override { play->setProgramCalls(c); }
    bool mergesInput() const override { return play->mergesInput(); }
    TablePlayer& demo() { return static_cast<TablePlayer&>(*play); }

    std::unique_ptr<TablePlay> play;
    std::mutex lock;
    std::vector<std::thread::id> threads;
};

struct NotedPlays : TablePlayFactory {
    explicit NotedPlays(GameTablePlayOptions o) : demo(std::move(o)) {}
    std::unique_ptr<TablePlay> create(s32 index, s32 mode) override
    {
        std::unique_ptr<TablePlay> inner = demo.create(index, mode);
        if (!inner)
            return nullptr;
        auto p = std::make_unique<NotedPlay>(std::move(inner));
        made[index] = p.get();
        return p;
    }
    GameTablePlayFactory demo;
    NotedPlay* made[2] = {nullptr, nullptr};
};

struct Calls : TableProgramCalls {
    void stopAllRumble() override { note(rumble); }
    void pauseTableSounds() override { note(pauses); }
    void resumeAllSounds() override { note(resumes); }
    void note(s32& n)
    {
        ++n;
        if (std::this_thread::get_id() != main)
            ++offMain;
    }
    std::thread::id main = std::this_thread::get_id();
    s32 rumble = 0, pauses = 0, resumes = 0, offMain = 0;
};

// The game's message-box layer with one box that opens and closes.
struct Boxes {
    void setOpen(bool on)
    {
        if (on && !layer.IsActive())
            layer.Enqueue(box.Get());
        if (!on && layer.IsActive()) {
            layer.Remove(box.Get());
            layer.Update(0.0f);
        }
    }
    cGUIMsgBoxLayer layer;
    PlatformLib::RCOReference<cGUIMsgBoxInstance> box{new cGUIMsgBoxInstance()};
};

// The side flags the other way round: the first table on the right.
struct SwappedSides : cSplitScreenMetaGame {
    SwappedSides() : cSplitScreenMetaGame(0, 0, 0, 1) {}
};

// A recording device as the tables' target, 1280 x 720.
struct RecordingTarget : TableRenderTarget {
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(1280, 720)};
    RenderDevice device{system, display, RenderDeviceSettings{}};
    RenderContext renderContext{device};
    RenderContext* context() override { return &renderContext; }
    void screenSize(s32& w, s32& h) override { w = 1280, h = 720; }
    void clear(u32) override {}
    GpuRecordingDevice& rec() { return *system.lastDevice(); }
};

Matrix_float batOf(TablePlayer& play)
{
    Fp::Space* bat = play.playTable()->tableModel()->findNode(PureString("LeftFlipper.flipper.bat", 23));
    EXPECT_NE(bat, nullptr);
    return bat ? bat->getWorldMatrix() : Matrix_float::identity();
}

float turn(const Matrix_float& a, const Matrix_float& b)
{
    return std::fabs(a.m[0][0] - b.m[0][0]) + std::fabs(a.m[0][2] - b.m[0][2]);
}

struct SplitGame {
    Boxes boxes;
    Calls calls;
    cSplitScreenMetaGame sides{0, 0};
    NotedPlays plays;
    TableFlowServices services;

    SplitGame(GameTablePlayOptions o, TableRenderTarget* target = nullptr, cDevezezMetaGame* meta = nullptr)
        : plays(withBoxes(std::move(o)))
    {
        services.plays = &plays;
        services.programCalls = &calls;
        services.metaGame = meta ? meta : &sides;
        services.target = target;
        services.flowChangePending = &noChange;
    }
    GameTablePlayOptions withBoxes(GameTablePlayOptions o) { return o; }
    // Set up, loaded, started and current, as the flow loader makes it.
    void begin(GameFlowObject_Table& flow)
    {
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSplitScreen));
        ASSERT_NE(plays.made[1], nullptr);
        ASSERT_NE(plays.made[0]->demo().session(), nullptr) << plays.made[0]->demo().openError();
        ASSERT_NE(plays.made[1]->demo().session(), nullptr) << plays.made[1]->demo().openError();
    }
};

TEST(SplitScreen, BothTablesPlayOnTheFirstTablesModelsEachOnItsOwnPlayersInput)
{
    GameTablePlayOptions o = kvtest::scriptedDemo(kvtest::startTableEngine());
    // Each player starts a game (the flippers play only in a game); the
    // second then holds the left flipper up from runner frame 200 to 500 of
    // the second table's time.
    o.script = {{10, "start", true}, {12, "start", false}};
    o.secondScript = {{10, "start", true}, {12, "start", false}, {200, "flipper_left", true}, {500, "flipper_left", false}};
    {
        SplitGame g(o);
        GameFlowObject_Table flow(g.services);
        ASSERT_NO_FATAL_FAILURE(g.begin(flow));
        TablePlayer& one = g.plays.made[0]->demo();
        TablePlayer& two = g.plays.made[1]->demo();

        // No second load: the second table's models are copies of the
        // first's, over the first table's collision descriptions.
        PlayTable& p1 = *one.playTable();
        PlayTable& p2 = *two.playTable();
        ASSERT_NE(p2.tableModel(), nullptr);
        EXPECT_NE(p2.tableModel(), p1.tableModel());
        EXPECT_EQ(p2.tableModel()->nodes.count(), p1.tableModel()->nodes.count());
        for (s32 i = 0; i < p1.tableModel()->nodes.count(); ++i)
            EXPECT_EQ(p2.tableModel()->nodes[i]->visible, p1.tableModel()->nodes[i]->visible) << i;
        ASSERT_NE(p1.trophyModel(), nullptr);
        ASSERT_NE(p2.trophyModel(), nullptr);
        EXPECT_NE(p2.trophyModel(), p1.trophyModel());
        EXPECT_FLOAT_EQ(p2.trophyLength(), p1.trophyLength());
        // Each table reads its own GUI model: the HUDs are placed apart.
        ASSERT_NE(p1.tableGuiModel(), nullptr);
        ASSERT_NE(p2.tableGuiModel(), nullptr);
        EXPECT_NE(p2.tableGuiModel(), p1.tableGuiModel());
        EXPECT_EQ(assignedPad[0], 0);
        EXPECT_EQ(assignedPad[1], TablePlayer::SecondPad);

        // A message box holds both tables for ten frames: each table stops
        // the rumble every step and pauses its sounds once; the second
        // table's calls are made on the main thread too.
        const s32 paused = g.calls.pauses; // the activation's
        EXPECT_EQ(paused, 1);
        const s32 rumble = g.calls.rumble;
        g.boxes.setOpen(true);
        const float dt = 1.0f / 60.0f;
        for (int i = 0; i < 10; ++i)
            flow.update(dt);
        EXPECT_EQ(g.calls.rumble - rumble, 20);
        EXPECT_EQ(g.calls.pauses, paused + 2);
        EXPECT_EQ(g.calls.resumes, 0);
        g.boxes.setOpen(false);

        const Matrix_float rest1 = batOf(one), rest2 = batOf(two);
        while (two.scriptFrame() < 300 && two.frame() < 400)
            flow.update(dt);
        ASSERT_GE(two.scriptFrame(), 300);
        EXPECT_GT(turn(batOf(two), rest2), 0.05f) << "the second player's flipper is up";
        EXPECT_LT(turn(batOf(one), rest1), 1e-5f) << "the first table's flipper stays down";
        // Each table resumed its sounds when it ran again after the box; the
        // start press (the launch button) does not hold a table.
        EXPECT_EQ(g.calls.pauses, paused + 2);
        EXPECT_EQ(g.calls.resumes, 2);
        EXPECT_EQ(g.calls.offMain, 0);
        // Both tables stepped every update, the second on a thread of its
        // own, and the first frames went by on both.
        EXPECT_EQ(one.frame(), two.frame());
        EXPECT_GT(one.scriptFrame(), 100);
        EXPECT_EQ(flow.secondStepTimeouts(), 0);
        for (std::thread::id t : g.plays.made[0]->threads)
            EXPECT_EQ(t, g.calls.main);
        ASSERT_FALSE(g.plays.made[1]->threads.empty());
        const std::thread::id second = g.plays.made[1]->threads.front();
        EXPECT_NE(second, g.calls.main);
        for (std::thread::id t : g.plays.made[1]->threads)
            EXPECT_EQ(t, second);

        // The unload joins the thread before the tables go; the second
        // player's pad is given up.
        flow.releaseDeviceObjects();
        flow.unload();
        EXPECT_FALSE(flow.secondThreadAbandoned());
        EXPECT_EQ(assignedPad[1], -1);
        EXPECT_EQ(qdPad(TablePlayer::SecondPad).displayCount, 0) << "the run's window went with it";
        EXPECT_EQ(qdPad(TablePlayer::SecondPad).keyMasks[KeyLeft] & InputLeftTrigger, 0u);
    }
    sndShutdown();
}

TEST(SplitScreen, EachSceneGoesToItsPlayersHalfAndTheHudsFollow)
{
    GameTablePlayOptions o = kvtest::scriptedDemo(kvtest::startTableEngine());
    o.script.clear();
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "first table on the right" : "first table on the left");
        RecordingTarget target;
        SwappedSides swappedSides;
        SplitGame g(o, &target, swapped ? static_cast<cDevezezMetaGame*>(&swappedSides) : nullptr);
        GameFlowObject_Table flow(g.services);
        ASSERT_NO_FATAL_FAILURE(g.begin(flow));
        EXPECT_EQ(flow.splitViewport(0), swapped ? 2 : 1);
        EXPECT_EQ(flow.splitViewport(1), swapped ? 1 : 2);
        for (int i = 0; i < 3; ++i)
            flow.update(1.0f / 60.0f);
        flow.preRender();
        target.rec().clearLog();
        flow.render();

        // Each scene's main pass in its half, then the whole screen for the
        // HUDs: the scenes drew into the halves in table order.
        const std::string left = "setViewport 0 0 640 720", right = "setViewport 640 0 640 720";
        const std::string whole = "setViewport 0 0 1280 720";
        std::vector<std::string> viewports;
        std::vector<s32> drawsAfter;
        for (const std::string& line : target.rec().log()) {
            // The context sets a viewport and then applies it: one change.
            const bool again = !viewports.empty() && drawsAfter.back() == 0 && viewports.back() == line;
            if (line.rfind("setViewport", 0) == 0 && !again) {
                viewports.push_back(line);
                drawsAfter.push_back(0);
            } else if (line.rfind("draw", 0) == 0 && !drawsAfter.empty()) {
                ++drawsAfter.back();
            }
        }
        const std::string first = swapped ? right : left, second = swapped ? left : right;
        size_t a = 0;
        while (a < viewports.size() && viewports[a] != first)
            ++a;
        ASSERT_LT(a, viewports.size());
        EXPECT_GT(drawsAfter[a], 0) << "the first table's scene";
        size_t b = a + 1;
        while (b < viewports.size() && viewports[b] != second)
            ++b;
        ASSERT_LT(b, viewports.size());
        EXPECT_GT(drawsAfter[b], 0) << "the second table's scene";
        for (size_t i = a + 1; i < b; ++i)
            EXPECT_NE(viewports[i], whole) << "no full-screen pass between the scenes";
        EXPECT_NE(std::find(viewports.begin() + static_cast<std::ptrdiff_t>(b), viewports.end(), whole),
                  viewports.end());
        for (s32 i = 0; i < 2; ++i) {
            ASSERT_NE(flow.renderer(i), nullptr);
            EXPECT_EQ(flow.renderer(i)->lastSceneViewport(), flow.splitViewport(i)) << i;
            EXPECT_EQ(flow.renderer(i)->lastHudViewport(), flow.splitViewport(i)) << i;
        }
        // The whole screen again at the end, for the screens over the game.
        EXPECT_EQ(viewports.back(), whole);
        flow.releaseDeviceObjects();
        flow.unload();
    }
    sndShutdown();
}

} // namespace
