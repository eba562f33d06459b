/*
 * Checks the layout of the on-screen display against coordinates worked out by hand. A settings
 * word is unpacked into display settings, one layout call turns these with the screen, viewport
 * and option flags into a set of anchor points, and the tests compare the anchors field by field.
 * Both helpers build fresh values, so no state passes between tests. The expected numbers depend
 * on the default margins, which come to 64 by 36 pixels on a 1280 by 720 screen.
 */
#include "table/util/hud_layout.h"

#include <gtest/gtest.h>

using namespace Qd;

namespace {

// The margins are set separately because the packed word does not carry them: SettingsWord below
// packs a t whose margins it never fills in and still gets its bits back.
HudDisplaySettings defaults()
{
    HudDisplaySettings s;
    s.marginX = s.marginY = kHudDefaultMargin;
    hudUnpackDisplaySettings(s, kHudDefaultSettingsWord);
    return s;
}

// The default arguments mean an unturned 1280 x 720 screen, viewport 0, no options and no nudges,
// so a test names only what it changes. The third member of the screen is the orientation, 0 to 3
// in quarter turns.
HudLayout layout(const HudDisplaySettings& s, HudScreen screen = {1280, 720, 0}, s32 viewport = 0, bool pip = false,
                 bool bars = false, bool inset = false, s32 nudges = 0)
{
    HudLayout l;
    hudComputeLayout(l, s, screen, viewport, pip, bars, inset, nudges);
    return l;
}

} // namespace

TEST(HudLayout, SettingsWord)
{
    HudDisplaySettings s = defaults();
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.size, 2);
    EXPECT_EQ(s.pipSetting, 2);
    EXPECT_EQ(s.bit14, 1);
    EXPECT_EQ(s.pipFullView, 0);
    EXPECT_EQ(hudPackDisplaySettings(s), kHudDefaultSettingsWord);
    // Bits 5 to 8 are dropped; every other field survives.
    HudDisplaySettings t;
    // 0x7FFF sets bits 0 to 14. Masking out 0x1E0, which is bits 5 to 8, leaves 0x7E1F after the
    // round trip.
    hudUnpackDisplaySettings(t, 0x7FFF);
    EXPECT_EQ(hudPackDisplaySettings(t), 0x7FFF & ~0x1E0);
    EXPECT_EQ(t.position, 7);
    EXPECT_EQ(t.bits10to11, 3);
    // 0.51171875 is 262 / 512, exact in binary, so an exact comparison works. A size outside the
    // table gives 0 instead of reading past it.
    EXPECT_EQ(hudDotMatrixScale(2), 0.51171875f);
    EXPECT_EQ(hudDotMatrixScale(9), 0.0f);
}

// With margins of 64 and 36 the usable area ends at x 1216 and y 684. The right-hand anchors count
// back from there: the pause icon is at 1216 - 74 = 1142, the right nudge at 1216 - 170 = 1046,
// and both nudges sit at 684 - 80 = 604.
TEST(HudLayout, DefaultsOnA720pScreen)
{
    const HudLayout l = layout(defaults(), {1280, 720, 0}, 0, false, false, false, HudNudgeLeft | HudNudgeRight);
    EXPECT_EQ(l.dotMatrixX, 64);
    EXPECT_EQ(l.dotMatrixY, 36);
    EXPECT_EQ(l.pauseIconX, 1142);
    EXPECT_EQ(l.pauseIconY, 36);
    EXPECT_EQ(l.cameraIconX, 1058);
    EXPECT_EQ(l.textPlaneX, 64);
    EXPECT_EQ(l.textPlaneY, 108);
    EXPECT_EQ(l.launchX, 1142);
    EXPECT_EQ(l.launchY, 370);
    EXPECT_EQ(l.leftNudgeX, 234);
    EXPECT_EQ(l.rightNudgeX, 1046);
    EXPECT_EQ(l.leftNudgeY, 604);
    EXPECT_EQ(l.pipX, kHudNone); // not asked for
    EXPECT_EQ(l.barX, kHudNone);
    EXPECT_EQ(l.notifyShownX, 1216 - 268);
    EXPECT_EQ(l.notifyHiddenX, 1280);
    EXPECT_EQ(l.notifyShownY, 120);
    EXPECT_EQ(l.notifyHiddenY, 120);

    // Picture-in-picture takes x 1216 - 330 = 886. The notification lines up with it and moves
    // down from 120 to 236, 200 below the top margin. No nudge was requested, so that anchor is
    // none.
    const HudLayout p = layout(defaults(), {1280, 720, 0}, 0, true);
    EXPECT_EQ(p.pipX, 886);
    EXPECT_EQ(p.pipHiddenY, -220);
    EXPECT_EQ(p.pipShownY, 36);
    EXPECT_EQ(p.notifyShownX, 886);
    EXPECT_EQ(p.notifyShownY, 236);
    EXPECT_EQ(p.leftNudgeX, kHudNone);
}

// At 1920 x 1080 the margins are 96 and 54 and the right edge is 1824. The icon step doubles from
// 74 to 148 and the text gap from 2 to 4, while the 10 pixels beside the camera icon, the launch
// offset of 74, the picture offset of 330 and the nudge offsets of 170 and 80 keep their 720p
// values.
TEST(HudLayout, LargeScreenScalesPanelIconsAndGap)
{
    HudDisplaySettings s = defaults();
    const HudLayout l = layout(s, {1920, 1080, 0}, 0, true, false, false, HudNudgeLeft);
    EXPECT_EQ(l.dotMatrixX, 96);
    EXPECT_EQ(l.dotMatrixY, 54);
    EXPECT_EQ(l.pauseIconX, 1824 - 148);
    EXPECT_EQ(l.cameraIconX, 1824 - 296 - 10);
    EXPECT_EQ(l.textPlaneY, 54 + 140 + 4);
    EXPECT_EQ(l.launchX, 1824 - 74);
    EXPECT_EQ(l.pipX, 1824 - 330);
    EXPECT_EQ(l.leftNudgeX, 96 + 170);
    EXPECT_EQ(l.leftNudgeY, 1026 - 80);
}

TEST(HudLayout, ByPosition)
{
    // Each row holds the inputs first, then the expected anchors. Positions on the right put the
    // pause icon, picture or notification on the left where they would collide, and a hidden
    // notification waits just outside the screen: at 1280 on the right or at -268, its own width,
    // on the left.
    struct Case {
        s32 position;
        s32 size;
        s32 viewport;
        bool pip, bars, inset;
        s32 panelX, panelY, textX, textY, barX, barY, pipX, pipHiddenY, pipShownY, pauseX, cameraX, launchY, nudgeY,
            notifyShownX, notifyHiddenX, notifyY;
    } cases[] = {
        // Top centre: the centred panel ends 10 pixels before the camera icon.
        {1, 3, 1, false, false, false, 18, 36, 18, 141, kHudNone, kHudNone, kHudNone, -220, 36, 502, 418, 370, 604,
         64, -268, 148},
        {1, 2, 0, false, false, false, 509, 36, 509, 108, kHudNone, kHudNone, kHudNone, -220, 36, 1142, 1058, 370, 604,
         64, -268, 36},
        {2, 2, 0, false, false, false, 954, 36, 954, 108, kHudNone, kHudNone, kHudNone, -220, 36, 64, 148, 370, 604,
         64, -268, 120},
        {2, 2, 0, true, false, false, 954, 36, 954, 108, kHudNone, kHudNone, 64, -220, 36, 64, 148, 370, 604,
         64, -268, 236},
        // Bottom left with player bars: the panel rises by 50 x size, the text plane keeps its place.
        {3, 2, 0, true, true, false, 64, 514, 64, 569, 64, 584, 886, 730, 494, 1142, 1058, 350, 190, 948, 1280, 284},
        {3, 2, 0, false, false, false, 64, 614, 64, 569, kHudNone, kHudNone, kHudNone, 730, 494, 1142, 1058, 350, 190,
         948, 1280, 484},
        {4, 2, 0, true, false, true, 854, 514, 854, 469, kHudNone, kHudNone, 64, 730, 494, 1142, 1058, 350, 190,
         64, -268, 284},
        // Size 1: the text plane is none; size 0: panel, notification and bars too.
        {0, 1, 0, false, true, false, 64, 36, kHudNone, kHudNone, 64, 74, kHudNone, -220, 36, 1142, 1058, 370, 604,
         948, 1280, 120},
        {3, 0, 0, false, true, false, kHudNone, kHudNone, kHudNone, kHudNone, kHudNone, kHudNone, kHudNone, 730, 494,
         1142, 1058, 350, 190, kHudNone, kHudNone, kHudNone},
        // Viewport 4: the left half of 854 x 480, right edge 854 - 42 - 427.
        {0, 2, 4, true, false, false, 42, 24, 42, 96, kHudNone, kHudNone, 385 - 222, -158, 24, 385 - 74, 385 - 158,
         250, 376, 163, 854, 24 + 128 + 10},
        // Viewport 2: the right half; a position outside 0 to 4 is laid out as 0.
        {7, 2, 2, false, false, false, 704, 36, 704, 108, kHudNone, kHudNone, kHudNone, -220, 36, 1142, 1058, 370, 604,
         948, 1280, 120},
    };
    // The left nudge is requested in each row. The first row shows the top centre rule in numbers:
    // viewport 1 ends at 640 - 64 = 576, the camera icon is at 576 - 158 = 418, and the panel must
    // end at 408. At size 2 in the full screen nothing is in the way, so the panel is truly
    // centred at (1280 - 262) / 2 = 509.
    for (const Case& c : cases) {
        HudDisplaySettings s = defaults();
        s.position = c.position;
        s.size = c.size;
        const HudLayout l = layout(s, {1280, 720, 0}, c.viewport, c.pip, c.bars, c.inset, HudNudgeLeft);
        // Fields are matched by index, so this list and the next must keep the same order; the
        // index in a failure message counts from 0 along them.
        const s32 got[] = {l.dotMatrixX, l.dotMatrixY, l.textPlaneX, l.textPlaneY, l.barX, l.barY, l.pipX,
                           l.pipHiddenY, l.pipShownY, l.pauseIconX, l.cameraIconX, l.launchY, l.leftNudgeY,
                           l.notifyShownX, l.notifyHiddenX, l.notifyShownY};
        const s32 want[] = {c.panelX, c.panelY, c.textX, c.textY, c.barX, c.barY, c.pipX, c.pipHiddenY, c.pipShownY,
                            c.pauseX, c.cameraX, c.launchY, c.nudgeY, c.notifyShownX, c.notifyHiddenX, c.notifyY};
        for (size_t i = 0; i < sizeof got / sizeof got[0]; ++i)
            EXPECT_EQ(got[i], want[i]) << "position " << c.position << " size " << c.size << " viewport " << c.viewport
                                       << " field " << i;
        // A notification slides sideways only, so its hidden and shown heights must agree.
        EXPECT_EQ(l.notifyHiddenY, l.notifyShownY);
    }
}

// A turn is applied to finished frame coordinates. Half a turn maps x to width - x and y to height
// - y; orientation 1 maps frame (x, y) to screen (1280 - y, x).
TEST(HudLayout, Orientations)
{
    const HudLayout upright = layout(defaults(), {1280, 720, 0}, 0, true, true, false, HudNudgeLeft);
    const HudLayout flipped = layout(defaults(), {1280, 720, 2}, 0, true, true, false, HudNudgeLeft);
    EXPECT_EQ(flipped.dotMatrixX, 1280 - upright.dotMatrixX);
    EXPECT_EQ(flipped.dotMatrixY, 720 - upright.dotMatrixY);
    EXPECT_EQ(flipped.textPlaneX, 1280 - upright.textPlaneX);
    EXPECT_EQ(flipped.notifyHiddenX, 1280 - upright.notifyHiddenX);
    // The picture-in-picture, bar and nudge anchors are not turned.
    EXPECT_EQ(flipped.pipX, upright.pipX);
    EXPECT_EQ(flipped.barX, upright.barX);
    EXPECT_EQ(flipped.leftNudgeX, upright.leftNudgeX);

    // Quarter turn: the frame is 720 wide, the left margin from the height.
    const HudLayout turned = layout(defaults(), {1280, 720, 1}, 0, false, false, false, HudNudgeLeft);
    EXPECT_EQ(turned.dotMatrixX, 1280 - 64); // frame (36, 64)
    EXPECT_EQ(turned.dotMatrixY, 36);
    EXPECT_EQ(turned.pauseIconX, 1280 - 64); // frame (610, 64)
    EXPECT_EQ(turned.pauseIconY, 610);
    // The nudge stays in frame coordinates here too: 36 + 170 across, and 1280 - 64 - 80 = 1136
    // down.
    EXPECT_EQ(turned.leftNudgeX, 36 + 170);
    EXPECT_EQ(turned.leftNudgeY, 1216 - 80);

    // A none value turned by a half turn becomes a large coordinate.
    HudDisplaySettings off = defaults();
    off.size = 0;
    // The turn treats kHudNone like any other coordinate, so the result lies above kHudHideBelow
    // and a test against that limit no longer recognises it.
    const HudLayout none = layout(off, {1280, 720, 2});
    EXPECT_EQ(none.dotMatrixX, 1280 - kHudNone);
    EXPECT_GT(none.dotMatrixX, kHudHideBelow);

    s32 x = 10, y = 20;
    // Orientation 3 maps (x, y) to (y, height - x): (10, 20) in 100 x 50 becomes (20, 50 - 10).
    // Both results need the old values, as the point is changed in place. Orientation 0 then
    // leaves it alone.
    hudRotatePoint(x, y, 100, 50, 3);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 40);
    hudRotatePoint(x, y, 100, 50, 0);
    EXPECT_EQ(x, 20);
}
