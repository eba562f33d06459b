// Payload codecs of compressed members: hand-built payloads decode as the
// format defines them, every encoder's output decodes back bit-exactly, and
// malformed payloads are refused without leaving the buffers.
#include "engine/io/lz_codes.h"
#include "engine/io/lz_decode.h"
#include "engine/io/lz_encode.h"
#include "engine/io/lz_huffman.h"
#include "tests/fixtures/lz_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Qd;

namespace {

using Bytes = std::vector<u8>;

// A payload from a string of '0' and '1' (other characters ignored), most
// significant bit first, zero-padded to a byte.
Bytes bits(const std::string& s) {
    Bytes out;
    int n = 0;
    u8 acc = 0;
    for (char c : s) {
        if (c != '0' && c != '1')
            continue;
        acc = static_cast<u8>((acc << 1) | (c == '1'));
        if (++n == 8) {
            out.push_back(acc);
            n = 0;
            acc = 0;
        }
    }
    if (n)
        out.push_back(static_cast<u8>(acc << (8 - n)));
    return out;
}

// n as a field of w bits.
std::string field(u32 v, int w) {
    std::string s;
    for (int i = w - 1; i >= 0; --i)
        s += ((v >> i) & 1) ? '1' : '0';
    return s + " ";
}

struct Ring {
    explicit Ring(u32 size) : data(size, 0xEE) { ring = {data.data(), size - 1, 0}; }
    Bytes data;
    QdzRing ring;
};

bool decodeBlocks(const Bytes& payload, Bytes& out) {
    return qdzDecodeBlocks(payload.data(), payload.size(), out.data(), out.size());
}
bool decodeModes(const Bytes& payload, Bytes& out) {
    return qdzDecodeModes(payload.data(), payload.size(), out.data(), out.size());
}

// ---- Hand-built payloads.

TEST(LzFlagged, LiteralThenOverlappingMatch) {
    Ring r(4096);
    Bytes payload = {0x02, 0x41, 0x00, 0x00};
    Bytes out(4);
    ASSERT_TRUE(qdzDecodeFlagged(r.ring, out.data(), payload.data(), payload.size(), out.size()));
    EXPECT_EQ(out, Bytes(4, 0x41));
    EXPECT_EQ(r.ring.counter, 4u);
    EXPECT_EQ(r.data[3], 0x41);
}

TEST(LzFlagged, Distance4096ReadsTheOldestRingSlot) {
    Ring r(4096);
    Bytes first(4096);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<u8>(i * 7 + 1);
    // 4096 literals fill the ring; then a match of 5 at distance 4096.
    Bytes payload;
    for (size_t i = 0; i < first.size(); i += 8) {
        payload.push_back(0);
        payload.insert(payload.end(), first.begin() + i, first.begin() + i + 8);
    }
    Bytes out(4096);
    ASSERT_TRUE(qdzDecodeFlagged(r.ring, out.data(), payload.data(), payload.size(), out.size()));
    EXPECT_EQ(out, first);
    Bytes match = {0x01, 0xF2, 0xFF}; // length 2 + 3, distance (0xFF << 4 | 0xF) + 1
    Bytes out2(5);
    ASSERT_TRUE(qdzDecodeFlagged(r.ring, out2.data(), match.data(), match.size(), out2.size()));
    EXPECT_EQ(out2, Bytes(first.begin(), first.begin() + 5));
}

TEST(LzModes, LiteralThenOverlappingMatch) {
    Bytes payload = {0x02, 0x10, 0x02, 0x41, 0x00, 0x00};
    Bytes out(4);
    ASSERT_TRUE(decodeModes(payload, out));
    EXPECT_EQ(out, Bytes(4, 0x41));
}

TEST(LzModes, BlockEndingMidGroupIsFollowedByTheNextHeader) {
    // Mode 1, two literal items; the flag byte's unused bits are set and
    // ignored. Then a stored block of one byte.
    Bytes payload = {0x02, 0x10, 0xFC, 'a', 'b', 0x00, 0x00, 'c'};
    Bytes out(3);
    ASSERT_TRUE(decodeModes(payload, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
}

TEST(LzModes, Mode15LongestWordGivesDistance32768Length10) {
    Bytes content(32768);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<u8>(i ^ (i >> 8));
    Bytes payload;
    for (size_t i = 0; i < content.size(); i += 4096) {
        payload.push_back(0xFF); // count 4095 + 1, mode 0
        payload.push_back(0x0F);
        payload.insert(payload.end(), content.begin() + i, content.begin() + i + 4096);
    }
    Bytes tail = {0x01, 0xF0, 0x01, 0xFF, 0xFF};
    payload.insert(payload.end(), tail.begin(), tail.end());
    Bytes out(32768 + 10);
    ASSERT_TRUE(decodeModes(payload, out));
    EXPECT_TRUE(std::equal(content.begin(), content.end(), out.begin()));
    EXPECT_TRUE(std::equal(content.begin(), content.begin() + 10, out.begin() + 32768));
}

TEST(LzModes, DistanceAndLengthWidthsPerMode) {
    // Mode 5: k = 2, scale 2: w = (length - 3) << 10 | (distance / 2 - 1).
    Bytes payload = {0x04, 0x50, 0x00, 'a', 'b', 'c', 'd',
                     0x02, 0x50, 0x02, 'e', 0x01, 0x04}; // match distance 4, length 4
    Bytes out(9);
    ASSERT_TRUE(decodeModes(payload, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abcdebcde");
}

// Kind 2 with a literal alphabet of three symbols of lengths 1, 2, 2: the
// longest-first codes are 1, 00, 01 (deflate order would be 0, 10, 11).
TEST(LzHuffman, LongestFirstCodeOrder) {
    std::string s;
    s += field(3, 16);
    s += field(0, 3) + field(1, 3) + field(1, 3); // code-length symbols 1 and 2: 0 and 1
    for (int i = 3; i < 19; ++i)
        s += field(0, 3);
    s += "0 1 1"; // lengths 1, 2, 2
    s += field(0, 16);
    for (int i = 0; i < 19; ++i)
        s += field(0, 3);
    s += "1 00 01 01 00 1"; // 0, 1, 2, 2, 1, 0
    Bytes payload = bits(s);
    Ring r(32768);
    Bytes out(6);
    ASSERT_TRUE(qdzDecodeHuffman(out.data(), payload.data(), payload.size(), r.ring, out.size()));
    EXPECT_EQ(out, (Bytes{0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(r.ring.counter, 6u);
}

// A complete longest-first code of lengths 1-15 (15 twice): the codes longer
// than the table's first level decode through its second part, the short
// ones through the first, each taking exactly its own bits; a long code that
// a short one would overlap is refused.
TEST(LzHuffman, LongestFirstCodesPastTheFirstLevel) {
    u8 lengths[16];
    for (int i = 0; i < 15; ++i)
        lengths[i] = static_cast<u8>(i + 1);
    lengths[15] = 15;
    u16 codes[16];
    lzLongestFirstCodes(lengths, 16, codes);
    auto table = std::make_unique<LzLongestFirstTable>();
    ASSERT_TRUE(qdzBuildLongestFirstTable(lengths, 16, *table));
    EXPECT_EQ(table->bits, 15);
    Bytes payload;
    LzBitWriter w(payload);
    const int order[] = {15, 0, 14, 11, 10, 12, 1, 13, 9, 2, 8, 3, 7, 4, 6, 5, 0, 15};
    for (int sym : order)
        w.put(codes[sym], lengths[sym]);
    w.align();
    LzBitReader br(payload.data(), payload.size());
    for (int sym : order) {
        br.refill();
        EXPECT_EQ(table->decode(br), sym);
    }
    EXPECT_FALSE(br.overrun());

    const u8 overlap[2] = {12, 1}; // 0000_0000_0000 and 0
    EXPECT_FALSE(qdzBuildLongestFirstTable(overlap, 2, *table));
    // Half the code space unused: the long codes decode, the rest fails.
    const u8 sparse[2] = {13, 13};
    ASSERT_TRUE(qdzBuildLongestFirstTable(sparse, 2, *table));
    Bytes unused = bits("0000000000001 0000000000000 1");
    LzBitReader ur(unused.data(), unused.size());
    ur.refill();
    EXPECT_EQ(table->decode(ur), 1);
    EXPECT_EQ(table->decode(ur), 0);
    EXPECT_EQ(table->decode(ur), -1);
}

// Literal 'A', a deflate length code with a distance code, and symbol 284
// (two bytes at distance 1). The lengths use symbol 16 right after a zero
// length, which repeats zeros.
TEST(LzHuffman, MatchCodesAndZeroRepeat) {
    std::string s;
    s += field(285, 16);
    // Code-length code: 0, 1, 2, 16 of length 3 (000, 001, 010, 011), 18 of length 1 (1).
    for (int i = 0; i < 19; ++i)
        s += field(i <= 2 || i == 16 ? 3 : i == 18 ? 1 : 0, 3);
    s += "000 011" + field(3, 2);  // 0, then six more zeros: 7
    s += "1" + field(58 - 11, 7);  // 58 zeros: 65
    s += "001";                     // 'A' length 1
    s += "1" + field(127, 7);       // 138 zeros
    s += "1" + field(52 - 11, 7);   // 52 zeros: up to 255
    s += "010";                     // 256 length 2
    s += "1" + field(27 - 11, 7);   // 257..283
    s += "010";                     // 284 length 2
    // Distance table: one symbol (code 0) of length 1.
    s += field(1, 16);
    for (int i = 0; i < 19; ++i)
        s += field(i == 1 ? 1 : 0, 3);
    s += "0";
    // 'A' (1), length 3 (00) at distance code 0 (0), then 284 (01).
    s += "1 00 0 01";
    Bytes payload = bits(s);
    Ring r(32768);
    Bytes out(6);
    ASSERT_TRUE(qdzDecodeHuffman(out.data(), payload.data(), payload.size(), r.ring, out.size()));
    EXPECT_EQ(std::string(out.begin(), out.end()), "AAAAAA");
}

// Kind 3/4 stored block, 24-bit size form, then the 9-bit form.
TEST(LzBlocks, StoredBlocksInBothSizeForms) {
    Bytes payload = bits("1" + field(0, 16) + field(5, 8) + "0");
    for (char c : std::string("hello"))
        payload.push_back(static_cast<u8>(c));
    Bytes second = bits("0" + field(0, 9) + "0");
    Bytes raw(1024);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<u8>(i * 13);
    payload.insert(payload.end(), second.begin(), second.end());
    payload.insert(payload.end(), raw.begin(), raw.end());
    Bytes out(5 + 1024);
    ASSERT_TRUE(decodeBlocks(payload, out));
    EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "hello");
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), out.begin() + 5));
}

// A Huffman block with an explicit distance and repeat symbol 1 twice (the
// second restores the first distance), lengths run-coded with 16 after a zero
// repeating the last nonzero length, then a stored block at the next byte.
std::string handHuffmanBlock() {
    std::string s = "1" + field(0, 16) + field(9, 8) + "1";
    // Code-length code: 18 -> 00; 0, 1, 2, 3, 16, 17 -> 010 011 100 101 110 111.
    for (int i = 0; i < 19; ++i)
        s += field(i <= 3 || i == 16 || i == 17 ? 3 : i == 18 ? 2 : 0, 3);
    // Literal/length lengths: 97-99 = 3, 100 = 0, 101-103 = 3, 256 = 2.
    s += "00" + field(97 - 11, 7);
    s += "101 101 101"; // 97, 98, 99
    s += "010";         // 100
    s += "110" + field(0, 2); // three more of length 3: 101-103
    s += "00" + field(127, 7) + "00" + field(14 - 11, 7); // 104-255
    s += "100";                                           // 256
    s += "00" + field(127, 7) + "00" + field(117 - 11, 7); // 257-511
    // Distance lengths: 1 and 5 of length 1.
    s += "010 011 111" + field(0, 3) + "011";
    s += "00" + field(127, 7) + "00" + field(127, 7) + "00" + field(26 - 11, 7);
    // Codes: 256 -> 00; 97 010, 98 011, 99 100, 101 101, 102 110, 103 111.
    // Distances: 1 -> 0, 5 -> 1 (explicit distance 2).
    s += "010 011";   // a b
    s += "00 1";      // length 2, distance 2: ab
    s += "00 0";      // length 2, repeat 1 (distance 1): bb
    s += "100";       // c
    s += "00 0";      // length 2, repeat 1 again (distance 2): bc
    return s;
}

TEST(LzBlocks, HandBuiltHuffmanBlockThenStored) {
    Bytes payload = bits(handHuffmanBlock() + "1" + field(0, 16) + field(3, 8) + "0");
    for (char c : std::string("xyz"))
        payload.push_back(static_cast<u8>(c));
    Bytes out(12);
    ASSERT_TRUE(decodeBlocks(payload, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "ababbbcbcxyz");
}

TEST(LzBlocks, ExplicitDistanceSlotAndLowBits) {
    // Distance symbol 15 is slot 1 (base 9, no extra bits) with low 3:
    // distance 12.
    std::string s = "1" + field(0, 16) + field(14, 8) + "1";
    // Code-length code: 0 -> 0 (length 1), 1 -> 10, 18 -> 11 (length 2).
    for (int i = 0; i < 19; ++i)
        s += field(i == 0 ? 1 : (i == 1 || i == 18) ? 2 : 0, 3);
    // Literal lengths: 'a' (97) and 256 of length 1.
    s += "11" + field(97 - 11, 7) + "10";
    s += "11" + field(127, 7) + "11" + field(20 - 11, 7) + "10"; // 98-255, 256
    s += "11" + field(127, 7) + "11" + field(117 - 11, 7);         // 257-511
    // Distance: symbol 4 + 8 + 3 = 15 alone, length 1.
    s += "11" + field(15 - 11, 7) + "10";
    s += "11" + field(127, 7) + "11" + field(127, 7) + "11" + field(16 - 11, 7); // 292 zeros
    // 'a' x 12 then a match of 2 at distance 12.
    // Codes: 97 -> 0, 256 -> 1; distance 15 -> 0.
    for (int i = 0; i < 12; ++i)
        s += "0";
    s += "1 0";
    Bytes payload = bits(s);
    Bytes out(14);
    ASSERT_TRUE(decodeBlocks(payload, out));
    EXPECT_EQ(out, Bytes(14, 'a'));
}

// A one-bit length code leaves 11 bits of the literal table's first level for
// the distance code after it, more than the distance table's first level
// holds: distance codes of every length there, up to one that continues in a
// sub-table, decode in the fast loop (the match comes before the block's last
// 288 bytes).
TEST(LzBlocks, DistanceCodesOfEveryLengthAfterAOneBitLengthCode) {
    for (int distLength : {1, 9, 10, 11, 15}) {
        SCOPED_TRACE(distLength);
        std::string s = "1" + field(1, 16) + field(302 - 256, 8) + "1";
        // Code-length code: four symbols of two bits in symbol order: 0, 1,
        // the distance's length (or 2 where that is 1) and 18.
        const int third = distLength == 1 ? 2 : distLength;
        int order[4] = {0, 1, third, 18};
        auto cl = [&](int sym) {
            for (int i = 0; i < 4; ++i)
                if (order[i] == sym)
                    return field(static_cast<u32>(i), 2);
            return std::string("?");
        };
        auto zeros = [&](int n) {
            std::string z;
            while (n >= 11) {
                const int r = std::min(n, 138);
                z += cl(18) + field(static_cast<u32>(r - 11), 7);
                n -= r;
            }
            for (; n > 0; --n)
                z += cl(0);
            return z;
        };
        for (int i = 0; i < 19; ++i)
            s += field((i == 0 || i == 1 || i == third || i == 18) ? 2 : 0, 3);
        // Literal lengths: 'a' (97) and 256 (a match of 2) of length 1.
        s += zeros(97) + cl(1) + zeros(256 - 98) + cl(1) + zeros(511 - 256);
        // Distance: symbol 15 (distance 12) alone, of the length under test.
        s += zeros(15) + cl(distLength) + zeros(LzBlockDistanceSymbols - 16);
        // 'a' x 12, a match of 2 at distance 12, 'a' x 288. Codes: 97 -> 0,
        // 256 -> 1; distance 15 -> distLength zeros.
        for (int i = 0; i < 12; ++i)
            s += "0";
        s += "1" + std::string(static_cast<size_t>(distLength), '0');
        for (int i = 0; i < 288; ++i)
            s += "0";
        Bytes payload = bits(s);
        Bytes out(302);
        ASSERT_TRUE(decodeBlocks(payload, out));
        EXPECT_EQ(out, Bytes(302, 'a'));
    }
}

// ---- Round trips on real encoder output.

struct Corpus {
    const char* name;
    Bytes data;
};

std::vector<Corpus> corpora() {
    std::vector<Corpus> c;
    c.push_back({"text", LzCorpus::text(300000)});
    c.push_back({"mixed", LzCorpus::mixed(300000)});
    c.push_back({"noise", LzCorpus::noise(100000)});
    c.push_back({"zeros", Bytes(70000, 0)});
    c.push_back({"tiny", Bytes{'x'}});
    return c;
}

const std::vector<Corpus>& sharedCorpora() {
    static const std::vector<Corpus> c = corpora();
    return c;
}

TEST(LzRoundTrip, FlaggedChunksShareTheRing) {
    for (const Corpus& c : sharedCorpora()) {
        SCOPED_TRACE(c.name);
        Ring r(4096);
        Bytes out(c.data.size());
        for (size_t begin = 0; begin < c.data.size(); begin += 4096) {
            size_t end = std::min(c.data.size(), begin + 4096);
            Bytes payload;
            qdzEncodeFlagged(c.data.data(), begin, end, payload);
            ASSERT_TRUE(qdzDecodeFlagged(r.ring, out.data() + begin, payload.data(), payload.size(),
                                         end - begin));
        }
        EXPECT_TRUE(out == c.data);
    }
}

TEST(LzRoundTrip, HuffmanChunksShareTheRing) {
    for (const Corpus& c : sharedCorpora()) {
        for (int level : {1, 9}) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            Ring r(32768);
            Bytes out(c.data.size());
            for (size_t begin = 0; begin < c.data.size(); begin += 32768) {
                size_t end = std::min(c.data.size(), begin + 32768);
                Bytes payload;
                qdzEncodeHuffman(c.data.data(), begin, end, level, payload);
                ASSERT_TRUE(qdzDecodeHuffman(out.data() + begin, payload.data(), payload.size(), r.ring,
                                             end - begin));
            }
            EXPECT_TRUE(out == c.data);
        }
    }
}

TEST(LzRoundTrip, BlocksWithEveryBlockSizeForm) {
    for (const Corpus& c : sharedCorpora()) {
        // 0: one block per 512 KiB; 4096: the 9-bit size form; 1000: the
        // 24-bit form with matches reaching back across blocks.
        for (size_t blockSize : {size_t(0), size_t(4096), size_t(1000)}) {
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(blockSize));
            Bytes payload;
            qdzEncodeBlocks(c.data.data(), c.data.size(), 6, blockSize, payload);
            Bytes out(c.data.size());
            ASSERT_TRUE(decodeBlocks(payload, out));
            EXPECT_TRUE(out == c.data);
            const size_t blocks = c.data.size() / (blockSize ? blockSize : 524288) + 1;
            if (std::string(c.name) == "noise") {
                EXPECT_LE(payload.size(), c.data.size() + 4 * blocks);
            }
            if (std::string(c.name) == "text" && blockSize == 0) {
                EXPECT_LT(payload.size(), c.data.size() / 3);
            }
        }
    }
}

TEST(LzRoundTrip, BlocksAtEveryLevel) {
    const Bytes& text = sharedCorpora()[0].data;
    Bytes sample(text.begin(), text.begin() + 70000);
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        Bytes payload;
        qdzEncodeBlocks(sample.data(), sample.size(), level, 0, payload);
        Bytes out(sample.size());
        ASSERT_TRUE(decodeBlocks(payload, out));
        EXPECT_TRUE(out == sample);
    }
}

TEST(LzRoundTrip, ModesAtEveryLevel) {
    for (const Corpus& c : sharedCorpora()) {
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            size_t n = std::min<size_t>(c.data.size(), 65536);
            Bytes payload;
            qdzEncodeModes(c.data.data(), n, level, payload);
            Bytes out(n);
            ASSERT_TRUE(qdzDecodeModes(payload.data(), payload.size(), out.data(), n));
            EXPECT_TRUE(std::equal(out.begin(), out.end(), c.data.begin()));
            if (std::string(c.name) == "noise") {
                EXPECT_EQ(payload.size(), n + 2 * ((n + 4095) / 4096)); // every block stored
            }
        }
    }
}

// ---- Malformed payloads.

TEST(LzMalformed, TruncatedEncoderOutputIsRefused) {
    const Bytes& text = sharedCorpora()[0].data;
    Bytes sample(text.begin(), text.begin() + 20000);
    Bytes out(sample.size());
    Bytes blocks, modes, huffman, flagged;
    qdzEncodeBlocks(sample.data(), sample.size(), 5, 0, blocks);
    qdzEncodeModes(sample.data(), sample.size(), 5, modes);
    qdzEncodeHuffman(sample.data(), 0, sample.size(), 5, huffman);
    qdzEncodeFlagged(sample.data(), 0, 4096, flagged);
    for (size_t cut : {size_t(1), size_t(2), size_t(7), size_t(100)}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(qdzDecodeBlocks(blocks.data(), blocks.size() - cut, out.data(), out.size()));
        EXPECT_FALSE(qdzDecodeModes(modes.data(), modes.size() - cut, out.data(), out.size()));
        Ring r2(32768);
        EXPECT_FALSE(qdzDecodeHuffman(out.data(), huffman.data(), huffman.size() - cut, r2.ring, out.size()));
        Ring r1(4096);
        EXPECT_FALSE(qdzDecodeFlagged(r1.ring, out.data(), flagged.data(), flagged.size() - cut, 4096));
    }
}

TEST(LzMalformed, DistancesAndLengthsOutsideTheOutput) {
    Bytes out(8);
    struct Case {
        const char* what;
        Bytes payload;
        size_t outSize;
    };
    const Case modes[] = {
        {"distance before the chunk", {0x01, 0x10, 0x01, 0x00, 0x00}, 3},
        {"match past the output", {0x02, 0x10, 0x02, 'a', 0x00, 0x02}, 4},
        {"stored past the output", {0x04, 0x00, 'a', 'b', 'c', 'd', 'e'}, 4},
        {"stored past the payload", {0x04, 0x00, 'a', 'b'}, 5},
        {"half a header", {0x04}, 5},
    };
    for (const Case& c : modes) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(qdzDecodeModes(c.payload.data(), c.payload.size(), out.data(), c.outSize));
    }
    // Kind 1: a distance reaching before the member's first byte.
    Ring r(4096);
    Bytes early = {0x02, 'a', 0x10, 0x00};
    EXPECT_FALSE(qdzDecodeFlagged(r.ring, out.data(), early.data(), early.size(), 4));
    // Kind 1: a match running past the output size.
    Ring r2(4096);
    Bytes longMatch = {0x02, 'a', 0x0F, 0x00};
    EXPECT_FALSE(qdzDecodeFlagged(r2.ring, out.data(), longMatch.data(), longMatch.size(), 8));
    // Blocks: a match before the chunk's first byte (a repeat distance of 1 at
    // the start) and a block larger than the output.
    std::string s = handHuffmanBlock();
    Bytes hand = bits(s);
    Bytes big(9);
    EXPECT_TRUE(qdzDecodeBlocks(hand.data(), hand.size(), big.data(), big.size()));
    EXPECT_FALSE(qdzDecodeBlocks(hand.data(), hand.size(), big.data(), 8)); // block of 9 > 8
    Bytes sizeOnly = bits("1" + field(0, 16) + field(9, 8) + "0");
    EXPECT_FALSE(qdzDecodeBlocks(sizeOnly.data(), sizeOnly.size(), big.data(), big.size()));
}

// The tables of MatchCodesAndZeroRepeat: 'A' -> 1, length 3 -> 00 with
// distance code 0 (distance 1), symbol 284 (two bytes at distance 1) -> 01.
std::string kindTwoTables() {
    std::string s = field(285, 16);
    for (int i = 0; i < 19; ++i)
        s += field(i <= 2 || i == 16 ? 3 : i == 18 ? 1 : 0, 3);
    s += "000 011" + field(3, 2) + "1" + field(58 - 11, 7) + "001" + "1" + field(127, 7) + "1" + field(52 - 11, 7);
    s += "010" + std::string("1") + field(27 - 11, 7) + "010";
    s += field(1, 16);
    for (int i = 0; i < 19; ++i)
        s += field(i == 1 ? 1 : 0, 3);
    return s + "0";
}

// A block of `size` bytes whose literal 'a' (97) is 0 and length 2 (256) is
// 1, and whose distance symbols 0 (repeat distance, 1 at the block start)
// and 15 (distance 12) are 0 and 1.
std::string blockWithRepeatAndTwelve(u32 size) {
    std::string s = "1" + field(0, 16) + field(size, 8) + "1";
    for (int i = 0; i < 19; ++i)
        s += field(i == 0 ? 1 : (i == 1 || i == 18) ? 2 : 0, 3);
    s += "11" + field(97 - 11, 7) + "10";
    s += "11" + field(127, 7) + "11" + field(20 - 11, 7) + "10";
    s += "11" + field(127, 7) + "11" + field(117 - 11, 7);
    s += "10" + std::string("11") + field(14 - 11, 7) + "10"; // 0, then 1-14 zero, 15
    s += "11" + field(127, 7) + "11" + field(127, 7) + "11" + field(16 - 11, 7);
    return s;
}

TEST(LzMalformed, DistanceBeforeTheChunksFirstByte) {
    // Kind 2: a match reaching before the first byte the ring has seen is
    // refused; one byte less far is accepted. The ring's unseen bytes are
    // 0xEE, so a missing check would show as 0xEE in the output.
    struct HuffmanCase {
        const char* what;
        u32 counter;    // bytes the ring has seen before the chunk
        std::string symbols;
        size_t outSize;
        bool ok;
    };
    const HuffmanCase huffman[] = {
        {"distance 1 at the member's first byte", 0, "01", 2, false},
        {"distance 1 after one literal", 0, "1 01", 3, true},
        {"distance 1 reaching one byte back into the ring", 1, "01", 2, true},
        {"length 3 at distance 1 at the first byte", 0, "00 0", 3, false},
    };
    for (const HuffmanCase& c : huffman) {
        SCOPED_TRACE(c.what);
        Bytes payload = bits(kindTwoTables() + c.symbols);
        Ring r(32768);
        r.ring.counter = c.counter;
        Bytes out(c.outSize, 0);
        EXPECT_EQ(qdzDecodeHuffman(out.data(), payload.data(), payload.size(), r.ring, out.size()), c.ok);
    }

    // Kinds 3 and 4: matches copy from the chunk's own output only.
    struct BlockCase {
        const char* what;
        u32 size;
        std::string symbols;
        bool ok;
    };
    const BlockCase blocks[] = {
        {"repeat distance 1 at the chunk's first byte", 2, "1 0", false},
        {"repeat distance 1 after one literal", 3, "0 1 0", true},
        {"distance 12 after 11 literals", 13, "00000000000 1 1", false},
        {"distance 12 after 12 literals", 14, "000000000000 1 1", true},
    };
    for (const BlockCase& c : blocks) {
        SCOPED_TRACE(c.what);
        Bytes payload = bits(blockWithRepeatAndTwelve(c.size) + c.symbols);
        Bytes out(c.size, 0);
        EXPECT_EQ(qdzDecodeBlocks(payload.data(), payload.size(), out.data(), out.size()), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, Bytes(c.size, 'a'));
        }
    }
}

TEST(LzMalformed, CodeTablesThatCannotBeBuilt) {
    LzDeflateTable deflate;
    LzLongestFirstTable longest;
    const u8 over[3] = {1, 1, 1}; // three codes of one bit
    EXPECT_FALSE(qdzBuildDeflateTable(over, 3, deflate));
    EXPECT_FALSE(qdzBuildLongestFirstTable(over, 3, longest));
    const u8 tooLong[2] = {16, 1};
    EXPECT_FALSE(qdzBuildDeflateTable(tooLong, 2, deflate));
    // Lengths 1, 2, 3: incomplete but prefix-free in deflate order; in
    // longest-first order the length-2 code would be a prefix of another.
    const u8 incomplete[3] = {1, 2, 3};
    EXPECT_TRUE(qdzBuildDeflateTable(incomplete, 3, deflate));
    EXPECT_FALSE(qdzBuildLongestFirstTable(incomplete, 3, longest));
    const u8 none[4] = {0, 0, 0, 0};
    EXPECT_TRUE(qdzBuildLongestFirstTable(none, 4, longest));
    EXPECT_EQ(longest.bits, 0);

    // Kind 2: a zero run passing the alphabet's end.
    std::string s = field(5, 16);
    for (int i = 0; i < 19; ++i)
        s += field(i == 17 ? 1 : 0, 3);
    s += "0" + field(7, 3); // 10 zeros into 5 symbols
    Bytes payload = bits(s);
    Ring r(32768);
    Bytes out(4);
    EXPECT_FALSE(qdzDecodeHuffman(out.data(), payload.data(), payload.size(), r.ring, out.size()));
    // Kind 2: more symbols than a table entry can name.
    Bytes many = bits(field(4097, 16));
    many.resize(16, 0);
    EXPECT_FALSE(qdzDecodeHuffman(out.data(), many.data(), many.size(), r.ring, out.size()));
}

TEST(LzMalformed, RandomPayloadsStayInBounds) {
    // Random bytes are mostly refused; either way the decoders stay inside
    // their buffers (the sanitizer builds check that) and produce no more
    // than asked.
    LzCorpus::Rng rng(99);
    Bytes out(5000 + 8);
    for (int round = 0; round < 300; ++round) {
        Bytes payload = LzCorpus::noise(1 + rng.below(600), round);
        size_t n = 1 + rng.below(5000);
        out[n] = 0xA5;
        Ring r1(4096), r2(32768);
        qdzDecodeFlagged(r1.ring, out.data(), payload.data(), payload.size(), n);
        qdzDecodeHuffman(out.data(), payload.data(), payload.size(), r2.ring, n);
        qdzDecodeBlocks(payload.data(), payload.size(), out.data(), n);
        qdzDecodeModes(payload.data(), payload.size(), out.data(), n);
        EXPECT_EQ(out[n], 0xA5);
    }
}

} // namespace
