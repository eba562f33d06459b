// The program's registry of textures by name and by slot. Everything that
// uses a texture refers to it by its slot, which stays valid while the
// texture is loaded, replaced or reloaded; every render device keeps one
// table entry per slot. Names are registered first and loaded later in one
// batch, sorted by path; textures nobody else references are purged when
// screens change. Slots 0 and 1 hold the two built-in textures.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/render/texture.h"
#include "os/core/lock.h"
#include <functional>
#include <vector>

namespace Qd {

class FileSystem;
class RenderDevice;

// What the cache reports while it loads (the flow loader's sink).
class TextureLoadEvents {
public:
    virtual ~TextureLoadEvents() = default;
    virtual bool cancelRequested() const { return false; }
    virtual void throttle(s32 slot) {}
    virtual void textureLoaded(s32 slot) {}
    virtual void textureFailed(s32 slot) {}
};

// The size of a built-in texture as the render device fills it.
struct BuiltinTexture {
    s32 slot = -1;
    u32 width = 1;
    u32 height = 1;
};

class TextureCache {
public:
    static constexpr s32 kMissingSide = 16;
    static constexpr s32 kSpecularSide = 128;

    // Creates the two built-ins (empty textures the render device fills).
    TextureCache();
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The slot of a name, registered (pending) when absent.
    s32 acquire(PureString name);
    // Tries the search prefixes before the plain name.
    s32 acquireFromSearchPath(PureString name, PureString relative, FileSystem* files = nullptr);
    // -1 when absent (the built-ins are never found).
    s32 find(PureString name);
    // For a name the cache holds; stops the program otherwise.
    s32 findRequired(PureString name);
    Texture* textureByName(PureString name);

    // Takes a reference to the texture and records its slot.
    s32 insert(Texture* texture, bool growTables = false);
    // A slot for a texture the caller makes on the device itself (render
    // targets): held until remove(slot).
    s32 insert();
    void remove(Texture* texture);
    void remove(s32 slot);

    Texture* textureAt(s32 slot);
    bool hasTexture(s32 slot);
    // The slot is named, holds a texture or is held by insert().
    bool inUse(s32 slot);
    String nameAt(s32 slot);
    void rename(s32 slot, PureString name);
    s32 findByTexture(const Texture* texture);
    s32 slotCount();
    // The first free slot, else a new one; the caller holds the lock.
    s32 allocateSlot(bool growTables);

    // Loads every pending slot in path order; false in strict mode when a
    // file could not be loaded (its slot then shows the missing texture).
    bool loadPending(TextureLoadEvents* sink, bool strict, FileSystem* files = nullptr);
    // The same for the pending slots among `only` (a model's own textures).
    bool loadPending(const std::vector<s32>& only, TextureLoadEvents* sink, bool strict, FileSystem* files = nullptr);
    // Frees every user slot whose texture only the cache references.
    void purgeUnused();
    s64 pixelBytes();
    // Grows every render device's table of this cache to the slot count.
    void resizeDeviceTables();
    void reloadAll(FileSystem* files = nullptr);
    void uploadAll(RenderDevice& device, bool discardAfterwards);
    void compact();
    bool loadDirectory(FileSystem& files, TextureLoadEvents* sink, PureString directory, PureString suffix,
                       PureString namePrefix);

    BuiltinTexture builtin(const PlaneTexture* t) const;
    BuiltinTexture missingBuiltin() const { return builtin(missingTexture); }
    BuiltinTexture specularBuiltin() const { return builtin(specularTable); }

    PlaneTexture* missingTexture = nullptr;
    PlaneTexture* specularTable = nullptr;
    s32 firstUserSlot = 0;
    OsRecursiveLock lock;
    std::vector<String> searchPrefixes;
    // Lets the materials resolve their texture references after a batch.
    std::function<void()> resolveTextures;
    PixelAllocator* pixelAllocator = nullptr;

private:
    struct Entry {
        String name;
        Texture* texture = nullptr;
        bool held = false; // a slot held by insert() for the caller
        bool isFree() const { return name.isNull() && !texture && !held; }
    };
    s32 findLocked(PureString name, s32 from);
    void clearEntry(Entry& e);
    s32 addBuiltin(const char* name, s32 side, s32 format);
    bool loadPendingOf(const std::vector<s32>* only, TextureLoadEvents* sink, bool strict, FileSystem* files);

    std::vector<Entry> m_entries;
};

// The program's one texture cache.
TextureCache& qdTextureCache();

} // namespace Qd
