// GUI textures: the GUI's handle on one engine texture found or loaded by
// name through the texture cache, with a device copy while the GUI runs, on
// the resource set's managed list so that a device loss drops and restores
// it with everything else. Code-built images come as shared texture data.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "gui/framework/resources.h"

#include <vector>

namespace Qd {
class PlaneTexture;
class Texture;
namespace Fp {
class Space;
}
} // namespace Qd
namespace GUI {
struct cGUIUploadContext;
}

// Counted texture data built by code; several GUI textures may show it.
class cGUIQDTextureData {
public:
    cGUIQDTextureData() = default;
    cGUIQDTextureData(const cGUIQDTextureData&) = delete;
    cGUIQDTextureData& operator=(const cGUIQDTextureData&) = delete;

    void AddRef() { ++referenceCount; }
    // At zero the texture and the pixels go with the data.
    void Release();
    // A width x height 32-bit ARGB texture in the cache with its device copy
    // made at once (when the GUI has a device); the cache's pending entries
    // are loaded too.
    void CreateTexture(Qd::s32 width, Qd::s32 height);
    void FreeTexture();
    void Upload();
    void ReleaseDevice();

    Qd::s32 referenceCount = 1;
    Qd::PlaneTexture* texture = nullptr; // owned
    std::vector<Qd::u8> pixels;
    Qd::u8 deviceCreated = 0;

private:
    ~cGUIQDTextureData();
};

class cGUIQDTexture {
public:
    cGUIQDTexture();
    cGUIQDTexture(const cGUIQDTexture& source);
    cGUIQDTexture& operator=(const cGUIQDTexture&) = delete;
    virtual ~cGUIQDTexture();

    // A bare file name gets the resource folder in front. Not immediate: a
    // named cache entry the engine's load pass fills. Immediate: the cached
    // texture, or the file loaded now.
    void Load(Qd::PureString name, bool immediate);
    // Takes the engine texture (from the shared data or the cache entry),
    // makes its device copy once the GUI has started, joins the managed list.
    void Acquire();
    void Release();
    // Drops the device copy (a device loss).
    void ReleaseDevice();
    void SetData(cGUIQDTextureData* data);
    void SetEngineTexture(Qd::Texture* texture);
    // The cached texture of that name, taken and acquired. LoadFromCache
    // takes the entry and its texture without acquiring. False, logged and
    // nothing changed, for a name the cache does not hold.
    bool SetFromCachedTexture(Qd::PureString name);
    bool LoadFromCache(Qd::PureString name);
    bool IsReady();
    // Hands the texture (its cache entry's, when it has none yet) to the
    // loader's upload list; the handle stays off the managed list. With
    // markUploaded the handle owns the copy the loader makes on the
    // context's device.
    void AddToUploadList(GUI::cGUIUploadContext& upload, bool markUploaded = false);
    // The texture of the "textureSampler" parameter of the material of a
    // surface of the object's mesh, taken (counted) or given. False, logged
    // and nothing changed, for an object, surface or material without it.
    bool TakeFromMaterial(Qd::s32 surface, Qd::Fp::Space* object);
    bool ApplyToMaterial(Qd::s32 surface, Qd::Fp::Space* object);

    class cResourceInterface : public cGUIManagedGraphicsResource {
    public:
        explicit cResourceInterface(cGUIQDTexture& owner) : owner(owner) {}
        void OnRestore(Qd::RenderDevice&) override { owner.Acquire(); }
        void OnLose(Qd::RenderDevice&) override { owner.ReleaseDevice(); }
        cGUIQDTexture& owner;
    };

    Qd::Texture* engineTexture = nullptr; // counted
    Qd::s32 cacheSlot = -1;
    Qd::u8 uploaded = 0;
    Qd::u8 listed = 0;
    cGUIQDTextureData* sharedData = nullptr; // counted
    cResourceInterface resource;
    // The device of the copy, while uploaded.
    Qd::RenderDevice* device = nullptr;
};
