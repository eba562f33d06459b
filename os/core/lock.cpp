/*
 * Wraps a pthread mutex that is given the recursive type before it is created; a failed creation
 * aborts the process.
 */
#include "os/core/lock.h"
#include <cstdio>
#include <cstdlib>

namespace Qd {

OsRecursiveLock::OsRecursiveLock()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (pthread_mutex_init(&m_mutex, &attr) != 0) {
        std::fputs("fatal: cannot create a lock\n", stderr);
        std::abort();
    }
    pthread_mutexattr_destroy(&attr);
}

OsRecursiveLock::~OsRecursiveLock() { pthread_mutex_destroy(&m_mutex); }
void OsRecursiveLock::lock() { pthread_mutex_lock(&m_mutex); }
void OsRecursiveLock::unlock() { pthread_mutex_unlock(&m_mutex); }
// Succeeds for the owning thread too, and that entry needs its own unlock().
bool OsRecursiveLock::tryLock() { return pthread_mutex_trylock(&m_mutex) == 0; }

} // namespace Qd
