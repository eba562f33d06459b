// The online service's HTTP interface over a store.
#pragma once
#include "services/online/front.h"
#include "services/online/store.h"
#include <functional>
#include <set>
#include <string>

namespace Kv2Online {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8650; // 0: any free port
    std::string dataFile; // the downloaded data package, served as is
    std::string dataPath = "/steam_kvl2/PTSData";
    FrontLimits front;
    FileLimits files;
    // A token's life; a player renews it by registering with it, from this
    // long before its end up to the grace after it, at most once an interval.
    s64 tokenSeconds = 90 * 86400;
    s64 tokenRenewSeconds = 7 * 86400;
    s64 tokenGraceSeconds = 365 * 86400;
    s64 tokenRenewIntervalSeconds = 600;
    // New players per address: a burst, then one per interval; and in all,
    // so that a launch day's thousands an hour get in while one address
    // cannot make hundreds.
    int registerBurst = 20;
    int registerIntervalMs = 60000;
    int registerTotalBurst = 2000;
    int registerTotalIntervalMs = 100;
    // Friend offers one player may have waiting for an answer.
    u64 friendOffersPendingMax = 100;
    // Boards made on first use besides the game's own names.
    std::set<std::string> extraBoards;
};

class Server {
public:
    Server(Store& store, ServerOptions options);
    // Without a store yet: until open(), every call but the health check is
    // answered 503 with a time to retry.
    explicit Server(ServerOptions options);
    void open(Store& store);
    ~Server();
    // Binds; false with a reason when the address cannot be had. The bound
    // port is then port().
    bool bind(std::string& error);
    int port() const { return m_port; }
    // Serves until stop() (from any thread or a signal's watcher).
    void run();
    void stop();

private:
    struct Impl;
    Impl* m_impl;
    int m_port = 0;
};

// SHA-256 of the token as 64 lower-case hex digits.
std::string tokenHash(const std::string& token);
// The board names made on first use: the game's "LEADERBOARD_<0..9999>".
bool gameBoardName(const std::string& name);

} // namespace Kv2Online
