// The service backend: the online layer's calls as HTTP requests (libcurl) to
// the online service. Every request carries the player's id and token; the
// token is a random secret the service handed out once, kept in the player's
// settings file (mode 0600) and never logged.
#include "os/online/online.h"
#include "os/core/regular_file.h"
#include "os/online/service_answers.h"
#include "os/online/service_settings.h"
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Qd {

using nlohmann::json;

bool osServiceAddressValid(std::string_view address, std::string* reason)
{
    auto bad = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    std::string_view rest;
    if (address.substr(0, 7) == "http://")
        rest = address.substr(7);
    else if (address.substr(0, 8) == "https://")
        rest = address.substr(8);
    else
        return bad("only http:// and https:// addresses are taken");
    if (rest.empty() || rest[0] == '/' || rest[0] == ':')
        return bad("the address names no host");
    if (address.size() > 1000)
        return bad("the address is too long");
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and count
    // as a control character. Bytes from 0x80 up are let through.
    for (char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return bad("the address holds a space or control character");
    return true;
}

namespace {

// What call() brings back. A status means something only when sent is true; a request that was
// refused, timed out or stopped leaves sent false. Header names are stored in lower case, and a
// repeated header keeps its last value.
struct Reply {
    bool sent = false; // an HTTP answer arrived
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;
};

// Folds an HTTP reply into the online layer's status. Codes with no case of their own end as
// IoError, among them a redirect, which libcurl does not follow unless told to, and 409. Callers
// for which 409 means a taken name must test for it before coming here.
OsOnlineStatus statusOfReply(const Reply& r)
{
    if (!r.sent)
        return OsOnlineStatus::Unavailable;
    if (r.status >= 200 && r.status < 300)
        return OsOnlineStatus::Ok;
    switch (r.status) {
    case 404: return OsOnlineStatus::NotFound;
    case 400:
    case 413: return OsOnlineStatus::InvalidArgument;
    case 401:
    case 403: return OsOnlineStatus::Unavailable;
    case 503: return OsOnlineStatus::Busy;
    case 507: return OsOnlineStatus::Full;
    default: return OsOnlineStatus::IoError;
    }
}

// The name cut to at most max bytes, never inside a character.
std::string personaWithin(std::string name, std::size_t max)
{
    if (name.size() <= max)
        return name;
    // name[n] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx)
    // the cut lies inside a character and moves back. With max 2, "a" followed by C3 A9 starts at
    // n = 2 on A9, steps to n = 1 on C3 and stops, leaving "a". Half a character would be invalid
    // UTF-8, on which json's dump() throws.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xc0) == 0x80)
        --n;
    name.resize(n);
    return name;
}

// libcurl's body callback, which may run many times for one answer, so it appends. Returning fewer
// bytes than were given makes libcurl end the transfer with CURLE_WRITE_ERROR; an oversized answer
// thus comes out of call() as not sent.
std::size_t writeBody(char* p, std::size_t size, std::size_t n, void* user)
{
    auto* r = static_cast<Reply*>(user);
    // The largest answer is a remote file plus its framing.
    if (r->body.size() + size * n > kOsRemoteFileMaxBytes + 4096)
        return 0;
    r->body.append(p, size * n);
    return size * n;
}

// libcurl's header callback, run once for each header line. "Retry-After: 5" with its line end is
// stored as "retry-after" with the value "5". The status line and the blank line at the end hold
// no colon and are passed over.
std::size_t writeHeader(char* p, std::size_t size, std::size_t n, void* user)
{
    auto* r = static_cast<Reply*>(user);
    std::string line(p, size * n);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string key = line.substr(0, colon);
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' '))
            value.erase(value.begin());
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.pop_back();
        r->headers[key] = value;
    }
    // The whole size is returned for skipped lines too, since a smaller count would abort the
    // transfer.
    return size * n;
}

// Milliseconds on the steady clock, which setting the system time does not move. Deadlines such as
// m_leaveBy are kept in this unit and compare only with values from here.
s64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A request ends at the stop, or past the time the quitting game leaves by
// (0: none), at curl's next progress check.
struct Leaving {
    const std::atomic<bool>* stop;
    // Both members point into the ServiceOnline, so a stop or a leave time set while the request
    // runs is seen by it.
    const std::atomic<s64>* by;
};

// libcurl's progress callback: a nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK,
// which call() does not take as a sign that the service is gone.
int progress(void* leaving, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const Leaving& l = *static_cast<const Leaving*>(leaving);
    const s64 by = l.by->load();
    return l.stop->load() || (by != 0 && steadyMs() >= by) ? 1 : 0;
}

// Percent-encodes a query value byte by byte. Letters, digits and - _ . ~ stay as they are; a
// space (0x20) has high half 2 and low half 0 and becomes %20, and a slash becomes %2F, so a file
// name cannot break up the address it is put in.
std::string escape(std::string_view s)
{
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

class ServiceOnline;

// This and the classes below are thin fronts over one ServiceOnline, which owns them as members.
// Apart from SvcApps, they hold a reference to it and keep no state of their own; cached values
// and requests go through the owner.
class SvcUser : public OsOnlineUser {
public:
    explicit SvcUser(ServiceOnline& o) : m_o(o) {}
    u64 id() override;
    bool loggedOn() override;

private:
    ServiceOnline& m_o;
};

class SvcFriends : public OsOnlineFriends {
public:
    explicit SvcFriends(ServiceOnline& o) : m_o(o) {}
    std::string personaName() override;
    OsOnlineStatus setPersonaName(std::string_view name) override;
    s32 friendCount() override;
    u64 friendByIndex(s32 index) override;
    s32 avatar(u64 user, s32 kind, OsAvatarImage& image) override;

private:
    ServiceOnline& m_o;
};

class SvcUtils : public OsOnlineUtils {
public:
    explicit SvcUtils(ServiceOnline& o) : m_o(o) {}
    u32 appId() override;
    u32 serverRealTime() override;

private:
    ServiceOnline& m_o;
};

class SvcApps : public OsOnlineApps {
public:
    std::string currentGameLanguage() override { return osLanguageFromLocale(); }
};

// The getters and setters work on the owner's cache alone and never wait for the network.
// requestCurrentStats fills that cache and storeStats sends it, both through the worker's queue;
// resetAllStats is the exception and blocks for its answer.
class SvcStats : public OsOnlineUserStats {
public:
    explicit SvcStats(ServiceOnline& o) : m_o(o) {}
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
    ServiceOnline& m_o;
};

// These calls go straight to the service and block the calling thread until the answer or the
// timeout. Nothing is cached here.
class SvcStorage : public OsRemoteStorage {
public:
    explicit SvcStorage(ServiceOnline& o) : m_o(o) {}
    OsOnlineStatus read(std::string_view name, std::vector<u8>& bytes) override;
    OsOnlineStatus write(std::string_view name, std::span<const u8> bytes) override;
    OsOnlineStatus exists(std::string_view name) override;
    OsOnlineStatus remove(std::string_view name) override;
    OsOnlineStatus size(std::string_view name, u64& bytes) override;

private:
    ServiceOnline& m_o;
};

// Leaderboard calls also block for their answer. A board is named once through find(), and the
// number it gives is what the other calls take.
class SvcBoards : public OsOnlineLeaderboards {
public:
    explicit SvcBoards(ServiceOnline& o) : m_o(o) {}
    OsOnlineStatus find(std::string_view name, u64& board) override;
    OsOnlineStatus download(u64 board, OsBoardRange range, s32 first, s32 last, OsBoardPage& page) override;
    OsOnlineStatus downloadUsers(u64 board, std::span<const u64> users, OsBoardPage& page) override;
    OsOnlineStatus uploadKeepBest(u64 board, s32 score, std::span<const s32> details, bool& changed) override;

private:
    ServiceOnline& m_o;
};

// Owns the identity, the cache and two threads: one for the sign-in, one for the queued requests.
// Requests from these and from callers' own threads all pass through call(). m_lock guards the
// cache and must not be held around call(), reached() or statsUnsent(), which take it themselves;
// std::mutex cannot be locked twice by one thread.
class ServiceOnline : public OsServiceOnline {
public:
    // The fronts receive *this while it is still being built, which works because their
    // constructors do no more than keep the reference.
    ServiceOnline(std::string address, std::string folder, OsServiceOnlineOptions options)
        : m_options(std::move(options)), m_address(std::move(address)), m_folder(std::move(folder)), m_user(*this),
          m_friends(*this), m_utils(*this), m_stats(*this), m_storage(*this), m_boards(*this)
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
    // The threads must be joined before their std::thread members are destroyed, or the program
    // would terminate. A shutdown already done earlier makes this one find nothing left to end.
    ~ServiceOnline() override { shutdown(); }

    const char* backendName() const override { return "service"; }
    std::string address() const override { return m_address; }
    // Without the service the player is the one its settings file names.
    u64 knownUserId() override
    {
        {
            // The lock is let go before the file is read, so the disk does not hold up other users
            // of the cache.
            std::lock_guard<std::mutex> g(m_lock);
            if (m_id != 0)
                return m_id;
        }
        std::string text;
        if (osReadRegularFile(settingsPath().c_str(), kServiceSettingsMaxBytes, text) != 0)
            return 0;
        std::istringstream in(text);
        std::string line;
        // Looks at the first 16 lines at most. "user = " is 7 characters, so the number starts at
        // offset 7; strtoull gives 0 when no digits follow, which is also the answer for no known
        // player.
        for (int lines = 0; lines < 16 && std::getline(in, line); ++lines)
            if (line.rfind("user = ", 0) == 0)
                return std::strtoull(line.c_str() + 7, nullptr, 10);
        return 0;
    }
    // Written by init() and not by the sign-in thread, which leaves its outcome in m_signInResult
    // for the next init() to pick up.
    OsOnlineStatus initStatus() const override { return m_initStatus; }
    const char* initStatusText() const override
    {
        if (m_signInRunning)
            return "the sign-in to the online service is still running";
        switch (m_initStatus) {
        case OsOnlineStatus::Busy: return "the online service is busy";
        case OsOnlineStatus::Corrupt: return "the online service's answer was malformed";
        case OsOnlineStatus::Unavailable: return "the online service cannot be reached or refused the sign-in";
        default: return osOnlineStatusName(m_initStatus);
        }
    }

    // The sign-in (registering, renewing the token, reading the player) runs
    // on a thread of its own: a silent service never holds the caller. Each
    // attempt answers at once (Busy while one runs) and is asked again; only
    // a caller that set firstSignInWaitMs waits for the first one.
    bool init() override
    {
        if (m_open)
            return true;
        std::string why;
        if (!osServiceAddressValid(m_address, &why)) {
            warn(1, ("online service: " + why).c_str());
            m_initStatus = OsOnlineStatus::InvalidArgument;
            return false;
        }
        std::unique_lock<std::mutex> g(m_signInLock);
        // Idle means no attempt is running and no result is waiting. While Running or Done this
        // block is skipped, so repeated calls poll one attempt instead of starting more.
        if (m_signInState == SignIn::Idle) {
            // The thread of a finished attempt is still joinable, and assigning a new thread over
            // a joinable one would terminate the program.
            if (m_signInThread.joinable())
                m_signInThread.join();
            // Lifted before the thread starts: while the stop flag is set, call() sends nothing
            // and the sign-in would fail at once.
            m_stopping = false;
            m_signInState = SignIn::Running;
            m_initStatus = OsOnlineStatus::Busy;
            m_signInThread = std::thread([this] {
                // Runs without m_signInLock, so init() can look at the state and answer Busy while
                // the requests are under way. The lock is taken just to publish the result.
                OsOnlineStatus st = signIn();
                std::lock_guard<std::mutex> done(m_signInLock);
                m_signInResult = st;
                m_signInState = SignIn::Done;
                m_signInWake.notify_all();
            });
            // wait_for releases m_signInLock while it waits, which lets the sign-in thread store
            // its result. Attempts are counted over the life of the object, so a restart after a
            // shutdown does not wait again.
            if (m_signInAttempts++ == 0 && m_options.firstSignInWaitMs > 0)
                m_signInWake.wait_for(g, std::chrono::milliseconds(m_options.firstSignInWaitMs),
                                      [&] { return m_signInState == SignIn::Done; });
        }
        m_signInRunning = m_signInState != SignIn::Done;
        if (m_signInRunning)
            return false;
        // The result is used up here. After a failure the next init() therefore finds Idle and
        // starts a new attempt.
        m_signInState = SignIn::Idle;
        m_initStatus = m_signInResult;
        if (m_signInResult != OsOnlineStatus::Ok)
            return false;
        // Cleared before the worker starts, so a loss noted in an earlier session does not carry
        // over into this one's heartbeat and loggedOn().
        m_lost = false;
        m_worker = std::thread([this] { work(); });
        // Opened before the event is posted, so whoever handles SignedIn already gets the
        // interfaces and not null.
        m_open = true;
        post(OsOnlineStateChanged{OsOnlineState::SignedIn});
        return true;
    }

    // Requests begun from now on have their timeouts cut to the time left, and those in flight end
    // when it is over. The wait is at least 1 ms: zero or a negative ms gives a deadline just
    // ahead.
    void leaveWithin(s32 ms) override { m_leaveBy = steadyMs() + std::max<s32>(ms, 1); }

    void shutdown() override
    {
        // The exchange makes SignedOut go out once, however often the shutdown runs, and not at
        // all if the sign-in never succeeded.
        if (m_open.exchange(false))
            post(OsOnlineStateChanged{OsOnlineState::SignedOut});
        // Wakes every request in flight: the progress check ends it.
        m_stopping = true;
        {
            std::unique_lock<std::mutex> g(m_signInLock);
            if (m_signInThread.joinable()) {
                // The sign-in thread takes this lock to publish its result, so joining it with the
                // lock held would deadlock.
                g.unlock();
                m_signInThread.join();
                g.lock();
            }
            // Throws away a result nobody picked up, so the next init() begins a new attempt.
            m_signInState = SignIn::Idle;
        }
        {
            // Queued requests not yet begun are dropped. Taking the lock after m_stopping was set
            // also matters for the wake below: a worker that had just tested the flag is by then
            // really waiting and cannot miss it.
            std::lock_guard<std::mutex> g(m_taskLock);
            m_tasks.clear();
        }
        m_taskWake.notify_all();
        if (m_worker.joinable())
            m_worker.join();
        // A request another thread has in flight reads this object until it
        // returns: the stop flag ends it at curl's next progress check.
        std::unique_lock<std::mutex> g(m_callLock);
        m_callsDone.wait(g, [&] { return m_callsInFlight == 0; });
        // Stopped: a later start signs in afresh.
        m_leaveBy = 0;
    }

    // Null until init() has succeeded and again after shutdown(). The pointers lead to members of
    // this object, so the caller does not own them.
    OsOnlineUser* user() override { return m_open ? &m_user : nullptr; }
    OsOnlineFriends* friends() override { return m_open ? &m_friends : nullptr; }
    OsOnlineUtils* utils() override { return m_open ? &m_utils : nullptr; }
    OsOnlineApps* apps() override { return m_open ? &m_apps : nullptr; }
    OsOnlineUserStats* userStats() override { return m_open ? &m_stats : nullptr; }
    OsRemoteStorage* remoteStorage() override { return m_open ? &m_storage : nullptr; }
    OsOnlineLeaderboards* leaderboards() override { return m_open ? &m_boards : nullptr; }

    OsOnlineStatus addFriend(u64 user) override
    {
        if (!m_open)
            return OsOnlineStatus::Unavailable;
        return statusOfReply(call("POST", "/v1/friends", json{{"user", user}}.dump()));
    }

    // One request; blocks up to the timeout. Safe from any thread; what it
    // sees of the service (an answer or none) is the service's state.
    Reply call(const char* method, const std::string& path, const std::string& body, bool json = true)
    {
        // Returned untouched by the early exits that send nothing, which statusOfReply turns into
        // Unavailable.
        Reply r;
        // Counts this request until the function returns, on whichever path, so shutdown() cannot
        // finish while it still uses the object. It is refused once a stop has begun.
        CallInFlight inFlight(*this);
        if (!inFlight.taken)
            return r;
        // Told to come back later: nothing is sent until then.
        if (std::chrono::steady_clock::now() < retryAt()) {
            // A made-up 503 with no network traffic. Callers see Busy, and reached() is not told,
            // since nothing was learned of the service.
            r.sent = true;
            r.status = 503;
            return r;
        }
        // Once the game is leaving, a request takes at most what is left.
        s64 timeoutMs = m_options.timeoutMs, connectMs = m_options.connectTimeoutMs;
        if (const s64 by = m_leaveBy.load(); by != 0) {
            const s64 left = by - steadyMs();
            // Must return here and not pass the value on: libcurl reads a timeout of 0 as no
            // limit. With 800 ms left, a timeout of 5000 becomes 800, while a connect timeout of
            // 500 stays.
            if (left <= 0)
                return r;
            timeoutMs = std::min(timeoutMs, left);
            connectMs = std::min(connectMs, left);
        }
        CURL* c = curl_easy_init();
        if (!c)
            return r;
        std::string url = m_address + path;
        // libcurl keeps pointers to this, to url's peer settings such as r, and to the body
        // without copying them; they live on this stack frame or the caller's until the transfer
        // is over.
        const Leaving leaving{&m_stopping, &m_leaveBy};
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for its timeouts, which is needed because requests run
        // on several threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, writeHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
        // Progress calls are off by default; without this line neither the stop flag nor the leave
        // time would end a running request.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &leaving);
        curl_slist* headers = nullptr;
        std::string auth;
        {
            // Id and token are copied under one lock, so a renewal on another thread cannot mix an
            // old token with a new identity. With no id yet, as in a first registration, no
            // Authorization header is sent.
            std::lock_guard<std::mutex> g(m_lock);
            if (m_id)
                auth = "Authorization: Bearer " + std::to_string(m_id) + ":" + m_token;
        }
        if (!auth.empty())
            headers = curl_slist_append(headers, auth.c_str());
        // json is the bool parameter here and hides the nlohmann alias of that name. File uploads
        // pass false.
        headers = curl_slist_append(headers, json ? "Content-Type: application/json"
                                                  : "Content-Type: application/octet-stream");
        // An empty Expect header stops libcurl from asking for "100 Continue" and waiting before
        // it sends a larger body.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        if (std::strcmp(method, "GET") != 0) {
            // POSTFIELDS alone would make it a POST; this puts PUT or DELETE in its place. The
            // length is given below because file contents may hold zero bytes, and an empty body
            // is sent as length 0.
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        CURLcode rc = curl_easy_perform(c);
        if (rc == CURLE_OK) {
            // Sent means that an HTTP answer came, whatever its code: a 500 counts as sent and as
            // a service that answers.
            r.sent = true;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
            if (auto after = r.headers.find("retry-after"); r.status == 503 && after != r.headers.end())
                backOff(std::atoi(after->second.c_str()));
        }
        // A stop or an answer past its bound says nothing of the service.
        if (rc != CURLE_ABORTED_BY_CALLBACK && rc != CURLE_WRITE_ERROR)
            reached(rc == CURLE_OK);
        // The header list stays the caller's in libcurl, so it is freed here, after the transfer
        // no longer needs it.
        curl_slist_free_all(headers);
        curl_easy_cleanup(c);
        return r;
    }

    // The service answered or went silent, as seen by a signed-in call.
    void reached(bool answered)
    {
        // Silence during the sign-in, a stop or the game's leaving is not reported as a lost
        // service.
        if (!m_open || m_stopping || m_leaveBy != 0)
            return;
        // The exchange lets one thread alone see each change. If two calls fail together, the
        // first turns m_lost from false to true and posts ServiceLost; the second finds it already
        // true and does nothing.
        if (answered ? m_lost.exchange(false) : !m_lost.exchange(true)) {
            post(OsOnlineStateChanged{answered ? OsOnlineState::ServiceBack : OsOnlineState::ServiceLost});
            warn(1, answered ? "online service: answering again" : "online service: no answer, playing offline");
            // What was counted while it was silent goes to it now.
            if (answered && statsUnsent())
                m_stats.storeStats();
        }
    }
    bool lost() const { return m_lost; }
    bool statsUnsent() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Compares counters and not values: 6 changes made and 5 taken means something is still to
        // be sent. Before the statistics are loaded there is nothing to send.
        return m_statsLoaded && m_statChanges != m_statChangesSent;
    }

    // A 503's "Retry-After" (seconds, held to 1 to 60): calls wait it out.
    void backOff(int seconds)
    {
        // atoi gives 0 for a value that is not a number, such as the date form of Retry-After, and
        // the clamp makes that 1 second. A value of 300 becomes 60.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::clamp(seconds, 1, 60));
        // Kept as plain clock ticks so it fits an atomic; call() and the worker read it without a
        // lock.
        m_retryAt = until.time_since_epoch().count();
    }
    std::chrono::steady_clock::time_point retryAt() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_retryAt.load()));
    }

    // Hands a request to the worker, which runs tasks one at a time in the order they came. The
    // caller does not wait; results return through the cache or a posted event.
    void queue(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> g(m_taskLock);
            m_tasks.push_back(std::move(task));
        }
        m_taskWake.notify_one();
    }

    // An answer that does not fit its call: logged, and the call fails.
    OsOnlineStatus misfit(const char* what)
    {
        warn(1, (std::string("online service: the ") + what + " answer does not fit").c_str());
        return OsOnlineStatus::Corrupt;
    }

    void postReceived(s32 result) { post(OsUserStatsReceived{m_options.appId, result, m_id}); }
    void postStored(s32 result) { post(OsUserStatsStored{m_options.appId, result}); }

    std::mutex m_lock; // the cached values below
    u64 m_id = 0;
    std::string m_token;
    std::string m_persona;
    std::vector<u64> m_friendIds;
    // Signed, since either clock may be ahead. takeMe() sets it and serverRealTime() adds it.
    s64 m_clockOffset = 0; // service clock minus ours
    bool m_statsLoaded = false;
    // Changes made to the statistics and achievements, and how many of them
    // the service has taken: the rest go out when it answers again.
    u64 m_statChanges = 0;
    // The count that the latest stored snapshot covered, not a number of requests. It equals
    // m_statChanges when nothing is waiting.
    u64 m_statChangesSent = 0;
    std::map<std::string, s32, std::less<>> m_statValues;
    std::map<std::string, float, std::less<>> m_statFloats;
    std::vector<std::pair<std::string, bool>> m_achievements;
    // One map for each avatar kind. An entry whose width is not above 0 records that the user has
    // no usable avatar, so it is not fetched again.
    std::map<u64, OsAvatarImage> m_avatars[3];
    // Users whose fetch is queued or running, which keeps repeated asks from queueing the same
    // request again.
    std::map<u64, bool> m_avatarPending[3];
    // Set by the constructor and only read afterwards, so it is used without m_lock.
    OsServiceOnlineOptions m_options;

    // Takes over the answer of /v1/me, for the sign-in, the heartbeat and friendCount. It is
    // parsed before the lock is taken, and a body that does not fit leaves the cache as it was.
    bool takeMe(const std::string& body)
    {
        OsServiceMe me;
        if (!osReadMeAnswer(body, me)) {
            warn(1, "online service: the player's answer does not fit");
            return false;
        }
        std::lock_guard<std::mutex> g(m_lock);
        m_persona = std::move(me.persona);
        m_friendIds = std::move(me.friends);
        // If the service says 1000 while our clock shows 940, the offset is 60. Without a time in
        // the answer the earlier offset stays.
        if (me.hasTime)
            m_clockOffset = static_cast<s64>(me.time) - static_cast<s64>(std::time(nullptr));
        return true;
    }

private:
    std::string settingsPath() const { return m_folder + "/" + m_options.settingsName; }

    // The player's identity and the service's view of them; a token past
    // its life is renewed through the registration, keeping the player.
    OsOnlineStatus signIn()
    {
        OsOnlineStatus st = OsOnlineStatus::Ok;
        // registerPlayer runs when no usable settings were read, and sets st when it fails.
        if (!loadSettings() && !registerPlayer(st))
            return st;
        Reply r = call("GET", "/v1/me", {});
        // Only an expired token is renewed, and once; other refusals fall through to the check
        // below. The renewal sends the old id and token, by which the service can tell the player.
        if (r.sent && r.status == 401 && osReadErrorAnswer(r.body) == "token expired") {
            if (!registerPlayer(st))
                return st;
            r = call("GET", "/v1/me", {});
        }
        if (statusOfReply(r) != OsOnlineStatus::Ok || !takeMe(r.body)) {
            if (r.sent && (r.status == 401 || r.status == 403))
                warn(1, "online service: the player's token was refused");
            // An Ok status can reach this line only when takeMe() refused the body, hence Corrupt.
            return statusOfReply(r) == OsOnlineStatus::Ok ? OsOnlineStatus::Corrupt : statusOfReply(r);
        }
        return OsOnlineStatus::Ok;
    }

    bool loadSettings()
    {
        // One byte past the bound: the reader refuses a file that large.
        std::string text;
        if (osReadRegularFile(settingsPath().c_str(), kServiceSettingsMaxBytes + 1, text) != 0)
            return false;
        u64 id = 0;
        std::string token;
        // Id and token are taken into the cache together or not at all; on a refusal the sign-in
        // goes on to register.
        if (!osReadServiceSettings(text, id, token) || !osServiceTokenValid(token))
            return false;
        std::lock_guard<std::mutex> g(m_lock);
        m_id = id;
        m_token = token;
        return true;
    }

    // A new player, or (with an identity already held) a new token for it.
    bool registerPlayer(OsOnlineStatus& status)
    {
        std::string persona = m_options.persona;
        if (persona.empty()) {
            const char* login = std::getenv("USER");
            persona = (login && login[0]) ? login : "Player";
        }
        // Cut before it is put into the request, so that a long login name still fits the bound.
        persona = personaWithin(persona, kOsPersonaMaxBytes);
        Reply r = call("POST", "/v1/register", json{{"persona", persona}}.dump());
        bool fresh = false;
        {
            // Read after the request and before m_id is set further down: 0 means this registers a
            // new player, otherwise it renews a token. Only a new player tries other names.
            std::lock_guard<std::mutex> g(m_lock);
            fresh = m_id == 0;
        }
        // A new player whose name another player holds plays under it with a
        // number: " 2", " 3", " 4", then numbers drawn at random.
        std::random_device draw;
        // Up to eight further tries, n from 2 to 9, and only while the answer is 409.
        for (int n = 2; fresh && r.sent && r.status == 409 && n < 10; ++n) {
            // For n from 5 on, draw() % 9990 lies in 0 to 9989, so the number lies in 10 to 9999
            // and never repeats the 2, 3 or 4 already tried.
            const std::string number = " " + std::to_string(n <= 4 ? n : 10 + static_cast<int>(draw() % 9990));
            // The name is shortened to make room for the number: with a bound of 32 and " 57",
            // which is 3 bytes, at most 29 bytes of the name are kept.
            const std::string numbered = personaWithin(persona, kOsPersonaMaxBytes - number.size()) + number;
            r = call("POST", "/v1/register", json{{"persona", numbered}}.dump());
            if (r.sent && r.status == 200)
                warn(1, ("online service: the name \"" + persona + "\" is another player's; registered as \"" +
                         numbered + "\"")
                            .c_str());
        }
        // 409 becomes Taken for a new player. For a renewal it goes through statusOfReply and ends
        // as IoError.
        OsOnlineStatus st = r.sent && r.status == 409 && fresh ? OsOnlineStatus::Taken : statusOfReply(r);
        OsServiceRegistered answer;
        // Only a token of the service's own alphabet is kept: it goes back
        // in a header of every request.
        if (st != OsOnlineStatus::Ok || !osReadRegisterAnswer(r.body, answer)) {
            warn(1, "online service: registering the player failed");
            status = st == OsOnlineStatus::Ok ? OsOnlineStatus::Corrupt : st;
            return false;
        }
        u64 id = answer.user;
        std::string token = answer.token;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // A renewal must keep the player. An answer with another id is refused before the
            // settings file is touched.
            if (m_id && id != m_id) {
                warn(1, "online service: the renewal answered another player");
                status = OsOnlineStatus::Corrupt;
                return false;
            }
        }
        if (!osMakeFolders(m_folder)) {
            status = OsOnlineStatus::IoError;
            return false;
        }
        // Written whole to a private file, then moved over the old one.
        std::string tmp = settingsPath() + ".new";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string text = osWriteServiceSettings(id, token);
        // Each step must succeed before the next is tried, and a short write counts as failure.
        // The fsync comes before the rename, so the new name does not point at contents that have
        // not reached the disk.
        bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        // rename replaces the old file in one step, so a reader finds the old settings or the new,
        // never half of them. On failure the old file is still in place.
        if (!ok || ::rename(tmp.c_str(), settingsPath().c_str()) != 0) {
            ::unlink(tmp.c_str());
            warn(1, "online service: the player's settings cannot be written");
            status = OsOnlineStatus::IoError;
            return false;
        }
        // Memory follows the disk: the new identity is used only once it has been saved.
        std::lock_guard<std::mutex> g(m_lock);
        m_id = id;
        m_token = token;
        return true;
    }

    // The queued requests in order; with none, a heartbeat asks after the
    // player (and so whether the service still answers): less often while it
    // answers, once a second while it is lost.
    void work()
    {
        // The worker's loop, run from a successful init() until the stop flag is set.
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> g(m_taskLock);
                // The queue waits while the service asked to be left alone.
                m_taskWake.wait_until(g, retryAt(), [&] { return m_stopping.load(); });
                // The stop flag is part of the condition, so a shutdown ends the wait even with an
                // empty queue.
                auto ready = [&] { return m_stopping.load() || !m_tasks.empty(); };
                // With the heartbeat off the worker sleeps until there is work, so a lost service
                // is noticed again only through some other call.
                if (m_options.heartbeatMs <= 0) {
                    m_taskWake.wait(g, ready);
                } else {
                    // A heartbeat of 30000 ms becomes 1000 while the service is lost; one of 500
                    // stays at 500.
                    const s32 ms = m_lost ? std::min(m_options.heartbeatMs, 1000) : m_options.heartbeatMs;
                    m_taskWake.wait_for(g, std::chrono::milliseconds(ms), ready);
                }
                if (m_stopping)
                    return;
                // The task is moved out and run after the lock is released: it may take as long as
                // a request and may itself call queue(), which needs this lock.
                if (!m_tasks.empty()) {
                    task = std::move(m_tasks.front());
                    m_tasks.pop_front();
                }
            }
            if (task) {
                task();
            } else {
                // Reached when the wait ran out with nothing queued. call() reports the outcome to
                // reached(), so this alone can post ServiceLost or ServiceBack.
                Reply r = call("GET", "/v1/me", {});
                if (statusOfReply(r) == OsOnlineStatus::Ok)
                    takeMe(r.body);
            }
        }
    }

    std::string m_address;
    std::string m_folder;
    // Goes from Idle to Running in init(), to Done on the sign-in thread and back to Idle when
    // init() takes the result or shutdown() drops it. Guarded by m_signInLock.
    enum class SignIn { Idle, Running, Done };
    std::mutex m_signInLock;
    std::condition_variable m_signInWake;
    std::thread m_signInThread;
    SignIn m_signInState = SignIn::Idle;
    OsOnlineStatus m_signInResult = OsOnlineStatus::Unavailable;
    int m_signInAttempts = 0;
    std::atomic<bool> m_open{false};
    // Set by shutdown() and cleared by the next attempt to sign in, so in between requests are
    // refused.
    std::atomic<bool> m_stopping{false};
    std::atomic<s64> m_leaveBy{0}; // steady ms the quitting game leaves by, 0 while it plays
    std::atomic<bool> m_lost{false};
    // Steady clock ticks before which nothing is sent. The starting 0 is the clock's epoch and
    // holds nothing back.
    std::atomic<std::chrono::steady_clock::rep> m_retryAt{0};
public:
    // Requests in flight on any thread; the shutdown waits for them.
    struct CallInFlight {
        ServiceOnline& o;
        // False when the stop came first. The holder must then leave the service alone, and the
        // destructor leaves the count as it is.
        bool taken = false;
        explicit CallInFlight(ServiceOnline& owner) : o(owner)
        {
            // The flag is tested under the lock shutdown() waits with. A request is thus either
            // counted before that wait looks at the count, or it sees the stop.
            std::lock_guard<std::mutex> g(o.m_callLock);
            if (o.m_stopping)
                return;
            ++o.m_callsInFlight;
            taken = true;
        }
        ~CallInFlight()
        {
            if (!taken)
                return;
            // Notified with the lock held, so shutdown() cannot return, and the object go away,
            // while the condition variable is still in use here.
            std::lock_guard<std::mutex> g(o.m_callLock);
            if (--o.m_callsInFlight == 0)
                o.m_callsDone.notify_all();
        }
    };

private:
    std::mutex m_callLock;
    std::condition_variable m_callsDone;
    int m_callsInFlight = 0;
    OsOnlineStatus m_initStatus = OsOnlineStatus::Unavailable;
    std::atomic<bool> m_signInRunning{false};
    std::thread m_worker;
    std::mutex m_taskLock;
    std::condition_variable m_taskWake;
    std::deque<std::function<void()>> m_tasks;
    SvcUser m_user;
    SvcFriends m_friends;
    SvcUtils m_utils;
    SvcApps m_apps;
    SvcStats m_stats;
    SvcStorage m_storage;
    SvcBoards m_boards;
};

u64 SvcUser::id()
{
    std::lock_guard<std::mutex> g(m_o.m_lock);
    return m_o.m_id;
}
// Signed in and the service answering: a lost service plays offline.
bool SvcUser::loggedOn() { return !m_o.lost(); }

std::string SvcFriends::personaName()
{
    std::lock_guard<std::mutex> g(m_o.m_lock);
    return m_o.m_persona;
}

OsOnlineStatus SvcFriends::setPersonaName(std::string_view name)
{
    if (!osPersonaNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    const std::string persona(name);
    // A blocking request; the cached name changes only after the service has accepted the new one.
    // 409 is read here as a name that is taken.
    const Reply r = m_o.call("POST", "/v1/persona", json{{"persona", persona}}.dump());
    OsOnlineStatus st = r.sent && r.status == 409 ? OsOnlineStatus::Taken : statusOfReply(r);
    if (st == OsOnlineStatus::Ok) {
        std::lock_guard<std::mutex> g(m_o.m_lock);
        m_o.m_persona = persona;
    }
    return st;
}

s32 SvcFriends::friendCount()
{
    // The list changes as friendships are offered: asked anew each time (the
    // friends job calls this on a worker thread, so the shutdown waits for
    // the whole of it, not only its request).
    ServiceOnline::CallInFlight busy(m_o);
    // Nested with the count that call() takes, so the total is 2 during the request and 1 while
    // the list is read afterwards.
    if (!busy.taken)
        return 0;
    Reply r = m_o.call("GET", "/v1/me", {});
    if (statusOfReply(r) == OsOnlineStatus::Ok)
        m_o.takeMe(r.body);
    // If the request failed, this is the size of the last list received.
    std::lock_guard<std::mutex> g(m_o.m_lock);
    return static_cast<s32>(m_o.m_friendIds.size());
}

// Reads the cached list without asking the service. The list may be replaced between two calls, so
// an index that was good a moment ago can be out of range; that gives 0.
u64 SvcFriends::friendByIndex(s32 index)
{
    std::lock_guard<std::mutex> g(m_o.m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_o.m_friendIds.size())
        return 0;
    return m_o.m_friendIds[static_cast<std::size_t>(index)];
}

// Never waits: 1 means image is filled, 0 that there is no avatar, and -1 that it is being fetched
// and should be asked for again later.
s32 SvcFriends::avatar(u64 user, s32 kind, OsAvatarImage& image)
{
    if (osAvatarSide(kind) == 0 || user == 0)
        return 0;
    // Indexes arrays of three maps, so it relies on osAvatarSide having answered 0 for kinds
    // outside 0 to 2.
    std::size_t k = static_cast<std::size_t>(kind);
    {
        std::lock_guard<std::mutex> g(m_o.m_lock);
        auto it = m_o.m_avatars[k].find(user);
        if (it != m_o.m_avatars[k].end()) {
            image = it->second;
            return image.width > 0 ? 1 : 0;
        }
        if (m_o.m_avatarPending[k].count(user))
            return -1;
        // Marked under the same lock as the lookups above, so two threads asking together queue
        // one request.
        m_o.m_avatarPending[k][user] = true;
    }
    // The task captures the service itself and not this front. The service outlives it, because
    // shutdown() joins the worker.
    ServiceOnline* o = &m_o;
    m_o.queue([o, user, kind, k] {
        Reply r = o->call("GET", "/v1/avatar?user=" + std::to_string(user) + "&kind=" + std::to_string(kind), {});
        OsAvatarImage img;
        s32 side = osAvatarSide(kind);
        OsOnlineStatus st = statusOfReply(r);
        // Four bytes for each pixel: a side of 64 needs 64 * 64 * 4 = 16384 bytes. An Ok answer of
        // another length leaves img unfilled, and it is cached like that.
        if (st == OsOnlineStatus::Ok && r.body.size() == static_cast<std::size_t>(side) * side * 4) {
            img.width = side;
            img.height = side;
            img.rgba.assign(r.body.begin(), r.body.end());
        }
        std::lock_guard<std::mutex> g(o->m_lock);
        o->m_avatarPending[k].erase(user);
        // A user the service does not know has no avatar; a lost connection
        // is asked again next time.
        if (st == OsOnlineStatus::Ok || st == OsOnlineStatus::NotFound)
            o->m_avatars[k][user] = std::move(img);
    });
    return -1;
}

u32 SvcUtils::appId() { return m_o.m_options.appId; }
u32 SvcUtils::serverRealTime()
{
    std::lock_guard<std::mutex> g(m_o.m_lock);
    // Our clock plus the offset from takeMe(): with an offset of 60, our 950 gives 1010. Until a
    // time has been received the offset is 0 and this is the local time.
    return static_cast<u32>(static_cast<s64>(std::time(nullptr)) + m_o.m_clockOffset);
}

// Returns true as soon as the request is queued; the outcome comes as OsUserStatsReceived. On
// failure the cache keeps what it had.
bool SvcStats::requestCurrentStats()
{
    ServiceOnline* o = &m_o;
    m_o.queue([o] {
        Reply r = o->call("GET", "/v1/stats", {});
        OsOnlineStatus st = statusOfReply(r);
        OsServiceStats answer;
        if (st != OsOnlineStatus::Ok || !osReadStatsAnswer(r.body, answer)) {
            if (st == OsOnlineStatus::Ok)
                o->misfit("statistics");
            o->postReceived(r.sent ? kOsResultFail : kOsResultNoConnection);
            return;
        }
        // Counts the service has not taken yet are newer than its own: the
        // cache keeps them until they are sent.
        if (!o->statsUnsent()) {
            std::lock_guard<std::mutex> g(o->m_lock);
            o->m_statValues.clear();
            for (auto& [name, value] : answer.stats)
                o->m_statValues[name] = value;
            o->m_statFloats.clear();
            for (auto& [name, value] : answer.floats)
                o->m_statFloats[name] = value;
            o->m_achievements = std::move(answer.achievements);
            o->m_statsLoaded = true;
            // The cache now matches the service, so nothing counts as unsent.
            o->m_statChangesSent = o->m_statChanges;
        }
        // Posted as Ok also when the service's values were passed over in favour of unsent ones:
        // the cache is loaded in either case.
        o->postReceived(kOsResultOk);
    });
    return true;
}

u32 SvcStats::achievementCount()
{
    std::lock_guard<std::mutex> g(m_o.m_lock);
    return static_cast<u32>(m_o.m_achievements.size());
}

std::string SvcStats::achievementName(u32 index)
{
    std::lock_guard<std::mutex> g(m_o.m_lock);
    return index < m_o.m_achievements.size() ? m_o.m_achievements[index].first : std::string();
}

std::string SvcStats::achievementDisplayAttribute(std::string_view name, std::string_view key)
{
    // The service keeps no catalogue: an achievement is named by itself.
    std::lock_guard<std::mutex> g(m_o.m_lock);
    for (const auto& a : m_o.m_achievements)
        if (a.first == name)
            return key == "name" ? a.first : std::string();
    return {};
}

bool SvcStats::getAchievement(std::string_view name, bool& achieved)
{
    std::lock_guard<std::mutex> g(m_o.m_lock);
    if (!m_o.m_statsLoaded)
        return false;
    for (const auto& a : m_o.m_achievements)
        if (a.first == name) {
            achieved = a.second;
            return true;
        }
    return false;
}

bool SvcStats::statsLoaded()
{
    std::lock_guard<std::mutex> g(m_o.m_lock);
    return m_o.m_statsLoaded;
}

// Marks it in the cache; storeStats() sends it. A name not yet known is added as achieved. False
// means a bad name or statistics not loaded yet.
bool SvcStats::setAchievement(std::string_view name)
{
    if (!osRemoteNameValid(name))
        return false;
    std::lock_guard<std::mutex> g(m_o.m_lock);
    if (!m_o.m_statsLoaded)
        return false;
    for (auto& a : m_o.m_achievements)
        if (a.first == name) {
            // An achievement already held adds no change, so setting it again leaves nothing to
            // send.
            m_o.m_statChanges += a.second ? 0 : 1;
            a.second = true;
            return true;
        }
    m_o.m_achievements.emplace_back(std::string(name), true);
    ++m_o.m_statChanges;
    return true;
}

bool SvcStats::getStat(std::string_view name, s32& value)
{
    std::lock_guard<std::mutex> g(m_o.m_lock);
    if (!m_o.m_statsLoaded)
        return false;
    auto it = m_o.m_statValues.find(name);
    // A statistic never set reads as 0 and still returns true; false means that the statistics are
    // not loaded.
    value = it == m_o.m_statValues.end() ? 0 : it->second;
    return true;
}

bool SvcStats::setStat(std::string_view name, s32 value)
{
    if (!osRemoteNameValid(name))
        return false;
    std::lock_guard<std::mutex> g(m_o.m_lock);
    if (!m_o.m_statsLoaded)
        return false;
    m_o.m_statValues[std::string(name)] = value;
    // Counted even when the value is the same as before.
    ++m_o.m_statChanges;
    return true;
}

bool SvcStats::getStatFloat(std::string_view name, float& value)
{
    std::lock_guard<std::mutex> g(m_o.m_lock);
    if (!m_o.m_statsLoaded)
        return false;
    auto it = m_o.m_statFloats.find(name);
    value = it == m_o.m_statFloats.end() ? 0.0f : it->second;
    return true;
}

bool SvcStats::setStatFloat(std::string_view name, float value)
{
    // JSON has no form for infinity or NaN, so such values are refused before they reach the
    // cache.
    if (!osRemoteNameValid(name) || !std::isfinite(value))
        return false;
    std::lock_guard<std::mutex> g(m_o.m_lock);
    if (!m_o.m_statsLoaded)
        return false;
    m_o.m_statFloats[std::string(name)] = value;
    ++m_o.m_statChanges;
    return true;
}

// Queues a snapshot of the whole cache, totals and not differences, so a later store also covers
// an earlier one that failed. True means queued; the outcome comes as OsUserStatsStored.
bool SvcStats::storeStats()
{
    json body;
    u64 changes = 0;
    {
        std::lock_guard<std::mutex> g(m_o.m_lock);
        if (!m_o.m_statsLoaded)
            return false;
        json ach = json::array();
        for (const auto& a : m_o.m_achievements)
            if (a.second)
                ach.push_back(a.first);
        json stats = json::object();
        for (const auto& [k, v] : m_o.m_statValues)
            stats[k] = v;
        json floats = json::object();
        for (const auto& [k, v] : m_o.m_statFloats)
            floats[k] = v;
        body = {{"stats", stats}, {"floats", floats}, {"achievements", ach}};
        // Taken under the same lock as the values, so the number describes exactly this snapshot.
        // If it is 5 and a sixth change comes before the answer, 5 is recorded as sent and the
        // sixth stays unsent.
        changes = m_o.m_statChanges;
    }
    ServiceOnline* o = &m_o;
    m_o.queue([o, changes, text = body.dump()] {
        Reply r = o->call("POST", "/v1/stats", text);
        if (r.sent && statusOfReply(r) == OsOnlineStatus::Ok) {
            std::lock_guard<std::mutex> g(o->m_lock);
            // max keeps the mark from going backwards.
            o->m_statChangesSent = std::max(o->m_statChangesSent, changes);
        }
        o->postStored(!r.sent ? kOsResultNoConnection
                              : statusOfReply(r) == OsOnlineStatus::Ok ? kOsResultOk : kOsResultFail);
    });
    return true;
}

// Blocks for the answer, and clears the cache only once the service has done its part.
// Achievements keep their entries and just lose the achieved mark.
bool SvcStats::resetAllStats(bool achievementsToo)
{
    Reply r = m_o.call("POST", "/v1/stats/reset", json{{"achievements", achievementsToo}}.dump());
    if (statusOfReply(r) != OsOnlineStatus::Ok)
        return false;
    std::lock_guard<std::mutex> g(m_o.m_lock);
    m_o.m_statValues.clear();
    m_o.m_statFloats.clear();
    if (achievementsToo)
        for (auto& a : m_o.m_achievements)
            a.second = false;
    return true;
}

OsOnlineStatus SvcStorage::read(std::string_view name, std::vector<u8>& bytes)
{
    bytes.clear();
    if (!osRemoteNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    Reply r = m_o.call("GET", "/v1/files?name=" + escape(name), {});
    OsOnlineStatus st = statusOfReply(r);
    if (st == OsOnlineStatus::Ok) {
        // writeBody lets up to 4096 bytes more than a file through, so the file's own bound is
        // checked again here.
        if (r.body.size() > kOsRemoteFileMaxBytes)
            return OsOnlineStatus::Corrupt;
        bytes.assign(r.body.begin(), r.body.end());
    }
    return st;
}

OsOnlineStatus SvcStorage::write(std::string_view name, std::span<const u8> bytes)
{
    // Refused before a request is made. An empty file is allowed.
    if (!osRemoteNameValid(name) || bytes.size() > kOsRemoteFileMaxBytes)
        return OsOnlineStatus::InvalidArgument;
    std::string body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return statusOfReply(m_o.call("PUT", "/v1/files?name=" + escape(name), body, false));
}

// Asks for the size and drops it: Ok means the file is there, NotFound that it is not, and another
// status that it could not be told.
OsOnlineStatus SvcStorage::exists(std::string_view name)
{
    u64 ignored = 0;
    return size(name, ignored);
}

OsOnlineStatus SvcStorage::remove(std::string_view name)
{
    if (!osRemoteNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    return statusOfReply(m_o.call("DELETE", "/v1/files?name=" + escape(name), {}));
}

OsOnlineStatus SvcStorage::size(std::string_view name, u64& bytes)
{
    bytes = 0;
    if (!osRemoteNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    Reply r = m_o.call("GET", "/v1/files/size?name=" + escape(name), {});
    OsOnlineStatus st = statusOfReply(r);
    if (st != OsOnlineStatus::Ok)
        return st;
    // An Ok status is not enough; a body that holds no readable size gives Corrupt.
    return osReadSizeAnswer(r.body, bytes) ? OsOnlineStatus::Ok : m_o.misfit("file size");
}

// board stays 0 when the name is refused or the request fails.
OsOnlineStatus SvcBoards::find(std::string_view name, u64& board)
{
    board = 0;
    if (!osBoardNameValid(name))
        return OsOnlineStatus::InvalidArgument;
    Reply r = m_o.call("POST", "/v1/boards/find", json{{"name", name}}.dump());
    OsOnlineStatus st = statusOfReply(r);
    if (st != OsOnlineStatus::Ok)
        return st;
    return osReadBoardAnswer(r.body, board) ? OsOnlineStatus::Ok : m_o.misfit("board");
}

OsOnlineStatus SvcBoards::download(u64 board, OsBoardRange range, s32 first, s32 last, OsBoardPage& page)
{
    page = {};
    Reply r = m_o.call("POST", "/v1/boards/download",
                       json{{"board", board}, {"range", static_cast<s32>(range)}, {"first", first}, {"last", last}}
                           .dump());
    OsOnlineStatus st = statusOfReply(r);
    if (st == OsOnlineStatus::Ok && !osReadBoardPage(r.body, page))
        return m_o.misfit("board page");
    return st;
}

OsOnlineStatus SvcBoards::downloadUsers(u64 board, std::span<const u64> users, OsBoardPage& page)
{
    page = {};
    json ids = json::array();
    // Users beyond kOsBoardUsersMax are left out without an error, so a caller with more must ask
    // in several calls.
    for (u64 u : users.first(std::min(users.size(), kOsBoardUsersMax)))
        ids.push_back(u);
    Reply r = m_o.call("POST", "/v1/boards/users", json{{"board", board}, {"users", ids}}.dump());
    OsOnlineStatus st = statusOfReply(r);
    if (st == OsOnlineStatus::Ok && !osReadBoardPage(r.body, page))
        return m_o.misfit("board page");
    return st;
}

OsOnlineStatus SvcBoards::uploadKeepBest(u64 board, s32 score, std::span<const s32> details, bool& changed)
{
    changed = false;
    // Too many details are refused, not cut, unlike the users above.
    if (details.size() > kOsBoardDetailsMax)
        return OsOnlineStatus::InvalidArgument;
    json d = json::array();
    for (s32 v : details)
        d.push_back(v);
    Reply r = m_o.call("POST", "/v1/boards/upload", json{{"board", board}, {"score", score}, {"details", d}}.dump());
    OsOnlineStatus st = statusOfReply(r);
    if (st != OsOnlineStatus::Ok)
        return st;
    // changed comes from the service's answer; it was set to false at the start, so a failed
    // request reports no change.
    return osReadChangedAnswer(r.body, changed) ? OsOnlineStatus::Ok : m_o.misfit("upload");
}

} // namespace

std::unique_ptr<OsServiceOnline> osCreateServiceOnline(const std::string& address, const std::string& folder,
                                                       const OsServiceOnlineOptions& options)
{
    // Only builds the object. No request is made and no thread started until init().
    return std::make_unique<ServiceOnline>(address, folder, options);
}

} // namespace Qd
