// QdzInputStream over packed members: every profile and chunk kind reads back
// whole through the buffered readers, requests never receive more than they
// asked for, and malformed members end with a clear status.
#include "engine/core/crc32.h"
#include "engine/io/input_stream.h"
#include "engine/io/io_limits.h"
#include "engine/io/lz.h"
#include "engine/io/lz_chunk.h"
#include "engine/io/qdz_input_stream.h"
#include "tests/fixtures/lz_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Qd;

namespace {

using Bytes = std::vector<u8>;

// A source that delivers its bytes in small pieces through a small window,
// so that payloads straddle the window and take the input-buffer path.
class TrickleStream : public InputStream {
public:
    // The data is copied into the stream, so the caller's vector need not outlive it. The window
    // sets the base class's buffer size, while piece caps a single raw read.
    TrickleStream(const Bytes& data, s32 window, s32 piece) : m_data(data), m_piece(piece) {
        setBufferSize(window);
    }
    void close() override {}
    s32 readRaw(void* destination, s32 count, StreamStatus& status) override {
        s64 left = static_cast<s64>(m_data.size()) - m_at;
        // A read gives the smallest of the request, the bytes left and the piece size. With a
        // piece of 300, a request for 512 gets 300 at first, so the reader must accept short
        // reads.
        s32 n = static_cast<s32>(std::min<s64>({count, left, m_piece}));
        if (n <= 0) {
            status.set(StreamEndOfData);
            return 0;
        }
        std::memcpy(destination, m_data.data() + m_at, static_cast<size_t>(n));
        m_at += n;
        return n;
    }
    // No range check is made: a position at or beyond the end leaves nothing to read, and readRaw
    // then reports end of data.
    bool seekRaw(s64 position, StreamStatus&) override {
        m_at = position;
        return true;
    }
    void reset() override {}

private:
    Bytes m_data;
    s32 m_piece;
    s64 m_at = 0;
};

Bytes pack(const Bytes& content, int profile, int kind, bool checked, int level = 5) {
    QdzPackOptions o;
    o.kind = kind;
    o.checked = checked;
    o.level = level;
    Bytes out;
    // EXPECT is used because a fatal assertion needs a function returning void; a failed pack is
    // reported and the test goes on.
    EXPECT_TRUE(qdzPackMember(content.data(), content.size(), profile, o, out));
    return out;
}

// Profile number and check flag share the one byte that open() takes.
u8 flags(int profile, bool checked) { return static_cast<u8>(profile | (checked ? QdzFlagChecked : 0)); }

// Reads the whole member through the base readers in pieces of `piece`.
Bytes readAll(InputStream& s, size_t size, s32 piece) {
    Bytes out(size + 1);
    size_t got = 0;
    while (got < size) {
        // The request is capped at what is left of the member, so a short result is a failure and
        // not the normal end. On failure the loop stops and the caller sees a shorter vector.
        s32 want = static_cast<s32>(std::min<size_t>(piece, size - got));
        s32 n = s.read(out.data() + got, want);
        EXPECT_EQ(n, want) << "status " << s.status().code;
        if (n != want)
            break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
}

struct Combo {
    int profile;
    int kind;
};

// Pairs of profile and chunk kind that belong together. Some others are refused by the reader, as
// HeadersOutsideTheProfileAreRefused shows: profile 2 takes no stored chunks, for instance, and
// profile 3 no kind 1.
const Combo combos[] = {
    {1, QdzChunkStored}, {1, QdzChunkFlagged},     {1, QdzChunkBlocksSized}, {1, QdzChunkModesSized},
    {2, QdzChunkBlocks}, {2, QdzChunkBlocksSized}, {2, QdzChunkModes},       {2, QdzChunkModesSized},
    {3, QdzChunkStored}, {3, QdzChunkHuffman},     {3, QdzChunkModesSized},  {4, QdzChunkModes},
    {4, QdzChunkModesSized}, {4, QdzChunkBlocksSized},
};

TEST(QdzStream, EveryProfileAndKindReadsBack) {
    const Bytes corpora[] = {LzCorpus::text(600000), LzCorpus::mixed(200000), LzCorpus::noise(70000)};
    for (const Bytes& content : corpora) {
        for (const Combo& c : combos) {
            for (bool checked : {false, true}) {
                SCOPED_TRACE("profile " + std::to_string(c.profile) + " kind " + std::to_string(c.kind) +
                             (checked ? " checked" : "") + " size " + std::to_string(content.size()));
                Bytes packed = pack(content, c.profile, c.kind, checked);
                // The reader works through a pointer to its source. Declaring the source first
                // makes it outlive the reader, since locals are destroyed in reverse order.
                MemoryInputStream source(packed.data(), static_cast<s32>(packed.size()));
                QdzInputStream s;
                ASSERT_TRUE(s.open(&source, static_cast<s32>(content.size()), flags(c.profile, checked)));
                Bytes got = readAll(s, content.size(), 100000);
                EXPECT_TRUE(got == content);
                u8 extra;
                // One byte past the content must fail with end of data, which shows that the
                // reader stops at the size given to open().
                EXPECT_FALSE(s.readByte(extra));
                EXPECT_EQ(s.status().code, StreamEndOfData);
            }
        }
    }
}

TEST(QdzStream, OddRequestsAndATrickleSource) {
    Bytes content = LzCorpus::text(150000, 7);
    for (const Combo& c : combos) {
        SCOPED_TRACE("profile " + std::to_string(c.profile) + " kind " + std::to_string(c.kind));
        Bytes packed = pack(content, c.profile, c.kind, true);
        // A window of 512 bytes filled at most 300 at a time cannot hold a larger payload whole,
        // so payloads have to be gathered from several reads.
        TrickleStream source(packed, 512, 300);
        QdzInputStream s;
        ASSERT_TRUE(s.open(&source, static_cast<s32>(content.size()), flags(c.profile, true)));
        Bytes got;
        // Mixed request sizes: single bytes, odd pieces, whole blocks.
        const s32 pieces[] = {1, 7, 4095, 4097, 70000, 3};
        // The index runs on through the six sizes and wraps, so small and large requests fall at
        // changing places within the chunks.
        size_t k = 0;
        while (got.size() < content.size()) {
            s32 want = static_cast<s32>(std::min<size_t>(pieces[k++ % 6], content.size() - got.size()));
            size_t at = got.size();
            // Resizing may move the vector, so the destination is worked out from the saved offset
            // afterwards.
            got.resize(at + static_cast<size_t>(want));
            ASSERT_EQ(s.read(got.data() + at, want), want) << "status " << s.status().code;
        }
        EXPECT_TRUE(got == content);
    }
}

// readRaw never writes past its count, whatever the chunk sizes; the rest of
// a chunk is handed out by the next requests.
TEST(QdzStream, RawRequestsNeverReceiveMoreThanAsked) {
    Bytes content = LzCorpus::mixed(20000, 5);
    for (int kind : {QdzChunkFlagged, QdzChunkStored, QdzChunkModesSized}) {
        SCOPED_TRACE(kind);
        Bytes packed = pack(content, 1, kind, false);
        MemoryInputStream source(packed.data(), static_cast<s32>(packed.size()));
        QdzInputStream s;
        ASSERT_TRUE(s.open(&source, static_cast<s32>(content.size()), flags(1, false)));
        Bytes got;
        // Calling readRaw directly bypasses the base class's buffering, so the status is passed in
        // by the test.
        StreamStatus st;
        // 5000 takes one 4096 chunk and leaves the next pending; the small
        // requests that follow each get at most what they ask.
        const s32 requests[] = {5000, 100, 1, 3000, 4096, 9000};
        for (size_t i = 0; got.size() < content.size(); ++i) {
            s32 want = requests[i % 6];
            // 64 guard bytes follow the requested range; a change in one of them reveals a write
            // past the request.
            Bytes buf(static_cast<size_t>(want) + 64, 0xCC);
            s32 n = s.readRaw(buf.data(), want, st);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, want);
            for (size_t g = static_cast<size_t>(want); g < buf.size(); ++g)
                ASSERT_EQ(buf[g], 0xCC) << "written past the request";
            if (n == 0) {
                // A return of 0 is accepted while the status is still StreamOk; the loop then goes
                // on with the next request size. Zero with another status before all content has
                // arrived is a failure.
                ASSERT_EQ(st.code, StreamOk) << "nothing delivered without a reason";
                continue;
            }
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
        EXPECT_TRUE(got == content);
        EXPECT_EQ(s.readRaw(got.data(), 10, st), 0);
        EXPECT_EQ(st.code, StreamEndOfData);
    }
}

TEST(QdzStream, EmptyMemberReportsEndOfData) {
    Bytes none;
    MemoryInputStream source(none.data(), 0);
    QdzInputStream s;
    // Opening an empty member succeeds, and the end shows only on reading. The source must stay at
    // position 0, so no chunk header is looked for.
    ASSERT_TRUE(s.open(&source, 0, flags(2, true)));
    u8 b;
    EXPECT_FALSE(s.readByte(b));
    EXPECT_EQ(s.status().code, StreamEndOfData);
    EXPECT_EQ(source.position(), 0);
}

// ---- Hand-built members.

void put16(Bytes& b, u32 v) {
    // Multi-byte header fields are stored low byte first; the wider helpers build on this one and
    // add the higher bytes after it.
    b.push_back(static_cast<u8>(v));
    b.push_back(static_cast<u8>(v >> 8));
}
void put24(Bytes& b, u32 v) {
    put16(b, v);
    b.push_back(static_cast<u8>(v >> 16));
}
void put32(Bytes& b, u32 v) {
    put16(b, v);
    put16(b, v >> 16);
}

TEST(QdzStream, KindOneMatchReachesIntoAStoredChunk) {
    // A stored chunk is its kind, a 16-bit size and the bytes themselves. They must remain
    // available as history, because the match in the next chunk copies from them.
    Bytes m = {QdzChunkStored};
    put16(m, 8);
    for (char c : std::string("abcdefgh"))
        m.push_back(static_cast<u8>(c));
    // Kind 1: one match of 8 at distance 8, then a literal.
    Bytes payload = {0x01, 0x75, 0x00, '!'};
    m.push_back(QdzChunkFlagged);
    // The header gives content size before payload size: 9 bytes, the match of 8 and one literal,
    // come from a payload of 4. With the stored 8 the member holds 17.
    put16(m, 9);
    put16(m, static_cast<u32>(payload.size()));
    m.insert(m.end(), payload.begin(), payload.end());
    MemoryInputStream source(m.data(), static_cast<s32>(m.size()));
    QdzInputStream s;
    ASSERT_TRUE(s.open(&source, 17, flags(1, false)));
    Bytes got = readAll(s, 17, 17);
    EXPECT_EQ(std::string(got.begin(), got.end()), "abcdefghabcdefgh!");
}

// In a checked member the CRC of the content stands between the size and the data, so the data
// begins at offset 7.
Bytes checkedStored(const std::string& text) {
    Bytes m = {QdzChunkStored};
    put16(m, static_cast<u32>(text.size()));
    put32(m, qdCrc32(text.data(), text.size()));
    m.insert(m.end(), text.begin(), text.end());
    return m;
}

TEST(QdzStream, CheckedChunksRefuseFlippedBytes) {
    Bytes content = LzCorpus::text(40000, 3);
    struct Case {
        const char* what;
        int profile;
        int kind;
        size_t flipAt; // from the start of the second chunk
    };
    // The offsets skip the header. Kind 14 has a kind byte and two 24-bit sizes, 7 bytes in all,
    // so offset 7 is its first check byte and offset 20 is in the payload. A stored chunk's data
    // begins at 7, so 12 hits data.
    const Case cases[] = {
        {"kind 1 payload", 1, QdzChunkFlagged, 12},
        {"kind 14 payload", 1, QdzChunkModesSized, 20},
        {"kind 14 check byte", 1, QdzChunkModesSized, 7},
        {"kind 4 payload", 1, QdzChunkBlocksSized, 20},
        {"kind 2 payload", 3, QdzChunkHuffman, 12},
        {"stored data", 1, QdzChunkStored, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two chunks: the second is damaged, the first still reads.
        const QdzProfile* p = qdzProfile(c.profile);
        Bytes two(content.begin(), content.begin() + p->blockSize + 4000);
        Bytes packed = pack(two, c.profile, c.kind, true);
        // Packing the first block alone gives the length of the first chunk, and so the place
        // where the second begins. This relies on a chunk not depending on the content that
        // follows it.
        Bytes first = pack(Bytes(two.begin(), two.begin() + p->blockSize), c.profile, c.kind, true);
        // Keeps the flipped byte inside the packed data if a change in packing makes the second
        // chunk shorter.
        ASSERT_LT(first.size() + c.flipAt, packed.size());
        packed[first.size() + c.flipAt] ^= 0x10;
        MemoryInputStream source(packed.data(), static_cast<s32>(packed.size()));
        QdzInputStream s;
        ASSERT_TRUE(s.open(&source, static_cast<s32>(two.size()), flags(c.profile, true)));
        Bytes got(two.size());
        // Reading exactly one block must succeed, since damage in a later chunk may not spoil
        // content already complete.
        EXPECT_EQ(s.read(got.data(), p->blockSize), p->blockSize);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + p->blockSize, two.begin()));
        EXPECT_EQ(s.read(got.data(), 100), 0);
        EXPECT_EQ(s.status().code, StreamBadData);
        // The member has ended: a later read fails the same way.
        EXPECT_EQ(s.read(got.data(), 100), 0);
        EXPECT_EQ(s.status().code, StreamBadData);
    }
}

TEST(QdzStream, CheckedStoredChunkComparesItsCrc) {
    Bytes m = checkedStored("stored text");
    MemoryInputStream good(m.data(), static_cast<s32>(m.size()));
    QdzInputStream s;
    ASSERT_TRUE(s.open(&good, 11, flags(3, true)));
    // The text is 11 bytes long and ends the member, so the last 11 bytes are the expected
    // content.
    EXPECT_EQ(readAll(s, 11, 11), Bytes(m.end() - 11, m.end()));
    m[3] ^= 1; // the CRC word
    MemoryInputStream bad(m.data(), static_cast<s32>(m.size()));
    // The same reader is opened again after a finished member; open() has to reset what the
    // previous member left behind.
    ASSERT_TRUE(s.open(&bad, 11, flags(3, true)));
    Bytes got(11);
    EXPECT_EQ(s.read(got.data(), 11), 0);
    EXPECT_EQ(s.status().code, StreamBadData);
}

// Headers that do not fit the member: wrong kind for the profile, content
// larger than the block, payload larger than the input buffer, unknown kind,
// a corrupt payload in an unchecked member.
TEST(QdzStream, HeadersOutsideTheProfileAreRefused) {
    struct Case {
        const char* what;
        int profile;
        Bytes member;
        s32 code;
    };
    // Builds a header with a payload of zeros. Large kinds use 24-bit fields, and the fixed-size
    // ones omit the content size. Small kinds use 16-bit fields, and stored chunks have no payload
    // size, so those cases pass 0 and carry no data.
    auto header = [](int kind, u32 content, u32 packed, bool large) {
        Bytes b = {static_cast<u8>(kind)};
        if (large) {
            if (kind == QdzChunkBlocksSized || kind == QdzChunkModesSized)
                put24(b, content);
            put24(b, packed);
        } else {
            put16(b, content);
            if (kind == QdzChunkFlagged || kind == QdzChunkHuffman)
                put16(b, packed);
        }
        b.resize(b.size() + packed, 0);
        return b;
    };
    // The limits are passed narrowly, as with a stored size of 4097 where a block has 4096 bytes.
    // An unknown kind gives StreamError and a member that stops early gives StreamEndOfData; the
    // other refusals give StreamBadData.
    std::vector<Case> cases = {
        {"kind 1 in profile 3", 3, header(QdzChunkFlagged, 10, 4, false), StreamBadData},
        {"kind 2 in profile 1", 1, header(QdzChunkHuffman, 10, 4, false), StreamBadData},
        {"stored in profile 2", 2, header(QdzChunkStored, 10, 0, false), StreamBadData},
        {"kind 3 in profile 4", 4, header(QdzChunkBlocks, 0, 10, true), StreamBadData},
        {"kind 13 in profile 1", 1, header(QdzChunkModes, 0, 10, true), StreamBadData},
        {"content over the block", 1, header(QdzChunkModesSized, 5000, 10, true), StreamBadData},
        {"stored over the block", 1, header(QdzChunkStored, 4097, 0, false), StreamBadData},
        {"payload over the input buffer", 1, header(QdzChunkModesSized, 4096, 4101, true), StreamBadData},
        {"unknown kind", 1, header(7, 10, 0, false), StreamError},
        {"corrupt payload", 4, header(QdzChunkModesSized, 100, 10, true), StreamBadData},
        {"reference without a stream", 1, Bytes{QdzChunkReference16, 10, 0, 0, 0}, StreamBadData},
        {"truncated header", 1, Bytes{QdzChunkFlagged, 10}, StreamEndOfData},
        {"truncated payload", 2, Bytes{QdzChunkModesSized, 100, 0, 0, 10, 0, 0, 1, 2}, StreamEndOfData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryInputStream source(c.member.data(), static_cast<s32>(c.member.size()));
        QdzInputStream s;
        // The declared content of 100000 bytes exceeds what these headers claim, so the refusal
        // comes from the header or payload and not from the member's size.
        ASSERT_TRUE(s.open(&source, 100000, flags(c.profile, false)));
        Bytes got(70000);
        EXPECT_EQ(s.read(got.data(), 70000), 0);
        EXPECT_EQ(s.status().code, c.code);
    }
}

TEST(QdzStream, ProfilesOutsideOneToFourAreRefused) {
    Bytes m = checkedStored("x");
    for (int profile : {0, 5, 6, 7}) {
        SCOPED_TRACE(profile);
        MemoryInputStream source(m.data(), static_cast<s32>(m.size()));
        QdzInputStream s;
        // A refused open() must leave the reader in a state where reading fails with a status,
        // even for callers that ignore the result.
        EXPECT_FALSE(s.open(&source, 1, profile));
        u8 b;
        EXPECT_FALSE(s.readByte(b));
        EXPECT_EQ(s.status().code, StreamBadData);
    }
}

TEST(QdzStream, ReferenceChunksCopyAndOweTheRest) {
    Bytes ref(100);
    for (size_t i = 0; i < ref.size(); ++i)
        ref[i] = static_cast<u8>(i);
    Bytes m;
    // Kind 64: skip 10, copy 30 (checked words). Then kind 65: skip 5, copy 20.
    m.push_back(QdzChunkReference16);
    // The fields are the number of bytes to copy, then the number to skip. Each has its own check
    // word, made from the field's index as well as its value, so exchanged fields do not pass.
    put16(m, 30);
    put16(m, 10);
    put16(m, qdzCheckWord16(0, 30));
    put16(m, qdzCheckWord16(1, 10));
    m.push_back(QdzChunkReference32);
    put32(m, 20);
    put32(m, 5);
    put32(m, qdzCheckWord32(0, 20));
    put32(m, qdzCheckWord32(1, 5));
    Bytes stored = checkedStored("end");
    m.insert(m.end(), stored.begin(), stored.end());

    MemoryInputStream source(m.data(), static_cast<s32>(m.size()));
    MemoryInputStream reference(ref.data(), static_cast<s32>(ref.size()));
    QdzInputStream s;
    // The content size covers all three chunks: 30 + 20 + 3 = 53.
    ASSERT_TRUE(s.open(&source, 53, flags(1, true)));
    // Reference chunks copy from this second stream, so it has to be set before the first read.
    s.setReferenceStream(&reference);
    StreamStatus st;
    Bytes got(64, 0xCC);
    // A request smaller than the first chunk gets its part; the rest is owed.
    ASSERT_EQ(s.readRaw(got.data(), 12, st), 12);
    EXPECT_EQ(got[12], 0xCC);
    ASSERT_EQ(s.readRaw(got.data() + 12, 41, st), 41);
    // Skips count from where the last copy ended. Skip 10 and copy 30 takes bytes 10 to 39; skip 5
    // from 40 and copy 20 takes 45 to 64.
    Bytes expect(ref.begin() + 10, ref.begin() + 40);
    expect.insert(expect.end(), ref.begin() + 45, ref.begin() + 65);
    for (char c : std::string("end"))
        expect.push_back(static_cast<u8>(c));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 53), expect);

    // A check word that does not match.
    m[5] ^= 1;
    // The flipped byte 5 follows the kind and two 16-bit fields, so it belongs to the check word
    // of the copy count. Both streams are made anew because the first run has moved their
    // positions.
    MemoryInputStream source2(m.data(), static_cast<s32>(m.size()));
    MemoryInputStream reference2(ref.data(), static_cast<s32>(ref.size()));
    ASSERT_TRUE(s.open(&source2, 53, flags(1, true)));
    s.setReferenceStream(&reference2);
    // The mismatch must be found before copying, so no byte of the chunk is delivered.
    EXPECT_EQ(s.readRaw(got.data(), 53, st), 0);
    EXPECT_EQ(st.code, StreamBadData);
}

TEST(QdzStream, FixedSizeKindsCarryNoSizeField) {
    // One block of 524288 bytes leaves 65546 for a second chunk. Only a full block can omit its
    // size, since the reader then takes it from the profile.
    Bytes content = LzCorpus::mixed(524288 + 65536 + 10, 11);
    Bytes blocks = pack(content, 2, QdzChunkBlocks, false, 3);
    EXPECT_EQ(blocks[0], QdzChunkBlocks);
    // The header is a kind byte and a 24-bit payload size, and unchecked chunks carry no check
    // bytes, so the next chunk begins at 4 + packed.
    u32 packed = blocks[1] | (blocks[2] << 8) | (blocks[3] << 16);
    EXPECT_EQ(blocks[4 + packed], QdzChunkBlocksSized); // the short last chunk
    Bytes modes = pack(content, 4, QdzChunkModes, false, 3);
    EXPECT_EQ(modes[0], QdzChunkModes);
    for (const Bytes* p : {&blocks, &modes}) {
        MemoryInputStream source(p->data(), static_cast<s32>(p->size()));
        QdzInputStream s;
        // The profile is chosen by which vector the pointer refers to, so the order of the loop
        // list does not matter.
        ASSERT_TRUE(s.open(&source, static_cast<s32>(content.size()), flags(p == &blocks ? 2 : 4, false)));
        EXPECT_TRUE(readAll(s, content.size(), 524288) == content);
    }
}

TEST(QdzStream, BuffersAreKeptAcrossMembersOfOneProfile) {
    Bytes a = LzCorpus::text(10000, 1), b = LzCorpus::text(10000, 2);
    Bytes pa = pack(a, 1, QdzChunkFlagged, true), pb = pack(b, 1, QdzChunkFlagged, true);
    QdzInputStream s;
    MemoryInputStream sa(pa.data(), static_cast<s32>(pa.size()));
    ASSERT_TRUE(s.open(&sa, static_cast<s32>(a.size()), flags(1, true)));
    const u8* buffer = s.buffer();
    EXPECT_TRUE(readAll(s, a.size(), 4096) == a);
    MemoryInputStream sb(pb.data(), static_cast<s32>(pb.size()));
    ASSERT_TRUE(s.open(&sb, static_cast<s32>(b.size()), flags(1, true)));
    // An equal pointer shows that opening another member of the same profile keeps the buffer
    // instead of allocating a new one. Its contents must still not leak into the second member,
    // which the next read checks.
    EXPECT_EQ(s.buffer(), buffer);
    EXPECT_TRUE(readAll(s, b.size(), 4096) == b);
    StreamStatus st;
    // Members can only be read forwards, so even a seek to the start is refused.
    EXPECT_FALSE(s.seekRaw(0, st));
    EXPECT_EQ(st.code, StreamError);
    s.close();
    // Closing gives up the buffer that was kept between members, so the earlier pointer must not
    // be used after this.
    EXPECT_EQ(s.buffer(), nullptr);
}

} // namespace
