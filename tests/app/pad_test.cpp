/*
 * Drives the pad layer frame by frame with made-up input and checks the pad records it fills.
 * Headless pads supply controller states and log each read and rumble send, while a headless
 * window supplies keys, mouse and resize events. The records and bindings are shared by the whole
 * program, so the fixture resets them around each test. A test sets up its input, updates one
 * record or all pads, then looks at the record or the log.
 */
#include "engine/core/display.h"
#include "engine/core/pad.h"
#include "os/pad/headless_pads.h"
#include "os/window/headless_window.h"
#include <gtest/gtest.h>

using namespace Qd;

namespace {
struct PadFixture : ::testing::Test {
    OsHeadlessPads pads;
    void SetUp() override
    {
        qdPadsReset();
        qdPadsSetBackend(&pads);
        qdPadsSetDefaultBindings();
    }
    void TearDown() override
    {
        // The backend is a member of the fixture, so the shared pad layer has to let go of it
        // before the fixture is destroyed.
        qdPadsSetBackend(nullptr);
        qdPadsReset();
    }
};
} // namespace

TEST_F(PadFixture, DeadZonesAndBindings)
{
    // maskBits is the whole expected mask, slot the one analog entry to check. A trigger loses its
    // dead zone of 5 and is scaled by the rest: 128 gives (128 - 5) / (255 - 5) = 123/250, and its
    // mask bit has the slot's number, 0x8000 being bit 15.
    struct Case {
        OsPadState state;
        u32 maskBits;
        int slot;
        float value;
    } cases[] = {
        {{0, 0, 0, 32767, 0, 0, 0}, 0, 17, 1.0f},      // stick full right
        {{0, 0, 0, 7000, 0, 0, 0}, 0, 17, 0.0f},       // inside the dead zone
        {{0, 128, 0, 0, 0, 0, 0}, 0x8000, 15, 123.0f / 250.0f},
        {{0, 0, 255, 0, 0, 0, 0}, 0x10000, 16, 1.0f},
        {{0, 5, 0, 0, 0, 0, 0}, 0, 15, 0.0f},          // trigger at the dead zone
        {{OsPadA | OsPadY, 0, 0, 0, 0, 0, 0}, 0x9, 0, 1.0f},
        {{OsPadDpadUp, 0, 0, 0, 0, 0, 0}, 0x80, 7, 1.0f},
        {{OsPadBack, 0, 0, 0, 0, 0, 0}, 0x1000, 12, 1.0f},
        {{0, 0, 0, 0, -32768, 0, 0}, 0, 18, -1.0f},   // -32768 counts as -32767
    };
    // Pad 0 isn't reset between cases, so each update must also clear what the last one left: slot
    // 15 holds 123/250 after the third case and must read 0 in the fifth.
    for (const Case& c : cases) {
        pads.connect(0, c.state);
        PadRecord& p = qdPad(0);
        qdPadUpdate(p, 0, 0.01f, true);
        EXPECT_EQ(p.connected, 1);
        EXPECT_EQ(p.mask, c.maskBits);
        EXPECT_NEAR(p.analog[c.slot], c.value, 1e-5f);
    }
}

TEST_F(PadFixture, KeyboardBindingsAndOutputBound)
{
    qdPadsResetBindings();
    OsHeadlessWindow* w = new OsHeadlessWindow(640, 480);
    // The display owns the window from here; w stays usable for injecting events as long as d
    // lives.
    Display d{std::unique_ptr<OsWindow>(w)};
    PadRecord& p = qdPad(0);
    p.attachDisplay(&d);
    w->injectKey(KeyLeft, true);
    // Letter key codes run in alphabetical order, so S is 18 past KeyA. It sets bit 10 of the
    // mask, and Left sets bit 6.
    w->injectKey(KeyA + ('S' - 'A'), true);
    qdPadUpdate(p, 0, 0.01f, false);
    EXPECT_EQ(p.mask, 0x40u | 0x400u);
    EXPECT_TRUE(qdPadIsOutputBound(p, 11));  // T
    EXPECT_TRUE(qdPadIsOutputBound(p, 16));  // right trigger threshold
    qdPadClearBindings(p);
    EXPECT_FALSE(qdPadIsOutputBound(p, 11));
    // The record outlives the local display, so it must drop it before d is destroyed.
    p.displayCount = 0;
}

TEST_F(PadFixture, LeftMouseButtonAddsOneTouchPerFrame)
{
    OsHeadlessWindow* w = new OsHeadlessWindow(200, 100);
    Display d{std::unique_ptr<OsWindow>(w)};
    PadRecord& p = qdPad(0);
    p.attachDisplay(&d);
    w->injectMouse(OsWindowEventType::MouseDown, 50, 25, MouseLeft);
    // One press and no release: the touch is rebuilt in each update, so the count stays 1 instead
    // of growing. The position is a fraction of the window, 50/200 and 25/100.
    for (int i = 0; i < 3; ++i) {
        qdPadUpdate(p, 0, 0.01f, false);
        ASSERT_EQ(p.touches[0].count, 1);
        EXPECT_EQ(p.touches[1].count, 0);
        EXPECT_FLOAT_EQ(p.touches[0].points[0].v[2], 0.25f);
        EXPECT_FLOAT_EQ(p.touches[0].points[0].v[3], 0.25f);
    }
    p.displayCount = 0;
}

TEST_F(PadFixture, RumbleIsSentOnlyOnChangeAndRetriedAfterFailure)
{
    pads.connect(0, OsPadState{});
    PadRecord& p = qdPad(0);
    p.requestedLeft = 1000;
    p.requestedRight = 2000;
    for (int i = 0; i < 5; ++i)
        qdPadUpdate(p, 0, 0.01f, true);
    ASSERT_EQ(pads.sends().size(), 1u);
    EXPECT_EQ(pads.sends()[0].left, 1000);
    EXPECT_EQ(pads.sends()[0].right, 2000);

    pads.clearSends();
    // The next two sends fail. Five updates then give fail, fail, success and two silent frames,
    // as the accepted value no longer differs from the request.
    pads.failSends(0, 2);
    p.requestedLeft = 65535;
    for (int i = 0; i < 5; ++i)
        qdPadUpdate(p, 0, 0.01f, true);
    ASSERT_EQ(pads.sends().size(), 3u); // two failures, then one success
    EXPECT_FALSE(pads.sends()[1].succeeded);
    EXPECT_TRUE(pads.sends()[2].succeeded);
    EXPECT_EQ(p.sentLeft, 65535);

    pads.clearSends();
    // The requests stay non-zero, yet switching vibration off sends a single stop and then nothing
    // more.
    p.vibrationEnabled = 0;
    for (int i = 0; i < 3; ++i)
        qdPadUpdate(p, 0, 0.01f, true);
    ASSERT_EQ(pads.sends().size(), 1u);
    EXPECT_EQ(pads.sends()[0].left, 0);
    EXPECT_EQ(pads.sends()[0].right, 0);
}

TEST_F(PadFixture, AbsentPadsArePolledInASlowRotation)
{
    for (int frame = 0; frame < 200; ++frame) {
        // The log's growth counts the reads of this frame over all pads, at most one while none is
        // connected.
        std::size_t before = pads.readLog().size();
        qdPadsUpdate(0.01f);
        EXPECT_LE(pads.readLog().size() - before, 1u) << frame;
    }
    for (int i = 0; i < 4; ++i) {
        std::vector<int> frames;
        // Gaps between reads of one pad lie between 31 and 34 frames.
        EXPECT_GE(pads.reads(i), 200 / 34);
        // Integer division makes the bounds 5 and 7 reads in 200 frames.
        EXPECT_LE(pads.reads(i), 200 / 31 + 1);
    }
    pads.connect(2, OsPadState{});
    // 40 frames outlast the longest gap of 34, so the rotation has come round to pad 2 and found
    // it connected.
    for (int frame = 0; frame < 40; ++frame)
        qdPadsUpdate(0.01f);
    int r = pads.reads(2);
    qdPadsUpdate(0.01f);
    EXPECT_EQ(pads.reads(2), r + 1); // a connected pad is read every frame
}

TEST_F(PadFixture, OrientationFollowsTheWindowAfterTheHoldTime)
{
    OsHeadlessWindow* w = new OsHeadlessWindow(1280, 720);
    Display d{std::unique_ptr<OsWindow>(w)};
    PadRecord& p = qdPad(0);
    p.attachDisplay(&d);
    p.holdTime = 0.05f;
    qdPadUpdate(p, 0, 0.02f, false);
    EXPECT_EQ(p.orientation, 0);
    OsWindowEvent e;
    e.type = OsWindowEventType::Resized;
    e.width = 720;
    e.height = 1280;
    w->inject(e);
    qdPadUpdate(p, 0, 0.02f, false);
    EXPECT_EQ(p.candidate, 3);
    EXPECT_EQ(p.orientation, 0);
    // Three more steps add 0.06 s, past the hold time of 0.05 s, so the candidate becomes the
    // orientation.
    for (int i = 0; i < 3; ++i)
        qdPadUpdate(p, 0, 0.02f, false);
    EXPECT_EQ(p.orientation, 3);
    p.displayCount = 0;
}
