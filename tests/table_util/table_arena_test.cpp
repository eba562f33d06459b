/*
 * Checks an arena that packs small objects into chunks, gives larger ones a block of their own and
 * frees everything at once on reset. The tests follow placement through the offset from the
 * current chunk, together with the chunk count, separate count and bytes used. The last test does
 * the same briefly for the global arena.
 */
#include "table/util/table_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace Qd;

namespace {

// Meaningful only for an object in the current chunk; a separate block or an object in an earlier
// chunk has no offset here.
std::size_t offsetInChunk(const TableArena& arena, const void* p)
{
    return static_cast<std::size_t>(static_cast<const unsigned char*>(p) -
                                    static_cast<const unsigned char*>(arena.currentChunk()));
}

bool aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

} // namespace

TEST(TableArena, SeparateLimit)
{
    TableArena arena;
    void* inChunk = arena.allocate(TableArena::kSeparateLimit);
    EXPECT_EQ(arena.chunkCount(), 1);
    EXPECT_EQ(arena.separateCount(), 0);
    EXPECT_EQ(offsetInChunk(arena, inChunk), TableArena::kChunkHeader);
    void* alone = arena.allocate(TableArena::kSeparateLimit + 1);
    EXPECT_EQ(arena.separateCount(), 1);
    EXPECT_EQ(arena.used(), TableArena::kChunkHeader + TableArena::kSeparateLimit);
    EXPECT_TRUE(aligned16(alone));
    // Writing the full size lets a memory checker notice a block that is too short.
    std::memset(alone, 0xAB, TableArena::kSeparateLimit + 1);
}

TEST(TableArena, AlignmentBySize)
{
    TableArena arena;
    // Offsets follow a 16-byte header plus one used byte, so the next free one is 17. Size 2
    // rounds up to 18, sizes 3 and 4 to 20, and 12 or more to 32; size 0 takes the offset of size
    // 1.
    struct Case {
        std::size_t size;
        std::size_t offset; // after an allocation of 1 byte at the first object
    } cases[] = {{1, 17}, {2, 18}, {3, 20}, {4, 20}, {12, 32}, {16, 32}, {100, 32}, {0, 17}};
    for (const Case& c : cases) {
        arena.reset();
        void* first = arena.allocate(1);
        EXPECT_TRUE(aligned16(first)); // the first object of a chunk is 16-byte aligned
        void* p = arena.allocate(c.size);
        EXPECT_EQ(offsetInChunk(arena, p), c.offset) << c.size;
    }
}

TEST(TableArena, FullChunkOpensANewOneAndResetFreesAll)
{
    TableArena arena;
    void* previous = nullptr;
    for (int i = 0; i < 15; ++i)
        previous = arena.allocate(TableArena::kSeparateLimit);
    const void* firstChunk = arena.currentChunk();
    EXPECT_EQ(arena.used(), TableArena::kChunkHeader + 15 * TableArena::kSeparateLimit);
    void* next = arena.allocate(TableArena::kSeparateLimit); // 16 bytes too many for the first chunk
    EXPECT_NE(arena.currentChunk(), firstChunk);
    EXPECT_EQ(offsetInChunk(arena, next), TableArena::kChunkHeader);
    EXPECT_TRUE(aligned16(next));
    EXPECT_EQ(arena.chunkCount(), 2);
    // Objects stay where they were put; the chunk links are whole pointers.
    std::memset(previous, 1, TableArena::kSeparateLimit);
    std::memset(next, 2, TableArena::kSeparateLimit);
    for (int i = 0; i < 100; ++i)
        arena.allocate(TableArena::kSeparateLimit);
    // 16 + 100 = 116 objects at 15 per chunk fill seven chunks and part of an eighth.
    EXPECT_EQ(arena.chunkCount(), 8);
    arena.allocate(TableArena::kSeparateLimit * 2);

    tableArenaRelease(next); // does nothing
    EXPECT_EQ(arena.chunkCount(), 8);
    arena.reset();
    EXPECT_EQ(arena.chunkCount(), 0);
    EXPECT_EQ(arena.separateCount(), 0);
    EXPECT_EQ(arena.used(), 0u);
    EXPECT_EQ(arena.currentChunk(), nullptr);
    // The arena goes in by reference, so the helper reads the current chunk after the allocation
    // has opened it.
    EXPECT_EQ(offsetInChunk(arena, arena.allocate(8)), TableArena::kChunkHeader);
}

TEST(TableArena, GlobalArena)
{
    void* p = tableArenaAllocate(24);
    ASSERT_NE(p, nullptr);
    // The arena is shared by the whole process, so earlier use may have left chunks; only a lower
    // limit is certain before the reset.
    EXPECT_GE(tableArena.chunkCount(), 1);
    tableArenaReset();
    EXPECT_EQ(tableArena.chunkCount(), 0);
}
