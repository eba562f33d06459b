// The GUI's input events: keys (pad and keyboard, with auto-repeat), touches
// (fingers, mouse buttons and the mouse hover) and drags (gestures and the
// mouse wheel).
#pragma once
#include "engine/core/types.h"

namespace GUI {

struct sGUIKeyEvent {
    enum Kind : Qd::u16 { Press = 0, Repeat = 1, Held = 2 };
    static constexpr Qd::u16 kKeyboardSource = 0xFFFE;

    Qd::u16 kind = Press;
    // Pad index 0..3, or kKeyboardSource.
    Qd::u16 source = 0;
    Qd::s32 key = 0;
};

// Pad GUI keys.
enum : Qd::s32 {
    kGUIKeyAccept = 0,
    kGUIKeyBack = 1,
    kGUIKeyX = 2,
    kGUIKeyY = 3,
    kGUIKeyDown = 4,
    kGUIKeyRight = 5,
    kGUIKeyLeft = 6,
    kGUIKeyUp = 7,
    kGUIKeyBackButton = 12,
    kGUIKeyLeftShoulder = 14,
    kGUIKeyRightShoulder = 15,
};

// Keyboard GUI keys (a code space of its own).
enum : Qd::s32 {
    kGUIKeyboardLeft = 0,
    kGUIKeyboardRight = 1,
    kGUIKeyboardUp = 2,
    kGUIKeyboardDown = 3,
    kGUIKeyboardA = 4,
    kGUIKeyboardEnter = 5,
    kGUIKeyboardEscape = 6,
    kGUIKeyboardBackspace = 7,
    kGUIKeyboardTab = 8,
    kGUIKeyboardPageUp = 9,
    kGUIKeyboardPageDown = 10,
};

struct sGUITouchEvent {
    enum Kind : Qd::s32 { Press = 0, Release = 1, Move = 2, Hover = 3 };
    // Resting: a hover of a pointer that has not moved since the last step.
    enum Flags : Qd::u16 { RayFilled = 1, Secondary = 2, Resting = 4 };
    static constexpr Qd::s32 kMouseId = -2;

    Qd::u16 flags = 0;
    Qd::s32 touchId = 0;
    Qd::s32 kind = Press;
    Qd::s32 x = 0;
    Qd::s32 y = 0;
    float origin[3] = {};
    float direction[3] = {};
};

struct sGUIDragEvent {
    enum Kind : Qd::s32 {
        Began = 0,
        Tap = 1,
        Move = 2,
        HorizontalStep = 3,
        VerticalStep = 4,
        SwipeEnded = 5,
        HorizontalSwipeEnded = 6,
        VerticalSwipeEnded = 7,
        Wheel = 8,
        DragEnded = 9,
    };
    enum Flags : Qd::u32 { RayFilled = 1, Claimed = 2, Last = 4 };

    Qd::s32 touchId = 0;
    Qd::s32 kind = Began;
    // Handlers set Claimed through a const event's mutable flags.
    mutable Qd::u32 flags = 0;
    Qd::s32 x = 0;
    Qd::s32 y = 0;
    float dx = 0.0f;
    float dy = 0.0f;
    float origin[3] = {};
    float direction[3] = {};
};

} // namespace GUI
