/*
 * Simulates an online service in memory from a fixed plan, so results, delays and failures can be
 * set in advance. ScriptedOnline owns the plan, the changing state and one small object for each
 * service area; those objects hold a reference back to it and do their work on its state under its
 * one mutex. Time is counted in pumps: a stats request or a store queues an event, and a later
 * pump posts it. The parts are handed out only after init has succeeded, and most stats calls fail
 * until a pump has delivered a successful stats result.
 */
#include "os/online/scripted/online_scripted.h"
#include <algorithm>
#include <atomic>
#include <map>
#include <variant>

namespace Qd {

namespace {

// Declared ahead because the parts below keep a reference to it. Their methods are defined after
// the full class, since they reach into its members.
class ScriptedOnline;

class ScriptedUser : public OsOnlineUser {
public:
    explicit ScriptedUser(ScriptedOnline& o) : m_o(o) {}
    u64 id() override;
    bool loggedOn() override;

private:
    ScriptedOnline& m_o;
};

class ScriptedFriends : public OsOnlineFriends {
public:
    explicit ScriptedFriends(ScriptedOnline& o) : m_o(o) {}
    std::string personaName() override;
    OsOnlineStatus setPersonaName(std::string_view name) override;
    s32 friendCount() override;
    u64 friendByIndex(s32 index) override;
    s32 avatar(u64 user, s32 kind, OsAvatarImage& image) override;

private:
    ScriptedOnline& m_o;
};

class ScriptedUtils : public OsOnlineUtils {
public:
    explicit ScriptedUtils(ScriptedOnline& o) : m_o(o) {}
    u32 appId() override;
    u32 serverRealTime() override;

private:
    ScriptedOnline& m_o;
};

class ScriptedApps : public OsOnlineApps {
public:
    explicit ScriptedApps(ScriptedOnline& o) : m_o(o) {}
    std::string currentGameLanguage() override;

private:
    ScriptedOnline& m_o;
};

class ScriptedStats : public OsOnlineUserStats {
public:
    explicit ScriptedStats(ScriptedOnline& o) : m_o(o) {}
    bool requestCurrentStats() override;
    bool statsLoaded() override;
    u32 achievementCount() override;
    std::string achievementName(u32 index) override;
    std::string achievementDisplayAttribute(std::string_view name, std::string_view key) override;
    bool getAchievement(std::string_view name, bool& achieved) override;
    bool setAchievement(std::string_view name) override;
    bool getStat(std::string_view name, s32& value) override;
    bool setStat(std::string_view name, s32 value) override;
    bool storeStats() override;
    bool resetAllStats(bool achievementsToo) override;

private:
    ScriptedOnline& m_o;
};

class ScriptedStorage : public OsRemoteStorage {
public:
    explicit ScriptedStorage(ScriptedOnline& o) : m_o(o) {}
    OsOnlineStatus read(std::string_view name, std::vector<u8>& bytes) override;
    OsOnlineStatus write(std::string_view name, std::span<const u8> bytes) override;
    OsOnlineStatus exists(std::string_view name) override;
    OsOnlineStatus remove(std::string_view name) override;
    OsOnlineStatus size(std::string_view name, u64& bytes) override;

private:
    ScriptedOnline& m_o;
};

class ScriptedBoards : public OsOnlineLeaderboards {
public:
    explicit ScriptedBoards(ScriptedOnline& o) : m_o(o) {}
    OsOnlineStatus find(std::string_view name, u64& board) override;
    OsOnlineStatus download(u64 board, OsBoardRange range, s32 first, s32 last, OsBoardPage& page) override;
    OsOnlineStatus downloadUsers(u64 board, std::span<const u64> users, OsBoardPage& page) override;
    OsOnlineStatus uploadKeepBest(u64 board, s32 score, std::span<const s32> details, bool& changed) override;

private:
    ScriptedOnline& m_o;
};

// The shared state is public so the parts can use it directly. The mutex is not recursive, so a
// method that holds it must not call another one that takes it; the helpers schedule,
// nextStatsResult and nextStoreResult rely on the caller's lock instead.
class ScriptedOnline : public OsScriptedOnline {
public:
    // The parts receive *this before construction is finished. That is fine only because their
    // constructors just store the reference.
    explicit ScriptedOnline(const OsScriptedConfig& c)
        : cfg(c), loggedOn(c.loggedOnAtStart), achievements(c.achievements), m_user(*this), m_friends(*this),
          m_utils(*this), m_apps(*this), m_stats(*this), m_storage(*this), m_boards(*this)
    {
    }

    const char* backendName() const override { return "scripted"; }
    bool init() override
    {
        std::lock_guard<std::mutex> g(lock);
        ++m_initCalls;
        // The first initFailures calls fail and later ones succeed: with 2, calls 1 and 2 return
        // false and call 3 returns true. The count carries on across shutdown, so a later init
        // does not replay the failures.
        if (m_initCalls <= cfg.initFailures)
            return false;
        m_initialised = true;
        return true;
    }
    OsOnlineStatus initStatus() const override
    {
        return m_initialised ? OsOnlineStatus::Ok : OsOnlineStatus::Unavailable;
    }
    // Clears only the flag. Stats, files, boards and queued events stay as they are and are there
    // again after the next init.
    void shutdown() override
    {
        std::lock_guard<std::mutex> g(lock);
        m_initialised = false;
    }
    // Each accessor gives null unless init has succeeded and the plan includes that part. The
    // parts are members, so the pointer stays valid as long as this object lives, and a pointer
    // kept past shutdown still reaches the same state.
    OsOnlineUser* user() override { return on(cfg.hasUser) ? &m_user : nullptr; }
    OsOnlineFriends* friends() override { return on(cfg.hasUser) ? &m_friends : nullptr; }
    OsOnlineUtils* utils() override { return on(cfg.hasUtils) ? &m_utils : nullptr; }
    OsOnlineApps* apps() override { return on(cfg.hasApps) ? &m_apps : nullptr; }
    OsOnlineUserStats* userStats() override { return on(cfg.hasUserStats) ? &m_stats : nullptr; }
    OsRemoteStorage* remoteStorage() override { return on(cfg.hasRemoteStorage) ? &m_storage : nullptr; }
    OsOnlineLeaderboards* leaderboards() override { return on(cfg.hasBoards) ? &m_boards : nullptr; }

    s32 initCalls() const override { return m_initCalls; }
    s32 statsRequests() const override { return m_statsRequests; }
    s32 pumps() const override { return m_pumps; }
    void loseConnection(bool lost) override
    {
        std::lock_guard<std::mutex> g(lock);
        connectionLost = lost;
    }
    // Injected events are posted at once, past the queue. They leave statsLoaded untouched, so
    // injecting a received or unloaded event does not change what the stats calls answer.
    void inject(const OsUserStatsReceived& e) override { post(e); }
    void inject(const OsUserStatsUnloaded& e) override { post(e); }
    void setStorageFailures(std::vector<std::string> names) override
    {
        std::lock_guard<std::mutex> g(lock);
        storageFailures = std::move(names);
    }

    using Delayed = std::variant<OsUserStatsReceived, OsUserStatsStored>;
    void schedule(const Delayed& e)
    {
        // The caller holds the lock.
        m_delayed.push_back({m_pumps + std::max(cfg.latency, 0), e});
    }
    // Takes the next planned result, one for each request, and answers Ok once the list has run
    // out. The caller holds the lock.
    s32 nextStatsResult()
    {
        ++m_statsRequests;
        std::size_t i = static_cast<std::size_t>(m_statsRequests - 1);
        return i < cfg.statsResults.size() ? cfg.statsResults[i] : kOsResultOk;
    }
    s32 nextStoreResult()
    {
        // The slot is used up even when the connection is lost. If the first store happens while
        // offline it reports no connection, and the second store gets storeResults[1], not [0].
        // The caller holds the lock.
        std::size_t i = static_cast<std::size_t>(m_stores++);
        if (connectionLost)
            return kOsResultNoConnection;
        return i < cfg.storeResults.size() ? cfg.storeResults[i] : kOsResultOk;
    }
    s32 pumpCount() const { return m_pumps; }

    std::mutex lock;
    // Must stay declared above storageFailures and persona, whose initialisers read it. Being
    // const, it can be read without the lock.
    const OsScriptedConfig cfg;
    // The names whose writes fail (Full), from the plan until a test sets them.
    std::vector<std::string> storageFailures = cfg.storageFailures;
    // The user's name, the plan's until it is changed.
    std::string persona = cfg.personaName;
    bool loggedOn;
    bool connectionLost = false;
    // Set by pump when a successful stats result comes due. It gates reading and writing of stats
    // and achievement states, and nothing here sets it back.
    bool statsLoaded = false;
    std::vector<OsScriptedAchievement> achievements;
    // The transparent comparator here and in files lets find take a string_view without building a
    // string first.
    std::map<std::string, s32, std::less<>> stats;
    std::map<std::string, std::vector<u8>, std::less<>> files;
    // A board's id is its index here plus 1. Names are only ever appended, so an id stays good
    // once it has been given out.
    std::vector<std::string> boardNames;
    // An entry's place in the vector is what counts as its rank; download works the number out
    // from it.
    std::map<u64, std::vector<OsBoardEntry>> boards; // by board, in rank order
    std::map<std::pair<u64, s32>, s32> avatarAsked;  // first pump an avatar was asked for

protected:
    // Moves time on by one step. State changes happen under the lock and are finished before
    // anything is posted, so whoever gets a stats event already finds statsLoaded set.
    void pump() override
    {
        std::vector<Delayed> due;
        bool overlay = false;
        bool overlayChanged = false;
        {
            std::lock_guard<std::mutex> g(lock);
            // Raised before the toggles are compared, so the first pump is number 1 and a toggle
            // planned for 0 has no effect.
            ++m_pumps;
            for (s32 t : cfg.logonToggles)
                if (t == m_pumps)
                    loggedOn = !loggedOn;
            // A pump number listed twice flips the overlay twice and ends where it began, but one
            // event is still posted with that final state.
            for (s32 t : cfg.overlayToggles) {
                if (t == m_pumps) {
                    m_overlay = !m_overlay;
                    overlay = m_overlay;
                    overlayChanged = true;
                }
            }
            // Events not yet due move to the front and stay queued; those due gather at the back.
            // The stable form keeps both groups in the order they were scheduled, so events go out
            // in request order.
            auto split = std::stable_partition(m_delayed.begin(), m_delayed.end(),
                                               [&](const Item& i) { return i.due > m_pumps; });
            for (auto it = split; it != m_delayed.end(); ++it) {
                due.push_back(it->event);
                if (auto* r = std::get_if<OsUserStatsReceived>(&it->event); r && r->result == kOsResultOk)
                    statsLoaded = true;
            }
            m_delayed.erase(split, m_delayed.end());
        }
        // Posting waits until the lock is released, so code reached from post can call back into
        // the parts without deadlocking. The overlay event goes before the stats events of the
        // same pump.
        if (overlayChanged)
            post(OsOverlayActivated{overlay});
        for (const Delayed& d : due)
            std::visit([this](const auto& e) { post(e); }, d);
    }

private:
    bool on(bool part) const { return m_initialised.load() && part; }

    struct Item {
        s32 due;
        Delayed event;
    };
    std::vector<Item> m_delayed;
    s32 m_initCalls = 0;
    s32 m_statsRequests = 0;
    s32 m_stores = 0;
    s32 m_pumps = 0;
    // Atomic because on and initStatus read it without taking the lock.
    std::atomic<bool> m_initialised{false};
    bool m_overlay = false;
    ScriptedUser m_user;
    ScriptedFriends m_friends;
    ScriptedUtils m_utils;
    ScriptedApps m_apps;
    ScriptedStats m_stats;
    ScriptedStorage m_storage;
    ScriptedBoards m_boards;
};

u64 ScriptedUser::id() { return m_o.cfg.userId; }
bool ScriptedUser::loggedOn()
{
    std::lock_guard<std::mutex> g(m_o.lock);
    return m_o.loggedOn;
}

std::string ScriptedFriends::personaName()
{
    std::lock_guard<std::mutex> g(m_o.lock);
    // The name is empty until pump personaNameAfter has run. A name set earlier than that is
    // stored but stays hidden until then too.
    return m_o.pumpCount() >= m_o.cfg.personaNameAfter ? m_o.persona : std::string();
}
// The user's entries on the boards take the new name too.
OsOnlineStatus ScriptedFriends::setPersonaName(std::string_view name)
{
    // A refused name or silent boards return before anything is changed, so the persona and the
    // board entries do not drift apart.
    if (!osPersonaNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.cfg.boardsAnswer)
        return OsOnlineStatus::Unavailable;
    m_o.persona = std::string(name);
    for (auto& [board, entries] : m_o.boards)
        for (OsBoardEntry& e : entries)
            if (e.user == m_o.cfg.userId)
                e.name = m_o.persona;
    return OsOnlineStatus::Ok;
}

s32 ScriptedFriends::friendCount() { return static_cast<s32>(m_o.cfg.friends.size()); }
u64 ScriptedFriends::friendByIndex(s32 index)
{
    // An index out of range, negative ones included, gives user 0. The sign is tested before the
    // cast, which would turn a negative index into a huge one.
    if (index < 0 || static_cast<std::size_t>(index) >= m_o.cfg.friends.size())
        return 0;
    return m_o.cfg.friends[static_cast<std::size_t>(index)];
}

// Returns 1 with the image filled in, 0 when there is none to give, and -1 while the avatar is
// still pending.
s32 ScriptedFriends::avatar(u64 user, s32 kind, OsAvatarImage& image)
{
    std::lock_guard<std::mutex> g(m_o.lock);
    if (osAvatarSide(kind) == 0 || user == 0)
        return 0;
    auto key = std::make_pair(user, kind);
    // try_emplace keeps the pump of the first request, so asking again does not restart the wait.
    // With avatarLatency 2 and a first request at pump 5, pumps 5 and 6 answer -1 and pump 7 gives
    // the image. Each kind waits separately for the same user.
    auto it = m_o.avatarAsked.try_emplace(key, m_o.pumpCount()).first;
    if (m_o.pumpCount() - it->second < m_o.cfg.avatarLatency)
        return -1;
    // A planned image with a width is used for every user and kind; otherwise one is generated
    // from the two.
    if (m_o.cfg.avatarImage.width > 0) {
        image = m_o.cfg.avatarImage;
        return 1;
    }
    return osGenerateAvatar(user, kind, image) ? 1 : 0;
}

// Looks a board up by name and creates it on first use, filled with the plan's entries. The id is
// 0 on any failure, which no board has.
OsOnlineStatus ScriptedBoards::find(std::string_view name, u64& board)
{
    board = 0;
    if (!osBoardNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.cfg.boardsAnswer)
        return OsOnlineStatus::Unavailable;
    auto it = std::find(m_o.boardNames.begin(), m_o.boardNames.end(), name);
    if (it == m_o.boardNames.end()) {
        m_o.boardNames.emplace_back(name);
        it = m_o.boardNames.end() - 1;
        // The name was just appended, so this is the same id that is returned below: 1 for the
        // first board, 2 for the second.
        std::vector<OsBoardEntry>& entries = m_o.boards[static_cast<u64>(it - m_o.boardNames.begin()) + 1];
        entries = m_o.cfg.boardEntries;
        // Highest score first, with ties kept in the plan's order. uploadKeepBest relies on this
        // order to find its insertion point.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const OsBoardEntry& a, const OsBoardEntry& b) { return a.score > b.score; });
    }
    board = static_cast<u64>(it - m_o.boardNames.begin()) + 1;
    return OsOnlineStatus::Ok;
}

OsOnlineStatus ScriptedBoards::download(u64 board, OsBoardRange range, s32 first, s32 last, OsBoardPage& page)
{
    page = {};
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.cfg.boardsAnswer)
        return OsOnlineStatus::Unavailable;
    auto b = m_o.boards.find(board);
    if (b == m_o.boards.end())
        return OsOnlineStatus::NotFound;
    const std::vector<OsBoardEntry>& all = b->second;
    page.total = static_cast<s32>(all.size());
    auto add = [&](std::size_t i) {
        OsBoardEntry e = all[i];
        // Ranks count from 1 over the whole board, whatever range was asked for, and replace any
        // value stored in the entry.
        e.rank = static_cast<s32>(i + 1);
        page.entries.push_back(std::move(e));
    };
    // Widened to 64 bits so that adding the user's rank to extreme offsets cannot overflow.
    s64 lo = first, hi = last;
    if (range == OsBoardRange::AroundUser) {
        auto me = std::find_if(all.begin(), all.end(), [&](const OsBoardEntry& e) { return e.user == m_o.cfg.userId; });
        // A user without an entry has nothing to centre on: the page has no rows, but the total is
        // set and the status is Ok.
        if (me == all.end())
            return OsOnlineStatus::Ok;
        s64 r = (me - all.begin()) + 1;
        // first and last are offsets from the user's own rank. At rank 10, -4 and 5 give 6 to 15;
        // at rank 2 they give -2 to 7, which is cut to 1 to 7 below.
        lo = r + first;
        hi = r + last;
    }
    // Takes the user and the planned friends from the whole board; first, last and the row limit
    // play no part here.
    if (range == OsBoardRange::Friends) {
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].user == m_o.cfg.userId ||
                std::find(m_o.cfg.friends.begin(), m_o.cfg.friends.end(), all[i].user) != m_o.cfg.friends.end())
                add(i);
        return OsOnlineStatus::Ok;
    }
    lo = std::max<s64>(lo, 1);
    // lo is raised to 1 first, so the row limit counts from a real row. If the range lies past the
    // end, or last is below first, hi ends up under lo and no rows are added.
    hi = std::min<s64>({hi, static_cast<s64>(all.size()), lo + kOsBoardRowsMax - 1});
    for (s64 r = lo; r <= hi; ++r)
        add(static_cast<std::size_t>(r - 1));
    return OsOnlineStatus::Ok;
}

OsOnlineStatus ScriptedBoards::downloadUsers(u64 board, std::span<const u64> users, OsBoardPage& page)
{
    // Takes no lock itself because download does. The rows left after filtering are in rank order,
    // not in the order of users, and keep their board-wide ranks; total still counts the whole
    // board. If download fails the page is empty and its status is passed on.
    OsOnlineStatus st = download(board, OsBoardRange::Global, 1, kOsBoardRowsMax, page);
    std::erase_if(page.entries, [&](const OsBoardEntry& e) {
        return std::find(users.begin(), users.end(), e.user) == users.end();
    });
    return st;
}

OsOnlineStatus ScriptedBoards::uploadKeepBest(u64 board, s32 score, std::span<const s32> details, bool& changed)
{
    changed = false;
    if (details.size() > kOsBoardDetailsMax)
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.cfg.boardsAnswer)
        return OsOnlineStatus::Unavailable;
    auto b = m_o.boards.find(board);
    if (b == m_o.boards.end())
        return OsOnlineStatus::NotFound;
    std::vector<OsBoardEntry>& all = b->second;
    auto me = std::find_if(all.begin(), all.end(), [&](const OsBoardEntry& e) { return e.user == m_o.cfg.userId; });
    if (me != all.end()) {
        // An equal score does not replace the old entry. The call still returns Ok, and changed
        // stays false.
        if (me->score >= score)
            return OsOnlineStatus::Ok;
        // The old entry goes before the new place is searched for, so the user has a single entry
        // and the position is right for the shortened list.
        all.erase(me);
    }
    OsBoardEntry e{m_o.cfg.userId, 0, score, m_o.persona, std::vector<s32>(details.begin(), details.end())};
    // Goes in front of the first lower score, and so behind equal ones: 200 added to 300, 200, 100
    // lands third. With no lower score it goes at the end.
    auto at = std::find_if(all.begin(), all.end(), [&](const OsBoardEntry& x) { return x.score < score; });
    all.insert(at, std::move(e));
    changed = true;
    return OsOnlineStatus::Ok;
}

u32 ScriptedUtils::appId() { return m_o.cfg.appId; }
u32 ScriptedUtils::serverRealTime() { return m_o.cfg.serverTime; }
std::string ScriptedApps::currentGameLanguage() { return m_o.cfg.language; }

bool ScriptedStats::requestCurrentStats()
{
    std::lock_guard<std::mutex> g(m_o.lock);
    // A planned failure arrives through the queued event; the call itself still returns true. Only
    // a delivered Ok result sets statsLoaded.
    s32 result = m_o.nextStatsResult();
    m_o.schedule(OsUserStatsReceived{m_o.cfg.appId, result, m_o.cfg.userId});
    return true;
}

u32 ScriptedStats::achievementCount()
{
    std::lock_guard<std::mutex> g(m_o.lock);
    return static_cast<u32>(m_o.achievements.size());
}

// Like the count and the display texts, names are available before stats are loaded. An index past
// the end gives an empty string.
std::string ScriptedStats::achievementName(u32 index)
{
    std::lock_guard<std::mutex> g(m_o.lock);
    return index < m_o.achievements.size() ? m_o.achievements[index].name : std::string();
}

// An unknown achievement and an unknown key both give an empty string.
std::string ScriptedStats::achievementDisplayAttribute(std::string_view name, std::string_view key)
{
    std::lock_guard<std::mutex> g(m_o.lock);
    for (const OsScriptedAchievement& a : m_o.achievements) {
        if (a.name == name) {
            if (key == "name")
                return a.displayName;
            if (key == "desc")
                return a.description;
        }
    }
    return {};
}

bool ScriptedStats::getAchievement(std::string_view name, bool& achieved)
{
    std::lock_guard<std::mutex> g(m_o.lock);
    // On a false return, achieved keeps whatever value the caller had in it.
    if (!m_o.statsLoaded)
        return false;
    for (const OsScriptedAchievement& a : m_o.achievements) {
        if (a.name == name) {
            achieved = a.achieved;
            return true;
        }
    }
    return false;
}

bool ScriptedStats::statsLoaded()
{
    std::lock_guard<std::mutex> g(m_o.lock);
    return m_o.statsLoaded;
}

bool ScriptedStats::setAchievement(std::string_view name)
{
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.statsLoaded)
        return false;
    for (OsScriptedAchievement& a : m_o.achievements) {
        if (a.name == name) {
            // Takes effect in memory at once; storeStats only reports a result and does not undo
            // this when that result is a failure.
            a.achieved = true;
            return true;
        }
    }
    return false;
}

bool ScriptedStats::getStat(std::string_view name, s32& value)
{
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.statsLoaded)
        return false;
    auto it = m_o.stats.find(name);
    // A stat that was never set reads as 0 and still succeeds. Before loading, the call fails and
    // value is left alone.
    value = it == m_o.stats.end() ? 0 : it->second;
    return true;
}

bool ScriptedStats::setStat(std::string_view name, s32 value)
{
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.statsLoaded)
        return false;
    m_o.stats[std::string(name)] = value;
    return true;
}

bool ScriptedStats::storeStats()
{
    std::lock_guard<std::mutex> g(m_o.lock);
    if (!m_o.statsLoaded)
        return false;
    // True means the store was queued. Its outcome, lost connection included, is fixed now and
    // delivered by a later pump.
    s32 result = m_o.nextStoreResult();
    m_o.schedule(OsUserStatsStored{m_o.cfg.appId, result});
    return true;
}

// Works before stats are loaded as well, and leaves statsLoaded as it was. Achievements are only
// marked unachieved; their names and texts remain.
bool ScriptedStats::resetAllStats(bool achievementsToo)
{
    std::lock_guard<std::mutex> g(m_o.lock);
    m_o.stats.clear();
    if (achievementsToo)
        for (OsScriptedAchievement& a : m_o.achievements)
            a.achieved = false;
    return true;
}

OsOnlineStatus ScriptedStorage::read(std::string_view name, std::vector<u8>& bytes)
{
    // Cleared first, so the caller has no old data left on any failure.
    bytes.clear();
    if (!osRemoteNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    auto it = m_o.files.find(name);
    if (it == m_o.files.end())
        return OsOnlineStatus::NotFound;
    bytes = it->second;
    return OsOnlineStatus::Ok;
}

OsOnlineStatus ScriptedStorage::write(std::string_view name, std::span<const u8> bytes)
{
    if (!osRemoteNameValid(name) || bytes.size() > kOsRemoteFileMaxBytes)
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    const std::vector<std::string>& fail = m_o.storageFailures;
    // Tested before the file is touched, so a failed write leaves the earlier contents in place.
    if (std::find(fail.begin(), fail.end(), name) != fail.end())
        return OsOnlineStatus::Full;
    // Replaces the whole file or creates it. An empty span makes a file that exists with size 0.
    m_o.files[std::string(name)].assign(bytes.begin(), bytes.end());
    return OsOnlineStatus::Ok;
}

OsOnlineStatus ScriptedStorage::exists(std::string_view name)
{
    u64 ignored = 0;
    // size takes the lock, so this must not hold it.
    return size(name, ignored);
}

OsOnlineStatus ScriptedStorage::remove(std::string_view name)
{
    if (!osRemoteNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    auto it = m_o.files.find(name);
    if (it == m_o.files.end())
        return OsOnlineStatus::NotFound;
    m_o.files.erase(it);
    return OsOnlineStatus::Ok;
}

OsOnlineStatus ScriptedStorage::size(std::string_view name, u64& bytes)
{
    bytes = 0;
    if (!osRemoteNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    std::lock_guard<std::mutex> g(m_o.lock);
    auto it = m_o.files.find(name);
    if (it == m_o.files.end())
        return OsOnlineStatus::NotFound;
    bytes = it->second.size();
    return OsOnlineStatus::Ok;
}

} // namespace

// The plan is copied, so later changes to the caller's config have no effect. The caller owns the
// result and must call init before the parts become available.
std::unique_ptr<OsScriptedOnline> osCreateScriptedOnline(const OsScriptedConfig& config)
{
    return std::make_unique<ScriptedOnline>(config);
}

} // namespace Qd
