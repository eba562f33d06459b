// The demo table's plunger as a player meets it: a pull of up to 0.22 s does
// not leave the lane, a short pull drops the ball into the upper right (the
// skill shot), a full pull puts it through the top lanes onto the upper
// playfield; none comes back into the lane or runs round into the left
// outlane. Each launch plays through the real demo table with a script as
// tablerun takes it: the keys reach the table's controller interface, which
// starts the game and smooths the pull, and its plunger fires the ball.
#include "table/core/physics_play_table.h"
#include "table/session/table_session.h"
#include "table/scene/headless_run_sides.h"
#include "tests/table/table_doubles.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
const std::string LaunchFolder = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";

struct Launch {
    // Frames the plunger is held (240 a second).
    Qd::s32 pull = 0;
    // The ball's highest point up the playfield (least z) within two
    // seconds of the release, and where it was then; where it was two
    // seconds after the release; where it lay when the run ended.
    float topZ = 1.0f, topX = 0.0f;
    float atTwoX = 0.0f, atTwoZ = 0.0f;
    float endX = 0.0f, endZ = 0.0f;
    // The ball went round the top arch and down the left side (the left
    // orbit) within two seconds of the release.
    bool leftOrbit = false;
    // The ball came back down the plunger lane, or went down the left
    // outlane, within the run.
    bool backInLane = false;
    bool leftOutlane = false;
    // The ball lay still (outside the lane) for this many frames at most.
    Qd::s32 longestStill = 0;
    float stillX = 0, stillY = 0, stillZ = 0;
    std::string trace;
};

Launch playLaunch(Qd::s32 pull, Qd::s32 frames = 480, std::vector<TableScriptEvent> more = {}) {
    HeadlessRunSides sides;
    TableSession run(&sides);
    std::string error;
    Launch l;
    l.pull = pull;
    if (!run.open(LaunchFolder, error)) {
        ADD_FAILURE() << error;
        return l;
    }
    const Qd::s32 at = 60;
    std::vector<TableScriptEvent> events = {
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
        if (f < 480 && b[2] < l.topZ) {
            l.topZ = b[2];
            l.topX = b[0];
        }
        if (f == 479) {
            l.atTwoX = b[0];
            l.atTwoZ = b[2];
        }
        if (f < 480 && b[0] < -0.20f && b[2] > -0.30f)
            l.leftOrbit = true;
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
        KV_NEEDS_GAME_DATA(LaunchFolder);
    }
};
} // namespace

// The plunger's curve over the pull (240 frames a second): up to 0.22 s the
// ball does not leave the lane and rolls back to the plunger for another
// pull (a tap of up to 0.1 s does not move it); from 0.23 s to 0.3 s it
// drops over the lane's top into the upper right, right of the top lanes
// (the skill shot); the longer the pull, the further left it comes over the
// top; from 0.48 s (a full pull is 0.5 s) it comes over the top lanes and
// stays on the upper playfield, also when the plunger is held for a second.
// No pull sends it back into the lane once it left, round the left orbit,
// or down the left outlane.
TEST_F(DemoLaunchTest, EveryPullLengthHasItsPlace) {
    for (Qd::s32 pull : {12, 20}) {
        const Launch l = playLaunch(pull, 240);
        EXPECT_GT(l.topZ, 0.48f) << "pull " << pull << ": the ball did not move";
        EXPECT_EQ(l.trace.find("FireBall"), std::string::npos) << "pull " << pull;
    }
    for (Qd::s32 pull : {28, 36, 44, 48, 52}) {
        const Launch l = playLaunch(pull, 960);
        EXPECT_GT(l.topZ, -0.36f) << "pull " << pull << ": still in the lane";
        EXPECT_GT(l.endX, 0.225f) << "pull " << pull << ": back at the plunger";
        EXPECT_GT(l.endZ, 0.40f) << "pull " << pull;
    }
    float lastTopX = 1.0f;
    for (Qd::s32 pull : {56, 60, 64, 68, 72}) {
        const Launch l = playLaunch(pull);
        EXPECT_LT(l.topZ, -0.42f) << "pull " << pull << ": over the lane's top";
        EXPECT_GT(l.topZ, -0.47f) << "pull " << pull << ": below the top lanes";
        EXPECT_GT(l.topX, 0.14f) << "pull " << pull << ": the upper right";
        EXPECT_LT(l.topX, lastTopX) << "pull " << pull << ": further left than a shorter pull";
        lastTopX = l.topX;
        EXPECT_LT(l.endX, 0.225f) << "pull " << pull << ": on the playfield";
        EXPECT_FALSE(l.backInLane) << "pull " << pull;
        EXPECT_FALSE(l.leftOrbit) << "pull " << pull;
        EXPECT_FALSE(l.leftOutlane) << "pull " << pull;
    }
    for (Qd::s32 pull : {116, 120, 148, 240}) {
        const Launch l = playLaunch(pull);
        EXPECT_LT(l.topZ, -0.51f) << "pull " << pull << ": up to the top lanes";
        EXPECT_LT(l.topX, 0.06f) << "pull " << pull << ": over the top lanes";
        EXPECT_GT(l.topX, -0.06f) << "pull " << pull << ": over the top lanes";
        EXPECT_LT(l.atTwoZ, -0.25f) << "pull " << pull << ": on the upper playfield two seconds later";
        EXPECT_FALSE(l.backInLane) << "pull " << pull;
        EXPECT_FALSE(l.leftOrbit) << "pull " << pull;
        EXPECT_FALSE(l.leftOutlane) << "pull " << pull;
        EXPECT_LT(l.endX, 0.225f) << "pull " << pull << ": on the playfield";
    }
}

// Launches that once left the ball lying still out of reach (wedged between
// a post and a ramp's side, between a ramp and the vari-target, between a
// slingshot and an inlane post): with pulls of every length and a nudge at
// several times, no ball lies still outside the lane for two seconds.
TEST_F(DemoLaunchTest, NoLaunchLeavesTheBallLyingStill) {
    struct Case {
        Qd::s32 pull, nudgeAt;
    } cases[] = {{55, 150}, {70, 300}, {100, 150}, {80, 0}, {95, 300}, {110, 150}, {120, 600}, {135, 0}, {150, 300}};
    for (const Case& c : cases) {
        std::vector<TableScriptEvent> more;
        if (c.nudgeAt) {
            more.emplace_back(60 + c.pull + c.nudgeAt, "nudge_left", true);
            more.emplace_back(60 + c.pull + c.nudgeAt + 4, "nudge_left", false);
        }
        const Launch l = playLaunch(c.pull, 4800, more);
        EXPECT_LT(l.longestStill, 480) << "pull " << c.pull << ", nudge at " << c.nudgeAt << ": still at (" << l.stillX
                                       << ", " << l.stillY << ", " << l.stillZ << ")";
    }
}

// A ball that comes to rest out of the player's reach (here behind the top
// arch in the upper left corner, as if it had flown over the arch) is found
// by the table's stuck-ball watchdog three seconds later, put back into the
// plunger lane and kicked up it; the game goes on with the same ball.
TEST_F(DemoLaunchTest, TheWatchdogFreesABallLyingOutOfReach) {
    class Sides : public HeadlessRunSides {
    public:
        void attach(PhysicsPlayTable& play, GLTable& table) override {
            HeadlessRunSides::attach(play, table);
            play_ = &play;
        }
        PhysicsPlayTable* play_ = nullptr;
    } sides;
    TableSession run(&sides);
    std::string error;
    ASSERT_TRUE(run.open(LaunchFolder, error)) << error;
    run.setEvents({{10, "start", true}, {12, "start", false}, {60, "plunger", true}, {114, "plunger", false}});
    run.enableTrace();
    run.runTo(400);
    ASSERT_NE(sides.play_, nullptr);
    Physics::Ball& ball = sides.play_->ball(0);
    ball.position = Physics::Point3_float(-0.245f, 0.0135f, -0.50f);
    ball.velocity = Physics::Point3_float(0.0f, 0.0f, 0.0f);
    float b[3];
    run.runTo(600);
    run.ballPosition(b);
    EXPECT_LT(b[0], -0.2f) << "the ball lies behind the arch";
    EXPECT_LT(b[2], -0.35f);
    EXPECT_EQ(run.trace().find("Stuck Escaped"), std::string::npos);
    run.runTo(1400);
    const std::string& trace = run.trace();
    const size_t escaped = trace.find(" Stuck Escaped 0\n");
    ASSERT_NE(escaped, std::string::npos) << trace;
    const Qd::s32 frame = std::stoi(trace.substr(trace.rfind('\n', escaped) + 1));
    // It comes to rest in the corner at about frame 540.
    EXPECT_GT(frame, 540 + 700) << "about three seconds of rest";
    EXPECT_LT(frame, 540 + 780);
    EXPECT_NE(trace.find(std::to_string(frame) + " Game hideBall 0\n"), std::string::npos);
    EXPECT_NE(trace.find(" Launched Signal1 void\n", escaped), std::string::npos) << "kicked up the lane";
    EXPECT_EQ(trace.find(" Drained ballout", escaped), std::string::npos) << "no ball lost";
    run.ballPosition(b);
    EXPECT_LT(b[1], 0.02f) << "back on the playfield";
}

// A ball thrown off the playfield (outside the outer walls, where there is
// no floor) falls onto the outhole sensor and is drained within a second: the game takes it out of play (here
// in the ball saver's window, so it is saved and a new ball served) rather
// than waiting for a ball nobody can reach.
TEST_F(DemoLaunchTest, ABallOffThePlayfieldIsDrained) {
    class Sides : public HeadlessRunSides {
    public:
        void attach(PhysicsPlayTable& play, GLTable& table) override {
            HeadlessRunSides::attach(play, table);
            play_ = &play;
        }
        PhysicsPlayTable* play_ = nullptr;
    } sides;
    TableSession run(&sides);
    std::string error;
    ASSERT_TRUE(run.open(LaunchFolder, error)) << error;
    run.setEvents({{10, "start", true}, {12, "start", false}, {60, "plunger", true}, {180, "plunger", false}});
    run.enableTrace();
    run.runTo(600);
    ASSERT_NE(sides.play_, nullptr);
    ASSERT_EQ(run.trace().find(" Game hideBall"), std::string::npos);
    Physics::Ball& ball = sides.play_->ball(0);
    ball.position = Physics::Point3_float(0.40f, 0.03f, -0.10f);
    ball.velocity = Physics::Point3_float(0.0f, 0.0f, 0.0f);
    run.runTo(840);
    const std::string& trace = run.trace();
    const size_t drained = trace.find(" Game hideBall 0\n");
    ASSERT_NE(drained, std::string::npos) << trace;
    const Qd::s32 frame = std::stoi(trace.substr(trace.rfind('\n', drained) + 1));
    EXPECT_LT(frame, 600 + 240) << "within a second";
    // The table's own outhole sensor reports it, not the runner.
    const size_t seen = trace.find(" Outhole enteredList 0\n");
    ASSERT_NE(seen, std::string::npos) << trace;
    EXPECT_LT(seen, drained);
    EXPECT_NE(trace.find(" Saver ballSaved void\n", drained), std::string::npos);
    EXPECT_NE(trace.find(" Launcher prepareBall void\n", drained), std::string::npos) << "the next ball";
}

// The ball's contact sounds leave the course alone: the scripted game played
// with impact samples on every surface (as the game has them from the
// table's sample objects, which a headless run leaves without sound) ends
// in the state of the game played without any.
TEST_F(DemoLaunchTest, TheContactSoundsLeaveTheCourseAlone) {
    class Sides : public HeadlessRunSides {
    public:
        explicit Sides(bool sounding) : sounding_(sounding) {}
        void attach(PhysicsPlayTable& play, GLTable& table) override {
            HeadlessRunSides::attach(play, table);
            if (!sounding_)
                return;
            for (Qd::s32 slot = Physics::kFirstCollidingKind; slot < Physics::kSurfaceMaterialCount; ++slot) {
                Physics::SurfaceMaterial& m = play.world.surfaceMaterials[slot];
                m.addImpactSample(1);
                m.addImpactSample(2);
                m.addImpactSample(3);
                play.world.setMaterialVelocityMin(slot, 0.05f);
                play.world.setMaterialVelocityMax(slot, 1.5f);
            }
        }
        bool sounding_;
    };
    std::vector<TableScriptEvent> events;
    std::string error;
    {
        std::ifstream in(std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_TRUE(glParseTableScript(text.str(), events, error)) << error;
    }
    std::string hashes[2];
    for (int sounding = 0; sounding < 2; ++sounding) {
        Sides sides(sounding != 0);
        TableSession run(&sides);
        ASSERT_TRUE(run.open(LaunchFolder, error)) << error;
        run.setEvents(events);
        run.runTo(6000);
        hashes[sounding] = run.stateHash();
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

// The plunger fires only the served ball lying in the lane: a pull while
// the ball is out on the playfield, or between its drain and the serve of
// the next one (when the drained ball is back in the lane), moves nothing.
TEST_F(DemoLaunchTest, ThePlungerFiresOnlyAServedBallInTheLane) {
    HeadlessRunSides sides;
    TableSession run(&sides);
    std::string error;
    ASSERT_TRUE(run.open(LaunchFolder, error)) << error;
    // Fired at 60 + 120; then pulled again while the ball is up the table.
    run.setEvents({{10, "start", true},
                   {12, "start", false},
                   {60, "plunger", true},
                   {180, "plunger", false},
                   {400, "plunger", true},
                   {520, "plunger", false}});
    run.enableTrace();
    run.runTo(700);
    const std::string& trace = run.trace();
    EXPECT_NE(trace.find(" FireBall Signal1 0\n"), std::string::npos) << "the served ball was fired";
    const size_t second = trace.find(" Launch_kontroll launchDetected", trace.find(" FireBall Signal1 0\n"));
    ASSERT_NE(second, std::string::npos) << "the second release";
    EXPECT_NE(trace.find(" Fire Signal2 void\n", second), std::string::npos) << "the lane was asked for its ball";
    EXPECT_EQ(trace.find(" FireBall", second), std::string::npos) << "nothing fired from the playfield";

    // The demo script's first ball drains at frame 4531 and the extra ball
    // is served at 4770: a pull in between leaves the ball in the lane.
    TableSession drained(&sides);
    ASSERT_TRUE(drained.open(LaunchFolder, error)) << error;
    drained.setEvents({{10, "start", true},
                       {12, "start", false},
                       {40, "plunger", true},
                       {100, "plunger", false},
                       {920, "flipper_left", true},
                       {932, "flipper_left", false},
                       {960, "flipper_right", true},
                       {972, "flipper_right", false},
                       {4560, "plunger", true},
                       {4680, "plunger", false}});
    drained.enableTrace();
    drained.runTo(4769);
    const std::string& t = drained.trace();
    const size_t out = t.find("4531 Game startBallOutGame");
    ASSERT_NE(out, std::string::npos) << t.substr(t.size() > 4000 ? t.size() - 4000 : 0);
    ASSERT_NE(t.find(" Launch_kontroll launchDetected", out), std::string::npos);
    EXPECT_EQ(t.find(" FireBall", out), std::string::npos) << "the drained ball waits for its serve";
    float b[3];
    drained.ballPosition(b);
    EXPECT_GT(b[2], 0.48f) << "still in the lane";
}
