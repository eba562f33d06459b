// Program-wide pool of the logic's owned texts: four size classes (16, 32, 64
// and 128 bytes) cycle through free lists; larger texts go to the heap.
#pragma once
#include "engine/core/types.h"
#include "logic/core/block_allocator.h"

class GLStringPool : public Shutdownable {
public:
    static GLStringPool& instance();

    // A block for byteCount bytes of text plus one terminator unit of
    // unitSize bytes. byteCount 0 gives a shared zero-length block, uncounted.
    void* allocate(Qd::u32 byteCount, Qd::u32 unitSize);
    // Gives back a block taken with the same byteCount and unitSize.
    void release(Qd::u32 byteCount, void* block, Qd::u32 unitSize);
    void shutdown() override;

    Qd::u32 liveCount() const { return live_; }
    Qd::u32 largeCount() const { return large_; }
    Qd::u32 freeCount(int sizeClass) const { return free_[sizeClass].count; }

    static constexpr int ClassCount = 4;
    // Size class of a request, or -1 for the heap.
    static int classOf(Qd::u32 byteCount, Qd::u32 unitSize);

private:
    GLStringPool();
    struct FreeList {
        void** items = nullptr;
        Qd::u32 count = 0;
        Qd::u32 capacity = 0;
    };
    GLBlockAllocator blocks_;
    FreeList free_[ClassCount];
    Qd::u32 live_ = 0;
    Qd::u32 large_ = 0;
};
