// Engine time: ticks of 2^-24 s in signed 64-bit integers. The monotonic
// engine clock counts from its start; calendar ticks count from 0001-01-01
// 00:00:00 of the proleptic Gregorian calendar.
#pragma once
#include "engine/core/types.h"
#include "os/core/clock.h"

namespace Qd {

constexpr s64 kTicksPerSecond = 16777216;
// One frame of the 240 Hz update step: 16777216 / 240 truncated.
constexpr s64 kTicksPerUpdateStep = 69905;
constexpr float kSecondsPerTick = 1.0f / 16777216.0f;

// Counter difference d at frequency f in ticks, floor(d * 2^24 / f + 1/2),
// computed exactly.
s64 qdCountsToTicks(s64 d, u64 frequency);

// A started high-resolution counter. One process-wide instance serves the
// qd* functions below; tests make their own over a fake counter.
class EngineClock {
public:
    // Reads the counter's frequency and start value. A failing read or a zero
    // frequency stops the program.
    void start(OsClock& source);
    bool started() const { return m_source != nullptr; }
    OsClock* source() const { return m_source; }

    // Ticks since the start.
    s64 getTime() const;
    // Spins (never sleeps or yields) until at least ticks have elapsed;
    // returns the elapsed ticks.
    s64 busyWait(s64 ticks) const;
    // Sleeps (ticks - margin) when ticks exceeds margin, then spins until ticks
    // have elapsed since the call; returns the elapsed ticks.
    s64 sleepThenSpin(s64 margin, s64 ticks) const;
    // Sleeps ticks * 1000 / 2^24 ms (truncated; nothing for ticks <= 0).
    void sleepTicks(s64 ticks) const;

private:
    u64 readCounter() const;
    OsClock* m_source = nullptr;
    u64 m_frequency = 0;
    u64 m_startCount = 0;
};

// The process-wide engine clock.
EngineClock& qdEngineClock();
// Starts the process-wide clock on the given counter (the real one unless a
// caller chooses otherwise). Called once, before anything reads the clock.
void qdClockStart(OsClock& source = osRealClock());
s64 qdGetTime();
s64 qdBusyWait(s64 ticks);
// The same as qdBusyWait.
s64 qdBusyWaitTicks(s64 ticks);
s64 qdSleepThenSpin(s64 margin, s64 ticks);
void qdSleepTicks(s64 ticks);

// n units of 100 ns in ticks, truncated.
s64 qdHundredNsToTicks(u64 n);

// ---- Frame pacing.
struct FramePacer {
    s64 lastInstant = 0;
    float minFrameTime = 1.0f / 60.0f;
    float maxFrameTime = 0.05f;
};

void qdFramePacerInit(FramePacer& pacer);
// Seconds since the last measure, clamped to [min, max].
float qdFramePacerMeasure(FramePacer& pacer, const EngineClock& clock = qdEngineClock());
// Waits out the rest of one update step since the last instant; returns the
// ticks waited. A frame that overran waits nothing and resynchronises.
s64 qdFramePacerWait(FramePacer& pacer, const EngineClock& clock = qdEngineClock());

} // namespace Qd
