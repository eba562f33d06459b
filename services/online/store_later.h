// A store that is opened after the service listens: a large store may take
// a while to open, and until it has, the service answers that it is not
// ready rather than not at all. The server asks ready() before any call.
#pragma once
#include "services/online/store.h"
#include <atomic>

namespace Kv2Online {

// Passes each Store call on to another store through one atomic pointer, null until open() sets
// it. It keeps no data of its own, so what a call answers and writes is wholly the other store's
// doing. A method added to Store as pure virtual needs a forwarder here too, or this class can no
// longer be instantiated.
class LaterStore : public Store {
public:
    // The release pairs with the acquire in ready() and s(): a thread that sees the pointer also
    // sees what the opening thread wrote to the store before this call. The store is borrowed, so
    // it has to outlive the calls made through here.
    void open(Store& store) { m_store.store(&store, std::memory_order_release); }
    // Nothing sets the pointer back to null, so an answer of true holds from then on, and one
    // check before a call covers that call.
    bool ready() const { return m_store.load(std::memory_order_acquire) != nullptr; }

    // Statuses and output arguments, here and in the forwarders below, come back just as the store
    // behind left them.
    OsOnlineStatus addPlayer(const std::string& persona, const std::string& tokenHash, s64 tokenExpires,
                             PlayerRow& row) override
    {
        return s().addPlayer(persona, tokenHash, tokenExpires, row);
    }
    OsOnlineStatus player(u64 id, PlayerRow& row) override { return s().player(id, row); }
    // The bucket is kept by the store behind, so its takers share one count however they reach it.
    OsOnlineStatus takeAllowance(const std::string& key, int burst, int intervalMs) override
    {
        return s().takeAllowance(key, burst, intervalMs);
    }
    OsOnlineStatus renewToken(u64 id, const std::string& tokenHash, s64 tokenExpires) override
    {
        return s().renewToken(id, tokenHash, tokenExpires);
    }
    OsOnlineStatus rotateToken(u64 id, const std::string& presentedHash, const std::string& tokenHash,
                               s64 tokenExpires, s64 notAfter, s64 now) override
    {
        return s().rotateToken(id, presentedHash, tokenHash, tokenExpires, notAfter, now);
    }
    OsOnlineStatus forgetPreviousToken(u64 id, const std::string& currentHash) override
    {
        return s().forgetPreviousToken(id, currentHash);
    }
    OsOnlineStatus playerExists(u64 id) override { return s().playerExists(id); }
    OsOnlineStatus renamePlayer(u64 id, const std::string& persona) override { return s().renamePlayer(id, persona); }
    OsOnlineStatus offerFriendship(u64 from, u64 to, u64 pendingMax) override
    {
        return s().offerFriendship(from, to, pendingMax);
    }
    OsOnlineStatus friendsOf(u64 id, std::vector<u64>& out) override { return s().friendsOf(id, out); }
    OsOnlineStatus stats(u64 id, StatsRow& out) override { return s().stats(id, out); }
    OsOnlineStatus storeStats(u64 id, const StatsRow& in) override { return s().storeStats(id, in); }
    OsOnlineStatus resetStats(u64 id, bool achievementsToo) override { return s().resetStats(id, achievementsToo); }
    OsOnlineStatus readFile(u64 owner, const std::string& name, std::vector<u8>& bytes) override
    {
        return s().readFile(owner, name, bytes);
    }
    OsOnlineStatus readFilePart(u64 owner, const std::string& name, u64 at, std::size_t n, FilePart& part) override
    {
        return s().readFilePart(owner, name, at, n, part);
    }
    OsOnlineStatus writeFile(u64 owner, const std::string& name, const std::string& bytes,
                             const FileLimits& limits) override
    {
        return s().writeFile(owner, name, bytes, limits);
    }
    OsOnlineStatus removeFile(u64 owner, const std::string& name) override { return s().removeFile(owner, name); }
    OsOnlineStatus fileSize(u64 owner, const std::string& name, u64& bytes) override
    {
        return s().fileSize(owner, name, bytes);
    }
    OsOnlineStatus findBoard(const std::string& name, bool create, u64& board) override
    {
        return s().findBoard(name, create, board);
    }
    OsOnlineStatus download(u64 board, u64 user, Qd::OsBoardRange range, s32 first, s32 last,
                            Qd::OsBoardPage& page) override
    {
        return s().download(board, user, range, first, last, page);
    }
    OsOnlineStatus downloadUsers(u64 board, const std::vector<u64>& users, Qd::OsBoardPage& page) override
    {
        return s().downloadUsers(board, users, page);
    }
    OsOnlineStatus upload(u64 board, u64 user, s32 score, const std::vector<s32>& details, bool& changed) override
    {
        return s().upload(board, user, score, details, changed);
    }

private:
    // Only called once ready.
    Store& s() { return *m_store.load(std::memory_order_acquire); }
    // Not owned and not deleted here. Atomic because open() may run while other threads are asking
    // ready().
    std::atomic<Store*> m_store{nullptr};
};

} // namespace Kv2Online
