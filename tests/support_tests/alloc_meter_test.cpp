// The allocation meter counts the threads it is told to, and SDL's allocator
// beside operator new.
#include "tests/support/alloc_count.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Keeps the compiler from folding a new/delete pair away.
[[gnu::noinline]] void allocate(int n)
{
    static std::atomic<std::uint64_t> sink{0};
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<std::vector<int>>(16, i);
        sink.fetch_add(p->size(), std::memory_order_relaxed);
    }
}

// Another thread that allocates n times while the meter runs, joined before
// the meter is read.
struct Busy {
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::thread t;
    explicit Busy(int n)
        : t([this, n] {
              while (!go.load())
                  std::this_thread::yield();
              allocate(n);
              done = true;
          })
    {
    }
    void runAndJoin()
    {
        go = true;
        t.join();
    }
};

TEST(AllocMeter, CountsItsOwnThreadOnlyUnlessToldEveryThread)
{
    Busy busy(50);
    kvtest::AllocMeter mine;
    const kvtest::AllocMeter all(kvtest::AllocThreads::All);
    busy.runAndJoin();
    ASSERT_TRUE(busy.done);
    EXPECT_EQ(mine.count(), 0u) << "another thread's allocations";
    EXPECT_GE(all.count(), 100u) << "each vector and its storage";
    EXPECT_GE(all.bytes(), 50u * 16u * sizeof(int));

    mine.restart();
    allocate(3);
    EXPECT_EQ(mine.count(), 6u);
    EXPECT_GE(mine.bytes(), 3u * 16u * sizeof(int));
}

TEST(AllocMeter, RestartCountsFromThere)
{
    kvtest::AllocMeter m;
    allocate(2);
    EXPECT_EQ(m.count(), 4u);
    m.restart();
    EXPECT_EQ(m.count(), 0u);
    EXPECT_EQ(m.bytes(), 0u);
    allocate(1);
    EXPECT_EQ(m.count(), 2u);
}

TEST(AllocMeter, SdlsAllocatorIsCountedOnTheAllocatingThread)
{
    ASSERT_TRUE(kvtest::sdlAllocationsCounted());
    const kvtest::AllocMeter m;
    void* p = SDL_malloc(64);
    p = SDL_realloc(p, 128);
    SDL_free(p);
    EXPECT_EQ(m.sdlCount(), 2u);
    EXPECT_EQ(m.count(), 0u) << "SDL's allocator is not operator new";

    const kvtest::AllocMeter all(kvtest::AllocThreads::All);
    std::thread([] { SDL_free(SDL_calloc(4, 4)); }).join();
    EXPECT_EQ(m.sdlCount(), 2u);
    EXPECT_GE(all.sdlCount(), 1u);
}

} // namespace
