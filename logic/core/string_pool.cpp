/*
 * Hands out text blocks by size class, reusing returned blocks from per-class free lists before
 * asking the block allocator for new ones. The class is worked out again from the byte count and
 * unit size on release, because no size is stored with the block. A release with other numbers
 * than the allocation would file the block under the wrong class.
 */
#include "logic/core/string_pool.h"

#include "logic/core/memory_holder.h"

#include <cstdlib>
#include <cstring>

namespace {
// Serves zero-length texts; release ignores byteCount 0, so this block never enters a free list.
alignas(4) char sharedZeroBlock[4] = {0, 0, 0, 0};

void releasePoolMemory() { GLStringPool::instance().shutdown(); }
} // namespace

GLStringPool::GLStringPool() { blocks_.terminateStrings = false; }

GLStringPool& GLStringPool::instance() {
    // Never destroyed: texts released by exit-time destructors still find it.
    static GLStringPool* pool = [] {
        auto* p = new GLStringPool();
        GLGlobalMemoryHolderManager::instance().addHolder(&releasePoolMemory);
        return p;
    }();
    return *pool;
}

int GLStringPool::classOf(Qd::u32 byteCount, Qd::u32 unitSize) {
    // With 1-byte units, 15 bytes of text need 16 and fit class 0, while 16 bytes need 17 and move
    // to class 1.
    Qd::u32 need = byteCount + unitSize;
    for (int i = 0; i < ClassCount; ++i)
        if (need <= (16u << i))
            return i;
    return -1;
}

void* GLStringPool::allocate(Qd::u32 byteCount, Qd::u32 unitSize) {
    if (byteCount == 0)
        return sharedZeroBlock;
    int c = classOf(byteCount, unitSize);
    ++live_;
    if (c < 0) {
        ++large_;
        void* block = std::malloc(byteCount + unitSize);
        if (!block)
            std::abort();
        return block;
    }
    FreeList& list = free_[c];
    if (list.count)
        return list.items[--list.count];
    return blocks_.allocate(16u << c);
}

void GLStringPool::release(Qd::u32 byteCount, void* block, Qd::u32 unitSize) {
    if (byteCount == 0 || !block)
        return;
    int c = classOf(byteCount, unitSize);
    --live_;
    if (c < 0) {
        --large_;
        std::free(block);
        return;
    }
    FreeList& list = free_[c];
    // Capacity goes 1, 2, 4 and so on, so repeated releases seldom copy the list.
    if (list.count == list.capacity) {
        Qd::u32 capacity = list.capacity ? list.capacity * 2 : 1;
        auto** grown = static_cast<void**>(std::malloc(capacity * sizeof(void*)));
        if (!grown)
            std::abort();
        if (list.count)
            std::memcpy(grown, list.items, list.count * sizeof(void*));
        std::free(list.items);
        list.items = grown;
        list.capacity = capacity;
    }
    list.items[list.count++] = block;
}

void GLStringPool::shutdown() {
    for (FreeList& list : free_) {
        std::free(list.items);
        list = FreeList();
    }
    // The free lists point into these blocks, which is why they are emptied as well.
    blocks_.freeAll();
    live_ = 0;
    large_ = 0;
}
