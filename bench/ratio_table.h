// Console output followed by a table that sets each of our figures beside its
// peers' from the same run: per argument, MB/s of ours and of each peer and
// ours as a multiple of the first peer. With --benchmark_repetitions the table
// uses the median aggregate of the repetitions (add
// --benchmark_enable_random_interleaving=true to spread the noise evenly).
#pragma once
#include "bench/checked_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kvbench {

// Figures of the runs by benchmark name ("function/arguments", without the
// repetition and aggregate suffixes): the median aggregate when the library
// computed one (--benchmark_repetitions, with or without
// --benchmark_report_aggregates_only), else the median of the iteration runs.
class RunFigures {
public:
    using Run = benchmark::BenchmarkReporter::Run;
    using Measure = double (*)(const Run&);

    explicit RunFigures(Measure measure) : m_measure(measure) {}

    static std::string nameOf(const Run& r)
    {
        std::string name = r.run_name.function_name;
        if (!r.run_name.args.empty())
            name += "/" + r.run_name.args;
        return name;
    }

    void add(const std::vector<Run>& runs)
    {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const std::string name = nameOf(r);
            if (r.run_type == Run::RT_Iteration) {
                if (r.iterations <= 0)
                    continue;
                remember(name);
                m_samples[name].push_back(m_measure(r));
            } else if (r.aggregate_name == "median") {
                remember(name);
                m_medians[name] = m_measure(r);
            }
        }
    }

    // 0 for a name with no figure.
    double value(const std::string& name) const
    {
        auto m = m_medians.find(name);
        if (m != m_medians.end())
            return m->second;
        auto it = m_samples.find(name);
        if (it == m_samples.end() || it->second.empty())
            return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

    // Names in the order they were first reported.
    const std::vector<std::string>& names() const { return m_order; }

    static double megabytesPerSecond(const Run& r)
    {
        auto it = r.counters.find("bytes_per_second");
        return it != r.counters.end() ? it->second.value / 1e6 : 0.0;
    }
    // CPU time per iteration, in the run's time unit.
    static double cpuTime(const Run& r) { return r.GetAdjustedCPUTime(); }

private:
    void remember(const std::string& name)
    {
        if (!m_samples.count(name) && !m_medians.count(name))
            m_order.push_back(name);
    }

    Measure m_measure;
    std::vector<std::string> m_order;
    std::map<std::string, std::vector<double>> m_samples;
    std::map<std::string, double> m_medians;
};

struct RatioRow {
    std::string label;              // what the row measures
    std::string ours;               // benchmark name without the argument
    std::vector<std::string> peers; // the first is the one the ratio uses
};

class RatioTable : public CheckedConsole {
public:
    explicit RatioTable(std::vector<RatioRow> rows) : m_rows(std::move(rows)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        CheckedConsole::ReportRuns(runs);
        m_figures.add(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %10s %12s", "measure/argument", "ours MB/s", "");
        std::printf("  (peers in MB/s; ratio = ours / first peer)\n");
        for (const RatioRow& row : m_rows) {
            for (const std::string& arg : argumentsOf(row.ours)) {
                const double ours = m_figures.value(row.ours + arg);
                std::printf("%-22s %10.1f", (row.label + arg).c_str(), ours);
                double first = 0;
                for (size_t i = 0; i < row.peers.size(); ++i) {
                    const double peer = m_figures.value(row.peers[i] + arg);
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
        for (const std::string& run : m_figures.names())
            if (run.size() > name.size() && run.compare(0, name.size(), name) == 0 && run[name.size()] == '/')
                args.push_back(run.substr(name.size()));
        // Numeric arguments in numeric order.
        std::sort(args.begin(), args.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return args;
    }

    std::vector<RatioRow> m_rows;
    RunFigures m_figures{&RunFigures::megabytesPerSecond};
};

// Runs the registered benchmarks with the table as the console reporter.
inline int runWithRatioTable(int argc, char** argv, std::vector<RatioRow> rows)
{
    RatioTable table(std::move(rows));
    return runChecked(argc, argv, table);
}

} // namespace kvbench
