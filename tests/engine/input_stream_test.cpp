/*
 * Exercises the buffered input stream from raw refills up to typed values, length-prefixed data,
 * UTF-8 characters and lines. A scripted source limits the size of its deliveries, fails at a
 * chosen position and logs what it was asked, so tests can see when the stream goes to the source
 * and when it serves from its buffer. Other tests run over a memory block, whose window is the
 * caller's data. Failure is checked in two styles: try forms return false and set a status, while
 * must forms call the error handler and then stop the process, which the death tests observe. Many
 * cases also check what the output holds after a failed read.
 */
#include "engine/core/interned_string.h"
#include "engine/core/string.h"
#include "engine/io/input_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Qd;

namespace {

// A source over a byte vector that delivers at most `chunk` bytes per raw
// read, can fail with an OS error at a given position, and logs its calls.
class ScriptedStream : public InputStream {
public:
    // A capacity of 0 leaves the stream unbuffered. The default chunk of 1 << 30 is larger than
    // any source used here, so by default the chunk does not limit a delivery.
    ScriptedStream(std::vector<u8> bytes, s32 capacity, s32 chunk = 1 << 30)
        : m_bytes(std::move(bytes)), m_chunk(chunk) {
        if (capacity > 0)
            setBufferSize(capacity);
    }

    void close() override {}
    s32 readRaw(void* destination, s32 count, StreamStatus& status) override {
        rawRequests.push_back(count);
        // The position belongs to the base class and is not advanced here. The base has to add the
        // returned count after a read and store the new place after a seek.
        const s64 pos = m_sourcePosition;
        // A negative failAt switches the failure off. The 5 stands for the OS error and comes back
        // to the caller as the status detail.
        if (failAt >= 0 && pos >= failAt) {
            status.set(StreamError, 5);
            return 0;
        }
        s64 n = std::min<s64>({count, m_chunk, static_cast<s64>(m_bytes.size()) - pos});
        // Bytes before the failure point are still delivered. With failAt = 40, a request for 32
        // at position 32 returns 8, and the next one, at 40, fails.
        if (failAt >= 0)
            n = std::min<s64>(n, failAt - pos);
        if (n <= 0) {
            status.set(StreamEndOfData);
            return 0;
        }
        std::memcpy(destination, m_bytes.data() + pos, static_cast<size_t>(n));
        return static_cast<s32>(n);
    }
    bool seekRaw(s64 position, StreamStatus& status) override {
        // Logged before the check, so refused seeks appear in the list as well.
        seeks.push_back(position);
        if (position < 0) {
            status.set(StreamError, 22);
            return false;
        }
        return true;
    }
    void reset() override { m_sizeLimit = Unlimited; }

    // Holds the counts asked for, not the counts delivered, so it shows how the stream sizes its
    // requests.
    std::vector<s32> rawRequests;
    std::vector<s64> seeks;
    s64 failAt = -1;

private:
    std::vector<u8> m_bytes;
    s64 m_chunk;
};

std::vector<u8> pattern(size_t n)
{
    std::vector<u8> v(n);
    // A value depends only on its index, so pattern(10) is a prefix of pattern(100), and
    // pattern(1000)[164] is the byte a stream must return at position 164.
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<u8>(i * 7 + 3);
    return v;
}

// Returns normally and keeps a count, which lets a test show that the handler was not called.
struct CountingHandler : InputStreamErrorHandler {
    int calls = 0;
    void onReadError() override { ++calls; }
};

// Says so on stderr, which the death tests match: the handler runs before the stop.
struct LoudHandler : InputStreamErrorHandler {
    void onReadError() override { std::fputs("handler-called\n", stderr); }
};

} // namespace

// ---- Window, slow path and limits.

TEST(InputStreamTest, ReadsMatchTheSourceForEveryBufferAndChunkSize)
{
    const std::vector<u8> src = pattern(5000);
    // 0 means no buffer; 63 and 64 lie on either side of the 64-byte unit used for bulk reads.
    const s32 capacities[] = {0, 16, 63, 64, 256, 1024};
    const s32 chunks[] = {1, 7, 64, 100000};
    // One round of these sizes takes 1352 bytes. Three rounds and the first five sizes of the
    // fourth reach 4389, so the next request, for 1000, gets the last 611 and ends the loop as a
    // short read.
    const s32 sizes[] = {1, 3, 64, 65, 200, 1000, 17, 2};
    for (s32 capacity : capacities) {
        for (s32 chunk : chunks) {
            ScriptedStream in(src, capacity, chunk);
            std::vector<u8> got;
            for (size_t k = 0; got.size() < src.size(); ++k) {
                const s32 n = sizes[k % std::size(sizes)];
                std::vector<u8> piece(n);
                const s32 r = in.read(piece.data(), n);
                // Stops the test before a negative count can be used as an iterator offset below.
                ASSERT_GE(r, 0);
                ASSERT_EQ(in.position(), static_cast<s64>(got.size()) + r);
                got.insert(got.end(), piece.begin(), piece.begin() + r);
                if (r < n) {
                    EXPECT_EQ(in.status().code, StreamEndOfData) << capacity << "/" << chunk;
                    break;
                }
            }
            EXPECT_EQ(got, src) << "capacity " << capacity << " chunk " << chunk;
        }
    }
}

TEST(InputStreamTest, BulkReadsBypassTheBufferInMultiplesOf64)
{
    // Of the 1000 bytes, 960 = 15 * 64 go straight to the destination. The last 40 come out of a
    // full refill of 256, which leaves 216 buffered.
    ScriptedStream in(pattern(4096), 256);
    std::vector<u8> out(1000);
    ASSERT_EQ(in.read(out.data(), 1000), 1000);
    ASSERT_FALSE(in.rawRequests.empty());
    EXPECT_EQ(in.rawRequests[0], 960); // straight into the destination
    EXPECT_EQ(in.rawRequests[1], 256); // then one refill for the last 40
    EXPECT_EQ(in.buffered(), 256 - 40);
    EXPECT_EQ(std::vector<u8>(out.begin(), out.end()), std::vector<u8>(pattern(1000)));
}

TEST(InputStreamTest, SizeLimitClipsReadsAndReportsEndOfData)
{
    ScriptedStream in(pattern(100), 16);
    // The limit is smaller than the 16-byte buffer, so even a refill must be clipped; the loop at
    // the end checks that no raw request exceeds 10.
    in.setSizeLimit(10);
    u8 out[32];
    EXPECT_EQ(in.read(out, 4), 4);
    EXPECT_EQ(in.status().code, StreamOk);
    EXPECT_EQ(in.read(out, 20), 6); // what is left before the limit
    EXPECT_EQ(in.status().code, StreamEndOfData);
    EXPECT_EQ(0, std::memcmp(out, pattern(10).data() + 4, 6));
    // Clears the earlier end-of-data status, so the check after the next read proves that this
    // read set it anew.
    in.setStatus(StreamOk);
    EXPECT_EQ(in.read(out, 1), 0); // at the limit
    EXPECT_EQ(in.status().code, StreamEndOfData);
    EXPECT_EQ(in.buffered(), 0);
    for (s32 r : in.rawRequests)
        EXPECT_LE(r, 10);
}

TEST(InputStreamTest, SourceErrorIsReportedOnlyWhenBufferedDataFallsShort)
{
    {
        ScriptedStream in(pattern(100), 32);
        // The first refill brings 32 bytes, and the reads of 10 and 22 use them up without
        // reaching the failure. Only the third read needs bytes at 40 and beyond, so it returns
        // the 8 good ones together with the error.
        in.failAt = 40;
        u8 out[64];
        EXPECT_EQ(in.read(out, 10), 10); // refill stops at the error, 32 bytes buffered
        EXPECT_EQ(in.status().code, StreamOk);
        EXPECT_EQ(in.read(out, 22), 22);
        EXPECT_EQ(in.read(out, 20), 8); // 8 more exist before the failure
        EXPECT_EQ(in.status().code, StreamError);
        EXPECT_EQ(in.status().detail, 5);
        EXPECT_EQ(0, std::memcmp(out, pattern(40).data() + 32, 8));
    }
    {
        // The refill meets the error after covering the request: no error.
        ScriptedStream in(pattern(100), 64, 8);
        // With chunks of 8 the refill collects 24 bytes before it fails. The request takes 16 of
        // them and 8 stay buffered.
        in.failAt = 24;
        u8 out[16];
        EXPECT_EQ(in.read(out, 16), 16);
        EXPECT_EQ(in.status().code, StreamOk);
        EXPECT_EQ(in.buffered(), 8);
    }
}

TEST(InputStreamTest, MemoryStreamOverEightBytes)
{
    const u8 block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The caller's block serves as the buffer itself: capacity and limit are both its size and the
    // stream does not own it, so the block must outlive the stream.
    MemoryInputStream in(block, 8);
    EXPECT_EQ(in.bufferCapacity(), 8);
    EXPECT_EQ(in.sizeLimit(), 8);
    EXPECT_FALSE(in.ownsBuffer());
    u64 v = 0;
    ASSERT_TRUE(in.tryReadUInt64BE(v));
    EXPECT_EQ(v, 0x0102030405060708ull);
    u32 b = 0;
    EXPECT_FALSE(in.tryReadUInt8(b));
    EXPECT_EQ(in.status().code, StreamEndOfData);
    ASSERT_TRUE(in.seek(0));
    EXPECT_EQ(in.readChar(), 1);
    // The position just after the last byte is a valid seek target; it leaves nothing to read.
    ASSERT_TRUE(in.seek(8));
    EXPECT_EQ(in.buffered(), 0);
    // Goes back to the start and clears the status, so the first two bytes, 01 02, read as 0x0201.
    in.reset();
    EXPECT_EQ(in.status().code, StreamOk);
    EXPECT_EQ(in.readUInt16(), 0x0201);
}

TEST(InputStreamTest, DefaultMemoryStreamHasNoBlock)
{
    MemoryInputStream in;
    EXPECT_EQ(in.buffer(), nullptr);
    // Without a block the limit is Unlimited rather than 0, yet a read still ends at once with end
    // of data.
    EXPECT_EQ(in.sizeLimit(), InputStream::Unlimited);
    // A stream with no handler set uses the shared null handler, so the handler pointer is not
    // null.
    EXPECT_EQ(in.errorHandler(), NullInputStreamErrorHandler::shared());
    u8 b;
    EXPECT_FALSE(in.readByte(b));
    EXPECT_EQ(in.status().code, StreamEndOfData);
}

TEST(InputStreamTest, MemoryStreamSeeksOutsideTheBlockFail)
{
    // A move outside the block fails with an error and leaves the stream
    // where it was; a later good seek reads the data again.
    const u8 block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* what;
        bool (*move)(MemoryInputStream&);
    };
    // Each move starts from position 3, so skip(10) aims at 13 and skip(-4) at -1. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    const Case cases[] = {
        {"skip past the end", [](MemoryInputStream& in) { return in.skip(10); }},
        {"seek past the end", [](MemoryInputStream& in) { return in.seek(9); }},
        {"negative seek", [](MemoryInputStream& in) { return in.seek(-1); }},
        {"skip before the start", [](MemoryInputStream& in) { return in.skip(-4); }},
        {"source seek past the end", [](MemoryInputStream& in) { return in.seekSource(100); }},
    };
    for (const Case& c : cases) {
        MemoryInputStream in(block, 8);
        ASSERT_TRUE(in.skip(3)) << c.what;
        EXPECT_FALSE(c.move(in)) << c.what;
        EXPECT_EQ(in.status().code, StreamError) << c.what;
        EXPECT_EQ(in.position(), 3) << c.what;
        // Clears the error by hand. The next character must then be 4, the byte at index 3, which
        // shows that the failed move disturbed neither window nor position.
        in.status().set(StreamOk);
        EXPECT_EQ(in.readChar(), 4) << c.what;
        ASSERT_TRUE(in.seek(1)) << c.what;
        EXPECT_EQ(in.readChar(), 2) << c.what;
        ASSERT_TRUE(in.seekSource(6)) << c.what;
        EXPECT_EQ(in.readChar(), 7) << c.what;
        // Moves from 7 to 8, the end of the block. That is allowed, and only the read after it
        // fails, with end of data instead of an error.
        ASSERT_TRUE(in.skip(1)) << c.what;
        u8 b;
        EXPECT_FALSE(in.readByte(b)) << c.what; // at the end
        EXPECT_EQ(in.status().code, StreamEndOfData) << c.what;
    }
}

TEST(InputStreamTest, SkipAndSeekUseTheWindowBeforeTheSource)
{
    ScriptedStream in(pattern(1000), 64);
    u8 out[4];
    ASSERT_EQ(in.read(out, 4), 4); // window [0, 64)
    EXPECT_TRUE(in.skip(10));
    EXPECT_EQ(in.position(), 14);
    EXPECT_TRUE(in.seek(0));
    // 64 is the end of the window [0, 64) and still counts as inside it, so the source has seen no
    // seek so far.
    EXPECT_TRUE(in.seek(64));
    EXPECT_TRUE(in.seeks.empty());
    EXPECT_TRUE(in.skip(100)); // 100 past position 64
    ASSERT_EQ(in.seeks.size(), 1u);
    // The source gets an absolute position, 64 + 100, although the caller asked for a relative
    // move.
    EXPECT_EQ(in.seeks[0], 164);
    EXPECT_EQ(in.readChar(), pattern(1000)[164]);
    EXPECT_TRUE(in.seek(500));
    EXPECT_EQ(in.seeks.back(), 500);
    EXPECT_EQ(in.readChar(), pattern(1000)[500]);
    // A failing seek leaves window and position alone.
    const s64 before = in.position();
    EXPECT_FALSE(in.seek(-5));
    EXPECT_EQ(in.status().code, StreamError);
    EXPECT_EQ(in.position(), before);
    // Goes to the source directly and drops the buffered bytes, so the next read has to refill.
    EXPECT_TRUE(in.seekSource(3));
    EXPECT_EQ(in.buffered(), 0);
    EXPECT_EQ(in.readChar(), pattern(1000)[3]);
}

TEST(InputStreamTest, SetBufferSizeKeepsAnOwnedBufferOfTheSameSize)
{
    ScriptedStream in(pattern(10), 0);
    EXPECT_NE(in.setBufferSize(32), nullptr);
    // Null here means that the present buffer already has this size and is kept. It does not
    // signal a failure; a non-null result means a buffer was newly set up.
    EXPECT_EQ(in.setBufferSize(32), nullptr);
    EXPECT_NE(in.setBufferSize(48), nullptr);
    EXPECT_EQ(in.bufferCapacity(), 48);
    in.releaseBuffer();
    EXPECT_EQ(in.buffer(), nullptr);
    EXPECT_FALSE(in.ownsBuffer());
    EXPECT_EQ(in.readChar(), pattern(10)[0]); // unbuffered reads still work
}

TEST(InputStreamTest, FillingTheOwnBufferLeavesTheBytesUnread)
{
    ScriptedStream in(pattern(100), 32, 5);
    u8 first[3];
    ASSERT_EQ(in.read(first, 3), 3);
    // The destination is the stream's own buffer, which turns the read into a fill: the cursor
    // goes to the buffer's start and the position stays at 3. Bytes left over from the first read
    // must come first, so the content continues at pattern index 3.
    ASSERT_EQ(in.readSlow(30, in.buffer()), 30);
    EXPECT_EQ(in.cursor(), in.buffer());
    ASSERT_GE(in.buffered(), 30);
    EXPECT_EQ(0, std::memcmp(in.cursor(), pattern(100).data() + 3, 30));
    EXPECT_EQ(in.position(), 3);
}

// ---- Typed readers.

TEST(InputStreamTest, TypedReadersAreLittleEndianUnlessNamedBigEndian)
{
    // The values in order: 2-byte and 4-byte integers, 1.0f (0x3F800000) in little-endian and then
    // big-endian form, FE FF for -2, one byte, then big-endian values of 2, 4 and 8 bytes.
    // Together the reads below use up all 31 bytes, so the last one fails.
    const u8 data[] = {0x01, 0x02,  0x03, 0x04, 0x05, 0x06,  0x00, 0x00, 0x80, 0x3F,
                       0x3F, 0x80, 0x00, 0x00,  0xFE, 0xFF,  0xAB,  0x12, 0x34,
                       0x11, 0x22, 0x33, 0x44,  0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    MemoryInputStream in(data, sizeof data);
    EXPECT_EQ(in.readUInt16(), 0x0201);
    EXPECT_EQ(in.readInt32(), 0x06050403);
    EXPECT_EQ(in.readFloat(), 1.0f);
    EXPECT_EQ(in.readFloatBE(), 1.0f);
    s16 i16 = 0;
    EXPECT_TRUE(in.tryReadInt16(i16));
    EXPECT_EQ(i16, -2);
    // Starting from all ones shows that the one-byte read also overwrites the upper 24 bits.
    u32 wide = 0xFFFFFFFF;
    EXPECT_TRUE(in.tryReadUInt8(wide));
    EXPECT_EQ(wide, 0xABu); // zero-extended
    EXPECT_EQ(in.readUInt16BE(), 0x1234);
    EXPECT_EQ(in.readUInt32BE(), 0x11223344u);
    EXPECT_EQ(in.readUInt64BE(), 0x0102030405060708ull);
    u16 v16;
    EXPECT_FALSE(in.tryReadUInt16(v16));
}

TEST(InputStreamTest, TryReadFailsWithStatusOnAShortValue)
{
    const u8 data[3] = {1, 2, 3};
    MemoryInputStream in(data, 3);
    u32 v = 0;
    EXPECT_FALSE(in.tryReadUInt32(v));
    EXPECT_EQ(in.status().code, StreamEndOfData);
}

TEST(InputStreamDeathTest, MustReadCallsTheHandlerThenStops)
{
    // The threadsafe style runs the test binary again for each death test and executes the
    // statement in that child, so the stop does not end the main test run. EXPECT_DEATH matches
    // what the child wrote to stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const u8 data[3] = {1, 2, 3};
    auto shortInt = [&] {
        MemoryInputStream in(data, 3);
        LoudHandler handler;
        in.setErrorHandler(&handler);
        in.readInt32();
    };
    EXPECT_DEATH(shortInt(), "handler-called");
    auto shortLine = [&] {
        MemoryInputStream in("abc", 3);
        LoudHandler handler;
        in.setErrorHandler(&handler);
        String line;
        in.readLineOrTrap(line, 16);
    };
    EXPECT_DEATH(shortLine(), "handler-called");
    auto shortString = [&] {
        // The length byte announces 5 characters but only 2 follow.
        const u8 bytes[] = {5, 'a', 'b'};
        MemoryInputStream in(bytes, sizeof bytes);
        LoudHandler handler;
        in.setErrorHandler(&handler);
        InternedString s;
        in.readShortString(s);
    };
    EXPECT_DEATH(shortString(), "handler-called");
}

TEST(InputStreamTest, TryFormsNeverCallTheHandler)
{
    const u8 data[1] = {7};
    MemoryInputStream in(data, 1);
    CountingHandler handler;
    in.setErrorHandler(&handler);
    u32 v;
    EXPECT_FALSE(in.tryReadUInt32(v));
    String line;
    EXPECT_FALSE(in.readLine(line));
    EXPECT_EQ(handler.calls, 0);
    // Setting null brings back the shared null handler instead of storing a null pointer.
    in.setErrorHandler(nullptr);
    EXPECT_EQ(in.errorHandler(), NullInputStreamErrorHandler::shared());
}

// ---- Length-prefixed bytes, blocks and strings.

TEST(InputStreamTest, LongBytesRefuseALengthBeyondTheCallersCapacity)
{
    // A 4-byte little-endian length of 10, then ten characters. The first attempt allows only 4,
    // so it must be refused before the length or the buffer is written; the '#' fill makes any
    // stray write visible.
    const u8 data[] = {10, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    MemoryInputStream in(data, sizeof data);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    s32 length = -1;
    EXPECT_FALSE(in.tryReadLongBytes(buffer, length, 4));
    EXPECT_EQ(in.status().code, StreamBadData);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(std::string(buffer, 8), "########");

    // The same length fits a large enough buffer.
    MemoryInputStream again(data, sizeof data);
    char big[16];
    ASSERT_TRUE(again.tryReadLongBytes(big, length, 16));
    EXPECT_EQ(std::string(big, length), "abcdefghij");
}

TEST(InputStreamTest, OptionalLongBytesAllOnesIsNone)
{
    const u8 data[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF};
    MemoryInputStream in(data, sizeof data);
    char buffer[4];
    char* p = buffer;
    // Starts at a nonzero value so that the 0 reported for "none" is seen to be written.
    s32 length = 3;
    ASSERT_TRUE(in.tryReadOptionalLongBytes(p, length, 4));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(length, 0);
    // The "none" result set the pointer itself to null, so it must be pointed at the buffer again
    // before the next call. The second prefix, 0xFFFFFFFE, is one below the "none" marker and is
    // refused as a length.
    p = buffer;
    EXPECT_FALSE(in.tryReadOptionalLongBytes(p, length, 4));
    EXPECT_EQ(in.status().code, StreamBadData);
}

TEST(InputStreamTest, ShortBytesAndBlocks)
{
    const u8 data[] = {3, 'x', 'y', 'z', 0xFF, 2, 'h', 'i', 0xFF, 4, 'a'};
    MemoryInputStream in(data, sizeof data);
    // The short reader takes no capacity, so the buffer must hold the longest run that a one-byte
    // length can announce, 255.
    char buffer[255];
    s32 length = 0;
    ASSERT_TRUE(in.tryReadShortBytes(buffer, length));
    EXPECT_EQ(std::string(buffer, length), "xyz");
    char* p = buffer;
    ASSERT_TRUE(in.tryReadOptionalShortBytes(p, length));
    EXPECT_EQ(p, nullptr);
    String block(PureString("old", 3));
    ASSERT_TRUE(in.tryReadShortBlock(block));
    EXPECT_EQ(std::string(block.data, block.length), "hi");
    ASSERT_TRUE(in.tryReadOptionalShortBlock(block));
    EXPECT_TRUE(block.isNull());
    EXPECT_FALSE(in.tryReadShortBlock(block)); // 4 announced, 1 there
    // The block already has the announced length although the read failed, so its content must not
    // be used after false. The long block reader in the next test keeps the old value instead.
    EXPECT_EQ(block.length, 4);
}

TEST(InputStreamTest, LongBlockRefusesALengthTheStreamCannotDeliver)
{
    // Announces 0x7FFFFFFE bytes with 2 present. A memory stream knows its limit, so the length
    // can be refused as end of data before the old block is given up.
    const u8 huge[] = {0xFE, 0xFF, 0xFF, 0x7F, 1, 2};
    MemoryInputStream in(huge, sizeof huge);
    String block(PureString("keep", 4));
    EXPECT_FALSE(in.tryReadLongBlock(block));
    EXPECT_EQ(in.status().code, StreamEndOfData);
    EXPECT_EQ(std::string(block.data, block.length), "keep");

    // 0x80000000 does not fit a signed 32-bit length and is not the "none" marker, so it counts as
    // bad data rather than a short stream.
    const u8 beyondInt[] = {0x00, 0x00, 0x00, 0x80};
    MemoryInputStream in2(beyondInt, sizeof beyondInt);
    EXPECT_FALSE(in2.tryReadOptionalLongBlock(block));
    EXPECT_EQ(in2.status().code, StreamBadData);

    const u8 ok[] = {2, 0, 0, 0, 'o', 'k', 0xFF, 0xFF, 0xFF, 0xFF};
    MemoryInputStream in3(ok, sizeof ok);
    ASSERT_TRUE(in3.tryReadLongBlock(block));
    EXPECT_EQ(std::string(block.data, block.length), "ok");
    ASSERT_TRUE(in3.tryReadOptionalLongBlock(block));
    EXPECT_TRUE(block.isNull());
}

// A stream of unknown length cannot vouch for a long length: the block
// grows with the data that really comes, never to the length alone.
TEST(InputStreamTest, LongBlockOnAnUnboundedStreamGrowsWithTheData)
{
    std::vector<u8> hostile = {0xF0, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'};
    ScriptedStream in(hostile, 16);
    String block(PureString("keep", 4));
    EXPECT_FALSE(in.tryReadLongBlock(block));
    EXPECT_EQ(std::string(block.data, block.length), "keep");
    // Although 0x7FFFFFF0 bytes are announced, no single raw request may exceed 65536.
    EXPECT_LE(*std::max_element(in.rawRequests.begin(), in.rawRequests.end()), 1 << 16);

    const std::vector<u8> body = pattern(200000);
    std::vector<u8> bytes = {0x40, 0x0D, 0x03, 0x00}; // 200000
    bytes.insert(bytes.end(), body.begin(), body.end());
    // A new stream over the same bytes for each pass: the first reads them as a block, the second
    // as an interned string. Deliveries of at most 1000 bytes make both gather the body over many
    // raw reads.
    for (int pass = 0; pass < 2; ++pass) {
        ScriptedStream whole(bytes, 16, 1000);
        if (pass == 0) {
            ASSERT_TRUE(whole.tryReadLongBlock(block));
            EXPECT_EQ(std::vector<u8>(block.data, block.data + block.length), body);
        } else {
            InternedString name;
            ASSERT_TRUE(whole.tryReadLongString(name));
            EXPECT_EQ(name.length(), 200000);
            EXPECT_EQ(std::memcmp(name.data(), body.data(), body.size()), 0);
        }
    }
}

TEST(InputStreamTest, InternedStringReaders)
{
    std::vector<u8> data = {5, 'h', 'e', 'l', 'l', 'o', 0xFF, 0};
    const std::string longText(1500, 'q');
    const u32 n = static_cast<u32>(longText.size());
    // 1500 is 0x05DC, so the prefix is DC 05 00 00.
    data.insert(data.end(), {static_cast<u8>(n), static_cast<u8>(n >> 8), 0, 0});
    data.insert(data.end(), longText.begin(), longText.end());
    data.insert(data.end(), {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 'a'});
    MemoryInputStream in(data.data(), static_cast<s32>(data.size()));

    InternedString s;
    in.readShortString(s);
    EXPECT_TRUE(s.equals(PureString("hello", 5)));
    in.readOptionalShortString(s); // 255: none
    EXPECT_TRUE(s.isNull());
    // Starts with text so that the empty result is seen to replace it. Length 0 gives an empty
    // string, while 255 gives a null one.
    InternedString t("keep", 4);
    in.readOptionalShortString(t); // 0: the empty text
    EXPECT_EQ(t.length(), 0);
    in.readLongString(s);
    EXPECT_EQ(s.length(), 1500);
    EXPECT_EQ(std::string(s.data(), s.length()), longText);
    in.readOptionalLongString(s);
    EXPECT_TRUE(s.isNull());
    InternedString u("same", 4);
    EXPECT_FALSE(in.tryReadLongString(u)); // 3 announced, 1 there
    EXPECT_TRUE(u.equals(PureString("same", 4)));
}

// ---- UTF-8 characters.

TEST(InputStreamTest, Utf8CharacterTable)
{
    struct Case {
        std::string bytes;
        s32 codePoint;
        s32 consumed;
    };
    // A code point of -1 marks a malformed sequence. C1 81 would decode to 0x41, which fits one
    // byte; E0 80 AF to 0x2F, which fits one as well; F0 8F BF BF to 0xFFFF, which fits three. F4
    // 90 80 80 would be 0x110000, just above the range.
    const Case cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xC1\x81", -1, 2},             // overlong
        {"\xC3\x41", -1, 2},             // not a continuation: consumed
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xE0\x80\xAF", -1, 3},         // overlong 3-byte
        {"\xED\xA0\x80", 0xD800, 3},     // surrogate accepted
        {"\xE2\x28\xA1", -1, 2},         // stops at the first bad byte
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x90\x80\x80", -1, 4},     // above 0x10FFFF
        {"\xF0\x8F\xBF\xBF", -1, 4},     // overlong 4-byte
        {"\xF0\x9F\x98\x41", -1, 4},     // last byte not a continuation
        {"\x80", -1, 1},
        {"\xF8\x80", -1, 1},
        {"\xFF", -1, 1},
    };
    for (const Case& c : cases) {
        // The extra "Z" gives the reader something to run into, so taking one byte too many shows
        // up in the position instead of as end of data.
        const std::string bytes = c.bytes + "Z";
        MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
        s32 cp = 12345;
        // A malformed sequence still returns true with -1 as its code point; false is kept for a
        // stream that ends within a character, as in the case after the loop.
        ASSERT_TRUE(in.readUtf8Char(cp)) << c.bytes;
        EXPECT_EQ(cp, c.codePoint) << testing::PrintToString(c.bytes);
        EXPECT_EQ(in.position(), c.consumed) << testing::PrintToString(c.bytes);
    }
    MemoryInputStream cut("\xE2\x82", 2);
    s32 cp;
    EXPECT_FALSE(cut.readUtf8Char(cp));
    EXPECT_EQ(cut.status().code, StreamEndOfData);
}

// ---- Lines.

TEST(InputStreamTest, LineReaderTable)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines; // what readLine returns until false
    };
    // A carriage return is dropped wherever it stands, not just before a line feed. A last line
    // without a line feed is returned if it holds at least one kept character, so "cd" counts but
    // a lone "\r" does not.
    const Case cases[] = {
        {"ab\r\ncd", {"ab", "cd"}},
        {"\r", {}},
        {"", {}},
        {"\n\n", {"", ""}},
        {"a\rb\n", {"ab"}},
        {"x\n\ry", {"x", "y"}},
        {"\xE9t\xE9\n", {"\xE9t\xE9"}},
    };
    for (const Case& c : cases) {
        MemoryInputStream in(c.text.data(), static_cast<s32>(c.text.size()));
        std::vector<std::string> got;
        String line;
        while (in.readLine(line))
            got.push_back(std::string(line.data, line.length));
        EXPECT_EQ(got, c.lines) << testing::PrintToString(c.text);
        EXPECT_EQ(in.status().code, StreamEndOfData);
    }
}

TEST(InputStreamTest, LineLimitsDropTheRestOfAnOverlongLine)
{
    // Lengths around the built-in limit of 1024. For 3000, 1024 characters are kept and the other
    // 1976 are thrown away up to the line feed, so the second call starts cleanly at "next".
    for (s32 length : {1023, 1024, 1025, 3000}) {
        const std::string text = std::string(length, 'a') + "\r\nnext\n";
        MemoryInputStream in(text.data(), static_cast<s32>(text.size()));
        String line;
        ASSERT_TRUE(in.readLine(line));
        EXPECT_EQ(line.length, std::min(length, 1024));
        ASSERT_TRUE(in.readLine(line));
        EXPECT_EQ(std::string(line.data, line.length), "next");
    }
    {
        // Caller's limit: both the must and the try form over a buffer.
        const std::string text = "abcdef\nxy\nabc\n";
        MemoryInputStream in(text.data(), static_cast<s32>(text.size()));
        // As large as the limit and no larger: no terminating zero is stored, and n alone tells
        // where the text ends.
        char buffer[3];
        s32 n = 0;
        ASSERT_TRUE(in.tryReadLineInto(buffer, n, 3));
        EXPECT_EQ(std::string(buffer, n), "abc");
        in.readLineIntoOrTrap(buffer, n, 3);
        EXPECT_EQ(std::string(buffer, n), "xy");
        in.readLineIntoOrTrap(buffer, n, 3); // exactly the limit, kept whole
        EXPECT_EQ(std::string(buffer, n), "abc");
        EXPECT_FALSE(in.tryReadLineInto(buffer, n, 3));
    }
    {
        // A limit above the stack scratch area.
        const std::string text = std::string(2000, 'b') + "\n";
        MemoryInputStream in(text.data(), static_cast<s32>(text.size()));
        String line;
        in.readLineOrTrap(line, 1500);
        EXPECT_EQ(line.length, 1500);
        MemoryInputStream in2(text.data(), static_cast<s32>(text.size()));
        Ucs2 wide;
        // With a limit above the line's length, all 2000 characters arrive.
        in2.readUtf8LineOrTrap(wide, 4096);
        EXPECT_EQ(wide.length, 2000);
    }
}

TEST(InputStreamTest, Utf8LinesDecodeToUcs2)
{
    const std::string text = "\xC3\xA9t\xC3\xA9\r\n"    // "été"
                             "\xF0\x9F\x98\x80!\n"      // a 4-byte character
                             "\xE9x\n"                  // a Latin-1 byte is no UTF-8
                             "end";
    MemoryInputStream in(text.data(), static_cast<s32>(text.size()));
    Ucs2 line;
    ASSERT_TRUE(in.readUtf8Line(line));
    // The length counts 16-bit units: five bytes of text become three units, and the carriage
    // return is gone.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(line.data), line.length), u"\u00E9t\u00E9");
    ASSERT_TRUE(in.readUtf8Line(line));
    // 0x1F600 does not fit one 16-bit unit. It becomes a single U+FFFD, not a surrogate pair.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(line.data), line.length), u"\uFFFD!");
    // 0xE9 leads a 3-byte form that "x" breaks (and is consumed with): one
    // replacement, never the sign-extended unit 0xFFE9.
    ASSERT_TRUE(in.readUtf8Line(line));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(line.data), line.length), u"\uFFFD");
    // The last line has no line feed but still counts; the call after it finds nothing and returns
    // false.
    ASSERT_TRUE(in.readUtf8Line(line));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(line.data), line.length), u"end");
    EXPECT_FALSE(in.readUtf8Line(line));
}
