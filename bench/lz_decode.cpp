// links: z lz4 deflate
// Decoding a 4 MiB member per chunk kind through the compressed member
// stream, beside zlib inflate, libdeflate's raw deflate decompression and lz4
// decompression of the same bytes, in the same run.
#include "engine/io/input_stream.h"
#include "engine/io/lz.h"
#include "engine/io/qdz_input_stream.h"
#include "tests/fixtures/lz_corpus.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace Qd;

namespace {

constexpr size_t CorpusSize = 4 << 20;

const std::vector<u8>& corpus(int which) {
    static const std::vector<u8> text = LzCorpus::text(CorpusSize);
    static const std::vector<u8> mixed = LzCorpus::mixed(CorpusSize);
    return which == 0 ? text : mixed;
}

// One output buffer for every decoder, so that where it lies (its alignment
// and the pages behind it) is the same for all of them.
std::vector<u8>& output() {
    static std::vector<u8> out(CorpusSize);
    return out;
}

const char* corpusName(int which) { return which == 0 ? "text" : "mixed"; }

struct Member {
    int profile;
    std::vector<u8> packed;
};

const Member& member(int kind, int which) {
    static std::map<std::pair<int, int>, Member> cache;
    auto key = std::make_pair(kind, which);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    int profile = kind == QdzChunkFlagged ? 1 : kind == QdzChunkHuffman ? 3 : kind == QdzChunkBlocks ? 2 : 4;
    Member m{profile, {}};
    QdzPackOptions o;
    o.kind = kind;
    o.level = 6;
    const std::vector<u8>& c = corpus(which);
    qdzPackMember(c.data(), c.size(), profile, o, m.packed);
    return cache.emplace(key, std::move(m)).first->second;
}

void decodeKind(benchmark::State& state, int kind) {
    const int which = static_cast<int>(state.range(0));
    const std::vector<u8>& c = corpus(which);
    const Member& m = member(kind, which);
    std::vector<u8>& out = output();
    QdzInputStream stream;
    for (auto _ : state) {
        MemoryInputStream source(m.packed.data(), static_cast<s32>(m.packed.size()));
        stream.open(&source, static_cast<s32>(c.size()), m.profile);
        s32 got = stream.read(out.data(), static_cast<s32>(out.size()));
        if (got != static_cast<s32>(out.size()))
            state.SkipWithError("short decode");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != c)
        state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(std::string(corpusName(which)) + ", ratio " +
                   std::to_string(100 * m.packed.size() / c.size()) + "%");
}

void BM_Kind1(benchmark::State& s) { decodeKind(s, QdzChunkFlagged); }
void BM_Kind2(benchmark::State& s) { decodeKind(s, QdzChunkHuffman); }
void BM_Kind3(benchmark::State& s) { decodeKind(s, QdzChunkBlocks); }
void BM_Kind13(benchmark::State& s) { decodeKind(s, QdzChunkModes); }

void BM_ZlibInflate(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::vector<u8>& c = corpus(which);
    uLongf packedSize = compressBound(c.size());
    std::vector<u8> packed(packedSize);
    compress2(packed.data(), &packedSize, c.data(), c.size(), 6);
    std::vector<u8>& out = output();
    for (auto _ : state) {
        uLongf outSize = out.size();
        if (uncompress(out.data(), &outSize, packed.data(), packedSize) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(std::string(corpusName(which)) + ", ratio " + std::to_string(100 * packedSize / c.size()) + "%");
}

void BM_Libdeflate(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::vector<u8>& c = corpus(which);
    libdeflate_compressor* packer = libdeflate_alloc_compressor(6);
    std::vector<u8> packed(libdeflate_deflate_compress_bound(packer, c.size()));
    packed.resize(libdeflate_deflate_compress(packer, c.data(), c.size(), packed.data(), packed.size()));
    libdeflate_free_compressor(packer);
    libdeflate_decompressor* unpacker = libdeflate_alloc_decompressor();
    std::vector<u8>& out = output();
    for (auto _ : state) {
        size_t got = 0;
        if (libdeflate_deflate_decompress(unpacker, packed.data(), packed.size(), out.data(), out.size(), &got) !=
                LIBDEFLATE_SUCCESS ||
            got != c.size())
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(unpacker);
    if (out != c)
        state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(std::string(corpusName(which)) + ", ratio " + std::to_string(100 * packed.size() / c.size()) + "%");
}

void BM_Lz4(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::vector<u8>& c = corpus(which);
    std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(c.size()))));
    int packedSize = LZ4_compress_default(reinterpret_cast<const char*>(c.data()), packed.data(),
                                          static_cast<int>(c.size()), static_cast<int>(packed.size()));
    std::vector<u8>& out = output();
    for (auto _ : state) {
        if (LZ4_decompress_safe(packed.data(), reinterpret_cast<char*>(out.data()), packedSize,
                                static_cast<int>(out.size())) != static_cast<int>(c.size()))
            state.SkipWithError("lz4 failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(std::string(corpusName(which)) + ", ratio " +
                   std::to_string(100 * static_cast<size_t>(packedSize) / c.size()) + "%");
}

BENCHMARK(BM_Kind1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind13)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libdeflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Console output plus a summary of MB/s per run (the median with
// repetitions) and the speed against zlib inflate and libdeflate on the same
// corpus.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end() && !r.error_occurred && r.run_type == Run::RT_Iteration) {
                if (!m_samples.count(r.benchmark_name()))
                    m_order.push_back(r.benchmark_name());
                m_samples[r.benchmark_name()].push_back(it->second.value / 1e6);
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %10s %12s %14s\n", "decoder/corpus", "MB/s", "vs inflate", "vs libdeflate");
        for (const std::string& name : m_order) {
            const std::string arg = name.substr(name.find('/'));
            const double mbs = median(name);
            const double zlib = median("BM_ZlibInflate" + arg);
            const double deflate = median("BM_Libdeflate" + arg);
            std::printf("%-22s %10.1f %11.2fx %13.2fx\n", name.c_str(), mbs, zlib > 0 ? mbs / zlib : 0.0,
                        deflate > 0 ? mbs / deflate : 0.0);
        }
    }

private:
    double median(const std::string& name) const {
        auto it = m_samples.find(name);
        if (it == m_samples.end() || it->second.empty())
            return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

    std::vector<std::string> m_order;
    std::map<std::string, std::vector<double>> m_samples;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
