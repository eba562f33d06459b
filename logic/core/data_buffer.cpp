/*
 * Keeps bytes in reference-counted blocks and moves values in and out of them through a cursor
 * with bounds checks. A buffer grows only through its own write; a stream works inside the size it
 * took when opened. Stream writes go through put, which drops what does not fit, while short reads
 * yield zeros or fewer bytes. A dropped write and a refused float are noted on the stream, where a
 * caller can check them after a run of calls.
 */
#include "logic/core/data_buffer.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <new>

DataBuffer::DataBuffer(Qd::u32 size, Qd::u8 flag) : byteOrderFlag(flag), owned_(true) {
    if (size) {
        data = new Qd::u8[size]();
        length = capacity = static_cast<Qd::s32>(size);
    }
}

DataBuffer::DataBuffer(void* memory, Qd::u32 size, Qd::u8 flag) : byteOrderFlag(flag), owned_(false) {
    data = static_cast<Qd::u8*>(memory);
    length = capacity = static_cast<Qd::s32>(size);
}

DataBuffer::~DataBuffer() {
    if (owned_)
        delete[] data;
}

void DataBuffer::detachMemory() {
    if (owned_)
        delete[] data;
    data = nullptr;
    length = capacity = 0;
    owned_ = true;
}

// Returns count, or 0 when an argument is negative or the end would pass 0x7FFFFFFF. The sum is
// taken in 64 bits so that it cannot wrap.
Qd::s32 DataBuffer::write(Qd::s32 cursor, const void* bytes, Qd::s32 count) {
    if (cursor < 0 || count < 0)
        return 0;
    Qd::s64 need = static_cast<Qd::s64>(cursor) + count;
    if (need > 0x7FFFFFFF)
        return 0;
    if (capacity < need) {
        // With capacity 100, cursor 90 and count 200, need is 290 and the block goes to 200, then
        // 400. A doubling past the 31-bit limit falls back to the exact need. The new block is
        // zeroed, so a gap between the old length and the cursor reads as zero.
        Qd::s64 grown = capacity ? capacity : 1;
        while (grown < need)
            grown *= 2;
        if (grown > 0x7FFFFFFF)
            grown = need;
        auto* block = new Qd::u8[static_cast<size_t>(grown)]();
        if (length > 0)
            std::memcpy(block, data, static_cast<size_t>(length));
        if (owned_)
            delete[] data;
        // A borrowed block is not freed; from here on the buffer owns its copy, and later writes
        // no longer reach the borrowed memory.
        data = block;
        capacity = static_cast<Qd::s32>(grown);
        owned_ = true;
    }
    if (need > length)
        length = static_cast<Qd::s32>(need);
    if (count)
        std::memcpy(data + cursor, bytes, static_cast<size_t>(count));
    return count;
}

// The copy's capacity is the source's length. Its reference count starts at 0, so the caller takes
// the first reference.
DataBuffer* DataBuffer::copy() const {
    auto* b = new DataBuffer(static_cast<Qd::u32>(length), byteOrderFlag);
    if (length)
        std::memcpy(b->data, data, static_cast<size_t>(length));
    return b;
}

// ---- DataBufferStream

void DataBufferStream::open(DataBuffer* b) {
    // The old reference is dropped last, once the stream no longer points at that buffer, since
    // dropping it may delete the buffer.
    if (b != buffer) {
        if (b)
            b->addRef();
        DataBuffer* old = buffer;
        buffer = b;
        if (old)
            old->dropRef();
    }
    // Size and data are copies: after a write that reallocates the buffer, the stream must be
    // opened again before use.
    size = b ? static_cast<Qd::u32>(b->capacity) : 0;
    data = b ? b->data : nullptr;
    position = 0;
    byteOrder = 0;
    writeFailed = false;
}

void DataBufferStream::openRaw(void* bytes, Qd::u32 length) {
    ReferenceCountedObject::releaseRef(buffer);
    data = static_cast<Qd::u8*>(bytes);
    size = length;
    position = 0;
    byteOrder = 0;
    writeFailed = false;
}

namespace {
// Subtracting avoids a wrap: with size 10, position 8 and n 0xFFFFFFFF, position + n would wrap to
// 7 and pass.
bool fits(const DataBufferStream& s, Qd::u32 n) { return s.position <= s.size && n <= s.size - s.position; }

// A value that does not fit leaves the position alone, so a shorter one may still be stored after
// it; writeFailed stays set.
void put(DataBufferStream& s, const void* bytes, Qd::u32 n) {
    if (!fits(s, n)) {
        s.writeFailed = true;
        return;
    }
    if (n != 0) // an empty write may come with no bytes at all
        std::memcpy(s.data + s.position, bytes, n);
    s.position += n;
}

// Reads n bytes or, when fewer remain, yields zero and moves to the end.
bool get(DataBufferStream& s, void* out, Qd::u32 n) {
    // Zeroing the output gives the callers' uninitialised variables a value, and moving to the end
    // makes later non-empty reads come up short too.
    if (!fits(s, n)) {
        std::memset(out, 0, n);
        s.position = s.size;
        return false;
    }
    std::memcpy(out, s.data + s.position, n);
    s.position += n;
    return true;
}

template <typename T>
T swapIf(const DataBufferStream& s, T v) {
    if (s.byteOrder != 2)
        return v;
    if constexpr (sizeof(T) == 2)
        return static_cast<T>(__builtin_bswap16(static_cast<Qd::u16>(v)));
    else if constexpr (sizeof(T) == 4)
        return static_cast<T>(__builtin_bswap32(static_cast<Qd::u32>(v)));
    else
        return static_cast<T>(__builtin_bswap64(static_cast<Qd::u64>(v)));
}
} // namespace

void glBufferWriteU8(DataBufferStream& s, Qd::u8 v) { put(s, &v, 1); }
void glBufferWriteU16(DataBufferStream& s, Qd::u16 v) {
    v = swapIf(s, v);
    put(s, &v, 2);
}
void glBufferWriteS32(DataBufferStream& s, Qd::s32 v) {
    v = swapIf(s, v);
    put(s, &v, 4);
}
void glBufferWriteS64(DataBufferStream& s, Qd::s64 v) {
    v = swapIf(s, v);
    put(s, &v, 8);
}
void glBufferWriteFloat(DataBufferStream& s, float v) { put(s, &v, 4); }
void glBufferWriteBytes(DataBufferStream& s, const void* bytes, Qd::u32 n) { put(s, bytes, n); }
void glBufferWriteU32BE(DataBufferStream& s, Qd::u32 v) {
    const Qd::u8 b[4] = {static_cast<Qd::u8>(v >> 24), static_cast<Qd::u8>(v >> 16), static_cast<Qd::u8>(v >> 8),
                         static_cast<Qd::u8>(v)};
    put(s, b, 4);
}
void glBufferWriteFloatBE(DataBufferStream& s, float v) {
    Qd::u32 bits;
    std::memcpy(&bits, &v, 4);
    glBufferWriteU32BE(s, bits);
}

void glBufferWriteShortString(DataBufferStream& s, const char* text, Qd::s32 n) {
    if (n < 0)
        n = 0;
    if (n > 255)
        n = 255;
    // The length byte and the text are separate writes: if only the byte fits, it stays in the
    // buffer and writeFailed is set.
    glBufferWriteU8(s, static_cast<Qd::u8>(n));
    if (n > 0)
        put(s, text, static_cast<Qd::u32>(n));
}

Qd::u8 glBufferReadU8(DataBufferStream& s) {
    // A byte read at the end yields 0 and leaves the position.
    if (!fits(s, 1))
        return 0;
    return s.data[s.position++];
}
Qd::u16 glBufferReadU16(DataBufferStream& s) {
    Qd::u16 v;
    get(s, &v, 2);
    return swapIf(s, v);
}
Qd::s32 glBufferReadS32(DataBufferStream& s) {
    Qd::s32 v;
    get(s, &v, 4);
    return swapIf(s, v);
}
Qd::s64 glBufferReadS64(DataBufferStream& s) {
    Qd::s64 v;
    get(s, &v, 8);
    return swapIf(s, v);
}
namespace {
// A snapshot holds no float that is not finite: one is refused on the
// stream, whose reader (or the record's) then refuses the record. The value
// is given as read, so that a reader's own check still names it.
float finiteOrRefused(DataBufferStream& s, float v) {
    if (!std::isfinite(v))
        glBufferRefuse(s, "a float that is not finite");
    return v;
}
} // namespace

float glBufferReadFloat(DataBufferStream& s) {
    float v;
    get(s, &v, 4);
    return finiteOrRefused(s, v);
}
float glBufferReadFloatBits(DataBufferStream& s) {
    float v;
    get(s, &v, 4);
    return v;
}
// Unlike get, this hands over whatever is left and returns how much; the rest of the destination
// is untouched.
Qd::u32 glBufferReadBytes(DataBufferStream& s, void* destination, Qd::u32 n) {
    Qd::u32 k = s.remaining();
    if (n < k)
        k = n;
    if (k) {
        std::memcpy(destination, s.data + s.position, k);
        s.position += k;
    }
    return k;
}
Qd::u32 glBufferReadU32BE(DataBufferStream& s) {
    // The zeros matter on a short read: with only AB CD left, the result is 0xABCD0000.
    Qd::u8 b[4] = {0, 0, 0, 0};
    glBufferReadBytes(s, b, 4);
    return (Qd::u32(b[0]) << 24) | (Qd::u32(b[1]) << 16) | (Qd::u32(b[2]) << 8) | b[3];
}
float glBufferReadFloatBE(DataBufferStream& s) {
    const Qd::u32 bits = glBufferReadU32BE(s);
    float f;
    std::memcpy(&f, &bits, 4);
    return finiteOrRefused(s, f);
}

GLHeapText glBufferReadShortString(DataBufferStream& s) {
    GLHeapText t;
    Qd::u32 n = glBufferReadU8(s);
    // A length byte of 10 with 4 bytes left gives a text of 4. Even an empty text gets a block for
    // its terminator, so each result has to be freed.
    Qd::u32 k = n < s.remaining() ? n : s.remaining();
    t.data = new char[k + 1];
    if (k)
        std::memcpy(t.data, s.data + s.position, k);
    t.data[k] = 0;
    s.position += k;
    t.length = static_cast<Qd::s32>(k);
    return t;
}

void glFreeShortString(GLHeapText& text) {
    delete[] text.data;
    text.data = nullptr;
    text.length = 0;
}
