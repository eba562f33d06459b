// Launchers and ball savers: request counting, the launch sequences, the
// save windows and their ends.
#include "tests/balls/balls_support.h"

#include "logic/blocks/timer.h"

#include <gtest/gtest.h>

namespace {

std::string logic() {
    return ballLogic({"BallManager", "PlungerLauncher", "PlungerLauncer_preNG", "Launcher", "BallSaver", "BallSaverNG",
                      "BallManagerInterface", "Cast_VOID_INT", "Cast_BOOL_VOID", "Ball"},
                     R"(    bm = create(1, "bm")
    pl = create(2, "pl")
    pre = create(3, "pre")
    ln = create(4, "ln")
    saver = create(5, "saver")
    ng = create(6, "ng")
    bmi = create(7, "bmi")
    sv = create(8, "sv")
    sb = create(9, "sb")
    b0 = create(10, "ball0")
    pl.connect(prepareBall, sv, cast)
    pl.connect(AutoLaunch, sb, cast)
    pl.connect(autoLaunchNeed, sv, cast)
    pl.connect(maunualLaunchNeed, sv, cast)
    pre.connect(prepareBall, sv, cast)
    pre.connect(startBallSaverAfterLaunch, sv, cast)
    ln.connect(launch, sv, cast)
    ln.connect(ballLaunchedManualy, sv, cast)
    ln.connect(startBallCam, sv, cast)
    saver.connect(on, sv, cast)
    saver.connect(off, sv, cast)
    saver.connect(ballSaved, sv, cast)
    ng.connect(on, sv, cast)
    ng.connect(off, sv, cast)
    ng.connect(ballSaved, sv, cast)
    ng.connect(prepareOff, sv, cast)
)");
}

class LaunchSave : public ::testing::Test {
protected:
    void SetUp() override {
        t = std::make_unique<BallTable>(logic());
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        t->start();
        t->frames(1);
        t->takeTrace();
    }
    template <class T>
    T& get(const char* name) {
        return *dynamic_cast<T*>(t->object(name));
    }
    // Seconds of update steps at 1/240 s.
    void seconds(float s) { t->frames(static_cast<int>(s * 240.0f + 0.5f)); }
    std::unique_ptr<BallTable> t;
};

TEST_F(LaunchSave, RequestsAreCountedUpToFive) {
    auto& pl = get<PlungerLauncher>("pl");
    for (int i = 0; i < 6; ++i)
        t->call("pl", "launchManual");
    EXPECT_EQ(pl.launchReq, 5);
    EXPECT_FALSE(pl.AutoLaunch);
    t->call("pl", "launchAuto");
    EXPECT_EQ(pl.launchReq, 5);
    EXPECT_TRUE(pl.AutoLaunch);
    t->call("pl", "getAutoLaunch");
    EXPECT_EQ(t->takeTrace(), "1 pl AutoLaunch true\n");
}

TEST_F(LaunchSave, PlungerPreparesOncePerLaunch) {
    auto& pl = get<PlungerLauncher>("pl");
    pl.ballHouse = &t->house;
    t->house.inside = (1u << 0) | (1u << 3) | (1u << 31);
    EXPECT_EQ(pl.ballsInHouse(), 3);
    t->call("pl", "launchManual");
    t->call("pl", "launchManual");
    for (int i = 0; i < 3; ++i)
        pl.update(0.0f);
    EXPECT_EQ(t->takeTrace(), "1 pl prepareBall void\n");
    EXPECT_EQ(pl.LaunchSequenceInitiated, LaunchPreparing);
    t->call("pl", "ballPrepared");
    EXPECT_EQ(pl.LaunchSequenceInitiated, LaunchPrepared);
    // A plain launcher base has no house.
    LauncherBase base;
    EXPECT_EQ(base.ballsInHouse(), 0);
}

TEST_F(LaunchSave, LaunchedBallsOpenTheSaver) {
    auto& pl = get<PlungerLauncher>("pl");
    auto& pre = get<PlungerLauncer_preNG>("pre");
    ASSERT_EQ(pl.ballSaver, t->object("saver"));
    // Without a pending request the plain launcher still opens a window...
    t->call("pl", "ballLaunched");
    EXPECT_EQ(t->takeTrace(), "1 saver on void\n");
    // ...the older one does not.
    t->call("pre", "ballLaunched");
    EXPECT_EQ(t->takeTrace(), "");
    t->call("pre", "launchManual");
    pre.LaunchSequenceInitiated = LaunchPrepared;
    t->call("pre", "ballLaunched");
    EXPECT_EQ(t->takeTrace(), "1 pre startBallSaverAfterLaunch void\n");
    EXPECT_EQ(pre.launchReq, 0);
    EXPECT_EQ(pre.LaunchSequenceInitiated, LaunchIdle);
}

TEST_F(LaunchSave, ShooterLaneLauncher) {
    auto& ln = get<Launcher>("ln");
    HouseSensor lane;
    ln.ballin_sensor = &lane;
    ln.ballHouse = &t->house;
    ASSERT_NE(ln.launchTimer, nullptr);
    // A ball in the lane with nothing asked: prepared, timer armed.
    lane.inside = 1;
    ln.update(0.0f);
    EXPECT_EQ(ln.LaunchSequenceInitiated, LaunchPrepared);
    EXPECT_EQ(ln.launchReq, 1);
    EXPECT_TRUE(ln.launchTimer->active);
    // The ball leaves the lane: launching.
    lane.inside = 0;
    lane.left = 1;
    ln.update(0.0f);
    EXPECT_EQ(ln.LaunchSequenceInitiated, LaunchLaunching);
    // It rolls back: an automatic launch.
    lane.left = 0;
    lane.entered = 1;
    ln.update(0.0f);
    EXPECT_TRUE(ln.AutoLaunch);
    EXPECT_EQ(ln.LaunchSequenceInitiated, LaunchLaunching);
    EXPECT_EQ(t->takeTrace(), "1 ln launch void\n1 ln launch void\n");
    // ballPrepared answers by the launch mode.
    lane.entered = 0;
    ln.LaunchSequenceInitiated = LaunchPreparing;
    ln.AutoLaunch = false;
    t->call("ln", "ballPrepared");
    ln.AutoLaunch = true;
    t->call("ln", "ballPrepared");
    EXPECT_EQ(t->takeTrace(), "1 ln startBallCam void\n1 ln launch void\n");
    t->call("ln", "launchButtonPressed");
    EXPECT_EQ(t->takeTrace(), "1 ln launch void\n1 ln ballLaunchedManualy void\n1 saver on void\n");
    t->call("ln", "ballLaunched");
    EXPECT_EQ(ln.LaunchSequenceInitiated, LaunchIdle);
    EXPECT_FALSE(ln.launchTimer->active);
    // A shooter-lane launcher has no auto-launch flag signal and no launch-
    // need signals: these calls emit nothing.
    t->manager()->launcher = &ln;
    t->call("ln", "getAutoLaunch");
    t->call("bmi", "launcANewBall");
    t->call("bmi", "launcANewBall_manual");
    EXPECT_EQ(t->takeTrace(), "");
    // Restarts keep the one launch timer.
    Timer* timer = ln.launchTimer;
    ln.onStart();
    ln.onStart();
    EXPECT_EQ(ln.launchTimer, timer);
}

TEST_F(LaunchSave, BallSaverWindows) {
    auto& s = get<BallSaver>("saver");
    t->callFloat("saver", "setDefaultTime", 10.0f);
    t->call("saver", "saveBallOnce");
    seconds(2);
    EXPECT_TRUE(s.trySave());
    EXPECT_FALSE(s.trySave());
    EXPECT_EQ(t->takeTrace(), "1 saver on void\n481 saver ballSaved void\n481 saver off void\n");
    // A timed window saves every drain and closes with its timer.
    s.startWindow(5.0f);
    EXPECT_TRUE(s.trySave());
    EXPECT_TRUE(s.trySave());
    // A once-window asked inside a timed one only moves its end.
    seconds(2);
    s.startWindowOnce(1.0f);
    EXPECT_FALSE(s.Once);
    EXPECT_NEAR(s.timeLeft(), 1.0f, 1e-3f);
    for (int i = 0; i < 300 && s.isActive(); ++i)
        s.update(0.0f), t->frames(1);
    EXPECT_EQ(t->takeTrace(), "481 saver on void\n481 saver ballSaved void\n481 saver ballSaved void\n" +
                                  std::to_string(t->frame - 1) + " saver off void\n");
}

TEST_F(LaunchSave, BallSaverNGWindows) {
    auto& s = get<BallSaverNG>("ng");
    s.startWindow(8.0f);
    s.startWindow(5.0f);
    EXPECT_NEAR(s.timeLeft(), 8.0f, 1e-3f);
    s.startWindow(12.0f);
    EXPECT_NEAR(s.timeLeft(), 12.0f, 1e-3f);
    EXPECT_EQ(t->takeTrace(), "1 ng on void\n1 ng on void\n1 ng on void\n");
    // The end is announced once; drains are saved until offReady. The
    // saver sees its timer's alarm in the frame it rings.
    for (int i = 0; i < static_cast<int>(12.1f * 240); ++i) {
        t->frames(1);
        s.update(0.0f);
    }
    EXPECT_EQ(s.Active, SaverPreparingOff);
    EXPECT_TRUE(s.trySave());
    t->call("ng", "offReady");
    EXPECT_FALSE(s.trySave());
    std::string f = std::to_string(t->frame);
    std::string trace = t->takeTrace();
    EXPECT_EQ(trace.substr(trace.find(' ')), " ng prepareOff void\n" + f + " ng ballSaved void\n" + f + " ng off void\n");
    // A once-window ends at its save without prepareOff.
    s.defaultTime = 3.0f;
    s.startWindowOnce(-1.0f);
    EXPECT_NEAR(s.timeLeft(), 3.0f, 1e-3f);
    EXPECT_TRUE(s.trySave());
    EXPECT_EQ(t->takeTrace(), f + " ng on void\n" + f + " ng ballSaved void\n" + f + " ng off void\n");
    // saveBall_time(0) takes the default; a negative window leaves the timer.
    t->callFloat("ng", "saveBall_time", 0.0f);
    EXPECT_NEAR(s.timeLeft(), 3.0f, 1e-3f);
    t->call("ng", "saveBallOff");
    t->call("ng", "offReady");
    s.startWindow(-1.0f);
    EXPECT_EQ(s.Active, SaverOn);
    EXPECT_EQ(s.timeLeft(), 0.0f);
}

}  // namespace
