// The camera manager over a recording play table: the cameras it collects,
// the view it shows at reset, the mode timer, the tracked ball, the view
// button and the special view, camera interfaces, split screen, the
// next-generation rules and the view shown again after a snapshot.
#include "tests/cameras/cameras_support.h"

#include "logic/blocks/timer.h"
#include "logic/providers/permanent_storage.h"
#include "table/balls/ball_manager.h"
#include "table/cameras/cameras.h"

#include <gtest/gtest.h>

namespace {

const char* const ManagerSignals[][2] = {
    {"selected", "txt, set"},
    {"default", "sink, set"},
    {"disabled", "sink, inc1"},
    {"enabled", "sink, inc1"},
    {"cameraJustPressed", "sink, inc1"},
    {"ps3_specialViewPressed", "sink, inc1"},
    {"ps3_specialViewActivated", "sink, inc1"},
    {"ps3_specialViewDeactivated", "sink, inc1"},
    {"changeNotAllowed", "sink, inc1"},
};
const char* const NgSignals[][2] = {
    {"cameraJustPressedMultiball", "sink, inc1"}, {"defaultMulti", "sink, set"},
    {"singleCameraSelected", "sink, set"},        {"splitScreenCameraSelected", "sink, inc1"},
    {"multiCameraSelected", "sink, set"},
};

std::string camera(const std::string& var, const std::string& index, bool multi) {
    std::string s = "    " + var + " = create(1, \"" + var + "\")\n";
    if (!index.empty())
        s += "    " + var + ".index = " + index + "\n";
    s += "    " + var + ".cameraName = \"name_" + var + "\"\n";
    for (const char* p : {"centerDummy", "bottomLimitDummy", "topLimitDummy", "bottomCamera", "topCamera"})
        s += "    " + var + "." + p + " = \"" + var + "_" + p + "\"\n";
    if (multi)
        s += "    " + var + ".MultiballCamera = True\n";
    return s;
}

// A manager with cameras at slots 0 and 2 (2 for multiball), cameras with
// a negative, an unset and a far too large index, two fixed interfaces
// ("lock" blocks changes, "free" allows them) and sinks for every signal.
std::string managerLogic(const char* managerType, const std::string& extra = "") {
    const bool ng = std::string(managerType) == "CameraManagerNG";
    std::string body = "    mgr = create(0, \"mgr\")\n    mgr.changeTimeout = 0.5\n    mgr.FixedCamera = \"fixed\"\n"
                       "    mgr.SplitScreenFixedCamera = \"split\"\n";
    body += camera("c0", "0", false) + camera("c2", "2", true) + camera("neg", "-1", false) +
            camera("unset", "", false) + camera("big", "1000000000000", false);
    body += R"(    lock = create(2, "lock")
    lock.Camera = "lockview"
    free = create(2, "free")
    free.Camera = "freeview"
    free.disableChange = "vantorDevezez_platformDefault"
    sink = create(3, "sink")
    txt = create(4, "txt")
    bm = create(5, "bm")
)";
    for (const auto& s : ManagerSignals)
        body += std::string("    mgr.connect(") + s[0] + ", " + s[1] + ")\n";
    if (ng)
        for (const auto& s : NgSignals)
            body += std::string("    mgr.connect(") + s[0] + ", " + s[1] + ")\n";
    for (const char* i : {"lock", "free"})
        for (const char* s : {"activated", "notAllowed", "deactivated"})
            body += std::string("    ") + i + ".connect(" + s + ", sink, inc1)\n";
    return cameraLogic({managerType, "Camera", "SimpleFixedCameraInterface", "IntNumber", "String", "BallManager"},
                       body + extra);
}

class ManagerTest : public ::testing::TestWithParam<const char*> {
protected:
    void open(const char* type, const std::string& extra = "") {
        t = std::make_unique<CameraTable>(managerLogic(type, extra));
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        t->start();
        m = t->as<CameraManager>("mgr");
        bm = t->as<BallManager>("bm");
        ASSERT_TRUE(m && bm);
        ASSERT_EQ(t->table().cameraManager, static_cast<GLTableCameraManager*>(m));
        // The first frame ends the table's (empty) game.
        t->frames(1);
        setBalls(1, 0);
        frames(1);
        t->takeTrace();
        t->takeViews();
    }
    void setBalls(Qd::s32 onPlayfield, Qd::s32 balloutAt) {
        onField = onPlayfield;
        bm->BalloutAt = balloutAt;
    }
    // Frames with the set number of balls on the playfield (the ball
    // manager's own step forgets it every frame, after the camera step).
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            bm->ActualyCalculatedBallsLeftOnThePlayfiled = onField;
            t->frames(1);
        }
    }
    Qd::s32 onField = 1;
    std::unique_ptr<CameraTable> t;
    CameraManager* m = nullptr;
    BallManager* bm = nullptr;
};

// The dummies view of a camera as the play table receives it.
std::string dummiesView(const std::string& c, int ball = 0, bool force = false) {
    return "mode 2\nball " + std::to_string(ball) + "\ndummies " + c + "_bottomLimitDummy " + c + "_topLimitDummy " + c +
           "_bottomCamera " + c + "_centerDummy " + c + "_topCamera" + (force ? " force" : "") + "\n";
}
const std::string C0View = dummiesView("c0");

TEST(CameraManager, CollectsCamerasAtTheirIndexAndSkipsThoseWithoutASlot) {
    CameraTable t(managerLogic("CameraManager"));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* m = t.as<CameraManager>("mgr");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->cameras.count(), 3);
    EXPECT_EQ(m->cameras[0], t.as<GLCamera>("c0"));
    EXPECT_EQ(m->cameras[1], nullptr);
    EXPECT_EQ(m->cameras[2], t.as<GLCamera>("c2"));
    Qd::s32 slots[CameraManager::SlotListCapacity];
    Qd::s32 n = 0;
    m->listCameraSlots(slots, n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[1], 2);
    for (const char* c : {"c0", "c2", "neg", "unset", "big"})
        EXPECT_EQ(t.as<GLCamera>(c)->manager, m) << c;
    // The resets of the table's start (its activate and reset passes) showed
    // camera 0 and switched the inset off.
    const std::string reset = C0View + "pip off\n";
    EXPECT_EQ(t.takeViews(), "start node camera\n" + reset + reset);
    EXPECT_TRUE(m->EnableFreeCam);
    ASSERT_TRUE(m->changeTimer);
    EXPECT_TRUE(m->changeTimer->name.equalsText("CameraManager(mgr).changeTimer"));
}

TEST_P(ManagerTest, AnEmptyOrOutOfRangeSlotShowsNothing) {
    open(GetParam());
    for (Qd::s64 actual : {1, 3, -1, 0x7FFFFFFF}) {
        m->Actual = actual;
        m->applyCamera(false);
        EXPECT_EQ(t->takeViews(), "") << actual;
    }
}

TEST_P(ManagerTest, StoredIndexIsReadAtReset) {
    open(GetParam());
    PermanentStorageGroup* g = t->table().getPermanentStorageGroup(Qd::PureString("camera", 6));
    ASSERT_TRUE(g);
    const bool ng = std::string(GetParam()) == "CameraManagerNG";
    ASSERT_EQ(g->values.count(), ng ? 2 : 1);
    g->values[0] = BookingValue(-3);
    if (ng)
        g->values[1] = BookingValue(-4);
    m->reset();
    // A negative single-ball choice falls back to 0; the multiball one stays.
    EXPECT_EQ(m->Actual, 0);
    if (ng) {
        EXPECT_EQ(static_cast<CameraManagerNG*>(m)->ActualMulti, -4);
    }
    g->values[0] = BookingValue::fromFloat(1.6f);
    m->reset();
    EXPECT_EQ(m->Actual, 2);
    GLUcs2 bad;
    bad.assignText("two");
    g->values[0] = BookingValue(bad);
    m->reset();
    EXPECT_EQ(m->Actual, 0);
}

TEST_P(ManagerTest, TheModeFollowsTheBallsAfterTheChangeTimeout) {
    open(GetParam());
    setBalls(2, 0);
    frames(20); // 0.33 s
    EXPECT_EQ(m->CameraMode, 0);
    EXPECT_EQ(t->takeViews(), "");
    frames(15);
    EXPECT_EQ(m->CameraMode, 1);
    const bool ng = std::string(GetParam()) == "CameraManagerNG";
    // Mode 1 shows the fixed node, or the multiball choice of the NG manager.
    EXPECT_EQ(t->takeViews(), ng ? C0View : std::string("node fixed\n"));
    // A return to one ball before the timeout cancels the change back.
    setBalls(1, 0);
    frames(10);
    setBalls(2, 0);
    frames(40);
    EXPECT_EQ(m->CameraMode, 1);
    EXPECT_EQ(t->takeViews(), "");
    setBalls(1, 0);
    frames(40);
    EXPECT_EQ(m->CameraMode, 0);
    EXPECT_EQ(t->takeViews(), C0View);
}

TEST_P(ManagerTest, AFirstRequestStandsUntilCancelled) {
    open(GetParam());
    m->requestMode(1);
    ASSERT_TRUE(m->timerRunning());
    EXPECT_EQ(m->pendingMode, 1);
    m->requestMode(0);
    EXPECT_FALSE(m->timerRunning());
    EXPECT_EQ(m->pendingMode, 0);
    frames(60);
    EXPECT_EQ(m->CameraMode, 0);
}

TEST_P(ManagerTest, TheViewFollowsTheLatestMovingFreeBall) {
    open(GetParam());
    t->addBalls(4);
    t->ball(0).setVelocity(1, 0, 0);
    t->ball(1).setVelocity(0, 0.02f, 0); // squared speed exactly the limit
    t->ball(2).setVelocity(0, 0, 0.0199f);
    t->ball(3).setVelocity(0, 0, 0);
    frames(1);
    EXPECT_EQ(m->trackedBall, 1);
    EXPECT_EQ(t->takeViews(), dummiesView("c0", 1));
    // Captured, resting and stopped balls are passed over; with no
    // candidate the view keeps its ball.
    t->ball(0).setVelocity(1, 0, 0);
    t->ball(1).captured = true;
    frames(1);
    EXPECT_EQ(m->trackedBall, 0);
    t->takeViews();
    t->ball(0).setVelocity(0, 0, 0);
    frames(3);
    EXPECT_EQ(m->trackedBall, 0);
    EXPECT_EQ(t->takeViews(), "");
    // No new ball is taken while an interface holds the view.
    t->call("lock", "activate");
    t->takeViews();
    t->ball(3).setVelocity(0, 1, 0);
    frames(1);
    EXPECT_EQ(m->trackedBall, 0);
    EXPECT_EQ(t->takeViews(), "");
}

TEST_P(ManagerTest, AShortPressIsReportedAndALongOneShowsTheSpecialView) {
    open(GetParam());
    t->pad().held = true;
    frames(2);
    t->pad().held = false;
    frames(1);
    EXPECT_EQ(t->takeTrace(), "mgr ps3_specialViewPressed void\nmgr cameraJustPressed void\n");

    t->pad().held = true;
    frames(1);
    EXPECT_EQ(t->takeTrace(), "mgr ps3_specialViewPressed void\n");
    frames(17);
    EXPECT_EQ(t->takeTrace(), "");
    EXPECT_EQ(t->play().physicsPause, 0);
    frames(2);
    EXPECT_EQ(t->takeTrace(), "mgr ps3_specialViewActivated void\n");
    EXPECT_EQ(t->play().physicsPause, 1);
    // Free-camera calls are ignored while the special view lasts.
    t->callBool("mgr", "EnableFreeCam", false);
    EXPECT_TRUE(m->EnableFreeCam);
    t->pad().held = false;
    frames(1);
    const bool ng = std::string(GetParam()) == "CameraManagerNG";
    EXPECT_EQ(t->takeTrace(),
              std::string("mgr ps3_specialViewDeactivated void\n") + (ng ? "mgr singleCameraSelected 0\n" : ""));
    EXPECT_EQ(t->takeViews(), C0View);
    EXPECT_EQ(t->play().physicsPause, 0);

    // Without the free camera a long hold is a short press.
    t->callBool("mgr", "EnableFreeCam", false);
    t->pad().held = true;
    frames(30);
    t->pad().held = false;
    frames(1);
    EXPECT_EQ(t->takeTrace(), "mgr ps3_specialViewPressed void\nmgr cameraJustPressed void\n");
}

TEST_P(ManagerTest, ABlockingInterfaceOnlyStoresTheSelection) {
    open(GetParam());
    t->call("lock", "activate");
    EXPECT_EQ(t->takeTrace(), "lock activated void\nmgr disabled void\n");
    EXPECT_EQ(t->takeViews(), "node lockview\n");
    EXPECT_EQ(m->ActiveCamera, t->as<CameraInterface>("lock"));
    m->selectCamera(2);
    EXPECT_EQ(m->Actual, 2);
    EXPECT_EQ(t->table().getPermanentStorageGroup(Qd::PureString("camera", 6))->values[0].intValue, 2);
    // The NG manager also takes the multiball camera as its multiball choice.
    const bool ng = std::string(GetParam()) == "CameraManagerNG";
    EXPECT_EQ(t->takeTrace(), ng ? "mgr defaultMulti 2\n" : "");
    EXPECT_EQ(t->takeViews(), "");
    t->pad().held = true;
    frames(1);
    t->pad().held = false;
    frames(1);
    EXPECT_EQ(t->takeTrace(), "mgr ps3_specialViewPressed void\nmgr changeNotAllowed void\n");
    t->call("lock", "restore");
    EXPECT_EQ(t->takeTrace(),
              std::string("lock deactivated void\nmgr enabled void\n") + (ng ? "mgr singleCameraSelected 2\n" : ""));
    EXPECT_EQ(m->ActiveCamera, nullptr);
}

TEST_P(ManagerTest, AnAllowingInterfaceEndsOnASelection) {
    open(GetParam());
    // Its platform default became "False" at start.
    EXPECT_TRUE(t->as<CameraInterface>("free")->allowsChange());
    t->call("free", "activate");
    t->takeTrace();
    t->takeViews();
    m->selectCamera(0);
    const bool ng = std::string(GetParam()) == "CameraManagerNG";
    EXPECT_EQ(t->takeTrace(), std::string("mgr selected 'name_c0'\nfree deactivated void\n") +
                                  (ng ? "mgr singleCameraSelected 0\n" : ""));
    EXPECT_EQ(t->takeViews(), C0View);
    EXPECT_EQ(m->ActiveCamera, nullptr);
    // "restore" of an allowing interface shows the manager's camera without
    // "enabled".
    t->call("free", "activate");
    t->takeTrace();
    t->call("free", "restore");
    EXPECT_EQ(t->takeTrace(), std::string("free deactivated void\n") + (ng ? "mgr singleCameraSelected 0\n" : ""));
}

TEST_P(ManagerTest, AnInterfaceInMultiballIsRefusedUnlessAReturnIsPending) {
    open(GetParam());
    setBalls(2, 0);
    frames(40);
    ASSERT_EQ(m->CameraMode, 1);
    EXPECT_EQ(m->pendingMode, 1);
    t->takeTrace();
    t->takeViews();
    t->call("lock", "activate");
    EXPECT_EQ(t->takeTrace(), "lock notAllowed void\n");
    EXPECT_EQ(t->takeViews(), "");
    setBalls(1, 0);
    frames(1);
    ASSERT_TRUE(m->timerRunning());
    EXPECT_EQ(m->pendingMode, 0);
    t->call("lock", "activate");
    EXPECT_EQ(m->CameraMode, 0);
    EXPECT_FALSE(m->timerRunning());
    EXPECT_EQ(t->takeViews(), "node lockview\n");
}

TEST_P(ManagerTest, ASplitScreenTableShowsItsFixedNode) {
    open(GetParam());
    t->play().splitScreen = true;
    t->call("free", "activate");
    EXPECT_EQ(t->takeViews(), "node freeview\n");
    t->takeTrace();
    m->applyCamera(false);
    EXPECT_EQ(t->takeViews(), "node split\n");
    const bool ng = std::string(GetParam()) == "CameraManagerNG";
    EXPECT_EQ(t->takeTrace(), ng ? "mgr splitScreenCameraSelected void\n" : "free deactivated void\n");
    EXPECT_EQ(m->ActiveCamera, nullptr);
    // The override flag lifts it, and its change shows the view again.
    t->table().setCameraHold(1);
    EXPECT_EQ(t->takeViews(), dummiesView("c0", 0, true));
}

INSTANTIATE_TEST_SUITE_P(Both, ManagerTest, ::testing::Values("CameraManager", "CameraManagerNG"));

} // namespace
