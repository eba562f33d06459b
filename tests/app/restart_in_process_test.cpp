// The game started and shut down twice in one process through its own
// start-up, main loop and shutdown, in its window: each run loads the
// trophy list's group textures afresh, and none of them stays in the
// engine's texture cache after the shutdown for the next run to pick up.
// (In the whole game's process: the suite runs alone.)
#include "game_run.h"

#include "app/engine_start.h"
#include "engine/render/texture_cache.h"
#include "game/meta/achievements.h"
#include "os/window/window.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Qd;
namespace fs = std::filesystem;

namespace restart_in_process {

// Each run comes up to the collection (the start-up flow, the trophy list
// and its group textures, the main menu, the sign-in) and shuts down.
TEST(WholeGame, StartsAndShutsDownTwiceInOneProcessLeavingNoTrophyTextureCached)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_restart_");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first run" : "second run");
        std::vector<std::string> groupTextures;
        {
            kvtest::GameRun run(home);
            if (!run.started)
                KV_GL_FAILED() << osWindowLastError();
            ASSERT_TRUE(run.road.titleWaiting()) << run.road.current();
            cDevezezAchievementHandler* h = cDevezezAchievementHandler::Existing();
            ASSERT_NE(h, nullptr);
            ASSERT_FALSE(h->trophyGroups.empty()) << "the demo's trophy list";
            for (const auto& g : h->trophyGroups) {
                ASSERT_NE(g->texture, nullptr);
                EXPECT_NE(g->texture->engineTexture, nullptr) << "group " << g->ID << "'s texture is loaded";
                groupTextures.push_back(g->TextureName);
            }
            run.road.key(KeyEnter);
            ASSERT_TRUE(run.road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600))
                << run.road.current();
            run.settle(10);
            run.end();
            EXPECT_TRUE(appGlobals().startFailure.empty()) << appGlobals().startFailure;
        }
        for (const std::string& name : groupTextures)
            EXPECT_LT(qdTextureCache().find(PureString(name.data(), static_cast<s32>(name.size()))), 0)
                << name << " is still cached after the shutdown";
    }
    osOnlineInstall(nullptr);
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(home);
}

} // namespace restart_in_process
