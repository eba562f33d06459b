// The engine's byte sink and what sits on it: array streams that collect bytes
// in memory, a write buffer in front of any stream (with a line mode), the
// wrappers that let plain-stream code write into a buffered stream or widen
// 8-bit text to 16- or 32-bit units, typed writes and stream status text.
// Writers report failures by throwing StreamException; buffered streams,
// wrappers and array streams pass a target's exception through unchanged.
#pragma once
#include "engine/core/array.h"
#include "engine/core/exception.h"
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/io/input_stream.h"

namespace Qd {

class OutputStream {
public:
    virtual ~OutputStream();
    virtual void close() = 0;
    // Writes at most n bytes; returns how many were taken.
    virtual s32 writeSome(const void* data, s32 n) = 0;
    // Writes all n bytes.
    virtual void write(const void* data, s32 n) = 0;
    // Bytes written so far (for files, the file position).
    virtual s64 position() = 0;
    // Absolute positioning; streams that cannot seek stop the program.
    virtual void seek(s64 position);
    // Writes the byte n times through write() in chunks of at most 1024;
    // n <= 0 writes nothing.
    virtual void writeRepeated(u8 byte, s32 n);

    static constexpr s32 RepeatChunk = 1024;
};

template <class Array, class T> class ArrayOutputStream;

// Appends to a caller's byte array {data, count, capacity}; bytes beyond the
// capacity are dropped.
template <> class ArrayOutputStream<StaticArrayBase<char>, char> : public OutputStream {
public:
    explicit ArrayOutputStream(StaticArrayBase<char>& target) : m_target(&target) {}
    void close() override {}
    s32 writeSome(const void* data, s32 n) override;
    void write(const void* data, s32 n) override;
    s64 position() override { return m_target->count; }
    // True when a write had to drop bytes.
    bool truncated() const { return m_truncated; }

private:
    StaticArrayBase<char>* m_target;
    bool m_truncated = false;
};

// Appends n / 2 units (the byte count rounded down to even) to a caller's
// 16-bit array; units beyond the capacity are dropped. position() is in units.
template <> class ArrayOutputStream<StaticArrayBase<unsigned short>, unsigned short> : public OutputStream {
public:
    explicit ArrayOutputStream(StaticArrayBase<unsigned short>& target) : m_target(&target) {}
    void close() override {}
    s32 writeSome(const void* data, s32 n) override;
    void write(const void* data, s32 n) override;
    s64 position() override { return m_target->count; }
    bool truncated() const { return m_truncated; }

private:
    StaticArrayBase<unsigned short>* m_target;
    bool m_truncated = false;
};

using CompoundCharArray = CompoundArray<EmbeddedFenceArray<char, 1024>, DynamicArray<char>>;

// Keeps the first 1024 bytes inside the object (on the caller's stack) and
// spills the rest into a doubling heap array.
template <> class ArrayOutputStream<CompoundCharArray, char> : public OutputStream {
public:
    ArrayOutputStream() = default;
    void close() override {}
    s32 writeSome(const void* data, s32 n) override;
    void write(const void* data, s32 n) override;
    s64 position() override { return size(); }

    s32 size() const { return m_array.embedded.count + m_array.dynamic.count(); }
    const CompoundCharArray& array() const { return m_array; }
    // Copies the embedded bytes, then the spilled bytes, to out (size() bytes).
    void copyTo(void* out) const;

private:
    CompoundCharArray m_array;
};

using CharArrayOutputStream = ArrayOutputStream<StaticArrayBase<char>, char>;
using Ucs2ArrayOutputStream = ArrayOutputStream<StaticArrayBase<unsigned short>, unsigned short>;
using CompoundArrayOutputStream = ArrayOutputStream<CompoundCharArray, char>;

// A write buffer in front of any OutputStream (the target is not owned).
// The destructor frees the buffer without flushing; owners flush or close.
class BufferedOutputStream {
public:
    BufferedOutputStream() = default;
    // A buffer of capacity bytes (0: no buffer, every write goes through).
    BufferedOutputStream(OutputStream* target, s32 capacity, bool lineMode = false);
    virtual ~BufferedOutputStream();
    BufferedOutputStream(const BufferedOutputStream&) = delete;
    BufferedOutputStream& operator=(const BufferedOutputStream&) = delete;

    // Out-of-line paths of the inline writers.
    virtual void writeOverflow(const void* data, s32 n);
    virtual void writeLine(const void* data, s32 n);
    virtual void writeRepeatedOverflow(u8 byte, s32 n);
    // Passed to the target unchanged, without flushing first.
    virtual void seek(s64 position);

    void writeBytes(const void* data, s32 n) {
        if (m_used + n > m_capacity) {
            writeOverflow(data, n);
        } else if (m_lineMode) {
            writeLine(data, n);
        } else {
            std::memcpy(m_buffer + m_used, data, static_cast<std::size_t>(n));
            m_used += n;
        }
    }
    void writeByte(u8 b) { writeBytes(&b, 1); }
    // Units in machine order (little-endian).
    void writeUnit16(u16 u) { writeBytes(&u, 2); }
    void writeUnit32(u32 u) { writeBytes(&u, 4); }
    // Line mode plays no part here.
    void writeRepeated(u8 byte, s32 n) {
        if (m_used + n > m_capacity) {
            writeRepeatedOverflow(byte, n);
        } else if (n > 0) {
            std::memset(m_buffer + m_used, byte, static_cast<std::size_t>(n));
            m_used += n;
        }
    }
    s64 position() { return m_target->position() + m_used; }
    void flush() {
        if (m_target != nullptr && m_used > 0) {
            m_target->write(m_buffer, m_used);
            m_used = 0;
        }
    }
    // Writes the buffer (even when empty), then closes the target.
    void close() {
        m_target->write(m_buffer, m_used);
        m_used = 0;
        m_target->close();
    }
    // Sets the target and drops the buffer: capacity, used and line mode 0.
    void setTarget(OutputStream* stream);
    // Flushes, then detaches the target and frees the buffer.
    void shutdown();
    // Replaces the buffer by an empty one of capacity bytes (pending bytes are lost).
    void setBuffer(s32 capacity);

    OutputStream* target() const { return m_target; }
    s32 capacity() const { return m_capacity; }
    s32 used() const { return m_used; }
    const u8* buffer() const { return m_buffer; }
    bool lineMode() const { return m_lineMode != 0; }
    void setLineMode(bool on) { m_lineMode = on ? 1 : 0; }

protected:
    OutputStream* m_target = nullptr;
    u8* m_buffer = nullptr;
    s32 m_capacity = 0;
    s32 m_used = 0;
    u8 m_lineMode = 0;
};

// Lets plain-stream code write into a buffered stream.
class BufferedOutputStream_OutputStreamWrapper : public OutputStream {
public:
    explicit BufferedOutputStream_OutputStreamWrapper(BufferedOutputStream& target) : m_target(&target) {}
    void close() override;
    s32 writeSome(const void* data, s32 n) override {
        m_target->writeBytes(data, n);
        return n;
    }
    void write(const void* data, s32 n) override { m_target->writeBytes(data, n); }
    s64 position() override { return m_target->position(); }

private:
    BufferedOutputStream* m_target;
};

// Widens each byte to one 16-bit unit, zero-extended (0xE9 becomes 0x00E9),
// in chunks of at most 256 units, one target write per chunk.
class CharToUcs2_OutputStream_OutputStreamWrapper : public OutputStream {
public:
    explicit CharToUcs2_OutputStream_OutputStreamWrapper(OutputStream& target) : m_target(&target) {}
    void close() override;
    s32 writeSome(const void* data, s32 n) override;
    void write(const void* data, s32 n) override;
    // Bytes of the target.
    s64 position() override { return m_target->position(); }

private:
    OutputStream* m_target;
};

// Widens byte by byte into a buffered stream of 16-bit units.
class CharToUcs2_BufferedOutputStream_OutputStreamWrapper : public OutputStream {
public:
    explicit CharToUcs2_BufferedOutputStream_OutputStreamWrapper(BufferedOutputStream& target) : m_target(&target) {}
    void close() override;
    s32 writeSome(const void* data, s32 n) override;
    void write(const void* data, s32 n) override;
    s64 position() override { return m_target->position(); }

private:
    BufferedOutputStream* m_target;
};

// Widens each byte to one 32-bit unit, zero-extended, chunks of at most 256.
class CharToUtf32_OutputStream_OutputStreamWrapper : public OutputStream {
public:
    explicit CharToUtf32_OutputStream_OutputStreamWrapper(OutputStream& target) : m_target(&target) {}
    void close() override;
    s32 writeSome(const void* data, s32 n) override;
    void write(const void* data, s32 n) override;
    s64 position() override { return m_target->position(); }

private:
    OutputStream* m_target;
};

class CharToUtf32_BufferedOutputStream_OutputStreamWrapper : public OutputStream {
public:
    explicit CharToUtf32_BufferedOutputStream_OutputStreamWrapper(BufferedOutputStream& target) : m_target(&target) {}
    void close() override;
    s32 writeSome(const void* data, s32 n) override;
    void write(const void* data, s32 n) override;
    s64 position() override { return m_target->position(); }

private:
    BufferedOutputStream* m_target;
};

// ---- Typed writes (machine order is little-endian).
void qdWriteByte(OutputStream& stream, u8 b);
void qdWriteUnit16(OutputStream& stream, u16 u);
void qdWriteU16BigEndian(OutputStream& stream, u16 v);
void qdWriteU32BigEndian(OutputStream& stream, u32 v);
// Three floats, one write each.
void qdWriteVector3(OutputStream& stream, float x, float y, float z);
// Unit count as big-endian u32, then each unit big-endian (one write per unit).
void qdWriteUcs2BigEndian(OutputStream& stream, PureUcs2 s);

// Copies n bytes from input to output through a 128 KiB block; a short read
// goes to the input stream's failure handling.
void qdCopyStream(InputStream& input, s32 n, OutputStream& output);

// ---- Stream status text: "Ok", "Eos", "Error", "File not found", "Crc Error";
// other codes as unsigned decimal.
const char* qdStreamStatusText(s32 code);
void qdWriteStreamStatus(OutputStream& stream, s32 code);
// The status text, then ", OS Error Code: 0x" and 8 lower-case hex digits
// when detail is not 0.
void qdWriteOsError(OutputStream& stream, const StreamStatus& status);
// detail = osError (an errno value); code 0 for 0, 3 for a missing file or
// path component (ENOENT, ENOTDIR), else 2.
void qdSetOsError(StreamStatus& status, s32 osError);
// The same with the calling thread's last error (errno).
void qdSetLastOsError(StreamStatus& status);

} // namespace Qd
