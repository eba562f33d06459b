// A short note left in the player's data folder when the program dies of a
// fatal signal: which signal, the faulting address and the build. The handler
// uses only async-signal-safe calls, then lets the signal end the process.
#pragma once
#include "os/core/os_types.h"
#include <string>

namespace Qd {

// The note's file name inside the folder.
constexpr const char* kOsCrashNoteName = "crash-note.txt";

// Installs the handlers for illegal instruction, termination request, abort,
// segmentation and bus faults and arithmetic faults. False when the folder's
// path is too long to keep or a handler cannot be installed.
bool osInstallCrashNote(const std::string& folder, u32 build);

} // namespace Qd
