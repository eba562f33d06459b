// Time source of the main loop: 2^-24 s ticks since the clock start, and the
// busy wait that paces the loop. Tests install a fake.
#pragma once
#include "engine/core/clock.h"
#include "engine/core/types.h"

namespace Qd {

constexpr s64 kPaceTicks = kTicksPerUpdateStep; // 1/240 s

class AppClock {
public:
    virtual ~AppClock() = default;
    virtual s64 now() = 0;
    // Spins until at least ticks have passed; never sleeps.
    virtual void busyWait(s64 ticks) = 0;
    virtual void sleepMs(s32 ms) = 0;
};

// The engine clock over the machine's monotonic counter.
AppClock& appRealClock();

inline float ticksToSeconds(s64 ticks) { return static_cast<float>(ticks) * kSecondsPerTick; }

} // namespace Qd
