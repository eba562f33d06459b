#include "services/online/server.h"
#include "services/online/request.h"
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace Kv2Online {

using nlohmann::json;

std::string tokenHash(const std::string& token)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(token.data(), token.size(), md, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

namespace {

// The largest data package a client takes.
constexpr std::size_t kDataFileMax = 10485760;

int statusCode(OsOnlineStatus st)
{
    switch (st) {
    case OsOnlineStatus::Ok: return 200;
    case OsOnlineStatus::NotFound: return 404;
    case OsOnlineStatus::InvalidArgument: return 400;
    case OsOnlineStatus::Busy: return 503;
    case OsOnlineStatus::Full: return 507;
    default: return 500;
    }
}

void refuse(httplib::Response& res, int status, const std::string& why)
{
    res.status = status;
    res.set_content(json{{"error", why}}.dump(), "application/json");
}

void answer(httplib::Response& res, const json& j) { res.set_content(j.dump(), "application/json"); }

json pageJson(const Qd::OsBoardPage& page)
{
    json entries = json::array();
    for (const Qd::OsBoardEntry& e : page.entries)
        entries.push_back({{"user", e.user}, {"rank", e.rank}, {"score", e.score}, {"name", e.name},
                           {"details", e.details}});
    return json{{"total", page.total}, {"entries", entries}};
}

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

struct Server::Impl {
    Store& store;
    ServerOptions options;
    httplib::Server http;

    Impl(Store& s, ServerOptions o) : store(s), options(std::move(o)) {}

    // The caller's player id, from a checked token; 0 after refusing.
    u64 who(const httplib::Request& req, httplib::Response& res)
    {
        u64 id = 0;
        std::string token;
        if (!parseCredentials(req.get_header_value("Authorization"), id, token)) {
            refuse(res, 401, "credentials missing or malformed");
            return 0;
        }
        PlayerRow row;
        OsOnlineStatus st = store.checkPlayer(id, tokenHash(token), row);
        if (st == OsOnlineStatus::NotFound) {
            refuse(res, 403, "wrong player or token");
            return 0;
        }
        if (st != OsOnlineStatus::Ok) {
            refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            return 0;
        }
        return id;
    }

    // Reads a JSON request of the given kind, refusing it with 400.
    template <class T, class Parse>
    bool read(const httplib::Request& req, httplib::Response& res, Parse parse, T& out)
    {
        std::string why;
        if (!parse(req.body, out, why)) {
            refuse(res, req.body.size() > kJsonBodyMax ? 413 : 400, why);
            return false;
        }
        return true;
    }

    void routes()
    {
        http.Post("/v1/register", [this](const httplib::Request& req, httplib::Response& res) {
            RegisterRequest r;
            if (!read(req, res, parseRegister, r))
                return;
            unsigned char raw[32];
            if (RAND_bytes(raw, sizeof raw) != 1)
                return refuse(res, 500, "no random bytes");
            static const char* hex = "0123456789abcdef";
            std::string token;
            for (unsigned char c : raw) {
                token.push_back(hex[c >> 4]);
                token.push_back(hex[c & 15]);
            }
            PlayerRow row;
            OsOnlineStatus st = store.addPlayer(r.persona, tokenHash(token), row);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            // The only time the token is sent; the store keeps its hash.
            answer(res, {{"user", row.id}, {"token", token}});
        });
        http.Get("/v1/me", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            if (!id)
                return;
            PlayerRow row;
            std::vector<u64> friends;
            std::string token;
            u64 ignored = 0;
            parseCredentials(req.get_header_value("Authorization"), ignored, token);
            OsOnlineStatus st = store.checkPlayer(id, tokenHash(token), row);
            if (st == OsOnlineStatus::Ok)
                st = store.friendsOf(id, friends);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, {{"user", id}, {"persona", row.persona}, {"friends", friends},
                         {"time", static_cast<u64>(std::time(nullptr))}});
        });
        // A new display name for the signed-in player (the register's rules).
        http.Post("/v1/persona", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            RegisterRequest r;
            if (!id || !read(req, res, parseRegister, r))
                return;
            OsOnlineStatus st = store.renamePlayer(id, r.persona);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            answer(res, {{"persona", r.persona}});
        });
        http.Post("/v1/friends", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            FriendRequest r;
            if (!id || !read(req, res, parseFriend, r))
                return;
            if (r.user == id)
                return refuse(res, 400, "a player is not their own friend");
            OsOnlineStatus st = store.playerExists(r.user);
            if (st == OsOnlineStatus::Ok)
                st = store.offerFriendship(id, r.user);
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
            std::vector<u8> bytes;
            OsOnlineStatus st = store.readFile(id, name, bytes);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), Qd::osOnlineStatusName(st));
            res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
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
        http.Put("/v1/files", [this](const httplib::Request& req, httplib::Response& res) {
            u64 id = who(req, res);
            std::string name;
            if (!id || !fileName(req, res, name))
                return;
            if (req.body.size() > Qd::kOsRemoteFileMaxBytes)
                return refuse(res, 413, "file too large");
            OsOnlineStatus st = store.writeFile(id, name, req.body);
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
            OsOnlineStatus st = store.findBoard(r.name, board);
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
            if (!parseId(req.has_param("user") ? req.get_param_value("user") : "", user) || kindText.size() != 1 ||
                kindText[0] < '0' || kindText[0] > '2')
                return refuse(res, 400, "bad user or kind");
            OsOnlineStatus st = store.playerExists(user);
            if (st != OsOnlineStatus::Ok)
                return refuse(res, statusCode(st), "no such player");
            Qd::OsAvatarImage image;
            Qd::osGenerateAvatar(user, kindText[0] - '0', image);
            res.set_header("X-Width", std::to_string(image.width));
            res.set_header("X-Height", std::to_string(image.height));
            res.set_content(std::string(image.rgba.begin(), image.rgba.end()), "application/octet-stream");
        });
        http.Get(options.dataPath, [this](const httplib::Request&, httplib::Response& res) {
            if (options.dataFile.empty())
                return refuse(res, 404, "no data package");
            std::ifstream in(options.dataFile, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            if (!in && !in.eof())
                return refuse(res, 404, "no data package");
            std::string body = bytes.str();
            if (body.size() > kDataFileMax)
                return refuse(res, 500, "data package too large");
            res.set_content(body, "application/octet-stream");
        });
        http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            refuse(res, 500, "internal error");
        });
        http.set_payload_max_length(Qd::kOsRemoteFileMaxBytes + 1);
        http.set_read_timeout(10, 0);
        http.set_write_timeout(10, 0);
        http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            if (res.status >= 400 && res.status != 404)
                std::fprintf(stderr, "refused %s %s: %d\n", req.method.c_str(), req.path.c_str(), res.status);
        });
    }
};

Server::Server(Store& store, ServerOptions options) : m_impl(new Impl(store, std::move(options))) { m_impl->routes(); }
Server::~Server() { delete m_impl; }

bool Server::bind(std::string& error)
{
    const ServerOptions& o = m_impl->options;
    if (o.port == 0) {
        m_port = m_impl->http.bind_to_any_port(o.host.c_str());
    } else {
        m_port = m_impl->http.bind_to_port(o.host.c_str(), o.port) ? o.port : -1;
    }
    if (m_port <= 0) {
        error = "cannot listen on " + o.host + ":" + std::to_string(o.port);
        return false;
    }
    return true;
}

void Server::run() { m_impl->http.listen_after_bind(); }
void Server::stop() { m_impl->http.stop(); }

} // namespace Kv2Online
