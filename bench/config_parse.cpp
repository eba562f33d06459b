// The configuration parser over files of many keys: one statement a key
// ("KeyN = N" lines), and the same keys as the top-level named values the GUI
// reader resolves. Headline: thread CPU time per parse and per key, by key
// count; the cost per key stays flat when lookups do not scan the members
// read before.
#include "bench/checked_run.h"
#include "cpu_time.h"
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/config_objects/config_reader.h"
#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace Qd;

std::string keysText(int keys)
{
    std::string text;
    text.reserve(static_cast<size_t>(keys) * 16);
    for (int i = 0; i < keys; ++i)
        text += "Key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return text;
}

void report(benchmark::State& state, double cpu, int keys)
{
    const double runs = double(state.iterations());
    state.counters["cpu_ms/parse"] = cpu * 1e3 / runs;
    state.counters["cpu_ns/key"] = cpu * 1e9 / (runs * keys);
    state.counters["keys"] = keys;
}

void BM_ConfigParse(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    const std::string text = keysText(keys);
    double cpu = 0;
    for (auto _ : state) {
        ConfigStruct root;
        ConfigParser parser;
        const double start = kvbench::threadCpuSeconds();
        const bool ok = parser.parseText(root, text.data(), static_cast<s32>(text.size()));
        cpu += kvbench::threadCpuSeconds() - start;
        if (!ok || root.memberCount() != keys) {
            state.SkipWithError("the keys did not parse");
            return;
        }
    }
    report(state, cpu, keys);
}

// The parsed tree read by the GUI reader: every key a named value, and one
// object whose properties name the last ones.
void BM_GuiReadNamedValues(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    ConfigStruct root;
    ConfigParser parser;
    const std::string text = keysText(keys);
    if (!parser.parseText(root, text.data(), static_cast<s32>(text.size()))) {
        state.SkipWithError("the keys did not parse");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        cGUIConfigReader reader;
        const double start = kvbench::threadCpuSeconds();
        reader.ReadTree(root);
        ConfigValue probe;
        probe.setText(PureString("Key0", 4));
        benchmark::DoNotOptimize(reader.ResolveNamedValue(probe).text().length);
        cpu += kvbench::threadCpuSeconds() - start;
    }
    report(state, cpu, keys);
}

} // namespace

BENCHMARK(BM_ConfigParse)->Arg(20000)->Arg(80000)->Arg(100000)->Arg(120000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiReadNamedValues)->Arg(20000)->Arg(80000)->Arg(120000)->Unit(benchmark::kMillisecond);
KV_BENCHMARK_MAIN()
