#include "os/online/online.h"
#include <gtest/gtest.h>

#include <cmath>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Qd;

namespace {

class LocalBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_online_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        folder = root + "/data/kevala2";
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::unique_ptr<OsOnline> open(OsLocalOnlineOptions options = {})
    {
        std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder, options);
        return o;
    }
    static std::vector<u8> bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }
    std::string dbPath() const { return folder + "/online.db"; }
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
    o->shutdown();
    EXPECT_EQ(o->user(), nullptr);
    EXPECT_EQ(o->remoteStorage(), nullptr);
}

TEST_F(LocalBackend, IdentityFilesStatsAndAchievementsSurviveReopening)
{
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
        EXPECT_EQ(rs->write("SAVEGAMES/3/TABLE.DAT", {}), OsOnlineStatus::Ok);
        OsOnlineUserStats* st = o->userStats();
        // Achievements and statistics need the statistics loaded first.
        EXPECT_FALSE(st->setAchievement("ACHIEVEMENT_7"));
        ASSERT_TRUE(st->requestCurrentStats());
        EXPECT_TRUE(st->setAchievement("ACHIEVEMENT_7"));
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
    u64 size = 99;
    EXPECT_EQ(rs->size("SAVEGAMES/3/TABLE.DAT", size), OsOnlineStatus::Ok);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(rs->exists("SAVEGAMES/3/TABLE.DAT"), OsOnlineStatus::Ok);
    EXPECT_EQ(rs->exists("Profile_backup.dat"), OsOnlineStatus::NotFound);
    EXPECT_EQ(rs->read("Profile_backup.dat", got), OsOnlineStatus::NotFound);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(rs->remove("SAVEGAMES/3/TABLE.DAT"), OsOnlineStatus::Ok);
    EXPECT_EQ(rs->remove("SAVEGAMES/3/TABLE.DAT"), OsOnlineStatus::NotFound);

    OsOnlineUserStats* st = o->userStats();
    ASSERT_TRUE(st->requestCurrentStats());
    ASSERT_EQ(st->achievementCount(), 1u);
    EXPECT_EQ(st->achievementName(0), "ACHIEVEMENT_7");
    EXPECT_EQ(st->achievementName(1), "");
    bool achieved = false;
    EXPECT_TRUE(st->getAchievement("ACHIEVEMENT_7", achieved));
    EXPECT_TRUE(achieved);
    EXPECT_FALSE(st->getAchievement("ACHIEVEMENT_8", achieved));
    s32 games = 0;
    EXPECT_TRUE(st->getStat("games", games));
    EXPECT_EQ(games, 12);
    float hours = 0.0f;
    EXPECT_TRUE(st->getStatFloat("hours", hours));
    EXPECT_EQ(hours, 1.25f);
    EXPECT_TRUE(st->getStatFloat("never set", hours));
    EXPECT_EQ(hours, 0.0f);
    EXPECT_TRUE(st->resetAllStats(true));
    EXPECT_TRUE(st->getAchievement("ACHIEVEMENT_7", achieved));
    EXPECT_FALSE(achieved);
}

TEST_F(LocalBackend, StatisticsAnswerThroughTheCallbackPump)
{
    struct Listener : OsOnlineListener {
        std::vector<s32> received, stored;
        void onUserStatsReceived(const OsUserStatsReceived& e) override { received.push_back(e.result); }
        void onUserStatsStored(const OsUserStatsStored& e) override { stored.push_back(e.result); }
    } l;
    std::unique_ptr<OsOnline> o = open();
    ASSERT_TRUE(o->init());
    o->addListener(&l);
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
    for (std::string name : {std::string(), std::string(256, 'a'), std::string("a\nb"), std::string("a\0b", 3)}) {
        EXPECT_EQ(rs->write(name, bytes("x")), OsOnlineStatus::InvalidArgument) << name.size();
        EXPECT_EQ(rs->read(name, got), OsOnlineStatus::InvalidArgument);
    }
    EXPECT_EQ(rs->write(std::string(255, 'a'), bytes("x")), OsOnlineStatus::Ok);
    std::vector<u8> big(kOsRemoteFileMaxBytes + 1);
    EXPECT_EQ(rs->write("big", big), OsOnlineStatus::InvalidArgument);
}

TEST_F(LocalBackend, ADamagedDatabaseIsRefusedAndLeftAsItWas)
{
    std::filesystem::create_directories(folder);
    std::string junk(8192, '\x5a');
    junk.replace(0, 16, "not a database!!");
    {
        std::ofstream out(dbPath(), std::ios::binary);
        out << junk;
    }
    std::unique_ptr<OsOnline> o = open();
    EXPECT_FALSE(o->init());
    EXPECT_EQ(o->initStatus(), OsOnlineStatus::Corrupt);
    EXPECT_EQ(o->remoteStorage(), nullptr);
    EXPECT_EQ(fileText(dbPath()), junk);
}

TEST_F(LocalBackend, ADatabaseDamagedInsideIsRefusedWithoutWrites)
{
    {
        std::unique_ptr<OsOnline> o = open();
        ASSERT_TRUE(o->init());
        std::vector<u8> data(20000, 7);
        ASSERT_EQ(o->remoteStorage()->write("Profile.dat", data), OsOnlineStatus::Ok);
    }
    // Overwrites a page in the middle with noise, keeping the header.
    std::string text = fileText(dbPath());
    ASSERT_GT(text.size(), 3 * 4096u);
    for (std::size_t i = 4096; i < 3 * 4096; ++i)
        text[i] = static_cast<char>(i * 31);
    {
        std::ofstream out(dbPath(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::unique_ptr<OsOnline> o = open();
    EXPECT_FALSE(o->init());
    EXPECT_EQ(o->initStatus(), OsOnlineStatus::Corrupt);
    EXPECT_EQ(fileText(dbPath()), text);
}

TEST_F(LocalBackend, ALockedDatabaseRefusesTheWriteAndKeepsTheOldFile)
{
    OsLocalOnlineOptions options;
    options.busyTimeoutMs = 20;
    std::unique_ptr<OsOnline> o = open(options);
    ASSERT_TRUE(o->init());
    OsRemoteStorage* rs = o->remoteStorage();
    ASSERT_EQ(rs->write("Profile.dat", bytes("kept")), OsOnlineStatus::Ok);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(rs->write("Profile.dat", bytes("lost")), OsOnlineStatus::Busy);
    EXPECT_EQ(rs->remove("Profile.dat"), OsOnlineStatus::Busy);
    std::vector<u8> got;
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
    options.maxPageCount = 40;
    std::unique_ptr<OsOnline> o = open(options);
    ASSERT_TRUE(o->init());
    OsRemoteStorage* rs = o->remoteStorage();
    std::vector<u8> small(1000, 1);
    ASSERT_EQ(rs->write("Profile.dat", small), OsOnlineStatus::Ok);
    std::vector<u8> big(400000, 2);
    EXPECT_EQ(rs->write("Profile.dat", big), OsOnlineStatus::Full);
    EXPECT_EQ(rs->write("Profile_backup.dat", big), OsOnlineStatus::Full);
    std::vector<u8> got;
    EXPECT_EQ(rs->read("Profile.dat", got), OsOnlineStatus::Ok);
    EXPECT_EQ(got, small);
    EXPECT_EQ(rs->exists("Profile_backup.dat"), OsOnlineStatus::NotFound);
    o.reset();
    std::unique_ptr<OsOnline> again = open();
    ASSERT_TRUE(again->init());
    EXPECT_EQ(again->remoteStorage()->read("Profile.dat", got), OsOnlineStatus::Ok);
    EXPECT_EQ(got, small);
}

TEST_F(LocalBackend, ADataFolderThatCannotBeMadeIsRefused)
{
    std::filesystem::create_directories(root);
    std::ofstream(root + "/data") << "a file, not a folder";
    std::unique_ptr<OsOnline> o = open();
    EXPECT_FALSE(o->init());
    EXPECT_EQ(o->initStatus(), OsOnlineStatus::IoError);
}

TEST_F(LocalBackend, DataFolderFollowsXdgDataHome)
{
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    std::string keep = oldXdg ? oldXdg : "";
    std::string keepHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(osOnlineDataFolder(), "/srv/data/kevala2");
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
