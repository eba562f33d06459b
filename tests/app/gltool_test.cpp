// The logic tool against the program's registry: it converts, runs and
// exports the program's own types, reports what it refuses on standard
// error and exits 1 for a description with refusals.
#include "engine/core/clock.h"
#include "logic/core/schema_export.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {
namespace fs = std::filesystem;

// An absent or unreadable file gives an empty string instead of an error, so a caller that
// compares two files must rule out the case where both are empty.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The status stays -1 unless the command exited normally, so it matches none of the exit codes 0,
// 1 and 2 that the tests expect.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs the built tool as a separate process in a folder of its own. The process id in the folder's
// name keeps test processes running at the same time apart; within one process each test creates
// the folder anew and removes it at its end.
class GlTool : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("gltool_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::string& text) {
        fs::path p = dir / name;
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the path is handed to the tool.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // The arguments go through the shell as written, so spaces separate them. Both streams land in
    // the same two files on every call; they are read into the result at once, and a later run
    // doesn't disturb an earlier one's texts.
    ToolRun tool(const std::string& args) {
        std::string cmd = std::string(KV_BINARY_DIR) + "/tools/gltool " + args + " >" + (dir / "out").string() +
                          " 2>" + (dir / "err").string();
        ToolRun r;
        int s = std::system(cmd.c_str());
        r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        r.out = readAll(dir / "out");
        r.err = readAll(dir / "err");
        return r;
    }
    static std::string source(const std::string& rel) { return std::string(KV_SOURCE_DIR) + "/" + rel; }
};

// The start of a description whose body each test appends, indented by four spaces. Objects name
// their type by its place in this table: 0 is Timer, 1 the unknown NoSuchBlock, 2 Cast_VOID_FLOAT
// and 3 ConstSTRING.
const char* Header = "bd = \"t\"\ndef build():\n    setupTypeTable([\n        \"Timer\",\n        \"NoSuchBlock\",\n"
                     "        \"Cast_VOID_FLOAT\",\n        \"ConstSTRING\",\n    ])\n";
} // namespace

TEST_F(GlTool, SchemaExportsTheProgramsTypes) {
    // Another test in the same process may have started the clock already. The types are
    // registered before the registry starts, and the module exported here is then compared with
    // the one the tool's own process wrote.
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    ToolRun r = tool("schema " + dir.string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string module = readAll(dir / "game_c" / "GL.py");
    EXPECT_EQ(module, glExportSchemaModule());
    for (const char* name : {"class Timer(", "class IntRangedNumber(", "class VariableTesterFLOAT_VOID("})
        EXPECT_NE(module.find(name), std::string::npos) << name;
    EXPECT_EQ(module.find("TestCounter"), std::string::npos);
    // A folder of its own keeps this export apart from the first. If the tool failed here, the
    // module would read as empty and the search below would fail.
    ToolRun f = tool("--fixtures schema " + (dir / "f").string());
    EXPECT_NE(readAll(dir / "f" / "game_c" / "GL.py").find("class TestCounter("), std::string::npos);
}

TEST_F(GlTool, RunOfEveryValueBlockGivesTheGoldenTrace) {
    ToolRun r = tool("run " + source("tests/fixtures/logic/value_blocks.py") + " 120");
    EXPECT_EQ(r.status, 0) << r.err;
    // Exit status 0 doesn't rule out a warning, so standard error has to be empty too.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, readAll(source("tests/fixtures/logic/value_blocks.trace")));
    // The golden file is rewritten in the source tree after the comparison, so an updating run
    // still reports the difference and the next run compares with the new trace.
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::ofstream(source("tests/fixtures/logic/value_blocks.trace"), std::ios::binary) << r.out;
}

TEST_F(GlTool, RunOfEveryRoutingBlockGivesTheGoldenTrace) {
    ToolRun r = tool("run " + source("data/logic/routing.py") + " 8");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Without this, an empty output and a missing golden file would compare as equal.
    EXPECT_NE(r.out, "");
    EXPECT_EQ(r.out, readAll(source("tests/fixtures/logic/routing.gltool.trace")));
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::ofstream(source("tests/fixtures/logic/routing.gltool.trace"), std::ios::binary) << r.out;
}

TEST_F(GlTool, RefusalsGoToStandardErrorAndExitOne) {
    struct Case {
        const char* body;
        const char* expect;
    } cases[] = {
        {"    a = create(1, \"a\")\n", "unknown type NoSuchBlock of object a"},
        {"    t = create(0, \"t\")\n    t.connect(ring, t, cancel)\n", "t has no signal ring"},
        {"    t = create(0, \"t\")\n    t.connect(alarm, t, ring)\n", "t has no function ring"},
        {"    t = create(0, \"t\")\n    t.Colour = 3\n", "t has no property Colour"},
        {"    t = create(9, \"t\")\n", "type number 9 is not in the type table"},
        {"    k = create(2, \"k\")\n    k.connect(signal, ghost, cast)\n", "no object ghost"},
    };
    // Each body is refused both when converted and when run, with the same message. The type
    // number 9 case lies past the table's last entry, 3.
    for (const Case& c : cases) {
        fs::path in = write("in.py", std::string(Header) + c.body);
        ToolRun conv = tool("convert " + in.string() + " " + (dir / "out.bgl").string());
        EXPECT_EQ(conv.status, 1) << c.body;
        EXPECT_NE(conv.err.find(c.expect), std::string::npos) << conv.err;
        // A refused conversion leaves no output behind; as the cases share this path, a file left
        // by one would also show up in the next.
        EXPECT_FALSE(fs::exists(dir / "out.bgl"));
        ToolRun run = tool("run " + in.string() + " 2");
        EXPECT_EQ(run.status, 1) << c.body;
        EXPECT_NE(run.err.find(c.expect), std::string::npos) << run.err;
    }
}

TEST_F(GlTool, FixtureTypesOnlyOnRequest) {
    std::string basic = source("tests/fixtures/logic/basic.py");
    ToolRun plain = tool("convert " + basic + " " + (dir / "b.bgl").string());
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("unknown type TestCounter"), std::string::npos) << plain.err;
    ToolRun fixtures = tool("--fixtures convert " + basic + " " + (dir / "b.bgl").string());
    ASSERT_EQ(fixtures.status, 0) << fixtures.err;
    EXPECT_EQ(readAll(dir / "b.bgl"), readAll(source("tests/fixtures/logic/basic.bgl")));
    // The run takes the converted binary form here, not the text, so the trace also checks that
    // the file just written can be loaded.
    ToolRun run = tool("--fixtures run " + (dir / "b.bgl").string() + " 3 --dt 0.0166667");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, readAll(source("tests/fixtures/logic/basic.trace")));
}

TEST_F(GlTool, TextsTooLongForTheBinaryFormAreRefused) {
    // Type 3 is ConstSTRING, so the 300 letters become its Const text, and the message has to give
    // that length.
    std::string text = std::string(Header) + "    t = create(3, \"t\")\n    t.Const = \"" + std::string(300, 'x') + "\"\n";
    fs::path in = write("long.py", text);
    ToolRun r = tool("convert " + in.string() + " " + (dir / "long.bgl").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("300 bytes"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "long.bgl"));
}

TEST_F(GlTool, RunStepsAtTheProgramsPace) {
    // A timer re-armed every 0.1 s from its own alarm: 48 frames are 0.2 s
    // at 1/240 s (alarms at 0, 0.1 and 0.2 s), 0.8 s at 1/60 s.
    std::string text = "bd = \"pace\"\ndef build():\n    setupTypeTable([\n        \"Timer\",\n"
                       "        \"Cast_VOID_FLOAT\",\n    ])\n    r = create(0, \"r\")\n    k = create(1, \"k\")\n"
                       "    r.processEnabled = TRUE\n    k.data = 0.1\n    r.connect(alarm, k, cast)\n"
                       "    k.connect(signal, r, setAlarmDelta)\n";
    fs::path in = write("pace.py", text);
    auto alarms = [](const std::string& trace) {
        size_t n = 0;
        // The spaces around the words match the whole object and signal names in a trace line;
        // searching on from at + 1 counts each line once.
        for (size_t at = trace.find(" r alarm "); at != std::string::npos; at = trace.find(" r alarm ", at + 1))
            ++n;
        return n;
    };
    ToolRun program = tool("run " + in.string() + " 48");
    ToolRun slow = tool("run " + in.string() + " 48 --dt 0.0166667");
    EXPECT_EQ(program.status, 0) << program.err;
    EXPECT_LE(alarms(program.out), 3u) << program.out;
    // At 1/60 s, 0.1 s is six frames. Even if each alarm came a frame late, at frames 0, 7, 14 and
    // so on to 42, there would be seven within 48 frames.
    EXPECT_GE(alarms(slow.out), 7u) << slow.out;
    EXPECT_EQ(tool("run " + in.string() + " -5").status, 2);
    // The whole word has to be a number. A bad frame count exits with 2, apart from the 1 of a
    // refused description.
    EXPECT_EQ(tool("run " + in.string() + " 5x").status, 2);
}

// A run follows the table frame: the frame's delayed calls are delivered at
// its end (no "delayedCall" was ever traced), and the objects the start pass
// makes (a delayer's timer) are traced (the tap came before the passes).
TEST_F(GlTool, RunDeliversDelayedCallsAndTracesTheTimersTheStartMakes) {
    // The start signal goes through the replicator to both the delayer and the delayed call.
    // Twelve frames at 1/240 s are 0.05 s, enough for the 0.02 s timeout, which is due after about
    // five.
    std::string text = "bd = \"frame\"\ndef build():\n    setupTypeTable([\n        \"DelayerVOID\",\n"
                       "        \"DelayedCallVOID\",\n        \"ReplicatorVOID\",\n        \"StartSignal\",\n    ])\n"
                       "    d = create(0, \"d\")\n    dc = create(1, \"dc\")\n    r = create(2, \"r\")\n"
                       "    go = create(3, \"go\")\n    d.timeout = 0.02\n    go.connect(Start, r, input)\n"
                       "    r.connect(Signal1, d, input)\n    r.connect(Signal2, dc, call)\n";
    fs::path in = write("frame.py", text);
    ToolRun r = tool("run " + in.string() + " 12");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0 dc delayedCall void\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" d._Timer alarm "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" d output void\n"), std::string::npos) << r.out;
    // The start's emissions come first, the flush at the end of frame 0.
    EXPECT_LT(r.out.find("0 r Signal2 void\n"), r.out.find("0 dc delayedCall void\n"));
}

// A description that creates no object fails: a type table written on one
// line made the rest of the text type names and the tool reported success.
TEST_F(GlTool, DescriptionWithNoObjectExitsOne) {
    fs::path in = write("one_line.py", "bd = \"t\"\ndef build():\n    setupTypeTable([\"Timer\"])\n"
                                       "    t = create(0, \"t\")\n    return\n");
    ToolRun run = tool("run " + in.string() + " 2");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("creates no object"), std::string::npos) << run.err;
    // The warning names the text's third line, where the table stands, and so points to the cause
    // behind the missing objects.
    EXPECT_NE(run.err.find("line 3: warning: type names on the setupTypeTable line are not read"), std::string::npos)
        << run.err;
    ToolRun conv = tool("convert " + in.string() + " " + (dir / "one.bgl").string());
    EXPECT_EQ(conv.status, 1);
    EXPECT_NE(conv.err.find("creates no object"), std::string::npos) << conv.err;
    EXPECT_FALSE(fs::exists(dir / "one.bgl"));
}
