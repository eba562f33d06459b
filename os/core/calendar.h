// Wall-clock date and time, standing in for the platform's local and system
// time queries.
#pragma once
#include "os/core/os_types.h"

namespace Qd {

struct OsCalendarTime {
    s32 year = 0;        // e.g. 2024
    s32 month = 0;       // 1-12
    s32 day = 0;         // 1-31
    s32 hour = 0;        // 0-23
    s32 minute = 0;      // 0-59
    s32 second = 0;      // 0-59 (a leap second reads as 59)
    s32 millisecond = 0; // 0-999
};

// Local wall time in the process's time zone; false when it cannot be read.
bool osLocalTime(OsCalendarTime& out);
// Coordinated universal time; false when it cannot be read.
bool osUtcTime(OsCalendarTime& out);

} // namespace Qd
