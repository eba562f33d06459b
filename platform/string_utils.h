// Small byte-string helpers of the platform layer.
#pragma once
#include "engine/core/types.h"
#include <string>
#include <string_view>

namespace PlatformLib {

// printf into a 1024-byte buffer: longer output is cut to 1023 bytes.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Index of the first argument after argument 0 equal to option exactly, or -1.
Qd::s32 FindCommandLineOption(std::string_view option);

// View of argument i, or empty outside the range.
std::string_view GetCommandLineArgument(Qd::s32 i);

} // namespace PlatformLib
