/*
 * Folds pads, keys, mouse buttons and touches into a command record per player, once per update
 * step. inputUpdate refreshes the pads, then fills the first record from the pads together when
 * assignedPad[0] is negative, or from the one assigned pad otherwise; the second record is filled
 * only in that second mode. Raw fields are read first, then the motion filter and stick crossings
 * run, and applyBindings turns the result into commands through inputSettings. Touch and keyboard
 * run after the pad bindings and write into the same record, so they can add to or override them.
 */
#include "table/input/input_state.h"

#include "engine/core/display.h"
#include "engine/core/pad.h"

#include <cmath>

InputState inputRecords[2];
InputState* inputCurrentRecord = &inputRecords[0];
// Pad index per player. A negative first entry selects the all-pads merge; a negative second entry
// leaves the second record out of the update.
Qd::s32 assignedPad[2] = {0, -1};
bool lastInputFromPad = false;
Qd::u8 inputBlockCount = 0;
bool guiOwnsTouch = false;
bool touchLaunches = false;
bool viewTouchActive = false;
// Low byte of the id of the non-touch point that holds the view control; 255 means none is
// tracked.
Qd::u8 trackedViewTouch = 255;
float viewTouchRect[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
float pauseTouchRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// Two triples of threshold, starting value and slope: the first for sideways motion, the second
// for the combined other two axes. Nudge binding 14 rewrites all six from the sensitivity setting.
float nudgeCurve[6] = {0.3f, 0.5f, 6.0f, 0.45f, 0.5f, 5.0f};
InputSettings inputSettings;
Qd::Display* inputDisplay = nullptr;

namespace {

// Analog slots of the pad layer.
constexpr int SlotLeftShoulder = 13;
// The right-hand slot follows the left one, and the four stick axes follow SlotLeftStickX in the
// order left X, left Y, right X, right Y. readPad indexes by these offsets.
constexpr int SlotLeftTrigger = 15;
constexpr int SlotLeftStickX = 17;

constexpr float StickCrossing = 0.8f;

// Keyboard binding codes 16..54: up to two display keys each (0 = none).
struct KeyPair {
    Qd::u8 first, second;
};
// Indexed by code - 16, so the row order is the meaning: code 20 reads row 4, {162, 163}, and
// either key satisfies it. A {0, 0} row is a valid code that no key can trigger.
constexpr KeyPair KeyCodeTable[] = {
    {160, 0},   {164, 0}, {161, 0}, {165, 0}, {162, 163}, {162, 0}, {163, 0}, // 16..22
    {40, 0},    {39, 0},  {41, 0},  {42, 0},                                  // 23..26 arrows
    {166, 48},  {168, 50}, {170, 52}, {171, 53}, {172, 54}, {173, 55}, {174, 56}, {175, 57}, // 27..34
    {180, 0},   {179, 0}, {65, 0},  {67, 0},  {68, 0},  {69, 0},  {0, 0},     // 35..41
    {81, 0},    {83, 0},  {87, 0},                                            // 42..44
    {13, 0},    {32, 0},  {9, 0},   {38, 0},  {112, 0}, {27, 0},  {8, 0},     // 45..51
    {19, 0},    {34, 0},  {0, 0},                                             // 52..54
};
constexpr Qd::s32 FirstKeyCode = 16;
constexpr Qd::s32 LastKeyCode = 54;
// The mouse codes lie past the table, so the key lookups return false for them. keyboardBindings
// tests them itself, the left button for the left flipper only and the right button for the right
// flipper only.
constexpr Qd::s32 LeftMouseCode = 55;
constexpr Qd::s32 RightMouseCode = 56;
// Codes 16 to 54 need 39 rows; a row added or dropped without moving the limits would shift or
// overrun the lookup.
static_assert(sizeof KeyCodeTable / sizeof KeyCodeTable[0] == LastKeyCode - FirstKeyCode + 1);

bool bit(Qd::u32 mask, int n) { return (mask >> n) & 1u; }

// Compares by magnitude but returns the signed value, so a strong push left beats a weak push
// right: larger(0.4, -0.7) gives -0.7. On a tie the value already held stays.
float larger(float have, float v) { return std::fabs(v) > std::fabs(have) ? v : have; }

// The bindings mostly set commands and seldom reset them, so this has to run before a merge or
// last step's nudge, activity and launch source would linger. The raw pad fields and the motion
// filter state are left alone.
void clearCommands(InputState& r) {
    r.leftFlipper = r.rightFlipper = r.launchTrigger = false;
    r.viewHeld = r.viewPressed = r.activity = r.slowMotion = false;
    r.leftFlipperValue = r.rightFlipperValue = 0.0f;
    r.nudgeX = r.nudgeY = 0.0f;
    r.launchValue = 0.0f;
    r.flickX = r.flickY = 0;
    r.launchSource = 0;
}

// A running low-pass with the remainder as the high part. From rest, a constant reading of 1 gives
// low 0.3 and high 0.7, then 0.51 and 0.49, so a steady tilt fades out of motionHigh while a jolt
// shows at once. The weights apply per call and do not depend on dt.
void motionFilter(InputState& r) {
    for (int i = 0; i < 3; ++i) {
        r.motionLow[i] = 0.7f * r.motionLow[i] + 0.3f * r.motion[i];
        r.motionHigh[i] = r.motion[i] - r.motionLow[i];
    }
}

// Writes only when a crossing happens and never writes 0; inputUpdate zeroes the array beforehand.
// That also lets a crossing found for one pad survive the passes for later pads.
void stickCrossings(InputState& r) {
    const float now[4] = {r.leftStickX, r.leftStickY, r.rightStickX, r.rightStickY};
    const float prev[4] = {r.prevLeftStickX, r.prevLeftStickY, r.prevRightStickX, r.prevRightStickY};
    for (int i = 0; i < 4; ++i) {
        // The previous value must lie on the near side, so 0.5 to 0.9 yields +1 once and holding
        // at 0.9 yields nothing more.
        if (now[i] > StickCrossing && prev[i] < StickCrossing)
            r.stickCross[i] = 1;
        else if (now[i] < -StickCrossing && prev[i] > -StickCrossing)
            r.stickCross[i] = -1;
    }
}

// Neutral controls with live motion: buttons, sticks and triggers go to zero, but the
// accelerometer is still copied and filtered so that motionLow keeps following the device.
void resetFromPad(InputState& r, const Qd::PadRecord& pad) {
    r.connected = pad.connected != 0;
    r.buttons = r.buttonsPressed = r.buttonsReleased = 0;
    r.leftStickX = r.leftStickY = r.rightStickX = r.rightStickY = 0.0f;
    r.prevLeftStickX = r.prevLeftStickY = r.prevRightStickX = r.prevRightStickY = 0.0f;
    r.leftTrigger = r.rightTrigger = r.leftShoulder = r.rightShoulder = 0.0f;
    r.leftTriggerDown = r.rightTriggerDown = r.leftTriggerPressed = r.rightTriggerPressed = false;
    r.leftShoulderDown = r.rightShoulderDown = r.leftShoulderPressed = r.rightShoulderPressed = false;
    for (int i = 0; i < 3; ++i)
        r.motion[i] = pad.accelerometer[i];
    motionFilter(r);
    for (Qd::s32& c : r.stickCross)
        c = 0;
}

// The raw fields of one pad; `merge` combines with what the record holds
// (all-pads mode), otherwise the pad's values replace it.
void readPad(InputState& r, const Qd::PadRecord& pad, bool merge) {
    const Qd::u32 held = pad.mask;
    // Edges come from comparing two masks: with previous 0011 and current 0110, pressed is 0100
    // and released is 0001.
    const Qd::u32 pressed = pad.mask & ~pad.previousMask;
    const Qd::u32 released = pad.previousMask & ~pad.mask;
    auto pick = [merge](float have, float v) { return merge ? larger(have, v) : v; };
    auto flag = [merge](bool have, bool v) { return merge ? (have || v) : v; };
    r.connected = flag(r.connected, pad.connected != 0);
    r.motionSensor = flag(r.motionSensor, pad.flags[1] != 0);
    r.buttons = merge ? (r.buttons | held) : held;
    r.buttonsPressed = merge ? (r.buttonsPressed | pressed) : pressed;
    r.buttonsReleased = merge ? (r.buttonsReleased | released) : released;
    float* sticks[4] = {&r.leftStickX, &r.leftStickY, &r.rightStickX, &r.rightStickY};
    // Current and previous values are merged separately, each by magnitude, and stickCrossings
    // then compares the merged pair.
    float* prevSticks[4] = {&r.prevLeftStickX, &r.prevLeftStickY, &r.prevRightStickX, &r.prevRightStickY};
    for (int i = 0; i < 4; ++i) {
        *sticks[i] = pick(*sticks[i], pad.analog[SlotLeftStickX + i]);
        *prevSticks[i] = pick(*prevSticks[i], pad.previousAnalog[SlotLeftStickX + i]);
    }
    r.leftTrigger = pick(r.leftTrigger, pad.analog[SlotLeftTrigger]);
    r.rightTrigger = pick(r.rightTrigger, pad.analog[SlotLeftTrigger + 1]);
    r.leftShoulder = pick(r.leftShoulder, pad.analog[SlotLeftShoulder]);
    r.rightShoulder = pick(r.rightShoulder, pad.analog[SlotLeftShoulder + 1]);
    // The down and pressed flags come from the digital bits, not from analog travel, so a flag can
    // be set while its travel is still 0. flipperBindings allows for that.
    r.leftTriggerDown = flag(r.leftTriggerDown, bit(held, 15));
    r.rightTriggerDown = flag(r.rightTriggerDown, bit(held, 16));
    r.leftTriggerPressed = flag(r.leftTriggerPressed, bit(pressed, 15));
    r.rightTriggerPressed = flag(r.rightTriggerPressed, bit(pressed, 16));
    r.leftShoulderDown = flag(r.leftShoulderDown, bit(held, 13));
    r.rightShoulderDown = flag(r.rightShoulderDown, bit(held, 14));
    r.leftShoulderPressed = flag(r.leftShoulderPressed, bit(pressed, 13));
    r.rightShoulderPressed = flag(r.rightShoulderPressed, bit(pressed, 14));
    if (merge) {
        const float* m = pad.accelerometer;
        // Motion is taken whole from the pad with the longest vector, compared by squared length.
        // Picking the larger value per axis would mix the directions of different pads.
        float have = r.motion[0] * r.motion[0] + r.motion[1] * r.motion[1] + r.motion[2] * r.motion[2];
        if (m[0] * m[0] + m[1] * m[1] + m[2] * m[2] > have)
            for (int i = 0; i < 3; ++i)
                r.motion[i] = m[i];
    } else {
        for (int i = 0; i < 3; ++i)
            r.motion[i] = pad.accelerometer[i];
    }
    // Not merged: with several pads the last one read decides.
    r.orientation = pad.orientation;
}

// Pressed and held of a single-button binding code (0..7, 15).
void buttonState(const InputState& r, Qd::u8 code, bool& pressed, bool& held) {
    // Codes 0 to 3 are also the bit numbers, 4 and 5 are the triggers, 6 and 7 the shoulders at
    // bits 13 and 14. Any other code, 15 included, stays false on both outputs and so acts as
    // unbound.
    pressed = held = false;
    if (code <= 3) {
        pressed = bit(r.buttonsPressed, code);
        held = bit(r.buttons, code);
    } else if (code == 4) {
        pressed = r.leftTriggerPressed;
        held = r.leftTriggerDown;
    } else if (code == 5) {
        pressed = r.rightTriggerPressed;
        held = r.rightTriggerDown;
    } else if (code == 6 || code == 7) {
        pressed = bit(r.buttonsPressed, code == 6 ? 13 : 14);
        held = bit(r.buttons, code == 6 ? 13 : 14);
    }
}

// Past a threshold the nudge jumps to a starting value, then rises by the slope up to 1. With the
// initial curve, a = 0.35 gives (0.35 - 0.3) * 6 + 0.5 = 0.8, stored as -0.8 because the nudge
// opposes the sign of a. Below the threshold the record is not touched, so a stick nudge set
// earlier survives.
void motionNudge(InputState& r, float a, float b, float z, const float* curve) {
    if (a > curve[0])
        r.nudgeX = -std::fmin((a - curve[0]) * curve[2] + curve[1], 1.0f);
    if (-a > curve[0])
        r.nudgeX = std::fmin((-a - curve[0]) * curve[2] + curve[1], 1.0f);
    // The other two axes are joined into one length, so their signs do not matter here.
    const float m = std::sqrt(b * b + z * z);
    if (m > curve[3])
        r.nudgeY = std::fmin((m - curve[3]) * curve[5] + curve[4], 1.0f);
}

// Code 8 takes the triggers, 9 the shoulders, 58 the d-pad and B; every other code, the default 10
// among them, accepts triggers and shoulders together.
void flipperBindings(InputState& r, Qd::u8 code) {
    if (code == 8 || code == 9) {
        const bool triggers = code == 8;
        r.leftFlipperValue = triggers ? r.leftTrigger : r.leftShoulder;
        r.rightFlipperValue = triggers ? r.rightTrigger : r.rightShoulder;
        r.leftFlipper = triggers ? r.leftTriggerDown : r.leftShoulderDown;
        r.rightFlipper = triggers ? r.rightTriggerDown : r.rightShoulderDown;
        // A held trigger or shoulder without travel of its own (a key mapped
        // onto its bit) is pressed all the way.
        if (r.leftFlipper && !(r.leftFlipperValue > 0.0f))
            r.leftFlipperValue = 1.0f;
        if (r.rightFlipper && !(r.rightFlipperValue > 0.0f))
            r.rightFlipperValue = 1.0f;
        if (triggers ? (r.leftTriggerPressed || r.rightTriggerPressed)
                     : (r.leftShoulderPressed || r.rightShoulderPressed))
            r.activity = true;
    } else if (code == 58) {
        // Any d-pad direction works the left flipper. These inputs have no travel, so the values
        // are only 0 or 1.
        r.leftFlipper = (r.buttons & (InputDpadDown | InputDpadRight | InputDpadLeft | InputDpadUp)) != 0;
        r.leftFlipperValue = r.leftFlipper ? 1.0f : 0.0f;
        r.rightFlipper = bit(r.buttons, 1);
        r.rightFlipperValue = r.rightFlipper ? 1.0f : 0.0f;
        if (r.buttonsPressed & (InputB | InputDpadDown | InputDpadRight | InputDpadLeft | InputDpadUp))
            r.activity = true;
    } else {
        r.leftFlipper = r.leftTriggerDown || r.leftShoulderDown;
        // Two controls drive one flipper here, and the one pressed further sets the value.
        r.leftFlipperValue = r.leftTrigger > r.leftShoulder ? r.leftTrigger : r.leftShoulder;
        r.rightFlipper = r.rightTriggerDown || r.rightShoulderDown;
        r.rightFlipperValue = r.rightTrigger > r.rightShoulder ? r.rightTrigger : r.rightShoulder;
        if (r.leftTriggerPressed || r.rightTriggerPressed || r.leftShoulderPressed || r.rightShoulderPressed)
            r.activity = true;
    }
    if (r.leftFlipper || r.rightFlipper)
        lastInputFromPad = true;
}

// Relies on nudgeX and nudgeY having been cleared, since several cases write only when something
// is held. Where left and right are tested in turn, the right one comes last and wins if both are
// held.
void nudgeBindings(InputState& r, Qd::u8 code) {
    switch (code) {
    case 8:
        if (r.leftTriggerDown)
            r.nudgeX = -1.0f;
        if (r.rightTriggerDown)
            r.nudgeX = 1.0f;
        break;
    case 9:
        if (bit(r.buttons, 13))
            r.nudgeX = -1.0f;
        if (bit(r.buttons, 14))
            r.nudgeX = 1.0f;
        break;
    case 11:
    case 12: {
        const float x = code == 11 ? r.leftStickX : r.rightStickX;
        const float y = code == 11 ? r.leftStickY : r.rightStickY;
        r.nudgeX = x;
        // Only positive stick Y nudges, stored negated to match the -1 that d-pad up gives;
        // negative Y is ignored.
        if (y > 0.0f)
            r.nudgeY = -y;
        break;
    }
    case 13:
        if (r.buttons & InputDpadLeft)
            r.nudgeX = -1.0f;
        if (r.buttons & InputDpadRight)
            r.nudgeX = 1.0f;
        if (r.buttons & InputDpadUp)
            r.nudgeY = -1.0f;
        break;
    case 14: {
        // Higher sensitivity lowers both thresholds. At the default 0.6, k is 0.4 and they become
        // 0.52 and 0.61; at 1.0 they are 0.2 and 0.35, at 0 both are 1.0.
        const float k = 1.0f - inputSettings.nudgeSensitivity;
        nudgeCurve[0] = 0.8f * k + 0.2f;
        nudgeCurve[1] = 0.9f;
        nudgeCurve[2] = 0.95f;
        nudgeCurve[3] = 0.65f * k + 0.35f;
        nudgeCurve[4] = 0.88f;
        nudgeCurve[5] = 0.85f;
        // The high-passed motion is used so that holding the device at an angle does not nudge.
        const float x = r.motionHigh[0], y = r.motionHigh[1];
        float a = x, b = y;
        // Turns the motion by quarter turns so that a stays the sideways axis as the device is
        // held. With orientation 1, (0.1, 0.6) becomes a = 0.6 and b = -0.1.
        switch (r.orientation & 3) {
        case 1: a = y; b = -x; break;
        case 2: a = -x; b = -y; break;
        case 3: a = -y; b = x; break;
        default: break;
        }
        motionNudge(r, a, b, r.motionHigh[2], nudgeCurve);
        break;
    }
    case 58:
        r.nudgeX = r.leftStickX;
        if (r.leftStickY > 0.0f)
            r.nudgeY = -r.leftStickY;
        // Runs after the stick so that a strong enough jolt replaces the stick's value. The axes
        // are not rotated here, and the curve is used as it stands.
        motionNudge(r, r.motionHigh[0], r.motionHigh[1], r.motionHigh[2], nudgeCurve);
        break;
    default:
        break;
    }
}

void launchBindings(InputState& r, Qd::u8 code) {
    if (code == 4 || code == 5) {
        r.launchTrigger = code == 4 ? r.leftTriggerPressed : r.rightTriggerPressed;
        r.launchValue = code == 4 ? r.leftTrigger : r.rightTrigger;
    } else if (code == 11 || code == 12) {
        // Index into stickCross: 1 is left Y, 3 is right Y.
        const int axis = code == 11 ? 1 : 3;
        const float y = code == 11 ? r.leftStickY : r.rightStickY;
        // Pulling the stick past -0.8 fires the trigger once, while the value follows the pull
        // continuously: y = -0.6 gives 0.6, and any positive y gives 0.
        r.launchTrigger = r.stickCross[axis] == -1;
        r.launchValue = -y > 0.0f ? -y : 0.0f;
    }
    if (r.launchTrigger || r.launchValue != 0.0f)
        lastInputFromPad = true;
    // Marks the value as analog. The digital button and the launch key fill in 1.0 only while the
    // source is 0, so they cannot overwrite a partial pull.
    if (r.launchValue > 0.000001f)
        r.launchSource = 2;
}

// Flicks last one step: the stick form uses crossings and the d-pad form uses press edges, so
// holding does not repeat them. Y is negated for the stick so that both forms give -1 for up.
void flickBindings(InputState& r, Qd::u8 code) {
    if (code == 11 || code == 12) {
        const int x = code == 11 ? 0 : 2;
        r.flickX = r.stickCross[x];
        r.flickY = -r.stickCross[x + 1];
    } else if (code == 13) {
        if (r.buttonsPressed & InputDpadLeft)
            r.flickX = -1;
        if (r.buttonsPressed & InputDpadRight)
            r.flickX = 1;
        if (r.buttonsPressed & InputDpadUp)
            r.flickY = -1;
        if (r.buttonsPressed & InputDpadDown)
            r.flickY = 1;
    }
}

bool mouseButton(Qd::s32 bitValue) { return inputDisplay && (inputDisplay->buttonMask() & bitValue) != 0; }

// The fixed keys beside the bound ones: the Left and Right arrows flip and
// Space is the launch button, unless the player bound that key to another
// action.
constexpr Qd::u8 FixedLeftFlipperCode = 24;
constexpr Qd::u8 FixedRightFlipperCode = 25;
constexpr Qd::u8 FixedLaunchCode = 46;

// Tells whether a fixed key must give way. With the default settings code 46 is the nudge-up key,
// so it does not also launch; a match with the action's own code is no conflict.
bool boundToAnotherAction(Qd::u8 code, Qd::u8 own) {
    const InputSettings& s = inputSettings;
    const Qd::u8 bound[] = {s.leftFlipperKey, s.rightFlipperKey, s.launchKey, s.nudgeUpKey,
                            s.nudgeLeftKey,   s.nudgeRightKey,   s.viewKey,   s.slowMotionKey};
    for (Qd::u8 b : bound)
        if (b == code && b != own)
            return true;
    return false;
}

bool fixedKeyHeld(Qd::u8 code, Qd::u8 own) { return !boundToAnotherAction(code, own) && inputKeyCodeHeld(code); }
bool fixedKeyPressed(Qd::u8 code, Qd::u8 own) {
    return !boundToAnotherAction(code, own) && inputKeyCodePressed(code);
}

// Runs last in applyBindings, so held keys override pad values and have the final say on
// lastInputFromPad.
void keyboardBindings(InputState& r) {
    // The keyboard and the mouse buttons are the first player's: the second
    // player of split screen plays on their pad alone.
    if (&r != &inputRecords[0])
        return;
    const InputSettings& s = inputSettings;
    const bool leftKey = s.leftFlipperKey == LeftMouseCode ? mouseButton(Qd::MouseLeft) : inputKeyCodeHeld(s.leftFlipperKey);
    const bool rightKey =
        s.rightFlipperKey == RightMouseCode ? mouseButton(Qd::MouseRight) : inputKeyCodeHeld(s.rightFlipperKey);
    if (leftKey || fixedKeyHeld(FixedLeftFlipperCode, s.leftFlipperKey)) {
        r.leftFlipper = true;
        r.leftFlipperValue = 1.0f;
        lastInputFromPad = false;
    }
    if (rightKey || fixedKeyHeld(FixedRightFlipperCode, s.rightFlipperKey)) {
        r.rightFlipper = true;
        r.rightFlipperValue = 1.0f;
        lastInputFromPad = false;
    }
    if (inputKeyCodeHeld(s.launchKey) || fixedKeyHeld(FixedLaunchCode, s.launchKey)) {
        lastInputFromPad = false;
        // A launch value already supplied by the pad is kept; the key still fires launchTrigger
        // below on its press edge.
        if (r.launchSource == 0) {
            r.launchSource = 1;
            r.launchValue = 1.0f;
        }
    }
    if (inputKeyCodePressed(s.launchKey) || fixedKeyPressed(FixedLaunchCode, s.launchKey))
        r.launchTrigger = true;
    if (inputKeyCodeHeld(s.nudgeUpKey))
        r.nudgeY = -1.0f;
    if (inputKeyCodeHeld(s.nudgeLeftKey))
        r.nudgeX = -1.0f;
    if (inputKeyCodeHeld(s.nudgeRightKey))
        r.nudgeX = 1.0f;
    if (inputKeyCodeHeld(s.viewKey)) {
        r.viewHeld = true;
        lastInputFromPad = false;
    }
    // 15 stands for unbound. The flag is only ever raised here, so a slow-motion button held on
    // the pad is not cancelled.
    if (s.slowMotionKey != 15 && inputKeyCodeHeld(s.slowMotionKey))
        r.slowMotion = true;
    // Enter counts as keyboard use even when no action is bound to it.
    if (inputDisplay && inputDisplay->keyDown(Qd::KeyEnter))
        lastInputFromPad = false;
}

// The order matters: analog launch goes before the digital button so that it can claim
// launchSource, and touch and keyboard follow the pad so that they can override it. Motion
// filtering and stick crossings must already be done for this step.
void applyBindings(InputState& r) {
    const InputSettings& s = inputSettings;
    flipperBindings(r, s.flipperBinding);
    nudgeBindings(r, s.nudgeBinding);
    launchBindings(r, s.launchBinding);
    bool pressed, held;
    buttonState(r, s.digitalLaunchBinding, pressed, held);
    if (pressed || held)
        lastInputFromPad = true;
    if (pressed)
        r.launchTrigger = true;
    if (held && r.launchSource == 0) {
        r.launchSource = 1;
        r.launchValue = 1.0f;
    }
    buttonState(r, s.viewBinding, pressed, held);
    if (s.viewBinding == 15) {
        r.viewHeld = false;
    } else {
        r.viewPressed = pressed;
        r.viewHeld = held;
    }
    if (r.viewHeld)
        lastInputFromPad = true;
    buttonState(r, s.slowMotionBinding, pressed, held);
    r.slowMotion = held;
    flickBindings(r, s.flickBinding);
    if (r.nudgeX != 0.0f || r.nudgeY != 0.0f || r.launchTrigger)
        r.activity = true;
    inputTouchPass(r);
    keyboardBindings(r);
    // Checked again because touch and keyboard may have set these after the test above.
    if (r.leftFlipper || r.rightFlipper || r.launchTrigger)
        r.activity = true;
}

void readAssigned(InputState& r, Qd::s32 padIndex) {
    // An index outside the four pads reads as a pad that is not there.
    static const Qd::PadRecord absent{};
    const Qd::PadRecord& pad = padIndex >= 0 && padIndex < Qd::kPadCount ? Qd::qdPad(padIndex) : absent;
    // While input is blocked the record reads as an idle pad, yet motion and orientation stay
    // current for when the block ends.
    if (inputBlockCount != 0) {
        resetFromPad(r, pad);
        clearCommands(r);
        r.orientation = pad.orientation;
        return;
    }
    // The filter and the crossings need the new raw values, and the bindings need both results;
    // any other order would act on the previous step's motion or stick edges.
    readPad(r, pad, false);
    motionFilter(r);
    stickCrossings(r);
    applyBindings(r);
}

} // namespace

// Both outputs are 0 when the code is out of range. A true result does not promise a key, as rows
// 41 and 54 are blank.
bool inputKeyCodeKeys(Qd::s32 code, Qd::s32& first, Qd::s32& second) {
    first = second = 0;
    if (code < FirstKeyCode || code > LastKeyCode)
        return false;
    first = KeyCodeTable[code - FirstKeyCode].first;
    second = KeyCodeTable[code - FirstKeyCode].second;
    return true;
}

bool inputKeyCodeHeld(Qd::s32 code) {
    Qd::s32 a, b;
    if (!inputDisplay || !inputKeyCodeKeys(code, a, b))
        return false;
    // The zero test skips empty slots, so key number 0 is never queried.
    return (a && inputDisplay->keyDown(a)) || (b && inputDisplay->keyDown(b));
}

bool inputKeyCodePressed(Qd::s32 code) {
    Qd::s32 a, b;
    if (!inputDisplay || !inputKeyCodeKeys(code, a, b))
        return false;
    return (a && inputDisplay->keyPressed(a)) || (b && inputDisplay->keyPressed(b));
}

// Also drops the display, so keyboard and mouse read as idle until inputDisplay is set again.
void inputResetLayer() {
    inputRecords[0] = InputState{};
    inputRecords[1] = InputState{};
    inputCurrentRecord = &inputRecords[0];
    assignedPad[0] = 0;
    assignedPad[1] = -1;
    lastInputFromPad = false;
    inputBlockCount = 0;
    guiOwnsTouch = touchLaunches = viewTouchActive = false;
    trackedViewTouch = 255;
    inputSetViewTouchRect(-1.0f, 0.0f, 0.0f, 0.0f);
    inputSetPauseTouchRect(0.0f, 0.0f, 0.0f, 0.0f);
    // Repeats the initial values of nudgeCurve at the top; change both together.
    const float curve[6] = {0.3f, 0.5f, 6.0f, 0.45f, 0.5f, 5.0f};
    for (int i = 0; i < 6; ++i)
        nudgeCurve[i] = curve[i];
    inputSettings = InputSettings{};
    inputDisplay = nullptr;
    inputResetTouchLists();
}

void inputUpdate(float dt) {
    // Must come first, since everything below reads the pad records this refreshes.
    Qd::qdPadsUpdate(dt);
    // Cleared for both records because stickCrossings only ever sets them; a leftover crossing
    // would repeat a flick or launch every step.
    for (InputState& r : inputRecords)
        for (Qd::s32& c : r.stickCross)
            c = 0;
    InputState& first = inputRecords[0];
    if (assignedPad[0] < 0) {
        // Pad 0 seeds the motion vector and everything else starts at zero, giving the merge a
        // neutral base.
        resetFromPad(first, Qd::qdPad(0));
        clearCommands(first);
        // With no pad connected the first pad is merged all the same: its
        // key bits, the keyboard and touch reach the record, so a player
        // without a pad can always play.
        bool any = false;
        for (Qd::s32 i = 0; i < Qd::kPadCount; ++i)
            any = any || Qd::qdPad(i).connected;
        for (Qd::s32 i = 0; i < Qd::kPadCount; ++i) {
            const Qd::PadRecord& pad = Qd::qdPad(i);
            // With pads 1 and 2 connected, pads 0 and 3 are skipped. With none connected, only pad
            // 0 passes.
            if (any ? !pad.connected : i != 0)
                continue;
            readPad(first, pad, true);
            motionFilter(first);
            stickCrossings(first);
            // Bindings run after each pad on what has been merged so far, so the last pass sees
            // all pads together.
            applyBindings(first);
        }
        return;
    }
    clearCommands(first);
    readAssigned(first, assignedPad[0]);
    if (assignedPad[1] >= 0) {
        clearCommands(inputRecords[1]);
        readAssigned(inputRecords[1], assignedPad[1]);
    }
}

// Compares addresses, so a copy of the first record gets no keyboard; pass the record itself.
Qd::Display* inputKeyboardFor(const InputState& record) { return &record == &inputRecords[0] ? inputDisplay : nullptr; }

void inputUseFirstRecord() { inputCurrentRecord = &inputRecords[0]; }
void inputUseSecondRecord() { inputCurrentRecord = &inputRecords[1]; }

bool inputPauseKeyPressed() {
    const Qd::u8 k = inputSettings.pauseKey;
    // Only codes 49 to 52 can pause; any other setting disables the pause key.
    return k >= 49 && k <= 52 && inputKeyCodePressed(k);
}

bool inputLastInputFromPad() { return lastInputFromPad; }
bool inputViewTouchActive() { return viewTouchActive; }

void inputSetViewTouchRect(float x0, float x1, float y0, float y1) {
    viewTouchRect[0] = x0;
    viewTouchRect[1] = x1;
    viewTouchRect[2] = y0;
    viewTouchRect[3] = y1;
}

void inputSetPauseTouchRect(float x0, float x1, float y0, float y1) {
    pauseTouchRect[0] = x0;
    pauseTouchRect[1] = x1;
    pauseTouchRect[2] = y0;
    pauseTouchRect[3] = y1;
}

void inputDisableViewTouchRect() { viewTouchRect[0] = -1.0f; }
void inputDisablePauseTouchRect() { pauseTouchRect[0] = -1.0f; }

// Drops the one-step launch and view presses so that a later reader does not act on them again;
// held states stay. Any player number other than 1 means the first.
void inputClearTriggers(Qd::s32 player) {
    InputState& r = inputRecords[player == 1 ? 1 : 0];
    r.launchTrigger = false;
    r.viewPressed = false;
}

bool inputActivity(Qd::s32 player) { return inputRecords[player == 1 ? 1 : 0].activity; }
// Points into the live record: raw motion, not filtered, and overwritten by the next update.
const float* inputMotion() { return inputCurrentRecord->motion; }
Qd::s32 inputFlickX() { return inputCurrentRecord->flickX; }
Qd::s32 inputFlickY() { return inputCurrentRecord->flickY; }
// Blocks are counted, so two calls need two inputUnblock calls before input returns.
void inputBlock() { ++inputBlockCount; }
void inputUnblock() {
    // An unmatched unblock is ignored; without the test the unsigned count would wrap to 255 and
    // keep input blocked.
    if (inputBlockCount)
        --inputBlockCount;
}
