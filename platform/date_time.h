// Calendar time as microseconds since 1601-01-01 00:00, the current time from
// the online layer's server clock, date texts and time spans; and the
// high-resolution timer.
#pragma once
#include "engine/core/types.h"
#include <string>
#include <string_view>

namespace PlatformLib {

class DateTimeBase {
public:
    virtual ~DateTimeBase() = default;
    virtual void Set(Qd::u16 year, Qd::u8 month, Qd::u8 day, Qd::u8 hour, Qd::u8 minute, Qd::u8 second,
                     Qd::u8 millisecond)
    {
    }
};

// Broken-down fields of a value (the calendar's system-time form).
struct DateFields {
    Qd::s32 year = 1601;
    Qd::s32 month = 1;
    Qd::s32 day = 1;
    Qd::s32 dayOfWeek = 1; // 0 = Sunday
    Qd::s32 hour = 0;
    Qd::s32 minute = 0;
    Qd::s32 second = 0;
    Qd::s32 millisecond = 0;
};

class SteamDateTime : public DateTimeBase {
public:
    static constexpr Qd::u64 kMicrosecondsPerDay = 86400000000ull;
    // Seconds from 1601-01-01 to 1970-01-01.
    static constexpr Qd::s64 kUnixEpochSeconds = 11644473600ll;

    SteamDateTime() = default;
    explicit SteamDateTime(Qd::u64 value) : m_value(value) {}

    static SteamDateTime FromServerClock();
    // The server time shifted to local time.
    static SteamDateTime Now();
    static SteamDateTime FromDate(Qd::u16 year, Qd::u8 month, Qd::u8 day);
    // The value of a server clock reading (seconds since 1970).
    static Qd::u64 FromServerSeconds(Qd::u32 seconds);

    void Set(Qd::u16 year, Qd::u8 month, Qd::u8 day, Qd::u8 hour, Qd::u8 minute, Qd::u8 second,
             Qd::u8 millisecond) override;
    // The same, answering false (value unchanged) when the fields are not a
    // date between 1601 and 30827.
    bool TrySet(Qd::s32 year, Qd::s32 month, Qd::s32 day, Qd::s32 hour, Qd::s32 minute, Qd::s32 second,
                Qd::s32 millisecond);

    Qd::s32 GetYear() const { return Fields().year; }
    Qd::s32 GetMonth() const { return Fields().month; }
    Qd::s32 GetDay() const { return Fields().day; }
    DateFields Fields() const;
    SteamDateTime ToLocal() const;
    SteamDateTime ToUtc() const;
    // The user's long date, one space, the user's time, in the locale of the
    // environment (LC_TIME).
    std::string ToText() const;
    // The same in a named locale ("C", "de_DE.UTF-8"); the "C" forms when the
    // locale does not exist.
    std::string ToText(const char* localeName) const;

    Qd::u64 Value() const { return m_value; }
    // In the calendar's 100-nanosecond units.
    Qd::u64 ToFileTime() const { return m_value * 10; }
    static SteamDateTime FromFileTime(Qd::u64 fileTime) { return SteamDateTime(fileTime / 10); }

private:
    Qd::u64 m_value = 0;
};

// Fills date from a text laid out like the pattern ("YYYY.MM.DD hh::mm::ss");
// false, date unchanged, when the text does not fit.
bool ParseDateText(std::string_view pattern, SteamDateTime& date, std::string_view text);
std::string FormatTimeSpan(Qd::s64 microseconds, bool compact);

double HighResolutionFrequency();
double HighResolutionSeconds();

} // namespace PlatformLib
