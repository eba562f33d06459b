// The service's store straight through its interface, on every store: ranks
// against a sorted copy of the board (ties, extremes, improvements), refusals
// of missing boards, the per-player file limits, statistics and achievements
// with their resets, friendships, renames, tokens; and a SQLite store from
// before the rank counts opening with its counts made; the bytes a score's
// details are stored as.
#include "services/online/store.h"
#include "tests/online_service/store_param.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sqlite3.h>

using namespace Kv2Online;
using Qd::OsBoardEntry;
using Qd::OsBoardPage;
using Qd::OsBoardRange;

namespace {

// Each test drives one store through its interface and compares the answers with values worked out
// by hand or by a simple model in memory. The fixture hands every test a new store, which is why
// fixed user ids and a first board can be used without clearing anything. Board and file calls
// take ids of players that were never added, so many tests skip registration. Where the stored
// bytes themselves matter, rawSql reads or changes them over a second connection while the store
// stays open.
class StoreTest : public StoreParamTest {};

// The model the board is held against: one row for each user, with the best score that user has
// uploaded.
struct Oracle {
    struct Row {
        u64 user;
        s32 score;
    };
    std::vector<Row> rows;
    // Only a higher score replaces the one held. After 10, then 5, then 20, the user has 20; an
    // equal score changes nothing.
    void put(u64 user, s32 score)
    {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.user == user; });
        if (it == rows.end())
            rows.push_back({user, score});
        else if (score > it->score)
            it->score = score;
    }
    // Sorts a copy, highest score first and ties by user id. The test compares only the scores by
    // rank, so it does not depend on the order among ties.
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
    // A fixed seed draws the same scores on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    Oracle oracle;
    // The ends of the 32-bit range, the values around zero, and values on or beside powers of 256.
    const s32 scores[] = {INT32_MIN, -1, 0, 1, 255, 256, 65535, 65536, 16777216, INT32_MAX};
    for (u64 u = 1; u <= 300; ++u) {
        // About two draws in three pick from the ten fixed scores, which puts some 200 users on
        // ten values and makes long ties. The others may get any 32-bit value.
        s32 score = rng() % 3 ? scores[rng() % 10] : static_cast<s32>(rng());
        bool changed = false;
        ASSERT_EQ(store->upload(board, u, score, {static_cast<s32>(u)}, changed), OsOnlineStatus::Ok);
        // A first upload counts as a change whatever the score, INT32_MIN too.
        EXPECT_TRUE(changed);
        oracle.put(u, score);
    }
    // Improvements move entries; a lower score changes nothing.
    for (u64 u = 1; u <= 300; u += 7) {
        bool changed = false;
        // The new scores all differ, such as 2147483646 for user 1. The flag is not checked here
        // because a user who drew INT32_MAX already has a better score; the model ignores the
        // upload in that case as well.
        ASSERT_EQ(store->upload(board, u, INT32_MAX - static_cast<s32>(u), {}, changed), OsOnlineStatus::Ok);
        oracle.put(u, INT32_MAX - static_cast<s32>(u));
        // No score is below INT32_MIN, so this can never be an improvement. The flag may still be
        // true from the call before, so the store has to set it to false.
        ASSERT_EQ(store->upload(board, u, INT32_MIN, {}, changed), OsOnlineStatus::Ok);
        EXPECT_FALSE(changed);
    }
    std::vector<Oracle::Row> want = oracle.sorted();
    // Several seconds may have passed: what ties on time is only what was
    // written within one, so compare scores by rank and the users' own ranks.
    OsBoardPage page;
    // Asking past the end is allowed: ranks 1 to 1000 on a board of 300 give 300 entries. This
    // listing is the reference for the partial reads below.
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
    // Asks for the users 100 at a time, each batch shuffled so that the order of the question
    // cannot supply the ranks.
    for (std::size_t at = 0; at < users.size(); at += 100) {
        std::vector<u64> some(users.begin() + static_cast<long>(at),
                              users.begin() + static_cast<long>(std::min(at + 100, users.size())));
        std::shuffle(some.begin(), some.end(), rng);
        OsBoardPage part;
        ASSERT_EQ(store->downloadUsers(board, some, part), OsOnlineStatus::Ok);
        ASSERT_EQ(part.entries.size(), some.size());
        // Ranks start at 1 and the listing at 0, so the entry of rank r sits at r - 1.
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
    // Index 150 is rank 151, so offsets -2 to 2 cover ranks 149 to 153 with the user in the
    // middle. The reference points into page, which is why the next read goes to a page of its
    // own.
    const OsBoardEntry& mid = page.entries[150];
    OsBoardPage around;
    ASSERT_EQ(store->download(board, mid.user, OsBoardRange::AroundUser, -2, 2, around), OsOnlineStatus::Ok);
    ASSERT_EQ(around.entries.size(), 5u);
    EXPECT_EQ(around.entries[2], mid);
}

// Runs one statement on the store's database beside the store, and answers
// the first column of its first row as text.
std::string rawSql(const std::string& kind, const std::string& folder, const std::string& sql)
{
    std::string out;
    if (kind == "sqlite") {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((folder + "/store.db").c_str(), &db), SQLITE_OK);
        // The store still has the same file open, so a lock it holds is waited out for up to 5
        // seconds before the statement fails.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        int rc = sqlite3_step(s);
        // A SELECT may give a row, while an UPDATE finishes without one; both count as success.
        EXPECT_TRUE(rc == SQLITE_ROW || rc == SQLITE_DONE) << sqlite3_errmsg(db);
        // A NULL column leaves the answer empty, the same as no row at all.
        if (rc == SQLITE_ROW && sqlite3_column_text(s, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }
    // A connection of its own for each call; an UPDATE outside a transaction is committed at once,
    // so the store's next read sees it.
    PGconn* c = PQconnectdb(postgresUnderTest().c_str());
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK) << PQerrorMessage(c);
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
        out = PQgetvalue(r, 0, 0);
    PQclear(r);
    PQfinish(c);
    return out;
}

// The details column is a stored format: four bytes a detail, least
// significant first, the same bytes in every store; what is read back is
// bounded to the details an entry may have, a partial last one dropped.
TEST_P(StoreTest, AScoresDetailsAreStoredByteForByteAndReadBackBounded)
{
    const std::string kind = GetParam();
    u64 board = 0;
    ASSERT_EQ(store->findBoard("LEADERBOARD_1", true, board), OsOnlineStatus::Ok);
    bool changed = false;
    // The values show both byte order and sign: 0x12345678 is stored as 78 56 34 12, -2 as fe ff
    // ff ff, and INT32_MIN as 00 00 00 80.
    ASSERT_EQ(store->upload(board, 5, 10, {1, -2, 0x12345678, INT32_MIN, INT32_MAX}, changed), OsOnlineStatus::Ok);
    ASSERT_EQ(store->upload(board, 6, 20, {}, changed), OsOnlineStatus::Ok);
    // SQLite's hex gives capitals and PostgreSQL's encode gives small letters, so the first is
    // lowered to let one expected string serve both.
    const std::string hex = kind == "sqlite" ? "lower(hex(details))" : "encode(details, 'hex')";
    const std::string where = " FROM leaderboard_entries WHERE user_id = ";
    EXPECT_EQ(rawSql(kind, folder.path, "SELECT " + hex + where + "5"),
              "01000000" "feffffff" "78563412" "00000080" "ffffff7f");
    EXPECT_EQ(rawSql(kind, folder.path, "SELECT " + hex + where + "6"), "");

    // Bytes another writer left: a partial detail, and more details than
    // an entry may carry.
    const std::string partial = "01000000020000000300";
    std::string many;
    // 70 details, all 7. The number has to stay above kOsBoardDetailsMax, or the read below would
    // have nothing to cut.
    for (int i = 0; i < 70; ++i)
        many += "07000000";
    // Each database has its own way to write bytes in a statement. The UPDATE picks rows by user
    // alone, which is enough because this test has a single board.
    auto set = [&](u64 user, const std::string& bytes) {
        std::string value = kind == "sqlite" ? "X'" + bytes + "'" : "'\\x" + bytes + "'::BYTEA";
        rawSql(kind, folder.path, "UPDATE leaderboard_entries SET details = " + value + " WHERE user_id = " +
                                      std::to_string(user));
    };
    set(5, partial);
    set(6, many);
    OsBoardPage page;
    ASSERT_EQ(store->downloadUsers(board, {5, 6}, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 2u);
    // Entries come in rank order, not in the order asked: user 6 with 20 is ahead of user 5 with
    // 10.
    EXPECT_EQ(page.entries[0].user, 6u);
    EXPECT_EQ(page.entries[0].details, std::vector<s32>(Qd::kOsBoardDetailsMax, 7));
    EXPECT_EQ(page.entries[1].details, (std::vector<s32>{1, 2}));
    // More details than an entry may carry are refused, not cut.
    EXPECT_EQ(store->upload(board, 7, 1, std::vector<s32>(Qd::kOsBoardDetailsMax + 1, 1), changed),
              OsOnlineStatus::InvalidArgument);
}

TEST_P(StoreTest, AMissingBoardIsNotFoundOnReadAsOnWriteAndAnUnknownRangeIsRefused)
{
    OsBoardPage page;
    bool changed = false;
    u64 board = 0;
    // With false as its second argument findBoard only looks for the board; the call with true
    // further down makes it.
    EXPECT_EQ(store->findBoard("LEADERBOARD_5", false, board), OsOnlineStatus::NotFound);
    EXPECT_EQ(store->download(4242, 1, OsBoardRange::Global, 1, 10, page), OsOnlineStatus::NotFound);
    EXPECT_EQ(store->downloadUsers(4242, {1}, page), OsOnlineStatus::NotFound);
    EXPECT_EQ(store->upload(4242, 1, 5, {}, changed), OsOnlineStatus::NotFound);
    // An existing empty board answers an empty page.
    ASSERT_EQ(store->findBoard("LEADERBOARD_5", true, board), OsOnlineStatus::Ok);
    // User 1 has no entry on this board, so there is no rank to centre on; the answer is still Ok,
    // with an empty page.
    EXPECT_EQ(store->download(board, 1, OsBoardRange::AroundUser, -3, 3, page), OsOnlineStatus::Ok);
    EXPECT_EQ(page.total, 0);
    EXPECT_TRUE(page.entries.empty());
    // A range that is none of the three is the caller's fault, not an empty page.
    EXPECT_EQ(store->download(board, 1, static_cast<OsBoardRange>(7), 1, 3, page), OsOnlineStatus::InvalidArgument);
}

TEST_P(StoreTest, FilesStayWithinThePlayersLimits)
{
    // Two files and ten bytes in all for each player. The two writes of five bytes that follow
    // reach both limits exactly, and that is still allowed.
    const FileLimits limits{2, 10};
    EXPECT_EQ(store->writeFile(1, "a", "12345", limits), OsOnlineStatus::Ok);
    EXPECT_EQ(store->writeFile(1, "b", "12345", limits), OsOnlineStatus::Ok);
    EXPECT_EQ(store->writeFile(1, "c", "1", limits), OsOnlineStatus::Full);
    // Rewriting a file counts its new size, not both.
    EXPECT_EQ(store->writeFile(1, "a", "54321", limits), OsOnlineStatus::Ok);
    // Five bytes in b and six here would make 11, one over the limit.
    EXPECT_EQ(store->writeFile(1, "a", "543210", limits), OsOnlineStatus::Full);
    // Another player has limits of their own.
    EXPECT_EQ(store->writeFile(2, "c", "1", limits), OsOnlineStatus::Ok);
    // Removing b gives back both its place and its five bytes, so c fits: two files, six bytes.
    EXPECT_EQ(store->removeFile(1, "b"), OsOnlineStatus::Ok);
    EXPECT_EQ(store->writeFile(1, "c", "1", limits), OsOnlineStatus::Ok);
    std::vector<u8> bytes;
    EXPECT_EQ(store->readFile(1, "a", bytes), OsOnlineStatus::Ok);
    // The refused write of six bytes must have left the earlier contents as they were.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "54321");
}

TEST_P(StoreTest, ATokenIsRenewedInPlace)
{
    PlayerRow row;
    ASSERT_EQ(store->addPlayer("Ann", std::string(64, 'a'), 100, row), OsOnlineStatus::Ok);
    // The id stays the same while the hash and the expiry are replaced together; the name is not
    // touched.
    ASSERT_EQ(store->renewToken(row.id, std::string(64, 'b'), 200), OsOnlineStatus::Ok);
    PlayerRow back;
    ASSERT_EQ(store->player(row.id, back), OsOnlineStatus::Ok);
    EXPECT_EQ(back.tokenHash, std::string(64, 'b'));
    EXPECT_EQ(back.tokenExpires, 200);
    EXPECT_EQ(back.persona, "Ann");
    // The store holds one player, so this id belongs to nobody, and renewing must not create a row
    // for it.
    EXPECT_EQ(store->renewToken(row.id + 2, std::string(64, 'c'), 1), OsOnlineStatus::NotFound);
    EXPECT_EQ(store->player(row.id + 2, back), OsOnlineStatus::NotFound);
}

TEST_P(StoreTest, StatisticsAndAchievementsAreEachPlayersOwnAndAnUnlockStays)
{
    StatsRow in;
    in.stats = {{"BALLS", 3}, {"MIN", INT32_MIN}, {"MAX", INT32_MAX}};
    // The values are compared exactly when read back, so a store that rounds doubles or keeps them
    // in single precision fails on -1e-300 and 1e300.
    in.floats = {{"RATIO", 0.1}, {"TINY", -1e-300}, {"HUGE", 1e300}};
    // Stored in neither name order nor its reverse, so the check on order below cannot pass by
    // sorting.
    in.achievements = {{"ACH_Z", true}, {"ACH_A", false}, {"ACH_M", false}};
    ASSERT_EQ(store->storeStats(1, in), OsOnlineStatus::Ok);
    // A later store overwrites values, adds names, and never takes an unlock back.
    StatsRow later;
    // MIN and MAX are not named here and must keep their values: a store call merges by name and
    // does not replace the whole set.
    later.stats = {{"BALLS", -4}, {"NEW", 9}};
    later.floats = {{"RATIO", 2.5}};
    // ACH_Z is sent as locked but stays unlocked, ACH_A becomes unlocked, and ACH_M is left out
    // and stays locked.
    later.achievements = {{"ACH_Z", false}, {"ACH_A", true}};
    ASSERT_EQ(store->storeStats(1, later), OsOnlineStatus::Ok);
    StatsRow other;
    // The same names for another player, with other values, show whether rows are kept apart by
    // player.
    other.stats = {{"BALLS", 100}};
    other.achievements = {{"ACH_M", true}};
    ASSERT_EQ(store->storeStats(2, other), OsOnlineStatus::Ok);

    StatsRow out;
    ASSERT_EQ(store->stats(1, out), OsOnlineStatus::Ok);
    EXPECT_EQ(out.stats, (std::map<std::string, s32>{{"BALLS", -4}, {"MAX", INT32_MAX}, {"MIN", INT32_MIN}, {"NEW", 9}}));
    EXPECT_EQ(out.floats, (std::map<std::string, double>{{"HUGE", 1e300}, {"RATIO", 2.5}, {"TINY", -1e-300}}));
    // Achievements come back in the order first stored.
    EXPECT_EQ(out.achievements,
              (std::vector<std::pair<std::string, bool>>{{"ACH_Z", true}, {"ACH_A", true}, {"ACH_M", false}}));
    // out still holds player 1's data, so stats() must clear it before filling it in. Player 3
    // below depends on the same.
    ASSERT_EQ(store->stats(2, out), OsOnlineStatus::Ok);
    EXPECT_EQ(out.stats, (std::map<std::string, s32>{{"BALLS", 100}}));
    EXPECT_TRUE(out.floats.empty());
    EXPECT_EQ(out.achievements, (std::vector<std::pair<std::string, bool>>{{"ACH_M", true}}));
    // A player who stored nothing has nothing.
    ASSERT_EQ(store->stats(3, out), OsOnlineStatus::Ok);
    EXPECT_TRUE(out.stats.empty() && out.floats.empty() && out.achievements.empty());
}

TEST_P(StoreTest, AResetClearsThePlayersStatisticsAndTheAchievementsOnlyWhenAsked)
{
    StatsRow in;
    in.stats = {{"BALLS", 3}};
    in.floats = {{"RATIO", 0.5}};
    in.achievements = {{"ACH_1", true}, {"ACH_2", false}};
    ASSERT_EQ(store->storeStats(1, in), OsOnlineStatus::Ok);
    ASSERT_EQ(store->storeStats(2, in), OsOnlineStatus::Ok);

    // With false the statistics and floats go, but the achievements keep their state.
    ASSERT_EQ(store->resetStats(1, false), OsOnlineStatus::Ok);
    StatsRow out;
    ASSERT_EQ(store->stats(1, out), OsOnlineStatus::Ok);
    EXPECT_TRUE(out.stats.empty());
    EXPECT_TRUE(out.floats.empty());
    EXPECT_EQ(out.achievements, in.achievements);

    // With true the achievements are locked again and not deleted: both names come back, in the
    // same order.
    ASSERT_EQ(store->resetStats(1, true), OsOnlineStatus::Ok);
    ASSERT_EQ(store->stats(1, out), OsOnlineStatus::Ok);
    EXPECT_EQ(out.achievements, (std::vector<std::pair<std::string, bool>>{{"ACH_1", false}, {"ACH_2", false}}));
    // After a reset an unlock counts again.
    StatsRow again;
    again.achievements = {{"ACH_1", true}};
    ASSERT_EQ(store->storeStats(1, again), OsOnlineStatus::Ok);
    ASSERT_EQ(store->stats(1, out), OsOnlineStatus::Ok);
    EXPECT_EQ(out.achievements, (std::vector<std::pair<std::string, bool>>{{"ACH_1", true}, {"ACH_2", false}}));

    // The other player keeps everything.
    ASSERT_EQ(store->stats(2, out), OsOnlineStatus::Ok);
    EXPECT_EQ(out.stats, in.stats);
    EXPECT_EQ(out.floats, in.floats);
    EXPECT_EQ(out.achievements, in.achievements);
}

TEST_P(StoreTest, FriendsAreThoseWhoOfferedBothWaysInIdOrderAtMostAHundred)
{
    ASSERT_EQ(store->offerFriendship(1, 2, 100), OsOnlineStatus::Ok);
    // Player 3 never offers in return, so neither 1 nor 3 may list the other.
    ASSERT_EQ(store->offerFriendship(1, 3, 100), OsOnlineStatus::Ok);
    std::vector<u64> friends;
    ASSERT_EQ(store->friendsOf(1, friends), OsOnlineStatus::Ok);
    EXPECT_TRUE(friends.empty()) << "an offer alone makes no friend";
    ASSERT_EQ(store->offerFriendship(2, 1, 100), OsOnlineStatus::Ok);
    ASSERT_EQ(store->offerFriendship(2, 1, 100), OsOnlineStatus::Ok) << "an offer made twice is kept once";
    ASSERT_EQ(store->friendsOf(1, friends), OsOnlineStatus::Ok);
    EXPECT_EQ(friends, std::vector<u64>{2});
    ASSERT_EQ(store->friendsOf(2, friends), OsOnlineStatus::Ok);
    EXPECT_EQ(friends, std::vector<u64>{1});
    ASSERT_EQ(store->friendsOf(3, friends), OsOnlineStatus::Ok);
    EXPECT_TRUE(friends.empty());

    // Player 10 befriends 120 others, offered in a shuffled order.
    std::vector<u64> others;
    // Ids 1000 to 1119, 120 of them, which is 20 more than friendsOf gives back.
    for (u64 u = 1000; u < 1120; ++u)
        others.push_back(u);
    std::mt19937 rng(3);
    // Offers made in shuffled order, so the order of the answer must come from sorting by id and
    // not from the order of storing.
    std::shuffle(others.begin(), others.end(), rng);
    for (u64 u : others) {
        ASSERT_EQ(store->offerFriendship(u, 10, 100), OsOnlineStatus::Ok);
        ASSERT_EQ(store->offerFriendship(10, u, 100), OsOnlineStatus::Ok);
    }
    ASSERT_EQ(store->friendsOf(10, friends), OsOnlineStatus::Ok);
    ASSERT_EQ(friends.size(), 100u);
    // The cut keeps the lowest ids, 1000 to 1099, so it has to come after the sort; the 20 highest
    // are left out.
    for (std::size_t i = 0; i < friends.size(); ++i)
        EXPECT_EQ(friends[i], 1000 + i);
}

TEST_P(StoreTest, ARenameShowsInThePlayersRowAndOnTheBoards)
{
    PlayerRow ann, bob;
    ASSERT_EQ(store->addPlayer("Ann", std::string(64, 'a'), 100, ann), OsOnlineStatus::Ok);
    ASSERT_EQ(store->addPlayer("Bob", std::string(64, 'b'), 100, bob), OsOnlineStatus::Ok);
    EXPECT_NE(ann.id, bob.id);
    EXPECT_EQ(store->playerExists(ann.id), OsOnlineStatus::Ok);
    u64 board = 0;
    ASSERT_EQ(store->findBoard("LEADERBOARD_2", true, board), OsOnlineStatus::Ok);
    bool changed = false;
    // Both scores go in before the rename, so the new name has to reach the board without another
    // upload.
    ASSERT_EQ(store->upload(board, ann.id, 10, {}, changed), OsOnlineStatus::Ok);
    ASSERT_EQ(store->upload(board, bob.id, 20, {}, changed), OsOnlineStatus::Ok);

    // The last two bytes are one accented letter in UTF-8 and must come back unchanged, from the
    // player's row and from the boards.
    ASSERT_EQ(store->renamePlayer(ann.id, "Annette \xc3\xa9"), OsOnlineStatus::Ok);
    PlayerRow back;
    ASSERT_EQ(store->player(ann.id, back), OsOnlineStatus::Ok);
    EXPECT_EQ(back.persona, "Annette \xc3\xa9");
    EXPECT_EQ(back.tokenHash, std::string(64, 'a')) << "a rename keeps the token";
    OsBoardPage page;
    ASSERT_EQ(store->download(board, ann.id, OsBoardRange::Global, 1, 10, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 2u);
    EXPECT_EQ(page.entries[0].name, "Bob");
    EXPECT_EQ(page.entries[1].name, "Annette \xc3\xa9");
    ASSERT_EQ(store->downloadUsers(board, {ann.id}, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(page.entries[0].name, "Annette \xc3\xa9");
    // Whoever else is asked about is not there.
    const u64 nobody = std::max(ann.id, bob.id) + 1;
    EXPECT_EQ(store->playerExists(nobody), OsOnlineStatus::NotFound);
}

// Runs every test above once for each store kind, with the kind as the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::ValuesIn(storeKinds()), storeKindName);

// A store written before the rank counts and token lifetimes: its board ranks
// and its players' tokens work after opening.
TEST(SqliteStore, AStoreFromBeforeTheRankCountsOpensWithThem)
{
    StoreFolder folder;
    std::string path = folder.path + "/old.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The old layout: players have no expiry column and no table holds rank counts. Only user 7
    // has a player row; 8 and 9 appear on the board alone.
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
    // Closed before the store opens the same path, so the upgrade does not meet a lock from this
    // connection.
    sqlite3_close(db);
    std::string error;
    auto store = openSqliteStore(path, error);
    ASSERT_TRUE(store) << error;
    OsBoardPage page;
    // The scores are 90 for user 8, 50 for user 7 and -5 for user 9. Asking for 9 and 7 therefore
    // gives 7 at rank 2 and then 9 at rank 3, with a total of 3 that counts the user not asked
    // for.
    ASSERT_EQ(store->downloadUsers(3, {9, 7}, page), OsOnlineStatus::Ok);
    EXPECT_EQ(page.total, 3);
    ASSERT_EQ(page.entries.size(), 2u);
    EXPECT_EQ(page.entries[0].user, 7u);
    EXPECT_EQ(page.entries[0].rank, 2);
    EXPECT_EQ(page.entries[0].name, "Old");
    EXPECT_EQ(page.entries[1].rank, 3);
    PlayerRow row;
    ASSERT_EQ(store->player(7, row), OsOnlineStatus::Ok);
    // The old row had no expiry, so opening must give it one that lies in the future, or the
    // player's token would already have run out.
    EXPECT_GT(row.tokenExpires, static_cast<s64>(std::time(nullptr)));
}

} // namespace
