// The calling thread's CPU time, the benchmarks' headline where wall time
// would count a software rasteriser's or the mixer thread's work.
#pragma once
#include <ctime>

namespace kvbench {

inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

} // namespace kvbench
