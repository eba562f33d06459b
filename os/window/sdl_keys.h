// The one translation table from the desktop's key symbols to engine codes.
#pragma once

namespace Qd {

// Engine code of an SDL key symbol; 0 for keys the engine does not number
// (the modifier keys among them: they are polled after each pump).
int osTranslateSdlKey(int sdlKeycode);

} // namespace Qd
