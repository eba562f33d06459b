// Console output followed by a table that sets each of our figures beside its
// peers' from the same run: per argument, MB/s of ours and of each peer and
// ours as a multiple of the first peer. With --benchmark_repetitions the table
// uses the median of the repetitions (add
// --benchmark_enable_random_interleaving=true to spread the noise evenly).
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kvbench {

struct RatioRow {
    std::string label;              // what the row measures
    std::string ours;               // benchmark name without the argument
    std::vector<std::string> peers; // the first is the one the ratio uses
};

class RatioTable : public benchmark::ConsoleReporter {
public:
    explicit RatioTable(std::vector<RatioRow> rows) : m_rows(std::move(rows)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                m_samples[r.benchmark_name()].push_back(it->second.value / 1e6);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %10s %12s", "measure/argument", "ours MB/s", "");
        std::printf("  (peers in MB/s; ratio = ours / first peer)\n");
        for (const RatioRow& row : m_rows) {
            for (const std::string& arg : argumentsOf(row.ours)) {
                const double ours = median(row.ours + arg);
                std::printf("%-22s %10.1f", (row.label + arg).c_str(), ours);
                double first = 0;
                for (size_t i = 0; i < row.peers.size(); ++i) {
                    const double peer = median(row.peers[i] + arg);
                    if (i == 0)
                        first = peer;
                    std::printf("  %s %9.1f", row.peers[i].c_str(), peer);
                }
                std::printf("  ratio %5.2fx\n", first > 0 ? ours / first : 0.0);
            }
        }
    }

private:
    std::vector<std::string> argumentsOf(const std::string& name) const
    {
        std::vector<std::string> args;
        for (const auto& [run, samples] : m_samples)
            if (run.size() > name.size() && run.compare(0, name.size(), name) == 0 && run[name.size()] == '/')
                args.push_back(run.substr(name.size()));
        // Numeric arguments in numeric order.
        std::sort(args.begin(), args.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return args;
    }

    double median(const std::string& run) const
    {
        auto it = m_samples.find(run);
        if (it == m_samples.end() || it->second.empty())
            return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

    std::vector<RatioRow> m_rows;
    std::map<std::string, std::vector<double>> m_samples;
};

// Runs the registered benchmarks with the table as the console reporter.
inline int runWithRatioTable(int argc, char** argv, std::vector<RatioRow> rows)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioTable table(std::move(rows));
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}

} // namespace kvbench
