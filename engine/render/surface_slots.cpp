/*
 * Hands out small integer slots from one array shared by the whole program and reuses freed ones
 * through a list threaded through the array. Allocation writes the index into the owner's field
 * and freeing writes -1 there, so that field must stay valid while the slot is in use.
 */
#include "engine/render/surface_slots.h"

namespace Qd {

namespace {

// A slot in use refers to its owner's field; a free one holds the next free
// slot (-1 ends the list).
struct Slot {
    s32* owner = nullptr;
    s32 nextFree = -1;
    bool used = false;
};

struct SlotArray {
    std::vector<Slot> slots;
    size_t capacity = 0;
    s32 freeHead = -1;
};

SlotArray& slotArray()
{
    static SlotArray a;
    return a;
}

} // namespace

void qdGrowSurfaceSlotTable()
{
    SlotArray& a = slotArray();
    // Counted here rather than read from the vector, whose reserve may allocate more than asked.
    a.capacity = a.capacity ? a.capacity * 2 : 1;
    a.slots.reserve(a.capacity);
}

s32 qdAllocSurfaceSlot(s32* owner)
{
    SlotArray& a = slotArray();
    s32 slot;
    // The last slot freed is reused first: after freeing 2 and then 5, the next two calls return 5
    // and 2.
    if (a.freeHead >= 0) {
        slot = a.freeHead;
        a.freeHead = a.slots[size_t(slot)].nextFree;
    } else {
        if (a.slots.size() == a.capacity)
            qdGrowSurfaceSlotTable();
        slot = s32(a.slots.size());
        a.slots.push_back({});
    }
    a.slots[size_t(slot)] = {owner, -1, true};
    if (owner)
        *owner = slot;
    return slot;
}

void qdFreeSurfaceSlot(s32 slot)
{
    SlotArray& a = slotArray();
    if (slot < 0 || size_t(slot) >= a.slots.size() || !a.slots[size_t(slot)].used)
        return; // not in use: freeing it twice would loop the free list
    if (s32* owner = a.slots[size_t(slot)].owner)
        *owner = -1;
    a.slots[size_t(slot)] = {nullptr, a.freeHead, false};
    a.freeHead = slot;
}

s32 qdSurfaceSlotCount() { return s32(slotArray().slots.size()); }

s32 qdSurfaceSlotCapacity() { return s32(slotArray().capacity); }

s32* qdSurfaceSlotOwner(s32 slot)
{
    SlotArray& a = slotArray();
    return slot >= 0 && size_t(slot) < a.slots.size() ? a.slots[size_t(slot)].owner : nullptr;
}

s32 qdAppendSurfaceSlots(s32 count, SurfaceTable& table)
{
    const s32 first = s32(table.size());
    // count is the wanted total, not an increment: a table of 3 with count 5 gains 2 records and
    // returns 3.
    if (count > first)
        table.resize(size_t(count));
    return first;
}

void qdFreeSurfaceSlots()
{
    SlotArray& a = slotArray();
    a.slots.clear();
    a.slots.shrink_to_fit();
    a.capacity = 0;
    a.freeHead = -1;
}

} // namespace Qd
