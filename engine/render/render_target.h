// An off-screen colour and depth target of a render device: a colour
// texture, a readable depth texture or a plain depth surface, and for
// multisampled kinds explicit multisampled surfaces that are resolved into
// the textures when the target stops being current.
#pragma once
#include "engine/core/types.h"
#include "os/gpu/gpu_device.h"
#include <memory>

namespace Qd {

class RenderDevice;

struct RenderTargetDesc {
    s32 width = 0;
    s32 height = 0;
    s32 multisampleKind = 0;
    s32 colourFormat = -1; // engine pixel format, -1 for none
    s32 depthFormat = -1;  // engine pixel format, -1 for none
    u8 depthReadable = 0;
};

// Engine pixel formats the targets use.
constexpr s32 kPixelFormatB8G8R8A8 = 31;
constexpr s32 kPixelFormatDepth24X8 = 87;

// Samples and quality level of a multisample kind (0, 2..16, 17..20); false
// for any other kind.
bool qdMultisampleSamples(s32 kind, u32& samples, u32& quality);

// The engine image embedded in a target: its texture-cache slot, engine
// format and size. Its device texture lives in the device's texture table.
struct RenderTargetImage {
    s32 slot = -1;
    s32 format = -1;
    s32 width = 0;
    s32 height = 0;
};

class RenderTarget {
public:
    // Both images are registered in the device's texture cache for the
    // target's lifetime; no device objects yet.
    explicit RenderTarget(RenderDevice& device);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Makes the device objects; a failed create leaves that object null.
    void create(const RenderTargetDesc& desc);
    void bind();
    void resolve();
    void releaseDeviceObjects();
    // The colour texture's level 0 into memory (A8R8G8B8, top row first).
    bool readBack(GpuImage& out);

    RenderDevice& device() const { return m_device; }
    s32 width() const { return m_width; }
    s32 height() const { return m_height; }
    s32 multisampleKind() const { return m_multisampleKind; }
    const RenderTargetImage& colour() const { return m_colour; }
    const RenderTargetImage& depth() const { return m_depth; }
    GpuTexture* colourTexture() const;
    GpuTexture* depthTexture() const;
    GpuSurface* depthSurface() const { return m_depthSurface; }
    GpuSurface* multisampleColour() const { return m_multisampleColour.get(); }
    GpuSurface* multisampleDepth() const { return m_multisampleDepth.get(); }
    bool depthIsTexture() const { return m_depthIsTexture; }
    bool hasDepth() const;

private:
    RenderDevice& m_device;
    s32 m_width = 0;
    s32 m_height = 0;
    s32 m_multisampleKind = 0;
    RenderTargetImage m_colour;
    RenderTargetImage m_depth;
    GpuSurface* m_colourSurface = nullptr; // level 0 of the colour texture while bound
    GpuSurface* m_depthSurface = nullptr;  // level 0 of the depth texture while bound, or the explicit one
    std::unique_ptr<GpuSurface> m_explicitDepth;
    std::unique_ptr<GpuSurface> m_multisampleColour;
    std::unique_ptr<GpuSurface> m_multisampleDepth;
    bool m_depthIsTexture = false;
};

// Allocates, constructs and creates a target.
std::unique_ptr<RenderTarget> qdCreateRenderTarget(RenderDevice& device, const RenderTargetDesc& desc);

} // namespace Qd
