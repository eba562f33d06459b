/*
 * Checks SteamDateTime, a count of microseconds since 1601-01-01, along with date parsing, time
 * span text, zone conversion and the high resolution clock. Most tests build a value from calendar
 * fields or text and compare either its fields or its raw count. Zone tests change the TZ variable
 * of the whole process, so they do it inside a ZoneScope that puts the old zone back.
 */
#include "platform/date_time.h"
#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace PlatformLib;

namespace {

// Runs the body with TZ set, restoring the previous zone after.
class ZoneScope {
public:
    explicit ZoneScope(const char* tz)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        // The text is copied before setenv runs, because the pointer from getenv may not survive a
        // change to the environment. m_had keeps an unset TZ apart from an empty one, so the
        // destructor can restore either.
        m_old = old ? old : "";
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps its own reading of TZ, so it has to be told to read the restored
        // value again.
        tzset();
    }

private:
    bool m_had;
    std::string m_old;
};

TEST(DateTime, ServerSecondsAreShiftedAndCountedFrom1601)
{
    // The shift is 28800 s, eight hours: 1373000000 becomes 1373028800 before the 1601 offset is
    // added and seconds turn into microseconds.
    EXPECT_EQ(SteamDateTime::FromServerSeconds(1373000000u), (1373028800ull + 11644473600ull) * 1000000ull);
    // The shifted reading is taken as signed 32-bit: past 2^31 it goes negative.
    Qd::u64 wrapped = SteamDateTime::FromServerSeconds(0x7fffffffu);
    // 0x7fffffff + 28800 is 2147512447, which reads as -2147454849 in signed 32 bits. Adding
    // 11644473600 brings it back above zero, to 9497018751 s.
    EXPECT_EQ(wrapped, static_cast<Qd::u64>(static_cast<Qd::s64>(static_cast<Qd::s32>(0x7fffffffu + 28800u)) +
                                            11644473600ll) * 1000000ull);
}

TEST(DateTime, FieldsRoundTripAcrossTheCalendar)
{
    SteamDateTime d = SteamDateTime::FromDate(2013, 7, 5);
    EXPECT_EQ(d.GetYear(), 2013);
    EXPECT_EQ(d.GetMonth(), 7);
    EXPECT_EQ(d.GetDay(), 5);
    EXPECT_EQ(d.Fields().dayOfWeek, 5); // a Friday
    EXPECT_EQ(SteamDateTime::FromDate(1601, 1, 1).Value(), 0u);
    // 1970-01-01 sits 11644473600 s after 1601.
    EXPECT_EQ(SteamDateTime::FromDate(1970, 1, 1).Value(), 11644473600ull * 1000000ull);
    struct Case {
        int y, m, d;
    };
    // The dates sit on leap year rules and year ends: 2000 has a 29 February because 400 divides
    // it, while 1900 stops at the 28th.
    for (Case c : {Case{2000, 2, 29}, Case{1900, 2, 28}, Case{2024, 12, 31}, Case{30827, 12, 31}, Case{1601, 3, 1}}) {
        SteamDateTime t;
        ASSERT_TRUE(t.TrySet(c.y, c.m, c.d, 23, 59, 58, 999));
        DateFields f = t.Fields();
        EXPECT_EQ(f.year, c.y);
        EXPECT_EQ(f.month, c.m);
        EXPECT_EQ(f.day, c.d);
        EXPECT_EQ(f.hour, 23);
        EXPECT_EQ(f.minute, 59);
        EXPECT_EQ(f.second, 58);
        EXPECT_EQ(f.millisecond, 999);
    }
    // One object takes all the refused dates in turn, so the last check proves that a failed
    // TrySet leaves the old value alone. The cases are a leap day in 1900, a date before 1601,
    // month 13, 31 June and hour 24.
    SteamDateTime kept(42);
    EXPECT_FALSE(kept.TrySet(1900, 2, 29, 0, 0, 0, 0));
    EXPECT_FALSE(kept.TrySet(1600, 12, 31, 0, 0, 0, 0));
    EXPECT_FALSE(kept.TrySet(2013, 13, 1, 0, 0, 0, 0));
    EXPECT_FALSE(kept.TrySet(2013, 6, 31, 0, 0, 0, 0));
    EXPECT_FALSE(kept.TrySet(2013, 6, 1, 24, 0, 0, 0));
    EXPECT_EQ(kept.Value(), 42u);
}

TEST(DateTime, ParseDateTextReadsDigitPositionsOnly)
{
    // The letters mark where digits stand in the text: YYYY at 0 to 3, hh at 11 and 12, ss at 19
    // and 20. Case matters, since MM is the month and mm the minute.
    const char* pattern = "YYYY.MM.DD hh::mm::ss";
    SteamDateTime d;
    ASSERT_TRUE(ParseDateText(pattern, d, "2013.07.05 14::30::00"));
    DateFields f = d.Fields();
    EXPECT_EQ(f.year, 2013);
    EXPECT_EQ(f.month, 7);
    EXPECT_EQ(f.day, 5);
    EXPECT_EQ(f.hour, 14);
    EXPECT_EQ(f.minute, 30);
    EXPECT_EQ(f.second, 0);
    // Separators are not checked.
    SteamDateTime e;
    ASSERT_TRUE(ParseDateText(pattern, e, "2013x07x05x14xx30xx00"));
    EXPECT_EQ(e.Value(), d.Value());
    SteamDateTime yy;
    // A two-digit year counts from 2000, so 13 gives 2013.
    ASSERT_TRUE(ParseDateText("YY-MM-DD hh:mm:ss", yy, "13-07-05 14:30:00"));
    EXPECT_EQ(yy.Value(), d.Value());

    SteamDateTime kept(7);
    const char* const bad[] = {
        "2013.07.05 1a::30::00", // a letter in the hour
        "2013.07.05 14::30",     // cut short
        "2013.13.05 14::30::00", // no such month
        "2013.02.30 14::30::00", // no such day
        "",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(ParseDateText(pattern, kept, text)) << text;
        EXPECT_EQ(kept.Value(), 7u) << text;
    }
    // The texts fit their patterns here; it is the pattern without a year or seconds that gets
    // refused.
    EXPECT_FALSE(ParseDateText("MM.DD hh:mm:ss", kept, "07.05 14:30:00")); // no year
    EXPECT_FALSE(ParseDateText("YYYY.MM.DD hh:mm", kept, "2013.07.05 14:30")); // no seconds
}

TEST(DateTime, FormatTimeSpanCompactAndLong)
{
    // One day, one hour, one minute and one second, in microseconds. The compact form pads hours
    // and minutes to two digits but not the seconds.
    const Qd::s64 span = 86400000000ll + 3600000000ll + 60000000ll + 1000000ll;
    EXPECT_EQ(FormatTimeSpan(span, true), "1d 01:01:1.000000");
    EXPECT_EQ(FormatTimeSpan(span, false), "1d 1h 1m 1.000000s");
    EXPECT_EQ(FormatTimeSpan(-span, true), "- 1d 01:01:1.000000");
    EXPECT_EQ(FormatTimeSpan(-span, false), "- 1d 1h 1m 1.000000s");
    // The long form leaves out units that are zero, so an empty span gives no text and a full hour
    // just "1h". The compact form keeps its zeros.
    EXPECT_EQ(FormatTimeSpan(0, false), "");
    EXPECT_EQ(FormatTimeSpan(0, true), "0d 00:00:0.000000");
    EXPECT_EQ(FormatTimeSpan(90500000, false), "1m 30.500000s");
    EXPECT_EQ(FormatTimeSpan(3600000000ll, false), "1h");
    // The most negative count has no positive twin; it still formats.
    EXPECT_FALSE(FormatTimeSpan(INT64_MIN, false).empty());
}

TEST(DateTime, LocalAndUtcFollowTheZone)
{
    SteamDateTime utc;
    ASSERT_TRUE(utc.TrySet(2013, 7, 5, 12, 0, 0, 0));
    {
        ZoneScope zone("UTC0");
        EXPECT_EQ(utc.ToLocal().Value(), utc.Value());
    }
    {
        // A POSIX rule spelled out in full needs no zone database on the machine. Its sign runs
        // backwards: CET-1 is one hour ahead of UTC, and summer time runs from the last Sunday of
        // March to the last Sunday of October.
        ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
        SteamDateTime local = utc.ToLocal();
        EXPECT_EQ(local.Fields().hour, 14); // summer time: two hours ahead
        EXPECT_EQ(local.ToUtc().Value(), utc.Value());
        SteamDateTime winter;
        ASSERT_TRUE(winter.TrySet(2013, 1, 5, 12, 0, 0, 0));
        EXPECT_EQ(winter.ToLocal().Fields().hour, 13);
        EXPECT_EQ(winter.ToLocal().ToUtc().Value(), winter.Value());
    }
}

TEST(DateTime, TextIsTheLongDateASpaceAndTheTime)
{
    SteamDateTime d;
    ASSERT_TRUE(d.TrySet(2013, 7, 5, 14, 30, 0, 0));
    EXPECT_EQ(d.ToText("C"), "Friday, 05 July 2013 14:30:00");
    // A locale name that does not exist falls back to the English text.
    EXPECT_EQ(d.ToText("no_SUCH.locale"), "Friday, 05 July 2013 14:30:00");
    EXPECT_FALSE(d.ToText().empty());
    // newlocale serves only as a probe: without the German locale installed it returns null and
    // the check is skipped.
    if (locale_t de = newlocale(LC_TIME_MASK, "de_DE.UTF-8", static_cast<locale_t>(0))) {
        freelocale(de);
        EXPECT_EQ(d.ToText("de_DE.UTF-8"), "Freitag, 05 Juli 2013 14:30:00");
    }
}

TEST(DateTime, HighResolutionSecondsRise)
{
    EXPECT_EQ(HighResolutionFrequency(), 1e9);
    double a = HighResolutionSeconds();
    double b = HighResolutionSeconds();
    EXPECT_GT(a, 0.0);
    // Two readings close together may be equal, so the second only has to be no smaller.
    EXPECT_GE(b, a);
}

} // namespace
