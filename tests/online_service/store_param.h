// The store suites run on every store this build has: SQLite in a fresh
// folder always, PostgreSQL when KV_TEST_POSTGRES names a server to use (a
// throwaway one: each test starts from empty tables).
#pragma once
#include "services/online/store.h"
#include "tests/support/needs.h"
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct StoreFolder {
    StoreFolder()
    {
        char tmpl[] = "/tmp/kv_store_XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~StoreFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    std::string path;
};

inline std::string postgresUnderTest()
{
    const char* url = std::getenv("KV_TEST_POSTGRES");
    return url ? url : "";
}

// Drops the service's tables, so each test starts from a new store.
inline void emptyPostgres(const std::string& url)
{
    PGconn* c = PQconnectdb(url.c_str());
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    if (PQstatus(c) == CONNECTION_OK)
        PQclear(PQexec(c, "DROP TABLE IF EXISTS players, friend_offers, stats, float_stats, achievements, files, "
                          "leaderboards, leaderboard_entries, board_counts, board_ties, allowances CASCADE"));
    PQfinish(c);
}

inline std::vector<std::string> storeKinds()
{
    std::vector<std::string> kinds{"sqlite"};
    kinds.push_back("postgres");
    return kinds;
}

inline std::string storeKindName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

class StoreParamTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        std::string error;
        if (GetParam() == "sqlite") {
            store = Kv2Online::openSqliteStore(folder.path + "/store.db", error);
        } else {
            std::string url = postgresUnderTest();
            if (url.empty())
                KV_SKIP_FOR_LATER_STEP() << "KV_TEST_POSTGRES is not set: no PostgreSQL server to test against (.ci/run starts one)";
            emptyPostgres(url);
            store = Kv2Online::openPostgresStore(url, error);
        }
        ASSERT_TRUE(store) << error;
    }
    StoreFolder folder;
    std::unique_ptr<Kv2Online::Store> store;
};
