// Allocation columns of the benchmarks, on the tests' allocation meter
// (tests/support/alloc_count.h): a benchmark that includes this header links
// the counting operators (and SDL's counted allocator).
//
//   kvbench::AllocMeter meter;        // the benchmark's own thread
//   for (auto _ : state) { ... }
//   meter.report(state);              // adds "allocs/iter" and "alloc_bytes/iter"
//
// A benchmark of the game's frame counts the frame's own threads too (the
// audio callback, the job thread): kvbench::AllocMeter meter(kvtest::AllocThreads::All).
#pragma once
#include "tests/support/alloc_count.h"

#include <benchmark/benchmark.h>

namespace kvbench {

class AllocMeter : public kvtest::AllocMeter {
public:
    using kvtest::AllocMeter::AllocMeter;
    void report(benchmark::State& state) const
    {
        // Both read before the counters' own map entries are allocated.
        const double n = static_cast<double>(count());
        const double b = static_cast<double>(bytes());
        state.counters["allocs/iter"] = benchmark::Counter(n, benchmark::Counter::kAvgIterations);
        state.counters["alloc_bytes/iter"] = benchmark::Counter(b, benchmark::Counter::kAvgIterations);
    }
};

} // namespace kvbench
