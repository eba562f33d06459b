/*
 * Manages off-screen drawing through two texture-cache slots that a target holds from construction
 * to destruction. create fills the slots and, for multisampling, adds separate surfaces; bind
 * makes one set current on the device, and resolve ends the pass by copying samples into the
 * textures or dropping the borrowed level pointers. A multisampled target's textures hold the
 * drawing only after resolve. Releasing the device objects leaves slots, sizes and formats in
 * place.
 */
#include "engine/render/render_target.h"
#include "engine/render/render_device.h"
#include "engine/render/texture_cache.h"
#include "os/core/debug.h"

namespace Qd {

namespace {

constexpr s32 kPixelFormatB8G8R8X8 = 27;

// The device format of an engine colour format a target can render into.
GpuFormat targetColourFormat(s32 engineFormat)
{
    // Engine names list the bytes in memory order and device names list them from the word's high
    // byte, so B8G8R8A8 and A8R8G8B8 are one little-endian layout. Other formats give Unknown.
    switch (engineFormat) {
    case kPixelFormatB8G8R8A8: return GpuFormat::A8R8G8B8;
    case kPixelFormatB8G8R8X8: return GpuFormat::X8R8G8B8;
    default: return GpuFormat::Unknown;
    }
}

} // namespace

bool qdMultisampleSamples(s32 kind, u32& samples, u32& quality)
{
    quality = 0;
    // Here the kind is the sample count itself, with 0 for no multisampling. Kind 1 is not
    // accepted and reaches the refusal below.
    if (kind == 0 || (kind >= 2 && kind <= 16)) {
        samples = u32(kind);
        return true;
    }
    // The rows belong to kinds 17 to 20 and hold samples, then quality: kind 19 reads row 2, which
    // is 4 samples at quality 4.
    static constexpr u32 fixed[4][2] = {{4, 2}, {8, 0}, {4, 4}, {8, 2}};
    if (kind < 17 || kind > 20) {
        samples = 0;
        return false;
    }
    samples = fixed[kind - 17][0];
    quality = fixed[kind - 17][1];
    return true;
}

RenderTarget::RenderTarget(RenderDevice& device) : m_device(device)
{
    m_colour.slot = device.textureCache().insert();
    m_depth.slot = device.textureCache().insert();
}

RenderTarget::~RenderTarget()
{
    // The device objects go first, because releasing the textures still addresses them by slot.
    releaseDeviceObjects();
    m_device.textureCache().remove(m_colour.slot);
    m_device.textureCache().remove(m_depth.slot);
}

GpuTexture* RenderTarget::colourTexture() const { return m_device.deviceTexture(m_colour.slot); }

GpuTexture* RenderTarget::depthTexture() const { return m_device.deviceTexture(m_depth.slot); }

bool RenderTarget::hasDepth() const
{
    return m_multisampleDepth || (m_depthIsTexture && m_depth.format != -1) || m_explicitDepth;
}

void RenderTarget::create(const RenderTargetDesc& desc)
{
    // Stored before the early return, so the accessors report the requested size even when no
    // device object is made.
    m_width = desc.width;
    m_height = desc.height;
    m_multisampleKind = desc.multisampleKind;
    GpuDevice* d = m_device.direct();
    if (!d || desc.width <= 0 || desc.height <= 0)
        return;
    const u32 w = u32(desc.width), h = u32(desc.height);
    s32 colourFormat = desc.colourFormat;
    // A depth-only request gets a colour texture too, since bind sets nothing on an unsampled
    // target without one.
    if (colourFormat == -1 && desc.depthFormat != -1)
        colourFormat = kPixelFormatB8G8R8A8;

    if (colourFormat != -1) {
        m_colour.format = colourFormat;
        m_colour.width = desc.width;
        m_colour.height = desc.height;
        RenderDevice::DeviceTexture& e = m_device.textureEntry(m_colour.slot);
        if (d->createTexture(w, h, 1, kGpuUsageRenderTarget, targetColourFormat(colourFormat), GpuPool::Default,
                             e.texture) == GpuResult::Ok)
            e.state = 1;
    }

    m_depthIsTexture = false;
    if (desc.depthFormat != -1 && desc.depthReadable) {
        m_depth.format = desc.depthFormat;
        m_depth.width = desc.width;
        m_depth.height = desc.height;
        m_depthIsTexture = true;
        RenderDevice::DeviceTexture& e = m_device.textureEntry(m_depth.slot);
        // Tried in order until the device accepts one. If all three fail there is no depth
        // texture, and bind then sets a null depth surface.
        for (GpuFormat f : {GpuFormat::Df24, GpuFormat::Intz, GpuFormat::D24X8}) {
            if (d->createTexture(w, h, 1, kGpuUsageDepthStencil, f, GpuPool::Default, e.texture) == GpuResult::Ok) {
                e.state = 1;
                break;
            }
        }
    } else if (desc.depthFormat != -1) {
        // This surface belongs to the target, so m_depthSurface is set once here and survives
        // resolve; a depth texture's level is fetched again by each bind.
        if (d->createDepthStencilSurface(w, h, GpuFormat::D24X8, 0, 0, true, m_explicitDepth) == GpuResult::Ok)
            m_depthSurface = m_explicitDepth.get();
    }

    if (desc.multisampleKind != 0) {
        u32 samples = 0, quality = 0;
        if (!qdMultisampleSamples(desc.multisampleKind, samples, quality)) {
            // Every kind the adapter list offers is valid; another one renders unsampled.
            osDebugOutput("render target: unknown multisample kind, made without multisampling\n");
            // The textures above already exist, so the target still works unsampled, and the
            // stored kind must say so.
            m_multisampleKind = 0;
            return;
        }
        if (colourFormat != -1)
            d->createRenderTargetSurface(w, h, GpuFormat::A8R8G8B8, samples, quality, false, m_multisampleColour);
        if (desc.depthFormat != -1)
            d->createDepthStencilSurface(w, h, GpuFormat::D24X8, samples, quality, true, m_multisampleDepth);
    }
}

void RenderTarget::bind()
{
    GpuDevice* d = m_device.direct();
    if (!d)
        return;
    if (m_multisampleColour || m_multisampleDepth) {
        if (m_multisampleColour)
            d->setRenderTarget(0, m_multisampleColour.get());
        // Null when there is no multisampled depth, which detaches the previous depth buffer; its
        // size or sample count might not match this colour surface.
        d->setDepthStencilSurface(m_multisampleDepth.get());
        return;
    }
    GpuTexture* colour = colourTexture();
    if (!colour) {
        // Nothing to draw into (none asked for, or its create failed): the
        // device keeps its current target rather than drawing through null.
        osDebugOutput("render target: bound without a colour texture\n");
        return;
    }
    m_colourSurface = colour->surfaceLevel(0);
    d->setRenderTarget(0, m_colourSurface);
    if (m_depthIsTexture) {
        GpuTexture* depth = depthTexture();
        m_depthSurface = depth && m_depth.format != -1 ? depth->surfaceLevel(0) : nullptr;
    }
    d->setDepthStencilSurface(m_depthSurface);
}

void RenderTarget::resolve()
{
    GpuDevice* d = m_device.direct();
    // Drawing went straight into the textures, so there is nothing to copy. This runs before the
    // device check because it only clears pointers.
    if (!(m_multisampleColour || m_multisampleDepth)) {
        m_colourSurface = nullptr;
        if (m_depthIsTexture)
            m_depthSurface = nullptr;
        return;
    }
    if (!d)
        return;
    if (GpuTexture* colour = colourTexture(); colour && m_multisampleColour)
        d->stretchRect(m_multisampleColour.get(), colour->surfaceLevel(0), false);
    // Without depthReadable, create made no depth texture, and the depth samples are not copied
    // anywhere.
    if (GpuTexture* depth = depthTexture(); depth && m_multisampleDepth)
        d->stretchRect(m_multisampleDepth.get(), depth->surfaceLevel(0), false);
}

void RenderTarget::releaseDeviceObjects()
{
    // The raw pointers refer to levels of the textures or to m_explicitDepth, so they must not
    // outlive them.
    m_colourSurface = nullptr;
    m_device.releaseTexture(m_colour.slot);
    if (m_depthIsTexture)
        m_device.releaseTexture(m_depth.slot);
    m_explicitDepth.reset();
    m_depthSurface = nullptr;
    m_multisampleColour.reset();
    m_multisampleDepth.reset();
}

bool RenderTarget::readBack(GpuImage& out)
{
    // Cleared first, so a missing device or texture leaves an empty image. The pixels come from
    // the texture, so a multisampled target has to be resolved beforehand.
    out = {};
    GpuTexture* colour = colourTexture();
    GpuDevice* d = m_device.direct();
    return d && colour && d->readBack(colour->surfaceLevel(0), out) == GpuResult::Ok;
}

std::unique_ptr<RenderTarget> qdCreateRenderTarget(RenderDevice& device, const RenderTargetDesc& desc)
{
    // The result is non-null even if device objects could not be made; callers can test
    // colourTexture.
    auto target = std::make_unique<RenderTarget>(device);
    target->create(desc);
    return target;
}

} // namespace Qd
