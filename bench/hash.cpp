// links: z deflate crypto
// CRC-32, SHA-256 and SHA-1 throughput of the engine's functions beside the
// libraries' own entry points (libdeflate's and zlib's crc32, OpenSSL's EVP
// digests), over the same buffers in the same run.
#include "engine/core/crc32.h"
#include "engine/core/digest_sha1.h"
#include "engine/core/sha256.h"
#include "ratio_table.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <vector>

namespace {

// Fixed seed and a plain generator, so every benchmark of one size hashes identical bytes on every
// run.
std::vector<unsigned char> makeBuffer(size_t n)
{
    std::vector<unsigned char> v(n);
    unsigned x = 12345;
    for (auto& b : v) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so no overflow check is needed.
        // From 12345 the first step leaves 87628868, whose top byte is 5.
        x = x * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat quickly: with an
        // odd multiplier and an odd increment the lowest bit merely alternates.
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

// The buffer is built before the timed loop, and run then hashes all of it once per iteration.
template <typename F>
void throughput(benchmark::State& state, F&& run)
{
    auto buf = makeBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Lets the pointer escape, so that ClobberMemory below counts as a possible change to the
        // buffer. Without the pair the compiler could hash the unchanged bytes once and reuse the
        // result.
        benchmark::DoNotOptimize(buf.data());
        run(buf.data(), buf.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Crc32_Ours(benchmark::State& state)
{
    throughput(state, [](const unsigned char* p, size_t n) { benchmark::DoNotOptimize(Qd::qdCrc32(p, n)); });
}

void Crc32_Libdeflate(benchmark::State& state)
{
    throughput(state, [](const unsigned char* p, size_t n) { benchmark::DoNotOptimize(libdeflate_crc32(0, p, n)); });
}

void Crc32_Zlib(benchmark::State& state)
{
    throughput(state, [](const unsigned char* p, size_t n) {
        benchmark::DoNotOptimize(crc32(0L, p, static_cast<uInt>(n)));
    });
}

// Init, one update and the digest, as the engine's callers do it.
void Sha256_Ours(benchmark::State& state)
{
    throughput(state, [](const unsigned char* p, size_t n) {
        Qd::Sha256State s;
        Qd::qdSha256Init(s);
        Qd::qdSha256Update(p, s, n);
        unsigned char digest[32];
        Qd::qdSha256Final(s, digest);
        benchmark::DoNotOptimize(digest);
    });
}

void Sha256_OursOneShot(benchmark::State& state)
{
    // The result stays as words in s.h; unlike Sha256_Ours, no digest bytes are written out here.
    throughput(state, [](const unsigned char* p, size_t n) {
        Qd::Sha256State s;
        Qd::qdSha256Digest(p, s, n);
        benchmark::DoNotOptimize(s.h);
    });
}

// EVP_Digest sets up and tears down its context on every call, so that cost is part of the figure
// and weighs most at 64 bytes.
void evpDigest(benchmark::State& state, const EVP_MD* md)
{
    throughput(state, [md](const unsigned char* p, size_t n) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_Digest(p, n, digest, &len, md, nullptr);
        benchmark::DoNotOptimize(digest);
    });
}

void Sha256_OpenSSL(benchmark::State& state) { evpDigest(state, EVP_sha256()); }

void Sha1_Ours(benchmark::State& state)
{
    throughput(state, [](const unsigned char* p, size_t n) {
        Qd::u32 h[5];
        Qd::qdSha1Digest(p, h, n);
        benchmark::DoNotOptimize(h);
    });
}

void Sha1_OpenSSL(benchmark::State& state) { evpDigest(state, EVP_sha1()); }

} // namespace

// At 64 bytes fixed costs dominate, at 1 MiB the inner loop does. For SHA-1 and SHA-256 a 64-byte
// message takes two blocks, since the padding no longer fits in the first.
BENCHMARK(Crc32_Ours)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Crc32_Libdeflate)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Crc32_Zlib)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Sha256_Ours)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Sha256_OursOneShot)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Sha256_OpenSSL)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Sha1_Ours)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Sha1_OpenSSL)->Arg(64)->Arg(4096)->Arg(1 << 20);

int main(int argc, char** argv)
{
    return kvbench::runWithRatioTable(argc, argv,
                                      {
                                          {"crc32", "Crc32_Ours", {"Crc32_Libdeflate", "Crc32_Zlib"}},
                                          {"sha256", "Sha256_Ours", {"Sha256_OpenSSL"}},
                                          {"sha256 one-shot", "Sha256_OursOneShot", {"Sha256_OpenSSL"}},
                                          {"sha1 one-shot", "Sha1_Ours", {"Sha1_OpenSSL"}},
                                      });
}
