// The panel screen over the fixture's panel movie: the entry delay, the fly
// from the right menu's dummy, the clips, the exit and going back with the
// kept enter parameter, all through the GUI's update and its back key.
#include "game/menus/panel_screen.h"
#include "tests/menus/menu_screen_fixture.h"

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace {

const char* kPanelLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    Panel = { Handler = { Class = "cMETROPanelScreen" NodeName = "Root.Card" DummyName = "dummy_panel_start" } Movie = "screens_panel.movie" MovieP = "screens_panel.movie" }
    Big = { Handler = { Class = "cMETROPanelScreen" NodeName = "Root.Card" DummyName = "dummy_panel_start" UseBigPanel = 1 } Movie = "screens_panel.movie" MovieP = "screens_panel.movie" }
    Lost = { Handler = { Class = "cMETROPanelScreen" NodeName = "Root.Nowhere" DummyName = "no_dummy" } Movie = "screens_panel.movie" MovieP = "screens_panel.movie" }
}
)";

struct PanelRun : MenuScreens {
    PanelRun() : MenuScreens(kPanelLayers) {}
    cMETROPanelScreen* panel(const char* name = "Panel") { return handlerOf<cMETROPanelScreen>(name); }
    void openFromPlain(const char* name, Qd::s32 parameter)
    {
        menu->ShowScreenReset(qdStringFromText("Plain"), 0);
        ASSERT_TRUE(activate("Plain"));
        menu->ShowScreen(qdStringFromText(name), parameter, 0);
    }
};

} // namespace

TEST(MenuPanelScreen, ThePanelWaitsThenFliesInFromTheRightMenusDummy)
{
    PanelRun run;
    cMETROPanelScreen* p = run.panel();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->LockInfoPaneSpot) << "panel screens lock the info-pane spot";
    run.openFromPlain("Panel", 4);
    // 0.15 s at 1/60 s a step: the fly starts on the ninth or tenth step.
    int started = run.stepUntil([&] { return p->entryState == cMETROPanelScreen::EntryAnimating; }, 30);
    EXPECT_GE(started, 8);
    EXPECT_LE(started, 10);
    EXPECT_FALSE(p->FlyFinished());
    // The start transform is the dummy's place relative to the centre.
    EXPECT_NEAR(p->fly.start.m[3][0], 5.0f, 1e-4f);
    EXPECT_NEAR(p->fly.start.m[3][1], 0.0f, 1e-4f);
    EXPECT_NEAR(p->fly.start.m[3][2], 0.0f, 1e-4f);
    EXPECT_TRUE(p->panelNode.node->IsShown());
    // The clip "def_to_small" is 10 frames at 30 a second.
    int flown = run.stepUntil([&] { return run.screen("Panel")->IsActivePhase(); }, 60);
    EXPECT_GE(flown, 18);
    EXPECT_LE(flown, 22);
    EXPECT_TRUE(p->FlyFinished());
    EXPECT_FALSE(p->panelNode.FindChild(qdStringFromText("Face"))->IsShown()) << "the components show their own nodes";
    EXPECT_EQ(p->keptParameter, 4);
}

TEST(MenuPanelScreen, EnteringWith255SkipsTheDelay)
{
    PanelRun run;
    cMETROPanelScreen* p = run.panel();
    run.openFromPlain("Panel", 255);
    run.step();
    EXPECT_EQ(p->entryState, cMETROPanelScreen::EntryAnimating);
}

TEST(MenuPanelScreen, GoingBackFliesOutAndHandsTheKeptParameterBack)
{
    PanelRun run;
    cMETROPanelScreen* p = run.panel();
    run.openFromPlain("Panel", 6);
    ASSERT_TRUE(run.activate("Panel"));
    run.pressPad(0x2); // the back key through the layer handler
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("Plain"));
    EXPECT_FALSE(p->FlyFinished()) << "flies back out";
    EXPECT_EQ(run.handlerOf<cDelayedActivationScreen>("Plain")->enterParameter, 6);
    int left = run.stepUntil([&] { return run.menu->Transitioning().empty(); }, 60);
    EXPECT_GT(left, 0);
    EXPECT_EQ(p->keptParameter, -1);

    // With one screen in the history, going back does nothing.
    run.menu->ShowScreenReset(qdStringFromText("Panel"), 0);
    ASSERT_TRUE(run.activate("Panel"));
    p->GoBack();
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("Panel"));
}

TEST(MenuPanelScreen, TheBigPanelPlaysTheLargeClipsAndMissingNodesAreLoggedNotFatal)
{
    PanelRun run;
    run.openFromPlain("Big", 0);
    cMETROPanelScreen* big = run.panel("Big");
    ASSERT_GT(run.stepUntil([&] { return big->entryState == cMETROPanelScreen::EntryAnimating; }, 30), 0);
    cGUIAnimClipPlayer* clips = big->animNode.GetClipPlayer();
    ASSERT_TRUE(clips && clips->animation);
    EXPECT_EQ(clips->clip, qdFindAnimationClip(*clips->animation, qdStringFromText("def_to_large")));
    ASSERT_TRUE(run.activate("Big"));

    cMETROPanelScreen* lost = run.panel("Lost");
    EXPECT_FALSE(lost->panelNode.IsBound());
    run.menu->ShowScreen(qdStringFromText("Lost"), 0, 0);
    EXPECT_TRUE(run.activate("Lost")) << "no panel node: the screen still enters";
}
