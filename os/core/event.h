// Auto-reset event: set() releases one waiter (or the next wait, when nobody
// is waiting) and the event resets itself as that wait returns.
#pragma once
#include "os/core/os_types.h"
#include <pthread.h>

namespace Qd {

class OsEvent {
public:
    explicit OsEvent(bool initiallySet = false);
    ~OsEvent();
    OsEvent(const OsEvent&) = delete;
    OsEvent& operator=(const OsEvent&) = delete;

    void set();
    void reset();
    // Waits without a time limit; consumes the signal.
    void wait();
    // Waits up to timeoutMs; true when signalled (the signal is consumed),
    // false on time-out. 0 only tests and consumes.
    bool wait(u32 timeoutMs);

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    bool m_signalled;
};

} // namespace Qd
