// The HUD's plane button over the fixture's Button0 (Anim with "in" and
// "out", Area, Selection, Icon): its nodes, the slot it shows (icon and
// input mapping), its clips, a press held by one finger, and the HUD layer
// handing it the layer's own slot.
#include "gui/components/ingame_plane_button.h"
#include "gui/framework/hud_layer.h"
#include "gui/framework/input_translator.h"
#include "table/input/input_state.h"
#include "tests/gui_components/kit/kit.h"

#include <gtest/gtest.h>

namespace {

using Qd::qdStringFromText;

struct ButtonRun {
    ButtonRun()
        : run([this](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
              button = new cInGamePlaneButton(group, movie, qdStringFromText("Root.Screen.Button0"), 60);
          })
    {
        if (run.ok())
            run.screen().Collect();
    }
    cInGamePlaneButton* button = nullptr; // set while run starts: declared first
    kit::Run run;
};

OSBButtonState slot(Qd::u8 on, Qd::u8 firstText, Qd::s32 kind, const char* first, const char* second)
{
    OSBButtonState s;
    s.state = on;
    s.enabled = firstText;
    s.position = kind;
    s.texture = GLStr::fromText(first);
    s.disabledTexture = GLStr::fromText(second);
    return s;
}

const GUI::cGUIInputTranslator::TrackedTouch* tracked(Qd::s32 id)
{
    for (const auto& t : GUI::guiInstance().Input().Touches())
        if (t.touch.id == id)
            return &t;
    return nullptr;
}

TEST(InGamePlaneButton, BindsItsNodesAndShowsTheSlotsIconAndMapping)
{
    ButtonRun r;
    ASSERT_TRUE(r.run.ok()) << r.run.why();
    cInGamePlaneButton& b = *r.button;
    ASSERT_TRUE(b.icon.node && b.selection.node && b.area.node && b.anim.node);
    b.Stop();
    b.BindNodes();
    EXPECT_FALSE(b.icon.node->IsShown());
    EXPECT_FALSE(b.selection.node->IsShown());
    b.SetTableFolder("tables/demo/");
    // Pending while inactive: applied at Activate.
    b.SetPendingSlot(slot(1, 1, 1, "flag.qdt", "flag_off.qdt"));
    EXPECT_TRUE(b.iconName.empty());
    b.Activate();
    EXPECT_TRUE(b.icon.node->IsShown());
    EXPECT_FALSE(b.selection.node->IsShown());
    EXPECT_GE(b.clipIn, 0);
    EXPECT_GE(b.clipOut, 0);
    EXPECT_EQ(b.clipLoop, -1) << "Button0 has no loop clip";
    EXPECT_EQ(b.iconName, "tables/demo/meta/custom_icons/flag.qdt");
    EXPECT_EQ(b.inputMapping, 2);
    EXPECT_TRUE(b.shownSlot.texture.equalsText("flag.qdt"));

    struct Case {
        OSBButtonState s;
        const char* icon;
        Qd::s32 mapping;
    } cases[] = {
        {slot(1, 0, 3, "flag.qdt", "flag_off.qdt"), "tables/demo/meta/custom_icons/flag_off.qdt", 0},
        {slot(1, 1, 4, "a.qdt", ""), "tables/demo/meta/custom_icons/a.qdt", 0},
        {slot(1, 1, 0, "", "b.qdt"), "gui_icon_not_ok.qdt", 1},
        {slot(1, 0, 2, "c.qdt", "d.qdt"), "tables/demo/meta/custom_icons/d.qdt", 1},
        // Disabled with no texts: the old icon stays.
        {slot(0, 0, 1, "", ""), "tables/demo/meta/custom_icons/d.qdt", 2},
    };
    for (const Case& c : cases) {
        b.SetPendingSlot(c.s);
        EXPECT_EQ(b.iconName, c.icon) << c.s.position;
        EXPECT_EQ(b.inputMapping, c.mapping) << c.s.position;
    }
    // Only the kind differs: the shown slot is the same and nothing applies.
    b.SetPendingSlot(slot(0, 0, 3, "", ""));
    EXPECT_EQ(b.inputMapping, 2);
    // A name past its bound is refused and the icon kept.
    b.SetTableFolder(std::string(2000, 'x'));
    b.SetPendingSlot(slot(1, 1, 0, "e.qdt", ""));
    EXPECT_EQ(b.iconName, "tables/demo/meta/custom_icons/d.qdt");
}

TEST(InGamePlaneButton, PlaysInThenOutAndStaysBusyUntilOutEnds)
{
    ButtonRun r;
    ASSERT_TRUE(r.run.ok()) << r.run.why();
    cInGamePlaneButton& b = *r.button;
    ASSERT_TRUE(b.IsActive()) << "the screen activates its group";
    EXPECT_EQ(b.animState, cInGamePlaneButton::AnimIdle);
    b.SetPendingSlot(slot(1, 1, 0, "flag.qdt", ""));
    EXPECT_EQ(b.animState, cInGamePlaneButton::AnimIn);
    ASSERT_NE(b.anim.GetClipPlayer(), nullptr);
    EXPECT_TRUE(b.anim.GetClipPlayer()->IsPlaying());
    // Another slot while "in" plays does not restart it.
    b.SetPendingSlot(slot(1, 1, 0, "other.qdt", ""));
    EXPECT_EQ(b.animState, cInGamePlaneButton::AnimIn);
    EXPECT_GT(r.run.stepUntil([&] { return b.animState == cInGamePlaneButton::AnimLoop; }, 300), 0);

    b.Deactivate();
    EXPECT_EQ(b.animState, cInGamePlaneButton::AnimOut);
    EXPECT_TRUE(b.IsBusy());
    EXPECT_FALSE(b.IsActive());
    EXPECT_GT(r.run.stepUntil([&] { return !b.IsBusy(); }, 300), 0);
    EXPECT_EQ(b.animState, cInGamePlaneButton::AnimIdle);
    b.Stop();
    EXPECT_FALSE(b.Node()->IsShown());
    EXPECT_FALSE(b.anim.GetClipPlayer()->IsPlaying());
}

TEST(InGamePlaneButton, APressHoldsTheAButtonForItsFingerAndCapturesIt)
{
    ButtonRun r;
    ASSERT_TRUE(r.run.ok()) << r.run.why();
    cInGamePlaneButton& b = *r.button;
    b.SetPendingSlot(slot(1, 1, 2, "flag.qdt", "")); // mapping 1: the second axis
    float x = 0, y = 0;
    ASSERT_TRUE(r.run.NodePixel("Root.Screen.Button0.Area", x, y));

    inputRecords[0] = InputState();
    inputRecords[0].leftStickX = 0.5f;
    inputRecords[0].leftStickY = 0.5f;
    r.run.touchDown(x / 640, y / 360, 3);
    ASSERT_EQ(b.pressed, 1);
    EXPECT_EQ(b.pressingPointer, 3);
    EXPECT_EQ(inputRecords[0].leftStickX, 0.5f);
    EXPECT_EQ(inputRecords[0].leftStickY, 0.0f);
    ASSERT_NE(tracked(3), nullptr);
    EXPECT_EQ(tracked(3)->captured, &b.touch);
    // Held: every update puts the A bit on the first player's record.
    inputRecords[0].buttons = 0;
    r.run.step();
    EXPECT_EQ(inputRecords[0].buttons & InputA, InputA);

    // A second finger does not take the pressed button over.
    r.run.input.touches.push_back({4, x / 640, y / 360});
    r.run.step();
    EXPECT_EQ(b.pressingPointer, 3);

    // Lifted: released, the capture gone, the bit no longer set.
    r.run.touchUp();
    r.run.step();
    EXPECT_EQ(b.pressed, 0);
    EXPECT_EQ(b.pressingPointer, -1);
    EXPECT_EQ(b.touch.capturedTouch, -1);
    inputRecords[0].buttons = 0;
    r.run.step();
    EXPECT_EQ(inputRecords[0].buttons, 0u);

    // A touch outside the area does not press it.
    r.run.touchDown(0.02f, 0.02f, 5);
    EXPECT_EQ(b.pressed, 0);
    r.run.touchUp();
}

// The HUD layer hands its own slot to an attached button once per change,
// and a shown slot keeps the touch controls from counting as idle.
TEST(InGamePlaneButton, TheHudsUpdateHandsItTheLayersSlot)
{
    ButtonRun r;
    ASSERT_TRUE(r.run.ok()) << r.run.why();
    cInGamePlaneButton& b = *r.button;
    b.SetTableFolder("t/");
    GUI::cInGameGUILayer hud;
    hud.shown = 0;
    hud.Update(kit::kStep);
    EXPECT_TRUE(hud.touchControlsIdle);
    EXPECT_EQ(hud.PlaneButton(), nullptr);

    hud.SetPlaneButton(&b);
    hud.ownSlot = slot(1, 1, 1, "hud.qdt", "");
    hud.Update(kit::kStep);
    EXPECT_TRUE(b.iconName.empty()) << "unchanged: nothing handed over";
    hud.slotChanged = true;
    hud.Update(kit::kStep);
    EXPECT_FALSE(hud.slotChanged);
    EXPECT_EQ(b.iconName, "t/meta/custom_icons/hud.qdt");
    EXPECT_EQ(b.inputMapping, 2);
    EXPECT_FALSE(hud.touchControlsIdle);
    // Hidden, the HUD steps nothing.
    hud.shown = -1;
    hud.ownSlot = slot(1, 1, 3, "later.qdt", "");
    hud.slotChanged = true;
    hud.Update(kit::kStep);
    EXPECT_TRUE(hud.slotChanged);
    EXPECT_EQ(b.iconName, "t/meta/custom_icons/hud.qdt");
}

} // namespace
