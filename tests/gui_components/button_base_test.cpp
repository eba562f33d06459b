// The button base: the confirm key, the tap rule, and the layout member's
// measure, placement and rounding.
#include "gui/components/button.h"

#include <gtest/gtest.h>

namespace {

// Drives a button with keys, drag events and layout passes, without drawing anything, through a
// subclass whose size and centring each test sets. Clicks come back through the group's event
// target as a kind and an id. For layout, Measure has to run before Arrange: it settles the scale,
// which Arrange combines with the position into the matrix passed to SetLayoutTransform, and the
// subclass keeps that matrix for checking.
struct TestButton : cGUIButtonComponent {
    explicit TestButton(GUI::cGUIComponentGroup* g) : cGUIButtonComponent(g, nullptr, nullptr, 5) {}
    void Activate() override { flags |= Active; }
    void Deactivate() override { flags &= ~static_cast<Qd::u32>(Active); }
    void Stop() override {}
    float GetWidth() override { return width; }
    float GetHeight() override { return height; }
    bool IsCentred() override { return centred; }
    void SetLayoutTransform(void* anchor, const Qd::Matrix_float& m) override
    {
        placedAt = anchor;
        placed = m;
    }
    // Sizes are in scene units, while layout works in hundredths of them: a width of 4.0 measures
    // as 400.
    float width = 0, height = 0;
    bool centred = true;
    void* placedAt = nullptr;
    Qd::Matrix_float placed;
};

struct Clicks {
    // The group calls back with the untyped target given to SetEventTarget, so the cast is right
    // only if that target is a Clicks.
    static void note(void* t, Qd::s32 kind, Qd::s32 id) { static_cast<Clicks*>(t)->events.push_back({kind, id}); }
    std::vector<std::pair<Qd::s32, Qd::s32>> events;
};

TEST(Button, OnlyAPressOfTheConfirmKeyClicks)
{
    struct Case {
        Qd::s32 key;
        Qd::u16 kind;
        bool clicks;
    };
    const Case cases[] = {
        {GUI::kGUIKeyAccept, GUI::sGUIKeyEvent::Press, true},
        {GUI::kGUIKeyAccept, GUI::sGUIKeyEvent::Repeat, false},
        {GUI::kGUIKeyAccept, GUI::sGUIKeyEvent::Held, false},
        {GUI::kGUIKeyBack, GUI::sGUIKeyEvent::Press, false},
        {GUI::kGUIKeyDown, GUI::sGUIKeyEvent::Press, false},
    };
    for (const Case& c : cases) {
        GUI::cGUIComponentGroup group;
        Clicks clicks;
        group.SetEventTarget(&clicks, &Clicks::note);
        auto* b = new TestButton(&group); // inactive: the base does not look
        GUI::sGUIKeyEvent e;
        e.key = c.key;
        e.kind = c.kind;
        e.source = GUI::sGUIKeyEvent::kKeyboardSource;
        // The return value says whether the key was used, and it must agree with the click: a
        // repeat or held accept key is neither used nor reported.
        EXPECT_EQ(b->HandleKey(e), c.clicks) << c.key << " " << c.kind;
        EXPECT_EQ(clicks.events.size(), c.clicks ? 1u : 0u);
        if (c.clicks) {
            // Kind 0 is what a click reports, and 5 is the id the TestButton constructor passes to
            // the base.
            EXPECT_EQ(clicks.events[0], (std::pair<Qd::s32, Qd::s32>{0, 5}));
        }
    }
}

TEST(Button, ATapClicksOnlyForItsCaptureAndOnlyOnce)
{
    struct Case {
        Qd::s32 kind;
        Qd::u32 flags;
        Qd::s32 captured, touchId;
        bool clicks;
    };
    const Case cases[] = {
        {GUI::sGUIDragEvent::Tap, 0, 4, 4, true},
        {GUI::sGUIDragEvent::DragEnded, 0, 4, 4, true},
        {GUI::sGUIDragEvent::Tap, 0, 4, -1, true},  // -1: any capture
        {GUI::sGUIDragEvent::Tap, 0, -1, -1, false}, // no capture at all
        {GUI::sGUIDragEvent::Tap, 0, 4, 6, false},   // another touch
        {GUI::sGUIDragEvent::Tap, GUI::sGUIDragEvent::Claimed, 4, 4, false},
        {GUI::sGUIDragEvent::Began, 0, 4, 4, false}, // a touch going down
        {GUI::sGUIDragEvent::SwipeEnded, 0, 4, 4, false},
    };
    for (const Case& c : cases) {
        GUI::cGUIComponentGroup group;
        Clicks clicks;
        group.SetEventTarget(&clicks, &Clicks::note);
        auto* b = new TestButton(&group);
        // Set directly, as if an earlier touch had been captured; -1 means none, and then even a
        // tap with touchId -1 does not click.
        b->touch.capturedTouch = c.captured;
        GUI::sGUIDragEvent e;
        e.kind = c.kind;
        e.flags = c.flags;
        e.touchId = c.touchId;
        b->OnDrag(e);
        EXPECT_EQ(clicks.events.size(), c.clicks ? 1u : 0u) << c.kind << " " << c.captured << " " << c.touchId;
        // A click marks the event as claimed, which is what stops a second button from clicking on
        // it. Without a click the flag stays as it came in.
        EXPECT_EQ((e.flags & GUI::sGUIDragEvent::Claimed) != 0, c.clicks || (c.flags & GUI::sGUIDragEvent::Claimed));
    }
}

TEST(Button, AnUnboundAreaIsNeverHit)
{
    GUI::cGUIComponentGroup group;
    auto* b = new TestButton(&group);
    GUI::sGUITouchEvent e;
    e.flags = GUI::sGUITouchEvent::RayFilled;
    EXPECT_FALSE(b->HitTest(e));
    // The qualified call bypasses the override in TestButton and asks the base itself, which
    // reports zero width while nothing is bound.
    EXPECT_EQ(b->cGUIButtonComponent::GetWidth(), 0.0f);
}

TEST(LayoutButton, MeasureShrinksByTheSmallerFactor)
{
    struct Case {
        float width, height;
        Qd::s32 wMode, w, hMode, h;
        bool scaled;
        float scale;
        Qd::s32 mw, mh;
    };
    // In the cases below, mode 0 leaves an axis free, 1 asks for an exact size and 2 sets an upper
    // limit. One factor serves both axes to keep the proportions: limits of 300 for 400 and 90 for
    // 100 give 0.75 and 0.9, so 0.75 wins and the height ends at 75, short of its exact 90.
    const Case cases[] = {
        {4.0f, 1.0f, 2, 300, 0, 0, true, 0.75f, 300, 75},      // at most 300 for 400
        {4.0f, 1.0f, 2, 300, 1, 50, true, 0.5f, 200, 50},      // the height's factor is smaller
        {4.0f, 1.0f, 2, 300, 1, 90, true, 0.75f, 300, 75},     // the width's is
        {4.0f, 1.0f, 2, 500, 2, 500, false, 1.0f, 400, 100},   // fits
        {4.0f, 1.0f, 1, 400, 1, 100, false, 1.0f, 400, 100},   // exactly its size
        {4.0f, 1.0f, 1, 800, 0, 0, true, 2.0f, 800, 200},      // exactly: grows too
        {4.0f, 1.0f, 0, 10, 0, 10, false, 1.0f, 400, 100},     // unconstrained
        {0.0f, 0.0f, 2, 10, 2, 10, false, 1.0f, 0, 0},         // unbound: no division
    };
    for (const Case& c : cases) {
        GUI::cGUIComponentGroup group;
        auto* b = new TestButton(&group);
        b->width = c.width;
        b->height = c.height;
        GUI::cGUIMeasureSpec spec;
        spec.mode[0] = c.wMode;
        spec.size[0] = c.w;
        spec.mode[1] = c.hMode;
        spec.size[1] = c.h;
        b->layout.Measure(spec);
        EXPECT_EQ(b->layout.scaled, c.scaled) << c.w << " " << c.h;
        EXPECT_FLOAT_EQ(b->layout.scale, c.scale) << c.w << " " << c.h;
        EXPECT_EQ(b->layout.measured[0], c.mw) << c.w << " " << c.h;
        EXPECT_EQ(b->layout.measured[1], c.mh) << c.w << " " << c.h;
    }
    cLayoutButton fresh;
    EXPECT_FLOAT_EQ(fresh.GetLayoutParam()->Weight, 1.0f);
}

TEST(LayoutButton, ArrangePlacesTheCornerOrTheCentre)
{
    // Only the address matters: the anchor is passed through to SetLayoutTransform and compared
    // there, never read.
    int anchor = 0;
    GUI::cGUIComponentGroup group;
    auto* b = new TestButton(&group);
    b->width = 1.0f;
    b->height = 0.5f;
    GUI::cGUIMeasureSpec free;
    b->layout.Measure(free);
    // Uncentred and unscaled: the position as it is.
    b->centred = false;
    // Layout positions are hundredths with y downwards, so (150, 250) becomes (1.5, -2.5) in the
    // scene.
    b->layout.Arrange({150, 250, &anchor}, {});
    EXPECT_EQ(b->placedAt, &anchor);
    EXPECT_FLOAT_EQ(b->placed.m[3][0], 1.5f);
    EXPECT_FLOAT_EQ(b->placed.m[3][1], -2.5f);
    EXPECT_FLOAT_EQ(b->placed.m[0][0], 1.0f);
    // Centred: moved by half its size, rounded.
    b->centred = true;
    // Half of 1.0 by 0.5 is added to the right and downwards: 1.5 + 0.5 = 2.0 and -2.5 - 0.25 =
    // -2.75.
    b->layout.Arrange({150, 250, &anchor}, {});
    EXPECT_FLOAT_EQ(b->placed.m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(b->placed.m[3][1], -2.75f);
    // Scaled: a uniform scale and half the scaled size.
    GUI::cGUIMeasureSpec tight;
    tight.mode[0] = 2;
    tight.size[0] = 50;
    // Measuring again replaces the earlier scale: a limit of 50 on a width of 100 gives 0.5. The
    // button is still centred, so the offsets are half of 0.5 and half of 0.25.
    b->layout.Measure(tight);
    b->layout.Arrange({0, 0, &anchor}, {});
    EXPECT_FLOAT_EQ(b->placed.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(b->placed.m[1][1], 0.5f);
    EXPECT_FLOAT_EQ(b->placed.m[3][0], 0.25f);
    EXPECT_FLOAT_EQ(b->placed.m[3][1], -0.13f) << "-0.125 rounded away from zero";
}

TEST(LayoutButton, RoundToHundredth)
{
    // Halves go away from zero, so 0.005 gives 0.01, and values well below half a hundredth
    // collapse to zero.
    const std::pair<float, float> cases[] = {
        {0.00005f, 0.0f}, {-1.236f, -1.24f}, {1.234f, 1.23f}, {0.0001f, 0.0f}, {0.005f, 0.01f}, {-0.0f, 0.0f},
    };
    for (auto [in, out] : cases)
        EXPECT_FLOAT_EQ(cLayoutButton::RoundToHundredth(in), out) << in;
}

} // namespace
