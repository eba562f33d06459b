// Calendar time: day numbers of the proleptic Gregorian calendar (day 0 is
// 0001-01-01), calendar ticks (2^-24 s since that day's midnight), and the
// packed date-and-time record with its text form.
#pragma once
#include "engine/core/types.h"

namespace Qd {

struct OsCalendarTime;
class OutputStream;
class BufferedOutputStream;

constexpr s32 kDayNumber2000 = 730119;
constexpr s32 kDayNumber1970 = 719162;
constexpr s64 kSecondsPerDay = 86400;

bool qdIsLeapYear(s32 year);
// year > 0, month 1-12 and day within the month.
bool qdIsValidDate(s32 year, s32 month, s32 day);
// The day number of a date. Months outside 1-12 carry into the year, so any
// input gives a consistent result (year 0 is a leap year: 0000-01-01 is -366).
s32 qdDaysFromDate(s32 year, s32 month, s32 day);
// The inverse of qdDaysFromDate.
void qdDateFromDays(s32 days, s32& year, s32& month, s32& day);

// Calendar ticks of a wall time; milliseconds count 16777.216 ticks each,
// truncated.
s64 qdCalendarTicks(const OsCalendarTime& time);
// Local and universal wall time now, in calendar ticks.
s64 qdGetLocalTime();
s64 qdGetUtcTime();

// Packed date and time: low word bits 0-23 the fraction of the second in
// ticks, 24-31 the second; high word bits 0-5 minute, 6-10 hour, 11-15 day,
// 16-19 month, 20-31 year.
struct PackedDate {
    u32 low = 0;
    u32 high = 0;

    u32 fraction() const { return low & 0xFFFFFFu; }
    s32 second() const { return static_cast<s32>(low >> 24); }
    s32 minute() const { return static_cast<s32>(high & 0x3Fu); }
    s32 hour() const { return static_cast<s32>((high >> 6) & 0x1Fu); }
    s32 day() const { return static_cast<s32>((high >> 11) & 0x1Fu); }
    s32 month() const { return static_cast<s32>((high >> 16) & 0xFu); }
    s32 year() const { return static_cast<s32>(high >> 20); }

    bool operator==(const PackedDate&) const = default;
};

// Fields are masked to their widths.
PackedDate qdMakePackedDate(s32 year, s32 month, s32 day, s32 hour, s32 minute, s32 second, u32 fraction = 0);
// Whole seconds since 0001-01-01 (the fraction is left out).
s64 qdPackedDateToSeconds(PackedDate date);
PackedDate qdTicksToPackedDate(s64 calendarTicks);

// "YYYY.MM.DD hh:mm:ss.ffffff": the year in plain decimal, the fraction in six
// hexadecimal digits.
void qdWritePackedDate(PackedDate date, OutputStream& stream);
void qdWritePackedDate(PackedDate date, BufferedOutputStream& stream);
// The same text widened to 16-bit units.
void qdWritePackedDateUcs2(PackedDate date, OutputStream& stream);
void qdWritePackedDateUcs2(PackedDate date, BufferedOutputStream& stream);
// The same text widened to 32-bit units.
void qdWritePackedDateUtf32(PackedDate date, OutputStream& stream);
void qdWritePackedDateUtf32(PackedDate date, BufferedOutputStream& stream);

} // namespace Qd
