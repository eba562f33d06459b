// Runs the registered benchmarks and exits non-zero when any of them reported
// an error (a missing corpus or device, a wrong result), so that CI fails
// instead of reading the skipped figure as a pass.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace kvbench {

// A console reporter that remembers whether a run reported an error. The
// benchmarks' own reporters derive from it.
class CheckedConsole : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The error also goes to stderr, which CI keeps.
        for (const Run& r : runs)
            if (r.error_occurred) {
                m_failed = true;
                std::fprintf(stderr, "%s: %s\n", r.benchmark_name().c_str(), r.error_message.c_str());
            }
        ConsoleReporter::ReportRuns(runs);
    }
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
};

// 1 on a bad command line or any benchmark's error, else 0.
inline int runChecked(int argc, char** argv, CheckedConsole& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failed()) {
        std::fprintf(stderr, "%s: a benchmark reported an error\n", argc > 0 ? argv[0] : "benchmark");
        return 1;
    }
    return 0;
}

inline int runChecked(int argc, char** argv)
{
    CheckedConsole reporter;
    return runChecked(argc, argv, reporter);
}

} // namespace kvbench

// In place of BENCHMARK_MAIN, which exits 0 whatever the runs reported.
#define KV_BENCHMARK_MAIN()                                                                                            \
    int main(int argc, char** argv) { return kvbench::runChecked(argc, argv); }
