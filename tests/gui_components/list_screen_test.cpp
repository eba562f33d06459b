// The list fixture screen in a scripted headless run: the dial and the list
// box navigated by pad keys, the mouse wheel and finger drags through the
// GUI's input translator and the screen layer's dispatch.
#include "tests/gui_components/list_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr Qd::u32 kPadDown = 0x10, kPadUp = 0x80, kPadRight = 0x20, kPadLeft = 0x40, kPadA = 0x1;

// The invariants of the window and the selection.
void expectInvariants(const cGUIListBox& l, Qd::s32 n)
{
    const Qd::s32 v = l.settings.visibleRows;
    EXPECT_GE(l.firstIndex, 0);
    EXPECT_LE(l.firstIndex, std::max(n - v, 0));
    EXPECT_GE(l.selectedRow, 0);
    EXPECT_LE(l.selectedRow, std::max(v - 1, 0));
    if (n > 0) {
        EXPECT_LT(l.firstIndex + l.selectedRow, n);
    }
}

TEST(ListScreen, KeysWheelAndDragNavigateTheDialAndTheList)
{
    listfix::Screen s;
    listfix::Run run(listfix::buildStandard(s, 20));
    ASSERT_TRUE(run.ok()) << run.why();
    ASSERT_EQ(s.list->settings.visibleRows, 7);
    EXPECT_EQ(run.screen().FocusedIndex(), 0) << "focus starts on the dial";
    ASSERT_FALSE(s.dial->settled.empty());
    EXPECT_EQ(s.dial->settled.back(), 0);

    // Right twice and left once: the dial rests on item 1.
    for (Qd::u32 k : {kPadRight, kPadRight, kPadLeft}) {
        run.pressPad(k);
        run.stepUntil([&] { return s.dial->state == cDialSwitchBaseComponent::Idle; }, 120);
    }
    EXPECT_EQ(s.dial->GetCurrentIndex(), 1);
    EXPECT_NEAR(s.dial->position, 1.2f, 0.001f);

    // Down leaves the dial for the list; three more move the selection.
    run.pressPad(kPadDown);
    EXPECT_EQ(run.screen().FocusedIndex(), 1);
    for (int i = 0; i < 3; ++i)
        run.pressPad(kPadDown);
    EXPECT_EQ(s.list->SelectedIndex(), 3);
    EXPECT_GE(run.sounds.Count("gomb_navigalas"), 3);
    EXPECT_TRUE(s.rows->selected[static_cast<size_t>(s.list->selectedRow + 1)]);

    // The wheel over the list glides it down; it comes to rest inside the window.
    float lx = 0, ly = 0;
    ASSERT_TRUE(run.NodeFraction("Root.Screen.List.Area", lx, ly));
    run.mouseTo(static_cast<Qd::s32>(lx * 640), static_cast<Qd::s32>(ly * 360));
    run.wheel(-2);
    EXPECT_EQ(s.list->scroller.state, GUI::sGUIListScroller::Riraz);
    // While the rows glide, keys are ignored.
    const Qd::s32 selectedBefore = s.list->SelectedIndex() - s.list->firstIndex;
    run.input.padButtons = kPadDown;
    run.step();
    run.input.padButtons = 0;
    EXPECT_EQ(run.screen().FocusedIndex(), 1);
    EXPECT_EQ(s.list->SelectedIndex() - s.list->firstIndex, selectedBefore);
    run.stepUntil([&] { return !GUI::guiListScrollerIsMoving(s.list->scroller); }, 600);
    run.step();
    EXPECT_GT(s.list->firstIndex, 0);
    expectInvariants(*s.list, 20);
    const Qd::s32 afterWheel = s.list->firstIndex;

    // A finger drag upward over the list scrolls further toward the end.
    run.drag(lx, ly + 0.1f, lx, ly - 0.1f, 8);
    run.stepUntil([&] { return !GUI::guiListScrollerIsMoving(s.list->scroller); }, 600);
    run.step();
    EXPECT_GT(s.list->firstIndex, afterWheel);
    expectInvariants(*s.list, 20);
}

} // namespace
