/*
 * Moves textures and other graphics resources onto render devices and off again in small steps.
 * LoadEvents_Uploader sits between two threads: throttle and textureLoaded hold back the loader
 * and queue slots, while uploadQueued drains that queue and records slots for releaseUploaded.
 * ResourceSet is filled through addDevice and the add methods, then uploadWithinBudget or
 * releaseWithinBudget is called repeatedly until it returns true. Its presence bits carry the
 * progress from one call to the next.
 */
#include "engine/scene/model/resource_set.h"

#include <chrono>
#include <thread>

#include "engine/core/clock.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/space.h"

namespace Qd::Fp {

namespace {
struct Guard {
    explicit Guard(OsRecursiveLock& l) : lock(l) { lock.lock(); }
    ~Guard() { lock.unlock(); }
    OsRecursiveLock& lock;
};
} // namespace

// ---- Uploader.

void LoadEvents_Uploader::throttle(s32)
{
    for (;;) {
        s64 bytes;
        {
            Guard g(m_deviceLock);
            bytes = m_cache.pixelBytes();
        }
        // The device lock is already dropped here, so uploadQueued can take it to discard source
        // data during the sleep. A nonzero abort ends the wait even above the limit.
        if (bytes < byteLimit || abort.load(std::memory_order_acquire) != 0)
            return;
        // The default 0x6000 gives 24576 * 1000 / 16777216 = 1.46, truncated to 1 ms; an interval
        // below 16778 ticks becomes a zero sleep.
        const s64 ms = static_cast<s64>(pollInterval) * 1000 / (1 << 24);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void LoadEvents_Uploader::textureLoaded(s32 slot)
{
    // At its default value byteLimit switches queueing off, so uploadQueued then finds nothing to
    // do.
    if (byteLimit == 0x7FFFFFFF)
        return;
    Guard g(m_queueLock);
    m_queue.push_back(slot);
}

size_t LoadEvents_Uploader::queuedCount()
{
    Guard g(m_queueLock);
    return m_queue.size();
}

void LoadEvents_Uploader::uploadQueued(RenderDevice* const* devices, s32 count)
{
    for (;;) {
        s32 slot;
        {
            Guard g(m_queueLock);
            if (m_queue.empty())
                return;
            // Newest slot first. The lock covers only the pop, so the loader can keep queueing
            // during the device work below.
            slot = m_queue.back();
            m_queue.pop_back();
        }
        m_cache.resizeDeviceTables();
        Texture* t;
        {
            Guard c(m_cache.lock);
            t = m_cache.textureAt(slot);
        }
        if (t == nullptr)
            continue;
        for (s32 d = 0; d < count; ++d) {
            t->createDeviceObjects(*devices[d], false);
            uploaded.push_back(slot);
        }
        if (discardAfterUpload) {
            Guard g(m_deviceLock);
            t->discardSourceData();
        }
    }
}

void LoadEvents_Uploader::releaseUploaded(RenderDevice* const* devices, s32 count)
{
    for (s32 slot : uploaded) {
        Texture* t;
        {
            Guard c(m_cache.lock);
            t = m_cache.textureAt(slot);
        }
        if (t == nullptr)
            continue;
        for (s32 d = 0; d < count; ++d)
            t->releaseDeviceObjects(*devices[d]);
    }
    uploaded.clear();
}

void LoadEvents_Uploader::reset()
{
    {
        Guard g(m_queueLock);
        m_queue.clear();
    }
    // Cleared last, so a throttled loader still sees the abort while the queue is emptied. The
    // uploaded list stays for releaseUploaded.
    abort.store(0, std::memory_order_release);
}

// ---- Resource sets.

bool ResourceSet::addDevice(RenderDevice* d)
{
    if (deviceCount >= kMaxDevices)
        return false;
    devices[deviceCount++] = d;
    return true;
}

void ResourceSet::add(GraphicsResource* r)
{
    resources.push_back(r);
    // Kept parallel to resources: bit j of present[i] says that resources[i] is on devices[j].
    present.push_back(0);
}

void ResourceSet::addModel(Model& model)
{
    RenderList list;
    list.addModel(model);
    for (Space* e : list.entries) {
        if (e == nullptr || e->renderable() == nullptr)
            continue;
        Renderable& r = *e->renderable();
        for (s32 j = 0; j < r.getSurfaceCount(); ++j)
            add(r.getSurface(j));
    }
    for (UpdateableGraphicsResource* r : list.resources)
        add(r);
}

void ResourceSet::addModelTextures(Model& model, TextureCache& cache)
{
    for (s32 slot : model.textures) {
        Guard c(cache.lock);
        if (Texture* t = cache.textureAt(slot))
            add(t);
    }
}

void ResourceSet::clear()
{
    resources.clear();
    present.clear();
    // No device object is released here; run releaseWithinBudget to completion first if anything
    // was uploaded.
    deviceCount = 0;
}

bool ResourceSet::uploadWithinBudget(u32 budget, bool flag)
{
    const s64 start = qdGetTime();
    // Three devices give (1 << 3) - 1 = 7. With no devices the mask is 0, each resource counts as
    // complete and the call returns true.
    const u32 all = (1u << deviceCount) - 1u;
    const bool limited = (budget & 0x80000000u) == 0;
    for (size_t i = 0; i < resources.size(); ++i) {
        if ((present[i] & all) == all)
            continue;
        for (s32 j = 0; j < deviceCount; ++j) {
            if (present[i] & (1u << j))
                continue;
            present[i] = static_cast<u8>(present[i] | (1u << j));
            resources[i]->createDeviceObjects(*devices[j], flag);
            // This can return false right after the last missing pair; the next call then finds no
            // gap and returns true.
            if (limited && qdGetTime() - start > static_cast<s64>(budget))
                return false;
        }
    }
    return true;
}

bool ResourceSet::releaseWithinBudget(u32 budget)
{
    const s64 start = qdGetTime();
    const bool limited = (budget & 0x80000000u) == 0;
    for (size_t i = 0; i < resources.size(); ++i) {
        for (s32 j = 0; j < deviceCount; ++j) {
            // Pairs released by an earlier call have their bit cleared, so a repeated call resumes
            // where the budget ran out.
            if ((present[i] & (1u << j)) == 0)
                continue;
            present[i] = static_cast<u8>(present[i] & ~(1u << j));
            resources[i]->releaseDeviceObjects(*devices[j]);
            if (limited && qdGetTime() - start > static_cast<s64>(budget))
                return false;
        }
    }
    return true;
}

} // namespace Qd::Fp
