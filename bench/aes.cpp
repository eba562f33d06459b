// links: crypto
// AES-128-CBC throughput: the engine's one-shots and its chained frames
// under key schedules (the socket stream's path) beside OpenSSL's EVP cipher
// in the same run, over the same buffer sizes. The first peer keeps one
// context with its key and sets only the IV per call, as a user enciphering
// many frames under one key would; the second sets the key up every call.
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

// Frames chained under the expanded schedules, the chaining block carried.
void oursChainRun(benchmark::State& state, bool encrypt)
{
    std::vector<Qd::u8> buf = makeBuffer(static_cast<std::size_t>(state.range(0)));
    Qd::u8 schedule[Qd::kAes128ScheduleBytes];
    if (encrypt)
        Qd::qdAes128ExpandKey(kKey, schedule);
    else
        Qd::qdAes128ExpandDecryptKey(kKey, schedule);
    Qd::u8 chain[16] = {};
    for (auto _ : state) {
        if (encrypt)
            Qd::qdAes128CbcEncryptChain(schedule, chain, static_cast<Qd::u32>(buf.size()), buf.data());
        else
            Qd::qdAes128CbcDecryptChain(schedule, chain, static_cast<Qd::u32>(buf.size()), buf.data());
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The peer with its context kept: the key set up once, the IV set per call.
void peerKeptRun(benchmark::State& state, bool encrypt)
{
    std::vector<Qd::u8> buf = makeBuffer(static_cast<std::size_t>(state.range(0)));
    const Qd::u8 iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, iv, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        int n = 0;
        EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1);
        EVP_CipherUpdate(ctx, buf.data(), &n, buf.data(), static_cast<int>(buf.size()));
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The peer setting its key up per call, no padding.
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
void EncryptChain_Ours(benchmark::State& state) { oursChainRun(state, true); }
void DecryptChain_Ours(benchmark::State& state) { oursChainRun(state, false); }
void Encrypt_OpenSSL(benchmark::State& state) { peerKeptRun(state, true); }
void Decrypt_OpenSSL(benchmark::State& state) { peerKeptRun(state, false); }
void Encrypt_OpenSSLKeySetup(benchmark::State& state) { peerRun(state, true); }
void Decrypt_OpenSSLKeySetup(benchmark::State& state) { peerRun(state, false); }

} // namespace

BENCHMARK(Encrypt_Ours)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(EncryptChain_Ours)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Encrypt_OpenSSL)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Encrypt_OpenSSLKeySetup)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Decrypt_Ours)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(DecryptChain_Ours)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Decrypt_OpenSSL)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Decrypt_OpenSSLKeySetup)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);

int main(int argc, char** argv)
{
    return kvbench::runWithRatioTable(
        argc, argv,
        {
            {"cbc encrypt", "Encrypt_Ours", {"Encrypt_OpenSSL", "Encrypt_OpenSSLKeySetup"}},
            {"cbc encrypt chain", "EncryptChain_Ours", {"Encrypt_OpenSSL", "Encrypt_OpenSSLKeySetup"}},
            {"cbc decrypt", "Decrypt_Ours", {"Decrypt_OpenSSL", "Decrypt_OpenSSLKeySetup"}},
            {"cbc decrypt chain", "DecryptChain_Ours", {"Decrypt_OpenSSL", "Decrypt_OpenSSLKeySetup"}},
        });
}
