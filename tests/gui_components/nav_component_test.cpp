// The navigable bases: focusability from the flags, focusing by touch, the
// touch node's gate, and the dial area's consumed answer.
#include "gui/components/nav_component.h"
#include "gui/components/touch_areas.h"

#include <gtest/gtest.h>

namespace {

struct Probe : cBasicNavComponent {
    explicit Probe(GUI::cGUIComponentGroup* g) : cBasicNavComponent(g, nullptr, nullptr, 7) {}
    void Activate() override { flags |= Active; }
    void Deactivate() override { flags &= ~static_cast<Qd::u32>(Active); }
    void Stop() override {}
    bool HandleKey(const GUI::sGUIKeyEvent&) override { return false; }
    bool OnTouch(const GUI::sGUITouchEvent&) override
    {
        ++touches;
        return ownAnswer;
    }
    bool HitTest(const GUI::sGUITouchEvent&) override { return hit; }
    void OnTouchBegin(Qd::s32 id) override
    {
        begins.push_back(id);
        cBasicNavComponent::OnTouchBegin(id);
    }
    int touches = 0;
    bool ownAnswer = false;
    bool hit = true;
    std::vector<Qd::s32> begins;
};

TEST(NavComponent, FocusableNeedsBothFocusableAndActive)
{
    GUI::cGUIComponentGroup group;
    auto* p = new Probe(&group);
    EXPECT_EQ(p->flags & 0x60u, 0x60u);
    EXPECT_FALSE(p->navigation.IsFocusable());
    p->Activate();
    EXPECT_TRUE(p->navigation.IsFocusable());
    p->flags &= ~0x20u;
    EXPECT_FALSE(p->navigation.IsFocusable());
}

} // namespace

namespace {

// The touch node's gate: callbacks and the consumed answer only while the
// owner is focusable and touch enabled; hit tests always reach the owner.
TEST(TouchNode, TheOwnersFlagsGateTheTouch)
{
    struct Case {
        Qd::u32 flags;
        bool own, hit;
        bool consumed;
        size_t begins;
    };
    const Case cases[] = {
        {0x60, false, true, true, 1},  // captured by the base
        {0x60, true, false, true, 0},  // the owner's own answer
        {0x60, false, false, false, 0},
        {0x20, true, true, false, 0},  // touch disabled: never consumed
        {0x40, true, true, false, 0},  // not focusable
    };
    for (const Case& c : cases) {
        GUI::cGUIComponentGroup group;
        auto* p = new Probe(&group);
        p->flags = (p->flags & ~0x60u) | c.flags;
        p->ownAnswer = c.own;
        p->hit = c.hit;
        GUI::sGUITouchEvent e;
        e.touchId = 3;
        EXPECT_EQ(p->touch.OnTouch(e), c.consumed) << c.flags << c.own << c.hit;
        EXPECT_EQ(p->begins.size(), c.begins) << c.flags << c.own << c.hit;
        EXPECT_EQ(p->touch.HitTest(e), c.hit) << "forwarded whatever the flags";
    }
}

TEST(TouchNode, TouchingFocusesOnlyThroughTheNodesController)
{
    GUI::cGUIComponentGroup group;
    auto* a = new Probe(&group);
    auto* b = new Probe(&group);
    a->Activate();
    b->Activate();
    GUI::sGUITouchEvent e;
    e.touchId = 1;
    // No controller: the touch is taken but nothing is focused.
    EXPECT_TRUE(b->touch.OnTouch(e));
    EXPECT_FALSE(b->IsFocused());
    b->touch.Reset();
    GUI::cGUINavigationController nav;
    nav.active = 1;
    a->navigation.controller = b->navigation.controller = &nav;
    nav.SetFocus(&a->navigation);
    EXPECT_TRUE(b->touch.OnTouch(e));
    EXPECT_EQ(nav.focusedNode, &b->navigation);
    EXPECT_TRUE(b->IsFocused());
    EXPECT_FALSE(a->IsFocused());
    // Handler collection goes through the owner: the node itself is listed.
    GUI::cGUITouchHandlerList list;
    b->touch.AddToList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], &b->touch);
}

TEST(TouchComponent, FlagAndHandlerList)
{
    struct Bar : tBasicTouchComponent<cGUIScrollBarTouchArea> {
        void Activate() override {}
        void Deactivate() override {}
        void Stop() override {}
    };
    Bar bar;
    EXPECT_TRUE(bar.flags & 0x10u);
    EXPECT_TRUE(bar.touch.captures) << "the scroll bar's area keeps its captured drag";
    EXPECT_EQ(bar.NavigationNode(), nullptr);
    GUI::cGUITouchHandlerList list;
    bar.CollectTouchHandlers(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], &bar.touch);
}

} // namespace
