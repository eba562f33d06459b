// The service's connection front: its own listener and accept loop, one
// thread that reads every connection without blocking (so a slow sender
// holds a buffer, never a worker), and a pool of workers that answer whole
// requests. A request must arrive whole within its deadline; its head, its
// header count, its body and the connections from one address are bounded,
// and what the answering layer must never see (compressed bodies, bodies
// without a length, several ranges) is refused here with a status.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Kv2Online {

struct FrontLimits {
    int backlog = 1024;
    int workers = 16;
    int connectionsMax = 4096;
    int connectionsPerAddress = 256;
    std::size_t headBytesMax = 16 * 1024;
    int headersMax = 64;
    // From the moment a connection is ready for a request to the request's
    // last byte; a large body earns one more second per MiB.
    int requestDeadlineMs = 10000;
    int writeDeadlineMs = 10000;
    int keepAliveRequests = 100;
    // Bodies in flight across every connection: past it a request is refused
    // as busy rather than buffered.
    std::size_t bodyBytesInFlightMax = 512u << 20;
    std::size_t answersQueuedMax = 4096;
};

// What a request the front took is handed on as.
struct FrontRequest {
    std::string method;
    std::string path; // without the query
    std::string head; // request line and kept headers, ending in a blank line
    std::string body;
    std::string remoteAddress;
    int remotePort = 0;
    bool closeAfter = false;
};

class Front {
public:
    // The largest body the answering layer takes for a method and path.
    using BodyLimit = std::function<std::size_t(const std::string& method, const std::string& path)>;
    // Answers a whole request with the whole answer's bytes.
    using Answer = std::function<std::string(const FrontRequest&)>;

    Front(FrontLimits limits, BodyLimit bodyLimit, Answer answer);
    ~Front();
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    // Binds and listens; the bound port (port 0: any free one), or -1 with a
    // reason.
    int bind(const std::string& host, int port, std::string& error);
    // Serves until stop(), from any thread.
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// An answer the front makes itself: a status, a JSON reason, and a close.
std::string frontRefusal(int status, const std::string& why);

} // namespace Kv2Online
