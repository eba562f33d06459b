// The demo table's high-score road: a scripted game plays until its score
// is taken by the high-score list, the display's initials entry starts, and
// the player enters initials with the flippers (move), Return (take a
// letter) and Backspace (take it back); the entry's end stores the score.
// The table's controller and operator menu are the entry's input.
#include "table/core/table_runner.h"
#include "table/scene/headless_run_sides.h"
#include "tests/dmd/dmd_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::string DemoFolder = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string DemoInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The texts of the trace lines "FRAME Initials initial TEXT" from `from` on.
std::vector<std::string> initialTexts(const std::string& trace, size_t from) {
    std::vector<std::string> out;
    const std::string tag = " Initials initial ";
    for (size_t at = trace.find(tag, from); at != std::string::npos; at = trace.find(tag, at + 1)) {
        const size_t begin = at + tag.size();
        out.push_back(trace.substr(begin, trace.find('\n', begin) - begin));
    }
    return out;
}

void tap(std::vector<TableRunEvent>& events, Qd::s32 frame, const std::string& control) {
    events.push_back(TableRunEvent{frame, control, true});
    events.push_back(TableRunEvent{frame, control, false});
}

} // namespace

TEST(DemoInitials, AHighScoreAsksForInitialsAndTheFlippersAndReturnEnterThem) {
    if (!std::filesystem::exists(DemoFolder + "/game/physics.cfg"))
        GTEST_SKIP() << "no demo table (build the demo_table target)";
    dmRegisterTypes();
    std::vector<TableRunEvent> events;
    std::string error;
    ASSERT_TRUE(glParseTableRunScript(readText(DemoInput), events, error)) << error;
    // The recorded game, then a plunger pull every four seconds: whatever
    // course the table takes, its balls are served until the game ends.
    const Qd::s32 last = events.empty() ? 0 : events.back().frame;
    for (Qd::s32 f = last + 240; f < last + 240 * 600; f += 960) {
        events.push_back(TableRunEvent{f, "plunger", true});
        events.push_back(TableRunEvent{f + 60, "plunger", false});
    }
    HeadlessRunSides sides;
    TableRun run(&sides);
    ASSERT_TRUE(run.open(DemoFolder, error)) << error;
    run.setEvents(events);
    run.enableTrace();
    const std::string activated = " Initials activated void\n";
    const Qd::s32 limit = last + 240 * 600;
    while (run.frame() < limit && run.trace().find(activated) == std::string::npos)
        run.runTo(run.frame() + 240);
    const size_t start = run.trace().find(activated);
    ASSERT_NE(start, std::string::npos) << "no initials entry by frame " << run.frame();
    EXPECT_EQ(run.trace().find(" Initials done void"), std::string::npos);

    // Each press is a tap: down and up inside one frame. The letters start
    // at A; after one is entered the delete mark follows Z.
    const Qd::s32 f = run.frame();
    std::vector<TableRunEvent> entry;
    tap(entry, f + 10, "start");         // A
    tap(entry, f + 20, "flipper_right"); // to B
    tap(entry, f + 30, "start");         // AB
    tap(entry, f + 40, "back");          // A
    tap(entry, f + 50, "flipper_left");  // to A
    tap(entry, f + 60, "flipper_right"); // to B
    tap(entry, f + 70, "flipper_right"); // to C
    tap(entry, f + 80, "start");         // AC
    tap(entry, f + 90, "flipper_left");  // to B
    tap(entry, f + 100, "start");        // ACB: full
    tap(entry, f + 110, "flipper_left"); // nothing while full
    tap(entry, f + 120, "start");        // done
    run.setEvents(entry);
    run.runTo(f + 240);

    const std::string& trace = run.trace();
    const size_t done = trace.find(" Initials done void\n", start);
    ASSERT_NE(done, std::string::npos) << trace.substr(start, 4000);
    const std::vector<std::string> texts = initialTexts(trace, start);
    const std::vector<std::string> expected = {"A -", "AB ", "A -", "AC ", "ACB", "ACB"};
    EXPECT_EQ(texts, expected) << trace.substr(start, 4000);
    // The entry's end stores the score with the initials and gives the
    // table its input back: the Return that ended it starts no game.
    EXPECT_NE(trace.find(" StoreScore Signal3 void\n", done), std::string::npos) << trace.substr(done, 2000);
    EXPECT_NE(trace.find(" Initials deactivated void\n", done), std::string::npos);
    EXPECT_EQ(trace.find(" Start signal", done), std::string::npos) << trace.substr(done, 2000);
}
