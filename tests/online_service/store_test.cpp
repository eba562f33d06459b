// The service's store straight through its interface: ranks against a sorted
// copy of the board (ties, extremes, improvements), refusals of missing
// boards, the per-player file limits, tokens, and a store from before the
// rank counts opening with its counts made.
#include "services/online/store.h"
#include "tests/online_service/store_param.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sqlite3.h>

using namespace Kv2Online;
using Qd::OsBoardEntry;
using Qd::OsBoardPage;
using Qd::OsBoardRange;

namespace {

class StoreTest : public StoreParamTest {};

struct Oracle {
    struct Row {
        u64 user;
        s32 score;
    };
    std::vector<Row> rows;
    void put(u64 user, s32 score)
    {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.user == user; });
        if (it == rows.end())
            rows.push_back({user, score});
        else if (score > it->score)
            it->score = score;
    }
    std::vector<Row> sorted() const
    {
        std::vector<Row> s = rows;
        std::sort(s.begin(), s.end(), [](const Row& a, const Row& b) {
            return a.score != b.score ? a.score > b.score : a.user < b.user;
        });
        return s;
    }
};

TEST_P(StoreTest, RanksMatchTheSortedBoardThroughTiesExtremesAndImprovements)
{
    u64 board = 0;
    ASSERT_EQ(store->findBoard("LEADERBOARD_1", true, board), OsOnlineStatus::Ok);
    std::mt19937 rng(7);
    Oracle oracle;
    const s32 scores[] = {INT32_MIN, -1, 0, 1, 255, 256, 65535, 65536, 16777216, INT32_MAX};
    for (u64 u = 1; u <= 300; ++u) {
        s32 score = rng() % 3 ? scores[rng() % 10] : static_cast<s32>(rng());
        bool changed = false;
        ASSERT_EQ(store->upload(board, u, score, {static_cast<s32>(u)}, changed), OsOnlineStatus::Ok);
        EXPECT_TRUE(changed);
        oracle.put(u, score);
    }
    // Improvements move entries; a lower score changes nothing.
    for (u64 u = 1; u <= 300; u += 7) {
        bool changed = false;
        ASSERT_EQ(store->upload(board, u, INT32_MAX - static_cast<s32>(u), {}, changed), OsOnlineStatus::Ok);
        oracle.put(u, INT32_MAX - static_cast<s32>(u));
        ASSERT_EQ(store->upload(board, u, INT32_MIN, {}, changed), OsOnlineStatus::Ok);
        EXPECT_FALSE(changed);
    }
    std::vector<Oracle::Row> want = oracle.sorted();
    // Several seconds may have passed: what ties on time is only what was
    // written within one, so compare scores by rank and the users' own ranks.
    OsBoardPage page;
    ASSERT_EQ(store->download(board, 1, OsBoardRange::Global, 1, 1000, page), OsOnlineStatus::Ok);
    EXPECT_EQ(page.total, 300);
    ASSERT_EQ(page.entries.size(), 300u);
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(page.entries[i].rank, static_cast<s32>(i + 1));
        EXPECT_EQ(page.entries[i].score, want[i].score) << i;
    }
    // Each entry's rank by itself is where the full listing puts it.
    std::vector<u64> users;
    for (const OsBoardEntry& e : page.entries)
        users.push_back(e.user);
    for (std::size_t at = 0; at < users.size(); at += 100) {
        std::vector<u64> some(users.begin() + static_cast<long>(at),
                              users.begin() + static_cast<long>(std::min(at + 100, users.size())));
        std::shuffle(some.begin(), some.end(), rng);
        OsBoardPage part;
        ASSERT_EQ(store->downloadUsers(board, some, part), OsOnlineStatus::Ok);
        ASSERT_EQ(part.entries.size(), some.size());
        for (const OsBoardEntry& e : part.entries)
            EXPECT_EQ(e, page.entries[static_cast<std::size_t>(e.rank - 1)]);
    }
    // Pages from any rank, and around a user, agree with the listing.
    struct Case {
        s32 first, last;
    } cases[] = {{1, 1}, {2, 9}, {37, 140}, {255, 300}, {299, 400}, {301, 310}, {0, 3}, {5, 4}};
    for (const Case& c : cases) {
        OsBoardPage p;
        ASSERT_EQ(store->download(board, 1, OsBoardRange::Global, c.first, c.last, p), OsOnlineStatus::Ok);
        s32 lo = std::max(c.first, 1), hi = std::min(c.last, 300);
        ASSERT_EQ(p.entries.size(), static_cast<std::size_t>(std::max(0, hi - lo + 1))) << c.first;
        for (std::size_t i = 0; i < p.entries.size(); ++i)
            EXPECT_EQ(p.entries[i], page.entries[static_cast<std::size_t>(lo - 1) + i]);
    }
    const OsBoardEntry& mid = page.entries[150];
    OsBoardPage around;
    ASSERT_EQ(store->download(board, mid.user, OsBoardRange::AroundUser, -2, 2, around), OsOnlineStatus::Ok);
    ASSERT_EQ(around.entries.size(), 5u);
    EXPECT_EQ(around.entries[2], mid);
}

TEST_P(StoreTest, AMissingBoardIsNotFoundOnReadAsOnWrite)
{
    OsBoardPage page;
    bool changed = false;
    u64 board = 0;
    EXPECT_EQ(store->findBoard("LEADERBOARD_5", false, board), OsOnlineStatus::NotFound);
    EXPECT_EQ(store->download(4242, 1, OsBoardRange::Global, 1, 10, page), OsOnlineStatus::NotFound);
    EXPECT_EQ(store->downloadUsers(4242, {1}, page), OsOnlineStatus::NotFound);
    EXPECT_EQ(store->upload(4242, 1, 5, {}, changed), OsOnlineStatus::NotFound);
    // An existing empty board answers an empty page.
    ASSERT_EQ(store->findBoard("LEADERBOARD_5", true, board), OsOnlineStatus::Ok);
    EXPECT_EQ(store->download(board, 1, OsBoardRange::AroundUser, -3, 3, page), OsOnlineStatus::Ok);
    EXPECT_EQ(page.total, 0);
    EXPECT_TRUE(page.entries.empty());
}

TEST_P(StoreTest, FilesStayWithinThePlayersLimits)
{
    const FileLimits limits{2, 10};
    EXPECT_EQ(store->writeFile(1, "a", "12345", limits), OsOnlineStatus::Ok);
    EXPECT_EQ(store->writeFile(1, "b", "12345", limits), OsOnlineStatus::Ok);
    EXPECT_EQ(store->writeFile(1, "c", "1", limits), OsOnlineStatus::Full);
    // Rewriting a file counts its new size, not both.
    EXPECT_EQ(store->writeFile(1, "a", "54321", limits), OsOnlineStatus::Ok);
    EXPECT_EQ(store->writeFile(1, "a", "543210", limits), OsOnlineStatus::Full);
    // Another player has limits of their own.
    EXPECT_EQ(store->writeFile(2, "c", "1", limits), OsOnlineStatus::Ok);
    EXPECT_EQ(store->removeFile(1, "b"), OsOnlineStatus::Ok);
    EXPECT_EQ(store->writeFile(1, "c", "1", limits), OsOnlineStatus::Ok);
    std::vector<u8> bytes;
    EXPECT_EQ(store->readFile(1, "a", bytes), OsOnlineStatus::Ok);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "54321");
}

TEST_P(StoreTest, ATokenIsRenewedInPlace)
{
    PlayerRow row;
    ASSERT_EQ(store->addPlayer("Ann", std::string(64, 'a'), 100, row), OsOnlineStatus::Ok);
    ASSERT_EQ(store->renewToken(row.id, std::string(64, 'b'), 200), OsOnlineStatus::Ok);
    PlayerRow back;
    ASSERT_EQ(store->player(row.id, back), OsOnlineStatus::Ok);
    EXPECT_EQ(back.tokenHash, std::string(64, 'b'));
    EXPECT_EQ(back.tokenExpires, 200);
    EXPECT_EQ(back.persona, "Ann");
    EXPECT_EQ(store->renewToken(row.id + 2, std::string(64, 'c'), 1), OsOnlineStatus::NotFound);
    EXPECT_EQ(store->player(row.id + 2, back), OsOnlineStatus::NotFound);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::ValuesIn(storeKinds()), storeKindName);

// A store written before the rank counts and token lifetimes: its board ranks
// and its players' tokens work after opening.
TEST(SqliteStore, AStoreFromBeforeTheRankCountsOpensWithThem)
{
    StoreFolder folder;
    std::string path = folder.path + "/old.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* old = "CREATE TABLE players(id INTEGER PRIMARY KEY, persona TEXT NOT NULL, token_hash TEXT NOT NULL, "
                      "created INTEGER NOT NULL);"
                      "INSERT INTO players VALUES(7, 'Old', 'h', 0);"
                      "CREATE TABLE leaderboards(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
                      "sort_method INTEGER NOT NULL, display_type INTEGER NOT NULL);"
                      "CREATE TABLE leaderboard_entries(leaderboard INTEGER NOT NULL, user_id INTEGER NOT NULL, "
                      "score INTEGER NOT NULL, details BLOB, updated INTEGER NOT NULL, "
                      "PRIMARY KEY(leaderboard, user_id));"
                      "INSERT INTO leaderboards VALUES(3, 'LEADERBOARD_3', 2, 1);"
                      "INSERT INTO leaderboard_entries VALUES(3, 7, 50, NULL, 1), (3, 8, 90, NULL, 1), "
                      "(3, 9, -5, NULL, 1);";
    ASSERT_EQ(sqlite3_exec(db, old, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    auto store = openSqliteStore(path, error);
    ASSERT_TRUE(store) << error;
    OsBoardPage page;
    ASSERT_EQ(store->downloadUsers(3, {9, 7}, page), OsOnlineStatus::Ok);
    EXPECT_EQ(page.total, 3);
    ASSERT_EQ(page.entries.size(), 2u);
    EXPECT_EQ(page.entries[0].user, 7u);
    EXPECT_EQ(page.entries[0].rank, 2);
    EXPECT_EQ(page.entries[0].name, "Old");
    EXPECT_EQ(page.entries[1].rank, 3);
    PlayerRow row;
    ASSERT_EQ(store->player(7, row), OsOnlineStatus::Ok);
    EXPECT_GT(row.tokenExpires, static_cast<s64>(std::time(nullptr)));
}

} // namespace
