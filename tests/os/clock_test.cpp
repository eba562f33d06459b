/*
 * Checks that the real clock, a hand-driven fake clock, calendar time and the debug output behave
 * as callers expect. Each test stands alone, but the fake clock's steps build on one another
 * because a read can itself move the counter.
 */
#include "os/core/calendar.h"
#include "os/core/clock.h"
#include "os/core/debug.h"
#include <gtest/gtest.h>
#include <ctime>

using namespace Qd;

TEST(OsRealClock, IsMonotonicAndSleeps)
{
    OsClock& c = osRealClock();
    u64 f = 0, a = 0, b = 0;
    ASSERT_TRUE(c.frequency(f));
    EXPECT_EQ(f, 1000000000u);
    ASSERT_TRUE(c.counter(a));
    c.sleepMs(5);
    ASSERT_TRUE(c.counter(b));
    // Five milliseconds at 10^9 ticks a second is 5,000,000 ticks; only a lower bound is checked,
    // since a sleep may overrun.
    EXPECT_GE(b - a, 5000000u);
}

TEST(OsFakeClock, MovesOnlyWhenTold)
{
    OsFakeClock c(1000);
    u64 v = 0, f = 0;
    ASSERT_TRUE(c.frequency(f));
    EXPECT_EQ(f, 1000u);
    c.set(10);
    ASSERT_TRUE(c.counter(v));
    EXPECT_EQ(v, 10u);
    ASSERT_TRUE(c.counter(v));
    EXPECT_EQ(v, 10u);
    c.advance(5);
    c.setStepPerRead(2);
    ASSERT_TRUE(c.counter(v));
    // The step is added after the value is handed out: this read gives 15 and leaves 17, the next
    // gives 17 and leaves 19.
    EXPECT_EQ(v, 15u);
    ASSERT_TRUE(c.counter(v));
    EXPECT_EQ(v, 17u);
    EXPECT_EQ(c.reads(), 4u);
    c.sleepMs(250); // a sleep moves the counter by the slept time
    EXPECT_EQ(c.now(), 19u + 250u);
    EXPECT_EQ(c.sleptMs(), 250u);
    c.setFailCounter(true);
    EXPECT_FALSE(c.counter(v));
    c.setFailFrequency(true);
    EXPECT_FALSE(c.frequency(f));
}

TEST(OsCalendar, AgreesWithTheSystemClock)
{
    OsCalendarTime utc;
    ASSERT_TRUE(osUtcTime(utc));
    std::time_t now = std::time(nullptr);
    std::tm parts;
    gmtime_r(&now, &parts);
    EXPECT_EQ(utc.year, parts.tm_year + 1900);
    EXPECT_GE(utc.month, 1);
    EXPECT_LE(utc.month, 12);
    EXPECT_GE(utc.millisecond, 0);
    EXPECT_LE(utc.millisecond, 999);
    OsCalendarTime local;
    ASSERT_TRUE(osLocalTime(local));
    EXPECT_GE(local.day, 1);
    EXPECT_LE(local.hour, 23);
}

TEST(OsDebugDeathTest, FatalWritesAndStops)
{
    osDebugOutput("debug output reaches stderr\n");
    osDebugOutput(nullptr);
    EXPECT_DEATH(osFatal("broken invariant"), "fatal: broken invariant");
}
