// The program's command line as an array of argument views (argument 0 is the
// program path as written). Filled once by the engine start.
#pragma once
#include "engine/core/types.h"
#include <string_view>

namespace Qd {

struct CommandLineArg {
    const char* data;
    s32 length;
};

// Splits text on blanks, tabs and line ends outside double quotes; quotes are
// dropped, empty arguments never stored. With out null only counts: returns
// the argument count and the bytes needed. Arguments are packed one after
// another into buffer (no terminators).
s32 qdSplitCommandLine(const char* text, s32 length, CommandLineArg* out, char* buffer, s32* bytesNeeded);

// Replaces the program's arguments with the split of text.
void qdSetCommandLine(const char* text, s32 length);
// Replaces them with argv (each with the length of its NUL-terminated text).
void qdSetCommandLineArgs(int argc, const char* const* argv);
void qdFreeCommandLine();

s32 qdArgCount();
// View of argument i; (null, 0) outside the range.
std::string_view qdArg(s32 i);

} // namespace Qd
