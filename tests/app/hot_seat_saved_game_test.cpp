// The demo table through the table game's flow object with its metagame
// and saved-game wiring: hot seat with two and four players takes turns on
// one table; a single game saved and exited mid-game, then resumed by a
// fresh flow over the same save folder, ends as the game played through;
// the autosave cycle over the flow of a single game in play.
#include "tests/support/wait_for.h"
#include "app/table_game_host.h"
#include "app/table_game.h"
#include "table_play_fixture.h"
#include "engine/io/config.h"
#include "engine/io/config_game.h"
#include "logic/table/gl_table.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "table/balls/ball_manager.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_player.h"

#include "game/meta/metagame.h"

#include "gui/framework/message_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace Qd;

namespace {

bool noLoaderChange() { return false; }

// The demo's script, and past its end a player who keeps playing (the
// course stepped once an update differs from the one it was played on).
GameTablePlayOptions playedOnDemo()
{
    GameTablePlayOptions o = kvtest::scriptedDemo(kvtest::startTableEngine());
    for (s32 f = 11100; f < 120000; f += 480) {
        o.script.emplace_back(f, "plunger", true);
        o.script.emplace_back(f + 100, "plunger", false);
        for (const char* control : {"flipper_left", "flipper_right"}) {
            f += 60;
            o.script.emplace_back(f + 100, control, true);
            o.script.emplace_back(f + 130, control, false);
        }
    }
    return o;
}

BallManager* flowBallManager(GameFlowObject_Table& flow)
{
    GLTable* t = flow.table(0) ? flow.table(0)->logicTable() : nullptr;
    return t ? dynamic_cast<BallManager*>(t->ballManager) : nullptr;
}

PlatformLib::ProcessManager& processManager() { return PlatformLib::PPlatform::Instance()->GetProcessManager(); }

void pumpProcessesUntil(const std::function<bool()>& done)
{
    kvtest::stepUntil(done, [&] {
        processManager().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}

} // namespace

TEST(HotSeat, TwoAndFourPlayersTakeTurnsOnOneTable)
{
    for (s32 players : {2, 4}) {
        SCOPED_TRACE(std::to_string(players) + " players");
        const s32 mode = players;
        GameTablePlayFactory plays(playedOnDemo());
        TableFlowServices s;
        s.plays = &plays;
        s.flowChangePending = &noLoaderChange;
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, mode));
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->session(), nullptr) << play->openError();
        EXPECT_EQ(flow.table(1), nullptr) << "one table";
        auto* meta = dynamic_cast<cHotSeatMetaGame*>(flow.metaGame());
        ASSERT_NE(meta, nullptr);
        EXPECT_TRUE(meta->started());
        BallManager* bm = flowBallManager(flow);
        ASSERT_NE(bm, nullptr);
        // The play table holds the metagame's interface.
        cDevezezMetaGameInterface* player = play->playTable()->metagame();
        ASSERT_EQ(player, meta->GetInterface());

        std::string order;
        s32 last = -1;
        // Every player's first ball in turn, then the first player's second.
        kvtest::stepUntil([&] { return !(order.size() < size_t(players + 1)); }, [&] {
            flow.update(1.0f / 60.0f);
            if (bm->Run && bm->Players == players && bm->Player != last) {
                last = bm->Player;
                order += char('0' + last);
                EXPECT_EQ(player->GetCurrentPlayer(), last);
                EXPECT_TRUE(player->IsCurrentPlayer(last));
            }
        });
        std::string expected;
        for (s32 p = 0; p < players; ++p)
            expected += char('0' + p);
        EXPECT_EQ(order, expected + "0");
        EXPECT_EQ(bm->BallsLeft, 2) << "the first player's second ball";
        EXPECT_EQ(meta->GetPlayerCount(), players);
        EXPECT_EQ(meta->GetPlayerMask(), (1 << players) - 1);
        EXPECT_EQ(meta->GetHighestScore(), bm->getHighestScore());
        EXPECT_EQ(meta->goal, std::max<s64>(1, bm->getHighestScore()));
        flow.unload();
        EXPECT_EQ(flow.metaGame(), nullptr) << "the hot-seat metagame goes with the flow";
    }
    sndShutdown();
}

namespace {

struct ExitingPauseMenu : TablePauseMenu {
    s32 exits = 0;
    void exitToMainMenu() override { ++exits; }
};

// The game's message boxes as the table sees them (an open box holds the
// table) and as the saved-game screens open them: the player answers a
// question ("continue") once the table has stepped one update under it.
struct AnsweringBoxes : MetaBoxes {
    struct Box : MetaBoxProcess {
        Box(const MetaMessageBox& b, AnsweringBoxes& owner) : MetaBoxProcess(b), owner(owner) {}
        bool Update(double) override
        {
            if (box.wait)
                return closing;
            if (owner.heldUpdates == 0)
                return false;
            pressed = 0;
            owner.setQuestion(false);
            return true;
        }
        AnsweringBoxes& owner;
    };
    // What the table sees: the game's message-box layer, up while a
    // question or another box is open.
    bool isOpen() const { return tableMessageBoxOpen(); }
    void sync()
    {
        const bool on = boxOver || question;
        if (on && !layer.IsActive())
            layer.Enqueue(box.Get());
        if (!on && layer.IsActive()) {
            layer.Remove(box.Get());
            layer.Update(0.0f);
        }
    }
    void setQuestion(bool on)
    {
        question = on;
        sync();
    }
    void setBoxOver(bool on)
    {
        boxOver = on;
        sync();
    }
    cGUIMsgBoxLayer layer;
    PlatformLib::RCOReference<cGUIMsgBoxInstance> box{new cGUIMsgBoxInstance()};
    std::vector<std::string> shown;
    bool boxOver = false, question = false;
    s32 heldUpdates = 0;
    PlatformLib::RCOReference<MetaBoxProcess> open(const MetaMessageBox& b) override
    {
        shown.push_back(b.textId);
        if (!b.wait) {
            setQuestion(true);
            heldUpdates = 0;
        }
        return new Box(b, *this);
    }
};

struct GameEnd {
    std::string hash;
    std::vector<std::string> reports;
};

} // namespace

TEST(SaveAndExit, AGameSavedAndResumedAfterARestartEndsAsThePlayedThroughOne)
{
    ConfigStruct config;
    ASSERT_TRUE(qdReadGameConfig(config));
    ASSERT_TRUE(SaveGameHandler::Instance().readKeys(config)) << "the game's own keys";
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("kv_resume_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const float dt = 1.0f / 60.0f;
    const GameTablePlayOptions options = playedOnDemo();

    // One flow of the game: the program's services over the save folder.
    struct Game {
        GameTablePlayFactory plays;
        PlatformLib::FolderRemoteFiles files;
        ExitingPauseMenu pause;
        AnsweringBoxes boxes;
        TableFlowServices s;
        Game(GameTablePlayOptions o, const std::string& folder) : plays(withBoxes(o)), files(folder)
        {
            s.plays = &plays;
            s.flowChangePending = &noLoaderChange;
            s.saveFiles = &files;
            s.pauseMenu = &pause;
            s.boxes = &boxes;
            s.tableId = 7;
            s.saveFolder = appTableSaveFolder(o.table);
        }
        GameTablePlayOptions withBoxes(GameTablePlayOptions& o) { return o; }
        // The game's frame: the processes, then the flow.
        void frame(GameFlowObject_Table& flow, float dt)
        {
            processManager().Update();
            const bool held = boxes.isOpen();
            flow.update(dt);
            if (held)
                ++boxes.heldUpdates;
        }
    };

    // How long the game runs when played through.
    s32 steps = 0;
    {
        Game g(options, folder);
        GameFlowObject_Table flow(g.s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->session(), nullptr) << play->openError();
        EXPECT_TRUE(g.boxes.shown.empty()) << "no saved game: nothing asked";
        // The end of the game in progress: from there (the initials entry
        // takes the menu input, then the game is over) there is nothing to
        // save.
        s32 running = 0;
        while (play->session()->reports().empty()) {
            g.frame(flow, dt);
            ASSERT_LT(++steps, 60000);
            GLTable* t = play->logicTable();
            const bool saveable = t && tableGameRunning(*t) && !(t->playTable && t->playTable->menuInputMode != 0);
            if (saveable && running == steps - 1)
                running = steps;
        }
        ASSERT_GT(running, 400);
        steps = running;
        flow.unload();
    }

    for (const s32 saveAt : {steps / 3, steps / 2, steps - 200}) {
        SCOPED_TRACE("saved at update " + std::to_string(saveAt));
        // Played through, with a message box over the table for one update
        // where the other game is saved (the resumed game's question holds
        // its table that long), to the game over and a second further.
        s32 total = 0;
        GameEnd through;
        {
            Game g(options, folder);
            GameFlowObject_Table flow(g.s);
            ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
            auto* play = static_cast<TablePlayer*>(flow.table(0));
            for (; total < saveAt; ++total)
                g.frame(flow, dt);
            g.boxes.setBoxOver(true);
            g.frame(flow, dt);
            g.boxes.setBoxOver(false);
            ++total;
            while (play->session()->reports().empty()) {
                g.frame(flow, dt);
                ASSERT_LT(++total, 60000);
            }
            for (int i = 0; i < 60; ++i, ++total)
                g.frame(flow, dt);
            through = {play->session()->stateHash(), play->session()->reports()};
            flow.unload();
        }
        ASSERT_EQ(through.reports.size(), 1u);

        // The script's clock when the last step began (its events up to
        // there were taken) and after it.
        s32 scriptTaken = 0, scriptAt = 0;
        {
            Game g(options, folder);
            GameFlowObject_Table flow(g.s);
            ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
            auto* play = static_cast<TablePlayer*>(flow.table(0));
            for (s32 i = 0; i < saveAt; ++i) {
                scriptTaken = play->scriptFrame();
                g.frame(flow, dt);
            }
            ASSERT_GT(flowBallManager(flow)->getHighestScore(), 0);
            scriptAt = play->scriptFrame();
            // The pause menu's save and exit: the table is not stepped
            // while the save runs.
            auto p = flow.saveAndExit();
            pumpProcessesUntil([&] { return p->GetState() == PlatformLib::Process::StateFinished; });
            ASSERT_EQ(p->GetState(), PlatformLib::Process::StateFinished);
            EXPECT_EQ(p->errorCode(), 0);
            EXPECT_EQ(g.pause.exits, 1) << "then the main menu";
            EXPECT_EQ(g.boxes.shown, (std::vector<std::string>{"PLEASEWAIT_SAVING_MSGBOX_SHORT"}));
            flow.unload();
        }
        ASSERT_TRUE(std::filesystem::exists(folder + "/SAVEGAMES/demo/TABLE_7.DAT"));

        // The restart: a fresh flow over the folder. The player goes on
        // with what is left of the script, at the same table times (the
        // resumed script's clock starts at 0).
        GameTablePlayOptions rest = options;
        rest.script.clear();
        for (TableScriptEvent e : options.script)
            if (e.frame > scriptTaken) {
                e.frame = std::max(0, e.frame - scriptAt);
                rest.script.push_back(e);
            }
        Game g(rest, folder);
        GameFlowObject_Table flow(g.s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        EXPECT_EQ(g.boxes.shown, (std::vector<std::string>{"MSG_LOADING"}));
        EXPECT_TRUE(std::filesystem::exists(folder + "/SAVEGAMES/demo/TABLE_7.DAT"))
            << "kept while the continued game is played";
        EXPECT_GT(flowBallManager(flow)->getHighestScore(), 0) << "the restored score";
        for (s32 i = saveAt; i < total; ++i)
            g.frame(flow, dt);
        ASSERT_NE(flow.loadProcess(), nullptr);
        // The continued game is over: its saved game goes.
        pumpProcessesUntil([&] { return flow.loadProcess()->GetState() == PlatformLib::Process::StateFinished; });
        EXPECT_EQ(flow.loadProcess()->GetState(), PlatformLib::Process::StateFinished) << "continued";
        EXPECT_FALSE(std::filesystem::exists(folder + "/SAVEGAMES/demo/TABLE_7.DAT"))
            << "deleted once the continued game is over";
        EXPECT_EQ(play->session()->stateHash(), through.hash);
        EXPECT_EQ(play->session()->reports(), through.reports);
        flow.unload();
    }
    std::filesystem::remove_all(folder);
    sndShutdown();
}

// The autosave cycle over a single game's own flow: the game in play is
// sealed as the autosave, read back as a state its table restores, and once
// no table play flow runs the next step deletes it.
TEST(AutoSave, ASingleGameInPlayIsAutoSavedThroughItsFlow)
{
    ConfigStruct config;
    ASSERT_TRUE(qdReadGameConfig(config));
    SaveGameHandler& h = SaveGameHandler::Instance();
    ASSERT_TRUE(h.readKeys(config));
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("kv_autosave_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/SAVEGAMES/AUTOSAVE/TABLE.DAT";
    {
        const GameTablePlayOptions options = playedOnDemo();
        GameTablePlayFactory plays(options);
        PlatformLib::FolderRemoteFiles files(folder);
        ExitingPauseMenu pause;
        AnsweringBoxes boxes;
        TableFlowServices s;
        s.plays = &plays;
        s.flowChangePending = &noLoaderChange;
        s.saveFiles = &files;
        s.pauseMenu = &pause;
        s.boxes = &boxes;
        s.tableId = 7;
        s.saveFolder = appTableSaveFolder(options.table);
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        ASSERT_TRUE(flow.savedGameSide()->tableReady());

        h.HasSavedTableState();
        ASSERT_TRUE(h.Asked());
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        for (s32 steps = 0; flowBallManager(flow)->getHighestScore() == 0; ++steps) {
            processManager().Update();
            flow.update(1.0f / 60.0f);
            ASSERT_LT(steps, 60000);
        }
        ASSERT_FALSE(flow.savedGameSide()->gameOver());
        const std::string before = play->session()->stateHash();
        h.AutoSave(&files, flow.savedGameSide());
        ASSERT_TRUE(h.autoSaveWriter());
        pumpProcessesUntil([&] { return h.autoSaveWriter()->GetState() == PlatformLib::Process::StateFinished; });
        EXPECT_EQ(h.autoSaveWriter()->ErrorCode(), 0);
        ASSERT_TRUE(std::filesystem::exists(file));

        h.ReadAutoSave(&files);
        pumpProcessesUntil([&] { return h.autoSaveReader()->GetState() == PlatformLib::Process::StateFinished; });
        DataBufferRef state;
        s32 id = -1;
        ASSERT_TRUE(h.GetSavedTableState(state, id));
        EXPECT_EQ(id, 7);
        ASSERT_TRUE(state && state->length > 0);
        EXPECT_TRUE(play->restore(std::vector<u8>(state->data, state->data + state->length)))
            << "the table takes its autosaved state";
        EXPECT_EQ(play->session()->stateHash(), before) << "and is where it was";
        h.ReleaseSavedTableState();
        EXPECT_FALSE(h.HasSavedTableState());

        flow.unload();
        h.AutoSave(&files, nullptr);
        pumpProcessesUntil([&] { return h.autoSaveWriter()->GetState() == PlatformLib::Process::StateFinished; });
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << "no game runs: the autosave goes";
    std::filesystem::remove_all(folder);
}
