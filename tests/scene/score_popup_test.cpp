// The score logic's pop-ups on the play table: an award of a "Score" with a
// geometry rises from that node of the table, wherever the ball is; a
// geometry the table lacks leaves the award to the balls in play.
#include "tests/scene/scene_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const Nodes = "node Target 0.15 0.05 -0.3\n"
                          "end\n";

// The first argument of create picks an entry of the type table, so "award" is a Score and "Game"
// a BallManager. The name "Game" is needed: SceneTable calls startGame on it.
std::string description(const char* geometry) {
    return std::string("bd = \"ScorePopupTest\"\n"
                       "def build():\n"
                       "    setupTypeTable([\n"
                       "        \"ScoreBoard\",\n"
                       "        \"Score\",\n"
                       "        \"StickBarrier\",\n"
                       "        \"BallManager\",\n"
                       "    ])\n"
                       "    board = create(0, \"ScoreBoard\")\n"
                       "    award = create(1, \"award\")\n"
                       "    stuck = create(2, \"Stuck\")\n"
                       "    game = create(3, \"Game\")\n"
                       "    award.geometry = \"") +
           geometry +
           "\"\n"
           "    return\n";
}

// Returns null unless there is exactly one pop-up, so callers assert on the result before they
// read it.
const ScoreTexts::Text* onlyText(const SceneTable& t) {
    const ScoreTexts& texts = t.play->scoreTexts();
    EXPECT_EQ(texts.count(), 1);
    return texts.count() == 1 ? &texts.text(0) : nullptr;
}

TEST(ScorePopup, AnAwardAtANodeRisesFromTheNodeHighlightedWhenMajor) {
    SceneTable t(Nodes, description("Target"));
    ASSERT_TRUE(t.error.empty()) << t.error;
    // The ball lies far from Target, at x -0.2 and z 0.4 against 0.15 and -0.3, so a pop-up placed
    // at the ball would fail the position checks.
    t.addBall({-0.2f, 0.0135f, 0.4f}, {});
    t.frames(1);
    ASSERT_EQ(t.play->scoreTexts().count(), 0);

    t.call("award", "point", nullptr);
    t.frames(1);
    const ScoreTexts::Text* text = onlyText(t);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->chars, "1,000");
    EXPECT_EQ(text->kind, ScoreTexts::Plain);
    EXPECT_EQ(text->position[0], 0.15f);
    EXPECT_EQ(text->position[1], 0.05f);
    EXPECT_EQ(text->position[2], -0.3f);

    // Clears the first pop-up; otherwise onlyText could find two.
    t.play->resetForNewGame();
    // Two million is enough for the highlighted kind, while the 1,000 above stays plain.
    const Qd::s64 major = 2000000;
    t.call("award", "addScore", &major);
    t.frames(1);
    text = onlyText(t);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->chars, "2,000,000");
    EXPECT_EQ(text->kind, ScoreTexts::Highlighted);
    EXPECT_EQ(text->position[2], -0.3f);
}

TEST(ScorePopup, AGeometryTheTableLacksLeavesTheAwardToTheBalls) {
    SceneTable t(Nodes, description("Nowhere"));
    ASSERT_TRUE(t.error.empty()) << t.error;
    // No ball was added, so the award has no ball to fall back on either.
    t.call("award", "point", nullptr);
    t.frames(1);
    EXPECT_EQ(t.play->scoreTexts().count(), 0) << "no node and no ball in play: no pop-up";
}

} // namespace
