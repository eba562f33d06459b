// links: z lz4 deflate
// Decoding a member per chunk kind the packages use (stored, 1, 2, 3, 4, 13
// and 14) through the compressed member stream,
// beside zlib inflate, libdeflate's raw deflate decompression and lz4
// decompression of the same bytes, in the same run. Corpora: a generated
// text and a generated mix (4 MiB each), and real data of up to 1 MiB each
// (so that packing them for the peers stays brief),
// read at run time: the repository's own sources concatenated, this
// benchmark's own executable, and the demo's built assets under
// build/data_steam (a corpus that cannot be read is an error).
#include "engine/io/input_stream.h"
#include "engine/io/lz.h"
#include "engine/io/qdz_input_stream.h"
#include "ratio_table.h"
#include "tests/fixtures/lz_corpus.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace Qd;

namespace {

constexpr size_t CorpusSize = 4 << 20;
constexpr size_t RealCorpusSize = 1 << 20;
constexpr int CorpusCount = 5;

namespace fs = std::filesystem;

// Appends the file's bytes while out is shorter than cap.
void appendFile(const fs::path& p, std::vector<u8>& out, size_t cap = RealCorpusSize) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t room = out.size() < cap ? cap - out.size() : 0;
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<long>(std::min(room, bytes.size())));
}

// The build folder is the executable's grandparent (build/bench/); its
// cache names the source folder.
fs::path buildDir() {
    std::error_code e;
    return fs::read_symlink("/proc/self/exe", e).parent_path().parent_path();
}

fs::path sourceDir() {
    std::ifstream cache(buildDir() / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    return {};
}

// Regular files under the folder whose names end in one of the suffixes
// (any file for none), in path order, so every run reads the same corpus.
std::vector<u8> filesUnder(const fs::path& dir, std::initializer_list<const char*> suffixes,
                           size_t cap = RealCorpusSize) {
    std::vector<fs::path> files;
    std::error_code e;
    for (fs::recursive_directory_iterator it(dir, e), end; !e && it != end; it.increment(e)) {
        if (!it->is_regular_file(e))
            continue;
        const std::string name = it->path().filename().string();
        bool take = suffixes.size() == 0;
        for (const char* x : suffixes) {
            const std::string suffix(x);
            take = take || (name.size() >= suffix.size() &&
                            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
        }
        if (take)
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::vector<u8> out;
    for (const fs::path& f : files) {
        if (out.size() >= cap)
            break;
        appendFile(f, out, cap);
    }
    return out;
}

// An equal share from each folder, so the corpus is not one subsystem's.
std::vector<u8> sourceText() {
    const fs::path root = sourceDir();
    std::vector<u8> out;
    if (root.empty())
        return out;
    const char* const dirs[] = {"engine", "logic", "physics", "table", "os", "app", "tools"};
    for (const char* dir : dirs) {
        std::vector<u8> part = filesUnder(root / dir, {".cpp", ".h"}, RealCorpusSize / std::size(dirs));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::vector<u8> ownExecutable() {
    std::vector<u8> out;
    std::error_code e;
    appendFile(fs::read_symlink("/proc/self/exe", e), out);
    return out;
}

const std::vector<u8>& corpus(int which) {
    static const std::vector<u8> corpora[CorpusCount] = {
        LzCorpus::text(CorpusSize), LzCorpus::mixed(CorpusSize), sourceText(), ownExecutable(),
        filesUnder(buildDir() / "data_steam", {})};
    return corpora[which];
}

// One output buffer for every decoder, so that where it lies (its alignment
// and the pages behind it) is the same for all of them.
std::vector<u8>& output() {
    static std::vector<u8> out(CorpusSize);
    return out;
}

const char* corpusName(int which) {
    static const char* const names[CorpusCount] = {"text", "mixed", "sources", "binary", "assets"};
    return names[which];
}

// The decoded bytes equal the corpus.
bool decodedWhole(const std::vector<u8>& c) { return std::equal(c.begin(), c.end(), output().begin()); }

// False (the run failed) when the corpus could not be read.
bool haveCorpus(benchmark::State& state, const std::vector<u8>& c) {
    if (c.size() >= 4096)
        return true;
    state.SkipWithError("corpus not found (build the demo data and run from the build folder)");
    for (auto _ : state) {
    }
    return false;
}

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
    // Each kind in the profile its members use; the sized block kind takes
    // the large blocks of its fixed-size twin.
    int profile = 4;
    if (kind == QdzChunkFlagged)
        profile = 1;
    else if (kind == QdzChunkHuffman || kind == QdzChunkStored)
        profile = 3;
    else if (kind == QdzChunkBlocks || kind == QdzChunkBlocksSized)
        profile = 2;
    Member m{profile, {}};
    QdzPackOptions o;
    o.kind = kind;
    o.level = 6;
    const std::vector<u8>& c = corpus(which);
    if (!qdzPackMember(c.data(), c.size(), profile, o, m.packed))
        m.packed.clear(); // the decode then reports the error
    return cache.emplace(key, std::move(m)).first->second;
}

void decodeKind(benchmark::State& state, int kind) {
    const int which = static_cast<int>(state.range(0));
    const std::vector<u8>& c = corpus(which);
    if (!haveCorpus(state, c))
        return;
    const Member& m = member(kind, which);
    std::vector<u8>& out = output();
    QdzInputStream stream;
    for (auto _ : state) {
        MemoryInputStream source(m.packed.data(), static_cast<s32>(m.packed.size()));
        stream.open(&source, static_cast<s32>(c.size()), m.profile);
        s32 got = stream.read(out.data(), static_cast<s32>(c.size()));
        if (got != static_cast<s32>(c.size()))
            state.SkipWithError("short decode");
        benchmark::DoNotOptimize(out.data());
    }
    if (!decodedWhole(c))
        state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(std::string(corpusName(which)) + ", ratio " +
                   std::to_string(100 * m.packed.size() / c.size()) + "%");
}

void BM_Kind0(benchmark::State& s) { decodeKind(s, QdzChunkStored); }
void BM_Kind1(benchmark::State& s) { decodeKind(s, QdzChunkFlagged); }
void BM_Kind2(benchmark::State& s) { decodeKind(s, QdzChunkHuffman); }
void BM_Kind3(benchmark::State& s) { decodeKind(s, QdzChunkBlocks); }
void BM_Kind4(benchmark::State& s) { decodeKind(s, QdzChunkBlocksSized); }
void BM_Kind13(benchmark::State& s) { decodeKind(s, QdzChunkModes); }
void BM_Kind14(benchmark::State& s) { decodeKind(s, QdzChunkModesSized); }

void BM_ZlibInflate(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::vector<u8>& c = corpus(which);
    if (!haveCorpus(state, c))
        return;
    uLongf packedSize = compressBound(c.size());
    std::vector<u8> packed(packedSize);
    compress2(packed.data(), &packedSize, c.data(), c.size(), 6);
    std::vector<u8>& out = output();
    for (auto _ : state) {
        uLongf outSize = c.size();
        if (uncompress(out.data(), &outSize, packed.data(), packedSize) != Z_OK || outSize != c.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(std::string(corpusName(which)) + ", ratio " + std::to_string(100 * packedSize / c.size()) + "%");
}

void BM_Libdeflate(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::vector<u8>& c = corpus(which);
    if (!haveCorpus(state, c))
        return;
    libdeflate_compressor* packer = libdeflate_alloc_compressor(6);
    std::vector<u8> packed(libdeflate_deflate_compress_bound(packer, c.size()));
    packed.resize(libdeflate_deflate_compress(packer, c.data(), c.size(), packed.data(), packed.size()));
    libdeflate_free_compressor(packer);
    libdeflate_decompressor* unpacker = libdeflate_alloc_decompressor();
    std::vector<u8>& out = output();
    for (auto _ : state) {
        size_t got = 0;
        if (libdeflate_deflate_decompress(unpacker, packed.data(), packed.size(), out.data(), c.size(), &got) !=
                LIBDEFLATE_SUCCESS ||
            got != c.size())
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(unpacker);
    if (!decodedWhole(c))
        state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(std::string(corpusName(which)) + ", ratio " + std::to_string(100 * packed.size() / c.size()) + "%");
}

void BM_Lz4(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::vector<u8>& c = corpus(which);
    if (!haveCorpus(state, c))
        return;
    std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(c.size()))));
    int packedSize = LZ4_compress_default(reinterpret_cast<const char*>(c.data()), packed.data(),
                                          static_cast<int>(c.size()), static_cast<int>(packed.size()));
    std::vector<u8>& out = output();
    for (auto _ : state) {
        if (LZ4_decompress_safe(packed.data(), reinterpret_cast<char*>(out.data()), packedSize,
                                static_cast<int>(c.size())) != static_cast<int>(c.size()))
            state.SkipWithError("lz4 failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(std::string(corpusName(which)) + ", ratio " +
                   std::to_string(100 * static_cast<size_t>(packedSize) / c.size()) + "%");
}

BENCHMARK(BM_Kind0)->DenseRange(0, CorpusCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind1)->DenseRange(0, CorpusCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind2)->DenseRange(0, CorpusCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind3)->DenseRange(0, CorpusCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind4)->DenseRange(0, CorpusCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind13)->DenseRange(0, CorpusCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind14)->DenseRange(0, CorpusCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->DenseRange(0, CorpusCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libdeflate)->DenseRange(0, CorpusCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4)->DenseRange(0, CorpusCount - 1)->Unit(benchmark::kMillisecond);

// Console output plus a summary of MB/s per run (the median aggregate with
// repetitions), the packed size and the speed against zlib inflate and
// libdeflate on the same corpus.
class SummaryReporter : public kvbench::CheckedConsole {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        CheckedConsole::ReportRuns(runs);
        m_figures.add(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && !r.report_label.empty())
                m_labels[kvbench::RunFigures::nameOf(r)] = r.report_label;
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-18s %-24s %10s %12s %14s\n", "decoder/corpus", "corpus, packed size", "MB/s", "vs inflate",
                    "vs libdeflate");
        for (const std::string& name : m_figures.names()) {
            const std::string arg = name.substr(name.find('/'));
            const double mbs = m_figures.value(name);
            const double zlib = m_figures.value("BM_ZlibInflate" + arg);
            const double deflate = m_figures.value("BM_Libdeflate" + arg);
            std::printf("%-18s %-24s %10.1f %11.2fx %13.2fx\n", name.c_str(), m_labels[name].c_str(), mbs,
                        zlib > 0 ? mbs / zlib : 0.0, deflate > 0 ? mbs / deflate : 0.0);
        }
    }

private:
    kvbench::RunFigures m_figures{&kvbench::RunFigures::megabytesPerSecond};
    std::map<std::string, std::string> m_labels;
};

} // namespace

int main(int argc, char** argv) {
    SummaryReporter reporter;
    return kvbench::runChecked(argc, argv, reporter);
}
