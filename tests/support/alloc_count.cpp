// Counts heap allocations made through global operator new, so tests can
// prove a path allocates nothing. Replaces the global operators of each test
// binary that links it (compiled alone, so no caller sees them inline).
#include "alloc_count.h"

#include <cstdlib>
#include <new>

namespace kvtest {
std::atomic<long> g_allocations{0};
}

namespace {
void* counted(std::size_t n)
{
    kvtest::g_allocations.fetch_add(1, std::memory_order_relaxed);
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
