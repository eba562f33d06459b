// Input through the real SDL window and pad layers (offscreen video, a
// virtual game controller) into the game's input records, as the frame
// merges them: a tap inside one frame is one press in that step, and the
// modifier keys (the default flipper keys) reach the display's key table.
#include "tests/support/wait_for.h"
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app_fixture.h"
#include "engine/core/display.h"
#include "engine/core/pad.h"
#include "os/pad/pad.h"
#include "os/window/key_codes.h"
#include "os/window/window.h"
#include "table/input/input_state.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>

using namespace Qd;

namespace {

void pushKey(SDL_Keycode sym, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void pushButton(Uint8 button, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = 10;
    e.button.y = 10;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

struct Keys : EventHandler {
    std::vector<int> downs, ups;
    void onKeyDown(s32 k) override { downs.push_back(k); }
    void onKeyUp(s32 k) override { ups.push_back(k); }
};

std::unique_ptr<OsWindow> offscreenWindow(OsWindowDesc d)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    d.openGl = false;
    return osCreateWindow(d);
}

} // namespace

// The display's own key table: a tap is down for the pump it came in and
// released at the next; the shift keys arrive once each, by event, and stay
// down while held.
TEST(SdlInput, TapsAndModifiersInTheDisplaysKeyTable)
{
    OsWindowDesc desc;
    desc.clientWidth = 64;
    desc.clientHeight = 48;
    std::unique_ptr<OsWindow> window = offscreenWindow(desc);
    ASSERT_TRUE(window) << osWindowLastError();
    Keys keys;
    Display d{std::move(window), &keys};

    pushKey(SDLK_RETURN, true);
    pushKey(SDLK_RETURN, false);
    pushButton(SDL_BUTTON_LEFT, true);
    pushButton(SDL_BUTTON_LEFT, false);
    d.pump(true);
    EXPECT_TRUE(d.keyDown(KeyEnter));
    EXPECT_TRUE(d.keyPressed(KeyEnter));
    EXPECT_EQ(d.buttonMask() & MouseLeft, MouseLeft);
    d.pump(true);
    EXPECT_FALSE(d.keyDown(KeyEnter));
    EXPECT_FALSE(d.keyPressed(KeyEnter));
    EXPECT_TRUE(d.keyReleased(KeyEnter));
    EXPECT_EQ(d.buttonMask(), 0);
    d.pump(true);
    EXPECT_FALSE(d.keyReleased(KeyEnter));

    // Down, up and down again in one pump: one press, still held after.
    pushKey(SDLK_SPACE, true);
    pushKey(SDLK_SPACE, false);
    pushKey(SDLK_SPACE, true);
    d.pump(true);
    d.pump(true);
    EXPECT_TRUE(d.keyDown(KeySpace));
    pushKey(SDLK_SPACE, false);
    d.pump(true);
    EXPECT_FALSE(d.keyDown(KeySpace));

    keys.downs.clear();
    keys.ups.clear();
    pushKey(SDLK_LSHIFT, true);
    pushKey(SDLK_RCTRL, true);
    d.pump(true);
    EXPECT_TRUE(d.keyPressed(KeyLeftShift));
    EXPECT_TRUE(d.keyDown(KeyRightControl));
    d.pump(true);
    d.pump(true);
    EXPECT_TRUE(d.keyDown(KeyLeftShift)) << "held across pumps without events";
    EXPECT_FALSE(d.keyPressed(KeyLeftShift));
    pushKey(SDLK_LSHIFT, false);
    pushKey(SDLK_RCTRL, false);
    d.pump(true);
    EXPECT_FALSE(d.keyDown(KeyLeftShift));
    EXPECT_TRUE(d.keyReleased(KeyRightControl));
    EXPECT_EQ(keys.downs, (std::vector<int>{KeyLeftShift, KeyRightControl}));
    EXPECT_EQ(keys.ups, (std::vector<int>{KeyLeftShift, KeyRightControl}));
    d.destroyWindow();
}

// The game's wiring: the start-up's display and pads, the frame's merge.
// Keys and the mouse on the SDL window, a pad button on a virtual game
// controller; each is tapped inside one frame.
TEST(SdlInput, TapsInsideOneFrameReachThePlayersRecord)
{
    kvtest::HeadlessApp app;
    GlRenderer renderer{[](const OsWindowDesc& d) { return offscreenWindow(d); }};
    AppServices s = appServices();
    s.renderer = &renderer;
    s.input = &appTableInput();
    appSetServices(s);
    // The offscreen window never has the keyboard focus, and SDL drops pad
    // input without it unless told otherwise.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    std::unique_ptr<OsPads> pads = osCreatePads();
    ASSERT_TRUE(pads) << SDL_GetError();
    qdPadsSetBackend(pads.get());
    const int joystick = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                   SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(joystick, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(joystick)) << "the virtual pad has no controller mapping";
    // The first slot read takes a free controller: slot 0 takes this one.
    OsPadState probe;
    ASSERT_TRUE(pads->getState(0, probe));
    ASSERT_TRUE(appStartup());
    qdFlowLoader().waitUntilSettled();
    ASSERT_EQ(inputDisplay, renderer.display());
    const float dt = 1.0f / 240.0f;
    const InputState& r = inputRecords[0];

    // Left shift is the default left flipper key.
    pushKey(SDLK_LSHIFT, true);
    pushKey(SDLK_LSHIFT, false);
    appFrame(dt);
    EXPECT_TRUE(r.leftFlipper);
    appFrame(dt);
    EXPECT_FALSE(r.leftFlipper);
    pushKey(SDLK_RSHIFT, true);
    appFrame(dt);
    appFrame(dt);
    EXPECT_TRUE(r.rightFlipper) << "held";
    pushKey(SDLK_RSHIFT, false);
    appFrame(dt);
    EXPECT_FALSE(r.rightFlipper);

    // Return is the default launch key: a tap launches in its step.
    pushKey(SDLK_RETURN, true);
    pushKey(SDLK_RETURN, false);
    appFrame(dt);
    EXPECT_TRUE(r.launchTrigger);
    EXPECT_EQ(r.launchSource, 1);
    appFrame(dt);
    EXPECT_FALSE(r.launchTrigger);

    // A flipper on the left mouse button.
    const InputSettings kept = inputSettings;
    inputSettings.leftFlipperKey = 55;
    pushButton(SDL_BUTTON_LEFT, true);
    pushButton(SDL_BUTTON_LEFT, false);
    appFrame(dt);
    EXPECT_TRUE(r.leftFlipper);
    appFrame(dt);
    EXPECT_FALSE(r.leftFlipper);
    inputSettings = kept;

    // An absent pad is polled in a slow rotation: wait until it is read.
    kvtest::stepUntil([&] { return qdPad(0).connected; }, [&] { appFrame(dt); });
    ASSERT_TRUE(qdPad(0).connected);
    SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(joystick));
    ASSERT_NE(j, nullptr) << SDL_GetError();
    // The button goes down and up between two reads of the pad.
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_GameControllerUpdate();
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_GameControllerUpdate();
    appFrame(dt);
    EXPECT_NE(r.buttonsPressed & InputA, 0u);
    appFrame(dt);
    EXPECT_EQ(r.buttons & InputA, 0u);
    EXPECT_EQ(r.buttonsPressed & InputA, 0u);

    appShutdown();
    qdPadsSetBackend(nullptr);
    SDL_JoystickDetachVirtual(joystick);
    pads.reset();
    qdPadsReset();
}
