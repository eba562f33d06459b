// Reference-counted byte buffers and the bounded little-endian cursor the
// logic writes snapshots and permanent storage through.
//
// One DataBuffer serves the whole program: the logic opens fixed-capacity
// buffers through DataBufferStream (writes that do not fit are dropped and
// recorded, reads past the end yield zero); the platform builds growing
// buffers through write() and reads them by length.
#pragma once
#include "engine/core/types.h"

#include <atomic>
#include <cstring>

class ReferenceCountedObject {
public:
    ReferenceCountedObject() = default;
    ReferenceCountedObject(const ReferenceCountedObject&) = delete;
    ReferenceCountedObject& operator=(const ReferenceCountedObject&) = delete;
    virtual ~ReferenceCountedObject() = default;

    void addRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the holder that brings the count to 0 deletes the
    // object. Returns true when it was deleted.
    bool dropRef() {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
            return true;
        }
        return false;
    }
    // Drops the reference held in ref and clears it.
    template <typename T>
    static void releaseRef(T*& ref) {
        if (ref) {
            T* r = ref;
            ref = nullptr;
            r->dropRef();
        }
    }
    Qd::u32 refCount() const { return refCount_.load(std::memory_order_relaxed); }

private:
    std::atomic<Qd::u32> refCount_{0};
};

class DataBuffer : public ReferenceCountedObject {
public:
    // An empty buffer: no block, length and capacity 0.
    DataBuffer() = default;
    // An owned, zeroed block of size bytes; length = capacity = size.
    explicit DataBuffer(Qd::u32 size, Qd::u8 byteOrderFlag = 0);
    // A buffer over memory it does not own (nothing is freed).
    DataBuffer(void* memory, Qd::u32 size, Qd::u8 byteOrderFlag = 0);
    ~DataBuffer() override;

    Qd::u8* data = nullptr;
    Qd::s32 length = 0;   // valid bytes (the platform's view)
    Qd::s32 capacity = 0; // size of the block
    Qd::u8 byteOrderFlag = 0;

    bool ownsMemory() const { return owned_; }
    // Growing write at cursor: the block doubles (from 1) until it holds
    // cursor + count; length grows to cursor + count when that is larger.
    Qd::s32 write(Qd::s32 cursor, const void* bytes, Qd::s32 count);
    // Forgets borrowed memory (data null, capacity and length 0).
    void detachMemory();
    // A new owned buffer holding the same valid bytes.
    DataBuffer* copy() const;

private:
    bool owned_ = false;
};

// A counted handle: takes a reference on assignment, drops it on release.
class DataBufferRef {
public:
    DataBufferRef() = default;
    explicit DataBufferRef(DataBuffer* b) : buffer_(b) {
        if (buffer_)
            buffer_->addRef();
    }
    DataBufferRef(const DataBufferRef& o) : DataBufferRef(o.buffer_) {}
    ~DataBufferRef() { release(); }
    DataBufferRef& operator=(const DataBufferRef& o) {
        assign(o.buffer_);
        return *this;
    }
    void assign(DataBuffer* b) {
        if (b == buffer_)
            return;
        if (b)
            b->addRef();
        DataBuffer* old = buffer_;
        buffer_ = b;
        if (old)
            old->dropRef();
    }
    void release() { ReferenceCountedObject::releaseRef(buffer_); }
    DataBuffer* get() const { return buffer_; }
    DataBuffer* operator->() const { return buffer_; }
    explicit operator bool() const { return buffer_ != nullptr; }

private:
    DataBuffer* buffer_ = nullptr;
};

class DataBufferStream {
public:
    DataBuffer* buffer = nullptr;
    Qd::u32 size = 0;
    Qd::u8* data = nullptr;
    Qd::u32 position = 0;
    // 2: integers of 16, 32 and 64 bits are stored byte-swapped; floats never.
    Qd::u8 byteOrder = 0;
    // Set when a write was dropped for lack of room.
    bool writeFailed = false;
    // Why a reader refused what it read (a float that is not finite, a
    // reference the provider refuses); the first reason stands. Null: none.
    const char* refusal = nullptr;

    DataBufferStream() = default;
    explicit DataBufferStream(DataBuffer* b) { open(b); }
    DataBufferStream(const DataBufferStream&) = delete;
    DataBufferStream& operator=(const DataBufferStream&) = delete;
    ~DataBufferStream() { ReferenceCountedObject::releaseRef(buffer); }

    // Takes a reference to the buffer; size = its capacity, position 0.
    void open(DataBuffer* b);
    // Raw memory; any held buffer reference is dropped.
    void openRaw(void* bytes, Qd::u32 length);

    Qd::u32 remaining() const { return position < size ? size - position : 0; }
    // True when every write fitted and the cursor stands inside the data.
    bool intact() const { return !writeFailed && position <= size; }
};

void glBufferWriteU8(DataBufferStream& s, Qd::u8 v);
void glBufferWriteU16(DataBufferStream& s, Qd::u16 v);
void glBufferWriteS32(DataBufferStream& s, Qd::s32 v);
void glBufferWriteS64(DataBufferStream& s, Qd::s64 v);
void glBufferWriteFloat(DataBufferStream& s, float v);
void glBufferWriteBytes(DataBufferStream& s, const void* bytes, Qd::u32 n);
// Big-endian whatever the stream's byte order (snapshot records that fix it).
void glBufferWriteU32BE(DataBufferStream& s, Qd::u32 v);
void glBufferWriteFloatBE(DataBufferStream& s, float v);
// One length byte min(n, 255), then that many bytes (only when all fit).
void glBufferWriteShortString(DataBufferStream& s, const char* text, Qd::s32 n);

// Notes a reader's refusal on the stream (the first one stands).
inline void glBufferRefuse(DataBufferStream& s, const char* why) {
    if (!s.refusal)
        s.refusal = why;
}

// The float readers note a value that is not finite as the stream's
// refusal (the value itself is given as read); glBufferReadFloatBits notes
// nothing, for a reader that checks the bits itself.
Qd::u8 glBufferReadU8(DataBufferStream& s);
Qd::u16 glBufferReadU16(DataBufferStream& s);
Qd::s32 glBufferReadS32(DataBufferStream& s);
Qd::s64 glBufferReadS64(DataBufferStream& s);
float glBufferReadFloat(DataBufferStream& s);
float glBufferReadFloatBits(DataBufferStream& s);
Qd::u32 glBufferReadBytes(DataBufferStream& s, void* destination, Qd::u32 n);
// Big-endian; the bytes past the end read as 0.
Qd::u32 glBufferReadU32BE(DataBufferStream& s);
float glBufferReadFloatBE(DataBufferStream& s);

// A heap text {bytes, length} that the caller frees with glFreeShortString.
struct GLHeapText {
    char* data = nullptr;
    Qd::s32 length = 0;
};
GLHeapText glBufferReadShortString(DataBufferStream& s);
void glFreeShortString(GLHeapText& text);
