// The engine's byte source: a buffered window in front of four raw operations
// that derived streams supply. Typed readers, strings, UTF-8 characters, lines,
// skipping and seeking are written once here and work over any source.
//
// Readers come in two forms: a try form returns false (or a short count) and
// leaves the reason in status(); a must form calls the error handler's
// onReadError() and then stops the program.
#pragma once
#include "engine/core/types.h"
#include <cstdint>
#include <cstring>

namespace Qd {

class String;
class Ucs2;
class InternedString;

enum StreamStatusCode : s32 {
    StreamOk = 0,
    StreamEndOfData = 1,
    StreamError = 2,
    StreamNotFound = 3,
    StreamBadData = 4,
};

// {code, detail}: detail holds the operating-system error number, else 0.
struct StreamStatus {
    s32 code = StreamOk;
    s32 detail = 0;

    void set(s32 c, s32 d = 0) {
        code = c;
        detail = d;
    }
    bool ok() const { return code == StreamOk; }
};

class InputStreamErrorHandler {
public:
    virtual ~InputStreamErrorHandler();
    // Called when a must-read comes up short, just before the program stops.
    virtual void onReadError() = 0;
};

class NullInputStreamErrorHandler : public InputStreamErrorHandler {
public:
    void onReadError() override {}
    // The one shared instance: every stream's default handler.
    static NullInputStreamErrorHandler* shared();
};

class InputStream {
public:
    // Size limit of a stream that does not know where its data ends.
    static constexpr s64 Unlimited = INT64_MAX;

    InputStream();
    virtual ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // ---- Raw operations supplied by derived streams.
    // Releases the source.
    virtual void close() = 0;
    // Delivers up to count bytes from the source position; a result below 1
    // means nothing was delivered and status says why (end of data: code 1).
    virtual s32 readRaw(void* destination, s32 count, StreamStatus& status) = 0;
    // Moves the source so that its next byte is the one at position.
    virtual bool seekRaw(s64 position, StreamStatus& status) = 0;
    // Back to the just-opened state for a new user.
    virtual void reset() = 0;
    // After a successful seekRaw: the source's next byte is at position. The
    // base empties the window; a stream whose buffer is its source puts the
    // cursor there instead.
    virtual void placeAfterSeek(s64 position) {
        emptyWindow();
        m_sourcePosition = position;
    }

    // ---- Bytes.
    // Copies n bytes when they are buffered, else takes the slow path.
    s32 read(void* destination, s32 n) {
        if (n <= 0)
            return 0;
        if (n <= m_windowEnd - m_cursor) {
            std::memcpy(destination, m_cursor, static_cast<size_t>(n));
            m_cursor += n;
            return n;
        }
        return readSlow(n, destination);
    }
    // Delivers n bytes through the window and the source. A destination equal
    // to buffer() asks the stream to fill its own buffer (n at most the
    // capacity): the bytes are left in the window, unread. A borrowed buffer
    // (a memory stream's block) is never written: that gives 0, status 1.
    s32 readSlow(s32 n, void* destination);
    bool skip(s64 count);
    bool seek(s64 position);
    // Repositions the source itself and empties the window.
    bool seekSource(s64 position);

    // Empties the window; keeps an owned buffer of exactly n bytes, else
    // replaces the buffer by an owned one of n bytes. Returns the new buffer,
    // null when the old one was kept.
    u8* setBufferSize(s32 n);
    void releaseBuffer();

    // ---- State.
    const StreamStatus& status() const { return m_status; }
    StreamStatus& status() { return m_status; }
    void setStatus(s32 code, s32 detail = 0) { m_status.set(code, detail); }
    InputStreamErrorHandler* errorHandler() const { return m_errorHandler; }
    // A null handler puts the shared null handler back.
    void setErrorHandler(InputStreamErrorHandler* handler);
    s64 sizeLimit() const { return m_sizeLimit; }
    void setSizeLimit(s64 limit) { m_sizeLimit = limit; }
    // Position in the source of the byte just after the window end.
    s64 sourcePosition() const { return m_sourcePosition; }
    // Position of the next byte a reader gets.
    s64 position() const { return m_sourcePosition - (m_windowEnd - m_cursor); }
    u8* buffer() const { return m_buffer; }
    s32 bufferCapacity() const { return m_capacity; }
    bool ownsBuffer() const { return m_ownsBuffer; }
    // The unread buffered bytes [cursor(), cursor() + buffered()).
    const u8* cursor() const { return m_cursor; }
    s32 buffered() const { return static_cast<s32>(m_windowEnd - m_cursor); }
    // Consumes n buffered bytes (n at most buffered()).
    void advance(s32 n) { m_cursor += n; }
    void emptyWindow() { m_windowBegin = m_windowEnd = m_cursor = nullptr; }

    // ---- Typed readers, little-endian unless named BE.
    bool readByte(u8& value) { return readValue(value); }
    bool tryReadUInt8(u32& value) {
        u8 v;
        if (!readValue(v))
            return false;
        value = v;
        return true;
    }
    u8 readChar() { return mustReadValue<u8>(); }

    bool tryReadUInt16(u16& value) { return readValue(value); }
    bool tryReadUInt16(u32& value) {
        u16 v;
        if (!readValue(v))
            return false;
        value = v;
        return true;
    }
    bool tryReadInt16(s16& value) { return readValue(value); }
    u16 readUInt16() { return mustReadValue<u16>(); }
    u16 readUInt16BE() { return __builtin_bswap16(mustReadValue<u16>()); }

    bool tryReadInt32(s32& value) { return readValue(value); }
    bool tryReadUInt32(u32& value) { return readValue(value); }
    // The 32 bits of an IEEE single, little-endian.
    bool tryReadUInt32(float& value) { return readValue(value); }
    s32 readInt32() { return mustReadValue<s32>(); }
    u32 readUInt32BE() { return __builtin_bswap32(mustReadValue<u32>()); }

    bool tryReadUInt64BE(u64& value) {
        u64 v;
        if (!readValue(v))
            return false;
        value = __builtin_bswap64(v);
        return true;
    }
    u64 readUInt64BE() { return __builtin_bswap64(mustReadValue<u64>()); }

    float readFloat() { return mustReadValue<float>(); }
    float readFloatBE() {
        u32 bits = __builtin_bswap32(mustReadValue<u32>());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Three or four little-endian floats into out.
    void readVector3(float* out) { readBytes(out, 3 * sizeof(float)); }
    void readVector4(float* out) { readBytes(out, 4 * sizeof(float)); }

    // n bytes or the program stops.
    void readBytes(void* destination, s32 n) {
        if (read(destination, n) != n)
            failRead();
    }

    // ---- Length-prefixed bytes into the caller's buffer. The short forms
    // need room for 255 bytes; the long forms take the buffer's capacity and
    // fail with bad data (status 4, nothing written) on a larger length.
    // The optional forms read the all-ones prefix as none: {null, 0}.
    bool tryReadShortBytes(char* data, s32& length);
    bool tryReadOptionalShortBytes(char*& data, s32& length);
    bool tryReadLongBytes(char* data, s32& length, s32 capacity);
    bool tryReadOptionalLongBytes(char*& data, s32& length, s32 capacity);

    // ---- Length-prefixed owned blocks: the old block is freed and one of
    // exactly the length is read. None frees it and leaves {null, 0}. A long
    // length beyond what the stream can still deliver fails before anything
    // is allocated (status 1; status 4 past the largest 32-bit signed size).
    bool tryReadShortBlock(String& block);
    bool tryReadOptionalShortBlock(String& block);
    bool tryReadLongBlock(String& block);
    bool tryReadOptionalLongBlock(String& block);

    // ---- Length-prefixed interned strings. A try form that fails after the
    // prefix leaves the target as it was. The optional forms release the
    // target for the all-ones prefix.
    bool tryReadShortString(InternedString& s);
    void readShortString(InternedString& s);
    bool tryReadOptionalShortString(InternedString& s);
    void readOptionalShortString(InternedString& s);
    bool tryReadLongString(InternedString& s);
    void readLongString(InternedString& s);
    bool tryReadOptionalLongString(InternedString& s);
    void readOptionalLongString(InternedString& s);

    // ---- UTF-8 characters: the code point, or -1 for a malformed sequence
    // (still a successful read; only a short read fails).
    bool readUtf8Char(s32& codePoint);
    s32 readUtf8CharOrTrap();

    // ---- Text lines. CR bytes are dropped, LF ends the line and is consumed.
    // Characters past the limit are read and dropped up to the next LF.
    static constexpr s32 LineLimit = 1024;
    // True with the line (exact-size copy) when at least one byte was stored
    // before the end of data; else false and line unchanged.
    bool readLine(String& line);
    void readLineOrTrap(String& line, s32 limit);
    // Into the caller's buffer of limit bytes; length counts the bytes stored.
    bool tryReadLineInto(char* data, s32& length, s32 limit);
    void readLineIntoOrTrap(char* data, s32& length, s32 limit);
    // UTF-8 decoded to 16-bit units; malformed and non-BMP characters become
    // U+FFFD.
    bool readUtf8Line(Ucs2& line);
    void readUtf8LineOrTrap(Ucs2& line, s32 limit);

    // Calls the error handler and stops the program: the end of every must
    // form that comes up short.
    [[noreturn]] void failRead();

protected:
    template <typename T>
    bool readValue(T& value) {
        if (m_windowEnd - m_cursor >= static_cast<std::ptrdiff_t>(sizeof(T))) {
            std::memcpy(&value, m_cursor, sizeof(T));
            m_cursor += sizeof(T);
            return true;
        }
        return readSlow(sizeof(T), &value) == static_cast<s32>(sizeof(T));
    }
    template <typename T>
    T mustReadValue() {
        T value;
        if (!readValue(value))
            failRead();
        return value;
    }
    // Frees an owned buffer; leaves buffer, capacity and window alone.
    void freeOwnedBuffer();

    u8* m_buffer = nullptr;
    s32 m_capacity = 0;
    u8* m_windowBegin = nullptr;
    u8* m_windowEnd = nullptr;
    u8* m_cursor = nullptr;
    s64 m_sourcePosition = 0;
    s64 m_sizeLimit = Unlimited;
    bool m_ownsBuffer = false;
    InputStreamErrorHandler* m_errorHandler;
    StreamStatus m_status;
};

// A stream over a caller's memory block, which is the buffer and the whole
// window. The stream never owns the block. A default-constructed stream has
// no block (buffer null), which marks a free record in stream pools.
class MemoryInputStream : public InputStream {
public:
    MemoryInputStream() = default;
    MemoryInputStream(const void* data, s32 size);

    // Points the stream at a block (an owned buffer is freed first).
    void setBlock(const void* data, s32 size);

    void close() override {}
    s32 readRaw(void* destination, s32 count, StreamStatus& status) override;
    // Positions 0 to the block's size; anything else fails with StreamError
    // and leaves the stream where it was.
    bool seekRaw(s64 position, StreamStatus& status) override;
    void placeAfterSeek(s64 position) override;
    void reset() override;
};

} // namespace Qd
