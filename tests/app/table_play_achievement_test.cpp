// The demo table's trophy through the game's own wiring: the start-up's
// catalogue step reads the demo's record (its achievement ids), the table
// play gives the play table those ids, and the game's achievement handler
// sends the unlock over the online layer, so the player's local store holds
// the achievement. The run is watched for the trophy, not timed by frames.
#include "tests/support/wait_for.h"
#include "tests/support/test_folders.h"
#include "app/table_game_host.h"
#include "app/services.h"
#include "app/table_achievements.h"
#include "app/table_flow.h"
#include "table_play_fixture.h"
#include "os/online/online.h"
#include "platform/achievements.h"
#include "platform/online_players.h"
#include "platform/platform.h"
#include "platform/system_service.h"
#include "platform/tss_data.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/table_catalogue.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_player.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace Qd;

namespace {

struct GameResults : TableResults {
    std::vector<s64> scores;
    void showResult(s64 score) override { scores.push_back(score); }
};

bool noFlowChange() { return false; }

void pumpPlatform()
{
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    pm.TakeInPending();
    pm.StepProcesses(1.0 / 60.0);
}

bool storeHolds(s32 id)
{
    bool a = false;
    OsOnlineUserStats* stats = osOnline() ? osOnline()->userStats() : nullptr;
    return stats && stats->getAchievement(PlatformLib::AchievementName(id), a) && a;
}

TEST(DemoAchievement, TheScriptedGameUnlocksTheDemosAchievementInTheLocalStore)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp");
    const std::string store = kvtest::testDataHome() + "/achievement";
    std::filesystem::remove_all(store);
    osOnlineInstall(osCreateLocalOnline(store));
    PlatformLib::SteamSystem::Instance();
    PlatformLib::PlayerManager::Instance();
    kvtest::stepUntil(
        [] {
            return PlatformLib::PlayerManager::Instance()->IsFirstPlayerSignedIn() &&
                   PlatformLib::SteamSystem::Instance()->StatsRequestCount() > 0;
        },
        pumpPlatform);
    for (int i = 0; i < 10; ++i)
        pumpPlatform();

    OsMemoryAudioEngine* engine = kvtest::startTableEngine();
    // The start-up's catalogue step, as the game runs it.
    PlatformLib::SteamTSSData::Instance();
    appPrepareCatalogue();
    const s32 demo = tableListIndexOfRoot("data_steam/tables/demo.qdp|");
    ASSERT_GE(demo, 0);
    const s32 id = installedTables[size_t(demo)].achievements[0];
    ASSERT_EQ(id, 5) << "the demo's first trophy has its achievement";
    EXPECT_FALSE(storeHolds(id));

    GameResults results;
    GameTablePlayOptions o = kvtest::scriptedDemo(engine);
    o.results = &results;
    // Stepped once an update, the game takes its own course: past the
    // script's end the player keeps pulling the plunger until it ends.
    for (s32 f = 17000; f < 80000; f += 480) {
        o.script.emplace_back(f, "plunger", true);
        o.script.emplace_back(f + 100, "plunger", false);
    }
    GameTablePlayFactory plays(o);
    TableFlowServices s;
    s.plays = &plays;
    s.flowChangePending = &noFlowChange;
    {
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->playTable(), nullptr) << play->openError();
        EXPECT_EQ(play->playTable()->achievementIds[0], id);
        bool shown = false;
        for (int i = 0; i < 40000 && !(shown && storeHolds(id)); ++i) {
            flow.update(1.0f / 60.0f);
            sndUpdate(1.0f / 60.0f);
            pumpPlatform();
            shown = shown || play->playTable()->shownTrophy() == 0;
        }
        EXPECT_TRUE(shown) << "the trophy shows";
        EXPECT_EQ(results.scores.size(), 1u) << "the trophy comes with the game's end";
        EXPECT_EQ(appTableAchievements().unlocked(), std::vector<s32>{id});
        flow.unload();
    }
    EXPECT_TRUE(storeHolds(id)) << "the local store holds the unlock";
    appReleaseCatalogue();
    sndShutdown();
    // The platform's services stop before their store goes, as in the game.
    PlatformLib::platformBeginShutdown();
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    EXPECT_TRUE(kvtest::stepUntil([&] { return pm.RunningCount() == 0; }, [&] {
        pm.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    PlatformLib::platformShutdown();
    EXPECT_EQ(osOnline()->listenerCount(), 0u);
    osOnlineInstall(nullptr);
    std::filesystem::remove_all(store);
}

} // namespace
