// The local store's journals under odd names and the look at a store the
// game must not write: a folder, pipe or device link under a journal's name
// sets the store's set aside together and never hangs the start; a store
// that cannot be used at all plays in memory and says nothing is kept; a
// foreign or newer store in write-ahead mode, its log still holding frames,
// keeps every byte of its file and of its log.
#include "os/online/online.h"
#include "tests/support/child_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

class StoreJournals : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kvtest::makeTempFolder("kv_store_journals", root));
        folder = root + "/kevala2";
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    static std::string fileText(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<u8> bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }
    std::string root, folder;
};

enum class Odd { Folder, Fifo, Zero };

void makeOdd(const std::string& p, Odd kind)
{
    switch (kind) {
    case Odd::Folder: fs::create_directory(p); break;
    case Odd::Fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); break;
    case Odd::Zero: fs::create_symlink("/dev/zero", p); break;
    }
}

fs::file_type typeOf(Odd kind)
{
    return kind == Odd::Folder ? fs::file_type::directory
           : kind == Odd::Fifo ? fs::file_type::fifo
                               : fs::file_type::symlink;
}

// Each start runs in a child with a deadline. With a store kept from an
// earlier start, the old store goes aside with the odd journal and the new
// one keeps the player (from the identity file); without one the odd file
// goes aside alone. Either way the player is told once and the new store
// keeps what is written.
TEST_F(StoreJournals, AnOddJournalSetsTheStoresSetAsideTogether)
{
    const struct {
        const char* ending;
        Odd kind;
    } cases[] = {
        {"-wal", Odd::Folder}, {"-wal", Odd::Fifo}, {"-wal", Odd::Zero},
        {"-shm", Odd::Folder}, {"-shm", Odd::Fifo}, {"-shm", Odd::Zero},
        {"-journal", Odd::Folder}, {"-journal", Odd::Fifo}, {"-journal", Odd::Zero},
    };
    for (const auto& c : cases) {
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(std::string(c.ending) + " as " +
                         (c.kind == Odd::Folder ? "a folder" : c.kind == Odd::Fifo ? "a pipe" : "a link to /dev/zero") +
                         (stored ? ", a store kept" : ", no store yet"));
            fs::remove_all(folder);
            fs::create_directories(folder);
            u64 player = 0;
            if (stored) {
                std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
                ASSERT_TRUE(o->init());
                player = o->user()->id();
                ASSERT_EQ(o->remoteStorage()->write("Profile.dat", bytes("old")), OsOnlineStatus::Ok);
                o.reset();
                ASSERT_FALSE(fileText(path("online.db")).empty());
            }
            const std::string before = fileText(path("online.db"));
            makeOdd(path(std::string("online.db") + c.ending), c.kind);
            const int result = kvtest::runInChild([&] {
                std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
                if (!o->init())
                    return 2;
                if (o->storeNotice() != OsStoreNotice::SetAside || !o->keepsData())
                    return 3;
                if (stored && o->user()->id() != player)
                    return 4;
                return o->remoteStorage()->write("Profile.dat", bytes("new")) == OsOnlineStatus::Ok ? 0 : 5;
            });
            ASSERT_EQ(result, 0);
            std::error_code error;
            EXPECT_EQ(fs::symlink_status(path(std::string("online.db.damaged") + c.ending), error).type(),
                      typeOf(c.kind))
                << "moved aside as it was, unopened";
            EXPECT_EQ(fs::exists(path("online.db.damaged")), stored) << "the store goes with its journal";
            std::unique_ptr<OsOnline> again = osCreateLocalOnline(folder);
            ASSERT_TRUE(again->init());
            EXPECT_EQ(again->storeNotice(), OsStoreNotice::None) << "told once";
            std::vector<u8> got;
            EXPECT_EQ(again->remoteStorage()->read("Profile.dat", got), OsOnlineStatus::Ok);
            EXPECT_EQ(got, bytes("new"));
            if (stored) {
                EXPECT_EQ(fileText(path("online.db.damaged")), before) << "the store set aside byte for byte";
            }
        }
    }
}

// An odd journal the start cannot move aside (every name for it taken):
// the game plays on a store in memory, says nothing is kept, and does not
// call it a full disk.
TEST_F(StoreJournals, AStoreThatCannotBeUsedPlaysInMemoryAndSaysNothingIsKept)
{
    for (int i = 1; i <= 100; ++i)
        std::ofstream(path("online.db.damaged" + (i > 1 ? "." + std::to_string(i) : std::string()) + "-wal"));
    makeOdd(path("online.db-wal"), Odd::Fifo);
    const int result = kvtest::runInChild([&] {
        std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
        if (!o->init())
            return 2;
        if (o->keepsData() || o->storeNotice() == OsStoreNotice::Full)
            return 3;
        if (o->user()->id() == 0)
            return 4;
        // No save claims to be made.
        return o->remoteStorage()->write("Profile.dat", bytes("x")) == OsOnlineStatus::Unavailable ? 0 : 5;
    });
    EXPECT_EQ(result, 0);
    std::error_code error;
    EXPECT_EQ(fs::symlink_status(path("online.db-wal"), error).type(), fs::file_type::fifo) << "left where it was";
}

// A database in write-ahead mode whose log still holds the frames of a
// process killed before it closed (no checkpoint ran, so the tables are in
// the log alone). The start reads it and keeps the file and its log byte
// for byte: aside for another program's database, in place for a newer
// version's.
TEST_F(StoreJournals, TheLookAtAStoreTheGameMustNotWriteKeepsFileAndLogByteForByte)
{
    const struct {
        const char* what;
        const char* sql;
        bool newer;
    } cases[] = {
        {"another program's", "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); "
                              "INSERT INTO notes(body) VALUES('keep me');",
         false},
        {"a newer version's", "CREATE TABLE identity(slot INTEGER PRIMARY KEY, user_id INTEGER, persona TEXT);"
                              "INSERT INTO identity VALUES(1, 77, 'later'); PRAGMA user_version=2;",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string db = path("online.db");
        const int made = kvtest::runInChild([&] {
            sqlite3* h = nullptr;
            if (sqlite3_open(db.c_str(), &h) != SQLITE_OK)
                return 2;
            const std::string sql = std::string("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; ") + c.sql;
            if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                return 3;
            // Ends without closing, as a killed process does.
            ::_exit(0);
        });
        ASSERT_EQ(made, 0);
        const std::string file = fileText(db), log = fileText(db + "-wal");
        ASSERT_FALSE(log.empty()) << "the log holds frames";
        {
            std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
            const bool started = o->init();
            if (c.newer) {
                EXPECT_FALSE(started);
                EXPECT_EQ(o->storeNotice(), OsStoreNotice::Newer);
            } else {
                ASSERT_TRUE(started);
                EXPECT_EQ(o->storeNotice(), OsStoreNotice::SetAside);
            }
        }
        const std::string kept = c.newer ? db : path("online.db.damaged");
        EXPECT_EQ(fileText(kept), file);
        EXPECT_EQ(fileText(kept + "-wal"), log);
    }
}

} // namespace
