// Engine threads. Every engine thread starts through qdThreadEntry with a heap
// start block {function, argument}; Qd::ThreadObject is the base class of a
// named worker with a stack size, a priority and a "finished" flag.
#pragma once
#include "engine/core/types.h"
#include "os/core/lock.h"
#include "os/core/thread.h"
#include <string>

namespace Qd {

using ThreadFunction = void (*)(void* argument);

struct ThreadStartBlock {
    ThreadFunction function;
    void* argument;
};

// The thread entry routine: frees the start block, calls its function with
// its argument and returns 0.
u32 qdThreadEntry(void* startBlock);
// Starts function(argument) on a new thread through qdThreadEntry; false when
// the thread could not be created.
bool qdThreadStart(OsThread& thread, ThreadFunction function, void* argument, u32 stackSize = 0);
// Waits without a time limit for the thread to end and closes its handle.
void qdThreadJoin(OsThread& thread);
// True while the thread runs (its exit code reads as still active).
bool qdThreadIsRunning(const OsThread& thread);

class ThreadObject {
public:
    ThreadObject() = default;
    // Joins the thread when one was started. A subclass whose run() uses its
    // own members calls join() in its destructor, before those members go.
    virtual ~ThreadObject();
    ThreadObject(const ThreadObject&) = delete;
    ThreadObject& operator=(const ThreadObject&) = delete;

    // The thread's work.
    virtual void run() = 0;

    // Clears finished and starts run() on a new thread with the configured
    // stack size and, when non-zero, priority. False when no thread could be
    // created. A previous thread of this object is joined first.
    bool start();
    bool startNamed(const char* name);
    // Waits for the thread to end and closes the handle; nothing when none
    // was started. Not from the object's own thread.
    void join();

    bool finished();
    bool started() const { return m_thread.valid(); }
    const char* name() const { return m_name.c_str(); }
    s32 priority() const { return m_priority; }
    u32 stackSize() const { return m_stackSize; }
    // Take effect at the next start; 0 keeps the system default.
    void setPriority(s32 priority) { m_priority = priority; }
    void setStackSize(u32 bytes) { m_stackSize = bytes; }
    OsThread& thread() { return m_thread; }

private:
    static void body(void* self);

    std::string m_name;
    OsThread m_thread;
    s32 m_priority = 0;
    u32 m_stackSize = 0;
    OsRecursiveLock m_lock;
    bool m_finished = false;
};

} // namespace Qd
