// links: z crypto
// CRC-32 and SHA-256 throughput of the engine's code beside zlib's crc32 and
// OpenSSL's SHA-256, over the same buffers in the same run.
#include "engine/core/crc32.h"
#include "engine/core/sha256.h"
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>
#include <vector>

namespace {

std::vector<unsigned char> makeBuffer(size_t n)
{
    std::vector<unsigned char> v(n);
    unsigned x = 12345;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

void BM_Crc32_Ours(benchmark::State& state)
{
    auto buf = makeBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Qd::qdCrc32(buf.data(), buf.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc32_Zlib(benchmark::State& state)
{
    auto buf = makeBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, buf.data(), static_cast<uInt>(buf.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha256_Ours(benchmark::State& state)
{
    auto buf = makeBuffer(static_cast<size_t>(state.range(0)));
    unsigned char digest[32];
    for (auto _ : state) {
        Qd::Sha256State s;
        Qd::qdSha256Init(s);
        Qd::qdSha256Update(buf.data(), s, buf.size());
        Qd::qdSha256Final(s, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha256_OpenSSL(benchmark::State& state)
{
    auto buf = makeBuffer(static_cast<size_t>(state.range(0)));
    unsigned char digest[32];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(buf.data(), buf.size(), digest, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_Crc32_Ours)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc32_Zlib)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Sha256_Ours)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Sha256_OpenSSL)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_MAIN();
