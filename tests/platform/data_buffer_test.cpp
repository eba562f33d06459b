/*
 * Checks the byte buffers of the platform layer: a WriteBuffer is filled through its cursor, then
 * its raw bytes are compared or a BufferReader walks them from the start. Expected bytes are
 * spelled out by hand, so a change of byte order or string form shows up here. Buffers are
 * reference counted, and most sit in a DataBufferRef; the Base64 and copy results are raw pointers
 * that the test drops itself.
 */
#include "engine/io/io_limits.h"
#include "platform/data_buffer.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace PlatformLib;

namespace {
std::vector<Qd::u8> bytesOf(const DataBuffer& b) { return std::vector<Qd::u8>(b.data, b.data + b.length); }
} // namespace

// Capacity doubles until the data fits: from 0, five bytes end at 8, and from 1, a second byte
// gives 2. A buffer made with 10 takes ten bytes as it is.
TEST(PlatformBuffers, WritesGrowByDoublingAndPatchInPlace)
{
    DataBufferRef empty(new WriteBuffer(0));
    auto* w = static_cast<WriteBuffer*>(empty.get());
    w->Write("abcde", 5);
    EXPECT_EQ(w->capacity, 8);
    EXPECT_EQ(w->length, 5);

    DataBufferRef one(new WriteBuffer(1));
    auto* o = static_cast<WriteBuffer*>(one.get());
    o->WriteU8(1);
    o->WriteU8(2);
    EXPECT_EQ(o->capacity, 2);

    DataBufferRef ten(new WriteBuffer(10));
    auto* t = static_cast<WriteBuffer*>(ten.get());
    t->Write("0123456789", 10);
    // Moving the cursor back does not shorten the buffer: the four bytes written next replace
    // "0123", and length stays 10.
    t->cursor = 0;
    t->WriteU32(0x41424344);
    EXPECT_EQ(t->length, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t->data), 10), "ABCD456789");
}

TEST(PlatformBuffers, BigEndianGoldenBytesAndReadBack)
{
    DataBufferRef ref(new WriteBuffer(0));
    auto* w = static_cast<WriteBuffer*>(ref.get());
    w->WriteU8(0x01);
    w->WriteU16(0x0203);
    w->WriteU32(0x04050607);
    w->WriteU64(0x08090A0B0C0D0E0Full);
    EXPECT_TRUE(w->WriteShortString(""));
    EXPECT_TRUE(w->WriteShortString("hi"));
    // The length is stored in one byte, so 256 characters cannot be described. The refused call
    // must write nothing: the golden bytes go straight from "hi" to "end".
    EXPECT_FALSE(w->WriteShortString(std::string(256, 'x')));
    w->WriteCString("end");
    const std::vector<Qd::u8> golden = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                        0, 2, 'h', 'i', 'e', 'n', 'd', 0};
    EXPECT_EQ(bytesOf(*w), golden);

    BufferReader r(w);
    EXPECT_EQ(r.ReadU8(), 0x01);
    EXPECT_EQ(r.ReadU16(), 0x0203);
    EXPECT_EQ(r.ReadU32(), 0x04050607u);
    EXPECT_EQ(r.ReadU64(), 0x08090A0B0C0D0E0Full);
    EXPECT_EQ(r.ReadShortString(), "");
    EXPECT_EQ(r.ReadShortString(), "hi");
    EXPECT_EQ(r.ReadCString(), "end");
    EXPECT_EQ(r.Remaining(), 0);

    // After three skipped bytes the next four are 4, 5, 6, 7. Read in the machine's own order they
    // give 0x07060504, so this expectation holds on a little-endian host only.
    BufferReader native(w);
    native.Skip(3);
    EXPECT_EQ(native.ReadU32Native(), 0x07060504u);
}

TEST(PlatformBuffers, ReadsStopAtTheEnd)
{
    DataBufferRef ref(new WriteBuffer(0));
    auto* w = static_cast<WriteBuffer*>(ref.get());
    w->Write("abcd", 4);
    {
        BufferReader r(w);
        r.Skip(2);
        EXPECT_EQ(r.ReadCString(), "cd"); // no terminator
        // Two skipped, two read and one counted for the absent terminator make 5, one past the
        // length of 4. Remaining must still answer 0, not -1.
        EXPECT_EQ(r.position, 5);
        EXPECT_EQ(r.ReadU32(), 0u);
        EXPECT_EQ(r.Remaining(), 0);
    }
    {
        BufferReader r(w);
        DataBufferRef got(r.ReadBytes(10));
        got->dropRef(); // ReadBytes handed one reference; the handle holds another
        // The result has the length asked for, though only four bytes were there to copy.
        ASSERT_EQ(got->length, 10);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(got->data), 4), "abcd");
    }
    {
        // A length byte beyond the data reads what remains, never past it.
        DataBufferRef bad(new WriteBuffer(0));
        static_cast<WriteBuffer*>(bad.get())->Write("\x09xy", 3);
        BufferReader r(bad.get());
        bool ok = true;
        EXPECT_EQ(r.ReadShortString(&ok), "xy");
        EXPECT_FALSE(ok);
    }
}

TEST(PlatformBuffers, Base64CopyAndPackageCheck)
{
    DataBufferRef ref(new WriteBuffer(0));
    auto* w = static_cast<WriteBuffer*>(ref.get());
    w->Write("hello", 5);
    WriteBuffer* text = ToBase64(*w);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text->data), static_cast<size_t>(text->length)), "aGVsbG8=");
    DataBuffer* back = FromBase64(*text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(bytesOf(*back), bytesOf(*w));
    DataBuffer* copy = CopyBuffer(*w);
    EXPECT_NE(copy->data, w->data);
    EXPECT_EQ(bytesOf(*copy), bytesOf(*w));
    text->dropRef();
    back->dropRef();
    copy->dropRef();

    struct Case {
        std::vector<Qd::u8> bytes;
        bool package;
    } cases[] = {
        {{'Q', 'D', 0x1A, 0xCD, 5, 0, 0, 0, 0}, true},
        {{'Q', 'D', 0x1A, 0xCD, 5, 0, 0, 0}, false},     // only the header: not longer than 8
        {{'Q', 'D', 0x1A, 0xCD, 4, 0, 0, 0, 0}, false},  // another version
        {{'Q', 'D', 0x1A, 0xCC, 5, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        DataBufferRef b(new WriteBuffer(0));
        static_cast<WriteBuffer*>(b.get())->Write(c.bytes.data(), static_cast<Qd::s32>(c.bytes.size()));
        EXPECT_EQ(IsEnginePackage(*b.get()), c.package) << c.bytes.size();
    }
}
