/*
 * Pins the results of the engine's CRC-32, SHA-256, SHA-1 and lookup-style hash functions against
 * fixed reference values. A second kind of check feeds the same bytes in different ways, such as
 * misaligned, split at awkward places or byte by byte, and demands the same result as one whole
 * call. The SHA-256 tests go through small helpers that run init, update and final in that order
 * and return the digest as a byte vector, which is compared with standard hex text rearranged into
 * the engine's byte order. A memory-backed input stream supplies the data for the stream form of
 * the CRC.
 */
#include "engine/core/crc32.h"
#include "engine/core/digest_sha1.h"
#include "engine/core/hash.h"
#include "engine/core/sha256.h"
#include "engine/core/vector.h"
#include "engine/io/input_stream.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace Qd;

namespace {

// The 1000-byte pattern that the reference values below were computed over.
std::vector<u8> pattern(size_t n)
{
    std::vector<u8> v(n);
    // The value wraps to a byte: index 36 gives 255 and index 37 gives 262, stored as 6. Because 7
    // is odd, values repeat only after 256 positions, so neighbouring 64-byte blocks differ and a
    // skipped or swapped block changes the result.
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<u8>(i * 7 + 3);
    return v;
}

// A digest in the engine's order: the eight words of the standard hex form,
// each stored least significant byte first.
std::vector<u8> engineOrder(const char* hex)
{
    std::vector<u8> out;
    for (int w = 0; w < 8; ++w) {
        // Parses eight hex digits as one number, so "ba7816bf" becomes 0xba7816bf and the inner
        // loop emits bf 16 78 ba. The text must hold 64 hex digits.
        u32 word = static_cast<u32>(std::stoul(std::string(hex + 8 * w, 8), nullptr, 16));
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<u8>(word >> (8 * b)));
    }
    return out;
}

// Takes the state by const reference, so a test can look at the digest midway and go on updating
// the same state.
std::vector<u8> finalOf(const Sha256State& s)
{
    u8 d[32];
    qdSha256Final(s, d);
    return std::vector<u8>(d, d + 32);
}

std::vector<u8> sha256Of(const void* data, size_t n)
{
    Sha256State s;
    qdSha256Init(s);
    qdSha256Update(data, s, n);
    return finalOf(s);
}

// Input stream over a memory block that delivers at most `limit` bytes.
class MemoryStream : public InputStream {
public:
    // Keeps only the pointer, so the block has to outlive the stream.
    MemoryStream(const u8* data, s32 size) : m_data(data), m_size(size) {}
    void close() override {}
    s32 readRaw(void* destination, s32 count, StreamStatus& status) override
    {
        // The smaller of what remains and what is asked for. With 5000 bytes and a request for
        // 6000, the first call delivers 5000; the next finds n at 0 and reports through the
        // status.
        s32 n = m_size - m_pos < count ? m_size - m_pos : count;
        if (n <= 0) {
            status.code = 1;
            return 0;
        }
        std::memcpy(destination, m_data + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }
    bool seekRaw(s64 position, StreamStatus&) override
    {
        m_pos = static_cast<s32>(position);
        return true;
    }
    void reset() override { m_pos = 0; }

private:
    const u8* m_data;
    s32 m_size;
    s32 m_pos = 0;
};

} // namespace

TEST(Crc32, CheckValueAndReference)
{
    EXPECT_EQ(qdCrc32("123456789", 9), 0xCBF43926u);
    // The all-ones start and the final inversion of CRC-32 cancel out when no byte is added, so
    // empty input gives 0.
    EXPECT_EQ(qdCrc32("", 0), 0u);
    // Reference from an independent CRC-32 (the Python standard library).
    std::vector<u8> data = pattern(1000);
    EXPECT_EQ(qdCrc32(data.data(), data.size()), 0x17bc2a46u);
}

TEST(Crc32, AlignmentAndPiecesDoNotChangeTheResult)
{
    std::vector<u8> data = pattern(1000);
    const u32 whole = qdCrc32(data.data(), data.size());
    // Eight spare bytes leave room for the largest offset, 7. Offsets 0 to 7 put the data at each
    // possible position relative to an 8-byte boundary.
    std::vector<u8> shifted(data.size() + 8);
    for (size_t offset = 0; offset < 8; ++offset) {
        std::memcpy(shifted.data() + offset, data.data(), data.size());
        EXPECT_EQ(qdCrc32(shifted.data() + offset, data.size()), whole) << offset;
    }
    for (size_t cut : {1u, 3u, 7u, 8u, 13u, 500u, 999u}) {
        u32 crc;
        // The running value is not yet inverted. Whoever uses init and add must apply ~ at the end
        // to get what qdCrc32 returns, and must not do so between pieces.
        qdCrc32Init(crc);
        qdCrc32Add(crc, data.data(), cut);
        qdCrc32Add(crc, data.data() + cut, data.size() - cut);
        EXPECT_EQ(~crc, whole) << cut;
    }
}

TEST(Crc32, WordsAreTheirLittleEndianBytes)
{
    const u32 words[3] = {0x34333231u, 0x38373635u, 0x00000039u};
    u8 bytes[12];
    std::memcpy(bytes, words, 12);
    // These 12 bytes are "123456789" and three zero bytes, so the result is not the check value.
    // Below, the third word is replaced by the single byte "9", which makes the input exactly the
    // nine check digits.
    EXPECT_EQ(qdCrc32Words(3, words), qdCrc32(bytes, 12));
    u32 crc;
    qdCrc32Init(crc);
    qdCrc32AddUInt32(crc, 0x34333231u);
    qdCrc32AddUInt32(crc, 0x38373635u);
    qdCrc32Add(crc, "9", 1);
    EXPECT_EQ(~crc, 0xCBF43926u);
}

TEST(Crc32, StreamInPiecesAndShortStreams)
{
    std::vector<u8> data = pattern(10000);
    MemoryStream s(data.data(), static_cast<s32>(data.size()));
    u32 out = 0;
    ASSERT_TRUE(qdCrc32Stream(s, 10000, out));
    EXPECT_EQ(out, qdCrc32(data.data(), data.size()));

    MemoryStream shortStream(data.data(), 5000);
    // A recognisable start value shows that a failed read leaves the output alone: the stream ends
    // 1000 bytes short of the 6000 asked for.
    u32 untouched = 0x12345678u;
    EXPECT_FALSE(qdCrc32Stream(shortStream, 6000, untouched));
    EXPECT_EQ(untouched, 0x12345678u);

    MemoryStream empty(data.data(), 0);
    // A length of zero succeeds even on a stream with nothing to give, and yields the CRC of empty
    // input.
    ASSERT_TRUE(qdCrc32Stream(empty, 0, out));
    EXPECT_EQ(out, 0u);
}

TEST(Sha256, StandardVectorsInEngineWordOrder)
{
    struct Case {
        const char* message;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256Of(c.message, std::strlen(c.message)), engineOrder(c.hex)) << c.message;
        Sha256State one;
        // The one-shot form leaves the digest in the state's h words instead of a byte array.
        // Their memory is compared directly with the engine-order bytes, which matches on a
        // little-endian machine.
        qdSha256Digest(c.message, one, std::strlen(c.message));
        std::vector<u8> expected = engineOrder(c.hex);
        EXPECT_EQ(std::memcmp(one.h, expected.data(), 32), 0) << c.message;
    }
    // The empty digest's first word e3b0c442 is stored 42 c4 b0 e3.
    std::vector<u8> empty = sha256Of("", 0);
    EXPECT_EQ(empty[0], 0x42);
    EXPECT_EQ(empty[3], 0xe3);
}

TEST(Sha256, PaddingBoundariesAndFeedingPatterns)
{
    // References from an independent SHA-256 (the Python standard library)
    // over the pattern's first n bytes; 55 bytes pad in one block, 56 need two.
    struct Case {
        size_t n;
        const char* hex;
    } cases[] = {
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {1000, "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371"},
    };
    std::vector<u8> data = pattern(1000);
    // Room for the longest case, 1000 bytes, behind an offset of 3.
    std::vector<u8> shifted(1003);
    for (const Case& c : cases) {
        std::vector<u8> expected = engineOrder(c.hex);
        EXPECT_EQ(sha256Of(data.data(), c.n), expected) << c.n;
        // Unaligned input.
        std::memcpy(shifted.data() + 3, data.data(), c.n);
        EXPECT_EQ(sha256Of(shifted.data() + 3, c.n), expected) << c.n;
        // Byte by byte, and in uneven pieces.
        Sha256State s;
        qdSha256Init(s);
        for (size_t i = 0; i < c.n; ++i)
            qdSha256AddByte(s, data[i]);
        EXPECT_EQ(finalOf(s), expected) << c.n;
        Sha256State p;
        qdSha256Init(p);
        for (size_t i = 0; i < c.n;) {
            // Steps alternate between 1 and 14: i = 0 gives 1, i = 1 gives 14, i = 15 gives 1
            // again. A pair covers 15 bytes, which does not divide 64, so piece edges drift across
            // the block boundaries.
            size_t step = (i % 5) * 13 + 1;
            // Keeps the last piece inside the message: for n = 55 the step at i = 46 would be 14
            // and is cut to 9.
            if (step > c.n - i)
                step = c.n - i;
            qdSha256Update(data.data() + i, p, step);
            i += step;
        }
        EXPECT_EQ(finalOf(p), expected) << c.n;
        Sha256State one;
        qdSha256Digest(data.data(), one, c.n);
        EXPECT_EQ(std::memcmp(one.h, expected.data(), 32), 0) << c.n;
    }
}

TEST(Sha256, FinalLeavesTheStateForMoreUpdates)
{
    Sha256State s;
    qdSha256Init(s);
    // Two finals in a row must agree, which fails if the padding of the first is folded into the
    // state.
    EXPECT_EQ(finalOf(s), finalOf(s));
    qdSha256Update("ab", s, 2);
    std::vector<u8> ab = finalOf(s);
    EXPECT_EQ(ab, sha256Of("ab", 2));
    qdSha256Update("c", s, 1);
    EXPECT_EQ(finalOf(s), sha256Of("abc", 3));
}

TEST(Sha1, StandardVectors)
{
    u32 h[5];
    qdSha1Digest("abc", h, 3);
    const u32 abc[5] = {0xa9993e36u, 0x4706816au, 0xba3e2571u, 0x7850c26cu, 0x9cd0d89du};
    // SHA-1 results are five native words, compared as numbers with the standard hex form; no
    // engineOrder step is involved.
    EXPECT_EQ(std::memcmp(h, abc, sizeof abc), 0);
    qdSha1Digest("", h, 0);
    const u32 empty[5] = {0xda39a3eeu, 0x5e6b4b0du, 0x3255bfefu, 0x95601890u, 0xafd80709u};
    EXPECT_EQ(std::memcmp(h, empty, sizeof empty), 0);
    const char* m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // 56 bytes plus the 0x80 marker and the 8-byte length exceed 64, so this message takes two
    // blocks.
    qdSha1Digest(m448, h, 56);
    const u32 two[5] = {0x84983e44u, 0x1c3bd26eu, 0xbaae4aa1u, 0xf95129e5u, 0xe54670f1u};
    EXPECT_EQ(std::memcmp(h, two, sizeof two), 0);
}

TEST(Sha256, WholeBlocksAfterAPartialStart)
{
    // A start that leaves bytes in the block, then enough input for whole
    // blocks straight from the input, and a tail.
    std::vector<u8> data = pattern(1000);
    Sha256State one;
    qdSha256Digest(data.data(), one, data.size());
    // The first pieces end inside a word (1, 3), on a word (4), one byte short of a block (63),
    // exactly on it (64) and just beyond it (65).
    for (size_t first : {1u, 3u, 4u, 31u, 63u, 64u, 65u}) {
        Sha256State s;
        qdSha256Init(s);
        qdSha256Update(data.data(), s, first);
        qdSha256Update(data.data() + first, s, data.size() - first);
        u8 d[32];
        qdSha256Final(s, d);
        EXPECT_EQ(std::memcmp(d, one.h, 32), 0) << first;
        // 1000 bytes are 8000 bits, and 1000 % 64 leaves 40 bytes waiting. Despite its name,
        // blockCount holds the bytes pending in the block. Both are read after the final, so the
        // final must not count its padding here.
        EXPECT_EQ(s.bitCount, 8000u);
        EXPECT_EQ(s.blockCount, 1000 % 64);
    }
}

// The block functions on the padded one-block message "abc": the chaining
// words after one compression are the published digest.
TEST(BlockCompression, PaddedAbcGivesTheStandardWords)
{
    // The bytes 'a', 'b', 'c' and the 0x80 padding marker, most significant first. The last word
    // is the message length in bits, 3 * 8 = 24.
    u32 words[16] = {0x61626380u};
    words[15] = 24;
    Sha256State s;
    qdSha256Init(s);
    qdSha256Block(s, words);
    const u32 sha256[8] = {0xba7816bfu, 0x8f01cfeau, 0x414140deu, 0x5dae2223u,
                           0xb00361a3u, 0x96177a9cu, 0xb410ff61u, 0xf20015adu};
    EXPECT_EQ(std::memcmp(s.h, sha256, sizeof sha256), 0);
    // The block function changes only the chaining words; counting bytes and bits is left to the
    // callers that feed data.
    EXPECT_EQ(s.blockCount, 0);
    EXPECT_EQ(s.bitCount, 0u);

    u32 h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    // SHA-1 pads this message the same way as SHA-256, so the words are used again. That relies on
    // qdSha256Block leaving its input unchanged.
    qdSha1Block(h, words);
    const u32 sha1[5] = {0xa9993e36u, 0x4706816au, 0xba3e2571u, 0x7850c26cu, 0x9cd0d89du};
    EXPECT_EQ(std::memcmp(h, sha1, sizeof sha1), 0);
}

// The values below come from a separate Python implementation of the
// published lookup2 and lookup3 steps with this engine's start values.
TEST(Lookup2, EmptyAndKnownValues)
{
    qdHashState s;
    qdHashInit(s);
    EXPECT_EQ(s.a, 0x9E3779B9u);
    EXPECT_EQ(s.b, 0x9E3779B9u);
    EXPECT_EQ(s.c, 0u);
    EXPECT_EQ(qdHashFinish(s), 0xbd49d10du);
    u32 a = 0x9E3779B9u, b = 0x9E3779B9u, c = 0;
    // Finishing an empty state comes down to one mix of the start values. The arguments run c, b,
    // a, and the result is taken from c.
    qdHashMix(c, b, a);
    EXPECT_EQ(c, 0xbd49d10du);
    EXPECT_EQ(qdHashStringLookup2("abc", 3), 0x6b122736u);
    EXPECT_EQ(qdHashThreeWords(1, 2, 3), 0x570aff90u);
}

TEST(Lookup2, SplitInputGivesTheSameState)
{
    u8 msg[25];
    for (int i = 0; i < 25; ++i)
        msg[i] = static_cast<u8>(i + 1);
    qdHashState whole;
    qdHashInit(whole);
    qdHashUpdate(msg, whole, 25);
    EXPECT_EQ(qdHashFinish(whole), 0x6ac4914bu);
    // The cuts lie around the 12-byte group that lookup2 mixes at a time. The comparison covers
    // the whole state struct, so the stored pending bytes must match too, not just the final hash.
    for (size_t cut : {1u, 5u, 11u, 12u, 13u, 24u}) {
        qdHashState split;
        qdHashInit(split);
        qdHashUpdate(msg, split, cut);
        qdHashUpdate(msg + cut, split, 25 - cut);
        EXPECT_EQ(std::memcmp(&split, &whole, sizeof whole), 0) << cut;
    }
    // 25 bytes are two groups of 12 and one byte left over.
    EXPECT_EQ(whole.pending, 1u);
    EXPECT_EQ(whole.total, 25u);
    // The finish leaves the state alone.
    qdHashState copy = whole;
    qdHashFinish(whole);
    EXPECT_EQ(std::memcmp(&copy, &whole, sizeof whole), 0);
    // A word goes in as its four bytes, lowest first.
    qdHashState w, bytes;
    qdHashInit(w);
    qdHashInit(bytes);
    // One byte goes in first so that the following word does not start on a word boundary of the
    // pending group.
    qdHashUpdate("x", w, 1);
    qdHashUpdate("x", bytes, 1);
    qdHashUpdateUInt32(w, 0x04030201u);
    qdHashUpdate("\x01\x02\x03\x04", bytes, 4);
    EXPECT_EQ(std::memcmp(&w, &bytes, sizeof w), 0);
}

TEST(Lookup3Words, EdgeLengths)
{
    alignas(4) u8 msg[28];
    for (int i = 0; i < 28; ++i)
        msg[i] = static_cast<u8>(i + 1);
    EXPECT_EQ(qdHashWords(msg, 0), 0x0d35ebf2u); // the final of the start values only
    // One whole word and a tail of three bytes.
    EXPECT_EQ(qdHashWords(msg, 7), 0x83b42fd2u);
    EXPECT_EQ(qdHashWords(msg, 12), 0xc414e39bu); // three words: no mix
    EXPECT_EQ(qdHashWords(msg, 17), 0xe16dae6cu); // one mix, a word, a byte
}

TEST(ByteHash, KnownValuesAndPoints)
{
    EXPECT_EQ(qdHashStringBytes("", 0), 0xaf09d5ddu);
    EXPECT_EQ(qdHashStringBytes("abc", 3), 0xa14da293u);
    qdByteHashState s;
    qdByteHashInit(s);
    // Adding a byte, then a run of bytes, has to give the same hash as the single call on "abc"
    // above.
    qdByteHashAdd(s, 'a');
    qdByteHashAddBytes(s, "bc", 2);
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(qdByteHashFinish(s), 0xa14da293u);

    EXPECT_EQ(qdHashPoint3(1.0f, 2.0f, 3.0f), 0x08e2b494u);
    EXPECT_EQ(qdHashPoint3(Point3_float(1.0f, 2.0f, 3.0f)), qdHashPoint3(1.0f, 2.0f, 3.0f));
    // 0.0f and -0.0f compare equal as floats but differ in the sign bit, and the hash sees the
    // bits. Points that compare equal can therefore hash differently.
    EXPECT_NE(qdHashPoint3(0.0f, 0.0f, 0.0f), qdHashPoint3(-0.0f, 0.0f, 0.0f));

    // Each step is hash * 31 + byte from a start of 5381: 166908 after 'a', 5174246 after 'b' and
    // 160401725 after 'c', which is 0x098f893d.
    EXPECT_EQ(qdHashBytes31("abc", 3), 0x098f893du);
    EXPECT_EQ(qdHashBytes31("", 0), 5381u);
    // Gives 166811 + 255 = 167066; a sign-extended byte would add -1 and give 166810.
    EXPECT_EQ(qdHashBytes31("\xff", 1), 5381u * 31 + 255); // bytes are unsigned
}
