// The settings and controls screens in the game's window, panel by panel:
// Tab, a click on a panel's name in the header and the pad's shoulder
// buttons each bring one panel up; only that panel's rows are drawn, and
// the keys and the mouse work on its rows (the display panel's choosers
// change the profile).
#include "game_run.h"

#include "game/menus/controls_screen.h"
#include "game/menus/settings_screen.h"
#include "game/meta/user_profile.h"
#include "gui/components/chooser.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qd;

namespace {

// The paths of the drawn parts (planes, meshes, texts) under a node.
void drawnParts(cGUIQDMovieNode* n, const std::string& path, std::vector<std::string>& out, int depth = 0)
{
    if (!n || depth > 32)
        return;
    const std::string here = path + "." + std::string(n->Name().data, size_t(n->Name().length));
    if (n->kind == cGUIQDMovieNode::kTextKind) {
        auto* t = dynamic_cast<cGUIQDTextNode*>(n);
        if (t && t->IsActive() && t->textObject && t->textObject->IsVisible() && !t->textObject->MeshVertices().empty())
            out.push_back(here);
    } else if ((n->kind == cGUIQDMovieNode::kSpaceOwnerKind || n->kind == cGUIQDMovieNode::kPlaneKind) && n->IsShown()) {
        out.push_back(here);
    }
    for (cGUIQDMovieNode* c : n->children)
        drawnParts(c, here, out, depth + 1);
}

// The panels other than the current one with a part drawn, one line each.
std::string otherPanelsDrawn(cMETROMultiPanelScreen& s)
{
    std::string found;
    for (s32 i = 0; i < s.PanelCount(); ++i) {
        if (i == s.currentPanel)
            continue;
        std::vector<std::string> parts;
        drawnParts(s.PanelAt(i)->node.node, "", parts);
        for (const std::string& p : parts)
            found += "panel " + std::to_string(i) + " draws " + p + "\n";
    }
    return found;
}

// The window pixel of the header's name of the panel (false when the name
// is not in sight).
bool panelNamePixel(cMETROMultiPanelScreen& s, s32 panel, int& x, int& y)
{
    cMETROTextSwitch* names = s.nameSwitch;
    cTEVScreenLayer* l = kvtest::MenuRoad::layer();
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    Fp::Transformable_MaxRectangle* r = names ? GUI::guiNodeRectangle(names->area.node) : nullptr;
    if (!r || !l || !l->GUICamera() || !h)
        return false;
    const s32 entry = names->FindValue(panel);
    for (const auto& slot : names->slots) {
        if (slot.item != entry)
            continue;
        // The inverse of the switch's own hit test (unmirrored).
        const float width = r->width;
        const float lx = slot.position + slot.size / 2 - names->position - width / 2 +
                         cMETROTextSwitch::kInset * width;
        if (lx < -width / 2 || lx > width / 2)
            return false;
        const Point3_float w = r->getWorldMatrix().transformPoint(Point3_float(lx, 0.0f, 0.0f));
        const Point3_float ndc = l->GUICamera()->projectWorldPoint(w.x, w.y, w.z);
        x = int((ndc.x + 1.0f) * 0.5f * float(h->GetDisplayWidth()));
        y = int((1.0f - ndc.y) * 0.5f * float(h->GetDisplayHeight()));
        return true;
    }
    return false;
}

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
        return road.frames([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600) && road.focusDemo();
    }
    template <class S> S* open(const char* name)
    {
        cTEVScreenLayer* l = kvtest::MenuRoad::layer();
        if (!l)
            return nullptr;
        l->ShowScreen(qdStringFromText(name), 0, 0);
        if (!run.road.frames([&] { return kvtest::MenuRoad::active(name); }, 600))
            return nullptr;
        run.settle(45);
        return kvtest::MenuRoad::handler<S>(name);
    }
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

TEST(PanelScreensRun, EachPanelOfTheSettingsAndControlsShowsAloneByTabNameAndPad)
{
    if (!kvtest::haveGameData())
        GTEST_SKIP() << "no game data (build the game_data target)";
    PanelRun r;
    if (!r.run.started)
        GTEST_SKIP() << "no OpenGL window here: " << osWindowLastError();
    ASSERT_TRUE(r.toCollection()) << r.run.road.current();
    for (const char* name : {"SettingsScreen", "ControlsScreen"}) {
        SCOPED_TRACE(name);
        auto* s = r.open<cMETROMultiPanelScreen>(name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(otherPanelsDrawn(*s), "") << "on entry";
        for (Way way : {Way::Tab, Way::Name, Way::Pad})
            walkPanels(r, *s, way);
    }
}

// On the display panel the keys reach its rows: Down moves to the ball
// trails and Right changes them in the profile.
TEST(PanelScreensRun, TheDisplayPanelsRowsAnswerTheKeys)
{
    if (!kvtest::haveGameData())
        GTEST_SKIP() << "no game data (build the game_data target)";
    PanelRun r;
    if (!r.run.started)
        GTEST_SKIP() << "no OpenGL window here: " << osWindowLastError();
    ASSERT_TRUE(r.toCollection()) << r.run.road.current();
    auto* s = r.open<cSettingsScreen>("SettingsScreen");
    ASSERT_NE(s, nullptr);
    r.run.road.key(KeyTab);
    r.run.settle(60);
    ASSERT_EQ(s->currentPanel, s->PanelVisualID);
    const bool trails = userProfileSections().arcadeFX.values().ballTrails;
    // Popup score, major popup score, ball trails.
    for (int i = 0; i < 2; ++i) {
        r.run.road.key(KeyDown);
        r.run.settle(10);
    }
    auto* chooser = dynamic_cast<cGUIDefaultChooser*>(s->Chooser(cSettingsScreen::BallTrails));
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->flags & cBasicGUIComponent::Focused) << "Down moved to the ball trails";
    r.run.road.key(KeyRight);
    r.run.settle(30);
    EXPECT_NE(userProfileSections().arcadeFX.values().ballTrails, trails) << "Right changed the ball trails";
    EXPECT_EQ(s->currentPanel, s->PanelVisualID) << "the keys stayed on the panel";
}
