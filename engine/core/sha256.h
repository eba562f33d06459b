// SHA-256 (FIPS 180-2) with an incremental state. Digests are the eight
// chaining words h0..h7 in order, each stored least significant byte first:
// every digest the engine stores or compares uses this order.
#pragma once
#include "engine/core/types.h"
#include <cstddef>

namespace Qd {

struct Sha256State {
    u32 h[8];
    u32 block[16];  // message words, assembled big-endian from the bytes
    s32 blockCount; // bytes in the block, 0-63
    u64 bitCount;   // message bits so far
};

constexpr std::size_t kSha256DigestSize = 32;

void qdSha256Init(Sha256State& state);
void qdSha256AddByte(Sha256State& state, u8 byte);
void qdSha256Update(const void* bytes, Sha256State& state, std::size_t length);
// Compresses one block of sixteen words into h0..h7.
void qdSha256Block(Sha256State& state, const u32 words[16]);
// The digest of the bytes so far; the state is not changed, so updating may
// continue.
void qdSha256Final(const Sha256State& state, u8 digest[kSha256DigestSize]);
// One-shot SHA-256 of a buffer; only the chaining words of out are written.
void qdSha256Digest(const void* bytes, Sha256State& out, std::size_t length);

} // namespace Qd
