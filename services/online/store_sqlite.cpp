/*
 * Keeps an online service's players, friendships, stats, files and leaderboards in one SQLite
 * database, behind the Store interface. openSqliteStore creates the tables, migrates older
 * databases, checks the leaderboard counters and then hands one writer connection and a pool of
 * read-only ones to SqliteStore. Database changes go through write, which runs a callback in a
 * transaction under a lock; lookups go through read, which borrows a pooled connection for one
 * snapshot. The callback's SQLite code decides between commit and rollback. An upload changes the
 * entry, the count tree and the tie tree in the same transaction, because page and rank queries
 * rely on the three agreeing.
 */
#include "services/online/allowance.h"
#include "services/online/board_pages.h"
#include "services/online/display_name.h"
#include "os/online/sqlite_store.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace Kv2Online {

using Qd::OsSqlStatement;

namespace {

// Runs at each start, so each table is made only if it is absent. The players table is declared
// without its later columns (token_expires, name_key and others), so a fresh database gets them
// from migrate just as an old one does. A friend_offers row is one direction only; a friendship is
// two rows. AUTOINCREMENT is what keeps a deleted file's id from being handed out again, and the
// CHECK holds board_seq to a single row.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players(
  id INTEGER PRIMARY KEY,
  persona TEXT NOT NULL,
  token_hash TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS friend_offers(
  from_id INTEGER NOT NULL,
  to_id INTEGER NOT NULL,
  PRIMARY KEY(from_id, to_id));
CREATE TABLE IF NOT EXISTS stats(
  owner INTEGER NOT NULL,
  name TEXT NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY(owner, name));
CREATE TABLE IF NOT EXISTS float_stats(
  owner INTEGER NOT NULL,
  name TEXT NOT NULL,
  value REAL NOT NULL,
  PRIMARY KEY(owner, name));
CREATE TABLE IF NOT EXISTS achievements(
  owner INTEGER NOT NULL,
  name TEXT NOT NULL,
  achieved INTEGER NOT NULL,
  unlock_time INTEGER,
  PRIMARY KEY(owner, name));
CREATE TABLE IF NOT EXISTS stored_files(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  owner INTEGER NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  updated INTEGER NOT NULL,
  UNIQUE(owner, name));
CREATE TABLE IF NOT EXISTS stored_file_parts(
  file INTEGER NOT NULL,
  part INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(file, part));
CREATE TABLE IF NOT EXISTS board_counts(
  leaderboard INTEGER NOT NULL,
  level INTEGER NOT NULL,
  prefix INTEGER NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY(leaderboard, level, prefix)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS board_ties(
  leaderboard INTEGER NOT NULL,
  score INTEGER NOT NULL,
  level INTEGER NOT NULL,
  prefix INTEGER NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY(leaderboard, score, level, prefix)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS board_seq(
  id INTEGER PRIMARY KEY CHECK(id = 1),
  next INTEGER NOT NULL);
)sql";


// Folds the two good results of a step into SQLITE_OK and passes errors on. Callbacks need this
// because read rolls back on any code but SQLITE_OK, and a raw SQLITE_DONE would look like a
// failure.
int done(int rc) { return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc; }

// A stored file is kept in rows of kFilePartBytes (the last one shorter)
// beside a row of its own with its size: a part of it is read from the rows
// it spans, never from the rest of the file. A file's id is never reused, so
// it is the version a rewrite changes.
constexpr std::size_t kFilePartBytes = 256u << 10;

// The file's id and size; SQLITE_NOTFOUND without it.
int fileHead(sqlite3* db, u64 owner, const std::string& name, s64& id, u64& size)
{
    // UNIQUE(owner, name) means one row at most. id and size are left as they were when there is
    // no row, so callers set them beforehand.
    OsSqlStatement s(db, "SELECT id, size FROM stored_files WHERE owner = ? AND name = ?");
    s.integer(1, static_cast<s64>(owner));
    s.text(2, name);
    int rc = s.step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_NOTFOUND : rc;
    id = s.columnInt(0);
    size = static_cast<u64>(s.columnInt(1));
    return SQLITE_OK;
}

// Appends the n bytes of file id from at (within its size) to out.
int fileBytes(sqlite3* db, s64 id, u64 at, std::size_t n, std::string& out)
{
    // An empty range has to leave here: with at and n both 0, at + n - 1 below would wrap round to
    // the largest u64.
    if (n == 0)
        return SQLITE_OK;
    OsSqlStatement s(db, "SELECT part, data FROM stored_file_parts WHERE file = ? AND part BETWEEN ? AND ? "
                         "ORDER BY part");
    // The first and last part that hold the range. For at = 300000 and n = 300000 that is 300000 /
    // 262144 = 1 to 599999 / 262144 = 2.
    const u64 first = at / kFilePartBytes;
    s.integer(1, id);
    s.integer(2, static_cast<s64>(first));
    s.integer(3, static_cast<s64>((at + n - 1) / kFilePartBytes));
    const std::size_t start = out.size();
    int rc;
    // Rows arrive in part order and expect counts along with them, so a gap shows up as a part
    // number that differs from expect.
    for (u64 expect = first; (rc = s.step()) == SQLITE_ROW; ++expect) {
        const char* data = static_cast<const char*>(sqlite3_column_blob(s.get(), 1));
        const u64 bytes = static_cast<u64>(sqlite3_column_bytes(s.get(), 1));
        const u64 from = expect * kFilePartBytes;
        // Bytes of this part that lie before the range; it can be non-zero in the first part
        // alone. Continuing the example, part 1 starts at 262144, so skip is 37856 and 224288
        // bytes are taken; part 2 starts at 524288, so skip is 0 and want is 75712. Together that
        // is 300000.
        const u64 skip = at > from ? at - from : 0;
        const u64 want = at + n - std::max(at, from);
        // The length is checked before it is used: bytes - skip would wrap if the part were
        // shorter than the bytes to skip.
        if (static_cast<u64>(s.columnInt(0)) != expect || bytes <= skip)
            return SQLITE_CORRUPT;
        out.append(data + skip, static_cast<std::size_t>(std::min(bytes - skip, want)));
    }
    if (rc != SQLITE_DONE)
        return rc;
    // Catches what the loop cannot see, such as a missing last part or one that is too short. out
    // may then hold some of the bytes, so callers must not use it after a failure.
    return out.size() - start == n ? SQLITE_OK : SQLITE_CORRUPT;
}

// Drops file id's rows.
int dropFile(sqlite3* db, s64 id)
{
    // Two deletes that belong together: the caller's transaction keeps a failure in the second
    // from leaving a file without its parts.
    OsSqlStatement p(db, "DELETE FROM stored_file_parts WHERE file = ?");
    p.integer(1, id);
    if (int rc = p.step(); rc != SQLITE_DONE)
        return rc;
    OsSqlStatement f(db, "DELETE FROM stored_files WHERE id = ?");
    f.integer(1, id);
    return done(f.step());
}

// Stores a file's bytes as a new id, in parts bound straight from bytes:
// the only copy of a part is the one SQLite writes.
int addFile(sqlite3* db, u64 owner, const std::string& name, std::span<const char> bytes, s64 updated, s64& id)
{
    // The caller must have dropped a file of the same owner and name first, as UNIQUE(owner, name)
    // would refuse a second row. With empty bytes just this row is written, and moveWholeFiles
    // uses that to get an id before it copies the parts itself.
    OsSqlStatement f(db, "INSERT INTO stored_files(owner, name, size, updated) VALUES(?, ?, ?, ?)");
    f.integer(1, static_cast<s64>(owner));
    f.text(2, name);
    f.integer(3, static_cast<s64>(bytes.size()));
    f.integer(4, updated);
    if (int rc = f.step(); rc != SQLITE_DONE)
        return rc;
    // Read before any part is inserted: stored_file_parts has rowids of its own, and its inserts
    // would change what this returns.
    id = sqlite3_last_insert_rowid(db);
    OsSqlStatement p(db, "INSERT INTO stored_file_parts(file, part, data) VALUES(?, ?, ?)");
    if (!p.ok())
        return p.prepareResult();
    static const char empty = 0;
    // 600000 bytes become parts 0, 1 and 2 of 262144, 262144 and 75712 bytes. Part numbers have no
    // gaps, which fileBytes checks when it reads them back.
    for (std::size_t at = 0, part = 0; at < bytes.size(); at += kFilePartBytes, ++part) {
        const std::size_t n = std::min(kFilePartBytes, bytes.size() - at);
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(p.get());
        p.integer(1, id);
        p.integer(2, static_cast<s64>(part));
        // SQLITE_STATIC makes SQLite use the caller's memory without a copy, so bytes must stay
        // unchanged until the step below is over.
        sqlite3_bind_blob64(p.get(), 3, n ? bytes.data() + at : &empty, n, SQLITE_STATIC);
        if (int rc = p.step(); rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_OK;
}

// Moves an entry in the count tree from one key to another (either may be
// absent): the counts of both paths, once each, the emptied ones removed.
int moveKey(sqlite3* db, u64 board, const u64* from, u64 to)
{
    // Stops at the first failure with some nodes already changed, so it must run inside a
    // transaction that rolls back. from is null for a player's first entry on a board.
    for (const BoardCountDelta& d : boardCountDeltas(from, to)) {
        // The upsert creates a missing node with the delta as its count, or adds the delta to the
        // node that is there.
        OsSqlStatement s(db, "INSERT INTO board_counts(leaderboard, level, prefix, n) VALUES(?1, ?2, ?3, ?4) "
                             "ON CONFLICT(leaderboard, level, prefix) DO UPDATE SET n = n + excluded.n");
        s.integer(1, static_cast<s64>(board));
        s.integer(2, d.level);
        s.integer(3, static_cast<s64>(d.prefix));
        s.integer(4, d.delta);
        if (int rc = s.step(); rc != SQLITE_DONE)
            return rc;
        // A node that grew cannot have become empty, so the delete below is skipped for it.
        if (d.delta > 0)
            continue;
        // An emptied node is removed so that the tree holds rows for occupied ranges only;
        // scoreCount reads a missing row as zero.
        OsSqlStatement z(db, "DELETE FROM board_counts WHERE leaderboard = ? AND level = ? AND prefix = ? AND n <= 0");
        z.integer(1, static_cast<s64>(board));
        z.integer(2, d.level);
        z.integer(3, static_cast<s64>(d.prefix));
        if (int rc = z.step(); rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_OK;
}

// Tells an unknown board from an empty one: boardTotal gives 0 for both, so the downloads ask here
// first, and upload uses it to refuse unknown boards.
int boardExists(sqlite3* db, u64 board)
{
    OsSqlStatement s(db, "SELECT 1 FROM leaderboards WHERE id = ?");
    s.integer(1, static_cast<s64>(board));
    int rc = s.step();
    return rc == SQLITE_ROW ? SQLITE_OK : rc == SQLITE_DONE ? SQLITE_NOTFOUND : rc;
}

// The SQL in boardTotal has the level written into it as 7, so a change to the number of levels
// must be made there too.
static_assert(kBoardLevels == 8, "a board's total is the sum of its top level, 7");

int boardTotal(sqlite3* db, u64 board, s32& total)
{
    // An entry is counted once at each level, so one level's sum is the number of entries. SUM
    // over no rows is NULL, which COALESCE turns into 0 for a board without entries. The result is
    // capped at INT32_MAX because total is 32 bits wide.
    OsSqlStatement s(db, "SELECT COALESCE(SUM(n), 0) FROM board_counts WHERE leaderboard = ? AND level = 7");
    s.integer(1, static_cast<s64>(board));
    int rc = s.step();
    total = rc == SQLITE_ROW ? static_cast<s32>(std::min<s64>(s.columnInt(0), INT32_MAX)) : 0;
    return done(rc);
}

// Two players are friends when each has offered to the other. With offers 5 to 9, 9 to 5 and 5 to
// 7, the friends of 5 are just 9. The list is cut to the 100 lowest ids.
int friendsOfDb(sqlite3* db, u64 id, std::vector<u64>& out)
{
    out.clear();
    OsSqlStatement s(db, "SELECT a.to_id FROM friend_offers a JOIN friend_offers b "
                         "ON b.from_id = a.to_id AND b.to_id = a.from_id WHERE a.from_id = ? "
                         "ORDER BY a.to_id LIMIT 100");
    if (!s.ok())
        return s.prepareResult();
    s.integer(1, static_cast<s64>(id));
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        out.push_back(static_cast<u64>(s.columnInt(0)));
    return done(rc);
}

// A board's page queries on one connection, inside its transaction; rc
// keeps the first failure.
class SqliteBoardReads : public BoardReads {
public:
    // The connection is borrowed from the surrounding read call, so an object must not outlive
    // that callback.
    SqliteBoardReads(sqlite3* db, u64 board) : m_db(db), m_board(static_cast<s64>(board)) {}

    // Gives take the children of one node: a prefix loses kBoardBits low bits per level up, so the
    // children of parent run from parent << kBoardBits up to, not including, (parent + 1) <<
    // kBoardBits. They come highest first, as a larger prefix means higher scores.
    bool counts(int level, u64 parent, const BoardNodeSink& take) override
    {
        OsSqlStatement s(m_db, "SELECT prefix, n FROM board_counts WHERE leaderboard = ? AND level = ? AND "
                               "prefix >= ? AND prefix < ? ORDER BY prefix DESC");
        s.integer(1, m_board);
        s.integer(2, level);
        s.integer(3, static_cast<s64>(parent << kBoardBits));
        s.integer(4, static_cast<s64>((parent + 1) << kBoardBits));
        return nodes(s, take);
    }

    // The same walk within one score, but over write numbers and lowest first, because among equal
    // scores the earlier write ranks higher.
    bool ties(s64 score, int level, s64 parent, const BoardNodeSink& take) override
    {
        // The top level has no parent to limit it. Write numbers keep growing, so its prefixes are
        // read whole for the score, with a query that has no fourth and fifth parameter.
        bool top = level == kBoardLevels - 1;
        OsSqlStatement s(m_db, top ? "SELECT prefix, n FROM board_ties WHERE leaderboard = ?1 AND score = ?2 AND "
                                     "level = ?3 ORDER BY prefix"
                                   : "SELECT prefix, n FROM board_ties WHERE leaderboard = ?1 AND score = ?2 AND "
                                     "level = ?3 AND prefix >= ?4 AND prefix < ?5 ORDER BY prefix");
        s.integer(1, m_board);
        s.integer(2, score);
        s.integer(3, level);
        if (!top) {
            s.integer(4, parent << kBoardBits);
            s.integer(5, (parent + 1) << kBoardBits);
        }
        return nodes(s, take);
    }

    // Continues inside one score from a given write number. Ranks are not filled in here, which
    // the -1 passed to entries stands for.
    bool entriesFrom(s64 score, s64 seq, s64 n, std::vector<Qd::OsBoardEntry>& out) override
    {
        // Static, so the text is put together once and shared by later calls.
        static const std::string sql =
            boardEntriesSql() + " WHERE e.leaderboard = ? AND e.score = ? AND e.seq >= ? ORDER BY e.seq LIMIT ?";
        OsSqlStatement s(m_db, sql.c_str());
        s.integer(1, m_board);
        s.integer(2, score);
        s.integer(3, seq);
        s.integer(4, n);
        return entries(s, -1, out);
    }

    // Carries on after a whole score: the comparison is strict, so entries equal to score are left
    // out. Higher scores come first and, within a score, earlier writes, which is the ranking
    // order.
    bool entriesBelow(s64 score, s64 n, std::vector<Qd::OsBoardEntry>& out) override
    {
        static const std::string sql = boardEntriesSql() + " WHERE e.leaderboard = ? AND e.score < ? "
                                                           "ORDER BY e.score DESC, e.seq ASC LIMIT ?";
        OsSqlStatement s(m_db, sql.c_str());
        s.integer(1, m_board);
        s.integer(2, score);
        s.integer(3, n);
        return entries(s, -1, out);
    }

    // One query: each entry's rank from the count and tie trees.
    bool ranked(const std::string& ids, std::vector<Qd::OsBoardEntry>& out) override
    {
        static const std::string sql = boardRankedEntriesSql() + " WHERE e.leaderboard = ?1 AND e.user_id IN "
                                                                 "(SELECT value FROM json_each(?2))";
        // ids must be numbers separated by commas. In brackets they form a JSON array, so "5,9" is
        // bound as "[5,9]" and one parameter carries a list of any length. An id given twice still
        // yields one row, and the rows come in no set order.
        OsSqlStatement s(m_db, sql.c_str());
        s.integer(1, m_board);
        s.text(2, "[" + ids + "]");
        return entries(s, 4, out);
    }

    // Uses the same connection as the page queries, so the friends and the entries come from one
    // snapshot.
    bool friendsOf(u64 user, std::vector<u64>& out) override { return ok(friendsOfDb(m_db, user, out)); }

    // Public so that the caller can tell, once the board functions are done, whether a false
    // result came from SQLite.
    int rc = SQLITE_OK;

private:
    // Passes on whether this one result was good. A later success does not clear a failure already
    // kept in rc.
    bool ok(int r)
    {
        if (rc == SQLITE_OK)
            rc = r;
        return r == SQLITE_OK;
    }
    // take returns false once it needs no more nodes. That is a normal end, so the answer is still
    // true and rc stays untouched.
    bool nodes(OsSqlStatement& s, const BoardNodeSink& take)
    {
        if (!s.ok())
            return ok(s.prepareResult());
        int r;
        while ((r = s.step()) == SQLITE_ROW)
            if (!take({s.columnInt(0), s.columnInt(1)}))
                return true;
        return ok(done(r));
    }
    // Rows of user, score, details and name, and the rank at rankCol if any.
    bool entries(OsSqlStatement& s, int rankCol, std::vector<Qd::OsBoardEntry>& out)
    {
        // A statement that failed to prepare is reported with its own error and is never stepped.
        if (!s.ok())
            return ok(s.prepareResult());
        int r;
        while ((r = s.step()) == SQLITE_ROW) {
            Qd::OsBoardEntry e;
            e.user = static_cast<u64>(s.columnInt(0));
            e.score = static_cast<s32>(s.columnInt(1));
            e.details = Qd::osBoardDetailsUnpack(s.columnBlob(2));
            e.name = s.columnText(3);
            // With a rankCol of -1 the rank keeps the default of OsBoardEntry. Ranks are 64 bits
            // wide in SQL and capped to fit s32.
            if (rankCol >= 0)
                e.rank = static_cast<s32>(std::min<s64>(s.columnInt(rankCol), INT32_MAX));
            out.push_back(std::move(e));
        }
        return ok(done(r));
    }

    // Not owned: the connection goes back to the pool in SqliteStore::read.
    sqlite3* m_db;
    s64 m_board;
};

// Makes the count and tie trees match the entries when they do not (a store
// from before them, or one restored from elsewhere). Entries without a write
// number get theirs in the order the ranks gave them before: time, then id.
int rebuildCounts(sqlite3* db)
{
    // Quick on a large store: a count along an index, each board's top
    // counts by its key, and an index of the entries without a number that
    // is empty once they all have one.
    const std::string sql =
        "SELECT (SELECT COUNT(*) FROM leaderboard_entries) = (SELECT COALESCE(SUM((SELECT SUM(c.n) FROM "
        "board_counts c WHERE c.leaderboard = l.id AND c.level = " + std::to_string(kBoardLevels - 1) + ")), 0) "
        "FROM leaderboards l) AND NOT EXISTS(SELECT 1 FROM leaderboard_entries INDEXED BY leaderboard_unnumbered "
        "WHERE seq IS NULL) AND EXISTS(SELECT 1 FROM board_seq)";
    // The answer is 1 when the number of entries equals the sum of the top counts, no entry lacks
    // a write number and board_seq has its row. A fresh database has 0 = 0 but no board_seq row,
    // so it goes through the rebuild once, which sets next to 1.
    OsSqlStatement check(db, sql.c_str());
    if (check.step() != SQLITE_ROW)
        return SQLITE_ERROR;
    if (check.columnInt(0))
        return SQLITE_OK;
    return Qd::osSqlTransaction(db, [&] {
        // New numbers continue after the highest one in use: with a maximum of 40, two unnumbered
        // entries get 41 and 42, and board_seq then starts at 43. Numbering comes first because
        // the counter and the tie tree below are both made from seq. Both trees are emptied so
        // that the inserts start from nothing.
        int rc = sqlite3_exec(db,
                              "UPDATE leaderboard_entries SET seq = m.base + r.n FROM (SELECT rowid AS id, "
                              "ROW_NUMBER() OVER (ORDER BY updated, user_id) AS n FROM leaderboard_entries WHERE seq "
                              "IS NULL) r, (SELECT COALESCE(MAX(seq), 0) AS base FROM leaderboard_entries) m "
                              "WHERE leaderboard_entries.rowid = r.id;"
                              "INSERT OR REPLACE INTO board_seq(id, next) SELECT 1, COALESCE(MAX(seq), 0) + 1 "
                              "FROM leaderboard_entries;"
                              "DELETE FROM board_counts; DELETE FROM board_ties;",
                              nullptr, nullptr, nullptr);
        // Adding 2147483648 moves the signed 32-bit scores to 0 and up with their order kept, so
        // the lowest score becomes prefix 0 at level 0. GROUP BY 1, 3 names the board and the
        // prefix by column position.
        for (int level = 0; level < kBoardLevels && rc == SQLITE_OK; ++level) {
            std::string sql = "INSERT INTO board_counts(leaderboard, level, prefix, n) SELECT leaderboard, " +
                              std::to_string(level) + ", (score + 2147483648) >> " + std::to_string(kBoardBits * level) +
                              ", COUNT(*) FROM leaderboard_entries GROUP BY 1, 3";
            rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        // Must follow the count tree, whose level 0 tells which scores are shared. A score held by
        // one entry gets no tie rows at all, and tieLeave and tieJoin keep to the same rule.
        for (int level = 0; level < kBoardLevels && rc == SQLITE_OK; ++level) {
            std::string sql = "INSERT INTO board_ties(leaderboard, score, level, prefix, n) SELECT e.leaderboard, "
                              "e.score, " + std::to_string(level) + ", e.seq >> " + std::to_string(kBoardBits * level) +
                              ", COUNT(*) FROM leaderboard_entries e WHERE EXISTS(SELECT 1 FROM board_counts c WHERE "
                              "c.leaderboard = e.leaderboard AND c.level = 0 AND c.prefix = e.score + 2147483648 AND "
                              "c.n >= 2) GROUP BY 1, 2, 4";
            rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        // Any failure above undoes the whole rebuild, so the old rows are still there and the next
        // start checks again.
        return rc;
    });
}

// Adds delta to the tie counts along one entry's path under its score.
int tiePath(sqlite3* db, u64 board, s64 score, s64 seq, int delta)
{
    // Level 0 holds the write number itself, and each level up drops another kBoardBits low bits.
    // delta is 1 or -1, and either way one row per level is touched.
    for (int level = 0; level < kBoardLevels; ++level) {
        OsSqlStatement s(db, "INSERT INTO board_ties(leaderboard, score, level, prefix, n) VALUES(?1, ?2, ?3, ?4, ?5) "
                             "ON CONFLICT(leaderboard, score, level, prefix) DO UPDATE SET n = n + excluded.n");
        s.integer(1, static_cast<s64>(board));
        s.integer(2, score);
        s.integer(3, level);
        s.integer(4, seq >> (kBoardBits * level));
        s.integer(5, delta);
        if (int rc = s.step(); rc != SQLITE_DONE)
            return rc;
        // As in the count tree, a row can only reach zero when something was taken away.
        if (delta > 0)
            continue;
        OsSqlStatement z(db, "DELETE FROM board_ties WHERE leaderboard = ? AND score = ? AND level = ? AND "
                             "prefix = ? AND n <= 0");
        z.integer(1, static_cast<s64>(board));
        z.integer(2, score);
        z.integer(3, level);
        z.integer(4, seq >> (kBoardBits * level));
        if (int rc = z.step(); rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_OK;
}

// How many entries hold a score, from the count tree's lowest level.
int scoreCount(sqlite3* db, u64 board, s64 score, s64& n)
{
    // Level 0 keeps whole keys, and the key is the score plus 2147483648: a score of -5 is found
    // at prefix 2147483643. No row means nobody holds the score.
    OsSqlStatement s(db, "SELECT n FROM board_counts WHERE leaderboard = ? AND level = 0 AND prefix = ?");
    s.integer(1, static_cast<s64>(board));
    s.integer(2, score + 2147483648LL);
    int rc = s.step();
    n = rc == SQLITE_ROW ? s.columnInt(0) : 0;
    return done(rc);
}

// The tie tree after an entry (already moved in the count tree) left a score.
int tieLeave(sqlite3* db, u64 board, s64 score, s64 seq)
{
    // n is the number of entries still on the score, since the count tree has been changed
    // already. Called before moveKey it would count the leaving entry too and pick the wrong case.
    s64 n = 0;
    if (int rc = scoreCount(db, board, score, n); rc != SQLITE_OK)
        return rc;
    // The score is still shared, so just the path of the entry that left is taken out.
    if (n >= 2)
        return tiePath(db, board, score, seq, -1);
    // The entry was alone on its score, and a score with one entry has no tie rows to remove.
    if (n == 0)
        return SQLITE_OK;
    // One entry is left and no longer shares its score. All rows of the score go, both the path of
    // the entry that left and that of the one that stays.
    OsSqlStatement s(db, "DELETE FROM board_ties WHERE leaderboard = ? AND score = ?");
    s.integer(1, static_cast<s64>(board));
    s.integer(2, score);
    return done(s.step());
}

// The tie tree after an entry (already written and counted) joined a score.
int tieJoin(sqlite3* db, u64 board, s64 score, s64 seq, u64 user)
{
    // The count includes the entry that has just joined, so below 2 it is alone and needs no tie
    // rows.
    s64 n = 0;
    if (int rc = scoreCount(db, board, score, n); rc != SQLITE_OK || n < 2)
        return rc;
    // The score has just become shared. The entry that was there alone has no path yet, so its
    // path is added before that of the new one. From the third entry on, the others have theirs
    // already.
    if (n == 2) {
        OsSqlStatement o(db, "SELECT seq FROM leaderboard_entries WHERE leaderboard = ? AND score = ? AND "
                             "user_id <> ? LIMIT 1");
        o.integer(1, static_cast<s64>(board));
        o.integer(2, score);
        o.integer(3, static_cast<s64>(user));
        int rc = o.step();
        // The count tree says there is a second entry, so finding none means the tables disagree.
        if (rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
        if ((rc = tiePath(db, board, score, o.columnInt(0), 1)) != SQLITE_OK)
            return rc;
    }
    return tiePath(db, board, score, seq, 1);
}

// Whether a player other than self holds the name of that key.
int nameHeld(sqlite3* db, const std::string& key, u64 self, bool& held)
{
    // Players whose name_held is 0 do not block a name. Leaving out self lets a player take
    // another spelling that has the same key as their present name.
    OsSqlStatement s(db, "SELECT 1 FROM players WHERE name_key = ? AND name_held = 1 AND id <> ?");
    s.text(1, key);
    s.integer(2, static_cast<s64>(self));
    int rc = s.step();
    held = rc == SQLITE_ROW;
    return done(rc);
}

// The Store on top of SQLite. Callbacks given to write and read return SQLite codes; answers that
// are no database errors, such as a taken name, leave through captured variables and become a
// status afterwards. The object owns all its connections.
class SqliteStore : public Store {
public:
    // readers must hold at least one connection, or read would wait for ever. openSqliteStore sees
    // to that.
    SqliteStore(sqlite3* writer, std::vector<sqlite3*> readers) : m_writer(writer), m_free(std::move(readers))
    {
        m_all = m_free;
    }
    // Closes from m_all, which lists the readers whether or not they are in the pool. No call may
    // still be running by then.
    ~SqliteStore() override
    {
        for (sqlite3* r : m_all)
            sqlite3_close(r);
        sqlite3_close(m_writer);
    }

    // One immediate transaction on the writer.
    OsOnlineStatus write(const std::function<int(sqlite3*)>& fn)
    {
        // The lock is held while fn runs and is not recursive, so a callback must not call write
        // again.
        std::lock_guard<std::mutex> g(m_writeLock);
        return Qd::osSqliteStatus(Qd::osSqlTransaction(m_writer, [&] { return fn(m_writer); }));
    }

    // One read transaction on a reader of its own: it sees one snapshot and
    // never waits for the writer.
    OsOnlineStatus read(const std::function<int(sqlite3*)>& fn)
    {
        sqlite3* db = nullptr;
        {
            // The lock covers just the hand-over of a connection, so queries of different callers
            // run side by side. When all readers are out, the caller waits until one is put back.
            std::unique_lock<std::mutex> g(m_readLock);
            m_readerFree.wait(g, [&] { return !m_free.empty(); });
            db = m_free.back();
            m_free.pop_back();
        }
        int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = fn(db);
        // The transaction has to end before the connection returns to the pool, or the next BEGIN
        // on it would fail. A code such as SQLITE_NOTFOUND ends in ROLLBACK too, which costs a
        // read nothing.
        sqlite3_exec(db, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
        {
            std::lock_guard<std::mutex> g(m_readLock);
            m_free.push_back(db);
        }
        m_readerFree.notify_one();
        return Qd::osSqliteStatus(rc);
    }

    OsOnlineStatus addPlayer(const std::string& persona, const std::string& tokenHash, s64 tokenExpires,
                             PlayerRow& row) override
    {
        // The key is what must be unique, while the persona is stored as it was given. The check
        // and the insert share one write transaction, so no other registration can take the name
        // in between.
        const std::string key = displayNameKey(persona);
        bool taken = false;
        OsOnlineStatus st = write([&](sqlite3* db) {
            int rc = nameHeld(db, key, 0, taken);
            if (rc != SQLITE_OK || taken)
                return rc;
            // A new id may already be in use. ON CONFLICT(id) DO NOTHING turns that into a step
            // that succeeds with no row changed, and the loop tries another id, up to eight times
            // before it gives SQLITE_FULL.
            for (int attempt = 0; attempt < 8; ++attempt) {
                u64 id = 0;
                if (!newPlayerId(id))
                    return SQLITE_ERROR;
                OsSqlStatement s(db, "INSERT INTO players(id, persona, name_key, name_held, token_hash, created, "
                                     "token_expires) VALUES(?, ?, ?, 1, ?, ?, ?) ON CONFLICT(id) DO NOTHING");
                if (!s.ok())
                    return s.prepareResult();
                s.integer(1, static_cast<s64>(id));
                s.text(2, persona);
                s.text(3, key);
                s.text(4, tokenHash);
                s.integer(5, epochSeconds());
                s.integer(6, tokenExpires);
                rc = s.step();
                if (rc != SQLITE_DONE)
                    return rc;
                if (sqlite3_changes(db) > 0) {
                    // Filled in before the commit, so the caller should use row only when the
                    // status is Ok.
                    row = {id, persona, tokenHash, tokenExpires, {}, 0, 0};
                    return SQLITE_OK;
                }
            }
            return SQLITE_FULL;
        });
        // A taken name ends the transaction with SQLITE_OK, so the flag is looked at once the
        // status itself is good.
        return st == OsOnlineStatus::Ok && taken ? OsOnlineStatus::Taken : st;
    }

    // found keeps a missing player apart from a failed query: both leave row as it was, but a
    // missing one gives NotFound.
    OsOnlineStatus player(u64 id, PlayerRow& row) override
    {
        bool found = false;
        OsOnlineStatus st = read([&](sqlite3* db) {
            OsSqlStatement s(db, "SELECT persona, token_hash, token_expires, prev_token_hash, prev_token_expires, "
                                 "token_renewed FROM players WHERE id = ?");
            s.integer(1, static_cast<s64>(id));
            int rc = s.step();
            if (rc == SQLITE_ROW) {
                found = true;
                row = {id, s.columnText(0), s.columnText(1), s.columnInt(2), s.columnText(3), s.columnInt(4),
                       s.columnInt(5)};
            }
            return done(rc);
        });
        return st != OsOnlineStatus::Ok ? st : found ? OsOnlineStatus::Ok : OsOnlineStatus::NotFound;
    }

    // Replaces the current token outright. The previous token and token_renewed stay as they are,
    // unlike in rotateToken.
    OsOnlineStatus renewToken(u64 id, const std::string& tokenHash, s64 tokenExpires) override
    {
        return write([&](sqlite3* db) {
            OsSqlStatement s(db, "UPDATE players SET token_hash = ?, token_expires = ? WHERE id = ?");
            s.text(1, tokenHash);
            s.integer(2, tokenExpires);
            s.integer(3, static_cast<s64>(id));
            int rc = s.step();
            return rc != SQLITE_DONE ? rc : sqlite3_changes(db) > 0 ? SQLITE_OK : SQLITE_NOTFOUND;
        });
    }

    // Accepts the current or the previous token, if the last renewal was no later than notAfter.
    // Say A is current: presenting A for B makes A the previous token. Presenting A again for C
    // keeps A as previous and replaces B, so a client that never received B can still carry on.
    // The CASE expressions see the row as it was before the update.
    OsOnlineStatus rotateToken(u64 id, const std::string& presentedHash, const std::string& tokenHash,
                               s64 tokenExpires, s64 notAfter, s64 at) override
    {
        bool rotated = false;
        OsOnlineStatus st = write([&](sqlite3* db) {
            OsSqlStatement s(db, "UPDATE players SET prev_token_hash = CASE WHEN token_hash = ?1 THEN token_hash "
                                 "ELSE prev_token_hash END, prev_token_expires = CASE WHEN token_hash = ?1 THEN "
                                 "token_expires ELSE prev_token_expires END, token_hash = ?2, token_expires = ?3, "
                                 "token_renewed = ?4 WHERE id = ?5 AND token_renewed <= ?6 AND "
                                 "(token_hash = ?1 OR (prev_token_hash = ?1 AND ?1 <> ''))");
            s.text(1, presentedHash);
            s.text(2, tokenHash);
            s.integer(3, tokenExpires);
            s.integer(4, at);
            s.integer(5, static_cast<s64>(id));
            s.integer(6, notAfter);
            int rc = s.step();
            rotated = rc == SQLITE_DONE && sqlite3_changes(db) > 0;
            return done(rc);
        });
        // Busy stands for each case where no row changed: no such player, a renewal after
        // notAfter, or a hash that matches neither token.
        return st != OsOnlineStatus::Ok ? st : rotated ? OsOnlineStatus::Ok : OsOnlineStatus::Busy;
    }

    // The comparison with token_hash ties the cleanup to the token the caller saw. If another
    // rotation has come in between, nothing changes, and that is still a success.
    OsOnlineStatus forgetPreviousToken(u64 id, const std::string& currentHash) override
    {
        return write([&](sqlite3* db) {
            OsSqlStatement s(db, "UPDATE players SET prev_token_hash = '', prev_token_expires = 0 WHERE id = ? AND "
                                 "token_hash = ? AND prev_token_hash <> ''");
            s.integer(1, static_cast<s64>(id));
            s.text(2, currentHash);
            return done(s.step());
        });
    }

    // Also sets name_held, so a player whose name lost out in keyNames holds their name after a
    // successful rename.
    OsOnlineStatus renamePlayer(u64 id, const std::string& persona) override
    {
        const std::string key = displayNameKey(persona);
        bool taken = false;
        OsOnlineStatus st = write([&](sqlite3* db) {
            int rc = nameHeld(db, key, id, taken);
            if (rc != SQLITE_OK || taken)
                return rc;
            OsSqlStatement s(db, "UPDATE players SET persona = ?, name_key = ?, name_held = 1 WHERE id = ?");
            s.text(1, persona);
            s.text(2, key);
            s.integer(3, static_cast<s64>(id));
            return done(s.step());
        });
        return st == OsOnlineStatus::Ok && taken ? OsOnlineStatus::Taken : st;
    }

    OsOnlineStatus playerExists(u64 id) override
    {
        bool found = false;
        OsOnlineStatus st = read([&](sqlite3* db) {
            OsSqlStatement s(db, "SELECT 1 FROM players WHERE id = ?");
            s.integer(1, static_cast<s64>(id));
            int rc = s.step();
            found = rc == SQLITE_ROW;
            return done(rc);
        });
        return st != OsOnlineStatus::Ok ? st : found ? OsOnlineStatus::Ok : OsOnlineStatus::NotFound;
    }

    OsOnlineStatus offerFriendship(u64 from, u64 to, u64 pendingMax) override
    {
        return write([&](sqlite3* db) {
            // Gives two values: how many offers of from are unanswered, and whether a row exists
            // between the two players in either direction.
            OsSqlStatement p(db, "SELECT (SELECT COUNT(*) FROM friend_offers a WHERE a.from_id = ?1 AND NOT EXISTS("
                                 "SELECT 1 FROM friend_offers b WHERE b.from_id = a.to_id AND b.to_id = a.from_id)), "
                                 "EXISTS(SELECT 1 FROM friend_offers WHERE (from_id = ?1 AND to_id = ?2) OR "
                                 "(from_id = ?2 AND to_id = ?1))");
            p.integer(1, static_cast<s64>(from));
            p.integer(2, static_cast<s64>(to));
            if (int rc = p.step(); rc != SQLITE_ROW)
                return rc;
            // The limit is for new pairs only. With pendingMax at 2 and two unanswered offers, an
            // offer to a stranger is refused, while repeating an offer or answering one passes.
            if (!p.columnInt(1) && static_cast<u64>(p.columnInt(0)) >= pendingMax)
                return SQLITE_FULL;
            OsSqlStatement s(db, "INSERT INTO friend_offers(from_id, to_id) VALUES(?, ?) ON CONFLICT DO NOTHING");
            s.integer(1, static_cast<s64>(from));
            s.integer(2, static_cast<s64>(to));
            return done(s.step());
        });
    }

    OsOnlineStatus friendsOf(u64 id, std::vector<u64>& out) override
    {
        return read([&](sqlite3* db) { return friendsOfDb(db, id, out); });
    }

    OsOnlineStatus stats(u64 id, StatsRow& out) override
    {
        // The three queries share one snapshot, so a store or reset in between cannot mix old
        // stats with new achievements.
        return read([&](sqlite3* db) {
            out = {};
            {
                OsSqlStatement s(db, "SELECT name, value FROM stats WHERE owner = ? ORDER BY name");
                s.integer(1, static_cast<s64>(id));
                int rc;
                while ((rc = s.step()) == SQLITE_ROW)
                    out.stats[s.columnText(0)] = static_cast<s32>(s.columnInt(1));
                if (rc != SQLITE_DONE)
                    return rc;
            }
            {
                OsSqlStatement s(db, "SELECT name, value FROM float_stats WHERE owner = ? ORDER BY name");
                s.integer(1, static_cast<s64>(id));
                int rc;
                while ((rc = s.step()) == SQLITE_ROW)
                    out.floats[s.columnText(0)] = s.columnDouble(1);
                if (rc != SQLITE_DONE)
                    return rc;
            }
            // In the order they were first stored: later updates and resets keep an achievement's
            // row and so its rowid.
            OsSqlStatement s(db, "SELECT name, achieved FROM achievements WHERE owner = ? ORDER BY rowid");
            s.integer(1, static_cast<s64>(id));
            int rc;
            while ((rc = s.step()) == SQLITE_ROW)
                out.achievements.emplace_back(s.columnText(0), s.columnInt(1) != 0);
            return done(rc);
        });
    }

    OsOnlineStatus storeStats(u64 id, const StatsRow& in) override
    {
        // Names that are not in the input keep their stored values. Everything is in one
        // transaction, so a failure part of the way leaves the old values for all of them.
        return write([&](sqlite3* db) {
            for (const auto& [name, value] : in.stats) {
                OsSqlStatement s(db, "INSERT INTO stats(owner, name, value) VALUES(?, ?, ?) "
                                     "ON CONFLICT(owner, name) DO UPDATE SET value = excluded.value");
                s.integer(1, static_cast<s64>(id));
                s.text(2, name);
                s.integer(3, value);
                if (int rc = s.step(); rc != SQLITE_DONE)
                    return rc;
            }
            for (const auto& [name, value] : in.floats) {
                OsSqlStatement s(db, "INSERT INTO float_stats(owner, name, value) VALUES(?, ?, ?) "
                                     "ON CONFLICT(owner, name) DO UPDATE SET value = excluded.value");
                s.integer(1, static_cast<s64>(id));
                s.text(2, name);
                s.real(3, value);
                if (int rc = s.step(); rc != SQLITE_DONE)
                    return rc;
            }
            // For an achievement unlocked at time 100, a later store of false gives MAX(1, 0) = 1
            // and COALESCE(100, NULL) = 100. A second unlock keeps 100 as well. After a reset
            // unlock_time is NULL, so the next unlock gets a new time.
            for (const auto& [name, achieved] : in.achievements) {
                // An unlock is never taken back by a store; only a reset does.
                OsSqlStatement s(db, "INSERT INTO achievements(owner, name, achieved, unlock_time) "
                                     "VALUES(?1, ?2, ?3, CASE WHEN ?3 THEN ?4 END) ON CONFLICT(owner, name) DO "
                                     "UPDATE SET achieved = MAX(achieved, excluded.achieved), "
                                     "unlock_time = COALESCE(unlock_time, excluded.unlock_time)");
                s.integer(1, static_cast<s64>(id));
                s.text(2, name);
                s.integer(3, achieved ? 1 : 0);
                s.integer(4, epochSeconds());
                if (int rc = s.step(); rc != SQLITE_DONE)
                    return rc;
            }
            return SQLITE_OK;
        });
    }

    OsOnlineStatus resetStats(u64 id, bool achievementsToo) override
    {
        return write([&](sqlite3* db) {
            OsSqlStatement s(db, "DELETE FROM stats WHERE owner = ?");
            s.integer(1, static_cast<s64>(id));
            int rc = s.step();
            if (rc != SQLITE_DONE)
                return rc;
            OsSqlStatement f(db, "DELETE FROM float_stats WHERE owner = ?");
            f.integer(1, static_cast<s64>(id));
            rc = f.step();
            // When achievements stay, the work ends here and done turns the good SQLITE_DONE into
            // SQLITE_OK, so the deletes are committed.
            if (rc != SQLITE_DONE || !achievementsToo)
                return done(rc);
            // The rows are cleared and not deleted, so the names stay listed, in the same order.
            OsSqlStatement a(db, "UPDATE achievements SET achieved = 0, unlock_time = NULL WHERE owner = ?");
            a.integer(1, static_cast<s64>(id));
            return done(a.step());
        });
    }

    OsOnlineStatus readFile(u64 owner, const std::string& name, std::vector<u8>& bytes) override
    {
        bytes.clear();
        return read([&](sqlite3* db) {
            s64 id = 0;
            u64 size = 0;
            // Read into a string of its own first, so bytes stays empty if the file is missing or
            // a part fails.
            std::string all;
            int rc = fileHead(db, owner, name, id, size);
            if (rc == SQLITE_OK && (rc = fileBytes(db, id, 0, static_cast<std::size_t>(size), all)) == SQLITE_OK)
                bytes.assign(all.begin(), all.end());
            return rc;
        });
    }

    OsOnlineStatus readFilePart(u64 owner, const std::string& name, u64 at, std::size_t n, FilePart& part) override
    {
        part = {};
        OsOnlineStatus st = read([&](sqlite3* db) {
            s64 id = 0;
            int rc = fileHead(db, owner, name, id, part.total);
            if (rc != SQLITE_OK)
                return rc;
            // Each call sees its own snapshot. A caller that reads a file in several calls can
            // compare versions and notice a rewrite in between.
            part.version = id;
            // A start at or past the end succeeds with no bytes, but with total and version set.
            // It also keeps part.total - at below from wrapping. For a total of 1000, at = 900 and
            // n = 500 give the last 100 bytes.
            if (at >= part.total)
                return SQLITE_OK;
            return fileBytes(db, id, at, static_cast<std::size_t>(std::min<u64>(n, part.total - at)), part.bytes);
        });
        // fileBytes may have appended some parts before it failed.
        if (st != OsOnlineStatus::Ok)
            part.bytes.clear();
        return st;
    }

    OsOnlineStatus writeFile(u64 owner, const std::string& name, const std::string& bytes,
                             const FileLimits& limits) override
    {
        return write([&](sqlite3* db) {
            // What the player keeps besides this file, against the limits.
            OsSqlStatement u(db, "SELECT COUNT(*), COALESCE(SUM(size), 0) FROM stored_files "
                                 "WHERE owner = ? AND name <> ?");
            u.integer(1, static_cast<s64>(owner));
            u.text(2, name);
            if (int rc = u.step(); rc != SQLITE_ROW)
                return rc;
            // The file itself is left out of the sums, so a rewrite counts once. With a limit of 3
            // and this file among the 3 stored, 2 + 1 is not above 3 and the write goes on.
            if (static_cast<u64>(u.columnInt(0)) + 1 > limits.files ||
                static_cast<u64>(u.columnInt(1)) + bytes.size() > limits.bytes)
                return SQLITE_FULL;
            s64 id = 0;
            u64 size = 0;
            int rc = fileHead(db, owner, name, id, size);
            if (rc == SQLITE_OK)
                rc = dropFile(db, id);
            // A missing file is the normal case for a first write. Any other failure stops before
            // the new rows are added.
            if (rc != SQLITE_OK && rc != SQLITE_NOTFOUND)
                return rc;
            return addFile(db, owner, name, bytes, epochSeconds(), id);
        });
    }

    OsOnlineStatus removeFile(u64 owner, const std::string& name) override
    {
        return write([&](sqlite3* db) {
            s64 id = 0;
            u64 size = 0;
            int rc = fileHead(db, owner, name, id, size);
            // A missing file is reported as SQLITE_NOTFOUND, not as a successful removal.
            return rc == SQLITE_OK ? dropFile(db, id) : rc;
        });
    }

    OsOnlineStatus fileSize(u64 owner, const std::string& name, u64& bytes) override
    {
        bytes = 0;
        return read([&](sqlite3* db) {
            s64 id = 0;
            return fileHead(db, owner, name, id, bytes);
        });
    }

    // Looks with a reader first, so finding an existing board never takes the write lock. A board
    // of 0 after a good lookup means there is none of that name.
    OsOnlineStatus findBoard(const std::string& name, bool create, u64& board) override
    {
        board = 0;
        auto lookup = [&](sqlite3* db) {
            OsSqlStatement s(db, "SELECT id FROM leaderboards WHERE name = ?");
            s.text(1, name);
            int rc = s.step();
            if (rc == SQLITE_ROW)
                board = static_cast<u64>(s.columnInt(0));
            return done(rc);
        };
        OsOnlineStatus st = read(lookup);
        if (st != OsOnlineStatus::Ok || board)
            return st;
        if (!create)
            return OsOnlineStatus::NotFound;
        // Another call may have created the board since the lookup. DO NOTHING lets that pass, and
        // the second lookup, now inside the write transaction, returns the id whoever made it.
        return write([&](sqlite3* db) {
            OsSqlStatement s(db, "INSERT INTO leaderboards(name, sort_method, display_type) VALUES(?, 2, 1) "
                                 "ON CONFLICT(name) DO NOTHING");
            s.text(1, name);
            int rc = s.step();
            return rc != SQLITE_DONE ? rc : lookup(db);
        });
    }

    OsOnlineStatus download(u64 board, u64 user, Qd::OsBoardRange range, s32 first, s32 last,
                            Qd::OsBoardPage& page) override
    {
        page = {};
        // The total and the entries are read in one transaction, so they describe the same state
        // of the board.
        return read([&](sqlite3* db) {
            int rc = boardExists(db, board);
            if (rc == SQLITE_OK)
                rc = boardTotal(db, board, page.total);
            if (rc != SQLITE_OK)
                return rc;
            SqliteBoardReads reads(db, board);
            if (boardRange(reads, user, range, first, last, page.entries))
                return SQLITE_OK;
            // boardRange can refuse without any query having failed; that is turned into
            // SQLITE_MISUSE, so it does not pass as a good empty page.
            return reads.rc != SQLITE_OK ? reads.rc : SQLITE_MISUSE;
        });
    }

    OsOnlineStatus downloadUsers(u64 board, const std::vector<u64>& users, Qd::OsBoardPage& page) override
    {
        page = {};
        return read([&](sqlite3* db) {
            int rc = boardExists(db, board);
            if (rc == SQLITE_OK)
                rc = boardTotal(db, board, page.total);
            if (rc != SQLITE_OK)
                return rc;
            SqliteBoardReads reads(db, board);
            boardUsers(reads, users, page.entries);
            // The result of boardUsers is not needed, as reads.rc holds the first failure of its
            // queries.
            return reads.rc;
        });
    }

    // Keeps a player's best score. The steps after the entry is written depend on their order: the
    // count tree moves first, then tieLeave and tieJoin read the new counts from it.
    OsOnlineStatus upload(u64 board, u64 user, s32 score, const std::vector<s32>& details, bool& changed) override
    {
        changed = false;
        if (details.size() > Qd::kOsBoardDetailsMax)
            return OsOnlineStatus::InvalidArgument;
        return write([&](sqlite3* db) {
            int rc = boardExists(db, board);
            if (rc != SQLITE_OK)
                return rc;
            OsSqlStatement old(db, "SELECT score, seq FROM leaderboard_entries WHERE leaderboard = ? AND user_id = ?");
            old.integer(1, static_cast<s64>(board));
            old.integer(2, static_cast<s64>(user));
            rc = old.step();
            bool had = rc == SQLITE_ROW;
            s32 before = had ? static_cast<s32>(old.columnInt(0)) : 0;
            s64 oldSeq = had ? old.columnInt(1) : 0;
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                return rc;
            // An equal or lower score changes nothing, uses up no write number and leaves changed
            // false. It follows that the old and new scores below always differ.
            if (had && score <= before)
                return SQLITE_OK;
            // Takes the number and moves the counter on in one statement: with next at 7, 8 is
            // stored and 7 is returned. The counter is shared by all boards.
            OsSqlStatement next(db, "UPDATE board_seq SET next = next + 1 WHERE id = 1 RETURNING next - 1");
            if ((rc = next.step()) != SQLITE_ROW)
                return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
            s64 seq = next.columnInt(0);
            // Stepped on to its end, so that the statement is finished before the transaction
            // commits.
            if ((rc = next.step()) != SQLITE_DONE)
                return rc;
            // A better score also gets a new write number, so the player ranks behind those who
            // reached that score earlier.
            OsSqlStatement s(db, "INSERT INTO leaderboard_entries(leaderboard, user_id, score, details, updated, seq) "
                                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(leaderboard, user_id) DO UPDATE SET "
                                 "score = excluded.score, details = excluded.details, updated = excluded.updated, "
                                 "seq = excluded.seq");
            s.integer(1, static_cast<s64>(board));
            s.integer(2, static_cast<s64>(user));
            s.integer(3, score);
            s.blob(4, Qd::osBoardDetailsPack(details));
            s.integer(5, epochSeconds());
            s.integer(6, seq);
            if ((rc = s.step()) != SQLITE_DONE)
                return rc;
            u64 was = boardKey(before);
            // Say two players share 100 and one of them now uploads 120, which nobody holds. The
            // count for 100 drops to 1 and that for 120 becomes 1, so tieLeave clears the tie rows
            // of 100 and tieJoin adds none.
            if ((rc = moveKey(db, board, had ? &was : nullptr, boardKey(score))) != SQLITE_OK)
                return rc;
            if (had && (rc = tieLeave(db, board, before, oldSeq)) != SQLITE_OK)
                return rc;
            if ((rc = tieJoin(db, board, score, seq, user)) != SQLITE_OK)
                return rc;
            changed = true;
            return SQLITE_OK;
        });
    }

    // Kept in memory and not in the database, so allowances start afresh with each store object
    // and neither the writer nor a reader is used.
    OsOnlineStatus takeAllowance(const std::string& key, int burst, int intervalMs) override
    {
        return m_allowances.take(key, burst, intervalMs) ? OsOnlineStatus::Ok : OsOnlineStatus::Full;
    }

private:
    AllowanceBuckets m_allowances;
    // Held for the whole of a write transaction, as all writes share m_writer.
    std::mutex m_writeLock;
    sqlite3* m_writer;
    // Guards m_free, the readers nobody is using at the moment.
    std::mutex m_readLock;
    std::condition_variable m_readerFree;
    std::vector<sqlite3*> m_free;
    // Not changed after construction; it is there for the destructor.
    std::vector<sqlite3*> m_all;
};

// 90 days, which is 7776000 seconds.
constexpr s64 kMigratedTokenSeconds = 90 * 86400;

// Whether a table has a column; rc carries a failure.
bool hasColumn(sqlite3* db, const char* table, const char* column, int& rc)
{
    OsSqlStatement s(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    s.text(1, table);
    s.text(2, column);
    rc = s.step();
    bool has = rc == SQLITE_ROW;
    rc = done(rc);
    return has;
}

// Stores from before files were kept in parts held each whole in one row of
// "files": each moves to its parts in a transaction of its own (a crash
// leaves the rest to move at the next start), read a part at a time through
// one blob handle, which walks the row's pages once.
int moveWholeFiles(sqlite3* db)
{
    int rc = SQLITE_OK;
    OsSqlStatement t(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'files'");
    // Without the old table there is nothing to move, and done turns SQLITE_DONE into a success.
    if ((rc = t.step()) != SQLITE_ROW)
        return done(rc);
    // A statement still standing on a row would keep SQLite from dropping a table later on.
    sqlite3_reset(t.get());
    rc = SQLITE_OK;
    bool more = true;
    std::string part(kFilePartBytes, '\0');
    while (more && rc == SQLITE_OK)
        rc = Qd::osSqlTransaction(db, [&] {
            // Takes whichever row comes first. Since the row is deleted in the same transaction
            // that stores its parts, each round leaves one row fewer, and an empty table is then
            // dropped.
            OsSqlStatement s(db, "SELECT rowid, owner, name, length(data), updated FROM files LIMIT 1");
            int r = s.step();
            if (r == SQLITE_DONE) {
                sqlite3_reset(s.get());
                more = false;
                return sqlite3_exec(db, "DROP TABLE files", nullptr, nullptr, nullptr);
            }
            if (r != SQLITE_ROW)
                return r;
            const s64 row = s.columnInt(0);
            const s64 size = s.columnInt(3);
            s64 id = 0;
            // Passing no bytes makes addFile write just the head row, with a size of 0. The update
            // below puts in the real size.
            if ((r = addFile(db, static_cast<u64>(s.columnInt(1)), s.columnText(2), {}, s.columnInt(4), id)) !=
                SQLITE_OK)
                return r;
            OsSqlStatement u(db, "UPDATE stored_files SET size = ? WHERE id = ?");
            u.integer(1, size);
            u.integer(2, id);
            if ((r = u.step()) != SQLITE_DONE)
                return r;
            sqlite3_blob* blob = nullptr;
            // Opened for reading only. If this fails, the loop does not start, and closing a null
            // handle does nothing.
            r = sqlite3_blob_open(db, "main", "files", "data", row, 0, &blob);
            OsSqlStatement p(db, "INSERT INTO stored_file_parts(file, part, data) VALUES(?, ?, ?)");
            for (s64 at = 0, n = 0; r == SQLITE_OK && at < size; at += static_cast<s64>(kFilePartBytes), ++n) {
                // A file of 300000 bytes is read as 262144 and then 37856 bytes, the same split
                // that addFile makes. The buffer part is reused, which is fine because the step
                // below is over before the next read.
                const int take = static_cast<int>(std::min<s64>(static_cast<s64>(kFilePartBytes), size - at));
                if ((r = sqlite3_blob_read(blob, part.data(), take, static_cast<int>(at))) != SQLITE_OK)
                    break;
                sqlite3_reset(p.get());
                p.integer(1, id);
                p.integer(2, n);
                sqlite3_bind_blob64(p.get(), 3, part.data(), static_cast<sqlite3_uint64>(take), SQLITE_STATIC);
                r = done(p.step());
            }
            // Closed on success and failure alike, and before the row it reads from is deleted.
            sqlite3_blob_close(blob);
            if (r != SQLITE_OK)
                return r;
            OsSqlStatement d(db, "DELETE FROM files WHERE rowid = ?");
            d.integer(1, row);
            return done(d.step());
        });
    return rc;
}

// Stores from before names were compared by their key: each player's name
// gets its key, and the first player (by creation, then id) of each key
// holds it. A later one of the same key keeps their name, holding none: a
// new player or a rename cannot take a held key, and the index that keeps
// held keys unique holds only those.
int keyNames(sqlite3* db)
{
    // Must run inside a transaction: migrate takes the presence of name_key to mean that all of
    // this is done, so the column must not remain if a later step fails.
    int rc = sqlite3_exec(db, "ALTER TABLE players ADD COLUMN name_key TEXT; "
                              "ALTER TABLE players ADD COLUMN name_held INTEGER NOT NULL DEFAULT 0;",
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    OsSqlStatement s(db, "SELECT id, persona FROM players ORDER BY created, id");
    // NOT EXISTS gives 1 or 0. Players are handled oldest first, so of three with the same key the
    // first finds no holder and gets 1, and the other two get 0.
    OsSqlStatement u(db, "UPDATE players SET name_key = ?1, name_held = NOT EXISTS(SELECT 1 FROM players WHERE "
                         "name_key = ?1 AND name_held = 1) WHERE id = ?2");
    while ((rc = s.step()) == SQLITE_ROW) {
        sqlite3_reset(u.get());
        u.text(1, displayNameKey(s.columnText(1)));
        u.integer(2, s.columnInt(0));
        if ((rc = done(u.step())) != SQLITE_OK)
            return rc;
    }
    if ((rc = done(rc)) != SQLITE_OK)
        return rc;
    // Created last, when name_held has its final values. From then on the database itself refuses
    // a second holder of a key.
    return sqlite3_exec(db, "CREATE UNIQUE INDEX players_name_key ON players(name_key) WHERE name_held = 1",
                        nullptr, nullptr, nullptr);
}

int migrate(sqlite3* db)
{
    // Each step looks for what it would add, so running this at every start does no work twice.
    // After hasColumn, rc is tested again because a failed lookup also returns false.
    int rc = SQLITE_OK;
    // Stores from before token lifetimes: every token starts a full one now.
    if (!hasColumn(db, "players", "token_expires", rc) && rc == SQLITE_OK) {
        // The column and its values are set in one transaction. Otherwise a crash between the two
        // would leave tokens at 0 and the step would not run again.
        std::string sql = "ALTER TABLE players ADD COLUMN token_expires INTEGER NOT NULL DEFAULT 0; "
                          "UPDATE players SET token_expires = " +
                          std::to_string(epochSeconds() + kMigratedTokenSeconds) + ";";
        rc = Qd::osSqlTransaction(db, [&] { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); });
    }
    // Stores from before token renewals kept the previous token.
    if (rc == SQLITE_OK && !hasColumn(db, "players", "token_renewed", rc) && rc == SQLITE_OK)
        rc = Qd::osSqlTransaction(db, [&] {
            // token_renewed is the column that is looked for, and the transaction makes sure that
            // the other two are there whenever it is.
            return sqlite3_exec(db, "ALTER TABLE players ADD COLUMN prev_token_hash TEXT NOT NULL DEFAULT ''; "
                                    "ALTER TABLE players ADD COLUMN prev_token_expires INTEGER NOT NULL DEFAULT 0; "
                                    "ALTER TABLE players ADD COLUMN token_renewed INTEGER NOT NULL DEFAULT 0;",
                                nullptr, nullptr, nullptr);
        });
    // Stores from before write numbers: the rebuild numbers their entries.
    if (rc == SQLITE_OK && !hasColumn(db, "leaderboard_entries", "seq", rc) && rc == SQLITE_OK)
        rc = sqlite3_exec(db, "ALTER TABLE leaderboard_entries ADD COLUMN seq INTEGER", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && !hasColumn(db, "players", "name_key", rc) && rc == SQLITE_OK)
        rc = Qd::osSqlTransaction(db, [&] { return keyNames(db); });
    if (rc == SQLITE_OK)
        rc = moveWholeFiles(db);
    // These need the seq column, so they cannot be made before the steps above. leaderboard_ties
    // matches the order entriesFrom and entriesBelow ask for, and rebuildCounts names
    // leaderboard_unnumbered in its query, which fails without that index.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS leaderboard_ties ON leaderboard_entries(leaderboard, "
                              "score DESC, seq); CREATE INDEX IF NOT EXISTS leaderboard_unnumbered ON "
                              "leaderboard_entries(leaderboard) WHERE seq IS NULL",
                          nullptr, nullptr, nullptr);
    return rc;
}

} // namespace

// Order matters here: tables, then migrations, then the counts, which need the migrated columns
// and indexes. Readers are opened last, so they never see a half-migrated store. On failure the
// result is null and error holds the reason.
std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& error, int readerCount)
{
    sqlite3* db = nullptr;
    int rc = Qd::osSqlOpenWal(path, 5000, db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, Qd::kOsBoardSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = migrate(db);
    if (rc == SQLITE_OK)
        rc = rebuildCounts(db);
    std::vector<sqlite3*> readers;
    // At least one reader is opened even for a count of 0 or less, since read needs one to borrow.
    for (int i = 0; i < std::max(1, readerCount) && rc == SQLITE_OK; ++i) {
        sqlite3* r = nullptr;
        // SQLITE_OPEN_NOMUTEX drops SQLite's own locking on the connection. That works because the
        // pool lends a reader to one call at a time.
        rc = sqlite3_open_v2(path.c_str(), &r, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        // A failed open can still give a handle that has to be closed, so it is listed before rc
        // is looked at.
        if (r)
            readers.push_back(r);
        if (rc == SQLITE_OK)
            sqlite3_busy_timeout(r, 5000);
    }
    if (rc != SQLITE_OK) {
        error = std::string("the store cannot be opened: ") + sqlite3_errstr(rc);
        for (sqlite3* r : readers)
            sqlite3_close(r);
        if (db)
            sqlite3_close(db);
        return nullptr;
    }
    // From here on the store owns the writer and the readers and closes them.
    return std::make_unique<SqliteStore>(db, std::move(readers));
}

} // namespace Kv2Online
