/*
 * Runs a function on a new thread by passing it through a heap block that the new thread frees.
 * ThreadObject builds on this: start() joins any earlier thread, clears the flag and launches
 * body(), which calls run() and then sets the flag. The flag is shared between threads and is
 * accessed under m_lock.
 */
#include "engine/core/thread.h"

namespace Qd {

u32 qdThreadEntry(void* startBlock)
{
    auto* block = static_cast<ThreadStartBlock*>(startBlock);
    ThreadFunction function = block->function;
    void* argument = block->argument;
    delete block;
    function(argument);
    return 0;
}

bool qdThreadStart(OsThread& thread, ThreadFunction function, void* argument, u32 stackSize)
{
    auto* block = new ThreadStartBlock{function, argument};
    if (!thread.start(qdThreadEntry, block, stackSize)) {
        // No thread was created, so qdThreadEntry will not free the block.
        delete block;
        return false;
    }
    return true;
}

void qdThreadJoin(OsThread& thread) { thread.join(); }

bool qdThreadIsRunning(const OsThread& thread)
{
    return thread.valid() && thread.exitCode() == kOsThreadStillActive;
}

ThreadObject::~ThreadObject() { join(); }

bool ThreadObject::start()
{
    // A previous thread still holds this object: let it end first, so the
    // destructor never leaves a thread running on a dead object.
    join();
    {
        OsLockGuard guard(m_lock);
        // Cleared before the launch; clearing it afterwards could erase the mark of a thread that
        // ended quickly.
        m_finished = false;
    }
    if (!qdThreadStart(m_thread, &ThreadObject::body, this, m_stackSize))
        return false;
    if (m_priority != 0)
        m_thread.setPriority(m_priority);
    return true;
}

bool ThreadObject::startNamed(const char* name)
{
    m_name = name ? name : "";
    return start();
}

void ThreadObject::join() { qdThreadJoin(m_thread); }

bool ThreadObject::finished()
{
    OsLockGuard guard(m_lock);
    return m_finished;
}

void ThreadObject::body(void* self)
{
    auto* object = static_cast<ThreadObject*>(self);
    object->run();
    // Locked only after run() returns, so finished() does not block while the work is going on.
    OsLockGuard guard(object->m_lock);
    object->m_finished = true;
}

} // namespace Qd
