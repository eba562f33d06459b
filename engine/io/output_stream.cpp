/*
 * Moves bytes from callers to memory arrays or to another stream, holding them back, widening them
 * or formatting them on the way. The buffered stream shares one buffer and one fill count among
 * its writers: the inline ones in the header fill it while data fits and come here when it does
 * not, or when line mode must look for a line end. Bytes reach the target in call order, because
 * the pending buffer goes out before anything that bypasses it. A buffered stream needs a target
 * before data is written, and a flush, close or shutdown before it is destroyed, or the pending
 * bytes are lost. The typed and status writers at the end build small byte groups and hand them to
 * a plain stream.
 */
#include "engine/io/output_stream.h"

#include <cerrno>
#include <cstring>

#include "os/core/debug.h"
#include "os/core/file.h"

namespace Qd {

namespace {

// Being noreturn lets the writeSome overrides that return s32 end here without a return statement.
[[noreturn]] void unsupported(const char* what) { osFatal(what); }

// Counted in units, not bytes: the stack arrays take 512 bytes for 16-bit units and 1024 bytes for
// 32-bit units.
constexpr s32 WidenChunk = 256;

} // namespace

// ---- OutputStream.

OutputStream::~OutputStream() = default;

void OutputStream::seek(s64) { unsupported("OutputStream::seek: stream cannot seek"); }

void OutputStream::writeRepeated(u8 byte, s32 n) {
    if (n <= 0) {
        return;
    }
    u8 block[RepeatChunk];
    // The first chunk is the largest, so filling that much serves every later one. For n = 2500
    // the writes are 1024, 1024 and 452 bytes from the same block.
    std::memset(block, byte, static_cast<std::size_t>(n < RepeatChunk ? n : RepeatChunk));
    while (n > 0) {
        const s32 chunk = n < RepeatChunk ? n : RepeatChunk;
        write(block, chunk);
        n -= chunk;
    }
}

// ---- Array streams.

s32 ArrayOutputStream<StaticArrayBase<char>, char>::writeSome(const void*, s32) {
    unsupported("ArrayOutputStream::writeSome is not supported");
}

void ArrayOutputStream<StaticArrayBase<char>, char>::write(const void* data, s32 n) {
    if (n <= 0) {
        return;
    }
    s32 room = m_target->capacity - m_target->count;
    // A count already past the capacity would give a negative room, which memcpy would take as a
    // huge size.
    if (room < 0) {
        room = 0;
    }
    // The part that fits is still stored. With capacity 10, count 8 and n = 5, two bytes are
    // copied, three are dropped and the flag stays set for the life of the stream.
    if (n > room) {
        m_truncated = true;
        n = room;
    }
    if (n > 0) {
        std::memcpy(m_target->data + m_target->count, data, static_cast<std::size_t>(n));
        m_target->count += n;
    }
}

s32 ArrayOutputStream<StaticArrayBase<unsigned short>, unsigned short>::writeSome(const void*, s32) {
    unsupported("ArrayOutputStream::writeSome is not supported");
}

void ArrayOutputStream<StaticArrayBase<unsigned short>, unsigned short>::write(const void* data, s32 n) {
    // n is in bytes while count and capacity are in units. For n = 5 two units are stored, and the
    // odd byte is dropped without setting the truncated flag.
    s32 units = n / 2;
    if (units <= 0) {
        return;
    }
    s32 room = m_target->capacity - m_target->count;
    if (room < 0) {
        room = 0;
    }
    if (units > room) {
        m_truncated = true;
        units = room;
    }
    if (units > 0) {
        std::memcpy(m_target->data + m_target->count, data, sizeof(u16) * static_cast<std::size_t>(units));
        m_target->count += units;
    }
}

s32 ArrayOutputStream<CompoundCharArray, char>::writeSome(const void*, s32) {
    unsupported("ArrayOutputStream::writeSome is not supported");
}

void ArrayOutputStream<CompoundCharArray, char>::write(const void* data, s32 n) {
    if (n <= 0) {
        return;
    }
    const char* bytes = static_cast<const char*>(data);
    auto& embedded = m_array.embedded;
    // The heap part receives bytes only once the embedded part is full, so embedded followed by
    // spilled is the written order, which copyTo relies on. With 1000 bytes held and n = 100, 24
    // go inside and 76 spill.
    const s32 room = EmbeddedFenceArray<char, 1024>::Capacity - embedded.count;
    const s32 inline_ = n < room ? n : room;
    if (inline_ > 0) {
        std::memcpy(embedded.data + embedded.count, bytes, static_cast<std::size_t>(inline_));
        embedded.count += inline_;
    }
    // The spill part grows by the array's own doubling policy.
    for (s32 i = inline_; i < n; ++i) {
        m_array.dynamic.append(bytes[i]);
    }
}

void ArrayOutputStream<CompoundCharArray, char>::copyTo(void* out) const {
    char* o = static_cast<char*>(out);
    if (m_array.embedded.count > 0) {
        std::memcpy(o, m_array.embedded.data, static_cast<std::size_t>(m_array.embedded.count));
    }
    if (m_array.dynamic.count() > 0) {
        std::memcpy(o + m_array.embedded.count, m_array.dynamic.data(),
                    static_cast<std::size_t>(m_array.dynamic.count()));
    }
}

// ---- BufferedOutputStream.

BufferedOutputStream::BufferedOutputStream(OutputStream* target, s32 capacity, bool lineMode)
    : m_target(target), m_lineMode(lineMode ? 1 : 0) {
    // The member initialisers have already set the buffer to null, so the delete in setBuffer does
    // nothing on this first call.
    setBuffer(capacity);
}

BufferedOutputStream::~BufferedOutputStream() { delete[] m_buffer; }

void BufferedOutputStream::setBuffer(s32 capacity) {
    delete[] m_buffer;
    // Without a buffer the capacity is 0, so any write of one byte or more exceeds it and takes
    // the overflow path straight to the target.
    m_buffer = capacity > 0 ? new u8[static_cast<std::size_t>(capacity)] : nullptr;
    m_capacity = capacity > 0 ? capacity : 0;
    m_used = 0;
}

// Reached when the data does not fit. The buffer is topped up and written as one full block, then
// the rest is kept or passed on. With capacity 8 and 6 used, n = 5 writes 8 bytes and keeps 3; n =
// 12 writes 8, then the remaining 10 directly.
void BufferedOutputStream::writeOverflow(const void* data, s32 n) {
    const u8* bytes = static_cast<const u8*>(data);
    const s32 room = m_capacity - m_used;
    if (room > 0) {
        std::memcpy(m_buffer + m_used, bytes, static_cast<std::size_t>(room));
        m_used += room;
    }
    m_target->write(m_buffer, m_capacity);
    m_used = 0;
    const s32 rest = n - room;
    // A rest equal to the capacity goes out directly too, since buffering it would only add a
    // copy.
    if (rest < m_capacity) {
        std::memcpy(m_buffer, bytes + room, static_cast<std::size_t>(rest));
        m_used = rest;
    } else {
        m_target->write(bytes + room, rest);
    }
}

// Expects data that fits in the free room, which writeBytes has checked; the copy below does not
// check again.
void BufferedOutputStream::writeLine(const void* data, s32 n) {
    const u8* bytes = static_cast<const u8*>(data);
    bool lineEnd = false;
    for (s32 i = 0; i < n; ++i) {
        if (bytes[i] == 0x0A || bytes[i] == 0x0D) {
            // One line end anywhere is enough, because the whole piece is then written. For
            // "ab\ncd" the "cd" goes out as well and nothing stays pending.
            lineEnd = true;
            break;
        }
    }
    if (lineEnd) {
        m_target->write(m_buffer, m_used);
        // Cleared between the two writes, so an exception from the second does not leave bytes
        // pending that were already sent.
        m_used = 0;
        m_target->write(bytes, n);
    } else if (n > 0) {
        std::memcpy(m_buffer + m_used, bytes, static_cast<std::size_t>(n));
        m_used += n;
    }
}

// Fills and drains like writeOverflow, but a long rest goes to the target's writeRepeated, so no
// array of n bytes is needed.
void BufferedOutputStream::writeRepeatedOverflow(u8 byte, s32 n) {
    const s32 room = m_capacity - m_used;
    if (room > 0) {
        std::memset(m_buffer + m_used, byte, static_cast<std::size_t>(room));
    }
    m_target->write(m_buffer, m_capacity);
    m_used = 0;
    const s32 rest = n - room;
    if (rest >= m_capacity) {
        m_target->writeRepeated(byte, rest);
    } else if (rest > 0) {
        std::memset(m_buffer, byte, static_cast<std::size_t>(rest));
        m_used = rest;
    }
}

void BufferedOutputStream::seek(s64 position) { m_target->seek(position); }

// Pending bytes are discarded, not sent to the old target, so flush first. Writes are unbuffered
// afterwards until setBuffer is called.
void BufferedOutputStream::setTarget(OutputStream* stream) {
    m_target = stream;
    delete[] m_buffer;
    m_buffer = nullptr;
    m_capacity = 0;
    m_used = 0;
    m_lineMode = 0;
}

void BufferedOutputStream::shutdown() {
    // Must come before the target is cleared, because flush does nothing without one. If it
    // throws, the target and buffer stay attached.
    flush();
    m_target = nullptr;
    delete[] m_buffer;
    m_buffer = nullptr;
    m_used = 0;
    m_capacity = 0;
}

// ---- Wrappers.

void BufferedOutputStream_OutputStreamWrapper::close() { unsupported("buffered wrapper: close is not supported"); }

void CharToUcs2_OutputStream_OutputStreamWrapper::close() { unsupported("UCS-2 wrapper: close is not supported"); }
s32 CharToUcs2_OutputStream_OutputStreamWrapper::writeSome(const void*, s32) {
    unsupported("UCS-2 wrapper: writeSome is not supported");
}
void CharToUcs2_OutputStream_OutputStreamWrapper::write(const void* data, s32 n) {
    const u8* bytes = static_cast<const u8*>(data);
    u16 units[WidenChunk];
    while (n > 0) {
        const s32 chunk = n < WidenChunk ? n : WidenChunk;
        for (s32 i = 0; i < chunk; ++i) {
            units[i] = bytes[i]; // zero-extended: 0xE9 stays U+00E9
        }
        // The target counts bytes, hence the doubling. For n = 600 it gets writes of 512, 512 and
        // 176 bytes.
        m_target->write(units, chunk * 2);
        bytes += chunk;
        n -= chunk;
    }
}

void CharToUcs2_BufferedOutputStream_OutputStreamWrapper::close() {
    unsupported("UCS-2 buffered wrapper: close is not supported");
}
s32 CharToUcs2_BufferedOutputStream_OutputStreamWrapper::writeSome(const void*, s32) {
    unsupported("UCS-2 buffered wrapper: writeSome is not supported");
}
void CharToUcs2_BufferedOutputStream_OutputStreamWrapper::write(const void* data, s32 n) {
    const u8* bytes = static_cast<const u8*>(data);
    for (s32 i = 0; i < n; ++i) {
        // Each unit passes through writeBytes by itself, so in line mode a widened line feed still
        // triggers the line-end write.
        m_target->writeUnit16(bytes[i]);
    }
}

void CharToUtf32_OutputStream_OutputStreamWrapper::close() { unsupported("UTF-32 wrapper: close is not supported"); }
s32 CharToUtf32_OutputStream_OutputStreamWrapper::writeSome(const void*, s32) {
    unsupported("UTF-32 wrapper: writeSome is not supported");
}
void CharToUtf32_OutputStream_OutputStreamWrapper::write(const void* data, s32 n) {
    const u8* bytes = static_cast<const u8*>(data);
    u32 units[WidenChunk];
    while (n > 0) {
        const s32 chunk = n < WidenChunk ? n : WidenChunk;
        for (s32 i = 0; i < chunk; ++i) {
            units[i] = bytes[i];
        }
        m_target->write(units, chunk * 4);
        bytes += chunk;
        n -= chunk;
    }
}

void CharToUtf32_BufferedOutputStream_OutputStreamWrapper::close() {
    unsupported("UTF-32 buffered wrapper: close is not supported");
}
s32 CharToUtf32_BufferedOutputStream_OutputStreamWrapper::writeSome(const void*, s32) {
    unsupported("UTF-32 buffered wrapper: writeSome is not supported");
}
void CharToUtf32_BufferedOutputStream_OutputStreamWrapper::write(const void* data, s32 n) {
    const u8* bytes = static_cast<const u8*>(data);
    for (s32 i = 0; i < n; ++i) {
        m_target->writeUnit32(bytes[i]);
    }
}

// ---- Typed writes.

void qdWriteByte(OutputStream& stream, u8 b) { stream.write(&b, 1); }

void qdWriteUnit16(OutputStream& stream, u16 u) { stream.write(&u, 2); }

void qdWriteU16BigEndian(OutputStream& stream, u16 v) {
    // Shifting fixes the byte order whatever the machine's: 0x1234 goes out as 12 34.
    const u8 b[2] = {static_cast<u8>(v >> 8), static_cast<u8>(v)};
    stream.write(b, 2);
}

void qdWriteU32BigEndian(OutputStream& stream, u32 v) {
    const u8 b[4] = {static_cast<u8>(v >> 24), static_cast<u8>(v >> 16), static_cast<u8>(v >> 8), static_cast<u8>(v)};
    stream.write(b, 4);
}

void qdWriteVector3(OutputStream& stream, float x, float y, float z) {
    stream.write(&x, 4);
    stream.write(&y, 4);
    stream.write(&z, 4);
}

void qdWriteUcs2BigEndian(OutputStream& stream, PureUcs2 s) {
    // The prefix counts units, not bytes: "AB" becomes 00 00 00 02 00 41 00 42.
    qdWriteU32BigEndian(stream, static_cast<u32>(s.length));
    for (s32 i = 0; i < s.length; ++i) {
        qdWriteU16BigEndian(stream, s.data[i]);
    }
}

void qdCopyStream(InputStream& input, s32 n, OutputStream& output) {
    constexpr s32 Block = 131072;
    static_assert(Block == 128 * 1024);
    // The block lives on the stack, so the calling thread needs more than 128 KiB free. For n =
    // 300000 the chunks are 131072, 131072 and 37856 bytes.
    u8 block[Block];
    while (n > 0) {
        const s32 chunk = n < Block ? n : Block;
        input.readBytes(block, chunk);
        output.write(block, chunk);
        n -= chunk;
    }
}

// ---- Status text.

const char* qdStreamStatusText(s32 code) {
    switch (code) {
    case 0:
        return "Ok";
    case 1:
        return "Eos";
    case 2:
        return "Error";
    case 3:
        return "File not found";
    case 4:
        return "Crc Error";
    default:
        // Null marks a code without a text; callers must test for it, as qdWriteStreamStatus does
        // before printing the number.
        return nullptr;
    }
}

namespace {

void writeText(OutputStream& stream, const char* text) { stream.write(text, static_cast<s32>(std::strlen(text))); }

void writeUnsignedDecimal(OutputStream& stream, u32 v) {
    // Ten digits hold the largest u32, 4294967295. They are filled from the right, and the do loop
    // makes 0 print as "0".
    char digits[10];
    s32 n = 0;
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    stream.write(digits + sizeof digits - n, n);
}

} // namespace

void qdWriteStreamStatus(OutputStream& stream, s32 code) {
    if (const char* text = qdStreamStatusText(code)) {
        writeText(stream, text);
    } else {
        // The cast makes a negative code print as its unsigned value: -1 gives 4294967295.
        writeUnsignedDecimal(stream, static_cast<u32>(code));
    }
}

void qdWriteOsError(OutputStream& stream, const StreamStatus& status) {
    qdWriteStreamStatus(stream, status.code);
    if (status.detail != 0) {
        static const char Digits[] = "0123456789abcdef";
        char text[] = ", OS Error Code: 0x00000000";
        // Leaves out the terminating NUL, so n - 1 is the last hex digit. The loop overwrites the
        // eight zeros from right to left: a detail of 13 ends in 0x0000000d.
        const s32 n = static_cast<s32>(sizeof text - 1);
        u32 v = static_cast<u32>(status.detail);
        for (s32 i = 0; i < 8; ++i) {
            text[n - 1 - i] = Digits[v & 0xF];
            v >>= 4;
        }
        stream.write(text, n);
    }
}

// errno values are mapped by name through the file layer's one mapping.
void qdSetOsError(StreamStatus& status, s32 osError) { status.set(osFileErrorKind(osError), osError); }

// Call this directly after the failed operation, since another library call in between may change
// errno.
void qdSetLastOsError(StreamStatus& status) { qdSetOsError(status, errno); }

} // namespace Qd
