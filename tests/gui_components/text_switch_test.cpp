// The text switch on the fixture screen: the words' strip positions and
// ranges (plain and mirrored), taps that move to a word, and following a
// master switch item by item.
#include "gui/components/text_switch.h"
#include "gui/framework/text_object.h"
#include "tests/gui_components/choose_kit.h"

#include <gtest/gtest.h>

using choosekit::Kit;

namespace {

const Qd::u16* u(const char16_t* s) { return reinterpret_cast<const Qd::u16*>(s); }

struct WordsScreen {
    explicit WordsScreen(bool mirrored = false)
    {
        words = new cMETROTextSwitch(&kit.screen->group, kit.movie.Get(), Qd::qdStringFromText("Root.Words"), 50,
                                     mirrored, 0.5f);
        words->AddEntryTextId(Qd::qdStringFromText("DOTMATRIXSIZE_SMALL"), 10);
        words->AddEntryText(Qd::PureUcs2(u(u"Wide words"), 10), 20);
        words->AddEntryText(Qd::PureUcs2(u(u"x"), 1), 30);
        kit.screen->group.Start();
        kit.screen->group.Activate();
        kit.step();
    }
    void settle()
    {
        for (Qd::s32 i = 0; i < 120 && words->state != cDialSwitchBaseComponent::Idle; ++i)
            kit.step();
    }
    Kit kit;
    cMETROTextSwitch* words = nullptr;
};

TEST(TextSwitch, WordsLieEndToEnd)
{
    for (bool mirrored : {false, true}) {
        WordsScreen s(mirrored);
        const auto& e = s.words->entries;
        ASSERT_EQ(e.size(), 3u);
        const float W = s.words->windowLength;
        EXPECT_FLOAT_EQ(W, 2.4f);
        float r = mirrored ? W : 0.0f;
        for (const auto& entry : e) {
            EXPECT_GT(entry.width, cMETROTextSwitch::kWidthPad);
            EXPECT_NEAR(entry.position, mirrored ? r + entry.width : r, 1e-5f);
            r += entry.width;
        }
        EXPECT_FLOAT_EQ(s.words->targetMin, e[0].position);
        EXPECT_FLOAT_EQ(s.words->positionMin, e[0].position - e[0].width / 2);
        EXPECT_FLOAT_EQ(s.words->targetMax, e[2].position);
        EXPECT_FLOAT_EQ(s.words->positionMax, e[2].position + e[2].width / 2);
        EXPECT_EQ(s.words->current, 0) << mirrored;
        EXPECT_FALSE(s.words->slots.empty());
    }
}

TEST(TextSwitch, TappingAWordMovesThere)
{
    WordsScreen s;
    ASSERT_EQ(s.words->current, 0);
    // The second word's slot lies right of the reading point: tap its middle.
    const cDialSwitchBaseComponent::sSlot* second = nullptr;
    for (const auto& sl : s.words->slots)
        if (sl.item == 1)
            second = &sl;
    ASSERT_NE(second, nullptr);
    cRenderableTextObject* t = static_cast<cRenderableTextObject*>(second->visual);
    ASSERT_NE(t, nullptr);
    const float areaWidth = 2.4f;
    // The text's x (from the area centre) plus half its width, as a fraction of the area.
    const float centre = t->offsetX + second->size / 2;
    s.kit.tap("Root.Words.Area", centre / areaWidth, 0);
    EXPECT_EQ(s.words->state, cDialSwitchBaseComponent::MovingToTarget);
    ASSERT_FALSE(s.kit.sounds.played.empty());
    EXPECT_EQ(s.kit.sounds.played.back(), "gomb_navigalas2");
    // Selecting while moving is ignored.
    s.words->SelectEntry(2);
    EXPECT_FLOAT_EQ(s.words->motion.target, s.words->entries[1].position);
    s.settle();
    EXPECT_EQ(s.words->current, 1);
    EXPECT_EQ(s.words->GetItemValue(s.words->GetCurrentIndex()), 20);
    EXPECT_FLOAT_EQ(s.words->position, s.words->entries[1].position);

    s.words->SelectEntry(2);
    s.settle();
    EXPECT_EQ(s.words->current, 2);
    EXPECT_EQ(s.words->GetItemValue(5), -1);
}

// A master with items of size 1 centred on 0, 1, 2 and values 30, 20, 10.
struct Master : cLinearSwitchBaseComponent {
    Qd::s32 GetCurrentIndex() override { return index; }
    Qd::s32 GetItemValue(Qd::s32 i) override { return 30 - 10 * i; }
    void MeasureItems() override {}
    void ReleaseAllItemVisuals(bool) override {}
    void ReleaseItemVisual(Qd::s32) override {}
    void CreateItemVisual(sSlot&, float) override {}
    void PlaceItemVisual(sSlot&, float, float) override {}
    Qd::s32 GetItemCount() override { return 3; }
    sExtent GetItemExtent(Qd::s32 i) override { return {static_cast<float>(i), 1.0f}; }
    Qd::s32 index = 0;
};

TEST(TextSwitch, FollowsItsMasterItemByItem)
{
    WordsScreen s;
    Master master;
    s.words->linked = &master;
    s.words->OnLinkedDragBegin();
    EXPECT_EQ(s.words->state, cDialSwitchBaseComponent::CustomMotion);
    const auto& e = s.words->entries;
    // Master on item 1 (value 20: the second word), half an item past it.
    master.index = 1;
    master.position = 1.5f;
    s.kit.step();
    EXPECT_NEAR(s.words->position, e[1].position + 0.5f * e[1].width, 1e-5f);
    // Before its centre: the word before, past its own share.
    master.position = 0.75f;
    s.kit.step();
    EXPECT_NEAR(s.words->position, e[0].position + 0.75f * e[0].width, 1e-5f);
    // A value no word has: the row stays.
    master.index = 5;
    const float before = s.words->position;
    s.kit.step();
    EXPECT_FLOAT_EQ(s.words->position, before);
    s.words->OnLinkedMotionEnd();
    EXPECT_EQ(s.words->state, cDialSwitchBaseComponent::Idle);
    s.words->linked = nullptr;
}

} // namespace

// The word at the reading point shows as it is, the others half through.
TEST(TextSwitch, TheWordsAwayFromTheReadingPointAreDrawnHalfThrough)
{
    WordsScreen s;
    s.settle();
    Qd::s32 current = 0, dimmed = 0;
    for (const auto& slot : s.words->slots) {
        auto* t = static_cast<cRenderableTextObject*>(slot.visual);
        if (!t)
            continue;
        const bool atPoint = slot.item == s.words->current;
        EXPECT_FLOAT_EQ(t->GetAlpha(), atPoint ? 1.0f : 0.5f) << slot.item;
        ++(atPoint ? current : dimmed);
    }
    EXPECT_GE(current, 1);
    EXPECT_GE(dimmed, 1);
}
