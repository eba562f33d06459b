// The tooltip box on the fixture screen: texts queued behind the out clip,
// hiding, deactivation and the replay after a stop.
#include "gui/components/tooltip.h"
#include "gui/framework/text_object.h"
#include "tests/gui_components/choose_kit.h"

#include <gtest/gtest.h>

using choosekit::Kit;

namespace {

// Narrows each 16-bit unit to a char, so it suits ASCII texts only. A missing text object also
// reads as "", the same as an empty text.
std::string tipText(const cCTRTooltipComponent& t)
{
    cRenderableTextObject* o = guiNodeTextObject(t.text);
    std::string s;
    if (o)
        for (Qd::u16 c : o->rememberedText)
            s += static_cast<char>(c);
    return s;
}

struct TipScreen {
    TipScreen()
    {
        // The kit is a member, so it is fully built before this body uses its screen and movie.
        tip = new cCTRTooltipComponent(&kit.screen->group, kit.movie.Get(), Qd::qdStringFromText("Root.Tip"), 30);
        kit.screen->group.Start();
        kit.screen->group.Activate();
        kit.step();
    }
    // Frames until the state changes (at most a second).
    void settle()
    {
        // The starting state is read once, so the loop ends at the first change to whatever state
        // follows. If nothing changes, the frame limit ends it and the caller's next check fails
        // instead of hanging.
        const Qd::s32 from = tip->state;
        for (Qd::s32 i = 0; i < 60 && tip->state == from; ++i)
            kit.step();
    }
    Kit kit;
    cCTRTooltipComponent* tip = nullptr;
};

TEST(Tooltip, ANewTextWaitsForTheOldOneToGoOut)
{
    TipScreen s;
    ASSERT_EQ(s.tip->state, cCTRTooltipComponent::Hidden);
    s.tip->Show(Qd::qdStringFromText("DOTMATRIXSIZE_SMALL"));
    EXPECT_EQ(s.tip->state, cCTRTooltipComponent::Showing);
    // Show takes a text id and the box displays the text found for it, here "Small".
    EXPECT_EQ(tipText(*s.tip), "Small");
    EXPECT_TRUE(s.tip->IsBusy());
    // The same id again while it comes in changes nothing.
    s.tip->Show(Qd::qdStringFromText("DOTMATRIXSIZE_SMALL"));
    EXPECT_EQ(s.tip->state, cCTRTooltipComponent::Showing);
    s.settle();
    EXPECT_EQ(s.tip->state, cCTRTooltipComponent::Shown);
    EXPECT_FALSE(s.tip->IsBusy());

    s.tip->Show(Qd::qdStringFromText("DOTMATRIXSIZE_MIDDLE"));
    EXPECT_EQ(s.tip->state, cCTRTooltipComponent::Hiding);
    s.kit.step();
    s.tip->Show(Qd::qdStringFromText("DOTMATRIXSIZE_LARGE")); // replaces the queued one
    // The visible text stays until the out clip ends. Only then does the queued id come in, and
    // that is LARGE, since it overwrote MIDDLE.
    EXPECT_EQ(tipText(*s.tip), "Small");
    s.settle();
    EXPECT_EQ(s.tip->state, cCTRTooltipComponent::Showing);
    EXPECT_EQ(tipText(*s.tip), "Large");
}

TEST(Tooltip, HideWhileHidingDropsTheQueuedText)
{
    TipScreen s;
    s.tip->Show(Qd::qdStringFromText("MBOK"));
    s.settle();
    s.tip->Show(Qd::qdStringFromText("DOTMATRIXSIZE_LARGE"));
    s.tip->Hide();
    // With nothing stored, the end of the out clip leads to Hidden rather than to Showing.
    EXPECT_TRUE(s.tip->stored.Empty());
    s.settle();
    EXPECT_EQ(s.tip->state, cCTRTooltipComponent::Hidden);
    EXPECT_EQ(tipText(*s.tip), "");
    s.tip->Hide(); // hidden: nothing
    EXPECT_EQ(s.tip->state, cCTRTooltipComponent::Hidden);
}

TEST(Tooltip, DeactivatingPlaysTheOutClipThenEndsHidden)
{
    TipScreen s;
    s.tip->Show(Qd::qdStringFromText("MBOK"));
    s.settle();
    s.kit.screen->group.Deactivate();
    EXPECT_FALSE(s.tip->IsActive());
    EXPECT_EQ(s.tip->state, cCTRTooltipComponent::Hiding);
    EXPECT_TRUE(s.tip->IsBusy());
    // The out clip outlasts one frame, so the box must stay busy although it is already inactive.
    s.kit.step();
    EXPECT_TRUE(s.tip->IsBusy());
    s.settle();
    EXPECT_EQ(s.tip->state, cCTRTooltipComponent::Hidden);
    EXPECT_FALSE(s.tip->IsBusy());
}

TEST(Tooltip, AStopKeepsTheTextForTheNextActivation)
{
    TipScreen s;
    s.tip->Show(Qd::qdStringFromText("MBOK"));
    s.settle();
    // Unlike a deactivation, a stop skips the out clip and clears the text at once.
    s.tip->Stop();
    EXPECT_EQ(s.tip->state, cCTRTooltipComponent::Hidden);
    EXPECT_EQ(tipText(*s.tip), "");
    // No Show call comes in between, so the id must have survived the stop.
    s.tip->Activate();
    EXPECT_EQ(s.tip->state, cCTRTooltipComponent::Showing);
    EXPECT_EQ(tipText(*s.tip), "OK");
}

} // namespace
