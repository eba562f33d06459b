// Recycled blocks for small, short-lived platform objects. Blocks returned to
// a pool are reused most recently returned first.
#pragma once
#include "engine/core/types.h"
#include "os/core/lock.h"
#include "platform/shutdownable.h"
#include <cstddef>
#include <new>
#include <vector>

namespace PlatformLib {

class ObjectPool : public Shutdownable {
public:
    explicit ObjectPool(std::size_t blockSize, std::size_t reserve = 16);
    ~ObjectPool() override;

    void* Allocate(std::size_t size);
    void Free(void* block);
    // Deletes every block of the free list; blocks still handed out stay.
    void ReleaseCached();
    void Shutdown() override { ReleaseCached(); }

    Qd::s32 HandedOut() const { return m_handedOut; }
    Qd::s32 FreeCount() const;
    std::size_t BlockSize() const { return m_blockSize; }

private:
    mutable Qd::OsRecursiveLock m_lock;
    std::vector<void*> m_free;
    std::size_t m_blockSize;
    Qd::s32 m_handedOut = 0;
};

// Gives T a class-wide pool: new and delete of a T go through it.
template <class T, int Reserve = 16>
class PooledObject {
public:
    static ObjectPool& GetPool()
    {
        static ObjectPool* pool = new ObjectPool(sizeof(T), Reserve);
        return *pool;
    }
    static void* operator new(std::size_t size) { return GetPool().Allocate(size); }
    static void operator delete(void* block) { GetPool().Free(block); }
};

} // namespace PlatformLib
