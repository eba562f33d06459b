// The local store's start under odd conditions in the player's data folder:
// a database that is not the game's is set aside unwritten (a newer one is
// left alone), special files under the store's or the identity's name
// neither hang nor exhaust the start, a disk too full for the store plays
// on one in memory and says so, two processes starting on a new folder at
// once agree on one player, and the identity file is the player's alone.
#include "os/online/online.h"
#include "tests/support/child_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

class StoreStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kvtest::makeTempFolder("kv_store_start", root));
        folder = root + "/kevala2";
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string dbPath() const { return folder + "/online.db"; }
    static std::string fileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<u8> bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }
    // A database made by another program, in its own journal mode.
    void makeDatabase(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    std::string root, folder;
};

// Each is set aside byte for byte and never written; the new store keeps
// the game left in progress, and the player is told once.
TEST_F(StoreStart, ADatabaseThatIsNotTheGamesIsSetAsideUnwritten)
{
    struct Case {
        const char* what;
        const char* sql;
    } cases[] = {
        {"another program's tables", "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); "
                                     "INSERT INTO notes(body) VALUES('keep me');"},
        {"the game's names, other columns", "CREATE TABLE files(name TEXT, content BLOB); "
                                            "CREATE TABLE identity(who TEXT);"},
        {"the game's version, other tables", "CREATE TABLE scores(x); PRAGMA user_version=1;"},
        {"the game's version and tables, one column short",
         "CREATE TABLE identity(slot INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, persona TEXT NOT NULL);"
         "CREATE TABLE stats(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
         "CREATE TABLE achievements(name TEXT PRIMARY KEY, display_name TEXT, description TEXT, achieved INTEGER);"
         "CREATE TABLE files(name TEXT PRIMARY KEY, data BLOB NOT NULL, updated INTEGER NOT NULL);"
         "PRAGMA user_version=1;"},
        {"a negative version", "CREATE TABLE t(x); PRAGMA user_version=-3;"},
    };
    u64 player = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        makeDatabase(c.sql);
        const std::string before = fileText(dbPath());
        {
            std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
            ASSERT_TRUE(o->init()) << osOnlineStatusName(o->initStatus());
            EXPECT_EQ(o->storeNotice(), OsStoreNotice::SetAside);
            EXPECT_TRUE(o->keepsData());
            player = o->user()->id();
            EXPECT_EQ(o->remoteStorage()->write("SAVEGAMES/demo/TABLE_7.DAT", bytes("in progress")),
                      OsOnlineStatus::Ok);
        }
        EXPECT_EQ(fileText(folder + "/online.db.damaged"), before) << "kept whole, and never written";
        EXPECT_FALSE(fs::exists(folder + "/online.db.damaged-wal"));
        std::unique_ptr<OsOnline> again = osCreateLocalOnline(folder);
        ASSERT_TRUE(again->init());
        EXPECT_EQ(again->storeNotice(), OsStoreNotice::None) << "told once";
        EXPECT_EQ(again->user()->id(), player);
        std::vector<u8> got;
        EXPECT_EQ(again->remoteStorage()->read("SAVEGAMES/demo/TABLE_7.DAT", got), OsOnlineStatus::Ok);
        EXPECT_EQ(got, bytes("in progress"));
    }
}

TEST_F(StoreStart, AStoreOfANewerVersionIsLeftUntouched)
{
    makeDatabase("CREATE TABLE identity(slot INTEGER PRIMARY KEY, user_id INTEGER, persona TEXT, extra TEXT);"
                 "PRAGMA user_version=2;");
    const std::string before = fileText(dbPath());
    std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
    EXPECT_FALSE(o->init());
    EXPECT_EQ(o->initStatus(), OsOnlineStatus::Unavailable);
    EXPECT_EQ(o->storeNotice(), OsStoreNotice::Newer) << "the player is told";
    EXPECT_EQ(fileText(dbPath()), before);
    EXPECT_FALSE(fs::exists(dbPath() + "-wal")) << "not even switched to the game's journal";
    EXPECT_FALSE(fs::exists(folder + "/online.db.damaged"));
}

// Each start runs in a child with a deadline: a start that hangs on a pipe
// or reads an endless device fails here instead of holding the suite.
TEST_F(StoreStart, SpecialFilesUnderTheStoresNamesNeitherHangNorExhaustTheStart)
{
    enum Kind { Fifo, Zero };
    struct Case {
        const char* name;
        Kind kind;
        bool setAside;
    } cases[] = {
        {"identity.cfg", Fifo, false},
        {"identity.cfg", Zero, false},
        {"online.db", Fifo, true},
        {"online.db", Zero, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.kind == Fifo ? " as a pipe" : " linked to /dev/zero"));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string path = folder + "/" + c.name;
        if (c.kind == Fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", path);
        const int result = kvtest::runInChild([&] {
            std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
            if (!o->init())
                return 2;
            if (o->storeNotice() != (c.setAside ? OsStoreNotice::SetAside : OsStoreNotice::None))
                return 3;
            return o->remoteStorage()->write("Profile.dat", bytes("kept")) == OsOnlineStatus::Ok ? 0 : 4;
        });
        EXPECT_EQ(result, 0);
        if (c.setAside) {
            std::error_code error;
            const fs::file_status aside = fs::symlink_status(folder + "/online.db.damaged", error);
            EXPECT_EQ(aside.type(), c.kind == Fifo ? fs::file_type::fifo : fs::file_type::symlink)
                << "moved aside as it was, unopened";
        }
    }
}

// maxPageCount stands for the disk: the new store's first pages do not fit.
TEST_F(StoreStart, ADiskTooFullForTheStorePlaysInMemoryAndSaysSo)
{
    OsLocalOnlineOptions options;
    options.maxPageCount = 1;
    std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder, options);
    ASSERT_TRUE(o->init()) << osOnlineStatusName(o->initStatus());
    EXPECT_EQ(o->storeNotice(), OsStoreNotice::Full);
    EXPECT_FALSE(o->keepsData());
    EXPECT_NE(o->user()->id(), 0u);
    EXPECT_EQ(o->remoteStorage()->write("Profile.dat", bytes("x")), OsOnlineStatus::Unavailable)
        << "no save claims to be made";
    o.reset();
    std::unique_ptr<OsOnline> roomy = osCreateLocalOnline(folder);
    ASSERT_TRUE(roomy->init()) << "the next start with room makes the store";
    EXPECT_EQ(roomy->storeNotice(), OsStoreNotice::None);
    EXPECT_TRUE(roomy->keepsData());
}

// Rounds of processes starting on one new folder at once: every one starts,
// and all take the same player.
TEST_F(StoreStart, ProcessesStartingOnANewFolderAtOnceAgreeOnOnePlayer)
{
    constexpr int kRounds = 8;
    constexpr int kProcesses = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(folder);
        int go[2], ids[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(ids), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                char start = 0;
                // All wait on one pipe and start together when it closes.
                (void)!::read(go[0], &start, 1);
                std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
                u64 id = o->init() ? o->user()->id() : 0;
                (void)!::write(ids[1], &id, sizeof id);
                ::_exit(0);
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        ::close(ids[1]);
        std::set<u64> seen;
        for (int p = 0; p < kProcesses; ++p) {
            u64 id = 0;
            ASSERT_EQ(::read(ids[0], &id, sizeof id), static_cast<ssize_t>(sizeof id));
            EXPECT_NE(id, 0u) << "a process started without its store";
            seen.insert(id);
        }
        ::close(ids[0]);
        for (pid_t pid : children)
            ::waitpid(pid, nullptr, 0);
        EXPECT_EQ(seen.size(), 1u);
    }
}

// Whatever the process's mask and whatever an old temporary was left
// beside it, the identity file is readable by the player alone and no
// temporary of the write is left.
TEST_F(StoreStart, TheIdentityFileIsWrittenForThePlayerAlone)
{
    std::ofstream(folder + "/identity.cfg.tmp") << "stale";
    ::chmod((folder + "/identity.cfg.tmp").c_str(), 0644);
    const mode_t mask = ::umask(0);
    u64 player = 0;
    {
        std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
        const bool started = o->init();
        ::umask(mask);
        ASSERT_TRUE(started);
        player = o->user()->id();
    }
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/identity.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(fileText(folder + "/identity.cfg").find("user = " + std::to_string(player) + "\n"), std::string::npos);
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        EXPECT_NE(name.rfind(".kevala2-identity.", 0), 0u) << name << " left behind";
    }
}

// A writer killed mid-write leaves its temporary: the next write removes
// those, and nothing else (not a live writer's, not another name, not what
// a link points to, not a pipe).
TEST_F(StoreStart, TheIdentityWriteRemovesTheTemporariesOfAKilledWriterOnly)
{
    const std::string kept = root + "/elsewhere";
    std::ofstream(kept) << "someone's file";
    struct Entry {
        const char* name;
        enum Kind { Old, Fresh, OldLocked, Link, Pipe } kind;
        bool removed;
    } entries[] = {
        {".kevala2-identity.a1B2c3.writing", Entry::Old, true},
        {".kevala2-identity.ZZZZZZ.writing", Entry::Old, true},
        {".kevala2-identity.Fresh0.writing", Entry::Fresh, false},     // a writer's of a moment ago
        {".kevala2-identity.Locked.writing", Entry::OldLocked, false}, // a writer's still in its write
        {".kevala2-identity.abcdefg.writing", Entry::Old, false},
        {".kevala2-identity.ab-def.writing", Entry::Old, false},
        {".kevala2-identity.abcdef", Entry::Old, false},
        {".kevala2-identity.abcdef.writingX", Entry::Old, false},
        // The player's own files with names like a temporary's.
        {"identity.cfg.backup", Entry::Old, false},
        {"identity.cfg.old123", Entry::Old, false},
        {"identity.cfg.a1B2c3", Entry::Old, false},
        {"settings.cfg.abcdef", Entry::Old, false},
        {".kevala2-identity.Linked.writing", Entry::Link, false},
        {".kevala2-identity.Piped0.writing", Entry::Pipe, false},
    };
    std::vector<int> held;
    for (const Entry& e : entries) {
        const std::string path = folder + "/" + e.name;
        if (e.kind == Entry::Link) {
            ASSERT_EQ(::symlink(kept.c_str(), path.c_str()), 0);
            continue;
        }
        if (e.kind == Entry::Pipe) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            continue;
        }
        std::ofstream(path) << "user = 1\n";
        if (e.kind != Entry::Fresh) {
            const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        }
        if (e.kind == Entry::OldLocked) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            held.push_back(fd);
        }
    }
    {
        std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
        ASSERT_TRUE(o->init());
    }
    for (int fd : held)
        ::close(fd);
    ASSERT_TRUE(fs::exists(folder + "/identity.cfg"));
    for (const Entry& e : entries)
        EXPECT_EQ(fs::exists(fs::symlink_status(folder + "/" + e.name)), !e.removed) << e.name;
    EXPECT_EQ(fileText(kept), "someone's file");
    std::set<std::string> temporaries;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".kevala2-identity.", 0) == 0)
            temporaries.insert(name);
    }
    EXPECT_EQ(temporaries.size(), 8u) << "the write's own temporary is gone too";
}

} // namespace
