/*
 * Moves each job from the pending heap to m_current on the worker thread, runs it, and puts it in
 * the finished heap, from which DispatchFinished closes it on the caller's thread. The worker
 * sleeps on m_wake when nothing is pending. To stop, the queue cancels its jobs, raises m_quit and
 * wakes the worker; a job already running is flagged but runs until its Run returns.
 */
#include "platform/job_queue.h"
#include "platform/logger.h"
#include <algorithm>

namespace PlatformLib {

namespace {
// Heap order: the smallest priority number at the front.
bool laterFirst(const RCOReference<Job>& a, const RCOReference<Job>& b) { return a->Priority() > b->Priority(); }
} // namespace

void JobHeap::Push(Job* job)
{
    Qd::OsLockGuard g(m_lock);
    m_jobs.emplace_back(job);
    std::push_heap(m_jobs.begin(), m_jobs.end(), laterFirst);
}

RCOReference<Job> JobHeap::Pop()
{
    Qd::OsLockGuard g(m_lock);
    if (m_jobs.empty())
        return {};
    // pop_heap moves the smallest number to the back, where it is taken off. Jobs of equal
    // priority come out in no fixed order.
    std::pop_heap(m_jobs.begin(), m_jobs.end(), laterFirst);
    RCOReference<Job> job = std::move(m_jobs.back());
    m_jobs.pop_back();
    return job;
}

bool JobHeap::Empty() const
{
    Qd::OsLockGuard g(m_lock);
    return m_jobs.empty();
}

Qd::s32 JobHeap::Count() const
{
    Qd::OsLockGuard g(m_lock);
    return static_cast<Qd::s32>(m_jobs.size());
}

JobQueue::~JobQueue()
{
    // The quit flag goes up before the wake so that the woken worker sees it, and Join comes
    // before the heaps are emptied because the worker uses them.
    m_quit = true;
    m_wake.set();
    Join();
    m_current.Release();
    while (m_pending.Pop()) {
    }
    while (m_finished.Pop()) {
    }
}

void JobQueue::StartQueue(std::string_view name)
{
    m_runningFlag = true;
    if (IsRunning()) {
        SetThreadName(name);
        return;
    }
    Start(ThreadNormal, name);
}

void JobQueue::Enqueue(Job* job)
{
    RCOReference<Job> keep(job);
    if (!m_runningFlag)
        job->OnCancelled();
    m_pending.Push(job);
    m_wake.set();
}

void JobQueue::DispatchFinished()
{
    // An empty reference from Pop ends the loop. Jobs are closed in priority order, not in the
    // order they completed.
    while (RCOReference<Job> job = m_finished.Pop())
        job->Finish();
}

void JobQueue::CancelAll()
{
    Qd::OsLockGuard g(m_currentLock);
    if (m_current) {
        m_current->MarkCancelledByQueue();
        m_current->Cancel();
    }
    // Cancel only sets the flag on a started job, so a pending one is marked and told here; it
    // does not pass through m_finished.
    while (RCOReference<Job> job = m_pending.Pop()) {
        job->Cancel();
        job->MarkFinished();
        job->OnCancelled();
    }
}

void JobQueue::StopQueue(bool wait)
{
    m_waitingTime = 0.0;
    m_runningFlag = false;
    CancelAll();
    m_wake.set();
    m_quit = true;
    if (wait) {
        // Set again now that m_quit is up: the worker may have used the first wake before the flag
        // changed, and Join would then wait on a sleeping thread.
        m_wake.set();
        Join();
    }
}

bool JobQueue::Update(double dt)
{
    DispatchFinished();
    // After StopQueue(false) this repeated wake reaches a worker that went back to sleep just
    // before m_quit was raised.
    m_wake.set();
    {
        Qd::OsLockGuard g(m_pending.Lock());
        m_waitingTime += dt;
        if (m_waitingTime > 1.0) {
            Qd::OsLockGuard c(m_currentLock);
            if (m_current) {
                if (SteamLogger* log = SteamLogger::Existing(); log && log->Level() >= 0)
                    LogLine(*log, "Waiting for job %n on queue %n", m_current->Name(), ThreadName());
                m_waitingTime = 0.0;
            }
        }
    }
    return IsRunning();
}

bool JobQueue::IsIdle() const
{
    Qd::OsLockGuard g(m_currentLock);
    return m_pending.Empty() && m_finished.Empty() && !m_current;
}

Job* JobQueue::CurrentJob() const
{
    Qd::OsLockGuard g(m_currentLock);
    return m_current.Get();
}

// The job goes from pending to current under m_currentLock, which IsIdle also takes, so the queue
// cannot look idle in between. FinishCurrent does the same on the way to m_finished.
RCOReference<Job> JobQueue::TakeNext()
{
    Qd::OsLockGuard g(m_currentLock);
    m_current = m_pending.Pop();
    return m_current;
}

void JobQueue::FinishCurrent()
{
    Qd::OsLockGuard g(m_currentLock);
    RCOReference<Job> job = std::move(m_current);
    m_current.Release();
    if (job)
        m_finished.Push(job.Get());
}

void JobQueue::Run()
{
    while (!QuitRequested()) {
        RCOReference<Job> job = TakeNext();
        if (job) {
            // No lock is held while the job runs.
            if (!job->CancelRequested())
                job->Run();
            FinishCurrent();
        } else {
            m_wake.wait();
        }
    }
}

} // namespace PlatformLib
