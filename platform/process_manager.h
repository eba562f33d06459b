// Steps every platform process once per frame, in list order, on the main
// thread. Processes may be added from any thread: they wait in a pending list
// until the next frame.
#pragma once
#include "os/core/lock.h"
#include "platform/event.h"
#include "platform/logger.h"
#include "platform/process.h"
#include <string_view>
#include <vector>

namespace PlatformLib {

class ProcessManager : public LogChannel {
public:
    ProcessManager();
    ~ProcessManager() override;

    void AddProcess(Process* p);
    void RemoveProcess(Process* p);
    void TakeInPending();
    void StepProcesses(double dt);
    void Update();
    void Shutdown();
    void ReportWaiting();
    void ResetClock();
    RCOReference<Process> FindProcess(std::string_view name) const;
    Qd::s32 IndexOfRunning(const Process* p) const;
    Qd::s32 IndexOfPending(const Process* p) const;
    void Broadcast1();
    void Broadcast2();
    void Broadcast3();

    bool IsShuttingDown() const { return m_shuttingDown; }
    Qd::s32 RunningCount() const { return static_cast<Qd::s32>(m_running.size()); }
    Qd::s32 PendingCount() const;
    Process* RunningAt(Qd::s32 i) const { return m_running[static_cast<std::size_t>(i)].Get(); }
    double ShutdownWaitingTime() const { return m_shutdownWaitingTime; }
    Event<>& PostUpdateEvent() { return m_postUpdate; }
    // Drops every process without stepping it (platform shutdown).
    void ReleaseAll();

    // Seconds source for the per-frame time; replaceable for tests.
    using SecondsSource = double (*)();
    static void SetSecondsSource(SecondsSource source);

private:
    Event<> m_postUpdate;
    std::vector<RCOReference<Process>> m_pending;
    std::vector<RCOReference<Process>> m_running;
    mutable Qd::OsRecursiveLock m_lock;
    Qd::s32 m_stepIndex = 0;
    bool m_shuttingDown = false;
    double m_shutdownWaitingTime = 0.0;
    double m_lastUpdate = 0.0;
};

} // namespace PlatformLib
