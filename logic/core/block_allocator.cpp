#include "logic/core/block_allocator.h"

#include <cstdlib>
#include <cstring>

GLBlockAllocator::GLBlockAllocator() = default;

GLBlockAllocator::~GLBlockAllocator() {
    freeAll();
    std::free(blocks_);
    blocks_ = nullptr;
}

void GLBlockAllocator::appendBlock(void* block) {
    if (blockCount_ == blockCapacity_) {
        Qd::u32 capacity = blockCapacity_ ? blockCapacity_ * 2 : 1;
        auto** grown = static_cast<void**>(std::malloc(capacity * sizeof(void*)));
        if (!grown)
            std::abort();
        if (blockCount_)
            std::memcpy(grown, blocks_, blockCount_ * sizeof(void*));
        std::free(blocks_);
        blocks_ = grown;
        blockCapacity_ = capacity;
    }
    blocks_[blockCount_++] = block;
}

void* GLBlockAllocator::allocate(Qd::u32 n) {
    Qd::u32 rounded = (n + 3u) & ~3u;
    if (n > BlockSize) {
        // A request that no block could hold gets a block of exactly its size.
        // The current block stays current, so later small requests go on
        // filling it.
        void* own = std::malloc(rounded);
        if (!own)
            std::abort();
        appendBlock(own);
        blockBytes_ += rounded;
        ++allocations_;
        handedOut_ += rounded;
        return own;
    }
    if (!current_ || used_ + n > BlockSize) {
        current_ = static_cast<char*>(std::malloc(BlockSize));
        if (!current_)
            std::abort();
        appendBlock(current_);
        blockBytes_ += BlockSize;
        used_ = 0;
    }
    ++allocations_;
    void* p = current_ + used_;
    // used_ and BlockSize are multiples of 4, so a request that passed the
    // test above still fits after rounding.
    used_ += rounded;
    handedOut_ += rounded;
    return p;
}

void* GLBlockAllocator::allocateAligned(Qd::u32 n, Qd::u32 align) {
    if (align > 4 && current_ && n <= BlockSize) {
        Qd::u32 padded = (used_ + align - 1) & ~(align - 1);
        if (padded + n <= BlockSize)
            used_ = padded;
        else
            used_ = BlockSize; // forces a fresh block, which malloc aligns
    }
    return allocate(n);
}

void GLBlockAllocator::freeAll() {
    for (Qd::u32 i = 0; i < blockCount_; ++i)
        std::free(blocks_[i]);
    blockCount_ = 0;
    current_ = nullptr;
    used_ = 0;
    allocations_ = 0;
    blockBytes_ = 0;
    handedOut_ = 0;
}

void GLBlockAllocator::shutdown() {
    freeAll();
    std::free(blocks_);
    blocks_ = nullptr;
    blockCapacity_ = 0;
}

GLBlockAllocator& glGlobalAllocator() {
    static GLBlockAllocator allocator;
    return allocator;
}
