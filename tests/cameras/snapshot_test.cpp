// Camera state in table snapshots: the records of the manager and of ball
// tracking byte for byte, the view shown again after a restore, and a run
// continued from a snapshot that goes on like the uninterrupted one.
#include "tests/cameras/cameras_support.h"

#include "logic/core/data_buffer.h"
#include "table/balls/ball_manager.h"
#include "table/cameras/cameras.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::string snapshotLogic() {
    return cameraLogic({"CameraManagerNG", "Camera", "BallTracking", "SimpleFixedCameraInterface", "IntNumber",
                        "BallManager"},
                       R"(    mgr = create(0, "mgr")
    mgr.changeTimeout = 0.5
    c0 = create(1, "c0")
    c0.index = 0
    c0.centerDummy = "centre"
    c1 = create(1, "c1")
    c1.index = 1
    c1.MultiballCamera = True
    c1.topCamera = "multi_top"
    track = create(2, "track")
    track.dummy = "centre"
    track.smooth_position = 0.5
    fix = create(3, "fix")
    fix.Camera = "close"
    sink = create(4, "sink")
    bm = create(5, "bm")
    mgr.connect(singleCameraSelected, sink, set)
    mgr.connect(multiCameraSelected, sink, set)
    mgr.connect(defaultMulti, sink, set)
    fix.connect(activated, sink, inc1)
    fix.connect(deactivated, sink, inc1)
)");
}

// A table over the snapshot logic whose frames keep two balls on the
// playfield over a ball-out mark of 0.
struct SnapshotRun {
    CameraTable t{snapshotLogic()};
    BallManager* bm = nullptr;
    SnapshotRun() {
        t.play().nodes["centre"] = Qd::Matrix_float::identity();
        t.start();
        bm = t.as<BallManager>("bm");
        t.frames(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            bm->ActualyCalculatedBallsLeftOnThePlayfiled = 2;
            bm->BalloutAt = 0;
            t.frames(1);
        }
    }
    std::vector<Qd::u8> save() {
        DataBufferRef b(new DataBuffer(1 << 20));
        DataBufferStream w(b.get());
        EXPECT_TRUE(t.table().writeSnapshot(w));
        return std::vector<Qd::u8>(w.data, w.data + w.position);
    }
    void restore(std::vector<Qd::u8>& bytes) {
        DataBufferStream r;
        r.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
        EXPECT_TRUE(t.table().readSnapshot(r)) << t.table().snapshotRefusal();
    }
};

TEST(CameraSnapshot, AContinuedRunGoesOnLikeTheUninterruptedOne) {
    std::vector<Qd::u8> image;
    std::string uninterrupted;
    {
        SnapshotRun a;
        a.t.callInt("track", "attachPositionToBall", 1);
        a.t.callInt("track", "attachOrientationToBall_lookAt", 2);
        a.t.call("fix", "activate");
        a.frames(10); // the change to multiball is pending
        image = a.save();
        a.t.takeTrace();
        a.t.takeViews();
        a.frames(40);
        a.t.call("track", "detach_all");
        uninterrupted = a.t.takeTrace() + a.t.takeViews();
    }
    SnapshotRun b;
    b.frames(3);
    b.t.takeViews();
    b.restore(image);
    // The read resets the table first; then the manager showed the restored
    // interface's view again, forced, and the tracking rebuilt its
    // attachments.
    EXPECT_EQ(b.t.takeViews(), "mode 2\nball 0\ndummies    centre \npip off\n"
                               "detach all centre\n"
                               "node close force\n"
                               "attach centre ball 1 mode 0 smooth 0.500000\n"
                               "attach centre ball 2 mode 2 smooth 0.000000\n");
    b.t.takeTrace();
    b.frames(40);
    b.t.call("track", "detach_all");
    const std::string continued = b.t.takeTrace() + b.t.takeViews();
    EXPECT_EQ(continued, uninterrupted);
    // The uninterrupted run changed to multiball at the timeout, dropping
    // the interface, and showed the multiball choice.
    EXPECT_NE(uninterrupted.find("fix deactivated void\nmgr multiCameraSelected 0\n"), std::string::npos);
    EXPECT_NE(uninterrupted.find("detach centre ball 1\ndetach centre ball 2\n"), std::string::npos);
}

TEST(CameraSnapshot, ARestoredChoiceOutlivesTheNextReset) {
    // A table snapshot and a hot-seat player's logic state, both taken
    // after a multiball camera was chosen in single-ball play (which sets
    // both choices).
    std::vector<Qd::u8> image;
    DataBufferRef player(new DataBuffer(1 << 20));
    {
        SnapshotRun a;
        a.t.as<CameraManagerNG>("mgr")->selectCamera(1);
        image = a.save();
        a.t.table().hotSeatSaveMode = 1;
        DataBufferStream w(player.get());
        ASSERT_TRUE(a.t.table().saveLogicState(w));
        a.t.table().hotSeatSaveMode = 0;
    }
    // Tables whose storage holds the first camera: the restored choice
    // outlives the next reset; a hot-seat switch leaves the storage to the
    // player who chose last.
    for (const bool hotseat : {false, true}) {
        SnapshotRun b;
        auto* m = b.t.as<CameraManagerNG>("mgr");
        ASSERT_NE(m, nullptr);
        m->selectCamera(0);
        b.t.callInt("mgr", "setDefaultMultiCam", 0);
        if (hotseat) {
            b.t.table().hotSeatSaveMode = 1;
            DataBufferStream r(player.get());
            EXPECT_TRUE(b.t.table().restoreLogicState(r));
            b.t.table().hotSeatSaveMode = 0;
        } else {
            b.restore(image);
        }
        ASSERT_EQ(m->Actual, 1);
        ASSERT_EQ(m->ActualMulti, 1);
        m->reset();
        const Qd::s64 expected = hotseat ? 0 : 1;
        EXPECT_EQ(m->Actual, expected) << "hot seat " << hotseat;
        EXPECT_EQ(m->ActualMulti, expected) << "hot seat " << hotseat;
    }
}

TEST(CameraSnapshot, RecordsOfTheManagerAndOfBallTracking) {
    SnapshotRun r;
    auto* m = r.t.as<CameraManagerNG>("mgr");
    auto* track = r.t.as<BallTracking>("track");
    ASSERT_TRUE(m && track);
    m->Actual = 1;
    m->CameraMode = 1;
    m->ActualMulti = -2;
    r.t.callInt("track", "attachPositionToBall", 3);
    track->Matrix.m[3][0] = 1.5f;
    auto record = [](GLTarget* o, Qd::u32 version) {
        std::vector<Qd::u8> bytes(256);
        DataBufferStream s;
        s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
        s.byteOrder = 2;
        EXPECT_TRUE(o->writeSnapshot(s, version));
        bytes.resize(s.position);
        return bytes;
    };
    // Bitmap of the saved properties that differ from their defaults
    // ("Actual", "CameraMode", "EnableFreeCam", "changeTimeout",
    // "ActualMulti"),
    // then their values.
    const std::vector<Qd::u8> manager = {
        0x1E, 0x02,                                     // bits 1, 2, 3, 4 and 9
        0, 0, 0, 0, 0, 0, 0, 1,                         // Actual
        0, 0, 0, 0, 0, 0, 0, 1,                         // CameraMode
        1,                                              // EnableFreeCam
        0x00, 0x00, 0x00, 0x3F,                         // changeTimeout 0.5
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, // ActualMulti
    };
    EXPECT_EQ(record(m, 13), manager);
    // The matrix is saved from version 4 on, as raw float bits.
    std::vector<Qd::u8> tracking = {
        0xE3, 0x02,             // bits 0, 1, 5, 6, 7 and 9
        0, 0, 0, 0, 0, 0, 0, 3, // AttachedBallPosition
        0, 0, 0, 0, 0, 0, 0, 1, // PositionAttachMode
        0x00, 0x00, 0x00, 0x3F, // original_smooth_position
    };
    const Qd::u8 identity[16][4] = {{0, 0, 0x80, 0x3F}, {}, {}, {}, {}, {0, 0, 0x80, 0x3F}, {}, {},
                                    {}, {}, {0, 0, 0x80, 0x3F}, {}, {0, 0, 0xC0, 0x3F}, {}, {}, {0, 0, 0x80, 0x3F}};
    for (const auto& e : identity)
        tracking.insert(tracking.end(), e, e + 4);
    for (const char* text : {"\x06" "centre"})
        tracking.insert(tracking.end(), text, text + 7);
    tracking.insert(tracking.end(), {0x00, 0x00, 0x00, 0x3F}); // smooth_position
    EXPECT_EQ(record(track, 13), tracking);
    std::vector<Qd::u8> old = record(track, 3);
    EXPECT_EQ(old.size(), tracking.size() - 64);
}

} // namespace
