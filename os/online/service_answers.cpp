/*
 * Turns the service's JSON bodies into plain structs and values. Each osRead function hands the
 * body to object(), which checks size and nesting before parsing, then takes its fields through
 * typed readers that treat a null pointer as a missing field and answer false. Out parameters are
 * cleared on entry and, where several fields are filled, again on failure, so a refusal leaves no
 * partial data. The && chains and the loops that test ok matter: pointers such as friends stay
 * null until the checks before them pass.
 */
#include "os/online/service_answers.h"
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace Qd {

using nlohmann::json;

namespace {

constexpr int kDepthMax = 8;
constexpr std::size_t kNameMaxBytes = 255;
constexpr std::size_t kStatsMax = 4096;

// Nesting depth outside strings, counted before parsing: a hostile answer of
// many brackets is refused before it costs anything.
bool shallow(const std::string& body)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (inString) {
            // An escape takes the next character with it, so an escaped quote does not end the
            // string and later brackets still count as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Arrays and objects share the count: eight open at once pass, a ninth is refused.
            if (++depth > kDepthMax)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Size is tested first, which bounds the depth scan. The last argument of parse turns exceptions
// off, so malformed text comes back as a discarded value and is answered with false, like valid
// JSON whose top level is not an object.
bool object(const std::string& body, json& j)
{
    if (body.size() > kOsServiceAnswerMaxBytes || !shallow(body))
        return false;
    j = json::parse(body, nullptr, false);
    return !j.is_discarded() && j.is_object();
}

// The pointer aims into j and lasts only while that document is alive and unchanged.
const json* field(const json& j, const char* key)
{
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// The parser stores a plain non-negative integer as unsigned, so 5 passes while -1 and 5.0 are
// refused.
bool readU64(const json* v, u64& out)
{
    if (!v || !v->is_number_unsigned())
        return false;
    out = v->get<u64>();
    return true;
}

bool readS32(const json* v, s32& out)
{
    if (!v || !v->is_number_integer())
        return false;
    // Unsigned values are compared as u64 first: read straight as s64, 18446744073709551615 would
    // become -1 and pass the range test below.
    if (v->is_number_unsigned()) {
        u64 u = v->get<u64>();
        if (u > static_cast<u64>(std::numeric_limits<s32>::max()))
            return false;
        out = static_cast<s32>(u);
        return true;
    }
    s64 s = v->get<s64>();
    if (s < std::numeric_limits<s32>::min() || s > std::numeric_limits<s32>::max())
        return false;
    out = static_cast<s32>(s);
    return true;
}

bool readBool(const json* v, bool& out)
{
    if (!v || !v->is_boolean())
        return false;
    out = v->get<bool>();
    return true;
}

// The limit counts bytes, not characters, and is tested through a reference before the string is
// copied.
bool readString(const json* v, std::string& out, std::size_t maxBytes)
{
    if (!v || !v->is_string() || v->get_ref<const std::string&>().size() > maxBytes)
        return false;
    out = v->get<std::string>();
    return true;
}

// user, rank and score are required; name and details may be missing, but a wrong type in either
// refuses the entry. Details are appended, so out must arrive with an empty list.
bool readEntry(const json& e, OsBoardEntry& out)
{
    if (!e.is_object() || !readU64(field(e, "user"), out.user) || !readS32(field(e, "rank"), out.rank) ||
        !readS32(field(e, "score"), out.score))
        return false;
    if (const json* name = field(e, "name"); name && !readString(name, out.name, kNameMaxBytes))
        return false;
    if (const json* details = field(e, "details")) {
        if (!details->is_array() || details->size() > kOsBoardDetailsMax)
            return false;
        for (const json& d : *details) {
            s32 v = 0;
            if (!readS32(&d, v))
                return false;
            out.details.push_back(v);
        }
    }
    return true;
}

} // namespace

bool osServiceTokenValid(std::string_view token)
{
    if (token.size() != 64)
        return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool osReadRegisterAnswer(const std::string& body, OsServiceRegistered& out)
{
    out = {};
    json j;
    if (!object(body, j) || !readU64(field(j, "user"), out.user) || out.user == 0 ||
        !readString(field(j, "token"), out.token, 64) || !osServiceTokenValid(out.token)) {
        out = {};
        return false;
    }
    return true;
}

bool osReadMeAnswer(const std::string& body, OsServiceMe& out)
{
    out = {};
    json j;
    const json* friends = nullptr;
    bool ok = object(body, j) && readString(field(j, "persona"), out.persona, kNameMaxBytes) &&
              (friends = field(j, "friends")) && friends->is_array() && friends->size() <= kOsBoardUsersMax;
    for (std::size_t i = 0; ok && i < friends->size(); ++i) {
        u64 id = 0;
        ok = readU64(&(*friends)[i], id);
        // Appended even when the read just failed: the loop then stops and the reset at the end
        // drops the list.
        out.friends.push_back(id);
    }
    // A missing time is accepted and leaves hasTime false; a time of the wrong type refuses the
    // whole answer.
    if (ok && field(j, "time")) {
        ok = readU64(field(j, "time"), out.time);
        out.hasTime = ok;
    }
    if (!ok)
        out = {};
    return ok;
}

bool osReadStatsAnswer(const std::string& body, OsServiceStats& out)
{
    out = {};
    json j;
    const json* stats = nullptr;
    const json* achievements = nullptr;
    bool ok = object(body, j) && (stats = field(j, "stats")) && stats->is_object() && stats->size() <= kStatsMax &&
              (achievements = field(j, "achievements")) && achievements->is_array() &&
              achievements->size() <= kStatsMax;
    if (ok)
        for (auto it = stats->begin(); ok && it != stats->end(); ++it) {
            s32 v = 0;
            ok = osRemoteNameValid(it.key()) && readS32(&*it, v);
            out.stats.emplace_back(it.key(), v);
        }
    // floats may be missing, unlike stats and achievements.
    if (const json* floats = ok ? field(j, "floats") : nullptr) {
        ok = floats->is_object() && floats->size() <= kStatsMax;
        if (ok)
            for (auto it = floats->begin(); ok && it != floats->end(); ++it) {
                // NAN stands for a value that is not a number, so the isfinite test below refuses
                // it.
                double d = it->is_number() ? it->template get<double>() : NAN;
                // 1e39 is finite as a double but past the largest float, about 3.4e38, so it is
                // refused.
                ok = osRemoteNameValid(it.key()) && std::isfinite(d) &&
                     std::fabs(d) <= std::numeric_limits<float>::max();
                out.floats.emplace_back(it.key(), static_cast<float>(d));
            }
    }
    for (std::size_t i = 0; ok && i < achievements->size(); ++i) {
        const json& a = (*achievements)[i];
        std::string name;
        bool achieved = false;
        ok = a.is_object() && readString(field(a, "name"), name, kOsRemoteNameMaxBytes) && osRemoteNameValid(name) &&
             readBool(field(a, "achieved"), achieved);
        out.achievements.emplace_back(std::move(name), achieved);
    }
    if (!ok)
        out = {};
    return ok;
}

// size is 0 after a refusal too, so only the return value tells a real 0 apart.
bool osReadSizeAnswer(const std::string& body, u64& size)
{
    json j;
    size = 0;
    return object(body, j) && readU64(field(j, "size"), size);
}

bool osReadBoardAnswer(const std::string& body, u64& board)
{
    json j;
    board = 0;
    return object(body, j) && readU64(field(j, "board"), board);
}

bool osReadChangedAnswer(const std::string& body, bool& changed)
{
    json j;
    changed = false;
    return object(body, j) && readBool(field(j, "changed"), changed);
}

// An unreadable body and a missing reason both give an empty string. The limits are tighter than
// for other answers: 4096 bytes of body, 1024 of reason.
std::string osReadErrorAnswer(const std::string& body)
{
    json j;
    std::string why;
    if (body.size() > 4096 || !object(body, j) || !readString(field(j, "error"), why, 1024))
        return {};
    return why;
}

// Too many entries, or a single bad one, refuse the page; nothing is cut to fit. total is not
// compared with the number of entries.
bool osReadBoardPage(const std::string& body, OsBoardPage& page)
{
    page = {};
    json j;
    const json* entries = nullptr;
    bool ok = object(body, j) && readS32(field(j, "total"), page.total) && (entries = field(j, "entries")) &&
              entries->is_array() && entries->size() <= static_cast<std::size_t>(kOsBoardRowsMax);
    for (std::size_t i = 0; ok && i < entries->size(); ++i) {
        OsBoardEntry e;
        ok = readEntry((*entries)[i], e);
        page.entries.push_back(std::move(e));
    }
    if (!ok)
        page = {};
    return ok;
}

} // namespace Qd
