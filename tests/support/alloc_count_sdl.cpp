// Counts the allocations SDL makes through its own allocator (the sound
// voices' streams, the window) on the allocating thread's tally. Set at
// start-up, before SDL allocates anything; the functions it counts over are
// SDL's own, so memory SDL took before is freed as before.
#include "alloc_count.h"

#include <SDL.h>

namespace {

SDL_malloc_func g_malloc = nullptr;
SDL_calloc_func g_calloc = nullptr;
SDL_realloc_func g_realloc = nullptr;
SDL_free_func g_free = nullptr;

void* SDLCALL countedMalloc(size_t n) { return kvtest::alloc_detail::countSdl(), g_malloc(n); }
void* SDLCALL countedCalloc(size_t n, size_t m) { return kvtest::alloc_detail::countSdl(), g_calloc(n, m); }
void* SDLCALL countedRealloc(void* p, size_t n) { return kvtest::alloc_detail::countSdl(), g_realloc(p, n); }

bool hook()
{
    SDL_GetMemoryFunctions(&g_malloc, &g_calloc, &g_realloc, &g_free);
    if (SDL_SetMemoryFunctions(countedMalloc, countedCalloc, countedRealloc, g_free) != 0)
        return false;
    kvtest::alloc_detail::markSdlCounted();
    return true;
}

[[maybe_unused]] const bool g_hooked = hook();

} // namespace
