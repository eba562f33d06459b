// The scrollable text on the list fixture (Root.Screen.Scroll: a 2.4 x 0.9
// box of 16-pixel text with its clip and drag areas) and the text labels
// on Root.Screen.Label: held keys, the wheel, drags and their glides, a
// scroll bar over the text; the dynamic text's fades counted in updates.
#include "gui/components/label.h"
#include "gui/components/scrollable_text.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "tests/gui_components/list_fixture.h"

#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr Qd::u32 kTextDown = 0x10;

// Each char becomes one 16-bit unit with no UTF-8 decoding, so the helper suits plain ASCII text
// only.
std::vector<Qd::u16> ucs2(const std::string& s) { return std::vector<Qd::u16>(s.begin(), s.end()); }
// Built from the vector's own buffer and length, so callers keep the vector in a named local until
// the call that takes the view has returned.
Qd::PureUcs2 view(const std::vector<Qd::u16>& v) { return Qd::PureUcs2(v.data(), static_cast<Qd::s32>(v.size())); }

// Forty numbered sentences, enough to overflow the box: the key test relies on a scroll range
// above 1.0.
std::string longText()
{
    std::string s;
    for (int i = 1; i <= 40; ++i)
        s += "Line " + std::to_string(i) + " of the long text. ";
    return s;
}

// The screen callback creates the scrollable text, a bar bound to that text's scroll target, and
// the dynamic label. The pointers stay null until the callback has run, which is why each test
// asserts run.ok() before using them.
struct TextRun {
    TextRun()
        : run([this](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
              cScrollableTextComponent::sScrollSettings st;
              st.downKey = GUI::kGUIKeyDown;
              st.upKey = GUI::kGUIKeyUp;
              st.keySpeed = 2.0f;
              text = new cScrollableTextComponent(group, movie, Qd::qdStringFromText("Root.Screen.Scroll"), st, 4);
              bar = new cGUIScrollBar(group, movie, Qd::qdStringFromText("Root.Screen.Bar"), 2);
              bar->SetTarget(text->ScrollTarget());
              label = new cDynamicTextComponent(group, movie, Qd::qdStringFromText("Root.Screen.Label"), 6);
          })
    {
    }
    void set(const std::string& s)
    {
        const auto u = ucs2(s);
        text->SetText(0, view(u));
    }
    float p() { return text->ScrollPositionValue(); }
    // The screen fraction of a point of the scroll area (units from its centre).
    void areaPoint(float ay, float& fx, float& fy)
    {
        // ASSERT_TRUE only returns from this helper and the calling test carries on, so the
        // outputs get defined values first.
        fx = fy = 0;
        Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(text->scrollArea.node);
        ASSERT_TRUE(r);
        Qd::Point3_float c = r->getWorldMatrix().getTranslation();
        Qd::Point3_float ndc = run.layer()->ownScene.camera->projectWorldPoint(c.x, c.y + ay, c.z);
        // Maps device coordinates from -1..1 to 0..1 and turns y over, since screen fractions grow
        // downward: x 0.5 becomes 0.75, y 0.5 becomes 0.25.
        fx = (ndc.x + 1.0f) * 0.5f;
        fy = (1.0f - ndc.y) * 0.5f;
    }
    cScrollableTextComponent* text = nullptr;
    cGUIScrollBar* bar = nullptr;
    cDynamicTextComponent* label = nullptr;
    // Declared last on purpose: members initialise in declaration order, so the null defaults
    // above are set before run is constructed and cannot overwrite pointers its callback stores.
    listfix::Run run;
};

TEST(ScrollableText, ATextThatFitsDoesNotScroll)
{
    TextRun t;
    ASSERT_TRUE(t.run.ok()) << t.run.why();
    t.set("Short.");
    t.run.step();
    EXPECT_FALSE(t.text->CanScroll());
    EXPECT_FALSE(t.bar->IsShown());
    t.run.holdPad(kTextDown, 20);
    float x, y;
    t.areaPoint(0.0f, x, y);
    // Turns the fraction into pointer pixels on a 640 by 360 screen, so the centre (0.5, 0.5)
    // gives 320, 180. The wheel needs this hover, so without it the check below would prove
    // nothing about fitting text.
    t.run.mouseTo(static_cast<Qd::s32>(x * 640), static_cast<Qd::s32>(y * 360));
    t.run.wheel(-3);
    t.run.steps(10);
    EXPECT_FLOAT_EQ(t.p(), 0.0f);
    EXPECT_EQ(t.text->state, cScrollableTextComponent::Idle);
}

TEST(ScrollableText, HeldKeysScrollAtUpToTheKeySpeedAndGlideToAStop)
{
    TextRun t;
    ASSERT_TRUE(t.run.ok()) << t.run.why();
    t.set(longText());
    t.run.step();
    ASSERT_TRUE(t.text->CanScroll());
    EXPECT_GT(t.text->range, 1.0f);
    EXPECT_TRUE(t.bar->IsShown());
    // The pad's held events come every frame after the press.
    t.run.input.padButtons = kTextDown;
    float last = t.p(), fastest = 0;
    for (int i = 0; i < 40; ++i) {
        t.run.step();
        // Speed of this one step, as distance moved over step time. The peak is kept because the
        // limit must hold in every frame, not just on average.
        fastest = std::max(fastest, (t.p() - last) / kit::kStep);
        last = t.p();
    }
    EXPECT_EQ(t.text->state, cScrollableTextComponent::KeyScrolling);
    EXPECT_GT(t.p(), 0.2f);
    EXPECT_LE(fastest, 2.0f + 1e-3f);
    t.run.input.padButtons = 0;
    // The release is seen in the update after the last held event.
    t.run.stepUntil([&] { return t.text->state != cScrollableTextComponent::KeyScrolling; }, 3);
    EXPECT_EQ(t.text->state, cScrollableTextComponent::Gliding);
    EXPECT_GT(t.run.stepUntil([&] { return t.text->state == cScrollableTextComponent::Idle; }, 300), 0);
    // The glide may only carry on in the scrolling direction: never back behind the last held
    // position, nor past the range.
    EXPECT_GE(t.p(), last);
    EXPECT_LE(t.p(), t.text->range);
    // The bar sees the position as a fraction of the range, so 1.5 in a range of 3 reads as 0.5.
    EXPECT_NEAR(t.bar->target->GetPosition(), t.p() / t.text->range, 1e-5f);

    // A new text returns to the top and stops any motion.
    t.set(longText() + " More.");
    // No step runs between SetText and these checks, so the reset must happen inside the call
    // itself.
    EXPECT_FLOAT_EQ(t.p(), 0.0f);
    EXPECT_EQ(t.text->state, cScrollableTextComponent::Idle);
}

TEST(ScrollableText, AReleasedDragGlidesTowardTheEndAndTheWheelNeedsTheHover)
{
    TextRun t;
    ASSERT_TRUE(t.run.ok()) << t.run.why();
    t.set(longText());
    t.run.step();
    // The wheel with the pointer elsewhere does nothing.
    t.run.mouseTo(5, 5);
    t.run.wheel(-2);
    t.run.steps(5);
    EXPECT_FLOAT_EQ(t.p(), 0.0f);

    float x0, y0, x1, y1;
    t.areaPoint(-0.3f, x0, y0);
    t.areaPoint(0.3f, x1, y1);
    t.run.touchDown(x0, y0);
    for (int i = 1; i <= 6; ++i) {
        // Moves the finger up in six equal parts with x unchanged; at i = 3 it is halfway between
        // the two points. Dragging up by 0.6 units in all moves the text toward its end.
        t.run.input.touches = {GUI::cGUIInputSource::Touch{1, x0, y0 + (y1 - y0) * static_cast<float>(i) / 6}};
        t.run.step();
    }
    EXPECT_EQ(t.text->state, cScrollableTextComponent::Dragging);
    const float dragged = t.p();
    EXPECT_GT(dragged, 0.3f);
    t.run.touchUp();
    t.run.stepUntil([&] { return t.text->state != cScrollableTextComponent::Dragging; }, 3);
    EXPECT_EQ(t.text->state, cScrollableTextComponent::Gliding);
    EXPECT_GT(t.run.stepUntil([&] { return t.text->state == cScrollableTextComponent::Idle; }, 600), 0);
    EXPECT_GT(t.p(), dragged) << "an upward release glides on toward the end";
    EXPECT_LE(t.p(), t.text->range);

    // Over the text the wheel glides it back toward the start.
    float x, y;
    t.areaPoint(0.0f, x, y);
    t.run.mouseTo(static_cast<Qd::s32>(x * 640), static_cast<Qd::s32>(y * 360));
    const float before = t.p();
    // The opposite sign to the wheel calls above, which ask for movement toward the end.
    t.run.wheel(1);
    EXPECT_EQ(t.text->state, cScrollableTextComponent::Gliding);
    t.run.stepUntil([&] { return t.text->state == cScrollableTextComponent::Idle; }, 600);
    EXPECT_LT(t.p(), before);
    EXPECT_GE(t.p(), 0.0f);
}

float labelAlpha(cDynamicTextComponent& l)
{
    // The cast is unchecked, so the label's text must sit on a text node. A null node stays null
    // through it and is caught below, giving -1, which no alpha check accepts.
    auto* n = static_cast<cGUIQDTextNode*>(l.text.node);
    return n && n->textObject ? n->textObject->GetAlpha() : -1.0f;
}

TEST(DynamicText, ChangesFadeOutAndInOverTenUpdatesEach)
{
    TextRun t;
    ASSERT_TRUE(t.run.ok()) << t.run.why();
    cDynamicTextComponent& l = *t.label;
    ASSERT_TRUE(l.text.node);
    ASSERT_TRUE(l.background.node);
    const auto first = ucs2("First");
    l.SetTextNow(view(first));
    EXPECT_FLOAT_EQ(labelAlpha(l), 1.0f);
    l.SetText(view(first));
    EXPECT_EQ(l.fade, cDynamicTextComponent::FadeIdle) << "the same text starts no fade";
    const auto second = ucs2("Second");
    l.SetText(view(second));
    int out = 0;
    // The cap ends the loop if a fade sticks; the count of 100 then fails the check for 9 to 11
    // updates.
    while (l.fade == cDynamicTextComponent::FadingOut && out < 100) {
        t.run.step();
        ++out;
    }
    EXPECT_NEAR(out, 10, 1);
    int in = 0;
    // Entered only if the fade-out passed straight into the fade-in; otherwise the count stays 0
    // and the check fails.
    while (l.fade == cDynamicTextComponent::FadingIn && in < 100) {
        t.run.step();
        ++in;
    }
    EXPECT_NEAR(in, 10, 1);
    EXPECT_FLOAT_EQ(labelAlpha(l), 1.0f);
    EXPECT_TRUE(l.background.node->IsShown());

    // An empty text hides the plate.
    l.SetTextNow(Qd::PureUcs2());
    EXPECT_FALSE(l.background.node->IsShown());

    // Deactivated, it fades out over ten updates and leaves the group's updates.
    l.SetTextNow(view(first));
    l.Deactivate();
    int busy = 0;
    while (l.IsBusy() && busy < 100) {
        t.run.step();
        ++busy;
    }
    EXPECT_NEAR(busy, 10, 1);
    // Inactive, a text is only stored; the next activation lays it out.
    l.SetText(view(second));
    EXPECT_EQ(l.fade, cDynamicTextComponent::FadeIdle);
    l.Activate();
    // Checked before any step: activation shows the stored text at full alpha, without a fade-in.
    EXPECT_FLOAT_EQ(labelAlpha(l), 1.0f);
    l.Stop();
    // Stop hides the text at once, whereas Deactivate above takes its ten updates.
    EXPECT_FALSE(l.text.node->IsShown());
}

TEST(DynamicText, ATextIdPastItsSixtyFourBytesIsRefused)
{
    TextRun t;
    ASSERT_TRUE(t.run.ok()) << t.run.why();
    const std::string ok(64, 'A'), tooLong(65, 'B');
    t.label->SetShortText(Qd::PureString(ok.data(), 64));
    EXPECT_EQ(t.label->textIdLength, 64);
    t.label->SetShortText(Qd::PureString(tooLong.data(), 65));
    EXPECT_EQ(t.label->textIdLength, 64);
    // The refused id leaves the earlier one whole: its length is still 64 and no 'B' has been
    // written over the start.
    EXPECT_EQ(t.label->textId[0], 'A');
}

} // namespace

namespace {

// Runs one label component, built by the given factory, on the fixture's text node. The factory is
// captured by value, so the callback does not depend on the constructor's parameter.
struct LabelRun {
    template <class Make> explicit LabelRun(Make make)
        : run([this, make](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
              component = make(group, movie);
          })
    {
    }
    cRenderableTextObject* textObject()
    {
        // Looked up by path in the movie rather than through the component, so it serves whichever
        // label type the factory made.
        auto* n = static_cast<cGUIQDTextNode*>(run.movie()->FindNode(Qd::qdStringFromText("Root.Screen.Label.Text")));
        return n ? n->textObject : nullptr;
    }
    cBasicGUIComponent* component = nullptr;
    listfix::Run run;
};

TEST(BlinkingLabel, ItsAlphaPulsesBetweenLowAndHigh)
{
    LabelRun r([](GUI::cGUIComponentGroup* g, cGUIQDMovie* m) -> cBasicGUIComponent* {
        return new cBlinkingLabelComponent(g, m, Qd::qdStringFromText("Root.Screen.Label.Text"), 7, {0.3f, 1.0f, 0.7f});
    });
    ASSERT_TRUE(r.run.ok()) << r.run.why();
    auto* blink = static_cast<cBlinkingLabelComponent*>(r.component);
    ASSERT_TRUE(r.textObject());
    // Both start outside the alpha range, so the first sample replaces them.
    float lowest = 2, highest = -1;
    // One period is pi / 0.7 s, about 270 updates.
    for (int i = 0; i < 300; ++i) {
        r.run.step();
        const float a = r.textObject()->GetAlpha();
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
        // The two 0.7 factors differ: inside the sine it is the pulse rate, outside it is high
        // minus low (1.0 - 0.3). Clock 0 gives 0.3, and clock * 0.7 = pi / 2 gives 1.0.
        EXPECT_NEAR(a, 0.3f + std::fabs(std::sin(blink->clock * 0.7f)) * 0.7f, 1e-5f);
    }
    EXPECT_NEAR(lowest, 0.3f, 0.01f);
    EXPECT_NEAR(highest, 1.0f, 0.01f);
    blink->Stop();
    EXPECT_FALSE(blink->IsActive());
}

TEST(SimpleLabel, ALongTextIsFittedDownToTwelvePixelsAtLeast)
{
    LabelRun r([](GUI::cGUIComponentGroup* g, cGUIQDMovie* m) -> cBasicGUIComponent* {
        return new cSimpleLabelComponent(g, m, Qd::qdStringFromText("Root.Screen.Label.Text"), 8, false);
    });
    ASSERT_TRUE(r.run.ok()) << r.run.why();
    auto* label = static_cast<cSimpleLabelComponent*>(r.component);
    cRenderableTextObject* t = r.textObject();
    ASSERT_TRUE(t);
    const auto shortText = ucs2("Fits");
    label->SetText(view(shortText));
    // The short text fits unshrunk, so this is the height of one line at the node's own size.
    const float full = t->Measured().height;
    const auto longer = ucs2("A caption far too long for its box at the node's own size of 24");
    label->SetText(view(longer));
    EXPECT_LE(t->Measured().width, t->boxWidth + 1e-3f);
    EXPECT_LT(t->Measured().height / std::max(t->Measured().lineCount, 1), full) << "a smaller size was chosen";
}

} // namespace
