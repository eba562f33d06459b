// The service with its PostgreSQL store out of reach: a relay between them,
// cut by the test, leaves every request answered 503 with a time to come
// back, health too; once the relay carries again, the same requests are
// served.
#include "tests/online_service/raw_http.h"
#include "tests/online_service/service_process.h"
#include "tests/online_service/store_param.h"
#include "tests/support/needs.h"
#include "tests/support/wait_for.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// Carries each connection to the server at port; cut() closes every one and
// closes the ones that come after it at once, until restore().
class Relay {
public:
    // Port 0, left by the zeroed address, lets the kernel pick a free loopback port, and
    // getsockname reads it back. If any step fails, the port stays 0 and no thread starts; the
    // test checks for that before it uses the relay.
    explicit Relay(int to) : m_to(to)
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listener, 64) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_accepting = std::thread([this] { accept(); });
    }
    // The order matters. The stop flag and the cut come first, so the accepting loop takes no new
    // pair and every pump wakes from its poll. The accepting thread is joined before the pumps are
    // walked, since it is the one that adds to them. Descriptors are closed last, when no thread
    // can still read from a number the system may hand out again.
    ~Relay()
    {
        m_stop = true;
        cut();
        // Wakes a thread blocked in accept, which a close alone does not do on Linux.
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        if (m_accepting.joinable())
            m_accepting.join();
        for (std::thread& t : m_pumps)
            t.join();
        for (int fd : m_open)
            close(fd);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    int port() const { return m_port; }
    // Takes the lock that accept() holds from its check to its recording of a pair, so a
    // connection is either in m_open and shut here, or sees m_cut and is closed there.
    void cut()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_cut = true;
        for (int fd : m_open)
            shutdown(fd, SHUT_RDWR);
    }
    // Only new connections get through again; those shut by cut() stay dead, so the service has to
    // connect anew.
    void restore()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_cut = false;
    }

private:
    // Runs on its own thread and pairs each accepted connection with a new one to m_to, each pair
    // carried by a pump thread.
    void accept()
    {
        while (!m_stop) {
            int from = ::accept(m_listener, nullptr, nullptr);
            // The destructor's shutdown of the listener ends the loop here, as does any other
            // failure to accept.
            if (from < 0)
                return;
            std::lock_guard<std::mutex> g(m_lock);
            // The kernel completes the handshake before this check, so during a cut the client
            // sees a connection that opens and then ends, not a refused one.
            if (m_cut || m_stop) {
                close(from);
                continue;
            }
            int to = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(m_to));
            // A pair that fails to connect is closed here and never enters m_open, so the
            // destructor closes each descriptor only once.
            if (connect(to, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                close(from);
                close(to);
                continue;
            }
            m_open.push_back(from);
            m_open.push_back(to);
            m_pumps.emplace_back([from, to] { pump(from, to); });
        }
    }
    // Both ways until either side ends.
    static void pump(int a, int b)
    {
        // The poll below has no timeout: an idle pair waits until data comes or a socket is shut.
        // Any event leads to a read, so a hang-up shows as 0 or -1 and ends the loop.
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buf[65536];
        for (bool open = true; open && poll(p, 2, -1) > 0;)
            for (int i = 0; i < 2 && open; ++i)
                if (p[i].revents) {
                    ssize_t n = read(p[i].fd, buf, sizeof buf);
                    // 1 - i is the other end of the pair. MSG_NOSIGNAL turns a write to a closed
                    // peer into an error; otherwise SIGPIPE would end the test process.
                    open = n > 0 && ::send(p[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
                }
        shutdown(a, SHUT_RDWR);
        shutdown(b, SHUT_RDWR);
    }

    int m_to;
    int m_listener = -1;
    int m_port = 0;
    // Atomic because the accepting loop tests it without the lock.
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    bool m_cut = false;
    std::vector<int> m_open; // closed with the relay: a cut only shuts them
    std::thread m_accepting;
    std::vector<std::thread> m_pumps;
};

struct Answer {
    int status = 0;
    bool retryAfter = false;
    json body;
};

Answer call(int port, const std::string& method, const std::string& path, const std::string& body,
            const std::string& credentials = {})
{
    RawConnection c(port);
    std::string head = method + " " + path + " HTTP/1.1\r\nHost: h\r\n";
    if (!credentials.empty())
        head += "Authorization: Bearer " + credentials + "\r\n";
    if (method != "GET")
        head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    c.send(head + "\r\n" + body);
    const std::string bytes = c.receive(10000, true);
    Answer a;
    a.status = RawConnection::status(bytes);
    const std::size_t end = bytes.find("\r\n\r\n");
    // Searches the head alone, so the body cannot match. The leading line break ties the match to
    // the start of a header line.
    a.retryAfter = bytes.substr(0, end).find("\r\nRetry-After: ") != std::string::npos;
    // With exceptions off, a body that is not JSON becomes a discarded value and the status can
    // still be checked.
    if (end != std::string::npos)
        a.body = json::parse(bytes.substr(end + 4), nullptr, false);
    return a;
}

TEST(StoreOutage, WhileTheStoreIsOutOfReachEveryRequestIsToldToComeBack)
{
    const std::string url = postgresUnderTest();
    if (url.empty())
        KV_SKIP_FOR_LATER_STEP() << "KV_TEST_POSTGRES is not set: no PostgreSQL server to test against (.ci/run starts one)";
    emptyPostgres(url);
    // The server's address in the URL, "user@host:port/db", becomes the relay's.
    const std::size_t host = url.find('@') != std::string::npos ? url.find('@') + 1 : url.find("://") + 3;
    // Searching from host skips the colons of the scheme and of any password. For h:5432/db the
    // colon is at host + 1 and the slash at host + 6, so the port is the 4 characters between.
    const std::size_t colon = url.find(':', host), slash = url.find('/', host);
    ASSERT_TRUE(colon != std::string::npos && slash != std::string::npos && colon < slash) << url;
    Relay relay(std::stoi(url.substr(colon + 1, slash - colon - 1)));
    ASSERT_GT(relay.port(), 0);
    const std::string relayed = url.substr(0, host) + "127.0.0.1:" + std::to_string(relay.port()) + url.substr(slash);
    ServiceProcess service;
    ASSERT_TRUE(service.start(relayed));

    Answer reg = call(service.port(), "POST", "/v1/register", R"({"persona":"Ann"})");
    ASSERT_EQ(reg.status, 200);
    const std::string ann =
        std::to_string(reg.body["user"].get<std::uint64_t>()) + ":" + reg.body["token"].get<std::string>();
    Answer find = call(service.port(), "POST", "/v1/boards/find", R"({"name":"LEADERBOARD_1"})", ann);
    ASSERT_EQ(find.status, 200);
    const std::string board = std::to_string(find.body["board"].get<std::uint64_t>());
    const std::string upload = R"({"board":)" + board + R"(,"score":50})";
    const std::string download = R"({"board":)" + board + R"(,"range":0,"first":1,"last":10})";
    struct Request {
        const char* what;
        const char* method;
        const char* path;
        std::string body;
        std::string credentials;
    } requests[] = {
        {"score upload", "POST", "/v1/boards/upload", upload, ann},
        {"board read", "POST", "/v1/boards/download", download, ann},
        {"player", "GET", "/v1/me", "", ann},
        {"new player", "POST", "/v1/register", "", ""},
        {"health", "GET", "/v1/health", "", ""},
    };
    // Each new player under a name of their own.
    int players = 0;
    // A POST with neither body nor credentials is the registration, and gets P1, P2, P3 over the
    // three rounds. Health is a GET and keeps its empty body.
    auto send = [&](const Request& r) {
        const std::string body = r.body.empty() && r.credentials.empty() && std::string(r.method) == "POST"
                                     ? R"({"persona":"P)" + std::to_string(++players) + R"("})"
                                     : r.body;
        return call(service.port(), r.method, r.path, body, r.credentials);
    };
    // Each request has to succeed first, so that a later 503 can be put down to the cut.
    for (const Request& r : requests)
        ASSERT_EQ(send(r).status, 200) << r.what;

    relay.cut();
    for (const Request& r : requests) {
        Answer a = send(r);
        EXPECT_EQ(a.status, 503) << r.what;
        EXPECT_TRUE(a.retryAfter) << r.what;
    }
    relay.restore();
    // The service finds its store again on its own.
    EXPECT_TRUE(kvtest::waitFor([&] { return call(service.port(), "GET", "/v1/health", "").status == 200; }));
    for (const Request& r : requests)
        EXPECT_EQ(send(r).status, 200) << r.what;
    service.stop();
}

} // namespace
