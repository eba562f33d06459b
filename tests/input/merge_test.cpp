// The per-step merge: the key tables, the pad bindings, the keyboard, the
// modes and the block count.
#include "tests/input/input_support.h"

#include "os/window/sdl_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

// The window layer's translation gives the engine's numbers, which differ
// from the platform's virtual keys in the cursor block and the keypad; the
// six modifier keys have their own codes (the shifts are the default
// flipper keys).
TEST(KeyTranslation, TableOfKeys) {
    const struct {
        int sdl;
        int engine;
    } cases[] = {
        {SDLK_LEFT, 39},      {SDLK_UP, 40},         {SDLK_RIGHT, 41},    {SDLK_DOWN, 42},     {SDLK_DELETE, 38},
        {SDLK_INSERT, 37},    {SDLK_HOME, 35},       {SDLK_END, 36},      {SDLK_PAGEUP, 33},   {SDLK_PAGEDOWN, 34},
        {SDLK_KP_0, 166},     {SDLK_KP_2, 168},      {SDLK_KP_5, 171},    {SDLK_KP_9, 175},    {SDLK_KP_MINUS, 179},
        {SDLK_KP_MULTIPLY, 180}, {SDLK_KP_DIVIDE, 181}, {SDLK_0, 48},     {SDLK_9, 57},        {SDLK_a, 65},
        {SDLK_c, 67},         {SDLK_z, 90},          {SDLK_RETURN, 13},   {SDLK_SPACE, 32},    {SDLK_TAB, 9},
        {SDLK_ESCAPE, 27},    {SDLK_BACKSPACE, 8},   {SDLK_PAUSE, 19},    {SDLK_F1, 112},      {SDLK_F12, 123},
        {SDLK_LSHIFT, 160},   {SDLK_RSHIFT, 161},    {SDLK_LCTRL, 162},   {SDLK_RCTRL, 163},   {SDLK_LALT, 164},
        {SDLK_RALT, 165},     {SDLK_SLASH, 0},       {SDLK_CAPSLOCK, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Qd::osTranslateSdlKey(c.sdl), c.engine) << SDL_GetKeyName(c.sdl);
}

// Keyboard binding codes name the display keys of the key table.
TEST(KeyCodes, TableOfBindingCodes) {
    const struct {
        int code, first, second;
    } cases[] = {
        {16, 160, 0}, {17, 164, 0}, {18, 161, 0}, {19, 165, 0}, {20, 162, 163}, {21, 162, 0}, {22, 163, 0},
        {23, 40, 0},  {24, 39, 0},  {25, 41, 0},  {26, 42, 0},  {27, 166, 48},  {28, 168, 50}, {29, 170, 52},
        {30, 171, 53}, {31, 172, 54}, {32, 173, 55}, {33, 174, 56}, {34, 175, 57}, {35, 180, 0}, {36, 179, 0},
        {37, 65, 0},  {38, 67, 0},  {39, 68, 0},  {40, 69, 0},  {41, 0, 0},     {42, 81, 0},   {43, 83, 0},
        {44, 87, 0},  {45, 13, 0},  {46, 32, 0},  {47, 9, 0},   {48, 38, 0},    {49, 112, 0},  {50, 27, 0},
        {51, 8, 0},   {52, 19, 0},  {53, 34, 0},  {54, 0, 0},
    };
    for (const auto& c : cases) {
        Qd::s32 a = -1, b = -1;
        EXPECT_TRUE(inputKeyCodeKeys(c.code, a, b)) << c.code;
        EXPECT_EQ(a, c.first) << c.code;
        EXPECT_EQ(b, c.second) << c.code;
    }
    Qd::s32 a, b;
    for (int code : {15, 55, 56, 0, 255, -1})
        EXPECT_FALSE(inputKeyCodeKeys(code, a, b)) << code;
}

class Merge : public ::testing::Test {
protected:
    InputRig rig;
    InputState& r = inputRecords[0];
};

TEST_F(Merge, FlipperBindingCases) {
    Qd::OsPadState s;
    s.leftTrigger = 255;
    s.buttons = Qd::OsPadRightShoulder | Qd::OsPadB | Qd::OsPadDpadLeft;
    const struct {
        Qd::u8 code;
        bool left, right;
        float leftValue, rightValue;
    } cases[] = {
        {8, true, false, 1.0f, 0.0f},  // triggers
        {9, false, true, 0.0f, 1.0f},  // shoulders
        {10, true, true, 1.0f, 1.0f},  // triggers and shoulders
        {58, true, true, 1.0f, 1.0f},  // d-pad and B
        {0, true, true, 1.0f, 1.0f},   // any other code: all four
    };
    for (const auto& c : cases) {
        InputRig fresh;
        inputSettings.flipperBinding = c.code;
        fresh.pad(0, s);
        fresh.step();
        const InputState& q = inputRecords[0];
        EXPECT_EQ(q.leftFlipper, c.left) << int(c.code);
        EXPECT_EQ(q.rightFlipper, c.right) << int(c.code);
        EXPECT_FLOAT_EQ(q.leftFlipperValue, c.leftValue) << int(c.code);
        EXPECT_FLOAT_EQ(q.rightFlipperValue, c.rightValue) << int(c.code);
        EXPECT_TRUE(q.activity) << int(c.code);
        EXPECT_TRUE(lastInputFromPad) << int(c.code);
    }
}

// A held flipper command counts as activity in every step (the last rule
// of the bindings); a press of an unbound button does not.
TEST_F(Merge, TriggerFlippersAndActivity) {
    inputSettings.flipperBinding = 8;
    Qd::OsPadState s;
    s.leftTrigger = s.rightTrigger = 255;
    rig.pad(0, s);
    rig.step();
    EXPECT_TRUE(r.leftFlipper && r.rightFlipper);
    EXPECT_FLOAT_EQ(r.leftFlipperValue, 1.0f);
    EXPECT_FLOAT_EQ(r.rightFlipperValue, 1.0f);
    EXPECT_TRUE(r.activity);
    rig.step();
    EXPECT_TRUE(r.activity);
    s = Qd::OsPadState{};
    s.buttons = Qd::OsPadLeftShoulder;
    rig.pad(0, s);
    rig.step();
    EXPECT_FALSE(r.leftFlipper);
    EXPECT_FALSE(r.activity);
}

// A key the pad maps onto a trigger's or a shoulder's bit has no travel of
// its own: the flipper it holds is pressed all the way, as the controller
// interface's pressure limit reads it.
TEST_F(Merge, AKeyOnATriggerBitPressesItsFlipperAllTheWay) {
    for (const Qd::u8 code : {Qd::u8(8), Qd::u8(9)}) {
        InputRig fresh;
        inputSettings.flipperBinding = code;
        inputSettings.leftFlipperKey = 41; // no key: only the pad's bits
        inputSettings.rightFlipperKey = 41;
        Qd::PadRecord& pad = Qd::qdPad(0);
        pad.keyMasks[Qd::KeyLeft] |= code == 8 ? InputLeftTrigger : InputLeftShoulder;
        fresh.key(Qd::KeyLeft, true);
        fresh.step();
        EXPECT_TRUE(inputRecords[0].leftFlipper) << int(code);
        EXPECT_FLOAT_EQ(inputRecords[0].leftFlipperValue, 1.0f) << int(code);
        EXPECT_FALSE(inputRecords[0].rightFlipper) << int(code);
        EXPECT_FLOAT_EQ(inputRecords[0].rightFlipperValue, 0.0f) << int(code);
    }
}

TEST_F(Merge, NudgeBindingCases) {
    const struct {
        Qd::u8 code;
        Qd::OsPadState state;
        float x, y;
    } cases[] = {
        {8, {0, 255, 255, 0, 0, 0, 0}, 1.0f, 0.0f},                        // right trigger wins
        {9, {Qd::OsPadLeftShoulder, 0, 0, 0, 0, 0, 0}, -1.0f, 0.0f},
        {11, {0, 0, 0, axis(1.0f), 0, 0, 0}, 1.0f, 0.0f},
        {11, {0, 0, 0, 0, axis(1.0f), 0, 0}, 0.0f, -1.0f},                 // up the table is negative
        {11, {0, 0, 0, 0, axis(-1.0f), 0, 0}, 0.0f, 0.0f},                 // pulling back nudges nothing
        {12, {0, 0, 0, 0, 0, axis(-1.0f), 0}, -1.0f, 0.0f},
        {13, {Qd::OsPadDpadLeft | Qd::OsPadDpadUp, 0, 0, 0, 0, 0, 0}, -1.0f, -1.0f},
        {15, {Qd::OsPadDpadLeft, 255, 255, axis(1.0f), 0, 0, 0}, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        InputRig fresh;
        inputSettings.nudgeBinding = c.code;
        fresh.pad(0, c.state);
        fresh.step();
        EXPECT_NEAR(inputRecords[0].nudgeX, c.x, 1e-4f) << int(c.code);
        EXPECT_NEAR(inputRecords[0].nudgeY, c.y, 1e-4f) << int(c.code);
    }
}

TEST_F(Merge, StickLaunchDrawsAndFlickFires) {
    inputSettings.launchBinding = 11;
    Qd::OsPadState s;
    s.leftY = axis(-0.5f);
    rig.pad(0, s);
    rig.step();
    ASSERT_LT(r.leftStickY, -0.1f);
    EXPECT_FLOAT_EQ(r.launchValue, -r.leftStickY);
    EXPECT_EQ(r.launchSource, 2);
    EXPECT_FALSE(r.launchTrigger);
    s.leftY = axis(-0.9f);
    rig.pad(0, s);
    rig.step();
    EXPECT_TRUE(r.launchTrigger);
    EXPECT_EQ(r.stickCross[1], -1);
    rig.step();
    EXPECT_FALSE(r.launchTrigger); // the crossing lasts one step
}

TEST_F(Merge, DigitalLaunchGivesWayToTheStick) {
    inputSettings.launchBinding = 11;
    inputSettings.digitalLaunchBinding = 0;
    Qd::OsPadState s;
    s.buttons = Qd::OsPadA;
    rig.pad(0, s);
    rig.step();
    EXPECT_FLOAT_EQ(r.launchValue, 1.0f);
    EXPECT_EQ(r.launchSource, 1);
    EXPECT_TRUE(r.launchTrigger); // A went down
    s.leftY = axis(-0.6f);
    rig.pad(0, s);
    rig.step();
    ASSERT_LT(r.leftStickY, -0.1f);
    EXPECT_FLOAT_EQ(r.launchValue, -r.leftStickY);
    EXPECT_EQ(r.launchSource, 2);
}

// Single-button codes for the digital launch, view and slow motion.
TEST_F(Merge, ButtonCodeCases) {
    const struct {
        Qd::u8 code;
        Qd::OsPadState state;
        bool held;
    } cases[] = {
        {0, {Qd::OsPadA, 0, 0, 0, 0, 0, 0}, true},
        {1, {Qd::OsPadB, 0, 0, 0, 0, 0, 0}, true},
        {2, {Qd::OsPadX, 0, 0, 0, 0, 0, 0}, true},
        {3, {Qd::OsPadY, 0, 0, 0, 0, 0, 0}, true},
        {3, {Qd::OsPadX, 0, 0, 0, 0, 0, 0}, false},
        {4, {0, 255, 0, 0, 0, 0, 0}, true},
        {5, {0, 0, 255, 0, 0, 0, 0}, true},
        {6, {Qd::OsPadLeftShoulder, 0, 0, 0, 0, 0, 0}, true},
        {7, {Qd::OsPadRightShoulder, 0, 0, 0, 0, 0, 0}, true},
        {15, {0xFFFF, 255, 255, 0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        InputRig fresh;
        inputSettings.viewBinding = c.code;
        inputSettings.slowMotionBinding = c.code;
        inputSettings.digitalLaunchBinding = c.code;
        inputSettings.launchBinding = 12;
        fresh.pad(0, c.state);
        fresh.step();
        const InputState& q = inputRecords[0];
        EXPECT_EQ(q.viewHeld, c.held) << int(c.code);
        EXPECT_EQ(q.viewPressed, c.held) << int(c.code);
        EXPECT_EQ(q.slowMotion, c.held) << int(c.code);
        EXPECT_EQ(q.launchSource, c.held ? 1 : 0) << int(c.code);
        fresh.step();
        EXPECT_EQ(inputRecords[0].viewHeld, c.held) << int(c.code);
        EXPECT_FALSE(inputRecords[0].viewPressed) << int(c.code);
    }
}

TEST_F(Merge, FlickBindingCases) {
    inputSettings.flickBinding = 13;
    Qd::OsPadState s;
    s.buttons = Qd::OsPadDpadLeft | Qd::OsPadDpadDown;
    rig.pad(0, s);
    rig.step();
    EXPECT_EQ(r.flickX, -1);
    EXPECT_EQ(r.flickY, 1);
    rig.step();
    EXPECT_EQ(r.flickX, 0); // only on the press
    InputRig fresh;
    inputSettings.flickBinding = 11;
    Qd::OsPadState t;
    t.leftX = axis(0.9f);
    t.leftY = axis(0.95f);
    fresh.pad(0, t);
    fresh.step();
    EXPECT_EQ(inputRecords[0].flickX, 1);
    EXPECT_EQ(inputRecords[0].flickY, -1);
}

TEST_F(Merge, AllPadsModeMergesLargerMagnitudes) {
    assignedPad[0] = -1;
    Qd::OsPadState a, b;
    a.leftX = axis(-0.3f);
    b.leftX = axis(0.6f);
    a.rightX = axis(0.5f);
    b.rightX = axis(-0.5f);
    a.buttons = Qd::OsPadA;
    b.buttons = Qd::OsPadB;
    rig.pad(0, a);
    rig.pad(1, b);
    rig.step();
    EXPECT_GT(r.leftStickX, 0.0f);
    EXPECT_EQ(r.leftStickX, Qd::qdPad(1).analog[17]);
    EXPECT_LT(Qd::qdPad(0).analog[17], 0.0f);
    EXPECT_EQ(r.rightStickX, Qd::qdPad(0).analog[19]); // a tie keeps pad 0's value
    EXPECT_EQ(r.rightStickX, -Qd::qdPad(1).analog[19]);
    EXPECT_EQ(r.buttons & 3u, 3u);
    EXPECT_TRUE(r.connected);
}

TEST_F(Merge, KeyboardBindings) {
    rig.key(Qd::KeyLeftControl, true); // nudge left (21)
    rig.key(Qd::KeyRightControl, true); // nudge right (22): right wins
    rig.key(Qd::KeyEnter, true); // launch (45)
    rig.key(Qd::KeySpace, true); // nudge up (46)
    rig.step();
    EXPECT_FLOAT_EQ(r.nudgeX, 1.0f);
    EXPECT_FLOAT_EQ(r.nudgeY, -1.0f);
    EXPECT_EQ(r.launchSource, 1);
    EXPECT_FLOAT_EQ(r.launchValue, 1.0f);
    EXPECT_TRUE(r.launchTrigger);
    EXPECT_TRUE(r.activity);
    rig.step();
    EXPECT_FALSE(r.launchTrigger);
    EXPECT_FALSE(r.activity); // keyboard nudges alone are no activity
    EXPECT_FALSE(lastInputFromPad);
}

TEST_F(Merge, MouseButtonsFlipWhenBound) {
    inputSettings.leftFlipperKey = 55;
    inputSettings.rightFlipperKey = 56;
    rig.window->injectMouse(Qd::OsWindowEventType::MouseDown, 10, 10, 4);
    rig.step();
    EXPECT_FALSE(r.leftFlipper);
    EXPECT_TRUE(r.rightFlipper);
    EXPECT_FLOAT_EQ(r.rightFlipperValue, 1.0f);
}

TEST_F(Merge, PauseKeyReportsOnlyThePress) {
    rig.key(Qd::KeyEscape, true);
    rig.step();
    EXPECT_TRUE(inputPauseKeyPressed());
    rig.step();
    EXPECT_FALSE(inputPauseKeyPressed());
    inputSettings.pauseKey = 45; // not a pause key: never
    rig.key(Qd::KeyEnter, true);
    rig.step();
    EXPECT_FALSE(inputPauseKeyPressed());
}

TEST_F(Merge, BlockedInputKeepsConnectionAndMotionOnly) {
    Qd::qdPad(0).flags[1] = 1;
    Qd::qdPad(0).accelerometerDefault[0] = 0.5f;
    inputBlock();
    Qd::OsPadState s;
    s.leftTrigger = 255;
    s.buttons = Qd::OsPadA;
    rig.pad(0, s);
    rig.key(Qd::KeyLeftShift, true);
    rig.step();
    EXPECT_TRUE(r.connected);
    EXPECT_FLOAT_EQ(r.motion[0], 0.5f);
    EXPECT_EQ(r.buttons, 0u);
    EXPECT_FALSE(r.leftFlipper || r.activity || r.launchSource);
    inputUnblock();
    inputUnblock(); // never below 0
    EXPECT_EQ(inputBlockCount, 0);
    rig.step();
    EXPECT_TRUE(r.leftFlipper);
}

// All-pads mode merges the keyboard only with a connected pad; with none,
// the first pad is merged so that the keyboard still plays.
TEST_F(Merge, KeyboardPlaysInAllPadsModeWithoutAPad) {
    assignedPad[0] = -1;
    rig.key(Qd::KeyLeftShift, true);
    rig.step();
    EXPECT_FALSE(r.connected);
    EXPECT_TRUE(r.leftFlipper);
    EXPECT_FLOAT_EQ(r.leftFlipperValue, 1.0f);
}

TEST_F(Merge, SecondRecordFollowsItsPad) {
    assignedPad[1] = 1;
    inputSettings.flipperBinding = 8;
    Qd::OsPadState s;
    s.rightTrigger = 255;
    rig.pad(1, s);
    rig.step();
    EXPECT_FALSE(inputRecords[0].rightFlipper);
    EXPECT_TRUE(inputRecords[1].rightFlipper);
    inputUseSecondRecord();
    EXPECT_EQ(inputCurrentRecord, &inputRecords[1]);
    inputUseFirstRecord();
    // An assigned index outside the four pads reads as no pad.
    assignedPad[0] = 7;
    rig.step();
    EXPECT_FALSE(inputRecords[0].connected);
}

} // namespace

// The player's flipper keys flip (a key rebound on the controls screen, the
// Shift keys by default), and beside them the arrows flip and Space
// launches, unless another action is bound to that key.
TEST_F(Merge, BoundKeysAndTheFixedArrowsAndSpace) {
    struct Case {
        const char* what;
        Qd::u8 leftKey, nudgeLeftKey, nudgeUpKey;
        int key;
        bool left, nudgedLeft, launch;
    } cases[] = {
        {"Left Shift by default", 16, 21, 23, Qd::KeyLeftShift, true, false, false},
        {"the left arrow beside it", 16, 21, 23, Qd::KeyLeft, true, false, false},
        {"Num 4 rebound", 29, 21, 23, Qd::KeyNumPad0 + 4, true, false, false},
        {"Shift once rebound", 29, 21, 23, Qd::KeyLeftShift, false, false, false},
        {"the arrow bound to a nudge", 16, 24, 23, Qd::KeyLeft, false, true, false},
        {"Space launches", 16, 21, 23, Qd::KeySpace, false, false, true},
        {"Space bound to nudge up", 16, 21, 46, Qd::KeySpace, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inputSettings.leftFlipperKey = c.leftKey;
        inputSettings.nudgeLeftKey = c.nudgeLeftKey;
        inputSettings.nudgeUpKey = c.nudgeUpKey;
        rig.key(c.key, true);
        rig.step();
        EXPECT_EQ(r.leftFlipper, c.left);
        EXPECT_EQ(r.nudgeX < 0.0f, c.nudgedLeft);
        EXPECT_EQ(r.launchTrigger, c.launch);
        rig.key(c.key, false);
        rig.step();
        EXPECT_FALSE(r.leftFlipper);
    }
}
