// Cooperative state machines stepped once per frame on the main thread. A
// process never blocks: it waits for parents, children, one sub-process or
// one job, and reacts when they are done.
#pragma once
#include "engine/core/types.h"
#include "platform/ref_counted.h"
#include <string>
#include <string_view>
#include <vector>

namespace PlatformLib {

class Job;
class ProcessManager;

class Process : public ReferenceCountedObject {
public:
    enum State : Qd::s32 {
        StateNone = 0,
        StateStartPending = 1,
        StateStarting = 2,
        StateWorking = 3,
        StateCancelPending = 4,
        StateCanceling = 5,
        StateStopPending = 6,
        StateStopping = 7,
        StateFinished = 8,
        StateStopped = 9,
    };
    enum Reaction : Qd::s32 { ReactNone = 0, ReactProceed = 1, ReactStop = 2, ReactAbort = 3 };

    static constexpr Qd::s32 kErrorStoppedByParent = -1000;
    static constexpr Qd::s32 kErrorStoppedByWaitingParent = -2000;
    static constexpr Qd::s32 kErrorCancelled = -3000;

    // With add set the process registers with the platform's process manager.
    Process(std::string_view name, bool add);
    ~Process() override;

    virtual bool SetError(Qd::s32 code);
    virtual void ClearError();
    virtual bool Init(double dt) { return true; }
    virtual bool Update(double dt) { return true; }
    virtual bool UpdateCanceling(double dt) { return true; }
    virtual bool UpdateStopping(double dt) { return true; }
    virtual void OnFinished() {}
    virtual void Proceed();
    virtual void Stop();
    virtual void StopFromParent();
    virtual void Abort();
    virtual void Terminate();
    virtual void OnBroadcast1() {}
    virtual void OnBroadcast2() {}
    virtual void OnBroadcast3() {}

    void AddChild(Process* child);
    void WaitForProcess(Process* sub, Qd::s32 onSuccess, Qd::s32 onFailure, Qd::s32 onAbort, Qd::s32 awaitedState);
    void WaitForJob(Job* job, Qd::s32 onSuccess, Qd::s32 onFailure, Qd::s32 onCancel);
    // Forgets the wait on a sub-process without reacting to its end.
    void DropProcessWait();
    bool StopSubProcess(Process* sub);
    bool AbortSubProcess(Process* sub);
    bool CancelJob(Job* job);
    void SetState(Qd::s32 state);
    void ApplyReaction(Qd::s32 code);
    const char* GetStateName() const;
    static const char* StateName(Qd::s32 state);
    void Postpone();

    // One frame's step (called by the process manager).
    void Step(double dt);

    const std::string& Name() const { return m_name; }
    Qd::s32 GetState() const { return m_state; }
    Qd::s32 PreviousState() const { return m_previousState; }
    bool Failed() const { return m_failed; }
    Qd::s32 ErrorCode() const { return m_error; }
    bool IsPersistent() const { return m_persistent; }
    bool IsTerminated() const { return m_terminated; }
    bool IsWaiting() const { return m_waiting; }
    bool AbortRequested() const { return m_abortRequested; }
    bool StoppedByParent() const { return m_stoppedByParent; }
    double TimeInState() const { return m_timeInState; }
    void SetStartDelay(double seconds) { m_startDelay = seconds; }
    double StartDelay() const { return m_startDelay; }
    void SetFrameDivider(Qd::s32 divider) { m_frameDivider = divider; }
    Job* CurrentJob() const { return m_job.Get(); }
    Process* AwaitedProcess() const { return m_awaited.Get(); }
    const std::vector<RCOReference<Process>>& Parents() const { return m_parents; }
    const std::vector<RCOReference<Process>>& Children() const { return m_children; }

protected:
    void SetPersistent(bool persistent) { m_persistent = persistent; }

private:
    bool AllParentsWorking() const;
    bool AllChildrenEnded() const;
    void HandleWait();
    void Finish();
    // Drops the links to the parents, the children and the awaited process,
    // both ways, so that a process the manager lets go of while it still
    // runs is not kept alive by its family.
    void Unlink();
    friend class ProcessManager;
    static ProcessManager& Manager();

    std::string m_name;
    std::vector<RCOReference<Process>> m_parents;
    std::vector<RCOReference<Process>> m_children;
    RCOReference<Process> m_awaited;
    RCOReference<Job> m_job;
    bool m_persistent = false;
    bool m_stoppedByParent = false;
    bool m_terminated = false;
    Qd::s32 m_previousState = StateNone;
    Qd::s32 m_state = StateNone;
    Qd::s32 m_awaitedState = StateNone;
    Qd::s32 m_onSuccess = ReactNone;
    Qd::s32 m_onFailure = ReactNone;
    Qd::s32 m_onAbort = ReactNone;
    double m_timeInState = 0.0;
    double m_startDelay = 0.0;
    Qd::s32 m_frameDivider = 0;
    Qd::s32 m_frameCounter = 0;
    bool m_waiting = false;
    bool m_failed = false;
    Qd::s32 m_error = 0;
    bool m_abortRequested = false;
};

} // namespace PlatformLib
