// The next-generation manager's own rules: which choice a selection sets in
// each mode, the multiball choice in mode 1, the top node of multiball
// cameras from logic revision 3, its functions, and the re-collection that
// keeps only the cameras that were asked for.
#include "tests/cameras/cameras_support.h"

#include "logic/providers/permanent_storage.h"
#include "table/balls/ball_manager.h"
#include "table/cameras/cameras.h"

#include <gtest/gtest.h>

namespace {

// Loads a table script with one manager and three cameras, drives it through script calls and
// direct field writes, and checks the result in three places: the manager's fields, the stored
// "camera" group, and the logs of outputs and view requests. Taking a log empties it, so an
// expected string covers what happened since the previous take. The fixture starts the table and
// drops the start-up output first. Camera indices are 0, 1 and 3; the gap at 2 serves the tests
// that need an empty choice.
std::string ngLogic() {
    return cameraLogic({"CameraManagerNG", "BallTrackingCamera", "IntNumber", "String"}, R"(    mgr = create(0, "mgr")
    mgr.SplitScreenFixedCamera = "split"
    single = create(1, "single")
    single.index = 0
    single.cameraName = "name_single"
    single.topCamera = "single_top"
    other = create(1, "other")
    other.index = 1
    other.cameraName = "name_other"
    multi = create(1, "multi")
    multi.index = 3
    multi.MultiballCamera = True
    multi.cameraName = "name_multi"
    multi.topCamera = "multi_top"
    sink = create(2, "sink")
    txt = create(3, "txt")
    mgr.connect(selected, txt, set)
    mgr.connect(default, sink, set)
    mgr.connect(defaultMulti, sink, set)
    mgr.connect(singleCameraSelected, sink, set)
    mgr.connect(multiCameraSelected, sink, set)
    mgr.connect(splitScreenCameraSelected, sink, inc1)
    mgr.connect(cameraJustPressedMultiball, sink, inc1)
    multi.connect(multiBallCamera, sink, inc1)
    multi.connect(singleBallCamera, sink, inc1)
    single.connect(multiBallCamera, sink, inc1)
    single.connect(singleBallCamera, sink, inc1)
)");
}

class NgTest : public ::testing::Test {
protected:
    // Loading is asserted before the start, and the manager before the logs are dropped, because
    // the tests use both pointers unchecked.
    void SetUp() override {
        t = std::make_unique<CameraTable>(ngLogic());
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        t->start();
        m = t->as<CameraManagerNG>("mgr");
        ASSERT_TRUE(m);
        t->takeTrace();
        t->takeViews();
    }
    // Slot 0 of the group pairs with "Actual" and slot 1 with "ActualMulti". The 6 is the length
    // of "camera" without its terminator.
    Qd::s64 stored(Qd::s32 i) {
        return t->table().getPermanentStorageGroup(Qd::PureString("camera", 6))->values[i].intValue;
    }
    std::unique_ptr<CameraTable> t;
    CameraManagerNG* m = nullptr;
};

TEST_F(NgTest, ASelectionSetsTheChoicesOfItsModeAndKind) {
    struct Case {
        Qd::s64 mode;
        const char* camera;
        Qd::s64 actual, actualMulti;
        const char* trace;
    };
    // Each row starts from both choices at 0, so a 0 in the expected columns means that the
    // selection left that choice alone.
    const Case cases[] = {
        // Mode 0: an ordinary camera sets only "Actual", a multiball one both.
        {0, "other", 1, 0, "mgr selected 'name_other'\nmgr singleCameraSelected 1\n"},
        {0, "multi", 3, 3, "mgr defaultMulti 3\nmgr selected 'name_multi'\nmgr singleCameraSelected 3\n"},
        // Mode 1: a multiball camera sets only "ActualMulti", an ordinary one both.
        {1, "multi", 0, 3, "mgr defaultMulti 3\nmgr selected 'name_multi'\nmgr multiCameraSelected 3\n"},
        {1, "other", 1, 1, "mgr defaultMulti 1\nmgr selected 'name_other'\nmgr multiCameraSelected 1\n"},
    };
    for (const Case& c : cases) {
        m->Actual = 0;
        m->ActualMulti = 0;
        m->CameraMode = c.mode;
        // Clears what the previous row stored. The second row leaves 3 in slot 0, and the third
        // expects "Actual" to stay 0, so the comparison with the slot would fail without this.
        t->table().getPermanentStorageGroup(Qd::PureString("camera", 6))->values[0] = BookingValue(0);
        t->call(c.camera, "activate");
        EXPECT_EQ(m->Actual, c.actual) << c.camera << c.mode;
        EXPECT_EQ(m->ActualMulti, c.actualMulti) << c.camera << c.mode;
        EXPECT_EQ(t->takeTrace(), c.trace) << c.camera << c.mode;
        EXPECT_EQ(stored(0), m->Actual);
        if (c.actualMulti) {
            EXPECT_EQ(stored(1), c.actualMulti);
        }
    }
}

TEST_F(NgTest, MultiballCamerasShowTheirTopNodeFromRevisionThree) {
    // Writing the fields directly bypasses the selection, so the views below come from applyCamera
    // alone.
    m->ActualMulti = 3;
    m->CameraMode = 1;
    m->applyCamera(false);
    // The line lists five names separated by single spaces. The first four are empty here, which
    // leaves five spaces before the top camera.
    EXPECT_EQ(t->takeViews(), "mode 2\nball 0\ndummies     multi_top\n");
    t->play().revision = 3;
    // The argument asks for a forced view and shows up as the "force" suffix.
    m->applyCamera(true);
    EXPECT_EQ(t->takeViews(), "node multi_top force\n");
    // An ordinary camera keeps the dummies view.
    m->CameraMode = 0;
    m->Actual = 0;
    m->applyCamera(false);
    EXPECT_EQ(t->takeViews(), "mode 2\nball 0\ndummies     single_top\n");
    // An empty multiball choice shows nothing but is still announced.
    m->CameraMode = 1;
    // No camera has index 2, although the list reaches up to index 3.
    m->ActualMulti = 2;
    m->applyCamera(false);
    EXPECT_EQ(t->takeViews(), "");
    // The trace was not taken in between, so it holds one line for each of the four applyCamera
    // calls, in order.
    EXPECT_EQ(t->takeTrace(), "mgr multiCameraSelected 3\nmgr multiCameraSelected 3\nmgr singleCameraSelected 0\n"
                              "mgr multiCameraSelected 2\n");
}

TEST_F(NgTest, FunctionsOfTheNextGenerationManager) {
    t->callInt("mgr", "setDefaulSingleCameraIndex", 1);
    EXPECT_EQ(m->Actual, 1);
    // The call changes the current choice but not the stored one, and requests no view.
    EXPECT_EQ(stored(0), 0);
    EXPECT_EQ(t->takeViews(), "");
    // The next reset brings the stored choice back.
    m->reset();
    EXPECT_EQ(m->Actual, 0);
    t->takeViews();
    t->takeTrace();

    // The low 32 bits are all ones, so the 64-bit argument 8589934591 arrives as -1 in both the
    // field and the store.
    t->callInt("mgr", "setDefaultMultiCam", 0x1FFFFFFFFll);
    EXPECT_EQ(m->ActualMulti, -1);
    EXPECT_EQ(stored(1), -1);
    EXPECT_EQ(t->takeTrace(), "mgr defaultMulti -1\n");

    GLUcs2 name;
    name.assignText("other_split");
    t->call("mgr", "setSplitScreenFxdCamera_ULRTRAHACK", &name);
    EXPECT_TRUE(m->SplitScreenFixedCamera.equalsText("other_split"));
    EXPECT_EQ(t->takeViews(), "node other_split\n");

    // Choice 0 is in force again after the reset, so this shows the top camera of "single",
    // forced.
    t->callBool("mgr", "updateCamera", true);
    EXPECT_EQ(t->takeViews(), "mode 2\nball 0\ndummies     single_top force\n");

    // The ball manager's end of game announces both choices.
    t->takeTrace();
    // The multiball choice is announced first, with the -1 set above, then the ordinary one.
    m->defaultCamera();
    EXPECT_EQ(t->takeTrace(), "mgr defaultMulti -1\nmgr default 0\n");
    // The ball manager reaches it as its camera control.
    auto* bm = dynamic_cast<BallManager*>(t->table().ballManager);
    ASSERT_NE(bm, nullptr);
    bm->endGame();
    // A search instead of an equality, so endGame may put other lines around these two.
    EXPECT_NE(t->takeTrace().find("mgr defaultMulti -1\nmgr default 0\n"), std::string::npos);
}

TEST_F(NgTest, ReInitialisingKeepsOnlyRequestedCameras) {
    // Three cameras give a count of 4, because the highest index is 3 and slot 2 is empty.
    EXPECT_EQ(m->cameras.count(), 4);
    // Asking a camera for its kind also marks it as requested. "other" is not asked, so it is the
    // one that loses its slot below.
    t->call("multi", "getMultiballCamera");
    t->call("single", "getMultiballCamera");
    EXPECT_EQ(t->takeTrace(), "multi multiBallCamera void\nsingle singleBallCamera void\n");
    t->call("mgr", "reInitializeCameras");
    // The size must hold before the subscripts below; it stays 4 because the camera at index 3 is
    // kept.
    ASSERT_EQ(m->cameras.count(), 4);
    EXPECT_EQ(m->cameras[0], t->as<GLCamera>("single"));
    EXPECT_EQ(m->cameras[1], nullptr);
    EXPECT_EQ(m->cameras[3], t->as<GLCamera>("multi"));
}

} // namespace
