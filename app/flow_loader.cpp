/*
 * Moves a load through the State values, shared by the main thread and one loader thread. start()
 * launches threadMain, which loads the successor and then blocks at WaitingForTables until a poll
 * signals m_uploadEvent. After that the thread fills m_incoming and ends at LoadDone. Later polls
 * join it, upload the set in slices and replace the current object. Nothing advances unless the
 * main thread keeps polling.
 */
#include "app/flow_loader.h"
#include "platform/logger.h"
#include <chrono>

namespace Qd {

namespace {
// Stands in when no resources are set, so m_resources is never null and its calls need no check.
FlowResources g_noResources;

// The loader's waits wake this often to look at the exit flag.
constexpr u32 kWaitSliceMs = 50;

void logFailure(const std::string& text)
{
    // Without an existing logger, or with a negative level, the text is dropped; m_failure still
    // holds it.
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing(); log && log->Level() >= 0)
        PlatformLib::LogLine(*log, "%n", text);
}
} // namespace

std::string FlowLoader::failure()
{
    // The loader thread may write m_failure, so the text is copied under the lock.
    OsLockGuard g(m_lock);
    return m_failure;
}

FlowLoader& qdFlowLoader()
{
    static FlowLoader loader;
    return loader;
}

FlowLoader::FlowLoader() : m_resources(&g_noResources) {}

// A load still waiting for its upload hand-back at exit is released and
// ends without finishing, so the process does not hang on the join.
FlowLoader::~FlowLoader()
{
    // The flag must be set before the event: a thread woken first would take the signal for a real
    // hand-back and run finishLoad.
    m_exiting = true;
    m_uploadEvent.set();
    join();
}

void FlowLoader::setResources(FlowResources* resources) { m_resources = resources ? resources : &g_noResources; }

void FlowLoader::addDevice(void* device)
{
    if (m_deviceCount < 4)
        m_devices[m_deviceCount++] = device;
    // Both sets need the device, because poll swaps their roles after each load.
    m_incoming.addDevice(device);
    m_currentSet.addDevice(device);
}

void FlowLoader::clearDevices()
{
    m_deviceCount = 0;
    m_incoming.deviceCount = 0;
    m_currentSet.deviceCount = 0;
}

s32 FlowLoader::state()
{
    OsLockGuard g(m_lock);
    return m_state;
}

void FlowLoader::setState(s32 s)
{
    OsLockGuard g(m_lock);
    m_state = s;
}

void FlowLoader::join()
{
    // Joining a thread that never ran or was already joined would throw.
    if (m_thread.joinable())
        m_thread.join();
}

void FlowLoader::start(FlowObject* successor)
{
    m_pending = successor;
    // A cancel requested before start() is forgotten here; it counts only once the load has begun.
    m_events.cancelRequested = false;
    m_textureSlots.swap(m_uploadedSlots);
    join();
    m_threadRunning = true;
    // Loading from now on, not from when the thread gets to run: a poll in
    // between must not see an idle loader.
    setState(Loading);
    m_thread = std::thread([this] {
        threadMain();
        m_threadRunning = false;
    });
}

bool FlowLoader::isLoading()
{
    // The state is checked as well, because a load with a null successor has no pending object but
    // still runs through the states.
    if (m_pending)
        return true;
    return state() != Idle;
}

// Also true when the loader is idle or the load failed, so it does not mean success.
bool FlowLoader::hasLeftLoadPhase() { return state() != Loading; }

void FlowLoader::failLoad(s32 code)
{
    // Check and change share one lock, so a load that has already moved on from Loading is not
    // turned into a failure.
    OsLockGuard g(m_lock);
    if (m_state != Loading)
        return;
    m_lastError = code;
    m_state = PrepareFailed;
    m_pending = nullptr;
}

void FlowLoader::threadMain()
{
    setState(Loading);
    FlowObject* successor = m_pending;
    // A null successor counts as loaded; the switch then just removes the current object.
    s32 r = successor ? successor->load(m_loadList) : 0;
    if (r != 0) {
        OsLockGuard g(m_lock);
        m_lastError = r;
        m_state = PrepareFailed;
        return;
    }
    if (m_events.cancelRequested) {
        setState(LoadFailed);
        return;
    }
    // The list is loaded in either mode, but its failure ends the load only in strict mode.
    if (!m_loadList.load(&m_events, m_strict) && m_strict) {
        setState(LoadFailed);
        return;
    }
    if (!m_resources->loadPendingTextures(&m_events, m_strict) && m_strict) {
        setState(LoadFailed);
        return;
    }
    if (m_events.cancelRequested) {
        setState(LoadFailed);
        return;
    }
    setState(WaitingForTables);
    // The main thread takes the uploads in its next poll; a main thread that
    // stopped polling must not keep this thread (and the exit's join) forever.
    bool handedBack = false;
    // Waiting in slices lets m_exiting end the wait early. With the default limit of 60000 ms and
    // slices of 50 ms, that is at most 1200 waits.
    for (u32 waited = 0; !handedBack && !m_exiting && waited < m_uploadWaitLimitMs; waited += kWaitSliceMs)
        handedBack = m_uploadEvent.wait(kWaitSliceMs);
    if (!handedBack && !m_exiting) {
        OsLockGuard g(m_lock);
        // A poll may have taken the hand-back just now: then it goes on.
        if (m_state == WaitingForTables) {
            m_failure = "flow loader: the uploads were not taken within " + std::to_string(m_uploadWaitLimitMs) +
                        " ms; the load fails";
            m_state = LoadFailed;
            logFailure(m_failure);
            return;
        }
    }
    // Reached when poll had set Finishing but its signal had not arrived yet, so the signal is
    // waited for once more.
    if (!handedBack && !m_exiting)
        m_uploadEvent.wait(m_uploadWaitLimitMs);
    if (m_exiting) {
        setState(LoadFailed);
        return;
    }
    // Runs on the loader thread; poll leaves m_incoming alone during Finishing and first uses it
    // after joining at LoadDone.
    if (successor)
        successor->finishLoad(m_incoming);
    setState(LoadDone);
}

s32 FlowLoader::poll()
{
    s32 s = state();
    switch (s) {
    case Idle:
        return PollIdle;
    case Loading:
        m_resources->uploadQueued(m_events);
        return PollBusy;
    case PrepareFailed:
    case LoadFailed: {
        // The thread must have ended before the successor it was working on is unloaded and
        // deleted.
        join();
        if (m_pending) {
            m_pending->unload();
            delete m_pending;
        }
        m_pending = nullptr;
        m_state = Idle;
        // m_state is already Idle, so the result comes from the copy in s.
        return s == PrepareFailed ? PollPrepareFailed : PollLoadFailed;
    }
    case WaitingForTables:
        m_resources->growDeviceTables();
        // Finishing is set before the signal, so a loader thread whose wait just ran out can see
        // that its hand-back was taken.
        setState(Finishing);
        ++m_signals;
        m_uploadEvent.set();
        return PollBusy;
    case Finishing:
        return PollBusy;
    case LoadDone:
        join();
        m_state = Uploading;
        m_resources->growDeviceTables();
        return PollBusy;
    case Uploading:
        break;
    default:
        return PollBusy;
    }

    // Returns busy until the whole set is on the devices; the old object stays current through all
    // these polls.
    if (!m_resources->uploadWithinBudget(m_incoming, m_uploadBudget, m_discardPixels))
        return PollBusy;
    // The old object goes first: devices unbound, its set released, then its device objects, and
    // only then is it unloaded and deleted.
    m_resources->unbindDevices();
    m_resources->releaseAll(m_currentSet);
    if (m_current) {
        m_current->releaseDeviceObjects();
        m_current->unload();
        delete m_current;
    }
    m_current = m_pending;
    m_pending = nullptr;
    m_resources->releaseTextureSlots(m_textureSlots);
    // Purging comes after the old object and its texture slots are gone, so what only they used
    // can count as unused.
    m_resources->purgeUnused();
    if (m_current) {
        m_current->createDeviceObjects();
        m_current->start();
    }
    m_resources->growDeviceTables();
    // Uploads the set again after the new object's start. The swap then makes it the current set,
    // and clearing m_incoming leaves it empty for the next load.
    m_resources->uploadAll(m_incoming);
    m_incoming.swap(m_currentSet);
    m_incoming.clearResources();
    m_state = Idle;
    return PollSwitched;
}

bool FlowLoader::waitUntilSettled()
{
    // Returns without polling, so the state stays LoadFailed and the successor stays pending until
    // a later poll clears both.
    if (state() == LoadFailed) {
        join();
        return true;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;) {
        s32 r = poll();
        // PollLoadFailed is not listed, but that poll has set Idle, so the next one returns
        // PollIdle and the wait still ends with true.
        if (r == PollIdle || r == PollSwitched || r == PollPrepareFailed)
            return true;
        if (Clock::now() - start > std::chrono::milliseconds(m_settleLimitMs)) {
            {
                OsLockGuard g(m_lock);
                m_failure = "flow loader: no settled state within " + std::to_string(m_settleLimitMs) + " ms";
            }
            logFailure(failure());
            return false;
        }
        std::this_thread::yield();
    }
}

void FlowLoader::stop()
{
    // The teardown follows poll's order for the old object, but nothing takes its place.
    if (m_current) {
        m_textureSlots.swap(m_uploadedSlots);
        m_resources->unbindDevices();
        m_resources->releaseAll(m_currentSet);
        m_current->releaseDeviceObjects();
        m_current->unload();
        delete m_current;
        m_current = nullptr;
        m_resources->releaseTextureSlots(m_textureSlots);
    }
    m_uploadedSlots.clear();
    m_loadList.clear();
    m_incoming.deviceCount = 0;
    m_currentSet.deviceCount = 0;
    m_incoming.clearResources();
    m_currentSet.clearResources();
    m_textureSlots.clear();
}

void FlowLoader::releaseDeviceObjects()
{
    // The set and the slot list keep their entries, because restoreDeviceObjects rebuilds from
    // them.
    m_resources->unbindDevices();
    m_resources->releaseAll(m_currentSet);
    m_resources->releaseTextureSlots(m_textureSlots);
    if (m_current)
        m_current->releaseDeviceObjects();
}

void FlowLoader::restoreDeviceObjects()
{
    m_resources->uploadAll(m_currentSet);
    m_resources->recreateTextureSlots(m_textureSlots, m_discardPixels);
    if (m_current)
        m_current->createDeviceObjects();
}

} // namespace Qd
