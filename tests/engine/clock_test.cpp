/*
 * Covers time from raw counter readings up to printed dates. Counter readings become ticks of
 * 1/2^24 second, EngineClock measures them from its start, and FramePacer uses that clock to
 * measure and space frames. Calendar functions turn dates into day numbers and ticks, which
 * PackedDate stores as bit fields and the writers print. Most timing tests drive a fake counter
 * that moves only when set, advanced, read with a step or slept on, so their results are exact;
 * the few that use the machine's clocks check only bounds and plausible dates.
 */
#include "engine/core/clock.h"
#include "engine/core/clock_calendar.h"
#include "engine/io/output_stream.h"
#include "os/core/calendar.h"
#include <gtest/gtest.h>
#include <string>

using namespace Qd;

namespace {

// A fake counter at 2^24 counts per second reads directly in ticks.
struct TickClock {
    OsFakeClock counter{static_cast<u64>(kTicksPerSecond)};
    EngineClock clock;
    TickClock()
    {
        // A start other than zero shows that the clock reads relative to its start. Tests that set
        // the counter to an absolute value must add this 1000.
        counter.set(1000);
        clock.start(counter);
    }
};

std::string textOf(const CompoundArrayOutputStream& s)
{
    // The string is sized first because copyTo() writes into memory the caller provides.
    std::string out(static_cast<size_t>(s.size()), '\0');
    s.copyTo(out.data());
    return out;
}

} // namespace

TEST(ClockTicks, RoundsToNearestWithHalvesUp)
{
    // The expected value is d * 2^24 / f rounded to the nearest tick. One extra nanosecond on top
    // of a year is about 0.017 tick, so the last two cases give the same result.
    struct Case {
        s64 d;
        u64 f;
        s64 ticks;
    } cases[] = {
        {0, 1000, 0},
        {1, 2 * kTicksPerSecond, 1},        // exactly half a tick rounds up
        {1, 2 * kTicksPerSecond + 1, 0},    // just under half rounds down
        {3, 2 * kTicksPerSecond, 2},        // 1.5 ticks
        {1000000000, 1000000000, kTicksPerSecond},
        {1, 1000000000, 0},                 // 0.0167 ticks
        {30, 1000000000, 1},                // 0.503 ticks
        // A year of nanoseconds: d * 2^24 needs more than 64 bits.
        {31536000ll * 1000000000ll, 1000000000, 31536000ll * kTicksPerSecond},
        {31536000ll * 1000000000ll + 1, 1000000000, 31536000ll * kTicksPerSecond},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qdCountsToTicks(c.d, c.f), c.ticks) << c.d << " / " << c.f;
}

TEST(ClockTicks, HundredNanosecondUnits)
{
    // This conversion truncates where qdCountsToTicks rounds: one unit is 1.68 ticks and gives 1,
    // not 2.
    EXPECT_EQ(qdHundredNsToTicks(0), 0);
    EXPECT_EQ(qdHundredNsToTicks(10000000), kTicksPerSecond);
    EXPECT_EQ(qdHundredNsToTicks(5000000), kTicksPerSecond / 2);
    EXPECT_EQ(qdHundredNsToTicks(1), 1);   // 1.68 truncated
    EXPECT_EQ(qdHundredNsToTicks(10000001), kTicksPerSecond + 1);
    // Large counts do not overflow: 400 years of 100-ns units.
    u64 n = 400ull * 365 * 86400 * 10000000ull;
    // The product n * 2^24 is about 2 * 10^24 and does not fit 64 bits, though the result, about 2
    // * 10^17, does.
    EXPECT_EQ(qdHundredNsToTicks(n), static_cast<s64>(400ll * 365 * 86400) * kTicksPerSecond);
}

TEST(EngineClock, CountsFromItsStartAndFollowsTheCounter)
{
    OsFakeClock counter(1000000000);
    counter.set(5000000000ull);
    EngineClock clock;
    // The counter already stands at five seconds, and start() takes that reading as time zero.
    clock.start(counter);
    EXPECT_EQ(clock.getTime(), 0);
    counter.advance(500000000);
    EXPECT_EQ(clock.getTime(), kTicksPerSecond / 2);
}

TEST(EngineClockDeathTest, BrokenCounterStopsTheProgram)
{
    // EXPECT_DEATH runs its statement in a child process, so a stays unstarted here and can be
    // used again for the second broken counter.
    OsFakeClock zero(0);
    EngineClock a;
    EXPECT_DEATH(a.start(zero), "frequency");
    OsFakeClock failing;
    failing.setFailFrequency(true);
    EXPECT_DEATH(a.start(failing), "frequency");
    OsFakeClock later;
    EngineClock b;
    // Starting must succeed first, so that the failure comes from the later read and gives its own
    // message.
    b.start(later);
    later.setFailCounter(true);
    EXPECT_DEATH(b.getTime(), "cannot be read");
    EngineClock notStarted;
    EXPECT_DEATH(notStarted.getTime(), "before it was started");
}

TEST(EngineClock, BusyWaitSpinsUntilTheTicksHaveElapsed)
{
    TickClock t;
    // Each read moves the fake counter on by 7; without a step the spin would not end. The first
    // multiple of 7 not below 100 is 105, which explains both the bound of 107 and the more than
    // ten reads.
    t.counter.setStepPerRead(7);
    s64 before = t.clock.getTime();
    u64 readsBefore = t.counter.reads();
    s64 elapsed = t.clock.busyWait(100);
    EXPECT_GE(elapsed, 100);
    EXPECT_LT(elapsed, 107);
    EXPECT_GT(t.counter.reads() - readsBefore, 10u);
    // A busy wait must not hand the thread to the system, however long it spins.
    EXPECT_EQ(t.counter.sleepCalls(), 0u);
    EXPECT_GE(t.clock.getTime() - before, 100);
    // Zero and negative waits return at once.
    EXPECT_GE(t.clock.busyWait(0), 0);
    EXPECT_GE(t.clock.busyWait(-5), 0);
}

TEST(EngineClock, SleepThenSpinSleepsAllButTheMargin)
{
    TickClock t;
    t.counter.setStepPerRead(1);
    // Half a second with a margin of 0.1 s: sleeps 400 ms, spins the rest.
    s64 elapsed = t.clock.sleepThenSpin(kTicksPerSecond / 10, kTicksPerSecond / 2);
    // A tenth of a second truncates to 1677721 ticks. Taken from 8388608 that leaves 6710887, just
    // over 400 ms, so the sleep is 400 whole milliseconds.
    EXPECT_EQ(t.counter.sleepCalls(), 1u);
    EXPECT_EQ(t.counter.sleptMs(), 400u);
    EXPECT_GE(elapsed, kTicksPerSecond / 2);
    // Ticks not above the margin: no sleep at all.
    t.clock.sleepThenSpin(1000, 1000);
    // The count still stands at 1 from the first wait, so the second one only spun.
    EXPECT_EQ(t.counter.sleepCalls(), 1u);
}

TEST(EngineClock, SleepTicksTruncatesToMilliseconds)
{
    TickClock t;
    t.clock.sleepTicks(kTicksPerSecond);
    EXPECT_EQ(t.counter.sleptMs(), 1000u);
    // One millisecond is 16777.216 ticks, so 16776 truncates to a sleep of 0 ms.
    t.clock.sleepTicks(16776); // 0.99 ms
    EXPECT_EQ(t.counter.sleptMs(), 1000u + 0u);
    t.clock.sleepTicks(-100);
    // The zero-millisecond request still counts as a call, while the negative one makes none: two
    // calls for three requests.
    EXPECT_EQ(t.counter.sleepCalls(), 2u);
}

TEST(EngineClock, ProcessClockRunsOnTheRealCounter)
{
    // The process clock is shared by the whole test program, so it is started only if nothing has
    // started it yet.
    if (!qdEngineClock().started())
        qdClockStart();
    s64 a = qdGetTime();
    s64 waited = qdBusyWaitTicks(kTicksPerSecond / 1000);
    // Only lower bounds are checked, because the system may suspend the thread for any length of
    // time.
    s64 b = qdGetTime();
    EXPECT_GE(waited, kTicksPerSecond / 1000);
    EXPECT_GE(b - a, kTicksPerSecond / 1000);
}

TEST(FramePacer, MeasureClampsToTheFrameTimeWindow)
{
    TickClock t;
    FramePacer p;
    qdFramePacerInit(p);
    EXPECT_EQ(p.lastInstant, 0);
    EXPECT_EQ(p.minFrameTime, 0.016666668f);
    EXPECT_EQ(p.maxFrameTime, 0.05f);

    // Initialisation leaves the instant at 0, so it is set to now; otherwise the first measurement
    // would run from the clock's start.
    p.lastInstant = t.clock.getTime();
    t.counter.advance(kTicksPerSecond / 100); // 10 ms: raised to the minimum
    EXPECT_EQ(qdFramePacerMeasure(p, t.clock), p.minFrameTime);
    // 2^24 / 32 is 2^19 ticks, exactly 1/32 second, so the float comparison needs no tolerance.
    // Each measurement also moves the instant to now, so this one does not include the earlier 10
    // ms.
    t.counter.advance(kTicksPerSecond / 32); // 31.25 ms: exact in float
    EXPECT_EQ(qdFramePacerMeasure(p, t.clock), 0.03125f);
    t.counter.advance(kTicksPerSecond); // a second: lowered to the maximum
    EXPECT_EQ(qdFramePacerMeasure(p, t.clock), p.maxFrameTime);
    // The clamp limits only the returned time; the instant follows the real clock, so the long gap
    // is not counted again.
    EXPECT_EQ(p.lastInstant, t.clock.getTime());
}

TEST(FramePacer, WaitKeepsExactStepsAndResynchronisesAfterAnOverrun)
{
    TickClock t;
    FramePacer p;
    qdFramePacerInit(p);
    p.lastInstant = t.clock.getTime();
    const s64 start = p.lastInstant;

    // A 10000-tick frame: waits the rest of the step, the instant advances by
    // exactly one step.
    t.counter.setStepPerRead(1);
    t.counter.advance(10000);
    EXPECT_EQ(qdFramePacerWait(p, t.clock), kTicksPerUpdateStep - 10000);
    EXPECT_EQ(p.lastInstant, start + kTicksPerUpdateStep);

    // The busy wait may overshoot; the schedule does not drift.
    t.counter.setStepPerRead(3);
    // The fake counter is placed 20000 ticks past the scheduled instant, whatever the previous
    // spin consumed; 1000 is the counter's value at clock time zero.
    t.counter.set(static_cast<u64>(1000 + p.lastInstant + 20000));
    s64 w = qdFramePacerWait(p, t.clock);
    EXPECT_EQ(w, kTicksPerUpdateStep - 20000);
    EXPECT_EQ(p.lastInstant, start + 2 * kTicksPerUpdateStep);
    // With reads no longer moving time, the comparisons with getTime() below are exact.
    t.counter.setStepPerRead(0);

    // An overrun by a single tick: no wait, resynchronised to now.
    t.counter.set(static_cast<u64>(1000 + p.lastInstant + kTicksPerUpdateStep + 1));
    u64 readsBefore = t.counter.reads();
    EXPECT_EQ(qdFramePacerWait(p, t.clock), 0);
    // One read both detects the overrun and becomes the new instant; a second would mean that a
    // spin had begun.
    EXPECT_EQ(t.counter.reads() - readsBefore, 1u);
    EXPECT_EQ(p.lastInstant, t.clock.getTime());

    // Exactly on time: remaining 0, still a step forward.
    s64 before = p.lastInstant;
    t.counter.advance(kTicksPerUpdateStep);
    // The counter is frozen here, so a wait that needed any time to pass would not return.
    EXPECT_EQ(qdFramePacerWait(p, t.clock), 0);
    EXPECT_EQ(p.lastInstant, before + kTicksPerUpdateStep);
}

// Day numbers from an independent count: Python's date(y, m, d).toordinal() - 1.
TEST(Calendar, DayNumbers)
{
    // Day 0 is 1 January of year 1. 29 February of year 4 is 3 * 365 + 31 + 28 = 1154. Year 0
    // counts as a leap year, so it begins at -366. Each row is checked in both directions.
    struct Case {
        s32 y, m, d, days;
    } cases[] = {
        {1, 1, 1, 0},           {1, 12, 31, 364},       {2, 1, 1, 365},         {4, 2, 29, 1154},
        {4, 3, 1, 1155},        {100, 3, 1, 36218},     {400, 12, 31, 146096},  {401, 1, 1, 146097},
        {1600, 2, 29, 584081},  {1900, 2, 28, 693653},  {1900, 3, 1, 693654},   {1970, 1, 1, 719162},
        {2000, 1, 1, 730119},   {2000, 2, 29, 730178},  {2004, 2, 29, 731639},  {2004, 3, 1, 731640},
        {2100, 3, 1, 766703},   {2400, 12, 31, 876581}, {9999, 12, 31, 3652058}, {0, 1, 1, -366},
        {0, 12, 31, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qdDaysFromDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        s32 y, m, d;
        qdDateFromDays(c.days, y, m, d);
        EXPECT_EQ(y, c.y) << c.days;
        EXPECT_EQ(m, c.m) << c.days;
        EXPECT_EQ(d, c.d) << c.days;
    }
    EXPECT_EQ(qdDaysFromDate(2000, 1, 1), kDayNumber2000);
    EXPECT_EQ(qdDaysFromDate(1970, 1, 1), kDayNumber1970);
}

TEST(Calendar, DayNumbersRoundTripOverEveryDayOfSixCenturies)
{
    s32 expectY = 1, expectM = 1, expectD = 1;
    static const s32 lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 400 years have 146097 days, and one and a half times that, truncated, is 219145: 600 * 365
    // plus 145 leap days. The loop therefore ends on the last day of year 600.
    for (s32 n = 0; n < 146097 * 3 / 2; ++n) {
        s32 y, m, d;
        qdDateFromDays(n, y, m, d);
        // An assertion stops at the first wrong day, since one slip would make very many later
        // days fail too.
        ASSERT_TRUE(y == expectY && m == expectM && d == expectD) << n << ": " << y << "-" << m << "-" << d;
        ASSERT_EQ(qdDaysFromDate(y, m, d), n);
        s32 len = lengths[expectM - 1] + ((expectM == 2 && qdIsLeapYear(expectY)) ? 1 : 0);
        // The expected date is stepped day by day with carries into month and year, independently
        // of the arithmetic under test; only the leap year rule is shared.
        if (++expectD > len) {
            expectD = 1;
            if (++expectM > 12) {
                expectM = 1;
                ++expectY;
            }
        }
    }
}

TEST(Calendar, MonthsOutsideTheYearCarry)
{
    EXPECT_EQ(qdDaysFromDate(2000, 13, 1), qdDaysFromDate(2001, 1, 1));
    EXPECT_EQ(qdDaysFromDate(2000, 0, 1), qdDaysFromDate(1999, 12, 1));
    // Month 1 is January of the given year, so 0 is the December before and -11 lies twelve months
    // before January.
    EXPECT_EQ(qdDaysFromDate(2000, -11, 1), qdDaysFromDate(1999, 1, 1));
}

TEST(Calendar, LeapYearsAndValidDates)
{
    EXPECT_TRUE(qdIsLeapYear(2000));
    EXPECT_TRUE(qdIsLeapYear(2004));
    EXPECT_FALSE(qdIsLeapYear(1900));
    EXPECT_FALSE(qdIsLeapYear(2001));
    // The leap rule accepts year 0, although qdIsValidDate refuses it as a date below.
    EXPECT_TRUE(qdIsLeapYear(0));

    struct Case {
        s32 y, m, d;
        bool valid;
    } cases[] = {
        {2000, 2, 29, true}, {1900, 2, 29, false}, {2004, 2, 29, true}, {2001, 2, 29, false},
        {2001, 2, 28, true}, {2001, 4, 31, false}, {2001, 12, 31, true}, {2001, 13, 1, false},
        {2001, 0, 1, false}, {2001, 1, 0, false},  {0, 1, 1, false},     {-5, 1, 1, false},
        {1, 1, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qdIsValidDate(c.y, c.m, c.d), c.valid) << c.y << "-" << c.m << "-" << c.d;
}

TEST(Calendar, WallTimeToTicks)
{
    OsCalendarTime t;
    t.year = 2000;
    t.month = 1;
    t.day = 1;
    t.hour = 1;
    t.minute = 2;
    t.second = 3;
    t.millisecond = 0;
    // 730119 whole days precede 1 January 2000, and 01:02:03 adds 3600 + 120 + 3 = 3723 seconds.
    s64 base = (static_cast<s64>(730119) * 86400 + 3723) * kTicksPerSecond;
    EXPECT_EQ(qdCalendarTicks(t), base);
    t.millisecond = 1;
    EXPECT_EQ(qdCalendarTicks(t), base + 16777);
    t.millisecond = 999;
    EXPECT_EQ(qdCalendarTicks(t), base + 16760438); // 999 * 16777.216 truncated
    // The clocks of this machine give a plausible date.
    PackedDate now = qdTicksToPackedDate(qdGetUtcTime());
    EXPECT_GE(now.year(), 2020);
    EXPECT_TRUE(qdIsValidDate(now.year(), now.month(), now.day()));
    PackedDate local = qdTicksToPackedDate(qdGetLocalTime());
    EXPECT_TRUE(qdIsValidDate(local.year(), local.month(), local.day()));
}

TEST(PackedDate, FieldsAndBitLayout)
{
    // The high word holds year, month, day, hour and minute in 12, 4, 5, 5 and 6 bits from the
    // top. The low word holds the second above a 24-bit fraction, so second 5 and fraction 0x8000
    // read 0x05008000.
    PackedDate p = qdMakePackedDate(2020, 1, 2, 3, 4, 5, 0x8000);
    EXPECT_EQ(p.low, 0x05008000u);
    EXPECT_EQ(p.high, (2020u << 20) | (1u << 16) | (2u << 11) | (3u << 6) | 4u);
    EXPECT_EQ(p.year(), 2020);
    EXPECT_EQ(p.month(), 1);
    EXPECT_EQ(p.day(), 2);
    EXPECT_EQ(p.hour(), 3);
    EXPECT_EQ(p.minute(), 4);
    EXPECT_EQ(p.second(), 5);
    EXPECT_EQ(p.fraction(), 0x8000u);
}

TEST(PackedDate, SecondsAndTicksRoundTrip)
{
    // Year 4095 is the largest that 12 bits hold, and 0xFFFFFF the largest fraction, one tick
    // before the next second.
    const PackedDate dates[] = {
        qdMakePackedDate(1, 1, 1, 0, 0, 0, 0),
        qdMakePackedDate(2020, 1, 2, 3, 4, 5, 0x8000),
        qdMakePackedDate(2000, 2, 29, 23, 59, 59, 0xFFFFFF),
        qdMakePackedDate(1900, 3, 1, 12, 30, 0, 1),
        qdMakePackedDate(4095, 12, 31, 23, 59, 59, 0x123456),
    };
    for (const PackedDate& p : dates) {
        s64 seconds = qdPackedDateToSeconds(p);
        // A second is 2^24 ticks, so shifting leaves 24 clear bits and the fraction is added
        // without a carry.
        EXPECT_EQ(qdTicksToPackedDate((seconds << 24) + p.fraction()), p) << p.year();
    }
    EXPECT_EQ(qdPackedDateToSeconds(qdMakePackedDate(2000, 1, 1, 0, 0, 1)), 730119ll * 86400 + 1);
}

TEST(PackedDate, Text)
{
    // The year is printed without padding, the other fields with two digits, and the fraction as
    // six lower-case hexadecimal digits, so 0xA becomes 00000a.
    struct Case {
        PackedDate date;
        const char* text;
    } cases[] = {
        {qdMakePackedDate(2020, 1, 2, 3, 4, 5, 0x8000), "2020.01.02 03:04:05.008000"},
        {qdMakePackedDate(1, 12, 31, 23, 59, 59, 0xFFFFFF), "1.12.31 23:59:59.ffffff"},
        {qdMakePackedDate(999, 10, 10, 0, 0, 0, 0xA), "999.10.10 00:00:00.00000a"},
    };
    for (const Case& c : cases) {
        CompoundArrayOutputStream s;
        qdWritePackedDate(c.date, s);
        EXPECT_EQ(textOf(s), c.text);
    }
}

TEST(PackedDate, TextThroughBufferedAndWideStreams)
{
    const PackedDate date = qdMakePackedDate(2020, 1, 2, 3, 4, 5, 0x8000);
    const std::string expected = "2020.01.02 03:04:05.008000";

    CompoundArrayOutputStream plain;
    {
        BufferedOutputStream buffered(&plain, 64);
        qdWritePackedDate(date, buffered);
        // The text must be flushed through to plain before its contents are compared.
        buffered.flush();
    }
    EXPECT_EQ(textOf(plain), expected);

    CompoundArrayOutputStream wide16;
    qdWritePackedDateUcs2(date, wide16);
    ASSERT_EQ(wide16.size(), static_cast<s32>(expected.size() * 2));
    std::string bytes16 = textOf(wide16);
    for (size_t i = 0; i < expected.size(); ++i) {
        // Each UCS-2 unit puts its low byte first; the high byte is zero because the text is plain
        // ASCII.
        EXPECT_EQ(bytes16[2 * i], expected[i]);
        EXPECT_EQ(bytes16[2 * i + 1], '\0');
    }

    CompoundArrayOutputStream wide32;
    {
        BufferedOutputStream buffered(&wide32, 256);
        qdWritePackedDateUtf32(date, buffered);
        buffered.flush();
    }
    ASSERT_EQ(wide32.size(), static_cast<s32>(expected.size() * 4));
    std::string bytes32 = textOf(wide32);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(bytes32[4 * i], expected[i]);

    // Each wide form is written both directly and through a buffer, and the bytes must agree.
    // UCS-2 went directly first, UTF-32 through the buffer first.
    CompoundArrayOutputStream wide16b;
    {
        BufferedOutputStream buffered(&wide16b, 256);
        qdWritePackedDateUcs2(date, buffered);
        buffered.flush();
    }
    EXPECT_EQ(textOf(wide16b), bytes16);
    CompoundArrayOutputStream wide32b;
    qdWritePackedDateUtf32(date, wide32b);
    EXPECT_EQ(textOf(wide32b), bytes32);
}
