/*
 * Checks how bytes travel through output streams: typed writers, array targets, a buffering
 * stream, widening wrappers, status text and stream copying. Most tests end in a recording target
 * that keeps every write call as a separate block, so they fix the way data is split as well as
 * its content. Buffered data reaches the target only on overflow, a line end in line mode, flush
 * or close, so tests flush or close before comparing the complete output.
 */
#include "engine/io/output_stream.h"
#include "engine/io/file_input_stream.h"

#include <cerrno>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qd;

namespace {

// Records every write call as its own block of bytes.
class RecordingStream : public OutputStream {
public:
    // Closing is only counted and later writes are still recorded, so a test can see what a second
    // close does.
    void close() override { ++closes; }
    s32 writeSome(const void* data, s32 n) override {
        // Goes through the virtual write, so a subclass that overrides write changes this call
        // too.
        write(data, n);
        return n;
    }
    void write(const void* data, s32 n) override {
        // A call with zero bytes is recorded as an empty block, which lets tests see writes that
        // carry no data.
        writes.emplace_back(static_cast<const char*>(data), static_cast<std::size_t>(n));
        bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(n));
    }
    s64 position() override { return static_cast<s64>(bytes.size()); }

    // Block lengths in call order, the form in which tests compare chunking.
    std::vector<s32> sizes() const {
        std::vector<s32> out;
        for (const std::string& w : writes) {
            out.push_back(static_cast<s32>(w.size()));
        }
        return out;
    }

    std::vector<std::string> writes;
    std::string bytes;
    int closes = 0;
};

// A target that fails every write.
class FailingStream : public RecordingStream {
public:
    // Throws before anything is recorded, so both writes and bytes stay empty.
    void write(const void*, s32) override { throw StreamException(""); }
};

// Copies the bytes still waiting in the buffer without consuming them. The length comes from
// used() because the buffer has no terminator.
std::string text(const BufferedOutputStream& s) {
    return std::string(reinterpret_cast<const char*>(s.buffer()), static_cast<std::size_t>(s.used()));
}

} // namespace

TEST(OutputStream, WriteRepeatedChunks) {
    struct Case {
        s32 n;
        std::vector<s32> writes;
    };
    // 2500 splits into 1024 + 1024 + 452. An exact 1024 gives one block with no empty one after
    // it, and zero or negative counts write nothing.
    const Case cases[] = {{2500, {1024, 1024, 452}}, {1024, {1024}}, {3, {3}}, {0, {}}, {-4, {}}};
    for (const Case& c : cases) {
        RecordingStream s;
        s.writeRepeated('z', c.n);
        EXPECT_EQ(s.sizes(), c.writes) << c.n;
        // The guard keeps -4 from turning into a huge size_t.
        EXPECT_EQ(s.bytes, std::string(c.n > 0 ? static_cast<std::size_t>(c.n) : 0, 'z'));
    }
}

TEST(OutputStream, TypedWrites) {
    RecordingStream s;
    qdWriteByte(s, 0xAB);
    // The plain unit goes out low byte first, as 34 12, while the big-endian call below gives 12
    // 34.
    qdWriteUnit16(s, 0x1234);
    qdWriteU16BigEndian(s, 0x1234);
    qdWriteU32BigEndian(s, 0x01020304);
    EXPECT_EQ(s.bytes, std::string("\xAB\x34\x12\x12\x34\x01\x02\x03\x04", 9));

    RecordingStream v;
    qdWriteVector3(v, 1.0f, -2.0f, 0.5f);
    EXPECT_EQ(v.sizes(), (std::vector<s32>{4, 4, 4}));
    // The explicit length is needed because the literal contains NULs. Floats go out low byte
    // first: -2.0f is 0xC0000000, so its C0 comes last.
    EXPECT_EQ(v.bytes, std::string("\x00\x00\x80\x3F\x00\x00\x00\xC0\x00\x00\x00\x3F", 12));

    RecordingStream u;
    const u16 units[] = {0x0041, 0x20AC};
    // A four-byte count precedes the text and counts units, not bytes: 2 here, for four bytes of
    // text. Each unit is then a write of its own.
    qdWriteUcs2BigEndian(u, PureUcs2(units, 2));
    EXPECT_EQ(u.sizes(), (std::vector<s32>{4, 2, 2}));
    EXPECT_EQ(u.bytes, std::string("\x00\x00\x00\x02\x00\x41\x20\xAC", 8));
}

TEST(ArrayOutputStream, CharArrayAppendsAndTruncatesAtCapacity) {
    char storage[8];
    // The limit is 6 although the storage holds 8, so truncation has to follow the array's
    // capacity.
    StaticArrayBase<char> target(storage, 6);
    CharArrayOutputStream s(target);
    s.write("abcd", 4);
    EXPECT_EQ(s.position(), 4);
    EXPECT_FALSE(s.truncated());
    // Only two places are left, so "ef" is kept and "gh" is dropped. The loss shows in
    // truncated(), not as an exception.
    s.write("efgh", 4);
    EXPECT_EQ(target.count, 6);
    EXPECT_TRUE(s.truncated());
    EXPECT_EQ(std::string(storage, 6), "abcdef");
    s.write("x", 1);
    EXPECT_EQ(target.count, 6);
}

TEST(ArrayOutputStream, Ucs2ArrayCountsUnits) {
    u16 storage[4] = {};
    StaticArrayBase<u16> target(storage, 3);
    Ucs2ArrayOutputStream s(target);
    const u16 units[] = {'a', 'b', 'c', 'd'};
    s.write(units, 3); // rounded down to one unit
    EXPECT_EQ(target.count, 1);
    // Lengths are in bytes: 6 bytes are the units b, c and d. With one of three places taken, d is
    // dropped.
    s.write(units + 1, 6);
    EXPECT_EQ(target.count, 3);
    EXPECT_TRUE(s.truncated());
    EXPECT_EQ(storage[2], 'c');
    // This element lies beyond the array's capacity and must keep its initial zero.
    EXPECT_EQ(storage[3], 0);
    EXPECT_EQ(s.position(), 3);
}

TEST(ArrayOutputStream, CompoundSpillsPastOneKilobyte) {
    CompoundArrayOutputStream s;
    const std::string first(1000, 'a');
    const std::string second(100, 'b');
    s.write(first.data(), 1000);
    s.write(second.data(), 100);
    // The second write is split: 24 bytes fill the embedded part up to 1024 and the other 76 spill
    // over.
    EXPECT_EQ(s.array().embedded.count, 1024);
    EXPECT_EQ(s.array().dynamic.count(), 76);
    EXPECT_EQ(s.array().dynamic.capacity(), 128);
    EXPECT_EQ(s.position(), 1100);
    // The filler is a character absent from the data, so any byte that copyTo leaves out shows up.
    std::string out(1100, '?');
    s.copyTo(out.data());
    EXPECT_EQ(out, first + second);
    s.write("c", 1); // embedded part full: straight to the spill part
    EXPECT_EQ(s.array().dynamic.count(), 77);
}

TEST(BufferedOutputStream, OverflowCases) {
    struct Case {
        s32 n;
        std::vector<s32> writes;
        s32 usedAfter;
    };
    // Capacity 16 with 10 bytes already used.
    const Case cases[] = {{20, {16}, 14}, {40, {16, 34}, 0}, {6, {}, 16}, {7, {16}, 1}, {22, {16, 16}, 0}};
    // Six bytes are free. Data that fits just stays, even when it fills the buffer exactly (n =
    // 6). Otherwise the buffer is topped up and written, and the remainder is kept if it is below
    // 16, else written directly. For n = 20 the remainder is 14 and stays; for n = 22 it is 16 and
    // goes straight out.
    for (const Case& c : cases) {
        RecordingStream target;
        BufferedOutputStream b(&target, 16);
        const std::string head(10, 'h');
        b.writeBytes(head.data(), 10);
        std::string data;
        for (s32 i = 0; i < c.n; ++i) {
            data.push_back(static_cast<char>('a' + i % 26));
        }
        b.writeBytes(data.data(), c.n);
        EXPECT_EQ(target.sizes(), c.writes) << c.n;
        EXPECT_EQ(b.used(), c.usedAfter) << c.n;
        b.flush();
        // Whatever the split, the order of the bytes must survive: buffered head first, then the
        // data.
        EXPECT_EQ(target.bytes, head + data) << c.n;
    }
}

TEST(BufferedOutputStream, LineMode) {
    RecordingStream target;
    BufferedOutputStream b(&target, 16, true);
    b.writeBytes("abc", 3);
    EXPECT_TRUE(target.writes.empty());
    b.writeBytes("x\n", 2);
    // The line end pushes out the waiting "abc" first and then the new data as its own block,
    // without joining them.
    EXPECT_EQ(target.writes, (std::vector<std::string>{"abc", "x\n"}));
    EXPECT_EQ(b.used(), 0);
    b.writeBytes("\rz", 2); // a carriage return counts as a line end
    // The line end need not come last; the "z" after it goes out as well.
    EXPECT_EQ(target.writes.back(), "\rz");

    // Data that does not fit takes the overflow path even in line mode.
    b.writeBytes("0123456789", 10);
    // 10 + 9 exceeds 16, so "abcdef" fills the buffer and that is written. The remaining "gh\n"
    // stays buffered despite its line end.
    b.writeBytes("abcdefgh\n", 9);
    EXPECT_EQ(target.writes.back(), "0123456789abcdef");
    EXPECT_EQ(text(b), "gh\n");
}

TEST(BufferedOutputStream, RepeatedUnitsPositionFlushClose) {
    RecordingStream target;
    BufferedOutputStream b(&target, 8);
    b.writeRepeated('-', 5);
    EXPECT_TRUE(target.writes.empty());
    b.writeRepeated('=', 6); // fills 3, writes 8, keeps 3
    EXPECT_EQ(target.writes, (std::vector<std::string>{"-----==="}));
    EXPECT_EQ(text(b), "===");
    b.writeRepeated('+', 20); // fills 5, writes 8, the 15 left go to the target's writeRepeated
    EXPECT_EQ(target.sizes(), (std::vector<s32>{8, 8, 15}));
    EXPECT_EQ(b.used(), 0);

    b.writeUnit16(0x0102);
    b.writeUnit32(0x03040506);
    b.writeByte('!');
    // The target already holds 8 + 8 + 15 = 31 bytes, and 2 + 4 + 1 = 7 are still buffered.
    // Position counts both.
    EXPECT_EQ(b.position(), 31 + 7);
    b.close();
    EXPECT_EQ(target.writes.back(), std::string("\x02\x01\x06\x05\x04\x03!", 7));
    EXPECT_EQ(target.closes, 1);
    // close writes the buffer even when it is empty.
    b.close();
    EXPECT_EQ(target.writes.back(), "");
}

TEST(BufferedOutputStream, DestroyedWithoutFlushWritesNothing) {
    RecordingStream target;
    {
        // The inner scope destroys the stream before the check. Its destructor does not flush, so
        // callers must flush or close to keep their data.
        BufferedOutputStream b(&target, 64);
        b.writeBytes("pending", 7);
    }
    EXPECT_TRUE(target.writes.empty());
}

TEST(BufferedOutputStream, WithoutBufferWritesThrough) {
    RecordingStream target;
    BufferedOutputStream b(&target, 64);
    b.writeBytes("lost", 4);
    b.setTarget(&target); // drops the buffer
    EXPECT_EQ(b.capacity(), 0);
    b.writeBytes("abc", 3);
    // "lost" was discarded together with the buffer. The target sees an empty block and then the
    // new data.
    EXPECT_EQ(target.writes, (std::vector<std::string>{"", "abc"}));
    b.shutdown();
    EXPECT_EQ(b.target(), nullptr);
}

TEST(BufferedOutputStream, TargetFailurePassesThrough) {
    FailingStream target;
    BufferedOutputStream b(&target, 4);
    b.writeBytes("ab", 2);
    // "cd" fills the buffer, and the write that should empty it throws. The exception reaches the
    // caller, and the used count is not reset.
    EXPECT_THROW(b.writeBytes("cdef", 4), StreamException);
    EXPECT_EQ(b.used(), 4); // full, as just before the failing target write
}

TEST(OutputStreamWrappers, WidenZeroExtended) {
    // Where char is signed, 0xE9 and 0xFF are negative. Widening them with the sign would give FF
    // in the upper bytes instead of 00.
    const char bytes[] = "A\xE9\xFF";
    RecordingStream t16;
    CharToUcs2_OutputStream_OutputStreamWrapper w16(t16);
    w16.write(bytes, 3);
    EXPECT_EQ(t16.bytes, std::string("\x41\x00\xE9\x00\xFF\x00", 6));

    RecordingStream t32;
    CharToUtf32_OutputStream_OutputStreamWrapper w32(t32);
    w32.write(bytes, 3);
    EXPECT_EQ(t32.bytes, std::string("\x41\x00\x00\x00\xE9\x00\x00\x00\xFF\x00\x00\x00", 12));
    // Position counts the widened bytes, 3 * 4 = 12, not the characters passed in.
    EXPECT_EQ(w32.position(), 12);

    RecordingStream tb;
    BufferedOutputStream b16(&tb, 64);
    CharToUcs2_BufferedOutputStream_OutputStreamWrapper wb16(b16);
    wb16.write(bytes, 3);
    BufferedOutputStream b32(&tb, 64);
    CharToUtf32_BufferedOutputStream_OutputStreamWrapper wb32(b32);
    wb32.write(bytes + 1, 1);
    // Both buffers share one target, so the order of the flushes decides the order of the bytes:
    // six from the 16-bit side, then four from the 32-bit side.
    b16.flush();
    b32.flush();
    EXPECT_EQ(tb.bytes, std::string("\x41\x00\xE9\x00\xFF\x00\xE9\x00\x00\x00", 10));
}

TEST(OutputStreamWrappers, WideningChunksOf256) {
    const std::string data(600, 'q');
    RecordingStream t;
    CharToUcs2_OutputStream_OutputStreamWrapper w(t);
    w.write(data.data(), 600);
    // Widening works on 256 characters at a time: 600 is 256 + 256 + 88, and two bytes each make
    // 512, 512 and 176.
    EXPECT_EQ(t.sizes(), (std::vector<s32>{512, 512, 176}));
}

TEST(OutputStreamWrappers, BufferedWrapper) {
    RecordingStream target;
    BufferedOutputStream b(&target, 8);
    BufferedOutputStream_OutputStreamWrapper w(b);
    EXPECT_EQ(w.writeSome("abc", 3), 3);
    w.write("defghi", 6);
    // Three bytes are waiting and five more fill the buffer, so eight go out and "i" stays.
    // Position is therefore 8 + 1 = 9.
    EXPECT_EQ(target.bytes, "abcdefgh");
    EXPECT_EQ(w.position(), 9);
    w.writeRepeated('.', 2);
    EXPECT_EQ(b.used(), 3);
}

TEST(StreamStatus, Text) {
    struct Case {
        StreamStatus status;
        const char* text;
    };
    // A zero detail leaves out the error suffix; any other is printed as eight hex digits, so -1
    // gives ffffffff. A code without a name is printed as an unsigned number, which turns -1 into
    // 4294967295.
    const Case cases[] = {
        {{3, 2}, "File not found, OS Error Code: 0x00000002"},
        {{1, 0}, "Eos"},
        {{7, 0}, "7"},
        {{0, 0}, "Ok"},
        {{2, -1}, "Error, OS Error Code: 0xffffffff"},
        {{4, 0xBEEF}, "Crc Error, OS Error Code: 0x0000beef"},
        {{-1, 0}, "4294967295"},
    };
    for (const Case& c : cases) {
        RecordingStream s;
        qdWriteOsError(s, c.status);
        EXPECT_EQ(s.bytes, c.text);
    }
}

TEST(StreamStatus, SetOsErrorMapsErrnoByName) {
    // errno values by name, the same mapping as the file layer's statuses:
    // ESRCH (3) is an error, ENOTDIR a missing path component.
    struct Case {
        s32 osError;
        s32 code;
    };
    const Case cases[] = {{0, StreamOk},         {ENOENT, StreamNotFound}, {ENOTDIR, StreamNotFound},
                          {ESRCH, StreamError},  {EACCES, StreamError},    {EIO, StreamError},
                          {ENOSPC, StreamError}, {-1, StreamError}};
    for (const Case& c : cases) {
        StreamStatus status;
        qdSetOsError(status, c.osError);
        EXPECT_EQ(status.code, c.code) << c.osError;
        EXPECT_EQ(status.detail, c.osError);
        StreamStatus file;
        // Both mappings must give the same code for one errno value, or callers would see
        // different statuses for the same failure.
        qdSetFileStatus(file, c.osError);
        EXPECT_EQ(file.code, status.code) << c.osError;
        // qdSetLastOsError reads errno, so it has to be set shortly before the call; a library
        // call in between could change it.
        errno = c.osError;
        StreamStatus last;
        qdSetLastOsError(last);
        EXPECT_EQ(last.code, c.code) << c.osError;
        EXPECT_EQ(last.detail, c.osError);
    }
}

TEST(OutputStream, CopyStream) {
    std::string source(300000, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) {
        // The cast keeps the low eight bits. Since 7 is odd, the pattern runs through all 256 byte
        // values, NUL included, before repeating.
        source[i] = static_cast<char>(i * 7);
    }
    MemoryInputStream in(source.data(), static_cast<s32>(source.size()));
    RecordingStream out;
    qdCopyStream(in, 300000, out);
    // Copying moves at most 131072 bytes per write: 2 * 131072 + 37856 = 300000.
    EXPECT_EQ(out.sizes(), (std::vector<s32>{131072, 131072, 37856}));
    EXPECT_EQ(out.bytes, source);
}
