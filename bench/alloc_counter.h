// Counts heap allocations made through global operator new, so a benchmark can
// print allocations per iteration. Replaces the global operators: include it in
// exactly one .cpp of one benchmark program.
//
//   static void BM_x(benchmark::State& state) {
//       for (auto _ : state) { ... }
//   }
//   or, to count only the timed loop:
//       kvbench::AllocMeter meter;
//       for (auto _ : state) { ... }
//       meter.report(state);          // adds the "allocs/iter" counter
#pragma once
#include <atomic>
#include <cstdint>
#include <execinfo.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <new>
#include <benchmark/benchmark.h>

namespace kvbench {

inline std::atomic<std::uint64_t> g_allocCount{0};
inline std::atomic<std::uint64_t> g_allocBytes{0};

// While above 0, each allocation writes its call stack to standard error
// and takes one off (to find where a frame allocates).
inline std::atomic<int> g_traceAllocs{0};

inline void traceAlloc(std::size_t n)
{
    static thread_local bool inside = false;
    if (inside || g_traceAllocs.load(std::memory_order_relaxed) <= 0)
        return;
    inside = true;
    if (g_traceAllocs.fetch_sub(1) > 0) {
        void* frames[24];
        const int depth = backtrace(frames, 24);
        char line[64];
        const int len = std::snprintf(line, sizeof line, "allocation of %zu bytes:\n", n);
        if (len > 0 && write(2, line, std::size_t(len)) < 0) {
        }
        backtrace_symbols_fd(frames, depth, 2);
    }
    inside = false;
}

inline std::uint64_t allocCount() { return g_allocCount.load(std::memory_order_relaxed); }
inline std::uint64_t allocBytes() { return g_allocBytes.load(std::memory_order_relaxed); }

inline void* countedAlloc(std::size_t n)
{
    g_allocCount.fetch_add(1, std::memory_order_relaxed);
    g_allocBytes.fetch_add(n, std::memory_order_relaxed);
    traceAlloc(n);
    return std::malloc(n ? n : 1);
}

inline void* countedAlignedAlloc(std::size_t n, std::size_t align)
{
    g_allocCount.fetch_add(1, std::memory_order_relaxed);
    g_allocBytes.fetch_add(n, std::memory_order_relaxed);
    if (align < sizeof(void*))
        align = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, align, n ? n : 1) != 0)
        return nullptr;
    return p;
}

// Allocations since construction, reported per iteration of the benchmark loop.
class AllocMeter {
public:
    AllocMeter() : m_start(allocCount()), m_startBytes(allocBytes()) {}
    std::uint64_t count() const { return allocCount() - m_start; }
    std::uint64_t bytes() const { return allocBytes() - m_startBytes; }
    void report(benchmark::State& state) const
    {
        // Both read before the counters' own map entries are allocated.
        const double n = static_cast<double>(count());
        const double b = static_cast<double>(bytes());
        state.counters["allocs/iter"] = benchmark::Counter(n, benchmark::Counter::kAvgIterations);
        state.counters["alloc_bytes/iter"] = benchmark::Counter(b, benchmark::Counter::kAvgIterations);
    }

private:
    std::uint64_t m_start;
    std::uint64_t m_startBytes;
};

} // namespace kvbench

void* operator new(std::size_t n)
{
    if (void* p = kvbench::countedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    if (void* p = kvbench::countedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return kvbench::countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return kvbench::countedAlloc(n); }
void* operator new(std::size_t n, std::align_val_t a)
{
    if (void* p = kvbench::countedAlignedAlloc(n, static_cast<std::size_t>(a)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    if (void* p = kvbench::countedAlignedAlloc(n, static_cast<std::size_t>(a)))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return kvbench::countedAlignedAlloc(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return kvbench::countedAlignedAlloc(n, static_cast<std::size_t>(a));
}

// Out of line, so the compiler does not pair a visible free() with the
// operator new it cannot see through.
namespace kvbench {
[[gnu::noinline]] inline void countedFree(void* p) noexcept { std::free(p); }
} // namespace kvbench

void operator delete(void* p) noexcept { kvbench::countedFree(p); }
void operator delete[](void* p) noexcept { kvbench::countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { kvbench::countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { kvbench::countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { kvbench::countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { kvbench::countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { kvbench::countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { kvbench::countedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { kvbench::countedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { kvbench::countedFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { kvbench::countedFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { kvbench::countedFree(p); }
