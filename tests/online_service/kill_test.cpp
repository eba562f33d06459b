// Two service processes over one PostgreSQL store, each killed without
// warning in turn while clients write through both: every score either
// process acknowledged is on its board afterwards.
#include "os/online/online.h"
#include "tests/online_service/service_process.h"
#include "tests/support/wait_for.h"
#include "tests/online_service/store_param.h"
#include "tests/support/needs.h"
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace Qd;

namespace {

TEST(TwoProcesses, KilledInTurnUnderLoadTheyLoseNoAcknowledgedScore)
{
    const std::string url = postgresUnderTest();
    if (url.empty())
        KV_SKIP_FOR_LATER_STEP() << "KV_TEST_POSTGRES is not set: no PostgreSQL server to test against (.ci/run starts one)";
    emptyPostgres(url);
    StoreFolder folder;
    ServiceProcess services[2];
    for (ServiceProcess& s : services)
        ASSERT_TRUE(s.start(url));
#if defined(KV_SANITIZED) || defined(__SANITIZE_ADDRESS__)
    const int kScores = 1000;
#else
    const int kScores = 4000;
#endif
    const int kClients = 8, kBoards = 10;
    std::vector<std::unique_ptr<OsServiceOnline>> clients;
    for (int i = 0; i < kClients; ++i) {
        OsServiceOnlineOptions o;
        o.firstSignInWaitMs = 20000;
        o.persona = "P" + std::to_string(i);
        o.timeoutMs = 2000;
        clients.push_back(osCreateServiceOnline(services[i % 2].address(), folder.path + "/" + o.persona, o));
        ASSERT_TRUE(clients.back()->init());
    }
    std::vector<u64> boards;
    for (int b = 0; b < kBoards; ++b) {
        u64 id = 0;
        ASSERT_EQ(clients[static_cast<std::size_t>(b % 2)]->leaderboards()->find("LEADERBOARD_" + std::to_string(b), id),
                  OsOnlineStatus::Ok);
        boards.push_back(id);
    }
    std::mutex lock;
    std::map<std::pair<u64, u64>, s32> best;
    std::atomic<int> done{0}, failures{0}, retries{0};
    // The clients of each process that have sent all their scores.
    std::atomic<int> finishedOn[2] = {0, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto worker = [&](int c) {
        std::mt19937 rng(static_cast<unsigned>(c + 11));
        OsServiceOnline& o = *clients[static_cast<std::size_t>(c)];
        u64 me = o.user()->id();
        for (int n = c; n < kScores && std::chrono::steady_clock::now() < deadline; n += kClients) {
            u64 board = boards[rng() % kBoards];
            s32 score = static_cast<s32>(rng() % 1000000);
            // A score is sent again until it is taken or a minute has passed:
            // the killed process's restart may take seconds on a busy machine.
            bool accepted = false;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;) {
                bool changed = false;
                accepted = o.leaderboards()->uploadKeepBest(board, score, {}, changed) == OsOnlineStatus::Ok;
                if (accepted || std::chrono::steady_clock::now() >= giveUp)
                    break;
                ++retries;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!accepted) {
                ++failures;
                continue;
            }
            {
                std::lock_guard<std::mutex> g(lock);
                s32& b = best[{board, me}];
                b = std::max(b, score);
            }
            ++done;
        }
        ++finishedOn[c % 2];
    };
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c)
        threads.emplace_back(worker, c);
    // Each process dies once, a third and two thirds of the way in.
    for (int k = 0; k < 2; ++k) {
        while (done < kScores * (k + 1) / 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int port = services[k].port();
        const int retriesBefore = retries;
        services[k].kill();
        // Started again once a client has met the dead process (unless its
        // clients had all sent their scores already: none is left to meet it).
        EXPECT_TRUE(kvtest::waitFor([&] { return retries > retriesBefore || finishedOn[k] == kClients / 2; }));
        ASSERT_TRUE(services[k].start(url, port));
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(done.load(), kScores);
    EXPECT_EQ(failures.load(), 0);
    std::size_t entries = 0;
    for (u64 board : boards) {
        OsBoardPage page;
        ASSERT_EQ(clients[1]->leaderboards()->download(board, OsBoardRange::Global, 1, 100, page), OsOnlineStatus::Ok);
        EXPECT_EQ(page.total, static_cast<s32>(page.entries.size()));
        for (std::size_t i = 0; i < page.entries.size(); ++i) {
            const OsBoardEntry& e = page.entries[i];
            EXPECT_EQ(e.rank, static_cast<s32>(i + 1));
            auto it = best.find({board, e.user});
            ASSERT_NE(it, best.end());
            EXPECT_EQ(e.score, it->second);
        }
        entries += page.entries.size();
    }
    EXPECT_EQ(entries, best.size());
}

} // namespace
