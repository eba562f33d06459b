/*
 * Converts between calendar dates, day numbers with 0001-01-01 as day 0, calendar ticks and a
 * packed two-word date. Everything passes through the day number: dates become days, then seconds,
 * then ticks, and unpacking runs the same path backwards. Rounding is towards minus infinity
 * throughout, so instants before year 1 still split into a valid date and time of day.
 */
#include "engine/core/clock_calendar.h"
#include "engine/core/clock.h"
#include "os/core/calendar.h"
#include "os/core/debug.h"

namespace Qd {

namespace {

// Offsets for a common year; users add the leap day themselves from March on.
constexpr s32 kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr s32 kDaysIn400Years = 146097;
constexpr s32 kDaysIn100Years = 36524;
constexpr s32 kDaysIn4Years = 1461;
constexpr s32 kDaysInYear = 365;

s64 floorDiv(s64 a, s64 b)
{
    s64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

bool qdIsLeapYear(s32 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool qdIsValidDate(s32 year, s32 month, s32 day)
{
    static constexpr s32 kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year <= 0 || month < 1 || month > 12 || day <= 0)
        return false;
    s32 length = kMonthLength[month - 1] + ((month == 2 && qdIsLeapYear(year)) ? 1 : 0);
    return day <= length;
}

// A month outside 1 to 12 carries into the year: month 14 of 2023 is February 2024. The day is
// simply added, unchecked. For 2000-03-01, 1999 whole years give 730119 days, then 59 and the leap
// day make 730179.
s32 qdDaysFromDate(s32 year, s32 month, s32 day)
{
    s64 m0 = static_cast<s64>(month) - 1;
    s64 y = static_cast<s64>(year) + floorDiv(m0, 12);
    m0 -= floorDiv(m0, 12) * 12;
    s64 p = y - 1; // whole years before this one
    s64 days = p * kDaysInYear + floorDiv(p, 4) - floorDiv(p, 100) + floorDiv(p, 400);
    days += kDaysBeforeMonth[m0];
    if (m0 >= 2 && qdIsLeapYear(static_cast<s32>(y)))
        ++days;
    return static_cast<s32>(days + day - 1);
}

void qdDateFromDays(s32 days, s32& year, s32& month, s32& day)
{
    s64 n400 = floorDiv(days, kDaysIn400Years);
    s64 r = days - n400 * kDaysIn400Years;
    // The last century of a cycle and the last year of a block are one day
    // longer; the caps keep their last day inside them.
    s64 n100 = r / kDaysIn100Years;
    // Day 730484, 2000-12-31, leaves 146096 after four cycles; 146096 / 36524 is 4, which would
    // run into the next cycle, so it is held at 3. The year count below is held likewise.
    if (n100 > 3)
        n100 = 3;
    r -= n100 * kDaysIn100Years;
    s64 n4 = r / kDaysIn4Years;
    r -= n4 * kDaysIn4Years;
    s64 n1 = r / kDaysInYear;
    if (n1 > 3)
        n1 = 3;
    r -= n1 * kDaysInYear;

    year = static_cast<s32>(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
    s32 dayOfYear = static_cast<s32>(r);
    s32 leap = qdIsLeapYear(year) ? 1 : 0;
    // Searches down from December for the last month starting on or before the day. In a leap year
    // March starts at 60, so day 59 falls to February and becomes the 29th.
    s32 m = 11;
    while (m > 0 && dayOfYear < kDaysBeforeMonth[m] + (m >= 2 ? leap : 0))
        --m;
    month = m + 1;
    day = dayOfYear - kDaysBeforeMonth[m] - (m >= 2 ? leap : 0) + 1;
}

s64 qdCalendarTicks(const OsCalendarTime& t)
{
    s64 seconds = static_cast<s64>(qdDaysFromDate(t.year, t.month, t.day)) * kSecondsPerDay +
                  static_cast<s64>(t.hour) * 3600 + static_cast<s64>(t.minute) * 60 + t.second;
    // The factor is 2^40 / 1000 rounded up, so 500 ms gives exactly 8388608 ticks; rounded down it
    // would lose one.
    return seconds * kTicksPerSecond + static_cast<s64>(t.millisecond) * 1099511628 / 65536;
}

s64 qdGetLocalTime()
{
    OsCalendarTime t;
    if (!osLocalTime(t))
        osFatal("the local time cannot be read");
    return qdCalendarTicks(t);
}

s64 qdGetUtcTime()
{
    OsCalendarTime t;
    if (!osUtcTime(t))
        osFatal("the system time cannot be read");
    return qdCalendarTicks(t);
}

PackedDate qdMakePackedDate(s32 year, s32 month, s32 day, s32 hour, s32 minute, s32 second, u32 fraction)
{
    PackedDate p;
    // Fields run from fraction up to year, so for values in range comparing high, then low, orders
    // dates by time. Larger values are cut by the masks; years wrap at 4096.
    p.low = (fraction & 0xFFFFFFu) | ((static_cast<u32>(second) & 0xFFu) << 24);
    p.high = (static_cast<u32>(minute) & 0x3Fu) | ((static_cast<u32>(hour) & 0x1Fu) << 6) |
             ((static_cast<u32>(day) & 0x1Fu) << 11) | ((static_cast<u32>(month) & 0xFu) << 16) |
             ((static_cast<u32>(year) & 0xFFFu) << 20);
    return p;
}

// The fraction of a second is dropped.
s64 qdPackedDateToSeconds(PackedDate date)
{
    return static_cast<s64>(qdDaysFromDate(date.year(), date.month(), date.day())) * kSecondsPerDay +
           static_cast<s64>(date.hour()) * 3600 + static_cast<s64>(date.minute()) * 60 + date.second();
}

PackedDate qdTicksToPackedDate(s64 calendarTicks)
{
    // The shift floors, matching the masked fraction below: tick -1 becomes second -1 with
    // fraction 0xFFFFFF.
    s64 seconds = calendarTicks >> 24;
    // Floor division: the same as truncation for every date from year 1 on,
    // and a time of day in range before it.
    s64 days = floorDiv(seconds, kSecondsPerDay);
    s64 rest = seconds - days * kSecondsPerDay;
    s32 year, month, day;
    qdDateFromDays(static_cast<s32>(days), year, month, day);
    return qdMakePackedDate(year, month, day, static_cast<s32>(rest / 3600), static_cast<s32>((rest % 3600) / 60),
                            static_cast<s32>(rest % 60), static_cast<u32>(calendarTicks & 0xFFFFFF));
}

} // namespace Qd
