// Page indicators on the fixture screen: the bar's marker places, its
// scroll-positioned state, the circle's turn and loading animation, the
// colour bar's colours and last page, and the sized scroll-bar thumb.
#include "engine/material/effect_material.h"
#include "gui/components/page_indicator.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/param_holder.h"
#include "tests/gui_components/choose_kit.h"

#include <gtest/gtest.h>

#include <cmath>

using choosekit::Kit;

namespace {

// Puts three indicators on one screen's component group and starts it, but leaves activation to
// the test, so page count and page can be set first and take effect without a page-change
// animation. All three are activated together, even when a test looks at one.
struct PagesScreen {
    PagesScreen()
    {
        bar = new cIndicatorHandlerComponent(&kit.screen->group, kit.movie.Get(), Qd::qdStringFromText("Root.Pages"));
        circle = new cCircleIndicatorHandlerComponent(&kit.screen->group, kit.movie.Get(),
                                                      Qd::qdStringFromText("Root.Circle"), 3);
        colours = new cWIIUIndicatorHandlerComponent(&kit.screen->group, kit.movie.Get(),
                                                     Qd::qdStringFromText("Root.Colours"), 4);
        kit.screen->group.Start();
    }
    void activate()
    {
        kit.screen->group.Activate();
        kit.step();
    }
    // Turns clip time into frames at 30 a second. Without a player it returns -1, which matches
    // none of the expected frames.
    float sizeFrame(const cGUIQDMovieNodeOwner& o) const
    {
        cGUIAnimClipPlayer* p = o.GetClipPlayer();
        return p ? p->Time() * 30.0f : -1.0f;
    }
    Kit kit;
    cIndicatorHandlerComponent* bar = nullptr;
    cCircleIndicatorHandlerComponent* circle = nullptr;
    cWIIUIndicatorHandlerComponent* colours = nullptr;
};

TEST(PageIndicator, TheBarPlacesItsMarkerInPageSlots)
{
    // With slot = 4 / pages, the marker sits at -2 + (page + 0.5) * slot: page 9 of 10 gives -2 +
    // 9.5 * 0.4 = 1.8. The size frame is 100 * slot, but for 20 pages that is 20 and the floor of
    // 34 applies. The floor changes only the size; the place still uses the 0.2 slot.
    struct Case {
        Qd::u8 pages;
        Qd::s8 page;
        float x, frame;
    };
    // Bar width 4: 4 pages of 1 (frame 100); 10 pages of 0.4 (frame 40);
    // 20 pages of 0.2 (below the floor: frame 34).
    for (const Case& c : {Case{4, 0, -1.5f, 100}, Case{4, 3, 1.5f, 100}, Case{10, 9, 1.8f, 40}, Case{20, 0, -1.9f, 34}}) {
        PagesScreen s;
        s.bar->SetPageCount(c.pages);
        s.bar->SetCurrentPage(c.page);
        s.activate();
        EXPECT_NEAR(s.bar->markerX, c.x, 1e-5f) << int(c.pages) << " " << int(c.page);
        EXPECT_NEAR(s.sizeFrame(s.bar->sizeAnim), c.frame, 0.01f) << int(c.pages);
    }
}

TEST(PageIndicator, APageChangeLeavesThenArrives)
{
    PagesScreen s;
    s.bar->SetPageCount(4);
    s.bar->SetCurrentPage(0);
    s.activate();
    // After activation a page change is animated: the marker keeps page 0's place while leaving
    // and takes the new one, -2 + 2.5 = 0.5, on the way in.
    s.bar->SetCurrentPage(2);
    EXPECT_EQ(s.bar->state, cIndicatorHandlerComponent::Leaving);
    EXPECT_NEAR(s.bar->markerX, -1.5f, 1e-5f);
    // The limit of 40 steps makes a stuck animation fail the check below instead of hanging the
    // test.
    for (Qd::s32 i = 0; i < 40 && s.bar->state != cIndicatorHandlerComponent::Idle; ++i)
        s.kit.step();
    EXPECT_EQ(s.bar->state, cIndicatorHandlerComponent::Idle);
    EXPECT_NEAR(s.bar->markerX, 0.5f, 1e-5f);
    EXPECT_TRUE(s.bar->anim.GetClipPlayer()->loop);
}

TEST(PageIndicator, ScrollPositionsPlaceTheMarkerUntilTheNextActivation)
{
    PagesScreen s;
    s.bar->SetPageCount(4);
    s.bar->SetCurrentPage(1);
    s.activate();
    cGUIAnimClipPlayer* p = s.bar->anim.GetClipPlayer();
    // The arguments are a position and its range. Position 0 puts the marker in the first page's
    // slot although page 1 is current, and the clip is held still there.
    s.bar->SetScrollPosition(0.0f, 1.0f);
    EXPECT_NEAR(s.bar->markerX, -1.5f, 1e-5f);
    // Halfway through clip 0 (frames 0 to 5).
    EXPECT_NEAR(p->Time(), 2.5f / 30.0f, 1e-4f);
    EXPECT_FALSE(p->IsPlaying());
    // The marker runs from -1.5 to 1.5, so half the range is -1.5 + 0.5 * 3 = 0. That lies between
    // the slots of pages 1 and 2: scrolling does not snap to a page.
    s.bar->SetScrollPosition(0.5f, 1.0f);
    EXPECT_NEAR(s.bar->markerX, 0.0f, 1e-5f);
    EXPECT_TRUE(p->IsPlaying());
    EXPECT_TRUE(p->loop);
    // While scrolled, a page change does not move the marker, which would go to 1.5 for page 3.
    // Only Stop and Activate bring back the animated page changes.
    s.bar->SetCurrentPage(3);
    EXPECT_EQ(s.bar->state, cIndicatorHandlerComponent::Scrolled);
    EXPECT_NEAR(s.bar->markerX, 0.0f, 1e-5f);
    s.bar->Stop();
    s.bar->Activate();
    EXPECT_EQ(s.bar->state, cIndicatorHandlerComponent::Idle);
    s.bar->SetCurrentPage(2);
    EXPECT_EQ(s.bar->state, cIndicatorHandlerComponent::Leaving);
    // A zero range is no crash: the marker goes to the start.
    s.bar->SetScrollPosition(0.3f, 0.0f);
    EXPECT_NEAR(s.bar->markerX, -1.5f, 1e-5f);
}

TEST(PageIndicator, FewerThanTwoPagesHideTheBar)
{
    PagesScreen s;
    s.bar->SetPageCount(1);
    s.bar->SetCurrentPage(0);
    s.activate();
    // With a single page the change must not start the leaving animation; the bar stays idle.
    s.bar->SetCurrentPage(3);
    EXPECT_EQ(s.bar->state, cIndicatorHandlerComponent::Idle);
    // Through the interface the class registration hands out.
    cRTIObjectRef ref{s.bar, s.bar->GetClassRTI()};
    // The interface is a member of the component, not the component itself, so CastTo has to
    // return that member's address. The static_cast checks nothing at run time, which is why the
    // address is asserted before use.
    auto* i = static_cast<cIndicatorInterface*>(ref.CastTo(cIndicatorInterface::GetStaticClassRTI()).object);
    ASSERT_EQ(i, &s.bar->indicatorMember);
    i->SetPageCount(4);
    EXPECT_EQ(s.bar->pageCount, 4);
    // A page of -1 is accepted as a change and starts the leaving animation like any other.
    i->SetCurrentPage(-1);
    EXPECT_EQ(s.bar->state, cIndicatorHandlerComponent::Leaving);
}

TEST(PageIndicator, TheCircleTurnsAndShowsLoading)
{
    PagesScreen s;
    s.circle->SetPageCount(4);
    s.circle->SetCurrentPage(1);
    s.activate();
    // Each of the 4 pages is 360 / 4 = 90 degrees, so page 1 stands at 90. The turn is kept
    // positive and applied to the node with the opposite sign.
    EXPECT_FLOAT_EQ(s.circle->turn, 90.0f);
    const Qd::Matrix_float& m = s.circle->indicator.GetNode<cGUIQDModelNode>()->localMatrix;
    // -90 degrees about z: x goes to -y.
    EXPECT_NEAR(m.m[0][1], -1.0f, 1e-5f);

    // Loading passes through an intro and an outro clip, and 20 steps are enough for either to
    // end. The page stored meanwhile shows only once the state is back to Pages: 2 * 90 = 180.
    s.circle->SetLoading(true);
    EXPECT_EQ(s.circle->state, cCircleIndicatorHandlerComponent::LoadingIn);
    s.circle->SetCurrentPage(2); // stored, not shown while loading
    EXPECT_FLOAT_EQ(s.circle->turn, 90.0f);
    for (Qd::s32 i = 0; i < 20; ++i)
        s.kit.step();
    EXPECT_EQ(s.circle->state, cCircleIndicatorHandlerComponent::Loading);
    s.circle->SetLoading(false);
    EXPECT_EQ(s.circle->state, cCircleIndicatorHandlerComponent::LoadingOut);
    for (Qd::s32 i = 0; i < 20; ++i)
        s.kit.step();
    EXPECT_EQ(s.circle->state, cCircleIndicatorHandlerComponent::Pages);
    EXPECT_FLOAT_EQ(s.circle->turn, 180.0f);
}

// Packs the material's first three colour components as red, green, blue, rounding because a byte
// divided by 255 and scaled back may fall just short of a whole number. The value for a missing
// material or parameter has its top byte set, so no packed colour can equal it.
Qd::u32 colourOf(Qd::EffectMaterial* m)
{
    const Qd::s32 i = m ? m->findParameter(Qd::qdStringFromText("color")) : -1;
    if (i < 0)
        return 0xFFFFFFFFu;
    const auto& p = m->parameters[static_cast<size_t>(i)];
    Qd::u32 rgb = 0;
    for (Qd::s32 c = 0; c < 3; ++c)
        rgb = rgb << 8 | static_cast<Qd::u32>(std::lround(p.valueFloat(c) * 255.0f));
    return rgb;
}

// The colours are the GUI parameter holder's palette from the demo's
// "colors.cfg" (five colours), taken modulo the smaller of the page count
// and the palette's length.
TEST(PageIndicator, TheColourBarColoursByPageFromThePalette)
{
    struct Case {
        Qd::u8 pages;
        Qd::s8 page;
        Qd::u32 panel;
        Qd::u32 nodes[3];
    };
    // Node i shows palette entry (page + i) modulo min(pages, 5), and the panel matches node 0.
    // For 8 pages at page 6 the entries are 6 % 5 = 1, then 2 and 3; for 2 pages at page 1 they
    // are 1, 0, 1.
    for (const Case& c : {Case{3, 2, 0x7A7A7A, {0x7A7A7A, 0xF2F2F2, 0xFFB020}},
                          Case{8, 6, 0xFFB020, {0xFFB020, 0x7A7A7A, 0x202838}},
                          Case{2, 1, 0xFFB020, {0xFFB020, 0xF2F2F2, 0xFFB020}}}) {
        PagesScreen s;
        auto* holder = dynamic_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
        ASSERT_TRUE(holder);
        // The expected colours of the 8-page case hold only if the palette wraps at five.
        ASSERT_EQ(holder->Palette().size(), 5u);
        s.colours->SetPageCount(c.pages);
        s.colours->SetCurrentPage(c.page);
        s.activate();
        ASSERT_EQ(s.colours->colorNodes.size(), 3u);
        EXPECT_EQ(colourOf(s.colours->panel.GetMaterial()), c.panel) << int(c.pages) << " " << int(c.page);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(colourOf(s.colours->colorNodes[i]->GetMaterial()), c.nodes[i]) << int(c.pages) << " " << i;
        EXPECT_NEAR(s.sizeFrame(s.colours->colorAnim), c.pages - 1.0f, 0.01f);
    }
    PagesScreen s;
    s.colours->SetPageCount(3);
    s.colours->SetCurrentPage(2);
    s.activate();
    // The end of the range maps to the last page, which is already current; going back to 0 then
    // changes the page and with it the colours.
    s.colours->SetScrollPosition(1.0f, 1.0f);
    EXPECT_EQ(s.colours->currentPage, 2);
    s.colours->SetScrollPosition(0.0f, 1.0f);
    EXPECT_EQ(s.colours->currentPage, 0);
    EXPECT_EQ(colourOf(s.colours->panel.GetMaterial()), 0xF2F2F2u) << "a page change recolours";
}

// A scroll target with settable answers. The ratio is the content's length in pages, so the
// default of 1 fits on one page and cannot scroll.
struct Scrollable : cGUIScrollBar::cScrollableInterface {
    void ScrollTo(float f) override { position = f; }
    float GetPosition() override { return position; }
    float GetPageRatio() override { return ratio; }
    bool CanScroll() override { return ratio > 1.0f; }
    void StepForward() override {}
    void StepBack() override {}
    float position = 0.0f;
    float ratio = 1.0f;
};

TEST(PageIndicator, TheScrollBarThumbIsSizedByThePageRatio)
{
    Kit kit;
    // The bar node: "Area" and the sized "Indicator".
    auto* bar = new cMETROScrollBarComponent(&kit.screen->group, kit.movie.Get(), Qd::qdStringFromText("Root.Pages"), 5);
    // The bar is given this local's address, so the list must live as long as it is the target;
    // the SetTarget(nullptr) further down detaches it.
    Scrollable list;
    list.ratio = 0.5f;
    kit.screen->group.Start();
    bar->SetTarget(&list);
    kit.screen->group.Activate();
    EXPECT_FALSE(bar->IsShown());
    list.ratio = 4.0f;
    // The same list is set again after its ratio changed, and the bar now shows because 4 pages
    // can scroll.
    bar->SetTarget(&list);
    EXPECT_TRUE(bar->IsShown());
    // Track height 0.2: 0.2 / 4 is below the 0.5 floor.
    EXPECT_FLOAT_EQ(bar->thumbSize, 0.5f);
    bar->SetThumbPosition(1.0f);
    // The place is the track's top, 0.1, less position times (track - thumb), less half the thumb.
    // The floored thumb is longer than the track, so the travel is -0.3 and the result is 0.1 +
    // 0.3 - 0.25 = 0.15.
    EXPECT_NEAR(bar->thumbY, 0.1f - (0.2f - 0.5f) - 0.25f, 1e-5f);
    bar->SetThumbPosition(1.0005f); // within 0.001: ignored
    EXPECT_FLOAT_EQ(bar->current, 1.0f);
    bar->SetTarget(nullptr);
    EXPECT_FALSE(bar->IsShown());
    // Without a target a new position is ignored, so the last accepted value of 1 stays.
    bar->SetThumbPosition(0.0f);
    EXPECT_FLOAT_EQ(bar->current, 1.0f);
}

} // namespace
