/*
 * Routes each job to a queue by name, and renames an idle queue before it creates another. Update
 * closes finished jobs on the calling thread. Shutdown counts m_phase down from 3 to 0: stop the
 * queues, wait for their threads, delete them. UpdateStopping has to be called again until it
 * returns true.
 */
#include "platform/job_manager.h"

namespace PlatformLib {

JobManager::JobManager() : Service("JobManager"), LogChannel("JobManager") {}

JobManager::~JobManager()
{
    Qd::OsLockGuard g(m_lock);
    for (JobQueue* q : m_queues) {
        q->StopQueue(true);
        delete q;
    }
    m_queues.clear();
}

void JobManager::QueueJob(std::string_view queueName, Job* job)
{
    RCOReference<Job> keep(job);
    if (GetState() > StateWorking) {
        // The platform is going down: the job never runs.
        job->OnCancelled();
        return;
    }
    Qd::OsLockGuard g(m_lock);
    for (JobQueue* q : m_queues) {
        if (q->ThreadName() == queueName) {
            q->Enqueue(job);
            return;
        }
    }
    // No queue has this name. An idle one has nothing pending, running or awaiting hand-back, so
    // renaming it saves a new thread.
    for (JobQueue* q : m_queues) {
        if (q->IsIdle()) {
            q->SetThreadName(queueName);
            q->Enqueue(job);
            return;
        }
    }
    JobQueue* q = new JobQueue();
    q->StartQueue(queueName);
    q->Enqueue(job);
    if (m_queues.size() == m_queues.capacity())
        m_queues.reserve(m_queues.empty() ? 1 : m_queues.capacity() * 2);
    m_queues.push_back(q);
}

bool JobManager::Update(double dt)
{
    Qd::OsLockGuard g(m_lock);
    for (JobQueue* q : m_queues)
        q->DispatchFinished();
    return false;
}

bool JobManager::UpdateStopping(double dt)
{
    Qd::OsLockGuard g(m_lock);
    // The phases fall through, so one call can go from 3 to 0 when the threads have already ended.
    if (m_phase == 3) {
        for (JobQueue* q : m_queues)
            q->StopQueue(false);
        m_phase = 2;
    }
    if (m_phase == 2) {
        // The first queue still running ends the call, and the next call starts over from the
        // first queue.
        for (JobQueue* q : m_queues)
            if (q->Update(dt))
                return false;
        m_phase = 1;
    }
    if (m_phase == 1) {
        for (JobQueue* q : m_queues)
            delete q;
        m_queues.clear();
        m_phase = 0;
    }
    return m_phase == 0;
}

Qd::s32 JobManager::QueueCount() const
{
    Qd::OsLockGuard g(m_lock);
    return static_cast<Qd::s32>(m_queues.size());
}

JobQueue* JobManager::FindQueue(std::string_view name) const
{
    Qd::OsLockGuard g(m_lock);
    for (JobQueue* q : m_queues)
        if (q->ThreadName() == name)
            return q;
    return nullptr;
}

} // namespace PlatformLib
