// Units of blocking work run on a named queue's worker thread and handed back
// to the main thread when done.
#pragma once
#include "engine/core/types.h"
#include "platform/ref_counted.h"
#include <atomic>
#include <string>
#include <string_view>

namespace PlatformLib {

// A subclass puts its blocking work in Run, which the queue calls without holding its locks, and
// reacts to the outcome in OnFinished or OnCancelled.
class Job : public ReferenceCountedObject {
public:
    using Callback = void (*)(void* context, Job* job);

    explicit Job(std::string_view name);
    ~Job() override;

    virtual const char* GetDefaultQueueName() const { return "Default"; }
    virtual void Start(std::string_view queueName);
    virtual void Cancel();
    virtual void OnStart() {}
    virtual void Run() {}
    virtual void OnFinished() {}
    virtual void OnCancelled() {}

    // The hand-back on the main thread.
    void Finish();

    // Zero clears an earlier failure; the finished and cancel flags stay as they are.
    void SetError(Qd::s32 code)
    {
        m_failed = code != 0;
        m_error = code;
    }
    // Finish makes the call only when the context is non-null, so a callback set with a null
    // context is not called.
    void SetCallback(void* context, Callback cb)
    {
        m_context = context;
        m_callback = cb;
    }
    // Set this before queuing: the heap compares priorities on push and pop and is not reordered
    // when one changes.
    void SetPriority(Qd::s32 p) { m_priority = p; }

    const std::string& Name() const { return m_name; }
    Qd::s32 Priority() const { return m_priority; }
    bool Failed() const { return m_failed; }
    Qd::s32 ErrorCode() const { return m_error; }
    bool IsStarted() const { return m_started; }
    bool CancelRequested() const { return m_cancelRequested.load(std::memory_order_acquire); }
    bool IsFinished() const { return m_finished; }
    bool CancelledByQueue() const { return m_cancelledByQueue; }
    // Used by the queue for pending jobs that it closes without Finish.
    void MarkFinished() { m_finished = true; }
    void MarkCancelledByQueue() { m_cancelledByQueue = true; }

private:
    std::string m_name;
    Qd::s32 m_priority = 5;
    bool m_failed = false;
    Qd::s32 m_error = 0;
    bool m_started = false;
    // Atomic because the worker reads it before Run while another thread may call Cancel.
    std::atomic<bool> m_cancelRequested{false};
    bool m_finished = false;
    bool m_cancelledByQueue = false;
    void* m_context = nullptr;
    Callback m_callback = nullptr;
};

} // namespace PlatformLib
