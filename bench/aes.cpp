// links: crypto
// AES-128-CBC throughput: the engine's table-driven cipher beside the peer
// library's in the same run, over the same buffer sizes.
#include "engine/core/aes.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

const Qd::u8 kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

std::vector<Qd::u8> makeBuffer(std::size_t n)
{
    std::vector<Qd::u8> b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<Qd::u8>(i * 131 + 7);
    return b;
}

void BM_OursEncrypt(benchmark::State& state)
{
    std::vector<Qd::u8> buf = makeBuffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Qd::qdAes128CbcEncrypt(kKey, static_cast<Qd::u32>(buf.size()), buf.data());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OursDecrypt(benchmark::State& state)
{
    std::vector<Qd::u8> buf = makeBuffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Qd::qdAes128CbcDecrypt(kKey, static_cast<Qd::u32>(buf.size()), buf.data());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The peer in the same shape as the one-shot: a fresh key setup and a zero
// IV per call, no padding.
void peerRun(benchmark::State& state, bool encrypt)
{
    std::vector<Qd::u8> buf = makeBuffer(static_cast<std::size_t>(state.range(0)));
    std::vector<Qd::u8> out(buf.size() + 16);
    const Qd::u8 iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0;
        EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, iv, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, out.data(), &n, buf.data(), static_cast<int>(buf.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_PeerEncrypt(benchmark::State& state) { peerRun(state, true); }
void BM_PeerDecrypt(benchmark::State& state) { peerRun(state, false); }

} // namespace

BENCHMARK(BM_OursEncrypt)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_PeerEncrypt)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_OursDecrypt)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_PeerDecrypt)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK_MAIN();
