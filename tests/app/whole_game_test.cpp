// The whole game through the program's own start-up, frame and menus, in
// its window (the offscreen driver, or the X server Xvfb gives), as two
// players meet it on one machine, each with a data folder of their own:
//  - the first leaves a hot-seat game of two players from its pause screen
//    (a question, then the collection), plays another to the hot-seat
//    result screen (both players' scores), then back through the table
//    screen to the collection,
//    then leaves a single game in progress with
//    the pause screen's exit (which saves it) and quits through the exit
//    prompt;
//  - the second finds no saved game and plays a single game to its result,
//    which earns the demo's trophy and posts the score on their own board;
//  - the first starts the game again: their sign-in at the title starts no
//    table (the saved game belongs to its table), the demo's next single
//    game offers the saved game, which goes on from the saved score once
//    they continue it, and their profile and board are as they left them.
// Every screen on the way is compared with its expected image (each
// channel within 12 steps, at most 2 % of the pixels beyond;
// KV_UPDATE_SCREENSHOT=1 rewrites them).
#include "game_run.h"

#include "app/startup_flow.h"
#include "app/engine_start.h"
#include "app/render_gl.h"
#include "frame_compare.h"
#include "game/menus/hotseat_result.h"
#include "game/menus/pause_menu.h"
#include "game/menus/pause_screen.h"
#include "game/menus/result_screen.h"
#include "game/meta/achievements.h"
#include "game/meta/score_fetches.h"
#include "game/meta/user_profile.h"
#include "gui/components/menu_button.h"
#include "os/online/online.h"
#include "os/window/window.h"
#include "platform/platform.h"
#include "table/balls/ball_manager.h"
#include "table/catalogue/table_catalogue.h"
#include "tests/support/needs_gl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace Qd;
using PlatformLib::RCOReference;
namespace fs = std::filesystem;

// A namespace of its own: the suite's sources share batches.
namespace whole_game {

using Run = kvtest::GameRun;

std::string expectedPath(const char* name) { return std::string(KV_SOURCE_DIR) + "/tests/app/expected/" + name + ".ppm"; }

// The back buffer as drawn against its expected image.
void shot(GlRenderer& renderer, const char* name)
{
    SCOPED_TRACE(name);
    GpuImage image;
    ASSERT_TRUE(renderer.device() && renderer.device()->readBackBuffer(image));
    kvtest::compareWithExpectedFrame(image, expectedPath(name), ::testing::TempDir() + "actual_" + name + ".ppm");
}

using kvtest::pauseMenu;

// The pause menu's current screen once it is fully in.
GUI::cGUIScreen* pauseScreen()
{
    cGUIPauseMenuObject* p = pauseMenu();
    GUI::cGUIScreen* s = p && p->screenLayer ? p->screenLayer->CurrentScreen() : nullptr;
    return s && s->IsActivePhase() ? s : nullptr;
}

// A result screen over the table: the single result, or the hot-seat one.
bool resultShown()
{
    GUI::cGUIScreen* s = pauseScreen();
    return s && (dynamic_cast<cSingleResultScreen*>(s->handler) || dynamic_cast<cHSResultScreen*>(s->handler));
}

BallManager* ballManager()
{
    GameFlowObject_Table* t = kvtest::MenuRoad::table();
    GLTable* g = t && t->table(0) ? t->table(0)->logicTable() : nullptr;
    return g ? dynamic_cast<BallManager*>(g->ballManager) : nullptr;
}

s64 tableScore()
{
    BallManager* bm = ballManager();
    return bm ? bm->getHighestScore() : 0;
}

// The collection's demo table, its table screen, and `downs` entries down
// it (0: single play, 1: hot seat); Enter there.
bool toTableScreen(Run& run)
{
    kvtest::MenuRoad& road = run.road;
    if (!road.titleWaiting())
        return false;
    road.key(KeyEnter);
    if (!road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600) || !road.focusDemo())
        return false;
    road.key(KeyEnter);
    return road.within([] { return kvtest::MenuRoad::active("TableScreen"); }, 600);
}

using kvtest::tableUp;

bool playToResult(Run& run) { return kvtest::playUntil(run, [] { return resultShown(); }); }

// The result screen's lines counted up, then Backspace: back to the
// collection through the loading screen.
bool leaveResult(Run& run)
{
    kvtest::MenuRoad& road = run.road;
    GUI::cGUIScreen* s = pauseScreen();
    if (auto* single = s ? dynamic_cast<cSingleResultScreen*>(s->handler) : nullptr)
        road.untilWork([&] { return single->stepsBuilt; }, 600);
    road.key(KeyEnter);
    road.key(KeyBackspace);
    return road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 1800);
}

// The hot-seat result left with Backspace, which asks first, and Enter on
// the question's "CONTINUE" for the main menu (on the table screen the game
// was started from, Backspace there goes back to the collection); no box is
// left up behind.
bool leaveHotSeatResult(Run& run)
{
    kvtest::MenuRoad& road = run.road;
    road.key(KeyBackspace);
    if (!road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 300))
        return false;
    run.settle(30);
    // The question starts on its safe answer: Left reaches "CONTINUE".
    road.key(KeyLeft);
    road.key(KeyEnter);
    auto collection = [] { return kvtest::MenuRoad::active("CollectionScreen"); };
    auto tableScreen = [] { return kvtest::MenuRoad::active("TableScreen"); };
    if (!road.within([&] { return collection() || tableScreen(); }, 2400))
        return false;
    if (tableScreen()) {
        run.settle(30);
        road.key(KeyBackspace);
    }
    if (!road.within(collection, 2400))
        return false;
    run.settle(60);
    return collection() && !cGUIMsgBoxLayer::BoxShown();
}

// The pause screen up over the table, its "Main menu" entry focused by the
// Down key; null when it does not come.
cPauseScreen* pauseOnMainMenuEntry(Run& run)
{
    kvtest::MenuRoad& road = run.road;
    road.key(KeyEscape);
    if (!road.within([] { return pauseScreen() && dynamic_cast<cPauseScreen*>(pauseScreen()->handler); }, 300))
        return nullptr;
    auto* pause = dynamic_cast<cPauseScreen*>(pauseScreen()->handler);
    run.settle(30);
    auto focused = [&] { return pause->menu[cPauseScreen::IdMainMenu] && pause->menu[cPauseScreen::IdMainMenu]->IsFocused(); };
    for (int i = 0; i < 8 && !focused(); ++i) {
        road.key(KeyDown);
        run.settle(10);
    }
    return focused() ? pause : nullptr;
}

// The player's own score on a board, as the game fetches the board's best
// ten; 0 when absent.
s64 ownBoardScore(Run& run, s32 board)
{
    RCOReference<cPSP2GetHighScoresProcess> top(new cPSP2GetHighScoresProcess(board));
    run.road.untilOnline([&] { return top->GetState() == PlatformLib::Process::StateFinished; });
    const u64 me = osOnline() && osOnline()->user() ? osOnline()->user()->id() : 0;
    RCOReference<PlatformLib::ScoreboardCache> page = top->Failed() ? RCOReference<PlatformLib::ScoreboardCache>() : top->result;
    for (u32 i = 0; page && i < page->Count(); ++i)
        if (page->Entry(i).id == me)
            return page->Entry(i).score;
    return 0;
}

bool trophyUnlocked(s32 id)
{
    cDevezezAchievementHandler* h = cDevezezAchievementHandler::Existing();
    return h && h->active() && h->IsUnlocked(id);
}

bool waitForTrophy(Run& run, s32 id)
{
    return run.road.untilOnline([&] { return trophyUnlocked(id); });
}

struct Demo {
    s32 tableId = -1;
    s32 trophy = -1;
    s32 board = -1;
};

Demo demoRecord()
{
    Demo d;
    const s32 i = tableListIndexOfRoot("data_steam/tables/demo.qdp|");
    if (i < 0)
        return d;
    const TableRecord& r = installedTables[size_t(i)];
    d.tableId = r.tableId;
    d.trophy = r.achievements[0];
    d.board = r.allTimeLeaderboardId;
    return d;
}

long long millisecondsSince(std::chrono::steady_clock::time_point t)
{
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
}

void playTheWholeGame()
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string root = kvtest::freshGameHome("kv_whole_game_");
    const std::string ann = root + "/ann", bob = root + "/bob";
    const auto begun = std::chrono::steady_clock::now();

    Demo demo;
    s64 annBest = 0, savedScore = 0;
    {
        Run run(ann);
        if (!run.started)
            KV_GL_FAILED() << osWindowLastError();
        kvtest::MenuRoad& road = run.road;
        ASSERT_TRUE(road.titleWaiting()) << road.current();
        run.settle(60);
        shot(run.renderer, "whole_title");
        demo = demoRecord();
        ASSERT_GE(demo.tableId, 0);
        ASSERT_GE(demo.trophy, 0);
        ASSERT_GE(demo.board, 0);
        EXPECT_FALSE(trophyUnlocked(demo.trophy)) << "a fresh player";

        // The hot-seat screen's first entry: two players.
        ASSERT_TRUE(toTableScreen(run)) << road.current();
        run.settle(60);
        shot(run.renderer, "whole_table");
        road.key(KeyDown);
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("HotSeatScreen"); }, 600)) << road.current();
        run.settle(60);
        shot(run.renderer, "whole_hotseat");
        road.key(KeyEnter);
        ASSERT_TRUE(tableUp(run)) << road.current();
        EXPECT_EQ(kvtest::MenuRoad::table()->mode(), 2);
        run.settle(30);
        shot(run.renderer, "whole_hotseat_table");
        // Leaving a hot-seat game from its pause screen asks first; going on
        // opens the main menu on the collection, not on the title.
        ASSERT_NE(pauseOnMainMenuEntry(run), nullptr);
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120)) << "the question";
        run.settle(30);
        // The question starts on its safe answer: Left reaches "CONTINUE".
        road.key(KeyLeft);
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 2400)) << road.current();
        ASSERT_NO_FATAL_FAILURE(kvtest::collectionToHotSeatTable(run));
        std::printf("hot seat up after %lld ms\n", millisecondsSince(begun));
        ASSERT_TRUE(playToResult(run)) << "no result screen after the hot-seat game";
        std::printf("hot-seat result after %lld ms\n", millisecondsSince(begun));
        EXPECT_EQ(ballManager()->Players, 2) << "both players took their turns";
        // The hot-seat result lists both players' scores.
        GUI::cGUIScreen* hsShown = pauseScreen();
        auto* hs = hsShown ? dynamic_cast<cHSResultScreen*>(hsShown->handler) : nullptr;
        ASSERT_NE(hs, nullptr) << "a hot-seat game ends on the hot-seat result";
        EXPECT_EQ(hs->resultCount, 2);
        run.settle(90);
        shot(run.renderer, "whole_hotseat_result");
        annBest = userProfileSections().tables.Record(demo.tableId).bestScore;
        ASSERT_TRUE(leaveHotSeatResult(run)) << road.current();
        run.settle(60);

        // A single game left in progress: the pause screen's way to the
        // main menu saves it.
        ASSERT_TRUE(road.focusDemo());
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("TableScreen"); }, 600)) << road.current();
        road.key(KeyEnter);
        ASSERT_TRUE(tableUp(run)) << road.current();
        run.settle(30);
        road.key(KeyEnter);
        kvtest::pushSdlKey(KeySpace, true);
        run.playFrames(12);
        kvtest::pushSdlKey(KeySpace, false);
        ASSERT_TRUE(road.within([] { return tableScore() > 0; }, 1200)) << "the ball scores";
        run.playFrames(20);
        ASSERT_NE(pauseOnMainMenuEntry(run), nullptr);
        savedScore = tableScore();
        run.settle(30);
        shot(run.renderer, "whole_pause");
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 2400)) << road.current();
        EXPECT_EQ(tableScore(), 0) << "the table is gone";

        // The main menu's quit: Escape asks (on the safe answer), EXIT (Left
        // of it) quits.
        road.key(KeyEscape);
        ASSERT_TRUE(road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120));
        run.settle(30);
        road.key(KeyLeft);
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return appGlobals().quitRequested; }, 120));
        run.end();
        EXPECT_EQ(appState().pendingSaves, 0);
        EXPECT_TRUE(appGlobals().startFailure.empty()) << appGlobals().startFailure;
    }
    ASSERT_GT(savedScore, 0);
    std::printf("first player's run done after %lld ms\n", millisecondsSince(begun));

    // The second player, on their own data: no saved game, their own board.
    s64 bobBest = 0;
    {
        userProfileRegisterSections();
        Run run(bob);
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(trophyUnlocked(demo.trophy)) << "the first player's trophy is theirs";
        ASSERT_TRUE(toTableScreen(run)) << run.road.current();
        run.road.key(KeyEnter);
        ASSERT_TRUE(tableUp(run)) << run.road.current();
        run.settle(60);
        EXPECT_FALSE(cGUIMsgBoxLayer::BoxShown()) << "nothing to continue";
        ASSERT_TRUE(playToResult(run)) << "no result screen after the single game";
        cSingleResultScreen* result = dynamic_cast<cSingleResultScreen*>(pauseScreen()->handler);
        ASSERT_NE(result, nullptr);
        ASSERT_TRUE(run.road.untilWork([&] { return result->stepsBuilt; }, 600));
        run.road.key(KeyEnter);
        run.settle(60);
        shot(run.renderer, "whole_single_result");
        ASSERT_NE(result->Board(), nullptr);
        EXPECT_GE(result->Board()->highlightedRow, 0) << "the player's own row";
        EXPECT_TRUE(waitForTrophy(run, demo.trophy));
        bobBest = userProfileSections().tables.Record(demo.tableId).bestScore;
        EXPECT_GT(bobBest, 0);
        EXPECT_EQ(ownBoardScore(run, demo.board), bobBest);
        run.end();
    }
    std::printf("second player's run done after %lld ms\n", millisecondsSince(begun));

    // The first player again, after a restart: their saved game continues.
    {
        userProfileRegisterSections();
        Run run(ann);
        ASSERT_TRUE(run.started);
        kvtest::MenuRoad& road = run.road;
        // The title's press signs the player in and opens the collection;
        // the demo's next single game reads the saved game as it loads.
        ASSERT_TRUE(toTableScreen(run)) << road.current();
        EXPECT_EQ(kvtest::MenuRoad::table(), nullptr) << "the sign-in starts no table";
        road.key(KeyEnter);
        ASSERT_TRUE(tableUp(run)) << road.current();
        EXPECT_EQ(userProfileSections().tables.Record(demo.tableId).bestScore, annBest) << "the profile kept the best score";
        EXPECT_FALSE(trophyUnlocked(demo.trophy)) << "the second player's trophy is theirs";
        if (annBest > 0) {
            EXPECT_EQ(ownBoardScore(run, demo.board), annBest) << "and the board its score";
        }
        // The player is asked whether to continue ("CONTINUE" first, taken
        // by Return).
        ASSERT_TRUE(road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 900)) << "the question";
        run.settle(30);
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 600));
        run.settle(30);
        shot(run.renderer, "whole_resumed");
        EXPECT_EQ(tableScore(), savedScore) << "the game goes on from the saved score";
        run.end();
    }
    std::printf("whole run done after %lld ms\n", millisecondsSince(begun));
    ::unsetenv("XDG_DATA_HOME");
    osOnlineInstall(nullptr);
    std::printf("first player's best %lld, saved at %lld; second player's best %lld\n", static_cast<long long>(annBest),
                static_cast<long long>(savedScore), static_cast<long long>(bobBest));
    // What the runs left: each player's profile's local copy in their own
    // folder.
    EXPECT_TRUE(fs::exists(ann + "/kevala2/Profile_backup.dat"));
    EXPECT_TRUE(fs::exists(bob + "/kevala2/Profile_backup.dat"));
    fs::remove_all(root);
}

} // namespace whole_game

TEST(WholeGame, TwoPlayersHotSeatASavedGameResumedAfterARestartTrophiesAndBoards) { whole_game::playTheWholeGame(); }
