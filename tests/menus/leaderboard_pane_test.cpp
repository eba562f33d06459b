// The leaderboard pane over its built movie, the demo table and the local
// store: the table's board falls back from the player-only friends' board
// to the global top ten (an empty board says so, one posted score is the
// player's own row), the arcade board shows millions, the local variant
// reads the profile's top ten, loading shows placeholders, and offline or
// not-yet-playable tables fetch nothing.
#include "tests/support/alloc_count.h"
#include "tests/support/wait_for.h"
#include "game/menus/go_online.h"
#include "game/menus/info_pane.h"
#include "game/menus/leaderboard_pane.h"
#include "game/menus/skin.h"
#include "game/meta/friends_king.h"
#include "game/meta/user_profile.h"
#include "gui/components/chooser.h"
#include "gui/framework/text_object.h"
#include "tests/menus/board_fixture.h"

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace lbpanetest {

// The order of the Screens is the index that open() and lb() take: 0 is the table's board, 1 the
// profile's local list, 2 the arcade board. Adding or moving an entry changes those indices and
// the count of 3 that SetUp asserts.
const char* kLBPaneLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
}
InfoPane = {
    Class = "cMETROInfoPaneLayer"
    Priority = 20
    Movie = "info_panes.movie"
    Screens = [
        { Handler = { Class = "cLBPane" Type = 0 } Movie = "lb_pane.movie" }
        { Handler = { Class = "cLBPane" Type = 3 } Movie = "local_pane.movie" }
        { Handler = { Class = "cLBPane" Type = 1 } Movie = "lb_pane.movie" }
    ]
}
)";

// Each 16-bit character is cut to a char, so only ASCII texts compare correctly. A node without a
// text object also gives an empty string, so an expected "" does not prove that the node is bound.
std::string textOf(const cGUIQDMovieNodeOwner& o)
{
    cRenderableTextObject* t = guiNodeTextObject(o);
    std::string out;
    if (t)
        for (Qd::u16 c : t->rememberedText)
            out += static_cast<char>(c);
    return out;
}

// A fetch asked for: the pane's viewer stays between fetches, on no board.
bool fetching(const cLBPane* p) { return p->fetch && p->fetch->GetBoard() >= 0; }

// The order matters: IsBound() is asked first, so an unbound owner returns before its node is
// dereferenced.
bool shown(const cGUIQDMovieNodeOwner& o) { return o.IsBound() && o.IsActive() && o.node->IsShown(); }

struct PaneBoards : ::testing::Test {
    void SetUp() override
    {
        // A fatal failure here skips the test body, yet TearDown still runs, which is why it
        // checks panes for null before releasing it.
        ASSERT_TRUE(online.signedIn);
        run = std::make_unique<MenuScreens>(kLBPaneLayers);
        texts = std::make_unique<menutest::EnglishTexts>();
        tables = std::make_unique<menutest::InstalledTables>();
        ASSERT_GT(tableCatalogCount(), 0);
        cTableInfoBase* demo = tableCatalogGetAt(0);
        // The id and the board are copied out because the table's reference is given back right
        // after.
        demoId = demo->tableId;
        demoBoard = demo->record.allTimeLeaderboardId;
        tableInfoRelease(demo);
        ASSERT_GE(demoBoard, 0);
        panes = static_cast<cMETROInfoPaneLayer*>(GUI::guiInstance().FindLayer(qdStringFromText("InfoPane")));
        ASSERT_TRUE(panes);
        ASSERT_EQ(panes->PaneCount(), 3);
    }
    // A second installed table on the demo's board, taken out at the end.
    void addTable(Qd::s32 id)
    {
        // The demo's kind is copied so that the new table counts as playable just as the demo
        // does. Sharing the board means that only the table id tells the two apart.
        cTableInfoBase* demo = tableCatalogGetAt(0);
        auto* other = new cTableInfoBase();
        other->tableId = id;
        other->kind = demo->kind;
        other->allTimeLeaderboardId = demoBoard;
        tableInfoRelease(demo);
        tableCatalog().entries.push_back(other);
        added.push_back(other);
    }
    void TearDown() override
    {
        // Each table leaves the catalog before its reference is released, so the catalog never
        // holds a pointer to a released table.
        for (cTableInfoBase* t : added) {
            auto& e = tableCatalog().entries;
            e.erase(std::remove(e.begin(), e.end(), t), e.end());
            tableInfoRelease(t);
        }
        added.clear();
        // The layer is let go while the run that built it still exists; the tables, texts and run
        // then go in the reverse of their creation order.
        if (panes)
            panes->Release();
        panes = nullptr;
        tables.reset();
        texts.reset();
        run.reset();
        // The holders the panes started go with this test's online layer.
        menutest::LocalOnline::end<DevezezKingInfoHolder>();
        menutest::LocalOnline::end<FriendsLBInfoHolder>();
        // The current table and the online source are globals, so both are put back or the next
        // test would start on this table or offline.
        guiCurrentTableId = -1;
        appSetOnlineAvailableSource(nullptr);
    }
    // Waits for the process to finish, so a true result means that the score is stored before any
    // pane fetches the board. False covers both a wait that ran out and a failed process.
    bool post(Qd::s32 board, Qd::u64 score)
    {
        PlatformLib::RCOReference<PlatformLib::SetScoreProcessDefaultImpl> set(
            new PlatformLib::SetScoreProcessDefaultImpl(board, 0, 0, score, {}, ""));
        return menutest::LocalOnline::until([&] { return set->GetState() == PlatformLib::Process::StateFinished; }) &&
               !set->Failed();
    }
    // Opens the layer on the table with the pane selected.
    void open(Qd::s32 table, Qd::s32 pane)
    {
        // The table is set before the layer is asked to open, so the pane never starts on the
        // table of an earlier step. The asserts here leave only this helper; the calling test goes
        // on after a failure.
        guiCurrentTableId = table;
        panes->RequestOpen();
        ASSERT_GT(run->stepUntil([&] { return panes->state == cMETROInfoPaneLayer::IsOpenState; }), 0);
        panes->SelectPane(panes->PaneAt(pane));
        ASSERT_GT(run->stepUntil([&] { return lb(pane)->IsOpen() && lb(pane)->animState == cMETROInfoPane::Idle; }), 0);
    }
    cLBPane* lb(Qd::s32 i) { return static_cast<cLBPane*>(panes->PaneAt(i)); }
    template <class F> bool until(F done)
    {
        // The short sleep before each frame gives the threads of the online jobs time to finish;
        // frames alone could use up the wait before a fetch arrives.
        return kvtest::stepUntil(done, [&] {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            run->step();
        });
    }
    // Declared first, so it is built before the other members and destroyed after them: the online
    // layer outlasts everything that uses it.
    menutest::LocalOnline online;
    std::unique_ptr<MenuScreens> run;
    std::unique_ptr<menutest::EnglishTexts> texts;
    std::unique_ptr<menutest::InstalledTables> tables;
    cMETROInfoPaneLayer* panes = nullptr;
    Qd::s32 demoId = -1;
    Qd::s32 demoBoard = -1;
    std::vector<cTableInfoBase*> added;
};


TEST_F(PaneBoards, AnEmptyBoardFallsBackToTheGlobalTopTenAndSaysItHasNoScores)
{
    open(demoId, 0);
    cLBPane* p = lb(0);
    EXPECT_EQ(p->leaderboardId, demoBoard);
    ASSERT_TRUE(until([&] { return p->boardState == cLBPane::Shown; }));
    // The friends' board has nobody but the player on it, so the pane must have moved on to the
    // global one.
    EXPECT_EQ(p->showingFriends, 0);
    EXPECT_EQ(p->data->GetItemCount(), 0);
    EXPECT_EQ(textOf(p->messageText), "No scores yet");
    EXPECT_EQ(textOf(p->headerText), "All time");
    EXPECT_EQ(textOf(p->caption), "Board");
    // Without this check an empty row list would let the loop below pass without testing anything.
    ASSERT_FALSE(p->data->rows.empty());
    for (cLBPaneRowBase* r : p->data->rows)
        EXPECT_EQ(r->state, cLBPaneRowBase::Empty);
}

TEST_F(PaneBoards, OnePostedScoreIsThePlayersOwnRowAndTheOtherRowsStayEmpty)
{
    ASSERT_TRUE(post(demoBoard, 123456));
    open(demoId, 0);
    cLBPane* p = lb(0);
    ASSERT_TRUE(until([&] { return p->boardState == cLBPane::Shown; }));
    ASSERT_EQ(p->data->GetItemCount(), 1);
    // Entries count from 0 without the extra row: entries[0] is drawn by rows[1].
    EXPECT_EQ(p->data->entries[0].rank, 1);
    EXPECT_EQ(p->data->entries[0].score, 123456);
    EXPECT_EQ(p->data->ownIndex, 0);
    EXPECT_EQ(textOf(p->messageText), "");
    ASSERT_GE(p->data->rows.size(), 2u);
    // Row 0 is the list's extra row above the first entry.
    auto* row = static_cast<cMETROLBPaneRow*>(p->data->rows[1]);
    EXPECT_EQ(row->state, cLBPaneRowBase::OwnEntry);
    EXPECT_EQ(textOf(row->rank), "1.");
    EXPECT_EQ(textOf(row->score), "123,456");
    EXPECT_FALSE(textOf(row->name).empty());
    EXPECT_TRUE(shown(row->backgroundOn));
    EXPECT_FALSE(shown(row->backgroundOff));
    for (size_t i = 0; i < p->data->rows.size(); ++i)
        if (i != 1) {
            EXPECT_EQ(p->data->rows[i]->state, cLBPaneRowBase::Empty) << i;
        }
}

TEST_F(PaneBoards, TheArcadeBoardShowsWholeMillions)
{
    // 3999999 is one short of four million, so the expected "3" tells cutting off from rounding,
    // which would give 4.
    ASSERT_TRUE(post(1, 3999999));
    open(demoId, 2);
    cLBPane* p = lb(2);
    EXPECT_EQ(p->leaderboardId, 1);
    ASSERT_TRUE(until([&] { return p->boardState == cLBPane::Shown && p->data->GetItemCount() == 1; }));
    EXPECT_EQ(textOf(static_cast<cMETROLBPaneRow*>(p->data->rows[1])->score), "3");
    EXPECT_EQ(textOf(p->headerText), "Arcade");
}

TEST_F(PaneBoards, WhileLoadingTheRowsShowPlaceholdersTwoFewerThanTheRowNodes)
{
    open(demoId, 0);
    cLBPane* p = lb(0);
    const Qd::s32 rows = static_cast<Qd::s32>(p->data->rows.size());
    ASSERT_EQ(rows, 7);
    // Loading is started by hand, so the placeholders can be checked without racing a real fetch.
    p->data->BeginLoading();
    // Seven row nodes give 7 - 2 = 5 items, indices 0 to 4. Index 4 is thus the last placeholder,
    // with rank 4 + 1 = 5, and index 6 lies past the end and stays empty.
    EXPECT_EQ(p->data->GetItemCount(), rows - 2);
    GUI::cGUIComponentGroup g;
    p->data->FillRow(g, 0, 0, false);
    p->data->FillRow(g, 4, 4, false);
    p->data->FillRow(g, 6, 6, false);
    EXPECT_EQ(p->data->rows[0]->state, cLBPaneRowBase::Placeholder);
    EXPECT_EQ(textOf(static_cast<cMETROLBPaneRow*>(p->data->rows[4])->rank), "5.");
    EXPECT_EQ(textOf(static_cast<cMETROLBPaneRow*>(p->data->rows[4])->name), "Loading...");
    EXPECT_EQ(p->data->rows[6]->state, cLBPaneRowBase::Empty);
}

TEST_F(PaneBoards, TheLocalPaneListsTheProfilesTopTenAndAnEmptyListSaysSo)
{
    UserProfileTableRecord* record = userProfileSections().tables.AccessRecord(demoId);
    ASSERT_TRUE(record);
    // The record belongs to the profile, not to the pane, so it is emptied before the test and
    // again at its end.
    record->topTen.clear();
    open(demoId, 1);
    cLBPane* p = lb(1);
    EXPECT_EQ(p->data->GetItemCount(), 0);
    EXPECT_EQ(textOf(p->messageText), "No scores yet");
    EXPECT_EQ(textOf(p->headerText), "Local scores");

    UserProfileTablesSection::AddHighScore(*record, u"ABC", 4200);
    // The score was added behind the pane's back; opening it again makes it read the list anew.
    p->OnOpened();
    run->step();
    ASSERT_EQ(p->data->GetItemCount(), 1);
    EXPECT_EQ(textOf(p->messageText), "");
    auto* row = static_cast<cPSLBPaneLocalRow*>(p->data->rows[1]);
    EXPECT_EQ(row->state, cLBPaneRowBase::Entry);
    EXPECT_EQ(textOf(row->rank), "1.");
    EXPECT_EQ(textOf(row->name), "ABC");
    EXPECT_EQ(textOf(row->score), "4,200");
    EXPECT_TRUE(shown(row->backgroundOff));
    EXPECT_EQ(p->data->rows[2]->state, cLBPaneRowBase::Empty);
    // The local pane never goes offline.
    appSetOnlineAvailableSource([] { return false; });
    // A few frames give the pane the chance to react to the lost connection, so the check does not
    // pass merely because nothing has run.
    run->steps(3);
    EXPECT_NE(textOf(p->messageText), "Sign in to see the leaderboards.");
    record->topTen.clear();
}

TEST_F(PaneBoards, OfflineTheBoardPaneShowsTheSignInTextAndFetchesNothing)
{
    // The source is replaced before the pane opens, so no fetch can start in an online moment
    // first.
    appSetOnlineAvailableSource([] { return false; });
    open(demoId, 0);
    cLBPane* p = lb(0);
    run->steps(5);
    EXPECT_EQ(p->boardState, cLBPane::Offline);
    EXPECT_EQ(textOf(p->messageText), "Sign in to see the leaderboards.");
    EXPECT_FALSE(fetching(p));
    EXPECT_FALSE(p->friends);
    // Back online it starts over.
    appSetOnlineAvailableSource(nullptr);
    ASSERT_TRUE(until([&] { return p->boardState == cLBPane::Shown; }));
}

TEST_F(PaneBoards, ATableThatCannotBePlayedYetSaysComingSoonAndNeverFetches)
{
    auto* soon = new cTableInfoBase();
    soon->tableId = 4321;
    soon->kind = tableKindComingSoon;
    // The table has a board id, so the fetch that never comes is held back by the table's kind and
    // not by a missing board.
    soon->allTimeLeaderboardId = 77;
    tableCatalog().entries.push_back(soon);
    open(4321, 0);
    cLBPane* p = lb(0);
    run->steps(5);
    EXPECT_EQ(p->boardState, cLBPane::NotPlayable);
    EXPECT_EQ(textOf(p->messageText), "Coming soon");
    EXPECT_FALSE(fetching(p));
    EXPECT_FALSE(p->friends);
    // This table is not in the fixture's added list, so the test takes it out of the catalog
    // itself, again before the release.
    auto& e = tableCatalog().entries;
    e.erase(std::remove(e.begin(), e.end(), soon), e.end());
    tableInfoRelease(soon);
}

// Tables the focus passes on its way ask for nothing; the one it rests on is fetched.
TEST_F(PaneBoards, ATableTheFocusOnlyPassesIsNotFetchedAndTheOneItRestsOnIs)
{
    addTable(4322);
    open(demoId, 0);
    cLBPane* p = lb(0);
    ASSERT_TRUE(until([&] { return p->boardState == cLBPane::Shown; }));
    for (Qd::s32 table : {Qd::s32(4322), demoId, Qd::s32(4322)}) {
        guiCurrentTableId = table;
        // Five frames are enough for the pane to take the new table id but too few to count as
        // resting, so it stays Idle with no fetch.
        run->steps(5);
        EXPECT_EQ(p->tableId, table);
        EXPECT_EQ(p->boardState, cLBPane::Idle) << table;
        EXPECT_FALSE(fetching(p));
        EXPECT_FALSE(p->friends);
    }
    // The table no longer changes, so the same pane now goes on to fetch by itself.
    EXPECT_TRUE(until([&] { return p->boardState == cLBPane::Shown; }));
    EXPECT_EQ(p->tableId, 4322);
}

// The focus resting on a table again fetches its board (the pane closed, as
// under the moving collection) with the viewer, process, job and page of
// earlier fetches: nothing is allocated on any thread from the rest to the
// board taken.
TEST_F(PaneBoards, AFetchAfterTheFocusRestsAgainAllocatesNothing)
{
    addTable(4323);
    open(demoId, 0);
    cLBPane* p = lb(0);
    ASSERT_TRUE(until([&] { return p->boardState == cLBPane::Shown; }));
    p->Close();
    ASSERT_GT(run->stepUntil([&] { return !p->IsOpen() && !p->contentVisible; }), 0);
    // Kept only to compare addresses: the same pointer after every round shows that the viewer was
    // reused, not replaced.
    const cLeaderboardViewer* viewer = p->fetch.get();
    ASSERT_TRUE(viewer);
    std::uint64_t allocations[3] = {};
    for (std::uint64_t& n : allocations) {
        // The pane starts on the demo table and each round ends there, so both steps are real
        // table changes, in the first round and in the later ones.
        for (Qd::s32 table : {Qd::s32(4323), demoId}) {
            guiCurrentTableId = table;
            // These frames let the pane notice the change and leave Shown. Without them the wait
            // below could end at once on the old board and count nothing.
            run->steps(2);
            ASSERT_NE(p->boardState, cLBPane::Shown);
            // The fetch runs partly on the threads of the online jobs, so counting this thread
            // alone would miss their allocations. The meter starts after the table change, so only
            // the rest and the fetch are counted.
            const kvtest::AllocMeter meter(kvtest::AllocThreads::All);
            ASSERT_TRUE(until([&] { return p->boardState == cLBPane::Shown; }));
            n += meter.count();
        }
        EXPECT_EQ(p->fetch.get(), viewer);
        EXPECT_FALSE(fetching(p));
    }
    // The first round trip may still grow what the second one reuses.
    EXPECT_EQ(allocations[1], 0u);
    EXPECT_EQ(allocations[2], 0u);
}

} // namespace lbpanetest
