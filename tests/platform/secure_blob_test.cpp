/*
 * Tests sealing a payload into an encrypted, checksummed blob, opening it again, and reading the
 * two storage keys from configuration. Sealing has a fixed order: BeginSecureBlob reserves the
 * header, the payload is written, and FinishSecureBlob pads, adds the digest and enciphers. In
 * plain form a blob holds a 32-byte digest, 16 random bytes, a 4-byte length, the payload from
 * offset 52, and zeros up to a multiple of 16. OpenSecureBlob works in place, so tests that need
 * the sealed bytes again open a copy.
 */
#include "platform/secure_blob.h"

#include "engine/core/aes.h"
#include "engine/core/random.h"
#include "engine/core/sha256.h"
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "platform/storage_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace PlatformLib;
using Qd::s32;
using Qd::u8;

namespace {

BlobKey testKey(u8 first)
{
    // Sixteen consecutive byte values: testKey(0x10) is 0x10 to 0x1F.
    BlobKey k;
    for (int i = 0; i < 16; ++i)
        k.bytes[i] = static_cast<u8>(first + i);
    return k;
}

// A sealed blob of the payload, as a new buffer held by the returned ref.
DataBufferRef seal(const std::string& payload, const BlobKey& key)
{
    WriteBuffer* b = new WriteBuffer(secureBlobSize(static_cast<s32>(payload.size())));
    DataBufferRef hold(b);
    // The payload must go in between these two calls: the first lays down the header before it,
    // and the second covers what was written and enciphers it.
    BeginSecureBlob(*b);
    if (!payload.empty())
        b->Write(payload.data(), static_cast<s32>(payload.size()));
    FinishSecureBlob(*b, key);
    return hold;
}

DataBufferRef copyOf(const DataBuffer& b)
{
    DataBuffer* c = b.copy();
    return DataBufferRef(c);
}

std::string hex(const u8* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

} // namespace

TEST(SecureBlob, SizesAndLayout)
{
    EXPECT_EQ(roundUp16(0), 0);
    EXPECT_EQ(roundUp16(16), 16);
    EXPECT_EQ(roundUp16(17), 32);
    EXPECT_EQ(secureBlobSize(0), 64);
    EXPECT_EQ(secureBlobSize(12), 64);
    // The 52 header bytes count towards the rounding: 52 + 12 is exactly 64, and one byte more
    // needs another block, 80.
    EXPECT_EQ(secureBlobSize(13), 80);

    struct Case {
        std::string payload;
        s32 sealed;
    } cases[] = {{"", 64}, {std::string(12, 'a'), 64}, {std::string(13, 'b'), 80}, {std::string(300, 'c'), 352}};
    const BlobKey key = testKey(1);
    for (const Case& c : cases) {
        DataBufferRef b = seal(c.payload, key);
        ASSERT_EQ(b->length, c.sealed) << c.payload.size();
        DataBufferRef open = copyOf(*b.get());
        ASSERT_TRUE(OpenSecureBlob(*open.get(), key));
        // Opening cuts the padding off: the length ends where the payload does.
        EXPECT_EQ(open->length, 52 + static_cast<s32>(c.payload.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(open->data) + 52, c.payload.size()), c.payload);
        // The placeholder never survives.
        EXPECT_NE(std::memcmp(open->data, "CHECKSUM", 8), 0);
    }
}

TEST(SecureBlob, GoldenBytes)
{
    // Sealing draws random words, so the output can be pinned only with a fixed seed.
    SeedPlatformRandom(12345);
    DataBufferRef b = seal("kevala", testKey(0x10));
    ASSERT_EQ(b->length, 64);
    // Pinned: digest (engine word order), random words, length, payload,
    // zero padding, all enciphered under the key.
    EXPECT_EQ(hex(b->data, 64), "6538ecc3c81fbb125fef41dcadcc7a82b110c19a3694e45d02133d0de784d3aa"
                               "aeff7bd318b582c52c95aa3143d0c6209f297cf1b35a09f30ed417ac7778278b");
    DataBufferRef plain = copyOf(*b.get());
    // Deciphers directly, without OpenSecureBlob, so that the padding and the digest can be looked
    // at too.
    Qd::qdAes128CbcDecrypt(testKey(0x10).bytes, 64, plain->data);
    // The stored length has its high byte first and includes the header: 0x3a is 58, which is 52 +
    // 6. The six letters follow, then six zeros.
    EXPECT_EQ(hex(plain->data + 48, 16), "0000003a6b6576616c61000000000000");
    // A second generator with the same seed must give the four words at offset 32, each stored
    // high byte first. An extra draw before or during sealing would break this match.
    Qd::Random r;
    r.seed(12345);
    for (int i = 0; i < 4; ++i) {
        const Qd::u32 w = r.next();
        const u8 be[4] = {static_cast<u8>(w >> 24), static_cast<u8>(w >> 16), static_cast<u8>(w >> 8),
                          static_cast<u8>(w)};
        EXPECT_EQ(std::memcmp(plain->data + 32 + 4 * i, be, 4), 0) << i;
    }
    u8 digest[32];
    Qd::Sha256State st;
    Qd::qdSha256Init(st);
    // The digest covers what follows it, from offset 32 to the end, padding included.
    Qd::qdSha256Update(plain->data + 32, st, 32);
    Qd::qdSha256Final(st, digest);
    EXPECT_EQ(std::memcmp(plain->data, digest, 32), 0);
}

TEST(SecureBlob, EveryDamageIsRefused)
{
    const BlobKey key = testKey(7);
    DataBufferRef sealed = seal("a profile of some length", key);
    // The blob is 80 bytes, as 52 + 24 rounds up to that, so 640 single-bit changes are tried,
    // each on a new copy.
    for (s32 bit = 0; bit < sealed->length * 8; ++bit) {
        DataBufferRef c = copyOf(*sealed.get());
        c->data[bit / 8] ^= static_cast<u8>(1 << (bit % 8));
        EXPECT_FALSE(OpenSecureBlob(*c.get(), key)) << bit;
    }
    // Wrong key, cut short, cut to a block, too short, not whole blocks.
    DataBufferRef wrong = copyOf(*sealed.get());
    EXPECT_FALSE(OpenSecureBlob(*wrong.get(), testKey(8)));
    // 0, 16 and 48 cannot hold the header; 53 and 79 are not whole blocks. 64 passes both tests
    // and is refused because the digest no longer matches.
    for (s32 length : {0, 16, 48, 53, sealed->length - 1, sealed->length - 16}) {
        DataBufferRef c = copyOf(*sealed.get());
        c->length = length;
        EXPECT_FALSE(OpenSecureBlob(*c.get(), key)) << length;
    }
    // Sealing twice differs (random words), both open.
    DataBufferRef a = seal("same", key);
    DataBufferRef b = seal("same", key);
    EXPECT_NE(std::memcmp(a->data, b->data, 64), 0);
    EXPECT_TRUE(OpenSecureBlob(*a.get(), key));
    EXPECT_TRUE(OpenSecureBlob(*b.get(), key));
}

TEST(SecureBlob, StoredLengthOutsideTheBlobIsRefused)
{
    // A blob whose digest is right but whose stored length lies: only a key
    // holder can make one, but the payload must still stay inside the blob.
    const BlobKey key = testKey(3);
    // 51 ends inside the header, 65 is one past the 64-byte blob, and 0xFFFFFFFF is -1 when taken
    // as signed.
    for (Qd::u32 lie : {51u, 65u, 0xFFFFFFFFu}) {
        WriteBuffer* b = new WriteBuffer(64);
        DataBufferRef hold(b);
        BeginSecureBlob(*b);
        b->Write("x", 1);
        FinishSecureBlob(*b, key);
        // The length can be changed only in plain form, and the digest must be written after the
        // change and before enciphering. VerifyDigest then passes, so the refusal can come only
        // from the length.
        Qd::qdAes128CbcDecrypt(key.bytes, 64, b->data);
        const u8 l[4] = {static_cast<u8>(lie >> 24), static_cast<u8>(lie >> 16), static_cast<u8>(lie >> 8),
                         static_cast<u8>(lie)};
        std::memcpy(b->data + 48, l, 4);
        WriteDigest(*b);
        EXPECT_TRUE(VerifyDigest(*b));
        Qd::qdAes128CbcEncrypt(key.bytes, 64, b->data);
        EXPECT_FALSE(OpenSecureBlob(*b, key)) << lie;
    }
}

TEST(StorageKeys, FromTheGameConfiguration)
{
    auto parse = [](const std::string& text, StorageKeys& keys) {
        Qd::ConfigStruct config;
        Qd::ConfigParser parser;
        EXPECT_TRUE(parser.parseText(config, text.data(), static_cast<s32>(text.size())));
        return ReadStorageKeys(config, keys);
    };
    StorageKeys keys;
    // Digits are accepted in lower and upper case.
    EXPECT_EQ(parse("Storage = { ProfileKey = \"000102030405060708090a0b0c0d0e0f\"\n"
                    "SaveGameKey = \"F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF\" }",
                    keys),
              StorageKeysStatus::Ok);
    EXPECT_EQ(keys.profile.bytes[15], 0x0F);
    EXPECT_EQ(keys.savedGames.bytes[0], 0xF0);
    StorageKeys untouched = keys;
    EXPECT_EQ(parse("Other = 1", keys), StorageKeysStatus::Missing);
    EXPECT_EQ(parse("Storage = { ProfileKey = \"0001\" SaveGameKey = \"00\" }", keys), StorageKeysStatus::Malformed);
    // The last digit of the first key is "g", which is not hexadecimal. The good second key must
    // not be stored either.
    EXPECT_EQ(parse("Storage = { ProfileKey = \"000102030405060708090a0b0c0d0e0g\"\n"
                    "SaveGameKey = \"F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF\" }",
                    keys),
              StorageKeysStatus::Malformed);
    // One comparison covers the three failed reads: none may change either key.
    EXPECT_EQ(std::memcmp(&keys, &untouched, sizeof keys), 0);
}

TEST(StorageKeys, TheShippedConfigurationHasBoth)
{
    std::ifstream in(KV_SOURCE_DIR "/data/game_cfg/Config.cfg", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty text, so this also catches a wrong path.
    ASSERT_FALSE(text.empty());
    Qd::ConfigStruct config;
    Qd::ConfigParser parser;
    ASSERT_TRUE(parser.parseText(config, text.data(), static_cast<s32>(text.size())));
    StorageKeys keys;
    EXPECT_EQ(ReadStorageKeys(config, keys), StorageKeysStatus::Ok);
    // With equal keys, a blob sealed for one use would open as the other.
    EXPECT_NE(std::memcmp(keys.profile.bytes, keys.savedGames.bytes, 16), 0);
}

TEST(SecureBlob, OpensABlobSealedByAnotherTool)
{
    // The fuzz seed was sealed outside the program (a script's SHA-256 in the
    // engine's word order, the system's command-line cipher).
    std::ifstream in(KV_SOURCE_DIR "/fuzz/corpus/secure_blob/profile_no_user.bin", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 1u + 80u);
    DataBuffer* b = new DataBuffer(80);
    DataBufferRef hold(b);
    // The first byte of the seed file is not part of the blob.
    std::memcpy(b->data, file.data() + 1, 80);
    ASSERT_TRUE(OpenSecureBlob(*b, testKey(0x10)));
    // The length is given because the text starts with zero bytes, at which a plain conversion
    // would stop.
    const std::string expected("\0\0\0\0\0\0\0\0settings", 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data) + 52, b->length - 52), expected);
}
