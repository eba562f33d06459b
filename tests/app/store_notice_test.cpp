// What the start of the player's store tells the player, once, in a box on
// the title: a store that was not the game's (here another program's
// database under its name) was kept aside and a new one started, with the
// profile kept; a store of a newer version is left untouched and not used;
// a disk too full for the store keeps nothing this session.
#include "tests/support/needs.h"
#include "app/application.h"
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app/services.h"
#include "app/startup_flow.h"
#include "app/table_game.h"
#include "app_fixture.h"
#include "engine/core/string.h"
#include "game/meta/saved_game.h"
#include "game/meta/user_profile.h"
#include "gui/framework/message_box.h"
#include "menu_road.h"
#include "program_start.h"
#include "os/online/online.h"
#include "os/window/key_codes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Qd;
namespace fs = std::filesystem;

namespace store_notice {

using kvtest::ProgramStart;
using kvtest::shownMessage;

// Reaches the title, enters the menus and waits for the notice's box.
::testing::AssertionResult noticeShown(kvtest::HeadlessApp& app, const char* key)
{
    kvtest::MenuRoad road(app);
    if (!road.titleWaiting())
        return ::testing::AssertionFailure() << "the title is not reached; at " << road.current();
    road.key(KeyEnter);
    const std::string notice = metaLocalText(key);
    if (notice == "NOT_LOCALIZED_YET")
        return ::testing::AssertionFailure() << key << " has no text";
    if (!road.untilWork([&] { return shownMessage() == notice; }, 900))
        return ::testing::AssertionFailure() << "shown: " << shownMessage();
    return ::testing::AssertionSuccess();
}

class StoreNotice : public kvtest::ProgramDataHomeTest {
protected:
    StoreNotice() : ProgramDataHomeTest("kv_store_notice_") {}
    void SetUp() override
    {
        ProgramDataHomeTest::SetUp();
        folder = home + "/kevala2";
    }
    std::string folder;
};

TEST_F(StoreNotice, AStoreThatIsNotTheGamesIsSetAsideTheProfileKeptAndThePlayerTold)
{
    {
        ProgramStart run(home);
        ASSERT_TRUE(appStartup());
        userProfileSections().tables.AccessRecord(3)->bestScore = 5001;
        userProfileSave();
        run.quit();
    }
    // Another program's database under the store's name.
    fs::remove(folder + "/online.db-wal");
    fs::remove(folder + "/online.db-shm");
    fs::remove(folder + "/online.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "/online.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE files(path TEXT, size INTEGER); INSERT INTO files VALUES('a', 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::ifstream in(folder + "/online.db", std::ios::binary);
    const std::string foreign((std::istreambuf_iterator<char>(in)), {});
    {
        ProgramStart run(home);
        ASSERT_TRUE(appStartup());
        const UserProfileState& s = userProfileState();
        EXPECT_TRUE(s.storeSetAside);
        EXPECT_FALSE(s.storageNotKept);
        EXPECT_FALSE(s.profileDamaged);
        EXPECT_EQ(userProfileSections().tables.Record(3).bestScore, 5001);
        std::ifstream aside(folder + "/online.db.damaged", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), foreign);
        EXPECT_TRUE(noticeShown(run.app, "STORE_SET_ASIDE"));
        EXPECT_FALSE(userProfileState().storeSetAside) << "told once";
        run.quit();
    }
}

TEST_F(StoreNotice, AStoreOfANewerVersionIsLeftUntouchedAndThePlayerTold)
{
    {
        ProgramStart run(home);
        ASSERT_TRUE(appStartup());
        userProfileSections().tables.AccessRecord(3)->bestScore = 5001;
        userProfileSave();
        run.quit();
    }
    // A later version's store: the game's tables at a version it does not know.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "/online.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA user_version=99;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto bytes = [&] {
        std::ifstream in(folder + "/online.db", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string newer = bytes();
    {
        ProgramStart run(home);
        ASSERT_TRUE(appStartup());
        EXPECT_TRUE(userProfileState().storeNewer);
        EXPECT_FALSE(userProfileState().storeSetAside);
        EXPECT_EQ(userProfileSections().tables.Record(3).bestScore, 5001);
        EXPECT_TRUE(noticeShown(run.app, "STORE_NEWER"));
        EXPECT_FALSE(userProfileState().storeNewer) << "told once";
        run.quit();
    }
    EXPECT_EQ(bytes(), newer);
    EXPECT_FALSE(fs::exists(folder + "/online.db.damaged"));
}

TEST_F(StoreNotice, ADiskTooFullForTheStoreSaysNothingIsKept)
{
    // The store's size cap stands for the disk.
    OsLocalOnlineOptions small;
    small.maxPageCount = 1;
    ProgramStart run(home, osCreateLocalOnline(folder, small));
    ASSERT_TRUE(appStartup());
    EXPECT_TRUE(userProfileState().storageNotKept);
    EXPECT_TRUE(userProfileState().storageFull);
    EXPECT_TRUE(noticeShown(run.app, "DATA_FOLDER_FULL"));
    run.quit();
}

// A folder or pipe under a data file's name is set aside before anything
// reads it, each one logged, the player told once, and the game makes the
// file anew where it writes one (a folder as the identity file included).
TEST_F(StoreNotice, DataFilesThatAreNoFilesAreSetAsideAndThePlayerToldOnce)
{
    u64 player = 0;
    {
        ProgramStart run(home);
        ASSERT_TRUE(appStartup());
        player = osOnline()->user()->id();
        run.quit();
    }
    fs::remove(folder + "/settings.cfg");
    fs::remove(folder + "/identity.cfg");
    fs::remove(folder + "/Profile_backup.dat");
    ASSERT_EQ(::mkfifo((folder + "/settings.cfg").c_str(), 0600), 0);
    fs::create_directories(folder + "/identity.cfg/inside");
    ASSERT_EQ(::mkfifo((folder + "/Profile_backup.dat").c_str(), 0600), 0);
    // The store keeps the player; the identity file is made anew beside it.
    {
        ProgramStart run(home);
        ASSERT_TRUE(appStartup());
        EXPECT_TRUE(userProfileState().dataFilesSetAside);
        EXPECT_EQ(osOnline()->user()->id(), player) << "the store still holds the player";
        EXPECT_TRUE(fs::is_fifo(folder + "/settings.cfg.not-a-file"));
        EXPECT_TRUE(fs::is_directory(folder + "/identity.cfg.not-a-file/inside"));
        EXPECT_TRUE(fs::is_fifo(folder + "/Profile_backup.dat.not-a-file"));
        EXPECT_FALSE(fs::exists(folder + "/settings.cfg"));
        EXPECT_TRUE(noticeShown(run.app, "DATA_FILE_SET_ASIDE"));
        EXPECT_FALSE(userProfileState().dataFilesSetAside) << "told once";
        userProfileSections().tables.AccessRecord(3)->bestScore = 7001;
        userProfileSave();
        run.quit();
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/identity.cfg")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/Profile_backup.dat")));
    {
        ProgramStart run(home);
        ASSERT_TRUE(appStartup());
        EXPECT_FALSE(userProfileState().dataFilesSetAside) << "nothing more to set aside";
        EXPECT_EQ(userProfileSections().tables.Record(3).bestScore, 7001);
        run.quit();
    }
    for (const char* name : {"/settings.cfg.not-a-file", "/identity.cfg.not-a-file", "/Profile_backup.dat.not-a-file"})
        fs::remove_all(folder + name);
}

// The storage layer's full-disk failure, switched on and off mid-session:
// the first failed save tells the player once, the saves go on, and only a
// failure after a save that was written again tells again.
TEST_F(StoreNotice, ADiskThatFillsDuringTheSessionIsToldOnceUntilASaveIsWrittenAgain)
{
    std::unique_ptr<OsScriptedOnline> scripted = osCreateScriptedOnline(OsScriptedConfig{});
    OsScriptedOnline* online = scripted.get();
    ProgramStart run(home, std::move(scripted));
    ASSERT_TRUE(appStartup());
    kvtest::MenuRoad road(run.app);
    ASSERT_TRUE(road.titleWaiting()) << road.current();
    road.key(KeyEnter);
    // The notice starts with the text before its byte count.
    const std::string full = metaLocalText("GUI_NO_SPACE_FOR_SAVE_DATA");
    ASSERT_NE(full.find("%n"), std::string::npos);
    const std::string fullStart = full.substr(0, full.find("%n"));
    const auto fullShown = [&] { return shownMessage().rfind(fullStart, 0) == 0; };
    ASSERT_TRUE(road.framesWithin([] { return shownMessage().empty(); }, 600)) << shownMessage();
    s32 record = 1000;
    // One save written or failed, its outcome taken by the frame.
    const auto save = [&] {
        userProfileSections().tables.AccessRecord(3)->bestScore = ++record;
        userProfileSave();
        return road.untilOnline([] { return pendingSaveCount() == 0; });
    };

    online->setStorageFailures({"Profile.dat"});
    ASSERT_TRUE(save());
    EXPECT_EQ(userProfileState().writeFault, UserProfileWriteFault::NoSpace);
    ASSERT_TRUE(road.within(fullShown, 300)) << "shown: " << shownMessage();
    const std::string shown = shownMessage();
    EXPECT_EQ(shown.find("%n"), std::string::npos) << shown;
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return shownMessage().empty(); }, 300)) << shownMessage();
    // Further failures retry and tell nothing.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(save());
        EXPECT_FALSE(road.framesWithin(fullShown, 60)) << "told again at failure " << i + 2;
    }
    EXPECT_TRUE(userProfileState().saveRequested) << "the failed save is repeated";

    // Room again: the save is written, and a new failure is told again.
    online->setStorageFailures({});
    ASSERT_TRUE(save());
    EXPECT_EQ(userProfileState().writeFault, UserProfileWriteFault::None);
    online->setStorageFailures({"Profile.dat"});
    ASSERT_TRUE(save());
    EXPECT_TRUE(road.within(fullShown, 300)) << "shown: " << shownMessage();
    road.key(KeyEnter);
    online->setStorageFailures({});
    run.quit();
}

} // namespace store_notice
