/*
 * Formats text through a fixed stack buffer and finds command-line arguments by exact match.
 */
#include "platform/string_utils.h"
#include "os/core/locale.h"
#include "platform/command_line.h"
#include <cstdarg>
#include <cstdio>

namespace PlatformLib {

std::string FormatString(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n;
    {
        // Under the C locale a decimal point stays a point, whatever locale the program has set.
        Qd::OsCLocaleScope c;
        n = std::vsnprintf(buffer, sizeof buffer, format, args);
    }
    va_end(args);
    if (n < 0)
        return {};
    // vsnprintf returns the full length wanted, not the length stored: for n = 1500 only the first
    // 1023 bytes are copied.
    return std::string(buffer, static_cast<std::size_t>(n < 1023 ? n : 1023));
}

Qd::s32 FindCommandLineOption(std::string_view option)
{
    for (Qd::s32 i = 1; i < Qd::qdArgCount(); ++i) {
        std::string_view arg = Qd::qdArg(i);
        if (arg.size() == option.size() && (option.empty() || arg == option))
            return i;
    }
    return -1;
}

std::string_view GetCommandLineArgument(Qd::s32 i) { return Qd::qdArg(i); }

} // namespace PlatformLib
