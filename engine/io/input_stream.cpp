#include "engine/io/input_stream.h"
#include "os/core/debug.h"
#include <algorithm>

namespace Qd {

InputStreamErrorHandler::~InputStreamErrorHandler() = default;

NullInputStreamErrorHandler* NullInputStreamErrorHandler::shared()
{
    // Never destroyed: streams in static storage may still point at it at exit.
    static NullInputStreamErrorHandler* const instance = new NullInputStreamErrorHandler;
    return instance;
}

InputStream::InputStream() : m_errorHandler(NullInputStreamErrorHandler::shared()) {}

InputStream::~InputStream()
{
    freeOwnedBuffer();
}

void InputStream::freeOwnedBuffer()
{
    if (m_ownsBuffer)
        delete[] m_buffer;
    m_ownsBuffer = false;
}

void InputStream::setErrorHandler(InputStreamErrorHandler* handler)
{
    m_errorHandler = handler ? handler : NullInputStreamErrorHandler::shared();
}

void InputStream::failRead()
{
    m_errorHandler->onReadError();
    osFatal("input stream: a required read came up short");
}

s32 InputStream::readSlow(s32 n, void* destination)
{
    u8* out = static_cast<u8*>(destination);
    const bool toBuffer = out != nullptr && out == m_buffer;
    if (toBuffer && !m_ownsBuffer) {
        // A borrowed block (a memory stream's) is never written to.
        m_status.set(StreamEndOfData);
        return 0;
    }

    // 1. What the window already holds.
    s32 delivered = static_cast<s32>(m_windowEnd - m_cursor);
    if (delivered > 0)
        std::memmove(out, m_cursor, static_cast<size_t>(delivered));
    s64 remaining = static_cast<s64>(n) - delivered;

    // 2. Clip at the size limit.
    bool clipped = false;
    if (remaining > m_sizeLimit - m_sourcePosition) {
        remaining = m_sizeLimit - m_sourcePosition;
        if (remaining < 1) {
            if (toBuffer) {
                m_windowBegin = m_cursor = m_buffer;
                m_windowEnd = m_buffer + delivered;
            } else {
                m_cursor = m_windowEnd;
            }
            m_status.set(StreamEndOfData);
            return delivered;
        }
        clipped = true;
    }

    // 3. The refill area: the whole buffer, or behind the bytes kept in it.
    emptyWindow();
    u8* const refill = toBuffer ? m_buffer + delivered : m_buffer;
    const s64 refillCapacity = toBuffer ? m_capacity - delivered : m_capacity;
    s64 fill = std::min(refillCapacity, m_sizeLimit - m_sourcePosition);

    // 4. Bulk reads go straight to the destination, in multiples of 64 bytes
    // when a buffer of at least that size takes the tail. A smaller (or no)
    // buffer cannot hold what is left, so then the whole rest is read directly.
    while (remaining > fill) {
        const s64 chunk = fill >= 64 ? (remaining & ~static_cast<s64>(63)) : remaining;
        const s32 got = readRaw(out + delivered, static_cast<s32>(chunk), m_status);
        if (got < 1)
            return delivered;
        m_sourcePosition += got;
        delivered += got;
        remaining -= got;
    }

    // 5. Refill the buffer and take the rest from it.
    if (remaining > 0) {
        fill = std::min(refillCapacity, m_sizeLimit - m_sourcePosition);
        s64 got = 0;
        StreamStatus local;
        while (got < fill) {
            const s32 r = readRaw(refill + got, static_cast<s32>(fill - got), local);
            if (r < 1) {
                if (got >= remaining)
                    break;
                m_status = local;
                if (toBuffer) {
                    m_windowBegin = m_cursor = m_buffer;
                    m_windowEnd = refill + got;
                } else if (got > 0) {
                    std::memcpy(out + delivered, refill, static_cast<size_t>(got));
                }
                return delivered + static_cast<s32>(got);
            }
            m_sourcePosition += r;
            got += r;
        }
        // 6. The buffer becomes the window.
        m_windowBegin = m_buffer;
        m_windowEnd = refill + got;
        if (toBuffer) {
            m_cursor = m_buffer;
        } else {
            std::memcpy(out + delivered, m_buffer, static_cast<size_t>(remaining));
            m_cursor = m_buffer + remaining;
        }
        delivered += static_cast<s32>(remaining);
    }

    // 7. A clipped request ends at the limit.
    if (clipped)
        m_status.set(StreamEndOfData);
    return delivered;
}

bool InputStream::skip(s64 count)
{
    const s64 inWindow = m_windowEnd - m_cursor;
    if (count < 0)
        return seek(position() + count);
    if (count <= inWindow) {
        m_cursor += count;
        return true;
    }
    const s64 target = m_sourcePosition + count - inWindow;
    if (!seekRaw(target, m_status))
        return false;
    placeAfterSeek(target);
    return true;
}

bool InputStream::seek(s64 position)
{
    const s64 windowSize = m_windowEnd - m_windowBegin;
    if (position >= m_sourcePosition - windowSize && position <= m_sourcePosition) {
        m_cursor = m_windowEnd - (m_sourcePosition - position);
        return true;
    }
    if (!seekRaw(position, m_status))
        return false;
    placeAfterSeek(position);
    return true;
}

bool InputStream::seekSource(s64 position)
{
    if (!seekRaw(position, m_status))
        return false;
    placeAfterSeek(position);
    return true;
}

u8* InputStream::setBufferSize(s32 n)
{
    emptyWindow();
    if (m_ownsBuffer && m_capacity == n)
        return nullptr;
    freeOwnedBuffer();
    m_buffer = new u8[static_cast<size_t>(std::max(n, 0))];
    m_capacity = n;
    m_ownsBuffer = true;
    return m_buffer;
}

void InputStream::releaseBuffer()
{
    freeOwnedBuffer();
    m_buffer = nullptr;
    m_capacity = 0;
    emptyWindow();
}

// ---- UTF-8 characters.

namespace {

bool isContinuation(u8 b)
{
    return (b & 0xC0) == 0x80;
}

} // namespace

bool InputStream::readUtf8Char(s32& codePoint)
{
    // Bytes are unsigned throughout: a lead byte 0xE9 is never the value -23.
    u8 b0;
    if (!readByte(b0))
        return false;
    if (b0 < 0x80) {
        codePoint = b0;
        return true;
    }
    if (b0 < 0xC0 || b0 >= 0xF8) {
        codePoint = -1;
        return true;
    }
    const int trailing = b0 < 0xE0 ? 1 : (b0 < 0xF0 ? 2 : 3);
    s32 cp = b0 & (0x3F >> trailing);
    for (int i = 0; i < trailing; ++i) {
        u8 b;
        if (!readByte(b))
            return false;
        if (!isContinuation(b)) {
            codePoint = -1;
            return true;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static const s32 minimum[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[trailing] || cp > 0x10FFFF)
        cp = -1;
    codePoint = cp;
    return true;
}

s32 InputStream::readUtf8CharOrTrap()
{
    s32 cp;
    if (!readUtf8Char(cp))
        failRead();
    return cp;
}

// ---- Length-prefixed bytes into the caller's buffer.

bool InputStream::tryReadShortBytes(char* data, s32& length)
{
    u8 n;
    if (!readByte(n))
        return false;
    if (read(data, n) != n)
        return false;
    length = n;
    return true;
}

bool InputStream::tryReadOptionalShortBytes(char*& data, s32& length)
{
    u8 n;
    if (!readByte(n))
        return false;
    if (n == 0xFF) {
        data = nullptr;
        length = 0;
        return true;
    }
    if (read(data, n) != n)
        return false;
    length = n;
    return true;
}

namespace {

// A long length that cannot be held or does not fit the caller's buffer is
// bad data: nothing is written.
bool longLengthFits(u32 n, s32 capacity, StreamStatus& status)
{
    if (n > static_cast<u32>(std::max(capacity, 0))) {
        status.set(StreamBadData);
        return false;
    }
    return true;
}

} // namespace

bool InputStream::tryReadLongBytes(char* data, s32& length, s32 capacity)
{
    u32 n;
    if (!tryReadUInt32(n))
        return false;
    if (!longLengthFits(n, capacity, m_status))
        return false;
    if (read(data, static_cast<s32>(n)) != static_cast<s32>(n))
        return false;
    length = static_cast<s32>(n);
    return true;
}

bool InputStream::tryReadOptionalLongBytes(char*& data, s32& length, s32 capacity)
{
    u32 n;
    if (!tryReadUInt32(n))
        return false;
    if (n == 0xFFFFFFFFu) {
        data = nullptr;
        length = 0;
        return true;
    }
    if (!longLengthFits(n, capacity, m_status))
        return false;
    if (read(data, static_cast<s32>(n)) != static_cast<s32>(n))
        return false;
    length = static_cast<s32>(n);
    return true;
}

// ---- Memory stream.

MemoryInputStream::MemoryInputStream(const void* data, s32 size)
{
    setBlock(data, size);
}

void MemoryInputStream::setBlock(const void* data, s32 size)
{
    freeOwnedBuffer();
    // The block is only ever read: no path writes into a borrowed buffer.
    m_buffer = static_cast<u8*>(const_cast<void*>(data));
    m_capacity = size;
    reset();
}

void MemoryInputStream::reset()
{
    m_windowBegin = m_cursor = m_buffer;
    m_windowEnd = m_buffer ? m_buffer + m_capacity : nullptr;
    if (m_buffer) {
        m_sourcePosition = m_capacity;
        m_sizeLimit = m_capacity;
    } else {
        m_sourcePosition = 0;
        m_sizeLimit = Unlimited;
    }
    m_status.set(StreamOk);
}

s32 MemoryInputStream::readRaw(void* destination, s32 count, StreamStatus& status)
{
    // Only reached after the window was given up (a seek outside the block);
    // the block has no more bytes to deliver from there.
    status.set(StreamEndOfData);
    return 0;
}

bool MemoryInputStream::seekRaw(s64 position, StreamStatus& status)
{
    if (!m_buffer || position < 0 || position > m_capacity) {
        status.set(StreamError);
        return false;
    }
    return true;
}

void MemoryInputStream::placeAfterSeek(s64 position)
{
    // The block stays the whole window; only the cursor moves.
    m_windowBegin = m_buffer;
    m_windowEnd = m_buffer + m_capacity;
    m_cursor = m_buffer + position;
    m_sourcePosition = m_capacity;
}

} // namespace Qd
