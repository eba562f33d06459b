// The demo table plays its score, warnings, tilt and recovery through the
// score board and the nudge manager, shows the ball manager's messages, and
// its button drives a real mechanism.
#include "table/session/table_session.h"
#include "table/scene/headless_run_sides.h"
#include "tests/interfaces/interfaces_support.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <algorithm>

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

class DemoInterfaces : public ::testing::Test {
protected:
    void SetUp() override {
        KV_NEEDS_GAME_DATA(DemoFolder + "/game/physics.cfg");
        registerInterfaceTestTypes();
        std::string error;
        ASSERT_TRUE(glParseTableScript(readText(DemoInput), events, error)) << error;
    }
    // Lines of the trace from `from` on that name `what`.
    static size_t at(const std::string& trace, const std::string& what, size_t from = 0) {
        return trace.find(what, from);
    }
    HeadlessRunSides sides;
    std::vector<TableScriptEvent> events;
};

TEST_F(DemoInterfaces, ScoreWarningsTiltAndRecovery) {
    // Three hard nudges after the first ball has scored, before it drains,
    // tilt the table (the script's own nudges are left out).
    events.erase(std::remove_if(events.begin(), events.end(),
                                [](const TableScriptEvent& e) { return e.control == "nudge_left"; }),
                 events.end());
    for (Qd::s32 frame : {900, 920, 940}) {
        events.push_back(TableScriptEvent{frame, "nudge_left", true});
        events.push_back(TableScriptEvent{frame + 4, "nudge_left", false});
    }
    TableSession run(&sides);
    std::string error;
    ASSERT_TRUE(run.open(DemoFolder, error)) << error;
    run.setEvents(events);
    run.enableTrace();
    run.runTo(6000);
    const std::string trace = run.trace();
    // The controller's flick detector reports a held nudge key in its
    // second frame.
    const size_t warn1 = at(trace, "901 Nudge tiltWarn 1\n");
    const size_t warn2 = at(trace, "921 Nudge tiltWarn 2\n");
    // The tilt shows on the display (the table's "Tilted" replicator) before
    // the tilt box reports it.
    const size_t tilt = at(trace, "941 Nudge tiltReached void\n941 Tilted Signal1 void\n941 Tilted Signal2 void\n"
                                  "941 TiltBox tiltActivated void\n");
    ASSERT_NE(warn1, std::string::npos) << trace;
    ASSERT_NE(warn2, std::string::npos);
    ASSERT_NE(tilt, std::string::npos);
    EXPECT_NE(at(trace, "Board score", 0), std::string::npos);
    // Tilted: the flippers stay down and nothing scores until the ball is
    // out; then the tilt is lifted and the next ball scores again.
    // The tilt is lifted in the frame the ball drains.
    const size_t drain = at(trace, " Drained ballout void\n", tilt);
    ASSERT_NE(drain, std::string::npos) << trace.substr(tilt, 4000);
    const size_t lineStart = trace.rfind('\n', drain) + 1;
    const std::string frame = trace.substr(lineStart, drain - lineStart);
    const size_t lifted = at(trace, "\n" + frame + " TiltBox tiltReseted void\n", drain);
    ASSERT_NE(lifted, std::string::npos) << trace.substr(tilt, 4000);
    EXPECT_NE(at(trace, "Nudge reseted void\n", lifted), std::string::npos);
    const std::string tilted = trace.substr(tilt, lifted - tilt);
    EXPECT_EQ(tilted.find("Board score"), std::string::npos) << tilted;
    EXPECT_EQ(tilted.find("PowerOn__"), std::string::npos) << tilted;
    EXPECT_NE(at(trace, "Board score", lifted), std::string::npos);
    ASSERT_EQ(run.reports().size(), 0u);
}

// The ball manager's messages are on the display: the score at the top and
// the ball number below.
TEST_F(DemoInterfaces, DisplayShowsTheBallManagerMessages) {
    TableSession run(&sides);
    std::string error;
    ASSERT_TRUE(run.open(DemoFolder, error)) << error;
    run.setEvents(events);
    run.runTo(2400);
    std::string rows;
    ASSERT_TRUE(run.displayText(rows, error)) << error;
    EXPECT_NE(rows.find('#'), std::string::npos) << rows;
    const std::string summary = run.emissionSummary();
    EXPECT_NE(summary.find("Board score "), std::string::npos) << summary;
}

} // namespace
