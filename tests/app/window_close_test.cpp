// Closing the game's window during a single game leaves it as the pause
// screen's "main menu" does: the game is saved before the program quits, and
// the next start on the same data folder offers it.
#include "game_run.h"

#include "app/table_game.h"
#include "game/meta/saved_game.h"
#include "os/online/online.h"
#include "table/balls/ball_manager.h"
#include "tests/support/needs_gl.h"

#include <SDL.h>
#include <gtest/gtest.h>

using namespace Qd;

namespace {

// Plays the demo table on a fresh data folder until it scores, posts a quit event and checks that
// the main loop ends with a save file left. A second run on the same folder must then put up a
// two-button question. The helpers read the live game through its globals and answer 0 or false
// while a link is missing, so a wait can poll the score early.
s64 tableScore()
{
    GameFlowObject_Table* t = kvtest::MenuRoad::table();
    GLTable* g = t && t->table(0) ? t->table(0)->logicTable() : nullptr;
    auto* bm = g ? dynamic_cast<BallManager*>(g->ballManager) : nullptr;
    return bm ? bm->getHighestScore() : 0;
}

// The file name is built from guiCurrentTableId, so ask while that still names the demo table.
bool savedGameFileLeft()
{
    OsOnline* online = osOnline();
    if (!online || !online->remoteStorage())
        return false;
    const std::string name = "SAVEGAMES/" + appTableSaveFolder("data_steam/tables/demo.qdp") + "/" +
                             savedTableFileName(guiCurrentTableId);
    return online->remoteStorage()->exists(name) == OsOnlineStatus::Ok;
}

} // namespace

TEST(WindowClose, ASingleGameClosedByTheWindowIsSavedAndOfferedAtTheNextStart)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_window_close_");
    {
        kvtest::GameRun run(home);
        if (!run.started)
            KV_GL_FAILED() << osWindowLastError();
        kvtest::MenuRoad& road = run.road;
        ASSERT_TRUE(road.playDemoByKeys()) << road.current();
        ASSERT_TRUE(kvtest::tableUp(run));
        run.settle(30);
        road.key(KeyEnter);
        // Press and release are pushed separately with 12 frames between them, so the key is held
        // for that long.
        kvtest::pushSdlKey(KeySpace, true);
        run.playFrames(12);
        kvtest::pushSdlKey(KeySpace, false);
        ASSERT_TRUE(road.within([] { return tableScore() > 0; }, 1200));

        // The window's close button, as the desktop sends it.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        EXPECT_TRUE(kvtest::mainLoopEnds(6000)) << "the close ends the loop";
        // Asked before run.end(), so the save cannot be the work of that call.
        EXPECT_TRUE(savedGameFileLeft()) << "the game was saved before the quit";
        run.end();
    }
    {
        kvtest::GameRun run(home);
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.road.playDemoByKeys()) << run.road.current();
        // A box with a single button does not count as the offer.
        auto asked = [] {
            cGUIMsgBoxLayer* l = cGUIMsgBoxLayer::Instance();
            return l && l->Current() && l->state == cGUIMsgBoxLayer::StateOpen && l->ShownButtons() == 2;
        };
        // EXPECT lets the test go on to remove the folder; a failed ASSERT would return first.
        EXPECT_TRUE(run.road.untilWork(asked, 1800)) << "the next single game offers the saved one";
    }
    std::filesystem::remove_all(home);
}
