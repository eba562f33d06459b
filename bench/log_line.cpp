// Allocations for one formatted log line of under 1 KiB, once warm (target 0),
// and for a line that spills past the inline buffer.
#include "alloc_counter.h"
#include "bench/checked_run.h"
#include "engine/core/log.h"
#include <benchmark/benchmark.h>
#include <string>

namespace {

class NullSink : public Qd::Logger {
public:
    // Summing the lengths gives each line an effect that the benchmark can observe at its end,
    // without any output.
    void write(const Qd::LogMessage& m) override { bytes += static_cast<Qd::u64>(m.length); }
    Qd::u64 bytes = 0;
};

Qd::LogSection g_section("bench_log_line");
NullSink g_sink;

void setUp()
{
    // All three benchmarks come through here; the flag keeps the sink from being added again.
    static bool done = false;
    if (!done) {
        g_section.addSink(g_sink);
        Qd::qdLogAttachSections();
        g_section.setLevel(1);
        done = true;
    }
}

void runLine(benchmark::State& state, size_t payload)
{
    setUp();
    std::string name(payload, 'p');
    Qd::PureString text(name.data(), static_cast<Qd::s32>(name.size()));
    const Qd::s32 slot = 7;
    const Qd::PureString format("close %n, slot: %n", 18);
    // One line goes out before the meter exists, so first-use allocations are not counted.
    g_section.log2(format, Qd::qdArg(text), Qd::qdArg(slot)); // warm up
    kvbench::AllocMeter meter;
    for (auto _ : state)
        g_section.log2(format, Qd::qdArg(text), Qd::qdArg(slot));
    meter.report(state);
    benchmark::DoNotOptimize(g_sink.bytes);
}

void BM_LogLine_Short(benchmark::State& state) { runLine(state, 40); }
// The fixed text and the slot add 15 characters to the payload: 990 gives 1005, still under 1024,
// while 3000 gives 3015.
void BM_LogLine_Under1K(benchmark::State& state) { runLine(state, 990); }
void BM_LogLine_Spilled(benchmark::State& state) { runLine(state, 3000); }

} // namespace

BENCHMARK(BM_LogLine_Short);
BENCHMARK(BM_LogLine_Under1K);
BENCHMARK(BM_LogLine_Spilled);
KV_BENCHMARK_MAIN()
