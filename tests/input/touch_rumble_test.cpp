// The touch pass and the rumble sends through the scripted pads.
#include "tests/input/input_support.h"

#include <gtest/gtest.h>

namespace {

// Drives the touch pass with made-up points and the motor requests with chosen speeds, all on pad
// record 0. Consecutive points() calls act as consecutive steps: the list of the last call becomes
// the previous touches, so a test shows a held touch by repeating its id and a new one by changing
// it. The result r is rebuilt at each call and describes that step alone. The rumble tests compare
// the full text of the recorded sends, so an extra send fails them as much as a lacking one.
class Touch : public ::testing::Test {
protected:
    InputRig rig;
    InputState r;
    // The touch points of this step (id, real touch, x, y, pressure); the
    // points of the previous step become the last step's.
    void points(std::initializer_list<Qd::PadTouchPoint> now) {
        Qd::PadRecord& pad = Qd::qdPad(0);
        // The copy has to come before the count is cleared; otherwise the previous step would look
        // empty and a held touch would pass for a new one.
        pad.previousTouches[0] = pad.touches[0];
        pad.touches[0].count = 0;
        for (const Qd::PadTouchPoint& p : now)
            pad.touches[0].points[pad.touches[0].count++] = p;
        r = InputState{};
        inputTouchPass(r);
    }
    static Qd::PadTouchPoint touch(float id, float x, float y, float pressure = 1.0f) {
        return Qd::PadTouchPoint{{id, 1.0f, x, y, pressure}};
    }
    static Qd::PadTouchPoint mouse(float id, float x, float y) { return Qd::PadTouchPoint{{id, 0.0f, x, y, 1.0f}}; }
};

TEST_F(Touch, SidesFlipAndTheMiddleOnlyCounts) {
    points({touch(1, 0.5f, 0.5f)});
    EXPECT_TRUE(r.activity);
    EXPECT_FALSE(r.leftFlipper || r.rightFlipper);
    // The points lie left and right of the middle, and each side's flipper value is the pressure
    // of its own touch.
    points({touch(2, 0.3f, 0.5f, 0.7f), touch(3, 0.9f, 0.1f, 0.4f)});
    EXPECT_TRUE(r.leftFlipper);
    EXPECT_FLOAT_EQ(r.leftFlipperValue, 0.7f);
    EXPECT_TRUE(r.rightFlipper);
    EXPECT_FLOAT_EQ(r.rightFlipperValue, 0.4f);
    // A mouse point flips nothing; rotation 1 reads the y axis across.
    points({mouse(4, 0.1f, 0.5f)});
    EXPECT_FALSE(r.leftFlipper);
    inputSettings.displayRotation = 1;
    // By x (0.1) this touch would be on the left; with rotation 1 its y of 0.9 decides, so it is
    // on the right.
    points({touch(5, 0.1f, 0.9f)});
    EXPECT_TRUE(r.rightFlipper);
    EXPECT_FALSE(r.leftFlipper);
}

TEST_F(Touch, RectanglesExcludeAndNewTouchesLaunch) {
    touchLaunches = true;
    // The bounds go in as low and high x, then low and high y. This one covers x 0 to 0.2 at full
    // height, so the touch at 0.1 counts as activity but neither flips nor launches.
    inputSetTouchRect(7, 0.0f, 0.2f, 0.0f, 1.0f);
    points({touch(1, 0.1f, 0.5f)});
    EXPECT_TRUE(r.activity);
    EXPECT_FALSE(r.leftFlipper);
    EXPECT_FALSE(r.launchTrigger);
    points({touch(1, 0.1f, 0.5f), touch(2, 0.3f, 0.5f)});
    EXPECT_TRUE(r.launchTrigger); // touch 2 is new
    EXPECT_EQ(r.buttons & InputA, InputA);
    EXPECT_EQ(r.buttonsPressed & InputA, InputA);
    // Both ids were there in the step before, so holding them does not launch again.
    points({touch(1, 0.1f, 0.5f), touch(2, 0.3f, 0.5f)});
    EXPECT_FALSE(r.launchTrigger);
    // Updating keeps one rectangle; removing keeps the order of the rest.
    inputSetTouchRect(8, 0.5f, 0.6f, 0.0f, 1.0f);
    // Id 7 is known, so its bounds are replaced in place: the count stays 2 and rectangle 8 stays
    // at index 1.
    inputSetTouchRect(7, 0.9f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(inputTouchRectCount(), 2);
    EXPECT_EQ(inputFindTouchRect(8), 1);
    inputRemoveTouchRect(7);
    // An unknown id is ignored.
    inputRemoveTouchRect(99);
    EXPECT_EQ(inputFindTouchRect(8), 0);
    EXPECT_EQ(inputFindTouchRect(7), -1);
}

TEST_F(Touch, PauseRectanglePressesStartForOneStep) {
    inputSetPauseTouchRect(0.9f, 1.0f, 0.0f, 0.1f);
    points({touch(3, 0.95f, 0.05f)});
    EXPECT_EQ(r.buttonsPressed & InputStart, InputStart);
    points({touch(3, 0.95f, 0.05f)});
    EXPECT_EQ(r.buttonsPressed & InputStart, 0u);
}

TEST_F(Touch, HeldMouseInTheViewRectangleKeepsTheViewHeld) {
    inputSetViewTouchRect(0.4f, 0.6f, 0.0f, 0.2f);
    // Id 0 is a valid tracked touch, which is why 255 stands for none below.
    points({mouse(0, 0.5f, 0.1f)});
    EXPECT_TRUE(r.viewHeld);
    EXPECT_TRUE(r.viewPressed);
    EXPECT_EQ(trackedViewTouch, 0);
    for (int i = 0; i < 3; ++i) {
        points({mouse(0, 0.5f, 0.1f)});
        EXPECT_TRUE(r.viewHeld);
        EXPECT_FALSE(r.viewPressed);
    }
    points({});
    EXPECT_FALSE(r.viewHeld);
    EXPECT_EQ(trackedViewTouch, 255);
    // A real touch there marks the view touch active.
    points({touch(9, 0.5f, 0.1f)});
    EXPECT_TRUE(inputViewTouchActive());
    EXPECT_TRUE(r.viewHeld);
}

TEST_F(Touch, ClaimedTouchesAndTheGuiAreIgnored) {
    inputAddTouchZone(4);
    // Claiming an id twice leaves one entry, so a single removal frees it.
    inputAddTouchZone(4);
    EXPECT_EQ(inputTouchZoneCount(), 1);
    points({touch(4, 0.1f, 0.5f)});
    EXPECT_FALSE(r.activity);
    inputRemoveTouchZone(4);
    inputRemoveTouchZone(5);
    points({touch(4, 0.1f, 0.5f)});
    EXPECT_TRUE(r.leftFlipper);
    guiOwnsTouch = true;
    points({touch(4, 0.1f, 0.5f)});
    EXPECT_FALSE(r.activity);
    guiOwnsTouch = false;
    inputSettings.touchControl = false;
    points({touch(4, 0.1f, 0.5f)});
    EXPECT_FALSE(r.activity);
}

// ---- Rumble

class Rumble : public ::testing::Test {
protected:
    InputRig rig;
    void SetUp() override { rig.pad(0, Qd::OsPadState{}); }
    // Gives one line per send as "pad:left,right", with " failed" added when the pad refused it.
    std::string sends() const {
        std::string out;
        for (const Qd::OsHeadlessPads::MotorSend& s : rig.pads.sends())
            out += std::to_string(s.pad) + ":" + std::to_string(s.left) + "," + std::to_string(s.right) +
                   (s.succeeded ? "" : " failed") + "\n";
        return out;
    }
};

TEST_F(Rumble, SendsOnlyChanges) {
    inputSetRumble(65535, 0);
    inputSetRumble(65535, 0);
    inputSetRumble(65535, 3277);
    EXPECT_EQ(sends(), "0:65535,0\n0:65535,3277\n");
    EXPECT_TRUE(inputStopAllRumble());
    // The speeds are already 0, so the second stop sends nothing and still reports success.
    EXPECT_TRUE(inputStopAllRumble());
    EXPECT_EQ(sends(), "0:65535,0\n0:65535,3277\n0:0,0\n");
}

TEST_F(Rumble, VibrationOffSendsNothingButZero) {
    inputSettings.vibration = false;
    inputSetRumble(65535, 0);
    EXPECT_EQ(sends(), "");
    EXPECT_EQ(Qd::qdPad(0).requestedLeft, 0);
}

TEST_F(Rumble, AllPadsModeAndAnUnsetSecondPadSendNothing) {
    assignedPad[0] = -1;
    inputSetRumble(100, 100);
    assignedPad[0] = 0;
    inputUseSecondRecord();
    inputSetRumble(100, 100);
    inputUseFirstRecord();
    EXPECT_EQ(sends(), "");
}

// A refused send keeps the last sent speeds: the next request retries.
TEST_F(Rumble, RefusedSendsAreRetried) {
    rig.pads.failSends(0, 1);
    inputSetRumble(500, 0);
    inputSetRumble(500, 0);
    EXPECT_EQ(sends(), "0:500,0 failed\n0:500,0\n");
    rig.pads.failSends(0, 1);
    // A refused stop leaves sentLeft at 500, so the next stop still sees a running motor and sends
    // the zeros again.
    EXPECT_FALSE(inputStopAllRumble());
    EXPECT_EQ(Qd::qdPad(0).sentLeft, 500);
    EXPECT_TRUE(inputStopAllRumble());
    EXPECT_EQ(Qd::qdPad(0).sentLeft, 0);
    EXPECT_EQ(sends(), "0:500,0 failed\n0:500,0\n0:0,0 failed\n0:0,0\n");
}

} // namespace
