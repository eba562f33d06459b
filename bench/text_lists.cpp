// Text-list lookups: a GUI-sized list (4,096 records in the shapes the game's
// ids take, texts of 8 to 200 units, some accented) written as a ".lst" file,
// read by the list's own reader and sorted once; then lookups of listed keys,
// of missing keys, and the host interface's path through the table lists
// (current language, then English). Headline: thread CPU time per lookup;
// every lookup must allocate nothing. Peers from the same run: the same keys
// and texts in a sorted vector searched with std::lower_bound, and in a hash
// map; the closing table gives ours per lookup against each.
#include "alloc_counter.h"
#include "bench/checked_run.h"
#include "cpu_time.h"
#include "table/util/text_list.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <algorithm>
#include <map>
#include <random>
#include <string_view>
#include <unordered_map>
#include <string>
#include <vector>

namespace {

using namespace Qd;

constexpr int kRecords = 4096;
constexpr int kProbes = 1024;

const char* const kFamilies[] = {"MENU_",     "OPTION_",  "CH_OWN_WEEKLY_", "TOURNAMENT_", "TABLE_GUIDE_",
                                 "SETTINGS_", "MB_TEXT_", "LEADERBOARD_",   "ACH_DESC_",   "HUD_"};

std::string keyOf(int i)
{
    return std::string(kFamilies[i % 10]) + std::to_string(i / 10) + (i % 3 == 0 ? "_TITLE" : "");
}

// The list file: marker line, one record per line, CR LF line ends.
std::string listFile(std::mt19937& rng)
{
    std::string out = "<UTF-8> generated for the lookup benchmark\r\n";
    std::uniform_int_distribution<int> length(8, 200);
    for (int i = 0; i < kRecords; ++i) {
        out += "[" + keyOf(i) + "]{";
        const int n = length(rng);
        for (int k = 0; k < n; ++k)
            out += k % 17 == 5 ? "\xC3\xA9" : std::string(1, static_cast<char>('a' + (i + k) % 26));
        out += "}\r\n";
    }
    return out;
}

struct Fixture {
    std::vector<std::string> hits;
    std::vector<std::string> misses;
    // The peers hold the English list's records.
    std::vector<std::pair<std::string, std::u16string>> sorted;
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
    };
    std::unordered_map<std::string, std::u16string, ViewHash, std::equal_to<>> hashed;
    Fixture()
    {
        std::mt19937 rng(20261216);
        const std::string file = listFile(rng);
        for (TextList* list : {&tableTextList, &tableEnglishTextList}) {
            list->ReleaseStorage();
            list->ReadBytes(file.data(), static_cast<s32>(file.size()));
            list->Sort();
        }
        // The current-language list lacks every fourth record, as a partly
        // translated table list would.
        tableTextList.ReleaseStorage();
        std::uniform_int_distribution<int> pick(0, kRecords - 1);
        for (int i = 0; i < kProbes; ++i) {
            hits.push_back(keyOf(pick(rng)));
            misses.push_back(keyOf(pick(rng)) + "X");
        }
        for (int i = 0; i < kRecords; ++i)
            if (i % 4 != 0) {
                const std::string k = keyOf(i);
                const Ucs2& t = tableEnglishTextList.GetText(PureString(k.data(), static_cast<s32>(k.size())));
                tableTextList.Insert(PureString(k.data(), static_cast<s32>(k.size())), t.view());
            }
        tableTextList.Sort();
        for (s32 i = 0; i < tableEnglishTextList.count(); ++i) {
            const TextListEntry& e = tableEnglishTextList.entry(i);
            std::u16string text(e.text.data, e.text.data + e.text.length);
            sorted.emplace_back(std::string(e.key.view().data, static_cast<size_t>(e.key.view().length)), text);
            hashed.emplace(sorted.back().first, std::move(text));
        }
        std::sort(sorted.begin(), sorted.end());
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

template <class Lookup>
void run(benchmark::State& state, const std::vector<std::string>& keys, Lookup lookup)
{
    std::vector<PureString> views;
    for (const std::string& k : keys)
        views.emplace_back(k.data(), static_cast<s32>(k.size()));
    u64 found = 0;
    double cpu = 0;
    kvbench::AllocMeter meter;
    for (auto _ : state) {
        const double start = kvbench::threadCpuSeconds();
        for (const PureString& k : views)
            found += lookup(k);
        cpu += kvbench::threadCpuSeconds() - start;
    }
    const double allocs = double(meter.count());
    benchmark::DoNotOptimize(found);
    const double lookups = double(state.iterations()) * double(views.size());
    state.counters["cpu_ns/lookup"] = cpu * 1e9 / lookups;
    state.counters["allocs/lookup"] = allocs / lookups;
    state.counters["found"] = double(found != 0);
    state.SetItemsProcessed(static_cast<int64_t>(lookups));
}

void BM_TextList_GetText_Listed(benchmark::State& state)
{
    run(state, fixture().hits, [](PureString k) { return u64(tableEnglishTextList.GetText(k).length); });
}

void BM_TextList_GetText_Missing(benchmark::State& state)
{
    run(state, fixture().misses, [](PureString k) { return u64(tableEnglishTextList.GetText(k).length); });
}

// The host interface's lookup: the current language, then English.
void BM_TableTextFind(benchmark::State& state)
{
    run(state, fixture().hits, [](PureString k) {
        const Ucs2* t = tableTextFind(k, false);
        return u64(t ? t->length : 0);
    });
}

u64 sortedLookup(PureString k)
{
    const auto& v = fixture().sorted;
    const std::string_view key(k.data, static_cast<size_t>(k.length));
    const auto it = std::lower_bound(v.begin(), v.end(), key,
                                     [](const auto& e, std::string_view x) { return std::string_view(e.first) < x; });
    return it != v.end() && it->first == key ? u64(it->second.size()) : 0;
}

u64 hashedLookup(PureString k)
{
    // Found through a view (a transparent hash): a key string per probe
    // would allocate.
    const auto& m = fixture().hashed;
    const auto it = m.find(std::string_view(k.data, static_cast<size_t>(k.length)));
    return it != m.end() ? u64(it->second.size()) : 0;
}

void BM_Peer_SortedVector_Listed(benchmark::State& state) { run(state, fixture().hits, sortedLookup); }
void BM_Peer_SortedVector_Missing(benchmark::State& state) { run(state, fixture().misses, sortedLookup); }
void BM_Peer_HashMap_Listed(benchmark::State& state) { run(state, fixture().hits, hashedLookup); }
void BM_Peer_HashMap_Missing(benchmark::State& state) { run(state, fixture().misses, hashedLookup); }

// CPU nanoseconds per lookup of ours beside each peer's, as the runs measured.
class Table : public kvbench::CheckedConsole {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        CheckedConsole::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("cpu_ns/lookup");
            if (!r.error_occurred && it != r.counters.end())
                m_ns[r.run_name.function_name] = it->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %10s %14s %8s %12s %8s\n", "keys", "ours ns", "sorted vec ns", "ratio", "hash map ns",
                    "ratio");
        row("listed", "Listed");
        row("missing", "Missing");
        std::printf("(ratio = the peer's time / ours: at least 1 is the peer's speed)\n");
    }

private:
    void row(const char* label, const std::string& kind)
    {
        const double o = m_ns["BM_TextList_GetText_" + kind], s = m_ns["BM_Peer_SortedVector_" + kind],
                     h = m_ns["BM_Peer_HashMap_" + kind];
        std::printf("%-10s %10.2f %14.2f %7.2fx %12.2f %7.2fx\n", label, o, s, o > 0 ? s / o : 0.0, h,
                    o > 0 ? h / o : 0.0);
    }
    std::map<std::string, double> m_ns;
};

} // namespace

BENCHMARK(BM_TextList_GetText_Listed);
BENCHMARK(BM_TextList_GetText_Missing);
BENCHMARK(BM_TableTextFind);
BENCHMARK(BM_Peer_SortedVector_Listed);
BENCHMARK(BM_Peer_SortedVector_Missing);
BENCHMARK(BM_Peer_HashMap_Listed);
BENCHMARK(BM_Peer_HashMap_Missing);

int main(int argc, char** argv)
{
    Table table;
    return kvbench::runChecked(argc, argv, table);
}
