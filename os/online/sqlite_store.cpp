/*
 * Opens SQLite databases, runs writes as single transactions and answers leaderboard queries,
 * handing back SQLite codes that osSqliteStatus can translate. A board id comes from osBoardFind
 * and goes into the other queries. osBoardDownload builds a page from several separate statements,
 * so a caller that needs one consistent snapshot must hold a transaction around it. The rank order
 * is spelled out in the index, in osBoardRankOf and in osBoardRange, and these must change
 * together.
 */
#include "os/online/sqlite_store.h"
#include <algorithm>
#include <cstring>

namespace Qd {

OsOnlineStatus osSqliteStatus(int rc)
{
    // The low byte is the primary code: the extended SQLITE_IOERR_READ, 266, becomes 10,
    // SQLITE_IOERR.
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return OsOnlineStatus::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return OsOnlineStatus::Busy;
    case SQLITE_FULL: return OsOnlineStatus::Full;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return OsOnlineStatus::Corrupt;
    case SQLITE_TOOBIG:
    case SQLITE_MISUSE: return OsOnlineStatus::InvalidArgument;
    case SQLITE_NOTFOUND: return OsOnlineStatus::NotFound;
    default: return OsOnlineStatus::IoError;
    }
}

// BEGIN IMMEDIATE takes the write lock up front, so a competing writer shows as SQLITE_BUSY before
// fn has run. SQLite does not nest BEGIN, so db must have no transaction open. An fn that answers
// SQLITE_ROW counts as failed and is rolled back.
int osSqlTransaction(sqlite3* db, const std::function<int()>& fn,
                     const std::function<void(const char*, int)>& onFailure)
{
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        if (onFailure)
            onFailure("begin", rc);
        return rc;
    }
    rc = fn();
    if (rc == SQLITE_OK || rc == SQLITE_DONE)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        if (onFailure)
            onFailure("write", rc);
        // After some errors, a full disk among them, SQLite may have rolled back by itself;
        // autocommit is then on again and ROLLBACK would only fail.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }
    return SQLITE_OK;
}

int osSqlOpenWal(const std::string& path, s32 busyTimeoutMs, sqlite3*& db, int* systemError)
{
    db = nullptr;
    if (systemError)
        *systemError = 0;
    // FULLMUTEX serialises calls on the connection, so threads can share it.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, busyTimeoutMs);
        sqlite3_extended_result_codes(db, 0);
        // The journal mode reads the file first: a damaged or foreign file
        // fails here, before anything is written to it.
        rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    // A failed open usually still leaves a handle that has to be closed. The system error is read
    // first because it is kept in that handle.
    if (rc != SQLITE_OK && db) {
        if (systemError)
            *systemError = sqlite3_system_errno(db);
        sqlite3_close(db);
        db = nullptr;
    }
    return rc;
}

// The primary key allows one entry per user and board, and the upsert in osBoardUploadKeepBest
// relies on that conflict. IF NOT EXISTS makes the script repeatable, but it does not alter tables
// that already exist.
const char* const kOsBoardSchema = R"sql(
CREATE TABLE IF NOT EXISTS leaderboards(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  sort_method INTEGER NOT NULL,
  display_type INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS leaderboard_entries(
  leaderboard INTEGER NOT NULL REFERENCES leaderboards(id),
  user_id INTEGER NOT NULL,
  score INTEGER NOT NULL,
  details BLOB,
  updated INTEGER NOT NULL,
  PRIMARY KEY(leaderboard, user_id));
CREATE INDEX IF NOT EXISTS leaderboard_rank ON leaderboard_entries(leaderboard, score DESC, updated, user_id);
)sql";

// Shifts give the same bytes on any machine: 258 is stored as 02 01 00 00 and -2 as FE FF FF FF.
std::vector<u8> osBoardDetailsPack(std::span<const s32> details)
{
    std::vector<u8> out(details.size() * 4);
    for (std::size_t i = 0; i < details.size(); ++i) {
        u32 v = static_cast<u32>(details[i]);
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = static_cast<u8>(v >> (8 * b));
    }
    return out;
}

std::vector<s32> osBoardDetailsUnpack(std::span<const u8> bytes)
{
    std::size_t n = std::min(bytes.size() / 4, kOsBoardDetailsMax);
    std::vector<s32> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        u32 v = 0;
        for (int b = 0; b < 4; ++b)
            v |= static_cast<u32>(bytes[i * 4 + b]) << (8 * b);
        out[i] = static_cast<s32>(v);
    }
    return out;
}

namespace {

// Needs a statement standing on a row, with user_id, score and details as its columns in that
// order. User ids above the signed range are stored as negative numbers and come back unchanged
// through the cast.
OsBoardEntry entryOf(OsSqlStatement& s, s32 rank)
{
    OsBoardEntry e;
    e.user = static_cast<u64>(s.columnInt(0));
    e.score = static_cast<s32>(s.columnInt(1));
    e.details = osBoardDetailsUnpack(s.columnBlob(2));
    e.rank = rank;
    return e;
}

} // namespace

// Looks the name up first, so finding an existing board takes no write lock. With create set, the
// caller must not have a transaction open, because osSqlTransaction begins its own.
int osBoardFind(sqlite3* db, std::string_view name, bool create, u64& board)
{
    board = 0;
    if (!osBoardNameValid(name))
        return SQLITE_MISUSE;
    {
        OsSqlStatement s(db, "SELECT id FROM leaderboards WHERE name = ?");
        if (!s.ok())
            return s.prepareResult();
        s.text(1, name);
        int rc = s.step();
        if (rc == SQLITE_ROW) {
            board = static_cast<u64>(s.columnInt(0));
            return SQLITE_OK;
        }
        if (rc != SQLITE_DONE || !create)
            return rc == SQLITE_DONE ? SQLITE_NOTFOUND : rc;
    }
    // Another connection may add the name after the lookup above. DO NOTHING then keeps its row,
    // and the second lookup returns that id; passing create as false ends the recursion there.
    int rc = osSqlTransaction(db, [&] {
        OsSqlStatement s(db, "INSERT INTO leaderboards(name, sort_method, display_type) VALUES(?, 2, 1) "
                             "ON CONFLICT(name) DO NOTHING");
        if (!s.ok())
            return s.prepareResult();
        s.text(1, name);
        return s.step();
    });
    if (rc != SQLITE_OK)
        return rc;
    return osBoardFind(db, name, false, board);
}

int osBoardTotal(sqlite3* db, u64 board, s32& total)
{
    total = 0;
    OsSqlStatement s(db, "SELECT COUNT(*) FROM leaderboard_entries WHERE leaderboard = ?");
    if (!s.ok())
        return s.prepareResult();
    s.integer(1, static_cast<s64>(board));
    int rc = s.step();
    if (rc != SQLITE_ROW)
        return rc;
    total = static_cast<s32>(std::min<s64>(s.columnInt(0), INT32_MAX));
    return SQLITE_OK;
}

// Counts the entries ahead and adds one. Scores 90, 70 and 70, the last two written at times 5 and
// 8, rank 1, 2 and 3. Without an entry the outer SELECT gives no row, so rank stays 0 and the
// answer is still SQLITE_OK.
int osBoardRankOf(sqlite3* db, u64 board, u64 user, s32& rank)
{
    rank = 0;
    OsSqlStatement s(db, "SELECT 1 + (SELECT COUNT(*) FROM leaderboard_entries o WHERE o.leaderboard = e.leaderboard "
                         "AND (o.score > e.score OR (o.score = e.score AND (o.updated < e.updated OR "
                         "(o.updated = e.updated AND o.user_id < e.user_id))))) "
                         "FROM leaderboard_entries e WHERE e.leaderboard = ? AND e.user_id = ?");
    if (!s.ok())
        return s.prepareResult();
    s.integer(1, static_cast<s64>(board));
    s.integer(2, static_cast<s64>(user));
    int rc = s.step();
    if (rc == SQLITE_ROW)
        rank = static_cast<s32>(s.columnInt(0));
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// first and last are ranks counted from 1, both included: 11 to 20 binds LIMIT 10 and OFFSET 10,
// unless kOsBoardRowsMax is lower. Ranks are counted up from first, which holds because OFFSET
// skips exactly first - 1 entries.
int osBoardRange(sqlite3* db, u64 board, s32 first, s32 last, std::vector<OsBoardEntry>& out)
{
    out.clear();
    first = std::max(first, 1);
    if (last < first)
        return SQLITE_OK;
    s64 count = std::min<s64>(static_cast<s64>(last) - first + 1, kOsBoardRowsMax);
    // A constant text: a page read on the job thread builds no string.
    OsSqlStatement s(db, "SELECT user_id, score, details FROM leaderboard_entries WHERE leaderboard = ? "
                         "ORDER BY score DESC, updated ASC, user_id ASC LIMIT ? OFFSET ?");
    if (!s.ok())
        return s.prepareResult();
    s.integer(1, static_cast<s64>(board));
    s.integer(2, count);
    s.integer(3, first - 1);
    int rc;
    s32 rank = first;
    while ((rc = s.step()) == SQLITE_ROW)
        out.push_back(entryOf(s, rank++));
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Ranks are places on the whole board, not among the given users, and users without an entry are
// left out.
int osBoardUsers(sqlite3* db, u64 board, std::span<const u64> users, std::vector<OsBoardEntry>& out)
{
    out.clear();
    if (users.size() > kOsBoardUsersMax)
        users = users.first(kOsBoardUsersMax);
    for (u64 user : users) {
        // A repeated id, such as a caller who is also in the friends list, gives one entry.
        if (std::any_of(out.begin(), out.end(), [&](const OsBoardEntry& e) { return e.user == user; }))
            continue;
        s32 rank = 0;
        int rc = osBoardRankOf(db, board, user, rank);
        if (rc != SQLITE_OK)
            return rc;
        if (rank == 0)
            continue;
        OsSqlStatement s(db, "SELECT user_id, score, details FROM leaderboard_entries "
                             "WHERE leaderboard = ? AND user_id = ?");
        if (!s.ok())
            return s.prepareResult();
        s.integer(1, static_cast<s64>(board));
        s.integer(2, static_cast<s64>(user));
        if ((rc = s.step()) != SQLITE_ROW)
            return rc == SQLITE_DONE ? SQLITE_OK : rc;
        out.push_back(entryOf(s, rank));
    }
    std::sort(out.begin(), out.end(), [](const OsBoardEntry& a, const OsBoardEntry& b) { return a.rank < b.rank; });
    return SQLITE_OK;
}

int osBoardUploadKeepBest(sqlite3* db, u64 board, u64 user, s32 score, std::span<const s32> details, s64 now,
                          bool& changed)
{
    changed = false;
    if (details.size() > kOsBoardDetailsMax)
        return SQLITE_TOOBIG;
    // Only a strictly higher score replaces the row. An equal one keeps the old details and the
    // old time, and so the player's place among ties.
    OsSqlStatement s(db, "INSERT INTO leaderboard_entries(leaderboard, user_id, score, details, updated) "
                         "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(leaderboard, user_id) DO UPDATE SET "
                         "score = excluded.score, details = excluded.details, updated = excluded.updated "
                         "WHERE excluded.score > leaderboard_entries.score");
    if (!s.ok())
        return s.prepareResult();
    s.integer(1, static_cast<s64>(board));
    s.integer(2, static_cast<s64>(user));
    s.integer(3, score);
    s.blob(4, osBoardDetailsPack(details));
    s.integer(5, now);
    int rc = s.step();
    // A score that was held back also ends in SQLITE_DONE, so the row count decides: 1 after an
    // insert or update, 0 when the WHERE stopped it. Success is SQLITE_DONE here, which
    // osSqlTransaction accepts.
    if (rc == SQLITE_DONE)
        changed = sqlite3_changes(db) > 0;
    return rc;
}

int osBoardDownload(sqlite3* db, u64 board, u64 user, OsBoardRange range, s32 first, s32 last,
                    std::span<const u64> friends, OsBoardPage& page)
{
    page = {};
    int rc = osBoardTotal(db, board, page.total);
    if (rc != SQLITE_OK)
        return rc;
    switch (range) {
    case OsBoardRange::Global: return osBoardRange(db, board, first, last, page.entries);
    case OsBoardRange::AroundUser: {
        s32 rank = 0;
        // A user without an entry gets SQLITE_OK and a page with the total but no entries.
        if ((rc = osBoardRankOf(db, board, user, rank)) != SQLITE_OK || rank == 0)
            return rc;
        // first and last are offsets from the user's rank: rank 3 with -4 and 5 gives lo 1 and hi
        // 8. The sums are 64-bit so that large offsets do not overflow.
        s64 lo = std::max<s64>(1, static_cast<s64>(rank) + first);
        s64 hi = static_cast<s64>(rank) + last;
        if (hi < lo)
            return SQLITE_OK;
        return osBoardRange(db, board, static_cast<s32>(lo), static_cast<s32>(std::min<s64>(hi, INT32_MAX)),
                            page.entries);
    }
    case OsBoardRange::Friends: {
        // The caller goes in first, so a long friends list cannot push them past the cap.
        std::vector<u64> users{user};
        for (u64 f : friends)
            if (users.size() < kOsBoardUsersMax)
                users.push_back(f);
        return osBoardUsers(db, board, users, page.entries);
    }
    }
    return SQLITE_MISUSE;
}

} // namespace Qd
