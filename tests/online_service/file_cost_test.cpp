// What large files cost the running service, on every store: the bytes its
// store reads for a whole download and for a reader that reads nothing, and
// the memory that eight large uploads at once hold.
#include "tests/online_service/service_fixture.h"
#include "tests/online_service/store_param.h"
#include "tests/support/wait_for.h"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

namespace file_cost_test {

constexpr std::size_t kMiB = 1u << 20;
constexpr std::size_t kLarge = 64 * kMiB;

// A field of /proc/PID/FILE ("rchar" of io, "VmHWM" of status), as its number.
std::size_t procField(pid_t pid, const char* file, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size()));
    return 0;
}
// Bytes the process took from files by read calls: the store's reads (its
// sockets are read with recv, which this does not count).
std::size_t bytesRead(pid_t pid) { return procField(pid, "io", "rchar"); }
// In KiB in the file; in bytes here.
std::size_t residentPeak(pid_t pid) { return procField(pid, "status", "VmHWM") * 1024; }
std::size_t resident(pid_t pid) { return procField(pid, "status", "VmRSS") * 1024; }

std::string bodyOf(const std::string& answer)
{
    std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::string largeFile()
{
    std::string bytes(kLarge, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 + i / 65536);
    return bytes;
}

class FileCost : public kvservice::ServiceFixture, public ::testing::WithParamInterface<std::string> {
protected:
    FileCost() : ServiceFixture("kv_cost", 20000) {}
    void SetUp() override
    {
        ServiceFixture::SetUp();
        std::string store = root + "/service.db";
        if (GetParam() == "postgres") {
            store = postgresUnderTest();
            if (store.empty())
                KV_SKIP_FOR_LATER_STEP() << "KV_TEST_POSTGRES is not set: no PostgreSQL server to test against (.ci/run starts one)";
            emptyPostgres(store);
        }
#if defined(KV_SANITIZED)
        // Without its quarantine the sanitizer holds no freed bodies: the
        // resident size is what the service holds.
        const char* asan = std::getenv("ASAN_OPTIONS");
        service.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                      ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
#endif
        service.logFile = root + "/service.log";
        ASSERT_TRUE(service.start(store));
    }
    static std::string put(const std::string& credentials, std::size_t length)
    {
        return "PUT /v1/files?name=big HTTP/1.1\r\nHost: h\r\n" + credentials +
               "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    }
    nlohmann::json health()
    {
        return nlohmann::json::parse(bodyOf(exchange("GET /v1/health HTTP/1.1\r\nHost: h\r\n\r\n")), nullptr, false);
    }
};

// A 64 MiB file read whole reads about the file from the store; a reader
// that takes nothing costs the first part alone.
TEST_P(FileCost, ADownloadReadsEachPartOnceAndAReaderThatReadsNothingOnePart)
{
    client("Ann");
    const std::string file = largeFile();
    ASSERT_EQ(RawConnection::status(exchange(put(credentials("Ann"), file.size()) + file, 30000)), 200);
    const std::string get = "GET /v1/files?name=big HTTP/1.1\r\nHost: h\r\n" + credentials("Ann") + "\r\n";

    // The service's reads in the window count whatever else it does then
    // (a checkpoint of the upload's log may still be under way): the least of
    // three lazy readers is the reader's own cost.
    std::size_t idle = ~std::size_t(0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::size_t start = bytesRead(service.pid());
        {
            RawConnection lazy(service.port());
            int small = 4096;
            setsockopt(lazy.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            lazy.send(get);
            // The first of the body has come: its part was read whole.
            std::string got;
            EXPECT_TRUE(kvtest::waitFor([&] {
                char buf[1024];
                ssize_t n = recv(lazy.fd(), buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0)
                    got.append(buf, static_cast<std::size_t>(n));
                std::size_t end = got.find("\r\n\r\n");
                return end != std::string::npos && got.size() > end + 4;
            }));
        }
        idle = std::min(idle, bytesRead(service.pid()) - start);
    }

    const std::size_t before = bytesRead(service.pid());
    std::string whole = exchange(get, 60000);
    const std::size_t read = bytesRead(service.pid()) - before;
    ASSERT_EQ(RawConnection::status(whole), 200);
    EXPECT_TRUE(bodyOf(whole) == file) << bodyOf(whole).size() << " bytes";
    std::printf("%s: a reader that reads nothing: %.2f MiB read from the store; the whole file: %.1f MiB\n",
                GetParam().c_str(), static_cast<double>(idle) / kMiB, static_cast<double>(read) / kMiB);
    // A part, and the pages that find it and check the reader's token. On
    // PostgreSQL the server reads, and none of it is counted here.
    EXPECT_LE(idle, kMiB + kMiB / 2);
    EXPECT_LE(read, kLarge + kLarge / 16);
}

// Eight players on eight addresses each send 64 MiB at once (one large body
// an address, as the bounds allow; the large bodies' share of the budget
// turns the last away): every body is held once, from the socket to the store.
TEST_P(FileCost, EightLargeUploadsAtOnceHoldEachBodyOnce)
{
    constexpr int kPlayers = 8;
    std::vector<std::string> heads;
    for (int i = 0; i < kPlayers; ++i) {
        const std::string name = "P" + std::to_string(i);
        client(name);
        heads.push_back(put(credentials(name), kLarge));
    }
    const std::string file = largeFile();
    // The peak from here on, against what the service holds now.
    std::ofstream(std::string("/proc/") + std::to_string(service.pid()) + "/clear_refs") << "5";
    const std::size_t base = resident(service.pid());

    std::vector<int> status(kPlayers, 0);
    std::vector<std::thread> senders;
    for (int i = 0; i < kPlayers; ++i)
        senders.emplace_back([&, i] {
            const std::string source = "127.0.0." + std::to_string(1 + i);
            RawConnection c(service.port(), source.c_str());
            const bool sent = c.send(heads[static_cast<std::size_t>(i)]) && c.send(file);
            // A body refused busy is answered at once and its connection
            // closed, which may cut the send short: its answer may still be
            // read, or the close alone tells the refusal.
            const int got = RawConnection::status(c.receive(sent ? 120000 : 2000, true));
            status[static_cast<std::size_t>(i)] = got != 0 ? got : sent ? 0 : 503;
        });
    for (std::thread& t : senders)
        t.join();
    const std::size_t peak = residentPeak(service.pid());
    int stored = 0;
    for (int i = 0; i < kPlayers; ++i) {
        EXPECT_TRUE(status[static_cast<std::size_t>(i)] == 200 || status[static_cast<std::size_t>(i)] == 503)
            << i << ": " << status[static_cast<std::size_t>(i)];
        stored += status[static_cast<std::size_t>(i)] == 200;
    }
    std::printf("%s: %d of %d uploads of 64 MiB at once stored; the peak: %.0f MiB over %.0f MiB before\n",
                GetParam().c_str(), stored, kPlayers, static_cast<double>(peak - base) / kMiB,
                static_cast<double>(base) / kMiB);
    EXPECT_GE(stored, kPlayers / 2);
    // Each body admitted once, and a small constant: the stores' caches and
    // the parts they write.
    EXPECT_LE(peak, base + static_cast<std::size_t>(stored) * kLarge + 64 * kMiB);
    const std::string size = exchange("GET /v1/files/size?name=big HTTP/1.1\r\nHost: h\r\n" + credentials("P0") +
                                      "\r\n");
    EXPECT_TRUE(status[0] != 200 || bodyOf(size) == "{\"size\":" + std::to_string(kLarge) + "}") << size;
}

INSTANTIATE_TEST_SUITE_P(Stores, FileCost, ::testing::ValuesIn(storeKinds()), storeKindName);

} // namespace file_cost_test
