// Leaderboard pages and details, the jobs and processes over the scripted
// and local backends, the score cache's profile form and sending, the
// scoreboard viewer, avatars and avatar textures.
#include "tests/support/wait_for.h"
#include "os/online/scripted/online_scripted.h"
#include "platform/avatars.h"
#include "platform/data_buffer.h"
#include "platform/job_manager.h"
#include "platform/online_players.h"
#include "platform/platform.h"
#include "platform/score_cache.h"
#include "platform/scoreboard.h"
#include "platform/scoreboard_viewer.h"
#include "platform/system_service.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace PlatformLib;

namespace lbtest {

ProcessManager& lbPm() { return PPlatform::Instance()->GetProcessManager(); }

// Ends one service process by hand. Existing is used so that a service the test never started is
// not created just to be ended.
template <class T>
void lbEnd()
{
    T* s = T::Existing();
    if (!s)
        return;
    s->Terminate();
    // Zero-time steps let the manager take the terminated process off its running list before
    // Shutdown. The limit of 100 keeps one that refuses to end from hanging the suite.
    for (int i = 0; i < 100 && lbPm().IndexOfRunning(s) >= 0; ++i) {
        lbPm().TakeInPending();
        lbPm().StepProcesses(0.0);
    }
    s->Shutdown();
}

// A null buffer gives an empty list, so a missing result fails the comparison instead of crashing.
std::vector<Qd::u8> bytesOf(DataBuffer* b)
{
    return b ? std::vector<Qd::u8>(b->data, b->data + b->length) : std::vector<Qd::u8>();
}

// Gives each test its own data folder and a frame loop driven by hand. A test installs a backend
// first, then calls signIn to start the services, then makes processes and steps frames until they
// finish.
class Boards : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_boards_XXXXXX";
        // mkdtemp writes the real name over the X's, so the template has to be a writable array
        // and not a string literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
    void TearDown() override
    {
        // The services end before the backend is taken away below, as they are its users; the
        // boards go first and the system service last.
        lbEnd<SteamLeaderboard>();
        lbEnd<PlayerManager>();
        lbEnd<SteamOnline>();
        lbEnd<SteamSystem>();
        if (ScoreCache::Existing())
            ScoreCache::DestroyInstance();
        // Drain the job queues before the backend goes.
        for (int i = 0; i < 200 && lbPm().RunningCount() > 0; ++i)
            frame();
        Qd::osOnlineInstall(nullptr);
        // Schemas are kept outside the fixture, so one left behind would decide how a later test
        // reads its details.
        ClearScoreDetailSchemas();
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }
    // Installing moves ownership of the backend away, so the raw pointer is taken first. It is
    // good only while that backend stays installed.
    Qd::OsScriptedOnline* scripted(Qd::OsScriptedConfig c)
    {
        auto b = Qd::osCreateScriptedOnline(c);
        Qd::OsScriptedOnline* raw = b.get();
        Qd::osOnlineInstall(std::move(b));
        return raw;
    }
    void signIn()
    {
        SteamSystem::Instance();
        PlayerManager::Instance();
        SteamLeaderboard::Instance();
        // Signing in takes some frames. The board processes act for the signed-in player, so tests
        // wait for this before making them.
        ASSERT_TRUE(until([] { return PlayerManager::Instance()->IsFirstPlayerSignedIn(); }));
    }
    // Processes made since the last frame are taken in first, so they get their first step in this
    // same frame of 1/60 s.
    void frame()
    {
        lbPm().TakeInPending();
        lbPm().StepProcesses(1.0 / 60.0);
    }
    template <class F>
    bool until(F done)
    {
        // The short sleep between frames gives real time to work done on other threads, which
        // stepping alone would not.
        return kvtest::stepUntil(done, [&] {
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        });
    }
    // Finished covers failure too, so tests check Failed or ErrorCode separately.
    static bool ended(const Process* p) { return p->GetState() == Process::StateFinished; }
    // Makes n rivals in falling score order: others(3, 1000) gives ids 1000, 1001 and 1002 with
    // 1000, 990 and 980 points.
    static std::vector<Qd::OsBoardEntry> others(int n, Qd::s32 top)
    {
        std::vector<Qd::OsBoardEntry> out;
        for (int i = 0; i < n; ++i)
            out.push_back({static_cast<Qd::u64>(1000 + i), 0, top - i * 10, "P" + std::to_string(i), {}});
        return out;
    }

    std::string root;
};

TEST(BoardScores, LargeScoresAreKeptInMillions)
{
    // Scores below 2^30 are stored as they are. From there on bit 30 is set and the rest counts
    // whole millions, so 1234567890 is stored as 1234 and comes back as 1234000000, with the
    // remainder lost.
    struct Case {
        Qd::u64 score;
        Qd::s32 stored;
        Qd::s64 back;
    } cases[] = {
        {0, 0, 0},
        {0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF},
        {0x40000000, 0x40000000 + 1073, 1073000000},
        {1234567890, 0x40000000 + 1234, 1234000000},
        {5000000000ull, 0x40000000 + 5000, 5000000000ll},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeBoardScore(c.score), c.stored) << c.score;
        EXPECT_EQ(DecodeBoardScore(c.stored), c.back) << c.score;
    }
    // Bit 30 means millions, whatever bit 31 says.
    EXPECT_EQ(DecodeBoardScore(static_cast<Qd::s32>(0xC0000002u)), 2000000);
    EXPECT_EQ(LeaderboardName(7), "LEADERBOARD_7");
    EXPECT_EQ(LeaderboardName(9999), "LEADERBOARD_9999");
    // Names stop at four digits. An id outside 0 to 9999 gives an empty name, which callers take
    // as having no such board.
    EXPECT_EQ(LeaderboardName(10000), "");
    EXPECT_EQ(LeaderboardName(-1), "");
}

TEST(BoardDetails, ValuesHaveTheirByteFormsAndReadBackByTheBoardsSchema)
{
    // One value of each form. Integers are big-endian but the float is little-endian, text ends
    // with a zero, a blob starts with its length, and a detail of type None writes nothing at all.
    std::vector<ScoreDetail> d = {
        ScoreDetail::FromInteger(0x12, ScoreDetailType::U8),
        ScoreDetail::FromInteger(0x1234, ScoreDetailType::U16),
        ScoreDetail::FromInteger(-2, ScoreDetailType::S32),
        ScoreDetail::FromInteger(0x0102030405060708ll, ScoreDetailType::S64),
        ScoreDetail::FromDouble(1.0, ScoreDetailType::F32),
        ScoreDetail::FromText("ab", ScoreDetailType::Text),
        ScoreDetail::FromText("xyz", ScoreDetailType::Blob),
        ScoreDetail::FromInteger(5, ScoreDetailType::None),
        ScoreDetail::FromText("", ScoreDetailType::Blob),
    };
    DataBufferRef b(WriteScoreDetails(d));
    // WriteScoreDetails hands over one reference and the handle has added its own, so the first is
    // dropped here.
    b.get()->dropRef();
    const std::vector<Qd::u8> want = {0x12, 0x12, 0x34, 0xff, 0xff, 0xff, 0xfe, 1, 2, 3, 4, 5, 6, 7, 8,
                                      0x00, 0x00, 0x80, 0x3f, 'a', 'b', 0, 3, 'x', 'y', 'z', 0};
    EXPECT_EQ(bytesOf(b.get()), want);
    // The bytes carry no tags, so without a schema for the board there is no way to split them and
    // the list is empty.
    EXPECT_TRUE(ReadScoreDetails(4, b.get()).empty());
    std::vector<ScoreDetailType> schema;
    for (const ScoreDetail& x : d)
        schema.push_back(x.tag);
    RegisterScoreDetailSchema(4, schema);
    EXPECT_EQ(ReadScoreDetails(4, b.get()), d);
    // The words a board takes: (bytes + 3) / 4, little-endian, zero padded.
    std::vector<Qd::s32> words = ScoreDetailWords({ScoreDetail::FromInteger(0x12, ScoreDetailType::U8)});
    // One byte makes (1 + 3) / 4 = 1 word, with 0x12 in its lowest byte.
    EXPECT_EQ(words, std::vector<Qd::s32>{0x12});
    EXPECT_TRUE(ScoreDetailWords({}).empty());
    // Conversions never fail loudly: fractions are cut toward zero, and NaN or text that is no
    // date becomes 0.
    EXPECT_EQ(ScoreDetail::FromDouble(-2.9, ScoreDetailType::S32).integer, -2);
    EXPECT_EQ(ScoreDetail::FromDouble(std::nan(""), ScoreDetailType::S64).integer, 0);
    EXPECT_NE(ScoreDetail::FromText("2013.07.05 10::20::30", ScoreDetailType::DateTime).integer, 0);
    EXPECT_EQ(ScoreDetail::FromText("not a date", ScoreDetailType::DateTime).integer, 0);
    EXPECT_EQ(ScoreDetail::FromInteger(-7, ScoreDetailType::Text).bytes, "-7");
}

// A tag above 9 has no value form: a schema holding one is refused (its
// details would read nothing there and shift every later one), and a detail
// made or read with one is a detail of none.
TEST(BoardDetails, ATagAboveNineIsRefused)
{
    const auto bad = static_cast<ScoreDetailType>(kScoreDetailTypeMax + 1);
    // A good schema is registered first, so the next checks can show that a refused one does not
    // replace it.
    RegisterScoreDetailSchema(5, {ScoreDetailType::U8});
    EXPECT_FALSE(RegisterScoreDetailSchema(5, {ScoreDetailType::U8, bad, ScoreDetailType::U16}));
    EXPECT_EQ(GetScoreDetailSchema(5), std::vector<ScoreDetailType>{ScoreDetailType::U8});
    EXPECT_FALSE(RegisterScoreDetailSchema(6, {static_cast<ScoreDetailType>(200)}));
    EXPECT_TRUE(GetScoreDetailSchema(6).empty());
    for (const ScoreDetail& d : {ScoreDetail::FromInteger(3, bad), ScoreDetail::FromDouble(1.5, bad),
                                 ScoreDetail::FromText("x", bad)}) {
        EXPECT_EQ(d.tag, ScoreDetailType::None);
        EXPECT_EQ(d.ValueSize(), 0);
    }
    DataBufferRef b(WriteScoreDetails({ScoreDetail::FromInteger(0x21, ScoreDetailType::U8)}));
    b.get()->dropRef();
    BufferReader in(b.get());
    // Reading with the bad tag must use up no bytes: the buffer holds just 0x21, and the next read
    // still finds it.
    EXPECT_EQ(ReadScoreDetailValue(in, bad).tag, ScoreDetailType::None);
    EXPECT_EQ(ReadScoreDetailValue(in, ScoreDetailType::U8).integer, 0x21);
    ClearScoreDetailSchemas();
}

TEST(BoardPage, InsertRemoveAndSortKeepCountAndTotal)
{
    RCOReference<ScoreboardCache> p(new ScoreboardCache());
    // The first number is the total on the board and the second the rows wanted; rows are cut to
    // the page limit of 128 while the total stays 500.
    p->Reset(500, 200);
    EXPECT_EQ(p->Count(), 128u);
    EXPECT_EQ(p->Total(), 500);
    p->Reset(3, 3);
    // Ids rise while ranks fall: id 1 gets rank 3 and id 3 gets rank 1, so sorting has to turn the
    // page round.
    for (Qd::u32 i = 0; i < 3; ++i)
        p->SetEntry(i, i + 1, i + 1, 3 - i, "n", 10, 0.0, {}, nullptr, {});
    // Index 5 lies beyond the three rows and is ignored, while index 3 is just past the last one
    // and appends. Total moves along with the count.
    p->InsertAt(5);
    EXPECT_EQ(p->Count(), 3u);
    p->InsertAt(3);
    EXPECT_EQ(p->Count(), 4u);
    EXPECT_EQ(p->Total(), 4);
    p->RemoveAt(3);
    p->RemoveAt(9);
    EXPECT_EQ(p->Count(), 3u);
    p->SortByRank();
    EXPECT_EQ(p->Entry(0).id, 3u);
    // Only the low 32 bits of a rank count.
    p->Entry(0).rank = (Qd::s64{1} << 32) + 9;
    // The low half of the new rank is 9, against 2 and 3 for the others, so id 3 goes from first
    // place to last.
    p->SortByRank();
    EXPECT_EQ(p->Entry(2).id, 3u);
    RCOReference<ScoreboardCache> full(new ScoreboardCache());
    full->Reset(128, 128);
    // A page already at 128 rows ignores the insert, so it cannot grow past its limit.
    full->InsertAt(0);
    EXPECT_EQ(full->Count(), 128u);
}

TEST_F(Boards, JobsReadAndWriteTheBoardThroughTheProcesses)
{
    Qd::OsScriptedConfig c;
    // The rivals have 1000, 990 and 980 points, so the player's 995 lands at rank 2.
    c.boardEntries = others(3, 1000);
    c.friends = {1001};
    c.personaName = "Me";
    scripted(c);
    signIn();
    // No start call follows: the process is made, and the frames stepped by until carry it to its
    // end. The reference keeps it alive so its results can be read afterwards.
    RCOReference<SetScoreProcessDefaultImpl> set(
        new SetScoreProcessDefaultImpl(3, 0, 0, 995, {ScoreDetail::FromInteger(7, ScoreDetailType::S32)}, ""));
    ASSERT_TRUE(until([&] { return ended(set.Get()); }));
    EXPECT_FALSE(set->Failed());
    // The schema has to be known before the range is read, or the stored detail could not be
    // turned back into its value 7.
    RegisterScoreDetailSchema(3, {ScoreDetailType::S32});
    RCOReference<GetScoreByRangeProcessDefaultImpl> range(new GetScoreByRangeProcessDefaultImpl(3, 1, 10, {}, 0));
    ASSERT_TRUE(until([&] { return ended(range.Get()); }));
    // The page is null after a failure, so this has to stop the test before the rows are used.
    ASSERT_TRUE(range->page);
    ASSERT_EQ(range->page->Count(), 4u);
    EXPECT_EQ(range->total, 4);
    EXPECT_EQ(range->page->Entry(1).name, "Me");
    EXPECT_EQ(range->page->Entry(1).rank, 2);
    ASSERT_EQ(range->page->Entry(1).details.size(), 1u);
    EXPECT_EQ(range->page->Entry(1).details[0].integer, 7);

    RCOReference<GetFriendsScoreProcessDefaultImpl> fr(new GetFriendsScoreProcessDefaultImpl(3, {}));
    ASSERT_TRUE(until([&] { return ended(fr.Get()); }));
    // The list holds the player as well as the one friend; the friend has 990 points and comes
    // after the player's 995.
    ASSERT_EQ(fr->friends.size(), 2u);
    EXPECT_EQ(fr->friends[1].id, 1001u);

    // 3 rows around the player ask for -1..+1.
    RCOReference<GetScoreByRangeAroundUserProcessDefaultImpl> around(
        new GetScoreByRangeAroundUserProcessDefaultImpl(3, 3, {}, 0));
    // The player is at rank 2, so the rows are ranks 1 to 3.
    ASSERT_TRUE(until([&] { return ended(around.Get()); }));
    ASSERT_TRUE(around->page);
    ASSERT_EQ(around->page->Count(), 3u);
    EXPECT_EQ(around->page->Entry(0).rank, 1);

    // A board whose id has no name fails with -1 and no page.
    RCOReference<GetScoreByRangeProcessDefaultImpl> none(new GetScoreByRangeProcessDefaultImpl(10000, 1, 10, {}, 0));
    ASSERT_TRUE(until([&] { return ended(none.Get()); }));
    EXPECT_TRUE(none->Failed());
    EXPECT_EQ(none->ErrorCode(), -1);
    EXPECT_FALSE(none->page);
}

TEST_F(Boards, ABoardThatNeverAnswersFailsTheJobsAndTheFriendsProcessEndsDone)
{
    Qd::OsScriptedConfig c;
    // The backend takes the calls but its boards never reply, so both processes must end by
    // themselves with -1 instead of waiting for ever.
    c.boardsAnswer = false;
    scripted(c);
    signIn();
    RCOReference<GetFriendsScoreProcessDefaultImpl> fr(new GetFriendsScoreProcessDefaultImpl(1, {}));
    RCOReference<SetScoreProcessDefaultImpl> set(new SetScoreProcessDefaultImpl(1, 0, 0, 5, {}, ""));
    ASSERT_TRUE(until([&] { return ended(fr.Get()) && ended(set.Get()); }));
    EXPECT_EQ(fr->ErrorCode(), -1);
    EXPECT_TRUE(fr->friends.empty());
    EXPECT_EQ(fr->total, 0);
    EXPECT_EQ(set->ErrorCode(), -1);
}

TEST_F(Boards, WithoutAServiceTheLocalStoreKeepsTheBoardsOffline)
{
    // This store writes under the test's folder, so its boards vanish with it at the end.
    Qd::osOnlineInstall(Qd::osCreateLocalOnline(root + "/kevala2"));
    signIn();
    for (Qd::u64 s : {300u, 200u, 900u}) {
        RCOReference<SetScoreProcessDefaultImpl> set(new SetScoreProcessDefaultImpl(2, 0, 0, s, {}, ""));
        ASSERT_TRUE(until([&] { return ended(set.Get()); }));
        EXPECT_FALSE(set->Failed());
    }
    // An empty OnlineID brings back the signed-in player's own row. Three uploads leave a single
    // row, with the score of 900.
    RCOReference<GetPlayerScoreProcessDefaultImpl> mine(new GetPlayerScoreProcessDefaultImpl({}, 0, 2, OnlineID()));
    ASSERT_TRUE(until([&] { return ended(mine.Get()); }));
    ASSERT_TRUE(mine->page);
    ASSERT_EQ(mine->page->Count(), 1u);
    EXPECT_EQ(mine->page->Entry(0).score, 900);
    EXPECT_EQ(mine->total, 0);
}

TEST(ScoreCacheForm, ProfileBytesAndAddRules)
{
    // This test has no fixture, so it makes the platform itself before it uses the score cache.
    PPlatform::Instance();
    ScoreCache* c = ScoreCache::Instance();
    WriteBuffer empty(0);
    c->Save(empty);
    // A cache without scores is saved as just its record count, one zero byte.
    EXPECT_EQ(bytesOf(&empty), std::vector<Qd::u8>{0});
    c->AddScore("x", 5, 9, OnlineID(0x11), 100, {ScoreDetail::FromInteger(3, ScoreDetailType::U16)});
    // The same board and player with a lower score adds no second record and leaves the 100 in
    // place.
    c->AddScore("y", 5, 9, OnlineID(0x11), 50, {});
    ASSERT_EQ(c->pending.size(), 1u);
    EXPECT_EQ(c->pending[0].score, 100u);
    EXPECT_EQ(c->GetBest(5), 100u);
    auto* outp = new WriteBuffer(0);
    DataBufferRef hold(outp);
    WriteBuffer& out = *outp;
    c->Save(out);
    // The record count, then player id (8 bytes), board (4), the value 9 (4), score (8), the text
    // "x" with its zero, the number of details, and for each its tag and value. All numbers are
    // big-endian, and the whole is 31 bytes.
    const std::vector<Qd::u8> want = {1, 0, 0, 0, 0, 0, 0, 0, 0x11, 0, 0, 0, 5, 0, 0, 0, 9,
                                      0, 0, 0, 0, 0, 0, 0, 100, 'x', 0, 1, 2, 0, 3};
    EXPECT_EQ(bytesOf(&out), want);
    // GetSize has to agree with what Save writes, so a field added to one must be added to the
    // other.
    EXPECT_EQ(c->GetSize(), static_cast<Qd::s32>(want.size()));
    // A higher score takes the place of the waiting record, its extra text included, instead of
    // queueing a second one.
    c->AddScore("z", 5, 9, OnlineID(0x11), 200, {});
    EXPECT_EQ(c->pending[0].extra, "z");
    // Reading the form back replaces the records and forgets the bests.
    BufferReader in(&out);
    c->Load(in);
    ASSERT_EQ(c->pending.size(), 1u);
    EXPECT_EQ(c->pending[0].score, 100u);
    EXPECT_EQ(c->pending[0].details[0].integer, 3);
    EXPECT_EQ(c->bests.size(), 0u);
    // A damaged tag ends the list without stopping the program.
    std::vector<Qd::u8> bad = want;
    // Byte 28 is the tag of the only detail, after 25 bytes of count and fixed fields, two of text
    // and the detail count. 42 is above the highest tag, so the record is not kept.
    bad[28] = 42;
    DataBufferRef b(new DataBuffer(static_cast<Qd::u32>(bad.size())));
    std::memcpy(b.get()->data, bad.data(), bad.size());
    BufferReader badIn(b.get());
    c->Load(badIn);
    EXPECT_TRUE(c->pending.empty());
    // The cache is shared by the whole program, so it is destroyed to let later tests start with
    // an empty one.
    ScoreCache::DestroyInstance();
}

TEST_F(Boards, ASendWhoseUploadsAllFailEndsWithEveryScorePending)
{
    Qd::OsScriptedConfig c;
    c.boardsAnswer = false;
    scripted(c);
    signIn();
    ScoreCache* cache = ScoreCache::Instance();
    for (Qd::s32 b = 1; b <= 3; ++b)
        cache->AddScore("", b, 0, OnlineID(7), 10, {});
    // Each score gets a failed upload and goes back to waiting, and the process must still end:
    // three failures, not an endless round of retries.
    RCOReference<ScoreCacheSendProcess> send(cache->StartSend(4, 10, false));
    ASSERT_TRUE(send);
    ASSERT_TRUE(until([&] { return ended(send.Get()); }));
    EXPECT_EQ(cache->pending.size(), 3u);
    EXPECT_EQ(send->failures, 3);
}

TEST_F(Boards, ASuccessfulSendMovesTheRecordToTheSentListAndRequeueBringsItBack)
{
    scripted({});
    signIn();
    ScoreCache* cache = ScoreCache::Instance();
    cache->AddScore("", 1, 0, OnlineID(7), 10, {});
    // The 4 names the sent list that receives uploaded records; SentList and RequeueSent below use
    // the same number.
    RCOReference<ScoreCacheSendProcess> send(cache->StartSend(4, 10, false));
    ASSERT_TRUE(until([&] { return ended(send.Get()); }));
    EXPECT_TRUE(cache->pending.empty());
    EXPECT_EQ(cache->SentList(4).size(), 1u);
    cache->RequeueSent(4);
    EXPECT_EQ(cache->pending.size(), 1u);
    EXPECT_TRUE(cache->SentList(4).empty());
}

TEST_F(Boards, ViewerPagesNearTheEdgesAndMergesTheLocalScore)
{
    Qd::OsScriptedConfig c;
    // Scores run from 100000 down to 96010 in steps of 10, so an own score can be placed above or
    // below them all.
    c.boardEntries = others(400, 100000);
    scripted(c);
    signIn();
    RCOReference<ScoreboardViewer> v(new ScoreboardViewer({}));
    v->SetBoard(1);
    // Nothing has arrived yet, so callers must expect null and ask again in a later frame.
    EXPECT_EQ(v->GetEntry(1), nullptr);
    ASSERT_TRUE(until([&] { return v->state == ScoreboardViewer::Idle && v->page; }));
    EXPECT_EQ(v->total, 400);
    ASSERT_NE(v->GetEntry(1), nullptr);
    EXPECT_EQ(v->GetEntry(1)->id, 1000u);
    // Jump to a page at 201..300, then scroll near either edge.
    v->RequestPage(201);
    ASSERT_TRUE(until([&] { return v->state == ScoreboardViewer::Idle && v->firstRank == 201; }));
    v->GetEntry(205);
    // Rank 205 is close to the start of the page, so an overlapping one from 130 is requested,
    // which still covers 205. The new process is there as soon as GetEntry returns, before any
    // frame.
    EXPECT_EQ(v->rangeProcess->firstRank, 130);
    ASSERT_TRUE(until([&] { return v->state == ScoreboardViewer::Idle; }));
    // Goes back to the page at 201, so that the lower edge is tried from the same place as the
    // upper one.
    v->RequestPage(201);
    ASSERT_TRUE(until([&] { return v->state == ScoreboardViewer::Idle && v->firstRank == 201; }));
    v->GetEntry(295);
    // Near the end the window moves down instead: from 270 it still holds rank 295.
    EXPECT_EQ(v->rangeProcess->firstRank, 270);
    ASSERT_TRUE(until([&] { return v->state == ScoreboardViewer::Idle; }));

    // A local score above every entry goes first and moves every rank down.
    v->ownScore = 1000000;
    v->RequestPage(1);
    ASSERT_TRUE(until([&] { return v->state == ScoreboardViewer::Idle && v->firstRank == 1; }));
    ASSERT_NE(v->GetEntry(1), nullptr);
    // The backend has no score for the player; this row comes from ownScore alone.
    EXPECT_EQ(v->GetEntry(1)->score, 1000000);
    EXPECT_EQ(v->GetEntry(2)->id, 1000u);
    EXPECT_EQ(v->GetEntry(2)->rank, 2);
    // Below the last entry of a full page at rank 1: not on this page.
    v->ownScore = 1;
    v->RequestPage(1);
    ASSERT_TRUE(until([&] { return v->state == ScoreboardViewer::Idle; }));
    // The scripted backend signs in its default user, so this is the id an own row would carry.
    // One point is below all the loaded rows, and its true rank is unknown from here.
    EXPECT_EQ(v->FindEntry(Qd::OsScriptedConfig().userId), -1);
    // Ends the viewer's running requests before its reference and the backend go.
    v->Abort();
}

TEST_F(Boards, ViewerAroundAPlayerWithoutScoreShowsNothingThenPagesFromTheTop)
{
    Qd::OsScriptedConfig c;
    c.boardEntries = others(10, 1000);
    scripted(c);
    signIn();
    RCOReference<ScoreboardViewer> v(new ScoreboardViewer({}));
    v->SetMode(ScoreboardViewer::AroundPlayer);
    v->SetBoard(1);
    ASSERT_TRUE(until([&] { return v->state == ScoreboardViewer::Idle; }));
    // Idle without a page is the answer for a player who has no row to centre on.
    EXPECT_FALSE(v->page);
    EXPECT_EQ(v->GetEntry(1), nullptr);
    // The test asks for no page by hand: after the empty answer, the viewer itself goes on to load
    // the board from rank 1.
    ASSERT_TRUE(until([&] { return v->state == ScoreboardViewer::Idle && v->page; }));
    EXPECT_EQ(v->firstRank, 1);
    v->Abort();
}

TEST_F(Boards, AvatarsArriveAfterTheirLatencyWithBytesSwapped)
{
    Qd::OsScriptedConfig c;
    c.avatarLatency = 5;
    c.avatarImage.width = 2;
    c.avatarImage.height = 1;
    c.avatarImage.rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    scripted(c);
    signIn();
    RCOReference<SteamGetAvatarProcess> p(new SteamGetAvatarProcess(OnlineID(5), 1));
    ASSERT_TRUE(until([&] { return ended(p.Get()); }));
    EXPECT_FALSE(p->Failed());
    // The backend holds the image back for five asks, so the process has to keep asking over
    // several frames.
    EXPECT_GE(p->asks, 5);
    AvatarImage img = p->GetResult();
    // Red and blue change places while green and alpha stay: 1, 2, 3, 4 becomes 3, 2, 1, 4.
    EXPECT_EQ(bytesOf(img.pixels.get()), (std::vector<Qd::u8>{3, 2, 1, 4, 7, 6, 5, 8}));
    RCOReference<SteamGetAvatarProcess> bad(new SteamGetAvatarProcess(OnlineID(5), 3));
    ASSERT_TRUE(until([&] { return ended(bad.Get()); }));
    EXPECT_EQ(bad->ErrorCode(), -1);
    // Size 3 is refused before the backend is asked even once.
    EXPECT_EQ(bad->asks, 0);
}

// Stands in for a real texture and records what the process hands it. A width above zero marks
// that CreateTexture was called.
struct FakeTexture : public AvatarTextureData {
    Qd::s32 w = 0, h = 0;
    std::vector<Qd::u32> pixels;
    std::string path;
    bool CreateTexture(Qd::s32 width, Qd::s32 height) override
    {
        w = width;
        h = height;
        return true;
    }
    void WritePixels(const Qd::u32* p, Qd::s32 width, Qd::s32 height) override
    {
        pixels.assign(p, p + width * height);
    }
    void SetPath(const std::string& p) override { path = p; }
    bool HasTexture() const override { return w > 0; }
};

// The process takes a plain function with no context argument, so the answer has to come from a
// global that the test switches.
bool g_lbLoaderBusy = false;
bool lbLoaderBusy() { return g_lbLoaderBusy; }

TEST_F(Boards, AvatarTexturesCentreTheImageAndWaitForTheLoader)
{
    Qd::OsScriptedConfig c;
    c.avatarImage.width = 3;
    c.avatarImage.height = 1;
    c.avatarImage.rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    scripted(c);
    signIn();
    auto* tex = new FakeTexture();
    // The test goes on reading the texture through the raw pointer, so it holds a reference of its
    // own.
    RCOReference<AvatarTextureData> keep(tex);
    g_lbLoaderBusy = true;
    RCOReference<AvatarTextureProcess> p(new AvatarTextureProcess(OnlineID(76), 1, tex, &lbLoaderBusy));
    // The point is that nothing happens, so a fixed number of frames is run instead of waiting for
    // a condition.
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(p->GetState(), Process::StateStarting);
    EXPECT_FALSE(tex->HasTexture());
    g_lbLoaderBusy = false;
    ASSERT_TRUE(until([&] { return p->GetState() == Process::StateWorking; }));
    EXPECT_EQ(tex->w, 3);
    // The 3 by 1 image becomes a 3 by 3 square. Its row lands in the middle, at indices 3 to 5,
    // and the rows above and below stay zero.
    EXPECT_EQ(tex->h, 3);
    ASSERT_EQ(tex->pixels.size(), 9u);
    for (int i : {0, 1, 2, 6, 7, 8})
        EXPECT_EQ(tex->pixels[static_cast<std::size_t>(i)], 0u) << i;
    // The first pixel 1, 2, 3, 4 is packed as alpha, red, green, blue from the top byte down.
    EXPECT_EQ(tex->pixels[3], 0x04010203u);
    EXPECT_EQ(tex->path, "Avatar Texture of 76");
    // The process goes on working after the texture is made and ends only once it is discarded.
    p->Discard();
    ASSERT_TRUE(until([&] { return ended(p.Get()); }));

    // No avatar: the process stays starting and never makes a texture.
    auto* none = new FakeTexture();
    RCOReference<AvatarTextureData> keep2(none);
    RCOReference<AvatarTextureProcess> q(new AvatarTextureProcess(OnlineID(77), 7, none, &lbLoaderBusy));
    for (int i = 0; i < 30; ++i)
        frame();
    // The loader is free by now, so only the absent avatar holds the process back.
    EXPECT_EQ(q->GetState(), Process::StateStarting);
    EXPECT_FALSE(none->HasTexture());
    // Discard also has to end a process that never got past starting.
    q->Discard();
    ASSERT_TRUE(until([&] { return ended(q.Get()); }));
}

} // namespace lbtest
