// links: kv_online_service curl cpp-httplib
// The online service under load: a friends board of 100 on a board of
// 1,000,000 entries (KV_BENCH_BOARD_ENTRIES sets another size, 1,000 to
// 1,000,000: CI's brief run builds 100,000, where the figures are printed and
// the bounds, which name 1,000,000, are not held), and requests per second with the median and 99th
// percentile latency for 1, 8 and 64 clients writing scores, and for 8
// clients registering new players through a trusted proxy, on each store
// (PostgreSQL when KV_TEST_POSTGRES names a throwaway server), beside a
// minimal server on the same libraries doing one insert per request; and
// large files: a whole download and eight uploads at once, with the store's
// bytes read, the peak resident size and a ninth player's latency.
#include "checked_run.h"
#include "peer/online_service/minimal_server.h"
#include "services/online/server.h"
#include "services/online/store.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFriends = 99;

// The size of both big boards, 1,000,000 unless KV_BENCH_BOARD_ENTRIES says
// otherwise (1,000 to 1,000,000).
int boardEntries()
{
    static const int n = [] {
        const char* s = std::getenv("KV_BENCH_BOARD_ENTRIES");
        long v = s ? std::strtol(s, nullptr, 10) : 1000000;
        return static_cast<int>(std::clamp(v, 1000L, 1000000L));
    }();
    return n;
}

// The caller's friends and the listed players, spread over the board: the
// k-th is k times this (9,973 on a board of 1,000,000).
int spread()
{
    return static_cast<int>(9973LL * boardEntries() / 1000000);
}
// The bounds of the friends board and the equal-scores board hold on boards
// of this size, where they were set; on a smaller board their figures are
// printed and not held (a bound held on a tenth of its board says nothing of
// the board it names).
constexpr int kBoundBoardEntries = 1000000;
constexpr double kFriendsBoardMsMaxOn1000000 = 50.0;

// A bound of a board of kBoundBoardEntries: past it the run fails (held)
// or prints a note (a figure set beside it), and on a smaller board it says
// it was not held.
void checkBoardBound(benchmark::State& state, const std::string& what, double ms, double maxMs, bool held)
{
    char why[200];
    std::snprintf(why, sizeof why, "%s took %.2f ms, past %.0f ms on a board of %d", what.c_str(), ms, maxMs,
                  kBoundBoardEntries);
    if (boardEntries() != kBoundBoardEntries) {
        // Once a benchmark: the library calls it several times.
        static std::set<std::string> said;
        if (said.insert(what).second)
            std::fprintf(stderr,
                         "note: %s took %.2f ms on a board of %d; its bound (%.0f ms) names %d entries, not held\n",
                         what.c_str(), ms, boardEntries(), maxMs, kBoundBoardEntries);
    } else if (ms > maxMs) {
        if (held)
            state.SkipWithError(why);
        else
            std::fprintf(stderr, "note: %s\n", why);
    }
}

std::string folder()
{
    static std::string path = [] {
        char tmpl[] = "/tmp/kv_bench_online_XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
    }();
    return path;
}

std::string postgres()
{
    const char* url = std::getenv("KV_TEST_POSTGRES");
    return url ? url : "";
}

void emptyPostgres(const std::string& url)
{
    PGconn* c = PQconnectdb(url.c_str());
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(c, "DROP TABLE IF EXISTS players, friend_offers, stats, float_stats, achievements, files, "
                      "leaderboards, leaderboard_entries, board_counts, board_ties, allowances, peer_scores CASCADE"));
    PQfinish(c);
}

// Where a run's store lives, emptied: SQLite a file of the bench folder,
// PostgreSQL the throwaway server.
std::string emptyStore(const std::string& kind, const std::string& file)
{
    std::string where = kind == "sqlite" ? folder() + "/" + file : postgres();
    if (kind == "sqlite")
        std::filesystem::remove(where);
    else
        emptyPostgres(where);
    return where;
}

// The stores measured: SQLite, and PostgreSQL when a server is named.
std::vector<const char*> storeKinds()
{
    std::vector<const char*> kinds{"sqlite"};
    if (!postgres().empty())
        kinds.push_back("postgres");
    return kinds;
}

// A store of the kind made empty at file, its tables made as it opens,
// then sql run on them in one go; PostgreSQL then gets statistics and pages
// seen by a vacuum, as a server that has run a while has them (a bulk
// load's are all new).
bool bulkLoad(const std::string& kind, const std::string& file, const std::string& sqliteSql,
              const std::string& postgresSql, std::string& where, std::string& error)
{
    where = emptyStore(kind, file);
    if (kind == "sqlite") {
        if (!Kv2Online::openSqliteStore(where, error))
            return false;
        sqlite3* db = nullptr;
        sqlite3_open(where.c_str(), &db);
        char* why = nullptr;
        int rc = sqlite3_exec(db, sqliteSql.c_str(), nullptr, nullptr, &why);
        if (rc != SQLITE_OK)
            error = why ? why : "insert failed";
        sqlite3_free(why);
        sqlite3_close(db);
        return rc == SQLITE_OK;
    }
    if (!Kv2Online::openPostgresStore(where, error))
        return false;
    PGconn* c = PQconnectdb(where.c_str());
    PGresult* r = PQexec(c, postgresSql.c_str());
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        error = PQerrorMessage(c);
    PQclear(r);
    if (ok)
        PQclear(PQexec(c, "VACUUM ANALYZE"));
    PQfinish(c);
    return ok;
}

static_assert(Kv2Online::kBoardBits == 4 && Kv2Online::kBoardLevels == 8, "the bulk counts below are 8 x 4 bits");

// The big board, built in one transaction of bulk inserts straight into the
// store's tables (the store makes its rank counts as it opens), plus the
// caller's 99 friends.
bool buildBigBoard(const std::string& kind, std::string& where, std::string& error)
{
    const std::string n = std::to_string(boardEntries()), k = std::to_string(spread());
    const std::string sqliteSql =
        "BEGIN; INSERT INTO leaderboards(id, name, sort_method, display_type) VALUES(1, 'LEADERBOARD_1', 2, 1);"
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + n + ") "
        "INSERT INTO leaderboard_entries(leaderboard, user_id, score, details, updated) "
        "SELECT 1, x, (x * 2654435761) % 2000000000 - 1000000000, NULL, 1 FROM n;"
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100) "
        "INSERT INTO players(id, persona, token_hash, created, token_expires) SELECT x, 'P' || x, '', 0, 0 FROM n;"
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 99) "
        "INSERT INTO friend_offers SELECT 1, x * " + k + " FROM n;"
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 99) "
        "INSERT INTO friend_offers SELECT x * " + k + ", 1 FROM n; COMMIT;";
    const std::string postgresSql =
        "BEGIN; INSERT INTO leaderboards(id, name, sort_method, display_type) "
        "VALUES(1, 'LEADERBOARD_1', 2, 1); "
        "INSERT INTO leaderboard_entries(leaderboard, user_id, score, details, updated) "
        "SELECT 1, x, (x * 2654435761) % 2000000000 - 1000000000, NULL, 1 "
        "FROM generate_series(1, " + n + ") x; "
        "INSERT INTO board_counts SELECT 1, l, (score + 2147483648) >> (4 * l), COUNT(*) "
        "FROM leaderboard_entries, generate_series(0, 7) l GROUP BY 1, 2, 3; "
        "INSERT INTO players(id, persona, token_hash, created, token_expires) "
        "SELECT x, 'P' || x, '', 0, 0 FROM generate_series(1, 100) x; "
        "INSERT INTO friend_offers SELECT 1, x * " + k + " FROM generate_series(1, 99) x; "
        "INSERT INTO friend_offers SELECT x * " + k + ", 1 FROM generate_series(1, 99) x; "
        "COMMIT;";
    return bulkLoad(kind, "big.db", sqliteSql, postgresSql, where, error);
}

void FriendsBoard(benchmark::State& state, std::string kind)
{
    // Built once per store for all the runs the library makes.
    static std::map<std::string, std::unique_ptr<Kv2Online::Store>> stores;
    static std::map<std::string, double> builds;
    std::string error;
    if (!stores.count(kind)) {
        std::string where;
        auto t0 = Clock::now();
        if (buildBigBoard(kind, where, error))
            stores[kind] = Kv2Online::openStore(where, error);
        builds[kind] = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    Kv2Online::Store* store = stores[kind].get();
    if (!store) {
        state.SkipWithError(error.empty() ? "the big board was not built" : error.c_str());
        return;
    }
    double buildSeconds = builds[kind];
    std::vector<double> ms;
    for (auto _ : state) {
        Qd::OsBoardPage page;
        auto s = Clock::now();
        Qd::OsOnlineStatus st = store->download(1, 1, Qd::OsBoardRange::Friends, 0, 0, page);
        double took = std::chrono::duration<double, std::milli>(Clock::now() - s).count();
        state.SetIterationTime(took / 1000.0);
        ms.push_back(took);
        if (st != Qd::OsOnlineStatus::Ok || page.total != boardEntries() ||
            page.entries.size() != static_cast<std::size_t>(kFriends + 1)) {
            state.SkipWithError("the friends board is not the caller and 99 friends of the whole board");
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["build_s"] = buildSeconds;
    // The bound holds the default store; PostgreSQL's figure is printed
    // beside it (its answer is several round trips to another process).
    checkBoardBound(state, "a friends board of 100 on " + kind, median, kFriendsBoardMsMaxOn1000000, kind == "sqlite");
}

// ---- Load: clients posting scores, each request on a connection of its
// own as the game's client makes them.

struct Figures {
    double perSecond = 0, p50 = 0, p99 = 0;
    int failed = 0;
};

long post(const std::string& url, const std::string& body, const std::string& auth, std::string* answer = nullptr)
{
    CURL* c = curl_easy_init();
    std::string sink;
    curl_slist* h = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!auth.empty())
        h = curl_slist_append(h, auth.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* p, std::size_t size, std::size_t n, void* out) {
        static_cast<std::string*>(out)->append(p, size * n);
        return size * n;
    });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, answer ? answer : &sink);
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK)
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return status;
}

// Runs clients for the given time; request(client, n) answers whether the
// request was answered 200.
template <class Request>
Figures load(int clients, double seconds, Request request)
{
    std::vector<std::vector<double>> times(static_cast<std::size_t>(clients));
    std::atomic<int> failed{0};
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (int n = 0; Clock::now() < until; ++n) {
                auto t0 = Clock::now();
                bool ok = request(c, n);
                times[static_cast<std::size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                failed += ok ? 0 : 1;
            }
        });
    for (std::thread& t : threads)
        t.join();
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& v : times)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    Figures f;
    f.perSecond = static_cast<double>(all.size()) / took;
    f.p50 = all.empty() ? 0 : all[all.size() / 2];
    f.p99 = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
    f.failed = failed;
    return f;
}

double loadSeconds()
{
    const char* s = std::getenv("KV_BENCH_LOAD_SECONDS");
    return s ? std::max(0.1, std::atof(s)) : 1.0;
}

// A request the service fails under load fails the run; the peer's failures
// (an overloaded small machine's timeouts) are counted and told.
void report(benchmark::State& state, const Figures& f, bool failuresFail = true)
{
    state.counters["req_per_s"] = f.perSecond;
    state.counters["p50_ms"] = f.p50;
    state.counters["p99_ms"] = f.p99;
    state.counters["failed"] = f.failed;
    if (f.failed && failuresFail)
        state.SkipWithError("requests failed under load");
    else if (f.failed)
        std::fprintf(stderr, "note: the peer failed %d requests under load\n", f.failed);
}

// The service on an empty store of the kind, on a free loopback port and
// serving on a thread of its own until it goes.
class RunningService {
public:
    ~RunningService()
    {
        if (m_serving.joinable()) {
            m_server->stop();
            m_serving.join();
        }
    }
    // False, with why in error, when the store does not open or the port is not had.
    bool start(const std::string& kind, const std::string& file, const Kv2Online::ServerOptions& options,
               std::string& error)
    {
        m_store = Kv2Online::openStore(emptyStore(kind, file), error);
        if (!m_store)
            return false;
        m_server = std::make_unique<Kv2Online::Server>(*m_store, options);
        if (!m_server->bind(error))
            return false;
        m_serving = std::thread([this] { m_server->run(); });
        return true;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_server->port()); }

private:
    std::unique_ptr<Kv2Online::Store> m_store;
    std::unique_ptr<Kv2Online::Server> m_server;
    std::thread m_serving;
};

void ServiceLoad(benchmark::State& state, std::string kind)
{
    int clients = static_cast<int>(state.range(0));
    Kv2Online::ServerOptions o;
    o.port = 0;
    o.registerBurst = 1000;
    RunningService service;
    std::string error;
    if (!service.start(kind, "load.db", o, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string base = service.base();
    std::vector<std::string> auth;
    std::string board;
    for (int c = 0; c < clients; ++c) {
        std::string answer;
        post(base + "/v1/register", R"({"persona":"P)" + std::to_string(c) + R"("})", "", &answer);
        auto user = answer.find("\"user\":"), token = answer.find("\"token\":\"");
        if (user == std::string::npos || token == std::string::npos)
            break;
        auth.push_back("Authorization: Bearer " + std::to_string(std::strtoull(answer.c_str() + user + 7, nullptr, 10)) +
                       ":" + answer.substr(token + 9, 64));
    }
    std::string found;
    if (!auth.empty())
        post(base + "/v1/boards/find", R"({"name":"LEADERBOARD_1"})", auth[0], &found);
    auto at = found.find("\"board\":");
    if (static_cast<int>(auth.size()) != clients || at == std::string::npos) {
        state.SkipWithError("the service did not register the clients");
        return;
    }
    board = std::to_string(std::strtoull(found.c_str() + at + 8, nullptr, 10));
    for (auto _ : state) {
        Figures f = load(clients, loadSeconds(), [&](int c, int n) {
            // A rising score: every request is a write.
            std::string body = "{\"board\":" + board + ",\"score\":" + std::to_string(n + 1) + "}";
            return post(base + "/v1/boards/upload", body, auth[static_cast<std::size_t>(c)]) == 200;
        });
        report(state, f);
    }
}

void PeerLoad(benchmark::State& state, std::string kind)
{
    int clients = static_cast<int>(state.range(0));
    std::string error;
    kvbench::MinimalServer peer(kind, emptyStore(kind, "peer.db"));
    int port = peer.start(error);
    if (port <= 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/insert";
    for (auto _ : state) {
        Figures f = load(clients, loadSeconds(), [&](int c, int n) {
            std::string body = "{\"user\":" + std::to_string(c + 1) + ",\"score\":" + std::to_string(n + 1) + "}";
            return post(url, body, "") == 200;
        });
        report(state, f, false);
    }
    peer.stop();
}

// A launch day behind a TLS proxy: new players arrive through the one
// proxy address, each from an address of their own, under the service's
// default bounds on registrations (per address and in all). Refusals are
// counted beside the figures; any other failure fails the run.
void RegistrationBurst(benchmark::State& state, std::string kind)
{
    int clients = static_cast<int>(state.range(0));
    Kv2Online::ServerOptions o;
    o.port = 0;
    o.front.trustedProxies = {"127.0.0.1"};
    RunningService service;
    std::string error;
    if (!service.start(kind, "burst.db", o, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string url = service.base() + "/v1/register";
    std::atomic<int> refused{0}, registered{0};
    for (auto _ : state) {
        Figures f = load(clients, loadSeconds(), [&](int c, int n) {
            std::string from = "X-Forwarded-For: 10." + std::to_string(c) + "." + std::to_string((n >> 8) & 255) + "." +
                               std::to_string(n & 255);
            long status = post(url, R"({"persona":"P)" + std::to_string(c) + "_" + std::to_string(n) + R"("})", from);
            refused += status == 429;
            registered += status == 200;
            return status == 200 || status == 429;
        });
        report(state, f);
        state.counters["refused"] = refused.load();
        state.counters["registered_per_s"] = registered.load() / loadSeconds();
    }
}

// A field of /proc/self/FILE as its number ("rchar" of io: the bytes read
// calls took from files, which are the store's; the clients' sockets are
// read by recv, not counted; "VmHWM" of status in KiB).
std::size_t procSelf(const char* file, const char* field)
{
    std::ifstream in(std::string("/proc/self/") + file);
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size()));
    return 0;
}

// One file request from a loopback source of its own: a PUT of body, or
// (body null) a GET whose answer is counted and dropped.
long fileRequest(const std::string& url, const std::string& auth, const char* source, const std::string* body,
                 std::size_t* got = nullptr)
{
    CURL* c = curl_easy_init();
    curl_slist* h = curl_slist_append(nullptr, auth.c_str());
    h = curl_slist_append(h, "Expect:");
    std::size_t sink = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(c, CURLOPT_INTERFACE, source);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 120000L);
    if (body) {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t n, void* out) {
        *static_cast<std::size_t*>(out) += size * n;
        return size * n;
    });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, got ? got : &sink);
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK)
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return status;
}

// Large files: one player downloads a whole file, or eight players on eight
// addresses (one large body an address) upload one each at once, while a
// ninth posts scores. Beside the
// time: what the store read, the process's peak resident size over what it
// held before (the senders' one shared body was made before), and the
// ninth player's latency and refusals, and the uploads refused as busy (the
// large bodies in flight at their share of the budget). The bytes read include the checkpoints
// that copy the written log into SQLite's database. 64 MiB files; 8 MiB in
// the brief run.
void LargeFiles(benchmark::State& state, std::string kind)
{
    const bool upload = state.range(0) != 0;
    const std::size_t size = (loadSeconds() < 1.0 ? 8u : 64u) << 20;
    constexpr int kSenders = 8;
    Kv2Online::ServerOptions o;
    o.port = 0;
    o.registerBurst = 1000;
    RunningService service;
    std::string error;
    if (!service.start(kind, "files.db", o, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string base = service.base();
    std::vector<std::string> auth;
    for (int c = 0; c <= kSenders; ++c) {
        std::string answer;
        post(base + "/v1/register", R"({"persona":"P)" + std::to_string(c) + R"("})", "", &answer);
        auto user = answer.find("\"user\":"), token = answer.find("\"token\":\"");
        if (user == std::string::npos || token == std::string::npos)
            break;
        auth.push_back("Authorization: Bearer " + std::to_string(std::strtoull(answer.c_str() + user + 7, nullptr, 10)) +
                       ":" + answer.substr(token + 9, 64));
    }
    std::string found;
    if (auth.size() == kSenders + 1)
        post(base + "/v1/boards/find", R"({"name":"LEADERBOARD_1"})", auth[kSenders], &found);
    auto at = found.find("\"board\":");
    if (at == std::string::npos) {
        state.SkipWithError("the service did not register the players");
        return;
    }
    const std::string board = std::to_string(std::strtoull(found.c_str() + at + 8, nullptr, 10));
    std::string file(size, 0);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 13 + i / 65536);
    const std::string url = base + "/v1/files?name=big";
    if (!upload && fileRequest(url, auth[0], "127.0.0.1", &file) != 200) {
        state.SkipWithError("the file was not stored");
        return;
    }
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::size_t before = procSelf("status", "VmRSS"), read = procSelf("io", "rchar");
        std::atomic<bool> done{false};
        std::vector<double> ninth;
        int ninthFailed = 0;
        std::thread scores([&] {
            for (int n = 0; !done; ++n) {
                auto t0 = Clock::now();
                std::string body = "{\"board\":" + board + ",\"score\":" + std::to_string(n + 1) + "}";
                ninthFailed += post(base + "/v1/boards/upload", body, auth[kSenders]) != 200;
                ninth.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        auto t0 = Clock::now();
        std::atomic<int> failed{0}, refused{0};
        if (upload) {
            std::vector<std::thread> senders;
            for (int i = 0; i < kSenders; ++i)
                senders.emplace_back([&, i] {
                    const std::string source = "127.0.0." + std::to_string(1 + i);
                    long status = fileRequest(url, auth[static_cast<std::size_t>(i)], source.c_str(), &file);
                    refused += status == 503;
                    failed += status != 200 && status != 503;
                });
            for (std::thread& t : senders)
                t.join();
        } else {
            std::size_t got = 0;
            failed += fileRequest(url, auth[0], "127.0.0.1", nullptr, &got) != 200 || got != size;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        done = true;
        scores.join();
        std::sort(ninth.begin(), ninth.end());
        state.counters["file_mib"] = static_cast<double>(size >> 20);
        state.counters["store_read_mib"] = static_cast<double>(procSelf("io", "rchar") - read) / (1 << 20);
        state.counters["peak_mib"] = static_cast<double>(procSelf("status", "VmHWM") * 1024 - before) / (1 << 20);
        state.counters["ninth_p50_ms"] = ninth.empty() ? 0 : ninth[ninth.size() / 2];
        state.counters["ninth_max_ms"] = ninth.empty() ? 0 : ninth.back();
        state.counters["ninth_refused"] = ninthFailed;
        state.counters["refused"] = refused.load();
        state.counters["failed"] = failed.load();
        if (failed)
            state.SkipWithError("a file request failed");
    }
}

const bool registered = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::vector<const char*> kinds = storeKinds();
    if (postgres().empty())
        std::fprintf(stderr, "KV_TEST_POSTGRES is not set: the PostgreSQL store is not measured\n");
    for (const char* kind : kinds) {
        benchmark::RegisterBenchmark(("FriendsBoardOf100On" + std::to_string(boardEntries()) + "/" + kind).c_str(), FriendsBoard,
                                     std::string(kind))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark((std::string("LargeFileDownload/") + kind).c_str(), LargeFiles,
                                     std::string(kind))
            ->Arg(0)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("EightLargeUploads/") + kind).c_str(), LargeFiles,
                                     std::string(kind))
            ->Arg(1)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("RegistrationBurstThroughProxy/") + kind).c_str(),
                                     RegistrationBurst, std::string(kind))
            ->Arg(8)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (int clients : {1, 8, 64}) {
            benchmark::RegisterBenchmark((std::string("ServiceScores/") + kind).c_str(), ServiceLoad,
                                         std::string(kind))
                ->Arg(clients)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((std::string("PeerOneInsertPerRequest/") + kind).c_str(), PeerLoad,
                                         std::string(kind))
                ->Arg(clients)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

// ---- Equal scores: a board of 1,000,000 entries (boardEntries()) that all hold one score.
// The store answers 100 listed players and a page from the middle of the
// score; its peer reads the same 100 entries and a page of 100 rows by key
// on the same database, without ranks.

constexpr int kEqualScore = 1000;
constexpr double kEqualScoresMsMaxOn1000000 = 50.0;

// Built straight into the store's tables: entries numbered in user order,
// both rank trees made as the store makes them (SQLite: as it opens).
bool buildEqualBoard(const std::string& kind, std::string& where, std::string& error)
{
    const std::string insert = "INSERT INTO leaderboards(id, name, sort_method, display_type) VALUES(1, "
                               "'LEADERBOARD_1', 2, 1); ";
    const std::string n = std::to_string(boardEntries()), next = std::to_string(boardEntries() + 1);
    const std::string sqliteSql =
        "BEGIN; " + insert +
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + n + ") "
        "INSERT INTO leaderboard_entries(leaderboard, user_id, score, details, updated) "
        "SELECT 1, x, 1000, NULL, 1 FROM n; COMMIT;";
    const std::string postgresSql =
        "BEGIN; " + insert +
        "INSERT INTO leaderboard_entries(leaderboard, user_id, score, details, updated, seq) "
        "SELECT 1, x, 1000, NULL, 1, x FROM generate_series(1, " + n + ") x; "
        "INSERT INTO board_counts SELECT 1, l, (1000 + 2147483648) >> (4 * l), " + n + " "
        "FROM generate_series(0, 7) l; "
        "INSERT INTO board_ties SELECT 1, 1000, l, seq >> (4 * l), COUNT(*) "
        "FROM leaderboard_entries, generate_series(0, 7) l GROUP BY 3, 4; "
        "SELECT setval('leaderboard_entries_seq', " + next + ", false); COMMIT;";
    return bulkLoad(kind, "equal.db", sqliteSql, postgresSql, where, error);
}

// The peer's two reads on a connection of its own; false when either
// misses its rows.
class EqualPeer {
public:
    EqualPeer(const std::string& kind, const std::string& where) : m_kind(kind)
    {
        if (kind == "sqlite")
            sqlite3_open_v2(where.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        else
            m_pg = PQconnectdb(where.c_str());
    }
    ~EqualPeer()
    {
        sqlite3_close(m_db);
        if (m_pg)
            PQfinish(m_pg);
    }
    bool users(const std::string& ids) { return rows("SELECT user_id, score, details FROM leaderboard_entries "
                                                     "WHERE leaderboard = 1 AND user_id IN (" + ids + ")") == 100; }
    bool page(int from)
    {
        return rows("SELECT user_id, score, details FROM leaderboard_entries WHERE leaderboard = 1 AND user_id >= " +
                    std::to_string(from) + " ORDER BY user_id LIMIT 100") == 100;
    }

private:
    int rows(const std::string& sql)
    {
        int n = 0;
        if (m_kind == "sqlite") {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW)
                ++n;
            sqlite3_finalize(s);
            return n;
        }
        PGresult* r = PQexec(m_pg, sql.c_str());
        n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : 0;
        PQclear(r);
        return n;
    }
    std::string m_kind;
    sqlite3* m_db = nullptr;
    PGconn* m_pg = nullptr;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void EqualScores(benchmark::State& state, std::string kind)
{
    static std::map<std::string, std::unique_ptr<Kv2Online::Store>> stores;
    static std::map<std::string, std::string> wheres;
    static std::map<std::string, double> builds;
    std::string error;
    if (!stores.count(kind)) {
        auto t0 = Clock::now();
        if (buildEqualBoard(kind, wheres[kind], error))
            stores[kind] = Kv2Online::openStore(wheres[kind], error);
        builds[kind] = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    Kv2Online::Store* store = stores[kind].get();
    if (!store) {
        state.SkipWithError(error.empty() ? "the equal board was not built" : error.c_str());
        return;
    }
    EqualPeer peer(kind, wheres[kind]);
    // 100 players spread over the board, and a page from its middle.
    std::vector<Qd::u64> users;
    std::string ids;
    for (int i = 1; i <= 100; ++i) {
        users.push_back(static_cast<Qd::u64>(i) * static_cast<Qd::u64>(spread()));
        ids += (i > 1 ? "," : "") + std::to_string(i * spread());
    }
    const int middle = boardEntries() / 2;
    std::vector<double> usersMs, pageMs, peerUsersMs, peerPageMs;
    auto timed = [](std::vector<double>& into, auto fn) {
        auto t0 = Clock::now();
        bool ok = fn();
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        return ok;
    };
    for (auto _ : state) {
        Qd::OsBoardPage listed, page;
        bool ok = timed(usersMs, [&] { return store->downloadUsers(1, users, listed) == Qd::OsOnlineStatus::Ok; });
        ok = timed(pageMs, [&] {
                 return store->download(1, 1, Qd::OsBoardRange::Global, middle, middle + 99, page) ==
                        Qd::OsOnlineStatus::Ok;
             }) && ok;
        state.SetIterationTime((usersMs.back() + pageMs.back()) / 1000.0);
        ok = timed(peerUsersMs, [&] { return peer.users(ids); }) && ok;
        ok = timed(peerPageMs, [&] { return peer.page(middle); }) && ok;
        // Users numbered in write order rank by their number.
        bool right = listed.entries.size() == 100 && page.entries.size() == 100 && page.total == boardEntries();
        for (const Qd::OsBoardEntry& e : listed.entries)
            right = right && e.score == kEqualScore && static_cast<Qd::u64>(e.rank) == e.user;
        for (std::size_t i = 0; i < page.entries.size(); ++i)
            right = right && page.entries[i].user == static_cast<Qd::u64>(middle) + i &&
                    page.entries[i].rank == middle + static_cast<int>(i);
        if (!ok || !right) {
            state.SkipWithError("the equal board's answers are not the listed players and the middle page");
            return;
        }
    }
    state.counters["users_ms"] = median(usersMs);
    state.counters["page_ms"] = median(pageMs);
    state.counters["peer_users_ms"] = median(peerUsersMs);
    state.counters["peer_page_ms"] = median(peerPageMs);
    state.counters["build_s"] = builds[kind];
    double worst = std::max(median(usersMs), median(pageMs));
    // Held on both stores at the size it names (the full run, alone on the
    // machine); CI's smaller boards print it.
    checkBoardBound(state, "an equal-scores answer on " + kind, worst, kEqualScoresMsMaxOn1000000, true);
}

const bool equalScoresRegistered = [] {
    for (const char* kind : storeKinds())
        benchmark::RegisterBenchmark(("EqualScoresOn" + std::to_string(boardEntries()) + "/" + kind).c_str(), EqualScores,
                                     std::string(kind))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    int rc = kvbench::runChecked(argc, argv);
    std::filesystem::remove_all(folder());
    return rc;
}
