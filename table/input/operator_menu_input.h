// What the operator menu reads of the current player's input while it is
// open: the button bits pressed since the last frame, the first stick axis
// in this and the previous frame, and whether Enter (13) or Backspace (8)
// went down since the last frame.
#pragma once
#include "engine/core/types.h"

struct OperatorMenuKeys {
    Qd::u32 pressedButtons = 0;
    float stickX = 0.0f;
    float previousStickX = 0.0f;
    bool enterKey = false;
    bool backKey = false;
};

class OperatorMenuInput {
public:
    virtual ~OperatorMenuInput() = default;
    virtual OperatorMenuKeys menuKeys() = 0;
};

struct InputState;
struct InputSettings;
namespace Qd {
class Display;
}
// The keys of one input record and the window's key table (null: no
// keyboard). While the menu is shown the keys of the first three keyboard
// control bindings (left flipper, right flipper, launch) count as the pad's
// left (0x40), right (0x20) and enter (0x01) bits.
OperatorMenuKeys inputMenuKeys(const InputState& record, const InputSettings& settings, const Qd::Display* display);

// The engine key code of a platform virtual-key code (the window's own
// translation: the cursor block moved, the keypad renumbered); 0 for keys
// the engine does not number.
Qd::s32 inputEngineKeyOfVirtualKey(Qd::s32 virtualKey);
