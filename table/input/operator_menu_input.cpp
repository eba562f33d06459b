/*
 * Builds the operator menu's view of the input by merging the pad record with the keyboard, and
 * answers single-key queries from the same sources. menuKeys passes the current record, the
 * settings and that record's keyboard to inputMenuKeys, which ORs bound keys into the pad's button
 * bits. keyPressed instead translates a virtual-key code first, because the display's key table is
 * indexed by engine codes.
 */
#include "table/input/operator_menu_input.h"

#include "engine/core/display.h"
#include "os/window/key_codes.h"
#include "table/input/gl_controller.h"
#include "table/input/input_state.h"

namespace {
// One binding code yields up to two engine keys, and either is enough. A zero marks an empty slot
// and is not looked up.
bool bindingPressed(const Qd::Display* display, Qd::s32 code) {
    Qd::s32 a = 0, b = 0;
    if (!display || !inputKeyCodeKeys(code, a, b))
        return false;
    return (a && display->keyPressed(a)) || (b && display->keyPressed(b));
}
} // namespace

Qd::s32 inputEngineKeyOfVirtualKey(Qd::s32 vk) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || (vk >= 112 && vk <= 123) || (vk >= 160 && vk <= 165))
        return vk;
    switch (vk) {
    case 8: case 9: case 13: case 19: case 27: case 32: case 33: case 34: return vk;
    case 35: return Qd::KeyEnd;
    case 36: return Qd::KeyHome;
    // Relies on the four engine arrow codes being consecutive in virtual-key order: 38 gives
    // KeyLeft + 1.
    case 37: case 38: case 39: case 40: return Qd::KeyLeft + (vk - 37);
    case 45: return Qd::KeyInsert;
    case 46: return Qd::KeyDelete;
    case 106: return Qd::KeyNumPadMultiply;
    case 107: return Qd::KeyNumPadAdd;
    case 109: return Qd::KeyNumPadSubtract;
    case 110: return Qd::KeyNumPadDecimal;
    case 111: return Qd::KeyNumPadDivide;
    default: break;
    }
    // The keypad digits keep their order: 97 gives KeyNumPad0 + 1.
    if (vk >= 96 && vk <= 105)
        return Qd::KeyNumPad0 + (vk - 96);
    return 0;
}

OperatorMenuKeys inputMenuKeys(const InputState& record, const InputSettings& settings, const Qd::Display* display) {
    OperatorMenuKeys k;
    k.pressedButtons = record.buttonsPressed;
    if (bindingPressed(display, settings.leftFlipperKey))
        k.pressedButtons |= 0x40u;
    if (bindingPressed(display, settings.rightFlipperKey))
        k.pressedButtons |= 0x20u;
    if (bindingPressed(display, settings.launchKey))
        k.pressedButtons |= 0x01u;
    k.stickX = record.leftStickX;
    k.previousStickX = record.prevLeftStickX;
    k.enterKey = display && display->keyPressed(Qd::KeyEnter);
    k.backKey = display && display->keyPressed(Qd::KeyBackspace);
    return k;
}

OperatorMenuKeys GLController::menuKeys() {
    return inputMenuKeys(*inputCurrentRecord, inputSettings, inputKeyboardFor(*inputCurrentRecord));
}

Qd::u32 GLController::pressedBits() { return menuKeys().pressedButtons; }

float GLController::stickX() { return inputCurrentRecord->leftStickX; }

bool GLController::keyPressed(Qd::s32 virtualKey) {
    const Qd::s32 key = inputEngineKeyOfVirtualKey(virtualKey);
    const Qd::Display* keyboard = inputKeyboardFor(*inputCurrentRecord);
    return key != 0 && keyboard && keyboard->keyPressed(key);
}
