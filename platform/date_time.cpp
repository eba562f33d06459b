/*
 * Turns dates into microseconds counted from 1601-01-01 and back, and makes texts of them. Both
 * directions go through a day number relative to 1970-01-01, moved by a fixed 134774 days to the
 * 1601 origin. Setting fields checks them first, and the pattern parser ends in that same checked
 * setter, so refused input leaves the date as it was. A value carries no mark of its zone, so the
 * caller must know whether it holds UTC or local time before shifting it.
 */
#include "platform/date_time.h"
#include "os/online/online.h"
#include "platform/string_utils.h"

#include <cstdio>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <time.h>

namespace PlatformLib {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
Qd::s64 daysFromCivil(Qd::s64 y, Qd::s64 m, Qd::s64 d)
{
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last. For 1970-01-01 that gives year 1969, era 4, year of era 369, day of
    // year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Division truncates toward zero; the - 399 makes a negative year round down, which keeps yoe
    // in 0 to 399.
    Qd::s64 era = (y >= 0 ? y : y - 399) / 400;
    Qd::s64 yoe = y - era * 400;
    Qd::s64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    Qd::s64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(Qd::s64 z, Qd::s32& y, Qd::s32& m, Qd::s32& d)
{
    z += 719468;
    Qd::s64 era = (z >= 0 ? z : z - 146096) / 146097;
    Qd::s64 doe = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. The last one matters on day
    // 146096, the end of an era, which would otherwise give year 400 instead of 399.
    Qd::s64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    Qd::s64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    Qd::s64 mp = (5 * doy + 2) / 153;
    d = static_cast<Qd::s32>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<Qd::s32>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<Qd::s32>(yoe + era * 400 + (m <= 2));
}

bool leap(Qd::s32 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
Qd::s32 daysInMonth(Qd::s32 y, Qd::s32 m)
{
    static const Qd::s32 n[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, since it indexes the table; the order of the tests in TrySet
    // ensures it.
    return m == 2 && leap(y) ? 29 : n[m - 1];
}

constexpr Qd::s64 kDaysTo1970 = 134774; // 1601-01-01 .. 1970-01-01

// The local zone's offset from UTC in seconds at a moment (Unix seconds).
Qd::s64 localOffset(Qd::s64 unixSeconds)
{
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm;
    if (!localtime_r(&t, &tm))
        return 0;
    return tm.tm_gmtoff;
}

Qd::s64 unixSecondsOf(Qd::u64 value)
{
    return static_cast<Qd::s64>(value / 1000000) - SteamDateTime::kUnixEpochSeconds;
}

// The user's time locale (from the environment), made once.
locale_t userTimeLocale()
{
    static locale_t loc = [] {
        locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        if (!l)
            l = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

} // namespace

Qd::u64 SteamDateTime::FromServerSeconds(Qd::u32 t)
{
    // The server reading, shifted by 8 hours, counted from 1601.
    Qd::s64 shifted = static_cast<Qd::s32>(t + 28800u);
    // A reading of 0 becomes 28800 + 11644473600 seconds, which is 1970-01-01 08:00, in
    // microseconds.
    return static_cast<Qd::u64>(shifted + kUnixEpochSeconds) * 10000000ull / 10ull;
}

SteamDateTime SteamDateTime::FromServerClock()
{
    Qd::OsOnline* online = Qd::osOnline();
    Qd::OsOnlineUtils* utils = online ? online->utils() : nullptr;
    if (!utils)
        return SteamDateTime(0);
    return SteamDateTime(FromServerSeconds(utils->serverRealTime()));
}

SteamDateTime SteamDateTime::Now() { return FromServerClock().ToLocal(); }

SteamDateTime SteamDateTime::FromDate(Qd::u16 year, Qd::u8 month, Qd::u8 day)
{
    SteamDateTime d;
    d.Set(year, month, day, 0, 0, 0, 0);
    return d;
}

void SteamDateTime::Set(Qd::u16 year, Qd::u8 month, Qd::u8 day, Qd::u8 hour, Qd::u8 minute, Qd::u8 second,
                        Qd::u8 millisecond)
{
    // The result is dropped: fields that are no date leave the old value, which for FromDate is 0,
    // so 1601-01-01.
    TrySet(year, month, day, hour, minute, second, millisecond);
}

bool SteamDateTime::TrySet(Qd::s32 year, Qd::s32 month, Qd::s32 day, Qd::s32 hour, Qd::s32 minute, Qd::s32 second,
                           Qd::s32 millisecond)
{
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        return false;
    Qd::s64 days = daysFromCivil(year, month, day) + kDaysTo1970;
    Qd::s64 ms = ((days * 24 + hour) * 60 + minute) * 60000ll + second * 1000ll + millisecond;
    m_value = static_cast<Qd::u64>(ms) * 1000ull;
    return true;
}

DateFields SteamDateTime::Fields() const
{
    DateFields f;
    Qd::u64 days = m_value / kMicrosecondsPerDay;
    Qd::u64 rest = m_value % kMicrosecondsPerDay;
    civilFromDays(static_cast<Qd::s64>(days) - kDaysTo1970, f.year, f.month, f.day);
    f.dayOfWeek = static_cast<Qd::s32>((days + 1) % 7); // 1601-01-01 was a Monday
    f.hour = static_cast<Qd::s32>(rest / 3600000000ull);
    f.minute = static_cast<Qd::s32>(rest / 60000000ull % 60);
    f.second = static_cast<Qd::s32>(rest / 1000000ull % 60);
    f.millisecond = static_cast<Qd::s32>(rest / 1000ull % 1000);
    return f;
}

SteamDateTime SteamDateTime::ToLocal() const
{
    Qd::s64 off = localOffset(unixSecondsOf(m_value)) * 1000000;
    return SteamDateTime(static_cast<Qd::u64>(static_cast<Qd::s64>(m_value) + off));
}

SteamDateTime SteamDateTime::ToUtc() const
{
    // The offset at the local reading, corrected once for a zone change
    // between the two moments.
    Qd::s64 guess = unixSecondsOf(m_value) - localOffset(unixSecondsOf(m_value));
    Qd::s64 off = localOffset(guess) * 1000000;
    return SteamDateTime(static_cast<Qd::u64>(static_cast<Qd::s64>(m_value) - off));
}

namespace {
std::string formatText(const DateFields& f, locale_t loc);
}

std::string SteamDateTime::ToText() const { return formatText(Fields(), userTimeLocale()); }

std::string SteamDateTime::ToText(const char* localeName) const
{
    locale_t loc = newlocale(LC_TIME_MASK, localeName, static_cast<locale_t>(0));
    if (!loc)
        loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    std::string text = formatText(Fields(), loc);
    if (loc)
        freelocale(loc);
    return text;
}

namespace {
std::string formatText(const DateFields& f, locale_t loc)
{
    struct tm tm = {};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_wday = f.dayOfWeek;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    char buffer[128];
    // The long date: weekday, day, month name and year in the locale's names.
    std::size_t n = loc ? strftime_l(buffer, sizeof buffer, "%A, %d %B %Y", &tm, loc) : 0;
    // strftime_l returns 0 when the text does not fit, and then the time starts at the front with
    // no space.
    if (n > 0 && n + 1 < sizeof buffer)
        buffer[n++] = ' ';
    const char* timeFormat = loc ? nl_langinfo_l(T_FMT, loc) : "%H:%M:%S";
    if (!timeFormat || !timeFormat[0])
        timeFormat = "%H:%M:%S";
    std::size_t m = loc && n < sizeof buffer ? strftime_l(buffer + n, sizeof buffer - n, timeFormat, &tm, loc) : 0;
    return std::string(buffer, n + m);
}
} // namespace

bool ParseDateText(std::string_view pattern, SteamDateTime& date, std::string_view text)
{
    // A marker's place in the pattern is the field's place in the text. With "YYYY.MM.DD", MM
    // stands at 5, so "2024.03.05" gives month 3 from characters 5 and 6. Markers are
    // case-sensitive: MM is the month, mm the minute.
    auto digits = [&](std::string_view marker, std::size_t width, Qd::s32& out) {
        std::size_t at = pattern.find(marker);
        if (at == std::string_view::npos || at + width > text.size())
            return false;
        Qd::s32 v = 0;
        for (std::size_t i = 0; i < width; ++i) {
            char c = text[at + i];
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        return true;
    };
    Qd::s32 year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The long marker is looked for first because YY is also found inside YYYY and would read 2024
    // as 20. A two-digit year means 2000 to 2099.
    if (pattern.find("YYYY") != std::string_view::npos) {
        if (!digits("YYYY", 4, year))
            return false;
    } else if (digits("YY", 2, year)) {
        year += 2000;
    } else {
        return false;
    }
    if (!digits("MM", 2, month) || !digits("DD", 2, day) || !digits("hh", 2, hour) || !digits("mm", 2, minute) ||
        !digits("ss", 2, second))
        return false;
    // Fields that are no date (month 13, 31 June) are refused, not stored.
    return date.TrySet(year, month, day, hour, minute, second, 0);
}

std::string FormatTimeSpan(Qd::s64 v, bool compact)
{
    bool negative = v < 0;
    // Negating after the cast to unsigned also handles the lowest Qd::s64, whose magnitude does
    // not fit the signed type.
    Qd::u64 mag = negative ? 0 - static_cast<Qd::u64>(v) : static_cast<Qd::u64>(v);
    Qd::u64 days = mag / 86400000000ull;
    Qd::u64 hours = mag / 3600000000ull % 24;
    Qd::u64 minutes = mag / 60000000ull % 60;
    // What is left after whole minutes, with its fraction. 90061500000 microseconds are 1 day, 1
    // hour, 1 minute and 1.5 seconds, so the long form is "1d 1h 1m 1.500000s".
    double seconds = static_cast<double>(mag - mag / 60000000ull * 60000000ull) * 0.000001;
    if (compact)
        return FormatString("%s%dd %02d:%02d:%02.6f", negative ? "- " : "", static_cast<int>(days),
                            static_cast<int>(hours), static_cast<int>(minutes), seconds);
    // Units that are zero are left out, so a span of 0 gives an empty text, without a sign.
    std::string out;
    auto add = [&](const std::string& part) {
        if (!out.empty())
            out += ' ';
        out += part;
    };
    if (days)
        add(FormatString("%dd", static_cast<int>(days)));
    if (hours)
        add(FormatString("%dh", static_cast<int>(hours)));
    if (minutes)
        add(FormatString("%dm", static_cast<int>(minutes)));
    if (seconds > 0.0)
        add(FormatString("%.6fs", seconds));
    if (negative && !out.empty())
        out = "- " + out;
    return out;
}

double HighResolutionFrequency()
{
    // The monotonic clock counts nanoseconds.
    static const double frequency = 1e9;
    return frequency;
}

double HighResolutionSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The clock's starting point is arbitrary, so only the difference of two readings means
    // anything.
    double count = static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
    return count / HighResolutionFrequency();
}

} // namespace PlatformLib
