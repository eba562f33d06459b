// Runs a command-line tool as a child process and captures what it prints.
// The tool is started directly with a fixed argument list (no shell, so no
// text can change what is run); standard input is the caller's, standard
// output and standard error both go to the capture.
#pragma once
#include "os/core/os_types.h"
#include <string>
#include <vector>

namespace Qd {

struct OsToolRun {
    bool pipeFailed = false;  // no pipe could be made; nothing ran
    bool startFailed = false; // the executable could not be started
    int readError = 0;        // errno of a failed read of the capture, 0 when it read to its end
    bool exitKnown = false;   // the exit status could be read
    int exitCode = 0;         // the tool's exit code; a tool killed by a signal counts as 128 + signal
};

// Blocks until the tool exits. `arguments` are passed after the program
// name, which is `executable` itself. The captured text is appended to
// `output`.
void osRunTool(const std::string& executable, const std::vector<std::string>& arguments, std::string& output,
               OsToolRun& run);

// The operating system's text for an errno value.
std::string osErrorText(int error);

} // namespace Qd
