// The engine's key numbering: one byte per key, index into the key arrays.
// Mostly the platform's virtual-key values, with the cursor-block keys moved.
#pragma once

namespace Qd {

constexpr int kKeyCodeCount = 182;

enum KeyCode : int {
    KeyUnknown = 0,
    KeyBackspace = 8,
    KeyTab = 9,
    KeyEnter = 13,
    KeyPause = 19,
    KeyEscape = 27,
    KeySpace = 32,
    KeyPageUp = 33,
    KeyPageDown = 34,
    KeyHome = 35,
    KeyEnd = 36,
    KeyInsert = 37,
    KeyDelete = 38,
    KeyLeft = 39,
    KeyUp = 40,
    KeyRight = 41,
    KeyDown = 42,
    Key0 = 48, // '0' .. '9' are 48 .. 57
    KeyA = 65, // 'A' .. 'Z' are 65 .. 90
    KeyF1 = 112, // F1 .. F12 are 112 .. 123
    KeyLeftShift = 160,
    KeyRightShift = 161,
    KeyLeftControl = 162,
    KeyRightControl = 163,
    KeyLeftAlt = 164,
    KeyRightAlt = 165,
    KeyNumPad0 = 166, // 166 .. 175
    KeyNumPadDecimal = 176,
    KeyNumPadAdd = 178,
    KeyNumPadSubtract = 179,
    KeyNumPadMultiply = 180,
    KeyNumPadDivide = 181,
};

} // namespace Qd
