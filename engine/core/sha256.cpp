#include "engine/core/sha256.h"
#include <cstdint>
#include <cstring>

namespace Qd {

namespace {

constexpr u32 kInitial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                             0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

constexpr u32 kRound[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

inline u32 rotr(u32 x, int n) { return (x >> n) | (x << (32 - n)); }

inline u32 loadBigEndian(const u8* p)
{
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | p[3];
}

void compress(u32 h[8], const u32 words[16])
{
    u32 w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = words[i];
    for (int i = 16; i < 64; ++i) {
        u32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        u32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        u32 t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

// Places one byte at the block position without the bit count.
inline void putByte(Sha256State& s, u8 byte)
{
    s32 i = s.blockCount;
    u32 shift = static_cast<u32>(24 - 8 * (i & 3));
    if ((i & 3) == 0)
        s.block[i >> 2] = 0;
    s.block[i >> 2] |= static_cast<u32>(byte) << shift;
    if (++s.blockCount == 64) {
        compress(s.h, s.block);
        s.blockCount = 0;
    }
}

// The block of the one-shot digests (bit count high word first, after 0x80).
void finishOneShot(u32 h[8], const u8* tail, std::size_t tailLength, u64 bits)
{
    u8 last[128] = {};
    std::memcpy(last, tail, tailLength);
    last[tailLength] = 0x80;
    std::size_t total = tailLength > 55 ? 128 : 64;
    for (int i = 0; i < 8; ++i)
        last[total - 1 - i] = static_cast<u8>(bits >> (8 * i));
    for (std::size_t off = 0; off < total; off += 64) {
        u32 words[16];
        for (int i = 0; i < 16; ++i)
            words[i] = loadBigEndian(last + off + 4 * i);
        compress(h, words);
    }
}

} // namespace

void qdSha256Init(Sha256State& state)
{
    std::memcpy(state.h, kInitial, sizeof kInitial);
    std::memset(state.block, 0, sizeof state.block);
    state.blockCount = 0;
    state.bitCount = 0;
}

void qdSha256AddByte(Sha256State& state, u8 byte)
{
    state.bitCount += 8;
    putByte(state, byte);
}

void qdSha256Update(const void* bytes, Sha256State& state, std::size_t length)
{
    const u8* p = static_cast<const u8*>(bytes);
    state.bitCount += static_cast<u64>(length) * 8;
    while (length > 0 && (state.blockCount & 3) != 0) {
        putByte(state, *p++);
        --length;
    }
    // Whole 64-byte blocks go straight to the compression.
    if (state.blockCount == 0) {
        while (length >= 64) {
            u32 words[16];
            for (int i = 0; i < 16; ++i)
                words[i] = loadBigEndian(p + 4 * i);
            compress(state.h, words);
            p += 64;
            length -= 64;
        }
    }
    while (length >= 4) {
        state.block[state.blockCount >> 2] = loadBigEndian(p);
        state.blockCount += 4;
        p += 4;
        length -= 4;
        if (state.blockCount == 64) {
            compress(state.h, state.block);
            state.blockCount = 0;
        }
    }
    while (length > 0) {
        putByte(state, *p++);
        --length;
    }
}

void qdSha256Block(Sha256State& state, const u32 words[16]) { compress(state.h, words); }

void qdSha256Final(const Sha256State& state, u8 digest[kSha256DigestSize])
{
    Sha256State s = state;
    const u64 bits = state.bitCount;
    putByte(s, 0x80);
    if (s.blockCount > 56) {
        while (s.blockCount != 0)
            putByte(s, 0);
    }
    while (s.blockCount < 56)
        putByte(s, 0);
    for (int i = 7; i >= 0; --i)
        putByte(s, static_cast<u8>(bits >> (8 * i)));
    for (int i = 0; i < 8; ++i) {
        digest[4 * i + 0] = static_cast<u8>(s.h[i]);
        digest[4 * i + 1] = static_cast<u8>(s.h[i] >> 8);
        digest[4 * i + 2] = static_cast<u8>(s.h[i] >> 16);
        digest[4 * i + 3] = static_cast<u8>(s.h[i] >> 24);
    }
}

void qdSha256Digest(const void* bytes, Sha256State& out, std::size_t length)
{
    const u8* p = static_cast<const u8*>(bytes);
    std::memcpy(out.h, kInitial, sizeof kInitial);
    std::size_t whole = length & ~static_cast<std::size_t>(63);
    for (std::size_t off = 0; off < whole; off += 64) {
        u32 words[16];
        for (int i = 0; i < 16; ++i)
            words[i] = loadBigEndian(p + off + 4 * i);
        compress(out.h, words);
    }
    finishOneShot(out.h, p + whole, length - whole, static_cast<u64>(length) * 8);
}

} // namespace Qd
