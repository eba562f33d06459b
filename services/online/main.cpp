// kevala2-online: the online service that many players share. Keeps players,
// friends, statistics, achievements, leaderboards and each player's files in
// one store (SQLite, or PostgreSQL that several processes share), and serves
// the downloaded data package from a file.
#include "services/online/server.h"
#include "services/online/store.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;
// A signal handler may do little more than set a flag of this type; main's waiting loop sees it
// and does the actual shutdown.
void onSignal(int) { g_stop = 1; }

// Returns the exit code for a bad command line, so main can print the reason and leave in one
// statement.
int usage(const char* why)
{
    std::fprintf(stderr,
                 "kevala2-online: %s\n"
                 "usage: kevala2-online --db FILE | --store postgres://... [options]\n"
                 "  --db FILE                  the SQLite store (made when missing)\n"
                 "  --store ADDRESS            a PostgreSQL store (postgres://user@host:port/database) that\n"
                 "                             several service processes share, or a SQLite file\n"
                 "  --host ADDRESS             the address to listen on (127.0.0.1)\n"
                 "  --port N                   the port (8650; 0 picks a free one)\n"
                 "  --data FILE                the downloaded data package to serve\n"
                 "  --board NAME               a board made on first use besides the game's (repeatable)\n"
                 "  --trusted-proxy ADDRESS    a proxy whose X-Forwarded-For names the client (repeatable)\n"
                 "  --connections-per-address N  open connections one address may hold (256)\n"
                 "  --register-burst N         new players one address may make at once (20)\n"
                 "  --register-interval-ms N   then one more per this many milliseconds (60000)\n"
                 "  --register-total-burst N   new players all addresses may make at once (2000)\n"
                 "  --register-total-interval-ms N  then one more per this many milliseconds (100)\n"
                 "  --refusal-log-ms N         how often the counts of refusals are logged (60000)\n"
                 "  --token-seconds N          how long a player's token lasts before renewal (7776000)\n"
                 "  --token-renew-seconds N    how long before its end a token may be renewed (604800)\n"
                 "  --request-deadline-ms N    time to send a whole request (10000)\n"
                 "  --write-deadline-ms N      time a reader may take none of an answer (10000)\n"
                 "  --files-max N              files one player may keep (64)\n"
                 "  --file-bytes-max N         bytes one player's files may hold in all (268435456)\n",
                 why);
    return 2;
}

// A whole decimal number in [lo, hi].
bool number(const std::string& v, long long lo, long long hi, long long& out)
{
    // strtoll accepts a number with a tail and need not report empty text, so both are tested
    // below: "12x" stops at x and fails. errno is cleared first because strtoll leaves it alone on
    // success, and an older error would refuse a good number. out is written even when the result
    // is false.
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(v.c_str(), &end, 10);
    return !v.empty() && !*end && errno == 0 && out >= lo && out <= hi;
}

// Descriptors kept for the store, the listener and the event queue beside
// the connections.
constexpr rlim_t kDescriptorsReserved = 64;

// Raises the soft descriptor limit to the hard one and fits the connection
// bound to it: past it, accepting would fail and the listener wake for
// nothing.
void fitDescriptors(Kv2Online::FrontLimits& front)
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return;
    // If raising fails, lim keeps the old soft limit and the bound is fitted to that.
    if (lim.rlim_cur < lim.rlim_max) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            lim = raised;
    }
    // Compared before subtracting, because rlim_t is unsigned and would wrap for limits under 64.
    // A limit of 1024 leaves room for 960 connections, 81 leaves 17, and 80 or less gives the
    // floor of 16.
    rlim_t room = lim.rlim_cur > kDescriptorsReserved + 16 ? lim.rlim_cur - kDescriptorsReserved : 16;
    if (static_cast<rlim_t>(front.connectionsMax) > room)
        front.connectionsMax = static_cast<int>(room);
    std::fprintf(stderr, "descriptor limit %llu: at most %d connections\n",
                 static_cast<unsigned long long>(lim.rlim_cur), front.connectionsMax);
}

} // namespace

// Reads the options, binds the port, then starts two threads: one serves, the other opens the
// store and hands it to the server. main itself waits for g_stop, then stops the server and joins
// both. The exit code is 2 for a bad command line, 1 when binding or opening the store fails, and
// otherwise 0 after a signal.
int main(int argc, char** argv)
{
    std::string db;
    Kv2Online::ServerOptions options;
    // Every option takes a value, so arguments are used up in pairs. An option given twice keeps
    // its last value, except --board and --trusted-proxy, which add up.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage(("missing value after " + a).c_str());
        std::string v = argv[++i];
        long long n = 0;
        // Prints the usage text itself, which is why its callers return a bare 2. The casts to int
        // further down rely on the upper bounds passed here, so a wider bound needs a wider field.
        auto numeric = [&](long long lo, long long hi) {
            if (!number(v, lo, hi, n)) {
                usage((a + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi)).c_str());
                return false;
            }
            return true;
        };
        // Both names fill one string, so the last one given wins and openStore is not told which
        // was used.
        if (a == "--db" || a == "--store")
            db = v;
        else if (a == "--host")
            options.host = v;
        else if (a == "--data")
            options.dataFile = v;
        else if (a == "--trusted-proxy") {
            // Kept in normalAddress's spelling, the same one in which forwardedClient looks up its
            // hops.
            std::string address = Kv2Online::normalAddress(v);
            if (address.empty())
                return usage("a trusted proxy is a numeric IPv4 or IPv6 address");
            options.front.trustedProxies.push_back(address);
        } else if (a == "--board") {
            if (!Qd::osBoardNameValid(v))
                return usage("a board name is letters, digits and '_', 1 to 64 of them");
            options.extraBoards.insert(v);
        } else if (a == "--port") {
            if (!numeric(0, 65535))
                return 2;
            options.port = static_cast<int>(n);
        } else if (a == "--connections-per-address") {
            if (!numeric(1, 65536))
                return 2;
            options.front.connectionsPerAddress = static_cast<int>(n);
        } else if (a == "--register-burst") {
            if (!numeric(1, 1000000))
                return 2;
            options.registerBurst = static_cast<int>(n);
        } else if (a == "--register-interval-ms") {
            if (!numeric(1, 86400000))
                return 2;
            options.registerIntervalMs = static_cast<int>(n);
        } else if (a == "--register-total-burst") {
            if (!numeric(1, 100000000))
                return 2;
            options.registerTotalBurst = static_cast<int>(n);
        } else if (a == "--register-total-interval-ms") {
            if (!numeric(1, 86400000))
                return 2;
            options.registerTotalIntervalMs = static_cast<int>(n);
        } else if (a == "--refusal-log-ms") {
            if (!numeric(100, 86400000))
                return 2;
            options.front.refusalLogMs = static_cast<int>(n);
        } else if (a == "--token-seconds") {
            // 100 years of 365 days are 3153600000 seconds, more than a 32-bit int holds, hence
            // the LL and the assignment without a cast.
            if (!numeric(1, 100LL * 365 * 86400))
                return 2;
            options.tokenSeconds = n;
        } else if (a == "--token-renew-seconds") {
            if (!numeric(0, 100LL * 365 * 86400))
                return 2;
            options.tokenRenewSeconds = n;
        } else if (a == "--request-deadline-ms") {
            if (!numeric(100, 3600000))
                return 2;
            options.front.requestDeadlineMs = static_cast<int>(n);
        } else if (a == "--write-deadline-ms") {
            if (!numeric(100, 3600000))
                return 2;
            options.front.writeDeadlineMs = static_cast<int>(n);
        } else if (a == "--files-max") {
            if (!numeric(1, 1000000))
                return 2;
            options.files.files = static_cast<Qd::u64>(n);
        } else if (a == "--file-bytes-max") {
            if (!numeric(1, 1LL << 40))
                return 2;
            options.files.bytes = static_cast<Qd::u64>(n);
        } else
            return usage(("unknown option " + a).c_str());
    }
    if (db.empty())
        return usage("--db or --store is required");
    // Has to run before the Server is built from options, so that it is given the fitted bound.
    fitDescriptors(options.front);
    std::string error;
    Kv2Online::Server server(options);
    // Binding comes before any thread starts, so this return leaves none unjoined; destroying a
    // joinable std::thread would terminate the process.
    if (!server.bind(error)) {
        std::fprintf(stderr, "kevala2-online: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Writing to a connection the client has closed would otherwise raise SIGPIPE and end the
    // process; with it ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread serving([&] { server.run(); });
    // Listening comes first: a large store takes a while to open, and until
    // it has, players are told to come back rather than met with silence.
    std::printf("listening on %s:%d\n", options.host.c_str(), server.port());
    // Stdout sent to a pipe or file is buffered in blocks, so without the flush whoever waits for
    // this line would not see it yet.
    std::fflush(stdout);
    // Declared in main and not in the opener, so the store outlives that thread and is destroyed
    // only after both joins.
    std::unique_ptr<Kv2Online::Store> store;
    std::atomic<int> status{0};
    std::thread opener([&] {
        std::string why;
        store = Kv2Online::openStore(db, why, options.front.workers);
        if (!store) {
            std::fprintf(stderr, "kevala2-online: %s\n", why.c_str());
            // Ends the process by the same path as a signal, but with 1 as the exit code.
            status = 1;
            g_stop = 1;
            return;
        }
        server.open(*store);
        std::printf("store open\n");
        std::fflush(stdout);
    });
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // stop has to come before the join, which would otherwise wait on a server still running. A
    // signal during a slow opening takes effect only once openStore returns, because opener.join
    // waits for it; server.open may then run after stop.
    server.stop();
    serving.join();
    opener.join();
    return status;
}
