#pragma once
#include <atomic>

namespace kvtest {
// Heap allocations through global operator new since the program started.
extern std::atomic<long> g_allocations;
inline long allocations() { return g_allocations.load(std::memory_order_relaxed); }
} // namespace kvtest
