// Load events, the uploader and resource sets. The uploader is
// the loader's texture-load sink: it throttles loading by texture memory and
// queues loaded textures for the main thread. Its abort flag is written by
// the main thread and read by the loader thread, so it is atomic. A resource
// set holds the graphics resources of one flow object with one presence bit
// per device and uploads or releases them in time-bounded slices.
#pragma once
#include "engine/render/texture_cache.h"
#include "os/core/lock.h"
#include <atomic>
#include <vector>

namespace Qd {

class GraphicsResource;
class RenderDevice;
class TextureCache;

namespace Fp {

class Model;

// The load-event sink is the renderer's TextureLoadEvents:
// throttle = beforeTextureLoad, textureLoaded, textureFailed = textureMissing.
using LoadEvents = TextureLoadEvents;

class LoadEvents_Uploader : public TextureLoadEvents {
public:
    explicit LoadEvents_Uploader(TextureCache& cache) : m_cache(cache) {}

    bool cancelRequested() const override { return abort.load(std::memory_order_acquire) != 0; }
    // Loader thread: waits while the cache's pixel bytes reach byteLimit.
    void throttle(s32 slot) override;
    void textureLoaded(s32 slot) override;
    void textureFailed(s32 slot) override {}

    // Main thread.
    void uploadQueued(RenderDevice* const* devices, s32 count);
    void releaseUploaded(RenderDevice* const* devices, s32 count);
    void reset();
    size_t queuedCount();

    std::atomic<u8> abort{0};
    s32 pollInterval = 0x6000; // ticks of 2^-24 s
    s64 byteLimit = 0x7FFFFFFF;
    u8 discardAfterUpload = 1;
    std::vector<s32> uploaded;

private:
    TextureCache& m_cache;
    OsRecursiveLock m_queueLock;
    OsRecursiveLock m_deviceLock;
    std::vector<s32> m_queue;
};

class ResourceSet {
public:
    static constexpr s32 kMaxDevices = 8;
    static constexpr u32 kNoLimit = 0xFFFFFFFFu;

    bool addDevice(RenderDevice* d);
    void add(GraphicsResource* r);
    // Every surface of every renderable of the model's render list, then
    // the resources of the list (not its textures: addModelTextures).
    void addModel(Model& model);
    void addModelTextures(Model& model, TextureCache& cache);
    void clear();

    // True once every resource is on every device; a budget (ticks of
    // 2^-24 s) with bit 31 set means no limit. At least one missing
    // resource-device pair is uploaded per call.
    bool uploadWithinBudget(u32 budget, bool flag);
    bool releaseWithinBudget(u32 budget);

    RenderDevice* devices[kMaxDevices] = {};
    s32 deviceCount = 0;
    std::vector<GraphicsResource*> resources;
    std::vector<u8> present;
};

} // namespace Fp
} // namespace Qd
