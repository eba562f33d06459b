// The stuck-ball watchdog: scripted ball positions, legal sensors, captured
// and physics-off balls, the Aura, time-out changes and the escape reports.
#include "tests/sensors/sensor_test_support.h"

#include "logic/blocks/timer.h"
#include <functional>
#include "logic/core/type_map.h"
#include "table/balls/ball.h"
#include "table/sensors/stick_barrier.h"

#include <gtest/gtest.h>

namespace {

struct Watchdog : ::testing::Test {
    SensorTestEngine e;
    void SetUp() override {
        e.nodes = {"aura_node", "hole_node"};
        e.addBalls(2);
        ASSERT_TRUE(e.load("watchdog.py"));
        // The launcher first: the ball manager keeps the launcher it finds.
        const char* launcher =
            GLTypeMap::instance().findExact(GLStr::fromText("PlungerLauncher")) ? "PlungerLauncher" : "LauncherBase";
        for (const char* t : {launcher, "BallManager"}) {
            GLStr n = GLStr::fromText(t == launcher ? "LauncherBase" : t);
            GLTarget* o = e.createObject(GLStr::fromText(t), n, n, true);
            ASSERT_NE(o, nullptr);
        }
        e.traceAll("wd");
        e.traceAll("BallManager");
        e.traceAll("LauncherBase");
        // Ball 1 rolls along, out of the way of the tests of ball 0.
        e.placeBall(0, 0.1f, 0.0f, 0.2f);
    }
    StickBarrier* wd() { return dynamic_cast<StickBarrier*>(e.object("wd")); }
    // Frames of 1/60 s; ball 1 moves 1 cm per frame.
    void run(int frames) {
        for (int f = 0; f < frames; ++f) {
            e.placeBall(1, 0.01f * static_cast<float>(SensorTrace::instance().frame), 0.0f, 0.0f);
            e.holdSensors();
            e.run(1);
        }
    }
    // The frames of "wd.Escaped" lines.
    std::vector<int> escapes(const std::string& t) {
        std::vector<int> out;
        for (size_t p = 0; (p = t.find(" wd.Escaped 0", p)) != std::string::npos; ++p) {
            size_t start = t.rfind('\n', p);
            out.push_back(std::stoi(t.substr(start == std::string::npos ? 0 : start + 1)));
        }
        return out;
    }
};

TEST_F(Watchdog, OneTimerPerBallNamedAfterTheBarrier) {
    ASSERT_EQ(wd()->stickTimers.count(), 2);
    EXPECT_EQ(e.object("wd_BallStickTimer0"), wd()->stickTimers[0]);
    EXPECT_EQ(e.object("wd_BallStickTimer1"), wd()->stickTimers[1]);
}

TEST_F(Watchdog, AStillBallIsReportedAfterTheTimeOutThenAgainOneTimeOutLater) {
    run(1000);
    std::string t = SensorTrace::instance().take();
    std::vector<int> at = escapes(t);
    ASSERT_EQ(at.size(), 2u) << t;
    // The smoothed position starts at the origin and reaches the ball within
    // 3 mm after 15 frames; the wait starts then and goes off 7 s (420
    // frames) later; the next wait starts after the alarm clears.
    EXPECT_NEAR(at[0], 436, 2);
    EXPECT_NEAR(at[1] - at[0], 422, 2);
    size_t p = t.find(" wd.Escaped 0\n");
    std::string frame = std::to_string(at[0]);
    EXPECT_NE(t.find(frame + " wd.Escaped 0\n" + frame + " BallManager.hideBall 0\n" + frame +
                     " LauncherBase.autoLaunchNeed void\n"),
              std::string::npos)
        << t.substr(p, 200);
    EXPECT_EQ(t.find("Escaped 1"), std::string::npos);
}

TEST_F(Watchdog, ExemptBallsAreNotReported) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"captured", [&] { e.captured[0] = true; }},
        {"physics off", [&] { e.physicsOn[0] = false; }},
        {"in the legal sensor", [&] { e.stepSensor("hole_node", 0b1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        run(1000);
        EXPECT_TRUE(escapes(SensorTrace::instance().take()).empty());
        e.captured[0] = false;
        e.physicsOn[0] = true;
        e.stepSensor("hole_node", 0);
        wd()->stickTimers[0]->cancel();
    }
}

TEST_F(Watchdog, CreepingCountsAsStillAMoveRestartsTheWait) {
    // 2.4 mm over the time-out is still stuck.
    for (int f = 0; f < 500; ++f) {
        e.placeBall(0, 0.1f + 0.0000048f * static_cast<float>(f), 0.0f, 0.2f);
        run(1);
    }
    EXPECT_EQ(escapes(SensorTrace::instance().take()).size(), 1u);
    // 5 mm after 4 s restarts the wait: the next report is 7 s after the move.
    e.placeBall(0, 0.2f, 0.0f, 0.2f);
    run(5);
    SensorTrace::instance().take();
    int moved = SensorTrace::instance().frame;
    run(240);
    e.placeBall(0, 0.205f, 0.0f, 0.2f);
    run(600);
    std::vector<int> at = escapes(SensorTrace::instance().take());
    ASSERT_EQ(at.size(), 1u);
    EXPECT_GT(at[0], moved + 240 + 400);
}

TEST_F(Watchdog, SetStickTimeoutRestartsWaitingTimersAndResetRestoresIt) {
    run(60); // ball 0 has waited 1 s
    float called = e.time;
    e.callFloat("wd", "setStickTimeout", 2.0f);
    EXPECT_FLOAT_EQ(wd()->stickTimers[0]->alarmTime, called + 2.0f);
    run(200);
    std::vector<int> at = escapes(SensorTrace::instance().take());
    ASSERT_FALSE(at.empty());
    EXPECT_NEAR(at[0], 60 + 121, 2);
    wd()->restartTimer();
    EXPECT_FLOAT_EQ(wd()->stickTimeOut, 7.0f);

    // A time-out of 0: reported in the frame after the wait started.
    e.callFloat("wd", "setStickTimeout", 0.0f);
    wd()->stickTimers[0]->cancel();
    SensorTrace::instance().take();
    int start = SensorTrace::instance().frame;
    run(3);
    at = escapes(SensorTrace::instance().take());
    ASSERT_FALSE(at.empty());
    EXPECT_EQ(at[0], start + 2);
}

TEST_F(Watchdog, LeavingTheAuraIsAnEscapeWhenThePhysicsIsOn) {
    e.stepSensor("aura_node", 0b11);
    e.run(1);
    e.physicsOn[1] = false;
    e.captured[0] = true; // captured or not, leaving the Aura counts
    e.stepSensor("aura_node", 0);
    e.run(1);
    std::string t = SensorTrace::instance().take();
    EXPECT_NE(t.find("2 wd.Escaped 0\n2 BallManager.hideBall 0\n2 LauncherBase.autoLaunchNeed void\n"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("Escaped 1"), std::string::npos);
}

TEST_F(Watchdog, ResetBallStickTimerChecksItsIndex) {
    run(10);
    EXPECT_TRUE(wd()->stickTimers[0]->active);
    e.callInt("wd", "resetBallStickTimer", 0);
    EXPECT_FALSE(wd()->stickTimers[0]->active);
    EXPECT_EQ(wd()->stickTimers[0]->alarmTime, 0.0f);
    e.callInt("wd", "resetBallStickTimer", 7);  // no such ball: nothing
    e.callInt("wd", "resetBallStickTimer", -1);
    EXPECT_EQ(wd()->rangeLogged, 1);
}

// A ball's stick timer is saved with the watchdog's timers: reading a logic
// state back keeps a running wait instead of restarting it.
TEST_F(Watchdog, ARestoredStateKeepsARunningStickTimer) {
    GLStr n = GLStr::fromText("ball0");
    auto* ball = dynamic_cast<GLBall*>(e.createObject(GLStr::fromText("Ball"), n, n, true));
    ASSERT_NE(ball, nullptr);
    ball->number = 0;
    run(100);
    Timer* timer = wd()->stickTimers[0];
    ASSERT_TRUE(timer->active);
    const float left = timer->getTimeLeft();
    ASSERT_GT(left, 0.0f);
    ASSERT_TRUE(copyLogicState(e, e));
    EXPECT_TRUE(timer->active);
    EXPECT_EQ(timer->processEnabled, 1);
    EXPECT_NEAR(timer->getTimeLeft(), left, 1e-4f);
}

TEST_F(Watchdog, NoAutoHandlingReportsOnlyEscaped) {
    wd()->autoEscapeHandle = false;
    e.stepSensor("aura_node", 0b1);
    e.run(1);
    e.stepSensor("aura_node", 0);
    e.run(1);
    EXPECT_EQ(SensorTrace::instance().take(), "2 wd.Escaped 0\n");
}

} // namespace
