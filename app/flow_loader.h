// The single loader of flow objects: one current object, at most one
// successor loading on a background thread. The main thread polls it each
// update step, uploads the successor's resources within a budget and then
// swaps it in.
#pragma once
#include <atomic>
#include "os/core/event.h"
#include "app/flow_object.h"
#include "app/load_list.h"
#include "app/resource_set.h"
#include "engine/core/types.h"
#include "os/core/lock.h"
#include "platform/job_queue.h"
#include <string>
#include <thread>
#include <vector>

namespace Qd {

// What the loader needs of the texture cache, the material registry and the
// render devices.
class FlowResources {
public:
    virtual ~FlowResources() = default;
    virtual bool loadPendingTextures(LoadEvents* sink, bool strict) { return true; }
    virtual void uploadQueued(LoadEvents& sink) {}
    virtual void growDeviceTables() {}
    // True once everything of the set is on the devices.
    virtual bool uploadWithinBudget(ResourceSet& set, s32 budgetTicks, bool discardPixels) { return true; }
    virtual void uploadAll(ResourceSet& set) {}
    virtual void releaseAll(ResourceSet& set) {}
    virtual void releaseTextureSlots(const std::vector<s32>& slots) {}
    virtual void recreateTextureSlots(const std::vector<s32>& slots, bool discardPixels) {}
    // Unused materials, then unused textures.
    virtual void purgeUnused() {}
    virtual void unbindDevices() {}
};

class FlowLoader {
public:
    enum State : s32 {
        Idle = 0,
        Loading = 1,
        PrepareFailed = 2,
        LoadFailed = 3,
        WaitingForTables = 4,
        Finishing = 5,
        LoadDone = 6,
        Uploading = 7,
    };
    enum PollResult : s32 { PollIdle = 0, PollBusy = 1, PollSwitched = 2, PollPrepareFailed = 3, PollLoadFailed = 4 };

    FlowLoader();
    ~FlowLoader();

    void setResources(FlowResources* resources);
    void addDevice(void* device);
    void clearDevices();
    void setUploadBudget(s32 ticks) { m_uploadBudget = ticks; }
    void setDiscardPixelsAfterUpload(bool discard) { m_discardPixels = discard; }

    void start(FlowObject* successor);
    bool isLoading();
    void requestCancel() { m_events.cancelRequested = true; }
    bool hasLeftLoadPhase();
    void failLoad(s32 code);
    s32 poll();
    // Polls until the loader is idle or has switched; false (with the
    // failure logged) when that takes longer than the settle limit.
    bool waitUntilSettled();
    // The loader thread waits this long for the main thread to take its
    // uploads; past it the load fails with a logged reason.
    void setUploadWaitLimit(u32 ms) { m_uploadWaitLimitMs = ms; }
    void setSettleLimit(u32 ms) { m_settleLimitMs = ms; }
    static constexpr u32 kDefaultUploadWaitLimitMs = 60000;
    static constexpr u32 kDefaultSettleLimitMs = 120000;
    // Why the last load failed or the last wait gave up; empty when none did.
    std::string failure();
    bool isThreadRunning() const { return m_threadRunning; }
    void stop();
    void releaseDeviceObjects();
    void restoreDeviceObjects();

    s32 state();
    FlowObject* current() const { return m_current; }
    FlowObject* pending() const { return m_pending; }
    s32 lastError() const { return m_lastError; }
    LoadList& loadList() { return m_loadList; }
    LoadEvents& events() { return m_events; }
    s32 deviceCount() const { return m_deviceCount; }
    s32 uploadEventsSignalled() const { return m_signals; }

private:
    void threadMain();
    void setState(s32 s);
    void join();

    void* m_devices[4] = {};
    s32 m_deviceCount = 0;
    s32 m_state = Idle;
    OsRecursiveLock m_lock;
    OsEvent m_uploadEvent;
    std::atomic<bool> m_exiting{false};
    LoadEvents m_events;
    std::thread m_thread;
    std::atomic<bool> m_threadRunning{false};
    LoadList m_loadList;
    ResourceSet m_incoming;
    ResourceSet m_currentSet;
    s32 m_uploadBudget = 1 << 24;
    s32 m_lastError = 0;
    bool m_strict = false;
    bool m_discardPixels = true;
    std::vector<s32> m_textureSlots;
    std::vector<s32> m_uploadedSlots; // the sink's list of slots uploaded while loading
    FlowObject* m_current = nullptr;
    FlowObject* m_pending = nullptr;
    FlowResources* m_resources;
    s32 m_signals = 0;
    u32 m_uploadWaitLimitMs = kDefaultUploadWaitLimitMs;
    u32 m_settleLimitMs = kDefaultSettleLimitMs;
    std::string m_failure;
};

// The program's loader.
FlowLoader& qdFlowLoader();

} // namespace Qd
