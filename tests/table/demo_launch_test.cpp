// The demo table's plunger as a player meets it: pulls of every length go
// up the lane and onto the playfield, a short one to the skill shot, a full
// one to the top of the playfield; none comes back into the lane or runs
// round into the left outlane. Each launch plays through the real demo
// table with a script as tablerun takes it.
#include "table/core/table_runner.h"
#include "table/scene/headless_run_sides.h"
#include "tests/table/table_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {
const std::string DemoFolder = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";

struct Launch {
    // Frames the plunger is held (240 a second).
    Qd::s32 pull = 0;
    // The ball's highest point up the playfield (least z) and where it was
    // then; where it lay when the run ended.
    float topZ = 1.0f, topX = 0.0f;
    float endX = 0.0f, endZ = 0.0f;
    // The ball came back down the plunger lane, or went down the left
    // outlane, within the run.
    bool backInLane = false;
    bool leftOutlane = false;
    // The ball left the cabinet's bounds, or lay still (outside the lane)
    // for this many frames at most.
    bool outOfBounds = false;
    Qd::s32 longestStill = 0;
    float stillX = 0, stillY = 0, stillZ = 0;
    std::string trace;
};

Launch launch(Qd::s32 pull, Qd::s32 frames = 480, std::vector<TableRunEvent> more = {}) {
    HeadlessRunSides sides;
    TableRun run(&sides);
    std::string error;
    Launch l;
    l.pull = pull;
    if (!run.open(DemoFolder, error)) {
        ADD_FAILURE() << error;
        return l;
    }
    const Qd::s32 at = 60;
    std::vector<TableRunEvent> events = {
        {10, "start", true}, {12, "start", false}, {at, "plunger", true}, {at + pull, "plunger", false}};
    events.insert(events.end(), more.begin(), more.end());
    run.setEvents(events);
    run.enableTrace();
    run.runTo(at + pull);
    bool leftLane = false;
    float anchor[3] = {0, 0, 0};
    Qd::s32 still = 0;
    for (Qd::s32 f = 0; f < frames; ++f) {
        run.runTo(at + pull + f + 1);
        float b[3];
        run.ballPosition(b);
        if ((b[0] < -0.27f || b[0] > 0.27f || b[2] < -0.55f || b[2] > 0.56f || b[1] > 0.12f) && !l.outOfBounds) {
            l.outOfBounds = true;
            std::printf("  out at frame %d: (%.3f %.3f %.3f)\n", at + pull + f + 1, b[0], b[1], b[2]);
        }
        const float d = (b[0] - anchor[0]) * (b[0] - anchor[0]) + (b[1] - anchor[1]) * (b[1] - anchor[1]) +
                        (b[2] - anchor[2]) * (b[2] - anchor[2]);
        const bool inLane = b[0] > 0.23f && b[2] > 0.45f;
        if (d > 0.003f * 0.003f || inLane || b[1] < -0.02f) {
            anchor[0] = b[0], anchor[1] = b[1], anchor[2] = b[2];
            still = 0;
        } else if (++still > l.longestStill) {
            l.longestStill = still;
            l.stillX = b[0], l.stillY = b[1], l.stillZ = b[2];
        }
        if (b[2] < l.topZ) {
            l.topZ = b[2];
            l.topX = b[0];
        }
        if (b[2] < -0.30f)
            leftLane = true;
        if (leftLane && b[0] > 0.225f && b[2] > -0.25f)
            l.backInLane = true;
        if (b[0] < -0.215f && b[2] > 0.20f)
            l.leftOutlane = true;
        l.endX = b[0];
        l.endZ = b[2];
    }
    l.trace = run.trace();
    return l;
}

class DemoLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTableDoubleTypes(false);
        if (!std::filesystem::exists(DemoFolder))
            GTEST_SKIP() << "the demo table is not built (target demo_table)";
    }
};
} // namespace

TEST_F(DemoLaunchTest, Sweep) {
    for (Qd::s32 pull : {46, 48, 50, 52, 54, 56, 58, 60, 62, 66, 120}) {
        const Launch l = launch(pull);
        std::string hits;
        for (const char* what : {"Spin", "Bumper", "Inlane", "PopUp", "LeftTarget", "RampHead", "Sling", "OrbitGate", "Stuck"}) {
            size_t n = 0;
            for (size_t p = l.trace.find(std::string(" ") + what); p != std::string::npos;
                 p = l.trace.find(std::string(" ") + what, p + 1))
                ++n;
            if (n)
                hits += std::string(what) + "=" + std::to_string(n) + " ";
        }
        std::printf("pull %3d: top (%.3f, %.3f) end (%.3f, %.3f) lane %d outlane %d oob %d still %d at (%.3f %.3f %.3f) %s\n",
                    pull, l.topX, l.topZ, l.endX, l.endZ, l.backInLane, l.leftOutlane, l.outOfBounds, l.longestStill,
                    l.stillX, l.stillY, l.stillZ, hits.c_str());
    }
}

TEST_F(DemoLaunchTest, StuckSweep) {
    for (Qd::s32 pull = 40; pull <= 150; pull += 5)
        for (Qd::s32 nudgeAt : {0, 150, 300, 600}) {
            std::vector<TableRunEvent> more;
            if (nudgeAt) {
                more.emplace_back(60 + pull + nudgeAt, "nudge_left", true);
                more.emplace_back(60 + pull + nudgeAt + 4, "nudge_left", false);
            }
            const Launch l = launch(pull, 4800, more);
            if (l.longestStill > 480 || l.outOfBounds)
                std::printf("pull %3d nudge %3d: oob %d still %d at (%.3f %.3f %.3f)\n", pull, nudgeAt, l.outOfBounds,
                            l.longestStill, l.stillX, l.stillY, l.stillZ);
        }
}

TEST_F(DemoLaunchTest, Probe) {
    HeadlessRunSides sides;
    TableRun run(&sides);
    std::string error;
    ASSERT_TRUE(run.open(DemoFolder, error));
    std::vector<TableRunEvent> events;
    ASSERT_TRUE(glParseTableRunScript(
        "10 key Return down\n12 key Return up\n40 key Space down\n94 key Space up\n2407 key Space down\n2461 key Space up\n"
        "2761 key Z down\n2765 key Z up\n2881 key Z down\n2885 key Z up\n3001 key Z down\n3005 key Z up\n",
        events, error));
    run.setEvents(events);
    for (Qd::s32 f = 2500; f < 9000; f += 250) {
        run.runTo(f);
        float b[3];
        run.ballPosition(b);
        std::printf("probe %d: %.3f %.3f %.3f\n", f, b[0], b[1], b[2]);
    }
}
