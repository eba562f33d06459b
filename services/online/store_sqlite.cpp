#include "services/online/store.h"
#include "os/online/sqlite_store.h"
#include <ctime>
#include <mutex>
#include <openssl/rand.h>

namespace Kv2Online {

using Qd::OsSqlStatement;
using Qd::s64;

namespace {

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
CREATE TABLE IF NOT EXISTS files(
  owner INTEGER NOT NULL,
  name TEXT NOT NULL,
  data BLOB NOT NULL,
  updated INTEGER NOT NULL,
  PRIMARY KEY(owner, name));
)sql";

s64 now() { return static_cast<s64>(std::time(nullptr)); }

class SqliteStore : public Store {
public:
    explicit SqliteStore(sqlite3* db) : m_db(db) {}
    ~SqliteStore() override { sqlite3_close(m_db); }

    // One immediate transaction, under the store's lock.
    OsOnlineStatus tx(const std::function<int()>& fn)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return Qd::osSqliteStatus(Qd::osSqlTransaction(m_db, fn));
    }

    OsOnlineStatus addPlayer(const std::string& persona, const std::string& tokenHash, PlayerRow& row) override
    {
        return tx([&] {
            for (int attempt = 0; attempt < 8; ++attempt) {
                u64 r = 0;
                if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1)
                    return SQLITE_ERROR;
                // The individual-account form, as the local store makes ids.
                u64 id = (u64{0x01100001} << 32) | (r & 0xffffffffu) | 1u;
                OsSqlStatement s(m_db, "INSERT INTO players(id, persona, token_hash, created) VALUES(?, ?, ?, ?) "
                                       "ON CONFLICT(id) DO NOTHING");
                if (!s.ok())
                    return s.prepareResult();
                s.integer(1, static_cast<s64>(id));
                s.text(2, persona);
                s.text(3, tokenHash);
                s.integer(4, now());
                int rc = s.step();
                if (rc != SQLITE_DONE)
                    return rc;
                if (sqlite3_changes(m_db) > 0) {
                    row.id = id;
                    row.persona = persona;
                    return SQLITE_OK;
                }
            }
            return SQLITE_FULL;
        });
    }

    OsOnlineStatus checkPlayer(u64 id, const std::string& tokenHash, PlayerRow& row) override
    {
        bool found = false;
        OsOnlineStatus st = tx([&] {
            OsSqlStatement s(m_db, "SELECT persona, token_hash FROM players WHERE id = ?");
            if (!s.ok())
                return s.prepareResult();
            s.integer(1, static_cast<s64>(id));
            int rc = s.step();
            if (rc == SQLITE_ROW) {
                std::string stored = s.columnText(1);
                // Both are hex digests of one length: compare every byte.
                unsigned diff = stored.size() != tokenHash.size();
                for (std::size_t i = 0; i < stored.size() && i < tokenHash.size(); ++i)
                    diff |= static_cast<unsigned>(stored[i] ^ tokenHash[i]);
                found = diff == 0;
                row.id = id;
                row.persona = s.columnText(0);
                return SQLITE_OK;
            }
            return rc == SQLITE_DONE ? SQLITE_OK : rc;
        });
        if (st != OsOnlineStatus::Ok)
            return st;
        return found ? OsOnlineStatus::Ok : OsOnlineStatus::NotFound;
    }

    OsOnlineStatus renamePlayer(u64 id, const std::string& persona) override
    {
        return tx([&] {
            OsSqlStatement s(m_db, "UPDATE players SET persona = ? WHERE id = ?");
            if (!s.ok())
                return s.prepareResult();
            s.text(1, persona);
            s.integer(2, static_cast<s64>(id));
            int rc = s.step();
            return rc == SQLITE_DONE ? SQLITE_OK : rc;
        });
    }

    OsOnlineStatus playerExists(u64 id) override
    {
        bool found = false;
        OsOnlineStatus st = tx([&] {
            OsSqlStatement s(m_db, "SELECT 1 FROM players WHERE id = ?");
            s.integer(1, static_cast<s64>(id));
            int rc = s.step();
            found = rc == SQLITE_ROW;
            return rc == SQLITE_ROW ? SQLITE_OK : rc;
        });
        if (st != OsOnlineStatus::Ok)
            return st;
        return found ? OsOnlineStatus::Ok : OsOnlineStatus::NotFound;
    }

    OsOnlineStatus offerFriendship(u64 from, u64 to) override
    {
        return tx([&] {
            OsSqlStatement s(m_db, "INSERT INTO friend_offers(from_id, to_id) VALUES(?, ?) ON CONFLICT DO NOTHING");
            s.integer(1, static_cast<s64>(from));
            s.integer(2, static_cast<s64>(to));
            return s.step();
        });
    }

    int friendsLocked(u64 id, std::vector<u64>& out)
    {
        out.clear();
        OsSqlStatement s(m_db, "SELECT a.to_id FROM friend_offers a JOIN friend_offers b "
                               "ON b.from_id = a.to_id AND b.to_id = a.from_id WHERE a.from_id = ? "
                               "ORDER BY a.to_id LIMIT 100");
        if (!s.ok())
            return s.prepareResult();
        s.integer(1, static_cast<s64>(id));
        int rc;
        while ((rc = s.step()) == SQLITE_ROW)
            out.push_back(static_cast<u64>(s.columnInt(0)));
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    OsOnlineStatus friendsOf(u64 id, std::vector<u64>& out) override
    {
        return tx([&] { return friendsLocked(id, out); });
    }

    OsOnlineStatus stats(u64 id, StatsRow& out) override
    {
        out = {};
        return tx([&] {
            {
                OsSqlStatement s(m_db, "SELECT name, value FROM stats WHERE owner = ? ORDER BY name");
                s.integer(1, static_cast<s64>(id));
                int rc;
                while ((rc = s.step()) == SQLITE_ROW)
                    out.stats[s.columnText(0)] = static_cast<s32>(s.columnInt(1));
                if (rc != SQLITE_DONE)
                    return rc;
            }
            {
                OsSqlStatement s(m_db, "SELECT name, value FROM float_stats WHERE owner = ? ORDER BY name");
                s.integer(1, static_cast<s64>(id));
                int rc;
                while ((rc = s.step()) == SQLITE_ROW)
                    out.floats[s.columnText(0)] = s.columnDouble(1);
                if (rc != SQLITE_DONE)
                    return rc;
            }
            OsSqlStatement s(m_db, "SELECT name, achieved FROM achievements WHERE owner = ? ORDER BY rowid");
            s.integer(1, static_cast<s64>(id));
            int rc;
            while ((rc = s.step()) == SQLITE_ROW)
                out.achievements.emplace_back(s.columnText(0), s.columnInt(1) != 0);
            return rc;
        });
    }

    OsOnlineStatus storeStats(u64 id, const StatsRow& in) override
    {
        return tx([&] {
            for (const auto& [name, value] : in.stats) {
                OsSqlStatement s(m_db, "INSERT INTO stats(owner, name, value) VALUES(?, ?, ?) "
                                       "ON CONFLICT(owner, name) DO UPDATE SET value = excluded.value");
                s.integer(1, static_cast<s64>(id));
                s.text(2, name);
                s.integer(3, value);
                int rc = s.step();
                if (rc != SQLITE_DONE)
                    return rc;
            }
            for (const auto& [name, value] : in.floats) {
                OsSqlStatement s(m_db, "INSERT INTO float_stats(owner, name, value) VALUES(?, ?, ?) "
                                       "ON CONFLICT(owner, name) DO UPDATE SET value = excluded.value");
                s.integer(1, static_cast<s64>(id));
                s.text(2, name);
                s.real(3, value);
                int rc = s.step();
                if (rc != SQLITE_DONE)
                    return rc;
            }
            for (const auto& [name, achieved] : in.achievements) {
                // An unlock is never taken back by a store; only a reset does.
                OsSqlStatement s(m_db, "INSERT INTO achievements(owner, name, achieved, unlock_time) "
                                       "VALUES(?1, ?2, ?3, CASE WHEN ?3 THEN ?4 END) ON CONFLICT(owner, name) DO "
                                       "UPDATE SET achieved = MAX(achieved, excluded.achieved), "
                                       "unlock_time = COALESCE(unlock_time, excluded.unlock_time)");
                s.integer(1, static_cast<s64>(id));
                s.text(2, name);
                s.integer(3, achieved ? 1 : 0);
                s.integer(4, now());
                int rc = s.step();
                if (rc != SQLITE_DONE)
                    return rc;
            }
            return SQLITE_OK;
        });
    }

    OsOnlineStatus resetStats(u64 id, bool achievementsToo) override
    {
        return tx([&] {
            OsSqlStatement s(m_db, "DELETE FROM stats WHERE owner = ?");
            s.integer(1, static_cast<s64>(id));
            int rc = s.step();
            if (rc != SQLITE_DONE)
                return rc;
            OsSqlStatement f(m_db, "DELETE FROM float_stats WHERE owner = ?");
            f.integer(1, static_cast<s64>(id));
            rc = f.step();
            if (rc != SQLITE_DONE || !achievementsToo)
                return rc;
            OsSqlStatement a(m_db, "UPDATE achievements SET achieved = 0, unlock_time = NULL WHERE owner = ?");
            a.integer(1, static_cast<s64>(id));
            return a.step();
        });
    }

    OsOnlineStatus readFile(u64 owner, const std::string& name, std::vector<u8>& bytes) override
    {
        bool found = false;
        bytes.clear();
        OsOnlineStatus st = tx([&] {
            OsSqlStatement s(m_db, "SELECT data FROM files WHERE owner = ? AND name = ?");
            s.integer(1, static_cast<s64>(owner));
            s.text(2, name);
            int rc = s.step();
            if (rc == SQLITE_ROW) {
                found = true;
                bytes = s.columnBlob(0);
                return SQLITE_OK;
            }
            return rc;
        });
        if (st != OsOnlineStatus::Ok)
            return st;
        return found ? OsOnlineStatus::Ok : OsOnlineStatus::NotFound;
    }

    OsOnlineStatus writeFile(u64 owner, const std::string& name, const std::string& bytes) override
    {
        return tx([&] {
            OsSqlStatement s(m_db, "INSERT INTO files(owner, name, data, updated) VALUES(?, ?, ?, ?) "
                                   "ON CONFLICT(owner, name) DO UPDATE SET data = excluded.data, "
                                   "updated = excluded.updated");
            s.integer(1, static_cast<s64>(owner));
            s.text(2, name);
            s.blob(3, std::span<const u8>(reinterpret_cast<const u8*>(bytes.data()), bytes.size()));
            s.integer(4, now());
            return s.step();
        });
    }

    OsOnlineStatus removeFile(u64 owner, const std::string& name) override
    {
        bool found = false;
        OsOnlineStatus st = tx([&] {
            OsSqlStatement s(m_db, "DELETE FROM files WHERE owner = ? AND name = ?");
            s.integer(1, static_cast<s64>(owner));
            s.text(2, name);
            int rc = s.step();
            found = sqlite3_changes(m_db) > 0;
            return rc;
        });
        if (st != OsOnlineStatus::Ok)
            return st;
        return found ? OsOnlineStatus::Ok : OsOnlineStatus::NotFound;
    }

    OsOnlineStatus fileSize(u64 owner, const std::string& name, u64& bytes) override
    {
        bool found = false;
        bytes = 0;
        OsOnlineStatus st = tx([&] {
            OsSqlStatement s(m_db, "SELECT length(data) FROM files WHERE owner = ? AND name = ?");
            s.integer(1, static_cast<s64>(owner));
            s.text(2, name);
            int rc = s.step();
            if (rc == SQLITE_ROW) {
                found = true;
                bytes = static_cast<u64>(s.columnInt(0));
                return SQLITE_OK;
            }
            return rc;
        });
        if (st != OsOnlineStatus::Ok)
            return st;
        return found ? OsOnlineStatus::Ok : OsOnlineStatus::NotFound;
    }

    OsOnlineStatus findBoard(const std::string& name, u64& board) override
    {
        // Boards are made on first use: the game names them, one per table.
        std::lock_guard<std::mutex> g(m_lock);
        return Qd::osSqliteStatus(Qd::osBoardFind(m_db, name, true, board));
    }

    int names(Qd::OsBoardPage& page)
    {
        for (Qd::OsBoardEntry& e : page.entries) {
            OsSqlStatement s(m_db, "SELECT persona FROM players WHERE id = ?");
            s.integer(1, static_cast<s64>(e.user));
            int rc = s.step();
            if (rc == SQLITE_ROW)
                e.name = s.columnText(0);
            else if (rc != SQLITE_DONE)
                return rc;
        }
        return SQLITE_OK;
    }

    OsOnlineStatus download(u64 board, u64 user, Qd::OsBoardRange range, s32 first, s32 last,
                            Qd::OsBoardPage& page) override
    {
        return tx([&] {
            std::vector<u64> friends;
            int rc = range == Qd::OsBoardRange::Friends ? friendsLocked(user, friends) : SQLITE_OK;
            if (rc == SQLITE_OK)
                rc = Qd::osBoardDownload(m_db, board, user, range, first, last, friends, page);
            return rc == SQLITE_OK ? names(page) : rc;
        });
    }

    OsOnlineStatus downloadUsers(u64 board, const std::vector<u64>& users, Qd::OsBoardPage& page) override
    {
        return tx([&] {
            int rc = Qd::osBoardTotal(m_db, board, page.total);
            if (rc == SQLITE_OK)
                rc = Qd::osBoardUsers(m_db, board, users, page.entries);
            return rc == SQLITE_OK ? names(page) : rc;
        });
    }

    OsOnlineStatus upload(u64 board, u64 user, s32 score, const std::vector<s32>& details, bool& changed) override
    {
        return tx([&] {
            OsSqlStatement s(m_db, "SELECT 1 FROM leaderboards WHERE id = ?");
            s.integer(1, static_cast<s64>(board));
            int rc = s.step();
            if (rc != SQLITE_ROW)
                return rc == SQLITE_DONE ? SQLITE_NOTFOUND : rc;
            return Qd::osBoardUploadKeepBest(m_db, board, user, score, details, now(), changed);
        });
    }

private:
    std::mutex m_lock;
    sqlite3* m_db;
};

} // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& error)
{
    sqlite3* db = nullptr;
    int rc = Qd::osSqlOpenWal(path, 5000, db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, Qd::kOsBoardSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        error = std::string("the store cannot be opened: ") + sqlite3_errstr(rc);
        if (db)
            sqlite3_close(db);
        return nullptr;
    }
    return std::make_unique<SqliteStore>(db);
}

} // namespace Kv2Online
