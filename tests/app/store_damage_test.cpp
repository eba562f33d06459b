// The player's data through the program when the local store is damaged,
// lost, or cannot be written: a profile saved by one run loads whole at the
// next start after online.db was damaged (it is set aside) or lost (the
// player's identity is kept beside it); a data folder that cannot be
// written still reaches the menus, says so once on entering them, and the
// profile's saves are never reported done.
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
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Qd;
namespace fs = std::filesystem;

namespace store_damage {

using kvtest::ProgramStart;
using kvtest::shownMessage;

class StoreDamage : public kvtest::ProgramDataHomeTest {
protected:
    StoreDamage() : ProgramDataHomeTest("kv_store_damage_") {}
};

TEST_F(StoreDamage, ADamagedOrLostStoreKeepsTheProfile)
{
    const std::string folder = home + "/kevala2";
    {
        ProgramStart run(home);
        ASSERT_TRUE(appStartup());
        userProfileSections().tables.AccessRecord(3)->bestScore = 43210;
        userProfileSave();
        run.quit();
    }
    ASSERT_TRUE(fs::exists(folder + "/Profile_backup.dat"));
    struct Case {
        const char* what;
        bool lost;
    } cases[] = {{"damaged", false}, {"lost", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(folder + "/online.db-wal");
        fs::remove(folder + "/online.db-shm");
        if (c.lost) {
            fs::remove(folder + "/online.db");
        } else {
            std::ofstream(folder + "/online.db", std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
        }
        ProgramStart run(home);
        ASSERT_TRUE(appStartup());
        const UserProfileState& s = userProfileState();
        EXPECT_FALSE(s.profileDamaged);
        EXPECT_FALSE(s.profileCopied) << "the player's own backup, not another player's";
        EXPECT_FALSE(s.profileUnreadable);
        EXPECT_FALSE(s.storageNotKept);
        EXPECT_EQ(userProfileSections().tables.Record(3).bestScore, 43210);
        if (!c.lost) {
            EXPECT_TRUE(fs::exists(folder + "/online.db.damaged"));
        }
        run.quit();
    }
}

TEST_F(StoreDamage, AFolderThatCannotBeWrittenPlaysOnAndSaysSo)
{
    // A file stands where the data folder's parent would be: nothing can be
    // made or written there, whoever runs the test.
    const std::string blocked = home + "/blocked";
    std::ofstream(blocked) << "not a folder";
    ProgramStart run(blocked);
    ASSERT_TRUE(appStartup());
    EXPECT_TRUE(userProfileState().storageNotKept);
    kvtest::MenuRoad road(run.app);
    ASSERT_TRUE(road.titleWaiting()) << "the title is reached; at " << road.current();
    road.key(KeyEnter);
    const std::string notice = metaLocalText("DATA_FOLDER_NOT_WRITABLE");
    ASSERT_NE(notice, "NOT_LOCALIZED_YET");
    EXPECT_TRUE(road.untilWork([&] { return shownMessage() == notice; }, 900)) << "shown: " << shownMessage();
    // A save is attempted and not reported done: it is asked again.
    userProfileSections().tables.AccessRecord(3)->bestScore = 777;
    userProfileSave();
    EXPECT_TRUE(road.untilOnline([] { return appState().pendingSaves == 0; })) << "the save, on its job thread, ends";
    EXPECT_TRUE(userProfileState().saveRequested) << "the failed save waits to be repeated";
    EXPECT_FALSE(userProfileState().profileUnreadable) << "nothing was stored: nothing to read";
    std::ifstream in(blocked);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
    run.quit();
}

} // namespace store_damage
