// Token renewals and friend offers straight through the store interface, on
// both stores: which token a renewal keeps, the interval between renewals,
// and the bound on offers nobody answered.
#include "services/online/store.h"
#include "tests/online_service/store_param.h"
#include <gtest/gtest.h>

using namespace Kv2Online;

namespace {

class StoreAccounts : public StoreParamTest {};

TEST_P(StoreAccounts, ARenewalKeepsThePresentedTokenAndComesOnceAnInterval)
{
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    PlayerRow row;
    ASSERT_EQ(store->addPlayer("Ann", a, 100, row), OsOnlineStatus::Ok);
    ASSERT_EQ(store->rotateToken(row.id, a, b, 200, 1000, 1000), OsOnlineStatus::Ok);
    PlayerRow back;
    ASSERT_EQ(store->player(row.id, back), OsOnlineStatus::Ok);
    EXPECT_EQ(back.tokenHash, b);
    EXPECT_EQ(back.tokenExpires, 200);
    EXPECT_EQ(back.previousHash, a);
    EXPECT_EQ(back.previousExpires, 100);
    EXPECT_EQ(back.renewed, 1000);
    // Renewed after notAfter: nothing changes.
    EXPECT_EQ(store->rotateToken(row.id, a, c, 300, 999, 1500), OsOnlineStatus::Busy);
    // The previous token renews again while the new one was never used: the
    // unused one is dropped, the presented one kept.
    ASSERT_EQ(store->rotateToken(row.id, a, c, 300, 2000, 2000), OsOnlineStatus::Ok);
    ASSERT_EQ(store->player(row.id, back), OsOnlineStatus::Ok);
    EXPECT_EQ(back.tokenHash, c);
    EXPECT_EQ(back.previousHash, a);
    EXPECT_EQ(store->rotateToken(row.id, b, b, 400, 9000, 9000), OsOnlineStatus::Busy);
    EXPECT_EQ(store->rotateToken(row.id, "", b, 400, 9000, 9000), OsOnlineStatus::Busy);
    // Only the current token's use retires the previous one.
    ASSERT_EQ(store->forgetPreviousToken(row.id, a), OsOnlineStatus::Ok);
    ASSERT_EQ(store->player(row.id, back), OsOnlineStatus::Ok);
    EXPECT_EQ(back.previousHash, a);
    ASSERT_EQ(store->forgetPreviousToken(row.id, c), OsOnlineStatus::Ok);
    ASSERT_EQ(store->player(row.id, back), OsOnlineStatus::Ok);
    EXPECT_EQ(back.previousHash, "");
    EXPECT_EQ(back.tokenHash, c);
    EXPECT_EQ(store->rotateToken(row.id, a, b, 400, 9000, 9000), OsOnlineStatus::Busy);
    EXPECT_EQ(store->rotateToken(row.id + 2, c, b, 400, 9000, 9000), OsOnlineStatus::Busy);
}

TEST_P(StoreAccounts, OffersNobodyAnsweredAreBounded)
{
    const u64 max = 2;
    EXPECT_EQ(store->offerFriendship(1, 2, max), OsOnlineStatus::Ok);
    EXPECT_EQ(store->offerFriendship(1, 3, max), OsOnlineStatus::Ok);
    EXPECT_EQ(store->offerFriendship(1, 4, max), OsOnlineStatus::Full);
    EXPECT_EQ(store->offerFriendship(1, 2, max), OsOnlineStatus::Ok);
    // An offer that answers one is taken at the bound, and answered offers
    // no longer wait.
    EXPECT_EQ(store->offerFriendship(4, 1, max), OsOnlineStatus::Ok);
    EXPECT_EQ(store->offerFriendship(1, 4, max), OsOnlineStatus::Ok);
    EXPECT_EQ(store->offerFriendship(2, 1, max), OsOnlineStatus::Ok);
    EXPECT_EQ(store->offerFriendship(1, 5, max), OsOnlineStatus::Ok);
    EXPECT_EQ(store->offerFriendship(1, 6, max), OsOnlineStatus::Full);
    std::vector<u64> friends;
    ASSERT_EQ(store->friendsOf(1, friends), OsOnlineStatus::Ok);
    EXPECT_EQ(friends, (std::vector<u64>{2, 4}));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreAccounts, ::testing::ValuesIn(storeKinds()), storeKindName);

} // namespace
