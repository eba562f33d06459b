// The skins as the game runs them, through the program's own start-up,
// frame and shutdown: the demo table in the collection's focus fades the
// main menu's backdrop to the demo's skin texture (the texture changer of
// the game's own "skin_handlers.cfg"); the shutdown takes the skin texture
// out of the texture cache, and a backdrop material that outlives the run
// shows its own texture again.
#include "tests/app/menu_road.h"

#include "app/engine_start.h"
#include "engine/material/effect_material.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/material_registry.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace skinroad {

using namespace Qd;

bool haveData()
{
    return std::filesystem::exists("data_steam/tables/demo.qdp") && std::filesystem::exists("data_steam/gui.qdp");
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

// One run of the program up to the demo's skin on the backdrop; the cache
// name of the skin texture shown, empty when the road failed.
std::string runToTheDemoSkin()
{
    kvtest::HeadlessApp app;
    AppServices s = appServices();
    s.input = &appTableInput();
    appSetServices(s);
    appGlobals().mainMenuStart = true;
    kvtest::MenuRoad road(app);
    std::string shownName;
    // The program quits and shuts down however the run ends.
    struct Down {
        ~Down()
        {
            int passes = 0;
            appRequestQuit();
            while (appMainLoopPass() && passes < 2000)
                ++passes;
            appShutdown();
        }
    };
    Down down;
    EXPECT_TRUE(appStartup());
    if (!road.titleWaiting()) {
        ADD_FAILURE() << "no title: " << road.current();
        return shownName;
    }
    road.key(KeyEnter);
    if (!road.within([&] { return road.active("CollectionScreen"); }, 600) || !road.focusDemo()) {
        ADD_FAILURE() << "no demo in the collection's focus: " << road.current();
        return shownName;
    }
    EXPECT_GE(guiSkinState().handlerCount, 2) << "the game lists the texture and the colour changers";
    EffectMaterial* back = backdrop();
    EXPECT_NE(back, nullptr) << "the main menu's backdrop is skinnable";
    if (!back)
        return shownName;
    const auto weight = [&](int slot) { return back->parameters[size_t(6 + slot)].valueFloat(0); };
    EXPECT_TRUE(road.untilWork([&] { return guiIsSkinCurrent() && guiRequestedSkinTable() == guiCurrentTableId; }, 600));
    EXPECT_TRUE(road.within([&] { return weight(1) == 1.0f || weight(2) == 1.0f; }, 200)) << "the fade ends";
    const int shown = weight(1) == 1.0f ? 1 : 2;
    EXPECT_EQ(weight(0), 0.0f);
    Texture* skin = back->parameters[size_t(3 + shown)].texture;
    EXPECT_NE(skin, back->parameters[3].texture) << "the demo's own skin texture is shown";
    TextureCache& cache = qdTextureCache();
    const s32 slot = skin ? cache.findByTexture(skin) : -1;
    EXPECT_GE(slot, 0);
    if (slot >= 0) {
        const String n = cache.nameAt(slot);
        shownName.assign(n.data ? n.data : "", static_cast<size_t>(n.length));
    }
    return shownName;
}

} // namespace skinroad

namespace skinroad {

// The whole run and its checks; the process ends with 0 when they all held.
[[noreturn]] void runAndCheck()
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* argv[] = {"prog"};
    Qd::qdEngineStartArgs(1, argv);
    const std::string name = skinroad::runToTheDemoSkin();
    if (name.empty()) {
        std::fflush(stdout);
        std::_Exit(1);
    }
    EXPECT_EQ(guiSkinState().handlerCount, 0) << "the handlers went with the shutdown";
    EXPECT_LT(Qd::qdTextureCache().find(Qd::PureString(name.data(), static_cast<Qd::s32>(name.size()))), 0)
        << "the skin texture " << name << " left the cache with the handlers";
    if (Qd::EffectMaterial* back = skinroad::backdrop()) {
        for (int s = 1; s < 3; ++s)
            EXPECT_EQ(back->parameters[size_t(3 + s)].texture, back->parameters[3].texture)
                << "a backdrop that outlives the run shows its own texture";
    }
    // The run's materials that nothing holds any more go, as the next
    // tests expect.
    Qd::MaterialRegistry::global().purgeUnused();
    std::fflush(stdout);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

} // namespace skinroad

TEST(SkinRoad, TheDemoSkinFadesInTheGameAndItsTexturesGoWithTheShutdown)
{
    if (!skinroad::haveData())
        KV_NO_GAME_DATA();
    // The program's start-up and shutdown run in a process of their own:
    // the screens' fixtures of the tests that follow share this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(skinroad::runAndCheck(), ::testing::ExitedWithCode(0), "");
}
