// What the app tests push into the game window's event queue, as a player's
// keyboard and mouse make them; the small desktop that keeps the software
// rasteriser quick in the tests that play the whole road; and the game
// started in its OpenGL window on its menus.
#pragma once

#include "app/application.h"
#include "app/engine_start.h"
#include "app/render_gl.h"
#include "app/services.h"
#include "app_fixture.h"
#include "os/window/key_codes.h"
#include "os/window/window.h"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvtest {

inline SDL_Keycode sdlKeyOf(int code)
{
    switch (code) {
    case Qd::KeyEnter: return SDLK_RETURN;
    case Qd::KeyEscape: return SDLK_ESCAPE;
    case Qd::KeyBackspace: return SDLK_BACKSPACE;
    case Qd::KeyDown: return SDLK_DOWN;
    case Qd::KeyUp: return SDLK_UP;
    case Qd::KeyRight: return SDLK_RIGHT;
    case Qd::KeySpace: return SDLK_SPACE;
    case Qd::KeyLeftShift: return SDLK_LSHIFT;
    case Qd::KeyRightShift: return SDLK_RSHIFT;
    case Qd::KeyNumPad0 + 4: return SDLK_KP_4;
    case Qd::KeyTab: return SDLK_TAB;
    default: return SDLK_LEFT;
    }
}

inline void pushSdlKey(int code, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sdlKeyOf(code);
    SDL_PushEvent(&e);
}

inline void pushSdlMotion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

// The left button pressed or released at a window position.
// The mouse wheel turned by n notches (positive away from the player).
inline void pushSdlWheel(int n)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = n;
    SDL_PushEvent(&e);
}

inline void pushSdlButton(int x, int y, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// The game's OpenGL window on a desktop of the given size.
class SmallDesktopRenderer : public Qd::GlRenderer {
public:
    SmallDesktopRenderer(Qd::s32 width, Qd::s32 height)
        : Qd::GlRenderer([](const Qd::OsWindowDesc& d) {
              Qd::OsWindowDesc gl = d;
              gl.openGl = true;
              return Qd::osCreateWindow(gl);
          }),
          width_(width), height_(height)
    {
    }
    void desktopMode(Qd::s32& width, Qd::s32& height) override
    {
        width = width_;
        height = height_;
    }

private:
    Qd::s32 width_;
    Qd::s32 height_;
};

// The game in a window with an OpenGL context (SDL's offscreen driver when
// no display is set), started on its menus over the test online layer; its
// own quit ends it.
struct WindowGame {
    FakeClock clock;
    Qd::GlRenderer renderer{[](const Qd::OsWindowDesc& d) {
        Qd::OsWindowDesc gl = d;
        gl.openGl = true;
        return Qd::osCreateWindow(gl);
    }};
    bool started = false;
    bool haveData = true;
    std::string why;
    WindowGame()
    {
        namespace fs = std::filesystem;
        if (!fs::exists("data_steam/tables/demo.qdp") || !fs::exists("data_steam/game_cfg.qdp")) {
            haveData = false;
            why = "no game data (build the game_data target)";
            return;
        }
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* argv[] = {"prog"};
        Qd::qdEngineStartArgs(1, argv);
        useTestOnline();
        Qd::appResetGlobals();
        Qd::AppServices s;
        s.renderer = &renderer;
        s.input = &Qd::appTableInput();
        Qd::appSetServices(s);
        Qd::appSetClock(&clock);
        Qd::appGlobals().mainMenuStart = true;
        started = Qd::appStartup() && renderer.device();
        if (!started)
            why = std::string("no OpenGL window here: ") + Qd::osWindowLastError();
    }
    ~WindowGame()
    {
        Qd::appRequestQuit();
        int passes = 0;
        while (started && Qd::appMainLoopPass() && passes < 2000)
            ++passes;
        Qd::appShutdown();
    }
    WindowGame(const WindowGame&) = delete;
    WindowGame& operator=(const WindowGame&) = delete;
};

} // namespace kvtest
