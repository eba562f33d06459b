// The list box's window and selection: case tables over the item count
// (empty, one row, fewer rows than the window, more), the key steps with
// and without wrap through the navigation node's key path, refreshes on a
// new data version and a reset stamp, and the scroller's motions.
#include "gui/components/linear_switch.h"
#include "gui/components/list_box.h"
#include "gui/components/scrollable_text.h"
#include "tests/gui_components/kit/kit.h"
#include "tests/gui_components/list_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using GUI::sGUIKeyEvent;

sGUIKeyEvent key(Qd::s32 k, Qd::u16 kind = sGUIKeyEvent::Press) { return sGUIKeyEvent{kind, 0, k}; }

// A list box over n items with no movie (seven visible rows and the two
// extra ones), active and focused, its group recording events.
struct Box {
    explicit Box(Qd::s32 n, cGUIListBox::sSettings s = {})
    {
        // The group keeps a raw pointer to this Box as its event target, so a Box must not be
        // copied or moved.
        group.SetEventTarget(this, [](void* t, Qd::s32 kind, Qd::s32 id) {
            static_cast<Box*>(t)->events.push_back({kind, id});
        });
        rows = new listfix::FixtureRows(n);
        // The last argument, 5, is the id that the list's events carry in the tests below.
        list = new cGUIListBox(&group, nullptr, Qd::PureString(), nullptr, s, 5);
        list->SetHandler(rows);
        // Gives up the Box's own reference once the list has the rows; the tests go on using the
        // pointer, which relies on the list keeping them alive.
        rows->release();
        group.Start();
        group.Activate();
        list->navigation.OnFocusGained();
        // Starting, activating and focusing may report events of their own; dropping them lets
        // tests count from zero.
        events.clear();
    }
    bool press(Qd::s32 k, Qd::u16 kind = sGUIKeyEvent::Press)
    {
        // The result is taken before the update, so it tells whether the key was accepted. The
        // update then opens the next frame, since the list takes one key per frame.
        const bool taken = list->navigation.HandleKey(key(k, kind));
        group.Update(kit::kStep);
        return taken;
    }
    // Holds after any operation: the window stays inside the items and the row inside the window.
    // With 20 items and 7 visible rows, firstIndex runs from 0 to 13 and selectedRow from 0 to 6.
    void invariants() const
    {
        const Qd::s32 n = rows->items, v = list->settings.visibleRows;
        EXPECT_GE(list->firstIndex, 0);
        EXPECT_LE(list->firstIndex, std::max(n - v, 0));
        EXPECT_GE(list->selectedRow, 0);
        EXPECT_LE(list->selectedRow, v - 1);
        // An empty list has no valid index, so the bound cannot be asked of it.
        if (n > 0) {
            EXPECT_LT(list->SelectedIndex(), n);
        }
    }
    GUI::cGUIComponentGroup group;
    cGUIListBox* list = nullptr;
    listfix::FixtureRows* rows = nullptr;
    std::vector<kit::Event> events;
};

TEST(ListBox, SelectItemClampsAndCentresTheWindow)
{
    // The expected first item and row add up to the selected item. Centring puts it on row 3 of 0
    // to 6, so item 15 gives 15 - 3 = 12. Item 18 would give 15, but the window stops at 20 - 7 =
    // 13, which leaves row 5.
    struct Case {
        Qd::s32 items, index, first, row;
    } cases[] = {
        {20, 15, 12, 3}, // outside the window: centred on it
        {20, 25, 13, 6}, // beyond the last: the last, the window at N - V
        {20, -3, 0, 0},  // negative: item 0
        {20, 18, 13, 5}, // near the end the window stops at N - V
        {20, 3, 0, 3},   // inside the window: only the row moves
        {5, 4, 0, 4},    // N <= V: the window never moves
        {7, 6, 0, 6},    // exactly V items
        {8, 7, 1, 6},    // one more than V
        {1, 3, 0, 0},    // one row
        {0, 2, 0, 0},    // empty: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items, index " << c.index);
        // A new box for each case, so the window starts at the top and "inside the window" means
        // items 0 to 6.
        Box b(c.items);
        // The whole table is worked out for seven rows, so another default ends the test here
        // instead of failing case by case.
        ASSERT_EQ(b.list->settings.visibleRows, 7);
        b.list->SelectItem(c.index);
        EXPECT_EQ(b.list->firstIndex, c.first);
        EXPECT_EQ(b.list->selectedRow, c.row);
        b.invariants();
    }
}

TEST(ListBox, KeyStepsWrapOnAPressAndStopOnARepeat)
{
    // Going past an end takes both wrap and a fresh press: from item 19 a press goes to 0, while
    // an auto-repeat stays at 19. The step from 6 to 7 crosses the window's lower edge without
    // reaching an end.
    struct Case {
        Qd::s32 items, start, keyCode;
        Qd::u16 kind;
        Qd::u8 wrap;
        Qd::s32 selected;
    } cases[] = {
        {20, 19, GUI::kGUIKeyDown, sGUIKeyEvent::Press, 1, 0},
        {20, 19, GUI::kGUIKeyDown, sGUIKeyEvent::Repeat, 1, 19},
        {20, 19, GUI::kGUIKeyDown, sGUIKeyEvent::Press, 0, 19},
        {20, 0, GUI::kGUIKeyUp, sGUIKeyEvent::Press, 1, 19},
        {20, 0, GUI::kGUIKeyUp, sGUIKeyEvent::Repeat, 1, 0},
        {20, 6, GUI::kGUIKeyDown, sGUIKeyEvent::Press, 1, 7},
        {5, 4, GUI::kGUIKeyDown, sGUIKeyEvent::Press, 1, 0},
        {1, 0, GUI::kGUIKeyDown, sGUIKeyEvent::Press, 1, 0},
        {0, 0, GUI::kGUIKeyDown, sGUIKeyEvent::Press, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items from " << c.start << " key " << c.keyCode << " kind "
                                        << c.kind << " wrap " << int(c.wrap));
        cGUIListBox::sSettings s;
        s.wrap = c.wrap;
        Box b(c.items, s);
        b.list->SelectItem(c.start);
        // The key counts as taken even when the selection cannot move, as at the last item without
        // wrap or in an empty list.
        EXPECT_TRUE(b.press(c.keyCode, c.kind));
        // An empty list has no selection to compare, so 0 stands in for it and the case checks the
        // key result and the invariants.
        EXPECT_EQ(c.items == 0 ? 0 : b.list->SelectedIndex(), c.selected);
        b.invariants();
    }
}

TEST(ListBox, HeldKeysAndOneKeyPerFrameAndHandlerKeys)
{
    Box b(20);
    // Calls HandleKey directly, because press() would run an update and so start a new frame
    // between the keys. The refused held key does not use up the frame: the press after it is
    // taken.
    EXPECT_FALSE(b.list->navigation.HandleKey(key(GUI::kGUIKeyDown, sGUIKeyEvent::Held)));
    EXPECT_TRUE(b.list->navigation.HandleKey(key(GUI::kGUIKeyDown)));
    EXPECT_FALSE(b.list->navigation.HandleKey(key(GUI::kGUIKeyDown))) << "a second key in one frame";
    b.group.Update(kit::kStep);
    // One step from item 0, although two presses were sent in the frame.
    EXPECT_EQ(b.list->SelectedIndex(), 1);
    // The select key clicks, but not on an auto-repeat.
    EXPECT_TRUE(b.press(GUI::kGUIKeyAccept));
    EXPECT_FALSE(b.press(GUI::kGUIKeyAccept, sGUIKeyEvent::Repeat));
    EXPECT_EQ(std::count(b.events.begin(), b.events.end(), kit::Event{cGUIListBox::kEventClicked, 5}), 1);
    // A key the handler takes never reaches the list box.
    b.rows->consumedKey = GUI::kGUIKeyDown;
    // A key the handler consumes is still reported as taken, but the selection stays where it was.
    EXPECT_TRUE(b.press(GUI::kGUIKeyDown));
    EXPECT_EQ(b.list->SelectedIndex(), 1);
    EXPECT_FALSE(b.press(GUI::kGUIKeyLeft)) << "other keys pass on";
}

TEST(ListBox, RandomKeysKeepTheInvariants)
{
    // A fixed seed gives the same key sequence on each run, so a failure can be repeated.
    std::mt19937 rng(69);
    // Covers the empty list, the smallest ones, and both sides of the seven-row window.
    for (Qd::s32 n : {0, 1, 2, 6, 7, 8, 20}) {
        SCOPED_TRACE(testing::Message() << n << " items");
        Box b(n);
        for (int i = 0; i < 200; ++i) {
            const Qd::s32 k = rng() % 2 ? GUI::kGUIKeyDown : GUI::kGUIKeyUp;
            const Qd::u16 kind = rng() % 3 == 0 ? sGUIKeyEvent::Repeat : sGUIKeyEvent::Press;
            // About one step in five pages forward instead of sending a key, passing on whether
            // the step counts as a repeat.
            if (rng() % 5 == 0)
                b.list->PageForward(kind == sGUIKeyEvent::Repeat);
            else
                b.press(k, kind);
            b.invariants();
            // Stops at the first broken step; the steps after it would start from a bad state and
            // repeat the same failure.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(ListBox, ANewDataVersionRefreshesAndANewResetStampReturnsToTheTop)
{
    Box b(20);
    b.list->SelectItem(15);
    // Read after SelectItem, so refreshes made by the selection itself are not counted.
    const Qd::s32 before = b.rows->refreshes;
    b.group.Update(kit::kStep);
    EXPECT_EQ(b.rows->refreshes, before) << "no change, no refresh";
    b.rows->dataVersion++;
    b.group.Update(kit::kStep);
    // One new version gives exactly one refresh, and the selection survives it.
    EXPECT_EQ(b.rows->refreshes, before + 1);
    EXPECT_EQ(b.list->SelectedIndex(), 15);
    b.rows->resetStamp++;
    // The version is raised together with the stamp, so the update has new data to notice when it
    // finds the new stamp.
    b.rows->dataVersion++;
    b.group.Update(kit::kStep);
    EXPECT_EQ(b.list->SelectedIndex(), 0);
    EXPECT_EQ(b.list->firstIndex, 0);
    // Items removed under the selection: the list returns to item 0.
    b.list->SelectItem(19);
    b.rows->items = 4;
    b.rows->dataVersion++;
    b.group.Update(kit::kStep);
    // Item 19 is gone with four items left. The selection goes to 0 and is not clamped to the new
    // last item, 3.
    EXPECT_EQ(b.list->SelectedIndex(), 0);
    b.invariants();
    // Inactive, a refresh waits for the next active update.
    b.list->Deactivate();
    b.list->Refresh();
    // The rows' version has not changed since the last update, so the difference comes from the
    // list's side: the version it has seen no longer matches, which leaves the refresh due.
    EXPECT_NE(b.list->seenDataVersion, b.rows->dataVersion);
}

TEST(ListBox, TheScrollBarSeesTheWindow)
{
    // The ratio is items divided by visible rows, not the reverse: 14 items over 7 rows give 2,
    // and one item gives 1/7. Scrolling starts above a ratio of 1.
    struct Case {
        Qd::s32 items;
        bool canScroll;
        float ratio;
    } cases[] = {{0, false, 0.0f}, {1, false, 1.0f / 7}, {7, false, 1.0f}, {14, true, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        Box b(c.items);
        cGUIScrollBar::cScrollableInterface* t = b.list->ScrollTarget();
        EXPECT_EQ(t->CanScroll(), c.canScroll);
        EXPECT_FLOAT_EQ(t->GetPageRatio(), c.ratio);
        if (!c.canScroll) {
            // A list that cannot scroll reports the middle as its position.
            EXPECT_FLOAT_EQ(t->GetPosition(), 0.5f);
            continue;
        }
        // With 14 items the first index runs from 0 to 7, so 1.0 gives 7 and 0.49 gives 3.43,
        // which lands on 3. Positions below zero are clamped to the top.
        t->ScrollTo(1.0f);
        EXPECT_EQ(b.list->firstIndex, 7);
        EXPECT_FLOAT_EQ(t->GetPosition(), 1.0f);
        t->ScrollTo(0.49f);
        EXPECT_EQ(b.list->firstIndex, 3);
        t->ScrollTo(-4.0f);
        EXPECT_EQ(b.list->firstIndex, 0);
        b.invariants();
    }
}

// ---- The scroller on its own.

GUI::sGUIListScroller scroller(Qd::s32 count)
{
    GUI::sGUIListScroller s;
    // The reset comes first, since it would otherwise undo the settings, the cleared disabled flag
    // and the count set below.
    GUI::guiListScrollerReset(s);
    GUI::guiListScrollerInit(s, GUI::sGUIListScrollerSettings{});
    s.disabled = 0;
    GUI::guiListScrollerSetCount(s, count);
    return s;
}

// Returns the number of updates needed to reach Idle, at least 1, or -1 when the limit runs out.
// The default of 2000 steps is about 33 seconds of GUI time.
int settle(GUI::sGUIListScroller& s, int limit = 2000)
{
    for (int i = 1; i <= limit; ++i) {
        GUI::guiListScrollerUpdate(s, kit::kStep);
        if (s.state == GUI::sGUIListScroller::Idle)
            return i;
    }
    return -1;
}

TEST(ListScroller, KeyStepsEndOnARowAndStayInsideTheCount)
{
    // Scroller rows count from 1, so the last row equals the count. Four steps down from row 13 of
    // 14 stop at 14, and five steps up from row 2 stop at 1.
    struct Case {
        Qd::s32 count, startRow, presses, keyCode, endRow;
    } cases[] = {
        {14, 1, 1, GUI::kGUIKeyDown, 2}, {14, 1, 3, GUI::kGUIKeyDown, 4}, {14, 13, 4, GUI::kGUIKeyDown, 14},
        {14, 2, 5, GUI::kGUIKeyUp, 1},   {1, 1, 2, GUI::kGUIKeyDown, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " from " << c.startRow << " x" << c.presses);
        GUI::sGUIListScroller s = scroller(c.count);
        s.currentRow = c.startRow;
        for (int i = 0; i < c.presses; ++i) {
            // The flag lets one key through per frame; clearing it by hand queues several steps
            // with no update between them.
            s.keyHandled = 0;
            GUI::guiListScrollerHandleKey(s, key(c.keyCode));
        }
        EXPECT_GT(settle(s), 0);
        EXPECT_EQ(s.currentRow, c.endRow);
        // No fraction left means the motion ended exactly on a row and not between two.
        EXPECT_FLOAT_EQ(s.fraction, 0.0f);
        EXPECT_GE(s.position, 1.0f);
        EXPECT_LE(s.position, static_cast<float>(c.count));
    }
}

TEST(ListScroller, ARunOfKeyStepsStaysWithinTheRunAheadLimit)
{
    GUI::sGUIListScroller s = scroller(100);
    for (int i = 0; i < 30; ++i) {
        s.keyHandled = 0;
        GUI::guiListScrollerHandleKey(s, key(GUI::kGUIKeyDown));
    }
    // The limit is measured from targetRow, and no update has run that could work off any of the
    // 30 presses.
    EXPECT_LE(s.stepRow, s.targetRow + s.settings.runAhead);
}

TEST(ListScroller, AWheelGlideSlowsByFrictionAndStopsInsideTheRange)
{
    struct Case {
        Qd::s32 count;
        float wheel;
    } cases[] = {{14, -1}, {14, -3}, {14, 3}, {3, -10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " wheel " << c.wheel);
        GUI::sGUIListScroller s = scroller(c.count);
        GUI::cGUITouchArea area;
        // The drag event is matched against the touch captured by the tracker's area, so the area
        // is set up as if the mouse had captured it.
        s.tracker.area = &area;
        area.capturedTouch = GUI::sGUITouchEvent::kMouseId;
        GUI::sGUIDragEvent e;
        e.touchId = GUI::sGUITouchEvent::kMouseId;
        e.kind = GUI::sGUIDragEvent::Wheel;
        e.dy = c.wheel;
        GUI::guiListScrollerOnDrag(s, e);
        // The event is changed in place: a scroller that uses the wheel marks it as claimed.
        EXPECT_TRUE(e.flags & GUI::sGUIDragEvent::Claimed);
        EXPECT_EQ(s.state, GUI::sGUIListScroller::Riraz);
        // The sign is reversed, so a negative wheel value moves towards later rows. A wheel of -1
        // gives 30 times keySpeed, and 3 gives -90 times keySpeed.
        EXPECT_FLOAT_EQ(s.velocity, -30.0f * s.settings.keySpeed * c.wheel);
        float last = std::fabs(s.velocity);
        // The glide may end within these five updates, as it can in a short list, so the state is
        // tested again before each one.
        for (int i = 0; i < 5 && s.state == GUI::sGUIListScroller::Riraz; ++i) {
            GUI::guiListScrollerUpdate(s, kit::kStep);
            EXPECT_LE(std::fabs(s.velocity), last);
            last = std::fabs(s.velocity);
        }
        EXPECT_GT(settle(s), 0);
        // The position is the row plus its fraction. Even the wheel of -10 over three rows has to
        // end between 1 and 3.
        const float shown = static_cast<float>(s.currentRow) + s.fraction;
        EXPECT_GE(shown, 1.0f);
        EXPECT_LE(shown, static_cast<float>(c.count));
        // The area is declared after the scroller and is destroyed first, so the pointer is
        // cleared before that.
        s.tracker.area = nullptr;
    }
}

} // namespace

namespace {

TEST(ListBox, RowEventsSelectAndClick)
{
    Box b(20);
    // Item 10 lies outside the first window, so it is centred: the window starts at 7 and the
    // selection is on row 3. The first notification below therefore names a different row.
    b.list->SelectItem(10);
    const Qd::s32 first = b.list->firstIndex;
    // Handler row 3 is window row 2 (the extra row above is handler row 0).
    b.list->rows.Notify(0, 3);
    EXPECT_EQ(b.list->selectedRow, 2);
    EXPECT_EQ(b.events.back(), (kit::Event{cGUIListBox::kEventRowPicked, 5}));
    b.list->rows.Notify(0, 3);
    EXPECT_EQ(b.events.back(), (kit::Event{cGUIListBox::kEventClicked, 5})) << "a click on the selected row";
    // The extra rows and rows past the items are no rows to pick.
    b.events.clear();
    // Handler rows 1 to 7 are the visible ones; 0 and 8 are the extra rows above and below.
    b.list->rows.Notify(0, 0);
    b.list->rows.Notify(0, 8);
    EXPECT_TRUE(b.events.empty());
    b.list->rows.Notify(1, 5);
    EXPECT_EQ(b.list->selectedRow, 4);
    // Picking a visible row moves the selection without scrolling the window.
    EXPECT_EQ(b.list->firstIndex, first);
    // Checked with ASSERT because the lines below index into the events. Their order counts: the
    // change is reported before the pick.
    ASSERT_EQ(b.events.size(), 3u);
    EXPECT_EQ(b.events[1], (kit::Event{cGUIListBox::kEventChanged, 5}));
    EXPECT_EQ(b.events[2], (kit::Event{cGUIListBox::kEventRowPicked, 5}));
    // Two items only: a press on the fourth row picks nothing.
    Box small(2);
    small.list->rows.Notify(1, 4);
    // Handler row 4 is window row 3, past the two items, so the selection stays on row 0.
    EXPECT_EQ(small.list->selectedRow, 0);
}

TEST(ListBox, TheClassesAreRegisteredAsTheirNames)
{
    cClassRTIBase::RegisterAll();
    struct Case {
        const char* name;
        bool creatable;
    } cases[] = {{"cGUIListBox", true},
                 {"cGUIScrollBar", true},
                 {"cGUIAnimatedScrollBar", true},
                 {"cScrollableTextComponent", true},
                 {"cDialSwitchBaseComponent", false},
                 {"cDialSwitchComponent", false},
                 {"cLinearSwitchBaseComponent", false}};
    (void)cGUIListBox::GetStaticClassRTI();
    (void)cGUIScrollBar::GetStaticClassRTI();
    (void)cGUIAnimatedScrollBar::GetStaticClassRTI();
    (void)cDialSwitchBaseComponent::GetStaticClassRTI();
    (void)cDialSwitchComponent::GetStaticClassRTI();
    (void)cLinearSwitchBaseComponent::GetStaticClassRTI();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cClassRTIBase* rti = cClassRTIBase::FindClass(Qd::qdStringFromText(c.name));
        ASSERT_TRUE(rti);
        // A class is creatable exactly when its type info is not the abstract kind; the table
        // covers both directions.
        EXPECT_EQ(dynamic_cast<tAbstractClassRTI*>(rti) == nullptr, c.creatable);
        if (!c.creatable)
            continue;
        cRTIObjectRef made = rti->Create();
        ASSERT_FALSE(made.IsNull());
        EXPECT_FALSE(made.CastTo(GUI::cGUITouchInputHandler::GetStaticClassRTI()).IsNull());
        // Each created object is destroyed explicitly once its cast has been checked.
        made.Destroy();
    }
    cRTIObjectRef list = cGUIListBox::GetStaticClassRTI()->Create();
    EXPECT_TRUE(list.IsA(cBasicNavComponent::GetStaticClassRTI()));
    EXPECT_FALSE(list.CastTo(GUI::cGUINavigationNode::GetStaticClassRTI()).IsNull());
    list.Destroy();
}

} // namespace
