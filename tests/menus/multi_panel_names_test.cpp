// The multi-panel screen's name switch and panel switch on the game's own
// controls screen (its movie as the build makes it): the names are the
// panels' ("CONTROL_KEYBOARD", "CONTROL_CONTROLLER"), each switch follows
// the other's motion, and the panels slide as models whatever node the
// panel is; the statistics screen, without a panel switch, changes panels
// at once and its names follow.
#include "game/menus/controls_screen.h"
#include "gui/framework/movie_nodes.h"
#include "tests/menus/board_fixture.h"

#include <string>

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace panelnames {

// Panels with a title and no name of their own.
class cStillPanelsScreen : public cMETROMultiPanelScreen {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void BuildPanels() override
    {
        for (Qd::s32 i = 0; i < PanelCount(); ++i)
            PanelAt(i)->titleKey.Set(qdStringFromText(i == 0 ? "STATISTICS_LAST_RESET" : "STATISTICS_ALL_TIME"));
    }
};

void registerStill(tClassRTI& rti)
{
    rti.AddParent(cMETROMultiPanelScreen::GetStaticClassRTI());
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cMETROMultiPanelScreen::RegisterProperties(rti);
}
tClassRTI g_stillRti("cStillPanelsScreen", registerStill, rtiCreate<cStillPanelsScreen>,
                     rtiDestroy<cStillPanelsScreen>);
cClassRTIBase* cStillPanelsScreen::GetStaticClassRTI() { return &g_stillRti; }
cClassRTIBase* cStillPanelsScreen::GetClassRTI() const { return &g_stillRti; }

const char* kLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    ControlsScreen = { Handler = { Class = "cControlsScreen" PanelGroup = "Root.MainMenu.Panels" } Movie = "controls_screen.movie" MovieP = "controls_screen.movie" }
    StillPanels = { Handler = { Class = "cStillPanelsScreen" PanelGroup = "Root.MainMenu.Panels" } Movie = "panel_still_fixture.movie" MovieP = "panel_still_fixture.movie" }
}
)";

struct NamesRun : MenuScreens {
    NamesRun() : MenuScreens(kLayers) {}
    cMETROMultiPanelScreen* open(const char* name)
    {
        menu->ShowScreenReset(qdStringFromText("Plain"), 0);
        if (!activate("Plain"))
            return nullptr;
        menu->ShowScreen(qdStringFromText(name), 0, 0);
        return activate(name) ? handlerOf<cMETROMultiPanelScreen>(name) : nullptr;
    }
};

GUI::sGUIDragEvent rayAt(const cMETROMultiPanelScreen::Panel& panel, Qd::s32 kind, float offset);

std::string entryId(const cMETROTextSwitch& s, Qd::s32 i)
{
    const cMETROTextSwitch::sEntry& e = s.entries[static_cast<size_t>(i)];
    return std::string(e.id, static_cast<size_t>(e.idLength));
}

// The name switch rests on the current panel's name.
void expectNameOn(const cMETROMultiPanelScreen& s, Qd::s32 panel)
{
    const cMETROTextSwitch& n = *s.nameSwitch;
    EXPECT_EQ(n.state, cDialSwitchBaseComponent::Idle);
    EXPECT_EQ(n.current, panel);
    EXPECT_NEAR(n.position, n.entries[static_cast<size_t>(panel)].position, 1e-4f);
}

TEST(MenuPanelNames, TheNameSwitchFollowsThePanelSwitchBothWays)
{
    NamesRun run;
    cMETROMultiPanelScreen* s = run.open("ControlsScreen");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->panelSwitch && s->nameSwitch);
    cPanelLinearSwitch& panels = *s->panelSwitch;
    cMETROTextSwitch& names = *s->nameSwitch;
    EXPECT_EQ(panels.linked, &names);
    EXPECT_EQ(names.linked, &panels);
    EXPECT_FALSE(names.flags & cBasicGUIComponent::Focusable);
    ASSERT_EQ(names.GetItemCount(), 2);
    EXPECT_EQ(entryId(names, 0), "CONTROL_KEYBOARD");
    EXPECT_EQ(entryId(names, 1), "CONTROL_CONTROLLER");
    EXPECT_EQ(names.GetItemValue(0), 0);
    EXPECT_EQ(names.GetItemValue(1), 1);
    expectNameOn(*s, 0);

    // The right shoulder slides the panels; the names follow on the way.
    GUI::sGUIKeyEvent key;
    key.key = 15;
    EXPECT_TRUE(s->HandleKey(key));
    EXPECT_EQ(names.state, cDialSwitchBaseComponent::CustomMotion);
    const float from = names.entries[0].position, to = names.entries[1].position;
    bool between = false;
    ASSERT_GT(run.stepUntil([&] {
        between = between || (names.position > from + 0.01f && names.position < to - 0.01f);
        return s->moving == 0;
    }, 120), 0);
    EXPECT_TRUE(between) << "the names scroll with the panels, not after them";
    EXPECT_EQ(s->currentPanel, 1);
    expectNameOn(*s, 1);

    // A tapped name moves the name switch; the panels follow it back.
    names.SelectEntry(0);
    EXPECT_EQ(panels.state, cDialSwitchBaseComponent::CustomMotion);
    EXPECT_EQ(s->moving, 1);
    bool slid = false;
    ASSERT_GT(run.stepUntil([&] {
        slid = slid || (panels.position > panels.items[1].centre + 0.01f && panels.position < panels.items[2].centre - 0.01f);
        return s->moving == 0;
    }, 180), 0);
    EXPECT_TRUE(slid) << "the panels slide with the names";
    EXPECT_EQ(s->currentPanel, 0);
    EXPECT_EQ(panels.state, cDialSwitchBaseComponent::Idle);
    EXPECT_NEAR(panels.position, panels.items[1].centre, 1e-4f);
    EXPECT_NEAR(s->PanelAt(0)->anim.position, 0.5f, 1e-4f);
    expectNameOn(*s, 0);
    EXPECT_TRUE(s->PanelAt(0)->shown);
    EXPECT_FALSE(s->PanelAt(1)->shown);
}

TEST(MenuPanelNames, PanelsOfAnyNodeKindSlideThroughTheirModels)
{
    NamesRun run;
    cMETROMultiPanelScreen* s = run.open("ControlsScreen");
    ASSERT_TRUE(s && s->panelSwitch);
    cMETROMultiPanelScreen::Panel& first = *s->PanelAt(0);
    // The panel is a model; the picture inside it is a model of its own.
    ASSERT_EQ(first.node.node->kind, cGUIQDMovieNode::kModelKind);
    auto* panelModel = static_cast<cGUIQDModelNode*>(first.node.node);
    auto* picture = static_cast<cGUIQDModelNode*>(first.node.FindChild(qdStringFromText("Keyboard")));
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->kind, cGUIQDMovieNode::kModelKind);

    // A model panel takes the place itself; a group panel hands it to the
    // models under it (the panel's own node turned into a group).
    struct Case {
        bool asGroup;
        cGUIQDModelNode* moved;
    } cases[] = {{false, panelModel}, {true, picture}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asGroup ? "group panel" : "model panel");
        const auto kind = first.node.node->kind;
        if (c.asGroup)
            first.node.node->kind = cGUIQDMovieNode::kGroupKind;
        c.moved->localMatrixSet = 0;
        first.anim.SetPosition(0.0f);
        first.node.node->kind = kind;
        EXPECT_TRUE(c.moved->localMatrixSet);
        EXPECT_NEAR(c.moved->localMatrix.m[3][0], first.anim.start.m[3][0], 1e-4f);
        EXPECT_NEAR(first.anim.start.m[3][0], -6.0f, 1e-4f) << "the left far dummy";
    }
    first.anim.SetPosition(0.5f);

    // During a slide the leaving panel's model moves off the centre.
    GUI::sGUIKeyEvent key;
    key.key = 15;
    ASSERT_TRUE(s->HandleKey(key));
    run.step();
    run.step();
    EXPECT_LT(panelModel->localMatrix.m[3][0], -0.01f);
    ASSERT_GT(run.stepUntil([&] { return s->moving == 0; }, 120), 0);
    auto* second = static_cast<cGUIQDModelNode*>(s->PanelAt(1)->node.node);
    EXPECT_NEAR(second->localMatrix.m[3][0], 0.0f, 1e-4f) << "the new panel rests at the centre";
}

TEST(MenuPanelNames, WithoutAPanelSwitchThePanelChangesAtOnceAndItsNameFollows)
{
    NamesRun run;
    cMETROMultiPanelScreen* s = run.open("StillPanels");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->panelSwitch);
    ASSERT_TRUE(s->nameSwitch);
    ASSERT_EQ(s->nameSwitch->GetItemCount(), 2);
    EXPECT_FALSE(entryId(*s->nameSwitch, 0).empty()) << "a panel without a name shows its title";
    expectNameOn(*s, 0);
    // Its other panels wait under the current one: a tap there is the current panel's.
    run.menu->HandleDrag(rayAt(*s->PanelAt(0), GUI::sGUIDragEvent::Tap, 0.0f));
    run.step();
    EXPECT_EQ(s->currentPanel, 0);
    ASSERT_TRUE(s->StepPanel(+1));
    EXPECT_EQ(s->currentPanel, 1);
    expectNameOn(*s, 1);
    ASSERT_TRUE(s->StepPanel(+1));
    EXPECT_EQ(s->currentPanel, 0) << "wraps to the first";
    expectNameOn(*s, 0);
}

// A pointer's ray along the panel's "Area" normal through its centre moved
// sideways by offset (a hit for 0 within the rectangle's half width).
GUI::sGUIDragEvent rayAt(const cMETROMultiPanelScreen::Panel& panel, Qd::s32 kind, float offset)
{
    GUI::sGUIDragEvent e;
    e.kind = kind;
    e.flags = GUI::sGUIDragEvent::RayFilled;
    if (!panel.area.IsBound() || panel.area.node->kind != cGUIQDMovieNode::kRectangleAreaKind) {
        ADD_FAILURE() << "the panel has no rectangle area";
        return e;
    }
    const Qd::Matrix_float& w = static_cast<cGUIQDRectangleAreaNode*>(panel.area.node)->rectangle->getWorldMatrix();
    const Qd::Point3_float centre = w.getRow(3).add(w.getRow(0).scale(offset));
    const Qd::Point3_float normal = w.getRow(2);
    const Qd::Point3_float from = centre.add(normal);
    const Qd::Point3_float along = normal.scale(-2.0f);
    const float o[3] = {from.x, from.y, from.z}, d[3] = {along.x, along.y, along.z};
    for (int i = 0; i < 3; ++i) {
        e.origin[i] = o[i];
        e.direction[i] = d[i];
    }
    return e;
}

GUI::sGUIDragEvent wheel(float value)
{
    GUI::sGUIDragEvent e;
    e.kind = GUI::sGUIDragEvent::Wheel;
    e.dy = value;
    return e;
}

TEST(MenuPanelNames, ATapOnANeighbouringPanelOrTheWheelSlidesThePanels)
{
    NamesRun run;
    cMETROMultiPanelScreen* s = run.open("ControlsScreen");
    ASSERT_TRUE(s && s->panelSwitch);
    ASSERT_EQ(s->PanelCount(), 2);
    // Through the layer, as the pointer's drags arrive; each settles first.
    auto send = [&](const GUI::sGUIDragEvent& e) {
        run.menu->HandleDrag(e);
        return run.stepUntil([&] { return s->moving == 0; }, 180) > 0;
    };

    // Beside the neighbour's area, and on the current panel: nothing moves.
    for (const auto& miss : {rayAt(*s->PanelAt(1), GUI::sGUIDragEvent::Tap, 1000.0f),
                             rayAt(*s->PanelAt(0), GUI::sGUIDragEvent::Tap, 0.0f)}) {
        run.menu->HandleDrag(miss);
        EXPECT_EQ(s->moving, 0);
        EXPECT_EQ(s->currentPanel, 0);
    }

    // A tap on the right neighbour steps forward; a drag ending on the left one steps back.
    GUI::sGUIDragEvent right = rayAt(*s->PanelAt(1), GUI::sGUIDragEvent::Tap, 0.0f);
    run.menu->HandleDrag(right);
    EXPECT_EQ(s->moving, 1);
    // While the panels move, neither taps nor the wheel turn them back.
    run.menu->HandleDrag(wheel(1.0f));
    run.menu->HandleDrag(rayAt(*s->PanelAt(0), GUI::sGUIDragEvent::Tap, 0.0f));
    ASSERT_GT(run.stepUntil([&] { return s->moving == 0; }, 180), 0);
    EXPECT_EQ(s->currentPanel, 1);
    expectNameOn(*s, 1);
    ASSERT_TRUE(send(rayAt(*s->PanelAt(0), GUI::sGUIDragEvent::DragEnded, 0.0f)));
    EXPECT_EQ(s->currentPanel, 0);

    // The wheel: over 0.5 steps back, else forward.
    ASSERT_TRUE(send(wheel(0.0f)));
    EXPECT_EQ(s->currentPanel, 1);
    ASSERT_TRUE(send(wheel(1.0f)));
    EXPECT_EQ(s->currentPanel, 0);
    expectNameOn(*s, 0);
    EXPECT_TRUE(s->PanelAt(0)->shown);
}

} // namespace panelnames
