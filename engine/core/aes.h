// AES-128 (FIPS-197), table driven, and its cipher-block-chaining one-shots.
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

// One block in place, ten rounds.
void qdAes128EncryptBlock(const u8 schedule[kAes128ScheduleBytes], u8 block[kAes128BlockBytes]);
void qdAes128DecryptBlock(const u8 schedule[kAes128ScheduleBytes], u8 block[kAes128BlockBytes]);

// CBC with a zero initialisation vector over floor(length / 16) blocks in
// place; trailing length mod 16 bytes are left as they are. The key schedule
// lives on the stack, so concurrent calls are safe.
void qdAes128CbcEncrypt(const u8 key[kAes128KeyBytes], u32 length, u8* buffer);
void qdAes128CbcDecrypt(const u8 key[kAes128KeyBytes], u32 length, u8* buffer);

} // namespace Qd
