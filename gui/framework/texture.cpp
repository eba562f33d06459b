/*
 * Gives the GUI counted handles on engine textures and keeps their device copies in step with the
 * render device. A handle gets its texture through a cache slot, from shared data built by code,
 * from a material parameter or directly; Acquire then makes the device copy and puts the handle on
 * the managed list, and Release undoes both. On a device loss ReleaseDevice drops the copy but
 * leaves the handle listed, and the restore runs Acquire again. Upload contexts hold references of
 * their own and track copies for several displays by bit.
 */
#include "gui/framework/texture.h"

#include "engine/core/exception.h"
#include "engine/material/effect_material.h"
#include "engine/scene/renderable.h"
#include "engine/scene/space.h"
#include "engine/render/bitmap_loader.h"
#include "engine/render/pixel_format.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/render_pass.h"

#include <string>

using Qd::PureString;
using Qd::s32;

namespace {

Qd::RenderDevice* guiDevice()
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    return holder ? holder->GetDisplay() : nullptr;
}

// Returns the slot's texture with a reference added for the caller, or null while the entry is
// empty. Counting under the cache lock keeps other holders of that lock from evicting the texture
// in between.
Qd::Texture* cachedTexture(s32 slot)
{
    Qd::TextureCache& cache = Qd::qdTextureCache();
    Qd::OsLockGuard hold(cache.lock);
    Qd::Texture* t = cache.textureAt(slot);
    if (t)
        t->addReference();
    return t;
}

// The "textureSampler" parameter of the material of a surface of the
// object's mesh; null (logged) when there is none.
Qd::EffectMaterial* samplerMaterial(s32 surface, Qd::Fp::Space* object, s32& index)
{
    // Each link may be missing: a null object, no mesh, a surface number out of range or another
    // class of material all end as index -1 and one log line.
    Qd::Fp::Renderable* mesh = object ? object->renderable() : nullptr;
    Qd::Fp::RenderableSurface* s = mesh && surface >= 0 && surface < mesh->getSurfaceCount() ? mesh->getSurface(surface) : nullptr;
    auto* material = s ? dynamic_cast<Qd::EffectMaterial*>(s->getMaterial()) : nullptr;
    index = material ? material->findParameter(PureString("textureSampler", 14)) : -1;
    if (index < 0) {
        guiLog("GUI texture: surface " + std::to_string(surface) +
               " has no effect material with a \"textureSampler\" parameter; nothing changed");
        return nullptr;
    }
    return material;
}

} // namespace

// ---- The upload context.

namespace GUI {

// Each entry keeps its reference until Clear, so a texture can outlive its handle here. The two
// vectors grow together and share their indices; a texture added twice gets two entries with
// separate flags.
void cGUIUploadContext::Add(Qd::Texture* texture)
{
    if (!texture)
        return;
    texture->addReference();
    textures.push_back(texture);
    uploaded.push_back(0);
}

void cGUIUploadContext::Upload(Qd::RenderDevice& on, s32 display)
{
    // One bit per display, with the number wrapped to 0..7: display 2 gives 1 << 2 = 4, and
    // display 10 gives the same bit because 10 & 7 = 2.
    const Qd::u8 bit = static_cast<Qd::u8>(1u << (display & 7));
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (!(uploaded[i] & bit)) {
            textures[i]->createDeviceObjects(on, false);
            uploaded[i] |= bit;
            GUI::guiNoteSceneContentChanged();
        }
}

void cGUIUploadContext::ReleaseDevice(Qd::RenderDevice& on, s32 display)
{
    const Qd::u8 bit = static_cast<Qd::u8>(1u << (display & 7));
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (uploaded[i] & bit) {
            textures[i]->releaseDeviceObjects(on);
            uploaded[i] &= static_cast<Qd::u8>(~bit);
        }
}

void cGUIUploadContext::Clear()
{
    for (Qd::Texture* t : textures)
        t->release();
    textures.clear();
    uploaded.clear();
}

} // namespace GUI

// ---- Shared texture data.

cGUIQDTextureData::~cGUIQDTextureData() { FreeTexture(); }

void cGUIQDTextureData::Release()
{
    if (--referenceCount == 0)
        delete this;
}

void cGUIQDTextureData::CreateTexture(s32 width, s32 height)
{
    // The old texture goes first, so a second call replaces the image. This also leaves
    // deviceCreated at 0, without which Upload would return before making the new copy.
    FreeTexture();
    texture = new Qd::PlaneTexture();
    texture->allocate(width, height, 1, Qd::PIXELFORMAT_A8R8G8B8);
    Qd::qdTextureCache().insert(texture, true);
    Upload();
    // The entries named so far load now (the avatars paint only while the
    // flow loader idles, so it is not loading them at the same time).
    Qd::qdTextureCache().loadPending(nullptr, false);
}

void cGUIQDTextureData::Upload()
{
    if (!texture || deviceCreated)
        return;
    if (Qd::RenderDevice* d = guiDevice()) {
        texture->createDeviceObjects(*d, false);
        deviceCreated = 1;
        GUI::guiNoteSceneContentChanged();
    }
}

void cGUIQDTextureData::ReleaseDevice()
{
    if (!texture || !deviceCreated)
        return;
    if (Qd::RenderDevice* d = guiDevice())
        texture->releaseDeviceObjects(*d);
    deviceCreated = 0;
}

void cGUIQDTextureData::FreeTexture()
{
    if (!texture)
        return;
    ReleaseDevice();
    Qd::qdTextureCache().remove(texture);
    texture->release();
    texture = nullptr;
}

// ---- GUI textures.

cGUIQDTexture::cGUIQDTexture() : resource(*this) {}

cGUIQDTexture::cGUIQDTexture(const cGUIQDTexture& source) : cacheSlot(source.cacheSlot), resource(*this)
{
    engineTexture = source.engineTexture;
    if (engineTexture)
        engineTexture->addReference();
    sharedData = source.sharedData;
    if (sharedData)
        sharedData->AddRef();
    if (source.uploaded)
        Acquire();
}

cGUIQDTexture::~cGUIQDTexture()
{
    Release();
    if (sharedData) {
        sharedData->Release();
        sharedData = nullptr;
    }
}

void cGUIQDTexture::Load(PureString name, bool immediate)
{
    std::string full(name.data ? name.data : "", name.data ? static_cast<size_t>(name.length) : 0);
    // A slash, backslash or bar marks a name as already placed. Otherwise the folder goes in front
    // as it stands, with no separator added: "gui/" and "a.dds" give "gui/a.dds".
    if (full.find_first_of("/\\|") == std::string::npos) {
        GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
        PureString folder = holder ? holder->GetResourceFolder() : PureString();
        if (folder.data)
            full.insert(0, folder.data, static_cast<size_t>(folder.length));
    }
    PureString path(full.data(), static_cast<s32>(full.size()));
    Qd::TextureCache& cache = Qd::qdTextureCache();
    if (!immediate) {
        cacheSlot = cache.acquire(path);
        return;
    }
    cacheSlot = cache.find(path);
    if (cacheSlot >= 0) {
        if (!engineTexture)
            engineTexture = cachedTexture(cacheSlot);
        return;
    }
    Qd::Texture* loaded = nullptr;
    try {
        loaded = Qd::qdLoadTextureFile(path, cache.pixelAllocator);
    } catch (const Qd::Exception& e) {
        guiLog("GUI texture not loaded: " + full + ": " + e.what());
    }
    if (!loaded)
        return;
    cacheSlot = cache.insert(loaded, true);
    engineTexture = loaded; // the load's own reference is this handle's
}

// With a copy in place this returns at once, and while neither the shared data nor the cache entry
// has a texture it leaves without joining the managed list. Before the GUI starts, or without a
// device, the handle is listed but uploaded stays 0, so a later call or a restore can still make
// the copy.
void cGUIQDTexture::Acquire()
{
    if (uploaded)
        return;
    if (!engineTexture) {
        if (sharedData) {
            if (!sharedData->texture)
                return;
            engineTexture = sharedData->texture;
            engineTexture->addReference();
        } else if (cacheSlot >= 0) {
            engineTexture = cachedTexture(cacheSlot);
        }
        if (!engineTexture)
            return; // the entry is still empty: acquired after the load pass
    }
    GUI::cGUI& gui = GUI::guiInstance();
    if (gui.IsStarted()) {
        if (Qd::RenderDevice* d = guiDevice()) {
            engineTexture->createDeviceObjects(*d, gui.FirstPlatformFlag());
            device = d;
            uploaded = 1;
            GUI::guiNoteSceneContentChanged();
        }
    }
    if (!listed) {
        resource.acquired = 1;
        gui.Resources().Managed().Append(&resource);
        listed = 1;
    }
}

void cGUIQDTexture::Release()
{
    if (engineTexture) {
        if (uploaded && device)
            engineTexture->releaseDeviceObjects(*device);
        // The cache and this handle: the last user evicts the entry.
        if (engineTexture->referenceCount() == 2)
            Qd::qdTextureCache().remove(engineTexture);
        engineTexture->release();
        engineTexture = nullptr;
        uploaded = 0;
        device = nullptr;
    }
    if (listed) {
        if (resource.list)
            resource.list->Unlink(&resource);
        resource.acquired = 0;
        listed = 0;
    }
    // The shared data's own reference to the same texture makes the count at least 3 in the test
    // above, so the cache entry stays until the data itself frees it.
    if (sharedData) {
        sharedData->Release();
        sharedData = nullptr;
    }
    cacheSlot = -1;
}

void cGUIQDTexture::ReleaseDevice()
{
    if (!engineTexture || !uploaded)
        return;
    if (device)
        engineTexture->releaseDeviceObjects(*device);
    uploaded = 0;
    device = nullptr;
    // With shared data the reference goes too, so that the next Acquire takes whatever texture the
    // data holds by then, which CreateTexture may have replaced. Without shared data the handle
    // keeps its texture for the restore.
    if (sharedData) {
        engineTexture->release();
        engineTexture = nullptr;
    }
}

void cGUIQDTexture::SetData(cGUIQDTextureData* data)
{
    // Counted before Release, so passing the data already held cannot bring its count to zero in
    // between.
    if (data)
        data->AddRef();
    Release(); // releases the old shared data
    sharedData = data;
    // Data without a texture yet is only remembered; IsReady picks the texture up later.
    if (sharedData && sharedData->texture) {
        engineTexture = sharedData->texture;
        engineTexture->addReference();
        Acquire();
    }
}

void cGUIQDTexture::SetEngineTexture(Qd::Texture* texture)
{
    if (!texture)
        return;
    texture->addReference();
    if (engineTexture)
        engineTexture->release();
    engineTexture = texture;
    Acquire();
}

namespace {

// The slot and a counted reference to the texture of a cached name.
s32 cachedByName(PureString name, Qd::Texture*& texture)
{
    Qd::TextureCache& cache = Qd::qdTextureCache();
    Qd::OsLockGuard hold(cache.lock);
    const s32 slot = cache.find(name);
    texture = slot >= 0 ? cache.textureAt(slot) : nullptr;
    if (texture)
        texture->addReference();
    return slot;
}

void refuseUncached(PureString name)
{
    guiLog("GUI texture: \"" + std::string(name.data ? name.data : "", name.data ? static_cast<size_t>(name.length) : 0) +
           "\" is not in the texture cache; nothing changed");
}

} // namespace

bool cGUIQDTexture::SetFromCachedTexture(PureString name)
{
    Qd::Texture* t = nullptr;
    cachedByName(name, t);
    if (!t) {
        refuseUncached(name);
        return false;
    }
    SetEngineTexture(t);
    t->release(); // the handle holds its own reference
    return true;
}

bool cGUIQDTexture::LoadFromCache(PureString name)
{
    Qd::Texture* t = nullptr;
    const s32 slot = cachedByName(name, t);
    // A slot whose texture is still missing counts as success: engineTexture becomes null and
    // Acquire fetches it later through cacheSlot. The new reference is already held when the old
    // one is dropped, so the same name can be loaded again.
    if (slot < 0) {
        refuseUncached(name);
        return false;
    }
    if (engineTexture) {
        if (uploaded && device)
            engineTexture->releaseDeviceObjects(*device);
        engineTexture->release();
        uploaded = 0;
        device = nullptr;
    }
    cacheSlot = slot;
    engineTexture = t;
    return true;
}

bool cGUIQDTexture::IsReady()
{
    // A handle given its data before the data had a texture takes it here, on the first query
    // afterwards, and acquires only if the data has its device copy and the GUI has started.
    if (!engineTexture && sharedData && sharedData->texture) {
        engineTexture = sharedData->texture;
        engineTexture->addReference();
        if (sharedData->deviceCreated && GUI::guiInstance().IsStarted())
            Acquire();
    }
    return engineTexture != nullptr;
}

void cGUIQDTexture::AddToUploadList(GUI::cGUIUploadContext& upload, bool markUploaded)
{
    if (!engineTexture && cacheSlot >= 0)
        engineTexture = cachedTexture(cacheSlot);
    if (!engineTexture)
        return;
    upload.Add(engineTexture);
    // The handle makes no copy here; it records the context's device so that its later Release
    // gives the loader's copy back there. A handle already uploaded keeps its own device.
    if (markUploaded && upload.device && !uploaded) {
        uploaded = 1;
        device = upload.device;
    }
}

bool cGUIQDTexture::TakeFromMaterial(s32 surface, Qd::Fp::Space* object)
{
    s32 index = -1;
    Qd::EffectMaterial* material = samplerMaterial(surface, object, index);
    if (!material)
        return false;
    Qd::Texture* t = material->parameterAt(index).texture;
    if (t == engineTexture)
        return true;
    if (t)
        t->addReference();
    if (engineTexture) {
        if (uploaded && device)
            engineTexture->releaseDeviceObjects(*device);
        engineTexture->release();
    }
    engineTexture = t;
    // The handle has no copy of the taken texture yet, so a later Acquire makes one. A null
    // parameter leaves engineTexture null and still returns true.
    uploaded = 0;
    device = nullptr;
    return true;
}

bool cGUIQDTexture::ApplyToMaterial(s32 surface, Qd::Fp::Space* object)
{
    s32 index = -1;
    Qd::EffectMaterial* material = samplerMaterial(surface, object, index);
    return material && material->setTextureParameter(index, engineTexture);
}
