/*
 * Keeps the online store in PostgreSQL through libpq. openPostgresStore() connects a fixed pool,
 * makes or migrates the tables under an advisory lock when they are not current, and hands the
 * pool to a PostgresStore. A store call gives run() a lambda, which gets a borrowed connection
 * wrapped in a Tx and is started over after a conflict or a lost connection, so it must be
 * repeatable. Tx remembers its first failure, and that outweighs whatever status the lambda
 * returns. Board pages are read from count and tie trees, which the SQL upload function changes in
 * the same transaction as the entries.
 */
#include "services/online/board_pages.h"
#include "services/online/display_name.h"
#include "os/online/sqlite_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

namespace Kv2Online {

namespace {

// Sent as one string of statements inside the opener's transaction. IF NOT EXISTS lets it run over
// an older store, but also means that editing a column here leaves an existing table as it was: a
// new column has to be added in kMigration as well. In board_counts an entry is counted once per
// level: score 0 has key 2147483648, so it counts under that prefix at level 0 and under
// 2147483648 >> 28 = 8 at level 7.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players(
  id BIGINT PRIMARY KEY,
  persona TEXT NOT NULL,
  token_hash TEXT NOT NULL,
  created BIGINT NOT NULL,
  token_expires BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS friend_offers(
  from_id BIGINT NOT NULL,
  to_id BIGINT NOT NULL,
  PRIMARY KEY(from_id, to_id));
CREATE TABLE IF NOT EXISTS stats(
  owner BIGINT NOT NULL,
  name TEXT NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY(owner, name));
CREATE TABLE IF NOT EXISTS float_stats(
  owner BIGINT NOT NULL,
  name TEXT NOT NULL,
  value DOUBLE PRECISION NOT NULL,
  PRIMARY KEY(owner, name));
CREATE TABLE IF NOT EXISTS achievements(
  owner BIGINT NOT NULL,
  name TEXT NOT NULL,
  achieved INTEGER NOT NULL,
  unlock_time BIGINT,
  seq BIGSERIAL,
  PRIMARY KEY(owner, name));
CREATE TABLE IF NOT EXISTS files(
  owner BIGINT NOT NULL,
  name TEXT NOT NULL,
  data BYTEA NOT NULL,
  updated BIGINT NOT NULL,
  PRIMARY KEY(owner, name));
CREATE TABLE IF NOT EXISTS leaderboards(
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  sort_method INTEGER NOT NULL,
  display_type INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS leaderboard_entries(
  leaderboard BIGINT NOT NULL,
  user_id BIGINT NOT NULL,
  score INTEGER NOT NULL,
  details BYTEA,
  updated BIGINT NOT NULL,
  PRIMARY KEY(leaderboard, user_id));
CREATE INDEX IF NOT EXISTS leaderboard_rank ON leaderboard_entries(leaderboard, score DESC, updated, user_id);
CREATE TABLE IF NOT EXISTS board_counts(
  leaderboard BIGINT NOT NULL,
  level INTEGER NOT NULL,
  prefix BIGINT NOT NULL,
  n BIGINT NOT NULL,
  PRIMARY KEY(leaderboard, level, prefix));
CREATE TABLE IF NOT EXISTS board_ties(
  leaderboard BIGINT NOT NULL,
  score INTEGER NOT NULL,
  level INTEGER NOT NULL,
  prefix BIGINT NOT NULL,
  n BIGINT NOT NULL,
  PRIMARY KEY(leaderboard, score, level, prefix));
CREATE TABLE IF NOT EXISTS allowances(
  key TEXT PRIMARY KEY,
  tokens DOUBLE PRECISION NOT NULL,
  at BIGINT NOT NULL,
  full_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS allowances_full ON allowances(full_at);
)sql";

// Brings a store of any earlier shape to this one, inside the schema's
// transaction: entries get write numbers in the order the ranks gave them
// (time, then id), both trees are made from the entries, the upload becomes
// one function, and players keep a renewal's previous token. Its last step
// makes the index the opening check looks for.
const char* const kMigration = R"sql(
ALTER TABLE players ADD COLUMN IF NOT EXISTS prev_token_hash TEXT NOT NULL DEFAULT '';
ALTER TABLE players ADD COLUMN IF NOT EXISTS prev_token_expires BIGINT NOT NULL DEFAULT 0;
ALTER TABLE players ADD COLUMN IF NOT EXISTS token_renewed BIGINT NOT NULL DEFAULT 0;
ALTER TABLE players ADD COLUMN IF NOT EXISTS name_key TEXT;
ALTER TABLE players ADD COLUMN IF NOT EXISTS name_held INTEGER NOT NULL DEFAULT 0;
ALTER TABLE leaderboard_entries ADD COLUMN IF NOT EXISTS seq BIGINT;
CREATE SEQUENCE IF NOT EXISTS leaderboard_entries_seq OWNED BY leaderboard_entries.seq;
ALTER TABLE leaderboard_entries ALTER COLUMN seq SET DEFAULT nextval('leaderboard_entries_seq');
UPDATE leaderboard_entries e SET seq = m.base + r.n
  FROM (SELECT leaderboard, user_id, ROW_NUMBER() OVER (ORDER BY updated, user_id) AS n
        FROM leaderboard_entries WHERE seq IS NULL) r,
       (SELECT COALESCE(MAX(seq), 0) AS base FROM leaderboard_entries) m
  WHERE e.leaderboard = r.leaderboard AND e.user_id = r.user_id;
SELECT setval('leaderboard_entries_seq', (SELECT COALESCE(MAX(seq), 0) + 1 FROM leaderboard_entries), false);
DELETE FROM board_counts;
INSERT INTO board_counts SELECT leaderboard, l, (score + 2147483648) >> (4 * l), COUNT(*)
  FROM leaderboard_entries, generate_series(0, 7) l GROUP BY 1, 2, 3;
DELETE FROM board_ties;
INSERT INTO board_ties SELECT e.leaderboard, e.score, l, e.seq >> (4 * l), COUNT(*)
  FROM leaderboard_entries e
  JOIN (SELECT leaderboard, score FROM leaderboard_entries GROUP BY 1, 2 HAVING COUNT(*) >= 2) t
    USING (leaderboard, score), generate_series(0, 7) l
  GROUP BY 1, 2, 3, 4;

-- Adds delta along one entry's path in its score's tie tree.
CREATE OR REPLACE FUNCTION kv_tie_path(p_board BIGINT, p_score INTEGER, p_seq BIGINT, p_delta INTEGER)
RETURNS VOID LANGUAGE plpgsql AS $fn$
DECLARE
  v_n BIGINT;
BEGIN
  FOR l IN 0..7 LOOP
    INSERT INTO board_ties AS t VALUES(p_board, p_score, l, p_seq >> (4 * l), p_delta)
      ON CONFLICT(leaderboard, score, level, prefix) DO UPDATE SET n = t.n + excluded.n
      RETURNING t.n INTO v_n;
    IF v_n <= 0 THEN
      DELETE FROM board_ties WHERE leaderboard = p_board AND score = p_score AND level = l
        AND prefix = p_seq >> (4 * l);
    END IF;
  END LOOP;
END $fn$;

-- One keep-best upload: -1 without the board, 1 when the entry changed, 0
-- when it kept a better score. The count rows are taken in (level, prefix)
-- order, the old key being the lower, so that writers never wait in a
-- circle; a score's tie rows are only touched under its count row.
CREATE OR REPLACE FUNCTION kv_board_upload(p_board BIGINT, p_user BIGINT, p_score INTEGER, p_details BYTEA,
                                           p_time BIGINT)
RETURNS INTEGER LANGUAGE plpgsql AS $fn$
DECLARE
  v_before INTEGER;
  v_old BIGINT;
  v_had BOOLEAN;
  v_seq BIGINT;
  v_n BIGINT;
  v_other BIGINT;
  v_was BIGINT;
  v_key BIGINT := p_score::BIGINT + 2147483648;
BEGIN
  PERFORM 1 FROM leaderboards WHERE id = p_board;
  IF NOT FOUND THEN
    RETURN -1;
  END IF;
  PERFORM pg_advisory_xact_lock(2, hashtext(p_board::TEXT || ':' || p_user::TEXT));
  SELECT score, seq INTO v_before, v_old FROM leaderboard_entries WHERE leaderboard = p_board AND user_id = p_user;
  v_had := FOUND;
  IF v_had AND p_score <= v_before THEN
    RETURN 0;
  END IF;
  v_seq := nextval('leaderboard_entries_seq');
  INSERT INTO leaderboard_entries(leaderboard, user_id, score, details, updated, seq)
    VALUES(p_board, p_user, p_score, p_details, p_time, v_seq)
    ON CONFLICT(leaderboard, user_id) DO UPDATE SET score = excluded.score, details = excluded.details,
      updated = excluded.updated, seq = excluded.seq;
  v_was := v_before::BIGINT + 2147483648;
  FOR l IN 0..7 LOOP
    IF v_had AND (v_was >> (4 * l)) = (v_key >> (4 * l)) THEN
      CONTINUE;
    END IF;
    IF v_had THEN
      UPDATE board_counts SET n = n - 1 WHERE leaderboard = p_board AND level = l AND prefix = v_was >> (4 * l)
        RETURNING n INTO v_n;
      IF v_n <= 0 THEN
        DELETE FROM board_counts WHERE leaderboard = p_board AND level = l AND prefix = v_was >> (4 * l);
      END IF;
    END IF;
    INSERT INTO board_counts AS c VALUES(p_board, l, v_key >> (4 * l), 1)
      ON CONFLICT(leaderboard, level, prefix) DO UPDATE SET n = c.n + 1;
  END LOOP;
  -- A score of one entry has no tie rows: the last but one takes them away,
  -- a second entry brings the first one's path.
  IF v_had THEN
    SELECT n INTO v_n FROM board_counts WHERE leaderboard = p_board AND level = 0 AND prefix = v_was;
    IF v_n = 1 THEN
      DELETE FROM board_ties WHERE leaderboard = p_board AND score = v_before;
    ELSIF v_n >= 2 THEN
      PERFORM kv_tie_path(p_board, v_before, v_old, -1);
    END IF;
  END IF;
  SELECT n INTO v_n FROM board_counts WHERE leaderboard = p_board AND level = 0 AND prefix = v_key;
  IF v_n = 2 THEN
    SELECT seq INTO v_other FROM leaderboard_entries
      WHERE leaderboard = p_board AND score = p_score AND user_id <> p_user LIMIT 1;
    PERFORM kv_tie_path(p_board, p_score, v_other, 1);
  END IF;
  IF v_n >= 2 THEN
    PERFORM kv_tie_path(p_board, p_score, v_seq, 1);
  END IF;
  RETURN 1;
END $fn$;

CREATE INDEX IF NOT EXISTS leaderboard_tie_rank ON leaderboard_entries(leaderboard, score DESC, seq);
)sql";

// The schema is made by one process at a time.
constexpr long long kSchemaLock = 0x4b7632536368656dLL;


// A query parameter: text, or bytes sent as binary.
struct Param {
    // Owned here, since Tx::run hands libpq bare pointers into it that must last until the
    // statement has been sent.
    std::string value;
    // Becomes the parameter's format code in Tx::run: 1 for binary, 0 for text.
    bool binary = false;
    // These constructors are implicit, which lets a braced list such as {id, name, value} mix
    // strings and numbers.
    Param(const std::string& v) : value(v) {}
    Param(const char* v) : value(v) {}
    Param(s64 v) : value(std::to_string(v)) {}
    Param(long long v) : value(std::to_string(v)) {}
    // BIGINT is signed, so the upper half of the u64 range travels as negative numbers: 2^64 - 1
    // is sent as -1. Readers cast back to u64 and get the same value, but the order of such
    // numbers in SQL is the signed one.
    Param(u64 v) : value(std::to_string(static_cast<s64>(v))) {}
    Param(int v) : value(std::to_string(v)) {}
    // Binary form keeps zero bytes inside the value. libpq ignores the length of a text parameter
    // and would end it at the first zero.
    static Param bytes(std::string b)
    {
        Param p(std::move(b));
        p.binary = true;
        return p;
    }
    static Param bytes(const std::vector<u8>& b) { return bytes(std::string(b.begin(), b.end())); }
};

// What went wrong in a transaction, as the interface's statuses; retry
// marks a conflict with another writer, which runs the transaction again.
struct Failure {
    // Ok here means that nothing has failed yet, which is what Tx::failed() tests.
    OsOnlineStatus status = OsOnlineStatus::Ok;
    bool retry = false;
};

// Owns one libpq result and frees it once. PQclear accepts null, so an emptied or missing result
// can be destroyed like any other.
class Result {
public:
    explicit Result(PGresult* r) : m_r(r) {}
    ~Result() { PQclear(m_r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    // The source must be left null, or both objects would clear the same result.
    Result(Result&& o) noexcept : m_r(o.m_r) { o.m_r = nullptr; }
    // A query that matched no rows is still ok, so callers look at rows() or affected() to tell
    // NotFound. The COPY state is not counted as ok, which is why copyRow compares status()
    // itself.
    bool ok() const
    {
        ExecStatusType t = PQresultStatus(m_r);
        return t == PGRES_COMMAND_OK || t == PGRES_TUPLES_OK;
    }
    int rows() const { return PQntuples(m_r); }
    bool null(int row, int col) const { return PQgetisnull(m_r, row, col) != 0; }
    // An SQL null reads as an empty string here and as 0 in integer(); ask null() first where the
    // difference matters, as for an entry's details.
    std::string text(int row, int col) const { return PQgetvalue(m_r, row, col); }
    // Results are requested in text form by Tx::run, so numbers arrive as decimal digits.
    s64 integer(int row, int col) const { return std::strtoll(PQgetvalue(m_r, row, col), nullptr, 10); }
    double real(int row, int col) const { return std::strtod(PQgetvalue(m_r, row, col), nullptr); }
    // A BYTEA in a text result is escaped. PQunescapeBytea allocates the decoded copy, which has
    // to go back through PQfreemem; if it returns null, the answer is an empty vector.
    std::vector<u8> bytes(int row, int col) const
    {
        std::size_t n = 0;
        unsigned char* p = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(m_r, row, col)), &n);
        std::vector<u8> out(p, p + (p ? n : 0));
        PQfreemem(p);
        return out;
    }
    // PQcmdTuples gives an empty string for a statement that has no row count, which reads as 0.
    int affected() const { return std::atoi(PQcmdTuples(m_r)); }
    ExecStatusType status() const { return PQresultStatus(m_r); }
    // Turns the server's SQLSTATE into a status and decides whether run() tries again. The
    // connection is passed in because a break in it may leave no SQLSTATE at all: the code is then
    // empty and PQstatus alone marks the failure as a lost connection.
    Failure failure(PGconn* c) const
    {
        const char* state = m_r ? PQresultErrorField(m_r, PG_DIAG_SQLSTATE) : nullptr;
        std::string code = state ? state : "";
        // A serialization failure or a deadlock: the server gave this transaction up in favour of
        // another, and the same work may well pass on a second run.
        if (code == "40001" || code == "40P01")
            return {OsOnlineStatus::Busy, true};
        // Only the index on held names means Taken. A unique violation on another key falls
        // through to IoError at the end.
        const char* constraint = m_r ? PQresultErrorField(m_r, PG_DIAG_CONSTRAINT_NAME) : nullptr;
        if (code == "23505" && constraint && std::strcmp(constraint, "players_name_key") == 0)
            return {OsOnlineStatus::Taken, false};
        // A broken connection, a connection exception or a server shutting down. Retried, because
        // run() resets a connection that is not OK before its next attempt.
        if (PQstatus(c) != CONNECTION_OK || code.rfind("08", 0) == 0 || code == "57P01")
            return {OsOnlineStatus::Unavailable, true};
        // The server is out of disk or memory; not retried.
        if (code == "53100" || code == "53200")
            return {OsOnlineStatus::Full, false};
        // A program limit exceeded, or a value the server cannot accept, such as a number outside
        // its column's range. The same input would fail again, so there is no retry.
        if (code == "54000" || code.rfind("22", 0) == 0)
            return {OsOnlineStatus::InvalidArgument, false};
        return {OsOnlineStatus::IoError, false};
    }

private:
    PGresult* m_r;
};

// One connection inside one transaction: the statements of a store call.
class Tx {
public:
    // The connection is borrowed: Tx neither begins nor ends a transaction by itself. run() in
    // PostgresStore sends those statements around the lambda.
    explicit Tx(PGconn* c) : m_c(c) {}
    // Returns the result even when the statement failed, so a caller checks failed() before it
    // reads rows. A lambda may run several statements and check once after them, as the failure
    // stays recorded.
    Result run(const char* sql, std::initializer_list<Param> params = {})
    {
        // These vectors point into params, whose strings live until the caller's full expression
        // ends, so past the send below.
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : params) {
            values.push_back(p.value.data());
            lengths.push_back(static_cast<int>(p.value.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        // No parameter types are given, so the server infers each from its place in the SQL; that
        // is why some statements cast, as in $2::INTEGER. The last argument, 0, asks for text
        // results, the form Result parses.
        Result r(PQexecParams(m_c, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(),
                              formats.data(), 0));
        // Only the first failure is kept. Once a statement fails inside a transaction the server
        // refuses the following ones with an error of its own, which would hide the real cause.
        if (!r.ok() && m_failure.status == OsOnlineStatus::Ok)
            m_failure = r.failure(m_c);
        return r;
    }
    // One row by a binary COPY (sql names the table and its columns, in
    // the order of fields): each field is sent from the caller's bytes a
    // piece at a time, so a large one is never gathered into a message.
    // Integers are given as their 8 bytes, most significant first.
    void copyRow(const char* sql, std::initializer_list<std::span<const char>> fields)
    {
        // The server refuses a COPY in a transaction that has already failed, and the first
        // failure is the one to report.
        if (failed())
            return;
        // A COPY from the client answers PGRES_COPY_IN when the server is ready for data; any
        // other status means that no data may be sent.
        Result start(PQexec(m_c, sql));
        if (start.status() != PGRES_COPY_IN) {
            m_failure = start.failure(m_c);
            if (m_failure.status == OsOnlineStatus::Ok)
                m_failure = {OsOnlineStatus::IoError, false};
            return;
        }
        // Appends the low bytes of v, highest first: v = 300 in 2 bytes gives 0x01 0x2c.
        auto be = [](std::string& out, std::uint64_t v, int bytes) {
            for (int i = bytes - 1; i >= 0; --i)
                out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        };
        // The signature is 11 bytes and its last is a zero, so the length has to be given: built
        // from the literal alone, the string would stop before it.
        std::string head("PGCOPY\n\377\r\n\0", 11);
        be(head, 0, 8); // flags, header extension
        // Each row starts with its field count in 2 bytes; the four columns of a file give 0x00
        // 0x04.
        be(head, fields.size(), 2);
        // Turns false at the first piece that cannot be sent, after which put() sends nothing
        // more.
        bool sent = true;
        // Sends at most 1 MiB per message: 2.5 MiB goes as 1, 1 and 0.5. The server reads the
        // messages as one stream, so a piece may end anywhere, even inside a field. With n = 0
        // nothing is sent, and an empty field is its length word alone.
        auto put = [&](const char* p, std::size_t n) {
            constexpr std::size_t kPiece = 1u << 20;
            for (std::size_t at = 0; sent && at < n; at += kPiece)
                sent = PQputCopyData(m_c, p + at, static_cast<int>(std::min(kPiece, n - at))) == 1;
        };
        put(head.data(), head.size());
        for (std::span<const char> f : fields) {
            // A field is its length in 4 bytes, then its bytes. A length of -1 would mean null,
            // which this method has no way to send.
            std::string length;
            be(length, f.size(), 4);
            put(length.data(), length.size());
            put(f.data(), f.size());
        }
        // A field count of -1 in place of another row ends the binary data.
        put("\xff\xff", 2);
        // PQputCopyEnd comes first in the condition so that it is called even after a failed send.
        // Given an error text, it makes the server fail the COPY instead of storing what had
        // arrived.
        sent = PQputCopyEnd(m_c, sent ? nullptr : "not sent") == 1 && sent;
        // The outcome of the COPY itself, a violated constraint for instance, only arrives here.
        // The results must be read until null before the connection accepts another command.
        while (PGresult* r = PQgetResult(m_c)) {
            Result end(r);
            if (!end.ok() && m_failure.status == OsOnlineStatus::Ok)
                m_failure = end.failure(m_c);
        }
        // The sending failed and the server reported nothing, which is taken for a lost
        // connection: the whole transaction is run again.
        if (!sent && m_failure.status == OsOnlineStatus::Ok)
            m_failure = {OsOnlineStatus::Unavailable, true};
    }
    bool failed() const { return m_failure.status != OsOnlineStatus::Ok; }
    const Failure& failure() const { return m_failure; }
    PGconn* connection() { return m_c; }

private:
    PGconn* m_c;
    Failure m_failure;
};

// Whether a player other than self holds the name of that key. Two
// processes may both find it free: the second's write then fails on the
// index that keeps held keys unique, as Taken.
bool nameHeld(Tx& tx, const std::string& key, u64 self)
{
    // addPlayer passes 0 as self, which excludes nobody, as newPlayerId makes no id of 0. A failed
    // query also answers false; the caller then goes on, but the failure kept in tx decides the
    // outcome.
    Result r = tx.run("SELECT 1 FROM players WHERE name_key = $1 AND name_held = 1 AND id <> $2", {key, self});
    return r.ok() && r.rows() > 0;
}

// False for a failed query too. The NotFound a caller then returns has no effect, because run()
// prefers the failure kept in tx.
bool boardExists(Tx& tx, u64 board)
{
    Result r = tx.run("SELECT 1 FROM leaderboards WHERE id = $1", {board});
    return r.ok() && r.rows() == 1;
}

// The SQL here writes the tree's shape as plain numbers: levels 0 to 7 and shifts of 4 bits. A
// change to kBoardBits needs all of them changed, and the stored trees counted again.
static_assert(kBoardLevels == 8, "a board's total is the sum of its top level, 7");

// Every entry is counted once at each level, so the top level alone adds up to the board's size.
// Keys have 32 bits and the top level shifts them by 28, which leaves at most 16 rows to sum,
// however many entries there are. A sum past INT32_MAX is held at that value.
s32 boardTotal(Tx& tx, u64 board)
{
    Result r = tx.run("SELECT COALESCE(SUM(n), 0) FROM board_counts WHERE leaderboard = $1 AND level = 7", {board});
    return r.ok() && r.rows() == 1 ? static_cast<s32>(std::min<s64>(r.integer(0, 0), INT32_MAX)) : 0;
}

// Joins each offer from the player to its mirror image. With offers 1 to 2, 2 to 1 and 1 to 3,
// player 1 has the one friend 2, since 3 has not answered. At most 100 come back, lowest ids
// first; a failed query gives an empty list and is kept in tx.
std::vector<u64> friendsOf(Tx& tx, u64 id)
{
    std::vector<u64> out;
    Result r = tx.run("SELECT a.to_id FROM friend_offers a JOIN friend_offers b "
                      "ON b.from_id = a.to_id AND b.to_id = a.from_id WHERE a.from_id = $1 "
                      "ORDER BY a.to_id LIMIT 100",
                      {id});
    if (r.ok())
        for (int i = 0; i < r.rows(); ++i)
            out.push_back(static_cast<u64>(r.integer(i, 0)));
    return out;
}

// A board's page queries inside one transaction, which keeps a failure.
class PostgresBoardReads : public BoardReads {
public:
    // Holds a reference to the Tx, so it must not outlive it. The page calls build one inside
    // their lambda, so a retried attempt reads through its own Tx.
    PostgresBoardReads(Tx& tx, u64 board) : m_tx(tx), m_board(board) {}

    // Gives the children of one node, highest prefix first, as higher scores rank first. Node 8
    // has the children 8 << 4 = 128 up to 143; the upper bound, 9 << 4 = 144, is excluded.
    bool counts(int level, u64 parent, const BoardNodeSink& take) override
    {
        return nodes(m_tx.run("SELECT prefix, n FROM board_counts WHERE leaderboard = $1 AND level = $2 AND "
                              "prefix >= $3 AND prefix < $4 ORDER BY prefix DESC",
                              {m_board, level, static_cast<s64>(parent << kBoardBits),
                               static_cast<s64>((parent + 1) << kBoardBits)}),
                     take);
    }

    // Like counts(), but inside one score's tie tree and in ascending order, because among equal
    // scores the earlier write number ranks first.
    bool ties(s64 score, int level, s64 parent, const BoardNodeSink& take) override
    {
        // The top level of a tie tree has no limit on its prefixes: write numbers can outgrow 32
        // bits, so it may have more than sixteen nodes. All of them are read and parent is
        // ignored.
        if (level == kBoardLevels - 1)
            return nodes(m_tx.run("SELECT prefix, n FROM board_ties WHERE leaderboard = $1 AND score = $2 AND "
                                  "level = $3 ORDER BY prefix",
                                  {m_board, score, level}),
                         take);
        return nodes(m_tx.run("SELECT prefix, n FROM board_ties WHERE leaderboard = $1 AND score = $2 AND "
                              "level = $3 AND prefix >= $4 AND prefix < $5 ORDER BY prefix",
                              {m_board, score, level, parent << kBoardBits, (parent + 1) << kBoardBits}),
                     take);
    }

    // Continues inside one score from a given write number, that entry included, for up to n
    // entries. The -1 tells entries() that the query has no rank column.
    bool entriesFrom(s64 score, s64 seq, s64 n, std::vector<Qd::OsBoardEntry>& out) override
    {
        static const std::string sql =
            boardEntriesSql() + " WHERE e.leaderboard = $1 AND e.score = $2 AND e.seq >= $3 ORDER BY e.seq LIMIT $4";
        return entries(m_tx.run(sql.c_str(), {m_board, score, seq, n}), -1, out);
    }

    // The entries after the whole of a score's tie group: strictly lower scores, best first, then
    // by write number. This is the column order of the leaderboard_tie_rank index, so the rows can
    // be read from it in order.
    bool entriesBelow(s64 score, s64 n, std::vector<Qd::OsBoardEntry>& out) override
    {
        static const std::string sql = boardEntriesSql() + " WHERE e.leaderboard = $1 AND e.score < $2 "
                                                           "ORDER BY e.score DESC, e.seq ASC LIMIT $3";
        return entries(m_tx.run(sql.c_str(), {m_board, score, n}), -1, out);
    }

    // One query: each entry's rank from the count and tie trees.
    bool ranked(const std::string& ids, std::vector<Qd::OsBoardEntry>& out) override
    {
        // The rank follows user, score, details and name, hence column 4 below.
        static const std::string sql =
            boardRankedEntriesSql() + " WHERE e.leaderboard = $1 AND e.user_id = ANY($2::BIGINT[])";
        // ids is the inside of an array literal: "5,9" becomes {5,9}. One parameter thus carries
        // any number of ids, and the SQL text stays the same.
        return entries(m_tx.run(sql.c_str(), {m_board, "{" + ids + "}"}), 4, out);
    }

    // False only after a failure in the transaction; a player without friends gives true and an
    // empty list.
    bool friendsOf(u64 user, std::vector<u64>& out) override
    {
        out = Kv2Online::friendsOf(m_tx, user);
        return !m_tx.failed();
    }

private:
    // Hands prefix and count to the sink row by row until it answers false. Stopping early is
    // still success: only a failed query returns false.
    static bool nodes(const Result& r, const BoardNodeSink& take)
    {
        if (!r.ok())
            return false;
        for (int i = 0; i < r.rows(); ++i)
            if (!take({r.integer(i, 0), r.integer(i, 1)}))
                break;
        return true;
    }
    // Rows of user, score, details and name, and the rank at rankCol if any.
    static bool entries(const Result& r, int rankCol, std::vector<Qd::OsBoardEntry>& out)
    {
        if (!r.ok())
            return false;
        for (int i = 0; i < r.rows(); ++i) {
            Qd::OsBoardEntry e;
            e.user = static_cast<u64>(r.integer(i, 0));
            e.score = static_cast<s32>(r.integer(i, 1));
            // A null details column gives an empty list; it is tested first because text and bytes
            // cannot tell null from empty.
            e.details = r.null(i, 2) ? std::vector<s32>() : Qd::osBoardDetailsUnpack(r.bytes(i, 2));
            e.name = r.text(i, 3);
            // Ranks are counted in 64 bits in SQL and limited to what the entry's 32-bit field can
            // hold.
            if (rankCol >= 0)
                e.rank = static_cast<s32>(std::min<s64>(r.integer(i, rankCol), INT32_MAX));
            out.push_back(std::move(e));
        }
        return true;
    }

    Tx& m_tx;
    u64 m_board;
};

// One object serves many threads. It shares only the pool and a counter between them, and each
// call has a connection to itself while it runs. What must hold between calls or processes is kept
// by the database through row locks, advisory locks and unique indexes, not by a mutex here.
class PostgresStore : public Store {
public:
    // Takes over the connections; they are closed in the destructor.
    PostgresStore(std::string url, std::vector<PGconn*> conns) : m_url(std::move(url)), m_free(std::move(conns)) {}
    // Closes what is in the pool at that moment. A connection lent to a running call is not in the
    // list, so all calls must have returned before this.
    ~PostgresStore() override
    {
        for (PGconn* c : m_free)
            PQfinish(c);
    }

    // One transaction on a pooled connection; fn answers the call's own
    // status (NotFound, Full) or Ok. A conflict with another writer, or a
    // lost connection, runs it again, a bounded number of times.
    OsOnlineStatus tx(bool readOnly, const std::function<OsOnlineStatus(Tx&)>& fn)
    {
        // A read runs as REPEATABLE READ, so its queries all see one snapshot: a page's total,
        // ranks and entries agree while others upload. A write uses the server's default level,
        // and where a count must hold until the commit, the call takes an advisory lock first.
        return run(readOnly ? Kind::Read : Kind::Write, fn);
    }
    // One statement, its own transaction: one round trip.
    OsOnlineStatus one(const std::function<OsOnlineStatus(Tx&)>& fn) { return run(Kind::Single, fn); }

    // Single sends no BEGIN, so the statement commits by itself. A lambda run this way should hold
    // one statement, as several would each commit alone, with no rollback over them.
    enum class Kind { Read, Write, Single };
    // Makes up to 8 attempts on one connection. The lambda's own status counts only while the Tx
    // has not failed; after a failure the Tx decides, which is why the lambdas may answer Ok then.
    // Since an attempt can be repeated, whatever the lambda writes to its caller's variables must
    // be set anew each time.
    OsOnlineStatus run(Kind kind, const std::function<OsOnlineStatus(Tx&)>& fn)
    {
        PGconn* c = take();
        OsOnlineStatus st = OsOnlineStatus::Unavailable;
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Tries to reconnect on the same object, so the pool keeps its size even after the
            // server was away.
            if (PQstatus(c) != CONNECTION_OK)
                PQreset(c);
            if (PQstatus(c) != CONNECTION_OK) {
                st = OsOnlineStatus::Unavailable;
                // Waits 20, 40, 80 and 160 ms, then 320 ms for each of the last four attempts:
                // about 1.6 seconds in all, besides the time the reconnecting takes.
                std::this_thread::sleep_for(std::chrono::milliseconds(20 << std::min(attempt, 4)));
                continue;
            }
            // A new Tx for each attempt, or the failure of the one before would still count.
            Tx t(c);
            if (kind != Kind::Single)
                t.run(kind == Kind::Read ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
            // When BEGIN failed the lambda is not run; the Ok here is only a filler, since the
            // failure is what gets reported.
            OsOnlineStatus own = t.failed() ? OsOnlineStatus::Ok : fn(t);
            // COMMIT goes through t.run because it can fail like any statement. The next test asks
            // failed() again and so does not report Ok for work that was not kept.
            if (!t.failed() && own == OsOnlineStatus::Ok && kind != Kind::Single)
                t.run("COMMIT");
            if (!t.failed() && own == OsOnlineStatus::Ok) {
                st = OsOnlineStatus::Ok;
                break;
            }
            // Sent past the Tx, so that a failing ROLLBACK cannot turn the lambda's own answer,
            // such as NotFound, into an error. It also frees the connection from a failed
            // transaction before its next use.
            if (kind != Kind::Single)
                PQclear(PQexec(c, "ROLLBACK"));
            // The lambda's own refusal is final: NotFound, Full or Taken is returned without
            // another attempt, after what the transaction wrote has been undone.
            if (!t.failed()) {
                st = own;
                break;
            }
            st = t.failure().status;
            if (!t.failure().retry)
                break;
            // Waits 1, 2, 4 up to 64 ms, so that writers who clashed give each other time to
            // finish.
            std::this_thread::sleep_for(std::chrono::milliseconds(1 << std::min(attempt, 6)));
        }
        // Returned even when broken: the next call that takes it finds the bad status and resets
        // it.
        give(c);
        return st;
    }

    OsOnlineStatus addPlayer(const std::string& persona, const std::string& tokenHash, s64 tokenExpires,
                             PlayerRow& row) override
    {
        const std::string key = displayNameKey(persona);
        return tx(false, [&](Tx& t) {
            if (nameHeld(t, key, 0))
                return OsOnlineStatus::Taken;
            // ON CONFLICT(id) covers a clash of ids only: it inserts nothing, affects 0 rows, and
            // another id is drawn, up to eight times. A clash on the name's index still fails the
            // statement and becomes Taken.
            for (int attempt = 0; attempt < 8; ++attempt) {
                u64 id = 0;
                if (!newPlayerId(id))
                    return OsOnlineStatus::IoError;
                Result res = t.run("INSERT INTO players(id, persona, name_key, name_held, token_hash, created, "
                                   "token_expires) VALUES($1, $2, $3, 1, $4, $5, $6) ON CONFLICT(id) DO NOTHING",
                                   {id, persona, key, tokenHash, epochSeconds(), tokenExpires});
                // Leaves the loop on a failure, as further inserts would be refused; run() reports
                // the failure or tries again.
                if (t.failed())
                    return OsOnlineStatus::Ok;
                if (res.affected() > 0) {
                    // Built from the values just inserted, without reading the row back; there is
                    // no previous token yet.
                    row = {id, persona, tokenHash, tokenExpires, {}, 0, 0};
                    return OsOnlineStatus::Ok;
                }
            }
            return OsOnlineStatus::Full;
        });
    }

    // One statement on the database's clock, so that processes on several
    // machines share one bucket: the row's lock orders two takers, and the
    // second sees what the first left.
    OsOnlineStatus takeAllowance(const std::string& key, int burst, int intervalMs) override
    {
        bool taken = false;
        OsOnlineStatus st = one([&](Tx& t) {
            // Returns a row only when one was taken. With burst 20 and interval 60000, the first
            // take inserts 19; 30 seconds later the bucket holds 19 + 0.5 = 19.5, leaves 18.5, and
            // is full again (21 - 19.5) * 60000 = 90000 ms on. A refused take changes nothing, so
            // asking does not delay the refill. GREATEST keeps time from running backwards when a
            // taker read the clock before waiting for the row. The interval is at least 1, since
            // it is a divisor.
            Result r = t.run(
                "INSERT INTO allowances AS a(key, tokens, at, full_at) "
                "SELECT $1, $2::INTEGER - 1, t, t + $3::INTEGER FROM "
                "(SELECT (EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT AS t) now WHERE $2::INTEGER >= 1 "
                "ON CONFLICT(key) DO UPDATE SET "
                "tokens = LEAST($2::INTEGER, a.tokens + GREATEST(0, excluded.at - a.at)::FLOAT8 / $3::INTEGER) - 1, "
                "at = GREATEST(a.at, excluded.at), "
                "full_at = GREATEST(a.at, excluded.at) + (($2::INTEGER + 1 - LEAST($2::INTEGER, a.tokens + "
                "GREATEST(0, excluded.at - a.at)::FLOAT8 / $3::INTEGER)) * $3::INTEGER)::BIGINT "
                "WHERE LEAST($2::INTEGER, a.tokens + GREATEST(0, excluded.at - a.at)::FLOAT8 / $3::INTEGER) >= 1 "
                "RETURNING 1",
                {key, burst, std::max(1, intervalMs)});
            // No row means the bucket held less than one, or burst is below 1. That is not a
            // failure of the statement, so the lambda answers Ok and the result travels in taken.
            taken = r.ok() && r.rows() == 1;
            return OsOnlineStatus::Ok;
        });
        // Now and then, the keys whose bucket is full again are forgotten.
        if (st == OsOnlineStatus::Ok && m_allowanceTakes.fetch_add(1) % 256 == 255)
            one([](Tx& t) {
                // A key that is missing starts with a full bucket, just as a row whose full_at has
                // passed would, so deleting such rows gives nobody more than they had. The status
                // is ignored, as a later sweep does the work if this one fails.
                t.run("DELETE FROM allowances WHERE full_at < (EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT");
                return OsOnlineStatus::Ok;
            });
        // A failure of the store is told apart from an empty bucket: its own status goes out, not
        // Full.
        if (st != OsOnlineStatus::Ok)
            return st;
        return taken ? OsOnlineStatus::Ok : OsOnlineStatus::Full;
    }

    OsOnlineStatus player(u64 id, PlayerRow& row) override
    {
        return one([&](Tx& t) {
            Result r = t.run("SELECT persona, token_hash, token_expires, prev_token_hash, prev_token_expires, "
                             "token_renewed FROM players WHERE id = $1",
                             {id});
            if (t.failed())
                return OsOnlineStatus::Ok;
            if (r.rows() == 0)
                return OsOnlineStatus::NotFound;
            // In the order of PlayerRow's fields: the query's columns and this list have to change
            // together with it.
            row = {id, r.text(0, 0), r.text(0, 1), r.integer(0, 2), r.text(0, 3), r.integer(0, 4), r.integer(0, 5)};
            return OsOnlineStatus::Ok;
        });
    }

    // Overwrites the current token at once and leaves the previous one and the renewal time as
    // they are, unlike rotateToken.
    OsOnlineStatus renewToken(u64 id, const std::string& tokenHash, s64 tokenExpires) override
    {
        return tx(false, [&](Tx& t) {
            Result r = t.run("UPDATE players SET token_hash = $1, token_expires = $2 WHERE id = $3",
                             {tokenHash, tokenExpires, id});
            // No row matched means no such player. On a failure the Ok is replaced by the recorded
            // status, here and in the calls below that use the same form.
            return t.failed() || r.affected() > 0 ? OsOnlineStatus::Ok : OsOnlineStatus::NotFound;
        });
    }

    // One UPDATE decides and writes. With current token B and previous A, presenting B makes B the
    // previous and the new one current; presenting A keeps A as previous and drops B, which its
    // player never used. SET reads the row as it was before, so the CASE still compares the old
    // token_hash. Of two renewals at once, the second waits for the row and then has its
    // conditions checked against what the first left.
    OsOnlineStatus rotateToken(u64 id, const std::string& presentedHash, const std::string& tokenHash,
                               s64 tokenExpires, s64 notAfter, s64 at) override
    {
        return one([&](Tx& t) {
            Result r = t.run("UPDATE players SET prev_token_hash = CASE WHEN token_hash = $1 THEN token_hash "
                             "ELSE prev_token_hash END, prev_token_expires = CASE WHEN token_hash = $1 THEN "
                             "token_expires ELSE prev_token_expires END, token_hash = $2, token_expires = $3, "
                             "token_renewed = $4 WHERE id = $5 AND token_renewed <= $6 AND "
                             "(token_hash = $1 OR (prev_token_hash = $1 AND $1 <> ''))",
                             {presentedHash, tokenHash, tokenExpires, at, id, notAfter});
            // No row changed can mean a renewal later than notAfter, a token that is no longer the
            // player's, or an unknown id: all answer Busy.
            return t.failed() || r.affected() > 0 ? OsOnlineStatus::Ok : OsOnlineStatus::Busy;
        });
    }

    // Takes effect only while currentHash is still the player's token, so a late call cannot drop
    // the previous token of a newer rotation. Matching no row is fine and answers Ok.
    OsOnlineStatus forgetPreviousToken(u64 id, const std::string& currentHash) override
    {
        return one([&](Tx& t) {
            t.run("UPDATE players SET prev_token_hash = '', prev_token_expires = 0 WHERE id = $1 AND "
                  "token_hash = $2 AND prev_token_hash <> ''",
                  {id, currentHash});
            return OsOnlineStatus::Ok;
        });
    }

    OsOnlineStatus playerExists(u64 id) override
    {
        return tx(true, [&](Tx& t) {
            Result r = t.run("SELECT 1 FROM players WHERE id = $1", {id});
            return t.failed() || r.rows() > 0 ? OsOnlineStatus::Ok : OsOnlineStatus::NotFound;
        });
    }

    OsOnlineStatus renamePlayer(u64 id, const std::string& persona) override
    {
        const std::string key = displayNameKey(persona);
        return tx(false, [&](Tx& t) {
            // The player's own row is left out, so a new spelling with the same key as their old
            // name is not refused as Taken.
            if (nameHeld(t, key, id))
                return OsOnlineStatus::Taken;
            // name_held becomes 1 here even for a player whose old name held no key, so a rename
            // gives them a name of their own. If another process took the key since the check, the
            // unique index fails this statement as Taken.
            t.run("UPDATE players SET persona = $1, name_key = $2, name_held = 1 WHERE id = $3", {persona, key, id});
            return OsOnlineStatus::Ok;
        });
    }

    OsOnlineStatus offerFriendship(u64 from, u64 to, u64 pendingMax) override
    {
        return tx(false, [&](Tx& t) {
            // One offerer at a time per player, so two processes cannot both
            // pass the bound.
            t.run("SELECT pg_advisory_xact_lock(3, hashtext($1::TEXT))", {from});
            // Counts the player's offers that have no answering offer, and asks whether the two
            // already have one either way. It is a statement of its own after the lock: at the
            // server's usual level each statement sees what was committed before it began, so
            // offers made by the lock's last holder are counted.
            Result p = t.run("SELECT (SELECT COUNT(*) FROM friend_offers a WHERE a.from_id = $1 AND NOT EXISTS("
                             "SELECT 1 FROM friend_offers b WHERE b.from_id = a.to_id AND b.to_id = a.from_id)), "
                             "EXISTS(SELECT 1 FROM friend_offers WHERE (from_id = $1 AND to_id = $2) OR "
                             "(from_id = $2 AND to_id = $1))",
                             {from, to});
            if (t.failed())
                return OsOnlineStatus::Ok;
            // A boolean comes as "t" or "f" in text form. At 100 unanswered offers with a limit of
            // 100, an offer to a new player is Full, while an answer to someone's offer still
            // passes.
            if (p.text(0, 1) != "t" && static_cast<u64>(p.integer(0, 0)) >= pendingMax)
                return OsOnlineStatus::Full;
            t.run("INSERT INTO friend_offers(from_id, to_id) VALUES($1, $2) ON CONFLICT DO NOTHING", {from, to});
            return OsOnlineStatus::Ok;
        });
    }

    OsOnlineStatus friendsOf(u64 id, std::vector<u64>& out) override
    {
        return tx(true, [&](Tx& t) {
            // The qualified name is needed because this method hides the free function of the same
            // name.
            out = Kv2Online::friendsOf(t, id);
            return OsOnlineStatus::Ok;
        });
    }

    OsOnlineStatus stats(u64 id, StatsRow& out) override
    {
        return tx(true, [&](Tx& t) {
            // Emptied inside the lambda, so an attempt that is run again does not add to the
            // results of the one before.
            out = {};
            Result s = t.run("SELECT name, value FROM stats WHERE owner = $1 ORDER BY name", {id});
            Result f = t.run("SELECT name, value FROM float_stats WHERE owner = $1 ORDER BY name", {id});
            // In order of seq, which a row gets when it is first stored and keeps through updates,
            // so the list does not change its order as achievements are unlocked.
            Result a = t.run("SELECT name, achieved FROM achievements WHERE owner = $1 ORDER BY seq", {id});
            // One check covers all three queries, as the Tx keeps the first failure; rows are read
            // only after it.
            if (t.failed())
                return OsOnlineStatus::Ok;
            for (int i = 0; i < s.rows(); ++i)
                out.stats[s.text(i, 0)] = static_cast<s32>(s.integer(i, 1));
            for (int i = 0; i < f.rows(); ++i)
                out.floats[f.text(i, 0)] = f.real(i, 1);
            for (int i = 0; i < a.rows(); ++i)
                out.achievements.emplace_back(a.text(i, 0), a.integer(i, 1) != 0);
            return OsOnlineStatus::Ok;
        });
    }

    // Adds or replaces the named values only: a name that is not in the input keeps its stored
    // value. All of it is one transaction, so a failure in the middle leaves none of it stored.
    OsOnlineStatus storeStats(u64 id, const StatsRow& in) override
    {
        return tx(false, [&](Tx& t) {
            for (const auto& [name, value] : in.stats)
                if (!t.failed())
                    t.run("INSERT INTO stats(owner, name, value) VALUES($1, $2, $3) "
                          "ON CONFLICT(owner, name) DO UPDATE SET value = excluded.value",
                          {id, name, value});
            for (const auto& [name, value] : in.floats) {
                // 17 significant digits are enough for a double to come back as the same value:
                // 0.1 goes as 0.10000000000000001.
                char text[40];
                std::snprintf(text, sizeof text, "%.17g", value);
                if (!t.failed())
                    t.run("INSERT INTO float_stats(owner, name, value) VALUES($1, $2, $3) "
                          "ON CONFLICT(owner, name) DO UPDATE SET value = excluded.value",
                          {id, name, text});
            }
            // An achievement once reached stays so: storing 0 over 1 gives GREATEST(1, 0) = 1. The
            // unlock time is set with the first 1 and COALESCE keeps it through later calls. Only
            // resetStats takes either back.
            for (const auto& [name, achieved] : in.achievements)
                if (!t.failed())
                    t.run("INSERT INTO achievements(owner, name, achieved, unlock_time) "
                          "VALUES($1, $2, $3, CASE WHEN $3 <> 0 THEN $4::BIGINT END) ON CONFLICT(owner, name) DO "
                          "UPDATE SET achieved = GREATEST(achievements.achieved, excluded.achieved), "
                          "unlock_time = COALESCE(achievements.unlock_time, excluded.unlock_time)",
                          {id, name, achieved ? 1 : 0, epochSeconds()});
            return OsOnlineStatus::Ok;
        });
    }

    OsOnlineStatus resetStats(u64 id, bool achievementsToo) override
    {
        return tx(false, [&](Tx& t) {
            t.run("DELETE FROM stats WHERE owner = $1", {id});
            t.run("DELETE FROM float_stats WHERE owner = $1", {id});
            // The rows stay, so the achievements keep their names and order. With unlock_time null
            // again, the next unlock records a new time.
            if (achievementsToo)
                t.run("UPDATE achievements SET achieved = 0, unlock_time = NULL WHERE owner = $1", {id});
            return OsOnlineStatus::Ok;
        });
    }

    OsOnlineStatus readFile(u64 owner, const std::string& name, std::vector<u8>& bytes) override
    {
        // Cleared up front, so bytes is empty whenever the answer is NotFound or a failure.
        bytes.clear();
        return tx(true, [&](Tx& t) {
            Result r = t.run("SELECT data FROM files WHERE owner = $1 AND name = $2", {owner, name});
            if (t.failed())
                return OsOnlineStatus::Ok;
            if (r.rows() == 0)
                return OsOnlineStatus::NotFound;
            // The whole file is held twice for a moment, escaped in the result and decoded in the
            // vector; readFilePart bounds that for large files.
            bytes = r.bytes(0, 0);
            return OsOnlineStatus::Ok;
        });
    }

    // SQL counts bytes from 1, so offset 0 is asked for as 1. An offset past the end gives no
    // bytes while total is still filled in, which shows a reader that it is done. Both numbers are
    // cast to INTEGER, so one beyond its range is refused by the server as InvalidArgument.
    OsOnlineStatus readFilePart(u64 owner, const std::string& name, u64 at, std::size_t n, FilePart& part) override
    {
        part = {};
        return tx(true, [&](Tx& t) {
            // substring fetches only the slices of a value stored out of line.
            Result r = t.run("SELECT octet_length(data), xmin::TEXT::BIGINT, "
                             "substring(data FROM $3::INTEGER FOR $4::INTEGER) FROM files WHERE owner = $1 AND name = $2",
                             {owner, name, static_cast<s64>(at + 1), static_cast<s64>(n)});
            if (t.failed())
                return OsOnlineStatus::Ok;
            if (r.rows() == 0)
                return OsOnlineStatus::NotFound;
            part.total = static_cast<u64>(r.integer(0, 0));
            // The row's version: every write of the file makes a new one.
            part.version = r.integer(0, 1);
            std::vector<u8> bytes = r.bytes(0, 2);
            part.bytes.assign(bytes.begin(), bytes.end());
            return OsOnlineStatus::Ok;
        });
    }

    OsOnlineStatus writeFile(u64 owner, const std::string& name, const std::string& bytes,
                             const FileLimits& limits) override
    {
        return tx(false, [&](Tx& t) {
            // One writer per player at a time, so two processes cannot both
            // pass the limits.
            t.run("SELECT pg_advisory_xact_lock(1, hashtext($1::TEXT))", {owner});
            // The file being written is left out, as its old bytes are about to go. At a limit of
            // 64, rewriting one of 64 files counts 63 + 1 and passes, while a new file counts 64 +
            // 1 and is refused.
            Result u = t.run("SELECT COUNT(*), COALESCE(SUM(octet_length(data)), 0) FROM files "
                             "WHERE owner = $1 AND name <> $2",
                             {owner, name});
            if (t.failed())
                return OsOnlineStatus::Ok;
            // Reaching a limit exactly is allowed. The refusal comes before the DELETE, so a write
            // that is too large leaves the stored file as it was.
            if (static_cast<u64>(u.integer(0, 0)) + 1 > limits.files ||
                static_cast<u64>(u.integer(0, 1)) + bytes.size() > limits.bytes)
                return OsOnlineStatus::Full;
            // The bytes go from the caller's one copy to the server: a rewrite
            // is a new row (the lock above keeps other writers of the
            // player's files out until it commits).
            t.run("DELETE FROM files WHERE owner = $1 AND name = $2", {owner, name});
            // Binary COPY takes a BIGINT as 8 bytes in this order: v = 258 gives six zeros, then 1
            // and 2.
            auto bigEndian = [](u64 v) {
                std::array<char, 8> b;
                for (int i = 0; i < 8; ++i)
                    b[static_cast<std::size_t>(i)] = static_cast<char>((v >> (56 - 8 * i)) & 0xff);
                return b;
            };
            // Named variables, because copyRow gets only views of their bytes and both must live
            // until it returns.
            const std::array<char, 8> who = bigEndian(owner), when = bigEndian(static_cast<u64>(epochSeconds()));
            t.copyRow("COPY files(owner, name, data, updated) FROM STDIN (FORMAT binary)",
                      {who, name, bytes, when});
            // copyRow returns nothing. If it failed, the Tx knows, and run() rolls back, which
            // also brings the deleted row back.
            return OsOnlineStatus::Ok;
        });
    }

    OsOnlineStatus removeFile(u64 owner, const std::string& name) override
    {
        return tx(false, [&](Tx& t) {
            Result r = t.run("DELETE FROM files WHERE owner = $1 AND name = $2", {owner, name});
            // A file that was not there affects no row and answers NotFound.
            return t.failed() || r.affected() > 0 ? OsOnlineStatus::Ok : OsOnlineStatus::NotFound;
        });
    }

    OsOnlineStatus fileSize(u64 owner, const std::string& name, u64& bytes) override
    {
        bytes = 0;
        return tx(true, [&](Tx& t) {
            // octet_length is worked out by the server, so none of the file's bytes are sent.
            Result r = t.run("SELECT octet_length(data) FROM files WHERE owner = $1 AND name = $2", {owner, name});
            if (t.failed())
                return OsOnlineStatus::Ok;
            if (r.rows() == 0)
                return OsOnlineStatus::NotFound;
            bytes = static_cast<u64>(r.integer(0, 0));
            return OsOnlineStatus::Ok;
        });
    }

    OsOnlineStatus findBoard(const std::string& name, bool create, u64& board) override
    {
        board = 0;
        // Used twice: as the whole of the read, and after the insert in the write. It answers
        // NotFound only when the query worked and found no row.
        auto lookup = [&](Tx& t) {
            Result r = t.run("SELECT id FROM leaderboards WHERE name = $1", {name});
            if (t.failed())
                return OsOnlineStatus::Ok;
            if (r.rows() == 0)
                return OsOnlineStatus::NotFound;
            board = static_cast<u64>(r.integer(0, 0));
            return OsOnlineStatus::Ok;
        };
        OsOnlineStatus st = tx(true, lookup);
        // A board that exists costs one read transaction and no lock; only a missing one that may
        // be made goes on to write.
        if (st != OsOnlineStatus::NotFound || !create)
            return st;
        return tx(false, [&](Tx& t) {
            // Two callers may both have missed the board. The name is unique, so the later insert
            // does nothing, and the lookup after it finds the one row for both.
            t.run("INSERT INTO leaderboards(name, sort_method, display_type) VALUES($1, 2, 1) "
                  "ON CONFLICT(name) DO NOTHING",
                  {name});
            return lookup(t);
        });
    }

    OsOnlineStatus download(u64 board, u64 user, Qd::OsBoardRange range, s32 first, s32 last,
                            Qd::OsBoardPage& page) override
    {
        return tx(true, [&](Tx& t) {
            // Set inside the lambda, so entries gathered by a failed attempt are gone before the
            // next.
            page = {};
            if (!boardExists(t, board))
                return OsOnlineStatus::NotFound;
            page.total = boardTotal(t, board);
            PostgresBoardReads reads(t, board);
            // boardRange() can be false because the request was wrong or because a query failed.
            // Only the first is InvalidArgument; for a failure the Tx keeps its own status and may
            // be retried.
            if (!boardRange(reads, user, range, first, last, page.entries) && !t.failed())
                return OsOnlineStatus::InvalidArgument;
            return OsOnlineStatus::Ok;
        });
    }

    OsOnlineStatus downloadUsers(u64 board, const std::vector<u64>& users, Qd::OsBoardPage& page) override
    {
        return tx(true, [&](Tx& t) {
            page = {};
            if (!boardExists(t, board))
                return OsOnlineStatus::NotFound;
            page.total = boardTotal(t, board);
            PostgresBoardReads reads(t, board);
            // A query that fails in here is recorded in the Tx, so the Ok below is not what the
            // caller gets in that case.
            boardUsers(reads, users, page.entries);
            return OsOnlineStatus::Ok;
        });
    }

    // One round trip: the upload is one function call in its own transaction.
    OsOnlineStatus upload(u64 board, u64 user, s32 score, const std::vector<s32>& details, bool& changed) override
    {
        // Checked before a connection is taken, so a refused list costs the pool nothing.
        if (details.size() > Qd::kOsBoardDetailsMax)
            return OsOnlineStatus::InvalidArgument;
        return one([&](Tx& t) {
            changed = false;
            // All the function's statements run inside the transaction of this one SELECT, so
            // entry, counts and ties change together or not at all.
            Result r = t.run("SELECT kv_board_upload($1, $2, $3, $4, $5)",
                             {board, user, score, Param::bytes(Qd::osBoardDetailsPack(details)), epochSeconds()});
            if (t.failed())
                return OsOnlineStatus::Ok;
            // The function answers -1, 0 or 1. The -2 is set here for a result without its one row
            // and ends as Corrupt below.
            s64 outcome = r.rows() == 1 ? r.integer(0, 0) : -2;
            if (outcome == -1)
                return OsOnlineStatus::NotFound;
            if (outcome < 0)
                return OsOnlineStatus::Corrupt;
            // 0 means the stored score was better or equal, so entry, details and write number
            // stayed as they were: repeating one's best score does not move the entry among its
            // ties.
            changed = outcome == 1;
            return OsOnlineStatus::Ok;
        });
    }

private:
    // Waits without a time limit until a connection is free, so a lambda must not call back into
    // the store: it already holds one and could wait for itself. The last one returned is lent
    // first.
    PGconn* take()
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_wake.wait(g, [&] { return !m_free.empty(); });
        PGconn* c = m_free.back();
        m_free.pop_back();
        return c;
    }
    // The lock is released before the wake-up, so the woken thread does not run straight into it.
    // One connection came back, so one waiter is woken.
    void give(PGconn* c)
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_free.push_back(c);
        }
        m_wake.notify_one();
    }

    std::string m_url;
    // Counts this process's takes, and only to time the sweep in takeAllowance; the allowances
    // themselves are in the database.
    std::atomic<u64> m_allowanceTakes{0};
    // Guards m_free alone. It is not held while a query runs, so a slow call keeps one connection
    // busy, not the others.
    std::mutex m_lock;
    std::condition_variable m_wake;
    // The idle connections, owned by the store. One that is lent out is missing from here until
    // give().
    std::vector<PGconn*> m_free;
};

// Stores from before names were compared by their key, inside the schema's
// transaction: each player's name gets its key, and the first player (by
// creation, then id) of each key holds it. A later one of the same key keeps
// their name, holding none: a new player or a rename cannot take a held key,
// and the index that keeps held keys unique holds only those.
bool keyNames(PGconn* c)
{
    // Sends no BEGIN: it works inside the opener's transaction, which commits or rolls back the
    // keys with the tables.
    Tx t(c);
    // Only players without a key are read. The order settles who holds a shared key: of two with
    // the same key, the earlier finds no holder and gets 1, the later finds that one and gets 0.
    Result rows = t.run("SELECT id, persona FROM players WHERE name_key IS NULL ORDER BY created, id");
    for (int i = 0; !t.failed() && i < rows.rows(); ++i)
        t.run("UPDATE players SET name_key = $1, name_held = CASE WHEN EXISTS(SELECT 1 FROM players WHERE "
              "name_key = $1 AND name_held = 1) THEN 0 ELSE 1 END WHERE id = $2",
              {displayNameKey(rows.text(i, 1)), rows.integer(i, 0)});
    // Made after the loop, when at most one player per key holds it. Result::failure() knows this
    // index by name to answer Taken, and the opening check looks for it as well, so a new name has
    // to go into all three places.
    t.run("CREATE UNIQUE INDEX IF NOT EXISTS players_name_key ON players(name_key) WHERE name_held = 1");
    return !t.failed();
}

} // namespace

// Returns null with the reason in error when a connection or the tables cannot be had, and then
// closes every connection it made. On success the store owns them. If any one of the pool fails to
// connect, the opening fails.
std::unique_ptr<Store> openPostgresStore(const std::string& url, std::string& error, int connections)
{
    std::vector<PGconn*> conns;
    // The reason is passed as a finished string, because PQfinish frees the connection that its
    // text came from.
    auto fail = [&](const std::string& why) {
        error = why;
        for (PGconn* c : conns)
            PQfinish(c);
        return nullptr;
    };
    for (int i = 0; i < std::max(1, connections); ++i) {
        PGconn* c = PQconnectdb(url.c_str());
        // Kept before its status is known: PQconnectdb hands back an object that needs PQfinish
        // even when connecting failed, and fail() closes what is in this list.
        conns.push_back(c);
        if (PQstatus(c) != CONNECTION_OK)
            return fail(std::string("the store cannot be reached: ") + PQerrorMessage(c));
        // Notices (a table that already exists) are not the operator's news.
        PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
        // The rank queries' estimates look costly enough to compile, which
        // takes longer than running them many times over.
        PQclear(PQexec(c, "SET jit = off"));
    }
    PGconn* c = conns[0];
    // A store already made is not touched: its tables' locks would wait for
    // the transactions of a process that died mid-write.
    auto current = [c] {
        // Asks for objects from different steps of making a store: the last index of kMigration, a
        // column of players, a table of kSchema and the index keyNames() makes last. A later
        // change to the tables needs its own test here, or a store that has these will open
        // without the change.
        PGresult* have = PQexec(c, "SELECT to_regclass('leaderboard_tie_rank') IS NOT NULL AND EXISTS(SELECT 1 "
                                   "FROM information_schema.columns WHERE table_name = 'players' AND "
                                   "column_name = 'token_renewed') AND to_regclass('allowances') IS NOT NULL AND to_regclass('players_name_key') IS NOT NULL");
        // A query that fails counts as not current, so the opening goes on to the locked path.
        bool yes = PQresultStatus(have) == PGRES_TUPLES_OK && PQntuples(have) == 1 &&
                   std::strcmp(PQgetvalue(have, 0, 0), "t") == 0;
        PQclear(have);
        return yes;
    };
    if (current())
        return std::make_unique<PostgresStore>(url, std::move(conns));
    // Held until this transaction ends, by COMMIT, by ROLLBACK or by the connection closing, so a
    // process that dies here does not keep others out.
    std::string lock = "SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLock) + ")";
    PQclear(PQexec(c, "BEGIN"));
    PGresult* l = PQexec(c, lock.c_str());
    bool locked = PQresultStatus(l) == PGRES_TUPLES_OK;
    PQclear(l);
    // Another process may have made it while this one waited: the migration
    // renumbers and recounts, which is only for a store nobody serves yet.
    if (locked && current()) {
        PQclear(PQexec(c, "COMMIT"));
        return std::make_unique<PostgresStore>(url, std::move(conns));
    }
    // Without the lock nothing is run, r stays null, and the opening ends in the failure path.
    // PQexec stops at the first statement that fails and gives that one's result, so a single
    // status covers the whole string.
    PGresult* r = locked ? PQexec(c, kSchema) : nullptr;
    bool made = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    if (made) {
        PQclear(r);
        r = PQexec(c, kMigration);
        made = PQresultStatus(r) == PGRES_COMMAND_OK;
    }
    if (made) {
        PQclear(r);
        // Nulled because the PQclear below runs on every path and would otherwise free this result
        // twice.
        r = nullptr;
        made = keyNames(c);
    }
    // Copied before the ROLLBACK, which replaces the connection's error text.
    std::string why = made ? "" : PQerrorMessage(c);
    PQclear(r);
    // Tables, migration and name keys stand or fall as one, so a failed attempt leaves the store
    // as it was and the next opening starts over.
    PQclear(PQexec(c, made ? "COMMIT" : "ROLLBACK"));
    if (!made)
        return fail("the store's tables cannot be made: " + why);
    return std::make_unique<PostgresStore>(url, std::move(conns));
}

} // namespace Kv2Online
