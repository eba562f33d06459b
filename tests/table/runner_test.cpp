/*
 * Checks that a scripted run of a table is repeatable, by comparing state hashes, and that bad
 * command lines, scripts and snapshots are refused with a useful message. The fixture parses the
 * demo input once per test, and the runs opened directly get those events before they advance. One
 * test compares whole runs with a run resumed from a snapshot, and another drives the command line
 * entry point through a table of cases. The script parser test at the end needs no built table, so
 * it stands outside the fixture.
 */
#include "table/core/table_runner.h"
#include "tests/table/table_doubles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
const std::string DemoFolder = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string DemoPackage = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo.qdp";
const std::string DemoInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The runner sees the program's own types only.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTableDoubleTypes(false);
        // Skipping here also skips the test body, so no test of this fixture runs without the
        // package.
        if (!std::filesystem::exists(DemoPackage))
            GTEST_SKIP() << "the demo table is not built (target demo_table)";
        std::string error;
        ASSERT_TRUE(glParseTableRunScript(readText(DemoInput), events, error)) << error;
    }
    // Each call opens a fresh run, so equal hashes cannot come from shared state. The trace is
    // switched on before the first frame, or early lines such as the one at frame 10 would be
    // lost.
    std::string hashOf(const std::string& table, Qd::s32 frames, std::string* trace = nullptr) {
        TableRun run;
        std::string error;
        EXPECT_TRUE(run.open(table, error)) << error;
        run.setEvents(events);
        if (trace)
            run.enableTrace();
        run.runTo(frames);
        if (trace)
            *trace = run.trace();
        return run.stateHash();
    }
    std::vector<TableRunEvent> events;
};
} // namespace

TEST_F(RunnerTest, DemoRunRepeatsAndResumesFromSnapshot) {
    std::string trace;
    const std::string whole = hashOf(DemoFolder, 1000, &trace);
    EXPECT_EQ(whole.size(), 16u);
    // The first run was traced and this one is not, so equality also shows that tracing leaves the
    // state alone.
    EXPECT_EQ(hashOf(DemoFolder, 1000), whole);
    EXPECT_EQ(hashOf(DemoPackage, 1000), whole) << "the package and the folder are one table";
    // One frame less must change the hash, which rules out a hash that ignores the state.
    EXPECT_NE(hashOf(DemoFolder, 999), whole);
    // The game starts, the ball is launched and scores.
    for (const char* line : {"10 Start signal 3\n", "160 Launch signal 0.5\n", "ScoreTick signal 10\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << trace;
    {
        // The ball waits in the plunger lane, then leaves it up the lane.
        TableRun run;
        std::string error;
        ASSERT_TRUE(run.open(DemoFolder, error));
        run.setEvents(events);
        float at[3];
        // Frame 150 is before the launch at 160 and frame 200 after it. The argument of runTo is
        // the frame to reach, not a number of frames to add.
        run.runTo(150);
        run.ballPosition(at);
        EXPECT_GT(at[0], 0.22f);
        EXPECT_NEAR(at[1], 0.0135f, 0.002f) << "resting on the floor";
        EXPECT_GT(at[2], 0.45f);
        run.runTo(200);
        run.ballPosition(at);
        EXPECT_LT(at[2], 0.3f) << "launched up the lane";
        EXPECT_GT(at[1], 0.0f);
    }

    std::vector<Qd::u8> image;
    std::string error;
    {
        // The scope ends this run before the next one opens, so only the image carries its state
        // over.
        TableRun first;
        ASSERT_TRUE(first.open(DemoFolder, error)) << error;
        first.setEvents(events);
        first.runTo(500);
        ASSERT_TRUE(first.saveSnapshot(image, error)) << error;
        first.runTo(1000);
        EXPECT_EQ(first.stateHash(), whole) << "saving leaves the run as it was";
    }
    TableRun resumed;
    // Saved from the folder and restored into the package, so a snapshot must fit both forms of
    // the table.
    ASSERT_TRUE(resumed.open(DemoPackage, error)) << error;
    resumed.setEvents(events);
    ASSERT_TRUE(resumed.restoreSnapshot(image, error)) << error;
    EXPECT_EQ(resumed.frame(), 500);
    resumed.runTo(1000);
    EXPECT_EQ(resumed.stateHash(), whole);

    // A damaged runner file is refused.
    TableRun other;
    ASSERT_TRUE(other.open(DemoFolder, error));
    std::vector<Qd::u8> cut(image.begin(), image.end() - 3);
    EXPECT_FALSE(other.restoreSnapshot(cut, error));
    std::vector<Qd::u8> altered = image;
    altered[20] ^= 0xFF; // inside the schema digest
    EXPECT_FALSE(other.restoreSnapshot(altered, error));
    EXPECT_NE(error.find("another table"), std::string::npos) << error;
}

TEST_F(RunnerTest, CommandLineErrors) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "kv_tablerun_test";
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of its statement, so the file is complete when its
    // path is returned.
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream((dir / name).string(), std::ios::binary) << text;
        return (dir / name).string();
    };
    std::string badScript = write("bad.txt", "10 key Return down\n5 key Return up\n");
    std::string notSnapshot = write("snap.bin", "KVTR");
    // Only a path so far: the --save-at 3 case writes the file and the --restore case after it
    // reads it, so their order matters.
    std::string snap = (dir / "at3.bin").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{DemoFolder, "10"}, 0, ""},
        {{DemoFolder}, 1, "usage"},
        {{DemoFolder, "ten"}, 1, "usage"},
        {{DemoFolder, "10", "--bogus"}, 1, "unknown or incomplete option"},
        {{(dir / "none").string(), "10"}, 1, "missing"},
        {{DemoFolder, "10", "--input", badScript}, 1, "line 2: frames must not go back"},
        {{DemoFolder, "10", "--input", (dir / "absent.txt").string()}, 1, "cannot read input script"},
        {{DemoFolder, "10", "--restore", notSnapshot}, 1, "not a table snapshot"},
        {{DemoFolder, "10", "--save-at", "20", snap}, 1, "outside the run"},
        {{DemoFolder, "10", "--save-at", "3", snap}, 0, ""},
        {{DemoFolder, "10", "--restore", snap}, 0, ""},
    };
    // The first successful case, a plain run to frame 10, sets the reference. Saving at frame 3 on
    // the way, or resuming from there, must print exactly the same output.
    std::string hashAt10;
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(glTableRunMain(c.args, out, err), c.status) << c.args.back() << ": " << err;
        // An empty message is found in any text, so the successful cases put no condition on err.
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (c.status == 0) {
            // The hash line must come last: 12 characters of label, 16 of hash and a line end make
            // 29.
            ASSERT_EQ(out.rfind("state hash: "), out.size() - 29) << out;
            if (hashAt10.empty())
                hashAt10 = out;
            EXPECT_EQ(out, hashAt10);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(RunnerScript, Lines) {
    std::vector<TableRunEvent> e;
    std::string error;
    // Comments and blank lines yield no events, two events may share frame 9, and Space and pad A
    // both drive the plunger.
    ASSERT_TRUE(glParseTableRunScript("# c\n\n5 key Space down # pull\n9 pad A up\n9 pad Start down\n", e, error));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].frame, 5);
    EXPECT_EQ(e[0].control, "plunger");
    EXPECT_TRUE(e[0].down);
    EXPECT_EQ(e[1].control, "plunger");
    EXPECT_FALSE(e[1].down);
    EXPECT_EQ(e[2].control, "start");
    struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"x key Space down", "line 1: bad frame number"},
        {"-1 key Space down", "line 1: bad frame number"},
        {"1 mouse Space down", "line 1: unknown device"},
        {"1 key Q down", "line 1: unknown key"},
        {"1 pad Space down", "line 1: unknown pad"},
        {"1 key Space sideways", "line 1: expected down or up"},
        {"\n1 key Space", "line 2: expected FRAME"},
        {"1 key Space down now", "line 1: expected FRAME"},
        {"99999999999 key Space down", "line 1: bad frame number"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(glParseTableRunScript(b.text, e, error)) << b.text;
        // Tests for a prefix, so a message may go on after the expected words.
        EXPECT_EQ(error.rfind(b.error, 0), 0u) << error;
    }
}
