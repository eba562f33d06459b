/*
 * Hands out blocks from a last-in, first-out free list and turns to malloc only when that list is
 * empty.
 */
#include "logic/core/object_pool.h"

#include <cstdlib>

ObjectPool::ObjectPool(Qd::u32 objectSize) : objectSize_(objectSize) { reserveFreeList(); }

ObjectPool::~ObjectPool() { shutdown(); }

void ObjectPool::reserveFreeList() {
    if (free_.capacity() <= 15)
        free_.setCapacity(16);
}

void* ObjectPool::allocate(Qd::u32 n) {
    ++live_;
    if (!free_.empty()) {
        void* block = free_.last();
        free_.truncate(free_.count() - 1);
        return block;
    }
    // A request for zero bytes still takes one, because malloc(0) may return null, which would
    // look like a failure and abort.
    void* block = std::malloc(n ? n : 1);
    if (!block)
        std::abort();
    return block;
}

void ObjectPool::release(void* block) {
    if (!block)
        return;
    free_.append(block);
    --live_;
}

void ObjectPool::shutdown() {
    for (void* b : free_)
        std::free(b);
    free_.release();
    live_ = 0;
}
