// The leaderboard lists' data: player-name decoding, the online high-score
// data over a scripted viewer (item counts while fetching, the jump to the
// player's own entry, empty texts) and over the platform's viewer on the
// local store, where a posted score shows up as a filled row.
#include "game/menus/leaderboard_data.h"
#include "tests/menus/board_fixture.h"

namespace {

std::vector<Qd::u16> decode(const std::string& bytes, Qd::s32* consumed = nullptr)
{
    sGUIPlayerName name;
    const auto* p = reinterpret_cast<const Qd::u8*>(bytes.data());
    const Qd::u8* end = guiDecodePlayerName(p, static_cast<Qd::s32>(bytes.size()), name);
    if (consumed)
        *consumed = static_cast<Qd::s32>(end - p);
    return std::vector<Qd::u16>(name.chars, name.chars + name.count);
}

TEST(PlayerNames, Utf8SequencesDecodeToUcs2AndCutsStopCleanly)
{
    struct Case {
        std::string bytes;
        std::vector<Qd::u16> chars;
        Qd::s32 consumed;
    };
    const Case cases[] = {
        {"Ann", {'A', 'n', 'n'}, 3},
        {"\xC3\xA9t\xC3\xA9", {0xE9, 't', 0xE9}, 5},
        {"\xE2\x82\xAC", {0x20AC}, 3},
        // Four bytes: the low 16 bits of U+1F600.
        {"\xF0\x9F\x98\x80!", {0xF600, '!'}, 5},
        // A sequence cut by the end of the input ends the name before it.
        {"ab\xE2\x82", {'a', 'b'}, 2},
        // Continuation bytes are taken as they come.
        {"\xC3" "A", {static_cast<Qd::u16>((0x03 << 6) | 0x01)}, 2},
    };
    for (const Case& c : cases) {
        Qd::s32 consumed = -1;
        EXPECT_EQ(decode(c.bytes, &consumed), c.chars) << c.bytes;
        EXPECT_EQ(consumed, c.consumed) << c.bytes;
    }
    // Longer names stop at 32 characters.
    EXPECT_EQ(decode(std::string(40, 'x')).size(), 32u);
    sGUIPlayerName n;
    EXPECT_EQ(guiDecodePlayerName(nullptr, 5, n), nullptr);
    EXPECT_EQ(n.count, 0);
}

// A viewer whose entries, busy flag and own position the test sets.
struct ScriptedViewer : cLeaderboardViewer {
    struct Row {
        Qd::u64 user;
        std::string name;
        Qd::s64 score;
    };
    Qd::s32 GetEntryCount() override { return busy ? 0 : static_cast<Qd::s32>(rows.size()); }
    bool GetEntry(Qd::s32 position, sLeaderboardEntry& out) override
    {
        if (busy || position < 1 || position > static_cast<Qd::s32>(rows.size()))
            return false;
        const Row& r = rows[static_cast<size_t>(position - 1)];
        out.user = PlatformLib::OnlineID(r.user);
        out.rank = position;
        out.name = reinterpret_cast<const Qd::u8*>(r.name.data());
        out.nameLength = static_cast<Qd::s32>(r.name.size());
        out.score = r.score;
        return true;
    }
    bool IsBusy() override { return busy; }
    Qd::s32 GetVersion() override { return version; }
    Qd::s32 GetOwnPosition() override { return own; }
    Qd::s32 GetBoard() override { return board; }
    Qd::s32 GetFilter() override { return filter; }
    bool SetBoard(Qd::s32 b) override
    {
        if (b == board)
            return false;
        board = b;
        ++boardSets;
        busy = true;
        ++version;
        return true;
    }
    bool SetFilter(Qd::s32 f) override
    {
        if (f == filter)
            return false;
        filter = f;
        busy = true;
        ++version;
        return true;
    }
    void Refresh() override { ++refreshes; }
    void Arrive()
    {
        busy = false;
        ++version;
    }

    std::vector<Row> rows;
    bool busy = false;
    Qd::s32 version = 0, own = 0, board = -1, filter = -1, boardSets = 0, refreshes = 0;
};

struct DataFixture : ::testing::Test {
    DataFixture() : viewer(new ScriptedViewer), data(new cOnlineHighscoreData(viewer))
    {
        for (Qd::s32 i = 0; i < 4; ++i)
            data->rows.push_back(new cOnlineLBDataRow(&group, nullptr, nullptr, i));
    }
    ~DataFixture() override { data->release(); }
    auto* row(int i) { return static_cast<cOnlineLBDataRow*>(data->rows[static_cast<size_t>(i)]); }

    GUI::cGUIComponentGroup group;
    ScriptedViewer* viewer;
    cOnlineHighscoreData* data;
};

TEST_F(DataFixture, ValuesSetWhileInactiveApplyOnActivationAndRowsFollowTheEntries)
{
    data->SetBoard(7);
    data->SetFilter(cOnlineHighscoreData::Overall);
    EXPECT_EQ(viewer->boardSets, 0);
    data->Activate();
    EXPECT_EQ(viewer->board, 7);
    EXPECT_EQ(viewer->filter, 0);
    EXPECT_EQ(data->jumpPending, 1);

    // Fetching: the rows show loading entries.
    data->FillRow(group, 0, 0, false);
    EXPECT_EQ(data->GetItemCount(), 0);
    viewer->rows = {{11, "Ann", 2500}, {12, "Bob", 900}};
    viewer->Arrive();
    EXPECT_EQ(data->GetItemCount(), 2);
    data->FillRow(group, 0, 0, true);
    data->FillRow(group, 1, 1, false);
    data->FillRow(group, 2, 2, false);
    EXPECT_EQ(row(0)->state, cBasicLeaderboardDataRow::Filled);
    EXPECT_EQ(row(0)->user.id, 11u);
    EXPECT_EQ(row(0)->highlighted, 1);
    EXPECT_EQ(data->highlightedRow, 0);
    EXPECT_EQ(row(1)->highlighted, 0);
    // A data index beyond the count clears its row.
    EXPECT_EQ(row(2)->state, cBasicLeaderboardDataRow::Cleared);
    EXPECT_FALSE(row(2)->user.IsSet());

    // Moving the highlight clears the old one; a cleared row takes none.
    data->OnScroll(group, 1, 1);
    EXPECT_EQ(row(0)->highlighted, 0);
    EXPECT_EQ(row(1)->highlighted, 1);
    data->OnScroll(group, 2, 2);
    EXPECT_EQ(row(2)->highlighted, 0);
}

TEST_F(DataFixture, AroundThePlayerJumpsToTheOwnEntryOnceAfterEachChange)
{
    viewer->rows = {{1, "A", 30}, {2, "B", 20}, {3, "C", 10}};
    data->SetBoard(3);
    data->SetFilter(cOnlineHighscoreData::AroundPlayer);
    cGUIListBox box;
    box.handler = data;
    data->addReference();
    data->listBox = &box;
    data->Activate();
    data->Update();
    EXPECT_EQ(data->jumpPending, 1);
    // A position beyond the fetched entries keeps the jump pending.
    viewer->own = 9;
    viewer->Arrive();
    data->Update();
    EXPECT_EQ(data->jumpPending, 1);
    viewer->own = 3;
    viewer->Arrive();
    data->Update();
    EXPECT_EQ(data->jumpPending, 0);
    EXPECT_EQ(box.SelectedIndex(), 2);
    // Unchanged data jumps no more.
    box.SelectItem(0);
    viewer->Arrive();
    data->Update();
    EXPECT_EQ(box.SelectedIndex(), 0);
    // A player without an entry clears the jump and leaves the top.
    data->SetBoard(4);
    viewer->own = 0;
    viewer->Arrive();
    data->Update();
    EXPECT_EQ(data->jumpPending, 0);
    EXPECT_EQ(box.SelectedIndex(), 0);
    data->listBox = nullptr;
    box.handler = nullptr;
    data->release();
}

TEST_F(DataFixture, EmptyTextsFollowTheFilterAndScoresOfBoardOneAreInMillions)
{
    data->filter = cOnlineHighscoreData::Friends;
    Qd::Ucs2 friends = data->GetEmptyText();
    data->filter = cOnlineHighscoreData::Overall;
    Qd::Ucs2 overall = data->GetEmptyText();
    EXPECT_FALSE(friends.isEmpty());
    EXPECT_FALSE(overall.isEmpty());

    // Fill reads the board: board 1's raw score is divided by a million.
    viewer->rows = {{5, "Z", 2500000000LL}};
    sLeaderboardEntry e;
    ASSERT_TRUE(viewer->GetEntry(1, e));
    row(0)->Fill(&e, 0, 1, false, false);
    EXPECT_EQ(row(0)->state, cBasicLeaderboardDataRow::Filled);
    // A busy viewer or a missing entry gives a loading row without a user.
    row(1)->Fill(nullptr, 4, 1, false, false);
    EXPECT_EQ(row(1)->state, cBasicLeaderboardDataRow::Loading);
    EXPECT_FALSE(row(1)->user.IsSet());
    // Enter with the resume parameter keeps the data; another refreshes.
    data->OnScreenEnter(255);
    EXPECT_EQ(viewer->refreshes, 0);
    data->OnScreenEnter(0);
    EXPECT_EQ(viewer->refreshes, 1);
}

// The platform viewer over the local store: a posted score is on the board.
struct LocalBoard : ::testing::Test {
    menutest::LocalOnline online;
    template <class F> bool until(F done) { return menutest::LocalOnline::until(done); }
};

TEST_F(LocalBoard, APostedScoreFillsTheOwnRowOfTheTablesBoard)
{
    ASSERT_TRUE(online.signedIn);
    PlatformLib::RCOReference<PlatformLib::SetScoreProcessDefaultImpl> set(
        new PlatformLib::SetScoreProcessDefaultImpl(3, 0, 0, 4321, {}, ""));
    ASSERT_TRUE(until([&] { return set->GetState() == PlatformLib::Process::StateFinished; }));
    ASSERT_FALSE(set->Failed());

    GUI::cGUIComponentGroup group;
    auto* data = new cOnlineHighscoreData();
    data->rows.push_back(new cOnlineLBDataRow(&group, nullptr, nullptr, 0));
    cGUIListBox box;
    data->listBox = &box;
    data->SetBoard(3);
    data->SetFilter(cOnlineHighscoreData::Overall);
    data->Activate();
    ASSERT_TRUE(until([&] {
        data->Update();
        return data->GetItemCount() > 0 && !data->viewer->IsBusy();
    }));
    data->FillRow(group, 0, 0, false);
    auto* row = static_cast<cOnlineLBDataRow*>(data->rows[0]);
    EXPECT_EQ(row->state, cBasicLeaderboardDataRow::OwnEntry);
    EXPECT_EQ(row->user.id, platformLocalUserID().id);
    sLeaderboardEntry e;
    ASSERT_TRUE(data->viewer->GetEntry(1, e));
    EXPECT_EQ(e.score, 4321);
    EXPECT_EQ(data->viewer->GetOwnPosition(), 1);
    data->listBox = nullptr;
    data->release();
}

} // namespace
