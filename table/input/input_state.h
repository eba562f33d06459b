// The input layer: once per update step the four pads, the keyboard, the
// mouse buttons and touch points are merged through the player's bindings
// into one input record per player. Everything else reads the record that
// inputCurrentRecord selects. Main thread only; nothing here allocates in
// the per-step path.
#pragma once
#include "engine/core/types.h"

namespace Qd {
class Display;
}

struct InputState {
    bool connected = false;
    bool motionSensor = false;
    Qd::u32 buttons = 0;
    Qd::u32 buttonsPressed = 0;
    Qd::u32 buttonsReleased = 0;
    float leftStickX = 0, leftStickY = 0, rightStickX = 0, rightStickY = 0;
    float prevLeftStickX = 0, prevLeftStickY = 0, prevRightStickX = 0, prevRightStickY = 0;
    float leftTrigger = 0, rightTrigger = 0;
    bool leftTriggerDown = false, rightTriggerDown = false;
    bool leftTriggerPressed = false, rightTriggerPressed = false;
    bool leftShoulderDown = false, rightShoulderDown = false;
    bool leftShoulderPressed = false, rightShoulderPressed = false;
    float leftShoulder = 0, rightShoulder = 0;
    // Left X, left Y, right X, right Y: +1 rose above 0.8, -1 fell below -0.8.
    Qd::s32 stickCross[4] = {};
    Qd::s32 orientation = 0;
    float motion[3] = {};
    float motionLow[3] = {};
    float motionHigh[3] = {};
    // Commands, cleared at the start of every merge.
    bool leftFlipper = false;
    bool rightFlipper = false;
    bool launchTrigger = false;
    bool viewHeld = false;
    bool viewPressed = false;
    bool activity = false;
    bool slowMotion = false;
    float leftFlipperValue = 0, rightFlipperValue = 0;
    float nudgeX = 0, nudgeY = 0;
    float launchValue = 0;
    Qd::s32 flickX = 0, flickY = 0;
    // 0 none, 1 digital (button or key), 2 analog.
    Qd::u8 launchSource = 0;
};

// Pad button bits of the record.
enum InputButton : Qd::u32 {
    InputA = 1u << 0,
    InputB = 1u << 1,
    InputX = 1u << 2,
    InputY = 1u << 3,
    InputDpadDown = 1u << 4,
    InputDpadRight = 1u << 5,
    InputDpadLeft = 1u << 6,
    InputDpadUp = 1u << 7,
    InputStart = 1u << 10,
    InputBack = 1u << 12,
    InputLeftShoulder = 1u << 13,
    InputRightShoulder = 1u << 14,
    InputLeftTrigger = 1u << 15,
    InputRightTrigger = 1u << 16,
};

// What the merge reads of the user profile: the control section's pad
// binding codes, the keyboard section's key codes and the switches. The
// defaults are the profile's.
struct InputSettings {
    Qd::u8 flipperBinding = 10;
    Qd::u8 nudgeBinding = 11;
    Qd::u8 launchBinding = 12;
    Qd::u8 digitalLaunchBinding = 0;
    Qd::u8 viewBinding = 2;
    Qd::u8 slowMotionBinding = 15;
    Qd::u8 flickBinding = 15;
    float nudgeSensitivity = 0.6f;
    bool vibration = true;
    Qd::u8 leftFlipperKey = 16;
    Qd::u8 rightFlipperKey = 18;
    Qd::u8 launchKey = 45;
    Qd::u8 nudgeUpKey = 46;
    Qd::u8 nudgeLeftKey = 21;
    Qd::u8 nudgeRightKey = 22;
    Qd::u8 viewKey = 38;
    Qd::u8 slowMotionKey = 15;
    Qd::u8 pauseKey = 50;
    bool touchControl = true;
    // The display rotation 0..3 from the profile's orientation setting.
    Qd::s32 displayRotation = 0;
};

// ---- Globals of the input layer.
extern InputState inputRecords[2];
extern InputState* inputCurrentRecord;
extern Qd::s32 assignedPad[2];
extern bool lastInputFromPad;
extern Qd::u8 inputBlockCount;
extern bool guiOwnsTouch;
extern bool touchLaunches;
extern bool viewTouchActive;
extern Qd::u8 trackedViewTouch;
extern float viewTouchRect[4];
extern float pauseTouchRect[4];
extern float nudgeCurve[6];
// The profile the merge reads (the game's start-up and settings screens
// write it) and the main display whose keys and mouse buttons it reads
// (null: no keyboard).
extern InputSettings inputSettings;
extern Qd::Display* inputDisplay;

// Back to the program-start state (records, globals, touch lists).
void inputResetLayer();

// The per-step merge; called first in every update step.
void inputUpdate(float dt);
// The display whose keys a record's reader may take: the main display for
// the first player's record, none for the second player's.
Qd::Display* inputKeyboardFor(const InputState& record);
void inputUseFirstRecord();
void inputUseSecondRecord();
// Key code of the keyboard section: whether it is held or went down this step.
bool inputKeyCodeHeld(Qd::s32 code);
bool inputKeyCodePressed(Qd::s32 code);
// The engine keys a keyboard binding code names (0 = none); false for a
// code outside 16..54.
bool inputKeyCodeKeys(Qd::s32 code, Qd::s32& first, Qd::s32& second);
bool inputPauseKeyPressed();
bool inputLastInputFromPad();
bool inputViewTouchActive();
void inputSetViewTouchRect(float x0, float x1, float y0, float y1);
void inputSetPauseTouchRect(float x0, float x1, float y0, float y1);
void inputDisableViewTouchRect();
void inputDisablePauseTouchRect();
void inputClearTriggers(Qd::s32 player);
bool inputActivity(Qd::s32 player);
const float* inputMotion();
Qd::s32 inputFlickX();
Qd::s32 inputFlickY();
void inputBlock();
void inputUnblock();

// ---- Rumble and touch zones.
void inputSetRumble(Qd::u32 left, Qd::u32 right);
// Stops every pad's motors; the result of the last send (true when none
// was needed).
bool inputStopAllRumble();
void inputSetTouchRect(Qd::s32 key, float x0, float x1, float y0, float y1);
void inputRemoveTouchRect(Qd::s32 key);
Qd::s32 inputFindTouchRect(Qd::s32 key);
Qd::s32 inputTouchRectCount();
void inputAddTouchZone(Qd::s32 touchId);
void inputRemoveTouchZone(Qd::s32 touchId);
void inputClearTouchZones();
Qd::s32 inputTouchZoneCount();
// Step 9 of the bindings: touch points become commands of the record.
void inputTouchPass(InputState& record);
// Empties the rectangles and the claimed touches (part of inputResetLayer).
void inputResetTouchLists();
