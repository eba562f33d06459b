// The front as an operator runs it and an attacker meets it, through the
// running service on loopback: large bodies only from checked players,
// long answers held in bounded parts, clients behind a trusted proxy, the
// descriptor limit, the log of refusals, the health check, and a store that
// is still opening.
#include "os/online/online.h"
#include "tests/online_service/raw_http.h"
#include "tests/online_service/service_process.h"
#include "tests/support/wait_for.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

using namespace Qd;
namespace front_test {

using Clock = std::chrono::steady_clock;

std::string post(const std::string& path, const std::string& body, const std::string& extra = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: h\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// One request from a given loopback source address, and its answer.
std::string exchangeFrom(const char* source, int port, const std::string& request, int ms = 3000)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    std::string out;
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        char buf[4096];
        while (!RawConnection::answerComplete(out) && Clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return out;
}

std::string bodyOf(const std::string& answer)
{
    std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process's resident memory, in MiB.
double residentMiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// The process's CPU time so far, in clock ticks.
long cpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14)
            utime = std::atol(f.c_str());
        if (i == 15) {
            stime = std::atol(f.c_str());
            break;
        }
    }
    return utime + stime;
}

class FrontProbe : public kvservice::ServiceFixture {
protected:
    FrontProbe() : ServiceFixture("kv_front", 10000) {}
    void SetUp() override
    {
        ServiceFixture::SetUp();
        service.logFile = root + "/service.log";
    }
    void start(const std::vector<std::string>& extra = {}, const std::string& data = {})
    {
        ASSERT_TRUE(service.start(root + "/service.db", 0, data, extra));
    }
    nlohmann::json health()
    {
        return nlohmann::json::parse(bodyOf(exchange("GET /v1/health HTTP/1.1\r\nHost: h\r\n\r\n")), nullptr, false);
    }
    std::string log() { return readAll(service.logFile); }
};

const std::string kBigHead = "PUT /v1/files?name=big HTTP/1.1\r\nHost: h\r\nContent-Length: 67108864\r\n";

// Heads that declare the largest body and send none take nothing from the
// players: without credentials they are refused at once, a player holds
// one such body at a time, and a body that is only declared earns no time.
TEST_F(FrontProbe, LargeBodiesAreAdmittedOnlyFromCheckedPlayersWithinTheirShare)
{
    start({"--request-deadline-ms", "1500"});
    auto ann = client("Ann");
    auto bob = client("Bob");
    auto cid = client("Cid");
    auto dee = client("Dee");
    const std::string bad = "Authorization: Bearer 72340172838076673:" + std::string(64, 'a') + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        int status;
    } refused[] = {
        {"no credentials", kBigHead + "\r\n", 401},
        {"no credentials, asking to go on", kBigHead + "Expect: 100-continue\r\n\r\n", 401},
        {"credentials of nobody", kBigHead + bad + "\r\n", 403},
    };
    std::vector<std::unique_ptr<RawConnection>> held;
    for (const Case& c : refused)
        for (int i = 0; i < 8; ++i) {
            held.push_back(std::make_unique<RawConnection>(service.port()));
            held.back()->send(c.head);
            std::string answer = held.back()->receive(3000, true);
            EXPECT_EQ(RawConnection::status(answer), c.status) << c.what << "\n" << answer.substr(0, 200);
            EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << c.what;
        }
    // Ann's first large head is admitted and waits for its body; a second
    // at once is past her share.
    RawConnection first(service.port());
    first.send(kBigHead + credentials("Ann") + "\r\n");
    // Each head's credential is checked on a worker: the next is sent once
    // the service holds the one before it.
    const auto holding = [&](std::size_t bodies) {
        return kvtest::waitFor([&] {
            nlohmann::json h = health();
            return h.is_object() && h["body_bytes_in_flight"].get<std::size_t>() >= bodies * 67108864u;
        });
    };
    EXPECT_TRUE(holding(1));
    RawConnection second(service.port());
    second.send(kBigHead + credentials("Ann") + "\r\n");
    std::string answer = second.receive(3000, true);
    EXPECT_EQ(RawConnection::status(answer), 429);
    EXPECT_NE(answer.find("from this player"), std::string::npos);
    // Cid's from the same address would take it past its share; Dee's from
    // another is admitted beside it.
    RawConnection fourth(service.port());
    fourth.send(kBigHead + credentials("Cid") + "\r\n");
    answer = fourth.receive(3000, true);
    EXPECT_EQ(RawConnection::status(answer), 429);
    EXPECT_NE(answer.find("from this address"), std::string::npos);
    RawConnection third(service.port(), "127.0.0.2");
    third.send(kBigHead + credentials("Dee") + "\r\n");
    EXPECT_TRUE(holding(2));
    // Meanwhile every other call and Bob's own upload go through.
    u64 board = 0;
    EXPECT_EQ(bob->leaderboards()->find("LEADERBOARD_1", board), OsOnlineStatus::Ok);
    bool changed = false;
    EXPECT_EQ(bob->leaderboards()->uploadKeepBest(board, 100, {}, changed), OsOnlineStatus::Ok);
    EXPECT_EQ(bob->remoteStorage()->write("save", std::vector<u8>(200000, 7)), OsOnlineStatus::Ok);
    // The declared 64 MiB earn nothing: the head is cut at the request's
    // own deadline.
    EXPECT_EQ(RawConnection::status(first.receive(5000, true)), 408);
    EXPECT_EQ(RawConnection::status(third.receive(5000, true)), 408);
    // A body that does come is taken, as a 100-continue asked first.
    RawConnection upload(service.port());
    const std::string body(300000, 'x');
    upload.send("PUT /v1/files?name=up HTTP/1.1\r\nHost: h\r\n" + credentials("Ann") +
                "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    std::string go = upload.receive(3000, true);
    EXPECT_EQ(RawConnection::status(go), 100);
    upload.send(body);
    EXPECT_EQ(RawConnection::status(upload.receive(3000, true)), 200);
}

// The middle of a run of times, and the time nine in ten are within.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double ninetieth(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() * 9 / 10];
}

// Signed-in players trickling the largest uploads, at the service's own
// bounds: one such body an address, and never the share kept for small
// bodies, so that eleven accounts on eight addresses hold the large bodies'
// share and no more. A player's own calls of a few hundred bytes are all
// answered meanwhile, as fast as with nobody uploading.
TEST_F(FrontProbe, TricklingLargeUploadsLeaveEveryPlayersCallsAlone)
{
    start({"--refusal-log-ms", "300"});
    auto nia = client("Nia");
    u64 board = 0;
    ASSERT_EQ(nia->leaderboards()->find("LEADERBOARD_1", board), OsOnlineStatus::Ok);
    // A score upload and a board download, timed as one.
    const auto calls = [&](std::vector<double>& took) {
        for (int i = 0; i < 40; ++i) {
            auto t0 = Clock::now();
            bool changed = false;
            EXPECT_EQ(nia->leaderboards()->uploadKeepBest(board, 100 + i, {}, changed), OsOnlineStatus::Ok);
            OsBoardPage page;
            EXPECT_EQ(nia->leaderboards()->download(board, OsBoardRange::Global, 1, 10, page), OsOnlineStatus::Ok);
            took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    };
    std::vector<double> alone, beside;
    calls(alone); // the first calls make the board's caches
    alone.clear();
    calls(alone);

    std::vector<std::string> players;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "Up" + std::to_string(i);
        client(name).reset();
        players.push_back(credentials(name));
    }
    std::vector<std::unique_ptr<RawConnection>> held;
    const auto upload = [&](const char* from, const std::string& who, int refused) {
        auto c = std::make_unique<RawConnection>(service.port(), from);
        ASSERT_TRUE(c->ok()) << from;
        c->send(kBigHead + who + "\r\n");
        if (refused) {
            EXPECT_EQ(RawConnection::status(c->receive(3000, true)), refused) << from;
            return;
        }
        held.push_back(std::move(c));
        // Admitted once the service counts it.
        EXPECT_TRUE(kvtest::waitFor([&] {
            nlohmann::json h = health();
            return h.is_object() && h["body_bytes_in_flight"].get<std::size_t>() >= held.size() * 67108864u;
        })) << from;
    };
    // Eight players on four addresses: the second on each address is refused.
    const char* shared[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int i = 0; i < 8; ++i)
        upload(shared[i / 2], players[static_cast<std::size_t>(i)], i % 2 ? 429 : 0);
    // Three of them again from addresses of their own fill the large
    // bodies' share (448 of 512 MiB); one more is past it.
    upload("127.0.0.6", players[1], 0);
    upload("127.0.0.7", players[3], 0);
    upload("127.0.0.8", players[5], 0);
    upload("127.0.0.9", players[7], 503);
    ASSERT_EQ(held.size(), 7u);

    // Each sender adds to its body all the while.
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string piece(64 * 1024, 'u');
        while (!done) {
            for (auto& c : held)
                c->send(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    calls(beside);
    done = true;
    trickle.join();
    // The uploads are still being taken, not refused.
    for (auto& c : held) {
        pollfd p{c->fd(), POLLIN | POLLRDHUP, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << "an admitted upload was answered before its body was in";
    }
    std::printf("a score upload and a board download: median %.2f ms, 90%% within %.2f ms alone; "
                "%.2f ms, %.2f ms beside 7 trickled 64 MiB uploads\n",
                median(alone), ninetieth(alone), median(beside), ninetieth(beside));
    EXPECT_LE(median(beside), 3 * median(alone) + 1.0);
    EXPECT_LE(ninetieth(beside), 3 * ninetieth(alone) + 1.0);
    EXPECT_TRUE(kvtest::waitFor([&] {
        const std::string text = log();
        return text.find("429 body-per-address x") != std::string::npos &&
               text.find("503 body-budget x") != std::string::npos;
    })) << log();
}

// Readers that ask for a file answered whole and never read hold no more
// than their address may: the room for each answer is charged before it is
// built, the rest wait for room and are told to come back at the write
// deadline, and a reader at another address is answered meanwhile.
TEST_F(FrontProbe, AnswersAreChargedBeforeTheyAreBuilt)
{
#if defined(KV_SANITIZED)
    const char* asan = std::getenv("ASAN_OPTIONS");
    service.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                  ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
#endif
    start({"--write-deadline-ms", "2500", "--refusal-log-ms", "300"});
    auto ann = client("Ann");
    std::vector<u8> file((1u << 20) - 4096);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<u8>(i * 11 + i / 4096);
    ASSERT_EQ(ann->remoteStorage()->write("small", file), OsOnlineStatus::Ok);
    const std::string get = "GET /v1/files?name=small HTTP/1.1\r\nHost: h\r\n" + credentials("Ann") + "\r\n";

    double before = residentMiB(service.pid());
    std::vector<std::unique_ptr<RawConnection>> lazy;
    for (int i = 0; i < 255; ++i) {
        lazy.push_back(std::make_unique<RawConnection>(service.port(), "127.0.0.2", 536));
        int small = 4096;
        setsockopt(lazy.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        lazy.back()->send(get);
    }
    nlohmann::json h;
    EXPECT_TRUE(kvtest::waitFor([&] {
        h = health();
        return h.is_object() && h["answer_bytes_queued"].get<std::size_t>() >= 30u * file.size();
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h = health();
    EXPECT_LE(h["answer_bytes_queued"].get<std::size_t>(), 32u << 20);
    double held = residentMiB(service.pid()) - before;
    std::printf("255 readers that never read a file of 1 MiB less 4 KiB: %.1f MiB more resident\n", held);
    // Their answers would take 255 MiB; the address's 32 MiB, the workers'
    // copies while they build answers and what the allocator keeps of them
    // are well under half of that.
    EXPECT_LT(held, 128.0);
    const std::string other = exchangeFrom("127.0.0.3", service.port(), get, 10000);
    EXPECT_EQ(RawConnection::status(other), 200);
    EXPECT_TRUE(bodyOf(other) == std::string(file.begin(), file.end())) << bodyOf(other).size() << " bytes";

    // Every lazy reader's answer begins in the end, or it is told to come
    // back; each reads no more than the status.
    std::vector<std::string> begun(lazy.size());
    EXPECT_TRUE(kvtest::waitFor([&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < lazy.size(); ++i) {
            char buf[16];
            if (begun[i].size() < 12) {
                ssize_t got = recv(lazy[i]->fd(), buf, 12 - begun[i].size(), MSG_DONTWAIT);
                if (got > 0)
                    begun[i].append(buf, static_cast<std::size_t>(got));
            }
            n += begun[i].size() >= 12;
        }
        return n == lazy.size();
    }));
    std::map<int, int> statuses;
    for (const std::string& b : begun)
        ++statuses[RawConnection::status(b)];
    EXPECT_GE(statuses[200], 32) << statuses[200] << " answered, " << statuses[503] << " told to come back";
    EXPECT_GE(statuses[503], 1);
    EXPECT_EQ(statuses[200] + statuses[503], 255);
    EXPECT_TRUE(kvtest::waitFor([&] { return log().find("503 answer-budget x") != std::string::npos; })) << log();
}

// Readers that ask for a large file and never read hold a part of it each,
// not the whole, and are closed at the write deadline; a reader that reads
// gets every byte, whole or as a range.
TEST_F(FrontProbe, LongAnswersAreHeldInBoundedParts)
{
    std::string package(3u << 20, 0);
    for (std::size_t i = 0; i < package.size(); ++i)
        package[i] = static_cast<char>(i * 7 + i / 4096);
    std::ofstream(root + "/data.qdp", std::ios::binary) << package;
#if defined(KV_SANITIZED)
    // The address sanitizer keeps freed blocks resident in its quarantine (the
    // parts already written, the store's read buffers): without it the
    // service's resident size is what it holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    service.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                  ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
#endif
    start({"--write-deadline-ms", "2500"}, root + "/data.qdp");
    auto ann = client("Ann");
    std::vector<u8> file(16u << 20);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<u8>(i * 13 + i / 65536);
    ASSERT_EQ(ann->remoteStorage()->write("big", file), OsOnlineStatus::Ok);
    const std::string get = "GET /v1/files?name=big HTTP/1.1\r\nHost: h\r\n" + credentials("Ann") + "\r\n";

    double before = residentMiB(service.pid());
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 16; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(service.port()));
        int small = 4096;
        setsockopt(stalled.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        stalled.back()->send(get);
    }
    // Each holds at most one part beside what the sockets' buffers took.
    nlohmann::json h;
    EXPECT_TRUE(kvtest::waitFor([&] {
        h = health();
        return h.is_object() && h["connections"].get<int>() >= 17;
    }));
    EXPECT_LE(h["answer_bytes_queued"].get<std::size_t>(), 16u * (1u << 20) + 65536u);
    double held = residentMiB(service.pid()) - before;
    std::printf("16 readers that never read a 16 MiB file: %.1f MiB more resident\n", held);
    EXPECT_LT(held, 64.0);

    // A reader that reads: the whole file, then a range from its middle.
    std::string whole = exchange(get, 20000);
    ASSERT_EQ(RawConnection::status(whole), 200);
    EXPECT_TRUE(bodyOf(whole) == std::string(file.begin(), file.end())) << bodyOf(whole).size() << " bytes";
    std::string range = exchange("GET /v1/files?name=big HTTP/1.1\r\nHost: h\r\nRange: bytes=5000000-5999999\r\n" +
                                     credentials("Ann") + "\r\n",
                                 20000);
    EXPECT_EQ(RawConnection::status(range), 206);
    EXPECT_TRUE(bodyOf(range) == std::string(file.begin() + 5000000, file.begin() + 6000000)) << bodyOf(range).size();
    std::string data = exchange("GET /steam_kvl2/PTSData HTTP/1.1\r\nHost: h\r\n\r\n", 20000);
    EXPECT_TRUE(bodyOf(data) == package) << bodyOf(data).size() << " bytes";
    // The readers that never read are closed at the write deadline.
    EXPECT_TRUE(kvtest::waitFor([&] {
        h = health();
        return h.is_object() && h["connections"].get<int>() <= 1 && h["answer_bytes_queued"].get<std::size_t>() < 65536;
    }));

    // A file written again while it is being read: the answer ends short
    // rather than mixing the two. The reader holds off until the socket's
    // buffers are full and a part waits, then reads all there is.
    RawConnection reading(service.port());
    reading.send(get);
    EXPECT_TRUE(kvtest::waitFor([&] {
        h = health();
        return h.is_object() && h["answer_bytes_queued"].get<std::size_t>() >= (1u << 20);
    }));
    ASSERT_EQ(ann->remoteStorage()->write("big", std::vector<u8>(10, 1)), OsOnlineStatus::Ok);
    const std::string cut = bodyOf(reading.receive(20000));
    EXPECT_LT(cut.size(), file.size());
    EXPECT_TRUE(cut == std::string(file.begin(), file.begin() + static_cast<long>(std::min(cut.size(), file.size()))))
        << cut.size() << " bytes";
    EXPECT_NE(log().find("an answer's part could not be read"), std::string::npos);
}

// Behind a trusted proxy each client is its forwarded address; from any
// other peer the header changes nothing. New players are bounded per
// address and in all.
TEST_F(FrontProbe, ATrustedProxyForwardsItsClientsAddresses)
{
    start({"--trusted-proxy", "127.0.0.2", "--register-burst", "2", "--register-interval-ms", "600000",
           "--register-total-burst", "14", "--register-total-interval-ms", "600000", "--connections-per-address",
           "2"});
    int players = 0;
    auto reg = [&](const char* from, const std::string& forwarded) {
        std::string extra = forwarded.empty() ? "" : "X-Forwarded-For: " + forwarded + "\r\n";
        std::string request =
            post("/v1/register", R"({"persona":"P)" + std::to_string(++players) + R"("})", extra);
        return RawConnection::status(exchangeFrom(from, service.port(), request));
    };
    struct Case {
        const char* from;
        std::string forwarded;
        int status;
    } cases[] = {
        {"127.0.0.2", "10.0.0.1", 200},
        {"127.0.0.2", "10.0.0.1", 200},
        {"127.0.0.2", "10.0.0.1", 429},
        // The last hop that is not a trusted proxy counts; what the client
        // wrote before it does not.
        {"127.0.0.2", "10.0.0.1, 10.0.0.2", 200},
        {"127.0.0.2", "10.0.0.1, 10.0.0.2, 127.0.0.2", 200},
        {"127.0.0.2", "10.0.0.2", 429},
        {"127.0.0.2", "not an address", 400},
        // A port or brackets are taken off; the proxy's own address stands
        // for a client it could not name.
        {"127.0.0.2", "10.0.0.8:4444", 200},
        {"127.0.0.2", "10.0.0.8", 200},
        {"127.0.0.2", "unknown", 200},
        {"127.0.0.2", "10.0.0.9, unknown", 200},
        {"127.0.0.2", "unknown", 429},
        // One IPv6 /64 is one address.
        {"127.0.0.2", "[2001:db8::1]", 200},
        {"127.0.0.2", "[2001:db8::2]:4444", 200},
        {"127.0.0.2", "2001:db8::ffff:3", 429},
        {"127.0.0.2", "2001:db8:0:1::1", 200},
        // From an untrusted peer the header is the peer's own writing.
        {"127.0.0.1", "10.0.0.3", 200},
        {"127.0.0.1", "10.0.0.4", 200},
        {"127.0.0.1", "10.0.0.5", 429},
        // Fourteen in all, whatever the addresses.
        {"127.0.0.2", "10.0.0.6", 200},
        {"127.0.0.2", "10.0.0.7", 429},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reg(c.from, c.forwarded), c.status) << c.from << " forwarding " << c.forwarded;
    // The proxy's connections are not bounded as one address's.
    std::vector<std::unique_ptr<RawConnection>> direct;
    for (int i = 0; i < 2; ++i)
        direct.push_back(std::make_unique<RawConnection>(service.port()));
    RawConnection third(service.port());
    EXPECT_EQ(RawConnection::status(third.receive(3000, true)), 429);
    EXPECT_EQ(RawConnection::status(exchangeFrom("127.0.0.2", service.port(), "GET /v1/health HTTP/1.1\r\n\r\n")),
              200);
}

// At a low descriptor limit the service says how many connections it
// takes, and when the descriptors run out it stops watching the listener
// rather than waking for it again and again.
TEST_F(FrontProbe, OutOfDescriptorsTheListenerRestsUntilOneCloses)
{
    service.descriptors = 128;
    start({"--request-deadline-ms", "60000"});
    EXPECT_NE(log().find("descriptor limit 128: at most 64 connections"), std::string::npos) << log();
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < 200; ++i)
        crowd.push_back(std::make_unique<RawConnection>(service.port()));
    ASSERT_TRUE(kvtest::waitFor([&] { return log().find("out of descriptors") != std::string::npos; }));
    long t0 = cpuTicks(service.pid());
    auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    double ticks = static_cast<double>(cpuTicks(service.pid()) - t0);
    double wall = std::chrono::duration<double>(Clock::now() - w0).count() * static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf("CPU beside a full descriptor table: %.0f ticks in %.0f\n", ticks, wall);
    // Waking for the listener would take the whole of it.
    EXPECT_LT(ticks, wall / 2);
    crowd.clear();
    EXPECT_TRUE(kvtest::waitFor([&] {
        nlohmann::json h = health();
        return h.is_object() && h["store"] == "reachable";
    }));
}

// The operator's view: refusals are counted by kind in the log, with no
// body or token in it; a bare LF head is answered at once; the health check
// needs no credentials.
TEST_F(FrontProbe, RefusalsAreLoggedByKindAndHealthIsAnswered)
{
    start({"--refusal-log-ms", "300", "--register-burst", "1", "--connections-per-address", "2"});
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"a new player", post("/v1/register", R"({"persona":"P"})"), 200},
        {"a second from the address", post("/v1/register", R"({"persona":"Q"})"), 429},
        {"no length", "POST /v1/register HTTP/1.1\r\nHost: h\r\n\r\n", 411},
        {"no length again", "POST /v1/stats HTTP/1.1\r\nHost: h\r\n\r\n", 411},
        {"compressed", post("/v1/register", "SECRETBODY", "Content-Encoding: gzip\r\n"), 415},
        {"too large", "POST /v1/register HTTP/1.1\r\nContent-Length: 70000\r\n\r\n", 413},
        {"a token of nobody",
         post("/v1/stats", "{\"SECRETBODY\":1}",
              "Authorization: Bearer 72340172838076673:" + std::string(64, 'b') + "\r\n"),
         403},
        {"bare line feeds", "GET /v1/health HTTP/1.1\nHost: h\n\n", 400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RawConnection::status(exchange(c.request)), c.status) << c.what;
    {
        RawConnection one(service.port(), "127.0.0.4"), two(service.port(), "127.0.0.4"),
            three(service.port(), "127.0.0.4");
        EXPECT_EQ(RawConnection::status(three.receive(3000, true)), 429);
    }
    // The counts of every period logged so far, summed: the requests may
    // fall in two.
    std::map<std::string, int> counted;
    auto sum = [&] {
        counted.clear();
        std::istringstream lines(log());
        std::string line;
        while (std::getline(lines, line)) {
            std::size_t at = line.find(": ");
            if (line.rfind("refused in the last ", 0) != 0 || at == std::string::npos)
                continue;
            std::istringstream items(line.substr(at + 2));
            std::string item;
            while (std::getline(items, item, ',')) {
                std::size_t x = item.rfind(" x");
                counted[item.substr(item.find_first_not_of(' '), x - item.find_first_not_of(' '))] +=
                    std::atoi(item.c_str() + x + 2);
            }
        }
        return counted.size() >= 7;
    };
    ASSERT_TRUE(kvtest::waitFor(sum)) << log();
    // A refusal by a bound names the bound.
    EXPECT_EQ(counted, (std::map<std::string, int>{{"400", 1},
                                                   {"403", 1},
                                                   {"411", 2},
                                                   {"413 body-size", 1},
                                                   {"415", 1},
                                                   {"429 connections-per-address", 1},
                                                   {"429 registrations-per-address", 1}}));
    const std::string text = log();
    EXPECT_EQ(text.find("SECRETBODY"), std::string::npos);
    EXPECT_EQ(text.find(std::string(16, 'b')), std::string::npos);
    nlohmann::json h = health();
    ASSERT_TRUE(h.is_object());
    EXPECT_EQ(h["store"], "reachable");
    EXPECT_GE(h["connections"].get<int>(), 1);
    EXPECT_TRUE(h.contains("body_bytes_in_flight"));
}

// A store that cannot be opened yet: the service listens at once and says
// when to come back, and serves once the store is open.
TEST_F(FrontProbe, WhileTheStoreOpensCallsAreToldToComeBack)
{
    // A file that is not yet in the service's journal mode, locked: the
    // service's open waits for it.
    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open((root + "/service.db").c_str(), &lock), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lock, "CREATE TABLE early(a); BEGIN EXCLUSIVE; INSERT INTO early VALUES(1)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    service.waitReady = false;
    start();
    std::string answer = exchange(post("/v1/register", R"({"persona":"P"})"));
    EXPECT_EQ(RawConnection::status(answer), 503);
    EXPECT_NE(answer.find("Retry-After: "), std::string::npos);
    nlohmann::json h = health();
    ASSERT_TRUE(h.is_object());
    EXPECT_EQ(h["store"], "starting");
    sqlite3_exec(lock, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    EXPECT_TRUE(kvtest::waitFor([&] {
        nlohmann::json now = health();
        return now.is_object() && now["store"] == "reachable";
    }));
    EXPECT_EQ(RawConnection::status(exchange(post("/v1/register", R"({"persona":"P"})"))), 200);
}

} // namespace front_test
