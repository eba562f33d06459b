// The menus as a player meets them, through the program's own frame: the
// menu music (the GUI sounds' own sample, never the one a table's music
// lookup finds) plays on the menus and stops when the table plays; the
// demo table in the collection's focus fades the main menu's backdrop to
// the demo's skin texture.
#include "menu_road.h"

#include "app/engine_start.h"
#include "engine/material/effect_material.h"
#include "engine/scene/material_registry.h"
#include "game/menus/sound_set.h"
#include "table/sound/sound_player.h"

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

// The main menu's backdrop material (its skinnable one).
EffectMaterial* backdrop()
{
    MaterialRegistry& registry = MaterialRegistry::global();
    for (s32 i = 0; i < registry.slotCount(); ++i)
        if (auto* m = dynamic_cast<EffectMaterial*>(registry.materialAt(i))) {
            const PureString n = m->getName();
            if (n.length == 8 && std::memcmp(n.data, "menuback", 8) == 0 && m->parameters.size() > 8)
                return m;
        }
    return nullptr;
}

} // namespace menumusic

TEST(MenuMusicRun, TheMenuMusicPlaysOnTheMenusAndStopsForTheTableAndTheDemoSkinReachesTheBackdrop)
{
    if (!menumusic::haveData())
        GTEST_SKIP() << "no game data (build the game_data target)";
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    kvtest::HeadlessApp app;
    AppServices s = appServices();
    s.input = &appTableInput();
    appSetServices(s);
    appGlobals().mainMenuStart = true;
    kvtest::MenuRoad road(app);
    ASSERT_TRUE(appStartup());
    ASSERT_TRUE(road.titleWaiting()) << road.current();

    cGUISoundSet& sounds = guiSoundSet();
    const s32 menuMusic = sounds.SampleId(cGUISoundSet::Music);
    ASSERT_GE(menuMusic, 0) << "the menu music is in the GUI sounds";
    EXPECT_NE(sndSamplePath(menuMusic).find("gui_sfx.qdp|menu_music"), std::string::npos) << sndSamplePath(menuMusic);
    const s32 tableMusic = sndFindOrLoadSample(false, -1, "music");
    EXPECT_NE(tableMusic, menuMusic) << "a table's music lookup never finds the menu music";
    // The title's loop plays it.
    EXPECT_TRUE(road.frames([&] { return sndIsPlaying(sounds.MusicVoice()); }, 900)) << "no menu music on the title";
    EXPECT_EQ(sounds.MusicVoice()->sampleId, menuMusic);

    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([&] { return road.active("CollectionScreen"); }, 600)) << road.current();
    ASSERT_TRUE(road.focusDemo());
    EXPECT_TRUE(sndIsPlaying(sounds.MusicVoice())) << "the music goes on in the collection";
    // The demo in focus: its skin loads and the backdrop fades to it.
    EffectMaterial* back = menumusic::backdrop();
    ASSERT_NE(back, nullptr) << "the main menu's backdrop is skinnable";
    const auto weight = [&](int slot) { return back->parameters[size_t(6 + slot)].valueFloat(0); };
    ASSERT_TRUE(road.frames([&] { return guiIsSkinCurrent() && guiRequestedSkinTable() == guiCurrentTableId; }, 600));
    ASSERT_TRUE(road.frames([&] { return weight(1) == 1.0f || weight(2) == 1.0f; }, 200)) << "the fade ends";
    const int shown = weight(1) == 1.0f ? 1 : 2;
    EXPECT_EQ(weight(0), 0.0f);
    EXPECT_NE(back->parameters[size_t(3 + shown)].texture, back->parameters[3].texture)
        << "the demo's own skin texture is shown";

    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([&] { return road.active("TableScreen"); }, 600)) << road.current();
    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([&] { return road.table() != nullptr; }, 1200)) << road.current();
    for (int i = 0; i < 30; ++i)
        road.frame();
    EXPECT_FALSE(sndIsPlaying(sounds.MusicVoice())) << "the table plays: the menu music has stopped";
    EXPECT_EQ(sounds.musicWanted, 0);

    int passes = 0;
    appRequestQuit();
    while (appMainLoopPass() && passes < 2000)
        ++passes;
    appShutdown();
}
