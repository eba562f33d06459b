// SQLite helpers shared by the stores of the online layer (the local
// backend's database and the online service's): prepared statements,
// one-transaction writes, result codes as statuses, and the leaderboard
// tables both keep.
#pragma once
#include "os/online/online.h"
#include <sqlite3.h>

#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace Qd {

OsOnlineStatus osSqliteStatus(int rc);

// One prepared statement, finalised on scope exit.
class OsSqlStatement {
public:
    OsSqlStatement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~OsSqlStatement() { sqlite3_finalize(m_stmt); }
    OsSqlStatement(const OsSqlStatement&) = delete;
    OsSqlStatement& operator=(const OsSqlStatement&) = delete;
    bool ok() const { return m_rc == SQLITE_OK && m_stmt; }
    int prepareResult() const { return m_rc; }
    sqlite3_stmt* get() { return m_stmt; }
    void text(int i, std::string_view s)
    {
        sqlite3_bind_text(m_stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    void integer(int i, s64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void real(int i, double v) { sqlite3_bind_double(m_stmt, i, v); }
    void blob(int i, std::span<const u8> b)
    {
        static const u8 empty = 0;
        sqlite3_bind_blob64(m_stmt, i, b.empty() ? &empty : b.data(), b.size(), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(m_stmt); }
    s64 columnInt(int i) { return sqlite3_column_int64(m_stmt, i); }
    double columnDouble(int i) { return sqlite3_column_double(m_stmt, i); }
    std::string columnText(int i)
    {
        const unsigned char* t = sqlite3_column_text(m_stmt, i);
        return t ? reinterpret_cast<const char*>(t) : "";
    }
    std::vector<u8> columnBlob(int i)
    {
        const u8* p = static_cast<const u8*>(sqlite3_column_blob(m_stmt, i));
        int n = sqlite3_column_bytes(m_stmt, i);
        return (p && n > 0) ? std::vector<u8>(p, p + n) : std::vector<u8>();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

// Runs fn (answering an SQLite code) inside one immediate transaction: commits
// on SQLITE_OK or SQLITE_DONE, rolls back otherwise. Answers the failing code
// (SQLITE_OK on success); onFailure hears what failed.
int osSqlTransaction(sqlite3* db, const std::function<int()>& fn,
                     const std::function<void(const char* what, int rc)>& onFailure = {});

// Opens (making it when missing) a database in WAL mode with full syncs.
// Answers SQLITE_OK or the failing code; db is null on failure, and
// *systemError (when given) holds the operating system's error number of
// the failure (0 when none was reported).
int osSqlOpenWal(const std::string& path, s32 busyTimeoutMs, sqlite3*& db, int* systemError = nullptr);

// The leaderboard tables (same columns in every store) and their rank index.
extern const char* const kOsBoardSchema;
// An entry's details as its details column keeps them in every store, the
// service's PostgreSQL one too: four bytes each, least significant first.
// Unpacking reads at most kOsBoardDetailsMax and drops a partial last one.
std::vector<u8> osBoardDetailsPack(std::span<const s32> details);
std::vector<s32> osBoardDetailsUnpack(std::span<const u8> bytes);

// Leaderboard queries over those tables. Entry names are left empty: the
// store that knows the players fills them. Rank order: higher score first,
// then the earlier write, then the lower user id.
int osBoardFind(sqlite3* db, std::string_view name, bool create, u64& board);
int osBoardTotal(sqlite3* db, u64 board, s32& total);
// Rank of the user's entry, 0 without one.
int osBoardRankOf(sqlite3* db, u64 board, u64 user, s32& rank);
int osBoardRange(sqlite3* db, u64 board, s32 first, s32 last, std::vector<OsBoardEntry>& out);
int osBoardUsers(sqlite3* db, u64 board, std::span<const u64> users, std::vector<OsBoardEntry>& out);
// Within the caller's transaction.
int osBoardUploadKeepBest(sqlite3* db, u64 board, u64 user, s32 score, std::span<const s32> details, s64 now,
                          bool& changed);
// One download as the interface answers it; friends lists the users besides
// the caller for the friends range.
int osBoardDownload(sqlite3* db, u64 board, u64 user, OsBoardRange range, s32 first, s32 last,
                    std::span<const u64> friends, OsBoardPage& page);

} // namespace Qd
