/*
 * Turns readings of a monotonic counter into engine ticks and builds the waits, sleeps and frame
 * pacing on them. A clock has to be started before use: reading the time or sleeping without a
 * source is fatal. The free functions forward to one shared clock, while the pacer functions take
 * theirs as an argument. Measuring and waiting both move the pacer's single instant, so each call
 * restarts the interval the other sees.
 */
#include "engine/core/clock.h"
#include "os/core/debug.h"

namespace Qd {

s64 qdCountsToTicks(s64 d, u64 frequency)
{
    // floor((2 * d * 2^24 + f) / (2 * f)): round to nearest, halves up, in
    // 128-bit integers so long run times keep full precision.
    __int128 num = static_cast<__int128>(d) * (2 * kTicksPerSecond) + static_cast<__int128>(frequency);
    __int128 den = static_cast<__int128>(frequency) * 2;
    __int128 q = num / den;
    // Division truncates towards zero, so an inexact negative quotient is lowered to its floor.
    // With d = -1 and frequency 3, -33554429 / 6 gives -5592404, corrected to -5592405.
    if (num % den != 0 && num < 0)
        --q;
    return static_cast<s64>(q);
}

void EngineClock::start(OsClock& source)
{
    u64 frequency = 0;
    u64 count = 0;
    if (!source.frequency(frequency) || frequency == 0)
        osFatal("the high-resolution counter has no frequency");
    if (!source.counter(count))
        osFatal("the high-resolution counter cannot be read");
    m_frequency = frequency;
    m_startCount = count;
    m_source = &source;
}

u64 EngineClock::readCounter() const
{
    u64 count = 0;
    if (m_source == nullptr)
        osFatal("the clock was read before it was started");
    if (!m_source->counter(count))
        osFatal("the high-resolution counter cannot be read");
    return count;
}

s64 EngineClock::getTime() const
{
    u64 now = readCounter();
    // The unsigned difference stays right even if the counter wraps past 2^64.
    return qdCountsToTicks(static_cast<s64>(now - m_startCount), m_frequency);
}

s64 EngineClock::busyWait(s64 ticks) const
{
    s64 t0 = getTime();
    for (;;) {
        s64 elapsed = getTime() - t0;
        if (elapsed >= ticks)
            return elapsed;
    }
}

s64 EngineClock::sleepThenSpin(s64 margin, s64 ticks) const
{
    s64 t0 = getTime();
    if (ticks > margin)
        sleepTicks(ticks - margin);
    // Measured again because a sleep may overrun; only what is left is spun.
    s64 elapsed = getTime() - t0;
    if (elapsed < ticks)
        elapsed += busyWait(ticks - elapsed);
    return elapsed;
}

void EngineClock::sleepTicks(s64 ticks) const
{
    if (m_source == nullptr)
        osFatal("the clock was used before it was started");
    if (ticks <= 0)
        return;
    s64 ms = ticks * 1000 / kTicksPerSecond;
    if (ms > 0xFFFFFFFFll)
        ms = 0xFFFFFFFFll;
    m_source->sleepMs(static_cast<u32>(ms));
}

EngineClock& qdEngineClock()
{
    static EngineClock clock;
    return clock;
}

void qdClockStart(OsClock& source) { qdEngineClock().start(source); }
s64 qdGetTime() { return qdEngineClock().getTime(); }
s64 qdBusyWait(s64 ticks) { return qdEngineClock().busyWait(ticks); }
s64 qdBusyWaitTicks(s64 ticks) { return qdBusyWait(ticks); }
s64 qdSleepThenSpin(s64 margin, s64 ticks) { return qdEngineClock().sleepThenSpin(margin, ticks); }
void qdSleepTicks(s64 ticks) { qdEngineClock().sleepTicks(ticks); }

s64 qdHundredNsToTicks(u64 n)
{
    // Whole seconds and remainder are scaled apart, since n * 2^24 would overflow 64 bits from n =
    // 2^40, about 30 hours.
    const u64 perSecond = 10000000ull;
    return static_cast<s64>((n / perSecond) * static_cast<u64>(kTicksPerSecond) +
                            ((n % perSecond) * static_cast<u64>(kTicksPerSecond)) / perSecond);
}

void qdFramePacerInit(FramePacer& pacer)
{
    pacer.lastInstant = 0;
    pacer.minFrameTime = 1.0f / 60.0f;
    pacer.maxFrameTime = 0.05f;
}

float qdFramePacerMeasure(FramePacer& pacer, const EngineClock& clock)
{
    s64 now = clock.getTime();
    s64 d = now - pacer.lastInstant;
    pacer.lastInstant = now;
    float t = static_cast<float>(d) * kSecondsPerTick;
    if (!(t > pacer.minFrameTime))
        t = pacer.minFrameTime;
    else if (t > pacer.maxFrameTime)
        t = pacer.maxFrameTime;
    return t;
}

s64 qdFramePacerWait(FramePacer& pacer, const EngineClock& clock)
{
    s64 now = clock.getTime();
    s64 remaining = pacer.lastInstant + kTicksPerUpdateStep - now;
    pacer.lastInstant = now;
    if (remaining < 0)
        return 0;
    clock.busyWait(remaining);
    // The instant becomes the deadline, not the moment the spin ended, so overshoot shortens the
    // next wait instead of accumulating. From instant 100000 and now 150000, 19905 ticks are
    // waited and 169905 is stored.
    pacer.lastInstant += remaining;
    return remaining;
}

} // namespace Qd
