// The OpenGL guard. It stands where the game's own window, context or device
// creation failed:
//
//   auto window = osCreateWindow(desc);
//   if (!window || !window->hasGlContext())
//       KV_GL_FAILED() << osWindowLastError();
//
// It asks the machine itself, past the game's code, for what that code
// needs (a window with an OpenGL 3.3 core context on the current video
// driver). Where the machine gives it, the game's code failed: a failure.
// Where it does not, the test is skipped, or fails under CI (CI=true), whose
// machine has Mesa's software GL (scripts/deps.sh).
#pragma once
#include "tests/support/needs.h"

#include <SDL.h>

#include <string>

namespace kvtest {

// Empty where a plain window with an OpenGL 3.3 core context opens on the
// current video driver, else what failed. Leaves SDL's video layer and GL
// attributes as it found them.
inline std::string machineGlMissing()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::string("no video driver: ") + SDL_GetError();
    const SDL_GLattr attrs[] = {SDL_GL_CONTEXT_MAJOR_VERSION, SDL_GL_CONTEXT_MINOR_VERSION, SDL_GL_CONTEXT_PROFILE_MASK};
    int kept[3] = {};
    for (int i = 0; i < 3; ++i)
        SDL_GL_GetAttribute(attrs[i], &kept[i]);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    std::string missing;
    SDL_Window* w = SDL_CreateWindow("gl probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) {
        missing = std::string("no OpenGL window: ") + SDL_GetError();
    } else {
        SDL_GLContext c = SDL_GL_CreateContext(w);
        if (!c)
            missing = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        else
            SDL_GL_DeleteContext(c);
        SDL_DestroyWindow(w);
    }
    for (int i = 0; i < 3; ++i)
        SDL_GL_SetAttribute(attrs[i], kept[i]);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return missing;
}

namespace needs_detail {

inline Report glFailed(const char* file, int line)
{
    const std::string missing = machineGlMissing();
    if (missing.empty())
        return {::testing::TestPartResult::kFatalFailure,
                "the game's OpenGL window or device failed where this machine gives an OpenGL 3.3 core context", file,
                line};
    return cannotRun("no OpenGL here (" + missing + ")", file, line);
}

} // namespace needs_detail
} // namespace kvtest

// Returns from the function it stands in; the streamed text is the game's
// own reason.
#define KV_GL_FAILED() return ::kvtest::needs_detail::glFailed(__FILE__, __LINE__) = ::testing::Message()
