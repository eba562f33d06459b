// The menus as a player meets them, through the program's own frame: the
// menu music (the GUI sounds' own sample, never the one a table's music
// lookup finds) plays on the menus and stops when the table plays.
#include "menu_road.h"

#include "app/engine_start.h"
#include "game/menus/sound_set.h"
#include "table/sound/sound_player.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace Qd;

namespace menumusic {

bool haveData()
{
    return std::filesystem::exists("data_steam/tables/demo.qdp") && std::filesystem::exists("data_steam/gui_sfx.qdp");
}

// The program as the road runs it; it quits and shuts down however the
// test ends.
struct MusicRun {
    kvtest::HeadlessApp app;
    kvtest::MenuRoad road{app};
    MusicRun()
    {
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
    }
    ~MusicRun()
    {
        int passes = 0;
        appRequestQuit();
        while (appMainLoopPass() && passes < 2000)
            ++passes;
        appShutdown();
    }
};

} // namespace menumusic

TEST(MenuMusicRun, TheMenuMusicPlaysOnTheMenusAndStopsForTheTable)
{
    if (!menumusic::haveData())
        KV_NO_GAME_DATA();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    menumusic::MusicRun run;
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(appStartup());
    ASSERT_TRUE(road.titleWaiting()) << road.current();

    cGUISoundSet& sounds = guiSoundSet();
    const s32 menuMusic = sounds.SampleId(cGUISoundSet::Music);
    ASSERT_GE(menuMusic, 0) << "the menu music is in the GUI sounds";
    EXPECT_NE(sndSamplePath(menuMusic).find("gui_sfx.qdp|menu_music"), std::string::npos) << sndSamplePath(menuMusic);
    const s32 tableMusic = sndFindOrLoadSample(false, -1, "music");
    EXPECT_NE(tableMusic, menuMusic) << "a table's music lookup never finds the menu music";
    // The title's loop plays it.
    EXPECT_TRUE(road.untilWork([&] { return sndIsPlaying(sounds.MusicVoice()); }, 900)) << "no menu music on the title";
    EXPECT_EQ(sounds.MusicVoice()->sampleId, menuMusic);
    // It loops: ended, it starts again while the menus show.
    EXPECT_EQ(sounds.musicWanted, 1);
    sndStopInstance(sounds.MusicVoice());
    EXPECT_TRUE(road.untilWork([&] { return !sndIsPlaying(sounds.MusicVoice()); }, 60));
    EXPECT_TRUE(road.untilWork([&] { return sndIsPlaying(sounds.MusicVoice()); }, 60)) << "the ended music starts again";

    road.key(KeyEnter);
    ASSERT_TRUE(road.within([&] { return road.active("CollectionScreen"); }, 600)) << road.current();
    ASSERT_TRUE(road.focusDemo());
    EXPECT_TRUE(sndIsPlaying(sounds.MusicVoice())) << "the music goes on in the collection";
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([&] { return road.active("TableScreen"); }, 600)) << road.current();
    road.key(KeyEnter);
    ASSERT_TRUE(road.untilWork([&] { return road.table() != nullptr; }, 1200)) << road.current();
    for (int i = 0; i < 30; ++i)
        road.frame();
    EXPECT_FALSE(sndIsPlaying(sounds.MusicVoice())) << "the table plays: the menu music has stopped";
    EXPECT_EQ(sounds.musicWanted, 0);
}
