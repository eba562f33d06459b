// links: squish gomp
// DXT compression of every game texture (every description under data/ that
// the build compresses), ours beside the DXT library's in the same run:
// the error of each (RMSE over the channels the format keeps, every mip
// level, both decoded by the game's own decoder) and the CPU time. The
// library runs twice: as a tool would call it (its default cluster fit, with
// the uniform colour metric that aims at the same measure) and with its
// slowest, iterative cluster fit; ours must be no worse than either on
// every texture, or the program exits non-zero. The sources are what the texture
// tool gives the compressor (texwrite --uncompressed); a cube map's six faces
// are six textures, compressed face by face as the tool does.
//
// Below them, one 1024 x 1024 synthetic image in both formats, and the
// decoders. The library spreads an image over OpenMP threads; it runs on one
// thread here so that CPU time compares like with like.
#include "bench/checked_run.h"
#include "bench/ratio_table.h"
#include "engine/core/string.h"
#include "engine/io/file_system.h"
#include "engine/render/bitmap_loader.h"
#include "engine/render/dxt.h"
#include "engine/render/texture.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Qd;

// Declared by hand with C linkage, so the name matches the symbol in the OpenMP runtime that the
// links line above pulls in.
extern "C" void omp_set_num_threads(int);

namespace {

namespace fs = std::filesystem;

// One texture as the compressor receives it: its levels, RGB or RGBA.
struct GameTexture {
    // Also the suffix of the benchmark names that main registers and print looks up, so it has to
    // be unique: "stem", or "stem/face0" to "stem/face5" for a cube map.
    std::string name;
    bool alpha = false;
    s32 width = 0, height = 0, mips = 0;
    // Packed with no padding between rows or levels; levelOffset and the single memcpy in
    // compressOursInto depend on that.
    std::vector<u8> chain; // levels one after the other, 3 or 4 bytes a texel
    // Zero until measureErrors fills them, which has to happen before the benchmarks run, since
    // those only report the stored values.
    double oursRmse = 0, libraryRmse = 0, iterativeRmse = 0;
};

// One list shared by loading, measuring, benchmarks and the final table. Registered benchmarks
// hold pointers to its elements, so nothing may be added once main starts registering.
std::vector<GameTexture>& gameTextures()
{
    static std::vector<GameTexture> list;
    return list;
}

s32 texelBytes(const GameTexture& t) { return t.alpha ? 4 : 3; }

// Sums the sizes of the levels before the given one. An 8 x 4 RGB texture has 96 bytes in level 0
// and 4 * 2 * 3 = 24 in level 1, so level 2 starts at 120.
size_t levelOffset(const GameTexture& t, s32 level)
{
    size_t at = 0;
    for (s32 i = 0; i < level; ++i)
        at += size_t(qdLevelSide(t.width, i)) * size_t(qdLevelSide(t.height, i)) * size_t(texelBytes(t));
    return at;
}

// The descriptions the build compresses: "format dxt1" or "format dxt5".
struct Description {
    fs::path path;
    std::string format;
    bool cube = false;
};

// Reads each description as lines of "command value" and keeps those whose last format line names
// one of the two DXT formats.
std::vector<Description> compressedDescriptions(const fs::path& data)
{
    std::vector<Description> out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(data)) {
        const std::string file = e.path().filename().string();
        // The size test has to come before compare: with a name shorter than eight characters the
        // unsigned subtraction would wrap and compare would throw.
        if (!e.is_regular_file() || file.size() < 8 || file.compare(file.size() - 8, 8, ".tex.txt") != 0)
            continue;
        std::ifstream in(e.path());
        Description d{e.path(), "", false};
        std::string line;
        while (std::getline(in, line)) {
            // A blank line or a lone word leaves value empty, which is enough for "cube", as that
            // command is recognised without one.
            std::istringstream words(line);
            std::string command, value;
            words >> command >> value;
            if (command == "format")
                d.format = value;
            else if (command == "cube")
                d.cube = true;
        }
        if (d.format == "dxt1" || d.format == "dxt5")
            out.push_back(d);
    }
    // Directory iteration has no defined order; sorting by path gives the benchmarks and the table
    // the same order on every run.
    std::sort(out.begin(), out.end(), [](const Description& a, const Description& b) { return a.path < b.path; });
    return out;
}

// Inside single quotes the shell neither splits a path at spaces nor expands characters such as $.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Builds every compressed description uncompressed and splits cube maps into
// their faces. False with a message on any failure.
bool loadGameTextures(std::string& error)
{
    const fs::path data = fs::path(KV_SOURCE_DIR) / "data";
    const fs::path images = fs::path(KV_BINARY_DIR) / "data_steam" / "tables" / "demo" / "textures";
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/bench_texture_dxt_XXXXXX";
    if (!mkdtemp(folder)) {
        error = "cannot make a temporary folder";
        return false;
    }
    // From here on a non-empty error is the failure flag. Failures leave the loop with break
    // instead of returning, so that the temporary folder is still removed below.
    const std::vector<Description> list = compressedDescriptions(data);
    if (list.empty())
        error = "no compressed texture descriptions under " + data.string();
    for (const Description& d : list) {
        std::string stem = d.path.filename().string();
        // Drops the eight characters of ".tex.txt": "wall.tex.txt" becomes "wall".
        stem.resize(stem.size() - 8);
        const fs::path out = fs::path(folder) / (stem + ".qdt");
        const std::string command = quoted(KV_TEXWRITE) + " build " + quoted(d.path.string()) + " " +
                                    quoted(out.string()) + " --images " + quoted(images.string()) +
                                    " --uncompressed";
        if (std::system(command.c_str()) != 0) {
            error = "texwrite failed on " + d.path.string();
            break;
        }
        const std::string path = out.string();
        Texture* loaded = qdLoadTextureFile(PureString(path.data(), s32(path.size())), nullptr);
        // dynamic_cast passes a null pointer through as null, so the one test below covers both a
        // failed load and a texture of another class. The second case still owns a loaded texture,
        // hence the separate release.
        auto* plane = dynamic_cast<PlaneTexture*>(loaded);
        const bool alpha = d.format == "dxt5";
        if (!plane || plane->format != (alpha ? PIXELFORMAT_R8G8B8A8 : PIXELFORMAT_R8G8B8)) {
            error = "cannot read " + path;
            if (loaded)
                loaded->release();
            break;
        }
        // A cube map arrives as one plane with its six faces stacked vertically: 64 x 384 gives
        // six textures of 64 x 64.
        const s32 faces = d.cube ? 6 : 1;
        for (s32 f = 0; f < faces; ++f) {
            GameTexture t;
            t.name = d.cube ? stem + "/face" + std::to_string(f) : stem;
            t.alpha = alpha;
            t.width = plane->width;
            t.height = plane->height / faces;
            t.mips = plane->mipCount;
            for (s32 level = 0; level < t.mips; ++level) {
                // Each level holds its faces one after the other in equal shares. For that 64 x
                // 384 RGB plane, level 0 has 73,728 bytes, so a face takes 12,288 and face 2
                // starts at byte 24,576.
                const size_t bytes = size_t(plane->levelDataSize(level)) / size_t(faces);
                const u8* from = plane->levelData(level) + size_t(f) * bytes;
                t.chain.insert(t.chain.end(), from, from + bytes);
            }
            gameTextures().push_back(std::move(t));
        }
        // The faces' chains are copies, so the loaded texture can go now.
        loaded->release();
        fs::remove(out);
    }
    fs::remove_all(folder);
    return error.empty();
}

// Ours: the game's own path, a plane texture compressed in place.
void compressOursInto(const GameTexture& t, PlaneTexture& out)
{
    // The allocation has to match the chain's size and level order, because the whole chain is
    // copied in one go. After compress, pixels holds blocks instead of texels.
    out.allocate(t.width, t.height, t.mips, t.alpha ? PIXELFORMAT_R8G8B8A8 : PIXELFORMAT_R8G8B8);
    std::memcpy(out.pixels, t.chain.data(), t.chain.size());
    out.compress();
}

// The library: level by level from RGBA texels (opaque for DXT1).
void compressLibraryInto(const GameTexture& t, int flags, std::vector<u8>& rgba, std::vector<u8>& blocks)
{
    // clear and resize keep the vectors' capacity, so a caller that passes the same two buffers
    // again avoids most reallocations.
    blocks.clear();
    for (s32 level = 0; level < t.mips; ++level) {
        const s32 w = qdLevelSide(t.width, level), h = qdLevelSide(t.height, level);
        const u8* src = t.chain.data() + levelOffset(t, level);
        rgba.resize(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            std::memcpy(rgba.data() + 4 * i, src + size_t(texelBytes(t)) * i, size_t(texelBytes(t)));
            // The copy above wrote only three bytes, and the reused buffer may hold anything in
            // the fourth. The library's DXT1 mode encodes texels of low alpha as transparent, so
            // alpha must be set to opaque.
            if (!t.alpha)
                rgba[4 * i + 3] = 255;
        }
        // Kept as an offset, not a pointer, because the resize may move the storage. The library
        // counts whole 4 x 4 blocks, so even a 2 x 1 level takes 8 bytes in DXT1 and 16 in DXT5.
        const size_t at = blocks.size();
        blocks.resize(at + size_t(squish::GetStorageRequirements(w, h, flags)));
        squish::CompressImage(rgba.data(), w, h, blocks.data() + at, flags);
    }
}

// RMSE of a block chain against the source, decoded by the game's decoders.
double rmse(const GameTexture& t, const u8* blocks)
{
    // Squared errors are pooled over all levels before the root, so each channel value weighs the
    // same and the large levels dominate. Differences of 1, -1, 0 and 2 give sqrt(6 / 4), about
    // 1.22.
    double sum = 0;
    size_t count = 0;
    std::vector<u8> decoded;
    for (s32 level = 0; level < t.mips; ++level) {
        const s32 w = qdLevelSide(t.width, level), h = qdLevelSide(t.height, level);
        // The decoders write as many bytes per texel as the source has, three for DXT1 and four
        // for DXT5, so the two can be compared byte by byte.
        const size_t n = size_t(w) * size_t(h) * size_t(texelBytes(t));
        decoded.resize(n);
        if (t.alpha)
            qdDecodeDxt5Level(decoded.data(), blocks, w, h);
        else
            qdDecodeDxt1Level(decoded.data(), blocks, w, h);
        const u8* src = t.chain.data() + levelOffset(t, level);
        for (size_t i = 0; i < n; ++i) {
            const double d = double(decoded[i]) - double(src[i]);
            sum += d * d;
        }
        count += n;
        // Steps to the next level's blocks. This holds only while both compressors pack their
        // levels with exactly this many bytes; otherwise later levels would be decoded from the
        // wrong place.
        blocks += qdLevelBytes(t.alpha ? PIXELFORMAT_DXT5 : PIXELFORMAT_DXT1, w, h);
    }
    // A texture without levels yields 0 instead of a division by zero.
    return count ? std::sqrt(sum / double(count)) : 0;
}

// With no fit bit set, the library uses its default cluster fit.
int libraryFlags(const GameTexture& t, bool iterative)
{
    return (t.alpha ? squish::kDxt5 : squish::kDxt1) | (iterative ? squish::kColourIterativeClusterFit : 0);
}

// Each rmse call must directly follow its compression, because the second library run overwrites
// the blocks of the first.
void measureErrors()
{
    std::vector<u8> rgba, blocks;
    for (GameTexture& t : gameTextures()) {
        PlaneTexture ours;
        compressOursInto(t, ours);
        t.oursRmse = rmse(t, ours.pixels);
        compressLibraryInto(t, libraryFlags(t, false), rgba, blocks);
        t.libraryRmse = rmse(t, blocks.data());
        compressLibraryInto(t, libraryFlags(t, true), rgba, blocks);
        t.iterativeRmse = rmse(t, blocks.data());
    }
}

void gameOurs(benchmark::State& state, const GameTexture* t)
{
    // Called ahead of the timed loop so that its setup is not charged to the first iteration.
    qdEnsureDxtTables();
    for (auto _ : state) {
        // A fresh texture per iteration, since compressing in place destroys the source. The
        // timing therefore includes allocation and copying, just as the library's includes
        // widening to RGBA.
        PlaneTexture out;
        compressOursInto(*t, out);
        benchmark::DoNotOptimize(out.pixels);
    }
    state.counters["rmse"] = t->oursRmse;
}

void gameLibrary(benchmark::State& state, const GameTexture* t, bool iterative)
{
    std::vector<u8> rgba, blocks;
    for (auto _ : state) {
        compressLibraryInto(*t, libraryFlags(*t, iterative), rgba, blocks);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.counters["rmse"] = iterative ? t->iterativeRmse : t->libraryRmse;
}

// The synthetic image: smooth gradients, soft discs, fine noise, an alpha ramp.
constexpr s32 kSide = 1024;
// Widened to 64 bits before multiplying. Every synthetic benchmark reports throughput against this
// RGBA size, DXT1 included, so their figures share one basis.
constexpr int64_t kImageBytes = int64_t(kSide) * kSide * 4;

// Both variants are built on the first call, whichever is asked for, and then shared by reference.
// The fixed seed makes the image identical in every run.
const std::vector<u8>& image(bool alpha)
{
    static const std::vector<u8> rgba = [] {
        std::vector<u8> v(static_cast<size_t>(kImageBytes));
        u32 seed = 7;
        for (s32 y = 0; y < kSide; ++y)
            for (s32 x = 0; x < kSide; ++x) {
                // Unsigned arithmetic wraps by design here; the top byte then becomes noise
                // between 0 and 12.
                seed = seed * 1664525u + 1013904223u;
                const float n = float(seed >> 24) / 255.f * 12.f;
                // Distance from the centre of the texel's 256 x 256 tile, so the image repeats a
                // grid of 4 x 4 discs.
                const float d = std::hypot(float(x % 256) - 128.f, float(y % 256) - 128.f);
                const float disc = d < 90.f ? 1.f : 0.f;
                u8* p = v.data() + 4 * (size_t(y) * kSide + size_t(x));
                p[0] = u8(std::min(255.f, 30.f + 180.f * disc + n));
                p[1] = u8(std::min(255.f, 40.f + float(y) / 6.f + n));
                p[2] = u8(std::min(255.f, 120.f + float(x) / 12.f - 60.f * disc + n));
                // Alpha stays full up to radius 100, then falls by 4 per texel: 215 at distance
                // 110, and 0 from about 164 out to the tile's corners.
                p[3] = u8(d < 100.f ? 255 : std::max(0.f, 255.f - (d - 100.f) * 4.f));
            }
        return v;
    }();
    // Copies rgba, so it has to be initialised after it.
    static const std::vector<u8> opaque = [] {
        std::vector<u8> v = rgba;
        for (size_t i = 3; i < v.size(); i += 4)
            v[i] = 255;
        return v;
    }();
    return alpha ? rgba : opaque;
}

void fillSource(PlaneTexture& t, bool alpha)
{
    t.allocate(kSide, kSide, 1, alpha ? PIXELFORMAT_R8G8B8A8 : PIXELFORMAT_R8G8B8);
    const std::vector<u8>& src = image(alpha);
    // The RGB case takes the first three of every four source bytes and drops alpha.
    for (size_t i = 0; i < size_t(kSide) * kSide; ++i)
        std::memcpy(t.pixels + i * (alpha ? 4 : 3), src.data() + 4 * i, alpha ? 4 : 3);
}

void compressOurs(benchmark::State& state, bool alpha)
{
    qdEnsureDxtTables();
    for (auto _ : state) {
        // The source must be rebuilt each time because compress overwrites it; pausing keeps that
        // fill out of the measurement.
        state.PauseTiming();
        PlaneTexture t;
        fillSource(t, alpha);
        state.ResumeTiming();
        t.compress();
        benchmark::DoNotOptimize(t.pixels);
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}

void compressLibrary(benchmark::State& state, int flags)
{
    std::vector<u8> blocks(size_t(squish::GetStorageRequirements(kSide, kSide, flags)));
    for (auto _ : state) {
        // The image is chosen by comparing with the bare kDxt1 value, so DXT1 combined with a
        // further flag would select the image with alpha.
        squish::CompressImage(image(flags != squish::kDxt1).data(), kSide, kSide, blocks.data(), flags);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}

// Compressed once per format by the library and cached, so that both decoders read identical
// blocks. Callers fetch it before their timed loop.
const std::vector<u8>& blocks(int flags)
{
    static std::vector<u8> dxt1, dxt5;
    std::vector<u8>& b = flags == squish::kDxt1 ? dxt1 : dxt5;
    if (b.empty()) {
        b.resize(size_t(squish::GetStorageRequirements(kSide, kSide, flags)));
        squish::CompressImage(image(flags != squish::kDxt1).data(), kSide, kSide, b.data(), flags);
    }
    return b;
}

void decompressOurs(benchmark::State& state, int flags)
{
    const std::vector<u8>& b = blocks(flags);
    // Sized for four bytes a texel, which the library writes for both formats; our DXT1 decoder
    // fills only three quarters of it.
    std::vector<u8> out(static_cast<size_t>(kImageBytes));
    for (auto _ : state) {
        if (flags == squish::kDxt1)
            qdDecodeDxt1Level(out.data(), b.data(), kSide, kSide);
        else
            qdDecodeDxt5Level(out.data(), b.data(), kSide, kSide);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}

void decompressLibrary(benchmark::State& state, int flags)
{
    const std::vector<u8>& b = blocks(flags);
    std::vector<u8> out(static_cast<size_t>(kImageBytes));
    for (auto _ : state) {
        squish::DecompressImage(out.data(), kSide, kSide, b.data(), flags);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}

// Console output, then per game texture our error and time beside the
// library's (medians when the runs are repeated).
class TextureTable : public kvbench::CheckedConsole {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        m_times.add(runs);
        CheckedConsole::ReportRuns(runs);
    }

    // False when ours is worse than the library on some texture.
    bool print()
    {
        // Call only after the benchmarks have run, since the times come from what ReportRuns
        // collected.
        std::printf("\nGame textures: RMSE (8-bit units, every level) and CPU ms, ours beside the library's\n");
        std::printf("%-22s %-5s %9s %9s %9s %9s %9s %9s %7s\n", "texture", "kind", "ours", "library", "iterative",
                    "ours ms", "lib ms", "iter ms", "speed");
        bool ok = true;
        for (const GameTexture& t : gameTextures()) {
            // These prefixes must match the names that main registers.
            const double ours = m_times.value("gameOurs/" + t.name);
            const double lib = m_times.value("gameLibrary/" + t.name);
            const double uni = m_times.value("gameLibraryIterative/" + t.name);
            // A tie passes. The test uses the unrounded values, so a row can be marked WORSE
            // although its four printed decimals agree.
            const bool worse = t.oursRmse > t.libraryRmse || t.oursRmse > t.iterativeRmse;
            ok = ok && !worse;
            // The speed column is the library's default time over ours: 12 ms against 4 ms prints
            // 3.00x. Without a time of ours it prints 0 instead of dividing by zero.
            std::printf("%-22s %-5s %9.4f %9.4f %9.4f %9.3f %9.3f %9.3f %6.2fx%s\n", t.name.c_str(),
                        t.alpha ? "dxt5" : "dxt1", t.oursRmse, t.libraryRmse, t.iterativeRmse, ours, lib, uni,
                        ours > 0 ? lib / ours : 0.0, worse ? "  WORSE" : "");
        }
        std::printf("(speed: the library's default time over ours; above 1 ours is faster)\n");
        return ok;
    }

private:
    kvbench::RunFigures m_times{kvbench::RunFigures::cpuTime};
};

} // namespace

// These register during static initialisation, ahead of the per-texture benchmarks, whose names
// are known only once main has loaded the textures.
BENCHMARK_CAPTURE(compressOurs, dxt1_ours, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressLibrary, dxt1_library, squish::kDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressOurs, dxt5_ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressLibrary, dxt5_library, squish::kDxt5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressOurs, dxt1_ours, squish::kDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressLibrary, dxt1_library, squish::kDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressOurs, dxt5_ours, squish::kDxt5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressLibrary, dxt5_library, squish::kDxt5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Has to precede the first library call, which is already made in measureErrors.
    omp_set_num_threads(1);
    qdDefaultFileSystem->setStreamSlots(4);
    std::string error;
    if (!loadGameTextures(error)) {
        std::fprintf(stderr, "bench_texture_dxt: %s\n", error.c_str());
        return 1;
    }
    // Runs before the benchmarks, whose rmse counters and closing table read these results.
    measureErrors();
    // The loop takes a reference because the address of each element is handed to the benchmarks;
    // a copy would be gone by the time they run.
    for (const GameTexture& t : gameTextures()) {
        benchmark::RegisterBenchmark(("gameOurs/" + t.name).c_str(), gameOurs, &t)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("gameLibrary/" + t.name).c_str(), gameLibrary, &t, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("gameLibraryIterative/" + t.name).c_str(), gameLibrary, &t, true)
            ->Unit(benchmark::kMillisecond);
    }
    TextureTable table;
    const int rc = kvbench::runChecked(argc, argv, table);
    const bool ok = table.print();
    if (!ok)
        std::fprintf(stderr, "bench_texture_dxt: our error is above the library's on some texture\n");
    // A failure from the benchmark run takes precedence; otherwise the exit code is 1 when any
    // texture came out worse than the library.
    return rc != 0 ? rc : ok ? 0 : 1;
}
