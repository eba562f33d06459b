#include "app/app_clock.h"
#include <ctime>
#include <thread>

namespace Qd {

namespace {

class RealClock : public AppClock {
public:
    RealClock() : m_start(raw()) {}

    s64 now() override
    {
        // Nanoseconds to 2^-24 s ticks, rounded to nearest, in integers.
        __int128 d = static_cast<__int128>(raw() - m_start);
        return static_cast<s64>((d * kTicksPerSecond + 500000000) / 1000000000);
    }

    void busyWait(s64 ticks) override
    {
        s64 t0 = now();
        while (now() - t0 < ticks) {
        }
    }

    void sleepMs(s32 ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    static s64 raw()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<s64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    s64 m_start;
};

} // namespace

AppClock& appRealClock()
{
    static RealClock clock;
    return clock;
}

} // namespace Qd
