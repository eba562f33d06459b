/*
 * Computes the pixel anchors of the table HUD and packs its settings word. hudComputeLayout works
 * in an upright frame: it derives sizes and edges, sets default anchors, adjusts them for the
 * panel's position, then blanks what is switched off and finally turns a set of anchors into
 * canvas coordinates. The order matters, since the text plane and the bars are taken from the
 * panel's anchor before that anchor may be blanked.
 */
#include "table/util/hud_layout.h"

#include <algorithm>
#include <limits>

namespace Qd {

namespace {

// Indexed by panel size, with entry 0 for a panel that is off; indexes go through sizeIndex, which
// maps anything outside 0 to 3 to 0.
constexpr s32 kWidths[4] = {0, 134, 262, 390};
constexpr s32 kHeights[4] = {0, 38, 70, 102};
// Offsets that stay unscaled on large screens.
constexpr s32 kNotifyWidth = 268;
constexpr s32 kLaunchInset = 74;
constexpr s32 kNudgeRise = 80;
constexpr s32 kNudgeInset = 170;

s32 sizeIndex(s32 size) { return size >= 0 && size <= 3 ? size : 0; }

// margin x extent / 200, kept within s32 for any margin a profile holds.
s32 marginPixels(s32 margin, s32 extent)
{
    // A margin of 10 on an extent of 1280 gives 64 pixels. The product is formed in 64 bits, and
    // the clamp to a quarter of the s32 range leaves room for the sums the layout builds from it.
    const s64 v = static_cast<s64>(margin) * extent / 200;
    return static_cast<s32>(std::clamp<s64>(v, std::numeric_limits<s32>::min() / 4, std::numeric_limits<s32>::max() / 4));
}

} // namespace

s32 hudDotMatrixWidth(s32 size) { return kWidths[sizeIndex(size)]; }
s32 hudDotMatrixHeight(s32 size) { return kHeights[sizeIndex(size)]; }
float hudDotMatrixScale(s32 size) { return static_cast<float>(hudDotMatrixWidth(size)) / 512.0f; }

// The default word 24592 is 0x6010, which unpacks to position 0, size 2, pipSetting 2 and bit14 1,
// with the other fields 0.
void hudUnpackDisplaySettings(HudDisplaySettings& s, u16 word)
{
    s.position = word & 7;
    s.size = (word >> 3) & 3;
    s.pipFullView = (word >> 9) & 1;
    s.bits10to11 = (word >> 10) & 3;
    s.pipSetting = (word >> 12) & 3;
    s.bit14 = (word >> 14) & 1;
}

u16 hudPackDisplaySettings(const HudDisplaySettings& s)
{
    // Each field is masked before its shift, so an out-of-range value cannot spill into its
    // neighbours: a position of 9 is stored as 1.
    const u32 w = (static_cast<u32>(s.position) & 7) | (static_cast<u32>(s.size) & 3) << 3 |
                  (static_cast<u32>(s.pipFullView) & 1) << 9 | (static_cast<u32>(s.bits10to11) & 3) << 10 |
                  (static_cast<u32>(s.pipSetting) & 3) << 12 | (static_cast<u32>(s.bit14) & 1) << 14;
    return static_cast<u16>(w);
}

void hudRotatePoint(s32& x, s32& y, s32 canvasWidth, s32 canvasHeight, s32 orientation)
{
    // Both inputs are copied first because x is overwritten before y is computed. On an 800 x 480
    // canvas, orientation 1 takes (10, 20) to (780, 10).
    const s32 ox = x;
    const s32 oy = y;
    switch (orientation) {
    case 1:
        x = canvasWidth - oy;
        y = ox;
        break;
    case 2:
        x = canvasWidth - ox;
        y = canvasHeight - oy;
        break;
    case 3:
        x = oy;
        y = canvasHeight - ox;
        break;
    default:
        break;
    }
}

void hudComputeLayout(HudLayout& out, const HudDisplaySettings& settings, const HudScreen& screen, s32 viewport,
                      bool pictureInPicture, bool playerBars, bool inset, s32 nudgeMask)
{
    // Canvas and screen factor.
    const bool fixedCanvas = viewport >= 3;
    const s32 cw = fixedCanvas ? kHudFixedCanvasWidth : screen.backBufferWidth;
    const s32 ch = fixedCanvas ? kHudFixedCanvasHeight : screen.backBufferHeight;
    // The doubling depends on the back buffer even when the fixed canvas is used.
    const s32 k = screen.backBufferWidth > 1600 || screen.backBufferHeight > 1600 ? 2 : 1;
    // Reduces the viewport to 0 full, 1 left or 2 right: 4 gives 1 and 5 gives 2. Adding 3 keeps a
    // negative viewport from giving a negative remainder.
    const s32 half = ((viewport % 3) + 3) % 3;

    // Sizes.
    const s32 s = sizeIndex(settings.size);
    const s32 dw = k * kWidths[s];
    const s32 dh = k * kHeights[s];
    const s32 icon = 74 * k;
    const s32 textUnit = 90 * k;
    const s32 gap = k * s;
    const s32 e = inset ? 100 * k : 0;
    const s32 pw = fixedCanvas ? 222 : 330;
    const s32 ph = fixedCanvas ? 128 : 190;
    const bool panel = s != 0;
    const bool pipPresent = pictureInPicture && settings.pipSetting != 0;

    // Frame.
    const s32 mx = marginPixels(settings.marginX, cw);
    const s32 my = marginPixels(settings.marginY, ch);
    // On a quarter turn the frame swaps width and height, and the margins swap with them: a 1280 x
    // 800 canvas is laid out as 800 x 1280.
    const bool turned = screen.orientation == 1 || screen.orientation == 3;
    const s32 fw = turned ? ch : cw;
    const s32 fh = turned ? cw : ch;
    s32 l = turned ? my : mx;
    const s32 t = turned ? mx : my;
    s32 r = fw - l;
    const s32 b = fh - t;
    // With an upright 1280 canvas and margins of 64, the full edges are 64 and 1216. The left half
    // ends at 576 and the right half starts at 704.
    if (half == 1)
        r -= cw / 2;
    else if (half == 2)
        l += cw / 2;

    // Defaults.
    HudLayout o{};
    o.pauseIconX = r - icon;
    o.pauseIconY = t;
    o.cameraIconX = r - 2 * icon - 10;
    o.cameraIconY = t;
    o.pipX = r - pw;
    // Hidden, the panel's bottom edge lies 30 pixels above the frame, so it slides in from the
    // top.
    o.pipHiddenY = -30 - ph;
    o.pipShownY = t;
    o.launchX = r - kLaunchInset;
    o.launchY = fh / 2 + 10;
    s32 nudgeY = b - kNudgeRise;

    const s32 position = settings.position >= 0 && settings.position <= 4 ? settings.position : 0;
    switch (position) {
    case 0:
        o.dotMatrixX = l + e;
        o.dotMatrixY = t;
        if (pipPresent) {
            o.notifyShownX = r - pw;
            o.notifyShownY = t + ph + 10;
        } else {
            o.notifyShownX = r - kNotifyWidth;
            o.notifyShownY = t + icon + 10;
        }
        o.notifyHiddenX = fw;
        break;
    case 1:
        o.dotMatrixX = (l + r - dw) / 2;
        // A centred panel that would run under the camera icon moves left of it. With l 0, r 640
        // and width 390 it starts at 125 and would end at 515, past the icon at 482, so it moves
        // to 82.
        if (o.cameraIconX < o.dotMatrixX + dw)
            o.dotMatrixX = o.cameraIconX - dw - 10;
        o.dotMatrixY = t;
        o.notifyShownX = l;
        o.notifyHiddenX = -kNotifyWidth;
        // The notification shares the panel's row only if its width fits to the left of the panel;
        // otherwise it drops below.
        o.notifyShownY = l + kNotifyWidth > o.dotMatrixX ? t + dh + 10 : t;
        break;
    case 2:
        o.dotMatrixX = r - dw - e;
        o.dotMatrixY = t;
        // The panel takes the right corner here, so the icons and the picture-in-picture move to
        // the left edge, the pause icon staying outermost.
        o.pauseIconX = l;
        o.cameraIconX = l + icon + 10;
        o.pipX = l;
        o.notifyShownX = l;
        o.notifyHiddenX = -kNotifyWidth;
        o.notifyShownY = pipPresent ? t + ph + 10 : t + icon + 10;
        break;
    case 3:
    case 4:
        o.dotMatrixX = position == 3 ? l + e : r - dw - e;
        o.dotMatrixY = b - dh - e;
        if (position == 4)
            o.pipX = l;
        // With the panel at the bottom, the picture-in-picture slides in from below the frame, and
        // the nudge anchors move up beneath the icons.
        o.pipHiddenY = fh + 10;
        o.pipShownY = b - ph;
        o.launchY -= 20;
        nudgeY = t + icon + kNudgeRise;
        o.notifyShownX = position == 3 ? r - kNotifyWidth : l;
        o.notifyHiddenX = position == 3 ? fw : -kNotifyWidth;
        o.notifyShownY = pipPresent ? b - ph - 210 : b - 200;
        break;
    }
    // Both states share a row, so the notification slides sideways only.
    o.notifyHiddenY = o.notifyShownY;

    // Text plane: below the panel at the top, above it at the bottom.
    o.textPlaneX = o.dotMatrixX;
    if (position <= 2) {
        o.textPlaneY = t + dh + gap;
    } else {
        // The text height is scaled like the panel. At size 3 and factor 1 this is 390 / 512 x 90
        // - 3, about 65.6, so a panel at 300 puts the text at 234.
        const float rise = static_cast<float>(kWidths[s]) / 512.0f * static_cast<float>(textUnit) - static_cast<float>(gap);
        o.textPlaneY = static_cast<s32>(static_cast<float>(o.dotMatrixY) - rise);
    }
    // Lifts a bottom panel to make room for the bars beneath it, by 150 pixels at size 3. The text
    // plane was placed from the unlifted row.
    if (position >= 3 && playerBars && panel)
        o.dotMatrixY -= 50 * s;

    // Finish.
    if (playerBars) {
        o.barX = o.dotMatrixX;
        o.barY = o.dotMatrixY + dh;
    } else {
        o.barX = kHudNone;
        o.barY = kHudNone;
    }
    // Must follow the bar placement, which reads the panel's anchor. A panel that is off takes the
    // notification and the bars with it.
    if (!panel) {
        o.dotMatrixX = o.dotMatrixY = kHudNone;
        o.notifyShownX = o.notifyHiddenX = o.notifyHiddenY = o.notifyShownY = kHudNone;
        o.barX = o.barY = kHudNone;
    }
    o.leftNudgeX = o.leftNudgeY = o.rightNudgeX = o.rightNudgeY = kHudNone;
    if (nudgeMask & HudNudgeLeft) {
        o.leftNudgeX = l + kNudgeInset;
        o.leftNudgeY = nudgeY;
    }
    if (nudgeMask & HudNudgeRight) {
        o.rightNudgeX = r - kNudgeInset;
        o.rightNudgeY = nudgeY;
    }
    // Blanking the column is enough, because nodes are hidden by their column; the two rows keep
    // their values.
    if (!pipPresent)
        o.pipX = kHudNone;
    if (s <= 1)
        o.textPlaneX = o.textPlaneY = kHudNone;

    // The picture-in-picture, bar and nudge anchors are not turned here and stay in frame
    // coordinates.
    if (screen.orientation >= 1 && screen.orientation <= 3) {
        const s32 orient = screen.orientation;
        hudRotatePoint(o.dotMatrixX, o.dotMatrixY, cw, ch, orient);
        hudRotatePoint(o.pauseIconX, o.pauseIconY, cw, ch, orient);
        hudRotatePoint(o.cameraIconX, o.cameraIconY, cw, ch, orient);
        hudRotatePoint(o.launchX, o.launchY, cw, ch, orient);
        hudRotatePoint(o.textPlaneX, o.textPlaneY, cw, ch, orient);
        hudRotatePoint(o.notifyShownX, o.notifyShownY, cw, ch, orient);
        hudRotatePoint(o.notifyHiddenX, o.notifyHiddenY, cw, ch, orient);
    }
    out = o;
}

} // namespace Qd
