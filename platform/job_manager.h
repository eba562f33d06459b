// Owns the named job queues: creates them on demand, hands finished jobs back
// once per frame and drains the worker threads at shutdown.
#pragma once
#include "os/core/lock.h"
#include "platform/job_queue.h"
#include "platform/logger.h"
#include "platform/service.h"
#include "platform/singleton.h"
#include <string_view>
#include <vector>

namespace PlatformLib {

class JobManager : public Service, public LogChannel, public Singleton<JobManager> {
public:
    JobManager();
    ~JobManager() override;

    void QueueJob(std::string_view queueName, Job* job);

    bool Init(double dt) override { return true; }
    bool Update(double dt) override;
    bool UpdateStopping(double dt) override;
    // Counting: the singleton's instance pointer is cleared when deleted.
    void Delete() override { delete this; }

    Qd::s32 QueueCount() const;
    JobQueue* FindQueue(std::string_view name) const;
    Qd::s32 ShutdownPhase() const { return m_phase; }

private:
    mutable Qd::OsRecursiveLock m_lock;
    std::vector<JobQueue*> m_queues;
    Qd::s32 m_phase = 3;
};

} // namespace PlatformLib
