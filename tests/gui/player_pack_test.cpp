// The player's GUI packages hold no test screen. The test build's packages
// (data_test/, from tests/fixtures/gui/) carry them, and the suites read them
// under the player's package paths: so every test member is missing from the
// player's package of the same name (where it would also hide the player's
// member in the tests: nor does one start a player's member's name, which
// its mount would take), no member of the player's is named a fixture, and
// the test screens read back under the player's paths.
#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/io/file_system_general.h"
#include "tests/gui/gui_test_classes.h"
#include "tests/support/needs.h"
#include "tests/fixtures/gui/test_data.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::set<std::string> playerMembers(const std::string& package)
{
    Qd::FileSystem_General files;
    files.setStreamSlots(1);
    Qd::DynamicArray<Qd::String> list;
    const std::string folder = "data_steam/" + package + "|";
    EXPECT_EQ(files.listDirectory(Qd::PureString(folder.data(), static_cast<Qd::s32>(folder.size())), list, 16), 0)
        << folder;
    std::set<std::string> names;
    for (const Qd::String& m : list)
        names.insert(std::string(m.data ? m.data : "", static_cast<size_t>(m.length)));
    return names;
}

TEST(PlayerPack, HoldsNoTestScreenAndTheTestsStillReadThem)
{
    KV_NEEDS_GAME_DATA("data_steam/gui_cfg.qdp", "data_steam/gui.qdp", "data_test/gui_cfg.qdp", "data_test/gui.qdp");
    std::set<std::string> test;
    for (const kvtest::TestDataMember& m : kvtest::testDataMembers())
        test.insert(m.package + "|" + m.member);
    // The check has something to check: the test screens, models and files.
    for (const char* m : {"gui_cfg.qdp|fixture_first.movie", "gui_cfg.qdp|mirrored/fixture_first.movie",
                          "gui_cfg.qdp|demo.movie", "gui_cfg.qdp|texts.movie", "gui_cfg.qdp|menu_options_fixture.cfg",
                          "gui.qdp|fixture_screen.qdm", "gui.qdp|demo_clips.qda"})
        EXPECT_TRUE(test.count(m)) << m << " is missing from the test data";

    for (const char* package : {"gui_cfg.qdp", "gui.qdp"}) {
        const std::set<std::string> player = playerMembers(package);
        EXPECT_TRUE(player.count(std::string(package) == "gui_cfg.qdp" ? "main_menu.movie" : "mouse.qdm")) << package;
        // A mount takes every path it starts: no player's member starts with
        // a test member's name.
        for (const std::string& t : test) {
            if (t.compare(0, t.find('|'), package) != 0)
                continue;
            const std::string name = t.substr(t.find('|') + 1);
            const auto after = player.lower_bound(name);
            EXPECT_TRUE(after == player.end() || after->compare(0, name.size(), name) != 0)
                << "the player's " << package << " holds " << *after << ", which the test member " << name << " hides";
        }
        for (const std::string& p : player)
            EXPECT_EQ(p.find("fixture"), std::string::npos) << "the player's " << package << " holds " << p;
    }

    // Under the player's paths the tests read the test members.
    guitest::useDefaultFiles();
    kvtest::mountTestData();
    for (const char* path : {"data_steam/gui_cfg.qdp|fixture_first.movie", "data_steam/gui.qdp|fixture_screen.qdm",
                             "data_steam/gui_cfg.qdp|main_menu.movie"})
        EXPECT_TRUE(Qd::qdDefaultFileSystem->exists(Qd::qdStringFromText(path))) << path;
}

} // namespace
