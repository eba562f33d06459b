// Counts the allocations SDL makes through its own allocator (the sound
// voices' streams, the window). Include it in exactly one .cpp of one
// benchmark program: the hook is set before SDL allocates anything.
#pragma once
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace kvbench {

inline std::atomic<std::uint64_t> g_sdlAllocs{0};
inline void* SDLCALL countedMalloc(size_t n)
{
    g_sdlAllocs.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n);
}
inline void* SDLCALL countedCalloc(size_t n, size_t m)
{
    g_sdlAllocs.fetch_add(1, std::memory_order_relaxed);
    return std::calloc(n, m);
}
inline void* SDLCALL countedRealloc(void* p, size_t n)
{
    g_sdlAllocs.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(p, n);
}
inline void SDLCALL plainFree(void* p) { std::free(p); }
// Before SDL allocates anything.
inline const bool g_sdlHooked = SDL_SetMemoryFunctions(countedMalloc, countedCalloc, countedRealloc, plainFree) == 0;

} // namespace kvbench
