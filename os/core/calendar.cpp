/*
 * Reads the realtime clock once per call and splits it into calendar fields, so the milliseconds
 * belong to the same instant as the seconds; on failure the caller's record is left untouched.
 */
#include "os/core/calendar.h"
#include <time.h>

namespace Qd {

namespace {

bool readTime(OsCalendarTime& out, bool local)
{
    timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return false;
    tm parts;
    time_t secs = ts.tv_sec;
    if ((local ? localtime_r(&secs, &parts) : gmtime_r(&secs, &parts)) == nullptr)
        return false;
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
    out.millisecond = static_cast<s32>(ts.tv_nsec / 1000000);
    return true;
}

} // namespace

bool osLocalTime(OsCalendarTime& out) { return readTime(out, true); }
bool osUtcTime(OsCalendarTime& out) { return readTime(out, false); }

} // namespace Qd
