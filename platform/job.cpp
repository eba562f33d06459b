/*
 * Moves a job through its states: Start hands it to a named queue, Cancel flags it, and Finish
 * picks the closing call.
 */
#include "platform/job.h"
#include "platform/job_manager.h"

namespace PlatformLib {

Job::Job(std::string_view name) : m_name(name) {}

Job::~Job() = default;

void Job::Start(std::string_view queueName)
{
    if (CancelRequested())
        return;
    if (queueName.empty())
        queueName = GetDefaultQueueName();
    m_started = true;
    OnStart();
    JobManager::Instance()->QueueJob(queueName, this);
}

void Job::Cancel()
{
    m_cancelRequested = true;
    // For a started job only the flag is set here; the closing call is left to the queue side.
    if (m_started)
        return;
    m_finished = true;
    OnCancelled();
}

void Job::Finish()
{
    m_finished = true;
    if (CancelRequested()) {
        OnCancelled();
        return;
    }
    OnFinished();
    if (m_context)
        m_callback(m_context, this);
}

} // namespace PlatformLib
