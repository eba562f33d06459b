// The scroll bar over the fixture's list box: shown only while the list can
// scroll, its thumb following the list, a thumb drag scrolling the list
// (top of the bar = start of the list, held at the ends), and a bar
// without step buttons.
#include "tests/gui_components/list_fixture.h"

#include "engine/scene/camera.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"

#include <gtest/gtest.h>

namespace {

struct BarRun {
    explicit BarRun(Qd::s32 items) : run(listfix::buildStandard(s, items))
    {
        // The bar's area keeps its captured drag, whose events then come
        // straight from the translator: it unprojects them with the screen's camera.
        if (run.ok())
            s.bar->touch.camera = run.layer()->ownScene.camera;
    }
    // The screen fraction of a point on the bar (y in bar units from its centre).
    void barPoint(float by, float& fx, float& fy)
    {
        fx = fy = 0;
        Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(s.bar->bar.node);
        ASSERT_TRUE(r);
        Qd::Point3_float p = r->getWorldMatrix().getTranslation();
        Qd::Point3_float ndc = run.layer()->ownScene.camera->projectWorldPoint(p.x, p.y + by, p.z);
        fx = (ndc.x + 1.0f) * 0.5f;
        fy = (1.0f - ndc.y) * 0.5f;
    }
    float thumbY()
    {
        Qd::Fp::Space* t = s.bar->thumb.GetSceneObject();
        Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(s.bar->bar.node);
        return t && r ? t->getWorldMatrix().getTranslation().y - r->getWorldMatrix().getTranslation().y : -99.0f;
    }
    listfix::Screen s;
    listfix::Run run;
};

TEST(ScrollBar, AListThatFitsHidesTheBarAndAGrowingOneShowsIt)
{
    BarRun b(5);
    ASSERT_TRUE(b.run.ok()) << b.run.why();
    EXPECT_FALSE(b.s.bar->IsShown());
    EXPECT_FALSE(b.s.bar->thumb.node->IsShown());
    EXPECT_FALSE(b.s.bar->nextButton || b.s.bar->prevButton) << "no NextButton, no buttons";
    EXPECT_FALSE(b.s.bar->CanUseButtons());
    b.s.rows->items = 30;
    b.s.rows->dataVersion++;
    b.run.step();
    EXPECT_TRUE(b.s.bar->IsShown());
    EXPECT_TRUE(b.s.bar->thumb.node->IsShown());
    EXPECT_NEAR(b.thumbY(), 1.05f, 0.001f) << "the thumb at the top for the list's start";
}

TEST(ScrollBar, TheThumbFollowsTheListAndADragScrollsIt)
{
    BarRun b(20);
    ASSERT_TRUE(b.run.ok()) << b.run.why();
    ASSERT_TRUE(b.s.bar->IsShown());
    b.s.list->ScrollToFraction(1.0f);
    b.run.step();
    EXPECT_NEAR(b.thumbY(), -1.05f, 0.001f);
    EXPECT_EQ(b.s.list->firstIndex, 13);

    // Drag the thumb from the bottom past the top: the list returns to its start.
    float x0, y0, x1, y1;
    b.barPoint(-1.0f, x0, y0);
    b.barPoint(1.6f, x1, y1);
    b.run.touchDown(x0, y0);
    for (int i = 1; i <= 10; ++i) {
        b.run.input.touches = {GUI::cGUIInputSource::Touch{1, x0, y0 + (y1 - y0) * static_cast<float>(i) / 10}};
        b.run.step();
    }
    EXPECT_TRUE(b.s.bar->thumbDragging);
    EXPECT_FALSE(b.s.bar->CanUseButtons()) << "buttons are inert during a thumb drag";
    EXPECT_EQ(b.s.list->firstIndex, 0);
    EXPECT_NEAR(b.thumbY(), 1.05f, 0.001f) << "held at the end";
    // Halfway down.
    b.barPoint(0.0f, x1, y1);
    b.run.input.touches = {GUI::cGUIInputSource::Touch{1, x1, y1}};
    b.run.steps(2);
    EXPECT_NEAR(static_cast<float>(b.s.list->firstIndex), 6.5f, 0.6f);
    b.run.touchUp();
    b.run.step();
    EXPECT_FALSE(b.s.bar->thumbDragging);
}

} // namespace
