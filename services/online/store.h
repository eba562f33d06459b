// What the online service keeps, behind one narrow interface: players with
// hashed tokens, friendships, statistics and achievements, leaderboards and
// each player's files. Every call is one transaction.
#pragma once
#include "os/online/online.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Kv2Online {

using Qd::OsOnlineStatus;
using Qd::s32;
using Qd::u64;
using Qd::u8;

struct PlayerRow {
    u64 id = 0;
    std::string persona;
};

struct StatsRow {
    std::map<std::string, s32> stats;
    std::map<std::string, double> floats;
    std::vector<std::pair<std::string, bool>> achievements; // name, achieved
};

class Store {
public:
    virtual ~Store() = default;
    // A new player; id is chosen by the store.
    virtual OsOnlineStatus addPlayer(const std::string& persona, const std::string& tokenHash, PlayerRow& row) = 0;
    // The player whose id and token hash match; NotFound otherwise.
    virtual OsOnlineStatus checkPlayer(u64 id, const std::string& tokenHash, PlayerRow& row) = 0;
    virtual OsOnlineStatus playerExists(u64 id) = 0;
    virtual OsOnlineStatus renamePlayer(u64 id, const std::string& persona) = 0;
    virtual OsOnlineStatus offerFriendship(u64 from, u64 to) = 0;
    // Players who offered friendship both ways.
    virtual OsOnlineStatus friendsOf(u64 id, std::vector<u64>& out) = 0;
    virtual OsOnlineStatus stats(u64 id, StatsRow& out) = 0;
    virtual OsOnlineStatus storeStats(u64 id, const StatsRow& in) = 0;
    virtual OsOnlineStatus resetStats(u64 id, bool achievementsToo) = 0;
    virtual OsOnlineStatus readFile(u64 owner, const std::string& name, std::vector<u8>& bytes) = 0;
    virtual OsOnlineStatus writeFile(u64 owner, const std::string& name, const std::string& bytes) = 0;
    virtual OsOnlineStatus removeFile(u64 owner, const std::string& name) = 0;
    virtual OsOnlineStatus fileSize(u64 owner, const std::string& name, u64& bytes) = 0;
    virtual OsOnlineStatus findBoard(const std::string& name, u64& board) = 0;
    virtual OsOnlineStatus download(u64 board, u64 user, Qd::OsBoardRange range, s32 first, s32 last,
                                    Qd::OsBoardPage& page) = 0;
    virtual OsOnlineStatus downloadUsers(u64 board, const std::vector<u64>& users, Qd::OsBoardPage& page) = 0;
    virtual OsOnlineStatus upload(u64 board, u64 user, s32 score, const std::vector<s32>& details, bool& changed) = 0;
};

// SQLite in WAL mode with full syncs: a crash loses no answered write.
std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& error);

} // namespace Kv2Online
