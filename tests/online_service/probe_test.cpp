// Hostile and heavy requests at a running service on loopback: each is
// refused with its status (or served within bounds), and a player's calls
// are answered quickly throughout.
#include "os/online/online.h"
#include "tests/online_service/service_fixture.h"
#include "tests/support/wait_for.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace Qd;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

class Probe : public kvservice::ServiceFixture {
protected:
    Probe() : ServiceFixture("kv_probe") {}
    void start(const std::vector<std::string>& extra = {})
    {
        std::ofstream(root + "/data.qdp", std::ios::binary) << std::string(4096, 'd');
        ASSERT_TRUE(service.start(root + "/service.db", 0, root + "/data.qdp", extra));
    }
    // A player's call, timed.
    double boardCall(OsServiceOnline& player, u64 board)
    {
        OsBoardPage page;
        auto t0 = Clock::now();
        EXPECT_EQ(player.leaderboards()->download(board, OsBoardRange::Global, 1, 10, page), OsOnlineStatus::Ok);
        return msSince(t0);
    }
};

std::string post(const std::string& path, const std::string& body, const std::string& extra = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: h\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

TEST_F(Probe, MalformedOversizedAndAmplifyingRequestsAreRefusedWhilePlayersAreServed)
{
    start();
    auto ann = client("Ann");
    u64 board = 0;
    ASSERT_EQ(ann->leaderboards()->find("LEADERBOARD_1", board), OsOnlineStatus::Ok);
    const std::string auth = credentials("Ann");
    std::string manyHeaders;
    for (int i = 0; i < 100; ++i)
        manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"several ranges of the data package",
         "GET /steam_kvl2/PTSData HTTP/1.1\r\nHost: h\r\nRange: bytes=0-0,1-1,2-2,3-3\r\n\r\n", 416},
        {"one range of the data package", "GET /steam_kvl2/PTSData HTTP/1.1\r\nHost: h\r\nRange: bytes=0-9\r\n\r\n",
         206},
        {"a compressed body", post("/v1/register", "\x1f\x8b", "Content-Encoding: gzip\r\n"), 415},
        {"a post without a length", "POST /v1/register HTTP/1.1\r\nHost: h\r\n\r\n", 411},
        {"a chunked body", "POST /v1/register HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         411},
        {"too many headers", "GET /v1/me HTTP/1.1\r\n" + manyHeaders + "\r\n", 431},
        {"one huge header", "GET /v1/me HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"a JSON body past its limit", "POST /v1/register HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", 413},
        {"a file past its limit", "PUT /v1/files?name=a HTTP/1.1\r\n" + auth + "Content-Length: 104857600\r\n\r\n",
         413},
        {"conflicting lengths", "POST /v1/register HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400},
        {"a garbage request line", "HELLO\r\n\r\n", 400},
        {"another protocol", "GET /v1/me HTTP/2.0\r\n\r\n", 505},
        {"an unknown expectation", post("/v1/register", "{}", "Expect: gifts\r\n"), 417},
        {"a header folded over lines", "GET /v1/me HTTP/1.1\r\nX-A: 1\r\n  folded\r\n\r\n", 400},
        {"a board that does not exist",
         post("/v1/boards/download", R"({"board":987654,"range":0,"first":1,"last":10})", auth), 404},
        {"a board name the game does not use", post("/v1/boards/find", R"({"name":"SPAM_1"})", auth), 404},
        {"a name with a bidi override", post("/v1/persona", "{\"persona\":\"Ann\xe2\x80\xae\"}", auth), 400},
        {"a name with a zero-width space", post("/v1/persona", "{\"persona\":\"A\xe2\x80\x8bnn\"}", auth), 400},
        {"a name that is not UTF-8", post("/v1/persona", "{\"persona\":\"A\xc0\xafnn\"}", auth), 400},
    };
    for (const Case& c : cases) {
        std::string answer = exchange(c.request);
        EXPECT_EQ(RawConnection::status(answer), c.status) << c.what << "\n" << answer.substr(0, 200);
        SCOPED_TRACE(std::string("after ") + c.what);
        boardCall(*ann, board);
    }
    // Answers go uncompressed whatever the client accepts.
    std::string stats = exchange("GET /v1/stats HTTP/1.1\r\nHost: h\r\nAccept-Encoding: br, gzip\r\n" + auth + "\r\n");
    EXPECT_EQ(RawConnection::status(stats), 200);
    EXPECT_EQ(stats.find("Content-Encoding"), std::string::npos);
    // A kept-alive connection answers request after request without the
    // delayed-acknowledgement stall: no slower than a fresh connection each
    // time (which the stall spares: a new connection acknowledges at once),
    // timed in turn with it. It answers pipelined requests in order.
    RawConnection kept(service.port());
    std::vector<double> keptTimes, freshTimes;
    const std::string me = "GET /v1/me HTTP/1.1\r\nHost: h\r\n" + auth + "\r\n";
    for (int i = 0; i < 20; ++i) {
        auto t0 = Clock::now();
        kept.send(me);
        ASSERT_EQ(RawConnection::status(kept.receive(3000, true)), 200);
        keptTimes.push_back(msSince(t0));
        t0 = Clock::now();
        RawConnection fresh(service.port());
        fresh.send(me);
        ASSERT_EQ(RawConnection::status(fresh.receive(3000, true)), 200);
        freshTimes.push_back(msSince(t0));
    }
    std::sort(keptTimes.begin(), keptTimes.end());
    std::sort(freshTimes.begin(), freshTimes.end());
    EXPECT_LT(keptTimes[10], 2 * freshTimes[10]) << "kept-alive median " << keptTimes[10] << " ms, fresh "
                                                 << freshTimes[10] << " ms";
    RawConnection piped(service.port());
    piped.send(me + me + "GET /v1/me HTTP/1.1\r\nHost: h\r\nConnection: close\r\n" + auth + "\r\n");
    std::string three = piped.receive(3000);
    std::size_t answers = 0;
    for (std::size_t at = 0; (at = three.find("HTTP/1.1 200", at)) != std::string::npos; ++at)
        ++answers;
    EXPECT_EQ(answers, 3u);
}

// A hundred connections that send a byte at a time hold no worker: a
// player's calls are answered while all of them are held, and each slow
// request is cut at its deadline however steadily it trickles.
TEST_F(Probe, SlowSendersNeitherStallPlayersNorOutstayTheirDeadline)
{
    start({"--request-deadline-ms", "2500"});
    auto ann = client("Ann");
    u64 board = 0;
    ASSERT_EQ(ann->leaderboards()->find("LEADERBOARD_1", board), OsOnlineStatus::Ok);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawConnection>(service.port()));
        ASSERT_TRUE(slow.back()->ok());
        slow.back()->send("POST /v1/boards/find HTTP/1.1\r\nHost: h\r\n");
    }
    // What each slow connection was answered so far, read without waiting.
    std::vector<std::string> answers(slow.size());
    auto readAnswers = [&] {
        std::size_t answered = 0;
        char buf[4096];
        for (std::size_t i = 0; i < slow.size(); ++i) {
            ssize_t n;
            while ((n = recv(slow[i]->fd(), buf, sizeof buf, MSG_DONTWAIT)) > 0)
                answers[i].append(buf, static_cast<std::size_t>(n));
            answered += !answers[i].empty();
        }
        return answered;
    };
    auto trickle = [&](const char* byte) {
        for (std::size_t i = 0; i < slow.size(); ++i)
            if (answers[i].empty())
                slow[i]->send(byte);
    };
    // Twenty calls, each between two trickled bytes, all before any slow
    // request is answered: none of them waited for a worker a slow one held.
    int calls = 0;
    while (calls < 20 && readAnswers() == 0) {
        trickle("X");
        boardCall(*ann, board);
        ++calls;
    }
    EXPECT_EQ(readAnswers(), 0u) << "a slow request was cut before the player's 20 calls were answered";
    EXPECT_EQ(calls, 20);
    // Trickling on, every slow request is told it ran out and closed.
    EXPECT_TRUE(kvtest::stepUntil([&] { return readAnswers() == slow.size(); }, [&] {
        trickle("Y");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }));
    int cut = 0;
    for (const std::string& answer : answers)
        cut += RawConnection::status(answer) == 408;
    EXPECT_EQ(cut, 100);
    boardCall(*ann, board);
}

// Peers that ask for the data package and never read it hold their answer
// in the service's buffers, not its workers: players are answered meanwhile.
// The readers come from two addresses other than the player's, each within
// the answer bytes one address may hold.
TEST_F(Probe, SlowReadersHoldNoWorker)
{
    std::ofstream(root + "/big.qdp", std::ios::binary) << std::string(8u << 20, 'd');
    ASSERT_TRUE(service.start(root + "/service.db", 0, root + "/big.qdp"));
    auto ann = client("Ann");
    u64 board = 0;
    ASSERT_EQ(ann->leaderboards()->find("LEADERBOARD_1", board), OsOnlineStatus::Ok);
    std::vector<std::unique_ptr<RawConnection>> readers;
    for (int i = 0; i < 40; ++i) {
        readers.push_back(std::make_unique<RawConnection>(service.port(), i % 2 ? "127.0.0.2" : "127.0.0.3"));
        int small = 4096;
        setsockopt(readers.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        readers.back()->send("GET /steam_kvl2/PTSData HTTP/1.1\r\nHost: h\r\n\r\n");
    }
    // Every reader's answer has begun: the service is writing to all of them.
    std::vector<std::string> begun(readers.size());
    EXPECT_TRUE(kvtest::waitFor([&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < readers.size(); ++i) {
            char buf[64];
            if (begun[i].size() < 12) {
                ssize_t got = recv(readers[i]->fd(), buf, 12 - begun[i].size(), MSG_DONTWAIT);
                if (got > 0)
                    begun[i].append(buf, static_cast<std::size_t>(got));
            }
            n += begun[i].size() >= 12;
        }
        return n == readers.size();
    }));
    for (const std::string& b : begun)
        EXPECT_EQ(RawConnection::status(b), 200);
    // Twenty calls answered while every reader still holds its answer open.
    for (int i = 0; i < 20; ++i)
        boardCall(*ann, board);
    for (auto& r : readers) {
        pollfd p{r->fd(), POLLRDHUP, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << "a reader's answer ended before the player's calls";
    }
}

TEST_F(Probe, ConnectionsAndNewPlayersPerAddressAreBounded)
{
    start({"--connections-per-address", "4", "--register-burst", "2", "--register-interval-ms", "600000"});
    {
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < 4; ++i)
            idle.push_back(std::make_unique<RawConnection>(service.port()));
        RawConnection fifth(service.port());
        EXPECT_EQ(RawConnection::status(fifth.receive(3000, true)), 429);
    }
    // Closed connections free their places: a harmless request is served
    // again (not refused for the count) once the service has noticed.
    EXPECT_TRUE(kvtest::waitFor([&] {
        return RawConnection::status(exchange("GET /steam_kvl2/PTSData HTTP/1.1\r\nHost: h\r\nRange: bytes=0-0\r\n\r\n")) ==
               206;
    }));
    auto reg = [&](const char* persona) { return post("/v1/register", std::string(R"({"persona":")") + persona + "\"}"); };
    EXPECT_EQ(RawConnection::status(exchange(reg("P1"))), 200);
    EXPECT_EQ(RawConnection::status(exchange(reg("P2"))), 200);
    EXPECT_EQ(RawConnection::status(exchange(reg("P3"))), 429);
    // The game's own client sees the refusal as a failed start, not a crash.
    OsServiceOnlineOptions o;
    o.firstSignInWaitMs = 20000;
    o.persona = "Late";
    auto late = osCreateServiceOnline(service.address(), root + "/Late", o);
    EXPECT_FALSE(late->init());
}

TEST_F(Probe, APlayersFilesAreBoundedInCountAndBytes)
{
    start({"--files-max", "2", "--file-bytes-max", "10"});
    auto ann = client("Ann");
    OsRemoteStorage* files = ann->remoteStorage();
    const std::vector<u8> five(5, 1), six(6, 1);
    EXPECT_EQ(files->write("a", five), OsOnlineStatus::Ok);
    EXPECT_EQ(files->write("b", five), OsOnlineStatus::Ok);
    EXPECT_EQ(files->write("c", five), OsOnlineStatus::Full);
    EXPECT_EQ(files->write("a", six), OsOnlineStatus::Full);
    EXPECT_EQ(files->remove("b"), OsOnlineStatus::Ok);
    EXPECT_EQ(files->write("c", five), OsOnlineStatus::Ok);
}

// A token runs out; the game renews it by registering with it, keeping the
// player, and the old token is refused from then on.
TEST_F(Probe, AnExpiredTokenIsRenewedKeepingThePlayer)
{
    // Long enough that the renewed token outlives the sign-in's own calls on
    // a loaded machine; the old one is waited out on the clock.
    start({"--token-seconds", "4"});
    u64 id = 0;
    {
        auto ann = client("Ann");
        ASSERT_NE(ann->user(), nullptr);
        id = ann->user()->id();
    }
    const std::string old = credentials("Ann");
    std::string answer;
    EXPECT_TRUE(kvtest::waitFor([&] {
        answer = exchange("GET /v1/me HTTP/1.1\r\nHost: h\r\n" + old + "\r\n");
        if (RawConnection::status(answer) == 401)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return false;
    }));
    EXPECT_NE(answer.find("token expired"), std::string::npos);
    auto again = client("Ann");
    ASSERT_NE(again->user(), nullptr);
    EXPECT_EQ(again->user()->id(), id);
    EXPECT_NE(credentials("Ann"), old);
    EXPECT_EQ(RawConnection::status(exchange("GET /v1/me HTTP/1.1\r\nHost: h\r\n" + old + "\r\n")), 403);
}

} // namespace
