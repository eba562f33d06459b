/*
 * Keeps a vector of entries whose index is the slot number, so a slot can be freed and reused
 * while the others keep their numbers. acquire() gives an entry a name only, which makes it
 * pending, and loadPending() later fills it; insert() and loadDirectory() fill or hold a slot
 * without that step. Each filled entry owns one reference to its texture, and entries whose file
 * failed share the missing texture with a reference apiece. Batch loading reads files between two
 * locked sections and carries slot numbers across them, because the vector may grow meanwhile and
 * move its entries.
 */
#include "engine/render/texture_cache.h"
#include "engine/io/file_system.h"
#include "engine/io/text_convert.h"
#include "engine/render/bitmap_loader.h"
#include "engine/render/render_device.h"
#include "os/core/debug.h"
#include <algorithm>
#include <cstring>

namespace Qd {

namespace {

// A null name equals nothing, not even another null one, so free entries can never match a lookup.
// The comparison is by bytes and therefore case-sensitive.
bool sameName(PureString a, PureString b)
{
    return a.data && b.data && a.length == b.length && std::memcmp(a.data, b.data, size_t(a.length)) == 0;
}

String joined(PureString a, PureString b)
{
    std::string s(a.data ? a.data : "", size_t(a.data ? a.length : 0));
    s.append(b.data ? b.data : "", size_t(b.data ? b.length : 0));
    return String(PureString(s.data(), s32(s.size())));
}

// Quicksort with a median of three on ranges of 8 or more, selection sort
// below, by qdComparePaths of the names.
template <class Less>
void sortSlots(s32* a, s32 n, Less less)
{
    // The three swaps leave a value not above the pivot at the front and one not below it at the
    // back. These stop the two inner scans, which have no bounds check of their own. `less` must
    // be strict: if it held for equal items, the scans could run off the range.
    while (n >= 8) {
        const s32 m = n / 2;
        if (less(a[m], a[0]))
            std::swap(a[m], a[0]);
        if (less(a[n - 1], a[0]))
            std::swap(a[n - 1], a[0]);
        if (less(a[n - 1], a[m]))
            std::swap(a[n - 1], a[m]);
        // Copied by value because the swaps below may move the element at m.
        const s32 pivot = a[m];
        s32 i = 0, j = n - 1;
        while (i <= j) {
            while (less(a[i], pivot))
                ++i;
            while (less(pivot, a[j]))
                --j;
            if (i <= j)
                std::swap(a[i++], a[j--]);
        }
        // The left part has j + 1 items and the right part n - i. Recursing into the smaller and
        // looping on the larger keeps the recursion depth logarithmic even for bad pivots.
        if (j + 1 < n - i) {
            sortSlots(a, j + 1, less);
            a += i;
            n -= i;
        } else {
            sortSlots(a + i, n - i, less);
            n = j + 1;
        }
    }
    for (s32 i = 0; i + 1 < n; ++i) {
        s32 best = i;
        for (s32 j = i + 1; j < n; ++j)
            if (less(a[j], a[best]))
                best = j;
        std::swap(a[i], a[best]);
    }
}

} // namespace

TextureCache::TextureCache()
{
    // The order matters: the casts below take entry 0 as the missing texture and entry 1 as the
    // specular table.
    addBuiltin("MissingTexture", kMissingSide, PIXELFORMAT_B8G8R8A8);
    addBuiltin("SpecularTable", kSpecularSide, PIXELFORMAT_L8);
    missingTexture = static_cast<PlaneTexture*>(m_entries[0].texture);
    specularTable = static_cast<PlaneTexture*>(m_entries[1].texture);
}

s32 TextureCache::addBuiltin(const char* name, s32 side, s32 format)
{
    auto* t = new PlaneTexture;
    t->name = String(PureString(name, s32(std::strlen(name))));
    t->slot = s32(m_entries.size());
    t->width = t->height = side;
    t->mipCount = 1;
    t->format = format;
    // The entry adopts the reference that comes with the new object. Raising firstUserSlot for
    // each built-in, to 2 in the end, keeps them out of name lookups, purging and compacting.
    m_entries.push_back(Entry{String(), t, false});
    ++firstUserSlot;
    return t->slot;
}

TextureCache::~TextureCache()
{
    for (Entry& e : m_entries)
        clearEntry(e);
}

// Returns an entry to the free state. The texture's slot is reset before the release, since the
// release may destroy it; if others still hold references, it lives on with slot -1.
void TextureCache::clearEntry(Entry& e)
{
    e.name = String();
    if (e.texture) {
        e.texture->slot = -1;
        e.texture->release();
        e.texture = nullptr;
    }
    e.held = false;
}

BuiltinTexture TextureCache::builtin(const PlaneTexture* t) const
{
    if (!t)
        return {};
    return {t->slot, u32(t->width), u32(t->height)};
}

// The caller holds the lock. Both names are checked because a pending entry has only its own,
// while one filled by insert() or loadDirectory() has only the texture's.
s32 TextureCache::findLocked(PureString name, s32 from)
{
    if (!name.data)
        return -1;
    for (s32 i = from; i < s32(m_entries.size()); ++i) {
        const Entry& e = m_entries[size_t(i)];
        if ((e.texture && sameName(e.texture->name, name)) || sameName(e.name, name))
            return i;
    }
    return -1;
}

// The slot is not marked as taken here. The caller must name, fill or hold it before giving up the
// lock, or the next call returns the same slot. Growing the vector also invalidates Entry
// references taken earlier.
s32 TextureCache::allocateSlot(bool growTables)
{
    s32 slot = -1;
    for (s32 i = 0; i < s32(m_entries.size()); ++i)
        if (m_entries[size_t(i)].isFree()) {
            slot = i;
            break;
        }
    if (slot < 0) {
        m_entries.emplace_back();
        slot = s32(m_entries.size()) - 1;
    }
    if (growTables)
        resizeDeviceTables();
    return slot;
}

s32 TextureCache::acquire(PureString name)
{
    // Lookup and registration share one locked section, so two threads asking for the same name
    // get the same slot.
    OsLockGuard g(lock);
    const s32 found = findLocked(name, firstUserSlot);
    if (found >= 0)
        return found;
    const s32 slot = allocateSlot(false);
    m_entries[size_t(slot)].name = String(name);
    return slot;
}

s32 TextureCache::acquireFromSearchPath(PureString name, PureString relative, FileSystem* files)
{
    const s32 known = find(name);
    if (known >= 0)
        return known;
    FileSystem& fs = files ? *files : *qdDefaultFileSystem;
    // A probe result of 0 counts as found. The prefixes matter only when the name as given is not
    // found.
    if (searchPrefixes.empty() || fs.probe(name) == 0)
        return acquire(name);
    OsLockGuard g(lock);
    // First look for a candidate that is already cached under any prefix, which costs no file
    // access. Only then are the files probed, in prefix order, and the first one found is
    // registered as pending.
    for (const String& prefix : searchPrefixes) {
        const String candidate = joined(prefix, relative);
        const s32 slot = findLocked(candidate, firstUserSlot);
        if (slot >= 0)
            return slot;
    }
    for (const String& prefix : searchPrefixes) {
        const String candidate = joined(prefix, relative);
        if (fs.probe(candidate) == 0) {
            const s32 slot = allocateSlot(false);
            m_entries[size_t(slot)].name = candidate;
            return slot;
        }
    }
    // Nothing was found, so the relative name is registered and its load decides the outcome.
    // acquire() locks again while g is still held, which needs the lock to be recursive.
    return acquire(relative);
}

s32 TextureCache::find(PureString name)
{
    OsLockGuard g(lock);
    return findLocked(name, firstUserSlot);
}

s32 TextureCache::findRequired(PureString name)
{
    const s32 slot = find(name);
    if (slot < 0)
        osFatal("texture cache: a required texture is not cached");
    return slot;
}

Texture* TextureCache::textureByName(PureString name) { return textureAt(findRequired(name)); }

s32 TextureCache::insert(Texture* texture, bool growTables)
{
    OsLockGuard g(lock);
    const s32 slot = allocateSlot(growTables);
    Entry& e = m_entries[size_t(slot)];
    // This reference belongs to the cache; the caller keeps its own and releases it separately.
    // purgeUnused() relies on this when it takes a count of 1 to mean that nobody else uses the
    // texture.
    texture->addReference();
    if (e.texture)
        e.texture->release();
    e.texture = texture;
    texture->slot = slot;
    return slot;
}

s32 TextureCache::insert()
{
    OsLockGuard g(lock);
    const s32 slot = allocateSlot(false);
    m_entries[size_t(slot)].held = true;
    return slot;
}

void TextureCache::remove(Texture* texture)
{
    // A texture that is in no slot carries -1, which the range check of the other overload turns
    // into a no-op.
    if (texture)
        remove(texture->slot);
}

void TextureCache::remove(s32 slot)
{
    OsLockGuard g(lock);
    if (slot < 0 || slot >= s32(m_entries.size()))
        return;
    clearEntry(m_entries[size_t(slot)]);
}

// Null for a slot out of range and for one that is free, pending or merely held. No reference is
// added for the caller.
Texture* TextureCache::textureAt(s32 slot)
{
    OsLockGuard g(lock);
    return slot >= 0 && slot < s32(m_entries.size()) ? m_entries[size_t(slot)].texture : nullptr;
}

bool TextureCache::hasTexture(s32 slot) { return textureAt(slot) != nullptr; }

bool TextureCache::inUse(s32 slot)
{
    OsLockGuard g(lock);
    return slot >= 0 && slot < s32(m_entries.size()) && !m_entries[size_t(slot)].isFree();
}

String TextureCache::nameAt(s32 slot)
{
    OsLockGuard g(lock);
    if (slot < 0 || slot >= s32(m_entries.size()))
        return String();
    const Entry& e = m_entries[size_t(slot)];
    return e.texture ? e.texture->name : e.name;
}

void TextureCache::rename(s32 slot, PureString name)
{
    OsLockGuard g(lock);
    if (slot < 0 || slot >= s32(m_entries.size()))
        return;
    Entry& e = m_entries[size_t(slot)];
    // Both names change together; otherwise findLocked() would still find the slot under the old
    // one.
    e.name = String(name);
    if (e.texture)
        e.texture->name = String(name);
}

s32 TextureCache::findByTexture(const Texture* texture)
{
    OsLockGuard g(lock);
    for (s32 i = 0; i < s32(m_entries.size()); ++i)
        if (m_entries[size_t(i)].texture == texture)
            return i;
    return -1;
}

s32 TextureCache::slotCount()
{
    OsLockGuard g(lock);
    return s32(m_entries.size());
}

bool TextureCache::loadPending(TextureLoadEvents* sink, bool strict, FileSystem* files)
{
    return loadPendingOf(nullptr, sink, strict, files);
}

bool TextureCache::loadPending(const std::vector<s32>& only, TextureLoadEvents* sink, bool strict, FileSystem* files)
{
    return loadPendingOf(&only, sink, strict, files);
}

bool TextureCache::loadPendingOf(const std::vector<s32>* only, TextureLoadEvents* sink, bool strict, FileSystem* files)
{
    // Names are copied under the lock and indexed by slot, not by position in `pending`: with
    // slots 3 and 5 pending, names[3] and names[5] are filled. Sorting and loading can then do
    // without the lock.
    std::vector<s32> pending;
    std::vector<String> names;
    {
        OsLockGuard g(lock);
        for (s32 i = firstUserSlot; i < s32(m_entries.size()); ++i) {
            const Entry& e = m_entries[size_t(i)];
            if (!e.name.isNull() && !e.texture &&
                (!only || std::find(only->begin(), only->end(), i) != only->end()))
                pending.push_back(i);
        }
        names.resize(m_entries.size());
        for (s32 s : pending)
            names[size_t(s)] = m_entries[size_t(s)].name;
    }
    sortSlots(pending.data(), s32(pending.size()),
              [&](s32 a, s32 b) { return qdComparePaths(names[size_t(a)], names[size_t(b)]) < 0; });
    bool cancelled = false, result = true;
    for (s32 slot : pending) {
        if (sink && sink->cancelRequested())
            cancelled = true;
        else if (sink)
            sink->throttle(slot);
        bool failed = false;
        Texture* t = nullptr;
        // Once cancelled, the remaining slots each get an empty texture and are reported as
        // failed, so none stays pending. Cancelling alone does not make the result false.
        if (cancelled) {
            t = new PlaneTexture;
            failed = true;
        } else {
            try {
                t = qdLoadTextureFile(names[size_t(slot)], pixelAllocator, files);
            } catch (const Exception&) {
                // Content the readers do not support counts as a failed load.
                t = nullptr;
            }
            if (!t) {
                failed = true;
                if (strict)
                    result = false;
                // Without the strict flag the slot shows the missing texture
                // too: it must not stay pending, and purging frees it again.
                t = missingTexture;
                t->addReference();
            }
        }
        {
            OsLockGuard g(lock);
            Entry& e = m_entries[size_t(slot)];
            // The missing texture is shared by many slots and must keep its own slot number.
            if (t != missingTexture)
                t->slot = slot;
            // The slot may have been filled while the file was being read without the lock; the
            // later texture wins and the earlier one is released.
            if (e.texture)
                e.texture->release();
            e.texture = t;
        }
        if (sink) {
            if (failed)
                sink->textureFailed(slot);
            else
                sink->textureLoaded(slot);
        }
    }
    if (resolveTextures)
        resolveTextures();
    return result;
}

void TextureCache::purgeUnused()
{
    for (s32 i = firstUserSlot; i < s32(m_entries.size()); ++i) {
        Entry& e = m_entries[size_t(i)];
        if (e.held)
            continue;
        // clearEntry() is avoided here because it would set the shared missing texture's slot to
        // -1.
        if (e.texture == missingTexture && e.texture) {
            e.texture->release();
            e.texture = nullptr;
            e.name = String();
        } else if (!e.texture) {
            // A name that is still pending loses its slot too, so load the batch before purging if
            // its names are to survive.
            e.name = String();
        } else if (e.texture->referenceCount() == 1) {
            clearEntry(e);
        }
    }
}

s64 TextureCache::pixelBytes()
{
    OsLockGuard g(lock);
    s64 sum = 0;
    for (s32 i = firstUserSlot; i < s32(m_entries.size()); ++i)
        if (Texture* t = m_entries[size_t(i)].texture; t && t != missingTexture)
            sum += t->pixelBytes();
    return sum;
}

void TextureCache::resizeDeviceTables()
{
    for (RenderDevice* d : RenderDevice::all())
        if (&d->textureCache() == this)
            d->growTextureTable();
}

void TextureCache::reloadAll(FileSystem* files)
{
    // The slot count is read again on every pass, since no lock is held across a reload. Reloading
    // works on the existing texture object, so its slot and pointers to it stay valid.
    for (s32 i = firstUserSlot; i < slotCount(); ++i)
        if (Texture* t = textureAt(i); t && t != missingTexture && !t->name.isNull())
            qdReloadTextureFile(*t, files);
}

void TextureCache::uploadAll(RenderDevice& device, bool discardAfterwards)
{
    for (s32 i = firstUserSlot; i < slotCount(); ++i)
        if (Texture* t = textureAt(i); t && t != missingTexture)
            t->createDeviceObjects(device, discardAfterwards);
}

void TextureCache::compact()
{
    OsLockGuard g(lock);
    // Only free slots at the end can go, since slot numbers in use must not shift. With slots 0 to
    // 9 and only 8 and 9 free, 8 entries remain; a free slot 5 would stay.
    while (s32(m_entries.size()) > firstUserSlot && m_entries.back().isFree())
        m_entries.pop_back();
    m_entries.shrink_to_fit();
    searchPrefixes.shrink_to_fit();
}

bool TextureCache::loadDirectory(FileSystem& files, TextureLoadEvents* sink, PureString directory,
                                 PureString suffix, PureString namePrefix)
{
    DynamicArray<String> list;
    if (files.listDirectory(directory, list, 0) != 0)
        return false;
    std::vector<s32> loaded;
    for (s32 i = 0; i < list.count(); ++i) {
        const String& file = list[i];
        if (file.length < suffix.length ||
            std::memcmp(file.data + file.length - suffix.length, suffix.data, size_t(suffix.length)) != 0)
            continue;
        // The two parts are joined without a separator, so the directory must bring its own.
        const String path = joined(directory, file);
        if (find(path) >= 0)
            continue;
        s32 slot;
        {
            OsLockGuard g(lock);
            slot = allocateSlot(false);
            // Holding the slot keeps it from being handed out while the file is read without the
            // lock.
            m_entries[size_t(slot)].held = true;
        }
        if (sink)
            sink->throttle(slot);
        Texture* t = nullptr;
        try {
            t = qdLoadTextureFile(path, pixelAllocator, &files);
        } catch (const Exception&) {
            t = nullptr;
        }
        OsLockGuard g(lock);
        Entry& e = m_entries[size_t(slot)];
        e.held = false;
        if (!t) {
            if (sink)
                sink->textureFailed(slot);
            // All or nothing: one failed file clears the slots this call has filled so far. Files
            // that were already cached are not touched.
            for (s32 s : loaded)
                clearEntry(m_entries[size_t(s)]);
            return false;
        }
        t->slot = slot;
        t->name = joined(namePrefix, file);
        e.texture = t;
        loaded.push_back(slot);
        if (sink)
            sink->textureLoaded(slot);
    }
    return true;
}

TextureCache& qdTextureCache()
{
    static TextureCache cache;
    return cache;
}

} // namespace Qd
