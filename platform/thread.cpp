/*
 * Runs a subclass's Run() on its own std::thread and ends it by cooperation: stopping only sets
 * the quit flag, so Run must check QuitRequested() or Join blocks until it returns by itself.
 */
#include "platform/thread.h"

namespace PlatformLib {

// By now a subclass's members are gone; one whose Run uses them must call StopThreadPart in its
// own destructor.
SteamThread::~SteamThread() { StopThreadPart(); }

void SteamThread::StopThreadPart()
{
    m_quit = true;
    Join();
}

Qd::s32 SteamThread::PriorityOf(Qd::s32 threadClass)
{
    switch (threadClass) {
    case ThreadIdle: return -15;
    case ThreadLowest: return -2;
    case ThreadBelowNormal: return -1;
    case ThreadNormal: return 0;
    case ThreadAboveNormal: return 1;
    case ThreadHighest: return 2;
    default: return 0;
    }
}

bool SteamThread::Start(Qd::s32 threadClass, std::string_view name)
{
    if (IsRunning())
        return false;
    // A thread that has ended but was not joined yet is joined first.
    Join();
    m_threadClass = threadClass;
    m_threadName = name;
    m_quit = false;
    // Set before the thread exists, so IsRunning() cannot miss a thread just started, nor
    // overwrite the false stored when a short Run ends.
    m_running = true;
    m_priority = PriorityOf(threadClass);
    m_thread = std::thread([this] {
        Run();
        m_running.store(false, std::memory_order_release);
    });
    return true;
}

void SteamThread::Stop(bool wait)
{
    m_quit = true;
    if (wait)
        Join();
}

void SteamThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace PlatformLib
