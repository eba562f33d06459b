// The result screen's friends' board: the entry order, the rows built with
// the finished game's score merged in (moves within the visible rows, from
// below them, and far below), the move committed once, the board shown
// without the score, and the rows' texts.
#include "game/menus/result_leaderboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using Data = FriendsLBInfoHolder::FriendLBData;

constexpr Qd::u64 kPlayer = 500;

// The board the handler reads, and the local player.
struct Boards {
    static PlatformLib::RCOReference<Data>& held()
    {
        static PlatformLib::RCOReference<Data> d;
        return d;
    }
    static PlatformLib::RCOReference<Data> board(Qd::s32 id)
    {
        return held() && held()->boardId == id ? held() : PlatformLib::RCOReference<Data>();
    }
    static void player(PlatformLib::OnlineID& id, std::u16string& name)
    {
        id = PlatformLib::OnlineID(kPlayer);
        name = u"Me";
    }
    Boards()
    {
        resultBoardSource().board = &board;
        resultBoardSource().localPlayer = &player;
    }
    ~Boards()
    {
        held() = nullptr;
        resultBoardSource() = cResultBoardSource();
    }
    // Friends with ids 1.. and the scores given (board order), the player
    // at ownIndex with ownScore (-1: no own entry).
    void set(Qd::s32 boardId, std::vector<Qd::s64> scores, Qd::s32 ownIndex)
    {
        auto* d = new Data(boardId);
        d->count = static_cast<Qd::s32>(scores.size());
        for (size_t i = 0; i < scores.size(); ++i) {
            ResultLBEntry& e = d->records[i];
            e.id = PlatformLib::OnlineID(static_cast<Qd::s32>(i) == ownIndex ? kPlayer : 1 + i);
            e.score = scores[i];
            e.rank = static_cast<Qd::s32>(i) + 1;
            e.nameLength = 1;
            e.name[0] = static_cast<Qd::u16>('A' + i % 26);
        }
        d->ownIndex = ownIndex;
        held() = d;
    }
};

// A handler with R visible rows (unbound row texts).
SingleResultLBDesc* rows(Qd::s32 r)
{
    auto* h = new SingleResultLBDesc();
    h->rowTexts = std::vector<cGUIQDMovieNodeOwner>(static_cast<size_t>(r) * 3);
    h->shownTexts.assign(static_cast<size_t>(r), SingleResultLBDesc::RowText{});
    return h;
}

std::vector<Qd::s32> ranks(const SingleResultLBDesc& h)
{
    std::vector<Qd::s32> out;
    for (Qd::s32 i = 0; i < h.entryCount; ++i)
        out.push_back(h.entries[i].rank);
    return out;
}

std::vector<Qd::s64> descending(Qd::s32 n, Qd::s64 top, Qd::s64 step)
{
    std::vector<Qd::s64> s;
    for (Qd::s32 i = 0; i < n; ++i)
        s.push_back(top - i * step);
    return s;
}

} // namespace

TEST(ResultLeaderboard, EntriesSortByScoreThenRankAsTheComparatorSays)
{
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 7, 8, 9, 31, 101}) {
        std::vector<ResultLBEntry> v(static_cast<size_t>(n));
        for (ResultLBEntry& e : v) {
            e.score = static_cast<Qd::s64>(rng() % 6) - 2; // many ties, negatives too
            e.rank = static_cast<Qd::s32>(rng() % 50);
        }
        std::vector<ResultLBEntry> w = v;
        guiSortLBEntries(v.data(), n);
        std::stable_sort(w.begin(), w.end(), guiCompareLBEntries);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(v[i].score, w[i].score) << n << " at " << i;
            EXPECT_EQ(v[i].rank, w[i].rank) << n << " at " << i;
        }
    }
}

TEST(ResultLeaderboard, APlayerFromBelowTheRowsSlidesIntoTheWindowAroundItsNewRank)
{
    // Seven rows (top three, one above and one below the player): the player
    // moves from index 15 to index 9.
    Boards b;
    std::vector<Qd::s64> scores = descending(20, 2000, 100);
    b.set(7, scores, 15);
    SingleResultLBDesc* h = rows(7);
    const Qd::s64 previous = scores[15];
    const Qd::s64 now = scores[9] + 50;
    ASSERT_TRUE(h->BuildWithScore(7, PlatformLib::OnlineID(kPlayer), previous, now));
    EXPECT_TRUE(h->Moved());
    EXPECT_EQ(ranks(*h), (std::vector<Qd::s32>{1, 2, 3, 9, 11, 12, 10}));
    EXPECT_EQ(h->fromRow, 6);
    EXPECT_EQ(h->toRow, 4);
    EXPECT_EQ(h->highlightedRow, 6) << "the player's row is drawn where it starts";
    EXPECT_EQ(h->entries[6].score, now);

    h->CommitMove();
    EXPECT_FALSE(h->Moved());
    EXPECT_EQ(ranks(*h), (std::vector<Qd::s32>{1, 2, 3, 9, 10, 11, 12}));
    EXPECT_EQ(h->highlightedRow, 4);
    const Qd::s32 version = h->changeCounter;
    // A second commit moves nothing.
    h->CommitMove();
    EXPECT_EQ(ranks(*h), (std::vector<Qd::s32>{1, 2, 3, 9, 10, 11, 12}));
    EXPECT_EQ(h->changeCounter, version + 1);
    h->release();
}

TEST(ResultLeaderboard, MovesInsideTheRowsAndPlayersWithoutAnEntry)
{
    Boards b;
    struct Case {
        const char* what;
        std::vector<Qd::s64> scores;
        Qd::s32 own;
        Qd::s64 previous, now;
        bool moved;
        std::vector<Qd::s32> ranks;
        Qd::s32 from, to;
        Qd::s32 playerRow; // where the player's entry is before the commit
        Qd::s64 playerScore;
    };
    const std::vector<Case> cases = {
        // Own entry at index 3 passes index 1: rows 1 and 2 are passed.
        {"within the rows", {900, 800, 700, 600, 500}, 3, 600, 850, true, {1, 3, 4, 2, 5}, 3, 1, 3, 850},
        // No own entry and below everyone: no move, the player is last with
        // the new score (above the previous one).
        {"last without an entry", {900, 800, 700}, -1, 0, 100, false, {1, 2, 3, 4}, 0, 0, 3, 100},
        // An equal score: the friend's lower rank keeps it above (the
        // player's appended entry has rank 101).
        {"a tie stays below", {900, 800, 700}, -1, 0, 800, true, {1, 2, 4, 3}, 3, 2, 3, 800},
        // No own entry, beating the second: the new entry is appended and
        // slides from the last row.
        {"new entry moving up", {900, 800, 700}, -1, 0, 850, true, {1, 3, 4, 2}, 3, 1, 3, 850},
        // A worse game than the previous best: no move, the row keeps the
        // best.
        {"a worse game", {900, 800, 700}, 1, 800, 10, false, {1, 2, 3}, 0, 0, 1, 800},
    };
    for (const Case& c : cases) {
        b.set(3, c.scores, c.own);
        SingleResultLBDesc* h = rows(7);
        ASSERT_TRUE(h->BuildWithScore(3, PlatformLib::OnlineID(kPlayer), c.previous, c.now)) << c.what;
        EXPECT_EQ(h->Moved(), c.moved) << c.what;
        EXPECT_EQ(ranks(*h), c.ranks) << c.what;
        EXPECT_EQ(h->highlightedRow, c.playerRow) << c.what;
        if (c.playerRow >= 0 && c.playerRow < h->entryCount) {
            EXPECT_EQ(h->entries[c.playerRow].score, c.playerScore) << c.what;
        }
        if (c.moved) {
            EXPECT_EQ(h->fromRow, c.from) << c.what;
            EXPECT_EQ(h->toRow, c.to) << c.what;
        }
        h->release();
    }
}

TEST(ResultLeaderboard, NoDataChangesNothingAndASecondBuildKeepsTheFirstRows)
{
    Boards b;
    SingleResultLBDesc* h = rows(7);
    EXPECT_FALSE(h->BuildWithScore(3, PlatformLib::OnlineID(kPlayer), 0, 100));
    EXPECT_EQ(h->entryCount, 0);
    EXPECT_EQ(h->boardId, -1);

    // The table's board without a move, then the super-score board: the
    // table's rows stay.
    b.set(3, {900, 800}, 0);
    ASSERT_TRUE(h->BuildWithScore(3, PlatformLib::OnlineID(kPlayer), 900, 10));
    EXPECT_EQ(h->boardId, 3);
    b.set(1, {5000000, 3000000}, -1);
    ASSERT_TRUE(h->BuildWithScore(1, PlatformLib::OnlineID(kPlayer), 0, 1000000));
    EXPECT_EQ(h->boardId, 3) << "a build without a move leaves rows already held";
    h->Reset();
    EXPECT_EQ(h->entryCount, 0);
    EXPECT_EQ(h->boardId, -1);
    h->release();
}

TEST(ResultLeaderboard, WithoutFriendsDataThePlayersOwnRowStandsAlone)
{
    Boards b;
    SingleResultLBDesc* h = rows(7);
    ASSERT_FALSE(h->BuildWithScore(3, PlatformLib::OnlineID(kPlayer), 0, 4200));
    h->ShowOwnEntry(3, PlatformLib::OnlineID(kPlayer), 4200, u"You");
    ASSERT_EQ(h->entryCount, 1);
    EXPECT_EQ(h->boardId, 3);
    EXPECT_EQ(h->highlightedRow, 0);
    EXPECT_EQ(h->entries[0].rank, 1);
    EXPECT_EQ(h->entries[0].score, 4200);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(h->entries[0].name), h->entries[0].nameLength), u"Me");
    // Rows already shown stay.
    h->ShowOwnEntry(3, PlatformLib::OnlineID(kPlayer), 1, u"You");
    EXPECT_EQ(h->entries[0].score, 4200);
    // A player without a name (not signed in) gets the stand-in.
    resultBoardSource().localPlayer = [](PlatformLib::OnlineID& id, std::u16string& name) {
        id = PlatformLib::OnlineID();
        name.clear();
    };
    h->Reset();
    h->ShowOwnEntry(3, PlatformLib::OnlineID(kPlayer), 4200, u"You");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(h->entries[0].name), h->entries[0].nameLength), u"You");
    EXPECT_EQ(h->highlightedRow, 0);
    h->release();
}

TEST(ResultLeaderboard, TheBoardWithoutTheScoreAndTheRowTexts)
{
    Boards b;
    // The player far down: the top three, then from one above the player.
    std::vector<Qd::s64> scores = descending(12, 3000000, 100000);
    scores.push_back(0); // a zero score ends the list
    b.set(1, scores, 8);
    SingleResultLBDesc* h = rows(7);
    h->ShowBoard(1);
    EXPECT_EQ(ranks(*h), (std::vector<Qd::s32>{1, 2, 3, 8, 9, 10, 11, 12}));
    EXPECT_EQ(h->highlightedRow, 4);
    EXPECT_FALSE(h->Moved());

    GUI::cGUIComponentGroup group;
    h->FillRow(group, 0, 0, false);
    h->FillRow(group, 4, 4, false);
    h->FillRow(group, 5, 99, false);
    // The super-score board keeps whole millions.
    EXPECT_EQ(h->shownTexts[0].rank, u"1.");
    EXPECT_EQ(h->shownTexts[0].score, u"3");
    EXPECT_EQ(h->shownTexts[4].rank, u"9.");
    EXPECT_EQ(h->shownTexts[4].name, u"I");
    EXPECT_TRUE(h->shownTexts[5].rank.empty() && h->shownTexts[5].score.empty());

    // Another board shows whole scores with digit groups.
    b.set(4, {1234567}, -1);
    h->ShowBoard(4);
    h->FillRow(group, 0, 0, false);
    EXPECT_EQ(h->shownTexts[0].score, u"1,234,567");
    // A board the holder has no data for shows no rows.
    h->ShowBoard(9);
    EXPECT_EQ(h->entryCount, 0);
    h->release();
}

TEST(ResultLeaderboard, TheMoveAnimatesThePlayersRowUpAndThePassedRowsDown)
{
    Boards b;
    b.set(3, {900, 800, 700, 600, 500}, 3);
    SingleResultLBDesc* h = rows(7);
    ASSERT_TRUE(h->BuildWithScore(3, PlatformLib::OnlineID(kPlayer), 600, 850));
    ASSERT_EQ(h->fromRow, 3);
    ASSERT_EQ(h->toRow, 1);
    for (int i = 0; i < 59; ++i) {
        h->AnimateMove(h->fromRow, static_cast<float>(h->fromRow - h->toRow) / 60.0f);
        h->ShiftRows(h->toRow, h->fromRow, 1.0f / 60.0f);
    }
    EXPECT_NEAR(h->RowOffset(3), 2.0f * 59 / 60, 1e-4);
    EXPECT_NEAR(h->RowOffset(1), -59.0f / 60, 1e-4);
    EXPECT_NEAR(h->RowOffset(0), 0.0f, 1e-6);
    h->CommitMove();
    for (Qd::s32 r = 0; r < 7; ++r)
        EXPECT_EQ(h->RowOffset(r), 0.0f) << "rows back at rest after the commit";
    h->release();
}

TEST(ResultLeaderboard, FewerRowsThanTheTopRowsStillShowThePlayer)
{
    // Two visible rows (below the three top rows): no window around the
    // player, whose entry follows the top rows.
    Boards b;
    b.set(5, descending(10, 1000, 10), 6);
    SingleResultLBDesc* h = rows(2);
    h->ShowBoard(5);
    EXPECT_EQ(ranks(*h), (std::vector<Qd::s32>{1, 2, 3, 7, 8, 9, 10}));
    EXPECT_EQ(h->highlightedRow, 3);
    ASSERT_TRUE(h->BuildWithScore(5, PlatformLib::OnlineID(kPlayer), 940, 1500));
    EXPECT_TRUE(h->Moved());
    EXPECT_EQ(h->toRow, 0);
    EXPECT_GE(h->fromRow, h->toRow);
    EXPECT_LT(h->fromRow, h->entryCount);
    h->release();
}
