// The online platform layer: the player's identity, friends, statistics and
// achievements, the server clock and named remote-storage files, behind one
// interface with several backends (a local database, the online service, and
// for tests an in-memory scripted one: os/online/scripted/, linked only by the
// suites). A network backend serves this same
// interface: its requests map one to one onto these calls, its answers onto the
// same callbacks and statuses.
//
// Threads: init, shutdown, runCallbacks and the listener list belong to the
// main thread; callbacks are delivered only inside runCallbacks. The accessors
// and every interface they return may be used from any thread (worker jobs read
// friends and remote files). Every accessor may return null: before init, after
// shutdown, or when the backend has no such part.
#pragma once
#include "os/core/os_types.h"
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Qd {

// Outcome of a remote-storage or store operation.
enum class OsOnlineStatus : s32 {
    Ok = 0,
    NotFound = 1,        // no file of that name
    Unavailable = 2,     // not initialised, connection lost, or no such part
    Busy = 3,            // the store is locked by another writer
    Full = 4,            // no space left for the write
    Corrupt = 5,         // the store is damaged or not a store
    InvalidArgument = 6, // a bad name or an oversized file
    IoError = 7,         // any other failure of the store
    Taken = 8,           // a display name another player already holds
};
const char* osOnlineStatusName(OsOnlineStatus status);

// Display names: 1 to 64 bytes without control characters.
constexpr std::size_t kOsPersonaMaxBytes = 64;
bool osPersonaNameValid(std::string_view name);

// Result codes carried by statistics callbacks (the values the game relies on).
constexpr s32 kOsResultOk = 1;
constexpr s32 kOsResultFail = 2;
constexpr s32 kOsResultNoConnection = 3;

// Remote-file limits: names are non-empty, at most this many bytes, with no
// control characters; files are at most this large.
constexpr std::size_t kOsRemoteNameMaxBytes = 255;
constexpr std::size_t kOsRemoteFileMaxBytes = 64u << 20;
bool osRemoteNameValid(std::string_view name);

// Named files of the player ("Profile.dat", "SAVEGAMES/<folder>/<name>").
// Safe to call from any thread. A write replaces the whole file atomically: a
// crash or failure leaves the previous content.
class OsRemoteStorage {
public:
    virtual ~OsRemoteStorage() = default;
    // NotFound when absent; on any failure bytes is left empty.
    virtual OsOnlineStatus read(std::string_view name, std::vector<u8>& bytes) = 0;
    virtual OsOnlineStatus write(std::string_view name, std::span<const u8> bytes) = 0;
    // Ok when present, NotFound when absent, else the failure.
    virtual OsOnlineStatus exists(std::string_view name) = 0;
    // NotFound when absent (nothing to delete).
    virtual OsOnlineStatus remove(std::string_view name) = 0;
    virtual OsOnlineStatus size(std::string_view name, u64& bytes) = 0;
};

// A generated avatar picture: width x height pixels, 4 bytes a pixel in the
// order red, green, blue, alpha, rows top first.
struct OsAvatarImage {
    s32 width = 0;
    s32 height = 0;
    std::vector<u8> rgba;
};
// Avatar sizes by kind: 0 large, 1 medium, 2 small; 0 for any other kind.
s32 osAvatarSide(s32 kind);
// The avatar every backend gives a user: a symmetric pattern of cells in two
// colours, both drawn from the user's id, so the same id always looks alike.
bool osGenerateAvatar(u64 user, s32 kind, OsAvatarImage& image);

// The signed-in user of this machine.
class OsOnlineUser {
public:
    virtual ~OsOnlineUser() = default;
    virtual u64 id() = 0;
    virtual bool loggedOn() = 0;
};

class OsOnlineFriends {
public:
    virtual ~OsOnlineFriends() = default;
    // The user's display name (UTF-8); may be empty until it arrives.
    virtual std::string personaName() = 0;
    // Changes the user's display name (osPersonaNameValid); blocks until the
    // store or the service has it. Unavailable where names cannot change.
    virtual OsOnlineStatus setPersonaName(std::string_view name) { return OsOnlineStatus::Unavailable; }
    virtual s32 friendCount() = 0;
    // 0 for an index outside 0..count-1.
    virtual u64 friendByIndex(s32 index) = 0;
    // A user's avatar at a size kind: 1 with the image, 0 when there is none
    // (also for an unknown kind), -1 while it is still on its way (ask again).
    virtual s32 avatar(u64 user, s32 kind, OsAvatarImage& image)
    {
        return osGenerateAvatar(user, kind, image) ? 1 : 0;
    }
};

// Leaderboards, named by text and used by a handle. Scores are signed 32-bit,
// higher is better; each entry may carry up to kOsBoardDetailsMax 32-bit
// details. Calls block until the answer is there or the backend gives up
// (Unavailable); safe from any thread (the leaderboard jobs use them on a
// worker thread).
constexpr std::size_t kOsBoardNameMaxBytes = 64;
constexpr std::size_t kOsBoardDetailsMax = 64;
constexpr std::size_t kOsBoardUsersMax = 100;
constexpr s32 kOsBoardRowsMax = 1024;
// Names of letters, digits and '_', 1 to kOsBoardNameMaxBytes bytes.
bool osBoardNameValid(std::string_view name);

enum class OsBoardRange : s32 {
    Global = 0,     // ranks first..last (1-based)
    AroundUser = 1, // ranks relative to the user's own: first..last around 0
    Friends = 2,    // the user and their friends, whatever the bounds
};
struct OsBoardEntry {
    u64 user = 0;
    s32 rank = 0; // global rank, 1-based
    s32 score = 0;
    std::string name; // display name, may be empty
    std::vector<s32> details;
    friend bool operator==(const OsBoardEntry&, const OsBoardEntry&) = default;
};
struct OsBoardPage {
    s32 total = 0; // entries the board holds
    std::vector<OsBoardEntry> entries;
};
class OsOnlineLeaderboards {
public:
    virtual ~OsOnlineLeaderboards() = default;
    // NotFound when the board does not exist and cannot be made.
    virtual OsOnlineStatus find(std::string_view name, u64& board) = 0;
    // Entries in rank order; the friends range ignores first and last.
    virtual OsOnlineStatus download(u64 board, OsBoardRange range, s32 first, s32 last, OsBoardPage& page) = 0;
    // The entries of the listed users (at most kOsBoardUsersMax) that exist.
    virtual OsOnlineStatus downloadUsers(u64 board, std::span<const u64> users, OsBoardPage& page) = 0;
    // Keeps the better of the stored and the new score, with its details;
    // changed says whether the new one was kept.
    virtual OsOnlineStatus uploadKeepBest(u64 board, s32 score, std::span<const s32> details, bool& changed) = 0;
};

class OsOnlineUtils {
public:
    virtual ~OsOnlineUtils() = default;
    virtual u32 appId() = 0;
    // Seconds since 1970-01-01 UTC by the service's clock.
    virtual u32 serverRealTime() = 0;
};

class OsOnlineApps {
public:
    virtual ~OsOnlineApps() = default;
    // The game language chosen for the user ("english", "german", ...).
    virtual std::string currentGameLanguage() = 0;
};

// Statistics and achievements of the current user. Achievements are named by
// their programmatic names; requestCurrentStats and storeStats answer later
// through OsOnlineListener.
class OsOnlineUserStats {
public:
    virtual ~OsOnlineUserStats() = default;
    virtual bool requestCurrentStats() = 0;
    // True once the current user's statistics have arrived: before that
    // every get and set fails.
    virtual bool statsLoaded() { return true; }
    virtual u32 achievementCount() = 0;
    // Empty for an index outside 0..count-1.
    virtual std::string achievementName(u32 index) = 0;
    // key "name" or "desc"; empty when unknown.
    virtual std::string achievementDisplayAttribute(std::string_view name, std::string_view key) = 0;
    // False when the achievement is unknown or the statistics are not loaded.
    virtual bool getAchievement(std::string_view name, bool& achieved) = 0;
    virtual bool setAchievement(std::string_view name) = 0;
    virtual bool getStat(std::string_view name, s32& value) = 0;
    virtual bool setStat(std::string_view name, s32 value) = 0;
    // Float statistics (hours played); false where a backend keeps none.
    virtual bool getStatFloat(std::string_view name, float& value) { return false; }
    virtual bool setStatFloat(std::string_view name, float value) { return false; }
    virtual bool storeStats() = 0;
    virtual bool resetAllStats(bool achievementsToo) = 0;
};

// Callbacks delivered on the main thread inside OsOnline::runCallbacks.
struct OsUserStatsReceived {
    u64 gameId = 0;
    s32 result = 0;
    u64 userId = 0;
};
struct OsUserStatsStored {
    u64 gameId = 0;
    s32 result = 0;
};
struct OsUserStatsUnloaded {
    u64 userId = 0;
};
struct OsOverlayActivated {
    bool active = false;
};
// The online layer's own state as it changes: the player signed in (the
// backend's parts are there) or out, and the service gone silent or
// answering again while signed in.
enum class OsOnlineState : s32 { SignedIn = 0, SignedOut = 1, ServiceLost = 2, ServiceBack = 3 };
struct OsOnlineStateChanged {
    OsOnlineState state = OsOnlineState::SignedIn;
};
const char* osOnlineStateName(OsOnlineState state);

class OsOnlineListener {
public:
    virtual ~OsOnlineListener() = default;
    virtual void onUserStatsReceived(const OsUserStatsReceived&) {}
    virtual void onUserStatsStored(const OsUserStatsStored&) {}
    virtual void onUserStatsUnloaded(const OsUserStatsUnloaded&) {}
    virtual void onOverlayActivated(const OsOverlayActivated&) {}
    virtual void onOnlineStateChanged(const OsOnlineStateChanged&) {}
};

// An asynchronous call's handle; 0 is no call. Its result may complete before
// anyone waits for it: it is kept until taken.
using OsCallHandle = u64;

using OsWarningHook = void (*)(s32 severity, const char* text);

// What the start of the player's store has to tell the player, once.
enum class OsStoreNotice : s32 {
    None = 0,
    SetAside = 1, // the store was damaged or not the game's: it is kept aside and a new one started
    Full = 2,     // the store cannot be written (a full disk): nothing is kept this run
    Newer = 3,    // the store was written by a newer version: it is left untouched and not used
};

class OsOnline {
public:
    OsOnline();
    OsOnline(const OsOnline&) = delete;
    OsOnline& operator=(const OsOnline&) = delete;
    virtual ~OsOnline();

    // Unique to this backend in the process: a later backend made at the
    // same address is still told apart from this one.
    u64 serial() const { return serial_; }

    virtual const char* backendName() const = 0;
    // True when the backend may be used; false asks the caller to try again.
    virtual bool init() = 0;
    // Why the last init failed (Ok once it succeeded).
    virtual OsOnlineStatus initStatus() const { return OsOnlineStatus::Ok; }
    // What happened, as the log says it: a backend that knows more than the
    // status says so.
    virtual const char* initStatusText() const { return osOnlineStatusName(initStatus()); }
    // The player's id as this machine knows it without the store or the
    // service (before init, or while it fails): the owner of the profile's
    // local copy. 0 when unknown.
    virtual u64 knownUserId() { return user() ? user()->id() : 0; }
    // False when what is written is not kept past the run (a data folder
    // that cannot be written).
    virtual bool keepsData() const { return true; }
    // Set by the last init: by a successful one, or Newer by one that found
    // a store it must not use.
    virtual OsStoreNotice storeNotice() const { return OsStoreNotice::None; }
    // The answer to the store's last write (a call that answers a bool only,
    // such as an unlock, tells a full disk by it); Ok where not known.
    virtual OsOnlineStatus lastWriteStatus() const { return OsOnlineStatus::Ok; }
    // The game is quitting: what the backend waits for from elsewhere (a
    // sign-in, queued requests) gets ms more in all, and then fails at once
    // as with no service; what the game keeps of its own stays for the next
    // start. A backend that waits for nothing ignores it.
    virtual void leaveWithin(s32 ms) {}
    virtual void shutdown() = 0;
    virtual OsOnlineUser* user() = 0;
    virtual OsOnlineFriends* friends() = 0;
    virtual OsOnlineUtils* utils() = 0;
    virtual OsOnlineApps* apps() = 0;
    virtual OsOnlineUserStats* userStats() = 0;
    virtual OsRemoteStorage* remoteStorage() = 0;
    virtual OsOnlineLeaderboards* leaderboards() { return nullptr; }
    void setWarningHook(OsWarningHook hook);

    // Delivers every pending callback and finished call result (main thread).
    void runCallbacks();
    void addListener(OsOnlineListener* listener);
    void removeListener(OsOnlineListener* listener);
    // The listeners registered now (main thread): none once the platform
    // services that listen have gone.
    std::size_t listenerCount() const;

    // A finished call's result bytes, taken once; false while it is pending or
    // unknown.
    bool takeCallResult(OsCallHandle call, std::vector<u8>& result);

protected:
    // Backends queue callbacks from any thread; they are delivered in order.
    void post(const OsUserStatsReceived& e);
    void post(const OsUserStatsStored& e);
    void post(const OsUserStatsUnloaded& e);
    void post(const OsOverlayActivated& e);
    void post(const OsOnlineStateChanged& e);
    OsCallHandle newCall();
    void completeCall(OsCallHandle call, std::vector<u8> result);
    void warn(s32 severity, const char* text);
    // Called at the start of each runCallbacks, before delivery (latency,
    // timelines).
    virtual void pump() {}

private:
    using Pending = std::variant<OsUserStatsReceived, OsUserStatsStored, OsUserStatsUnloaded, OsOverlayActivated,
                                 OsOnlineStateChanged>;
    std::mutex m_lock;
    std::vector<Pending> m_pending;
    std::vector<OsOnlineListener*> m_listeners;
    std::vector<std::pair<OsCallHandle, std::vector<u8>>> m_results;
    OsCallHandle m_nextCall = 1;
    OsWarningHook m_warningHook = nullptr;
    bool m_delivering = false;

private:
    u64 serial_;
};

// The backend in use, as the platform layer reaches it; null until installed.
OsOnline* osOnline();
// Installs a backend (main thread, before the platform services start);
// replaces and destroys the previous one.
void osOnlineInstall(std::unique_ptr<OsOnline> backend);

// The player's data folder: $XDG_DATA_HOME/kevala2, else
// $HOME/.local/share/kevala2; empty when neither variable is set.
std::string osOnlineDataFolder();
// Makes a folder and its parents (mode 0700); true when it exists after.
bool osMakeFolders(const std::string& folder);
// True when files can be made in the folder.
bool osFolderWritable(const std::string& folder);

// The local backend: one database file "online.db" in folder (made on first
// start). The options exist for tests.
struct OsLocalOnlineOptions {
    u32 appId = 1;
    s32 busyTimeoutMs = 1000;
    // Above 0: caps the database's size in pages (a full disk in tests).
    s32 maxPageCount = 0;
};
std::unique_ptr<OsOnline> osCreateLocalOnline(const std::string& folder, const OsLocalOnlineOptions& options = {});

// The service backend: the same calls over HTTP to the online service at
// address ("http://127.0.0.1:8650"; http and https only). The player's id and
// token live in the settings file "service.cfg" of folder (mode 0600); the
// first init registers the player with the service and writes them.
struct OsServiceOnlineOptions {
    u32 appId = 1;
    std::string persona;          // used when registering; empty: the login name
    s32 timeoutMs = 5000;         // a request without answer by then fails
    s32 connectTimeoutMs = 2000;
    // How long the first init waits for its sign-in (the game waits not at
    // all: its window opens while the sign-in runs; tools and tests that
    // want an answer at once wait).
    s32 firstSignInWaitMs = 0;
    // While signed in, the service is asked this often whether it still
    // answers (ServiceLost, ServiceBack); 0 asks never.
    s32 heartbeatMs = 5000;
    std::string settingsName = "service.cfg";
};
class OsServiceOnline : public OsOnline {
public:
    // Offers friendship; two players are friends once both have offered.
    virtual OsOnlineStatus addFriend(u64 user) = 0;
    virtual std::string address() const = 0;
    // Whether statistics or achievements changed since the service last
    // took them (they go to it whenever it answers again).
    virtual bool statsUnsent() = 0;
};
// One HTTP GET of an http or https address: Ok with the answer's status and
// body, InvalidArgument for another address or a body past maxBytes,
// Unavailable when no answer came within the time (or stop was set).
struct OsHttpResult {
    OsOnlineStatus status = OsOnlineStatus::Unavailable;
    long httpStatus = 0;
    std::vector<u8> body;
};
OsHttpResult osHttpGet(const std::string& url, std::size_t maxBytes, s32 timeoutMs,
                       const std::atomic<bool>* stop = nullptr);

// The page of a download answer (JSON); false when it does not read as one.
bool osReadBoardPage(const std::string& body, OsBoardPage& page);
// The online platform's language name for the process's message locale.
std::string osLanguageFromLocale();
// False (and a reason) for an address that is not http:// or https:// with a host.
bool osServiceAddressValid(std::string_view address, std::string* reason = nullptr);
std::unique_ptr<OsServiceOnline> osCreateServiceOnline(const std::string& address, const std::string& folder,
                                                       const OsServiceOnlineOptions& options = {});

} // namespace Qd
