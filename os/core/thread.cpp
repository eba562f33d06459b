/*
 * Runs a function on a POSIX thread and keeps its state in a control block that the handle and the
 * thread both reference. start() creates the block, the trampoline records the thread id and later
 * the exit code in it, and the handle's queries read it under its mutex. A handle lets go through
 * join() or by detaching, and after a successful start the block is freed by whichever side drops
 * the second reference.
 */
#include "os/core/thread.h"
#include "os/core/debug.h"
#include <climits>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Qd {

// Shared by the handle and the thread; the last of the two to let go frees it.
struct OsThreadControl {
    pthread_t thread{};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    OsThreadFunction function = nullptr;
    void* argument = nullptr;
    s32 references = 2;
    s32 priority = 0;
    bool priorityPending = false;
    pid_t tid = 0; // 0 until the thread has started
    u32 exitCode = kOsThreadStillActive;
    bool finished = false;
};

namespace {

// The acquire-release decrement makes the other side's last writes visible before the block is
// deleted; c must not be used after this call.
void dropReference(OsThreadControl* c)
{
    if (__atomic_sub_fetch(&c->references, 1, __ATOMIC_ACQ_REL) == 0) {
        pthread_mutex_destroy(&c->mutex);
        delete c;
    }
}

// Linux keeps a nice value per thread: map the platform's steps onto it,
// 15 (time-critical) to -20 and -15 (idle) to 19.
int niceFor(s32 priority)
{
    // Four nice levels per step, reversed because a lower nice value means more favour: priority 2
    // gives -8, -1 gives 4, and -15 gives 60, cut to 19 below.
    int n = -priority * 4;
    if (priority >= kOsThreadPriorityTimeCritical)
        n = -20;
    if (n < -20)
        n = -20;
    if (n > 19)
        n = 19;
    return n;
}

bool applyPriority(pid_t tid, s32 priority)
{
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceFor(priority)) == 0;
}

void* trampoline(void* p)
{
    auto* c = static_cast<OsThreadControl*>(p);
    pthread_mutex_lock(&c->mutex);
    c->tid = static_cast<pid_t>(syscall(SYS_gettid));
    // A priority set before the thread id was known is applied here, ahead of the function.
    if (c->priorityPending)
        applyPriority(c->tid, c->priority);
    pthread_mutex_unlock(&c->mutex);

    u32 code = c->function(c->argument);

    pthread_mutex_lock(&c->mutex);
    c->exitCode = code;
    // Set under the mutex while this thread still exists, so setPriority() cannot renice an id the
    // system has since given to another thread.
    c->finished = true;
    pthread_mutex_unlock(&c->mutex);
    dropReference(c);
    return nullptr;
}

s32 clampPriority(s32 p)
{
    return p < -15 ? -15 : (p > 15 ? 15 : p);
}

} // namespace

OsThread::~OsThread() { release(); }

OsThread::OsThread(OsThread&& other) noexcept : m_control(other.m_control) { other.m_control = nullptr; }

OsThread& OsThread::operator=(OsThread&& other) noexcept
{
    if (this != &other) {
        release();
        m_control = other.m_control;
        other.m_control = nullptr;
    }
    return *this;
}

void OsThread::release()
{
    if (!m_control)
        return;
    // The thread keeps its own reference, so it can still store its exit code after the handle is
    // gone.
    pthread_detach(m_control->thread);
    dropReference(m_control);
    m_control = nullptr;
}

bool OsThread::start(OsThreadFunction function, void* argument, u32 stackSize)
{
    release();
    auto* c = new OsThreadControl;
    c->function = function;
    c->argument = argument;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize != 0) {
        size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
        long page = sysconf(_SC_PAGESIZE);
        // Rounds up to whole pages: with 4096-byte pages, 100000 becomes 102400.
        if (page > 0)
            size = (size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
        pthread_attr_setstacksize(&attr, size);
    }
    int rc = pthread_create(&c->thread, &attr, trampoline, c);
    pthread_attr_destroy(&attr);
    // No thread exists to drop the second reference, so the block is deleted directly.
    if (rc != 0) {
        pthread_mutex_destroy(&c->mutex);
        delete c;
        return false;
    }
    m_control = c;
    return true;
}

bool OsThread::setPriority(s32 priority)
{
    if (!m_control)
        return false;
    priority = clampPriority(priority);
    pthread_mutex_lock(&m_control->mutex);
    m_control->priority = priority;
    bool ok = true;
    if (m_control->finished) {
        ok = false;
    } else if (m_control->tid == 0) {
        // Not running yet: the thread applies it as it starts.
        m_control->priorityPending = true;
    } else {
        ok = applyPriority(m_control->tid, priority);
    }
    pthread_mutex_unlock(&m_control->mutex);
    return ok;
}

s32 OsThread::priority() const
{
    if (!m_control)
        return 0;
    pthread_mutex_lock(&m_control->mutex);
    s32 p = m_control->priority;
    pthread_mutex_unlock(&m_control->mutex);
    return p;
}

u32 OsThread::exitCode() const
{
    if (!m_control)
        return 0;
    pthread_mutex_lock(&m_control->mutex);
    u32 code = m_control->finished ? m_control->exitCode : kOsThreadStillActive;
    pthread_mutex_unlock(&m_control->mutex);
    return code;
}

void OsThread::join()
{
    if (!m_control)
        return;
    if (pthread_equal(m_control->thread, pthread_self()))
        osFatal("a thread cannot wait for itself");
    if (pthread_join(m_control->thread, nullptr) != 0)
        osFatal("cannot wait for a thread");
    // The ended thread has already dropped its reference, so this one frees the block.
    dropReference(m_control);
    m_control = nullptr;
}

u64 osCurrentThreadId() { return static_cast<u64>(syscall(SYS_gettid)); }

} // namespace Qd
