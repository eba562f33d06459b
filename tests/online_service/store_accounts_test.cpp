// Token renewals, friend offers and names straight through the store
// interface, on both stores: which token a renewal keeps, the interval
// between renewals, the bound on offers nobody answered, and a name held by
// one player however another writes it, in stores from before too.
#include "services/online/store.h"
#include "tests/online_service/store_param.h"
#include <gtest/gtest.h>
#include <sqlite3.h>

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

TEST_P(StoreAccounts, ANameIsOnePlayersInEveryFormOfIt)
{
    PlayerRow ann, bob, row;
    ASSERT_EQ(store->addPlayer("Ann", std::string(64, 'a'), 100, ann), OsOnlineStatus::Ok);
    ASSERT_EQ(store->addPlayer("Bob", std::string(64, 'b'), 100, bob), OsOnlineStatus::Ok);
    const char* copies[] = {"Ann", "\uff21\uff4e\uff4e", "\U0001d400\U0001d427\U0001d427", " Ann  ", "aNN"};
    for (const char* copy : copies) {
        EXPECT_EQ(store->addPlayer(copy, std::string(64, 'c'), 100, row), OsOnlineStatus::Taken) << copy;
        EXPECT_EQ(store->renamePlayer(bob.id, copy), OsOnlineStatus::Taken) << copy;
    }
    ASSERT_EQ(store->player(bob.id, row), OsOnlineStatus::Ok);
    EXPECT_EQ(row.persona, "Bob");
    // A player's own name in another form stays theirs; one given up is free.
    EXPECT_EQ(store->renamePlayer(ann.id, "ANN"), OsOnlineStatus::Ok);
    EXPECT_EQ(store->renamePlayer(ann.id, "Anna"), OsOnlineStatus::Ok);
    EXPECT_EQ(store->renamePlayer(bob.id, "\uff21nn"), OsOnlineStatus::Ok);
    EXPECT_EQ(store->addPlayer("Ann", std::string(64, 'c'), 100, row), OsOnlineStatus::Taken);
}

// Players who share a name's key in a store from before keep their names;
// the first of them holds it, the others hold none until they rename.
TEST_P(StoreAccounts, PlayersFromBeforeNameKeysKeepTheirNamesAndTheFirstHoldsIt)
{
    store.reset();
    const char* rows = "INSERT INTO players VALUES(7, 'Ann', 'h', 1, 9), (8, 'ANN', 'h', 2, 9), "
                       "(9, '\xef\xbc\xa1nn', 'h', 3, 9), (10, 'Bob', 'h', 1, 9);";
    std::string error;
    if (GetParam() == "sqlite") {
        const std::string path = folder.path + "/old.db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               (std::string("CREATE TABLE players(id INTEGER PRIMARY KEY, persona TEXT NOT NULL, "
                                            "token_hash TEXT NOT NULL, created INTEGER NOT NULL, "
                                            "token_expires INTEGER NOT NULL);") +
                                rows)
                                   .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        store = openSqliteStore(path, error);
    } else {
        const std::string url = postgresUnderTest();
        emptyPostgres(url);
        PGconn* c = PQconnectdb(url.c_str());
        PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
        PGresult* r = PQexec(c, (std::string("CREATE TABLE players(id BIGINT PRIMARY KEY, persona TEXT NOT NULL, "
                                             "token_hash TEXT NOT NULL, created BIGINT NOT NULL, "
                                             "token_expires BIGINT NOT NULL);") +
                                 rows)
                                    .c_str());
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        store = openPostgresStore(url, error);
    }
    ASSERT_TRUE(store) << error;
    PlayerRow row;
    ASSERT_EQ(store->player(8, row), OsOnlineStatus::Ok);
    EXPECT_EQ(row.persona, "ANN");
    ASSERT_EQ(store->player(9, row), OsOnlineStatus::Ok);
    EXPECT_EQ(row.persona, "\xef\xbc\xa1nn");
    EXPECT_EQ(store->addPlayer("ann", std::string(64, 'c'), 100, row), OsOnlineStatus::Taken);
    EXPECT_EQ(store->renamePlayer(8, "Ann"), OsOnlineStatus::Taken);
    EXPECT_EQ(store->renamePlayer(8, "Ann 2"), OsOnlineStatus::Ok);
    EXPECT_EQ(store->renamePlayer(10, "Ann 2"), OsOnlineStatus::Taken);
    // Given up by its holder, the name is free: the others never held it.
    EXPECT_EQ(store->renamePlayer(7, "Anna"), OsOnlineStatus::Ok);
    EXPECT_EQ(store->addPlayer("Ann", std::string(64, 'c'), 100, row), OsOnlineStatus::Ok);
    EXPECT_EQ(store->renamePlayer(9, "\xef\xbc\xa1nn"), OsOnlineStatus::Taken);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreAccounts, ::testing::ValuesIn(storeKinds()), storeKindName);

} // namespace
