#include "services/online/front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Kv2Online {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRequestLineMax = 8192;
constexpr int kDrainMs = 1000;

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

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool tokenChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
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
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

struct Front::Impl {
    FrontLimits limits;
    BodyLimit bodyLimit;
    Answer answer;
    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};

    struct Conn {
        int fd = -1;
        std::string address;
        int port = 0;
        std::string buf;
        Clock::time_point deadline;
        bool busy = false;    // a worker has its request
        bool watched = false; // in the event queue
        // The answer being written: by this thread, as the peer takes it, so
        // a peer that reads slowly holds a buffer, never a worker.
        bool writing = false;
        bool keepAfter = false;
        std::string out;
        std::size_t outAt = 0;
        bool closing = false; // refused: drained briefly, then closed
        int served = 0;
        std::size_t reserved = 0; // body bytes counted against the in-flight bound
        // The request being read, once its head is whole.
        bool haveHead = false;
        std::size_t bodyAt = 0; // where the body starts in buf
        std::size_t need = 0;   // head and body
        FrontRequest req;
    };
    std::unordered_map<int, Conn> conns; // the reading thread's alone
    std::map<std::string, int> perAddress;
    std::size_t bodyBytesInFlight = 0;

    struct Job {
        int fd;
        FrontRequest req;
    };
    std::mutex jobLock;
    std::condition_variable jobWake;
    std::deque<Job> jobs;
    std::vector<std::thread> workers;
    // Answers the workers made, for this thread to write.
    struct Done {
        int fd;
        std::string bytes;
        bool keep;
    };
    std::mutex doneLock;
    std::vector<Done> done;

    Impl(FrontLimits l, BodyLimit b, Answer a) : limits(l), bodyLimit(std::move(b)), answer(std::move(a)) {}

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

    void closeConn(int fd)
    {
        auto it = conns.find(fd);
        if (it == conns.end())
            return;
        Conn& c = it->second;
        disarm(c);
        bodyBytesInFlight -= c.reserved;
        if (--perAddress[c.address] <= 0)
            perAddress.erase(c.address);
        ::close(fd);
        conns.erase(it);
    }

    // Sends a refusal and lets the peer read it before the connection goes:
    // closing with its unread bytes pending would reset it first.
    void refuse(Conn& c, int status, const std::string& why)
    {
        sendAll(c.fd, frontRefusal(status, why), Clock::now() + std::chrono::milliseconds(50));
        ::shutdown(c.fd, SHUT_WR);
        c.closing = true;
        c.buf.clear();
        c.deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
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
                return; // EAGAIN, or out of descriptors until one closes
            }
            char host[NI_MAXHOST] = "";
            char serv[NI_MAXSERV] = "";
            getnameinfo(reinterpret_cast<sockaddr*>(&sa), len, host, sizeof host, serv, sizeof serv,
                        NI_NUMERICHOST | NI_NUMERICSERV);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Conn& c = conns[fd];
            c.fd = fd;
            c.address = host;
            c.port = std::atoi(serv);
            c.deadline = Clock::now() + std::chrono::milliseconds(limits.requestDeadlineMs);
            int& count = perAddress[c.address];
            ++count;
            arm(c, EPOLLIN | EPOLLRDHUP);
            if (static_cast<int>(conns.size()) > limits.connectionsMax)
                refuse(c, 503, "too many connections");
            else if (count > limits.connectionsPerAddress)
                refuse(c, 429, "too many connections from this address");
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
            c.buf.append(chunk, static_cast<std::size_t>(n));
            // The head is checked as soon as it is whole, before any body is
            // buffered: a refusal costs no more than the head.
            if (!c.haveHead) {
                std::size_t end = c.buf.find("\r\n\r\n");
                if (end == std::string::npos ? c.buf.size() > limits.headBytesMax : end > limits.headBytesMax)
                    refuse(c, 431, "request head too large");
                else if (end != std::string::npos)
                    readHead(c, end);
            }
        }
        if (!c.closing)
            advance(c);
    }

    // Moves the connection's request on: its head read and checked, then,
    // once its body is in, handed to a worker.
    void advance(Conn& c)
    {
        if (!c.haveHead) {
            std::size_t end = c.buf.find("\r\n\r\n");
            if (end == std::string::npos ? c.buf.size() > limits.headBytesMax : end > limits.headBytesMax)
                return refuse(c, 431, "request head too large");
            if (end == std::string::npos || !readHead(c, end))
                return;
        }
        if (c.closing || c.buf.size() < c.need)
            return;
        c.req.body.assign(c.buf, c.bodyAt, c.need - c.bodyAt);
        c.buf.erase(0, c.need);
        c.haveHead = false;
        std::unique_lock<std::mutex> g(jobLock);
        if (jobs.size() >= limits.answersQueuedMax) {
            g.unlock();
            return refuse(c, 503, "the service is busy");
        }
        c.busy = true;
        disarm(c);
        jobs.push_back({c.fd, std::move(c.req)});
        g.unlock();
        c.req = {};
        jobWake.notify_one();
    }

    // Checks the head ending at end; false after refusing it.
    bool readHead(Conn& c, std::size_t end)
    {
        std::string_view head(c.buf.data(), end);
        std::size_t eol = head.find("\r\n");
        std::string_view line = head.substr(0, eol);
        if (line.size() > kRequestLineMax)
            return refuse(c, 431, "request line too long"), false;
        std::size_t sp1 = line.find(' ');
        std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
            return refuse(c, 400, "malformed request line"), false;
        std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                         version = line.substr(sp2 + 1);
        if (method.empty() || !std::all_of(method.begin(), method.end(), tokenChar) || target.empty() ||
            target[0] != '/' ||
            std::any_of(target.begin(), target.end(), [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; }))
            return refuse(c, 400, "malformed request line"), false;
        if (version != "HTTP/1.1" && version != "HTTP/1.0")
            return refuse(c, 505, "HTTP/1.0 or HTTP/1.1 only"), false;

        FrontRequest& r = c.req;
        r = {};
        r.method.assign(method);
        r.path.assign(target.substr(0, target.find('?')));
        r.remoteAddress = c.address;
        r.remotePort = c.port;
        r.closeAfter = version == "HTTP/1.0";
        std::string kept(line);
        kept += "\r\n";
        bool haveLength = false, chunked = false;
        std::size_t length = 0;
        int count = 0;
        std::size_t at = eol == std::string_view::npos ? head.size() : eol + 2;
        while (at < head.size()) {
            std::size_t next = head.find("\r\n", at);
            std::string_view h = head.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
            at = next == std::string_view::npos ? head.size() : next + 2;
            if (++count > limits.headersMax)
                return refuse(c, 431, "too many headers"), false;
            std::size_t colon = h.find(':');
            if (colon == 0 || colon == std::string_view::npos ||
                !std::all_of(h.begin(), h.begin() + static_cast<long>(colon), tokenChar))
                return refuse(c, 400, "malformed header"), false;
            std::string name = lower(h.substr(0, colon));
            std::string_view value = trim(h.substr(colon + 1));
            if (std::any_of(value.begin(), value.end(), [](char ch) {
                    return (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == 0x7f;
                }))
                return refuse(c, 400, "malformed header"), false;
            if (name == "content-length") {
                std::size_t v = 0;
                if (value.empty() || value.size() > 18 ||
                    !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                    return refuse(c, 400, "malformed content length"), false;
                for (char ch : value)
                    v = v * 10 + static_cast<std::size_t>(ch - '0');
                if (haveLength && v != length)
                    return refuse(c, 400, "conflicting content lengths"), false;
                haveLength = true;
                length = v;
            } else if (name == "transfer-encoding") {
                chunked = true;
                continue;
            } else if (name == "content-encoding") {
                if (lower(value) != "identity")
                    return refuse(c, 415, "compressed request bodies are not taken"), false;
                continue;
            } else if (name == "range") {
                // One range at most: several would multiply the answer.
                if (value.find(',') != std::string_view::npos)
                    return refuse(c, 416, "one range at most"), false;
            } else if (name == "expect") {
                if (lower(value) != "100-continue")
                    return refuse(c, 417, "unknown expectation"), false;
                sendAll(c.fd, "HTTP/1.1 100 Continue\r\n\r\n", Clock::now() + std::chrono::milliseconds(50));
                continue;
            } else if (name == "connection") {
                std::string v = lower(value);
                if (v.find("close") != std::string::npos)
                    r.closeAfter = true;
                else if (v.find("keep-alive") != std::string::npos && version == "HTTP/1.0")
                    r.closeAfter = false;
            } else if (name == "accept-encoding" || name == "te" || name == "keep-alive") {
                // Answers go uncompressed: they are small JSON or already-packed data.
                continue;
            }
            kept.append(h);
            kept += "\r\n";
        }
        if (chunked)
            return refuse(c, 411, "a content length is required"), false;
        bool hasBody = r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
        if (hasBody && !haveLength)
            return refuse(c, 411, "a content length is required"), false;
        if (length > bodyLimit(r.method, r.path))
            return refuse(c, 413, "request body too large"), false;
        if (bodyBytesInFlight + length > limits.bodyBytesInFlightMax)
            return refuse(c, 503, "the service is busy"), false;
        if (++c.served >= limits.keepAliveRequests)
            r.closeAfter = true;
        kept += "\r\n";
        r.head = std::move(kept);
        c.reserved = length;
        bodyBytesInFlight += length;
        c.haveHead = true;
        c.bodyAt = end + 4;
        c.need = c.bodyAt + length;
        // A large body earns time by its size.
        c.deadline += std::chrono::seconds(length >> 20);
        return true;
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
            std::string bytes = answer(job.req);
            {
                std::lock_guard<std::mutex> g(doneLock);
                done.push_back({job.fd, std::move(bytes), !job.req.closeAfter});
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
            if (it == conns.end())
                continue;
            Conn& c = it->second;
            c.busy = false;
            bodyBytesInFlight -= c.reserved;
            c.reserved = 0;
            c.out = std::move(d.bytes);
            c.outAt = 0;
            c.keepAfter = d.keep;
            c.writing = true;
            c.deadline = Clock::now() + std::chrono::milliseconds(limits.writeDeadlineMs);
            flush(c);
        }
    }

    // Writes what the peer takes of the answer; once it is all out, the
    // connection waits for its next request or is closed.
    void flush(Conn& c)
    {
        while (c.outAt < c.out.size()) {
            ssize_t n = ::send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL);
            if (n > 0) {
                c.outAt += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return arm(c, EPOLLOUT);
            return closeConn(c.fd);
        }
        c.writing = false;
        std::string().swap(c.out);
        c.outAt = 0;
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
            if (!c.busy && now >= c.deadline)
                late.push_back(fd);
        for (int fd : late) {
            Conn& c = conns[fd];
            // Idle between requests, or not taking its answer: just closed;
            // partway through a request: told.
            if (!c.closing && !c.writing && !c.buf.empty())
                sendAll(fd, frontRefusal(408, "the request took too long"), now + std::chrono::milliseconds(50));
            closeConn(fd);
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
        }
    }
};

Front::Front(FrontLimits limits, BodyLimit bodyLimit, Answer answer)
    : m_impl(std::make_unique<Impl>(limits, std::move(bodyLimit), std::move(answer)))
{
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
