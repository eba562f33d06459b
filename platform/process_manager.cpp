/*
 * Keeps the list of running processes and steps them once per Update. New processes wait in
 * m_pending, which m_lock guards, and join m_running just before the stepping, so the list does
 * not grow under the loop. During shutdown each Update first asks processes to terminate, ordinary
 * ones before persistent ones, and then steps them until they remove themselves. ResetClock has to
 * come before the first Update, or its time step counts from zero.
 */
#include "platform/process_manager.h"
#include <ctime>

namespace PlatformLib {

namespace {

double monotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

ProcessManager::SecondsSource g_seconds = &monotonicSeconds;

Qd::s32 indexIn(const std::vector<RCOReference<Process>>& v, const Process* p)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i].Get() == p)
            return static_cast<Qd::s32>(i);
    return -1;
}

void appendRef(std::vector<RCOReference<Process>>& v, Process* p)
{
    if (v.size() == v.capacity())
        v.reserve(v.empty() ? 1 : v.capacity() * 2);
    v.emplace_back(p);
}

} // namespace

// The source is shared by all managers; null brings the monotonic clock back.
void ProcessManager::SetSecondsSource(SecondsSource source) { g_seconds = source ? source : &monotonicSeconds; }

ProcessManager::ProcessManager() : LogChannel("ProcessManager") {}

ProcessManager::~ProcessManager() { ReleaseAll(); }

void ProcessManager::ReleaseAll()
{
    // With local lists the references drop at the end of the function, when the members are
    // already empty and the guard is gone.
    std::vector<RCOReference<Process>> running;
    std::vector<RCOReference<Process>> pending;
    {
        Qd::OsLockGuard g(m_lock);
        pending.swap(m_pending);
    }
    running.swap(m_running);
    // A parent and its child hold each other: unlinked, every process goes
    // with the last of these references (a service's own reference went
    // with its shutdown), and its destructor removes what it registered,
    // its online listener among it.
    for (auto& p : running)
        p->Unlink();
    for (auto& p : pending)
        p->Unlink();
}

void ProcessManager::AddProcess(Process* p)
{
    if (!p || indexIn(m_running, p) >= 0)
        return;
    Qd::OsLockGuard g(m_lock);
    if (indexIn(m_pending, p) < 0)
        appendRef(m_pending, p);
}

void ProcessManager::RemoveProcess(Process* p)
{
    // Declared before the lock guard and so released after it: if this is the last reference, the
    // destructor runs once this call has let go of the lock.
    RCOReference<Process> keep(p);
    Qd::s32 i = indexIn(m_running, p);
    Qd::OsLockGuard g(m_lock);
    if (i >= 0) {
        // While index 2 is stepped, removing 1 or 2 sets m_stepIndex to 1; the loop's increment
        // then lands on the process that was at 3.
        m_running.erase(m_running.begin() + i);
        // The stepping loop must neither skip nor repeat a process.
        if (i <= m_stepIndex)
            --m_stepIndex;
    }
    Qd::s32 j = indexIn(m_pending, p);
    if (j >= 0)
        m_pending.erase(m_pending.begin() + j);
}

void ProcessManager::TakeInPending()
{
    Qd::OsLockGuard g(m_lock);
    for (auto& p : m_pending)
        appendRef(m_running, p.Get());
    m_pending.clear();
}

Qd::s32 ProcessManager::PendingCount() const
{
    Qd::OsLockGuard g(m_lock);
    return static_cast<Qd::s32>(m_pending.size());
}

void ProcessManager::StepProcesses(double dt)
{
    for (m_stepIndex = 0; m_stepIndex < static_cast<Qd::s32>(m_running.size()); ++m_stepIndex) {
        // Step may take the process out of m_running, so this reference keeps it alive until the
        // call returns.
        RCOReference<Process> p = m_running[static_cast<std::size_t>(m_stepIndex)];
        p->Step(dt);
    }
    m_stepIndex = 0;
}

void ProcessManager::Update()
{
    double now = g_seconds();
    double dt = now - m_lastUpdate;
    // Shutdown is repeated each frame because services are terminated in a later call than
    // ordinary processes. It comes before TakeInPending, so processes still pending are terminated
    // and not taken in.
    if (m_shuttingDown) {
        Shutdown();
        m_shutdownWaitingTime += dt;
    }
    m_lastUpdate = now;
    TakeInPending();
    StepProcesses(dt);
    ReportWaiting();
    m_postUpdate.Raise();
}

void ProcessManager::Shutdown()
{
    if (!m_shuttingDown)
        m_shutdownWaitingTime = 0.0;
    m_shuttingDown = true;
    {
        std::vector<RCOReference<Process>> pending;
        {
            Qd::OsLockGuard g(m_lock);
            pending.swap(m_pending);
        }
        for (auto& p : pending)
            p->Terminate();
    }
    std::vector<RCOReference<Process>> running = m_running;
    bool anyOrdinary = false;
    for (auto& p : running)
        if (!p->IsPersistent())
            anyOrdinary = true;
    // Services are terminated only once every ordinary process has left.
    for (auto& p : running)
        if (!anyOrdinary || !p->IsPersistent())
            p->Terminate();
}

void ProcessManager::ReportWaiting()
{
    if (m_shuttingDown && m_shutdownWaitingTime >= 1.0) {
        if (SteamLogger* log = SteamLogger::Existing(); log && log->Level() >= 0)
            LogLine(*log, "Waiting for processes :");
        // Back to zero after each report, so the value is the time since the last one and not the
        // whole wait.
        m_shutdownWaitingTime = 0.0;
    }
}

void ProcessManager::ResetClock() { m_lastUpdate = g_seconds(); }

// Searches the running list alone and returns the first match; a process still pending is not
// found.
RCOReference<Process> ProcessManager::FindProcess(std::string_view name) const
{
    for (const auto& p : m_running)
        if (p->Name() == name)
            return p;
    return {};
}

Qd::s32 ProcessManager::IndexOfRunning(const Process* p) const { return indexIn(m_running, p); }

Qd::s32 ProcessManager::IndexOfPending(const Process* p) const
{
    Qd::OsLockGuard g(m_lock);
    return indexIn(m_pending, p);
}

void ProcessManager::Broadcast1()
{
    // The copy lets a handler add or remove processes. Those that have not reached StateStarting,
    // or are finished or stopped, get no call.
    for (auto p : std::vector<RCOReference<Process>>(m_running))
        if (p->GetState() >= Process::StateStarting && p->GetState() <= Process::StateStopping)
            p->OnBroadcast1();
}

void ProcessManager::Broadcast2()
{
    for (auto p : std::vector<RCOReference<Process>>(m_running))
        if (p->GetState() >= Process::StateStarting && p->GetState() <= Process::StateStopping)
            p->OnBroadcast2();
}

void ProcessManager::Broadcast3()
{
    for (auto p : std::vector<RCOReference<Process>>(m_running))
        if (p->GetState() >= Process::StateStarting && p->GetState() <= Process::StateStopping)
            p->OnBroadcast3();
}

} // namespace PlatformLib
