// What the app tests push into the game window's event queue, as a player's
// keyboard and mouse make them, and the small desktop that keeps the
// software rasteriser quick in the tests that play the whole road.
#pragma once

#include "app/render_gl.h"
#include "os/window/key_codes.h"
#include "os/window/window.h"

#include <SDL.h>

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

} // namespace kvtest
