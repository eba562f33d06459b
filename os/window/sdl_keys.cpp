/*
 * Maps SDL key symbols to the engine's key codes. Digits and letters are computed from their
 * distance to the first of their run; the rest are looked up by a linear search of a table, and a
 * symbol found in neither gives KeyUnknown. Every result lies below kKeyCodeCount, so it can index
 * the key arrays.
 */
#include "os/window/sdl_keys.h"
#include "os/window/key_codes.h"
#include <SDL.h>

namespace Qd {

namespace {

// Several symbols may share one engine code: both return symbols and the keypad's enter give
// KeyEnter.
struct KeyEntry {
    SDL_Keycode sdl;
    int engine;
};

// Digits and letters are numbered by the loop in osTranslateSdlKey.
constexpr KeyEntry kKeyTable[] = {
    {SDLK_BACKSPACE, KeyBackspace},
    {SDLK_TAB, KeyTab},
    {SDLK_RETURN, KeyEnter},
    {SDLK_RETURN2, KeyEnter},
    {SDLK_PAUSE, KeyPause},
    {SDLK_ESCAPE, KeyEscape},
    {SDLK_SPACE, KeySpace},
    {SDLK_PAGEUP, KeyPageUp},
    {SDLK_PAGEDOWN, KeyPageDown},
    {SDLK_END, KeyEnd},
    {SDLK_HOME, KeyHome},
    {SDLK_LEFT, KeyLeft},
    {SDLK_UP, KeyUp},
    {SDLK_RIGHT, KeyRight},
    {SDLK_DOWN, KeyDown},
    {SDLK_INSERT, KeyInsert},
    {SDLK_DELETE, KeyDelete},
    {SDLK_F1, KeyF1 + 0},
    {SDLK_F2, KeyF1 + 1},
    {SDLK_F3, KeyF1 + 2},
    {SDLK_F4, KeyF1 + 3},
    {SDLK_F5, KeyF1 + 4},
    {SDLK_F6, KeyF1 + 5},
    {SDLK_F7, KeyF1 + 6},
    {SDLK_F8, KeyF1 + 7},
    {SDLK_F9, KeyF1 + 8},
    {SDLK_F10, KeyF1 + 9},
    {SDLK_F11, KeyF1 + 10},
    {SDLK_F12, KeyF1 + 11},
    {SDLK_KP_0, KeyNumPad0 + 0},
    {SDLK_KP_1, KeyNumPad0 + 1},
    {SDLK_KP_2, KeyNumPad0 + 2},
    {SDLK_KP_3, KeyNumPad0 + 3},
    {SDLK_KP_4, KeyNumPad0 + 4},
    {SDLK_KP_5, KeyNumPad0 + 5},
    {SDLK_KP_6, KeyNumPad0 + 6},
    {SDLK_KP_7, KeyNumPad0 + 7},
    {SDLK_KP_8, KeyNumPad0 + 8},
    {SDLK_KP_9, KeyNumPad0 + 9},
    {SDLK_KP_MULTIPLY, KeyNumPadMultiply},
    {SDLK_KP_PLUS, KeyNumPadAdd},
    {SDLK_KP_MINUS, KeyNumPadSubtract},
    {SDLK_KP_PERIOD, KeyNumPadDecimal},
    {SDLK_KP_DIVIDE, KeyNumPadDivide},
    {SDLK_KP_ENTER, KeyEnter},
    {SDLK_LSHIFT, KeyLeftShift},
    {SDLK_RSHIFT, KeyRightShift},
    {SDLK_LCTRL, KeyLeftControl},
    {SDLK_RCTRL, KeyRightControl},
    {SDLK_LALT, KeyLeftAlt},
    {SDLK_RALT, KeyRightAlt},
};

} // namespace

// Shift, control and alt symbols return 160 to 165; SdlWindow subtracts KeyLeftShift from these to
// index its modifier flags, so the six codes must stay consecutive.
int osTranslateSdlKey(int sdlKeycode)
{
    if (sdlKeycode >= SDLK_0 && sdlKeycode <= SDLK_9)
        return Key0 + (sdlKeycode - SDLK_0);
    // SDL's letter symbols are the lower-case ASCII codes, the engine's the upper-case ones:
    // SDLK_c, 99, gives 65 + 2 = 67.
    if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z)
        return KeyA + (sdlKeycode - SDLK_a);
    for (const KeyEntry& e : kKeyTable)
        if (e.sdl == sdlKeycode)
            return e.engine;
    return KeyUnknown;
}

} // namespace Qd
