// Score fetches and the scoreboard viewer over the scripted backend's
// boards: what each fetch announces, and paging a board with the game's
// viewer around the player, among friends and overall.
#include "tests/support/wait_for.h"
#include "game/meta/friends_boards.h"
#include "game/meta/friends_list.h"
#include "game/meta/score_fetches.h"
#include "game/meta/scoreboard_viewer.h"
#include "os/online/scripted/online_scripted.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "platform/score_cache.h"
#include "platform/system_service.h"
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace PlatformLib;

namespace score_fetch_test {

// Steps score fetches and scoreboard viewers by hand against a scripted online backend and checks
// what they raise through OnlinePlayerState::scoresFetched. start() subscribes the fixture,
// installs the backend, creates the services and waits for sign-in; until() then steps frames
// until a condition holds, while each raise is copied into heard. The services are process-wide
// singletons, so a test that changes the backend between cases calls TearDown() before the next
// start(). TearDown() ends the services and drains the process manager before it removes the
// backend. The kept-page test at the end merges into pages it builds itself.
ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }

// Ends a singleton service in two phases: Terminate() and stepping until it has left the running
// list, then Shutdown() and stepping until Existing() is null. Both loops are bounded, so a
// service that doesn't end can't hang the run, and the steps pass zero time so that no timer
// advances. Without an instance it does nothing.
template <class T>
void endService()
{
    T* s = T::Existing();
    if (!s)
        return;
    s->Terminate();
    for (int i = 0; i < 100 && pm().IndexOfRunning(s) >= 0; ++i) {
        pm().TakeInPending();
        pm().StepProcesses(0.0);
    }
    s->Shutdown();
    for (int i = 0; i < 10 && T::Existing(); ++i) {
        pm().TakeInPending();
        pm().StepProcesses(0.0);
    }
}

// The signed-in player's id, read from a default config because no test here overrides userId.
const Qd::u64 kMe = Qd::OsScriptedConfig().userId;

// What one scoresFetched raise carried.
struct Heard {
    // Compared by address only and never dereferenced.
    Process* sender;
    // A copy whose playerIds pointer is only tested for null afterwards; the ids themselves are
    // copied into ids during the raise.
    sLBDataInfo info;
    std::vector<Qd::u64> ids;     // the descriptor's players
    std::vector<Qd::u64> entries; // the page's players
    // The page's Total(), or -1 when the raise carried no page.
    Qd::s32 pageTotal;
};

class ScoreFetches : public ::testing::Test {
protected:
    // The fixture's address is both the subscription key that TearDown() unsubscribes and the self
    // pointer handed to the callback, since the lambda captures nothing.
    void listen()
    {
        OnlinePlayerState::scoresFetched.Subscribe(this, [](void* self, Process* sender, const sLBDataInfo& info,
                                                            ScoreboardCache* page) {
            Heard h{sender, info, {}, {}, page ? page->Total() : -1};
            // Range raises have an entry count but no id list, so a null playerIds leaves ids
            // empty instead of being indexed.
            for (Qd::u32 i = 0; info.playerIds && i < info.entryCount; ++i)
                h.ids.push_back(info.playerIds[i].id);
            for (Qd::u32 i = 0; page && i < page->Count(); ++i)
                h.entries.push_back(page->Entry(i).id);
            static_cast<ScoreFetches*>(self)->heard.push_back(h);
        });
    }
    // Runs after each test and also between the cases of looping tests, so it must cope with
    // services that are already gone. It doesn't clear heard.
    void TearDown() override
    {
        // Comes first so that nothing raised while the services end is recorded.
        OnlinePlayerState::scoresFetched.Unsubscribe(this);
        if (FriendsLBInfoHolder::Existing())
            endService<FriendsLBInfoHolder>();
        if (FriendsHandler::Existing())
            endService<FriendsHandler>();
        endService<SteamLeaderboard>();
        endService<PlayerManager>();
        endService<SteamOnline>();
        endService<SteamSystem>();
        if (ScoreCache::Existing())
            ScoreCache::DestroyInstance();
        // Gives aborted or still running processes up to 200 frames to leave while the backend is
        // still installed.
        for (int i = 0; i < 200 && pm().RunningCount() > 0; ++i)
            frame();
        Qd::osOnlineInstall(nullptr);
    }
    // Subscribes before any service exists, so no raise is missed, and returns once the first
    // player is signed in, so fetches don't start ahead of the sign-in.
    void start(Qd::OsScriptedConfig c)
    {
        listen();
        Qd::osOnlineInstall(Qd::osCreateScriptedOnline(c));
        SteamSystem::Instance();
        PlayerManager::Instance();
        SteamLeaderboard::Instance();
        ASSERT_TRUE(until([] { return PlayerManager::Instance()->IsFirstPlayerSignedIn(); }));
    }
    void frame()
    {
        // New processes wait in a pending list and have to be taken in before they can be stepped.
        pm().TakeInPending();
        pm().StepProcesses(1.0 / 60.0);
    }
    template <class F>
    bool until(F done)
    {
        // Each round simulates 1/60 s but sleeps only 200 microseconds, so waits measured in game
        // time pass faster than real time.
        return kvtest::stepUntil(done, [&] {
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
    }
    static bool ended(const Process* p) { return p->GetState() == Process::StateFinished; }
    // n players 1000.. with scores top, top - 10, ...
    static std::vector<Qd::OsBoardEntry> board(int n, Qd::s32 top)
    {
        std::vector<Qd::OsBoardEntry> out;
        // Rank r is player 999 + r: board(3, 100) gives 1000, 1001 and 1002 with scores 100, 90
        // and 80, already in descending order.
        for (int i = 0; i < n; ++i)
            out.push_back({static_cast<Qd::u64>(1000 + i), 0, top - i * 10, "P" + std::to_string(i), {}});
        return out;
    }

    // Raises in the order they came.
    std::vector<Heard> heard;
};

// The three boards are shorter than ten rows, far longer, and empty. A board of 3000 yields ten
// entries yet still reports 3000 in total, and an empty board is announced too, with first rank 1
// and no entries.
TEST_F(ScoreFetches, TheHighScoresAreRanksOneToTenAnnouncedAsARange)
{
    struct Case {
        int entries;
        Qd::u32 expected;
    } cases[] = {{3, 3}, {3000, 10}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        Qd::OsScriptedConfig cfg;
        cfg.boardEntries = board(c.entries, 100000);
        start(cfg);
        // Raises of the previous case are still in the list and would break the count of one
        // below.
        heard.clear();
        // The reference keeps the process, and with it the result, readable after it has finished.
        RCOReference<cPSP2GetHighScoresProcess> p(new cPSP2GetHighScoresProcess(4));
        ASSERT_TRUE(until([&] { return ended(p.Get()); }));
        ASSERT_FALSE(p->Failed());
        ASSERT_TRUE(p->result);
        EXPECT_EQ(p->result->Count(), c.expected);
        ASSERT_EQ(heard.size(), 1u);
        const Heard& h = heard[0];
        EXPECT_EQ(h.sender, p.Get());
        EXPECT_EQ(h.info.leaderboardId, 4u);
        EXPECT_EQ(h.info.kind, sLBDataInfo::Range);
        EXPECT_EQ(h.info.entryCount, c.expected);
        EXPECT_EQ(h.info.firstRank, 1u);
        EXPECT_EQ(h.info.totalEntries, static_cast<Qd::u32>(c.entries));
        EXPECT_EQ(h.info.playerIds, nullptr);
        // With no entries, the unsigned expected - 1 would wrap around to a huge index.
        if (c.expected) {
            EXPECT_EQ(p->result->Entry(c.expected - 1).rank, static_cast<Qd::s64>(c.expected));
        }
        // Removes this case's backend and services so that the next start() builds new ones over
        // the next board.
        TearDown();
    }
}

// Covers a failed rank read, a failed read by player ids and an aborted read. The empty heard list
// is checked once at the end and so stands for all three.
TEST_F(ScoreFetches, AFailedOrAbortedReadAnnouncesNothing)
{
    Qd::OsScriptedConfig cfg;
    cfg.boardEntries = board(5, 1000);
    cfg.boardsAnswer = false;
    start(cfg);
    RCOReference<cPSP2GetHighScoresProcess> top(new cPSP2GetHighScoresProcess(2));
    RCOReference<cPSP2GetScoreByOnlineIDProcess> ids(
        new cPSP2GetScoreByOnlineIDProcess(2, {OnlineID(1000), OnlineID(1001)}));
    ASSERT_TRUE(until([&] { return ended(top.Get()) && ended(ids.Get()); }));
    EXPECT_TRUE(top->Failed());
    EXPECT_NE(top->ErrorCode(), 0);
    EXPECT_TRUE(ids->Failed());
    EXPECT_FALSE(top->result);
    RCOReference<cPSP2GetHighScoresProcess> aborted(new cPSP2GetHighScoresProcess(2));
    // One frame lets the process be taken in and stepped, so the abort meets a started process and
    // not a pending one.
    frame();
    aborted->Abort();
    ASSERT_TRUE(until([&] { return ended(aborted.Get()); }));
    EXPECT_TRUE(heard.empty());
}

TEST_F(ScoreFetches, ListedPlayersAndFriendsAreAnnouncedWithTheirIds)
{
    Qd::OsScriptedConfig cfg;
    cfg.boardEntries = board(20, 5000);
    // The first four scores are 5000, 4990, 4980 and 4970, so 4975 at index 3 keeps the order
    // descending. The player gets rank 4 and the board 21 rows.
    cfg.boardEntries.insert(cfg.boardEntries.begin() + 3, {kMe, 0, 4975, "Player", {}});
    // 9999 has no row on the board and so must be missing from the announced friends.
    cfg.friends = {1002, 1007, 9999};
    start(cfg);

    std::vector<OnlineID> asked;
    // Asks for the even ids 1000 to 1298, more than the process takes; the constructor keeps the
    // first kMaxPlayerIds and drops the rest.
    for (int i = 0; i < 150; ++i)
        asked.push_back(OnlineID(1000 + 2 * static_cast<Qd::u64>(i)));
    RCOReference<cPSP2GetScoreByOnlineIDProcess> ids(new cPSP2GetScoreByOnlineIDProcess(7, asked));
    EXPECT_EQ(ids->playerIdCount, cPSP2GetScoreByOnlineIDProcess::kMaxPlayerIds);
    EXPECT_EQ(ids->AddPlayerId(OnlineID(1)), nullptr) << "a full list takes no more";
    RCOReference<PSP2GetScoreOfFriendsProcess> friends(new PSP2GetScoreOfFriendsProcess(7));
    ASSERT_TRUE(until([&] { return ended(ids.Get()) && ended(friends.Get()); }));
    ASSERT_EQ(heard.size(), 2u);
    // The two fetches run side by side and may finish in either order, so each raise is matched by
    // its sender.
    for (const Heard& h : heard) {
        EXPECT_EQ(h.info.leaderboardId, 7u);
        EXPECT_EQ(h.info.firstRank, 1u);
        // The total counts the whole board, 20 rows and the player's, not the rows on the page.
        EXPECT_EQ(h.pageTotal, 21);
        if (h.sender == ids.Get()) {
            EXPECT_EQ(h.info.kind, sLBDataInfo::Players);
            EXPECT_EQ(h.info.entryCount, 101);
            ASSERT_EQ(h.ids.size(), 101u);
            // The last id kept is the 101st: 1000 + 2 * 100.
            EXPECT_EQ(h.ids[100], 1200u);
            // Ids without a row are announced but get no entry: the board ends at 1019, which
            // leaves ten even ids.
            EXPECT_EQ(h.entries, (std::vector<Qd::u64>{1000, 1002, 1004, 1006, 1008, 1010, 1012, 1014, 1016, 1018}));
        } else {
            EXPECT_EQ(h.sender, friends.Get());
            EXPECT_EQ(h.info.kind, sLBDataInfo::Friends);
            // The friends on the board and the player.
            EXPECT_EQ(h.entries, (std::vector<Qd::u64>{1002, kMe, 1007}));
            EXPECT_EQ(h.ids, h.entries);
            EXPECT_EQ(h.info.entryCount, 3);
        }
    }
    EXPECT_EQ(friends->GetFriendIds().size(), 3u);
}

// With no friends and no row for the player the fetch still succeeds and raises once, so a
// listener can tell an empty result from one that hasn't come.
TEST_F(ScoreFetches, APlayerWithoutFriendsHearsAnEmptyFriendsPage)
{
    Qd::OsScriptedConfig cfg;
    cfg.boardEntries = board(4, 500);
    start(cfg);
    RCOReference<PSP2GetScoreOfFriendsProcess> friends(new PSP2GetScoreOfFriendsProcess(3));
    ASSERT_TRUE(until([&] { return ended(friends.Get()); }));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].info.kind, sLBDataInfo::Friends);
    EXPECT_EQ(heard[0].info.entryCount, 0);
    EXPECT_EQ(heard[0].info.playerIds, nullptr);
    EXPECT_TRUE(heard[0].entries.empty());
}

TEST_F(ScoreFetches, TheFriendsBoardsHolderTakesAFriendsPageAnotherProcessFetched)
{
    Qd::OsScriptedConfig cfg;
    cfg.boardEntries = board(6, 800);
    cfg.friends = {1001, 1004};
    start(cfg);
    FriendsLBInfoHolder* holder = FriendsLBInfoHolder::Instance();
    // A fixed clock keeps time from passing for the holder during the test.
    holder->setClock([] { return 1.0f; });
    // The holder's own fetches never finish, so only the announcement fills it.
    holder->setFetchFactory([](Qd::s32 b) {
        // Starts normally but never reports itself done, so the holder gets no page of its own.
        struct Never : GetScoreProcess {
            explicit Never(Qd::s32 b) : GetScoreProcess("Never", b) {}
            bool Init(double) override { return true; }
            bool Update(double) override { return false; }
        };
        return RCOReference<GetScoreProcess>(new Never(b));
    });
    // The friends fetch starts only after the holder is working and has left state 0, so that the
    // raise reaches a holder that is ready for it.
    ASSERT_TRUE(until([&] { return holder->GetState() == Process::StateWorking && holder->state() != 0; }));
    RCOReference<PSP2GetScoreOfFriendsProcess> friends(new PSP2GetScoreOfFriendsProcess(9));
    ASSERT_TRUE(until([&] { return ended(friends.Get()); }));
    // A negative index means the holder has no node for the board.
    const Qd::s32 i = holder->FindNode(9);
    ASSERT_GE(i, 0);
    ASSERT_TRUE(holder->nodes()[size_t(i)]->data);
    EXPECT_EQ(holder->nodes()[size_t(i)]->data->count, 2);
}

// --- the viewer ----------------------------------------------------------

using Viewer = cDevezezScoreboardViewerBase;

// Adds viewer helpers to the fetch fixture; the viewers' own page reads are heard through the same
// subscription.
class ScoreboardViewing : public ScoreFetches {
protected:
    RCOReference<Viewer> open(Qd::s32 board, Qd::s32 mode)
    {
        RCOReference<Viewer> v = scoreboardViewerCreate();
        // Mode and board are both set before any frame is stepped.
        v->SetViewMode(mode);
        v->SetLeaderboard(board);
        return v;
    }
    // Waits for the next page (the change count moves and data is held).
    bool settle(Viewer& v)
    {
        // A request made just before needs one step to take effect; otherwise the old page and an
        // idle viewer could pass the check at once.
        frame();
        // The downcast relies on scoreboardViewerCreate() returning a cPSP2ScoreboardViewer, whose
        // inner viewer shows whether a read is still under way.
        auto* w = static_cast<cPSP2ScoreboardViewer*>(&v);
        return until([&] { return v.HasData() && w->viewer->state == ScoreboardViewer::Idle; });
    }
};

TEST_F(ScoreboardViewing, OverallPagesThroughTheBoardAndAnnouncesItsRanges)
{
    Qd::OsScriptedConfig cfg;
    cfg.boardEntries = board(250, 100000);
    start(cfg);
    RCOReference<Viewer> v = open(5, Viewer::Global);
    ASSERT_TRUE(settle(*v));
    EXPECT_EQ(v->GetLeaderboard(), 5);
    EXPECT_EQ(v->GetViewMode(), Viewer::Global);
    EXPECT_EQ(v->GetEntryCount(), 250);
    // Entries are looked up by rank, starting at 1, not by index.
    ASSERT_NE(v->GetEntry(1), nullptr);
    EXPECT_EQ(v->GetEntry(1)->id, 1000u);
    EXPECT_EQ(v->GetOwnRank(), 0) << "the player is not on the board";
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().info.kind, sLBDataInfo::Range);
    EXPECT_EQ(heard.back().info.firstRank, 1u);
    // The viewer's range raises leave the total at 0, unlike the high score fetch, which gives the
    // board's size.
    EXPECT_EQ(heard.back().info.totalEntries, 0u);
    EXPECT_EQ(heard.back().entries.size(), 100u);

    // The same board with a page held changes nothing.
    const Qd::s32 change = v->GetChangeCount();
    EXPECT_FALSE(v->SetLeaderboard(5));
    EXPECT_FALSE(v->SetViewMode(Viewer::Global));
    EXPECT_EQ(v->GetChangeCount(), change);
    // The return value is false even though the option takes the new value.
    EXPECT_FALSE(v->SetOption(true));
    EXPECT_TRUE(v->GetOption());

    // Near the page's end the next page is read.
    EXPECT_NE(v->GetEntry(95), nullptr);
    // Rank 200 stays null until a page that covers it has arrived.
    ASSERT_TRUE(until([&] { return v->GetEntry(200) != nullptr; }));
    EXPECT_EQ(v->GetEntry(200)->rank, 200);
    EXPECT_GT(v->GetChangeCount(), change);
    EXPECT_GT(heard.back().info.firstRank, 1u);
    v->Abort();
}

TEST_F(ScoreboardViewing, AroundThePlayerFindsTheirRank)
{
    Qd::OsScriptedConfig cfg;
    cfg.boardEntries = board(300, 100000);
    // Index 148 scores 98520 and index 149 scores 98510, so 98515 fits between them and gives the
    // player rank 150 of 301.
    cfg.boardEntries.insert(cfg.boardEntries.begin() + 149, {kMe, 0, 98515, "Player", {}});
    start(cfg);
    RCOReference<Viewer> v = open(6, Viewer::AroundPlayer);
    // Waits for the rank and the row together, since holding data alone doesn't show that the page
    // around the player has come.
    ASSERT_TRUE(until([&] { return v->HasData() && v->GetOwnRank() == 150 && v->GetEntry(150); }));
    EXPECT_EQ(v->GetEntry(150)->id, kMe);
    EXPECT_EQ(v->GetEntryCount(), 301);
    v->Abort();
}

TEST_F(ScoreboardViewing, FriendsModeCountsTheFriendsEntries)
{
    Qd::OsScriptedConfig cfg;
    cfg.boardEntries = board(50, 1000);
    cfg.friends = {1003, 1040};
    start(cfg);
    RCOReference<Viewer> v = open(8, Viewer::Friends);
    ASSERT_TRUE(settle(*v));
    EXPECT_EQ(v->GetEntryCount(), 2) << "the friends' entries, not the board's 50";
    EXPECT_EQ(v->GetOwnRank(), 0) << "the player has no entry";
    ASSERT_NE(v->GetEntry(2), nullptr);
    // In this mode the position counts among the friends: 1040 is 41st on the board but second
    // here.
    EXPECT_EQ(v->GetEntry(2)->id, 1040u);
    EXPECT_EQ(v->GetEntry(3), nullptr);
    v->Abort();
}

// Friends mode stays empty even on the one-row board, as that row belongs to neither a friend nor
// the player. Missing positions must give null and not a stale row.
TEST_F(ScoreboardViewing, EmptyAndOneRowBoards)
{
    for (int rows : {0, 1}) {
        SCOPED_TRACE(rows);
        Qd::OsScriptedConfig cfg;
        cfg.boardEntries = board(rows, 700);
        start(cfg);
        for (Qd::s32 mode : {Viewer::Global, Viewer::Friends}) {
            RCOReference<Viewer> v = open(3, mode);
            ASSERT_TRUE(settle(*v));
            EXPECT_EQ(v->GetEntryCount(), mode == Viewer::Global ? rows : 0);
            EXPECT_EQ(v->GetEntry(1) != nullptr, rows == 1 && mode == Viewer::Global);
            EXPECT_EQ(v->GetEntry(2), nullptr);
            EXPECT_EQ(v->GetOwnRank(), 0);
            v->Abort();
        }
        TearDown();
    }
}

TEST_F(ScoreboardViewing, AnEndedPlatformViewerIsRenewedWithItsBoardAndMode)
{
    Qd::OsScriptedConfig cfg;
    cfg.boardEntries = board(30, 3000);
    cfg.friends = {1001};
    start(cfg);
    RCOReference<Viewer> v = open(11, Viewer::Friends);
    ASSERT_TRUE(settle(*v));
    auto* w = static_cast<cPSP2ScoreboardViewer*>(v.Get());
    // Holding the old viewer keeps its address from being reused, so a different pointer below
    // proves that a new viewer was made.
    RCOReference<ScoreboardViewer> old = w->viewer;
    // Aborts only the inner viewer; the outer one has to notice and replace it.
    old->Abort();
    ASSERT_TRUE(until([&] { return w->viewer.Get() != old.Get(); }));
    EXPECT_EQ(w->viewer->board, 11);
    EXPECT_EQ(w->viewer->mode, Viewer::Friends);
    ASSERT_TRUE(settle(*v));
    EXPECT_EQ(v->GetEntryCount(), 1);
    v->Abort();
    ASSERT_TRUE(until([&] { return ended(v.Get()); }));
}

// The viewer that keeps its own page: its merge of the player's local score.
class KeptPage : public cDevezezScoreboardViewer {
public:
    using cDevezezScoreboardViewer::cDevezezScoreboardViewer;
    // Counts the request instead of fetching, so the page stays exactly as the test set it.
    void Reload() override { ++reloads; }
    int reloads = 0;
};

// Each case builds a page, merges the local score of player 9 and compares ids and scores. A score
// of 40 against 50, 30, 10 goes second, while an equal score goes below the one already there. A
// lower local score never replaces a higher one on the board.
TEST_F(ScoreFetches, AKeptPageMergesThePlayersLocalScore)
{
    start({});
    struct Case {
        const char* what;
        Qd::s32 first;
        std::vector<Qd::s64> scores; // ids 1.. in order; id 9 is the player
        std::vector<Qd::u64> ids;
        Qd::s64 local;
        std::vector<Qd::u64> expectIds;
        std::vector<Qd::s64> expectScores;
    } cases[] = {
        {"absent, goes between", 1, {50, 30, 10}, {1, 2, 3}, 40, {1, 9, 2, 3}, {50, 40, 30, 10}},
        {"equal goes after", 1, {50, 40}, {1, 2}, 40, {1, 2, 9}, {50, 40, 40}},
        {"present and higher: nothing", 1, {50, 40}, {9, 2}, 45, {9, 2}, {50, 40}},
        {"moves up", 1, {50, 40, 30}, {1, 2, 9}, 60, {9, 1, 2}, {60, 50, 40}},
        {"in place", 1, {50, 40, 30}, {1, 9, 3}, 45, {1, 9, 3}, {50, 45, 30}},
        {"not at the top of a later page", 11, {50, 40}, {1, 2}, 60, {1, 2}, {50, 40}},
        {"full page, below the end", 1, {50, 40, 30, 20}, {1, 2, 3, 4}, 5, {1, 2, 3, 4}, {50, 40, 30, 20}},
        {"present, its new place refused", 11, {50, 40}, {1, 9}, 60, {1}, {50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The full-page case has four rows, matching the 4 given here, so a score below all of
        // them finds no room.
        KeptPage v(4);
        v.firstRank = c.first;
        v.page = new ScoreboardCache();
        v.page->Reset(100, static_cast<Qd::s32>(c.scores.size()));
        for (size_t i = 0; i < c.scores.size(); ++i)
            v.page->SetEntry(Qd::u32(i), c.ids[i], c.ids[i], c.first + Qd::s64(i), "x", c.scores[i], 0.0, "", nullptr,
                             {});
        // On a page starting at rank 11, a score above the first row is refused, because its true
        // place may be on an earlier page. In the last case the player's old row has already been
        // taken out by then, so only player 1 remains.
        v.MergeLocalScore(OnlineID(9), "Me", c.local);
        std::vector<Qd::u64> ids;
        std::vector<Qd::s64> scores;
        for (Qd::u32 i = 0; i < v.page->Count(); ++i) {
            ids.push_back(v.page->Entry(i).id);
            scores.push_back(v.page->Entry(i).score);
            // Ranks must stay consecutive from the first rank, so rows moved by the merge are
            // renumbered.
            EXPECT_EQ(v.page->Entry(i).rank, c.first + Qd::s64(i));
        }
        EXPECT_EQ(ids, c.expectIds);
        EXPECT_EQ(scores, c.expectScores);
        // The lookup takes the board's rank: on a page starting at 11, rank 11 is row 0 and rank
        // 10 is off the page.
        EXPECT_EQ(v.GetEntry(c.first)->id, c.expectIds[0]);
        EXPECT_EQ(v.GetEntry(c.first - 1), nullptr);
    }
    KeptPage v(10);
    EXPECT_TRUE(v.SetLeaderboard(3));
    EXPECT_EQ(v.reloads, 1);
    // With a page held, choosing the same board again is no change and returns false.
    v.page = new ScoreboardCache();
    EXPECT_FALSE(v.SetLeaderboard(3));
    // Drops the page and sets the board to -1 and the mode to 255.
    v.Reset();
    EXPECT_EQ(v.GetLeaderboard(), -1);
    EXPECT_EQ(v.GetViewMode(), 255);
    EXPECT_FALSE(v.HasData());
}

} // namespace score_fetch_test
