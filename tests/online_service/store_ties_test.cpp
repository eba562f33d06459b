// Equal scores on both stores: entries of one score rank in the order they
// were written, through scores gaining and losing their ties, on every page
// and for listed users; and stores from before write numbers keep the order
// their ranks had (time, then id) and their players.
#include "services/online/store.h"
#include "tests/online_service/store_param.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>
#include <sqlite3.h>

using namespace Kv2Online;
using Qd::OsBoardEntry;
using Qd::OsBoardPage;
using Qd::OsBoardRange;

namespace {

class StoreTies : public StoreParamTest {};

// The board as the ranks should give it: score, then the write that set it.
struct TieOracle {
    struct Row {
        u64 user;
        s32 score;
        int written;
    };
    std::vector<Row> rows;
    int writes = 0;
    bool put(u64 user, s32 score)
    {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.user == user; });
        if (it != rows.end() && score <= it->score)
            return false;
        if (it == rows.end())
            rows.push_back({user, score, ++writes});
        else
            *it = {user, score, ++writes};
        return true;
    }
    std::vector<Row> sorted() const
    {
        std::vector<Row> s = rows;
        std::sort(s.begin(), s.end(), [](const Row& a, const Row& b) {
            return a.score != b.score ? a.score > b.score : a.written < b.written;
        });
        return s;
    }
};

void expectBoard(Store& store, u64 board, const TieOracle& oracle)
{
    std::vector<TieOracle::Row> want = oracle.sorted();
    const s32 n = static_cast<s32>(want.size());
    OsBoardPage page;
    ASSERT_EQ(store.download(board, 1, OsBoardRange::Global, 1, n + 5, page), OsOnlineStatus::Ok);
    EXPECT_EQ(page.total, n);
    ASSERT_EQ(page.entries.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(page.entries[i].user, want[i].user) << "rank " << i + 1;
        EXPECT_EQ(page.entries[i].rank, static_cast<s32>(i + 1));
    }
    // Pages starting anywhere, inside a run of ties included, seek to it.
    for (s32 first = 1; first <= n; first += 3) {
        OsBoardPage p;
        ASSERT_EQ(store.download(board, 1, OsBoardRange::Global, first, first + 6, p), OsOnlineStatus::Ok);
        ASSERT_EQ(p.entries.size(), static_cast<std::size_t>(std::min(7, n - first + 1))) << first;
        for (std::size_t i = 0; i < p.entries.size(); ++i)
            EXPECT_EQ(p.entries[i], page.entries[static_cast<std::size_t>(first - 1) + i]) << first;
    }
    // Each listed user's own rank is where the listing puts them.
    std::vector<u64> users;
    for (const OsBoardEntry& e : page.entries)
        users.push_back(e.user);
    for (std::size_t at = 0; at < users.size(); at += 100) {
        std::vector<u64> some(users.begin() + static_cast<long>(at),
                              users.begin() + static_cast<long>(std::min(at + 100, users.size())));
        OsBoardPage part;
        ASSERT_EQ(store.downloadUsers(board, some, part), OsOnlineStatus::Ok);
        ASSERT_EQ(part.entries.size(), some.size());
        for (const OsBoardEntry& e : part.entries)
            EXPECT_EQ(e, page.entries[static_cast<std::size_t>(e.rank - 1)]);
    }
}

TEST_P(StoreTies, EqualScoresRankInWriteOrderAsTheyGainAndLoseTies)
{
    u64 board = 0;
    ASSERT_EQ(store->findBoard("LEADERBOARD_2", true, board), OsOnlineStatus::Ok);
    TieOracle oracle;
    // A few scores for many players: long runs of ties, scores that go from
    // one entry to two and back, and the extremes of the key.
    const s32 scores[] = {INT32_MIN, 0, 7, 16, 17, INT32_MAX};
    std::mt19937 rng(3);
    for (int step = 0; step < 600; ++step) {
        u64 user = 1 + rng() % 150;
        s32 score = scores[rng() % 6];
        bool changed = false;
        ASSERT_EQ(store->upload(board, user, score, {}, changed), OsOnlineStatus::Ok);
        EXPECT_EQ(changed, oracle.put(user, score)) << step;
    }
    expectBoard(*store, board, oracle);
    // A score held by one entry: its rank, then a second and third joining
    // and the first two leaving again.
    for (u64 u : {1001u, 1002u, 1003u}) {
        bool changed = false;
        ASSERT_EQ(store->upload(board, u, 12345, {}, changed), OsOnlineStatus::Ok);
        oracle.put(u, 12345);
        expectBoard(*store, board, oracle);
    }
    for (u64 u : {1001u, 1002u}) {
        bool changed = false;
        ASSERT_EQ(store->upload(board, u, 12346, {}, changed), OsOnlineStatus::Ok);
        oracle.put(u, 12346);
        expectBoard(*store, board, oracle);
    }
    // Another board's equal scores are its own.
    u64 other = 0;
    ASSERT_EQ(store->findBoard("LEADERBOARD_3", true, other), OsOnlineStatus::Ok);
    bool changed = false;
    ASSERT_EQ(store->upload(other, 5, 0, {}, changed), OsOnlineStatus::Ok);
    TieOracle single;
    single.put(5, 0);
    expectBoard(*store, other, single);
    expectBoard(*store, board, oracle);
}

TEST_P(StoreTies, AroundAPlayerInsideARunOfTies)
{
    u64 board = 0;
    ASSERT_EQ(store->findBoard("LEADERBOARD_4", true, board), OsOnlineStatus::Ok);
    for (u64 u = 1; u <= 40; ++u) {
        bool changed = false;
        ASSERT_EQ(store->upload(board, u, u <= 5 ? 9 : 3, {}, changed), OsOnlineStatus::Ok);
    }
    OsBoardPage page;
    ASSERT_EQ(store->download(board, 20, OsBoardRange::AroundUser, -2, 2, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(page.entries[i].user, 18 + i);
        EXPECT_EQ(page.entries[i].rank, static_cast<s32>(18 + i));
    }
}

// Writers at once on a few scores: whatever order the writes took, every
// entry is listed once with its best, and pages and listed ranks agree.
TEST_P(StoreTies, ConcurrentWritersLeaveTheTiesConsistent)
{
    u64 board = 0;
    ASSERT_EQ(store->findBoard("LEADERBOARD_5", true, board), OsOnlineStatus::Ok);
    constexpr int kThreads = 8, kWrites = 60;
    std::vector<std::map<u64, s32>> bests(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t + 40));
            for (int i = 0; i < kWrites; ++i) {
                // Users shared between threads, so that one entry's writers race.
                u64 user = 1 + rng() % 40;
                s32 score = static_cast<s32>(rng() % 3);
                bool changed = false;
                if (store->upload(board, user, score, {}, changed) != OsOnlineStatus::Ok)
                    ++failures;
                s32& best = bests[static_cast<std::size_t>(t)].try_emplace(user, INT32_MIN).first->second;
                best = std::max(best, score);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    std::map<u64, s32> want;
    for (const auto& b : bests)
        for (const auto& [user, score] : b)
            want[user] = std::max(want.count(user) ? want[user] : INT32_MIN, score);
    OsBoardPage page;
    ASSERT_EQ(store->download(board, 1, OsBoardRange::Global, 1, 100, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), want.size());
    EXPECT_EQ(page.total, static_cast<s32>(want.size()));
    std::map<u64, s32> got;
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        got[page.entries[i].user] = page.entries[i].score;
        if (i > 0) {
            EXPECT_GE(page.entries[i - 1].score, page.entries[i].score);
        }
    }
    EXPECT_EQ(got, want);
    for (s32 first = 1; first <= static_cast<s32>(want.size()); ++first) {
        OsBoardPage p;
        ASSERT_EQ(store->download(board, 1, OsBoardRange::Global, first, first, p), OsOnlineStatus::Ok);
        ASSERT_EQ(p.entries.size(), 1u) << first;
        EXPECT_EQ(p.entries[0], page.entries[static_cast<std::size_t>(first - 1)]);
    }
    std::vector<u64> users;
    for (const auto& [user, score] : want)
        users.push_back(user);
    OsBoardPage listed;
    ASSERT_EQ(store->downloadUsers(board, users, listed), OsOnlineStatus::Ok);
    ASSERT_EQ(listed.entries.size(), users.size());
    for (const OsBoardEntry& e : listed.entries)
        EXPECT_EQ(e, page.entries[static_cast<std::size_t>(e.rank - 1)]);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTies, ::testing::ValuesIn(storeKinds()), storeKindName);

// The tables and rows of a store written before write numbers and tie
// counts: five players on one score, written at three times.
const char* const kOldBoard =
    "INSERT INTO players(id, persona, token_hash, created, token_expires) VALUES(7, 'Old', 'h', 0, 0);"
    "INSERT INTO leaderboards VALUES(3, 'LEADERBOARD_3', 2, 1);"
    "INSERT INTO leaderboard_entries VALUES(3, 7, 50, NULL, 2), (3, 8, 50, NULL, 1), (3, 9, 50, NULL, 2), "
    "(3, 4, 50, NULL, 3), (3, 5, 90, NULL, 9), (3, 6, -5, NULL, 1);";
// Ranks then: by score, then time, then id.
const u64 kOldOrder[] = {5, 8, 7, 9, 4, 6};

void expectOldOrderKept(Store& store)
{
    OsBoardPage page;
    ASSERT_EQ(store.download(3, 1, OsBoardRange::Global, 1, 10, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(page.entries[i].user, kOldOrder[i]) << i;
    EXPECT_EQ(page.entries[2].name, "Old");
    ASSERT_EQ(store.downloadUsers(3, {9, 4}, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 2u);
    EXPECT_EQ(page.entries[0].rank, 4);
    EXPECT_EQ(page.entries[1].rank, 5);
    // New writes follow: a tie written now ranks after the old ones.
    bool changed = false;
    ASSERT_EQ(store.upload(3, 1, 50, {}, changed), OsOnlineStatus::Ok);
    ASSERT_EQ(store.upload(3, 6, 50, {}, changed), OsOnlineStatus::Ok);
    ASSERT_EQ(store.download(3, 1, OsBoardRange::Global, 4, 10, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 4u);
    EXPECT_EQ(page.entries[0].user, 9u);
    EXPECT_EQ(page.entries[1].user, 4u);
    EXPECT_EQ(page.entries[2].user, 1u);
    EXPECT_EQ(page.entries[3].user, 6u);
    EXPECT_EQ(page.total, 7);
    // Its players read back with no renewal behind them.
    PlayerRow row;
    ASSERT_EQ(store.player(7, row), OsOnlineStatus::Ok);
    EXPECT_EQ(row.persona, "Old");
    EXPECT_EQ(row.previousHash, "");
    EXPECT_EQ(row.renewed, 0);
}

TEST(OldStores, ASqliteStoreFromBeforeWriteNumbersKeepsItsOrder)
{
    StoreFolder folder;
    std::string path = folder.path + "/old.db";
    {
        std::string error;
        ASSERT_TRUE(openSqliteStore(path, error)) << error;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Back to the old shape: no write numbers, no tie counts.
    const std::string old = std::string("DROP INDEX leaderboard_ties; DROP INDEX leaderboard_unnumbered; "
                                        "ALTER TABLE leaderboard_entries DROP COLUMN seq;"
                                        "DROP TABLE board_ties; DROP TABLE board_seq;") + kOldBoard;
    ASSERT_EQ(sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    std::string error;
    auto store = openSqliteStore(path, error);
    ASSERT_TRUE(store) << error;
    expectOldOrderKept(*store);
}

TEST(OldStores, APostgresStoreFromBeforeWriteNumbersKeepsItsOrder)
{
    const std::string url = postgresUnderTest();
    if (url.empty())
        KV_SKIP_FOR_LATER_STEP() << "KV_TEST_POSTGRES is not set: no PostgreSQL server to test against (.ci/run starts one)";
    emptyPostgres(url);
    PGconn* c = PQconnectdb(url.c_str());
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    // The tables as the store made them before, with counts of the entries.
    const std::string old =
        std::string("CREATE TABLE players(id BIGINT PRIMARY KEY, persona TEXT NOT NULL, token_hash TEXT NOT NULL, "
                    "created BIGINT NOT NULL, token_expires BIGINT NOT NULL);"
                    "CREATE TABLE leaderboards(id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
                    "sort_method INTEGER NOT NULL, display_type INTEGER NOT NULL);"
                    "CREATE TABLE leaderboard_entries(leaderboard BIGINT NOT NULL, user_id BIGINT NOT NULL, "
                    "score INTEGER NOT NULL, details BYTEA, updated BIGINT NOT NULL, "
                    "PRIMARY KEY(leaderboard, user_id));"
                    "CREATE INDEX leaderboard_rank ON leaderboard_entries(leaderboard, score DESC, updated, user_id);"
                    "CREATE TABLE board_counts(leaderboard BIGINT NOT NULL, level INTEGER NOT NULL, "
                    "prefix BIGINT NOT NULL, n BIGINT NOT NULL, PRIMARY KEY(leaderboard, level, prefix));") +
        kOldBoard +
        "INSERT INTO board_counts SELECT leaderboard, l, (score + 2147483648) >> (4 * l), COUNT(*) "
        "FROM leaderboard_entries, generate_series(0, 7) l GROUP BY 1, 2, 3;";
    PGresult* r = PQexec(c, old.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    std::string error;
    auto store = openPostgresStore(url, error);
    ASSERT_TRUE(store) << error;
    expectOldOrderKept(*store);
}

} // namespace
