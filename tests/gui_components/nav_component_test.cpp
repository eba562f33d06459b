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
