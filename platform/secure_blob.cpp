/*
 * Wraps content in an encrypted blob and opens it again, both in place. BeginSecureBlob lays down
 * the header, the caller appends the content, and FinishSecureBlob then completes and encrypts the
 * whole. OpenSecureBlob decrypts first, then checks digest and length before shortening the
 * buffer. The random header words come from one generator shared under a lock.
 */
#include "platform/secure_blob.h"

#include "engine/core/aes.h"
#include "engine/core/random.h"
#include "engine/core/sha256.h"

#include <chrono>
#include <cstring>
#include <mutex>

namespace PlatformLib {

namespace {

std::mutex g_randomLock;
Qd::Random g_platformRandom;
bool g_randomSeeded = false;

void digestOf(const DataBuffer& buffer, Qd::u8 out[kSecureBlobDigestSize])
{
    Qd::Sha256State state;
    Qd::qdSha256Init(state);
    // The digest's own field is left out, as it still holds the placeholder when the digest is
    // computed.
    if (buffer.length > kSecureBlobDigestSize)
        Qd::qdSha256Update(buffer.data + kSecureBlobDigestSize, state,
                           static_cast<size_t>(buffer.length - kSecureBlobDigestSize));
    Qd::qdSha256Final(state, out);
}

} // namespace

void SeedPlatformRandom(Qd::u32 seed)
{
    std::lock_guard<std::mutex> lock(g_randomLock);
    g_platformRandom.seed(seed);
    g_randomSeeded = true;
}

Qd::u32 PlatformRandomWord()
{
    std::lock_guard<std::mutex> lock(g_randomLock);
    // Without an earlier SeedPlatformRandom the clock's low and high halves seed the generator,
    // once.
    if (!g_randomSeeded) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        g_platformRandom.seed2(static_cast<Qd::u32>(now), static_cast<Qd::u32>(static_cast<Qd::u64>(now) >> 32));
        g_randomSeeded = true;
    }
    return g_platformRandom.next();
}

void WriteDigestPlaceholder(WriteBuffer& buffer)
{
    // Four times 8 bytes fill the 32 bytes of a SHA-256 digest, so what follows already has its
    // final offset.
    for (int i = 0; i < 4; ++i)
        buffer.Write("CHECKSUM", 8);
}

void WriteRandomWords(WriteBuffer& buffer)
{
    for (int i = 0; i < 4; ++i)
        buffer.WriteU32(PlatformRandomWord());
}

void BeginSecureBlob(WriteBuffer& buffer)
{
    WriteDigestPlaceholder(buffer);
    WriteRandomWords(buffer);
    buffer.WriteU32(0);
}

void WriteDigest(WriteBuffer& buffer)
{
    Qd::u8 digest[kSecureBlobDigestSize];
    digestOf(buffer, digest);
    const Qd::s32 cursor = buffer.cursor;
    buffer.cursor = 0;
    buffer.Write(digest, kSecureBlobDigestSize);
    buffer.cursor = cursor;
}

void FinishSecureBlob(WriteBuffer& buffer, const BlobKey& key)
{
    // Taken before padding, so the stored length leaves the zeros out: 53 bytes are stored as 53
    // and padded with 11 zeros to 64, since CBC works on whole 16-byte blocks.
    const Qd::s32 length = buffer.length;
    const Qd::s32 cursor = buffer.cursor;
    buffer.cursor = kSecureBlobLengthOffset;
    buffer.WriteU32(static_cast<Qd::u32>(length));
    const Qd::s32 padded = roundUp16(length);
    if (padded > length) {
        static const Qd::u8 zeros[16] = {};
        buffer.cursor = length;
        buffer.Write(zeros, padded - length);
    }
    buffer.cursor = cursor;
    // The digest covers the length and the padding, so it comes after both, and before encryption
    // because it is checked on decrypted bytes.
    WriteDigest(buffer);
    Qd::qdAes128CbcEncrypt(key.bytes, static_cast<Qd::u32>(buffer.length), buffer.data);
}

bool VerifyDigest(const DataBuffer& buffer)
{
    if (buffer.length < kSecureBlobDigestSize)
        return false;
    Qd::u8 digest[kSecureBlobDigestSize];
    digestOf(buffer, digest);
    return std::memcmp(digest, buffer.data, kSecureBlobDigestSize) == 0;
}

bool OpenSecureBlob(DataBuffer& buffer, const BlobKey& key)
{
    if (buffer.length < secureBlobHeaderSize || buffer.length % 16 != 0)
        return false;
    // From here on the buffer is changed, even if a check below fails.
    Qd::qdAes128CbcDecrypt(key.bytes, static_cast<Qd::u32>(buffer.length), buffer.data);
    if (!VerifyDigest(buffer))
        return false;
    const Qd::u8* l = buffer.data + kSecureBlobLengthOffset;
    const Qd::u32 stored = static_cast<Qd::u32>(l[0]) << 24 | static_cast<Qd::u32>(l[1]) << 16 |
                           static_cast<Qd::u32>(l[2]) << 8 | static_cast<Qd::u32>(l[3]);
    // Beyond the visible bytes the stored length would show what the blob
    // never held.
    if (stored < static_cast<Qd::u32>(secureBlobHeaderSize) || stored > static_cast<Qd::u32>(buffer.length))
        return false;
    // Drops the padding, which the digest check above still needed.
    buffer.length = static_cast<Qd::s32>(stored);
    return true;
}

} // namespace PlatformLib
