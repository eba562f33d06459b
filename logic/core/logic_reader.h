// Sequential reader over the bytes of a binary logic description. Reads never
// pass the end: a short read yields zero bytes and marks the reader failed.
#pragma once
#include "engine/core/types.h"

#include <cstring>

class GLLogicReader {
public:
    GLLogicReader(const void* data, Qd::u32 size) : data_(static_cast<const Qd::u8*>(data)), size_(size) {}

    // Copies n bytes; false (destination zeroed, reader failed and at the
    // end) when fewer remain.
    bool read(void* destination, Qd::u32 n) {
        if (n > size_ - position_) {
            std::memset(destination, 0, n);
            position_ = size_;
            failed_ = true;
            return false;
        }
        std::memcpy(destination, data_ + position_, n);
        position_ += n;
        return true;
    }
    Qd::u8 readU8() {
        Qd::u8 v = 0;
        read(&v, 1);
        return v;
    }
    Qd::u16 readU16() {
        Qd::u8 b[2];
        read(b, 2);
        return static_cast<Qd::u16>(b[0] | (b[1] << 8));
    }
    // Pointer to n bytes inside the data, or null (reader failed) when fewer remain.
    const char* take(Qd::u32 n) {
        if (n > size_ - position_) {
            position_ = size_;
            failed_ = true;
            return nullptr;
        }
        const char* p = reinterpret_cast<const char*>(data_ + position_);
        position_ += n;
        return p;
    }

    bool failed() const { return failed_; }
    bool atEnd() const { return position_ >= size_; }
    Qd::u32 position() const { return position_; }
    Qd::u32 size() const { return size_; }

private:
    const Qd::u8* data_;
    Qd::u32 size_;
    Qd::u32 position_ = 0;
    bool failed_ = false;
};
