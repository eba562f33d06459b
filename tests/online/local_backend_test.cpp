/*
 * Runs the local online store against real files in a temporary folder: its SQLite database and
 * the identity file beside it. The fixture gives each test a fresh root, and open() builds a store
 * object on the same folder each time, so dropping one and opening another stands for a restart of
 * the game. A test calls init() before it asks for the user, files or statistics, and statistics
 * must also be requested before they can be changed. Several tests reach around the store, by
 * damaging its file, changing folder permissions or using a second SQLite connection, and then
 * check the status it reports and what is kept.
 */
#include "os/online/online.h"
#include "tests/support/temp_folder.h"
#include <gtest/gtest.h>

#include <cmath>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qd;

namespace {

class LocalBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kvtest::makeTempFolder("kv_online", root));
        // Two levels that do not exist yet, so the store has to make them itself; one test puts a
        // file at the first level to prevent that.
        folder = root + "/data/kevala2";
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Hands back the object before init(), since some tests look at it in that state. The options
    // apply to this object alone; a later open() without arguments uses the defaults again.
    std::unique_ptr<OsOnline> open(OsLocalOnlineOptions options = {})
    {
        std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder, options);
        return o;
    }
    static std::vector<u8> bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }
    std::string dbPath() const { return folder + "/online.db"; }
    // Reads the raw bytes for comparing whole files. A missing file gives an empty string.
    std::string fileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string root;
    std::string folder;
};

TEST_F(LocalBackend, AccessorsAreNullUntilInitAndAfterShutdown)
{
    std::unique_ptr<OsOnline> o = open();
    EXPECT_EQ(o->user(), nullptr);
    EXPECT_EQ(o->remoteStorage(), nullptr);
    EXPECT_EQ(o->userStats(), nullptr);
    ASSERT_TRUE(o->init());
    EXPECT_EQ(o->initStatus(), OsOnlineStatus::Ok);
    EXPECT_NE(o->user(), nullptr);
    EXPECT_NE(o->friends(), nullptr);
    EXPECT_NE(o->utils(), nullptr);
    EXPECT_NE(o->apps(), nullptr);
    // Shutting down takes the services away again, so a pointer fetched earlier must not be kept
    // across it.
    o->shutdown();
    EXPECT_EQ(o->user(), nullptr);
    EXPECT_EQ(o->remoteStorage(), nullptr);
}

TEST_F(LocalBackend, IdentityFilesStatsAndAchievementsSurviveReopening)
{
    // The id outlives the inner block, where the first store object is destroyed. What the second
    // object returns must therefore have come from disk.
    u64 id = 0;
    {
        std::unique_ptr<OsOnline> o = open();
        ASSERT_TRUE(o->init());
        id = o->user()->id();
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(o->user()->loggedOn());
        EXPECT_FALSE(o->friends()->personaName().empty());
        EXPECT_EQ(o->friends()->friendCount(), 0);
        OsRemoteStorage* rs = o->remoteStorage();
        EXPECT_EQ(rs->write("Profile.dat", bytes("first")), OsOnlineStatus::Ok);
        EXPECT_EQ(rs->write("Profile.dat", bytes("second profile")), OsOnlineStatus::Ok);
        // An empty file is still a file: after reopening it exists with size 0, unlike a name that
        // was never written.
        EXPECT_EQ(rs->write("SAVEGAMES/3/TABLE.DAT", {}), OsOnlineStatus::Ok);
        OsOnlineUserStats* st = o->userStats();
        // Achievements and statistics need the statistics loaded first.
        EXPECT_FALSE(st->setAchievement("ACHIEVEMENT_7"));
        ASSERT_TRUE(st->requestCurrentStats());
        EXPECT_TRUE(st->setAchievement("ACHIEVEMENT_7"));
        // No storeStats() follows these calls, yet the values are there after reopening: setting
        // one is enough to keep it.
        EXPECT_TRUE(st->setStat("games", 12));
        EXPECT_TRUE(st->setStatFloat("hours", 1.25f));
        EXPECT_FALSE(st->setStatFloat("hours", NAN)); // a value that is not a number is refused
    }
    std::unique_ptr<OsOnline> o = open();
    ASSERT_TRUE(o->init());
    EXPECT_EQ(o->user()->id(), id);
    OsRemoteStorage* rs = o->remoteStorage();
    std::vector<u8> got;
    EXPECT_EQ(rs->read("Profile.dat", got), OsOnlineStatus::Ok);
    EXPECT_EQ(got, bytes("second profile"));
    // Starts at 99 so that the 0 expected below can only have been set by the call.
    u64 size = 99;
    EXPECT_EQ(rs->size("SAVEGAMES/3/TABLE.DAT", size), OsOnlineStatus::Ok);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(rs->exists("SAVEGAMES/3/TABLE.DAT"), OsOnlineStatus::Ok);
    EXPECT_EQ(rs->exists("Profile_backup.dat"), OsOnlineStatus::NotFound);
    // The vector still holds the profile from the read above; a read that finds nothing empties
    // it.
    EXPECT_EQ(rs->read("Profile_backup.dat", got), OsOnlineStatus::NotFound);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(rs->remove("SAVEGAMES/3/TABLE.DAT"), OsOnlineStatus::Ok);
    EXPECT_EQ(rs->remove("SAVEGAMES/3/TABLE.DAT"), OsOnlineStatus::NotFound);

    OsOnlineUserStats* st = o->userStats();
    ASSERT_TRUE(st->requestCurrentStats());
    // The list holds the achievement that was set and no other; an index past its end gives an
    // empty name.
    ASSERT_EQ(st->achievementCount(), 1u);
    EXPECT_EQ(st->achievementName(0), "ACHIEVEMENT_7");
    EXPECT_EQ(st->achievementName(1), "");
    bool achieved = false;
    EXPECT_TRUE(st->getAchievement("ACHIEVEMENT_7", achieved));
    EXPECT_TRUE(achieved);
    // An unknown achievement is a failure, while a statistic that was never set succeeds below
    // with the value 0.
    EXPECT_FALSE(st->getAchievement("ACHIEVEMENT_8", achieved));
    s32 games = 0;
    EXPECT_TRUE(st->getStat("games", games));
    EXPECT_EQ(games, 12);
    float hours = 0.0f;
    EXPECT_TRUE(st->getStatFloat("hours", hours));
    EXPECT_EQ(hours, 1.25f);
    EXPECT_TRUE(st->getStatFloat("never set", hours));
    EXPECT_EQ(hours, 0.0f);
    // With true the reset covers achievements too. The name stays known, so the query still
    // succeeds and reports it as not achieved.
    EXPECT_TRUE(st->resetAllStats(true));
    EXPECT_TRUE(st->getAchievement("ACHIEVEMENT_7", achieved));
    EXPECT_FALSE(achieved);
}

TEST_F(LocalBackend, StatisticsAnswerThroughTheCallbackPump)
{
    // Keeps only the result codes, in order of arrival, so comparing whole vectors also catches an
    // event sent twice. It is declared before the store and so outlives it.
    struct Listener : OsOnlineListener {
        std::vector<s32> received, stored;
        void onUserStatsReceived(const OsUserStatsReceived& e) override { received.push_back(e.result); }
        void onUserStatsStored(const OsUserStatsStored& e) override { stored.push_back(e.result); }
    } l;
    std::unique_ptr<OsOnline> o = open();
    ASSERT_TRUE(o->init());
    o->addListener(&l);
    // Refused because the statistics have not been requested yet. It sends no event either: the
    // stored list ends up with one entry, from the later call.
    EXPECT_FALSE(o->userStats()->storeStats());
    ASSERT_TRUE(o->userStats()->requestCurrentStats());
    EXPECT_TRUE(l.received.empty()); // only inside the pump
    o->runCallbacks();
    EXPECT_EQ(l.received, std::vector<s32>{kOsResultOk});
    EXPECT_TRUE(o->userStats()->storeStats());
    o->runCallbacks();
    EXPECT_EQ(l.stored, std::vector<s32>{kOsResultOk});
    o->removeListener(&l);
}

TEST_F(LocalBackend, BadNamesAndOversizedFilesAreRefused)
{
    std::unique_ptr<OsOnline> o = open();
    ASSERT_TRUE(o->init());
    OsRemoteStorage* rs = o->remoteStorage();
    std::vector<u8> got;
    // Empty, one over the longest length, with a line break, and with a zero byte inside. The last
    // needs its length of 3 given, or the string would end at the zero. Reading such a name is an
    // invalid argument too, not a missing file.
    for (std::string name : {std::string(), std::string(256, 'a'), std::string("a\nb"), std::string("a\0b", 3)}) {
        EXPECT_EQ(rs->write(name, bytes("x")), OsOnlineStatus::InvalidArgument) << name.size();
        EXPECT_EQ(rs->read(name, got), OsOnlineStatus::InvalidArgument);
    }
    // 255 characters is the longest name that is accepted.
    EXPECT_EQ(rs->write(std::string(255, 'a'), bytes("x")), OsOnlineStatus::Ok);
    std::vector<u8> big(kOsRemoteFileMaxBytes + 1);
    EXPECT_EQ(rs->write("big", big), OsOnlineStatus::InvalidArgument);
}

// A store that does not open as one, damaged in its header or inside, is
// set aside whole under a free ".damaged" name and a new one started; the
// player's identity comes back from the file beside the store, as it does
// when the store is lost.
TEST_F(LocalBackend, ADamagedOrLostStoreIsSetAsideAndThePlayerKept)
{
    u64 player = 0;
    std::string inside;
    {
        std::unique_ptr<OsOnline> o = open();
        ASSERT_TRUE(o->init());
        player = o->user()->id();
        ASSERT_EQ(o->friends()->setPersonaName("Ann"), OsOnlineStatus::Ok);
        std::vector<u8> data(20000, 7);
        ASSERT_EQ(o->remoteStorage()->write("Profile.dat", data), OsOnlineStatus::Ok);
    }
    // Read after the block above has closed the store, because an open SQLite database may keep
    // recent pages in its -wal file and not yet in the main one.
    inside = fileText(dbPath());
    // The 20000 bytes of profile make the file long enough for the noise, which covers bytes 4096
    // to 12287.
    ASSERT_GT(inside.size(), 3 * 4096u);
    // Noise over pages in the middle, keeping the header.
    for (std::size_t i = 4096; i < 3 * 4096; ++i)
        inside[i] = static_cast<char>(i * 31);
    std::string header(8192, '\x5a');
    // An SQLite file opens with a fixed 16-byte signature. These 16 characters replace it, so the
    // file is not taken for a database at all.
    header.replace(0, 16, "not a database!!");
    // The order of the cases matters: the first leaves online.db.damaged behind, so the second has
    // to be set aside as online.db.damaged.2.
    struct Case {
        const char* what;
        const std::string* bytes; // null: the store is lost
        const char* aside;
    } cases[] = {
        {"damaged inside", &inside, "online.db.damaged"},
        {"not a store at all", &header, "online.db.damaged.2"},
        {"lost", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dbPath());
        // The side files of the previous round must go as well, or SQLite could apply them to the
        // file planted next.
        std::filesystem::remove(dbPath() + "-wal");
        std::filesystem::remove(dbPath() + "-shm");
        if (c.bytes)
            std::ofstream(dbPath(), std::ios::binary) << *c.bytes;
        std::unique_ptr<OsOnline> o = open();
        ASSERT_TRUE(o->init());
        EXPECT_EQ(o->initStatus(), OsOnlineStatus::Ok);
        EXPECT_EQ(o->knownUserId(), player);
        EXPECT_EQ(o->user()->id(), player);
        EXPECT_EQ(o->friends()->personaName(), "Ann");
        // The new store is an ordinary one on disk, not the one in memory used when the folder
        // cannot be written.
        EXPECT_TRUE(o->keepsData());
        if (c.aside) {
            EXPECT_EQ(fileText(folder + "/" + c.aside), *c.bytes) << "the damaged store is kept whole";
        }
        std::vector<u8> got;
        // Only the identity returns. The saved files went aside with the old store, and the new
        // one starts empty but takes writes.
        EXPECT_EQ(o->remoteStorage()->read("Profile.dat", got), OsOnlineStatus::NotFound);
        EXPECT_EQ(o->remoteStorage()->write("Profile.dat", bytes("new")), OsOnlineStatus::Ok);
    }
    // Before any store is open the player is known from the file alone.
    EXPECT_EQ(open()->knownUserId(), player);
}

// A data folder that cannot be written (here: a file stands where it would
// be made) plays on a store in memory that keeps nothing and says so: its
// files are neither read nor written, so no save claims to be made.
TEST_F(LocalBackend, AFolderThatCannotBeWrittenPlaysOnAStoreThatKeepsNothing)
{
    std::filesystem::create_directories(root);
    // The store needs root/data as a folder, and a plain file of that name keeps it from being
    // made. init() succeeds all the same, so a caller has to ask keepsData() to learn that nothing
    // will last.
    std::ofstream(root + "/data") << "a file, not a folder";
    std::unique_ptr<OsOnline> o = open();
    ASSERT_TRUE(o->init());
    EXPECT_FALSE(o->keepsData());
    ASSERT_NE(o->user(), nullptr);
    std::vector<u8> got;
    // A write answers Unavailable, not Ok, so the game cannot report a save that would vanish;
    // reading finds no file.
    EXPECT_EQ(o->remoteStorage()->write("Profile.dat", bytes("x")), OsOnlineStatus::Unavailable);
    EXPECT_EQ(o->remoteStorage()->read("Profile.dat", got), OsOnlineStatus::NotFound);
    EXPECT_EQ(fileText(root + "/data"), "a file, not a folder");
}

// The same for a folder whose permissions refuse writing, with the store
// from an earlier run inside: as root the check runs in a child that gives
// up root first (root writes anywhere).
TEST_F(LocalBackend, AReadOnlyFolderKeepsItsStoreAndPlaysInMemory)
{
    {
        std::unique_ptr<OsOnline> o = open();
        ASSERT_TRUE(o->init());
        ASSERT_EQ(o->remoteStorage()->write("Profile.dat", bytes("kept")), OsOnlineStatus::Ok);
    }
    // Taken with the store closed, to compare byte for byte at the end.
    const std::string before = fileText(dbPath());
    namespace fs = std::filesystem;
    // The child runs as another user and must be able to pass through the two outer folders, which
    // takes execute permission for group and others. The store's own folder then allows reading
    // and entering but no writing.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(root + "/data", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Returns a number instead of using test macros, since it may run in a forked child whose
    // failures would not reach the parent. 1 means init failed, 2 that the store claimed to keep
    // data, 0 that it behaved as expected.
    auto check = [&] {
        std::unique_ptr<OsOnline> o = open();
        if (!o->init())
            return 1;
        if (o->keepsData() || o->remoteStorage()->write("Profile.dat", bytes("lost")) != OsOnlineStatus::Unavailable)
            return 2;
        return 0;
    };
    int result = -1;
    if (::geteuid() == 0) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The group is given up before the user, because without root the process may no longer
        // change its group. Exit code 3 means that giving up root failed, apart from the check's
        // own codes.
        if (child == 0)
            ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? check() : 3);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        result = WEXITSTATUS(status);
    } else {
        result = check();
    }
    // Write permission comes back before the comparisons, as TearDown() could not delete the
    // folder's contents without it.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fileText(dbPath()), before) << "the store of the earlier run is untouched";
}

TEST_F(LocalBackend, ALockedDatabaseRefusesTheWriteAndKeepsTheOldFile)
{
    OsLocalOnlineOptions options;
    // A short wait for the lock, so that each refused call returns soon.
    options.busyTimeoutMs = 20;
    std::unique_ptr<OsOnline> o = open(options);
    ASSERT_TRUE(o->init());
    OsRemoteStorage* rs = o->remoteStorage();
    ASSERT_EQ(rs->write("Profile.dat", bytes("kept")), OsOnlineStatus::Ok);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without a change having to be made, and the
    // second connection holds it until the ROLLBACK.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(rs->write("Profile.dat", bytes("lost")), OsOnlineStatus::Busy);
    EXPECT_EQ(rs->remove("Profile.dat"), OsOnlineStatus::Busy);
    std::vector<u8> got;
    // A lock for writing does not stop reading, and the content is what stood there before the
    // refused write and the refused removal.
    EXPECT_EQ(rs->read("Profile.dat", got), OsOnlineStatus::Ok); // readers go on
    EXPECT_EQ(got, bytes("kept"));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(rs->write("Profile.dat", bytes("after")), OsOnlineStatus::Ok);
    EXPECT_EQ(rs->read("Profile.dat", got), OsOnlineStatus::Ok);
    EXPECT_EQ(got, bytes("after"));
}

TEST_F(LocalBackend, AFullDiskRefusesTheWriteAndKeepsTheOldFile)
{
    OsLocalOnlineOptions options;
    // The page limit plays the full disk: 400000 bytes do not fit in 40 pages, while the 1000 byte
    // profile and the 100000 byte filler do.
    options.maxPageCount = 40;
    std::unique_ptr<OsOnline> o = open(options);
    ASSERT_TRUE(o->init());
    OsRemoteStorage* rs = o->remoteStorage();
    std::vector<u8> small(1000, 1);
    ASSERT_EQ(rs->write("Profile.dat", small), OsOnlineStatus::Ok);
    std::vector<u8> big(400000, 2);
    // Replacing a file and adding a new one are both tried: the first must leave the old content
    // whole, the second must leave no entry behind.
    EXPECT_EQ(rs->write("Profile.dat", big), OsOnlineStatus::Full);
    EXPECT_EQ(rs->write("Profile_backup.dat", big), OsOnlineStatus::Full);
    std::vector<u8> got;
    EXPECT_EQ(rs->read("Profile.dat", got), OsOnlineStatus::Ok);
    EXPECT_EQ(got, small);
    EXPECT_EQ(rs->exists("Profile_backup.dat"), OsOnlineStatus::NotFound);
    // The store filled: an unlock (which answers a bool only) tells the full
    // disk through the last write's status, and a write that fits clears it.
    ASSERT_EQ(rs->write("Filler.dat", std::vector<u8>(100000, 3)), OsOnlineStatus::Ok);
    int fillers = 0;
    // Each size is written until it is refused and then halved, from 65536 down to 1 byte, so ever
    // smaller gaps are filled. The counter rises with refused writes too, and stops the loops at
    // 10000 in case the limit is not in force.
    for (std::size_t n = 65536; n > 0 && fillers < 10000; n /= 2)
        while (fillers < 10000 &&
               rs->write("Filler" + std::to_string(++fillers) + ".dat", std::vector<u8>(n, 4)) == OsOnlineStatus::Ok) {
        }
    ASSERT_LT(fillers, 10000) << "the store never filled";
    OsOnlineUserStats* stats = o->userStats();
    ASSERT_TRUE(stats->requestCurrentStats());
    // Achievements are small and may still find room inside pages already in use, so they are
    // added until one is refused.
    for (int i = 0; i < 200 && stats->setAchievement("ACHIEVEMENT_" + std::to_string(i)); ++i) {
    }
    EXPECT_FALSE(stats->setAchievement("ACHIEVEMENT_LAST"));
    EXPECT_EQ(o->lastWriteStatus(), OsOnlineStatus::Full);
    // Removing works in a full store, and the space it frees lets the same achievement through.
    ASSERT_EQ(rs->remove("Filler.dat"), OsOnlineStatus::Ok);
    EXPECT_TRUE(stats->setAchievement("ACHIEVEMENT_LAST"));
    EXPECT_EQ(o->lastWriteStatus(), OsOnlineStatus::Ok);
    o.reset();
    // Reopened without the page limit: the profile from before the refused writes is on disk, not
    // just in the first object's memory.
    std::unique_ptr<OsOnline> again = open();
    ASSERT_TRUE(again->init());
    EXPECT_EQ(again->remoteStorage()->read("Profile.dat", got), OsOnlineStatus::Ok);
    EXPECT_EQ(got, small);
}

// A saved game over the size bound (written by another program, or a
// store grown past it) is refused without being read and set aside once.
TEST_F(LocalBackend, AFileOverTheSizeBoundIsRefusedUnreadAndSetAside)
{
    std::unique_ptr<OsOnline> o = open();
    ASSERT_TRUE(o->init());
    OsRemoteStorage* rs = o->remoteStorage();
    // Occupies the first name for setting aside, so the oversized file must go to .damaged.2 and
    // this one must stay as it is.
    ASSERT_EQ(rs->write("SAVEGAMES/1/TABLE.DAT.damaged", bytes("an earlier one")), OsOnlineStatus::Ok);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
    // Written through a second connection, since the store's own write() refuses this size.
    // zeroblob lets SQLite make the zero bytes itself, one more than the bound.
    const std::string sql = "INSERT INTO files(name, data, updated) VALUES('SAVEGAMES/1/TABLE.DAT', zeroblob(" +
                            std::to_string(kOsRemoteFileMaxBytes + 1) + "), 0)";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // Starts with three bytes in it, so finding it empty shows that the refused read cleared it.
    std::vector<u8> got(3, 1);
    EXPECT_EQ(rs->read("SAVEGAMES/1/TABLE.DAT", got), OsOnlineStatus::Corrupt);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(rs->exists("SAVEGAMES/1/TABLE.DAT"), OsOnlineStatus::NotFound) << "set aside";
    u64 size = 0;
    // Asking for the size works beyond the bound as well, and shows that the file was set aside in
    // full length.
    EXPECT_EQ(rs->size("SAVEGAMES/1/TABLE.DAT.damaged.2", size), OsOnlineStatus::Ok);
    EXPECT_EQ(size, kOsRemoteFileMaxBytes + 1);
    EXPECT_EQ(rs->read("SAVEGAMES/1/TABLE.DAT.damaged", got), OsOnlineStatus::Ok);
    EXPECT_EQ(got, bytes("an earlier one"));
    // Once set aside, the name is simply missing: a second read gives NotFound, not Corrupt again.
    EXPECT_EQ(rs->read("SAVEGAMES/1/TABLE.DAT", got), OsOnlineStatus::NotFound);
}

TEST_F(LocalBackend, DataFolderFollowsXdgDataHome)
{
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Copied into strings at once, because setenv may invalidate what getenv returned. After that
    // oldXdg only tells whether the variable was set, so that it can be removed again if it was
    // not.
    std::string keep = oldXdg ? oldXdg : "";
    std::string keepHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(osOnlineDataFolder(), "/srv/data/kevala2");
    // A relative XDG_DATA_HOME is ignored, and the folder falls back to .local/share under HOME.
    setenv("XDG_DATA_HOME", "relative", 1);
    setenv("HOME", "/home/p", 1);
    EXPECT_EQ(osOnlineDataFolder(), "/home/p/.local/share/kevala2");
    if (oldXdg)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    setenv("HOME", keepHome.c_str(), 1);
}

} // namespace
