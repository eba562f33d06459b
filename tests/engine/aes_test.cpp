#include "engine/core/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Qd::u8;

std::vector<u8> hex(const std::string& text)
{
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<u8>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(Aes128, FipsBlockVectors)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const Case& c : cases) {
        const std::vector<u8> key = hex(c.key);
        u8 enc[Qd::kAes128ScheduleBytes], dec[Qd::kAes128ScheduleBytes];
        Qd::qdAes128ExpandKey(key.data(), enc);
        Qd::qdAes128ExpandDecryptKey(key.data(), dec);
        std::vector<u8> block = hex(c.plain);
        Qd::qdAes128EncryptBlock(enc, block.data());
        EXPECT_EQ(block, hex(c.cipher)) << c.key;
        Qd::qdAes128DecryptBlock(dec, block.data());
        EXPECT_EQ(block, hex(c.plain)) << c.key;
    }
}

TEST(Aes128, KeyExpansionAndDecryptSchedule)
{
    const std::vector<u8> key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    u8 enc[Qd::kAes128ScheduleBytes], dec[Qd::kAes128ScheduleBytes];
    Qd::qdAes128ExpandKey(key.data(), enc);
    EXPECT_EQ(std::vector<u8>(enc, enc + 16), key);
    EXPECT_EQ(std::vector<u8>(enc + 16, enc + 32), hex("a0fafe1788542cb123a339392a6c7605"));
    EXPECT_EQ(std::vector<u8>(enc + 160, enc + 176), hex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
    // Reverse order, first and last round keys as they stand.
    Qd::qdAes128ExpandDecryptKey(key.data(), dec);
    EXPECT_EQ(std::vector<u8>(dec, dec + 16), std::vector<u8>(enc + 160, enc + 176));
    EXPECT_EQ(std::vector<u8>(dec + 160, dec + 176), key);
    EXPECT_NE(std::vector<u8>(dec + 16, dec + 32), std::vector<u8>(enc + 144, enc + 160));
}

TEST(Aes128, CbcMatchesPublishedChain)
{
    // The published CBC example uses the IV 00 01 .. 0f; with a zero IV the
    // same chain results when the IV is folded into the first block.
    const std::vector<u8> key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    std::vector<u8> buf = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    for (int i = 0; i < 16; ++i)
        buf[i] ^= static_cast<u8>(i);
    const std::vector<u8> folded = buf;
    Qd::qdAes128CbcEncrypt(key.data(), static_cast<Qd::u32>(buf.size()), buf.data());
    EXPECT_EQ(buf, hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"));
    Qd::qdAes128CbcDecrypt(key.data(), static_cast<Qd::u32>(buf.size()), buf.data());
    EXPECT_EQ(buf, folded);
}

TEST(Aes128, CbcBlockRule)
{
    const std::vector<u8> key = hex("000102030405060708090a0b0c0d0e0f");
    std::vector<u8> plain(20);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<u8>(i * 7 + 1);

    // 20 bytes: one block enciphered, four trailing bytes as they were.
    std::vector<u8> buf = plain;
    Qd::qdAes128CbcEncrypt(key.data(), 20, buf.data());
    EXPECT_NE(std::vector<u8>(buf.begin(), buf.begin() + 16), std::vector<u8>(plain.begin(), plain.begin() + 16));
    EXPECT_EQ(std::vector<u8>(buf.begin() + 16, buf.end()), std::vector<u8>(plain.begin() + 16, plain.end()));
    Qd::qdAes128CbcDecrypt(key.data(), 20, buf.data());
    EXPECT_EQ(buf, plain);

    // 15 bytes: nothing changes.
    buf = plain;
    Qd::qdAes128CbcEncrypt(key.data(), 15, buf.data());
    EXPECT_EQ(buf, plain);
    Qd::qdAes128CbcDecrypt(key.data(), 15, buf.data());
    EXPECT_EQ(buf, plain);

    // Equal plaintext blocks encipher differently under chaining.
    std::vector<u8> twice(32, 0xAB);
    Qd::qdAes128CbcEncrypt(key.data(), 32, twice.data());
    EXPECT_NE(std::vector<u8>(twice.begin(), twice.begin() + 16), std::vector<u8>(twice.begin() + 16, twice.end()));
}

TEST(Aes128, CbcRoundTripLargeBuffer)
{
    const std::vector<u8> key = hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    std::vector<u8> plain(4096 + 9);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<u8>((i * 2654435761u) >> 13);
    std::vector<u8> buf = plain;
    Qd::qdAes128CbcEncrypt(key.data(), static_cast<Qd::u32>(buf.size()), buf.data());
    EXPECT_NE(buf, plain);
    Qd::qdAes128CbcDecrypt(key.data(), static_cast<Qd::u32>(buf.size()), buf.data());
    EXPECT_EQ(buf, plain);
}

TEST(Aes128, ChainRunsOnAcrossCalls)
{
    // One CBC run over 80 bytes equals pieces of 16, 48 and 16 bytes under
    // the schedules, the chaining block carried between them, and a
    // trailing partial block is left as it is.
    const std::vector<u8> key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    u8 enc[Qd::kAes128ScheduleBytes], dec[Qd::kAes128ScheduleBytes];
    Qd::qdAes128ExpandKey(key.data(), enc);
    Qd::qdAes128ExpandDecryptKey(key.data(), dec);
    std::vector<u8> plain(85);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<u8>(i * 29 + 5);
    std::vector<u8> whole = plain;
    Qd::qdAes128CbcEncrypt(key.data(), static_cast<Qd::u32>(whole.size()), whole.data());

    std::vector<u8> pieces = plain;
    u8 chain[16] = {};
    Qd::qdAes128CbcEncryptChain(enc, chain, 16, pieces.data());
    Qd::qdAes128CbcEncryptChain(enc, chain, 48, pieces.data() + 16);
    Qd::qdAes128CbcEncryptChain(enc, chain, 21, pieces.data() + 64);
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(std::vector<u8>(chain, chain + 16), std::vector<u8>(whole.begin() + 64, whole.begin() + 80));

    u8 back[16] = {};
    Qd::qdAes128CbcDecryptChain(dec, back, 32, pieces.data());
    Qd::qdAes128CbcDecryptChain(dec, back, 53, pieces.data() + 32);
    EXPECT_EQ(pieces, plain);
    EXPECT_EQ(std::vector<u8>(back, back + 16), std::vector<u8>(whole.begin() + 64, whole.begin() + 80));

    // Fewer than 16 bytes: nothing changes, the chain included.
    u8 untouched[16] = {1};
    std::vector<u8> few = plain;
    Qd::qdAes128CbcEncryptChain(enc, untouched, 15, few.data());
    EXPECT_EQ(few, plain);
    EXPECT_EQ(untouched[0], 1);
}

} // namespace

// The cipher set-up is kept per key and direction: streams under more keys
// than are kept, interleaved with blocks and one-shots, give what a chain of
// each key alone gives, and a decryption after an encryption under the same
// key is not served by the encrypting set-up.
TEST(Aes128, InterleavedKeysAndDirectionsMatchSeparateRuns)
{
    constexpr int kKeys = 6;
    u8 keys[kKeys][16], enc[kKeys][Qd::kAes128ScheduleBytes], dec[kKeys][Qd::kAes128ScheduleBytes];
    for (int k = 0; k < kKeys; ++k) {
        for (int i = 0; i < 16; ++i)
            keys[k][i] = static_cast<u8>(k * 37 + i * 11 + 1);
        Qd::qdAes128ExpandKey(keys[k], enc[k]);
        Qd::qdAes128ExpandDecryptKey(keys[k], dec[k]);
    }
    std::vector<u8> plain(64 * 8);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<u8>(i * 97 + 3);
    // Each key's whole run, alone.
    std::vector<std::vector<u8>> whole(kKeys, plain);
    for (int k = 0; k < kKeys; ++k)
        Qd::qdAes128CbcEncrypt(keys[k], static_cast<Qd::u32>(plain.size()), whole[k].data());
    // The same runs as 64-byte frames, keys taken in turn, with a block and
    // a decryption of the previous frame between them.
    std::vector<std::vector<u8>> framed(kKeys, plain);
    u8 chains[kKeys][16] = {};
    for (size_t at = 0; at < plain.size(); at += 64)
        for (int k = 0; k < kKeys; ++k) {
            Qd::qdAes128CbcEncryptChain(enc[k], chains[k], 64, framed[k].data() + at);
            u8 block[16];
            std::memcpy(block, plain.data(), 16);
            Qd::qdAes128EncryptBlock(enc[(k + 1) % kKeys], block);
            Qd::qdAes128DecryptBlock(dec[(k + 1) % kKeys], block);
            EXPECT_EQ(0, std::memcmp(block, plain.data(), 16));
            std::vector<u8> frame(framed[k].begin() + static_cast<long>(at), framed[k].begin() + static_cast<long>(at) + 64);
            u8 iv[16] = {};
            if (at > 0)
                std::memcpy(iv, framed[k].data() + at - 16, 16);
            Qd::qdAes128CbcDecryptChain(dec[k], iv, 64, frame.data());
            EXPECT_EQ(0, std::memcmp(frame.data(), plain.data() + at, 64)) << k << " " << at;
        }
    for (int k = 0; k < kKeys; ++k)
        EXPECT_EQ(framed[k], whole[k]) << k;
}
