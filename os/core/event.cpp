/*
 * A flag under a mutex holds the signal, and the wait that finds it raised lowers it before
 * unlocking, so two set() calls with no wait between them let only one wait through.
 */
#include "os/core/event.h"
#include "os/core/debug.h"
#include <cerrno>
#include <time.h>

namespace Qd {

OsEvent::OsEvent(bool initiallySet) : m_signalled(initiallySet)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Time-outs follow the monotonic clock, immune to wall-clock changes.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (pthread_mutex_init(&m_mutex, nullptr) != 0 || pthread_cond_init(&m_cond, &attr) != 0)
        osFatal("cannot create an event");
    pthread_condattr_destroy(&attr);
}

OsEvent::~OsEvent()
{
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

void OsEvent::set()
{
    pthread_mutex_lock(&m_mutex);
    m_signalled = true;
    pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
}

void OsEvent::reset()
{
    pthread_mutex_lock(&m_mutex);
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
}

void OsEvent::wait()
{
    pthread_mutex_lock(&m_mutex);
    while (!m_signalled)
        pthread_cond_wait(&m_cond, &m_mutex);
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
}

bool OsEvent::wait(u32 timeoutMs)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // Carries into seconds, since the wait needs nanoseconds below 10^9: 10.7 s plus 1500 ms gives
    // 11 s and 1.2 x 10^9 ns, then 12.2 s.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    pthread_mutex_lock(&m_mutex);
    // The deadline is absolute, so a spurious wake-up does not lengthen the wait.
    while (!m_signalled) {
        if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == ETIMEDOUT)
            break;
    }
    // Read after a time-out too, so a set() that got the mutex first still counts.
    bool signalled = m_signalled;
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
    return signalled;
}

} // namespace Qd
