// Renderable-surface slots: a program-wide numbering of the surfaces that
// own device objects, with a free list, and per render device one record per
// slot holding that surface's declaration and buffers on the device.
#pragma once
#include "engine/core/types.h"
#include "os/gpu/gpu_device.h"
#include <array>
#include <memory>
#include <vector>

namespace Qd {

// A surface's objects on one device; zeroed when appended.
struct SurfaceDeviceRecord {
    s32 useCount = 0;
    std::unique_ptr<GpuVertexDeclaration> declaration;
    std::unique_ptr<GpuIndexBuffer> indices;
    std::array<std::unique_ptr<GpuVertexBuffer>, 3> vertices; // one per stream
};
using SurfaceTable = std::vector<SurfaceDeviceRecord>;

// Takes the free-list head or appends a slot (the array doubling from one);
// the slot refers to the owner's slot field, which receives the index.
s32 qdAllocSurfaceSlot(s32* owner);
// Pushes the slot onto the free list and sets the owner's field to -1.
void qdFreeSurfaceSlot(s32 slot);
// Doubles the slot array's capacity (one when empty).
void qdGrowSurfaceSlotTable();
// Slots handed out so far, free ones included.
s32 qdSurfaceSlotCount();
s32 qdSurfaceSlotCapacity();
// The owner field of a slot in use, null for a free or unknown slot.
s32* qdSurfaceSlotOwner(s32 slot);
// Appends zeroed records until the table has `count`; the index of the
// first new record (the old size).
s32 qdAppendSurfaceSlots(s32 count, SurfaceTable& table);
// Empties the slot array (the engine exit list at priority 100).
void qdFreeSurfaceSlots();

} // namespace Qd
