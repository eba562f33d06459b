/*
 * Reads time from the system's monotonic clock, or for the fake from plain fields that reads and
 * sleeps move on; a failed call leaves the output untouched.
 */
#include "os/core/clock.h"
#include <cerrno>
#include <time.h>

namespace Qd {

bool OsRealClock::frequency(u64& countsPerSecond)
{
    timespec res;
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0)
        return false;
    // The resolution call only tests that the clock can be used; counts are nanoseconds whatever
    // its resolution.
    countsPerSecond = 1000000000ull;
    return true;
}

bool OsRealClock::counter(u64& count)
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    count = static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
    return true;
}

void OsRealClock::sleepMs(u32 ms) { osSleepMs(ms); }

OsClock& osRealClock()
{
    static OsRealClock clock;
    return clock;
}

void osSleepMs(u32 ms)
{
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // Resume after a signal with the time left.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool OsFakeClock::frequency(u64& countsPerSecond)
{
    if (m_failFrequency)
        return false;
    countsPerSecond = m_frequency;
    return true;
}

bool OsFakeClock::counter(u64& count)
{
    if (m_failCounter)
        return false;
    ++m_reads;
    // The caller gets the count before the step: from 100 with step 5, reads give 100, then 105.
    count = m_count;
    m_count += m_stepPerRead;
    return true;
}

void OsFakeClock::sleepMs(u32 ms)
{
    ++m_sleepCalls;
    m_sleptMs += ms;
    // Multiplying first keeps part-seconds: 5 ms at 48000 counts per second add 240.
    m_count += static_cast<u64>(ms) * m_frequency / 1000;
}

} // namespace Qd
