// Counts heap allocations made through global operator new, so that a test
// can show a per-frame path allocates nothing. Replaces the global operators
// of the game_meta test binary.
#include "challenge_alloc_count.h"

#include <cstdlib>
#include <new>

namespace game_meta_test {
std::atomic<long> g_allocations{0};
}

namespace {
void* counted(std::size_t n)
{
    game_meta_test::g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
} // namespace

void* operator new(std::size_t n)
{
    if (void* p = counted(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    if (void* p = counted(n))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
