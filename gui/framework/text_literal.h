// A literal written in the source as the GUI's string: node paths, screen,
// layer and class names, text-list keys. The GUI's and the menus' sources
// share this one helper (each takes it with `using GUI::text;`).
#pragma once
#include "engine/core/string.h"

namespace GUI {

inline Qd::PureString text(const char* s) { return Qd::qdStringFromText(s); }

} // namespace GUI
