// High-resolution counter and sleep, standing in for the platform's
// performance counter. The engine clock reads time through an OsClock chosen
// by its caller: the real monotonic counter, or a fake that a test drives.
#pragma once
#include "os/core/os_types.h"

namespace Qd {

class OsClock {
public:
    virtual ~OsClock() = default;
    // Counts per second; false when the counter is unavailable.
    virtual bool frequency(u64& countsPerSecond) = 0;
    // The current count; false when the counter cannot be read.
    virtual bool counter(u64& count) = 0;
    // Suspends the calling thread for about the given milliseconds.
    virtual void sleepMs(u32 ms) = 0;
};

// CLOCK_MONOTONIC in nanoseconds (frequency 10^9) and nanosleep.
class OsRealClock final : public OsClock {
public:
    bool frequency(u64& countsPerSecond) override;
    bool counter(u64& count) override;
    void sleepMs(u32 ms) override;
};

// The process-wide real clock (stateless; any thread may use it).
OsClock& osRealClock();

// Suspends the calling thread for about the given milliseconds.
void osSleepMs(u32 ms);

// A counter that moves only when told to. Each counter read may advance it by
// a fixed step, so a spinning wait terminates; a sleep advances it by the
// slept time. Reads and sleeps can be made to fail. Not thread-safe.
class OsFakeClock final : public OsClock {
public:
    explicit OsFakeClock(u64 countsPerSecond = 1000000000ull) : m_frequency(countsPerSecond) {}

    bool frequency(u64& countsPerSecond) override;
    bool counter(u64& count) override;
    void sleepMs(u32 ms) override;

    void set(u64 count) { m_count = count; }
    void advance(u64 counts) { m_count += counts; }
    u64 now() const { return m_count; }
    void setFrequency(u64 countsPerSecond) { m_frequency = countsPerSecond; }
    // Counts added after every counter read (0: the counter stands still).
    void setStepPerRead(u64 counts) { m_stepPerRead = counts; }
    void setFailFrequency(bool fail) { m_failFrequency = fail; }
    void setFailCounter(bool fail) { m_failCounter = fail; }

    u64 reads() const { return m_reads; }
    u64 sleptMs() const { return m_sleptMs; }
    u32 sleepCalls() const { return m_sleepCalls; }

private:
    u64 m_frequency;
    u64 m_count = 0;
    u64 m_stepPerRead = 0;
    u64 m_reads = 0;
    u64 m_sleptMs = 0;
    u32 m_sleepCalls = 0;
    bool m_failFrequency = false;
    bool m_failCounter = false;
};

} // namespace Qd
