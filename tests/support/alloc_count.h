// Heap allocation counts for the "allocates nothing" tests and the
// benchmarks' allocation columns. The suite or benchmark that uses them
// links tests/support/alloc_count.cpp, which replaces the global operators
// new and delete (and, with alloc_count_sdl.cpp, SDL's allocator).
//
// A meter counts only the threads it is told to: by default the thread that
// made it, so what other threads do meanwhile (the job thread's board
// fetches, the audio callback, the test framework's own) is not counted
// against the call measured. A benchmark of the game's frame, in a process
// that runs nothing else, counts every thread: the work the frame hands to
// the audio and job threads is the frame's.
#pragma once
#include <cstdint>

namespace kvtest {

enum class AllocThreads {
    This, // the thread that made the meter
    All,  // every thread of the process
};

struct AllocTally {
    std::uint64_t news = 0;  // through operator new
    std::uint64_t bytes = 0; // asked for through operator new
    std::uint64_t sdl = 0;   // through SDL's allocator (where the SDL hook is linked)
};

class AllocMeter {
public:
    explicit AllocMeter(AllocThreads threads = AllocThreads::This);

    // Counts since construction or the last restart(). A This meter is read
    // on the thread that made it.
    std::uint64_t count() const { return now().news - m_start.news; }
    std::uint64_t bytes() const { return now().bytes - m_start.bytes; }
    std::uint64_t sdlCount() const { return now().sdl - m_start.sdl; }
    void restart() { m_start = now(); }

private:
    AllocTally now() const;

    AllocThreads m_threads;
    const void* m_thread; // the making thread's counters
    AllocTally m_start;
};

// True where SDL's allocator is counted (the SDL hook is linked and took).
bool sdlAllocationsCounted();

// While above 0, each counted allocation of any thread writes its call stack
// to standard error and takes one off (to find where a frame allocates).
// Returns the number left before the call.
int traceAllocations(int n);

namespace alloc_detail {
// The SDL hook's count of one allocation on the calling thread.
void countSdl();
void markSdlCounted();
} // namespace alloc_detail

} // namespace kvtest
