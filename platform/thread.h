// Named worker threads of the platform layer.
#pragma once
#include "engine/core/types.h"
#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace PlatformLib {

enum ThreadClass : Qd::s32 {
    ThreadIdle = 0,
    ThreadLowest = 1,
    ThreadBelowNormal = 2,
    ThreadNormal = 3,
    ThreadAboveNormal = 4,
    ThreadHighest = 5,
};

class ThreadBase {
public:
    ThreadBase() = default;
    virtual ~ThreadBase() = default;
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    virtual bool Start(Qd::s32 threadClass, std::string_view name) { return false; }
    virtual void Stop(bool wait) { m_quit = true; }
    virtual bool IsRunning() const { return false; }
    virtual void Run() {}

    const std::string& ThreadName() const { return m_threadName; }
    void SetThreadName(std::string_view name) { m_threadName = name; }
    bool QuitRequested() const { return m_quit.load(std::memory_order_acquire); }

protected:
    std::string m_threadName;
    Qd::s32 m_threadClass = ThreadNormal;
    std::atomic<bool> m_quit{false};
};

// A thread of its own running Run(). The destructor asks it to quit and joins.
class SteamThread : public ThreadBase {
public:
    SteamThread() = default;
    ~SteamThread() override;

    bool Start(Qd::s32 threadClass, std::string_view name) override;
    void Stop(bool wait) override;
    bool IsRunning() const override { return m_running.load(std::memory_order_acquire); }
    // Ends the thread object's part: quit flag, join.
    void Join();

    // Priority value of a thread class (the platform's scale: -15 .. 2).
    static Qd::s32 PriorityOf(Qd::s32 threadClass);

protected:
    void StopThreadPart();

private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    Qd::s32 m_priority = 0;
};

} // namespace PlatformLib
