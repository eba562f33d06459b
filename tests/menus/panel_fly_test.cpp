// The multi-panel screen's fly-in and fly-out over the fixture's three
// panels: after the 0.15 s delay the current panel flies from the right
// menu's dummy to the centre for its "def_to_small" clip (10 frames at 30 a
// second), counted in updates of 1/60 s; the panels' places run from the
// left far to the right far dummy; leaving flies the panel back out.
#include "game/menus/multi_panel_screen.h"
#include "engine/config_objects/rti_property.h"
#include "tests/menus/board_fixture.h"

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace panelfly {

class cFixtureMultiPanelScreen : public cMETROMultiPanelScreen {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void BuildPanels() override
    {
        for (Qd::s32 i = 0; i < PanelCount(); ++i)
            PanelAt(i)->name.Set(qdStringFromText(i == 0 ? "ONE" : (i == 1 ? "TWO" : "THREE")));
    }
};

void registerFixture(tClassRTI& rti)
{
    rti.AddParent(cMETROMultiPanelScreen::GetStaticClassRTI());
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cMETROMultiPanelScreen::RegisterProperties(rti);
}
tClassRTI g_fixtureRti("cFixtureMultiPanelScreen", registerFixture, rtiCreate<cFixtureMultiPanelScreen>,
                       rtiDestroy<cFixtureMultiPanelScreen>);
cClassRTIBase* cFixtureMultiPanelScreen::GetStaticClassRTI() { return &g_fixtureRti; }
cClassRTIBase* cFixtureMultiPanelScreen::GetClassRTI() const { return &g_fixtureRti; }

const char* kFlyLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    Panels = { Handler = { Class = "cFixtureMultiPanelScreen" PanelGroup = "Root.MainMenu.Panels" DummyName = "dummy_panel_start" } Movie = "panel_switch_fixture.movie" MovieP = "panel_switch_fixture.movie" }
    NoDummy = { Handler = { Class = "cFixtureMultiPanelScreen" PanelGroup = "Root.MainMenu.Panels" } Movie = "panel_switch_fixture.movie" MovieP = "panel_switch_fixture.movie" }
}
)";

struct FlyRun : MenuScreens {
    FlyRun() : MenuScreens(kFlyLayers)
    {
        (void)cFixtureMultiPanelScreen::GetStaticClassRTI();
    }
    cMETROMultiPanelScreen* panels(const char* name = "Panels") { return handlerOf<cMETROMultiPanelScreen>(name); }
    void openFromPlain(const char* name, Qd::s32 parameter)
    {
        menu->ShowScreenReset(qdStringFromText("Plain"), 0);
        ASSERT_TRUE(activate("Plain"));
        menu->ShowScreen(qdStringFromText(name), parameter, 0);
    }
};

TEST(MenuPanelFly, TheCurrentPanelFliesInFromTheDummyForItsClipAndOutAgain)
{
    FlyRun run;
    cMETROMultiPanelScreen* s = run.panels();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->PanelCount(), 3);
    run.openFromPlain("Panels", 4);
    // 0.15 s at 1/60 s an update: the fly starts on the ninth or tenth update.
    const int started = run.stepUntil([&] { return s->entryState == cMETROMultiPanelScreen::EntryFlying; }, 30);
    EXPECT_GE(started, 9);
    EXPECT_LE(started, 10);
    EXPECT_EQ(s->currentPanel, 0);
    EXPECT_NEAR(s->fly.start.m[3][0], 5.0f, 1e-4f);
    EXPECT_NEAR(s->fly.start.m[3][1], 0.0f, 1e-4f);
    // The clip lasts 10 frames at 30 a second: 20 updates of the fly.
    const int flown = run.stepUntil([&] { return run.screen("Panels")->IsActivePhase(); }, 60);
    EXPECT_GE(flown, 20);
    EXPECT_LE(flown, 22);
    EXPECT_TRUE(s->PanelAt(0)->shown);
    EXPECT_FALSE(s->PanelAt(1)->shown);
    EXPECT_NEAR(s->GetPanelWidth(1), 2.0f, 1e-4f);
    EXPECT_NEAR(s->GetPanelWidth(7), s->GetPanelWidth(0), 1e-6f);
    // The panels' places: 0 the left far dummy, 1 the right far one.
    EXPECT_NEAR(s->PanelAt(2)->anim.start.m[3][0], -4.0f, 1e-4f);
    EXPECT_NEAR(s->PanelAt(2)->anim.end.m[3][0], 4.0f, 1e-4f);

    // Leaving flies back out for "small_to_def" before the screen stops.
    run.menu->ShowScreen(qdStringFromText("Plain"), 0, 0);
    run.step();
    EXPECT_FALSE(s->FlyFinished());
    const int out = run.stepUntil([&] { return !run.screen("Panels")->shown; }, 60);
    EXPECT_GE(out, 19);
    EXPECT_LE(out, 23);
    EXPECT_EQ(s->keptParameter, -1);
}

TEST(MenuPanelFly, EnteringWith255SkipsTheDelayAndKeepsThePanel)
{
    FlyRun run;
    cMETROMultiPanelScreen* s = run.panels();
    ASSERT_TRUE(s);
    run.openFromPlain("Panels", 0);
    ASSERT_TRUE(run.activate("Panels"));
    ASSERT_TRUE(s->StepPanel(+1));
    ASSERT_GT(run.stepUntil([&] { return s->moving == 0; }, 120), 0);
    EXPECT_EQ(s->currentPanel, 1);
    run.menu->ShowScreen(qdStringFromText("Plain"), 0, 0);
    ASSERT_TRUE(run.activate("Plain"));
    run.menu->ShowScreen(qdStringFromText("Panels"), 255, 0);
    run.step();
    EXPECT_EQ(s->entryState, cMETROMultiPanelScreen::EntryFlying);
    ASSERT_TRUE(run.activate("Panels"));
    EXPECT_EQ(s->currentPanel, 1);
    EXPECT_TRUE(s->PanelAt(1)->shown);
}

TEST(MenuPanelFly, WithoutADummyThePanelStartsAtTheCentre)
{
    FlyRun run;
    cMETROMultiPanelScreen* s = run.panels("NoDummy");
    ASSERT_TRUE(s);
    run.openFromPlain("NoDummy", 0);
    ASSERT_TRUE(run.activate("NoDummy"));
    EXPECT_NEAR(s->fly.start.m[3][0], 0.0f, 1e-6f);
    EXPECT_TRUE(s->PanelAt(0)->shown);
}

TEST(MenuPanelFly, TheSwitchSlidesToTheNextPanelAndTheBackgroundFollows)
{
    FlyRun run;
    cMETROMultiPanelScreen* s = run.panels();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->panelSwitch);
    run.openFromPlain("Panels", 0);
    ASSERT_TRUE(run.activate("Panels"));
    cPanelLinearSwitch* sw = s->panelSwitch;
    ASSERT_EQ(sw->GetItemCount(), 5);
    EXPECT_EQ(sw->GetItemValue(0), -1);
    EXPECT_EQ(sw->GetItemValue(1), 0);
    EXPECT_EQ(sw->GetItemValue(4), -1);
    EXPECT_EQ(sw->GetItemValue(9), -1);
    EXPECT_NEAR(sw->position, 3.0f, 1e-4f); // the first panel's centre
    const float phase = run.handler->currentPhase;
    // At rest only the current panel is drawn; its neighbours stay shown for
    // the switch, their nodes hidden.
    auto onlyCurrentDrawn = [&] {
        bool only = true;
        for (Qd::s32 i = 0; i < s->PanelCount(); ++i)
            if (const cMETROMultiPanelScreen::Panel* p = s->PanelAt(i); p->shown && p->node.IsBound())
                only = only && p->node.node->IsShown() == (i == s->currentPanel);
        return only;
    };
    run.steps(2);
    EXPECT_TRUE(onlyCurrentDrawn());

    // The right shoulder: the row slides one panel on.
    GUI::sGUIKeyEvent key;
    key.key = 15;
    EXPECT_TRUE(s->HandleKey(key));
    EXPECT_EQ(s->moving, 1);
    // Keyboard steps are swallowed while it moves.
    GUI::sGUIKeyEvent tab;
    tab.key = GUI::kGUIKeyboardTab;
    tab.source = GUI::sGUIKeyEvent::kKeyboardSource;
    EXPECT_TRUE(s->HandleKeyboardKey(tab));
    bool followed = false, bothDrawn = false;
    const int slid = run.stepUntil([&] {
        followed = followed || run.handler->currentPhase != phase;
        bothDrawn = bothDrawn || (s->moving && s->PanelAt(0)->node.node->IsShown() && s->PanelAt(1)->node.node->IsShown());
        return s->moving == 0;
    }, 120);
    EXPECT_TRUE(bothDrawn) << "both panels are drawn while the row slides";
    run.steps(1);
    EXPECT_TRUE(onlyCurrentDrawn());
    EXPECT_GT(slid, 3);
    EXPECT_LT(slid, 60);
    EXPECT_TRUE(followed);
    EXPECT_EQ(s->currentPanel, 1);
    EXPECT_NEAR(sw->position, 5.0f, 1e-3f);
    EXPECT_NEAR(s->PanelAt(1)->anim.position, 0.5f, 1e-4f);
    EXPECT_TRUE(s->PanelAt(1)->shown);

    // From the last panel the shoulder slides round to the first, as Tab
    // does; the left shoulder from the first slides round to the last.
    key.key = 15;
    s->HandleKey(key);
    ASSERT_GT(run.stepUntil([&] { return s->moving == 0; }, 120), 0);
    EXPECT_EQ(s->currentPanel, 2);
    s->HandleKey(key);
    EXPECT_EQ(s->moving, 1);
    ASSERT_GT(run.stepUntil([&] { return s->moving == 0; }, 240), 0);
    EXPECT_EQ(s->currentPanel, 0);
    EXPECT_TRUE(s->HandleKeyboardKey(tab));
    ASSERT_GT(run.stepUntil([&] { return s->moving == 0; }, 240), 0);
    EXPECT_EQ(s->currentPanel, 1);
    key.key = 14;
    s->HandleKey(key);
    ASSERT_GT(run.stepUntil([&] { return s->moving == 0; }, 240), 0);
    s->HandleKey(key);
    ASSERT_GT(run.stepUntil([&] { return s->moving == 0; }, 240), 0);
    EXPECT_EQ(s->currentPanel, 2);
}

} // namespace panelfly
