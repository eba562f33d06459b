// The settings and controls screens in the game's window, panel by panel:
// Tab, a click on a panel's name in the header and the pad's shoulder
// buttons each bring one panel up; only that panel's rows are drawn, and
// the keys and the mouse work on its rows (the display panel's choosers
// change the profile). On these and the statistics a panel change slides
// the panels over several frames.
#include "tests/support/needs_gl.h"
#include "game_run.h"
#include "panel_walk.h"

#include "game/menus/controls_screen.h"
#include "game/menus/settings_screen.h"
#include "game/meta/user_profile.h"
#include "gui/components/chooser.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/touch_handlers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Qd;

namespace {

using kvtest::otherPanelsDrawn;
using kvtest::panelNamePixel;

void click(kvtest::GameRun& run, int x, int y)
{
    kvtest::pushSdlMotion(x, y);
    run.settle(3);
    kvtest::pushSdlButton(x, y, true);
    run.settle(2);
    kvtest::pushSdlButton(x, y, false);
    run.settle(2);
}

struct PanelRun {
    std::string home = kvtest::freshGameHome("kv_panel_screens_");
    kvtest::GameRun run{home, true};

    bool toCollection()
    {
        kvtest::MenuRoad& road = run.road;
        if (!road.titleWaiting())
            return false;
        road.key(KeyEnter);
        return road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600) && road.focusDemo();
    }
    template <class S> S* open(const char* name)
    {
        cTEVScreenLayer* l = kvtest::MenuRoad::layer();
        if (!l)
            return nullptr;
        l->ShowScreen(qdStringFromText(name), 0, 0);
        if (!run.road.within([&] { return kvtest::MenuRoad::active(name); }, 600))
            return nullptr;
        run.settle(45);
        return kvtest::MenuRoad::handler<S>(name);
    }
};

// Each test's run, started on the collection with the demo in focus.
class PanelScreensRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvtest::haveGameData())
            KV_NO_GAME_DATA();
        panel = std::make_unique<PanelRun>();
        if (!panel->run.started)
            KV_GL_FAILED() << osWindowLastError();
        ASSERT_TRUE(panel->toCollection()) << panel->run.road.current();
    }
    std::unique_ptr<PanelRun> panel;
};

enum class Way { Tab, Name, Pad };
const char* wayName(Way w) { return w == Way::Tab ? "Tab" : w == Way::Name ? "a click on its name" : "the pad"; }

// Each panel in turn by one way; after each, only the current panel draws.
void walkPanels(PanelRun& r, cMETROMultiPanelScreen& s, Way way)
{
    const s32 n = s.PanelCount();
    ASSERT_GE(n, 2);
    // The header shows the current name and the following ones: the clicks
    // go forward from the first panel.
    if (way == Way::Name) {
        ASSERT_EQ(s.currentPanel, 0);
    }
    for (s32 step = way == Way::Name ? 2 : 1; step <= n; ++step) {
        const s32 want = (s.currentPanel + 1) % n;
        int x = 0, y = 0;
        SCOPED_TRACE(std::string(wayName(way)) + " to panel " + std::to_string(want));
        switch (way) {
        case Way::Tab:
            r.run.road.key(KeyTab);
            break;
        case Way::Name: {
            ASSERT_TRUE(panelNamePixel(s, want, x, y)) << "the header names the panel in sight";
            click(r.run, x, y);
            break;
        }
        case Way::Pad:
            // The right shoulder steps on; from the last panel the left one
            // steps back to the first.
            if (want == 0)
                for (s32 i = 1; i < n; ++i) {
                    r.run.padButton(OsPadLeftShoulder);
                    r.run.settle(60);
                }
            else
                r.run.padButton(OsPadRightShoulder);
            break;
        }
        r.run.settle(90);
        EXPECT_EQ(s.currentPanel, want);
        EXPECT_EQ(otherPanelsDrawn(s), "");
    }
}

} // namespace

TEST_F(PanelScreensRun, EachPanelOfTheSettingsAndControlsShowsAloneByTabNameAndPad)
{
    PanelRun& r = *panel;
    for (const char* name : {"SettingsScreen", "ControlsScreen"}) {
        SCOPED_TRACE(name);
        auto* s = r.open<cMETROMultiPanelScreen>(name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(otherPanelsDrawn(*s), "") << "on entry";
        for (Way way : {Way::Tab, Way::Name, Way::Pad})
            walkPanels(r, *s, way);
    }
}

// On the display and graphics panels the keys reach the rows: Down moves
// to a row and Right steps its chooser (the ball trails into the profile at
// once; the display's size, reflections and resolution too), and the keys
// stay on the panel.
TEST_F(PanelScreensRun, TheDisplayAndGraphicsRowsAnswerTheKeys)
{
    PanelRun& r = *panel;
    struct Case {
        int tabs;
        int downs;
        s32 chooser;
        const char* name;
    } cases[] = {
        {1, 2, cSettingsScreen::BallTrails, "ball trails"},
        {1, 3, cSettingsScreen::DMSize, "display size"},
        {2, 0, cSettingsScreen::Reflection, "reflections"},
        {2, 1, cSettingsScreen::Resolution, "resolution"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* s = r.open<cSettingsScreen>("SettingsScreen");
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < c.tabs; ++i) {
            r.run.road.key(KeyTab);
            r.run.settle(60);
        }
        const s32 panel = s->currentPanel;
        ASSERT_EQ(panel, c.tabs == 1 ? s->PanelVisualID : s->PanelGraphicsID);
        for (int i = 0; i < c.downs; ++i) {
            r.run.road.key(KeyDown);
            r.run.settle(10);
        }
        auto* chooser = dynamic_cast<cGUIDefaultChooser*>(s->Chooser(c.chooser));
        ASSERT_NE(chooser, nullptr);
        EXPECT_TRUE(chooser->flags & cBasicGUIComponent::Focused) << "Down moved to the row";
        const bool trails = userProfileSections().arcadeFX.values().ballTrails;
        const s32 before = chooser->current;
        r.run.road.key(KeyRight);
        r.run.settle(30);
        // A chooser of one option (a single display mode here) has nowhere
        // to step.
        if (chooser->Count() > 1) {
            EXPECT_NE(chooser->current, before) << "Right stepped the row";
        }
        if (c.chooser == cSettingsScreen::BallTrails) {
            EXPECT_NE(userProfileSections().arcadeFX.values().ballTrails, trails) << "into the profile";
        }
        EXPECT_EQ(s->currentPanel, panel) << "the keys stayed on the panel";
        // Back to the collection for the next case (the resolution, last,
        // would ask to keep the new mode).
        if (c.chooser == cSettingsScreen::Resolution)
            break;
        r.run.road.key(KeyBackspace);
        ASSERT_TRUE(r.run.road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 900))
            << r.run.road.current();
    }
}

// The mouse on the display panel: a click on the ball trails' value steps
// it on (into the profile), a click on its left end steps it back.
TEST_F(PanelScreensRun, AClickOnADisplayRowsValueStepsIt)
{
    PanelRun& r = *panel;
    auto* s = r.open<cSettingsScreen>("SettingsScreen");
    ASSERT_NE(s, nullptr);
    r.run.road.key(KeyTab);
    r.run.settle(60);
    ASSERT_EQ(s->currentPanel, s->PanelVisualID);
    auto pixelOf = [&](const char* button, int& x, int& y) {
        const std::string path = s->PanelPath(s->PanelVisualID) + ".Settings.BallTrails." + button + ".Area";
        cGUIQDMovie* m = s->CurrentMovie();
        cGUIQDMovieNode* n = m ? m->FindNode(PureString(path.data(), s32(path.size()))) : nullptr;
        Fp::Transformable_MaxRectangle* rect = n ? GUI::guiNodeRectangle(n) : nullptr;
        cTEVScreenLayer* l = kvtest::MenuRoad::layer();
        GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
        if (!rect || !l || !l->GUICamera() || !h)
            return false;
        const Point3_float w = rect->getWorldMatrix().transformPoint(Point3_float(0.0f, 0.0f, 0.0f));
        const Point3_float ndc = l->GUICamera()->projectWorldPoint(w.x, w.y, w.z);
        x = int((ndc.x + 1.0f) * 0.5f * float(h->GetDisplayWidth()));
        y = int((1.0f - ndc.y) * 0.5f * float(h->GetDisplayHeight()));
        return true;
    };
    for (const char* button : {"NextButton", "PrevButton"}) {
        SCOPED_TRACE(button);
        int x = 0, y = 0;
        ASSERT_TRUE(pixelOf(button, x, y));
        const bool trails = userProfileSections().arcadeFX.values().ballTrails;
        click(r.run, x, y);
        r.run.settle(30);
        EXPECT_NE(userProfileSections().arcadeFX.values().ballTrails, trails) << "the click stepped the ball trails";
        EXPECT_EQ(s->currentPanel, s->PanelVisualID);
    }
}

// A panel change slides: Tab (forward) and the pad's left shoulder (back)
// move the panel switch over several frames, the panel coming in passes
// between its place beside and the middle, and both settle on the new
// panel, which then stands where the old one stood.
TEST_F(PanelScreensRun, APanelChangeSlidesThePanelsOverSeveralFrames)
{
    PanelRun& r = *panel;
    auto areaX = [](cMETROMultiPanelScreen::Panel* p) {
        Fp::Transformable_MaxRectangle* rect = p ? GUI::guiNodeRectangle(p->area.node) : nullptr;
        return rect ? rect->getWorldMatrix().getTranslation().x : NAN;
    };
    for (const char* name : {"ControlsScreen", "SettingsScreen", "StatisticsScreen"}) {
        SCOPED_TRACE(name);
        auto* s = r.open<cMETROMultiPanelScreen>(name);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->panelSwitch, nullptr) << "the screen has a panel switch";
        for (const int step : {+1, -1}) {
            SCOPED_TRACE(step > 0 ? "Tab" : "left shoulder");
            const s32 from = s->currentPanel, to = (from + step + s->PanelCount()) % s->PanelCount();
            const float middle = areaX(s->PanelAt(from));
            const float start = s->panelSwitch->position;
            const float end = s->panelSwitch->GetItemExtent(to + 1).centre;
            ASSERT_TRUE(std::isfinite(middle));
            ASSERT_NE(start, end);
            if (step > 0)
                r.run.road.key(KeyTab);
            else
                r.run.padButton(OsPadLeftShoulder);
            // Each frame: where the switch stands and where the panel
            // coming in stands.
            std::vector<float> positions, xs;
            const bool settled = r.run.road.within([&] {
                positions.push_back(s->panelSwitch->position);
                xs.push_back(areaX(s->PanelAt(to)));
                return !s->moving && s->currentPanel == to &&
                       s->panelSwitch->state == cDialSwitchBaseComponent::Idle;
            }, 120);
            ASSERT_TRUE(settled) << "the switch rests on panel " << to + 1 << " (now " << s->currentPanel + 1 << ")";
            int between = 0, comingIn = 0;
            for (size_t i = 0; i < positions.size(); ++i) {
                between += std::fabs(positions[i] - start) > 0.01f && std::fabs(positions[i] - end) > 0.01f &&
                           (positions[i] - start) * (end - start) > 0;
                comingIn += std::isfinite(xs[i]) && std::fabs(xs[i] - middle) > 0.01f;
            }
            EXPECT_GE(between, 3) << "frames with the switch on its way";
            EXPECT_GE(comingIn, 3) << "frames with the new panel on its way to the middle";
            EXPECT_NEAR(s->panelSwitch->position, end, 1e-3f);
            EXPECT_NEAR(areaX(s->PanelAt(to)), middle, 1e-3f) << "the new panel stands in the middle";
            EXPECT_EQ(otherPanelsDrawn(*s), "") << "at rest";
        }
        r.run.road.key(KeyBackspace);
        ASSERT_TRUE(r.run.road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 900))
            << r.run.road.current();
    }
}
