// Bump allocator of the table logic: memory is handed out from 64 KiB blocks
// and freed only all at once. Engines (and so tables) are block allocators;
// glGlobalAllocator() serves texts made outside any engine.
#pragma once
#include "engine/core/types.h"
#include "logic/core/shutdownable.h"

#include <new>
#include <utility>

class GLBlockAllocator : public Shutdownable {
public:
    static constexpr Qd::u32 BlockSize = 65536;

    GLBlockAllocator();
    ~GLBlockAllocator() override;

    // n bytes, 4-byte aligned; the size handed out is n rounded up to 4.
    // A request larger than a block gets a block of its own.
    void* allocate(Qd::u32 n);
    // n bytes aligned to align (a power of two up to 16): for objects.
    void* allocateAligned(Qd::u32 n, Qd::u32 align);

    template <typename T, typename... Args>
    T* create(Args&&... args) {
        void* p = allocateAligned(sizeof(T), alignof(T));
        return new (p) T(std::forward<Args>(args)...);
    }

    // Frees every block; the block list keeps its array.
    void freeAll();
    // freeAll, then the block list's array.
    void shutdown() override;

    bool terminateStrings = true;

    Qd::u32 allocationCount() const { return allocations_; }
    Qd::u32 blockBytes() const { return blockBytes_; }
    Qd::u32 handedOutBytes() const { return handedOut_; }
    Qd::u32 blockCount() const { return blockCount_; }
    Qd::u32 usedInCurrentBlock() const { return used_; }

private:
    void** blocks_ = nullptr;
    Qd::u32 blockCount_ = 0;
    Qd::u32 blockCapacity_ = 0;
    char* current_ = nullptr;
    Qd::u32 used_ = 0;
    Qd::u32 allocations_ = 0;
    Qd::u32 blockBytes_ = 0;
    Qd::u32 handedOut_ = 0;

    void appendBlock(void* block);
};

// Program-wide allocator for type builders and provider texts.
GLBlockAllocator& glGlobalAllocator();
