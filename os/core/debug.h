// Debugger output and the stop for broken invariants. Output goes to stderr,
// the nearest thing to an attached debugger's console on this system.
#pragma once

namespace Qd {

// Writes the text as it stands (no newline added) to the debug console.
void osDebugOutput(const char* text);

// Writes "fatal: <text>" to the debug console and stops the process at once.
// For broken invariants only: there is no recovery path.
[[noreturn]] void osFatal(const char* text);

} // namespace Qd
