/*
 * Hands out storage by moving an offset through linked chunks, and gives it back only as a whole.
 * Requests above kSeparateLimit go to heap blocks kept in a list of their own. The free functions
 * all work on tableArena; a reset ends every pointer handed out and runs no destructors of the
 * objects stored there.
 */
#include "table/util/table_arena.h"

#include <new>

namespace Qd {

TableArena tableArena;

namespace {

constexpr std::align_val_t kBlockAlignment{16};

std::size_t alignmentFor(std::size_t size)
{
    std::size_t a = 1;
    while (a < size && a < 16)
        a <<= 1;
    return a;
}

} // namespace

void* TableArena::allocate(std::size_t size)
{
    if (size > kSeparateLimit) {
        void* block = ::operator new(size, kBlockAlignment);
        m_separate.push_back(block);
        return block;
    }
    const std::size_t alignment = alignmentFor(size);
    // Rounds up to the alignment: size 5 aligns to 8, so m_used 21 gives offset 24.
    std::size_t offset = (m_used + alignment - 1) & ~(alignment - 1);
    if (m_current == nullptr || offset + size > kChunkSize) {
        auto* chunk = static_cast<Chunk*>(::operator new(kChunkSize, kBlockAlignment));
        chunk->next = nullptr;
        if (m_current != nullptr)
            m_current->next = chunk;
        else
            m_first = chunk;
        m_current = chunk;
        offset = kChunkHeader;
    }
    m_used = offset + size;
    return reinterpret_cast<unsigned char*>(m_current) + offset;
}

void TableArena::reset()
{
    Chunk* c = m_first;
    while (c != nullptr) {
        // The link is read before the chunk holding it is freed.
        Chunk* next = c == m_current ? nullptr : c->next;
        ::operator delete(c, kBlockAlignment);
        c = next;
    }
    for (void* block : m_separate)
        ::operator delete(block, kBlockAlignment);
    m_separate.clear();
    m_first = m_current = nullptr;
    m_used = 0;
}

s32 TableArena::chunkCount() const
{
    s32 n = 0;
    for (const Chunk* c = m_first; c != nullptr; c = c == m_current ? nullptr : c->next)
        ++n;
    return n;
}

void* tableArenaAllocate(std::size_t size) { return tableArena.allocate(size); }

void tableArenaRelease(void*) {}

void tableArenaReset() { tableArena.reset(); }

} // namespace Qd
