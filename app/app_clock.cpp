#include "app/app_clock.h"
#include "os/core/clock.h"

namespace Qd {

namespace {

// The loop's view of the process-wide engine clock, started on first use.
class RealClock : public AppClock {
public:
    RealClock()
    {
        if (!qdEngineClock().started())
            qdClockStart();
    }

    s64 now() override { return qdGetTime(); }
    void busyWait(s64 ticks) override { qdBusyWait(ticks); }
    void sleepMs(s32 ms) override { osSleepMs(ms); }
};

} // namespace

AppClock& appRealClock()
{
    static RealClock clock;
    return clock;
}

} // namespace Qd
