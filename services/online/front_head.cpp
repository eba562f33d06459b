/*
 * Splits a request's head into the facts the front acts on and the text passed on in
 * FrontHead::kept, and works out which client address a request counts for. readFrontHead runs
 * readRequestLine first, because the version found there decides how headerRule treats a
 * Connection header; both stages fill the same FrontHead, and the first broken rule ends the
 * reading. The address functions stand apart from this: normalAddress gives an address one
 * spelling, so that forwardedClient can look hops up in the trusted set as plain text.
 */
#include "services/online/front_head.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Kv2Online {

namespace {

constexpr std::size_t kRequestLineMax = 8192;

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char can
// hold for bytes from 0x80 up.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool tokenChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}


bool refused(FrontHead& out, int status, const char* why)
{
    out.status = status;
    out.why = why;
    return false;
}

// The request line: its method, its target's path, and its version (an
// HTTP/1.0 connection closes after its answer unless asked to stay).
bool readRequestLine(std::string_view line, FrontHead& out, bool& http10)
{
    if (line.size() > kRequestLineMax)
        return refused(out, 431, "request line too long");
    // Exactly two spaces are accepted. For "GET /a?b=1 HTTP/1.1" sp1 is 3 and sp2 is 10, so the
    // target is the 6 characters from 4, "/a?b=1", and path becomes "/a". Without a first space
    // sp2 is npos as well, so the one test below covers both cases.
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return refused(out, 400, "malformed request line");
    std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                     version = line.substr(sp2 + 1);
    if (method.empty() || !std::all_of(method.begin(), method.end(), tokenChar) || target.empty() ||
        target[0] != '/' ||
        std::any_of(target.begin(), target.end(), [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; }))
        return refused(out, 400, "malformed request line");
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return refused(out, 505, "HTTP/1.0 or HTTP/1.1 only");
    out.method.assign(method);
    out.path.assign(target.substr(0, target.find('?')));
    http10 = version == "HTTP/1.0";
    out.closeAfter = http10;
    out.kept.assign(line);
    out.kept += "\r\n";
    return true;
}

enum class Header { Kept, Dropped, Refused };

// One header's rule, by its lowercase name: what it tells, and whether the
// answering layer sees it.
Header headerRule(const std::string& name, std::string_view value, bool http10, const FrontLimits& limits,
                  FrontHead& out)
{
    if (name == "content-length") {
        std::size_t v = 0;
        // 18 digits stay below 10^18, which a 64-bit size_t holds, so the sum below cannot wrap.
        // Emptiness is tested on its own because all_of is true for no characters.
        if (value.empty() || value.size() > 18 ||
            !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
            refused(out, 400, "malformed content length");
            return Header::Refused;
        }
        for (char ch : value)
            v = v * 10 + static_cast<std::size_t>(ch - '0');
        // A repeated length passes when its number is the same: "5" and "05" agree, "5" and "6"
        // are refused.
        if (out.haveLength && v != out.length) {
            refused(out, 400, "conflicting content lengths");
            return Header::Refused;
        }
        out.haveLength = true;
        out.length = v;
    } else if (name == "transfer-encoding") {
        out.chunked = true;
        return Header::Dropped;
    } else if (name == "content-encoding") {
        if (lower(value) != "identity") {
            refused(out, 415, "compressed request bodies are not taken");
            return Header::Refused;
        }
        return Header::Dropped;
    } else if (name == "range") {
        // One range at most: several would multiply the answer.
        if (value.find(',') != std::string_view::npos) {
            refused(out, 416, "one range at most");
            return Header::Refused;
        }
    } else if (name == "expect") {
        if (lower(value) != "100-continue") {
            refused(out, 417, "unknown expectation");
            return Header::Refused;
        }
        // Told to go on only once the body is admitted.
        out.expectContinue = true;
        return Header::Dropped;
    } else if (name == "connection") {
        // close is looked for first, so it wins over keep-alive in the same value. keep-alive only
        // matters for HTTP/1.0, as HTTP/1.1 starts with closeAfter false.
        std::string v = lower(value);
        if (v.find("close") != std::string::npos)
            out.closeAfter = true;
        else if (v.find("keep-alive") != std::string::npos && http10)
            out.closeAfter = false;
    } else if (name == "accept-encoding" || name == "te" || name == "keep-alive") {
        // Answers go uncompressed: they are small JSON or already-packed data.
        return Header::Dropped;
    } else if (name == "x-forwarded-for" && out.forwarded.size() < limits.headBytesMax) {
        // Joining in order of arrival leaves the last hop at the end, where forwardedClient
        // starts. The size is tested before appending, so the last value added may run past
        // headBytesMax.
        if (!out.forwarded.empty())
            out.forwarded += ',';
        out.forwarded.append(value);
    }
    return Header::Kept;
}

// The headers after the request line, one a line.
bool readHeaders(std::string_view headers, bool http10, const FrontLimits& limits, FrontHead& out)
{
    int count = 0;
    std::size_t at = 0;
    while (at < headers.size()) {
        std::size_t next = headers.find("\r\n", at);
        std::string_view h = headers.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        at = next == std::string_view::npos ? headers.size() : next + 2;
        if (++count > limits.headersMax)
            return refused(out, 431, "too many headers");
        // An empty line has no colon and is refused. So is "Host : x", because a space is no token
        // character, and a folded continuation line, which starts with one.
        std::size_t colon = h.find(':');
        if (colon == 0 || colon == std::string_view::npos ||
            !std::all_of(h.begin(), h.begin() + static_cast<long>(colon), tokenChar))
            return refused(out, 400, "malformed header");
        std::string_view value = trim(h.substr(colon + 1));
        // A lone CR or LF is refused here too, so the raw line appended to kept stays a single
        // line.
        if (std::any_of(value.begin(), value.end(), [](char ch) {
                return (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == 0x7f;
            }))
            return refused(out, 400, "malformed header");
        switch (headerRule(lower(h.substr(0, colon)), value, http10, limits, out)) {
        case Header::Refused: return false;
        case Header::Dropped: continue;
        case Header::Kept: break;
        }
        out.kept.append(h);
        out.kept += "\r\n";
    }
    return true;
}

} // namespace

bool readFrontHead(std::string_view head, const FrontLimits& limits, FrontHead& out)
{
    // Clears what an earlier request left in out. After a refusal the fields read so far remain,
    // so they count only when the result is true.
    out = {};
    std::size_t eol = head.find("\r\n");
    bool http10 = false;
    if (!readRequestLine(head.substr(0, eol), out, http10))
        return false;
    // Without the test for npos, npos + 2 would wrap to 1 and the request line would be read again
    // as headers. substr at head.size() is valid and empty.
    if (!readHeaders(head.substr(eol == std::string_view::npos ? head.size() : eol + 2), http10, limits, out))
        return false;
    out.kept += "\r\n";
    return true;
}

std::string normalAddress(const std::string& text)
{
    in_addr v4{};
    in6_addr v6{};
    char out[INET6_ADDRSTRLEN] = "";
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return {};
    // A mapped address carries the IPv4 address in its last 4 bytes; written as IPv4, it equals
    // the same host seen over plain IPv4.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
    }
    return inet_ntop(AF_INET6, &v6, out, sizeof out) ? out : "";
}

// Gives IPv6 addresses that share their first 64 bits one key, by zeroing the last 8 bytes and
// adding "/64". Mapped addresses are keyed as IPv4; IPv4 and unparsable text come back unchanged.
std::string addressKey(const std::string& address)
{
    in6_addr v6{};
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        return normalAddress(address);
    std::memset(v6.s6_addr + 8, 0, 8);
    char out[INET6_ADDRSTRLEN] = "";
    return inet_ntop(AF_INET6, &v6, out, sizeof out) ? std::string(out) + "/64" : address;
}

namespace {

// ":" and a port's 1 to 5 digits.
bool portSuffix(std::string_view s)
{
    return s.size() >= 2 && s.size() <= 6 && s[0] == ':' &&
           std::all_of(s.begin() + 1, s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// A hop's address in its one written form, without the port or brackets a
// proxy may write around it; empty when it is none.
std::string hopAddress(std::string_view hop)
{
    // Only a port may follow the closing bracket. The colon is looked for in the text between the
    // brackets, so plain IPv4 in brackets gives nothing, while a mapped address passes and comes
    // back as IPv4.
    if (!hop.empty() && hop.front() == '[') {
        std::size_t close = hop.find(']');
        if (close == std::string_view::npos ||
            (close + 1 < hop.size() && !portSuffix(hop.substr(close + 1))))
            return {};
        std::string a = normalAddress(std::string(hop.substr(1, close - 1)));
        return hop.substr(1, close - 1).find(':') == std::string_view::npos ? std::string() : a;
    }
    // One colon is an IPv4 address's port; an IPv6 address has several.
    std::size_t colon = hop.find(':');
    if (colon != std::string_view::npos && hop.find(':', colon + 1) == std::string_view::npos) {
        if (!portSuffix(hop.substr(colon)))
            return {};
        std::string a = normalAddress(std::string(hop.substr(0, colon)));
        return a.find(':') == std::string::npos ? a : std::string();
    }
    return normalAddress(std::string(hop));
}

bool unknownHop(std::string_view hop)
{
    constexpr std::string_view word = "unknown";
    return hop.size() == word.size() && std::equal(hop.begin(), hop.end(), word.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

} // namespace

// Walks the list from right to left until a hop is not in trusted. With B trusted and "A, C, B"
// given, B is passed over, C is returned and A is not read. An empty result means a hop was no
// address; peer comes back for an empty list, or when no untrusted hop turns up within 32. peer
// itself is not looked up in trusted, so that test is the caller's.
std::string forwardedClient(const std::string& peer, std::string_view forwarded, const std::set<std::string>& trusted)
{
    // Hops are read from the last, which the proxy itself wrote; a bounded
    // number of them, as each trusted one sends the reader one further.
    // Each hop was written by the trusted proxy after it, the last by peer.
    std::string writer = peer;
    std::string_view rest = forwarded;
    for (int hops = 0; !trim(rest).empty() && hops < 32; ++hops) {
        std::size_t comma = rest.rfind(',');
        std::string_view hop = trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
        // The word names nobody, so the answer is the nearest known address: the trusted proxy
        // that wrote it, or peer for the last hop.
        if (unknownHop(hop))
            return writer;
        std::string a = hopAddress(hop);
        if (a.empty())
            return {};
        if (!trusted.count(a))
            return a;
        writer = std::move(a);
    }
    return peer;
}

} // namespace Kv2Online
