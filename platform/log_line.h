// One line to the program's log, when the program has a logger that writes:
// the callers that log a finished text share this instead of a copy each.
#pragma once
#include "platform/logger.h"

#include <string>

namespace PlatformLib {

inline void logLine(const std::string& text)
{
    if (SteamLogger* log = SteamLogger::Existing(); log && log->Level() >= 0)
        LogLine(*log, "%n", text);
}

} // namespace PlatformLib
