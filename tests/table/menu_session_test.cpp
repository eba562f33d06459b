// The demo table's operator menu played from a script: the pause menu's
// entry opens it, the script walks its pages, and the display at chosen
// frames matches the golden frames. Two runs on one storage file share the
// audits and adjustments.
#include "table/session/table_session.h"
#include "table/session/tablerun_driver.h"
#include "table/scene/headless_run_sides.h"
#include "tests/table/table_doubles.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
const std::string DemoPackage = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo.qdp";
const std::string DemoFolder = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string Here = std::string(KV_SOURCE_DIR) + "/tests/table/";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The run's display sections: from the first "display at frame" line up to
// the first line that is neither a display header nor a dot row.
std::string displaysOf(const std::string& out) {
    std::istringstream lines(out);
    std::string result;
    bool in = false;
    for (std::string line; std::getline(lines, line);) {
        const bool header = line.rfind("display at frame ", 0) == 0;
        const bool row = !line.empty() && line.find_first_not_of(".+#?") == std::string::npos;
        if (header)
            in = true;
        else if (in && !row)
            break;
        if (in)
            result += line + "\n";
    }
    return result;
}

class MenuSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTableDoubleTypes(false);
        KV_NEEDS_GAME_DATA(DemoPackage);
        storage = (std::filesystem::temp_directory_path() /
                   ("kv_menu_storage_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".bin"))
                      .string();
        std::filesystem::remove(storage);
    }
    void TearDown() override {
        if (!storage.empty())
            std::filesystem::remove(storage);
    }
    // Runs the demo package with the script to `frames`, the displays at
    // `frames` given, on the storage file.
    int run(const std::string& script, Qd::s32 frames, const std::string& displays, std::string& out,
            std::string& err, const std::string& table = DemoPackage) {
        return glTableRunMain({table, std::to_string(frames), "--input", Here + script, "--dmd-ascii", displays,
                               "--storage", storage},
                              out, err, &sides);
    }
    HeadlessRunSides sides;
    std::string storage;
};
} // namespace

// One session: the menu opens on the main page (its entry blinks), left
// wraps to the sound tester, enter opens it and plays, back leaves it, right
// wraps to the audits; the music adjustment is edited and saved; back from
// the main page asks the question, whose long line scrolls, and yes leaves
// the menu into the table's own display. A second run on the same storage
// shows the game the first one started and the saved adjustment.
TEST_F(MenuSessionTest, ScriptedSessionMatchesTheGoldenFrames) {
    std::string out, err;
    ASSERT_EQ(run("menu_session.txt", 1400, "310,335,370,410,450,490,530,650,730,770,1090,1130,1190,1250,1310,1360", out,
                  err),
              0)
        << err;
    const std::string first = displaysOf(out);
    EXPECT_EQ(first, readText(Here + "golden/menu_session.txt")) << first;
    ASSERT_TRUE(std::filesystem::exists(storage));

    std::string again, err2;
    ASSERT_EQ(run("menu_audits.txt", 600, "390,590", again, err2), 0) << err2;
    const std::string second = displaysOf(again);
    EXPECT_EQ(second, readText(Here + "golden/menu_audits.txt")) << second;
}

// The stored audits belong to the table's list of audits: a table whose
// first audit was renamed starts its audits afresh on the same storage, as
// a run without storage shows them.
TEST_F(MenuSessionTest, ARenamedAuditResetsTheStoredAudits) {
    std::string out, err;
    ASSERT_EQ(run("menu_session.txt", 1400, "1360", out, err), 0) << err;
    const std::filesystem::path renamed =
        std::filesystem::path(storage).replace_extension(".table");
    std::filesystem::remove_all(renamed);
    std::filesystem::copy(DemoFolder, renamed, std::filesystem::copy_options::recursive);
    const std::string logic = (renamed / "game/GL/skeleton_00.py").string();
    std::string text = readText(logic);
    const size_t at = text.find("\"AuditGames\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 12, "\"AuditStarts\"");
    std::ofstream(logic, std::ios::binary | std::ios::trunc) << text;

    // The unrenamed table still has its count.
    std::string counted, kept, fresh, err2;
    ASSERT_EQ(run("menu_audits.txt", 600, "390", counted, err2), 0) << err2;
    ASSERT_EQ(run("menu_audits.txt", 600, "390", kept, err2, renamed.string()), 0) << err2;
    std::filesystem::remove(storage);
    ASSERT_EQ(run("menu_audits.txt", 600, "390", fresh, err2, renamed.string()), 0) << err2;
    std::filesystem::remove_all(renamed);
    EXPECT_EQ(displaysOf(kept), displaysOf(fresh));
    EXPECT_NE(displaysOf(counted), displaysOf(fresh));
}
