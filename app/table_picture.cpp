/*
 * Keeps a copy of a drawn table frame and puts it back in place of drawing the table again. The
 * drawn method counts frames and has capture fill the surface, while copy writes that surface to
 * the back buffer. Both go through blit, which lets go of the surface when the device refuses.
 */
#include "app/table_picture.h"

#include "engine/render/render_device.h"
#include "os/gpu/gpu_device.h"

namespace Qd {

namespace {

bool sameShape(const GpuSurface& a, const GpuSurface& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.format() == b.format();
}

} // namespace

TablePicture::TablePicture() = default;
TablePicture::~TablePicture() = default;

bool TablePicture::ready(RenderDevice& device) const
{
    if (!held_ || failed_ || &device != device_ || !colour_)
        return false;
    GpuDevice* gpu = device.direct();
    GpuSurface* back = gpu && !device.currentTarget() ? gpu->backBufferSurface(0) : nullptr;
    return back && sameShape(*back, *colour_);
}

bool TablePicture::copy(RenderDevice& device)
{
    // Dropping also zeroes the count of drawn frames, so a copy tried before every drawn call
    // would hold the count at 1 and no picture would be taken; ready tests without that effect.
    if (!ready(device)) {
        drop();
        return false;
    }
    GpuDevice* gpu = device.direct();
    return blit(device, colour_.get(), gpu->backBufferSurface(0), copies_);
}

bool TablePicture::drawn(RenderDevice& device)
{
    if (held_ || failed_ || !enabled_)
        return false;
    // The first frame makes the count 1 and keeps nothing, the second makes it 2 and captures. A
    // capture that fails before its blit leaves the count, so the next frame tries again at 3.
    if (++drawnFrames_ < 2)
        return false;
    held_ = capture(device);
    return held_;
}

bool TablePicture::capture(RenderDevice& device)
{
    GpuDevice* gpu = device.direct();
    if (!gpu || device.currentTarget())
        return false;
    GpuSurface* back = gpu->backBufferSurface(0);
    if (!back)
        return false;
    if (device_ != &device || !colour_ || !sameShape(*back, *colour_)) {
        colour_.reset();
        device_ = nullptr;
        if (gpu->createRenderTargetSurface(back->width(), back->height(), back->format(), 0, 0, false, colour_) !=
            GpuResult::Ok) {
            colour_.reset();
            return false;
        }
        device_ = &device;
    }
    return blit(device, back, colour_.get(), captures_);
}

bool TablePicture::blit(RenderDevice& device, GpuSurface* from, GpuSurface* to, s32& count)
{
    const bool ok = device.direct()->stretchRect(from, to, false) == GpuResult::Ok;
    device.invalidateStateCaches();
    if (!ok) {
        // A copy the device refuses lets go of the picture, and none is kept
        // again until the next release (a resize, a device reset).
        release();
        // Set after release, which clears the flag; the other order would let drawn capture again.
        failed_ = true;
        return false;
    }
    ++count;
    return true;
}

void TablePicture::enable(bool on)
{
    enabled_ = on;
    if (!on)
        drop();
}

void TablePicture::drop()
{
    held_ = false;
    drawnFrames_ = 0;
}

void TablePicture::release()
{
    drop();
    failed_ = false;
    colour_.reset();
    device_ = nullptr;
}

} // namespace Qd
