// The table arena: a bump allocator for the many small objects of a table
// load, freed all at once when the game returns to the main menu.
#pragma once
#include "engine/core/types.h"

#include <cstddef>
#include <vector>

namespace Qd {

class TableArena {
public:
    static constexpr std::size_t kChunkSize = 262144;
    // Larger allocations get a heap block of their own.
    static constexpr std::size_t kSeparateLimit = 16384;
    // Each chunk starts with the link to the next one; the first object sits
    // behind it at this offset, so that it is 16-byte aligned.
    static constexpr std::size_t kChunkHeader = 16;

    TableArena() = default;
    ~TableArena() { reset(); }
    TableArena(const TableArena&) = delete;
    TableArena& operator=(const TableArena&) = delete;

    // Never fails short of heap exhaustion. Aligned to the smallest power of
    // two not below size, at most 16.
    void* allocate(std::size_t size);
    // Frees every chunk and separate block; the arena is empty again.
    void reset();

    // For inspection: the current chunk, the offset of its first free byte,
    // and the number of chunks and separate blocks.
    const void* currentChunk() const { return m_current; }
    std::size_t used() const { return m_used; }
    s32 chunkCount() const;
    s32 separateCount() const { return static_cast<s32>(m_separate.size()); }

private:
    struct Chunk {
        Chunk* next;
    };

    Chunk* m_first = nullptr;
    Chunk* m_current = nullptr;
    std::size_t m_used = 0;
    std::vector<void*> m_separate;
};

// The one arena of table play.
extern TableArena tableArena;

void* tableArenaAllocate(std::size_t size);
// The release paired with tableArenaAllocate when a constructor fails: it
// does nothing, the storage comes back with tableArenaReset.
void tableArenaRelease(void* pointer);
void tableArenaReset();

} // namespace Qd
