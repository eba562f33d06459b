// What the online service keeps, behind one narrow interface: players with
// hashed tokens, friendships, statistics and achievements, leaderboards and
// each player's files. Every call is one transaction; every query the service
// makes is behind this interface, so a store is one file per database.
#pragma once
#include "os/online/online.h"
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Kv2Online {

using Qd::OsOnlineStatus;
using Qd::s32;
using Qd::s64;
using Qd::u64;
using Qd::u8;

struct PlayerRow {
    u64 id = 0;
    std::string persona;
    std::string tokenHash;
    s64 tokenExpires = 0; // seconds since the epoch
    // The token a renewal replaced, good until the new one is first used
    // (empty when there is none), and when the last renewal was.
    std::string previousHash;
    s64 previousExpires = 0;
    s64 renewed = 0;
};

struct StatsRow {
    std::map<std::string, s32> stats;
    std::map<std::string, double> floats;
    std::vector<std::pair<std::string, bool>> achievements; // name, achieved
};

// Part of a stored file: its bytes from an offset, the whole file's size,
// and a stamp that changes when the file is written again, so that parts
// read in several transactions are known to belong to one version.
struct FilePart {
    std::string bytes;
    u64 total = 0;
    s64 version = 0;
};

// What one player may keep: a write past either answers Full.
struct FileLimits {
    u64 files = 64;
    u64 bytes = 256u << 20;
};

// The service's wall clock, in the seconds since the epoch that tokens'
// expiries and rows' times are kept in.
inline s64 epochSeconds() { return static_cast<s64>(std::time(nullptr)); }

class Store {
public:
    virtual ~Store() = default;
    // A new player; id is chosen by the store. Taken when another player
    // holds a name of the same key (displayNameKey), here and in a rename.
    virtual OsOnlineStatus addPlayer(const std::string& persona, const std::string& tokenHash, s64 tokenExpires,
                                     PlayerRow& row) = 0;
    // The player's row, token hash included; NotFound without one.
    virtual OsOnlineStatus player(u64 id, PlayerRow& row) = 0;
    virtual OsOnlineStatus renewToken(u64 id, const std::string& tokenHash, s64 tokenExpires) = 0;
    // A new token for the player who presented presentedHash (their current
    // token or the previous one): the presented token becomes the previous,
    // an unused current one is dropped, and renewed becomes now. Busy when
    // the player was renewed after notAfter or the presented token is no
    // longer theirs (another renewal came first).
    virtual OsOnlineStatus rotateToken(u64 id, const std::string& presentedHash, const std::string& tokenHash,
                                       s64 tokenExpires, s64 notAfter, s64 now) = 0;
    // The first use of the current token: the previous one is refused from
    // then on.
    virtual OsOnlineStatus forgetPreviousToken(u64 id, const std::string& currentHash) = 0;
    virtual OsOnlineStatus playerExists(u64 id) = 0;
    virtual OsOnlineStatus renamePlayer(u64 id, const std::string& persona) = 0;
    // An offer from one player to another; Full when from already has
    // pendingMax offers nobody answered (an offer that answers one, or one
    // made before, always goes through).
    virtual OsOnlineStatus offerFriendship(u64 from, u64 to, u64 pendingMax) = 0;
    // Players who offered friendship both ways.
    virtual OsOnlineStatus friendsOf(u64 id, std::vector<u64>& out) = 0;
    virtual OsOnlineStatus stats(u64 id, StatsRow& out) = 0;
    virtual OsOnlineStatus storeStats(u64 id, const StatsRow& in) = 0;
    virtual OsOnlineStatus resetStats(u64 id, bool achievementsToo) = 0;
    virtual OsOnlineStatus readFile(u64 owner, const std::string& name, std::vector<u8>& bytes) = 0;
    virtual OsOnlineStatus writeFile(u64 owner, const std::string& name, const std::string& bytes,
                                     const FileLimits& limits) = 0;
    // Up to n bytes of the file from at (none past its end), reading no more
    // of it than that.
    virtual OsOnlineStatus readFilePart(u64 owner, const std::string& name, u64 at, std::size_t n,
                                        FilePart& part) = 0;
    virtual OsOnlineStatus removeFile(u64 owner, const std::string& name) = 0;
    virtual OsOnlineStatus fileSize(u64 owner, const std::string& name, u64& bytes) = 0;
    // The board of that name; made when create is set and it is missing.
    virtual OsOnlineStatus findBoard(const std::string& name, bool create, u64& board) = 0;
    // NotFound for a board that does not exist. Ranks: higher score first,
    // then the earlier write.
    virtual OsOnlineStatus download(u64 board, u64 user, Qd::OsBoardRange range, s32 first, s32 last,
                                    Qd::OsBoardPage& page) = 0;
    virtual OsOnlineStatus downloadUsers(u64 board, const std::vector<u64>& users, Qd::OsBoardPage& page) = 0;
    virtual OsOnlineStatus upload(u64 board, u64 user, s32 score, const std::vector<s32>& details, bool& changed) = 0;
    // One from the allowance of that key, which every process serving the
    // store takes from: a bucket of burst that gains one every intervalMs.
    // Ok when one was taken, Full when none is left.
    virtual OsOnlineStatus takeAllowance(const std::string& key, int burst, int intervalMs) = 0;
};

// Connections a store opens for its callers: one per worker that may call it
// at once, so that none waits for another's connection.
constexpr int kStoreConnections = 16;
// SQLite in WAL mode with full syncs: a crash loses no answered write. Reads
// run on connections of their own beside the one writer.
std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& error,
                                       int readers = kStoreConnections);
// PostgreSQL (a "postgres://" or "postgresql://" address): several service
// processes, on one machine or several, share one database.
std::unique_ptr<Store> openPostgresStore(const std::string& url, std::string& error,
                                         int connections = kStoreConnections);
// A new player's id, of the individual-account form the local store makes,
// from the system's random source; false without one.
bool newPlayerId(u64& id);

// A SQLite path, or a PostgreSQL address.
std::unique_ptr<Store> openStore(const std::string& where, std::string& error, int connections = kStoreConnections);

// Board scores as the rank counts key them: order-preserving, unsigned.
inline u64 boardKey(s32 score) { return static_cast<u64>(static_cast<s64>(score) + 2147483648LL); }
// The count tree over a board's keys: level L counts entries by
// key >> (kBoardBits L). Sixteen children a node keep a rank's sums short.
constexpr int kBoardBits = 4;
constexpr int kBoardLevels = 32 / kBoardBits;
struct BoardCountDelta {
    int level;
    u64 prefix;
    int delta;
};
// The count changes of an entry moving from one key (null: a new entry) to
// another, one per count, in (level, prefix) order so that concurrent writers
// take the counts' locks in one order.
std::vector<BoardCountDelta> boardCountDeltas(const u64* from, u64 to);
// The SQL of the number of entries above entry e's key, from the count tree:
// at each level the siblings after the key's own prefix under its parent.
const std::string& boardAboveSql();
// Entries of one score are ordered by their write number ("seq", unique in a
// store), counted by a tie tree of the same shape: level L counts a score's
// entries by seq >> (kBoardBits L), and the top level is unbounded. A score
// held by one entry has no tie rows; a second entry brings both paths.
// The SQL of the number of entries of e's score written before e.
const std::string& boardTiesBeforeSql();

} // namespace Kv2Online
