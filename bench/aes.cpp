// links: crypto
// AES-128-CBC throughput: the engine's one-shots beside OpenSSL's EVP cipher
// in the same run, over the same buffer sizes.
#include "engine/core/aes.h"
#include "ratio_table.h"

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

void oursRun(benchmark::State& state, bool encrypt)
{
    std::vector<Qd::u8> buf = makeBuffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        if (encrypt)
            Qd::qdAes128CbcEncrypt(kKey, static_cast<Qd::u32>(buf.size()), buf.data());
        else
            Qd::qdAes128CbcDecrypt(kKey, static_cast<Qd::u32>(buf.size()), buf.data());
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The peer in the same shape as the one-shot: a key setup and a zero IV per
// call, no padding (its context is reused across calls, which the one-shot
// cannot do).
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
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Encrypt_Ours(benchmark::State& state) { oursRun(state, true); }
void Decrypt_Ours(benchmark::State& state) { oursRun(state, false); }
void Encrypt_OpenSSL(benchmark::State& state) { peerRun(state, true); }
void Decrypt_OpenSSL(benchmark::State& state) { peerRun(state, false); }

} // namespace

BENCHMARK(Encrypt_Ours)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Encrypt_OpenSSL)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Decrypt_Ours)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Decrypt_OpenSSL)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);

int main(int argc, char** argv)
{
    return kvbench::runWithRatioTable(argc, argv,
                                      {
                                          {"cbc encrypt", "Encrypt_Ours", {"Encrypt_OpenSSL"}},
                                          {"cbc decrypt", "Decrypt_Ours", {"Decrypt_OpenSSL"}},
                                      });
}
