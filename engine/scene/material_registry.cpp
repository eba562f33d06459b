/*
 * Keeps a table of materials, holding one reference on each, and gives materials of equal pass
 * state the same sort group. insert hands out the slot that assignSortGroup links by, so it must
 * come first. Hash chains of slot numbers, ended by -1, hold the first material of each group;
 * later members get the group number but join no chain. Access to the table is serialised by
 * m_lock.
 */
#include "engine/scene/material_registry.h"

#include "engine/scene/material.h"

namespace Qd {

MaterialRegistry::MaterialRegistry()
{
    for (s32& h : m_chainHeads)
        h = -1;
}

MaterialRegistry::~MaterialRegistry() { clear(); }

MaterialRegistry& MaterialRegistry::global()
{
    static MaterialRegistry registry;
    return registry;
}

void MaterialRegistry::insert(Material* m)
{
    OsLockGuard guard(m_lock);
    // Slot and entry must both agree; a repeated insert then returns without taking a second
    // reference.
    if (m->registrySlot >= 0 && m->registrySlot < m_entries.count() && m_entries[m->registrySlot].material == m)
        return;
    s32 slot = -1;
    // Reuses the highest free slot: with 1 and 3 empty, 3 is taken.
    for (s32 i = m_entries.count() - 1; i >= 0; --i) {
        if (m_entries[i].material == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        m_entries.append(Entry{});
        slot = m_entries.count() - 1;
    }
    m_entries[slot].material = m;
    m_entries[slot].next = -1;
    m->registrySlot = slot;
    m->addReference();
}

void MaterialRegistry::assignSortGroup(Material* m)
{
    OsLockGuard guard(m_lock);
    const u32 k = m->stateKey;
    // The low 9 bits pick one of 512 chains: key 0x1234 goes to chain 0x34.
    const s32 h = static_cast<s32>(k & 0x1FF);
    s32 s = m_chainHeads[h];
    if (s < 0) {
        m->sortGroup = m_nextSortGroupId++;
        m_chainHeads[h] = m->registrySlot;
        m_entries[m->registrySlot].next = -1;
        return;
    }
    // Keys 0x34 and 0x1234 share a chain, so the full key is compared before sameState. last ends
    // on the tail, where a new group is appended.
    s32 last = s;
    for (; s >= 0; s = m_entries[s].next) {
        last = s;
        const Material* r = m_entries[s].material;
        if (r == m)
            return; // already the representative of its group
        if (r != nullptr && r->stateKey == k && r->sameState(*m)) {
            m->sortGroup = r->sortGroup;
            return;
        }
    }
    m->sortGroup = m_nextSortGroupId++;
    m_entries[last].next = m->registrySlot;
    m_entries[m->registrySlot].next = -1;
}

void MaterialRegistry::purgeUnused()
{
    OsLockGuard guard(m_lock);
    bool cleared = false;
    for (Entry& e : m_entries) {
        // A count of 1 means the registry holds the sole reference.
        if (e.material != nullptr && e.material->referenceCount() == 1) {
            Material* m = e.material;
            e.material = nullptr;
            // Reset before release, which may destroy the material.
            m->registrySlot = -1;
            m->release();
            cleared = true;
        }
    }
    if (!cleared)
        return;
    // Emptied slots must leave their chains before insert reuses them, since insert sets next to
    // -1 and would cut off the rest. link points at the number to rewrite, so head and middle are
    // handled alike: 4, 7, 9 with 7 emptied becomes 4, 9.
    for (s32& head : m_chainHeads) {
        s32* link = &head;
        while (*link >= 0) {
            Entry& e = m_entries[*link];
            if (e.material == nullptr) {
                *link = e.next;
                e.next = -1;
            } else {
                link = &e.next;
            }
        }
    }
}

void MaterialRegistry::resolveTextures()
{
    OsLockGuard guard(m_lock);
    for (Entry& e : m_entries) {
        if (e.material != nullptr)
            e.material->resolveTextures();
    }
}

void MaterialRegistry::releaseDeviceObjects(void* device)
{
    OsLockGuard guard(m_lock);
    for (Entry& e : m_entries) {
        if (e.material != nullptr)
            e.material->releaseDeviceObjects(device);
    }
}

void MaterialRegistry::releaseUnusedDeviceObjects(void* device)
{
    OsLockGuard guard(m_lock);
    for (Entry& e : m_entries) {
        // Only the device objects go; the material keeps its slot and group.
        if (e.material != nullptr && e.material->referenceCount() == 1)
            e.material->releaseDeviceObjects(device);
    }
}

void MaterialRegistry::clear()
{
    OsLockGuard guard(m_lock);
    for (Entry& e : m_entries) {
        if (e.material != nullptr) {
            // Materials referenced elsewhere live on with slot -1. The group counter is not reset,
            // so their old group numbers are not handed out again.
            Material* m = e.material;
            e.material = nullptr;
            m->registrySlot = -1;
            m->release();
        }
    }
    m_entries.freeStorage();
    for (s32& h : m_chainHeads)
        h = -1;
}

s32 MaterialRegistry::slotCount() const
{
    OsLockGuard guard(m_lock);
    return m_entries.count();
}

Material* MaterialRegistry::materialAt(s32 slot) const
{
    OsLockGuard guard(m_lock);
    // No reference is added for the caller.
    return slot >= 0 && slot < m_entries.count() ? m_entries[slot].material : nullptr;
}

MaterialRegistry::Entry MaterialRegistry::entryAt(s32 slot) const
{
    OsLockGuard guard(m_lock);
    return slot >= 0 && slot < m_entries.count() ? m_entries[slot] : Entry{};
}

s32 MaterialRegistry::chainHead(s32 chain) const
{
    OsLockGuard guard(m_lock);
    return m_chainHeads[chain];
}

s32 MaterialRegistry::nextSortGroupId() const
{
    OsLockGuard guard(m_lock);
    return m_nextSortGroupId;
}

} // namespace Qd
