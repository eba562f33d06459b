// The display textures: each DotMatrixDisplay turns the dot frame into a
// 512 x 128 A8R8G8B8 texture in one of three sizes (a dot as 1 x 1, 2 x 2 or
// 3 x 3 texels) and writes its two textures in turn, so the one being drawn
// is never the one being rewritten. The graphics device is reached through
// DmTextureDevice: the render device's is table/scene/dm_device_textures.h;
// DmCpuTextureDevice keeps the texels in memory (the tests' double).
#pragma once
#include "table/dmd/dmd_resources.h"

#include <vector>

namespace Qd {
class Texture;
}

constexpr Qd::s32 DmTextureWidth = 512;
constexpr Qd::s32 DmTextureHeight = 128;
constexpr Qd::u32 DmTexelBorder = 0xFF000000u;
constexpr Qd::u32 DmTexelGlass = 0xA0000000u;

// A device texture of one level, locked whole for writing.
class DmTexture {
public:
    virtual ~DmTexture() = default;
    // The texels of level 0; pitch in bytes. Null when the lock fails.
    virtual Qd::u32* lock(Qd::s32& pitchBytes) = 0;
    virtual void unlock() = 0;
    // The engine texture a material's sampler holds (null: none).
    virtual Qd::Texture* materialTexture() { return nullptr; }
};

class DmTextureDevice {
public:
    virtual ~DmTextureDevice() = default;
    // A 32-bit ARGB texture of one level in the managed pool; null on failure.
    virtual DmTexture* createTexture(Qd::s32 width, Qd::s32 height) = 0;
    virtual void releaseTexture(DmTexture* texture) = 0;
};

// The material side: hands a texture to a named sampler parameter.
class DmTextureBinder {
public:
    virtual ~DmTextureBinder() = default;
    virtual void setTextureParameter(const char* name, DmTexture* texture) = 0;
};

class DmCpuTexture : public DmTexture {
public:
    DmCpuTexture(Qd::s32 w, Qd::s32 h) : width(w), height(h), texels(static_cast<size_t>(w) * h, 0u) {}
    Qd::u32* lock(Qd::s32& pitchBytes) override {
        ++locks;
        pitchBytes = width * 4;
        return texels.data();
    }
    void unlock() override {}
    Qd::u32 at(Qd::s32 x, Qd::s32 y) const { return texels[static_cast<size_t>(y) * width + x]; }

    Qd::s32 width, height;
    std::vector<Qd::u32> texels;
    Qd::s32 locks = 0;
};

class DmCpuTextureDevice : public DmTextureDevice {
public:
    DmTexture* createTexture(Qd::s32 width, Qd::s32 height) override {
        ++created;
        return new DmCpuTexture(width, height);
    }
    void releaseTexture(DmTexture* texture) override {
        ++released;
        delete texture;
    }
    Qd::s32 created = 0, released = 0;
};

class DotMatrixDisplay : public DmxSafeDump::Node {
public:
    DotMatrixDisplay() = default;
    ~DotMatrixDisplay() override { releaseTextures(); }

    // Both device textures, the layout of the size mode (1, 2 or 3), current 0.
    bool createDeviceTextures(DmTextureDevice& device, Qd::s32 sizeMode);
    // Rewrites every texel of both textures with the layout of the size mode.
    void refreshTextures();
    // Writes the frame into the other texture; frame values 0 to 2. The
    // dots and colours of the latest upload are already in the current
    // texture, so the same again writes nothing.
    void upload(const Qd::u8* frame, const DotMatrixPalette& palette);
    void bindToMaterial(DmTextureBinder& binder) const;
    void releaseTextures();

    DmTexture* texture(Qd::s32 i) const { return textures_[i]; }
    DmTexture* currentTexture() const { return textures_[current]; }
    Qd::s32 sizeMode = -1;
    Qd::s32 current = 0;
    // The table's number of the display (1 to 3) and its frame counter.
    Qd::s32 index = 0;
    Qd::s32 counter = 0;

private:
    DmTextureDevice* device_ = nullptr;
    DmTexture* textures_[2] = {nullptr, nullptr};
    // What the current texture shows, when an upload wrote it.
    bool shown_ = false;
    Qd::u8 shownFrame_[DmFrameBytes] = {};
    Qd::u32 shownColours_[12] = {};
};
