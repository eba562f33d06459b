/*
 * Drives one cooperative process through its states, one Step per frame. Step moves it from start
 * through work into the cancel or the stop branch and on to finished or stopped. Stop and Abort
 * mostly set a pending state, and a following pass of Step does that state's work. A child starts
 * once its parents are working, and a parent goes on stopping once its children have ended. While
 * m_waiting is set, HandleWait runs in place of the state's own work and turns the outcome of a
 * sub-process or job into a reaction.
 */
#include "platform/process.h"
#include "platform/job.h"
#include "platform/platform.h"
#include <algorithm>

namespace PlatformLib {

namespace {

void appendRef(std::vector<RCOReference<Process>>& v, Process* p)
{
    if (v.size() == v.capacity())
        v.reserve(v.empty() ? 1 : v.capacity() * 2);
    v.emplace_back(p);
}

// Removes one entry per call. A child added twice has two entries on either side, and Unlink calls
// this once per entry, so the two lists stay matched.
void removeRef(std::vector<RCOReference<Process>>& v, Process* p)
{
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i].Get() == p) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// Indexed by the State values, so the order must follow the enum and a new state needs its name at
// the same position.
const char* const kStateNames[] = {"None",     "StartPending", "Starting",   "Working",  "CancelPending",
                                   "Canceling", "StopPending", "Stopping", "Finished", "Stopped"};

} // namespace

ProcessManager& Process::Manager() { return PPlatform::Instance()->GetProcessManager(); }

Process::Process(std::string_view name, bool add) : m_name(name)
{
    if (add)
        Manager().AddProcess(this);
}

Process::~Process() = default;

bool Process::SetError(Qd::s32 code)
{
    m_failed = code != 0;
    m_error = code;
    return m_failed;
}

void Process::ClearError()
{
    m_failed = false;
    m_error = 0;
}

void Process::Proceed()
{
    if (m_state == StateStarting)
        SetState(StateWorking);
}

// The stop first goes to whatever is awaited: a sub-process without an error of its own is marked
// as stopped by its waiting parent, and a job is cancelled. This process then moves to
// StateStopPending, or straight to StateFinished if it has not begun. From StateCancelPending on
// its state is left alone.
void Process::Stop()
{
    if (m_waiting) {
        if (m_awaited) {
            if (!m_awaited->Failed())
                m_awaited->SetError(kErrorStoppedByWaitingParent);
            m_awaited->Stop();
        }
        if (m_waiting && m_job)
            m_job->Cancel();
    }
    if (m_state >= StateStartPending && m_state <= StateWorking)
        SetState(StateStopPending);
    else if (m_state == StateNone)
        SetState(StateFinished);
}

void Process::StopFromParent()
{
    Stop();
    if (!m_failed)
        SetError(kErrorStoppedByParent);
    m_stoppedByParent = true;
}

void Process::Abort()
{
    m_abortRequested = true;
    if (m_waiting && m_awaited && m_awaited->GetState() != StateFinished) {
        // The wait's reaction on abort decides this process's next state.
        m_awaited->Abort();
        return;
    }
    if (m_waiting && m_job && !m_job->IsFinished())
        m_job->Cancel();
    if (m_state >= StateStartPending && m_state <= StateWorking)
        SetState(StateCancelPending);
    else if (m_state == StateNone)
        SetState(StateFinished);
}

void Process::Terminate()
{
    // Set before Abort so that a persistent process ends in StateFinished instead of StateStopped,
    // and Postpone no longer delays it.
    m_terminated = true;
    Abort();
}

// Both sides hold a counted reference, a cycle that keeps the two alive until Unlink breaks it.
void Process::AddChild(Process* child)
{
    appendRef(m_children, child);
    appendRef(child->m_parents, this);
}

// Just records the wait; HandleWait checks it in later steps. The three reaction codes are shared
// with WaitForJob, so the later call's codes apply to both waits.
void Process::WaitForProcess(Process* sub, Qd::s32 onSuccess, Qd::s32 onFailure, Qd::s32 onAbort,
                             Qd::s32 awaitedState)
{
    m_awaited = sub;
    m_onSuccess = onSuccess;
    m_onFailure = onFailure;
    m_onAbort = onAbort;
    m_awaitedState = awaitedState;
    m_waiting = true;
}

void Process::DropProcessWait()
{
    if (!m_awaited)
        return;
    m_awaited.Release();
    m_waiting = m_job.Get() != nullptr;
}

void Process::WaitForJob(Job* job, Qd::s32 onSuccess, Qd::s32 onFailure, Qd::s32 onCancel)
{
    if (!job->IsStarted())
        job->Start("");
    m_job = job;
    m_onSuccess = onSuccess;
    m_onFailure = onFailure;
    m_onAbort = onCancel;
    m_awaitedState = StateFinished;
    m_waiting = true;
}

// Returns false when there is nothing to wait for. Otherwise no reaction follows the end of the
// sub-process, but HandleWait still copies its error, if it has one, into this process.
bool Process::StopSubProcess(Process* sub)
{
    if (!sub || sub->GetState() == StateFinished)
        return false;
    sub->Stop();
    WaitForProcess(sub, ReactNone, ReactNone, ReactNone, StateFinished);
    return true;
}

bool Process::AbortSubProcess(Process* sub)
{
    if (!sub || sub->GetState() == StateFinished)
        return false;
    sub->Abort();
    WaitForProcess(sub, ReactNone, ReactNone, ReactNone, StateFinished);
    return true;
}

bool Process::CancelJob(Job* job)
{
    if (!job || job->IsFinished())
        return false;
    job->Cancel();
    WaitForJob(job, ReactNone, ReactNone, ReactAbort);
    return true;
}

void Process::SetState(Qd::s32 state)
{
    if (state == m_state)
        return;
    m_previousState = m_state;
    m_timeInState = 0.0;
    m_state = state;
}

void Process::ApplyReaction(Qd::s32 code)
{
    switch (code) {
    case ReactProceed: Proceed(); break;
    case ReactStop: Stop(); break;
    case ReactAbort: Abort(); break;
    default: break;
    }
}

const char* Process::StateName(Qd::s32 state)
{
    return state >= 0 && state <= StateStopped ? kStateNames[state] : "";
}

const char* Process::GetStateName() const { return StateName(m_state); }

void Process::Postpone()
{
    // The delay halts both the state's work and a wait. At 0.4 seconds a step it runs 1.0, 0.6,
    // 0.2, -0.2, so the fourth step works again.
    if (!m_terminated && m_state >= StateStartPending && m_state <= StateStopping)
        m_startDelay = 1.0;
}

bool Process::AllParentsWorking() const
{
    // Having no parents counts as all of them working, so a root process starts, and after a stop
    // restarts, without being held back.
    for (const auto& p : m_parents)
        if (p->GetState() != StateWorking)
            return false;
    return true;
}

bool Process::AllChildrenEnded() const
{
    for (const auto& c : m_children)
        if (c->GetState() != StateFinished && c->GetState() != StateStopped)
            return false;
    return true;
}

void Process::HandleWait()
{
    if (m_awaited) {
        Process* sub = m_awaited.Get();
        if (sub->GetState() != m_awaitedState && sub->GetState() != StateFinished)
            return;
        if (sub->Failed())
            SetError(sub->ErrorCode());
        // An abort outranks a failure, and a failure outranks success.
        Qd::s32 reaction = sub->AbortRequested() ? m_onAbort : sub->Failed() ? m_onFailure : m_onSuccess;
        // Cleared before the reaction, so that a Stop or Abort from it acts on this process and is
        // not passed to the sub-process again.
        m_awaited.Release();
        m_waiting = false;
        ApplyReaction(reaction);
    }
    if (m_job) {
        Job* job = m_job.Get();
        if (!job->IsFinished()) {
            m_waiting = true;
            return;
        }
        if (job->Failed())
            SetError(job->ErrorCode());
        Qd::s32 reaction = job->CancelRequested() ? m_onAbort : job->Failed() ? m_onFailure : m_onSuccess;
        m_job.Release();
        m_waiting = false;
        ApplyReaction(reaction);
    }
}

void Process::Unlink()
{
    // Removing the entries held by the family may drop the last other reference to this process
    // while its own lists are still in use.
    RCOReference<Process> keep(this);
    for (auto& parent : m_parents)
        removeRef(parent->m_children, this);
    for (auto& child : m_children)
        removeRef(child->m_parents, this);
    m_parents.clear();
    m_children.clear();
    m_awaited.Release();
}

void Process::Finish()
{
    RCOReference<Process> keep(this);
    Unlink();
    Manager().RemoveProcess(this);
}

void Process::Step(double dt)
{
    ++m_frameCounter;
    m_timeInState += dt;
    // With a divider of 2 every third call goes on, while m_timeInState counts all calls.
    if (m_frameCounter <= m_frameDivider)
        return;
    m_frameCounter = 0;

    ProcessManager& manager = Manager();
    double d = dt;
    // Passes repeat while the state changes, so a process whose steps succeed at once can get from
    // StateNone to StateFinished in one frame. After the first pass d is 0, so the frame's time is
    // spent once.
    for (;;) {
        Qd::s32 before = m_state;
        if (m_startDelay > 0.0) {
            m_startDelay -= d;
        } else if (m_waiting) {
            HandleWait();
        } else {
            switch (m_state) {
            case StateNone:
                if (manager.IsShuttingDown()) {
                    m_terminated = true;
                    if (!m_failed)
                        SetError(kErrorCancelled);
                    SetState(StateFinished);
                } else {
                    SetState(StateStartPending);
                }
                break;
            case StateStartPending:
                if (AllParentsWorking())
                    SetState(StateStarting);
                break;
            case StateStarting:
                if (Init(d))
                    SetState(StateWorking);
                break;
            case StateWorking:
                if (Update(d))
                    SetState(StateStopPending);
                break;
            case StateCancelPending:
                // The copy keeps the loop valid if a call changes the child list.
                for (auto& c : std::vector<RCOReference<Process>>(m_children))
                    c->Abort();
                if (m_waiting) {
                    if (m_awaited)
                        m_awaited->Abort();
                    if (m_job)
                        m_job->Cancel();
                }
                if (AllChildrenEnded() && !m_waiting)
                    SetState(StateCanceling);
                break;
            case StateCanceling:
                if (UpdateCanceling(d))
                    SetState(m_terminated || !m_persistent ? StateFinished : StateStopped);
                break;
            case StateStopPending:
                // A child still in StateNone is passed over but holds this process back; its own
                // first step moves it on, and a later pass here stops it if it has not ended.
                for (auto& c : std::vector<RCOReference<Process>>(m_children))
                    if (c->GetState() > StateNone)
                        c->StopFromParent();
                if (m_waiting) {
                    if (m_awaited)
                        m_awaited->Stop();
                    if (m_job)
                        m_job->Cancel();
                }
                if (AllChildrenEnded() && !m_waiting)
                    SetState(StateStopping);
                break;
            case StateStopping:
                if (UpdateStopping(d))
                    SetState(m_terminated || !m_persistent ? StateFinished : StateStopped);
                break;
            case StateFinished:
                OnFinished();
                Finish();
                return;
            case StateStopped:
                if (AllParentsWorking()) {
                    if (m_terminated || manager.IsShuttingDown()) {
                        if (!m_failed)
                            SetError(kErrorCancelled);
                        SetState(StateFinished);
                    } else {
                        ClearError();
                        m_abortRequested = false;
                        manager.AddProcess(this);
                        SetState(StateStartPending);
                        // A restart ends the step: a persistent process whose
                        // steps all succeed at once would otherwise restart
                        // for ever within this one step.
                        return;
                    }
                }
                break;
            default:
                break;
            }
        }
        if (m_state == before)
            break;
        d = 0.0;
    }
}

} // namespace PlatformLib
