// The counting operators new and delete. Each thread keeps its own tally, so
// a meter of one thread reads a counter no other thread touches; a tally of
// the whole process is kept beside it for the meters of every thread.
// Compiled alone, so that no caller sees the replaced operators inline.
#include "alloc_count.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <new>
#include <unistd.h>

namespace {

struct Tally {
    std::atomic<std::uint64_t> news{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> sdl{0};

    kvtest::AllocTally read() const
    {
        return {news.load(std::memory_order_relaxed), bytes.load(std::memory_order_relaxed),
                sdl.load(std::memory_order_relaxed)};
    }
};

// Trivially made and never destroyed: usable from the first allocation of a
// thread to its last, before any constructor of its own has run.
thread_local Tally t_tally;
thread_local bool t_tracing = false;
constinit Tally g_process;
constinit std::atomic<int> g_trace{0};
constinit std::atomic<bool> g_sdlCounted{false};

void bump(std::atomic<std::uint64_t>& mine, std::atomic<std::uint64_t>& all, std::uint64_t by)
{
    // Only this thread writes its own tally: a plain add, no locked one.
    mine.store(mine.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    all.fetch_add(by, std::memory_order_relaxed);
}

void trace(std::size_t n)
{
    // The stack writer may allocate: what it does is not traced again.
    if (t_tracing || g_trace.load(std::memory_order_relaxed) <= 0)
        return;
    t_tracing = true;
    if (g_trace.fetch_sub(1, std::memory_order_relaxed) > 0) {
        void* frames[24];
        const int depth = backtrace(frames, 24);
        char line[64];
        const int len = std::snprintf(line, sizeof line, "allocation of %zu bytes:\n", n);
        if (len > 0 && write(2, line, std::size_t(len)) < 0) {
        }
        backtrace_symbols_fd(frames, depth, 2);
    }
    t_tracing = false;
}

void note(std::size_t n)
{
    bump(t_tally.news, g_process.news, 1);
    bump(t_tally.bytes, g_process.bytes, n);
    trace(n);
}

void* counted(std::size_t n)
{
    note(n);
    return std::malloc(n ? n : 1);
}

void* countedAligned(std::size_t n, std::size_t align)
{
    note(n);
    if (align < sizeof(void*))
        align = sizeof(void*);
    void* p = nullptr;
    return posix_memalign(&p, align, n ? n : 1) == 0 ? p : nullptr;
}

// Out of line, so the compiler does not pair a visible free() with the
// operator new it cannot see through.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

} // namespace

namespace kvtest {

AllocMeter::AllocMeter(AllocThreads threads) : m_threads(threads), m_thread(&t_tally), m_start(now()) {}

AllocTally AllocMeter::now() const
{
    return m_threads == AllocThreads::All ? g_process.read() : static_cast<const Tally*>(m_thread)->read();
}

bool sdlAllocationsCounted() { return g_sdlCounted.load(std::memory_order_relaxed); }

int traceAllocations(int n) { return g_trace.exchange(n < 0 ? 0 : n, std::memory_order_relaxed); }

namespace alloc_detail {
void countSdl() { bump(t_tally.sdl, g_process.sdl, 1); }
void markSdlCounted() { g_sdlCounted.store(true, std::memory_order_relaxed); }
} // namespace alloc_detail

} // namespace kvtest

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
void* operator new(std::size_t n, std::align_val_t a)
{
    if (void* p = countedAligned(n, static_cast<std::size_t>(a)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    if (void* p = countedAligned(n, static_cast<std::size_t>(a)))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return countedAligned(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return countedAligned(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
