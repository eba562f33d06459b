/*
 * Creates display textures on the render device and hands them to effect materials. Creation
 * reserves a texture-cache slot, has the device fill that slot's entry and wraps the slot in an
 * object whose pixels are written between lock and unlock. A material reaches the same slot
 * through a reference-counted engine texture, which can outlive the wrapper.
 */
#include "table/scene/dm_device_textures.h"

#include "engine/material/effect_material.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "os/gpu/gpu_device.h"

#include <cstring>

DmDeviceTexture::DmDeviceTexture(Qd::RenderDevice& device, Qd::s32 slot, Qd::s32 width, Qd::s32 height)
    : device_(device), slot_(slot), width_(width), height_(height), object_(new Qd::PlaneTexture) {
    object_->slot = slot;
    object_->width = width;
    object_->height = height;
}

DmDeviceTexture::~DmDeviceTexture() {
    // A lock still open is closed first, while the slot still leads to the device texture.
    unlock();
    device_.releaseTexture(slot_);
    device_.textureCache().remove(slot_);
    // A material that still holds the object keeps it, pointing nowhere.
    object_->slot = -1;
    object_->release();
}

Qd::u32* DmDeviceTexture::lock(Qd::s32& pitchBytes) {
    Qd::GpuTexture* t = device_.deviceTexture(slot_);
    Qd::GpuLockedRect rect;
    // A second lock without an unlock in between is refused. On failure pitchBytes is left as it
    // was.
    if (!t || locked_ || t->lockRect(0, rect, 0) != Qd::GpuResult::Ok || !rect.bits)
        return nullptr;
    locked_ = true;
    pitchBytes = static_cast<Qd::s32>(rect.pitch);
    return static_cast<Qd::u32*>(rect.bits);
}

void DmDeviceTexture::unlock() {
    if (!locked_)
        return;
    locked_ = false;
    // The texture is looked up again through the slot, so an entry emptied since the lock is
    // passed over.
    if (Qd::GpuTexture* t = device_.deviceTexture(slot_))
        t->unlockRect(0);
}

Qd::Texture* DmDeviceTexture::materialTexture() { return object_; }

DmTexture* DmDeviceTextureDevice::createTexture(Qd::s32 width, Qd::s32 height) {
    Qd::GpuDevice* gpu = device_.direct();
    if (!gpu || width < 1 || height < 1)
        return nullptr;
    // The slot has to come first because the device writes the new texture straight into its
    // entry; the failure path below empties the entry and gives the slot back.
    const Qd::s32 slot = device_.textureCache().insert();
    Qd::RenderDevice::DeviceTexture& entry = device_.textureEntry(slot);
    if (gpu->createTexture(static_cast<Qd::u32>(width), static_cast<Qd::u32>(height), 1, 0, Qd::GpuFormat::A8R8G8B8,
                           Qd::GpuPool::Managed, entry.texture) != Qd::GpuResult::Ok ||
        !entry.texture) {
        entry.texture.reset();
        entry.state = 0;
        device_.textureCache().remove(slot);
        return nullptr;
    }
    entry.state = 1;
    return new DmDeviceTexture(device_, slot, width, height);
}

void DmDeviceTextureDevice::releaseTexture(DmTexture* texture) { delete texture; }

bool dmSetTextureParameterByName(Qd::EffectMaterial& material, const char* name, Qd::Texture* texture) {
    const Qd::s32 index = material.findParameter(Qd::PureString(name, static_cast<Qd::s32>(std::strlen(name))));
    if (index < 0 || material.parameters[static_cast<size_t>(index)].type != 8)
        return false;
    Qd::EffectMaterial::Parameter& p = material.parameters[static_cast<size_t>(index)];
    if (p.texture == texture && p.resolved)
        return true;
    // The new reference is taken before the old one is dropped: for an unresolved parameter both
    // can be the same object, and releasing first could destroy it.
    if (texture)
        texture->addReference();
    if (p.texture)
        p.texture->release();
    p.texture = texture;
    p.resolved = true;
    material.flags |= Qd::EffectMaterial::kFlagParametersChanged;
    return true;
}

void DmMaterialBinder::setTextureParameter(const char* name, DmTexture* texture) {
    // The result is dropped, so a name the material lacks is passed over silently. A null texture
    // empties the parameter.
    dmSetTextureParameterByName(material_, name, texture ? texture->materialTexture() : nullptr);
}
