// The enciphered blob the profile and saved games are stored in: a SHA-256
// digest of the rest, four random words and the unpadded length, then the
// payload, padded to 16 bytes and enciphered whole with AES-128-CBC (zero
// initialisation vector) under the key of the kind of data.
#pragma once
#include "engine/core/types.h"
#include "platform/data_buffer.h"

namespace PlatformLib {

inline constexpr Qd::s32 secureBlobHeaderSize = 52;
inline constexpr Qd::s32 kSecureBlobDigestSize = 32;
inline constexpr Qd::s32 kSecureBlobLengthOffset = 48;

// A 16-byte AES key; supplied by the build's configuration, never logged.
struct BlobKey {
    Qd::u8 bytes[16] = {};
};

// Up to the next multiple of 16 (a multiple stays as it is).
inline Qd::s32 roundUp16(Qd::s32 n) { return (n + 15) & ~15; }
// The sealed size of a payload of n bytes.
inline Qd::s32 secureBlobSize(Qd::s32 n) { return roundUp16(secureBlobHeaderSize + n); }

// "CHECKSUM" four times at the cursor.
void WriteDigestPlaceholder(WriteBuffer& buffer);
// Four words of the platform generator, each big-endian.
void WriteRandomWords(WriteBuffer& buffer);
// Placeholder, random words and a zero length at the cursor of a fresh
// buffer; the payload follows at 52.
void BeginSecureBlob(WriteBuffer& buffer);
// SHA-256 of bytes 32 to the end over bytes 0-31; the cursor stays.
void WriteDigest(WriteBuffer& buffer);
// Stores the length at 48, pads (with zeros) to 16, writes the digest and
// enciphers the whole buffer in place.
void FinishSecureBlob(WriteBuffer& buffer, const BlobKey& key);

// The digest of bytes 32 to the end compared with bytes 0-31 of the buffer;
// false for a buffer shorter than 32 bytes.
bool VerifyDigest(const DataBuffer& buffer);
// Deciphers the buffer in place and checks it: a length below 52 or not a
// multiple of 16, a digest mismatch, or a stored length outside [52, the
// buffer's length] answer false. On success the buffer's length ends where
// the payload ends; the payload starts at secureBlobHeaderSize. A failed
// buffer is no longer the stored ciphertext and is not to be opened again.
bool OpenSecureBlob(DataBuffer& buffer, const BlobKey& key);

// The platform's random generator (one lock around it; jobs draw from worker
// threads). Seeded from the clock on first use unless seeded before.
void SeedPlatformRandom(Qd::u32 seed);
Qd::u32 PlatformRandomWord();

} // namespace PlatformLib
