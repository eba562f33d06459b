// Ball tracking of a dummy node, the ball-following camera and interface,
// the fixed, debug, six-axis and picture-in-picture cameras, and the matrix
// provider's text, snapshot and comparison forms.
#include "tests/cameras/cameras_support.h"

#include "engine/core/exception.h"
#include "logic/core/data_buffer.h"
#include "table/cameras/cameras.h"
#include "table/cameras/matrix_provider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Runs the tracking and special-camera scripts against a recording play table and compares the
// view requests they make, line by line. The fixture places the dummy node before the table
// starts, because the tracking takes its start matrix from it, and drops the start-up logs. Later
// tests set fields directly to imitate restored state. The matrix provider tests at the end need
// no table: they pass matrices through text, raw bytes and comparison, with short, oversized and
// non-finite input.
std::string trackingLogic() {
    return cameraLogic({"CameraManager", "BallTracking", "BallCameraInterface", "DebugCamera", "SixaxisCamera",
                        "PIP_Camera", "PIPConfig", "Camera", "IntNumber"},
                       R"(    mgr = create(0, "mgr")
    track = create(1, "track")
    track.dummy = "dummy"
    track.smooth_position = 0.25
    track.smooth_orientation = 0.75
    ballcam = create(2, "ballcam")
    ballcam.Camera = "ballview"
    dbg = create(3, "dbg")
    dbg.Camera = "debugview"
    dbg.immediately = True
    six = create(4, "six")
    six.centerDummy = "sc"
    six.bottomLimitDummy = "sbl"
    six.topLimitDummy = "stl"
    six.bottomCamera = "sb"
    six.topCamera = "st"
    pip = create(5, "pip")
    pip.Camera = "inset"
    conf = create(6, "conf")
    plain = create(7, "plain")
    plain.index = 0
    sink = create(8, "sink")
    conf.connect(pipMode, sink, set)
    conf.connect(pip_Off, sink, inc1)
    conf.connect(pip_GuideOnly, sink, inc1)
    conf.connect(pip_GuideAndFx, sink, inc1)
    conf.connect(pip_Permanent, sink, inc1)
)");
}

// The table owns both logic objects; the raw pointers are valid as long as it lives. "start" keeps
// the dummy's original matrix for comparison after a reset.
class TrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        t = std::make_unique<CameraTable>(trackingLogic());
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        start = Qd::Matrix_float::identity();
        start.m[3][1] = 2.0f;
        // Must come before start(), or the tracking would not find this matrix to take as its own.
        // The 2 in the translation row tells it apart from a plain identity.
        t->play().nodes["dummy"] = start;
        t->start();
        track = t->as<BallTracking>("track");
        m = t->as<CameraManager>("mgr");
        ASSERT_TRUE(track && m);
        t->takeViews();
        t->takeTrace();
    }
    std::unique_ptr<CameraTable> t;
    BallTracking* track = nullptr;
    CameraManager* m = nullptr;
    Qd::Matrix_float start;
};

TEST_F(TrackingTest, AttachmentsAndTheirSmoothing) {
    EXPECT_TRUE(glMatricesEqual(track->Matrix, start));
    t->callInt("track", "attachPositionToBall", 1);
    t->callInt("track", "attachPositionToBall", 1); // the same ball: kept
    t->callInt("track", "attachOrientationToBall_velocity", 1);
    t->callInt("track", "attachOrientationToBall_horizontalLookAt", 2);
    // Position and orientation are separate attachments, so ball 1 can hold both. Moving the
    // orientation to ball 2 detaches just the orientation's ball. The mode numbers tell the kinds
    // apart: 0 position, 1 velocity, 3 horizontal look-at.
    EXPECT_EQ(t->takeViews(), "attach dummy ball 1 mode 0 smooth 0.250000\n"
                              "attach dummy ball 1 mode 1 smooth 0.750000\n"
                              "detach dummy ball 1\n"
                              "attach dummy ball 2 mode 3 smooth 0.750000\n");
    EXPECT_EQ(track->OrientationAttachMode, BallTracking::HorizontalLookAt);
    t->callFloat("track", "setSmoothOrientation", 0.5f);
    t->callFloat("track", "setSmoothPosition", 0.125f);
    // A new smoothing value takes effect by detaching and attaching again with the same ball and
    // mode.
    EXPECT_EQ(t->takeViews(), "detach dummy ball 2\nattach dummy ball 2 mode 3 smooth 0.500000\n"
                              "detach dummy ball 1\nattach dummy ball 1 mode 0 smooth 0.125000\n");
    // With this flag off, attaching the same ball again is no longer skipped but detaches and
    // re-attaches it.
    track->avoid_reattach = false;
    t->callInt("track", "attachPositionToBall", 1);
    EXPECT_EQ(t->takeViews(), "detach dummy ball 1\nattach dummy ball 1 mode 0 smooth 0.125000\n");
    t->call("track", "detach_all");
    // The position's ball goes first, then the orientation's.
    EXPECT_EQ(t->takeViews(), "detach dummy ball 1\ndetach dummy ball 2\n");
    // -1 stands for no attachment, since 0 is a ball that can be attached.
    EXPECT_EQ(track->AttachedBallPosition, -1);
    EXPECT_EQ(track->OrientationAttachMode, -1);
    // Without an attachment the smoothing only changes its value.
    t->callFloat("track", "setSmoothPosition", 0.9f);
    EXPECT_EQ(t->takeViews(), "");
    EXPECT_EQ(track->smooth_position, 0.9f);
}

TEST_F(TrackingTest, AResetPutsTheDummyAndTheSmoothingBack) {
    t->callInt("track", "attachPositionToBall", 0);
    t->callFloat("track", "setSmoothPosition", 0.9f);
    t->play().nodes["dummy"].m[3][0] = 7.0f;
    t->takeViews();
    track->reset();
    // Ball 0 counts as attached, so the reset has to detach it.
    EXPECT_EQ(t->takeViews(), "detach dummy ball 0\n");
    // Both smoothing values return to those set in the script, not to what the function call left.
    EXPECT_EQ(track->smooth_position, 0.25f);
    EXPECT_EQ(track->smooth_orientation, 0.75f);
    EXPECT_TRUE(glMatricesEqual(t->play().nodes["dummy"], start));
    // A restored start matrix that is not finite does not move the dummy.
    t->play().nodes["dummy"].m[3][0] = 7.0f;
    // A copy, so the comparison after the reset is against the position with 7 in it and not
    // against the live node.
    const Qd::Matrix_float moved = t->play().nodes["dummy"];
    // One infinite element out of sixteen is enough to reject the whole matrix.
    track->Matrix.m[1][2] = INFINITY;
    track->reset();
    EXPECT_TRUE(glMatricesEqual(t->play().nodes["dummy"], moved));
}

TEST_F(TrackingTest, RestoredAttachmentsAreRebuiltWhateverTheyHold) {
    struct Case {
        Qd::s64 ball, mode, orientBall, orientMode;
        const char* views;
    };
    // The stored mode differs from the mode in the view log: position 1 is logged as 0,
    // orientation 3 as 1 and orientation 1 as 2. In the last row ball -1 skips the position, and
    // the orientation is still attached.
    const Case cases[] = {
        {4, 1, 5, 3, "attach dummy ball 4 mode 0 smooth 0.250000\nattach dummy ball 5 mode 1 smooth 0.750000\n"},
        {4, 2, 5, 9, ""}, // modes no function sets: nothing is attached
        {-1, -1, 3, 1, "attach dummy ball 3 mode 2 smooth 0.750000\n"},
    };
    for (const Case& c : cases) {
        track->AttachedBallPosition = c.ball;
        track->PositionAttachMode = c.mode;
        track->AttachedBallOrientation = c.orientBall;
        track->OrientationAttachMode = c.orientMode;
        // The two hooks are called as a pair around the fields set above, standing in for a
        // snapshot read.
        track->beforeSnapshotRead();
        EXPECT_FALSE(track->afterSnapshotRead());
        // A rebuild begins by detaching everything from the dummy, so attachments of the previous
        // row do not carry over.
        EXPECT_EQ(t->takeViews(), std::string("detach all dummy\n") + c.views) << c.ball << c.mode;
    }
}

TEST_F(TrackingTest, TheBallCameraAndTheSpecialCameras) {
    // A plain camera does nothing when activated.
    t->call("plain", "activate");
    EXPECT_EQ(m->Actual, 0);
    EXPECT_EQ(t->takeViews(), "");
    t->call("ballcam", "activate");
    EXPECT_EQ(t->takeViews(), "node ballview\n");
    t->play().splitScreen = true;
    t->call("ballcam", "activate"); // its empty split-screen node became "Camera"
    EXPECT_EQ(t->takeViews(), "node ballview\n");
    t->play().splitScreen = false;
    m->CameraMode = 1;
    t->call("ballcam", "activate");
    // In mode 1 the ball camera requests no view at all.
    EXPECT_EQ(t->takeViews(), "");
    t->call("dbg", "activate");
    // The debug camera does show in mode 1, forced because of "immediately", and leaves the mode
    // as it was.
    EXPECT_EQ(t->takeViews(), "node debugview force\n");
    EXPECT_EQ(m->CameraMode, 1);
    t->call("six", "activate");
    // The names come in the order bottom limit, top limit, bottom camera, centre, top camera.
    EXPECT_EQ(t->takeViews(), "mode 3\ndummies sbl stl sb sc st\nsixaxis reference\n");
    t->call("pip", "Activate");
    t->call("pip", "PIPOff");
    EXPECT_EQ(t->takeViews(), "pip inset\npip off\n");
}

TEST_F(TrackingTest, PictureInPictureSettingIsReported) {
    const char* const names[] = {"pip_Off", "pip_GuideOnly", "pip_GuideAndFx", "pip_Permanent"};
    // The setting's value is the index into the names, so the order of that array matters: value 2
    // must fire pip_GuideAndFx.
    for (Qd::s32 v = 0; v < 4; ++v) {
        t->play().pip = v;
        t->call("conf", "getConf");
        EXPECT_EQ(t->takeTrace(), "conf pipMode " + std::to_string(v) + "\nconf " + names[v] + " void\n");
    }
}

TEST(MatrixProvider, TextForms) {
    GLMatrixPVP p;
    GLBlockAllocator allocator;
    GLStr text;
    p.toText(text, allocator, Qd::Matrix_float::identity());
    EXPECT_TRUE(text.equalsText("{{1.000000, 0.000000, 0.000000, 0.000000}, {0.000000, 1.000000, 0.000000, 0.000000}, "
                                "{0.000000, 0.000000, 1.000000, 0.000000}, {0.000000, 0.000000, 0.000000, 1.000000}}"));
    Qd::Matrix_float back = p.fromText(nullptr, text.view());
    EXPECT_TRUE(glMatricesEqual(back, Qd::Matrix_float::identity()));
    // Unreached elements keep the identity's values; extra numbers are ignored.
    Qd::Matrix_float shortText = p.fromText(nullptr, Qd::PureString("{{2, 3}}", 8));
    EXPECT_EQ(shortText.m[0][0], 2.0f);
    EXPECT_EQ(shortText.m[0][1], 3.0f);
    // The text ends after two numbers, so the diagonal of the second row is still the identity's
    // 1.
    EXPECT_EQ(shortText.m[1][1], 1.0f);
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += std::to_string(i) + " ";
    // The text holds 0 to 19. Element [3][3] is number 3 * 4 + 3 = 15, and 16 to 19 are dropped.
    // Spaces alone are enough to separate numbers.
    EXPECT_EQ(p.fromText(nullptr, Qd::PureString(many.data(), static_cast<Qd::s32>(many.size()))).m[3][3], 15.0f);
    EXPECT_THROW(p.fromText(nullptr, Qd::PureString("{1, x}", 6)), Qd::NumberParseException);
    // The unset matrix prints as numbers, never as "None".
    p.toText(text, allocator, *static_cast<const Qd::Matrix_float*>(p.getUnsetValue()));
    // Compares the first six characters, enough to see that the first element is NaN.
    EXPECT_EQ(std::string(text.text, 6), "{{nan,");
}

TEST(MatrixProvider, SnapshotFormKeepsWholeElementsAndReadsZeroPastTheEnd) {
    GLMatrixPVP p;
    Qd::Matrix_float m = Qd::Matrix_float::identity();
    m.m[0][1] = -2.5f;
    // Room for seven elements of 4 bytes and 2 bytes over. The eighth does not fit, so writing
    // stops at 28 and leaves no partial element.
    Qd::u8 bytes[30] = {};
    DataBufferStream w;
    w.openRaw(bytes, sizeof bytes);
    w.byteOrder = 2; // floats keep their bits whatever the order
    p.writeBuffer(w, m, 4);
    EXPECT_EQ(w.position, 28u);
    // -2.5 is 0xC0200000 as a float, stored here with its lowest byte first. It is element 1,
    // hence the offset of 4.
    const Qd::u8 second[4] = {0x00, 0x00, 0x20, 0xC0};
    EXPECT_EQ(std::memcmp(bytes + 4, second, 4), 0);
    DataBufferStream r;
    r.openRaw(bytes, 28);
    r.byteOrder = 2;
    Qd::Matrix_float read;
    p.readBuffer(nullptr, r, read, 4);
    // k runs row by row. Elements 0 to 6 come back, including the 1 at k = 5; the diagonal ones at
    // k = 10 and 15 lie past the end and read 0.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(read.m[k / 4][k % 4], k < 7 ? m.m[k / 4][k % 4] : 0.0f) << k;
    // Running out of bytes is not a refusal, unlike a non-finite element.
    EXPECT_EQ(r.refusal, nullptr);
    // An element that is not finite is no matrix this program wrote: it
    // reads as 0 and the record is refused.
    for (const float bad : {std::nanf(""), INFINITY}) {
        Qd::Matrix_float odd = Qd::Matrix_float::identity();
        odd.m[2][1] = bad;
        Qd::u8 whole[64] = {};
        DataBufferStream o;
        o.openRaw(whole, sizeof whole);
        p.writeBuffer(o, odd, 4);
        DataBufferStream back;
        back.openRaw(whole, sizeof whole);
        p.readBuffer(nullptr, back, read, 4);
        EXPECT_EQ(read.m[2][1], 0.0f);
        // Reading goes on after the bad element, so the last one still arrives.
        EXPECT_EQ(read.m[3][3], 1.0f);
        EXPECT_NE(back.refusal, nullptr);
    }
}

TEST(MatrixProvider, ComparisonPassesOverNaNButEqualityDoesNot) {
    GLMatrixPVP p;
    Qd::Matrix_float a = Qd::Matrix_float::identity(), b = a;
    a.m[2][2] = std::nanf("");
    // NaN is neither less nor greater than 1, so an ordering test finds no difference there, while
    // equality fails on it.
    EXPECT_EQ(p.compare(a, b), 0);
    EXPECT_FALSE(glMatricesEqual(a, b));
    b.m[3][3] = 0.5f;
    // The comparison continues past the NaN at [2][2] and decides at [3][3], where 1 is greater
    // than 0.5. Swapping the arguments flips the sign.
    EXPECT_EQ(p.compare(a, b), 1);
    EXPECT_EQ(p.compare(b, a), -1);
}

} // namespace
