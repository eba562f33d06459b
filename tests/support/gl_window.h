// The window the GL cases draw in: an ordinary window of the given client
// size with an OpenGL 3.3 core context, on the current video driver. Null,
// or without a context, where it could not be made (KV_GL_FAILED tells the
// machine's fault from the game's).
#pragma once
#include "os/window/window.h"

#include <cstring>
#include <memory>

namespace kvtest {

inline std::unique_ptr<Qd::OsWindow> openGlWindow(const char* title, int width, int height)
{
    Qd::OsWindowDesc desc;
    desc.title = title;
    desc.titleLength = int(std::strlen(title));
    desc.clientWidth = width;
    desc.clientHeight = height;
    desc.openGl = true;
    return Qd::osCreateWindow(desc);
}

} // namespace kvtest
