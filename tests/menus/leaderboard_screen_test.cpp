// The leaderboard screen over its own movie, the built demo table and the
// local store: a score posted on the demo's board is on the table's panel
// as the player's own row, the filters and categories switch the boards,
// and a board without scores shows its empty text.
#include "game/menus/leaderboard_screen.h"
#include "game/menus/skin.h"
#include "gui/components/carousel.h"
#include "gui/components/chooser.h"
#include "gui/framework/text_object.h"
#include "tests/menus/board_fixture.h"

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace {

const char* kBoardLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    LBScreen = { Handler = { Class = "cLBScreen" HasFilters = 1 } Movie = "leaderboard.movie" MovieP = "leaderboard.movie" }
}
)";

std::string textOf(const cGUIQDMovieNodeOwner& o)
{
    cRenderableTextObject* t = guiNodeTextObject(o);
    std::string out;
    if (t)
        for (Qd::u16 c : t->rememberedText)
            out += static_cast<char>(c);
    return out;
}

struct BoardRun : MenuScreens {
    BoardRun() : MenuScreens(kBoardLayers) {}
    // Frames until done, giving the online jobs' threads time between them.
    template <class F> bool fetched(F done)
    {
        return stepUntil(
                   [&] {
                       std::this_thread::sleep_for(std::chrono::microseconds(300));
                       return done();
                   },
                   3000) > 0;
    }
    cLBScreen* board() { return handlerOf<cLBScreen>("LBScreen"); }
    menutest::EnglishTexts texts;
    menutest::InstalledTables tables;
};

struct LeaderboardScreen : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(online.signedIn); }
    void TearDown() override { guiCurrentTableId = -1; }
    bool post(Qd::s32 board, Qd::u64 score)
    {
        PlatformLib::RCOReference<PlatformLib::SetScoreProcessDefaultImpl> set(
            new PlatformLib::SetScoreProcessDefaultImpl(board, 0, 0, score, {}, ""));
        return menutest::LocalOnline::until([&] { return set->GetState() == PlatformLib::Process::StateFinished; }) &&
               !set->Failed();
    }
    menutest::LocalOnline online;
};

} // namespace

TEST_F(LeaderboardScreen, APostedScoreIsThePlayersOwnRowOnTheTablesBoard)
{
    BoardRun run;
    ASSERT_GT(tableCatalogCount(), 0);
    cTableInfoBase* demo = tableCatalogGetAt(0);
    const Qd::s32 demoId = demo->tableId;
    const Qd::s32 demoBoard = demo->record.allTimeLeaderboardId;
    tableInfoRelease(demo);
    ASSERT_GE(demoBoard, 0);
    ASSERT_TRUE(post(demoBoard, 123456));

    guiCurrentTableId = demoId;
    run.menu->ShowScreenReset(qdStringFromText("Plain"), 0);
    ASSERT_TRUE(run.activate("Plain"));
    run.menu->ShowScreen(qdStringFromText("LBScreen"), 0, 0);
    ASSERT_TRUE(run.activate("LBScreen"));
    cLBScreen* s = run.board();
    ASSERT_TRUE(s);
    ASSERT_GE(s->PanelCount(), 1);
    EXPECT_EQ(s->currentCategory, cLBScreen::Single);
    EXPECT_EQ(s->filter, cOnlineHighscoreData::Friends);
    EXPECT_EQ(guiRequestedSkinTable(), demoId);

    // Overall: the table's board with the player's entry on top.
    s->OnEvent(0, cLBScreen::kOverall);
    EXPECT_EQ(s->filter, cOnlineHighscoreData::Overall);
    cOnlineHighscoreData* single = s->Data(cLBScreen::Single);
    EXPECT_EQ(single->board, demoBoard);
    ASSERT_TRUE(run.fetched([&] { return !single->viewer->IsBusy() && single->GetItemCount() == 1; }));
    run.steps(2);
    ASSERT_GE(single->rows.size(), 2u);
    // Row 0 is the half-visible row above the window; row 1 the first entry.
    cBasicLeaderboardDataRow* own = single->rows[1];
    EXPECT_EQ(own->state, cBasicLeaderboardDataRow::OwnEntry);
    EXPECT_EQ(textOf(own->rank), "1.");
    EXPECT_EQ(textOf(own->score), "123,456");
    EXPECT_TRUE(own->backgroundOn.node->IsShown());
    EXPECT_FALSE(single->emptyText.node->IsShown());

    // The arcade board has no score: its empty text.
    GUI::sGUIKeyEvent next;
    next.key = 29;
    s->HandleKey(next);
    EXPECT_EQ(s->currentCategory, cLBScreen::Arcade);
    cOnlineHighscoreData* arcade = s->Data(cLBScreen::Arcade);
    EXPECT_EQ(arcade->board, 1);
    ASSERT_TRUE(run.fetched([&] { return !arcade->viewer->IsBusy(); }));
    run.steps(2);
    EXPECT_EQ(arcade->GetItemCount(), 0);
    ASSERT_TRUE(arcade->emptyText.IsBound());
    EXPECT_TRUE(arcade->emptyText.node->IsShown());
    EXPECT_EQ(textOf(arcade->emptyText), "No scores yet");
    // Only one category is on a panel at a time.
    EXPECT_EQ(single->listBox, nullptr);

    // The filter key steps down: overall -> friends.
    GUI::sGUIKeyEvent y;
    y.key = GUI::kGUIKeyY;
    s->HandleKey(y);
    EXPECT_EQ(s->filter, cOnlineHighscoreData::Friends);
    EXPECT_EQ(arcade->filter, cOnlineHighscoreData::Friends);
}
