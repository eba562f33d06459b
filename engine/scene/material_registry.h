// The one table of the materials in use: a stable slot per material (its
// index in every device's material table), one reference that keeps shared
// materials alive until nobody else uses them, and a sort group per distinct
// pass state for batching. The loader thread registers the materials of the
// models it reads while the main thread may draw, so every operation takes
// the registry's lock.
#pragma once
#include "engine/core/array.h"
#include "engine/core/types.h"
#include "os/core/lock.h"

namespace Qd {

class Material;

class MaterialRegistry {
public:
    static constexpr s32 kChainCount = 512;

    struct Entry {
        Material* material = nullptr;
        s32 next = -1;
    };

    MaterialRegistry();
    ~MaterialRegistry();
    MaterialRegistry(const MaterialRegistry&) = delete;
    MaterialRegistry& operator=(const MaterialRegistry&) = delete;

    static MaterialRegistry& global();

    // Nothing for a registered material; otherwise the free slot with the
    // highest number, else a new one, and one reference taken. No device
    // table grows with the slots: each material keeps its records per
    // render device itself (EffectMaterial's device entries).
    void insert(Material* m);
    // Materials of equal pass state share an id; ids are never reused.
    void assignSortGroup(Material* m);
    // Releases every material only the registry holds, then splices the
    // freed slots out of the chains.
    void purgeUnused();
    void resolveTextures();
    void releaseDeviceObjects(void* device);
    void releaseUnusedDeviceObjects(void* device);
    // Drops every reference and frees the slots (the exit step).
    void clear();

    s32 slotCount() const;
    Material* materialAt(s32 slot) const;
    Entry entryAt(s32 slot) const;
    s32 chainHead(s32 chain) const;
    s32 nextSortGroupId() const;

private:
    mutable OsRecursiveLock m_lock;
    DynamicArray<Entry> m_entries;
    s32 m_nextSortGroupId = 0;
    s32 m_chainHeads[kChainCount];
};

} // namespace Qd
