// The dial switch and the linear switch on the list fixture's dial: key
// steps (wrapping round the strip, or stopping at the ends), finger drags
// and releases, the locked switch, and the wheel on a horizontal switch,
// all through the GUI's input translator.
#include "tests/gui_components/list_fixture.h"

#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "gui/framework/text_object.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr Qd::u32 kDialRight = 0x20, kDialLeft = 0x40;
using Circular = listfix::FixtureDial<cDialSwitchBaseComponent>;
using Linear = listfix::FixtureDial<cLinearSwitchBaseComponent>;

template <class D> struct DialRun {
    explicit DialRun(std::function<void(D&)> setUp = nullptr)
        : run([this, setUp](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
              dial = new D(group, movie, "Root.Screen.Dial", 3);
              if (setUp)
                  setUp(*dial);
          })
    {
    }
    bool idle()
    {
        return run.stepUntil([&] { return dial->state == cDialSwitchBaseComponent::Idle; }, 300) > 0;
    }
    void press(Qd::u32 bits)
    {
        run.pressPad(bits);
        EXPECT_TRUE(idle());
    }
    // The screen fraction of a point of the dial area's plane (area units
    // from its centre).
    void areaPoint(float ax, float& fx, float& fy)
    {
        fx = fy = 0;
        Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(dial->area.node);
        ASSERT_TRUE(r);
        Qd::Point3_float p = r->getWorldMatrix().getTranslation();
        Qd::Point3_float ndc = run.layer()->ownScene.camera->projectWorldPoint(p.x + ax, p.y, p.z);
        fx = (ndc.x + 1.0f) * 0.5f;
        fy = (1.0f - ndc.y) * 0.5f;
    }
    // A finger from area point a0 to a1 over frames updates; lifted unless hold.
    void drag(float a0, float a1, int frames, bool hold = false)
    {
        float x0, y0, x1, y1;
        areaPoint(a0, x0, y0);
        areaPoint(a1, x1, y1);
        run.touchDown(x0, y0);
        for (int i = 1; i <= frames; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(frames);
            run.input.touches = {GUI::cGUIInputSource::Touch{1, x0 + (x1 - x0) * f, y0 + (y1 - y0) * f}};
            run.step();
        }
        if (!hold)
            run.touchUp();
    }
    D* dial = nullptr;
    listfix::Run run;
};

float centreOf(Qd::s32 item) { return 0.8f * (static_cast<float>(item) + 0.5f); }

// The distance of a - b from a whole number of laps of the strip (4 units).
float offLaps(float a, float b)
{
    const float d = std::fmod(std::fabs(a - b), 4.0f);
    return std::min(d, 4.0f - d);
}

TEST(DialSwitch, KeyStepsWrapForwardRoundTheStrip)
{
    DialRun<Circular> d;
    ASSERT_TRUE(d.run.ok()) << d.run.why();
    EXPECT_FLOAT_EQ(d.dial->windowLength, 2.4f);
    for (Qd::s32 i = 1; i <= 4; ++i) {
        d.press(kDialRight);
        EXPECT_EQ(d.dial->GetCurrentIndex(), i);
    }
    // Past the last item the strip keeps moving forward onto the first.
    float lowest = 1e9f, previous = d.dial->position;
    bool forward = true;
    d.run.pressPad(kDialRight);
    d.run.stepUntil([&] {
        const float p = d.dial->position;
        // Forward motion only, apart from the wrap of the position by a lap.
        if (p < previous - 0.01f && previous - p < 2.0f)
            forward = false;
        lowest = std::min(lowest, p);
        previous = p;
        return d.dial->state == cDialSwitchBaseComponent::Idle;
    });
    EXPECT_TRUE(forward);
    EXPECT_EQ(d.dial->GetCurrentIndex(), 0);
    EXPECT_NEAR(d.dial->position, centreOf(0), 0.001f);
    // And back from the first onto the last.
    d.press(kDialLeft);
    EXPECT_EQ(d.dial->GetCurrentIndex(), 4);
}

TEST(DialSwitch, AKeyStepDuringAMotionFarFromItsTargetIsIgnored)
{
    DialRun<Circular> d;
    ASSERT_TRUE(d.run.ok()) << d.run.why();
    d.run.pressPad(kDialRight);
    d.run.pressPad(kDialRight);
    ASSERT_TRUE(d.idle());
    EXPECT_EQ(d.dial->GetCurrentIndex(), 1);
}

TEST(DialSwitch, DragsFollowTheFingerAndReleasesRestOnAnItem)
{
    DialRun<Circular> d;
    ASSERT_TRUE(d.run.ok()) << d.run.why();
    // The drag takes hold with the finger's first move; from there one full
    // area width to the left, held: the strip moved by W (one lap is 4).
    d.drag(1.2f, 0.9f, 3, true);
    ASSERT_EQ(d.dial->state, cDialSwitchBaseComponent::Dragging);
    d.run.steps(2);
    const float start = d.dial->position;
    float x0, y0, x1, y1;
    d.areaPoint(0.9f, x0, y0);
    d.areaPoint(-1.5f, x1, y1);
    for (int i = 1; i <= 12; ++i) {
        d.run.input.touches = {GUI::cGUIInputSource::Touch{1, x0 + (x1 - x0) * static_cast<float>(i) / 12, y0}};
        d.run.step();
    }
    d.run.steps(2);
    EXPECT_NEAR(std::fmod(d.dial->position - start + 8.0f, 4.0f), 2.4f, 0.01f);
    d.run.touchUp();
    ASSERT_TRUE(d.idle());
    const Qd::s32 item = d.dial->GetCurrentIndex();
    EXPECT_NEAR(d.dial->position, centreOf(item), 0.001f) << "rests on an item, never between two";

    // A slow release a little past the middle between two items lands on the nearer.
    struct Case {
        float move;
        Qd::s32 steps;
    } cases[] = {{-0.3f, 30}, {-0.5f, 30}, {0.3f, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        const float from = d.dial->position;
        d.drag(0.0f, c.move, c.steps, true);
        // Let the finger rest so the release carries no speed.
        d.run.steps(3);
        d.run.touchUp();
        ASSERT_TRUE(d.idle());
        const float nearest = std::round((from - c.move - 0.4f) / 0.8f) * 0.8f + 0.4f;
        EXPECT_LT(offLaps(d.dial->position, nearest), 0.002f);
    }
    // A fast flick passes items and still rests on one.
    d.drag(1.0f, -1.0f, 4);
    ASSERT_TRUE(d.idle());
    EXPECT_NEAR(d.dial->position, centreOf(d.dial->GetCurrentIndex()), 0.001f);
}

TEST(DialSwitch, ALockedSwitchIgnoresDragsAndAHorizontalOneTheWheel)
{
    DialRun<Circular> d([](Circular& c) { c.dragLocked = 1; });
    ASSERT_TRUE(d.run.ok()) << d.run.why();
    d.drag(1.0f, -1.0f, 10);
    d.run.steps(30);
    EXPECT_NEAR(d.dial->position, centreOf(0), 0.001f);
    d.press(kDialRight);
    EXPECT_EQ(d.dial->GetCurrentIndex(), 1) << "keys still move it";

    float x, y;
    d.areaPoint(0.0f, x, y);
    d.run.mouseTo(static_cast<Qd::s32>(x * 640), static_cast<Qd::s32>(y * 360));
    d.run.wheel(-3);
    d.run.steps(30);
    EXPECT_EQ(d.dial->state, cDialSwitchBaseComponent::Idle);
    EXPECT_NEAR(d.dial->position, centreOf(1), 0.001f);
}

void linearRange(Linear& l)
{
    l.targetMin = l.positionMin = centreOf(0);
    l.targetMax = l.positionMax = centreOf(4);
    l.firstIndex = 0;
    l.lastIndex = 4;
}

TEST(LinearSwitch, KeyStepsStopAtTheEnds)
{
    DialRun<Linear> d(linearRange);
    ASSERT_TRUE(d.run.ok()) << d.run.why();
    d.press(kDialLeft);
    EXPECT_EQ(d.dial->GetCurrentIndex(), 0);
    EXPECT_NEAR(d.dial->position, centreOf(0), 0.001f);
    for (int i = 0; i < 6; ++i)
        d.press(kDialRight);
    EXPECT_EQ(d.dial->GetCurrentIndex(), 4);
    EXPECT_NEAR(d.dial->position, centreOf(4), 0.001f);
}

TEST(LinearSwitch, DragsHoldAtTheBoundsAndMotionsStopAtThem)
{
    DialRun<Linear> d(linearRange);
    ASSERT_TRUE(d.run.ok()) << d.run.why();
    // Dragging the strip right, toward positions below the first item.
    d.drag(-1.0f, 1.2f, 10, true);
    EXPECT_FLOAT_EQ(d.dial->position, centreOf(0));
    d.run.touchUp();
    ASSERT_TRUE(d.idle());
    for (int i = 0; i < 4; ++i)
        d.press(kDialRight);
    // And left past the last item.
    d.drag(1.0f, -1.2f, 10, true);
    EXPECT_FLOAT_EQ(d.dial->position, centreOf(4));
    d.run.touchUp();
    ASSERT_TRUE(d.idle());
    // A key step at the end carries the strip on; it never shows more than
    // 0.1 past the end and comes back to rest on it.
    float highest = 0;
    d.run.input.padButtons = kDialRight;
    d.run.step();
    d.run.input.padButtons = 0;
    d.run.stepUntil([&] {
        highest = std::max(highest, d.dial->position);
        return d.dial->state == cDialSwitchBaseComponent::Idle;
    });
    highest = std::max(highest, d.dial->position);
    EXPECT_LE(highest, centreOf(4) + 0.1f + 1e-4f);
    EXPECT_NEAR(d.dial->position, centreOf(4), 0.001f);
}

TEST(LinearSwitch, AReleaseNearAnUnselectableItemRestsAtTheNearestAllowedPosition)
{
    DialRun<Linear> d([](Linear& l) {
        linearRange(l);
        l.targetMin = centreOf(1);
        l.firstIndex = 1;
    });
    ASSERT_TRUE(d.run.ok()) << d.run.why();
    d.drag(-0.2f, 0.0f, 20, true);
    d.run.steps(3);
    d.run.touchUp();
    ASSERT_TRUE(d.idle());
    EXPECT_NEAR(d.dial->position, centreOf(1), 0.001f);
    d.press(kDialLeft);
    EXPECT_NEAR(d.dial->position, centreOf(1), 0.001f) << "the first item cannot be stepped to";
}

} // namespace

namespace {

// The text dial with the one operation it leaves open.
class TextDial : public cDialSwitchComponent {
public:
    using cDialSwitchComponent::cDialSwitchComponent;
    bool HandleKey(const GUI::sGUIKeyEvent&) override { return false; }
    void ReleaseItemVisual(Qd::s32 slot) override
    {
        if (auto* t = static_cast<cRenderableTextObject*>(slots[static_cast<size_t>(slot)].visual)) {
            t->RemoveFromRenderList(owner.movie->renderList);
            t->Clear();
        }
        slots[static_cast<size_t>(slot)].visual = nullptr;
    }
};

TEST(TextDialSwitch, ItemsAreMeasuredLikeTheSampleAndTheCentredOneIsOpaque)
{
    TextDial* dial = nullptr;
    listfix::Run run([&](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
        dial = new TextDial(group, movie, Qd::qdStringFromText("Root.Screen.TextDial"), 9);
        EXPECT_TRUE(dial->AddItem(Qd::qdStringFromText("MSGBOX_YES")));
        EXPECT_TRUE(dial->AddItem(Qd::qdStringFromText("MSGBOX_NO")));
        EXPECT_TRUE(dial->AddItem(Qd::qdStringFromText("A_TEXT_ID_THAT_NO_LIST_HOLDS")));
        const std::string tooLong(33, 'X');
        EXPECT_FALSE(dial->AddItem(Qd::PureString(tooLong.data(), 33)));
    });
    ASSERT_TRUE(run.ok()) << run.why();
    ASSERT_EQ(dial->GetItemCount(), 3);
    EXPECT_FALSE(dial->sample.node->IsShown());
    float sum = 0;
    for (const cDialSwitchComponent::sItem& item : dial->items) {
        EXPECT_GT(item.size, 0.2f);
        EXPECT_NEAR(item.centre, sum + item.size / 2, 1e-5f);
        sum += item.size;
    }
    EXPECT_FLOAT_EQ(dial->totalLength, sum);
    ASSERT_FALSE(dial->slots.empty());
    int opaque = 0;
    for (const cDialSwitchBaseComponent::sSlot& slot : dial->slots) {
        auto* t = static_cast<cRenderableTextObject*>(slot.visual);
        ASSERT_TRUE(t);
        const bool centred = std::fabs(dial->position - slot.position) < slot.size / 2;
        EXPECT_FLOAT_EQ(t->GetAlpha(), centred ? 1.0f : 0.5f);
        opaque += centred;
    }
    EXPECT_EQ(opaque, 1);
    dial->Stop();
    EXPECT_TRUE(dial->slots.empty());
}

} // namespace
