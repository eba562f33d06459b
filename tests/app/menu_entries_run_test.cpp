// The menus' entries through the game's own frame, on the scripted online
// layer with its clock on a day of the shipped tournament (2026-06-15) and
// a friend's score on every board: the demo's icon carries the tournament
// badge, the collection's Tournaments opens the tournament screen with its
// table carousel, dial, label and filters, the table screen takes its title
// from the catalogue, the trophy screen names its trophies, a tournament
// target is among the in-game challenges, and the pause screen's Statistics
// opens the statistics screen.
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app/services.h"
#include "app/application.h"
#include "app/table_flow.h"
#include "app/table_hud.h"
#include "app_fixture.h"
#include "game_run.h"
#include "menu_road.h"
#include "result_play.h"

#include "game/menus/collection_screen.h"
#include "game/menus/pause_menu.h"
#include "game/menus/pause_screen.h"
#include "game/menus/leaderboard_screen.h"
#include "game/menus/result_screen.h"
#include "game/menus/screen_layer_handler.h"
#include "game/menus/statistics_screen.h"
#include "game/menus/tournament_screen.h"
#include "game/menus/trophy_screen.h"
#include "gui/components/collection_grid.h"
#include "gui/components/label.h"
#include "gui/components/text_switch.h"
#include "gui/framework/hud_meta_layer.h"
#include "logic/table/gl_table.h"
#include "table/scene/play_table.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

constexpr u64 kFriend = 0x0110000100000002ull;
// 2026-06-15 12:00 UTC: the shipped tournament runs the whole year.
constexpr u32 kMidJune = 1781524800u;

std::string narrow(const std::vector<u16>& t) { return std::string(t.begin(), t.end()); }
std::string narrow(PureUcs2 t) { return std::string(t.data, t.data + t.length); }

struct EntriesRun {
    kvtest::HeadlessApp app;
    kvtest::MenuRoad road{app};
    EntriesRun()
    {
        OsScriptedConfig c;
        c.serverTime = kMidJune;
        c.friends = {kFriend};
        c.boardEntries = {OsBoardEntry{kFriend, 1, 5000, "Bea", {}}};
        osOnlineInstall(osCreateScriptedOnline(c));
        // The table reads the window's keys through the game's own input.
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
    }
    void settle(int n)
    {
        for (int i = 0; i < n; ++i)
            road.frame();
    }
    template <class H> static H* screenOf(cTEVScreenLayer* layer, const char* name)
    {
        GUI::cGUIScreen* s = layer ? layer->ScreenNamed(qdStringFromText(name)) : nullptr;
        return s ? dynamic_cast<H*>(s->handler) : nullptr;
    }
    static bool activeIn(cTEVScreenLayer* layer, const char* name)
    {
        GUI::cGUIScreen* s = layer ? layer->CurrentScreen() : nullptr;
        return s && std::string(s->Name().data, size_t(s->Name().length)) == name && s->IsActivePhase();
    }
};

using kvtest::pauseMenu;

cCollectionIconComponent* demoIcon()
{
    auto* c = kvtest::MenuRoad::handler<cCollectionScreen>("CollectionScreen");
    cTableCollectionComponent* grid = c ? c->Collection() : nullptr;
    for (s32 i = 0; grid && i < grid->IconCount(); ++i)
        if (cCollectionIconComponent* icon = grid->Icon(i); icon && icon->tableId == 0)
            return icon;
    return nullptr;
}

} // namespace

TEST(MenuEntriesRun, TournamentsTitlesTrophiesChallengesAndStatisticsLeadToTheirScreens)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    EntriesRun run;
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad& road = run.road;
    ASSERT_NO_FATAL_FAILURE(kvtest::titleToCollection(road));

    // The badge on the demo's icon.
    cCollectionIconComponent* icon = demoIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->tournament);
    EXPECT_TRUE(icon->tournamentIcon.IsBound());

    // The collection's Tournaments: the tournament screen over the demo.
    auto* collection = kvtest::MenuRoad::handler<cCollectionScreen>("CollectionScreen");
    cTournamentScreen* t = nullptr;
    ASSERT_NO_FATAL_FAILURE(kvtest::collectionToTournaments(road, t));
    EXPECT_EQ(t->box, cTournamentScreen::NoBox);
    EXPECT_EQ(t->current, 0);
    EXPECT_EQ(t->shownTable, 0);
    ASSERT_TRUE(t->carousel && t->dial && t->dialText);
    EXPECT_EQ(t->carousel->GetSelectedTable(), 0);
    EXPECT_EQ(t->dial->GetItemCount(), 3) << "one tournament between the two end markers";
    ASSERT_EQ(t->dialText->entries.size(), 1u);
    // 2026-06-15 to 2026-12-31: 199 days on, so 200 days left with today.
    EXPECT_EQ(narrow(t->dialText->EntryText(t->dialText->entries[0])), "200 days left");
    ASSERT_TRUE(t->SelectedData());
    EXPECT_EQ(t->SelectedData()->board, 12);
    EXPECT_EQ(t->filter, cOnlineHighscoreData::AroundPlayer);
    // The filters answer the screen's own events and the pad's filter key.
    t->OnEvent(0, cTournamentScreen::kOverall);
    EXPECT_EQ(t->SelectedData()->filter, cOnlineHighscoreData::Overall);
    road.key(KeyBackspace);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600)) << road.current();

    // The trophy screen names its trophies.
    collection->OnEvent(0, cCollectionScreen::TrophyButton);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("TrophyScreen"); }, 600)) << road.current();
    auto* trophies = kvtest::MenuRoad::handler<cTrophyScreen>("TrophyScreen");
    ASSERT_TRUE(trophies && trophies->nameText && trophies->descText);
    EXPECT_TRUE(road.within(
        [&] {
            return narrow(trophies->nameText->ownText) == "Game over" && !trophies->descText->ownText.empty() &&
                   trophies->nameText->text.IsBound();
        },
        60));
    EXPECT_EQ(narrow(trophies->nameText->ownText), "Game over");
    EXPECT_EQ(narrow(trophies->descText->ownText), "Play a game to its end.");
    EXPECT_TRUE(trophies->nameText->text.IsBound());
    road.key(KeyBackspace);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600)) << road.current();

    // The table screen's title is the catalogue's.
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("TableScreen"); }, 600)) << road.current();
    auto* tableScreen = kvtest::MenuRoad::handler<cDelayedActivationScreen>("TableScreen");
    cMETROScreenLayerHandler* h = tableScreen ? tableScreen->LayerHandler() : nullptr;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(narrow(h->Title().view()), "Demo Table");

    // A single game: a tournament target among the challenges.
    road.key(KeyEnter);
    ASSERT_TRUE(road.untilWork([] { return kvtest::MenuRoad::table() != nullptr && pauseMenu() != nullptr; },
                            1800));
    road.key(KeyEnter);
    auto tracker = [] () -> ChallengeTracker* {
        Qd::GameFlowObject_Table* f = kvtest::MenuRoad::table();
        GLTable* g = f && f->table(0) ? f->table(0)->logicTable() : nullptr;
        auto* p = g ? dynamic_cast<PlayTable*>(g->playTable) : nullptr;
        return p ? &p->challengeTracker() : nullptr;
    };
    auto hasTournamentTarget = [&] {
        ChallengeTracker* c = tracker();
        for (s32 i = 0; c && i < c->count(); ++i)
            if (c->target(i).kind == ChallengeOpponentTournament && c->target(i).target == 5000)
                return true;
        return false;
    };
    EXPECT_TRUE(road.untilWork(hasTournamentTarget, 1200)) << "a friend's tournament score is a target";

    // The pause screen's Statistics opens the statistics screen.
    cGUIPauseMenuObject* pause = pauseMenu();
    ASSERT_NE(pause, nullptr);
    run.settle(60);
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([&] { return pause->IsShowingScreen(); }, 300))
        << "box " << cGUIMsgBoxLayer::BoxShown() << " table " << (kvtest::MenuRoad::table() != nullptr)
        << " frames " << kvtest::MenuRoad::tableFrames();
    cTEVScreenLayer* pauseLayer = pause->screenLayer;
    ASSERT_NE(pauseLayer, nullptr);
    ASSERT_TRUE(road.within([&] { return EntriesRun::activeIn(pauseLayer, "PauseScreen"); }, 600));
    auto* ps = EntriesRun::screenOf<cPauseScreen>(pauseLayer, "PauseScreen");
    ASSERT_NE(ps, nullptr);
    ps->OnEvent(0, cPauseScreen::IdStatistics);
    EXPECT_TRUE(road.within([&] { return EntriesRun::activeIn(pauseLayer, "StatisticsScreen"); }, 600));
    auto* stats = EntriesRun::screenOf<cStatisticsScreen>(pauseLayer, "StatisticsScreen");
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->tableId, 0);

    appRequestQuit();
    kvtest::mainLoopEnds(4000);
    appShutdown();
}

// The result screen's Leaderboards opens the boards over the paused table.
TEST(MenuEntriesRun, TheResultScreensLeaderboardsOpenTheBoards)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    EntriesRun run;
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(road.playDemoByKeys()) << road.current();
    cGUIPauseMenuObject* pause = pauseMenu();
    ASSERT_NE(pause, nullptr);
    run.settle(60);
    // A game nobody flips: every ball drains, and the result shows.
    road.key(KeyEnter);
    cSingleResultScreen* r =
        kvtest::plungeToResult(road, [&] { return kvtest::pauseScreenHandler<cSingleResultScreen>(pause); });
    ASSERT_NE(r, nullptr) << "no result screen after the game";
    r->OnEvent(0, cSingleResultScreen::LeaderboardsButton);
    EXPECT_TRUE(road.within([&] { return EntriesRun::activeIn(pause->screenLayer, "LBScreen"); }, 600));
    auto* lb = EntriesRun::screenOf<cLBScreen>(pause->screenLayer, "LBScreen");
    ASSERT_NE(lb, nullptr);
    EXPECT_EQ(lb->shownTable, 0);
    appRequestQuit();
    kvtest::mainLoopEnds(4000);
    appShutdown();
}

// Split screen from the table screen: the match's labels show over the
// first table, its goal (the match keeps no penalty, whose label is left
// out), and hide under the pause screen.
TEST(MenuEntriesRun, ASplitScreenGameShowsTheGoalAndPenaltyLabels)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    // The HUD draws on a real device: the game's window on a small desktop.
    const std::string home = kvtest::freshGameHome("kv_split_labels_");
    kvtest::GameRun run(home);
    ASSERT_TRUE(run.started);
    kvtest::MenuRoad& road = run.road;
    ASSERT_NO_FATAL_FAILURE(kvtest::titleToTableScreen(road));
    // The fifth entry: split screen.
    ASSERT_NO_FATAL_FAILURE(kvtest::tableScreenEntry(run, 4));
    run.settle(30);
    GUI::cGUILayer* found = GUI::guiInstance().FindLayer(qdStringFromText("MetaGameLayer1"));
    auto* meta = dynamic_cast<cMetaGameInfoLayer*>(found);
    std::string names;
    for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
        names += std::string(l->Name().data, size_t(l->Name().length)) + " ";
    ASSERT_NE(meta, nullptr) << "the split-screen labels' layer; layers: " << names << " mode " << appCurrentGameMode();
    EXPECT_TRUE(meta->shown);
    EXPECT_TRUE(meta->visible);
    EXPECT_TRUE(meta->labels[0].empty());
    ASSERT_TRUE(meta->labelNodes[0].IsBound());
    EXPECT_FALSE(meta->labelNodes[0].node->IsShown()) << "no penalty label";
    EXPECT_EQ(std::string(meta->labels[1].begin(), meta->labels[1].end()), "Goal 0");
    ASSERT_TRUE(meta->labelNodes[1].IsBound());
    EXPECT_TRUE(meta->labelNodes[1].node->IsShown());
    EXPECT_EQ(meta->shownLabels[1], meta->labels[1]) << "laid out in the movie";
    if (found)
        found->Release();
    // A pause screen hides them; resuming shows them again.
    cGUIPauseMenuObject* pause = pauseMenu();
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([&] { return pause->IsShowingScreen(); }, 300));
    EXPECT_FALSE(meta->shown);
    road.key(KeyEscape);
    EXPECT_TRUE(road.within([&] { return !pause->IsShowingScreen() && meta->shown; }, 300));
    run.end();
    fs::remove_all(home);
}
