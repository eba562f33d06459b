// The friends list, the friends' boards holder and records, and the friends'
// top score, with fetches the test finishes itself.
#include "tests/support/alloc_count.h"
#include "game/meta/friends_boards.h"
#include "game/meta/friends_challenge.h"
#include "game/meta/friends_king.h"
#include "game/meta/friends_list.h"
#include "game/meta/friends_sources.h"
#include "game/meta/user_profile.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "table/catalogue/table_catalogue.h"
#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace PlatformLib;
using Holder = FriendsLBInfoHolder;
using Data = FriendsLBInfoHolder::FriendLBData;

namespace friends_boards_test {

ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }

void frame()
{
    pm().TakeInPending();
    pm().StepProcesses(1.0 / 60.0);
}

template <class T>
void endService()
{
    T* s = T::Existing();
    if (!s)
        return;
    s->Terminate();
    for (int i = 0; i < 100 && pm().IndexOfRunning(s) >= 0; ++i)
        frame();
    s->Shutdown();
    for (int i = 0; i < 10 && T::Existing(); ++i)
        frame();
}

OnlineID id(Qd::u64 v) { return OnlineID(v); }

struct Row {
    Qd::u64 id;
    Qd::s64 rank;
    Qd::s64 score;
    std::string name;
};

RCOReference<ScoreboardCache> page(const std::vector<Row>& rows)
{
    RCOReference<ScoreboardCache> p(new ScoreboardCache());
    p->Reset(static_cast<Qd::s32>(rows.size()), static_cast<Qd::s32>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        p->SetEntry(static_cast<Qd::u32>(i), rows[i].id, rows[i].id, rows[i].rank, rows[i].name, rows[i].score, 0.0,
                    "", nullptr, {});
    return p;
}

// A friends' fetch that ends when the test says so.
class TestFetch : public GetScoreProcess {
public:
    explicit TestFetch(Qd::s32 board) : GetScoreProcess("TestFetch", board) {}
    bool Init(double) override { return true; }
    bool Update(double) override
    {
        if (fail)
            SetError(-1);
        return done;
    }
    bool done = false;
    bool fail = false;
};

std::u16string text(const Holder::FriendLBEntry& e) { return std::u16string(e.name, e.name + e.nameLength); }

class FriendsBoards : public ::testing::Test {
protected:
    static constexpr Qd::u64 kMe = 500;

    void SetUp() override
    {
        userProfileRegisterSections();
        tableCatalogClear();
        player.signedIn = true;
        player.id = id(kMe);
        player.name = u"Me";
    }
    void TearDown() override
    {
        endService<DevezezKingInfoHolder>();
        endService<Holder>();
        endService<FriendsHandler>();
        endService<SteamOnline>();
        for (int i = 0; i < 100 && pm().RunningCount() > 0; ++i)
            frame();
        tableCatalogClear();
        userProfileRegisterSections();
    }
    // The holder, running for the test's player, its fetches the test's.
    Holder* holder()
    {
        Holder* h = Holder::Instance();
        h->setPlayerSource([this] { return player; });
        h->setClock([this] { return clock; });
        h->setFetchFactory([this](Qd::s32 board) {
            RCOReference<TestFetch> f(new TestFetch(board));
            fetches.push_back(f);
            return RCOReference<GetScoreProcess>(f.Get());
        });
        for (int i = 0; i < 5 && h->GetState() != Process::StateWorking; ++i)
            frame();
        return h;
    }
    // Ends the last fetch with rows (or a failure) and lets the holder take it.
    void finish(const std::vector<Row>& rows, bool fail = false)
    {
        ASSERT_FALSE(fetches.empty());
        TestFetch* f = fetches.back().Get();
        f->page = page(rows);
        f->fail = fail;
        f->done = true;
        for (int i = 0; i < 10 && Holder::Instance()->fetchStep() == Holder::FetchRunning; ++i)
            frame();
    }
    void addTable(Qd::s32 tableId, Qd::s32 board)
    {
        auto* t = new cTableInfoBase();
        t->tableId = tableId;
        t->allTimeLeaderboardId = board;
        tableCatalog().entries.push_back(t);
    }

    FriendsPlayer player;
    float clock = 1000.0f;
    std::vector<RCOReference<TestFetch>> fetches;
};

// ---- records

TEST_F(FriendsBoards, FillOrdersByScoreThenRankAndFindsTheOwnRecord)
{
    RCOReference<Data> d(new Data(7));
    const std::string longName(40, 'x');
    d->Fill(page({{11, 9, 300, "Bea"}, {kMe, 4, 500, "Me"}, {12, 3, 300, longName}, {13, 1, 900, "Cy"}}).Get(),
            id(kMe), false);
    ASSERT_EQ(d->count, 4);
    EXPECT_EQ(d->records[0].id.id, 13u);
    EXPECT_EQ(d->records[1].id.id, kMe);
    EXPECT_EQ(d->records[2].id.id, 12u); // same score: the lower rank first
    EXPECT_EQ(d->records[3].id.id, 11u);
    EXPECT_EQ(d->ownIndex, 1);
    EXPECT_EQ(d->records[2].nameLength, 32u);
    EXPECT_EQ(text(d->records[3]), u"Bea");

    // More than 101 entries: the first 101 stay.
    std::vector<Row> many;
    for (Qd::u64 i = 0; i < 120; ++i)
        many.push_back({1000 + i, static_cast<Qd::s64>(i + 1), static_cast<Qd::s64>(10000 - i), "p"});
    d->Fill(page(many).Get(), id(kMe), false);
    EXPECT_EQ(d->count, 101);
    EXPECT_EQ(d->ownIndex, -1);
    EXPECT_EQ(d->records[100].id.id, 1100u);
    // A full list without an own record appends nothing but still answers true.
    EXPECT_TRUE(d->MergeScore(1, id(kMe), false));
    EXPECT_EQ(d->count, 101);
    EXPECT_EQ(d->ownIndex, -1);
}

TEST_F(FriendsBoards, MergeScoreRaisesEqualsAndRefusesALowerScore)
{
    RCOReference<Data> d(new Data(7));
    d->Fill(page({{kMe, 5, 100, "Me"}, {11, 2, 200, "Bea"}}).Get(), id(kMe), false);
    ASSERT_EQ(d->ownIndex, 1);
    EXPECT_FALSE(d->MergeScore(99, id(kMe), false));
    EXPECT_EQ(d->records[1].score, 100);
    EXPECT_TRUE(d->MergeScore(100, id(kMe), false));
    EXPECT_TRUE(d->MergeScore(250, id(kMe), false));
    EXPECT_EQ(d->ownIndex, 0);
    EXPECT_EQ(d->records[0].score, 250);

    // A new own record takes the signed-in player's name and rank 0, and
    // comes before a friend with the same score.
    Holder::Instance()->setPlayerSource([this] { return player; });
    RCOReference<Data> e(new Data(8));
    e->Fill(page({{11, 2, 200, "Bea"}}).Get(), id(kMe), false);
    EXPECT_TRUE(e->MergeScore(200, id(kMe), false));
    ASSERT_EQ(e->count, 2);
    EXPECT_EQ(e->ownIndex, 0);
    EXPECT_EQ(e->records[0].rank, 0);
    EXPECT_EQ(text(e->records[0]), u"Me");

    // One record: no sort, own index 0.
    RCOReference<Data> one(new Data(9));
    one->Fill(page({{kMe, 1, 5, "Me"}}).Get(), id(kMe), false);
    EXPECT_EQ(one->ownIndex, 0);
}

TEST_F(FriendsBoards, TheUnconfirmedLocalBestIsMergedUnlessZeroOrNegative)
{
    ScoreListHandler& list = userProfileSections().scoreList;
    RCOReference<Data> d(new Data(7));
    for (Qd::s64 local : {Qd::s64(0), Qd::s64(-5)}) {
        list.Clear();
        ASSERT_TRUE(list.AddScore(7, local, nullptr));
        d->Fill(page({{11, 2, 200, "Bea"}}).Get(), id(kMe), false);
        EXPECT_EQ(d->count, 1) << local;
    }
    list.Clear();
    ASSERT_TRUE(list.AddScore(7, 300, nullptr));
    d->Fill(page({{11, 2, 200, "Bea"}}).Get(), id(kMe), true);
    ASSERT_EQ(d->count, 2);
    EXPECT_EQ(d->ownIndex, 0);
    EXPECT_EQ(d->records[0].score, 300);
}

TEST_F(FriendsBoards, TheOwnFetchedScoreRaisesTheTableBestAndAsksForTheOtherTablesOnce)
{
    addTable(3, 7);
    addTable(4, 8);
    Holder* h = holder();
    ASSERT_EQ(h->state(), Holder::Running);
    // Start asked for every table once; the test's fetches take them.
    EXPECT_TRUE(Holder::allTablesRequested());
    EXPECT_NE(h->FindNode(7), -1);
    ScoreListHandler& list = userProfileSections().scoreList;
    ASSERT_TRUE(list.AddScore(7, 400, nullptr));

    RCOReference<Data> d(new Data(7));
    d->Fill(page({{kMe, 1, 400, "Me"}}).Get(), id(kMe), false);
    EXPECT_EQ(userProfileSections().tables.Record(3).bestScore, 400);
    EXPECT_TRUE(userProfileSections().tables.Record(3).flags & UserProfileTableRecord::kChangeMark);
    EXPECT_EQ(list.Find(7), -1); // confirmed: the score list lets it go

    // Not above the best: the record is still marked, nothing else asked.
    RCOReference<Data> e(new Data(8));
    e->Fill(page({{kMe, 1, 0, "Me"}}).Get(), id(kMe), false);
    EXPECT_TRUE(userProfileSections().tables.Record(4).flags & UserProfileTableRecord::kChangeMark);
    EXPECT_EQ(userProfileSections().tables.Record(4).bestScore, 0);
    // No catalogue table with the board: nothing changes.
    RCOReference<Data> f(new Data(99));
    f->Fill(page({{kMe, 1, 10, "Me"}}).Get(), id(kMe), false);
    EXPECT_EQ(f->count, 1);
}

// ---- the holder

TEST_F(FriendsBoards, GetBoardQueuesByAgeAndTheLastAskedIsFetchedFirst)
{
    Holder* h = holder();
    ASSERT_EQ(h->state(), Holder::Running);
    Holder::NodeRef never = h->GetBoard(20, -1.0f);
    EXPECT_FALSE(never->data);
    EXPECT_EQ(h->FindQueued(20), -1);
    Holder::NodeRef a = h->GetBoard(21, 300.0f);
    Holder::NodeRef b = h->GetBoard(22, 300.0f);
    Holder::NodeRef again = h->GetBoard(21, 300.0f);
    ASSERT_EQ(h->queue().size(), 2u);
    EXPECT_EQ(h->queue().back(), 21);

    frame();
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches.back()->board, 21);
    // The board being fetched is not queued again.
    h->GetBoard(21, 0.0f);
    EXPECT_EQ(h->FindQueued(21), -1);

    Qd::s32 changed = -1;
    struct Seen {
        static void on(void* c, Qd::s32 i) { *static_cast<Qd::s32*>(c) = i; }
    };
    h->boardChanged.PushHandler(&changed, &Seen::on);
    finish({{11, 1, 50, "Bea"}});
    ASSERT_TRUE(a->data);
    EXPECT_EQ(a->data->count, 1);
    EXPECT_FLOAT_EQ(a->time, clock);
    EXPECT_EQ(changed, h->FindNode(21));
    // Fresh data is kept for its age; age 0 asks again at once.
    h->GetBoard(21, 300.0f);
    EXPECT_EQ(h->FindQueued(21), -1);
    h->GetBoard(21, 0.0f);
    EXPECT_NE(h->FindQueued(21), -1);
}

TEST_F(FriendsBoards, AFailedFetchRequeuesAHeldBoardAndCoolsDown)
{
    Holder* h = holder();
    Holder::NodeRef held = h->GetBoard(30, 300.0f);
    h->GetBoard(31, 300.0f); // dropped at once: held by the holder only
    frame();
    ASSERT_EQ(fetches.back()->board, 31);
    finish({}, true);
    EXPECT_EQ(h->fetchStep(), Holder::FetchCooling);
    EXPECT_EQ(h->FindQueued(31), -1);
    frame();
    // 30 is next in the queue; after it fails it comes back.
    for (int i = 0; i < Holder::kFailureCooldown + 5 && fetches.back()->board != 30; ++i)
        frame();
    ASSERT_EQ(fetches.back()->board, 30);
    finish({}, true);
    EXPECT_NE(h->FindQueued(30), -1);
    EXPECT_EQ(h->cooldown(), Holder::kFailureCooldown - 0);
    EXPECT_FALSE(held->data);
}

TEST_F(FriendsBoards, AnEntryWithoutABoardIsNeverFetched)
{
    // A catalogue entry without a leaderboard (id -1): held by a screen,
    // asked again, and past the refresh age, it starts no fetch.
    Holder* h = holder();
    Holder::NodeRef held = h->GetBoard(-1, 0.0f);
    Holder::NodeRef table = h->GetBoard(40, 300.0f);
    EXPECT_FALSE(held->data);
    EXPECT_EQ(h->FindQueued(-1), -1);
    for (int i = 0; i < 5; ++i)
        frame();
    ASSERT_EQ(fetches.size(), 1u);
    ASSERT_EQ(fetches[0]->board, 40);
    finish({{11, 1, 50, "Bea"}});
    table = Holder::NodeRef(); // only the entry without a board stays held
    clock += Holder::kRefreshAge + 1.0f;
    h->GetBoard(-1, 300.0f);
    for (int i = 0; i < Holder::kFailureCooldown + 5; ++i)
        frame();
    for (size_t i = 1; i < fetches.size(); ++i)
        EXPECT_GE(fetches[i]->board, 0);
}

TEST_F(FriendsBoards, OfferOwnScoreMergesAtOnceOnlyIntoABoardWithData)
{
    Holder* h = holder();
    Holder::NodeRef n = h->GetBoard(40, 300.0f);
    frame();
    finish({{11, 1, 500, "Bea"}, {kMe, 2, 100, "Me"}});
    ASSERT_TRUE(n->data);
    Qd::s32 events = 0;
    struct Count {
        static void on(void* c, Qd::s32) { ++*static_cast<Qd::s32*>(c); }
    };
    h->boardChanged.PushHandler(&events, &Count::on);
    friendsOfferOwnScore(40, 50);
    EXPECT_EQ(events, 0);
    clock += 10.0f;
    friendsOfferOwnScore(40, 900);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(n->data->ownIndex, 0);
    EXPECT_FLOAT_EQ(n->time, clock);
    friendsOfferOwnScore(41, 900); // no node: nothing
    EXPECT_EQ(h->FindNode(41), -1);
}

TEST_F(FriendsBoards, SigningOutDropsTheDataAndAnotherPlayerFetchesEverythingAgain)
{
    addTable(3, 7);
    Holder* h = holder();
    Holder::NodeRef n = h->GetBoard(50, 300.0f);
    for (int i = 0; i < 5 && !n->data; ++i) {
        frame();
        finish({{kMe, 1, 10, "Me"}});
    }
    ASSERT_TRUE(n->data);
    h->OnLoginStateChanged(2);
    EXPECT_EQ(h->state(), Holder::Stopped);
    EXPECT_FALSE(n->data);
    h->GetBoard(50, 0.0f);
    EXPECT_TRUE(h->queue().empty());

    // The same player again: the all-tables request does not run again.
    h->OnLoginStateChanged(1);
    EXPECT_EQ(h->FindQueued(7), -1);
    h->OnLoginStateChanged(2);
    player.id = id(kMe + 1);
    h->OnPlayerChanged(1);
    EXPECT_EQ(h->playerId().id, kMe + 1);
    EXPECT_NE(h->FindQueued(7), -1);
    EXPECT_NE(h->FindQueued(50), -1);
}

TEST_F(FriendsBoards, NotSignedInOrRestrictedFetchesNothing)
{
    player.signedIn = false;
    Holder* h = holder();
    EXPECT_EQ(h->state(), Holder::Stopped);
    h->GetBoard(60, 0.0f);
    frame();
    EXPECT_TRUE(fetches.empty());
    player.signedIn = true;
    player.onlineRestricted = true;
    h->Start();
    EXPECT_EQ(h->state(), Holder::OnlineRestricted);
    h->GetBoard(60, 0.0f);
    EXPECT_TRUE(h->queue().empty());
}

// ---- friends list

TEST_F(FriendsBoards, TheFriendsListKeepsValuesAcrossRefetchesAndBoundsItsLength)
{
    FriendsHandler* f = FriendsHandler::Instance();
    std::vector<OnlineID> ids;
    EXPECT_EQ(friendsCopyFriendIds(f, ids), 0);
    f->TakeFriendList({id(3), id(1), id(2)});
    EXPECT_EQ(f->listVersion(), 1);
    EXPECT_EQ(f->friends()[0].id.id, 1u);
    f->SetFriendValue(id(2), 7);
    EXPECT_EQ(f->state(), FriendsHandler::WaitingForOnline); // a friend: no refetch
    f->TakeFriendList({id(2), id(4)});
    EXPECT_EQ(f->GetFriendValue(id(2)), 7);
    EXPECT_EQ(f->GetFriendValue(id(4)), 0);
    EXPECT_EQ(f->FindFriend(id(3)), -1);
    f->SetFriendValue(id(0x100000001ull), 5); // sorted by the low half: 1
    EXPECT_EQ(f->state(), FriendsHandler::RefetchRequested);
    EXPECT_EQ(f->friends()[0].id.id, 0x100000001ull);
    f->RemoveFriend(id(4));
    EXPECT_EQ(f->FindFriend(id(4)), -1);

    std::vector<OnlineID> many;
    for (Qd::u64 i = 1; i <= 130; ++i)
        many.push_back(id(i));
    f->TakeFriendList(many);
    EXPECT_EQ(f->friends().size(), 100u);
    EXPECT_EQ(f->FindFriend(id(101)), -1);
    EXPECT_EQ(friendsCopyFriendIds(f, ids), 100);

    // The list as a board: zero scores, the own record from the score list.
    ASSERT_TRUE(userProfileSections().scoreList.AddScore(70, 55, nullptr));
    RCOReference<Data> d(new Data(70));
    Holder::Instance()->setPlayerSource([this] { return player; });
    d->FillFromFriends(f, id(kMe));
    EXPECT_EQ(d->count, 101);
    EXPECT_EQ(d->ownIndex, 0);
}

// ---- the friends' top score

TEST_F(FriendsBoards, TheKingIsTheBestOfBoardOneFromAMillionOn)
{
    Holder* h = holder();
    DevezezKingInfoHolder* k = DevezezKingInfoHolder::Instance();
    k->setPlayerSource([this] { return player; });
    frame();
    EXPECT_EQ(k->kind, DevezezKingInfoHolder::Loading);
    frame();
    ASSERT_FALSE(fetches.empty());
    EXPECT_EQ(fetches.back()->board, 1);

    struct Case {
        std::vector<Row> rows;
        Qd::s32 kind;
    };
    const Case cases[] = {
        {{}, DevezezKingInfoHolder::NoKing},
        {{{kMe, 1, 5, "Me"}}, DevezezKingInfoHolder::PlayerAlone},
        {{{11, 1, 999999, "Bea"}, {kMe, 2, 5, "Me"}}, DevezezKingInfoHolder::NoKing},
        {{{11, 1, 1000000, "Bea"}, {kMe, 2, 5, "Me"}}, DevezezKingInfoHolder::FriendKing},
        {{{kMe, 1, 3000000, "Me"}, {11, 2, 1000000, "Bea"}}, DevezezKingInfoHolder::PlayerKing},
    };
    for (const Case& c : cases) {
        clock += 1.0f;
        Holder::NodeRef n = h->GetBoard(1, 0.0f);
        for (int i = 0; i < 5 && fetches.back()->done; ++i)
            frame();
        const Qd::s32 before = k->changeCounter;
        finish(c.rows);
        frame();
        EXPECT_EQ(k->kind, c.kind) << c.rows.size();
        EXPECT_GT(k->changeCounter, before);
    }
    EXPECT_EQ(k->kingId.id, kMe);
    EXPECT_EQ(k->kingScore, 3000000);
    k->StopWatching();
    EXPECT_EQ(k->previousKingId.id, kMe);
    EXPECT_EQ(k->kind, DevezezKingInfoHolder::Off);
    EXPECT_EQ(k->kingId, friendsNoPlayer());
}

// ---- what the game result and the table's challenges read

TEST_F(FriendsBoards, TheResultAndTheChallengesReadTheHeldBoards)
{
    holder();
    FriendsResultSources sources;
    EXPECT_FALSE(sources.friendsBoard(1).hasData);
    FriendsChallengeServices challenges;
    FriendBoardRef board = challenges.GetBoard(1, 300);
    ASSERT_TRUE(board);
    EXPECT_FALSE(board->hasData);
    frame();
    finish({{11, 1, 70, "Bea"}, {kMe, 2, 40, "Me"}, {12, 3, 30, "Cy"}});
    const GameResultSources::Board r = sources.friendsBoard(1);
    EXPECT_TRUE(r.hasData);
    EXPECT_TRUE(r.hasOwn);
    EXPECT_EQ(r.ownScore, 40);
    EXPECT_EQ(r.othersSum, 100);
    board = challenges.GetBoard(1, 300);
    ASSERT_TRUE(board->hasData);
    ASSERT_EQ(board->data.entries.size(), 3u);
    EXPECT_EQ(board->data.ownIndex, 1);
    EXPECT_EQ(board->data.entries[0].name.count, 3);
    EXPECT_EQ(challenges.CurrentUser(), friendsChallengeId(id(kMe)));
    // The copy holds the holder's node: it is refreshed by age.
    clock += 301.0f;
    frame();
    EXPECT_EQ(fetches.back()->board, 1);
    EXPECT_FALSE(fetches.back()->done);
}

// The challenges ask for their boards each frame: a released copy is used
// again with its storage, a held one is never written behind its reader,
// and a copy may outlive the services.
TEST_F(FriendsBoards, TheChallengesCopiesComeBackToTheirPoolAndHeldOnesStayAsTheyWere)
{
    holder();
    auto challenges = std::make_unique<FriendsChallengeServices>();
    challenges->GetBoard(1, 300);
    frame();
    finish({{11, 1, 70, "Bea"}, {kMe, 2, 40, "Me"}});
    const FriendBoardNode* first = challenges->GetBoard(1, 300).Get();
    FriendBoardRef held = challenges->GetBoard(1, 300);
    EXPECT_EQ(held.Get(), first);
    ASSERT_EQ(held->data.entries.size(), 2u);
    const FriendLBEntry* storage = held->data.entries.data();

    // While it is held, every other ask gets copies of their own, past the pool's size.
    std::vector<FriendBoardRef> more;
    for (int i = 0; i < 6; ++i) {
        more.push_back(challenges->GetBoard(2, 300));
        EXPECT_NE(more.back().Get(), held.Get());
        EXPECT_FALSE(more.back()->hasData);
    }
    EXPECT_EQ(held->data.entries.size(), 2u);
    EXPECT_EQ(held->data.ownIndex, 1);
    more.clear();
    held.Release();
    // The released copies are reused: the board's rows land in storage already made.
    bool reused = false;
    for (int i = 0; i < 4 && !reused; ++i) {
        FriendBoardRef again = challenges->GetBoard(1, 300);
        ASSERT_TRUE(again->hasData);
        EXPECT_EQ(again->data.entries.size(), 2u);
        reused = again->data.entries.data() == storage;
    }
    EXPECT_TRUE(reused);
    // The challenges' rebuild in steady play: three boards asked, read and let go.
    kvtest::AllocMeter meter;
    for (int i = 0; i < 21; ++i) {
        if (i == 1) // the first round makes the holder's node of board 3
            meter.restart();
        FriendBoardRef a = challenges->GetBoard(1, 300), b = challenges->GetBoard(2, 300),
                       c = challenges->GetBoard(3, -1);
        EXPECT_TRUE(a->hasData && !b->hasData && !c->hasData);
    }
    EXPECT_EQ(meter.count(), 0u);

    held = challenges->GetBoard(1, 300);
    challenges.reset();
    EXPECT_EQ(held->data.entries[0].score, 70);
    held.Release();
}

} // namespace friends_boards_test
