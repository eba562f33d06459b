/*
 * Answers the online service's HTTP requests from a Store. The front hands over whole requests:
 * admit judges the credentials, and serve runs the request through httplib's routing over an
 * in-memory stream instead of a socket. A typical route checks the caller, parses the JSON body or
 * query, calls the store and turns its status into an HTTP code. Thread-local pointers, set for
 * the length of one request, let a route take the raw body, name the bound that refused it, or
 * leave a long answer to be read in parts. The store may be opened after construction; until then
 * only the health route is run.
 */
#include "services/online/server.h"
#include "services/online/request.h"
#include "services/online/store_later.h"
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace Kv2Online {

using nlohmann::json;

// SHA-256 of the token as 64 lowercase hex digits. The store is given this form and checked
// compares in it, so a change of digest or letter case would make the hashes already stored stop
// matching their tokens.
std::string tokenHash(const std::string& token)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(token.data(), token.size(), md, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        // The high half of the byte goes first: 0xAF becomes "af".
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

namespace {

// The largest data package a client takes.
constexpr std::size_t kDataFileMax = 10485760;

// The general mapping, for statuses a route gives no meaning of its own. Routes that do must test
// first: Full from a registration allowance or a friend offer is answered 429, and would come out
// as 507 here.
int statusCode(OsOnlineStatus st)
{
    switch (st) {
    case OsOnlineStatus::Ok: return 200;
    case OsOnlineStatus::NotFound: return 404;
    case OsOnlineStatus::InvalidArgument: return 400;
    case OsOnlineStatus::Busy:
    case OsOnlineStatus::Unavailable: return 503;
    case OsOnlineStatus::Full: return 507;
    case OsOnlineStatus::Taken: return 409;
    default: return 500;
    }
}

// Every 503 (the store out of reach, or busy) says when to come back.
void refuse(httplib::Response& res, int status, const std::string& why)
{
    res.status = status;
    // A Retry-After that is already there is kept, because httplib's set_header adds a second
    // header instead of replacing the first.
    if (status == 503 && !res.has_header("Retry-After"))
        res.set_header("Retry-After", "1");
    res.set_content(json{{"error", why}}.dump(), "application/json");
}

// Leaves the status alone: httplib sends 200 when a handler has set none, and the health route
// sets its own first. dump throws on text that is not valid UTF-8, which the exception handler
// turns into a 500.
void answer(httplib::Response& res, const json& j) { res.set_content(j.dump(), "application/json"); }

// The bound a route refused its request by, for the front's log; set for
// the worker's own request.
thread_local std::string* t_bound = nullptr;

void refuseBy(httplib::Response& res, int status, const std::string& why, const char* bound)
{
    // Null on a thread that is not inside Http::serve; the refusal is then written without naming
    // its bound.
    if (t_bound)
        *t_bound = bound;
    refuse(res, status, why);
}

// 32 random bytes from OpenSSL as 64 hex digits, the form parseCredentials takes. It is empty when
// no random bytes could be had, and the caller must refuse then.
std::string newToken()
{
    unsigned char raw[32];
    if (RAND_bytes(raw, sizeof raw) != 1)
        return {};
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (unsigned char c : raw) {
        token.push_back(hex[c >> 4]);
        token.push_back(hex[c & 15]);
    }
    return token;
}

// Both are hex digests of one length: every byte is compared.
bool sameHash(const std::string& a, const std::string& b)
{
    // Starting from the length difference makes "ab" and "abc" unequal although their common part
    // matches. Differences are gathered with OR, without an early return, so the time taken does
    // not tell how many leading characters were right.
    unsigned diff = a.size() != b.size();
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        diff |= static_cast<unsigned>(a[i] ^ b[i]);
    return diff == 0;
}

// The rest of a long answer as a route leaves it for the front. The route's
// content provider, asked for the body, names its source here and stops:
// only the answer's head is written whole, and the front reads the body a
// part at a time as the reader takes it. Set for the worker's own request.
using PartReader = std::function<bool(std::uint64_t at, std::size_t n, std::string& out)>;
// Where the unsent part of a body comes from and which bytes of it are due. With read empty or
// bytes at 0 the answer is already whole.
struct Streamed {
    PartReader read;
    std::uint64_t at = 0;
    std::uint64_t bytes = 0;
};
// Points at a local of Http::serve, so it is good only while that call runs.
thread_local Streamed* t_streamed = nullptr;
// The body of the worker's own request, for the route that takes it whole
// (a file) rather than have the library copy it.
thread_local std::string* t_body = nullptr;

// Declares a body of total bytes without producing any. httplib writes the head with that length,
// then asks the provider, which records the reader and the span wanted. Http::serve passes both on
// to the front. The reader runs after the route has returned, so it must own what it uses or refer
// to things that outlive the request.
void streamContent(httplib::Response& res, std::uint64_t total, PartReader read)
{
    res.set_content_provider(static_cast<std::size_t>(total), "application/octet-stream",
                             [read](std::size_t offset, std::size_t length, httplib::DataSink&) {
                                 if (t_streamed)
                                     *t_streamed = {read, offset, length};
                                 // False stops httplib from asking further. True with nothing
                                 // written would have it ask for the same offset again.
                                 return false;
                             });
}

// A whole request from the front, read as httplib reads a socket.
class MemoryStream : public httplib::Stream {
public:
    // Keeps references only: the request and the output string must outlive the stream.
    MemoryStream(const FrontRequest& req, std::string& out) : m_req(req), m_out(out) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    // Gives out the head, then the body, never both in one call. With a head of 300 bytes, a body
    // of 50 and room for 4096, the calls return 300, 50 and then 0, which httplib takes as the end
    // of the input.
    ssize_t read(char* ptr, size_t size) override
    {
        const std::string& part = m_inHead ? m_req.head : m_req.body;
        // m_at must not pass the part's size, or the subtraction wraps round. The route that moves
        // the body away does so before any of it was read here, with m_at still 0.
        std::size_t n = std::min(size, part.size() - m_at);
        std::memcpy(ptr, part.data() + m_at, n);
        m_at += n;
        if (m_inHead && m_at == part.size()) {
            // The body is counted from its own start, so the position goes back to 0 together with
            // the switch.
            m_inHead = false;
            m_at = 0;
        }
        return static_cast<ssize_t>(n);
    }
    // The whole output is gathered in FrontAnswer::bytes. Reporting the full size each time means
    // httplib has no partial write to retry.
    ssize_t write(const char* ptr, size_t size) override
    {
        m_out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        // httplib copies this into the request's remote_addr, which the register route turns into
        // the key of its allowance per address.
        ip = m_req.remoteAddress;
        port = m_req.remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip.clear();
        port = 0;
    }
    // There is no descriptor behind this stream; the connection belongs to the front.
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    const FrontRequest& m_req;
    std::string& m_out;
    bool m_inHead = true;
    std::size_t m_at = 0;
};

// The routes, answering whole requests the front hands over.
class Http : public httplib::Server {
public:
    // The library writes a body from a provider only while it deems itself
    // listening; it never listens here (the front does), and never closes
    // this stand-in, as it closes only a socket it opened itself.
    Http() { svr_sock_ = std::numeric_limits<int>::max(); }

    // Runs one request to its end on the calling thread. The request is not const because the file
    // upload moves the body out of it. What comes back is either the complete answer, or its head
    // in bytes and a reader for the rest.
    FrontAnswer serve(FrontRequest& req)
    {
        FrontAnswer a;
        MemoryStream stream(req, a.bytes);
        Streamed streamed;
        // Clears the pointers on every way out, exceptions included. They point at this call's
        // locals and at its request, and would dangle for whatever the thread does next.
        struct Scope {
            Scope(Streamed* s, std::string* bound, std::string* body)
            {
                t_streamed = s;
                t_bound = bound;
                t_body = body;
            }
            ~Scope()
            {
                t_streamed = nullptr;
                t_bound = nullptr;
                t_body = nullptr;
            }
        } scope(&streamed, &a.bound, &req.body);
        // httplib insists on this output. Whether the connection ends was settled by the front,
        // which passes its choice in as closeAfter.
        bool closed = false;
        process_request(stream, req.closeAfter, closed, nullptr);
        // Filled only if httplib asked the provider for bytes. A HEAD request has no body written,
        // so nothing is left over and the answer stays a head alone.
        if (streamed.read && streamed.bytes) {
            a.more = std::move(streamed.read);
            a.moreAt = streamed.at;
            a.moreBytes = streamed.bytes;
        }
        return a;
    }
};

// The value of a header in a request's head, empty without it.
std::string headerOf(std::string_view head, std::string_view name)
{
    // Starting at the first line break skips the request line, so a colon in the target is not
    // taken for a header's.
    std::size_t at = head.find("\r\n");
    // Ends at the line break that closes the head: in "...\r\n\r\n" the last one has nothing after
    // it, so at + 2 equals the size. The first header of the name wins when there are several.
    while (at != std::string_view::npos && at + 2 < head.size()) {
        at += 2;
        std::size_t end = head.find("\r\n", at);
        // A last line without a line break runs to the end of the head; at then becomes npos and
        // the loop stops.
        std::string_view line = head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        std::size_t colon = line.find(':');
        // The colon must stand right after the name, so "Authorization : x" does not match. The
        // test also ensures that the line is at least as long as the name before the two are
        // compared.
        if (colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            std::string_view v = line.substr(colon + 1);
            // Blanks around the value are not part of it: "Authorization:  Bearer x " gives
            // "Bearer x".
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
                v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
                v.remove_suffix(1);
            return std::string(v);
        }
        at = end;
    }
    return {};
}

// New players per address, or in all: a bucket of registrations that
// refills slowly, kept by the store so that every process serving it takes
// from the one allowance.
class RegisterLimiter {
public:
    // The interval is raised to at least 1 ms, so the store is not handed a zero or negative
    // refill time. The store is held by reference and can be one that is opened later.
    RegisterLimiter(Store& store, std::string scope, int burst, int intervalMs)
        : m_store(store), m_scope(std::move(scope)), m_burst(burst), m_intervalMs(std::max(1, intervalMs))
    {
    }
    // Ok when one was taken, Full when none is left.
    OsOnlineStatus take(const std::string& address)
    {
        // The scope keeps the buckets apart in one store: "address " plus an address for one
        // limiter, plain "all" for the other, which passes an empty address.
        return m_store.takeAllowance(m_scope + address, m_burst, m_intervalMs);
    }

private:
    Store& m_store;
    std::string m_scope;
    int m_burst;
    int m_intervalMs;
};

// The body of both board downloads. Starting from json::array makes a page without entries come
// out as [] and not null.
json pageJson(const Qd::OsBoardPage& page)
{
    json entries = json::array();
    for (const Qd::OsBoardEntry& e : page.entries)
        entries.push_back({{"user", e.user}, {"rank", e.rank}, {"score", e.score}, {"name", e.name},
                           {"details", e.details}});
    return json{{"total", page.total}, {"entries", entries}};
}

// Reads and judges the name parameter. A missing one counts as empty and goes through the same
// check. On false the refusal is already written, so the caller just returns.
bool fileName(const httplib::Request& req, httplib::Response& res, std::string& name)
{
    name = req.has_param("name") ? req.get_param_value("name") : std::string();
    if (!Qd::osRemoteNameValid(name)) {
        refuse(res, 400, "bad file name");
        return false;
    }
    return true;
}

} // namespace

// The order of the members matters, as they are built from top to bottom: store refers to later,
// the limiters use store and options, and the front's callbacks use the rest. The front comes last
// and so is destroyed first, while what its callbacks reach still exists.
struct Server::Impl {
    LaterStore later;
    Store& store;
    ServerOptions options;
    Http http;
    RegisterLimiter registrations;
    RegisterLimiter registrationsInAll;
    Front front;

    // Everything is tied to later, not to an opened store, so the routes and limiters can be set
    // up before there is one.
    explicit Impl(ServerOptions o)
        : store(later), options(std::move(o)),
          registrations(store, "address ", options.registerBurst, options.registerIntervalMs),
          registrationsInAll(store, "all", options.registerTotalBurst, options.registerTotalIntervalMs),
          front(
              options.front, bodyLimit, [this](const FrontRequest& r) { return admit(r); },
              [this](FrontRequest& r) { return serve(r); })
    {
    }

    FrontAnswer serve(FrontRequest& r)
    {
        // Answered here without entering the library, since the routes would call a store that is
        // not open. Health is let through because it looks at later.ready() itself.
        if (!later.ready() && r.path != "/v1/health") {
            FrontAnswer a;
            a.bytes = frontRefusal(503, "the service is starting");
            return a;
        }
        return http.serve(r);
    }

    // A large body comes only from a player whose credentials hold, as the
    // route itself would check them.
    FrontAdmission admit(const FrontRequest& r)
    {
        if (!later.ready())
            return {503, "the service is starting", {}};
        httplib::Request req;
        req.method = r.method;
        req.path = r.path;
        if (std::string auth = headerOf(r.head, "Authorization"); !auth.empty())
            req.headers.emplace("Authorization", auth);
        httplib::Response res;
        PlayerRow row;
        if (!checked(req, res, row)) {
            // checked reports by writing a response, so the reason is taken back out of its JSON
            // body. Parsing with exceptions off yields a value that is no object for bad text, and
            // "refused" is used then.
            json why = json::parse(res.body, nullptr, false);
            return {res.status, why.is_object() && why.contains("error") ? why["error"].get<std::string>() : "refused",
                    {}};
        }
        // Status 0 means admitted. The last field carries the player's id as text and is empty in
        // the refusals above.
        return {0, {}, std::to_string(row.id)};
    }

    // Static because the front gets it while Impl is still being built, and it needs no member.
    // Method and path are compared exactly: a GET of /v1/files has the JSON limit.
    static std::size_t bodyLimit(const std::string& method, const std::string& path)
    {
        return method == "PUT" && path == "/v1/files" ? Qd::kOsRemoteFileMaxBytes : kJsonBodyMax;
    }

    // The player whose token the credentials carry, checked once per
    // request; row.id is 0 after refusing. An expired token is refused as
    // such: the player renews it by registering with it. A renewal's
    // previous token is taken until the new one is first used; row's token
    // fields then describe the token presented.
    bool checked(const httplib::Request& req, httplib::Response& res, PlayerRow& row, bool expiredToo = false)
    {
        u64 id = 0;
        std::string token;
        // Cleared first, and again on each later refusal, because who and the routes rely on an id
        // of 0 after a failure.
        row = {};
        if (!parseCredentials(req.get_header_value("Authorization"), id, token)) {
            refuse(res, 401, "credentials missing or malformed");
            return false;
        }
        OsOnlineStatus st = store.player(id, row);
        // A store that cannot answer is told apart from a wrong token, so an outage does not make
        // clients think their credentials are bad.
        if (st != OsOnlineStatus::Ok && st != OsOnlineStatus::NotFound) {
            refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            row = {};
            return false;
        }
        const std::string presented = tokenHash(token);
        // An unknown player leaves both flags false and gets the same 403 as a wrong token, so the
        // answer does not reveal which ids exist.
        bool current = st == OsOnlineStatus::Ok && sameHash(row.tokenHash, presented);
        bool previous = st == OsOnlineStatus::Ok && !current && !row.previousHash.empty() &&
                        sameHash(row.previousHash, presented);
        if (!current && !previous) {
            refuse(res, 403, "wrong player or token");
            row = {};
            return false;
        }
        // The older token keeps its own end, not that of the token that replaced it.
        if (previous)
            row.tokenExpires = row.previousExpires;
        // The second of expiry already counts as expired: with tokenExpires 1000 a request at 999
        // passes and one at 1000 does not. Registration passes expiredToo and applies its grace
        // period instead.
        if (!expiredToo && row.tokenExpires <= epochSeconds()) {
            refuse(res, 401, "token expired");
            row = {};
            return false;
        }
        // The new token's first use: the one it replaced is done. A failure
        // here leaves it for the next request.
        if (current && !row.previousHash.empty())
            store.forgetPreviousToken(row.id, row.tokenHash);
        // Changes something only for a previous token: the register route hands this hash to
        // rotateToken as the one being renewed.
        row.tokenHash = presented;
        return true;
    }
    // The caller's id, or 0 with the refusal already written. Routes test it before reading the
    // body with ||, so a request with bad credentials and a bad body gets one refusal, the one
    // about credentials.
    u64 who(const httplib::Request& req, httplib::Response& res)
    {
        PlayerRow row;
        return checked(req, res, row) ? row.id : 0;
    }

    // Reads a JSON request of the given kind, refusing it with 400.
    template <class T, class Parse>
    bool read(const httplib::Request& req, httplib::Response& res, Parse parse, T& out)
    {
        std::string why;
        if (!parse(req.body, out, why)) {
            // Parsers report failure the same way for any cause, so the size picks the code: a
            // refused body of 70,000 bytes is over 65,536 and gets 413, a short malformed one 400.
            refuse(res, req.body.size() > kJsonBodyMax ? 413 : 400, why);
            return false;
        }
        return true;
    }

    // Called once, by the constructor, before the front runs. The handlers capture this, which
    // holds because http is a member of the same Impl.
    void routes()
    {
        // Makes a new player, or renews the token when credentials come along. Both need a valid
        // persona in the body, but only a new player's is stored; a renewal leaves the name as it
        // was.
        http.Post("/v1/register", [this](const httplib::Request& req, httplib::Response& res) {
            RegisterRequest r;
            if (!read(req, res, parseRegister, r))
                return;
            // Drawn before an allowance is taken or the store written, so a failure here costs the
            // caller nothing.
            std::string token = newToken();
            if (token.empty())
                return refuse(res, 500, "no random bytes");
            s64 expires = epochSeconds() + options.tokenSeconds;
            PlayerRow row;
            if (req.has_header("Authorization")) {
                // A renewal: the same player, a new token, for a token near
                // its end or past it (up to the grace), at most once an
                // interval. A token copied while fresh renews nothing, and
                // the presented one stays good until the new one is used,
                // so a lost answer locks nobody out.
                if (!checked(req, res, row, true))
                    return;
                s64 t = epochSeconds();
                // With an expiry of 10000, a renewal lead of 1000 and a grace of 500, renewals are
                // taken from 9000 up to and including 10499. Earlier ones get 409, later ones 403,
                // and the player can no longer renew with that token.
                if (row.tokenExpires + options.tokenGraceSeconds <= t)
                    return refuse(res, 403, "token expired too long ago");
                if (row.tokenExpires - options.tokenRenewSeconds > t)
                    return refuse(res, 409, "token is not due for renewal");
                // Retry-After is the rest of the interval: renewed at 5000 with an interval of 60,
                // a request at 5020 is told to wait 40 seconds.
                if (row.renewed + options.tokenRenewIntervalSeconds > t) {
                    res.set_header("Retry-After", std::to_string(row.renewed + options.tokenRenewIntervalSeconds - t));
                    return refuseBy(res, 429, "token renewed too recently", "renewals");
                }
                // Another request may renew between the row being read and this write, so the
                // presented hash and the latest acceptable time of the last renewal go along. Busy
                // is therefore answered like the check above, as 429, before statusCode could make
                // it a 503.
                OsOnlineStatus st = store.rotateToken(row.id, row.tokenHash, tokenHash(token), expires,
                                                      t - options.tokenRenewIntervalSeconds, t);
                if (st == OsOnlineStatus::Busy)
                    return refuseBy(res, 429, "token renewed too recently", "renewals");
                if (st != OsOnlineStatus::Ok)
                    return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            } else {
                // The address's own allowance is asked first, so an address that has used up its
                // share does not draw on the one for everybody. Nothing is given back if a later
                // step fails, for instance because the persona is taken.
                OsOnlineStatus st = registrations.take(addressKey(req.remote_addr));
                if (st == OsOnlineStatus::Full)
                    return refuseBy(res, 429, "too many new players from this address", "registrations-per-address");
                if (st == OsOnlineStatus::Ok)
                    st = registrationsInAll.take({});
                // A Full from the address has returned above, so this one can only come from the
                // allowance for all.
                if (st == OsOnlineStatus::Full)
                    return refuseBy(res, 429, "too many new players just now", "registrations");
                if (st != OsOnlineStatus::Ok)
                    return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
                // Fills row, whose id is sent back with the token.
                st = store.addPlayer(r.persona, tokenHash(token), expires, row);
                if (st == OsOnlineStatus::Taken)
                    return refuse(res, 409, "persona is another player's name");
                if (st != OsOnlineStatus::Ok)
                    return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            }
            // The only time the token is sent; the store keeps its hash.
            answer(res, {{"user", row.id}, {"token", token}, {"expires", expires}});
        });
        http.Get("/v1/me", [this](const httplib::Request& req, httplib::Response& res) {
            PlayerRow row;
            if (!checked(req, res, row))
                return;
            std::vector<u64> friends;
            OsOnlineStatus st = store.friendsOf(row.id, friends);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            // expires is that of the token presented. A client still using the older token after a
            // renewal sees the older token's end.
            answer(res, {{"user", row.id}, {"persona", row.persona}, {"friends", friends},
                         {"time", static_cast<u64>(epochSeconds())}, {"expires", row.tokenExpires}});
        });
        // A new display name for the signed-in player (the register's rules).
        http.Post("/v1/persona", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            RegisterRequest r;
            if (!id || !read(req, res, parseRegister, r))
                return;
            OsOnlineStatus st = store.renamePlayer(id, r.persona);
            if (st == OsOnlineStatus::Taken)
                return refuse(res, 409, "persona is another player's name");
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, {{"persona", r.persona}});
        });
        http.Post("/v1/friends", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            FriendRequest r;
            if (!id || !read(req, res, parseFriend, r))
                return;
            // Refused before the store is asked, which would find the player and go on to record
            // the offer.
            if (r.user == id)
                return refuse(res, 400, "a player is not their own friend");
            OsOnlineStatus st = store.playerExists(r.user);
            // Offered only to a player who exists; otherwise the first status stands and an
            // unknown id ends as 404.
            if (st == OsOnlineStatus::Ok)
                st = store.offerFriendship(id, r.user, options.friendOffersPendingMax);
            // Full means that too many offers are pending, not that storage has run out, so it
            // must be caught before statusCode turns it into 507.
            if (st == OsOnlineStatus::Full)
                return refuseBy(res, 429, "too many friend offers waiting for an answer", "friend-offers");
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, json::object());
        });
        http.Get("/v1/stats", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            if (!id)
                return;
            StatsRow row;
            OsOnlineStatus st = store.stats(id, row);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            // An explicit array, so a player without achievements gets [] and not null.
            json ach = json::array();
            for (const auto& [name, achieved] : row.achievements)
                ach.push_back({{"name", name}, {"achieved", achieved}});
            answer(res, {{"stats", row.stats}, {"floats", row.floats}, {"achievements", ach}});
        });
        http.Post("/v1/stats", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            StatsRequest r;
            if (!id || !read(req, res, parseStats, r))
                return;
            StatsRow row;
            row.stats = r.stats;
            row.floats = r.floats;
            // The request lists just the names that are unlocked, so each is stored as true; this
            // route has no way to mark one as not achieved.
            for (const std::string& a : r.achievements)
                row.achievements.emplace_back(a, true);
            OsOnlineStatus st = store.storeStats(id, row);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, json::object());
        });
        http.Post("/v1/stats/reset", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            ResetRequest r;
            if (!id || !read(req, res, parseReset, r))
                return;
            OsOnlineStatus st = store.resetStats(id, r.achievements);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, json::object());
        });
        // A player's files: the owner is always the caller.
        http.Get("/v1/files", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            std::string name;
            if (!id || !fileName(req, res, name))
                return;
            // Its size first, reading none of it: a file that fits a part
            // is answered whole, a larger one from its first byte on.
            FilePart first;
            OsOnlineStatus st = store.readFilePart(id, name, 0, 0, first);
            if (st == OsOnlineStatus::Ok && first.total <= options.front.answerPartBytes)
                st = store.readFilePart(id, name, 0, options.front.answerPartBytes, first);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            // Judged by what the last read returned, as the file may have changed between the two.
            // If it grew past a part meanwhile, bytes is shorter than total and the answer goes
            // out in parts, from byte 0 and with the newer version. An empty file is answered
            // whole.
            if (first.total <= first.bytes.size())
                return res.set_content(first.bytes, "application/octet-stream");
            // A larger file goes out a part at a time, every part of the
            // version the first was: a rewrite meanwhile ends the answer short.
            Store& files = store;
            const u64 total = first.total;
            const s64 version = first.version;
            // Id, name, total and version are copied, since the front calls this after the route
            // and its request are gone. The store is only referred to and must outlive the answer.
            streamContent(res, total, [&files, id, name, total, version](u64 at, std::size_t n, std::string& out) {
                FilePart p;
                // The length was promised in the head, so bytes of another version or size cannot
                // be mixed in; false ends the answer instead.
                if (files.readFilePart(id, name, at, n, p) != OsOnlineStatus::Ok || p.version != version ||
                    p.total != total)
                    return false;
                out += p.bytes;
                return true;
            });
        });
        http.Get("/v1/files/size", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            std::string name;
            if (!id || !fileName(req, res, name))
                return;
            u64 size = 0;
            OsOnlineStatus st = store.fileSize(id, name, size);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, {{"size", size}});
        });
        // The body is taken from the front as it arrived, never read into
        // the library's request: one copy of a file is held from the socket
        // to the store.
        http.Put("/v1/files", [this](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader&) {
            // Taken before the checks, and left empty if there is no body to take. The
            // ContentReader parameter makes httplib call this handler without reading the body
            // itself, and the reader is not used.
            std::string body = t_body ? std::move(*t_body) : std::string();
            u64 id = who(req, res);
            std::string name;
            if (!id || !fileName(req, res, name))
                return;
            if (body.size() > Qd::kOsRemoteFileMaxBytes)
                return refuse(res, 413, "file too large");
            OsOnlineStatus st = store.writeFile(id, name, body, options.files);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, json::object());
        });
        http.Delete("/v1/files", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            std::string name;
            if (!id || !fileName(req, res, name))
                return;
            OsOnlineStatus st = store.removeFile(id, name);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, json::object());
        });
        http.Post("/v1/boards/find", [this](const httplib::Request& req, httplib::Response& res) {
            BoardFindRequest r;
            u64 id = who(req, res);
            if (!id || !read(req, res, parseBoardFind, r))
                return;
            u64 board = 0;
            // Made on first use only under the game's names or the operator's.
            bool create = gameBoardName(r.name) || options.extraBoards.count(r.name) > 0;
            OsOnlineStatus st = store.findBoard(r.name, create, board);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, {{"board", board}});
        });
        http.Post("/v1/boards/download", [this](const httplib::Request& req, httplib::Response& res) {
            BoardDownloadRequest r;
            u64 id = who(req, res);
            if (!id || !read(req, res, parseBoardDownload, r))
                return;
            Qd::OsBoardPage page;
            OsOnlineStatus st = store.download(r.board, id, r.range, r.first, r.last, page);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, pageJson(page));
        });
        http.Post("/v1/boards/users", [this](const httplib::Request& req, httplib::Response& res) {
            BoardUsersRequest r;
            u64 id = who(req, res);
            if (!id || !read(req, res, parseBoardUsers, r))
                return;
            Qd::OsBoardPage page;
            OsOnlineStatus st = store.downloadUsers(r.board, r.users, page);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, pageJson(page));
        });
        http.Post("/v1/boards/upload", [this](const httplib::Request& req, httplib::Response& res) {
            BoardUploadRequest r;
            u64 id = who(req, res);
            if (!id || !read(req, res, parseBoardUpload, r))
                return;
            bool changed = false;
            // The entry written is always the caller's own.
            OsOnlineStatus st = store.upload(r.board, id, r.score, r.details, changed);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, {{"changed", changed}});
        });
        http.Get("/v1/avatar", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            if (!id)
                return;
            u64 user = 0;
            std::string kindText = req.has_param("kind") ? req.get_param_value("kind") : "";
            // The length is tested before the character is looked at. One digit from 0 to 2 is
            // accepted, so a missing kind, "01" and "3" are refused, and the subtraction below
            // yields 0 to 2.
            if (!parseId(req.has_param("user") ? req.get_param_value("user") : "", user) || kindText.size() != 1 ||
                kindText[0] < '0' || kindText[0] > '2')
                return refuse(res, 400, "bad user or kind");
            OsOnlineStatus st = store.playerExists(user);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), "no such player");
            Qd::OsAvatarImage image;
            // Made from the id and kind alone; the store was needed only to know that the player
            // exists.
            Qd::osGenerateAvatar(user, kindText[0] - '0', image);
            // The body is bare pixel bytes with no header of its own, so the size has to travel
            // beside it.
            res.set_header("X-Width", std::to_string(image.width));
            res.set_header("X-Height", std::to_string(image.height));
            res.set_content(std::string(image.rgba.begin(), image.rgba.end()), "application/octet-stream");
        });
        // Needs no credentials. The path is read from the options once, when the routes are set
        // up, and httplib treats it as a pattern, so characters with a meaning in a regular
        // expression have it here too.
        http.Get(options.dataPath, [this](const httplib::Request&, httplib::Response& res) {
            if (options.dataFile.empty())
                return refuse(res, 404, "no data package");
            // Looked up at each request, so a package put in place or replaced while the service
            // runs is served without a restart. A directory or other special file counts as no
            // package.
            struct stat info{};
            if (::stat(options.dataFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                return refuse(res, 404, "no data package");
            if (static_cast<u64>(info.st_size) > kDataFileMax)
                return refuse(res, 500, "data package too large");
            if (static_cast<u64>(info.st_size) > options.front.answerPartBytes) {
                // Read a part at a time; a package replaced meanwhile ends the answer short.
                std::string path = options.dataFile;
                // Holds copies of the path and of the first stat result, as it runs after the
                // route has returned. Size and modification time, to the nanosecond, serve as the
                // package's version.
                auto part = [path, info](u64 at, std::size_t n, std::string& out) {
                    struct stat now{};
                    if (::stat(path.c_str(), &now) != 0 || now.st_size != info.st_size ||
                        now.st_mtim.tv_sec != info.st_mtim.tv_sec || now.st_mtim.tv_nsec != info.st_mtim.tv_nsec)
                        return false;
                    std::ifstream in(path, std::ios::binary);
                    in.seekg(static_cast<std::streamoff>(at));
                    // The part is appended after whatever out already holds.
                    std::size_t was = out.size();
                    out.resize(was + n);
                    in.read(out.data() + was, static_cast<std::streamsize>(n));
                    // A file that could not be opened or that ends early gives fewer than n bytes,
                    // and the part is refused.
                    return in.gcount() == static_cast<std::streamsize>(n);
                };
                streamContent(res, static_cast<u64>(info.st_size), part);
                return;
            }
            std::ifstream in(options.dataFile, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            // Reading through rdbuf leaves the state of in untouched, so this catches a file that
            // did not open. An empty file sets the fail bit of bytes instead and is still
            // answered, with an empty body.
            if (!in && !in.eof())
                return refuse(res, 404, "no data package");
            std::string body = bytes.str();
            // Checked again on what was read, since the file may have grown after the stat.
            if (body.size() > kDataFileMax)
                return refuse(res, 500, "data package too large");
            res.set_content(body, "application/octet-stream");
        });
        // Turns whatever a handler throws into a plain 500; the exception's own text is not passed
        // to the client.
        http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            refuse(res, 500, "internal error");
        });
        // Whether the service is up, without credentials: for the operator
        // and the proxy in front. Refusals are counted by the front.
        http.Get("/v1/health", [this](const httplib::Request&, httplib::Response& res) {
            std::string state = "starting";
            if (later.ready()) {
                // Just a probe: 0 is not an id parseId accepts, so NotFound is the likely answer
                // and proves the store as reachable as Ok does. Any other status is reported by
                // its name with a 503.
                OsOnlineStatus st = store.playerExists(0);
                state = st == OsOnlineStatus::Ok || st == OsOnlineStatus::NotFound ? "reachable"
                                                                                   : Qd::osOnlineStatusName(st);
            }
            FrontStats f = front.stats();
            res.status = state == "reachable" ? 200 : 503;
            // Set by hand because this 503 does not go through refuse: its body has to carry the
            // state and the counters.
            if (res.status == 503)
                res.set_header("Retry-After", "1");
            answer(res, {{"store", state},
                         {"connections", f.connections},
                         {"connections_max", f.connectionsMax},
                         {"body_bytes_in_flight", f.bodyBytes},
                         {"answer_bytes_queued", f.answerBytes}});
        });
        // httplib has one limit for every route, so it is set to that of the largest body; the
        // smaller one for JSON reaches the front through bodyLimit.
        http.set_payload_max_length(Qd::kOsRemoteFileMaxBytes);
    }
};

// For a store that is ready from the start: the same construction, then opened at once.
Server::Server(Store& store, ServerOptions options) : Server(std::move(options)) { open(store); }
// The routes are in place before a caller can bind or run.
Server::Server(ServerOptions options) : m_impl(new Impl(std::move(options))) { m_impl->routes(); }
// Can come after run has started: serve and admit ask later.ready() for each request, so refusals
// stop once the store is there.
void Server::open(Store& store) { m_impl->later.open(store); }
Server::~Server() { delete m_impl; }

bool Server::bind(std::string& error)
{
    // The port the front reports is kept; 0 or less means that binding failed. The front is given
    // error to explain it.
    m_port = m_impl->front.bind(m_impl->options.host, m_impl->options.port, error);
    return m_port > 0;
}

void Server::run() { m_impl->front.run(); }
void Server::stop() { m_impl->front.stop(); }

// True for the prefix followed by 1 to 4 digits, that is "LEADERBOARD_0" to "LEADERBOARD_9999".
// The find route creates boards on demand for these, so the rule also caps how many a client can
// bring about this way at 10,000.
bool gameBoardName(const std::string& name)
{
    constexpr std::string_view prefix = "LEADERBOARD_";
    // The lengths are checked first, so at least one digit position exists when digits[0] is read;
    // compare gives nonzero for a different prefix.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 4 || name.compare(0, prefix.size(), prefix))
        return false;
    std::string_view digits = std::string_view(name).substr(prefix.size());
    // One spelling per number: "0" is fine, "07" is not, or it would be a second board beside "7".
    if (digits.size() > 1 && digits[0] == '0')
        return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace Kv2Online
