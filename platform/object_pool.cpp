/*
 * Hands out raw malloc blocks and keeps returned ones on a last-in, first-out list under one lock,
 * until the list is released.
 */
#include "platform/object_pool.h"
#include <cstdlib>

namespace PlatformLib {

ObjectPool::ObjectPool(std::size_t blockSize, std::size_t reserve) : m_blockSize(blockSize) { m_free.reserve(reserve); }

ObjectPool::~ObjectPool() { ReleaseCached(); }

void* ObjectPool::Allocate(std::size_t size)
{
    Qd::OsLockGuard g(m_lock);
    ++m_handedOut;
    if (!m_free.empty() && size <= m_blockSize) {
        void* block = m_free.back();
        m_free.pop_back();
        return block;
    }
    // Small requests are rounded up so that a block can later serve a different size: with a block
    // size of 64, a request for 10 still gets 64 bytes.
    void* block = std::malloc(size > m_blockSize ? size : m_blockSize);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void ObjectPool::Free(void* block)
{
    if (!block)
        return;
    Qd::OsLockGuard g(m_lock);
    if (m_free.size() == m_free.capacity())
        m_free.reserve(m_free.empty() ? 1 : m_free.capacity() * 2);
    m_free.push_back(block);
    --m_handedOut;
}

void ObjectPool::ReleaseCached()
{
    Qd::OsLockGuard g(m_lock);
    for (void* b : m_free)
        std::free(b);
    m_free.clear();
}

Qd::s32 ObjectPool::FreeCount() const
{
    Qd::OsLockGuard g(m_lock);
    return static_cast<Qd::s32>(m_free.size());
}

} // namespace PlatformLib
