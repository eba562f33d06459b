#include "engine/core/sha256.h"

#include <cstring>

// The block compression goes through the library's SHA256_CTX functions: they
// are the only ones that compress into chaining words the caller holds (the
// digest contexts keep theirs private), and they use the processor's SHA
// instructions where it has them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace Qd {

namespace {

constexpr u32 kInitial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                             0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

inline u32 loadBigEndian(const u8* p)
{
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | p[3];
}

inline void storeBigEndian(u8* p, u32 w)
{
    p[0] = static_cast<u8>(w >> 24);
    p[1] = static_cast<u8>(w >> 16);
    p[2] = static_cast<u8>(w >> 8);
    p[3] = static_cast<u8>(w);
}

// Compresses `blocks` whole 64-byte blocks of message bytes into h0..h7.
void compressBytes(u32 h[8], const u8* bytes, std::size_t blocks)
{
    SHA256_CTX c;
    SHA256_Init(&c);
    std::memcpy(c.h, h, sizeof c.h);
    // With no bytes pending in the context, whole blocks are compressed
    // straight from the input and nothing is left behind in it.
    SHA256_Update(&c, bytes, blocks * 64);
    std::memcpy(h, c.h, sizeof c.h);
}

void compressWords(u32 h[8], const u32 words[16])
{
    u8 bytes[64];
    for (int i = 0; i < 16; ++i)
        storeBigEndian(bytes + 4 * i, words[i]);
    compressBytes(h, bytes, 1);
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
        compressWords(s.h, s.block);
        s.blockCount = 0;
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
    while (length >= 4 && state.blockCount != 0) {
        state.block[state.blockCount >> 2] = loadBigEndian(p);
        state.blockCount += 4;
        p += 4;
        length -= 4;
        if (state.blockCount == 64) {
            compressWords(state.h, state.block);
            state.blockCount = 0;
        }
    }
    // Whole 64-byte blocks go straight to the compression.
    if (state.blockCount == 0 && length >= 64) {
        const std::size_t whole = length / 64;
        compressBytes(state.h, p, whole);
        p += whole * 64;
        length -= whole * 64;
    }
    while (length >= 4) {
        state.block[state.blockCount >> 2] = loadBigEndian(p);
        state.blockCount += 4;
        p += 4;
        length -= 4;
    }
    while (length > 0) {
        putByte(state, *p++);
        --length;
    }
}

void qdSha256Block(Sha256State& state, const u32 words[16]) { compressWords(state.h, words); }

void qdSha256Final(const Sha256State& state, u8 digest[kSha256DigestSize])
{
    // The pending bytes, 0x80, zeros and the bit count as it was before
    // padding, most significant byte first, in one block or two.
    u8 tail[128] = {};
    const s32 pending = state.blockCount;
    for (s32 i = 0; i < pending; ++i)
        tail[i] = static_cast<u8>(state.block[i >> 2] >> (24 - 8 * (i & 3)));
    tail[pending] = 0x80;
    const std::size_t total = pending + 1 > 56 ? 128 : 64;
    for (int i = 0; i < 8; ++i)
        tail[total - 1 - i] = static_cast<u8>(state.bitCount >> (8 * i));
    u32 h[8];
    std::memcpy(h, state.h, sizeof h);
    compressBytes(h, tail, total / 64);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i + 0] = static_cast<u8>(h[i]);
        digest[4 * i + 1] = static_cast<u8>(h[i] >> 8);
        digest[4 * i + 2] = static_cast<u8>(h[i] >> 16);
        digest[4 * i + 3] = static_cast<u8>(h[i] >> 24);
    }
}

void qdSha256Digest(const void* bytes, Sha256State& out, std::size_t length)
{
    // The context functions: the one-shot SHA256() goes through a digest
    // fetch per call, which costs more than a short message.
    SHA256_CTX c;
    SHA256_Init(&c);
    SHA256_Update(&c, bytes, length);
    u8 digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &c);
    for (int i = 0; i < 8; ++i)
        out.h[i] = loadBigEndian(digest + 4 * i);
}

} // namespace Qd
