// The hot-seat result screen over its own movie: ranking by score, the
// panels' labels, scores and rank icons, their dummies by player count and
// orientation, and keeping or clearing the results on leaving.
#include "game/menus/hotseat_result.h"
#include "gui/components/button_metro.h"
#include "gui/components/chooser.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_object.h"
#include "table/util/text_list.h"
#include "tests/menus/board_fixture.h"

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace {

// Plain gives the tests a neighbour screen to arrive from and leave to. HSResultScreen names the
// same movie for Movie and MovieP, so the node paths do not depend on which of the two is loaded.
const char* kHotSeatResultLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    HSResultScreen = { Handler = "cHSResultScreen" Movie = "hotseat_result.movie" MovieP = "hotseat_result.movie" }
}
)";

struct HotSeatResultRun : MenuScreens {
    HotSeatResultRun() : MenuScreens(kHotSeatResultLayers) {}
    menutest::EnglishTexts texts;
    cHSResultScreen* result() { return handlerOf<cHSResultScreen>("HSResultScreen"); }
    // Scores are listed from the highest player number down to player 1, and the numbering starts
    // at the list's size: {1000, 12345678901} gives player 2 the 1000 and player 1 the large
    // score. A failed ASSERT here returns from this helper but does not stop the calling test.
    void show(std::initializer_list<Qd::s64> scoresFromPlayer4)
    {
        cHSResultScreen* r = result();
        // The clear comes first so that results left from before cannot add to the player count.
        r->ClearResults();
        Qd::s32 player = static_cast<Qd::s32>(scoresFromPlayer4.size());
        for (Qd::s64 s : scoresFromPlayer4)
            r->AddResult(player--, s);
        menu->ShowScreen(qdStringFromText("HSResultScreen"), 0, 0);
        ASSERT_TRUE(activate("HSResultScreen"));
    }
    static std::string text(const cGUIQDMovieNodeOwner& o)
    {
        cRenderableTextObject* t = guiNodeTextObject(o);
        if (!t)
            return "<none>";
        std::string out;
        for (Qd::u16 c : t->rememberedText)
            out += static_cast<char>(c);
        return out;
    }
    // The name is built from pointer and length, so it does not rely on a terminator. A node that
    // is not a model node gives an empty string, which then fails the comparison with a dummy
    // name.
    static std::string dummyOf(cHSPlayerResultComponent* p)
    {
        auto* m = dynamic_cast<cGUIQDModelNode*>(p->Node());
        return m ? std::string(m->posDummy.getPureString().data, static_cast<size_t>(m->posDummy.length())) : "";
    }
};

} // namespace

TEST(HotSeatResult, RankingSortsHighestFirstAndEqualScoresKeepDistinctRanks)
{
    // Players 3 and 2 tie at 50. The expected order keeps 3 ahead of 2, as in the input, and moves
    // player 4 with 10 from first to last.
    sHSResult r[4] = {{4, 10}, {3, 50}, {2, 50}, {1, 20}};
    hsSortResults(r, 4);
    EXPECT_EQ(r[0].player, 3);
    EXPECT_EQ(r[1].player, 2);
    EXPECT_EQ(r[2].player, 1);
    EXPECT_EQ(r[3].player, 4);
    struct Case {
        Qd::s32 n;
        bool portrait;
        std::vector<Qd::s32> dummies;
    };
    // Each row holds the player count, the portrait flag and the dummy number for ranks 0 upward.
    // Three players take 2, 4, 6 in landscape but 1, 2, 6 in portrait, while two players take 3
    // and 5 in both.
    const Case cases[] = {{2, false, {3, 5}}, {2, true, {3, 5}},       {3, false, {2, 4, 6}},
                          {3, true, {1, 2, 6}}, {4, false, {1, 3, 5, 7}}, {4, true, {1, 2, 6, 7}}};
    for (const Case& c : cases)
        for (Qd::s32 i = 0; i < c.n; ++i)
            EXPECT_EQ(hsDummyNumber(c.n, i, c.portrait), c.dummies[static_cast<size_t>(i)]) << c.n << " " << i;
    // A count outside the two to four covered above yields 0, which none of the valid rows uses.
    EXPECT_EQ(hsDummyNumber(5, 0, false), 0);
}

TEST(HotSeatResult, TwoPlayersShowTheWinnerGoldAtDummyThreeAndTheOtherSilverAtFive)
{
    HotSeatResultRun run;
    ASSERT_TRUE(run.result());
    run.menu->ShowScreenReset(qdStringFromText("Plain"), 0);
    ASSERT_TRUE(run.activate("Plain"));
    // The game over appends player 2 first, then player 1.
    run.show({1000, 12345678901LL});
    cHSResultScreen* r = run.result();
    cHSPlayerResultComponent* first = r->Panel(0);
    cHSPlayerResultComponent* second = r->Panel(1);
    EXPECT_TRUE(first->IsActive());
    EXPECT_TRUE(second->IsActive());
    EXPECT_FALSE(r->Panel(2)->IsActive());
    // The node is asserted because the next line dereferences it, and a null one would crash the
    // run instead of failing the test.
    ASSERT_TRUE(r->Panel(3)->Node());
    EXPECT_FALSE(r->Panel(3)->Node()->IsShown());
    EXPECT_EQ(HotSeatResultRun::text(first->name), "Player 1");
    // The full value with digit groups, never in millions.
    EXPECT_EQ(HotSeatResultRun::text(first->score), "12,345,678,901");
    EXPECT_EQ(HotSeatResultRun::text(second->name), "Player 2");
    EXPECT_EQ(HotSeatResultRun::text(second->score), "1,000");
    // Ranks shown are counted from 1, panels from 0.
    EXPECT_EQ(first->shownRank, 1);
    EXPECT_EQ(second->shownRank, 2);
    EXPECT_TRUE(first->rankIcon.node->IsShown());
    EXPECT_EQ(HotSeatResultRun::dummyOf(first), "dummy_pos03");
    EXPECT_EQ(HotSeatResultRun::dummyOf(second), "dummy_pos05");
    // Focus starts on Restart.
    EXPECT_EQ(r->navigation.focusedNode, r->restart->NavigationNode());

    // Leaving for good empties the results; the resume parameter keeps them.
    run.menu->ShowScreen(qdStringFromText("Plain"), 0, 255);
    ASSERT_TRUE(run.activate("Plain"));
    // Plain was shown with 255 as its last argument, and the two results are still held once it is
    // active.
    EXPECT_EQ(r->resultCount, 2);
    // On the way back 255 is the second argument. Nothing is added in between, so the label
    // checked below can come only from the kept results.
    run.menu->ShowScreen(qdStringFromText("HSResultScreen"), 255, 0);
    ASSERT_TRUE(run.activate("HSResultScreen"));
    EXPECT_EQ(HotSeatResultRun::text(r->Panel(0)->name), "Player 1");
    ASSERT_TRUE(run.activate("HSResultScreen"));
    // With 0 as the last argument the same move to Plain empties the list.
    run.menu->ShowScreen(qdStringFromText("Plain"), 0, 0);
    ASSERT_TRUE(run.activate("Plain"));
    EXPECT_EQ(r->resultCount, 0);
}

TEST(HotSeatResult, FourPlayersFillEveryPanelAndTheFourthShowsNoRankIcon)
{
    HotSeatResultRun run;
    run.menu->ShowScreenReset(qdStringFromText("Plain"), 0);
    ASSERT_TRUE(run.activate("Plain"));
    run.show({400, 300, 200, 100});
    cHSResultScreen* r = run.result();
    // These are the landscape positions for four players, 1, 3, 5 and 7.
    const char* dummies[] = {"dummy_pos01", "dummy_pos03", "dummy_pos05", "dummy_pos07"};
    for (Qd::s32 i = 0; i < 4; ++i) {
        EXPECT_TRUE(r->Panel(i)->IsActive());
        // Scores fall as player numbers fall, so panel 0 shows player 4 with 400 and panel 3 shows
        // player 1 with 100.
        EXPECT_EQ(HotSeatResultRun::text(r->Panel(i)->name), "Player " + std::to_string(4 - i));
        EXPECT_EQ(HotSeatResultRun::dummyOf(r->Panel(i)), dummies[i]);
    }
    // The last panel is active and labelled like the others; only its icon is hidden.
    EXPECT_FALSE(r->Panel(3)->rankIcon.node->IsShown());
    EXPECT_TRUE(r->Panel(2)->rankIcon.node->IsShown());
}

TEST(HotSeatResult, TheMovieLoadsWithoutRefusals)
{
    HotSeatResultRun run;
    cGUIQDMovieRef m(run.load("hotseat_result.movie"));
    // ADD_FAILURE does not stop the test, so one run lists every refusal.
    for (const std::string& r : m->Refusals())
        ADD_FAILURE() << r;
    ASSERT_NE(m->Root(), nullptr);
    EXPECT_NE(m->FindNode(qdStringFromText("Root.MainMenu.Players.Player04.Panel.Score")), nullptr);
}
