/*
 * Serves POST /insert on a loopback port and writes one row per request to SQLite or PostgreSQL.
 * The constructor only stores the settings; start() makes the table over a connection of its own,
 * registers the handler, binds, and then serves from a background thread. Handler threads open
 * their own store connections on first use and add them to a list guarded by a mutex. stop() joins
 * the serving thread before Impl's destructor closes those connections.
 */
#include "minimal_server.h"

// The service's own listen queue: with the library's default of 5, a busy
// small machine dropped the peer's connections and its clients timed out.
#define CPPHTTPLIB_LISTEN_BACKLOG 1024
#include <httplib.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <mutex>
#include <thread>
#include <vector>

namespace kvbench {

struct MinimalServer::Impl {
    std::string kind, where;
    httplib::Server http;
    std::thread serving;
    std::mutex lock;
    std::vector<sqlite3*> lites;
    std::vector<PGconn*> pgs;

    ~Impl()
    {
        for (sqlite3* d : lites)
            sqlite3_close(d);
        for (PGconn* c : pgs)
            PQfinish(c);
    }

    // One connection per serving thread, made on its first request.
    bool insert(long long user, long long score)
    {
        std::string u = std::to_string(user), s = std::to_string(score);
        if (kind == "sqlite") {
            thread_local sqlite3* db = nullptr;
            if (!db) {
                sqlite3_open(where.c_str(), &db);
                // SQLite lets one connection write at a time, so a second thread waits up to 10 s
                // for the lock instead of failing at once.
                sqlite3_busy_timeout(db, 10000);
                // synchronous belongs to the connection, not to the database file, so every new
                // connection has to set it again.
                sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
                std::lock_guard<std::mutex> g(lock);
                lites.push_back(db);
            }
            std::string sql = "INSERT INTO peer_scores(user_id, score) VALUES(" + u + ", " + s + ")";
            return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        thread_local PGconn* c = nullptr;
        if (!c) {
            c = PQconnectdb(where.c_str());
            std::lock_guard<std::mutex> g(lock);
            pgs.push_back(c);
        }
        const char* values[] = {u.c_str(), s.c_str()};
        // With no types given the server infers them from the columns. A failed connection ends up
        // here too: its result status is not PGRES_COMMAND_OK, so the insert returns false.
        PGresult* r = PQexecParams(c, "INSERT INTO peer_scores(user_id, score) VALUES($1, $2)", 2, nullptr, values,
                                   nullptr, nullptr, 0);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }
};

MinimalServer::MinimalServer(std::string kind, std::string where) : m_impl(std::make_unique<Impl>())
{
    m_impl->kind = std::move(kind);
    m_impl->where = std::move(where);
}

MinimalServer::~MinimalServer() { stop(); }

int MinimalServer::start(std::string& error)
{
    Impl& m = *m_impl;
    const char* schema = "CREATE TABLE IF NOT EXISTS peer_scores(user_id BIGINT NOT NULL, score BIGINT NOT NULL)";
    bool made = false;
    if (m.kind == "sqlite") {
        sqlite3* db = nullptr;
        made = sqlite3_open(m.where.c_str(), &db) == SQLITE_OK &&
               sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
               sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
        // A failed open can still leave a handle, so it is closed on every path.
        sqlite3_close(db);
    } else {
        PGconn* c = PQconnectdb(m.where.c_str());
        PGresult* r = PQexec(c, schema);
        made = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        PQfinish(c);
    }
    if (!made) {
        error = "the peer's table cannot be made";
        return 0;
    }
    m.http.Post("/insert", [&m](const httplib::Request& req, httplib::Response& res) {
        // The false turns exceptions off: a malformed body becomes a discarded value, which
        // is_object() rejects before value() could throw on it.
        nlohmann::json j = nlohmann::json::parse(req.body, nullptr, false);
        if (!j.is_object() || !j.value("user", nlohmann::json()).is_number_integer() ||
            !j.value("score", nlohmann::json()).is_number_integer()) {
            res.status = 400;
            return;
        }
        if (!m.insert(j["user"].get<long long>(), j["score"].get<long long>()))
            res.status = 500;
        else
            res.set_content("{}", "application/json");
    });
    // The socket already listens when this returns, so a client that connects before the thread
    // below accepts waits in the queue.
    int port = m.http.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        error = "the peer cannot listen";
        return 0;
    }
    m.serving = std::thread([&m] { m.http.listen_after_bind(); });
    return port;
}

void MinimalServer::stop()
{
    // Not joinable after a failed start or an earlier stop, so the destructor may call this again.
    if (m_impl->serving.joinable()) {
        m_impl->http.stop();
        m_impl->serving.join();
    }
}

} // namespace kvbench
