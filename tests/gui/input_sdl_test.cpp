// A scripted headless run through the real window path: SDL events pushed
// into an offscreen window reach the display, the first pad record (keys
// through the default key bindings, mouse buttons and fingers as touches)
// and the GUI's own input translator, which finds the display through that
// pad record, as the game attaches its main display, and drives a fixture
// screen.
#include "engine/core/display.h"
#include "engine/core/pad.h"
#include "os/window/window.h"
#include "tests/gui/input_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>

using namespace inputtest;

namespace {

constexpr float kStep = 1.0f / 64.0f;

void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

void key(SDL_Keycode sym, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    push(e);
}

void mouseMove(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    push(e);
}

void mouseButton(int x, int y, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    push(e);
}

void wheel(int notches)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = 400;
    e.wheel.mouseY = 550;
    push(e);
}

void finger(float x, float y, Uint32 type, SDL_FingerID id = 77)
{
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.pressure = 1.0f;
    push(e);
}

struct SdlInput : ::testing::Test {
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Qd::OsWindowDesc desc;
        desc.clientWidth = 800;
        desc.clientHeight = 600;
        std::unique_ptr<Qd::OsWindow> window = Qd::osCreateWindow(desc);
        ASSERT_TRUE(window) << Qd::osWindowLastError();
        display = std::make_unique<Qd::Display>(std::move(window));
        Qd::qdPadsReset();
        Qd::qdPadsResetBindings();
        ASSERT_TRUE(Qd::qdPad(0).attachDisplay(display.get()));
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

        holder = new InputHolder();
        gui.Init(holder);
        screen = new FixtureScreen();
        gui.AddLayer(screen);
        step(); // the screen joins the active list
    }
    void TearDown() override
    {
        gui.Shutdown();
        Qd::qdPadsReset();
    }
    // One update: the pad records pump the window, then the GUI steps.
    void step()
    {
        Qd::qdPadUpdate(Qd::qdPad(0), 0, kStep, false);
        gui.Update(kStep);
    }

    GUI::cGUI& gui = GUI::guiInstance();
    std::unique_ptr<Qd::Display> display;
    InputHolder* holder = nullptr;
    FixtureScreen* screen = nullptr;
};

// Holding the down arrow moves focus at once, then at the repeat times:
// with 64 updates a second the press comes in update 1 and the repeats in
// updates 33 (0.5 s), 53 (+0.3 s), 65 (+0.18 s), 72 (+0.108 s), then every
// 0.08 s (6 updates at 1/64 s: 78, 84). Releasing stops the moves.
TEST_F(SdlInput, HeldKeyMovesFocusAtTheRepeatRates)
{
    key(SDLK_DOWN, true);
    std::vector<int> moves;
    Qd::s32 focused = screen->FocusedIndex();
    for (int u = 1; u <= 86; ++u) {
        step();
        if (screen->FocusedIndex() != focused) {
            moves.push_back(u);
            focused = screen->FocusedIndex();
        }
        if (focused == FixtureScreen::kButtons - 1)
            break;
    }
    EXPECT_EQ(moves, (std::vector<int>{1, 33, 53, 65, 72, 78, 84}));
    EXPECT_EQ(holder->sounds.size(), 7u);
    key(SDLK_DOWN, false);
    key(SDLK_UP, true);
    step();
    EXPECT_EQ(screen->FocusedIndex(), FixtureScreen::kButtons - 2);
    key(SDLK_UP, false);
    for (int u = 0; u < 40; ++u)
        step();
    EXPECT_EQ(screen->FocusedIndex(), FixtureScreen::kButtons - 2);
    // Every event came from pad 0 as key 4 or 7; the held events have no press.
    for (const GUI::sGUIKeyEvent& e : screen->keys) {
        EXPECT_EQ(e.source, 0);
        EXPECT_TRUE(e.key == GUI::kGUIKeyDown || e.key == GUI::kGUIKeyUp) << e.key;
    }
}

// A mouse click and a finger tap press the same button: each clicks once,
// on release, and the mouse press is touch 0, the finger touch 1.
TEST_F(SdlInput, MouseClickAndTouchPressTheSameButton)
{
    NavButton* b = screen->buttons[2];
    // Button 2 covers x 100..200, y 100..140.
    mouseButton(150, 120, true);
    step();
    EXPECT_TRUE(b->clicks.empty());
    mouseButton(150, 120, false);
    step();
    EXPECT_EQ(b->clicks, (std::vector<Qd::s32>{2}));

    finger(150.0f / 800.0f, 120.0f / 600.0f, SDL_FINGERDOWN);
    step();
    finger(150.0f / 800.0f, 120.0f / 600.0f, SDL_FINGERUP);
    step();
    EXPECT_EQ(b->clicks, (std::vector<Qd::s32>{2, 2}));
    EXPECT_EQ(b->presses, (std::vector<Qd::s32>{0, 1}));
    for (NavButton* other : screen->buttons) {
        if (other != b) {
            EXPECT_TRUE(other->clicks.empty());
        }
    }
    // A finger that touches and lifts within one update still taps.
    finger(150.0f / 800.0f, 170.0f / 600.0f, SDL_FINGERDOWN, 78);
    finger(150.0f / 800.0f, 170.0f / 600.0f, SDL_FINGERUP, 78);
    step();
    step();
    EXPECT_EQ(screen->buttons[3]->clicks, (std::vector<Qd::s32>{3}));
    // The mouse events the system makes from a touch are not a second press.
    SDL_Event synth{};
    synth.type = SDL_MOUSEBUTTONDOWN;
    synth.button.which = SDL_TOUCH_MOUSEID;
    synth.button.button = SDL_BUTTON_LEFT;
    synth.button.state = SDL_PRESSED;
    synth.button.x = 150;
    synth.button.y = 170;
    push(synth);
    synth.type = SDL_MOUSEBUTTONUP;
    synth.button.state = SDL_RELEASED;
    push(synth);
    step();
    step();
    EXPECT_EQ(screen->buttons[3]->clicks.size(), 1u);
}

// Pressing outside every button, dragging onto one and lifting clicks nothing.
TEST_F(SdlInput, PressOutsideThenLiftOverAButtonDoesNotClick)
{
    mouseButton(500, 120, true);
    step();
    mouseMove(150, 120);
    step();
    mouseButton(150, 120, false);
    step();
    for (NavButton* b : screen->buttons)
        EXPECT_TRUE(b->clicks.empty());
}

// The mouse standing over a button hovers it (the mouse id, -2) every
// update; the wheel reaches the area under it with its notches.
TEST_F(SdlInput, HoverAndWheelReachComponents)
{
    mouseMove(150, 220); // button 4: y 200..240
    step();
    step();
    NavButton* b = screen->buttons[4];
    ASSERT_EQ(b->presses, (std::vector<Qd::s32>{GUI::sGUITouchEvent::kMouseId}));
    EXPECT_EQ(b->touch.capturedTouch, GUI::sGUITouchEvent::kMouseId);
    // Moving off releases the hover at the button's next update.
    mouseMove(600, 220);
    step();
    step();
    EXPECT_EQ(b->touch.capturedTouch, -1);

    mouseMove(400, 550);
    wheel(2);
    step();
    wheel(-1);
    step();
    EXPECT_FLOAT_EQ(screen->wheelArea.wheel, 1.0f);
    EXPECT_EQ(std::count(screen->drags.begin(), screen->drags.end(), GUI::sGUIDragEvent::Wheel), 2);
}

} // namespace

namespace {

// Keyboard keys reach the holder's keyboard dispatcher: Tab moves its focus.
struct Field {
    bool HandleKey(const GUI::sGUIKeyEvent& e)
    {
        keys.push_back(e.key);
        return false;
    }
    void OnFocusGained() { ++gained; }
    void OnFocusLost() { ++lost; }
    std::vector<Qd::s32> keys;
    int gained = 0, lost = 0;
};

TEST_F(SdlInput, TabMovesKeyboardFocus)
{
    Field a, b;
    GUI::tGUIFocusableKeyboardEventHandler<Field> ha(&a), hb(&b);
    holder->keyboard.AddHandler(&ha);
    holder->keyboard.AddHandler(&hb);
    EXPECT_EQ(a.gained, 1);
    key(SDLK_TAB, true);
    key(SDLK_TAB, false);
    step();
    step();
    EXPECT_EQ(a.keys, (std::vector<Qd::s32>{GUI::kGUIKeyboardTab}));
    EXPECT_EQ(a.lost, 1);
    EXPECT_EQ(b.gained, 1);
    EXPECT_EQ(holder->keyboard.focusedHandler, &hb);
    holder->keyboard.RemoveHandler(&hb);
    holder->keyboard.RemoveHandler(&ha);
}

} // namespace
