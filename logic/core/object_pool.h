// Recycles fixed-size blocks (display objects): a given-back block is handed
// out again before a new one is taken from the heap.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_array.h"
#include "logic/core/shutdownable.h"

class ObjectPool : public Shutdownable {
public:
    explicit ObjectPool(Qd::u32 objectSize);
    ~ObjectPool() override;

    // The most recently given-back block, else a new heap block of n bytes.
    void* allocate(Qd::u32 n);
    void release(void* block);
    // Frees every block on the free list; the live count becomes 0.
    void shutdown() override;
    void reserveFreeList();

    Qd::u32 objectSize() const { return objectSize_; }
    Qd::s32 liveCount() const { return live_; }
    Qd::s32 freeCount() const { return free_.count(); }

private:
    GLArray<void*> free_;
    Qd::u32 objectSize_;
    Qd::s32 live_ = 0;
};
