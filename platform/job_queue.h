// One worker thread running its jobs one after another, smallest priority
// number first; finished jobs wait in a heap for the main thread's hand-back.
#pragma once
#include "os/core/event.h"
#include "os/core/lock.h"
#include "platform/job.h"
#include "platform/thread.h"
#include <vector>

namespace PlatformLib {

// Counted jobs in a heap by priority (smallest number at the front).
class JobHeap {
public:
    void Push(Job* job);
    RCOReference<Job> Pop();
    bool Empty() const;
    Qd::s32 Count() const;
    Qd::OsRecursiveLock& Lock() const { return m_lock; }

private:
    mutable Qd::OsRecursiveLock m_lock;
    std::vector<RCOReference<Job>> m_jobs;
};

class JobQueue : public SteamThread {
public:
    JobQueue() = default;
    ~JobQueue() override;

    void StartQueue(std::string_view name);
    void Enqueue(Job* job);
    void DispatchFinished();
    void CancelAll();
    void StopQueue(bool wait);
    bool Update(double dt);
    bool IsIdle() const;
    Job* CurrentJob() const;

    void Run() override;

private:
    RCOReference<Job> TakeNext();
    void FinishCurrent();

    JobHeap m_pending;
    JobHeap m_finished;
    mutable Qd::OsRecursiveLock m_currentLock;
    RCOReference<Job> m_current;
    std::atomic<bool> m_runningFlag{false};
    double m_waitingTime = 0.0;
    Qd::OsEvent m_wake; // auto-reset: one wait returns per set
};

} // namespace PlatformLib
