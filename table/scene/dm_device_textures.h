// The display textures on the engine's render device: each texture is a
// managed-pool A8R8G8B8 device texture in a texture-cache slot of its own,
// with an engine texture object over that slot that effect materials hold
// in their sampler parameters. Also the material side: a sampler
// parameter of an effect material set by name.
#pragma once
#include "table/dmd/dmd_texture.h"

namespace Qd {
class EffectMaterial;
class PlaneTexture;
class RenderDevice;
class Texture;
} // namespace Qd

class DmDeviceTexture : public DmTexture {
public:
    DmDeviceTexture(Qd::RenderDevice& device, Qd::s32 slot, Qd::s32 width, Qd::s32 height);
    ~DmDeviceTexture() override;
    DmDeviceTexture(const DmDeviceTexture&) = delete;
    DmDeviceTexture& operator=(const DmDeviceTexture&) = delete;

    // Level 0 locked whole (null when the device refuses the lock).
    Qd::u32* lock(Qd::s32& pitchBytes) override;
    void unlock() override;
    Qd::Texture* materialTexture() override;
    Qd::s32 slot() const { return slot_; }
    Qd::s32 width() const { return width_; }
    Qd::s32 height() const { return height_; }

private:
    Qd::RenderDevice& device_;
    Qd::s32 slot_;
    Qd::s32 width_, height_;
    Qd::PlaneTexture* object_;
    bool locked_ = false;
};

class DmDeviceTextureDevice : public DmTextureDevice {
public:
    explicit DmDeviceTextureDevice(Qd::RenderDevice& device) : device_(device) {}
    // Null when the device cannot make it (no direct device, a refused
    // size or format); the slot is then given back.
    DmTexture* createTexture(Qd::s32 width, Qd::s32 height) override;
    // The device texture, its slot and the object materials hold (the
    // object lives on while a material still holds it, with no device
    // texture behind its slot).
    void releaseTexture(DmTexture* texture) override;
    Qd::RenderDevice& device() const { return device_; }

private:
    Qd::RenderDevice& device_;
};

// Hands texture (null: none) to the sampler parameter `name` of the
// material, holding a reference; the material is marked changed when the
// parameter changes. False, nothing changed, when the material has no
// sampler parameter of that name.
bool dmSetTextureParameterByName(Qd::EffectMaterial& material, const char* name, Qd::Texture* texture);

// DmTextureBinder over one effect material.
class DmMaterialBinder : public DmTextureBinder {
public:
    explicit DmMaterialBinder(Qd::EffectMaterial& material) : material_(material) {}
    void setTextureParameter(const char* name, DmTexture* texture) override;

private:
    Qd::EffectMaterial& material_;
};
