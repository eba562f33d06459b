// The service's connection front: its own listener and accept loop, one
// thread that reads and writes every connection without blocking (so a slow
// sender or a slow reader holds a buffer, never a worker), and a pool of
// workers that answer whole requests and read the parts of long answers.
// A request must arrive whole within its deadline; its head, its header
// count and the connections from one address are bounded. A large body is
// admitted only after the answering layer has checked who sends it, and the
// bytes of bodies and of answers held are bounded per address, per player
// and in all. What the answering layer must never see (compressed bodies,
// bodies without a length, several ranges) is refused here with a status.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Kv2Online {

struct FrontLimits {
    int backlog = 1024;
    int workers = 16;
    // Lowered at start to what the descriptor limit lets the process hold.
    int connectionsMax = 4096;
    // For peers other than trusted proxies, whose connections carry many players.
    int connectionsPerAddress = 256;
    std::size_t headBytesMax = 16 * 1024;
    int headersMax = 64;
    // From the moment a connection is ready for a request to the request's
    // last byte; a body earns one more second for each MiB that arrives.
    int requestDeadlineMs = 10000;
    // For a reader to take any of an answer before it is closed.
    int writeDeadlineMs = 10000;
    int keepAliveRequests = 100;
    // Bodies larger than this wait for admit() before a byte of them is read.
    std::size_t bodyCheckedAbove = 64 * 1024;
    // Bodies admitted and not yet answered: past a bound a request is
    // refused rather than buffered. Large bodies (those checked first) never
    // take the last bodyBytesSmallKept of the whole, so that the game's own
    // requests of a few hundred bytes never wait for them, and are bounded
    // per player and per address, so that a few accounts cannot hold the
    // rest of the large bodies' share.
    std::size_t bodyBytesInFlightMax = 512u << 20;
    std::size_t bodyBytesSmallKept = 64u << 20;
    std::size_t bodyBytesPerAddressMax = 80u << 20;
    std::size_t bodyBytesPerOwnerMax = 80u << 20;
    // Answer bytes held for readers. Before an answer is built, the most a
    // route builds whole (answerPartBytes) is charged, and then what it came
    // to: a request waits for that room up to writeDeadlineMs. The last
    // answerBytesKept of the whole go only to addresses that hold none. A
    // long answer is read in parts, one part a connection at a time: the
    // first of answerPartBytes, and twice the last, up to answerPartBytesMax,
    // for a reader that is taking them as they come (each read of a part
    // costs the store more than its size).
    std::size_t answerBytesQueuedMax = 256u << 20;
    std::size_t answerBytesKept = 32u << 20;
    std::size_t answerBytesPerAddressMax = 32u << 20;
    std::size_t answerPartBytes = 1u << 20;
    std::size_t answerPartBytesMax = 8u << 20;
    std::size_t answersQueuedMax = 4096;
    // Peers whose "X-Forwarded-For" names the client.
    std::vector<std::string> trustedProxies;
    // How often the counts of refusals are logged.
    int refusalLogMs = 60000;
};

// What a request the front took is handed on as.
struct FrontRequest {
    std::string method;
    std::string path; // without the query
    std::string head; // request line and kept headers, ending in a blank line
    std::string body;
    std::size_t length = 0; // the body's declared length
    std::string remoteAddress; // the client's: forwarded by a trusted proxy, or the peer's
    int remotePort = 0;
    bool closeAfter = false;
};

// Whether a large body may be read: status 0 admits it, charged to owner.
struct FrontAdmission {
    int status = 0;
    std::string why;
    std::string owner;
};

// An answer: its head and what of its body is at hand, and the rest of the
// body, which a worker reads in parts as the reader takes them.
struct FrontAnswer {
    std::string bytes;
    // Appends the n bytes from at to out; false when they cannot be had.
    std::function<bool(std::uint64_t at, std::size_t n, std::string& out)> more;
    std::uint64_t moreAt = 0;
    std::uint64_t moreBytes = 0;
    // For a refusal by one of the answering layer's bounds, the bound's
    // name, counted in the log beside the status.
    std::string bound;
};

struct FrontStats {
    int connections = 0;
    int connectionsMax = 0;
    std::size_t bodyBytes = 0;
    std::size_t answerBytes = 0; // built and held, not the room charged for answers being built
};

class Front {
public:
    // The largest body the answering layer takes for a method and path.
    using BodyLimit = std::function<std::size_t(const std::string& method, const std::string& path)>;
    // Decides on a large body from its request's head (no body yet).
    using Admit = std::function<FrontAdmission(const FrontRequest&)>;
    // Answers a whole request; it may take the body (move it away) rather
    // than copy it.
    using Answer = std::function<FrontAnswer(FrontRequest&)>;

    Front(FrontLimits limits, BodyLimit bodyLimit, Admit admit, Answer answer);
    ~Front();
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    // Binds and listens; the bound port (port 0: any free one), or -1 with a
    // reason.
    int bind(const std::string& host, int port, std::string& error);
    // Serves until stop(), from any thread.
    void run();
    void stop();
    // From any thread: what the front holds now.
    FrontStats stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// An answer the front makes itself: a status, a JSON reason, and a close.
std::string frontRefusal(int status, const std::string& why);
// A numeric address in its one written form ("::ffff:1.2.3.4" is
// "1.2.3.4"), empty when text is not one.
std::string normalAddress(const std::string& text);
// What the per-address bounds count an address as: an IPv6 address by its
// /64 (one subscriber's network, which holds millions), others as they are.
std::string addressKey(const std::string& address);
// The client of a request from a trusted proxy at peer: the last hop of
// forwarded (the "X-Forwarded-For" values joined by commas) that is not
// itself a trusted proxy, or the peer when there is none. A hop may carry a
// port ("10.0.0.1:4444", "[2001:db8::1]:4444") or brackets, which are taken
// off; "unknown" stands for the proxy that wrote it. Empty when a hop read
// is none of these.
std::string forwardedClient(const std::string& peer, std::string_view forwarded, const std::set<std::string>& trusted);

} // namespace Kv2Online
