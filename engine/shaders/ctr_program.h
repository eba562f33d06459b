// The 3DS program path: a vertex program is assembled and linked by the
// platform's command-line tools, run as child processes; a fragment stage is
// a combiner description translated in process. This path keeps no cache.
#pragma once
#include "engine/core/string.h"

#include <string>
#include <vector>

namespace Qd {

// Runs `executable` with `arguments` (never through a shell). True when it
// started, its output was read to the end, it exited with code 0 and
// `expectedOutput` exists afterwards (a stale file is deleted first). The
// tool's console output and any error texts are appended to `output`.
bool qdRunTool(const std::string& executable, const std::vector<std::string>& arguments,
               const std::string& expectedOutput, std::string& output);

// One fragment of a shared source with the line numbers kept: the lines
// between "// QDBEGIN <name>" and "// QDEND" of the named fragment (an empty
// name: the lines outside every fragment) are kept, every other line is left
// empty, "#line" lines are dropped.
std::string qdAssembleSource(PureString source, PureString fragmentName);

// The folder of the tools and their scratch files.
inline constexpr const char* kCtrToolFolder = "c:\\qd\\";

// Builds one 3DS program from the named part of `source`: a fragment stage
// (`fragment` set) becomes the three combiner streams, each behind its 16-bit
// little-endian length; a vertex program is written to the folder, assembled
// and linked there, and the linker's output read back. `code` is changed
// only on success; `messages` gets the parser's or the tools' text (lines
// ending in "0 error, 0 warning" left out). Writing the scratch source can
// throw the stream exceptions. Two compiles must not run at once: the
// scratch names are fixed.
void qdCompileProgramCtr(std::string& messages, PureString source, PureString partName, bool fragment,
                         std::vector<u8>& code, const std::string& toolFolder = kCtrToolFolder);

} // namespace Qd
