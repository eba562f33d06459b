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
//
// Then the game's own package data: every compressed member of the built
// packages, each packed alone as the package tool packs it, decoded per
// candidate kind the tool weighs, as the packages hold them (the tool's
// choice), and through the peers, each member compressed alone too.
#include "engine/io/input_stream.h"
#include "engine/io/lz.h"
#include "engine/io/package.h"
#include "engine/io/qdz_input_stream.h"
#include "ratio_table.h"
#include "tests/fixtures/lz_corpus.h"
#include "tools/qdpack/pack_choice.h"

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

// Also the size of the shared output buffer, so no corpus may be longer than this.
constexpr size_t CorpusSize = 4 << 20;
constexpr size_t RealCorpusSize = 1 << 20;
constexpr int CorpusCount = 5;

namespace fs = std::filesystem;

// Appends the file's bytes while out is shorter than cap.
void appendFile(const fs::path& p, std::vector<u8>& out, size_t cap = RealCorpusSize) {
    // A file that cannot be opened yields no bytes and no error; the corpus just stays shorter,
    // and haveCorpus judges the total later.
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The test comes first because the subtraction is unsigned and would wrap to a huge room once
    // out is longer than cap.
    const size_t room = out.size() < cap ? cap - out.size() : 0;
    // The last file is cut to fit: with 1,000,000 bytes held and a cap of 1,048,576, only its
    // first 48,576 bytes are added.
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<long>(std::min(room, bytes.size())));
}

// The build folder is the executable's grandparent (build/bench/); its
// cache names the source folder.
fs::path buildDir() {
    // The error_code form returns an empty path on failure instead of throwing, and the parents of
    // an empty path are empty too.
    std::error_code e;
    return fs::read_symlink("/proc/self/exe", e).parent_path().parent_path();
}

// Scans the cache for the line that starts with the key and returns the rest of it. An empty path
// means the cache or the line was not found, and sourceText then returns no bytes.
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
    // Both the constructor and increment report through e, so a missing or unreadable folder ends
    // the walk without an exception and leaves whatever was gathered so far.
    for (fs::recursive_directory_iterator it(dir, e), end; !e && it != end; it.increment(e)) {
        if (!it->is_regular_file(e))
            continue;
        const std::string name = it->path().filename().string();
        bool take = suffixes.size() == 0;
        for (const char* x : suffixes) {
            const std::string suffix(x);
            // The length test guards the subtraction: for "a.h" against ".cpp" it would wrap, and
            // compare throws when its start lies past the end of the string.
            take = take || (name.size() >= suffix.size() &&
                            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
        }
        if (take)
            files.push_back(it->path());
    }
    // Directory iteration has no specified order, and the cap makes the order decide which files
    // get in.
    std::sort(files.begin(), files.end());
    std::vector<u8> out;
    for (const fs::path& f : files) {
        // Files past the cap are not even opened; the one that crosses it is cut by appendFile.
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
        // Seven folders share 1,048,576 bytes, so each gives at most 149,796. A folder with less
        // does not pass its remainder on, so the corpus can be shorter than the cap.
        std::vector<u8> part = filesUnder(root / dir, {".cpp", ".h"}, RealCorpusSize / std::size(dirs));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Takes the first MiB of the running binary, as the default cap of appendFile allows.
std::vector<u8> ownExecutable() {
    std::vector<u8> out;
    std::error_code e;
    appendFile(fs::read_symlink("/proc/self/exe", e), out);
    return out;
}

// All five corpora are built on the first call, whichever one is asked for, and the references
// stay valid until the program ends. The index is not checked: it must lie in 0 to 4, and the
// order must match the names in corpusName.
const std::vector<u8>& corpus(int which) {
    static const std::vector<u8> corpora[CorpusCount] = {
        LzCorpus::text(CorpusSize), LzCorpus::mixed(CorpusSize), sourceText(), ownExecutable(),
        filesUnder(buildDir() / "data_steam", {})};
    return corpora[which];
}

// One output buffer for every decoder, so that where it lies (its alignment
// and the pages behind it) is the same for all of them.
std::vector<u8>& output() {
    // Sized once for the largest corpus and not resized, so data() stays the same address for all
    // benchmarks that decode a corpus.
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
    // An empty or nearly empty corpus counts as unreadable. This also keeps the size above zero
    // for the ratio divisions in the callers.
    if (c.size() >= 4096)
        return true;
    state.SkipWithError("corpus not found (build the demo data and run from the build folder)");
    // After SkipWithError the loop body does not run; the loop only takes the state through its
    // usual start and finish.
    for (auto _ : state) {
    }
    return false;
}

// The profile travels with the bytes because the stream has to be opened with the one the member
// was packed in. Empty packed bytes mean that packing failed.
struct Member {
    int profile;
    std::vector<u8> packed;
};

// Packs on first request and caches by kind and corpus, because Google Benchmark may call a
// benchmark function several times while it settles the iteration count. Map nodes do not move, so
// references handed out earlier survive later insertions.
const Member& member(int kind, int which) {
    static std::map<std::pair<int, int>, Member> cache;
    auto key = std::make_pair(kind, which);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    // Each kind in the profile its members use; the sized block kind takes
    // the large blocks of its fixed-size twin.
    int profile = 4;
    // Flagged chunks go with profile 1, both block kinds with 2, Huffman and stored with 3; what
    // remains, the two modes kinds, keeps 4.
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

// Shared body of the chunk kind benchmarks: packing happens before the timed loop, and each pass
// then opens the member afresh and reads the whole corpus with a single call.
void decodeKind(benchmark::State& state, int kind) {
    const int which = static_cast<int>(state.range(0));
    const std::vector<u8>& c = corpus(which);
    if (!haveCorpus(state, c))
        return;
    const Member& m = member(kind, which);
    std::vector<u8>& out = output();
    QdzInputStream stream;
    for (auto _ : state) {
        // A new source per pass starts again at the first packed byte. The stream object itself is
        // reused, so building it is not timed.
        MemoryInputStream source(m.packed.data(), static_cast<s32>(m.packed.size()));
        stream.open(&source, static_cast<s32>(c.size()), m.profile);
        s32 got = stream.read(out.data(), static_cast<s32>(c.size()));
        if (got != static_cast<s32>(c.size()))
            state.SkipWithError("short decode");
        benchmark::DoNotOptimize(out.data());
    }
    // Compared once, after the loop, so the check costs no measured time; it sees the output of
    // the last pass.
    if (!decodedWhole(c))
        state.SkipWithError("decoded bytes differ");
    // Throughput counts decoded bytes, not packed ones, so kinds with different ratios can be
    // compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    // Integer division rounds the ratio down: 1,500,000 packed bytes of 4,194,304 show as 35%.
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
    // Goes into compress2 as the buffer's capacity and comes back as the packed length. The vector
    // keeps its full bound, so later code must use packedSize, not packed.size().
    uLongf packedSize = compressBound(c.size());
    std::vector<u8> packed(packedSize);
    compress2(packed.data(), &packedSize, c.data(), c.size(), 6);
    std::vector<u8>& out = output();
    for (auto _ : state) {
        // Reset on each pass, because uncompress takes the capacity from it and overwrites it with
        // the decoded length.
        uLongf outSize = c.size();
        // The zlib format ends in an Adler-32 checksum, which uncompress verifies on every pass;
        // that work is part of the time. Raw deflate in BM_Libdeflate carries no checksum.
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
    // The bound guarantees room for any input of this size; the next line shrinks the vector to
    // the real length, so packed.size() is exact from there on.
    std::vector<u8> packed(libdeflate_deflate_compress_bound(packer, c.size()));
    packed.resize(libdeflate_deflate_compress(packer, c.data(), c.size(), packed.data(), packed.size()));
    libdeflate_free_compressor(packer);
    // One decompressor serves all passes, so its allocation stays out of the timing.
    libdeflate_decompressor* unpacker = libdeflate_alloc_decompressor();
    std::vector<u8>& out = output();
    for (auto _ : state) {
        size_t got = 0;
        // Because a place for the actual size is passed, output shorter than the buffer also
        // counts as success, and the length needs its own test.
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
        // The return value is the decoded length, or negative for malformed input, so this one
        // comparison catches both a failure and a short result.
        if (LZ4_decompress_safe(packed.data(), reinterpret_cast<char*>(out.data()), packedSize,
                                static_cast<int>(c.size())) != static_cast<int>(c.size()))
            state.SkipWithError("lz4 failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(std::string(corpusName(which)) + ", ratio " +
                   std::to_string(100 * static_cast<size_t>(packedSize) / c.size()) + "%");
}

// DenseRange includes both ends, hence the minus one. The argument becomes part of the run's name,
// as in BM_Kind0/3, and SummaryReporter matches each decoder with its peers by that suffix.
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

// ---- The game's package data.

struct GameMember {
    // The package's file name and the entry's name, joined by a bar.
    std::string name;
    // The decoded bytes: what the peers and the candidate kinds pack again, and what decodeMembers
    // compares its results with.
    std::vector<u8> content;
    std::vector<u8> stored; // as the package holds it
    // Kept from the directory entry, because decoding the stored bytes needs them.
    u8 flags = 0;
};

// The compressed members of one built package, read through the engine's
// directory reader and member stream; false when the package cannot be read.
bool readPackageMembers(const fs::path& path, std::vector<GameMember>& out) {
    std::vector<u8> bytes;
    // The explicit cap replaces the 1 MiB default, which would cut a larger package short and put
    // later entries out of reach.
    appendFile(path, bytes, size_t(1) << 31);
    if (bytes.empty())
        return false;
    MemoryInputStream stream(bytes.data(), static_cast<s32>(bytes.size()));
    PackageDirectory directory;
    if (PackageDirectory::readHeader(directory, stream) != 0)
        return false;
    bool ok = true;
    QdzInputStream member;
    for (const u8* at = PackageDirectory::first(directory); at; at = PackageDirectory::next(directory, at)) {
        PackageEntry e;
        PackageDirectory::readEntry(directory, at, e);
        // Skips entries without profile bits, which are not compressed, and entries marked as
        // references.
        if (!(e.flags & QdzFlagProfileMask) || (e.flags & QdzFlagReference))
            continue;
        const size_t begin = static_cast<size_t>(e.dataOffset), n = static_cast<size_t>(e.packedSize);
        // The signs are tested on the original values, since a negative offset turns into a huge
        // size_t. An entry at 900 with 200 bytes in a package of 1000 fails, as 1100 is past the
        // end.
        if (e.dataOffset < 0 || e.packedSize < 0 || begin + n > bytes.size()) {
            ok = false;
            break;
        }
        GameMember m;
        m.name = path.filename().string() + "|" + std::string(e.name.data, static_cast<size_t>(e.name.length));
        m.stored.assign(bytes.begin() + static_cast<long>(begin), bytes.begin() + static_cast<long>(begin + n));
        m.flags = e.flags;
        if (!qdzDecodeMember(member, m.stored, e.memberSize, e.flags, m.content)) {
            // Members already appended stay in out when this fails; the caller discards them on a
            // false result.
            ok = false;
            break;
        }
        out.push_back(std::move(m));
    }
    // Reached after a break as well, so the directory is released whether or not all its entries
    // were good.
    directory.release();
    return ok;
}

// Both packages are read and decoded once, on first use; every member benchmark then shares the
// same list, and its order is the index order for their packed copies.
const std::vector<GameMember>& gameMembers() {
    static const std::vector<GameMember> members = [] {
        std::vector<GameMember> out;
        const fs::path data = buildDir() / "data_steam";
        for (const char* package : {"tables/demo.qdp", "game_cfg.qdp"})
            if (!readPackageMembers(data / package, out))
                out.clear();
        return out;
    }();
    return members;
}

// The zlib and libdeflate member runs size their single output buffer by this, so no member needs
// an allocation inside the timed loop.
size_t largestMember() {
    size_t n = 0;
    for (const GameMember& m : gameMembers())
        n = std::max(n, m.content.size());
    return n;
}

// The decoded size of one full pass over the members: the byte count behind MB/s and the base of
// the packing ratio.
size_t gameContentBytes() {
    size_t n = 0;
    for (const GameMember& m : gameMembers())
        n += m.content.size();
    return n;
}

bool haveMembers(benchmark::State& state) {
    if (!gameMembers().empty())
        return true;
    state.SkipWithError("no compressed member in the built packages (build the game_data target)");
    for (auto _ : state) {
    }
    return false;
}

// The divisor is at least 1, so an empty member list cannot divide by zero.
std::string packedLabel(size_t packed) {
    return std::to_string(gameMembers().size()) + " members, ratio " +
           std::to_string(100 * packed / std::max<size_t>(gameContentBytes(), 1)) + "%";
}

// Decodes each member from its packed bytes with one stream, as a package's
// stream reads member after member, and checks the content once.
void decodeMembers(benchmark::State& state, const std::vector<std::vector<u8>>& packed, const std::vector<u8>& flags,
                   size_t packedBytes) {
    // packed and flags run parallel to this list: entry i of each describes member i, so callers
    // must add exactly one entry per member, even when packing fails.
    const std::vector<GameMember>& members = gameMembers();
    QdzInputStream stream;
    std::vector<u8> out;
    bool whole = true;
    for (auto _ : state) {
        for (size_t i = 0; i < members.size(); ++i) {
            // The timed part only notes whether each decode succeeded. A failure is remembered in
            // whole and does not stop the pass.
            if (!qdzDecodeMember(stream, packed[i], static_cast<s32>(members[i].content.size()), flags[i], out))
                whole = false;
            benchmark::DoNotOptimize(out.data());
        }
    }
    // A second, untimed pass decodes again and compares contents; it stops at the first mismatch
    // and is skipped if the timed loop already failed.
    for (size_t i = 0; whole && i < members.size(); ++i)
        whole = qdzDecodeMember(stream, packed[i], static_cast<s32>(members[i].content.size()), flags[i], out) &&
                out == members[i].content;
    if (!whole)
        state.SkipWithError("a member decoded short or differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(gameContentBytes()));
    state.SetLabel(packedLabel(packedBytes));
}

// Every member packed with one candidate of the package tool (the index).
void BM_MembersKind(benchmark::State& state) {
    if (!haveMembers(state))
        return;
    // The benchmark's argument is an index into the tool's candidate table, which supplies both
    // the kind and the profile.
    const QdzCandidate c = QdzPackCandidates[state.range(0)];
    std::vector<std::vector<u8>> packed;
    std::vector<u8> flags;
    size_t bytes = 0;
    QdzPackOptions o;
    o.kind = c.kind;
    o.level = 6;
    o.checked = true; // as the data build packs them
    for (const GameMember& m : gameMembers()) {
        packed.emplace_back();
        // A failed pack leaves an empty entry rather than none, which keeps the indices aligned.
        if (!qdzPackMember(m.content.data(), m.content.size(), c.profile, o, packed.back()))
            packed.back().clear();
        // Made from the same profile and options as the packing, so that the decoder is told what
        // was really packed.
        flags.push_back(qdzMemberFlags(c.profile, o));
        bytes += packed.back().size();
    }
    decodeMembers(state, packed, flags, bytes);
    // Replaces the label decodeMembers has just set, adding kind and profile in front of the same
    // figures.
    state.SetLabel("kind " + std::to_string(c.kind) + " profile " + std::to_string(c.profile) + ", " +
                   packedLabel(bytes));
}

// The members as the built packages hold them: the package tool's choice.
void BM_MembersAsBuilt(benchmark::State& state) {
    if (!haveMembers(state))
        return;
    std::vector<std::vector<u8>> packed;
    std::vector<u8> flags;
    size_t bytes = 0;
    for (const GameMember& m : gameMembers()) {
        // Copied so that decodeMembers gets the same shape of input as for the candidates; the
        // copying is done before the timing.
        packed.push_back(m.stored);
        flags.push_back(m.flags);
        bytes += m.stored.size();
    }
    decodeMembers(state, packed, flags, bytes);
}

void BM_MembersZlib(benchmark::State& state) {
    if (!haveMembers(state))
        return;
    const std::vector<GameMember>& members = gameMembers();
    std::vector<std::vector<u8>> packed;
    size_t bytes = 0;
    for (const GameMember& m : members) {
        uLongf n = compressBound(m.content.size());
        packed.emplace_back(n);
        compress2(packed.back().data(), &n, m.content.data(), m.content.size(), 6);
        // compress2 has set n to the real length. Unlike BM_ZlibInflate, the vector is shrunk
        // here, so packed[i].size() can be used when decoding.
        packed.back().resize(n);
        bytes += n;
    }
    std::vector<u8> out(std::max<size_t>(largestMember(), 1));
    bool ok = true;
    for (auto _ : state)
        for (size_t i = 0; i < members.size(); ++i) {
            // Offers the whole buffer as capacity for each member and then holds the decoded
            // length, which must equal the member's size exactly.
            uLongf n = out.size();
            // The old value of ok stands last, so the decode still runs after an earlier failure;
            // placed first, it would short-circuit the call and the remaining passes would time
            // nothing.
            ok = uncompress(out.data(), &n, packed[i].data(), packed[i].size()) == Z_OK &&
                 n == members[i].content.size() && ok;
            benchmark::DoNotOptimize(out.data());
        }
    if (!ok)
        state.SkipWithError("inflate failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(gameContentBytes()));
    state.SetLabel(packedLabel(bytes));
}

void BM_MembersLibdeflate(benchmark::State& state) {
    if (!haveMembers(state))
        return;
    const std::vector<GameMember>& members = gameMembers();
    libdeflate_compressor* packer = libdeflate_alloc_compressor(6);
    std::vector<std::vector<u8>> packed;
    size_t bytes = 0;
    for (const GameMember& m : members) {
        packed.emplace_back(libdeflate_deflate_compress_bound(packer, m.content.size()));
        // Each vector starts at the worst-case bound for its member and is cut to the length the
        // compressor returns.
        packed.back().resize(libdeflate_deflate_compress(packer, m.content.data(), m.content.size(),
                                                         packed.back().data(), packed.back().size()));
        bytes += packed.back().size();
    }
    libdeflate_free_compressor(packer);
    libdeflate_decompressor* unpacker = libdeflate_alloc_decompressor();
    std::vector<u8> out(std::max<size_t>(largestMember(), 1));
    bool ok = true;
    for (auto _ : state)
        for (size_t i = 0; i < members.size(); ++i) {
            size_t got = 0;
            // The output limit is the member's own size, not the buffer's, so a stream that would
            // decode to more fails. As in the zlib run, ok comes last to keep every decode
            // running.
            ok = libdeflate_deflate_decompress(unpacker, packed[i].data(), packed[i].size(), out.data(),
                                               members[i].content.size(), &got) == LIBDEFLATE_SUCCESS &&
                 got == members[i].content.size() && ok;
            benchmark::DoNotOptimize(out.data());
        }
    libdeflate_free_decompressor(unpacker);
    if (!ok)
        state.SkipWithError("libdeflate failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(gameContentBytes()));
    state.SetLabel(packedLabel(bytes));
}

// One run per entry of the candidate table, so a candidate added there is measured without a
// change here.
BENCHMARK(BM_MembersKind)->DenseRange(0, static_cast<int>(std::size(QdzPackCandidates)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MembersAsBuilt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MembersZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MembersLibdeflate)->Unit(benchmark::kMillisecond);

// Console output plus a summary of MB/s per run (the median aggregate with
// repetitions), the packed size and the speed against zlib inflate and
// libdeflate on the same corpus.
class SummaryReporter : public kvbench::CheckedConsole {
public:
    // Collects while the console prints: figures for all runs, labels only from runs that
    // succeeded and set one. Both use the name from nameOf, which lets Finalize look a label up by
    // the figure's name.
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
            // The prefix is 10 characters long. These runs get their own table below, and those
            // without an argument have no slash, on which the substr that follows would throw.
            if (name.compare(0, 10, "BM_Members") == 0)
                continue;
            // For BM_Kind3/2 this is "/2", so the row is divided by BM_ZlibInflate/2 and
            // BM_Libdeflate/2, the peers on the same corpus.
            const std::string arg = name.substr(name.find('/'));
            const double mbs = m_figures.value(name);
            const double zlib = m_figures.value("BM_ZlibInflate" + arg);
            const double deflate = m_figures.value("BM_Libdeflate" + arg);
            // A decoder at 1200 MB/s beside inflate at 400 prints 3.00x. A peer figure of zero
            // prints 0.00x instead of dividing by it.
            std::printf("%-18s %-24s %10.1f %11.2fx %13.2fx\n", name.c_str(), m_labels[name].c_str(), mbs,
                        zlib > 0 ? mbs / zlib : 0.0, deflate > 0 ? mbs / deflate : 0.0);
        }
        // The game's package data: each member packed and decoded alone.
        const double zlib = m_figures.value("BM_MembersZlib");
        // These two peers take no argument, so one pair of figures serves every row of this table.
        const double deflate = m_figures.value("BM_MembersLibdeflate");
        std::printf("\n%-22s %-40s %10s %12s %14s\n", "game's members", "packing", "MB/s", "vs inflate",
                    "vs libdeflate");
        for (const std::string& name : m_figures.names()) {
            if (name.compare(0, 10, "BM_Members") != 0)
                continue;
            const double mbs = m_figures.value(name);
            // Skipping three characters drops the "BM_" prefix. Looking up a missing label inserts
            // an empty string, so a run without one prints a blank column.
            std::printf("%-22s %-40s %10.1f %11.2fx %13.2fx\n", name.c_str() + 3, m_labels[name].c_str(), mbs,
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
