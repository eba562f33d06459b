// The local backend: the player's identity, statistics, achievements,
// leaderboards and remote files in one SQLite database in the player's data
// folder. Every write is one transaction in a write-ahead log synced in full,
// so a crash or power loss mid-write keeps everything stored before it.
//
// The player's identity is also kept in a small file beside the store
// ("identity.cfg"), so a lost or damaged store keeps the player who owns the
// profile. A store that does not open as one, or a database that is not the
// game's (other tables, another schema), is set aside ("online.db.damaged")
// without a byte written to it, and a new one started; one of a newer
// version is left untouched. The store and its journals ("-wal", "-shm",
// "-journal") are one set: a folder, pipe or device under any of their
// names sets the whole set aside unopened. A data folder that cannot be
// written, a disk too full to start the store, or a store that cannot be
// opened or written for any other reason plays on a store in memory
// (nothing is kept, which the game tells the player).
#include "os/online/online.h"
#include "os/online/sqlite_store.h"
#include "os/core/regular_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Qd {

namespace {

constexpr int kSchemaVersion = 1;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS identity(
  slot INTEGER PRIMARY KEY CHECK(slot = 1),
  user_id INTEGER NOT NULL,
  persona TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS stats(
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS achievements(
  name TEXT PRIMARY KEY,
  display_name TEXT NOT NULL,
  description TEXT NOT NULL,
  achieved INTEGER NOT NULL DEFAULT 0,
  unlock_time INTEGER);
CREATE TABLE IF NOT EXISTS files(
  name TEXT PRIMARY KEY,
  data BLOB NOT NULL,
  updated INTEGER NOT NULL);
)sql";

OsOnlineStatus statusOf(int rc) { return osSqliteStatus(rc); }

constexpr char kStoreName[] = "online.db";
constexpr char kIdentityName[] = "identity.cfg";
// Two short lines; anything past this is not an identity file.
constexpr std::size_t kIdentityFileMaxBytes = 4096;

// The tables of the game's store by their columns. The board tables are
// made at every start where they are missing (stores from before them).
struct TableShape {
    const char* name;
    std::initializer_list<const char*> columns;
    bool optional;
};
const TableShape kStoreTables[] = {
    {"identity", {"slot", "user_id", "persona"}, false},
    {"stats", {"name", "value"}, false},
    {"achievements", {"name", "display_name", "description", "achieved", "unlock_time"}, false},
    {"files", {"name", "data", "updated"}, false},
    {"leaderboards", {"id", "name", "sort_method", "display_type"}, true},
    {"leaderboard_entries", {"leaderboard", "user_id", "score", "details", "updated"}, true},
};

struct SavedIdentity {
    u64 id = 0;
    std::string persona;
};

// "user = <id>" and "persona = <name>" lines; id 0 when absent or malformed.
// Only a regular file is read, and only its first kIdentityFileMaxBytes.
SavedIdentity readIdentityFile(const std::string& folder)
{
    SavedIdentity out;
    std::string text;
    if (osReadRegularFile((folder + "/" + kIdentityName).c_str(), kIdentityFileMaxBytes, text) != 0)
        return out;
    std::string_view rest = text;
    for (int lines = 0; lines < 16 && !rest.empty(); ++lines) {
        const std::size_t end = rest.find('\n');
        const std::string line(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.rfind("user = ", 0) == 0) {
            char* end = nullptr;
            errno = 0;
            const unsigned long long v = std::strtoull(line.c_str() + 7, &end, 10);
            if (errno == 0 && end && *end == 0)
                out.id = v;
        } else if (line.rfind("persona = ", 0) == 0) {
            out.persona = line.substr(10);
        }
    }
    if (!osPersonaNameValid(out.persona))
        out.persona.clear();
    return out;
}

// The identity writer's temporaries: a prefix and a suffix of the game's
// own around the six letters or digits mkostemps puts in place of "XXXXXX",
// so that no file of the player's (say "identity.cfg.backup") is taken for one.
constexpr std::string_view kIdentityTemporaryPrefix = ".kevala2-identity.";
constexpr std::string_view kIdentityTemporarySuffix = ".writing";

bool identityTemporaryName(std::string_view name)
{
    constexpr std::string_view prefix = kIdentityTemporaryPrefix;
    constexpr std::string_view suffix = kIdentityTemporarySuffix;
    if (name.size() != prefix.size() + 6 + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(prefix.size() + 6) != suffix)
        return false;
    for (char c : name.substr(prefix.size(), 6))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Removes the temporaries a writer killed mid-write left in folder: regular
// files of the player's with the writer's names, which no writer holds (a
// live writer keeps its temporary locked from just after making it) and
// which are old enough that the one making it has had time to lock it.
void removeStaleIdentityTemporaries(const std::string& folder, const std::string& own)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::time_t now = std::time(nullptr);
    // A folder of many entries costs one pass; at most a few hundred are
    // removed per write.
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (removed >= 256)
            break;
        if (!identityTemporaryName(e->d_name))
            continue;
        const std::string path = folder + "/" + e->d_name;
        if (path == own)
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                          st.st_mtime + 2 <= now;
        // The lock is ours only when no writer holds the temporary; it goes
        // with the descriptor.
        if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat named {};
            // Still the file that was checked (not replaced meanwhile).
            if (::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino &&
                ::unlink(path.c_str()) == 0)
                ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// Written whole to a fresh temporary file (made by this call, readable by
// the player alone before its first byte) and moved over the old one. The
// temporary is locked while it is written, so that a later write tells a
// live writer's temporary from one a killed writer left, and removes those.
bool writeIdentityFile(const std::string& folder, u64 id, const std::string& persona)
{
    const std::string path = folder + "/" + kIdentityName;
    std::string tmp = folder + "/" + std::string(kIdentityTemporaryPrefix) + "XXXXXX" +
                      std::string(kIdentityTemporarySuffix);
    const int fd = ::mkostemps(tmp.data(), static_cast<int>(kIdentityTemporarySuffix.size()), O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    const std::string text = "user = " + std::to_string(id) + "\npersona = " + persona + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    removeStaleIdentityTemporaries(folder, tmp);
    return true;
}

// The store's journals: its write-ahead log, the log's index and the
// rollback journal, named by the store's name and these endings.
constexpr const char* kJournalEndings[] = {"-wal", "-shm", "-journal"};

// The first name of "online.db.damaged", "online.db.damaged.2" ... free for
// the store and each of its journals.
std::string asideName(const std::string& path)
{
    auto free = [](const std::string& name) {
        struct stat st {};
        return ::lstat(name.c_str(), &st) != 0 && errno == ENOENT;
    };
    for (int i = 1; i <= 100; ++i) {
        const std::string name = path + ".damaged" + (i > 1 ? "." + std::to_string(i) : std::string());
        bool all = free(name);
        for (const char* ending : kJournalEndings)
            all = all && free(name + ending);
        if (all)
            return name;
    }
    return {};
}

// Something stands under the name that is not a regular file, nor a link
// to one: a folder, pipe, device or socket, or a link to one of those or to
// nothing. The database library would wait on it, fail on it or take the
// store as one it may only read.
bool specialFile(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
        return true;
    return !S_ISREG(st.st_mode);
}

bool damagedStore(int rc) { return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB; }

// A store that cannot be written for lack of room: the database says the
// disk is full, or an input or output error came from a full disk (an
// existing store's shared-memory file, say). Other input or output errors
// are not a full disk.
bool storeFull(int rc, int systemError)
{
    return (rc & 0xff) == SQLITE_FULL ||
           ((rc & 0xff) == SQLITE_IOERR && (systemError == ENOSPC || systemError == EDQUOT));
}

enum class StoreKind { New, Ours, Newer, Foreign };

// The columns of a table, sorted; empty when there is no such table.
int tableColumns(sqlite3* db, const char* table, std::vector<std::string>& out)
{
    out.clear();
    OsSqlStatement s(db, "SELECT name FROM pragma_table_info(?1) ORDER BY name");
    if (!s.ok())
        return s.prepareResult();
    s.text(1, table);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        out.push_back(s.columnText(0));
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// What the database holds, by reading alone: nothing yet (a new file), the
// game's own tables at its version, a newer version, or anything else.
int classifyInRead(sqlite3* db, StoreKind& kind)
{
    kind = StoreKind::Foreign;
    int version = 0;
    {
        OsSqlStatement s(db, "PRAGMA user_version");
        int rc = s.ok() ? s.step() : s.prepareResult();
        if (rc != SQLITE_ROW)
            return rc;
        version = sqlite3_column_int(s.get(), 0);
    }
    s64 objects = 0;
    {
        OsSqlStatement s(db, "SELECT count(*) FROM sqlite_master");
        int rc = s.ok() ? s.step() : s.prepareResult();
        if (rc != SQLITE_ROW)
            return rc;
        objects = s.columnInt(0);
    }
    if (version > kSchemaVersion) {
        kind = StoreKind::Newer;
        return SQLITE_OK;
    }
    // The game sets its version in the transaction that makes its tables:
    // tables without it are another program's.
    if (version == 0) {
        kind = objects == 0 ? StoreKind::New : StoreKind::Foreign;
        return SQLITE_OK;
    }
    if (version != kSchemaVersion)
        return SQLITE_OK;
    std::vector<std::string> columns;
    for (const TableShape& t : kStoreTables) {
        const int rc = tableColumns(db, t.name, columns);
        if (rc != SQLITE_OK)
            return rc;
        if (columns.empty() && t.optional)
            continue;
        std::vector<std::string> wanted(t.columns.begin(), t.columns.end());
        std::sort(wanted.begin(), wanted.end());
        if (columns != wanted)
            return SQLITE_OK;
    }
    kind = StoreKind::Ours;
    return SQLITE_OK;
}

int classifyStore(sqlite3* db, StoreKind& kind)
{
    // One read transaction: a process making the store at this moment is
    // seen before its tables or after its version, never between.
    int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = classifyInRead(db, kind);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return rc;
}


using Statement = OsSqlStatement;

class LocalOnline;

class LocalUser : public OsOnlineUser {
public:
    explicit LocalUser(LocalOnline& o) : m_o(o) {}
    u64 id() override;
    bool loggedOn() override { return true; }

private:
    LocalOnline& m_o;
};

class LocalFriends : public OsOnlineFriends {
public:
    explicit LocalFriends(LocalOnline& o) : m_o(o) {}
    std::string personaName() override;
    OsOnlineStatus setPersonaName(std::string_view name) override;
    // A player on this machine alone has no friends.
    s32 friendCount() override { return 0; }
    u64 friendByIndex(s32) override { return 0; }

private:
    LocalOnline& m_o;
};

class LocalUtils : public OsOnlineUtils {
public:
    explicit LocalUtils(u32 appId) : m_appId(appId) {}
    u32 appId() override { return m_appId; }
    u32 serverRealTime() override { return static_cast<u32>(std::time(nullptr)); }

private:
    u32 m_appId;
};

class LocalApps : public OsOnlineApps {
public:
    std::string currentGameLanguage() override { return osLanguageFromLocale(); }
};

class LocalStats : public OsOnlineUserStats {
public:
    explicit LocalStats(LocalOnline& o) : m_o(o) {}
    bool requestCurrentStats() override;
    bool statsLoaded() override;
    u32 achievementCount() override;
    std::string achievementName(u32 index) override;
    std::string achievementDisplayAttribute(std::string_view name, std::string_view key) override;
    bool getAchievement(std::string_view name, bool& achieved) override;
    bool setAchievement(std::string_view name) override;
    bool getStat(std::string_view name, s32& value) override;
    bool setStat(std::string_view name, s32 value) override;
    bool getStatFloat(std::string_view name, float& value) override;
    bool setStatFloat(std::string_view name, float value) override;
    bool storeStats() override;
    bool resetAllStats(bool achievementsToo) override;

private:
    LocalOnline& m_o;
};

class LocalStorage : public OsRemoteStorage {
public:
    explicit LocalStorage(LocalOnline& o) : m_o(o) {}
    OsOnlineStatus read(std::string_view name, std::vector<u8>& bytes) override;
    OsOnlineStatus write(std::string_view name, std::span<const u8> bytes) override;
    OsOnlineStatus exists(std::string_view name) override;
    OsOnlineStatus remove(std::string_view name) override;
    OsOnlineStatus size(std::string_view name, u64& bytes) override;

private:
    LocalOnline& m_o;
};

class LocalBoards : public OsOnlineLeaderboards {
public:
    explicit LocalBoards(LocalOnline& o) : m_o(o) {}
    OsOnlineStatus find(std::string_view name, u64& board) override;
    OsOnlineStatus download(u64 board, OsBoardRange range, s32 first, s32 last, OsBoardPage& page) override;
    OsOnlineStatus downloadUsers(u64 board, std::span<const u64> users, OsBoardPage& page) override;
    OsOnlineStatus uploadKeepBest(u64 board, s32 score, std::span<const s32> details, bool& changed) override;

private:
    void name(OsBoardPage& page);
    LocalOnline& m_o;
};

class LocalOnline : public OsOnline {
public:
    LocalOnline(std::string folder, const OsLocalOnlineOptions& options)
        : m_folder(std::move(folder)), m_options(options), m_user(*this), m_friends(*this), m_utils(options.appId),
          m_stats(*this), m_storage(*this), m_boards(*this)
    {
    }
    ~LocalOnline() override { shutdown(); }

    const char* backendName() const override { return "local"; }
    bool init() override;
    u64 knownUserId() override;
    bool keepsData() const override { return !m_inMemory; }
    OsStoreNotice storeNotice() const override { return m_notice; }
    OsOnlineStatus lastWriteStatus() const override { return m_lastWrite.load(); }
    void shutdown() override;
    OsOnlineStatus initStatus() const override { return m_initStatus; }
    OsOnlineUser* user() override { return m_open ? &m_user : nullptr; }
    OsOnlineFriends* friends() override { return m_open ? &m_friends : nullptr; }
    OsOnlineUtils* utils() override { return m_open ? &m_utils : nullptr; }
    OsOnlineApps* apps() override { return m_open ? &m_apps : nullptr; }
    OsOnlineUserStats* userStats() override { return m_open ? &m_stats : nullptr; }
    OsRemoteStorage* remoteStorage() override { return m_open ? &m_storage : nullptr; }
    OsOnlineLeaderboards* leaderboards() override { return m_open ? &m_boards : nullptr; }

    // Guards the connection and the cached values for every caller's thread.
    std::mutex lock;
    sqlite3* db() { return m_db; }
    u64 userId() const { return m_userId; }
    std::string persona() const { return m_persona; }
    // The caller holds the lock.
    OsOnlineStatus renameLocked(std::string_view name);
    // Moves a stored file to the first free "<name>.damaged[.N]" (the lock held).
    void setAsideFileLocked(std::string_view name);
    bool statsLoaded = false;
    void postReceived(s32 result) { post(OsUserStatsReceived{m_options.appId, result, m_userId}); }
    void postStored(s32 result) { post(OsUserStatsStored{m_options.appId, result}); }
    // Runs fn inside one immediate transaction; rolls back on failure.
    template <class Fn>
    OsOnlineStatus transaction(Fn&& fn);
    // Logs a failure; systemError is the operating system's error number
    // behind it, taken from the open connection when -1.
    void logFailure(const char* what, int rc, int systemError = -1);

private:
    bool openStore();
    bool openAt(const std::string& path);
    // The store in memory that keeps nothing.
    bool openInMemory();
    // Sets a store that does not open aside; false when it cannot be.
    bool setAside(const std::string& path, const char* why);
    bool loadIdentity();

    std::string m_folder;
    OsLocalOnlineOptions m_options;
    sqlite3* m_db = nullptr;
    // Read without the lock by the accessors on any thread.
    std::atomic<bool> m_open{false};
    OsOnlineStatus m_initStatus = OsOnlineStatus::Unavailable;
    // The folder could not be written: the store lives in memory.
    bool m_inMemory = false;
    // Set with m_initStatus Corrupt: the file is a database, not the game's.
    bool m_foreign = false;
    OsStoreNotice m_notice = OsStoreNotice::None;
    // The SQLite code of the last failure logged, and the operating
    // system's error number behind it (the lock held).
    int m_lastFailure = SQLITE_OK;
    int m_lastSystemError = 0;
    // The last write transaction's answer (read from any thread).
    std::atomic<OsOnlineStatus> m_lastWrite{OsOnlineStatus::Ok};
    u64 m_userId = 0;
    std::string m_persona;
    LocalUser m_user;
    LocalFriends m_friends;
    LocalUtils m_utils;
    LocalApps m_apps;
    LocalStats m_stats;
    LocalStorage m_storage;
    LocalBoards m_boards;
};

void LocalOnline::logFailure(const char* what, int rc, int systemError)
{
    m_lastFailure = rc;
    m_lastSystemError = systemError >= 0 ? systemError : m_db ? sqlite3_system_errno(m_db) : 0;
    std::string text = std::string("local store: ") + what + ": " + sqlite3_errstr(rc);
    if (m_lastSystemError != 0)
        text += std::string(" (") + std::strerror(m_lastSystemError) + ")";
    warn(1, text.c_str());
}

template <class Fn>
OsOnlineStatus LocalOnline::transaction(Fn&& fn)
{
    const OsOnlineStatus status =
        statusOf(osSqlTransaction(m_db, fn, [this](const char* what, int rc) { logFailure(what, rc); }));
    m_lastWrite = status;
    return status;
}

bool LocalOnline::openInMemory()
{
    m_inMemory = true;
    return openAt(":memory:");
}

bool LocalOnline::openStore()
{
    m_inMemory = false;
    m_foreign = false;
    if (!osMakeFolders(m_folder) || !osFolderWritable(m_folder)) {
        // Nothing can be kept: the game plays on a store in memory.
        warn(1, "local store: the data folder cannot be written; nothing is kept this run");
        return openInMemory();
    }
    const std::string path = m_folder + "/" + kStoreName;
    // A pipe or device under the store's name, or under a journal's, would
    // hold the first read for ever, and a folder there fails the open or
    // leaves a store that refuses every write: the set is no store, and it
    // is moved aside unopened.
    bool special = specialFile(path);
    for (const char* ending : kJournalEndings)
        special = special || specialFile(path + ending);
    if (special) {
        m_initStatus = OsOnlineStatus::Corrupt;
        if (!setAside(path, "the store or one of its journals is not a regular file"))
            return false;
    } else if (openAt(path)) {
        return true;
    } else if (m_initStatus != OsOnlineStatus::Corrupt ||
               !setAside(path, m_foreign ? "a database that is not the game's" : "damaged")) {
        return false;
    }
    m_notice = OsStoreNotice::SetAside;
    return openAt(path);
}

bool LocalOnline::setAside(const std::string& path, const char* why)
{
    // The store and its journals go aside together, under one name; a
    // journal stands alone when the store itself is missing.
    const std::string aside = asideName(path);
    bool moved = !aside.empty();
    for (const char* ending : {"", "-wal", "-shm", "-journal"}) {
        if (!moved)
            break;
        const std::string from = path + ending;
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0 || ::rename(from.c_str(), (aside + ending).c_str()) == 0)
            continue;
        // A regular journal that cannot be moved belongs to no store once
        // the store is gone; anything else left would stop the new store.
        moved = *ending != 0 && S_ISREG(st.st_mode) && ::unlink(from.c_str()) == 0;
    }
    if (!moved) {
        warn(1, (std::string("local store: ") + why + ", and it could not be set aside").c_str());
        return false;
    }
    const std::string text = std::string("local store: ") + why + "; kept as " + aside + ", a new one is started";
    warn(1, text.c_str());
    return true;
}

bool LocalOnline::openAt(const std::string& path)
{
    const bool memory = path == ":memory:";
    // What the file holds is read before anything is written to it (the
    // write-ahead log's switch writes its header): a database that is not
    // the game's, or a newer one, is never written.
    int rc = SQLITE_OK;
    StoreKind kind = StoreKind::New;
    int systemError = 0;
    struct stat st {};
    // A missing store is new (another process may be making it too: the
    // transaction that makes it below tells). An existing one is looked at
    // through a connection that may only read: its closing neither moves
    // the log's frames into the file nor removes the log.
    if (!memory && !(::stat(path.c_str(), &st) != 0 && errno == ENOENT)) {
        sqlite3* probe = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &probe, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(probe, m_options.busyTimeoutMs);
            sqlite3_extended_result_codes(probe, 0);
            rc = classifyStore(probe, kind);
        }
        if (rc != SQLITE_OK && probe)
            systemError = sqlite3_system_errno(probe);
        sqlite3_close(probe);
    }
    if (rc == SQLITE_OK && kind == StoreKind::Newer) {
        warn(1, "local store: written by a newer version; left untouched");
        m_initStatus = OsOnlineStatus::Unavailable;
        m_notice = OsStoreNotice::Newer;
        return false;
    }
    if (rc == SQLITE_OK && kind == StoreKind::Foreign) {
        warn(1, "local store: online.db is a database the game does not know; it is not written");
        m_initStatus = OsOnlineStatus::Corrupt;
        m_foreign = true;
        return false;
    }
    if (rc == SQLITE_OK)
        rc = osSqlOpenWal(path, m_options.busyTimeoutMs, m_db, &systemError);
    // The cap stands for a small disk: it is the file's, not the memory's.
    if (rc == SQLITE_OK && m_options.maxPageCount > 0 && !memory) {
        std::string sql = "PRAGMA max_page_count=" + std::to_string(m_options.maxPageCount);
        rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK && kind == StoreKind::New) {
        // Made in one transaction with its version; a second process making
        // the same store at once waits here and then finds it made.
        rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(m_db, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str(), nullptr, nullptr,
                              nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        else if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(m_db, kOsBoardSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        // A quick structural check catches a damaged page before the game
        // writes over it.
        Statement s(m_db, "PRAGMA quick_check(1)");
        rc = s.ok() ? s.step() : s.prepareResult();
        if (rc == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s.get(), 0);
            rc = (t && std::strcmp(reinterpret_cast<const char*>(t), "ok") == 0) ? SQLITE_OK : SQLITE_CORRUPT;
        }
    }
    // A store the library may only read (a file or journal the player
    // cannot write) would refuse every later save: it is found now.
    if (rc == SQLITE_OK && !memory && sqlite3_db_readonly(m_db, "main") == 1)
        rc = SQLITE_READONLY;
    if (rc == SQLITE_OK && !memory) {
        rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        logFailure("open", rc, m_db ? sqlite3_system_errno(m_db) : systemError);
        m_initStatus = damagedStore(rc) ? OsOnlineStatus::Corrupt : statusOf(rc);
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

bool LocalOnline::loadIdentity()
{
    // A new store: the identity kept beside it when there is one (the store
    // was lost or set aside), else on a first start a random identity of the
    // individual-account form, and the login name as the persona.
    const SavedIdentity saved = readIdentityFile(m_folder);
    std::random_device rd;
    const u64 fresh = saved.id != 0 ? saved.id : (u64{0x01100001} << 32) | (static_cast<u64>(rd()) | 1u);
    const char* login = std::getenv("USER");
    std::string persona = !saved.persona.empty() ? saved.persona : (login && login[0]) ? login : "Player";
    if (persona.size() > 64)
        persona.resize(64);
    // The look-up and the insert are one transaction: of two processes
    // starting on a new store at once, the later one finds the first one's
    // identity.
    u64 id = 0;
    bool made = false;
    // SQLITE_DONE when the store holds no identity yet.
    auto stored = [&] {
        Statement s(m_db, "SELECT user_id, persona FROM identity WHERE slot = 1");
        const int rc = s.ok() ? s.step() : s.prepareResult();
        if (rc == SQLITE_ROW) {
            id = static_cast<u64>(sqlite3_column_int64(s.get(), 0));
            persona = s.columnText(1);
        }
        return rc;
    };
    int found = stored();
    if (found != SQLITE_ROW && found != SQLITE_DONE) {
        logFailure("identity", found);
        m_initStatus = statusOf(found);
        return false;
    }
    OsOnlineStatus st = found == SQLITE_ROW ? OsOnlineStatus::Ok : transaction([&] {
        const int again = stored();
        if (again != SQLITE_DONE)
            return again == SQLITE_ROW ? SQLITE_OK : again;
        Statement s(m_db, "INSERT INTO identity(slot, user_id, persona) VALUES(1, ?, ?)");
        if (!s.ok())
            return s.prepareResult();
        s.integer(1, static_cast<s64>(fresh));
        s.text(2, persona);
        const int rc = s.step();
        id = fresh;
        made = true;
        return rc;
    });
    if (st != OsOnlineStatus::Ok) {
        m_initStatus = st;
        return false;
    }
    if (made && saved.id != 0 && !m_inMemory)
        warn(1, "local store: the player's identity is taken from identity.cfg");
    m_userId = id;
    m_persona = persona;
    // A store from before the identity file: the file is made now.
    if (!m_inMemory && saved.id != id)
        writeIdentityFile(m_folder, id, persona);
    return true;
}

u64 LocalOnline::knownUserId()
{
    std::lock_guard<std::mutex> g(lock);
    return m_db ? m_userId : readIdentityFile(m_folder).id;
}

bool LocalOnline::init()
{
    std::lock_guard<std::mutex> g(lock);
    if (m_db)
        return true;
    m_notice = OsStoreNotice::None;
    m_lastFailure = SQLITE_OK;
    m_lastSystemError = 0;
    bool ready = openStore() && loadIdentity();
    // Another process making or changing the store at this moment (a lock
    // SQLite's wait does not cover, such as the switch of its journal).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.busyTimeoutMs);
    while (!ready && m_initStatus == OsOnlineStatus::Busy && std::chrono::steady_clock::now() < until) {
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_notice = OsStoreNotice::None;
        m_lastFailure = SQLITE_OK;
        m_lastSystemError = 0;
        ready = openStore() && loadIdentity();
    }
    // The store cannot be used (a full disk, a file it cannot open or
    // write, one it could not set aside): the game plays on one in memory,
    // and the player is told that nothing is kept, why when the disk is
    // full. A newer store is not used at all, and another process's lock is
    // waited out by the caller's next try.
    if (!ready && !m_inMemory && m_notice != OsStoreNotice::Newer && m_initStatus != OsOnlineStatus::Busy) {
        const bool full = storeFull(m_lastFailure, m_lastSystemError);
        warn(1, full ? "local store: the disk is full; nothing is kept this run"
                     : "local store: the store cannot be used; nothing is kept this run");
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        ready = openInMemory() && loadIdentity();
        m_notice = full ? OsStoreNotice::Full : OsStoreNotice::None;
    }
    if (!ready) {
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        // A newer store is not used, and the player hears why.
        if (m_notice != OsStoreNotice::Newer)
            m_notice = OsStoreNotice::None;
        return false;
    }
    m_initStatus = OsOnlineStatus::Ok;
    m_open = true;
    return true;
}

void LocalOnline::shutdown()
{
    std::lock_guard<std::mutex> g(lock);
    m_open = false;
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
    statsLoaded = false;
}

u64 LocalUser::id() { return m_o.userId(); }
std::string LocalFriends::personaName()
{
    std::lock_guard<std::mutex> g(m_o.lock);
    return m_o.persona();
}

OsOnlineStatus LocalFriends::setPersonaName(std::string_view name)
{
    if (!osPersonaNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    return m_o.renameLocked(name);
}

OsOnlineStatus LocalOnline::renameLocked(std::string_view name)
{
    const std::string persona(name);
    OsOnlineStatus st = transaction([&] {
        Statement s(m_db, "UPDATE identity SET persona = ? WHERE slot = 1");
        if (!s.ok())
            return s.prepareResult();
        s.text(1, persona);
        return s.step();
    });
    if (st == OsOnlineStatus::Ok) {
        m_persona = persona;
        if (!m_inMemory)
            writeIdentityFile(m_folder, m_userId, m_persona);
    }
    return st;
}

void LocalOnline::setAsideFileLocked(std::string_view name)
{
    const std::string from(name);
    std::string aside;
    const OsOnlineStatus st = transaction([&] {
        for (int i = 1; i <= 100; ++i) {
            const std::string candidate = from + ".damaged" + (i > 1 ? "." + std::to_string(i) : std::string());
            Statement taken(m_db, "SELECT 1 FROM files WHERE name = ?");
            if (!taken.ok())
                return taken.prepareResult();
            taken.text(1, candidate);
            const int rc = taken.step();
            if (rc == SQLITE_ROW)
                continue;
            if (rc != SQLITE_DONE)
                return rc;
            Statement move(m_db, "UPDATE files SET name = ? WHERE name = ?");
            if (!move.ok())
                return move.prepareResult();
            move.text(1, candidate);
            move.text(2, from);
            aside = candidate;
            return move.step();
        }
        return SQLITE_FULL;
    });
    warn(1, (st == OsOnlineStatus::Ok ? "local store: " + from + " is over the size bound; kept as " + aside
                                      : "local store: " + from + " is over the size bound, and it could not be set aside")
                .c_str());
}

bool LocalStats::requestCurrentStats()
{
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return false;
    m_o.statsLoaded = true;
    m_o.postReceived(kOsResultOk);
    return true;
}

u32 LocalStats::achievementCount()
{
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return 0;
    Statement s(m_o.db(), "SELECT COUNT(*) FROM achievements");
    if (!s.ok() || s.step() != SQLITE_ROW)
        return 0;
    return static_cast<u32>(sqlite3_column_int64(s.get(), 0));
}

std::string LocalStats::achievementName(u32 index)
{
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return {};
    Statement s(m_o.db(), "SELECT name FROM achievements ORDER BY rowid LIMIT 1 OFFSET ?");
    if (!s.ok())
        return {};
    s.integer(1, index);
    if (s.step() != SQLITE_ROW)
        return {};
    const unsigned char* t = sqlite3_column_text(s.get(), 0);
    return t ? reinterpret_cast<const char*>(t) : "";
}

std::string LocalStats::achievementDisplayAttribute(std::string_view name, std::string_view key)
{
    const char* sql = nullptr;
    if (key == "name")
        sql = "SELECT display_name FROM achievements WHERE name = ?";
    else if (key == "desc")
        sql = "SELECT description FROM achievements WHERE name = ?";
    else
        return {};
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return {};
    Statement s(m_o.db(), sql);
    if (!s.ok())
        return {};
    s.text(1, name);
    if (s.step() != SQLITE_ROW)
        return {};
    const unsigned char* t = sqlite3_column_text(s.get(), 0);
    return t ? reinterpret_cast<const char*>(t) : "";
}

bool LocalStats::getAchievement(std::string_view name, bool& achieved)
{
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db() || !m_o.statsLoaded)
        return false;
    Statement s(m_o.db(), "SELECT achieved FROM achievements WHERE name = ?");
    if (!s.ok())
        return false;
    s.text(1, name);
    if (s.step() != SQLITE_ROW)
        return false;
    achieved = sqlite3_column_int(s.get(), 0) != 0;
    return true;
}

bool LocalStats::statsLoaded()
{
    std::lock_guard<std::mutex> g(m_o.lock);
    return m_o.statsLoaded;
}

bool LocalStats::setAchievement(std::string_view name)
{
    // The local store has no catalogue of its own: an achievement becomes
    // known when it is first unlocked, named by its programmatic name.
    if (!osRemoteNameValid(name))
        return false;
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db() || !m_o.statsLoaded)
        return false;
    OsOnlineStatus st = m_o.transaction([&] {
        Statement s(m_o.db(), "INSERT INTO achievements(name, display_name, description, achieved, unlock_time) "
                              "VALUES(?1, ?1, '', 1, ?2) ON CONFLICT(name) DO UPDATE SET achieved = 1, "
                              "unlock_time = COALESCE(unlock_time, ?2)");
        if (!s.ok())
            return s.prepareResult();
        s.text(1, name);
        s.integer(2, static_cast<s64>(std::time(nullptr)));
        return s.step();
    });
    return st == OsOnlineStatus::Ok;
}

namespace {

// A statistic's stored value: take gets its row's statement, or null when
// none is stored (the value reads 0); false when the store cannot answer.
template <class Store, class Take> bool readStat(Store& o, std::string_view name, Take take)
{
    std::lock_guard<std::mutex> g(o.lock);
    if (!o.db() || !o.statsLoaded)
        return false;
    Statement s(o.db(), "SELECT value FROM stats WHERE name = ?");
    if (!s.ok())
        return false;
    s.text(1, name);
    const int rc = s.step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        return false;
    take(rc == SQLITE_ROW ? s.get() : nullptr);
    return true;
}

// Stores a statistic's value in one transaction; bind sets parameter 2.
template <class Store, class Bind> bool writeStat(Store& o, std::string_view name, Bind bind)
{
    if (!osRemoteNameValid(name))
        return false;
    std::lock_guard<std::mutex> g(o.lock);
    if (!o.db() || !o.statsLoaded)
        return false;
    OsOnlineStatus st = o.transaction([&] {
        Statement s(o.db(), "INSERT INTO stats(name, value) VALUES(?, ?) "
                            "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
        if (!s.ok())
            return s.prepareResult();
        s.text(1, name);
        bind(s);
        return s.step();
    });
    return st == OsOnlineStatus::Ok;
}

} // namespace

bool LocalStats::getStat(std::string_view name, s32& value)
{
    return readStat(m_o, name, [&](sqlite3_stmt* row) {
        value = row ? static_cast<s32>(sqlite3_column_int64(row, 0)) : 0;
    });
}

bool LocalStats::setStat(std::string_view name, s32 value)
{
    return writeStat(m_o, name, [&](Statement& s) { s.integer(2, value); });
}

bool LocalStats::getStatFloat(std::string_view name, float& value)
{
    return readStat(m_o, name, [&](sqlite3_stmt* row) {
        const double v = row ? sqlite3_column_double(row, 0) : 0.0;
        value = std::isfinite(v) ? static_cast<float>(v) : 0.0f;
    });
}

bool LocalStats::setStatFloat(std::string_view name, float value)
{
    if (!std::isfinite(value))
        return false;
    return writeStat(m_o, name, [&](Statement& s) { s.real(2, value); });
}

bool LocalStats::storeStats()
{
    // Every change is already stored; the answer still arrives as a callback.
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db() || !m_o.statsLoaded)
        return false;
    m_o.postStored(kOsResultOk);
    return true;
}

bool LocalStats::resetAllStats(bool achievementsToo)
{
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return false;
    OsOnlineStatus st = m_o.transaction([&] {
        int rc = sqlite3_exec(m_o.db(), "DELETE FROM stats", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK && achievementsToo)
            rc = sqlite3_exec(m_o.db(), "UPDATE achievements SET achieved = 0, unlock_time = NULL", nullptr, nullptr,
                              nullptr);
        return rc;
    });
    return st == OsOnlineStatus::Ok;
}

OsOnlineStatus LocalStorage::read(std::string_view name, std::vector<u8>& bytes)
{
    bytes.clear();
    if (!osRemoteNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return OsOnlineStatus::Unavailable;
    // A store in memory holds no files (none are kept in it).
    if (!m_o.keepsData())
        return OsOnlineStatus::NotFound;
    // The size first: a file over the bound is never read, and it is set
    // aside under a ".damaged" name so that it is not met again.
    {
        Statement size(m_o.db(), "SELECT length(data) FROM files WHERE name = ?");
        if (!size.ok())
            return statusOf(size.prepareResult());
        size.text(1, name);
        const int rc = size.step();
        if (rc == SQLITE_DONE)
            return OsOnlineStatus::NotFound;
        if (rc != SQLITE_ROW) {
            m_o.logFailure("read", rc);
            return statusOf(rc);
        }
        if (static_cast<u64>(size.columnInt(0)) > kOsRemoteFileMaxBytes) {
            m_o.setAsideFileLocked(name);
            return OsOnlineStatus::Corrupt;
        }
    }
    Statement s(m_o.db(), "SELECT data FROM files WHERE name = ?");
    if (!s.ok())
        return statusOf(s.prepareResult());
    s.text(1, name);
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return OsOnlineStatus::NotFound;
    if (rc != SQLITE_ROW) {
        m_o.logFailure("read", rc);
        return statusOf(rc);
    }
    const void* data = sqlite3_column_blob(s.get(), 0);
    int n = sqlite3_column_bytes(s.get(), 0);
    if (n < 0 || static_cast<std::size_t>(n) > kOsRemoteFileMaxBytes)
        return OsOnlineStatus::Corrupt;
    if (n > 0 && data) {
        const u8* p = static_cast<const u8*>(data);
        bytes.assign(p, p + n);
    }
    return OsOnlineStatus::Ok;
}

OsOnlineStatus LocalStorage::write(std::string_view name, std::span<const u8> bytes)
{
    if (!osRemoteNameValid(name) || bytes.size() > kOsRemoteFileMaxBytes)
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    // A store in memory keeps nothing past the run: a file written there
    // would be a save that is not one.
    if (!m_o.db() || !m_o.keepsData())
        return OsOnlineStatus::Unavailable;
    return m_o.transaction([&] {
        Statement s(m_o.db(), "INSERT INTO files(name, data, updated) VALUES(?, ?, ?) "
                              "ON CONFLICT(name) DO UPDATE SET data = excluded.data, updated = excluded.updated");
        if (!s.ok())
            return s.prepareResult();
        s.text(1, name);
        s.blob(2, bytes);
        s.integer(3, static_cast<s64>(std::time(nullptr)));
        return s.step();
    });
}

OsOnlineStatus LocalStorage::exists(std::string_view name)
{
    u64 ignored = 0;
    return size(name, ignored);
}

OsOnlineStatus LocalStorage::remove(std::string_view name)
{
    if (!osRemoteNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return OsOnlineStatus::Unavailable;
    bool found = false;
    OsOnlineStatus st = m_o.transaction([&] {
        Statement s(m_o.db(), "DELETE FROM files WHERE name = ?");
        if (!s.ok())
            return s.prepareResult();
        s.text(1, name);
        int rc = s.step();
        found = sqlite3_changes(m_o.db()) > 0;
        return rc;
    });
    if (st != OsOnlineStatus::Ok)
        return st;
    return found ? OsOnlineStatus::Ok : OsOnlineStatus::NotFound;
}

OsOnlineStatus LocalStorage::size(std::string_view name, u64& bytes)
{
    bytes = 0;
    if (!osRemoteNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return OsOnlineStatus::Unavailable;
    Statement s(m_o.db(), "SELECT length(data) FROM files WHERE name = ?");
    if (!s.ok())
        return statusOf(s.prepareResult());
    s.text(1, name);
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return OsOnlineStatus::NotFound;
    if (rc != SQLITE_ROW)
        return statusOf(rc);
    bytes = static_cast<u64>(sqlite3_column_int64(s.get(), 0));
    return OsOnlineStatus::Ok;
}

// The player alone: boards are made on first use and hold the player's own
// entries, named by the player's persona.
OsOnlineStatus LocalBoards::find(std::string_view name, u64& board)
{
    board = 0;
    if (!osBoardNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return OsOnlineStatus::Unavailable;
    return statusOf(osBoardFind(m_o.db(), name, true, board));
}

void LocalBoards::name(OsBoardPage& page)
{
    for (OsBoardEntry& e : page.entries)
        if (e.user == m_o.userId())
            e.name = m_o.persona();
}

OsOnlineStatus LocalBoards::download(u64 board, OsBoardRange range, s32 first, s32 last, OsBoardPage& page)
{
    page = {};
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return OsOnlineStatus::Unavailable;
    OsOnlineStatus st = statusOf(osBoardDownload(m_o.db(), board, m_o.userId(), range, first, last, {}, page));
    name(page);
    return st;
}

OsOnlineStatus LocalBoards::downloadUsers(u64 board, std::span<const u64> users, OsBoardPage& page)
{
    page = {};
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return OsOnlineStatus::Unavailable;
    int rc = osBoardTotal(m_o.db(), board, page.total);
    if (rc == SQLITE_OK)
        rc = osBoardUsers(m_o.db(), board, users, page.entries);
    name(page);
    return statusOf(rc);
}

OsOnlineStatus LocalBoards::uploadKeepBest(u64 board, s32 score, std::span<const s32> details, bool& changed)
{
    changed = false;
    if (details.size() > kOsBoardDetailsMax)
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.db())
        return OsOnlineStatus::Unavailable;
    return m_o.transaction([&] {
        return osBoardUploadKeepBest(m_o.db(), board, m_o.userId(), score, details,
                                     static_cast<s64>(std::time(nullptr)), changed);
    });
}

} // namespace

std::unique_ptr<OsOnline> osCreateLocalOnline(const std::string& folder, const OsLocalOnlineOptions& options)
{
    return std::make_unique<LocalOnline>(folder, options);
}

} // namespace Qd
