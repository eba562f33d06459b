/*
 * Turns JSON bodies, ids and credentials into typed values, or refuses them. Each body parser
 * first runs object, which bounds the size and parses, then takes its members through the typed
 * helpers or checks them in place, and stops at the first broken rule with the reason in why.
 * parseId and parseCredentials read plain text and give no reason. An out parameter may be partly
 * filled after a failure, so its values count only when the result is true.
 */
#include "services/online/request.h"
#include "services/online/display_name.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace Kv2Online {

using nlohmann::json;

namespace {

bool object(std::string_view body, json& j, std::string& why)
{
    if (body.size() > kJsonBodyMax) {
        why = "body too large";
        return false;
    }
    // The last argument turns exceptions off: malformed text gives a discarded value, tested
    // below, instead of a throw.
    j = json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "not a JSON object";
        return false;
    }
    return true;
}

bool u64Field(const json& j, const char* key, u64& out, std::string& why)
{
    auto it = j.find(key);
    // The parser marks a whole number without a minus sign as unsigned, so -1, 1.0 and "1" are
    // refused. So is a number past 2^64 - 1, which it reads as a float.
    if (it == j.end() || !it->is_number_unsigned()) {
        why = std::string("\"") + key + "\" must be an unsigned number";
        return false;
    }
    out = it->get<u64>();
    return true;
}

bool s32Field(const json& j, const char* key, s32& out, std::string& why)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) {
        why = std::string("\"") + key + "\" must be an integer";
        return false;
    }
    // Capped at INT64_MAX before the cast; otherwise 18446744073709551615 would turn into -1 and
    // pass the range test.
    Qd::s64 v = it->is_number_unsigned() ? static_cast<Qd::s64>(std::min<u64>(it->get<u64>(), INT64_MAX))
                                         : it->get<Qd::s64>();
    if (v < INT32_MIN || v > INT32_MAX) {
        why = std::string("\"") + key + "\" is out of range";
        return false;
    }
    out = static_cast<s32>(v);
    return true;
}

bool stringField(const json& j, const char* key, std::string& out, std::string& why)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) {
        why = std::string("\"") + key + "\" must be a string";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// UTF-8 without controls, and without the characters that reorder or hide
// text where other players see the name: bidi controls and zero-width marks.
bool personaCharactersValid(std::string_view text, std::string& why)
{
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length, with 0 for a byte that cannot start a
        // character. For E2 80 AE len is 3, the mask 0x7f >> 3 leaves 2, and the two tail bytes
        // make it 0x80 and then 0x202e, which the bidi test below refuses.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > text.size()) {
            why = "persona is not UTF-8";
            return false;
        }
        Qd::u32 cp = len == 1 ? c : c & (0x7f >> len);
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t >> 6) != 2) {
                why = "persona is not UTF-8";
                return false;
            }
            cp = (cp << 6) | (t & 0x3f);
        }
        static const Qd::u32 kMinOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, such as C0 80 for 0, as well as surrogates and values past the
        // last code point. Without the minimum, one character could be spelled in several ways.
        if (cp < kMinOfLength[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            why = "persona is not UTF-8";
            return false;
        }
        if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) {
            why = "persona holds a control character";
            return false;
        }
        // The range from 0x200b includes the zero-width joiner 0x200d, so emoji joined with it are
        // refused too.
        if (cp == 0x061c || (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x202a && cp <= 0x202e) ||
            (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xfeff) {
            why = "persona holds a bidi control or invisible character";
            return false;
        }
        i += len;
    }
    return true;
}

bool boardField(const json& j, u64& board, std::string& why)
{
    return u64Field(j, "board", board, why);
}

} // namespace

// The length limit applies to the name as sent, outer spaces included; emptiness is tested after
// trimming, so a name of spaces alone is refused.
bool parseRegister(std::string_view body, RegisterRequest& out, std::string& why)
{
    json j;
    if (!object(body, j, why) || !stringField(j, "persona", out.persona, why))
        return false;
    // Bounded before anything else reads it; kept without the spaces
    // around it, which would pass for another player's name.
    if (out.persona.size() > kPersonaMaxBytes ||
        (out.persona = std::string(trimmedName(out.persona))).empty()) {
        why = "persona must be 1 to 64 bytes";
        return false;
    }
    return personaCharactersValid(out.persona, why) && displayNameValid(out.persona, why);
}

// Any unsigned number passes as the user, 0 included, whereas parseId refuses 0.
bool parseFriend(std::string_view body, FriendRequest& out, std::string& why)
{
    json j;
    return object(body, j, why) && u64Field(j, "user", out.user, why);
}

// All three members are optional, so {} gives an empty request. kStatsMax bounds each of them, not
// their sum.
bool parseStats(std::string_view body, StatsRequest& out, std::string& why)
{
    json j;
    if (!object(body, j, why))
        return false;
    out = {};
    auto st = j.find("stats");
    if (st != j.end()) {
        if (!st->is_object() || st->size() > kStatsMax) {
            why = "\"stats\" must be an object of at most 1024 numbers";
            return false;
        }
        for (auto it = st->begin(); it != st->end(); ++it) {
            if (!Qd::osRemoteNameValid(it.key()) || !it->is_number_integer()) {
                why = "a statistic has a bad name or value";
                return false;
            }
            // -1 is a placeholder for an unsigned value that does not fit. It would pass the range
            // test by itself, so the last condition there is needed: 3000000000 leaves v at -1 and
            // is refused by that condition alone.
            Qd::s64 v = it->is_number_unsigned() ? -1 : it->get<Qd::s64>();
            if (it->is_number_unsigned() && it->get<u64>() <= INT32_MAX)
                v = static_cast<Qd::s64>(it->get<u64>());
            if (v < INT32_MIN || v > INT32_MAX || (it->is_number_unsigned() && it->get<u64>() > INT32_MAX)) {
                why = "a statistic is out of range";
                return false;
            }
            out.stats[it.key()] = static_cast<s32>(v);
        }
    }
    auto fl = j.find("floats");
    if (fl != j.end()) {
        if (!fl->is_object() || fl->size() > kStatsMax) {
            why = "\"floats\" must be an object of at most 1024 numbers";
            return false;
        }
        for (auto it = fl->begin(); it != fl->end(); ++it) {
            if (!Qd::osRemoteNameValid(it.key()) || !it->is_number() || !std::isfinite(it->get<double>())) {
                why = "a float statistic has a bad name or value";
                return false;
            }
            out.floats[it.key()] = it->get<double>();
        }
    }
    auto ach = j.find("achievements");
    if (ach != j.end()) {
        if (!ach->is_array() || ach->size() > kStatsMax) {
            why = "\"achievements\" must be an array of at most 1024 names";
            return false;
        }
        for (const json& a : *ach) {
            if (!a.is_string() || !Qd::osRemoteNameValid(a.get<std::string>())) {
                why = "an achievement has a bad name";
                return false;
            }
            out.achievements.push_back(a.get<std::string>());
        }
    }
    return true;
}

// The member must be present and a real boolean; 0, 1 or its absence is refused, not read as
// false.
bool parseReset(std::string_view body, ResetRequest& out, std::string& why)
{
    json j;
    if (!object(body, j, why))
        return false;
    auto it = j.find("achievements");
    if (it == j.end() || !it->is_boolean()) {
        why = "\"achievements\" must be true or false";
        return false;
    }
    out.achievements = it->get<bool>();
    return true;
}

bool parseBoardFind(std::string_view body, BoardFindRequest& out, std::string& why)
{
    json j;
    if (!object(body, j, why) || !stringField(j, "name", out.name, why))
        return false;
    if (!Qd::osBoardNameValid(out.name)) {
        why = "bad board name";
        return false;
    }
    return true;
}

bool parseBoardDownload(std::string_view body, BoardDownloadRequest& out, std::string& why)
{
    json j;
    s32 range = 0;
    if (!object(body, j, why) || !boardField(j, out.board, why) || !s32Field(j, "range", range, why) ||
        !s32Field(j, "first", out.first, why) || !s32Field(j, "last", out.last, why))
        return false;
    // Tested while still an s32, so only 0, 1 or 2 reaches the cast to the enum. first and last
    // are held to the s32 range alone; their order is not looked at here.
    if (range < 0 || range > 2) {
        why = "\"range\" must be 0, 1 or 2";
        return false;
    }
    out.range = static_cast<Qd::OsBoardRange>(range);
    return true;
}

bool parseBoardUsers(std::string_view body, BoardUsersRequest& out, std::string& why)
{
    json j;
    if (!object(body, j, why) || !boardField(j, out.board, why))
        return false;
    auto it = j.find("users");
    if (it == j.end() || !it->is_array() || it->size() > Qd::kOsBoardUsersMax) {
        why = "\"users\" must be an array of at most 100 ids";
        return false;
    }
    // Drops ids left from an earlier use of out. Order and duplicates are kept, and an empty array
    // passes.
    out.users.clear();
    for (const json& u : *it) {
        if (!u.is_number_unsigned()) {
            why = "a user id is not an unsigned number";
            return false;
        }
        out.users.push_back(u.get<u64>());
    }
    return true;
}

bool parseBoardUpload(std::string_view body, BoardUploadRequest& out, std::string& why)
{
    json j;
    if (!object(body, j, why) || !boardField(j, out.board, why) || !s32Field(j, "score", out.score, why))
        return false;
    // Cleared before the early return, so an upload without details does not carry those of an
    // earlier one.
    out.details.clear();
    auto it = j.find("details");
    if (it == j.end())
        return true;
    if (!it->is_array() || it->size() > Qd::kOsBoardDetailsMax) {
        why = "\"details\" must be an array of at most 64 integers";
        return false;
    }
    for (const json& d : *it) {
        if (!d.is_number_integer()) {
            why = "a detail is not an integer";
            return false;
        }
        // The placeholder here is INT64_MAX, itself out of range, so the plain range test refuses
        // large unsigned values without the extra condition parseStats needs.
        Qd::s64 v = d.is_number_unsigned() ? INT64_MAX : d.get<Qd::s64>();
        if (d.is_number_unsigned() && d.get<u64>() <= INT32_MAX)
            v = static_cast<Qd::s64>(d.get<u64>());
        if (v < INT32_MIN || v > INT32_MAX) {
            why = "a detail is out of range";
            return false;
        }
        out.details.push_back(static_cast<s32>(v));
    }
    return true;
}

bool parseId(std::string_view text, u64& id)
{
    if (text.empty() || text.size() > 20)
        return false;
    u64 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        u64 d = static_cast<u64>(c - '0');
        // Tests for overflow before v * 10 + d is computed. At v = 1844674407370955161 a digit 5
        // gives the bound 1844674407370955161 and passes, while 6 gives 1844674407370955160 and is
        // refused.
        if (v > (UINT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    id = v;
    // 0 is written to id but reported as a failure, so callers must go by the result.
    return v != 0;
}

// Takes "Bearer ", an id, a colon and exactly 64 lowercase hex digits. Only the form is checked;
// whether the token belongs to the id is not decided here. id may already be set when the token is
// refused.
bool parseCredentials(std::string_view header, u64& id, std::string& token)
{
    constexpr std::string_view prefix = "Bearer ";
    if (header.substr(0, prefix.size()) != prefix)
        return false;
    header.remove_prefix(prefix.size());
    std::size_t colon = header.find(':');
    if (colon == std::string_view::npos || !parseId(header.substr(0, colon), id))
        return false;
    std::string_view t = header.substr(colon + 1);
    if (t.size() != 64)
        return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    token.assign(t);
    return true;
}

} // namespace Kv2Online
