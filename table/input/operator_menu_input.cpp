#include "table/input/operator_menu_input.h"

#include "engine/core/display.h"
#include "os/window/key_codes.h"
#include "table/input/gl_controller.h"
#include "table/input/input_state.h"

namespace {
bool bindingPressed(const Qd::Display* display, Qd::s32 code) {
    Qd::s32 a = 0, b = 0;
    if (!display || !inputKeyCodeKeys(code, a, b))
        return false;
    return (a && display->keyPressed(a)) || (b && display->keyPressed(b));
}
} // namespace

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
    return inputMenuKeys(*inputCurrentRecord, inputSettings, inputDisplay);
}
