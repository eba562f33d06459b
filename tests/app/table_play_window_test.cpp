// A game of the demo table as a player plays it in the game's window, by
// keys tapped and held through the program's own frame: the title, the
// collection and the table screen lead to the table; a tap of Return starts
// a game, Space held and let go fires each ball, a tapped Z nudges, and the
// high score's initials are entered by taps of Return. The bumpers score
// and are heard.
#include "menu_road.h"

#include "app/engine_start.h"
#include "app/table_game_host.h"
#include "app/table_flow.h"
#include "logic/blocks/number_variable.h"
#include "logic/table/gl_table.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_player.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

struct WindowRun {
    kvtest::HeadlessApp app;
    kvtest::MenuRoad road{app};
    WindowRun()
    {
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
    }
    ~WindowRun()
    {
        int passes = 0;
        appRequestQuit();
        while (appMainLoopPass() && passes < 2000)
            ++passes;
        appShutdown();
    }
};

Qd::s64 numberOf(GLTable* table, const char* name)
{
    GLTarget* o = table ? table->findObject(GLStr::fromText(name)) : nullptr;
    if (!o && table)
        o = table->findObjectByOwnName(GLStr::fromText(name));
    auto* n = dynamic_cast<IntNumber*>(o);
    return n ? n->Number : -1;
}

} // namespace

TEST(DemoTableWindow, ATappedGameStartsScoresNudgesTakesInitialsAndIsHeard)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
    // The sound goes to SDL's device without an output, so that it is
    // played (and counted) on a machine without one.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    WindowRun run;
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(appStartup());
    ASSERT_TRUE(road.playDemoByKeys()) << "current screen: " << road.current();
    auto* play = dynamic_cast<TablePlayer*>(road.table()->table(0));
    ASSERT_NE(play, nullptr);
    GLTable* logic = play->logicTable();
    ASSERT_NE(logic, nullptr);
    const s32 bumpers[3] = {sndFindOrLoadSample(true, -1, "demo_bumper.xma"),
                            sndFindOrLoadSample(true, -1, "demo_bumper_b.xma"),
                            sndFindOrLoadSample(true, -1, "demo_bumper_c.xma")};
    std::map<s32, s32> starts;
    s32 playing[kSoundPoolSize];
    std::fill(std::begin(playing), std::end(playing), -1);
    s32 frames = 0;
    auto frame = [&] {
        road.frame();
        ++frames;
        for (s32 k = 0; k < kSoundPoolSize; ++k) {
            const SoundInstance* r = sndInstanceAt(k);
            const s32 now = r && !r->stopped ? r->sampleId : -1;
            if (now >= 0 && now != playing[k])
                ++starts[now];
            playing[k] = now;
        }
    };
    for (int i = 0; i < 30; ++i)
        frame();
    ASSERT_EQ(numberOf(logic, "InGame"), 0) << "no game before the start";
    // Return tapped: pressed and released between two frames.
    run.app.window->injectKey(KeyEnter, true);
    run.app.window->injectKey(KeyEnter, false);
    frame();
    frame();
    ASSERT_EQ(numberOf(logic, "InGame"), 1) << "the tap started a game";
    const s32 started = frames;

    // Each served ball: Space held half a second, then let go; a nudge
    // tapped two seconds into the ball. Until the display asks for initials.
    PlayTable* table = play->playTable();
    ASSERT_NE(table, nullptr);
    s32 fired = 0, nudges = 0, nudgeAt = -1;
    while (table->menuInputMode != 2 && frames < started + 60 * 600) {
        if (numberOf(logic, "InPlay") == 1 && nudgeAt < 0) {
            float at[3];
            play->session()->ballPosition(at);
            if (at[0] > 0.23f && at[2] > 0.45f) {
                run.app.window->injectKey(KeySpace, true);
                for (int i = 0; i < 30; ++i)
                    frame();
                run.app.window->injectKey(KeySpace, false);
                ++fired;
                nudgeAt = frames + 120;
            }
        }
        if (frames == nudgeAt) {
            run.app.window->injectKey(KeyA + ('Z' - 'A'), true);
            run.app.window->injectKey(KeyA + ('Z' - 'A'), false);
            ++nudges;
        }
        if (nudgeAt >= 0 && frames > nudgeAt && numberOf(logic, "InPlay") == 0)
            nudgeAt = -1;
        frame();
    }
    ASSERT_EQ(table->menuInputMode, 2) << "the display asks for initials";
    const Qd::s64 score = numberOf(logic, "Score");
    const s32 initialsAt = frames;
    // Three letters taken and the entry confirmed, each by a tapped Return.
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 30; ++k)
            frame();
        run.app.window->injectKey(KeyEnter, true);
        run.app.window->injectKey(KeyEnter, false);
        frame();
    }
    for (int i = 0; i < 120 && numberOf(logic, "InGame") != 0; ++i)
        frame();
    EXPECT_EQ(numberOf(logic, "InGame"), 0) << "the entry ended the game";
    EXPECT_GE(fired, 3) << "three balls and the extra one";
    EXPECT_GE(nudges, 3);
    EXPECT_GT(score, 0);
    const s32 bumperSounds = starts[bumpers[0]] + starts[bumpers[1]] + starts[bumpers[2]];
    EXPECT_GT(bumperSounds, 0) << "the bumpers are heard";
    s32 heard = 0;
    for (const auto& [sample, n] : starts)
        heard += n;
    std::printf("started at frame %d, %d balls fired, %d nudges, initials from frame %d (60 a second), score %lld, "
                "%d bumper sounds, %d sounds\n",
                started, fired, nudges, initialsAt, static_cast<long long>(score), bumperSounds, heard);
}
