#include "services/online/front.h"
#include "services/online/front_head.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <cstdio>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Kv2Online {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDrainMs = 1000;
// A part taken within this of its coming earns its reader a larger next part.
constexpr int kQuickPartMs = 50;

const char* reasonOf(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// Writes all of bytes before the deadline; false when the peer is gone or slow.
bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

std::string frontRefusal(int status, const std::string& why)
{
    std::string body = "{\"error\":\"" + why + "\"}";
    // Busy and not yet ready are passing: the client may ask again soon.
    const char* retry = status == 503 ? "Retry-After: 1\r\n" : "";
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + retry +
           "Connection: close\r\n\r\n" + body;
}

struct Front::Impl {
    FrontLimits limits;
    BodyLimit bodyLimit;
    Admit admit;
    Answer answer;
    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::set<std::string> trusted;

    struct Conn {
        u_int64_t id = 0; // tells a reused descriptor's new connection from the old
        int fd = -1;
        std::string address; // the peer's
        std::string addressKey; // the peer's, as the bounds count it
        std::string client;  // the current request's client, forwarded or the peer
        std::string clientKey; // the client's, as the bounds count it
        int port = 0;
        bool fromProxy = false;
        std::string buf;
        std::size_t scanned = 0; // of the head being read, how much was looked at
        Clock::time_point deadline;
        bool busy = false;    // a worker decides on its body or answers it
        bool watched = false; // in the event queue
        // The answer being written: by this thread, as the peer takes it, so
        // a peer that reads slowly holds a buffer, never a worker.
        bool writing = false;
        bool keepAfter = false;
        std::string out;
        std::size_t outAt = 0;
        // The rest of a long answer, read a part at a time.
        std::function<bool(std::uint64_t, std::size_t, std::string&)> more;
        std::uint64_t moreAt = 0;
        std::uint64_t moreLeft = 0;
        std::size_t partBytes = 0;
        Clock::time_point partAt; // when the last part came
        bool filling = false; // a worker reads its next part
        bool starved = false; // waits for answer bytes to be free
        bool awaiting = false; // a whole request waits for room for its answer
        bool closing = false; // refused: drained briefly, then closed
        int served = 0;
        // Body bytes counted against the bounds, and whom they were charged to.
        std::size_t reserved = 0;
        bool reservedLarge = false;
        std::string reservedAddress, reservedOwner;
        std::size_t creditedMiB = 0;
        // Answer bytes counted against the bounds; of them, the room
        // charged for an answer not yet built.
        std::size_t charged = 0;
        std::size_t room = 0;
        std::string chargedAddress;
        // The request being read, once its head is whole.
        bool haveHead = false;
        bool expectContinue = false;
        std::size_t bodyAt = 0; // where the body starts in buf
        std::size_t need = 0;   // head and body
        FrontRequest req;
    };
    std::unordered_map<int, Conn> conns; // the reading thread's alone
    u_int64_t nextId = 1;
    struct Use {
        int connections = 0;
        std::size_t bodyBytes = 0;
        std::size_t answerBytes = 0;
    };
    std::unordered_map<std::string, Use> perAddress;
    std::unordered_map<std::string, std::size_t> perOwner;
    std::size_t bodyBytesInFlight = 0;
    std::size_t largeBodyBytesInFlight = 0;
    std::size_t answerBytesQueued = 0;
    std::size_t answerRoomCharged = 0; // not yet built, so not held
    // Connections waiting for answer bytes: a long answer's next part, or a
    // request's answer not yet built.
    std::deque<std::pair<int, u_int64_t>> starved;
    bool listenerPaused = false;
    Clock::time_point pausedAt;
    Clock::time_point pauseLogged;
    // Counts since the last log line, by status and the bound that refused.
    std::map<std::string, int> refusals;
    Clock::time_point refusalsSince = Clock::now();
    std::atomic<int> statConnections{0};
    std::atomic<std::size_t> statBodyBytes{0}, statAnswerBytes{0};

    enum class Kind { Answer, Admit, Part };
    struct Job {
        Kind kind = Kind::Answer;
        int fd = -1;
        u_int64_t id = 0;
        FrontRequest req;
        std::function<bool(std::uint64_t, std::size_t, std::string&)> more;
        std::uint64_t at = 0;
        std::size_t n = 0;
    };
    std::mutex jobLock;
    std::condition_variable jobWake;
    std::deque<Job> jobs;
    std::vector<std::thread> workers;
    // What the workers made, for this thread to act on.
    struct Done {
        Kind kind = Kind::Answer;
        int fd = -1;
        u_int64_t id = 0;
        FrontAnswer answer;
        bool keep = false;
        FrontAdmission admission;
        std::string part;
        bool ok = false;
    };
    std::mutex doneLock;
    std::vector<Done> done;

    Impl(FrontLimits l, BodyLimit b, Admit ad, Answer a)
        : limits(std::move(l)), bodyLimit(std::move(b)), admit(std::move(ad)), answer(std::move(a))
    {
        for (const std::string& t : limits.trustedProxies)
            if (std::string n = normalAddress(t); !n.empty())
                trusted.insert(n);
    }

    ~Impl()
    {
        for (auto& [fd, c] : conns)
            ::close(fd);
        for (int fd : {listenFd, epollFd, wakeFd})
            if (fd >= 0)
                ::close(fd);
    }

    void wake()
    {
        u_int64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    void watch(int fd)
    {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
    }
    // A connection's events: what it waits for now.
    void arm(Conn& c, u_int32_t events)
    {
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = c.fd;
        epoll_ctl(epollFd, c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
        c.watched = true;
    }
    void disarm(Conn& c)
    {
        if (c.watched)
            epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        c.watched = false;
    }

    void forgetIfUnused(const std::string& address)
    {
        auto it = perAddress.find(address);
        if (it != perAddress.end() && it->second.connections <= 0 && it->second.bodyBytes == 0 &&
            it->second.answerBytes == 0)
            perAddress.erase(it);
    }

    // Bytes no longer held, out of the count of all and the address's own.
    void giveBack(std::size_t& all, std::size_t Use::*mine, const std::string& address, std::size_t bytes)
    {
        all -= bytes;
        perAddress[address].*mine -= bytes;
        forgetIfUnused(address);
    }

    void releaseBody(Conn& c)
    {
        if (!c.reserved)
            return;
        bodyBytesInFlight -= c.reserved;
        if (c.reservedLarge) {
            largeBodyBytesInFlight -= c.reserved;
            perAddress[c.reservedAddress].bodyBytes -= c.reserved;
            forgetIfUnused(c.reservedAddress);
            auto it = perOwner.find(c.reservedOwner);
            if (it != perOwner.end() && (it->second -= c.reserved) == 0)
                perOwner.erase(it);
        }
        c.reserved = 0;
        c.reservedLarge = false;
    }

    void charge(Conn& c, const std::string& address, std::size_t bytes)
    {
        c.chargedAddress = address;
        c.charged += bytes;
        answerBytesQueued += bytes;
        perAddress[address].answerBytes += bytes;
    }
    void releaseAnswer(Conn& c)
    {
        answerRoomCharged -= c.room;
        c.room = 0;
        if (!c.charged)
            return;
        giveBack(answerBytesQueued, &Use::answerBytes, c.chargedAddress, c.charged);
        c.charged = 0;
    }
    // The answer built: what it came to in place of the room charged for it.
    void recharge(Conn& c, std::size_t bytes)
    {
        answerRoomCharged -= c.room;
        c.room = 0;
        if (bytes >= c.charged)
            return charge(c, c.chargedAddress, bytes - c.charged);
        std::size_t freed = c.charged - bytes;
        c.charged = bytes;
        giveBack(answerBytesQueued, &Use::answerBytes, c.chargedAddress, freed);
    }
    // Whether n more answer bytes for address fit its bound and the whole;
    // the last of the whole is kept for addresses that hold none.
    bool answerRoom(const std::string& address, std::size_t n)
    {
        auto use = perAddress.find(address);
        std::size_t held = use == perAddress.end() ? 0 : use->second.answerBytes;
        std::size_t all = limits.answerBytesQueuedMax;
        if (held)
            all -= std::min(all, limits.answerBytesKept);
        return held + n <= limits.answerBytesPerAddressMax && answerBytesQueued + n <= all;
    }

    void closeConn(int fd)
    {
        auto it = conns.find(fd);
        if (it == conns.end())
            return;
        Conn& c = it->second;
        disarm(c);
        releaseBody(c);
        releaseAnswer(c);
        --perAddress[c.addressKey].connections;
        std::string address = c.addressKey;
        ::close(fd);
        conns.erase(it);
        forgetIfUnused(address);
        if (listenerPaused)
            resumeListener();
        if (!starved.empty())
            feedStarved();
    }

    // A missing file or board is an answer, not a refusal. A refusal by a
    // bound is counted under the bound's name.
    void count(int status, std::string_view bound = {})
    {
        if (status < 400 || status == 404)
            return;
        std::string key = std::to_string(status);
        if (!bound.empty())
            key.append(" ").append(bound);
        ++refusals[key];
    }

    // Sends a refusal and lets the peer read it before the connection goes:
    // closing with its unread bytes pending would reset it first.
    void refuse(Conn& c, int status, const std::string& why, std::string_view bound = {})
    {
        count(status, bound);
        sendAll(c.fd, frontRefusal(status, why), Clock::now() + std::chrono::milliseconds(50));
        ::shutdown(c.fd, SHUT_WR);
        releaseBody(c);
        releaseAnswer(c);
        c.awaiting = false;
        c.starved = false;
        c.closing = true;
        c.haveHead = false;
        c.buf.clear();
        c.deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
        arm(c, EPOLLIN | EPOLLRDHUP);
    }

    void pauseListener()
    {
        if (listenerPaused)
            return;
        epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
        listenerPaused = true;
        pausedAt = Clock::now();
        // Once a minute at most: the retries go on every second.
        if (pauseLogged == Clock::time_point() || pausedAt - pauseLogged >= std::chrono::minutes(1)) {
            pauseLogged = pausedAt;
            std::fprintf(stderr, "out of descriptors at %zu connections: not accepting until one closes\n",
                         conns.size());
        }
    }
    void resumeListener()
    {
        listenerPaused = false;
        watch(listenFd);
    }

    void acceptAll()
    {
        for (;;) {
            sockaddr_storage sa{};
            socklen_t len = sizeof sa;
            int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                // The listener stays ready while the backlog is full: waiting
                // on it now would wake at once, again and again.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    pauseListener();
                return;
            }
            char host[NI_MAXHOST] = "";
            char serv[NI_MAXSERV] = "";
            getnameinfo(reinterpret_cast<sockaddr*>(&sa), len, host, sizeof host, serv, sizeof serv,
                        NI_NUMERICHOST | NI_NUMERICSERV);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Conn& c = conns[fd];
            c.id = nextId++;
            c.fd = fd;
            c.address = normalAddress(host);
            if (c.address.empty())
                c.address = host;
            c.port = std::atoi(serv);
            c.addressKey = addressKey(c.address);
            c.fromProxy = trusted.count(c.address) > 0;
            c.deadline = Clock::now() + std::chrono::milliseconds(limits.requestDeadlineMs);
            int& n = perAddress[c.addressKey].connections;
            ++n;
            arm(c, EPOLLIN | EPOLLRDHUP);
            if (static_cast<int>(conns.size()) > limits.connectionsMax)
                refuse(c, 503, "too many connections", "connections");
            else if (!c.fromProxy && n > limits.connectionsPerAddress)
                refuse(c, 429, "too many connections from this address", "connections-per-address");
        }
    }

    // Reads what the peer sent; hands on a request once it is whole.
    void readable(int fd)
    {
        auto it = conns.find(fd);
        if (it == conns.end())
            return;
        Conn& c = it->second;
        char chunk[65536];
        for (;;) {
            if (c.busy)
                break;
            if (!c.closing && c.haveHead && c.buf.size() >= c.need)
                break;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n == 0)
                return closeConn(fd);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                return closeConn(fd);
            }
            if (c.closing)
                continue;
            // An admitted body arrives into room for all of it: the buffer
            // never grows by copying, and is handed on as it is.
            if (c.haveHead && c.buf.capacity() < c.need)
                c.buf.reserve(c.need);
            c.buf.append(chunk, static_cast<std::size_t>(n));
            if (c.haveHead)
                credit(c);
            else
                headStep(c); // checked as soon as it is whole, before any body is buffered
        }
        if (!c.closing && !c.busy)
            advance(c);
    }

    // A body that arrives earns time by its size; one that is only declared
    // earns none.
    void credit(Conn& c)
    {
        std::size_t got = std::min(c.buf.size(), c.need) - std::min(c.buf.size(), c.bodyAt);
        std::size_t mib = got >> 20;
        if (mib > c.creditedMiB) {
            c.deadline += std::chrono::seconds(mib - c.creditedMiB);
            c.creditedMiB = mib;
        }
    }

    // Looks at the head so far: a bare line feed, a head too large, or a
    // whole head to check.
    void headStep(Conn& c)
    {
        std::size_t end = std::string::npos;
        for (std::size_t i = c.scanned; i < c.buf.size(); ++i) {
            if (c.buf[i] != '\n')
                continue;
            if (i == 0 || c.buf[i - 1] != '\r')
                return refuse(c, 400, "line ends must be CR LF");
            if (i >= 3 && c.buf.compare(i - 3, 4, "\r\n\r\n") == 0) {
                end = i - 3;
                break;
            }
        }
        c.scanned = end == std::string::npos ? c.buf.size() : end;
        if (end == std::string::npos ? c.buf.size() > limits.headBytesMax : end > limits.headBytesMax)
            return refuse(c, 431, "request head too large", "head-size");
        if (end != std::string::npos)
            readHead(c, end);
    }

    // Moves the connection's request on: its head read and checked, then,
    // once its body is in, handed to a worker.
    void advance(Conn& c)
    {
        if (!c.haveHead) {
            headStep(c);
            if (!c.haveHead)
                return;
        }
        if (c.closing || c.busy || c.awaiting || c.buf.size() < c.need)
            return;
        if (!roomForAnswer(c))
            return; // back here once there is room
        // The body goes on in the buffer it arrived in; what came after it
        // (the next request's start) takes a buffer of its own.
        std::string rest = c.buf.substr(c.need);
        c.buf.resize(c.need);
        c.buf.erase(0, c.bodyAt);
        c.req.body = std::move(c.buf);
        c.buf = std::move(rest);
        c.haveHead = false;
        c.scanned = 0;
        queueJob(c, {Kind::Answer, c.fd, c.id, std::move(c.req), {}, 0, 0});
        c.req = {};
    }

    // Charges the room for the request's answer before it is built, or
    // leaves the connection unwatched to wait for that room.
    bool roomForAnswer(Conn& c)
    {
        std::size_t n = std::min(limits.answerPartBytes, limits.answerBytesPerAddressMax);
        if (!answerRoom(c.clientKey, n)) {
            c.awaiting = true;
            if (!c.starved)
                starved.emplace_back(c.fd, c.id);
            c.starved = true;
            disarm(c);
            c.deadline = Clock::now() + std::chrono::milliseconds(limits.writeDeadlineMs);
            return false;
        }
        charge(c, c.clientKey, n);
        c.room = n;
        answerRoomCharged += n;
        return true;
    }

    std::string clientAddress(const Conn& c, const std::string& forwarded)
    {
        return c.fromProxy ? forwardedClient(c.address, forwarded, trusted) : c.address;
    }

    // Checks the head ending at end; refuses it, admits its body, or asks a
    // worker whether a large body may come.
    void readHead(Conn& c, std::size_t end)
    {
        FrontHead head;
        if (!readFrontHead(std::string_view(c.buf.data(), end), limits, head))
            return refuse(c, head.status, head.why, head.status == 431 ? "head-size" : "");
        admitHead(c, end, std::move(head));
    }

    // The body's admission once the head is read: a length where the method
    // has a body, a client address, a length within the path's limit. A
    // small body is admitted here; whoever sends a large one is checked
    // first, off this thread, so that a head alone holds nothing.
    void admitHead(Conn& c, std::size_t end, FrontHead head)
    {
        FrontRequest& r = c.req;
        r = {};
        r.method = std::move(head.method);
        r.path = std::move(head.path);
        r.remotePort = c.port;
        r.closeAfter = head.closeAfter;
        c.expectContinue = head.expectContinue;
        if (head.chunked)
            return refuse(c, 411, "a content length is required");
        bool hasBody = r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
        if (hasBody && !head.haveLength)
            return refuse(c, 411, "a content length is required");
        r.remoteAddress = clientAddress(c, head.forwarded);
        if (r.remoteAddress.empty())
            return refuse(c, 400, "malformed forwarded address");
        c.client = r.remoteAddress;
        c.clientKey = addressKey(c.client);
        if (head.length > bodyLimit(r.method, r.path))
            return refuse(c, 413, "request body too large", "body-size");
        if (++c.served >= limits.keepAliveRequests)
            r.closeAfter = true;
        r.head = std::move(head.kept);
        r.length = head.length;
        c.bodyAt = end + 4;
        c.need = c.bodyAt + head.length;
        if (head.length <= limits.bodyCheckedAbove)
            return admitBody(c, {});
        Job job;
        job.kind = Kind::Admit;
        job.fd = c.fd;
        job.id = c.id;
        job.req = r; // the head only
        queueJob(c, std::move(job));
    }

    // Hands a connection's request to a worker; the connection is not
    // watched until the worker is done. A full queue refuses the request.
    void queueJob(Conn& c, Job job)
    {
        std::unique_lock<std::mutex> g(jobLock);
        if (jobs.size() >= limits.answersQueuedMax) {
            g.unlock();
            return refuse(c, 503, "the service is busy", "queue");
        }
        c.busy = true;
        disarm(c);
        jobs.push_back(std::move(job));
        g.unlock();
        jobWake.notify_one();
    }

    // Counts the body against the bounds, or refuses it. A large body (one
    // whose sender was checked, charged to owner) is bounded per address
    // and per player and leaves the small bodies' share alone.
    void admitBody(Conn& c, const std::string& owner)
    {
        std::size_t length = c.req.length;
        const bool large = length > limits.bodyCheckedAbove;
        const std::string& address = c.clientKey;
        if (bodyBytesInFlight + length > limits.bodyBytesInFlightMax)
            return refuse(c, 503, "the service is busy", "body-budget");
        if (large) {
            const std::size_t all = limits.bodyBytesInFlightMax;
            const std::size_t share = all - std::min(all, limits.bodyBytesSmallKept);
            if (largeBodyBytesInFlight + length > share)
                return refuse(c, 503, "the service is busy", "body-budget");
            auto it = perOwner.find(owner);
            if ((it == perOwner.end() ? 0 : it->second) + length > limits.bodyBytesPerOwnerMax)
                return refuse(c, 429, "too many bodies in flight from this player", "body-per-player");
            auto use = perAddress.find(address);
            if ((use == perAddress.end() ? 0 : use->second.bodyBytes) + length > limits.bodyBytesPerAddressMax)
                return refuse(c, 429, "too many bodies in flight from this address", "body-per-address");
        }
        if (length) {
            c.reserved = length;
            c.reservedLarge = large;
            c.reservedAddress = address;
            c.reservedOwner = owner;
            bodyBytesInFlight += length;
            if (large) {
                largeBodyBytesInFlight += length;
                perAddress[address].bodyBytes += length;
                perOwner[owner] += length;
            }
        }
        c.creditedMiB = 0;
        c.haveHead = true;
        if (c.expectContinue && length)
            sendAll(c.fd, "HTTP/1.1 100 Continue\r\n\r\n", Clock::now() + std::chrono::milliseconds(50));
        credit(c);
    }

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> g(jobLock);
                jobWake.wait(g, [&] { return stopping.load() || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            Done d;
            d.kind = job.kind;
            d.fd = job.fd;
            d.id = job.id;
            if (job.kind == Kind::Answer) {
                d.answer = answer(job.req);
                d.keep = !job.req.closeAfter;
            } else if (job.kind == Kind::Admit) {
                d.admission = admit(job.req);
            } else {
                d.part.reserve(job.n);
                d.ok = job.more(job.at, job.n, d.part) && d.part.size() == job.n;
            }
            {
                std::lock_guard<std::mutex> g(doneLock);
                done.push_back(std::move(d));
            }
            wake();
        }
    }

    void takeBack()
    {
        std::vector<Done> back;
        {
            std::lock_guard<std::mutex> g(doneLock);
            back.swap(done);
        }
        for (Done& d : back) {
            auto it = conns.find(d.fd);
            if (it == conns.end() || it->second.id != d.id)
                continue;
            Conn& c = it->second;
            if (d.kind == Kind::Admit) {
                c.busy = false;
                if (d.admission.status)
                    refuse(c, d.admission.status, d.admission.why);
                else
                    admitBody(c, d.admission.owner);
                if (!c.closing) {
                    arm(c, EPOLLIN | EPOLLRDHUP);
                    advance(c); // what of the body came with the head
                }
                continue;
            }
            if (d.kind == Kind::Part) {
                c.filling = false;
                if (!d.ok) {
                    std::fprintf(stderr, "an answer's part could not be read: its connection is closed\n");
                    closeConn(c.fd);
                    continue;
                }
                c.moreAt += d.part.size();
                c.moreLeft -= d.part.size();
                c.out = std::move(d.part);
                c.outAt = 0;
                c.partAt = Clock::now();
                c.deadline = c.partAt + std::chrono::milliseconds(limits.writeDeadlineMs);
                flush(c);
                continue;
            }
            c.busy = false;
            releaseBody(c);
            count(std::atoi(d.answer.bytes.c_str() + std::min<std::size_t>(9, d.answer.bytes.size())), d.answer.bound);
            c.out = std::move(d.answer.bytes);
            c.outAt = 0;
            recharge(c, c.out.size());
            c.more = std::move(d.answer.more);
            c.moreAt = d.answer.moreAt;
            c.moreLeft = c.more ? d.answer.moreBytes : 0;
            c.partBytes = limits.answerPartBytes;
            c.partAt = Clock::time_point();
            c.keepAfter = d.keep;
            c.writing = true;
            c.deadline = Clock::now() + std::chrono::milliseconds(limits.writeDeadlineMs);
            flush(c);
        }
        // Answers smaller than the room charged for them gave some back.
        if (!starved.empty())
            feedStarved();
    }

    // Asks a worker for the next part of a long answer, once the bounds on
    // answer bytes leave room for it.
    void nextPart(Conn& c)
    {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(c.partBytes, c.moreLeft));
        if (!answerRoom(c.chargedAddress, n)) {
            if (!c.starved)
                starved.emplace_back(c.fd, c.id);
            c.starved = true;
            return;
        }
        c.starved = false;
        charge(c, c.chargedAddress, n);
        c.filling = true;
        Job job;
        job.kind = Kind::Part;
        job.fd = c.fd;
        job.id = c.id;
        job.more = c.more;
        job.at = c.moreAt;
        job.n = n;
        {
            std::lock_guard<std::mutex> g(jobLock);
            jobs.push_back(std::move(job));
        }
        jobWake.notify_one();
    }

    // Long answers that waited for room, in the order they began waiting.
    void feedStarved()
    {
        while (!starved.empty()) {
            auto [fd, id] = starved.front();
            auto it = conns.find(fd);
            if (it == conns.end() || it->second.id != id || !it->second.starved) {
                starved.pop_front();
                continue;
            }
            Conn& waiting = it->second;
            if (waiting.awaiting) {
                waiting.awaiting = false;
                advance(waiting);
                if (!waiting.awaiting)
                    waiting.starved = false;
            } else {
                nextPart(waiting);
            }
            if (waiting.starved)
                return;
            starved.pop_front();
        }
    }

    // Writes what the peer takes of the answer; once it is all out, the
    // connection waits for its next request or is closed.
    void flush(Conn& c)
    {
        bool moved = false;
        while (c.outAt < c.out.size()) {
            ssize_t n = ::send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL);
            if (n > 0) {
                c.outAt += static_cast<std::size_t>(n);
                moved = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A slow reader that takes bytes keeps its connection; one
                // that takes none is closed at the deadline.
                if (moved)
                    c.deadline = Clock::now() + std::chrono::milliseconds(limits.writeDeadlineMs);
                return arm(c, EPOLLOUT);
            }
            return closeConn(c.fd);
        }
        std::string().swap(c.out);
        c.outAt = 0;
        releaseAnswer(c);
        if (c.moreLeft > 0) {
            // A reader that keeps up earns larger parts: the socket took the
            // last at once and most of it has left the socket's own queue
            // (a reader that does not read leaves it there).
            int unsent = 0;
            if (c.partAt != Clock::time_point() && Clock::now() - c.partAt < std::chrono::milliseconds(kQuickPartMs) &&
                ioctl(c.fd, SIOCOUTQ, &unsent) == 0 && static_cast<std::size_t>(unsent) < c.partBytes / 2)
                c.partBytes = std::min(c.partBytes * 2, std::max(limits.answerPartBytesMax, limits.answerPartBytes));
            // Nothing to write until the part is read.
            disarm(c);
            nextPart(c);
            if (!starved.empty() && !c.starved)
                feedStarved();
            return;
        }
        c.more = nullptr;
        c.writing = false;
        if (!starved.empty())
            feedStarved();
        arm(c, EPOLLIN | EPOLLRDHUP);
        if (!c.keepAfter) {
            ::shutdown(c.fd, SHUT_WR);
            c.closing = true;
            c.deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
            return;
        }
        c.deadline = Clock::now() + std::chrono::milliseconds(limits.requestDeadlineMs);
        // A request the peer sent ahead of the answer.
        if (!c.buf.empty())
            advance(c);
    }

    void sweep()
    {
        auto now = Clock::now();
        std::vector<int> late;
        for (auto& [fd, c] : conns)
            if (!c.busy && !c.filling && now >= c.deadline)
                late.push_back(fd);
        for (int fd : late) {
            // One closed before may have let another go on.
            auto it = conns.find(fd);
            if (it == conns.end() || it->second.busy || it->second.filling || now < it->second.deadline)
                continue;
            Conn& c = it->second;
            // Idle between requests, or not taking its answer: just closed;
            // waiting for room for its answer, or partway through a
            // request: told.
            if (c.awaiting) {
                count(503, "answer-budget");
                sendAll(fd, frontRefusal(503, "the service is busy"), now + std::chrono::milliseconds(50));
            } else if (!c.closing && !c.writing && !c.buf.empty()) {
                count(408, "deadline");
                sendAll(fd, frontRefusal(408, "the request took too long"), now + std::chrono::milliseconds(50));
            }
            closeConn(fd);
        }
        // Descriptors may come free elsewhere than in a connection.
        if (listenerPaused && now - pausedAt > std::chrono::seconds(1))
            resumeListener();
        if (now - refusalsSince >= std::chrono::milliseconds(limits.refusalLogMs)) {
            if (!refusals.empty()) {
                std::string line;
                for (const auto& [kind, n] : refusals)
                    line += (line.empty() ? "" : ", ") + kind + " x" + std::to_string(n);
                std::fprintf(stderr, "refused in the last %g s: %s\n", limits.refusalLogMs / 1000.0, line.c_str());
                refusals.clear();
            }
            refusalsSince = now;
        }
    }

    void loop()
    {
        std::vector<epoll_event> events(256);
        auto lastSweep = Clock::now();
        while (!stopping) {
            int n = epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), 100);
            for (int i = 0; i < n; ++i) {
                int fd = events[static_cast<std::size_t>(i)].data.fd;
                if (fd == listenFd)
                    acceptAll();
                else if (fd == wakeFd) {
                    u_int64_t v;
                    [[maybe_unused]] ssize_t r = ::read(wakeFd, &v, sizeof v);
                } else {
                    auto it = conns.find(fd);
                    if (it != conns.end() && it->second.writing)
                        flush(it->second);
                    else
                        readable(fd);
                }
            }
            takeBack();
            if (Clock::now() - lastSweep > std::chrono::milliseconds(50)) {
                sweep();
                lastSweep = Clock::now();
            }
            statConnections = static_cast<int>(conns.size());
            statBodyBytes = bodyBytesInFlight;
            statAnswerBytes = answerBytesQueued - answerRoomCharged;
        }
    }
};

Front::Front(FrontLimits limits, BodyLimit bodyLimit, Admit admit, Answer answer)
    : m_impl(std::make_unique<Impl>(std::move(limits), std::move(bodyLimit), std::move(admit), std::move(answer)))
{
}

FrontStats Front::stats() const
{
    FrontStats s;
    s.connections = m_impl->statConnections;
    s.connectionsMax = m_impl->limits.connectionsMax;
    s.bodyBytes = m_impl->statBodyBytes;
    s.answerBytes = m_impl->statAnswerBytes;
    return s;
}

Front::~Front() { stop(); }

int Front::bind(const std::string& host, int port, std::string& error)
{
    Impl& m = *m_impl;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        error = "cannot resolve " + host;
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, m.limits.backlog) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return -1;
    }
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    int bound = sa.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
    m.listenFd = fd;
    m.epollFd = epoll_create1(EPOLL_CLOEXEC);
    m.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m.epollFd < 0 || m.wakeFd < 0) {
        error = "no event queue";
        return -1;
    }
    m.watch(m.listenFd);
    m.watch(m.wakeFd);
    return bound;
}

void Front::run()
{
    Impl& m = *m_impl;
    if (m.epollFd < 0)
        return;
    for (int i = 0; i < std::max(1, m.limits.workers); ++i)
        m.workers.emplace_back([&m] { m.work(); });
    m.loop();
    {
        std::lock_guard<std::mutex> g(m.jobLock);
        m.stopping = true;
    }
    m.jobWake.notify_all();
    for (std::thread& t : m.workers)
        t.join();
    m.workers.clear();
}

void Front::stop()
{
    Impl& m = *m_impl;
    {
        std::lock_guard<std::mutex> g(m.jobLock);
        m.stopping = true;
    }
    m.jobWake.notify_all();
    if (m.wakeFd >= 0)
        m.wake();
}

} // namespace Kv2Online
