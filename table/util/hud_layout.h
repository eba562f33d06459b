// The table HUD's layout: pixel anchors of the dot-matrix panel, icons,
// picture-in-picture panel, text plane, player bars, launch and nudge dummies
// and the slide-in notification, from the display settings, the canvas and
// the screen orientation. Also the display-settings word's packing.
#pragma once
#include "engine/core/types.h"

namespace Qd {

// An anchor that is not placed; nodes whose column is below kHudHideBelow
// are hidden.
constexpr s32 kHudNone = -1073741824;
constexpr s32 kHudHideBelow = -536870912;

// The profile's default display-settings word and margins.
constexpr u16 kHudDefaultSettingsWord = 24592;
constexpr s32 kHudDefaultMargin = 10;

struct HudDisplaySettings {
    s32 marginX = 0;
    s32 marginY = 0;
    s32 position = 0;    // 0 top left, 1 top centre, 2 top right, 3 bottom left, 4 bottom right
    s32 size = 0;        // 0 off, 1 small, 2 middle, 3 large
    s32 bits10to11 = 0;  // kept by packing
    s32 pipSetting = 0;  // 0 off
    s32 pipFullView = 0;
    s32 bit14 = 0;       // kept by packing
};

struct HudLayout {
    s32 dotMatrixX, dotMatrixY;
    s32 pipX, pipHiddenY, pipShownY;
    s32 barX, barY;
    s32 textPlaneX, textPlaneY;
    s32 notifyShownX, notifyHiddenX, notifyHiddenY, notifyShownY;
    s32 cameraIconX, cameraIconY;
    s32 pauseIconX, pauseIconY;
    s32 launchX, launchY;
    s32 leftNudgeX, leftNudgeY, rightNudgeX, rightNudgeY;
};

// What the layout reads of the display: the back-buffer size and the screen
// orientation (0 to 3 quarter turns).
struct HudScreen {
    s32 backBufferWidth = 0;
    s32 backBufferHeight = 0;
    s32 orientation = 0;
};

// The fixed canvas of viewports 3 to 5.
constexpr s32 kHudFixedCanvasWidth = 854;
constexpr s32 kHudFixedCanvasHeight = 480;

// Panel width, height and node scale (width / 512) of a dot-matrix size;
// sizes outside 0 to 3 read as 0.
s32 hudDotMatrixWidth(s32 size);
s32 hudDotMatrixHeight(s32 size);
float hudDotMatrixScale(s32 size);

// Every field but the margins from the word.
void hudUnpackDisplaySettings(HudDisplaySettings& settings, u16 word);
// The inverse; bits 5 to 8 are 0.
u16 hudPackDisplaySettings(const HudDisplaySettings& settings);

enum HudNudgeMask : s32 { HudNudgeLeft = 1, HudNudgeRight = 2 };

// viewport: 0 full canvas, 1 left half, 2 right half; 3 to 5 the same on the
// 854 x 480 canvas. A position outside 0 to 4 is laid out as 0.
void hudComputeLayout(HudLayout& layout, const HudDisplaySettings& settings, const HudScreen& screen, s32 viewport,
                      bool pictureInPicture, bool playerBars, bool inset, s32 nudgeMask);

// Turns a frame point into canvas coordinates by the orientation: 1 (x, y)
// to (width - y, x), 2 to (width - x, height - y), 3 to (y, height - x).
void hudRotatePoint(s32& x, s32& y, s32 canvasWidth, s32 canvasHeight, s32 orientation);

} // namespace Qd
