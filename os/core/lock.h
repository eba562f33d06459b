// Recursive lock standing in for the platform's critical section: the owning
// thread may enter it again; each lock() is matched by one unlock().
#pragma once
#include <pthread.h>

namespace Qd {

class OsRecursiveLock {
public:
    OsRecursiveLock();
    ~OsRecursiveLock();
    OsRecursiveLock(const OsRecursiveLock&) = delete;
    OsRecursiveLock& operator=(const OsRecursiveLock&) = delete;

    void lock();
    void unlock();
    bool tryLock();

private:
    pthread_mutex_t m_mutex;
};

// Enters a lock for the lifetime of the guard.
class OsLockGuard {
public:
    explicit OsLockGuard(OsRecursiveLock& l) : m_lock(l) { m_lock.lock(); }
    ~OsLockGuard() { m_lock.unlock(); }
    OsLockGuard(const OsLockGuard&) = delete;
    OsLockGuard& operator=(const OsLockGuard&) = delete;

private:
    OsRecursiveLock& m_lock;
};

} // namespace Qd
