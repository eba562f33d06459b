// The animated buttons on the fixture screen, driven through the GUI's
// input path: the intro and the confirm key, the visual states, the
// tooltip's hold on a tap, the mouse pointer leaving, the held repeat.
#include "gui/components/button_set.h"
#include "os/window/key_codes.h"
#include "tests/gui_components/kit/kit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Qd::qdStringFromText;
using kit::kPadA;

template <class B> kit::ComponentScreen::Builder column(std::vector<B*>& out, float delay = 0.0f)
{
    return [&out, delay](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
        for (int i = 0; i < 4; ++i) {
            std::string path = "Root.Screen.Button" + std::to_string(i);
            out.push_back(new B(group, movie, qdStringFromText(path.c_str()), delay, 20 + i));
        }
    };
}

bool idle(cButtonSetButton* b) { return !b->IsBusy(); }

TEST(ButtonSet, TheConfirmKeyIsRefusedWhileBusyAndRepeatsTheClickInThePressedState)
{
    std::vector<cButtonSetButton*> b;
    kit::Run run(column(b, 0.1f));
    ASSERT_TRUE(run.ok()) << run.why();
    kit::ComponentScreen& s = run.screen();
    // The intro is still waiting out its delay: the press is not taken.
    run.step();
    ASSERT_TRUE(b[0]->IsBusy());
    EXPECT_EQ(b[0]->visualState, cButtonSetButton::StateWaiting);
    EXPECT_EQ(s.events, (std::vector<kit::Event>{{1, 20}})) << "focused on the screen's activation";
    s.events.clear();
    run.pressPad(kPadA);
    EXPECT_TRUE(s.events.empty());
    EXPECT_EQ(run.sounds.Count("gomb_megnyomas"), 0);
    ASSERT_GT(run.stepUntil([&] { return idle(b[0]); }), 0);
    EXPECT_EQ(b[0]->visualState, cButtonSetButton::StateFocused) << "focused at the end of its intro";
    EXPECT_EQ(b[1]->visualState, cButtonSetButton::StateNormal);
    EXPECT_TRUE(b[0]->selection.node && b[0]->selection.node->IsShown());

    // Focused: the press plays "hit" and takes the pressed state.
    s.events.clear();
    run.pressPad(kPadA);
    EXPECT_EQ(s.events, (std::vector<kit::Event>{{0, 20}}));
    EXPECT_EQ(b[0]->visualState, cButtonSetButton::StatePressedByKey);
    EXPECT_EQ(run.sounds.Count("gomb_megnyomas"), 1);
    // The pressed state is not busy while "hit" plays out.
    cGUIAnimClipPlayer* p = b[0]->anim.GetClipPlayer();
    EXPECT_FALSE(b[0]->IsBusy());
    ASSERT_GT(run.stepUntil([&] { return !p->IsPlaying(); }), 0);
    // A second press clicks again without replaying "hit".
    float at = p->Time();
    run.pressPad(kPadA);
    EXPECT_EQ(s.events.size(), 2u);
    EXPECT_EQ(b[0]->visualState, cButtonSetButton::StatePressedByKey);
    EXPECT_FALSE(p->IsPlaying());
    EXPECT_EQ(p->Time(), at);
}

TEST(ButtonSet, WithoutAnInClipItPlaysAtOnceAndSettlesAtTheNextUpdate)
{
    std::vector<cButtonSetButton*> b;
    kit::Run run(column(b));
    ASSERT_TRUE(run.ok()) << run.why();
    // Button3 has no animation node: straight to "playing" on Activate
    // (the screen has just activated its group), normal at the next update.
    EXPECT_EQ(b[3]->visualState, cButtonSetButton::StatePlaying);
    run.step();
    EXPECT_EQ(b[3]->visualState, cButtonSetButton::StateNormal);
    EXPECT_FALSE(b[3]->IsBusy());
    // With an "in" clip and no delay the intro starts at that update.
    EXPECT_EQ(b[0]->visualState, cButtonSetButton::StatePlaying);
}

TEST(ButtonSet, KeysMoveTheFocusAndTheStatesFollow)
{
    std::vector<cButtonSetButton*> b;
    kit::Run run(column(b));
    ASSERT_TRUE(run.ok()) << run.why();
    run.stepUntil([&] { return idle(b[0]) && idle(b[1]); });
    kit::ComponentScreen& s = run.screen();
    s.events.clear();
    run.pressKey(Qd::KeyDown);
    EXPECT_EQ(s.FocusedIndex(), 1);
    EXPECT_EQ(s.events, (std::vector<kit::Event>{{2, 20}, {1, 21}}));
    EXPECT_EQ(b[0]->visualState, cButtonSetButton::StateNormal);
    EXPECT_EQ(b[1]->visualState, cButtonSetButton::StateFocused);
    EXPECT_FALSE(b[0]->selection.node->IsShown());
}

TEST(ButtonSet, TheMousePointerLeavingKeepsTheFocus)
{
    std::vector<cButtonSetButton*> b;
    kit::Run run(column(b));
    ASSERT_TRUE(run.ok()) << run.why();
    run.stepUntil([&] { return idle(b[0]) && idle(b[2]); });
    float x = 0, y = 0;
    ASSERT_TRUE(run.NodePixel("Root.Screen.Button2.Area", x, y));
    run.mouseTo(static_cast<Qd::s32>(x), static_cast<Qd::s32>(y));
    run.step();
    EXPECT_EQ(b[2]->touch.capturedTouch, GUI::sGUITouchEvent::kMouseId);
    EXPECT_EQ(run.screen().FocusedIndex(), 2) << "the pointer over a button focuses it";
    run.mouseTo(5, 5);
    run.steps(2);
    EXPECT_EQ(b[2]->touch.capturedTouch, -1);
    EXPECT_EQ(run.screen().FocusedIndex(), 2);
    EXPECT_TRUE(b[2]->IsFocused());
}

TEST(ButtonSet, ATapClicksOnReleaseButNotWhileTheTooltipShows)
{
    std::vector<cButtonSetButton*> b;
    kit::Run run(column(b));
    ASSERT_TRUE(run.ok()) << run.why();
    run.stepUntil([&] { return idle(b[1]); });
    float x = 0, y = 0;
    ASSERT_TRUE(run.NodePixel("Root.Screen.Button1.Area", x, y));
    kit::ComponentScreen& s = run.screen();
    s.events.clear();
    run.tap(x / 640, y / 360);
    EXPECT_EQ(s.events, (std::vector<kit::Event>{{2, 20}, {1, 21}, {0, 21}}));
    EXPECT_EQ(run.sounds.Count("gomb_megnyomas"), 1);

    // Held past the half second: the tooltip appears; the lift hides it
    // before the tap arrives, so the tap does not click.
    s.events.clear();
    run.touchDown(x / 640, y / 360);
    run.steps(40);
    EXPECT_NE(b[1]->tooltip.state, sGUIButtonTooltipState::Hidden);
    EXPECT_EQ(run.sounds.Count("popup"), 1);
    run.touchUp();
    EXPECT_TRUE(s.events.empty());
}

TEST(PressableButton, AHeldTouchRepeatsAtShrinkingIntervals)
{
    std::vector<cPressableGUIButton*> b;
    kit::Run run(column(b));
    ASSERT_TRUE(run.ok()) << run.why();
    run.stepUntil([&] { return idle(b[0]); });
    float x = 0, y = 0;
    ASSERT_TRUE(run.NodePixel("Root.Screen.Button0.Area", x, y));
    kit::ComponentScreen& s = run.screen();
    s.events.clear();
    std::vector<int> clicks; // the frames of the clicks
    run.input.touches = {GUI::cGUIInputSource::Touch{1, x / 640, y / 360}};
    for (int f = 0; f < 120; ++f) {
        size_t before = s.events.size();
        run.step();
        for (size_t i = before; i < s.events.size(); ++i)
            if (s.events[i].kind == 0)
                clicks.push_back(f);
    }
    run.touchUp();
    // At 0, then about 0.5, 1.0, 1.3, 1.48, 1.588 s and every 0.08 s.
    ASSERT_GE(clicks.size(), 8u);
    const float want[] = {0.0f, 0.5f, 1.0f, 1.3f, 1.48f, 1.588f, 1.668f, 1.748f};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR((clicks[i] - clicks[0]) * kit::kStep, want[i], 1.5f * kit::kStep) << i;
    // The lift is not a click.
    EXPECT_EQ(s.events.back().kind, 0);
    size_t n = s.events.size();
    run.steps(3);
    EXPECT_EQ(s.events.size(), n);
}

} // namespace
