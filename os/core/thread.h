// Threads standing in for the platform's: created with a stack size, given a
// priority, joined without a time limit, and asked whether they still run.
#pragma once
#include "os/core/os_types.h"

namespace Qd {

// A thread's function; its result is the thread's exit code.
using OsThreadFunction = u32 (*)(void* argument);

// The exit code reported while a thread still runs.
constexpr u32 kOsThreadStillActive = 259;

// Priorities in the platform's steps; 0 is the default.
constexpr s32 kOsThreadPriorityIdle = -15;
constexpr s32 kOsThreadPriorityLowest = -2;
constexpr s32 kOsThreadPriorityBelowNormal = -1;
constexpr s32 kOsThreadPriorityNormal = 0;
constexpr s32 kOsThreadPriorityAboveNormal = 1;
constexpr s32 kOsThreadPriorityHighest = 2;
constexpr s32 kOsThreadPriorityTimeCritical = 15;

struct OsThreadControl;

// Handle of one thread. Destroying a handle of a running thread that was not
// joined lets the thread run on by itself.
class OsThread {
public:
    OsThread() = default;
    ~OsThread();
    OsThread(const OsThread&) = delete;
    OsThread& operator=(const OsThread&) = delete;
    OsThread(OsThread&& other) noexcept;
    OsThread& operator=(OsThread&& other) noexcept;

    // Starts function(argument) on a new thread; stackSize 0 takes the system
    // default. False when the thread could not be created (no handle then).
    bool start(OsThreadFunction function, void* argument, u32 stackSize = 0);
    // Applies a priority (the steps above, clamped to -15..15). Raising a
    // priority above normal may be refused by the system: false then.
    bool setPriority(s32 priority);
    s32 priority() const;

    bool valid() const { return m_control != nullptr; }
    // kOsThreadStillActive while running, then the function's result.
    u32 exitCode() const;
    bool running() const { return exitCode() == kOsThreadStillActive; }
    // Waits without a time limit for the thread to end and closes the handle.
    // Must not be called from the thread itself.
    void join();

private:
    void release();
    OsThreadControl* m_control = nullptr;
};

// An identifier of the calling thread, unique among live threads.
u64 osCurrentThreadId();

} // namespace Qd
