#include "game/flow/flow_loader.h"
#include "engine/render/render_device.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/model/resource_set.h"
#include "os/core/debug.h"
#include "platform/logger.h"
#include <chrono>

namespace Qd {

namespace {
FlowResources g_noResources;

// The loader's waits wake this often to look at the exit flag.
constexpr u32 kWaitSliceMs = 50;

void logFailure(const std::string& text)
{
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing(); log && log->Level() >= 0)
        PlatformLib::LogLine(*log, "%n", text);
}
} // namespace

std::string FlowLoader::failure()
{
    OsLockGuard g(m_shared->lock);
    return m_shared->failure;
}

FlowLoader& qdFlowLoader()
{
    // The program's loader uploads through the scene framework (made first,
    // so that it outlives the loader and a thread the loader leaves behind).
    static SceneFlowResources scene;
    static FlowLoader loader;
    static const bool installed = (loader.setResources(&scene), true);
    (void)installed;
    return loader;
}

FlowLoader::FlowLoader() : m_shared(std::make_shared<Shared>()) { m_shared->resources = &g_noResources; }

// A load still running at exit is cancelled and released from its upload
// wait; one that does not end within the exit bound is left running.
FlowLoader::~FlowLoader()
{
    if (!m_thread.joinable())
        return;
    m_shared->events.cancelRequested = true;
    m_shared->exiting = true;
    m_shared->uploadEvent.set();
    endThread(m_exitWaitLimitMs, "at exit");
}

void FlowLoader::setResources(FlowResources* resources)
{
    m_shared->resources = resources ? resources : &g_noResources;
}

void FlowLoader::addDevice(void* device)
{
    if (m_deviceCount < 4)
        m_devices[m_deviceCount++] = device;
    m_shared->incoming.addDevice(device);
    m_currentSet.addDevice(device);
}

void FlowLoader::clearDevices()
{
    m_deviceCount = 0;
    m_shared->incoming.deviceCount = 0;
    m_currentSet.deviceCount = 0;
}

s32 FlowLoader::state()
{
    OsLockGuard g(m_shared->lock);
    return m_shared->state;
}

void FlowLoader::setState(Shared& s, s32 state)
{
    OsLockGuard g(s.lock);
    s.state = state;
}

// Only where the thread has set its last state: it ends at once.
void FlowLoader::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool FlowLoader::endThread(u32 limitMs, const char* when)
{
    if (!m_thread.joinable())
        return true;
    if (m_shared->ended.wait(limitMs)) {
        m_thread.join();
        return true;
    }
    m_thread.detach();
    const std::shared_ptr<Shared> left = m_shared;
    // The thread keeps the old state (its successor, load list and incoming
    // set are never freed under it); the loader goes on idle.
    m_shared = std::make_shared<Shared>();
    m_shared->resources = left->resources;
    m_shared->strict = left->strict;
    m_shared->uploadWaitLimitMs = left->uploadWaitLimitMs;
    for (s32 i = 0; i < left->incoming.deviceCount; ++i)
        m_shared->incoming.addDevice(left->incoming.devices[i]);
    m_shared->failure = std::string("flow loader: the loader thread did not end within ") + std::to_string(limitMs) +
                        " ms " + when + "; it is left running";
    logFailure(m_shared->failure);
    osDebugOutput(("kevala2: " + m_shared->failure + "\n").c_str());
    return false;
}

void FlowLoader::start(FlowObject* successor)
{
    join();
    Shared& s = *m_shared;
    s.pending = successor;
    s.events.cancelRequested = false;
    s.exiting = false;
    s.ended.reset();
    m_textureSlots.swap(m_uploadedSlots);
    s.threadRunning = true;
    // Loading from now on, not from when the thread gets to run: a poll in
    // between must not see an idle loader.
    setState(s, Loading);
    m_thread = std::thread([shared = m_shared] {
        threadMain(*shared);
        shared->threadRunning = false;
        shared->ended.set();
    });
}

bool FlowLoader::isLoading()
{
    if (m_shared->pending)
        return true;
    return state() != Idle;
}

bool FlowLoader::hasLeftLoadPhase() { return state() != Loading; }

void FlowLoader::failLoad(s32 code)
{
    Shared& s = *m_shared;
    OsLockGuard g(s.lock);
    if (s.state != Loading)
        return;
    s.lastError = code;
    s.state = PrepareFailed;
    s.pending = nullptr;
}

void FlowLoader::threadMain(Shared& s)
{
    setState(s, Loading);
    FlowObject* successor = s.pending;
    s32 r = successor ? successor->load(s.loadList) : 0;
    if (r != 0) {
        OsLockGuard g(s.lock);
        s.lastError = r;
        s.state = PrepareFailed;
        return;
    }
    if (s.events.cancelRequested || s.exiting) {
        setState(s, LoadFailed);
        return;
    }
    if (!s.loadList.load(&s.events, s.strict) && s.strict) {
        setState(s, LoadFailed);
        return;
    }
    if (s.exiting) {
        setState(s, LoadFailed);
        return;
    }
    if (!s.resources->loadPendingTextures(&s.events, s.strict) && s.strict) {
        setState(s, LoadFailed);
        return;
    }
    if (s.events.cancelRequested) {
        setState(s, LoadFailed);
        return;
    }
    setState(s, WaitingForTables);
    // The main thread takes the uploads in its next poll; a main thread that
    // stopped polling must not keep this thread (and the exit's join) forever.
    bool handedBack = false;
    for (u32 waited = 0; !handedBack && !s.exiting && waited < s.uploadWaitLimitMs; waited += kWaitSliceMs)
        handedBack = s.uploadEvent.wait(kWaitSliceMs);
    if (!handedBack && !s.exiting) {
        OsLockGuard g(s.lock);
        // A poll may have taken the hand-back just now: then it goes on.
        if (s.state == WaitingForTables) {
            s.failure = "flow loader: the uploads were not taken within " + std::to_string(s.uploadWaitLimitMs) +
                        " ms; the load fails";
            s.state = LoadFailed;
            logFailure(s.failure);
            return;
        }
    }
    if (!handedBack && !s.exiting)
        s.uploadEvent.wait(s.uploadWaitLimitMs);
    if (s.exiting) {
        setState(s, LoadFailed);
        return;
    }
    if (successor)
        successor->finishLoad(s.incoming);
    setState(s, LoadDone);
}

s32 FlowLoader::poll()
{
    Shared& sh = *m_shared;
    FlowResources* res = sh.resources;
    s32 s = state();
    switch (s) {
    case Idle:
        return PollIdle;
    case Loading:
        res->uploadQueued(sh.events);
        return PollBusy;
    case PrepareFailed:
    case LoadFailed: {
        join();
        if (sh.pending) {
            sh.pending->unload();
            delete sh.pending;
        }
        sh.pending = nullptr;
        sh.state = Idle;
        return s == PrepareFailed ? PollPrepareFailed : PollLoadFailed;
    }
    case WaitingForTables: {
        res->growDeviceTables();
        {
            // The thread may have given up on the hand-back meanwhile (its
            // wait is bounded): its failed state stands, for the next poll.
            OsLockGuard g(sh.lock);
            if (sh.state != WaitingForTables)
                return PollBusy;
            sh.state = Finishing;
        }
        ++m_signals;
        sh.uploadEvent.set();
        return PollBusy;
    }
    case Finishing:
        return PollBusy;
    case LoadDone:
        join();
        sh.state = Uploading;
        res->growDeviceTables();
        return PollBusy;
    case Uploading:
        break;
    default:
        return PollBusy;
    }
    m_heldForStart = sh.pending && !sh.pending->readyToStart();
    if (m_heldForStart)
        return PollBusy;

    if (!res->uploadWithinBudget(sh.incoming, m_uploadBudget, m_discardPixels))
        return PollBusy;
    res->unbindDevices();
    res->releaseAll(m_currentSet);
    if (m_current) {
        m_current->releaseDeviceObjects();
        m_current->unload();
        delete m_current;
    }
    m_current = sh.pending;
    sh.pending = nullptr;
    res->releaseTextureSlots(m_textureSlots);
    res->purgeUnused();
    if (m_current) {
        m_current->createDeviceObjects();
        m_current->start();
    }
    res->growDeviceTables();
    res->uploadAll(sh.incoming);
    sh.incoming.swap(m_currentSet);
    sh.incoming.clearResources();
    sh.state = Idle;
    return PollSwitched;
}

bool FlowLoader::waitUntilSettled()
{
    if (state() == LoadFailed) {
        join();
        return true;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;) {
        s32 r = poll();
        if (r == PollIdle || r == PollSwitched || r == PollPrepareFailed || (r == PollBusy && m_heldForStart))
            return true;
        if (Clock::now() - start > std::chrono::milliseconds(m_settleLimitMs)) {
            {
                OsLockGuard g(m_shared->lock);
                m_shared->failure = "flow loader: no settled state within " + std::to_string(m_settleLimitMs) + " ms";
            }
            logFailure(failure());
            return false;
        }
        std::this_thread::yield();
    }
}

void FlowLoader::stop()
{
    // A load still running is cancelled and given the exit bound; one left
    // running keeps its own state, and what follows touches only fresh state.
    if (m_shared->threadRunning) {
        m_shared->events.cancelRequested = true;
        m_shared->exiting = true;
        m_shared->uploadEvent.set();
        // A load that ended gives its successor back as a poll would.
        if (endThread(m_exitWaitLimitMs, "at stop") && (state() == LoadFailed || state() == PrepareFailed))
            poll();
    }
    FlowResources* res = m_shared->resources;
    if (m_current) {
        m_textureSlots.swap(m_uploadedSlots);
        res->unbindDevices();
        res->releaseAll(m_currentSet);
        m_current->releaseDeviceObjects();
        m_current->unload();
        delete m_current;
        m_current = nullptr;
        res->releaseTextureSlots(m_textureSlots);
    }
    m_uploadedSlots.clear();
    m_shared->loadList.clear();
    m_shared->incoming.deviceCount = 0;
    m_currentSet.deviceCount = 0;
    m_shared->incoming.clearResources();
    m_currentSet.clearResources();
    m_textureSlots.clear();
}

void FlowLoader::releaseDeviceObjects()
{
    FlowResources* res = m_shared->resources;
    res->unbindDevices();
    res->releaseAll(m_currentSet);
    res->releaseTextureSlots(m_textureSlots);
    if (m_current)
        m_current->releaseDeviceObjects();
}

void FlowLoader::restoreDeviceObjects()
{
    FlowResources* res = m_shared->resources;
    res->uploadAll(m_currentSet);
    res->recreateTextureSlots(m_textureSlots, m_discardPixels);
    if (m_current)
        m_current->createDeviceObjects();
}

} // namespace Qd

// ---- The scene framework's resources

namespace Qd {

namespace {

// The program's renderer as the application gave it (null: none yet).
std::atomic<SceneFlowResources::DeviceOf> g_programDeviceOf{nullptr};

RenderDevice* programDevice(void* device)
{
    const SceneFlowResources::DeviceOf of = g_programDeviceOf.load(std::memory_order_acquire);
    return of && device ? of(device) : nullptr;
}

} // namespace

void SceneFlowResources::setProgramDevices(DeviceOf deviceOf) { g_programDeviceOf.store(deviceOf, std::memory_order_release); }
SceneFlowResources::DeviceOf SceneFlowResources::programDevices() { return g_programDeviceOf.load(std::memory_order_acquire); }

struct SceneFlowResources::Scene {
    Scene() : uploader(qdTextureCache()) {}
    Fp::LoadEvents_Uploader uploader;
    // Reused for each upload: the set's resources on its render devices.
    Fp::ResourceSet set;
};

SceneFlowResources::SceneFlowResources(DeviceOf deviceOf)
    : m_deviceOf(deviceOf ? deviceOf : &programDevice), m_scene(std::make_unique<Scene>())
{
}

SceneFlowResources::~SceneFlowResources() = default;

s32 SceneFlowResources::renderDevices(const ResourceSet& set, RenderDevice** out, s32* positions) const
{
    s32 n = 0;
    for (s32 i = 0; i < set.deviceCount && i < ResourceSet::kMaxDevices; ++i)
        if (RenderDevice* d = m_deviceOf(set.devices[i]); d && n < Fp::ResourceSet::kMaxDevices) {
            out[n] = d;
            positions[n++] = i;
        }
    return n;
}

bool SceneFlowResources::upload(ResourceSet& set, u32 budget, bool discardPixels)
{
    RenderDevice* devices[ResourceSet::kMaxDevices] = {};
    s32 positions[ResourceSet::kMaxDevices] = {};
    const s32 n = renderDevices(set, devices, positions);
    m_deviceCount = n;
    for (s32 i = 0; i < n; ++i)
        m_devices[i] = devices[i];
    if (set.uploaded.size() != set.resources.size())
        set.uploaded.resize(set.resources.size(), 0);
    // A set device that stands for no render device counts as uploaded.
    u8 absent = 0;
    for (s32 i = 0; i < set.deviceCount; ++i) {
        bool found = false;
        for (s32 j = 0; j < n; ++j)
            found = found || positions[j] == i;
        if (!found)
            absent = static_cast<u8>(absent | (1u << i));
    }
    Fp::ResourceSet& s = m_scene->set;
    s.deviceCount = 0;
    for (s32 j = 0; j < n; ++j)
        s.addDevice(devices[j]);
    s.resources.resize(set.resources.size());
    s.present.resize(set.resources.size());
    for (size_t r = 0; r < set.resources.size(); ++r) {
        s.resources[r] = static_cast<GraphicsResource*>(set.resources[r]);
        u8 bits = 0;
        for (s32 j = 0; j < n; ++j)
            if (set.uploaded[r] & (1u << positions[j]))
                bits = static_cast<u8>(bits | (1u << j));
        s.present[r] = bits;
    }
    const bool done = n == 0 || s.resources.empty() ? true : s.uploadWithinBudget(budget, discardPixels);
    for (size_t r = 0; r < set.resources.size(); ++r) {
        u8 bits = absent;
        for (s32 j = 0; j < n; ++j)
            if (s.present[r] & (1u << j))
                bits = static_cast<u8>(bits | (1u << positions[j]));
        set.uploaded[r] = bits;
    }
    return done;
}

bool SceneFlowResources::loadPendingTextures(LoadEvents* sink, bool strict)
{
    Fp::LoadEvents_Uploader& u = m_scene->uploader;
    u.abort.store(sink && sink->cancelRequested ? 1 : 0, std::memory_order_release);
    return qdTextureCache().loadPending(&u, strict);
}

void SceneFlowResources::uploadQueued(LoadEvents& sink)
{
    if (m_deviceCount > 0)
        m_scene->uploader.uploadQueued(m_devices, m_deviceCount);
}

void SceneFlowResources::growDeviceTables()
{
    // Materials keep their device records themselves; only the texture
    // cache has tables sized by the device count.
    qdTextureCache().resizeDeviceTables();
}

bool SceneFlowResources::uploadWithinBudget(ResourceSet& set, s32 budgetTicks, bool discardPixels)
{
    return upload(set, budgetTicks < 0 ? Fp::ResourceSet::kNoLimit : static_cast<u32>(budgetTicks), discardPixels);
}

void SceneFlowResources::uploadAll(ResourceSet& set) { upload(set, Fp::ResourceSet::kNoLimit, false); }

void SceneFlowResources::releaseAll(ResourceSet& set)
{
    RenderDevice* devices[ResourceSet::kMaxDevices] = {};
    s32 positions[ResourceSet::kMaxDevices] = {};
    const s32 n = renderDevices(set, devices, positions);
    for (size_t r = 0; r < set.resources.size() && r < set.uploaded.size(); ++r)
        for (s32 j = 0; j < n; ++j)
            if (set.uploaded[r] & (1u << positions[j])) {
                static_cast<GraphicsResource*>(set.resources[r])->releaseDeviceObjects(*devices[j]);
                set.uploaded[r] = static_cast<u8>(set.uploaded[r] & ~(1u << positions[j]));
            }
}

// Calls each(texture, device) for every cached texture of the slots on every
// device; the cache's lock is held only to look a slot up.
template <class Each>
void SceneFlowResources::forEachSlotTexture(const std::vector<s32>& slots, Each each) const
{
    TextureCache& cache = qdTextureCache();
    for (s32 slot : slots) {
        Texture* t;
        {
            OsLockGuard g(cache.lock);
            t = cache.textureAt(slot);
        }
        for (s32 d = 0; t && d < m_deviceCount; ++d)
            each(*t, *m_devices[d]);
    }
}

void SceneFlowResources::releaseTextureSlots(const std::vector<s32>& slots)
{
    forEachSlotTexture(slots, [](Texture& t, RenderDevice& device) { t.releaseDeviceObjects(device); });
}

void SceneFlowResources::recreateTextureSlots(const std::vector<s32>& slots, bool discardPixels)
{
    forEachSlotTexture(slots,
                       [discardPixels](Texture& t, RenderDevice& device) { t.createDeviceObjects(device, discardPixels); });
}

void SceneFlowResources::purgeUnused()
{
    MaterialRegistry::global().purgeUnused();
    qdTextureCache().purgeUnused();
}

void SceneFlowResources::unbindDevices()
{
    for (s32 d = 0; d < m_deviceCount; ++d)
        m_devices[d]->unbindAll();
}

} // namespace Qd
