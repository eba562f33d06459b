/*
 * Holds the part of the online layer that does not depend on a backend: the event queue, call
 * results, listeners and the installed instance, with helpers for names, language and folders.
 * Events are posted under m_lock and wait until runCallbacks hands them to the listeners with the
 * lock released. The listener list and m_delivering are not covered by that lock, so adding,
 * removing and delivering belong on one thread.
 */
#include "os/online/online.h"

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace Qd {

const char* osOnlineStatusName(OsOnlineStatus status)
{
    switch (status) {
    case OsOnlineStatus::Ok: return "ok";
    case OsOnlineStatus::NotFound: return "not found";
    case OsOnlineStatus::Unavailable: return "unavailable";
    case OsOnlineStatus::Busy: return "store locked";
    case OsOnlineStatus::Full: return "no space left";
    case OsOnlineStatus::Corrupt: return "store damaged";
    case OsOnlineStatus::InvalidArgument: return "invalid argument";
    case OsOnlineStatus::IoError: return "I/O error";
    case OsOnlineStatus::Taken: return "name taken";
    }
    return "unknown";
}

bool osRemoteNameValid(std::string_view name)
{
    if (name.empty() || name.size() > kOsRemoteNameMaxBytes)
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool osBoardNameValid(std::string_view name)
{
    if (name.empty() || name.size() > kOsBoardNameMaxBytes)
        return false;
    // The ranges are spelled out so that the result does not depend on the C locale, as isalnum
    // would.
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

std::string osLanguageFromLocale()
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string loc;
    // The first variable that is set and not empty wins, even if its value matches no table entry
    // and the result is "english".
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (v && v[0]) {
            loc = v;
            break;
        }
    }
    struct Entry {
        const char* prefix;
        const char* language;
    };
    // Longer prefixes first, so "pt_BR" wins over "pt".
    static const Entry table[] = {
        {"pt_BR", "brazilian"}, {"zh_TW", "tchinese"}, {"zh_HK", "tchinese"}, {"zh", "schinese"},
        {"pt", "portuguese"},   {"de", "german"},      {"fr", "french"},      {"it", "italian"},
        {"es", "spanish"},      {"ru", "russian"},     {"ja", "japanese"},    {"ko", "koreana"},
        {"nl", "dutch"},        {"da", "danish"},      {"fi", "finnish"},     {"nb", "norwegian"},
        {"no", "norwegian"},    {"pl", "polish"},      {"sv", "swedish"},     {"hu", "hungarian"},
        {"cs", "czech"},        {"bg", "bulgarian"},   {"ro", "romanian"},    {"th", "thai"},
        {"tr", "turkish"},
    };
    for (const Entry& e : table) {
        std::size_t n = std::strlen(e.prefix);
        // The character after the prefix must end the language part, so "de_AT" and "de.UTF-8"
        // match "de" but "deu" does not. "pt_PT" fails on "pt_BR" and then matches "pt", giving
        // "portuguese".
        if (loc.compare(0, n, e.prefix) == 0 && (loc.size() == n || loc[n] == '_' || loc[n] == '.' || loc[n] == '@'))
            return e.language;
    }
    return "english";
}

OsOnline::OsOnline()
{
    // The counter is atomic and shared by all instances, so two backends never get the same
    // serial, even when created on different threads. Numbering starts at 1.
    static std::atomic<u64> next{1};
    serial_ = next.fetch_add(1);
}

OsOnline::~OsOnline() = default;

void OsOnline::setWarningHook(OsWarningHook hook)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_warningHook = hook;
}

// The hook is copied under the lock but called outside it, so it may itself call methods that take
// m_lock without deadlock. A call already under way can still reach a hook that has just been
// replaced.
void OsOnline::warn(s32 severity, const char* text)
{
    OsWarningHook hook;
    {
        std::lock_guard<std::mutex> g(m_lock);
        hook = m_warningHook;
    }
    if (hook)
        hook(severity, text);
}

// Only queues a copy of the event; listeners hear of it in a later runCallbacks, in the order of
// posting.
void OsOnline::post(const OsUserStatsReceived& e)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_pending.push_back(e);
}
void OsOnline::post(const OsUserStatsStored& e)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_pending.push_back(e);
}
void OsOnline::post(const OsUserStatsUnloaded& e)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_pending.push_back(e);
}
void OsOnline::post(const OsOverlayActivated& e)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_pending.push_back(e);
}

void OsOnline::post(const OsOnlineStateChanged& e)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_pending.push_back(e);
}

const char* osOnlineStateName(OsOnlineState state)
{
    switch (state) {
    case OsOnlineState::SignedIn: return "signed in";
    case OsOnlineState::SignedOut: return "signed out";
    case OsOnlineState::ServiceLost: return "service lost";
    case OsOnlineState::ServiceBack: return "service back";
    }
    return "unknown";
}

OsCallHandle OsOnline::newCall()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_nextCall++;
}

// The result stays in m_results until takeCallResult asks for the same handle, so one that is
// never collected keeps its memory.
void OsOnline::completeCall(OsCallHandle call, std::vector<u8> result)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_results.emplace_back(call, std::move(result));
}

// Hands a result out once: the entry is removed, and a second request for the handle returns
// false. On false, result is left as it was.
bool OsOnline::takeCallResult(OsCallHandle call, std::vector<u8>& result)
{
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_results.begin(); it != m_results.end(); ++it) {
        if (it->first == call) {
            result = std::move(it->second);
            m_results.erase(it);
            return true;
        }
    }
    return false;
}

void OsOnline::addListener(OsOnlineListener* listener)
{
    // Null and repeated listeners are ignored, so one removeListener is enough to undo several
    // adds.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void OsOnline::removeListener(OsOnlineListener* listener)
{
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return;
    // During delivery the slot is cleared instead, so the walk keeps its place.
    if (m_delivering)
        *it = nullptr;
    else
        m_listeners.erase(it);
}

// Slots cleared by a removal during delivery stay in the list until the round ends, so they are
// left out of the count.
std::size_t OsOnline::listenerCount() const
{
    return static_cast<std::size_t>(std::count_if(m_listeners.begin(), m_listeners.end(),
                                                  [](const OsOnlineListener* l) { return l != nullptr; }));
}

void OsOnline::runCallbacks()
{
    // A listener that calls runCallbacks from inside a callback gets no nested round.
    if (m_delivering)
        return;
    // pump() runs before the swap and without the lock, so events posted during it go out in this
    // same round.
    pump();
    std::vector<Pending> batch;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Swapping empties the queue in one short lock. Events that listeners post while being
        // called collect in m_pending for the next round, so a listener that always posts again
        // cannot keep this loop going.
        batch.swap(m_pending);
    }
    m_delivering = true;
    for (const Pending& p : batch) {
        // Listeners added while delivering hear the later callbacks only.
        std::size_t n = m_listeners.size();
        for (std::size_t i = 0; i < n; ++i) {
            // The slot is read afresh by index each time, because a callback may add a listener
            // and make the vector move its storage.
            OsOnlineListener* l = m_listeners[i];
            if (!l)
                continue;
            std::visit(
                [l](const auto& e) {
                    using T = std::decay_t<decltype(e)>;
                    // The last branch serves OsOnlineStateChanged, so a further event type needs
                    // its own test ahead of it.
                    if constexpr (std::is_same_v<T, OsUserStatsReceived>)
                        l->onUserStatsReceived(e);
                    else if constexpr (std::is_same_v<T, OsUserStatsStored>)
                        l->onUserStatsStored(e);
                    else if constexpr (std::is_same_v<T, OsUserStatsUnloaded>)
                        l->onUserStatsUnloaded(e);
                    else if constexpr (std::is_same_v<T, OsOverlayActivated>)
                        l->onOverlayActivated(e);
                    else
                        l->onOnlineStateChanged(e);
                },
                p);
        }
    }
    m_delivering = false;
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), nullptr), m_listeners.end());
}

namespace {
std::unique_ptr<OsOnline>& installed()
{
    static std::unique_ptr<OsOnline> backend;
    return backend;
}
} // namespace

OsOnline* osOnline() { return installed().get(); }

// shutdown() runs while the old backend is still the one osOnline() returns; the assignment then
// destroys it, and pointers obtained earlier become invalid. Passing null leaves no backend
// installed.
void osOnlineInstall(std::unique_ptr<OsOnline> backend)
{
    if (installed())
        installed()->shutdown();
    installed() = std::move(backend);
}

std::string osOnlineDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is to be ignored, as the base-directory rules say.
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/kevala2";
    const char* home = std::getenv("HOME");
    if (home && home[0])
        return std::string(home) + "/.local/share/kevala2";
    return {};
}

bool osMakeFolders(const std::string& folder)
{
    if (folder.empty())
        return false;
    // Starting at 1 skips a leading slash. For "/a/b" the loop makes "/a" at i = 2 and "/a/b" at i
    // = 4.
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            std::string part = folder.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    // EEXIST is also what mkdir gives when a plain file has the name, so the final path is checked
    // to be a directory.
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool osFolderWritable(const std::string& folder)
{
    // Tried rather than asked: permissions, a read-only mount and a full
    // table of files all show here.
    const std::string probe = folder + "/.write_probe." + std::to_string(::getpid());
    // O_EXCL makes open succeed only if it creates the file itself, and the process id in the name
    // keeps concurrent processes from sharing a probe.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// The limit counts bytes, not characters, so a name in a multi-byte encoding reaches it sooner.
bool osPersonaNameValid(std::string_view name)
{
    if (name.empty() || name.size() > kOsPersonaMaxBytes)
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

} // namespace Qd
