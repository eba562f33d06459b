/*
 * Turns a text plan into a Qd::OsScriptedConfig. The config parser builds a struct, and each
 * top-level entry goes through Reader::member, which picks the field by name and hands the value
 * to a typed reader that checks its kind and range. Failure travels up as a plain false, while the
 * message waits in Reader::error. The caller's config is written after the whole plan has been
 * accepted, so a refused plan leaves it as it was.
 */
#include "platform/scripted/online_script.h"
#include "engine/io/config.h"
#include "engine/io/config_parser.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <limits>

namespace PlatformLib {

namespace {

constexpr Qd::s32 kMaxListEntries = 4096;
constexpr std::size_t kMaxTextBytes = 1024;

// The length comes from the string itself, so no terminating zero is needed; a null pointer gives
// an empty text.
std::string textOf(const Qd::ConfigValue& v)
{
    Qd::PureString t = v.text();
    return t.data ? std::string(t.data, static_cast<std::size_t>(t.length)) : std::string();
}

// Readers of a single value write their result on success alone, while lists may keep elements
// appended before a failure. ParseOnlineScript then drops its working config, so half-read lists
// never get out.
class Reader {
public:
    std::string error;

    // Keeps the first message, the one closest to the cause, and returns false so that a check can
    // end in a single return statement.
    bool fail(const std::string& message)
    {
        if (error.empty())
            error = message;
        return false;
    }

    // what is the path to the value, such as "Friends[2]" or "Achievements[0].Name", and opens
    // each message. A text of exactly 1024 bytes still passes.
    bool text(const Qd::ConfigValue& v, const std::string& what, std::string& out)
    {
        if (!v.isText())
            return fail(what + ": a text is expected");
        std::string t = textOf(v);
        if (t.size() > kMaxTextBytes)
            return fail(what + ": longer than " + std::to_string(kMaxTextBytes) + " bytes");
        out = t;
        return true;
    }

    bool number(const Qd::ConfigValue& v, const std::string& what, Qd::u64 low, Qd::u64 high, Qd::u64& out)
    {
        std::string t;
        if (!text(v, what, t))
            return false;
        // strtoull would also take blanks and signs and turn "-1" into 18446744073709551615, so
        // nothing but digits gets through. That largest value has 20 digits, hence the length
        // limit.
        if (t.empty() || t.size() > 20 || t.find_first_not_of("0123456789") != std::string::npos)
            return fail(what + ": \"" + t + "\" is not a whole number");
        // strtoull sets errno on overflow but does not clear it on success. A text such as
        // 99999999999999999999 passes the digit check and is caught by ERANGE.
        errno = 0;
        unsigned long long n = std::strtoull(t.c_str(), nullptr, 10);
        if (errno == ERANGE || n < low || n > high)
            return fail(what + ": " + t + " is outside " + std::to_string(low) + ".." + std::to_string(high));
        out = n;
        return true;
    }

    // high has to fit T, because the cast itself checks nothing.
    template <class T>
    bool integer(const Qd::ConfigValue& v, const std::string& what, Qd::u64 low, Qd::u64 high, T& out)
    {
        Qd::u64 n = 0;
        if (!number(v, what, low, high, n))
            return false;
        out = static_cast<T>(n);
        return true;
    }

    // Takes the numbers 0 and 1; a word such as "true" already fails in number.
    bool flag(const Qd::ConfigValue& v, const std::string& what, bool& out)
    {
        Qd::u64 n = 0;
        if (!number(v, what, 0, 1, n))
            return false;
        out = n != 0;
        return true;
    }

    // Calls each for every element of an array, or for a single value.
    bool list(const Qd::ConfigValue& v, const std::string& what,
              const std::function<bool(const Qd::ConfigValue&, const std::string&)>& each)
    {
        if (v.isNull())
            return true;
        // A lone value is read as a list of one, so Friends with a single id needs no array.
        if (!v.isArray())
            return each(v, what + "[0]");
        if (v.count() > kMaxListEntries)
            return fail(what + ": more than " + std::to_string(kMaxListEntries) + " entries");
        for (Qd::s32 i = 0; i < v.count(); ++i)
            if (!each(v.elements()[i], what + "[" + std::to_string(i) + "]"))
                return false;
        return true;
    }

    // Appends to what out already holds. The limit of 1000000000 fits Qd::s32, whose maximum is
    // 2147483647.
    bool pumpList(const Qd::ConfigValue& v, const std::string& what, std::vector<Qd::s32>& out)
    {
        return list(v, what, [&](const Qd::ConfigValue& e, const std::string& w) {
            Qd::s32 n = 0;
            if (!integer(e, w, 0, 1000000000, n))
                return false;
            out.push_back(n);
            return true;
        });
    }

    bool resultList(const Qd::ConfigValue& v, const std::string& what, std::vector<Qd::s32>& out)
    {
        return list(v, what, [&](const Qd::ConfigValue& e, const std::string& w) {
            Qd::s32 n = 0;
            if (!integer(e, w, 0, 1000, n))
                return false;
            out.push_back(n);
            return true;
        });
    }

    // Entries may come in any order, so a missing Name can be told only after the loop. The others
    // are optional and keep the defaults of out. Unknown entries are refused, so a misspelt one
    // does not pass unnoticed.
    bool achievement(const Qd::ConfigValue& v, const std::string& what, Qd::OsScriptedAchievement& out)
    {
        Qd::ConfigStruct* s = v.structValue();
        if (!s)
            return fail(what + ": a {...} entry is expected");
        for (Qd::s32 i = 0; i < s->memberCount(); ++i) {
            const Qd::ConfigMember& m = s->memberAt(i);
            std::string name(m.name.view().data ? m.name.view().data : "", static_cast<std::size_t>(m.name.view().length));
            std::string w = what + "." + name;
            bool ok;
            if (name == "Name")
                ok = text(m.value, w, out.name) && (Qd::osRemoteNameValid(out.name) || fail(w + ": not a valid name"));
            else if (name == "DisplayName")
                ok = text(m.value, w, out.displayName);
            else if (name == "Description")
                ok = text(m.value, w, out.description);
            else if (name == "Achieved")
                ok = flag(m.value, w, out.achieved);
            else
                ok = fail(w + ": unknown entry");
            if (!ok)
                return false;
        }
        if (out.name.empty())
            return fail(what + ": Name is missing");
        return true;
    }

    // The first matching name returns, and a name that matches nothing reaches the failure at the
    // end, so a new entry needs its own test above that. Bounds are inclusive; AppId, UserId and
    // each id in Friends refuse 0.
    bool member(const std::string& name, const Qd::ConfigValue& v, Qd::OsScriptedConfig& c)
    {
        if (name == "AppId")
            return integer(v, name, 1, 0xffffffffull, c.appId);
        if (name == "UserId")
            return integer(v, name, 1, std::numeric_limits<Qd::u64>::max(), c.userId);
        if (name == "InitFailures")
            return integer(v, name, 0, 1000000, c.initFailures);
        if (name == "Language")
            return text(v, name, c.language);
        if (name == "PersonaName")
            return text(v, name, c.personaName);
        if (name == "PersonaNameAfter")
            return integer(v, name, 0, 1000000000, c.personaNameAfter);
        if (name == "LoggedOn")
            return flag(v, name, c.loggedOnAtStart);
        if (name == "LogonToggles")
            return pumpList(v, name, c.logonToggles);
        if (name == "OverlayToggles")
            return pumpList(v, name, c.overlayToggles);
        if (name == "Latency")
            return integer(v, name, 0, 100000, c.latency);
        if (name == "ServerTime")
            return integer(v, name, 0, 0xffffffffull, c.serverTime);
        if (name == "StatsResults")
            return resultList(v, name, c.statsResults);
        if (name == "StoreResults")
            return resultList(v, name, c.storeResults);
        if (name == "Friends")
            return list(v, name, [&](const Qd::ConfigValue& e, const std::string& w) {
                Qd::u64 id = 0;
                if (!number(e, w, 1, std::numeric_limits<Qd::u64>::max(), id))
                    return false;
                c.friends.push_back(id);
                return true;
            });
        if (name == "StorageFailures")
            return list(v, name, [&](const Qd::ConfigValue& e, const std::string& w) {
                std::string t;
                if (!text(e, w, t))
                    return false;
                c.storageFailures.push_back(t);
                return true;
            });
        // Each listed name switches one flag off; parts not listed keep the value the config
        // started with.
        if (name == "Missing")
            return list(v, name, [&](const Qd::ConfigValue& e, const std::string& w) {
                std::string t;
                if (!text(e, w, t))
                    return false;
                if (t == "User")
                    c.hasUser = false;
                else if (t == "UserStats")
                    c.hasUserStats = false;
                else if (t == "Utils")
                    c.hasUtils = false;
                else if (t == "Apps")
                    c.hasApps = false;
                else if (t == "RemoteStorage")
                    c.hasRemoteStorage = false;
                else
                    return fail(w + ": unknown part \"" + t + "\"");
                return true;
            });
        if (name == "Achievements")
            return list(v, name, [&](const Qd::ConfigValue& e, const std::string& w) {
                Qd::OsScriptedAchievement a;
                if (!achievement(e, w, a))
                    return false;
                c.achievements.push_back(a);
                return true;
            });
        return fail(name + ": unknown entry");
    }
};

} // namespace

// error is written on failure alone and keeps its old content on success, so callers go by the
// return value.
bool ParseOnlineScript(std::string_view text, Qd::OsScriptedConfig& config, std::string& error)
{
    // The parser takes a signed 32-bit length, so the size is checked before the cast below could
    // cut it.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<Qd::s32>::max())) {
        error = "the plan is too large";
        return false;
    }
    Qd::ConfigParser parser;
    // 13 is the length of the name without its zero and has to follow any change to the text.
    parser.setFileName(Qd::PureString("online script", 13));
    Qd::ConfigStruct root;
    if (!parser.parseText(root, text.data(), static_cast<Qd::s32>(text.size()))) {
        Qd::PureString e = parser.errorText();
        error = e.data ? std::string(e.data, static_cast<std::size_t>(e.length)) : "the plan does not parse";
        return false;
    }
    // Starts from the defaults rather than from config, so entries the plan leaves out do not
    // carry over earlier values.
    Qd::OsScriptedConfig c;
    Reader r;
    for (Qd::s32 i = 0; i < root.memberCount(); ++i) {
        const Qd::ConfigMember& m = root.memberAt(i);
        Qd::PureString n = m.name.view();
        std::string name(n.data ? n.data : "", static_cast<std::size_t>(n.length));
        if (!r.member(name, m.value, c)) {
            error = r.error;
            return false;
        }
    }
    config = std::move(c);
    return true;
}

} // namespace PlatformLib
