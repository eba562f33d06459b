// kevala2-online: the online service that many players share. Keeps players,
// friends, statistics, achievements, leaderboards and each player's files in
// one SQLite store, and serves the downloaded data package from a file.
#include "services/online/server.h"
#include "services/online/store.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

int usage(const char* why)
{
    std::fprintf(stderr,
                 "kevala2-online: %s\n"
                 "usage: kevala2-online --db FILE [--host ADDRESS] [--port N] [--data FILE]\n"
                 "  --db FILE      the store (made when missing)\n"
                 "  --host ADDRESS the address to listen on (127.0.0.1)\n"
                 "  --port N       the port (8650; 0 picks a free one)\n"
                 "  --data FILE    the downloaded data package to serve\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string db;
    Kv2Online::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage(("missing value after " + a).c_str());
        std::string v = argv[++i];
        if (a == "--db")
            db = v;
        else if (a == "--host")
            options.host = v;
        else if (a == "--data")
            options.dataFile = v;
        else if (a == "--port") {
            char* end = nullptr;
            long p = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || p < 0 || p > 65535)
                return usage("the port must be a number from 0 to 65535");
            options.port = static_cast<int>(p);
        } else
            return usage(("unknown option " + a).c_str());
    }
    if (db.empty())
        return usage("--db is required");
    std::string error;
    std::unique_ptr<Kv2Online::Store> store = Kv2Online::openSqliteStore(db, error);
    if (!store) {
        std::fprintf(stderr, "kevala2-online: %s\n", error.c_str());
        return 1;
    }
    Kv2Online::Server server(*store, options);
    if (!server.bind(error)) {
        std::fprintf(stderr, "kevala2-online: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread watcher([&] {
        while (!g_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.stop();
    });
    std::printf("listening on %s:%d\n", options.host.c_str(), server.port());
    std::fflush(stdout);
    server.run();
    g_stop = 1;
    watcher.join();
    return 0;
}
