// AES-128 (FIPS-197) and its cipher-block-chaining one-shots, computed by the
// system's cipher library (with the processor's AES instructions where it
// has them); the engine keeps its own key schedule layout.
#pragma once
#include "engine/core/types.h"

namespace Qd {

constexpr int kAes128KeyBytes = 16;
constexpr int kAes128BlockBytes = 16;
// Eleven 16-byte round keys.
constexpr int kAes128ScheduleBytes = 176;

// The FIPS-197 key expansion, round keys in round order.
void qdAes128ExpandKey(const u8 key[kAes128KeyBytes], u8 schedule[kAes128ScheduleBytes]);
// The schedule of the equivalent inverse cipher: InvMixColumns applied to
// round keys 1 to 9, the eleven keys stored in reverse order.
void qdAes128ExpandDecryptKey(const u8 key[kAes128KeyBytes], u8 schedule[kAes128ScheduleBytes]);

// The functions taking a schedule expect one made by the two above: the
// library expands the key again from the round key that equals it (the
// first of an encryption schedule, the last of a decryption schedule).
//
// One block in place, ten rounds.
void qdAes128EncryptBlock(const u8 schedule[kAes128ScheduleBytes], u8 block[kAes128BlockBytes]);
void qdAes128DecryptBlock(const u8 schedule[kAes128ScheduleBytes], u8 block[kAes128BlockBytes]);
// CBC over floor(length / 16) blocks in place, the chaining block carried in
// and out: on return it holds the last ciphertext block, so a chain can run
// on across calls. Nothing changes when length < 16.
void qdAes128CbcEncryptChain(const u8 schedule[kAes128ScheduleBytes], u8 chain[kAes128BlockBytes], u32 length,
                             u8* buffer);
void qdAes128CbcDecryptChain(const u8 schedule[kAes128ScheduleBytes], u8 chain[kAes128BlockBytes], u32 length,
                             u8* buffer);

// CBC with a zero initialisation vector over floor(length / 16) blocks in
// place; trailing length mod 16 bytes are left as they are.
//
// Every thread keeps the library's cipher set up for the last few keys of
// each direction, so a chain of frames under one key schedule pays for the
// key set-up once; threads share no cipher state, so concurrent calls are
// safe.
//
// Every enciphering function throws Exception when the library cannot set
// the cipher up (no memory) or fails; the buffer is then not to be used.
void qdAes128CbcEncrypt(const u8 key[kAes128KeyBytes], u32 length, u8* buffer);
void qdAes128CbcDecrypt(const u8 key[kAes128KeyBytes], u32 length, u8* buffer);

} // namespace Qd
