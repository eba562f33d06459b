// The single loader of flow objects: one current object, at most one
// successor loading on a background thread. The main thread polls it each
// update step, uploads the successor's resources within a budget and then
// swaps it in.
#pragma once
#include <atomic>
#include "os/core/event.h"
#include "game/flow/flow_object.h"
#include "game/flow/load_list.h"
#include "game/flow/resource_set.h"
#include "engine/core/types.h"
#include "os/core/lock.h"
#include "platform/job_queue.h"
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Qd {

class RenderDevice;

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

// The scene framework's resources as the loader needs them: the texture
// cache loads its pending textures through the uploader, the sets' resources
// (each a GraphicsResource) go onto the render devices the loader's devices
// stand for within the budget, and the material registry and the texture
// cache grow their device tables and purge what nobody uses. A device that
// stands for no render device (a renderer without one) is left out.
class SceneFlowResources : public FlowResources {
public:
    // The render device a loader device stands for; null when none.
    using DeviceOf = RenderDevice* (*)(void* device);
    // Null: the program's renderer's device.
    explicit SceneFlowResources(DeviceOf deviceOf = nullptr);
    // The program's renderer's devices, given by the application with its
    // renderer; until then no loader device stands for a render device.
    static void setProgramDevices(DeviceOf deviceOf);
    static DeviceOf programDevices();
    ~SceneFlowResources() override;

    bool loadPendingTextures(LoadEvents* sink, bool strict) override;
    void uploadQueued(LoadEvents& sink) override;
    void growDeviceTables() override;
    bool uploadWithinBudget(ResourceSet& set, s32 budgetTicks, bool discardPixels) override;
    void uploadAll(ResourceSet& set) override;
    void releaseAll(ResourceSet& set) override;
    void releaseTextureSlots(const std::vector<s32>& slots) override;
    void recreateTextureSlots(const std::vector<s32>& slots, bool discardPixels) override;
    void purgeUnused() override;
    void unbindDevices() override;

private:
    struct Scene;
    // The set's resources onto its devices through the scene's resource
    // set; budget: ticks of 2^-24 s, bit 31 for no limit.
    bool upload(ResourceSet& set, u32 budget, bool discardPixels);
    // The set's devices that stand for render devices: their render devices
    // and their positions in the set.
    s32 renderDevices(const ResourceSet& set, RenderDevice** out, s32* positions) const;
    template <class Each> void forEachSlotTexture(const std::vector<s32>& slots, Each each) const;

    DeviceOf m_deviceOf;
    std::unique_ptr<Scene> m_scene;
    // The loader's texture slots' devices: the last set's.
    RenderDevice* m_devices[ResourceSet::kMaxDevices] = {};
    s32 m_deviceCount = 0;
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
    void requestCancel() { m_shared->events.cancelRequested = true; }
    bool hasLeftLoadPhase();
    void failLoad(s32 code);
    s32 poll();
    // Polls until the loader is idle or has switched; false (with the
    // failure logged) when that takes longer than the settle limit.
    bool waitUntilSettled();
    // The loader thread waits this long for the main thread to take its
    // uploads; past it the load fails with a logged reason.
    void setUploadWaitLimit(u32 ms) { m_shared->uploadWaitLimitMs = ms; }
    void setSettleLimit(u32 ms) { m_settleLimitMs = ms; }
    // At stop and at destruction a running loader thread is asked to end and
    // given this long; past it the thread is left running and the failure
    // logged, so a load that hangs cannot hang the exit.
    void setExitWaitLimit(u32 ms) { m_exitWaitLimitMs = ms; }
    static constexpr u32 kDefaultUploadWaitLimitMs = 60000;
    static constexpr u32 kDefaultSettleLimitMs = 120000;
    static constexpr u32 kDefaultExitWaitLimitMs = 5000;
    // Why the last load failed or the last wait gave up; empty when none did.
    std::string failure();
    bool isThreadRunning() const { return m_shared->threadRunning; }
    void stop();
    void releaseDeviceObjects();
    void restoreDeviceObjects();

    s32 state();
    FlowObject* current() const { return m_current; }
    FlowObject* pending() const { return m_shared->pending; }
    s32 lastError() const { return m_shared->lastError; }
    LoadList& loadList() { return m_shared->loadList; }
    LoadEvents& events() { return m_shared->events; }
    s32 deviceCount() const { return m_deviceCount; }
    s32 uploadEventsSignalled() const { return m_signals; }

private:
    // What the loader thread touches: co-owned by the thread, so a thread
    // left running past its bound never sees it freed.
    struct Shared {
        OsRecursiveLock lock;
        s32 state = Idle;
        OsEvent uploadEvent;
        OsEvent ended; // set as the thread's last step
        std::atomic<bool> exiting{false};
        std::atomic<bool> threadRunning{false};
        LoadEvents events;
        LoadList loadList;
        ResourceSet incoming;
        FlowObject* pending = nullptr;
        FlowResources* resources = nullptr;
        s32 lastError = 0;
        bool strict = false;
        u32 uploadWaitLimitMs = kDefaultUploadWaitLimitMs;
        std::string failure;
    };
    static void threadMain(Shared& s);
    static void setState(Shared& s, s32 state);
    // Waits up to limitMs for the loader thread to end and joins it; past the
    // bound the thread is left running (detached, with its shared state) and
    // the loader goes on with fresh state. False, logged, when it was left.
    bool endThread(u32 limitMs, const char* when);
    void join();

    void* m_devices[4] = {};
    s32 m_deviceCount = 0;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    ResourceSet m_currentSet;
    s32 m_uploadBudget = 1 << 24;
    bool m_discardPixels = true;
    std::vector<s32> m_textureSlots;
    std::vector<s32> m_uploadedSlots; // the sink's list of slots uploaded while loading
    FlowObject* m_current = nullptr;
    s32 m_signals = 0;
    u32 m_settleLimitMs = kDefaultSettleLimitMs;
    // The last poll held a loaded successor that is not ready to start:
    // only the frame's own work (processes, jobs) moves it on.
    bool m_heldForStart = false;
    u32 m_exitWaitLimitMs = kDefaultExitWaitLimitMs;
};

// The program's loader.
FlowLoader& qdFlowLoader();

} // namespace Qd
