// The game's start through its own frame: the blank phase, the splash
// playing its scene while the main menu loads behind it, then the title
// screen, each phase current in turn, the splash gone from the GUI's render
// list once the title shows.
#include "menu_road.h"

#include "app/engine_start.h"
#include "engine/scene/model/render_list.h"
#include "game/menus/startup_flows.h"
#include "gui/framework/param_holder.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qd;

namespace {

// Sets the services before the test calls appStartup and winds the program down however the test
// ends, since a failed assert returns early and still runs the destructor. The app is declared
// before the road, which is built on it.
struct SplashStart {
    kvtest::HeadlessApp app;
    kvtest::MenuRoad road{app};
    SplashStart()
    {
        // Changes a copy of the current services, so that those other than the input stay as they
        // were.
        AppServices s = appServices();
        s.input = &appTableInput();
        appSetServices(s);
        appGlobals().mainMenuStart = true;
    }
    ~SplashStart()
    {
        int passes = 0;
        appRequestQuit();
        // Passes go on until the loop reports its end, so the quit is carried out before the
        // shutdown; the limit of 2000 keeps a loop that never ends from hanging the test.
        while (appMainLoopPass() && passes < 2000)
            ++passes;
        appShutdown();
    }
};

} // namespace

TEST(SplashStart, TheGameStartsThroughTheSplashToTheTitleScreen)
{
    KV_NEEDS_GAME_DATA("data_steam/gui.qdp", "data_steam/game_cfg.qdp");
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    SplashStart run;
    ASSERT_TRUE(appStartup());
    // These flags stay set once true, because each check sees only the flow object current at that
    // moment. That object may be null between phases; the casts then give null and nothing is
    // counted.
    bool starter = false, first = false, second = false, modelShown = false;
    int splashFrames = 0;
    ASSERT_TRUE(run.road.within(
        [&] {
            FlowObject* f = qdFlowLoader().current();
            starter = starter || dynamic_cast<cGUIStarterObject*>(f);
            first = first || dynamic_cast<cGUISplashObjectP1*>(f);
            if (dynamic_cast<cGUISplashObjectP2*>(f)) {
                second = true;
                ++splashFrames;
                auto* h = static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
                // Entries can be null, and names are compared by their stored length.
                for (Fp::Space* e : h->RenderList().entries)
                    modelShown = modelShown || (e && e->name.length() > 0 &&
                                                std::string(e->name.data(), size_t(e->name.length())) == "gameplate");
            }
            return dynamic_cast<cGUIMainMenuGameFlowObject*>(f) != nullptr;
        },
        600));
    EXPECT_TRUE(starter && first && second);
    EXPECT_TRUE(modelShown) << "the splash scene is drawn from the GUI's render list";
    EXPECT_LT(splashFrames, 120) << "the splash keeps the start quick";
    ASSERT_TRUE(run.road.titleWaiting()) << run.road.current();
    auto* h = static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
    // The absence means something because modelShown has proved that the same search found the
    // model earlier.
    for (Fp::Space* e : h->RenderList().entries)
        EXPECT_FALSE(e && e->name.length() > 0 &&
                     std::string(e->name.data(), size_t(e->name.length())) == "gameplate");
}
