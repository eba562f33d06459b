// The game's service backend against a stand-in service that answers what a
// test tells it: answers of the wrong types, out of range or carrying a
// header break are failures of their call, never an abort of the game.
#include "os/online/online.h"
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Qd;
using Clock = std::chrono::steady_clock;

namespace {

// Answers each request by its path with a canned JSON body, one request per
// connection.
class CannedService {
public:
    // The port is left zero, so the kernel picks a free one and getsockname reads it back for
    // address(). The socket listens before the thread starts, so a client may connect as soon as
    // the constructor returns.
    CannedService()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        listen(m_fd, 16);
        m_thread = std::thread([this] { serve(); });
    }
    // The socket is closed only after the join, because serve() still polls it until it sees
    // m_stop.
    ~CannedService()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    // Replaces the path's earlier body. A request whose body serve() has already picked keeps the
    // old one.
    void answer(const std::string& path, const std::string& body)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_answers[path] = body;
    }
    // A path never asked for counts 0, since the map's operator[] inserts a zero for it.
    int asked(const std::string& path)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_asked[path];
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    // Runs on m_thread and takes connections one after another, so requests are answered in the
    // order they are accepted.
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 50 ms limit is what lets the loop look at m_stop again while no client connects.
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string in;
            char buf[4096];
            std::size_t end = std::string::npos;
            // Reads up to the blank line that ends the head, since the path is the only thing
            // needed from the request. A peer that closes early ends the loop too, and whatever
            // came is used.
            while (end == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, static_cast<std::size_t>(n));
                end = in.find("\r\n\r\n");
            }
            // "GET /v1/files/size?name=a HTTP/1.1" becomes "/v1/files/size": the text after the
            // first space, cut at the next space or question mark. With no space at all, npos + 1
            // wraps to 0 and the whole input is taken, so substr does not throw.
            std::string path = in.substr(in.find(' ') + 1);
            path = path.substr(0, path.find_first_of(" ?"));
            std::string body;
            {
                std::lock_guard<std::mutex> g(m_lock);
                // The count goes up and the body is picked under one lock. Once asked() shows a
                // request, a later answer() can no longer change what that request gets.
                ++m_asked[path];
                body = m_answers.count(path) ? m_answers[path] : "{}";
            }
            // The status is 200 whatever the body, so a call that fails does so over the content
            // of its answer and not over an HTTP error.
            std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            // Without MSG_NOSIGNAL, a client that has already hung up would end the whole test
            // process with SIGPIPE.
            send(c, out.data(), out.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::map<std::string, std::string> m_answers;
    std::map<std::string, int> m_asked;
};

const std::string kToken(64, 'a');

class ClientAnswers : public ::testing::Test {
protected:
    // Sets up a sign-in that succeeds. A test that wants another one replaces these answers before
    // it calls init().
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_answers_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        service.answer("/v1/register", R"({"user":72,"token":")" + kToken + R"("})");
        service.answer("/v1/me", R"({"user":72,"persona":"Ann","friends":[3,4],"time":5})");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // The clients of one test share the directory root/ann, so anything one of them stores there
    // is still present for the next.
    std::unique_ptr<OsServiceOnline> client()
    {
        OsServiceOnlineOptions o;
        o.firstSignInWaitMs = 20000;
        o.persona = "Ann";
        o.timeoutMs = 2000;
        return osCreateServiceOnline(service.address(), root + "/ann", o);
    }
    std::string root;
    CannedService service;
};

TEST_F(ClientAnswers, AnswersOfTheWrongTypeFailTheirCallAndNothingElse)
{
    auto o = client();
    ASSERT_TRUE(o->init());
    EXPECT_EQ(o->friends()->friendCount(), 2);
    struct Case {
        const char* path;
        std::string body;
        std::function<OsOnlineStatus()> call;
    };
    // Starts true, so the check after the loop shows that failed uploads set it to false and did
    // not just leave it alone.
    bool changed = true;
    u64 value = 0;
    OsBoardPage page;
    // Each body has one misfit: a wrong type, a negative id, a fraction, a number too large or
    // runaway nesting. The score 4294967296 is 2^32, one more than 32 bits can hold. The lambdas
    // capture by reference, so the client and the results must outlive this list.
    const std::vector<Case> cases = {
        {"/v1/boards/upload", R"({"changed":"yes"})",
         [&] { return o->leaderboards()->uploadKeepBest(1, 5, {}, changed); }},
        {"/v1/boards/upload", R"({"changed":1})", [&] { return o->leaderboards()->uploadKeepBest(1, 5, {}, changed); }},
        {"/v1/boards/upload", R"([true])", [&] { return o->leaderboards()->uploadKeepBest(1, 5, {}, changed); }},
        {"/v1/boards/find", R"({"board":"7"})", [&] { return o->leaderboards()->find("LEADERBOARD_1", value); }},
        {"/v1/boards/find", R"({"board":-7})", [&] { return o->leaderboards()->find("LEADERBOARD_1", value); }},
        {"/v1/files/size", R"({"size":1.5})", [&] { return o->remoteStorage()->size("a", value); }},
        {"/v1/boards/download", R"({"total":1,"entries":[{"user":1,"rank":"1","score":2}]})",
         [&] { return o->leaderboards()->download(1, OsBoardRange::Global, 1, 10, page); }},
        {"/v1/boards/download", R"({"total":1,"entries":[{"user":1,"rank":1,"score":4294967296}]})",
         [&] { return o->leaderboards()->download(1, OsBoardRange::Global, 1, 10, page); }},
        {"/v1/boards/download", R"({"total":1,"entries":[{"user":1,"rank":1,"score":2,"name":7}]})",
         [&] { return o->leaderboards()->download(1, OsBoardRange::Global, 1, 10, page); }},
        {"/v1/boards/download", R"({"total":1,"entries":[{"user":1,"rank":1,"score":2,"details":[1,"x"]}]})",
         [&] { return o->leaderboards()->download(1, OsBoardRange::Global, 1, 10, page); }},
        {"/v1/boards/users", std::string(R"({"total":1,"entries":)") + std::string(200, '[') + "]}",
         [&] { return o->leaderboards()->downloadUsers(1, std::vector<u64>{1}, page); }},
    };
    for (const Case& c : cases) {
        service.answer(c.path, c.body);
        EXPECT_EQ(c.call(), OsOnlineStatus::Corrupt) << c.path << " " << c.body;
    }
    EXPECT_FALSE(changed);
    EXPECT_TRUE(page.entries.empty());
    // A well-formed answer after them all is taken.
    service.answer("/v1/boards/upload", R"({"changed":true})");
    // The same client and path as the first cases, which shows that the failures before it left
    // the client usable.
    EXPECT_EQ(o->leaderboards()->uploadKeepBest(1, 5, {}, changed), OsOnlineStatus::Ok);
    EXPECT_TRUE(changed);

    // The statistics are read on the backend's worker: a misfit leaves them
    // unloaded and the worker serving.
    service.answer("/v1/stats", R"({"stats":{"A":1},"achievements":[{"name":"ACH_1","achieved":1}]})");
    ASSERT_TRUE(o->userStats()->requestCurrentStats());
    // One deadline serves both waits below, so together they last 30 seconds at most.
    auto until = Clock::now() + std::chrono::seconds(30);
    // Waits until the misfit has been picked for the first request. Replacing the answer sooner
    // could hand that request the good body, and the misfit would go untested.
    while (service.asked("/v1/stats") == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    service.answer("/v1/stats", R"({"stats":{"A":1},"achievements":[{"name":"ACH_1","achieved":true}]})");
    ASSERT_TRUE(o->userStats()->requestCurrentStats());
    while (!o->userStats()->statsLoaded() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait also ends at the deadline, so this tells a load from a timeout.
    ASSERT_TRUE(o->userStats()->statsLoaded());
    bool achieved = false;
    EXPECT_TRUE(o->userStats()->getAchievement("ACH_1", achieved));
    EXPECT_TRUE(achieved);
}

// A token that would break out of its header is refused at registration:
// nothing is stored and nothing is sent with it.
TEST_F(ClientAnswers, ATokenOutsideItsAlphabetIsNeverKept)
{
    const char* tokens[] = {"aaaa\r\nX-Injected: 1", "", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"};
    for (const char* t : tokens) {
        service.answer("/v1/register", std::string(R"({"user":72,"token":")") + t + R"("})");
        auto o = client();
        EXPECT_FALSE(o->init()) << t;
        EXPECT_EQ(o->initStatus(), OsOnlineStatus::Corrupt);
        // Checked after each token, because the next client uses the same directory.
        EXPECT_FALSE(std::filesystem::exists(root + "/ann/service.cfg"));
    }
    // Must come before the next client, whose valid token lets it go on to /v1/me, where the
    // persona of the wrong type fails it.
    EXPECT_EQ(service.asked("/v1/me"), 0);
    service.answer("/v1/register", R"({"user":72,"token":")" + kToken + R"("})");
    service.answer("/v1/me", R"({"user":72,"persona":["Ann"],"friends":[]})");
    auto o = client();
    EXPECT_FALSE(o->init());
    EXPECT_EQ(o->initStatus(), OsOnlineStatus::Corrupt);
}

// The log says what went wrong with a sign-in, not a store's words.
TEST_F(ClientAnswers, AFailedSignInSaysWhatHappened)
{
    service.answer("/v1/register", R"({"user":"seventy-two"})");
    auto o = client();
    EXPECT_FALSE(o->init());
    EXPECT_STREQ(o->initStatusText(), "the online service's answer was malformed");
}

} // namespace
