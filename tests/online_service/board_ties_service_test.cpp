// Equal scores through the game's own client and a running service: players
// on one score rank in the order they posted it, on pages that start inside
// the run and for listed players, as one of them moves up and out of it.
#include "os/online/online.h"
#include "tests/online_service/service_process.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Qd;

namespace {

TEST(BoardTies, PlayersOnOneScoreRankInTheOrderTheyPostedIt)
{
    char tmpl[] = "/tmp/kv_ties_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    ServiceProcess service;
    ASSERT_TRUE(service.start(root + "/service.db"));
    std::vector<std::unique_ptr<OsServiceOnline>> players;
    std::vector<u64> ids;
    for (int i = 0; i < 6; ++i) {
        OsServiceOnlineOptions o;
        o.firstSignInWaitMs = 20000;
        o.persona = "P" + std::to_string(i);
        o.timeoutMs = 5000;
        players.push_back(osCreateServiceOnline(service.address(), root + "/" + o.persona, o));
        ASSERT_TRUE(players.back()->init());
        ids.push_back(players.back()->user()->id());
    }
    u64 board = 0;
    ASSERT_EQ(players[0]->leaderboards()->find("LEADERBOARD_9", board), OsOnlineStatus::Ok);
    // Most of these land within one second, where the time of the write
    // alone cannot order them.
    for (auto& p : players) {
        bool changed = false;
        ASSERT_EQ(p->leaderboards()->uploadKeepBest(board, 700, {}, changed), OsOnlineStatus::Ok);
    }
    auto expectOrder = [&](const std::vector<std::size_t>& order) {
        OsBoardPage page;
        ASSERT_EQ(players[0]->leaderboards()->download(board, OsBoardRange::Global, 1, 10, page), OsOnlineStatus::Ok);
        ASSERT_EQ(page.entries.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(page.entries[i].user, ids[order[i]]) << "rank " << i + 1;
        OsBoardPage inside;
        ASSERT_EQ(players[1]->leaderboards()->download(board, OsBoardRange::Global, 3, 4, inside), OsOnlineStatus::Ok);
        ASSERT_EQ(inside.entries.size(), 2u);
        EXPECT_EQ(inside.entries[0], page.entries[2]);
        EXPECT_EQ(inside.entries[1], page.entries[3]);
        const u64 listed[] = {ids[order[4]], ids[order[1]]};
        OsBoardPage users;
        ASSERT_EQ(players[2]->leaderboards()->downloadUsers(board, listed, users), OsOnlineStatus::Ok);
        ASSERT_EQ(users.entries.size(), 2u);
        EXPECT_EQ(users.entries[0], page.entries[1]);
        EXPECT_EQ(users.entries[1], page.entries[4]);
    };
    expectOrder({0, 1, 2, 3, 4, 5});
    bool changed = false;
    ASSERT_EQ(players[2]->leaderboards()->uploadKeepBest(board, 800, {}, changed), OsOnlineStatus::Ok);
    ASSERT_TRUE(changed);
    expectOrder({2, 0, 1, 3, 4, 5});
    // Joining the run again puts it at the run's end.
    ASSERT_EQ(players[3]->leaderboards()->uploadKeepBest(board, 800, {}, changed), OsOnlineStatus::Ok);
    expectOrder({2, 3, 0, 1, 4, 5});
    service.stop();
    std::filesystem::remove_all(root);
}

} // namespace
