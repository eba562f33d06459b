/*
 * Checks how Display turns window events into polled state and handler calls, using a headless
 * window. Each test injects events or sets modifiers on the window, pumps the display so that they
 * take effect, then reads the display's state, the recorded handler calls or the window's cursor
 * warps.
 */
#include "engine/core/display.h"
#include "os/window/headless_window.h"
#include <gtest/gtest.h>
#include <vector>

using namespace Qd;

namespace {
struct Recorder : EventHandler {
    std::vector<int> downs, ups;
    int closes = 0;
    std::vector<int> wheels;
    void onKeyDown(s32 k) override { downs.push_back(k); }
    void onKeyUp(s32 k) override { ups.push_back(k); }
    void onClose() override { ++closes; }
    void onMouseWheel(s32 n, s32, s32) override { wheels.push_back(n); }
};

struct DisplayFixture : ::testing::Test {
    // The display owns the window, so w is valid only while d lives. Keep w and rec above d:
    // members are built in this order and d's initialiser uses both.
    OsHeadlessWindow* w = new OsHeadlessWindow(640, 480);
    Recorder rec;
    Display d{std::unique_ptr<OsWindow>(w), &rec};
};
} // namespace

TEST_F(DisplayFixture, KeyStateAndEdges)
{
    w->injectKey(KeyEnd, true);
    d.pump(true);
    EXPECT_TRUE(d.keyDown(36));
    EXPECT_TRUE(d.keyPressed(36));
    // With no new event this pump ends the pressed edge, while the key stays down.
    d.pump(true);
    EXPECT_FALSE(d.keyPressed(36));
    EXPECT_TRUE(d.anyKeyDown());
    // A key held across a focus loss reads as released.
    OsWindowEvent focus;
    focus.type = OsWindowEventType::FocusLost;
    w->inject(focus);
    d.pump(true);
    EXPECT_FALSE(d.keyDown(36));
    EXPECT_TRUE(d.keyReleased(36));
    // An out-of-range code is stored at entry 0.
    w->injectKey(500, true);
    d.pump(true);
    EXPECT_TRUE(d.keyDown(0));
    EXPECT_EQ(rec.downs.back(), 0);
}

TEST_F(DisplayFixture, ModifiersArePolledAfterThePump)
{
    w->setModifier(OsModifier::RightControl, true);
    d.pump(false);
    // The modifier is still held, so this second pump must not report another key-down.
    d.pump(false);
    w->setModifier(OsModifier::RightControl, false);
    d.pump(false);
    EXPECT_EQ(rec.downs, (std::vector<int>{KeyRightControl}));
    EXPECT_EQ(rec.ups, (std::vector<int>{KeyRightControl}));
}

TEST_F(DisplayFixture, WheelCloseAndButtons)
{
    w->injectWheel(-240);
    w->injectWheel(120);
    w->injectClose();
    w->injectClose();
    w->injectMouse(OsWindowEventType::MouseDown, 10, 20, MouseRight);
    d.pump(false);
    // A notch is 120 units: -240 gives -2 and 120 gives 1, a total of -1.
    EXPECT_EQ(d.wheelTotal(), -1);
    EXPECT_EQ(rec.wheels, (std::vector<int>{-2, 1}));
    EXPECT_TRUE(d.closed());
    // Each close request reaches the handler, and the window itself stays alive.
    EXPECT_EQ(rec.closes, 2);
    EXPECT_FALSE(w->destroyed());
    EXPECT_EQ(d.buttonMask(), MouseRight);
    EXPECT_EQ(d.mouseX(), 10);
    // Restoring clears held keys and buttons.
    OsWindowEvent restore;
    restore.type = OsWindowEventType::Restored;
    restore.width = 640;
    restore.height = 480;
    w->inject(restore);
    d.pump(false);
    EXPECT_EQ(d.buttonMask(), 0);
}

TEST_F(DisplayFixture, RelativeModeRotatesAndClamps)
{
    d.setMouseMode(2);
    d.recentreCursor(2); // centre (320, 240), virtual position (0, 0)
    ASSERT_FALSE(w->warps().empty());
    EXPECT_EQ(w->warps().back().x, 320);
    EXPECT_EQ(w->warps().back().y, 240);
    w->injectMouse(OsWindowEventType::MouseMove, 330, 240); // +10 in x
    d.pump(false);
    // The motion is turned a quarter: 10 to the right of the centre moves the virtual y from 0 to
    // 10 and leaves x at 0.
    EXPECT_EQ(d.mouseX(), 0);
    EXPECT_EQ(d.mouseY(), 10);
    w->injectMouse(OsWindowEventType::MouseMove, 2000, -5000);
    d.pump(false);
    EXPECT_GE(d.mouseX(), 0);
    EXPECT_LE(d.mouseX(), 639);
    EXPECT_LE(d.mouseY(), 479);
    // Minimised: no recentring.
    std::size_t warps = w->warps().size();
    OsWindowEvent min;
    min.type = OsWindowEventType::Minimised;
    w->inject(min);
    d.pump(false);
    d.pump(false);
    d.recentreCursor(2);
    EXPECT_EQ(w->warps().size(), warps);
}
