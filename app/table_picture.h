// The paused table's picture. While pause screens lie over a table that
// does not move, the table's frame (its scene and HUD) is the same frame
// after frame: once two paused frames in a row drew it, the back buffer's
// colour is copied into a screen-size surface, and the following paused
// frames copy that back 1:1 (point filtered, no blending) instead of drawing
// the table. The pause screens' GUI is drawn over the copy as over the table.
//
// The owner drops the picture on anything that could change what the table
// shows: the table stepping again, a frame that draws the table another way
// (in a screen's window, covered by a screen, split differently), a resize
// or a device reset; a back buffer of another size or format than the
// surface's is never copied onto. The depth is not kept: after a copy the
// depth buffer holds the frame's clear (the GUI clears it before it draws).
#pragma once
#include "engine/core/types.h"

#include <memory>

namespace Qd {

class GpuSurface;
class RenderDevice;

class TablePicture {
public:
    TablePicture();
    ~TablePicture();
    TablePicture(const TablePicture&) = delete;
    TablePicture& operator=(const TablePicture&) = delete;

    // A picture is held that copy can put on the device's back buffer as it
    // is now (same device, size and format, the back buffer selected).
    bool ready(RenderDevice& device) const;
    // The picture onto the back buffer; false when none is held or the copy
    // failed (the caller draws the table).
    bool copy(RenderDevice& device);
    // A paused frame that drew the table onto the back buffer: the second in
    // a row keeps its picture (true when it was kept).
    bool drawn(RenderDevice& device);
    // The picture and the count of paused frames forgotten (the surface kept).
    void drop();
    // The surface goes too (device reset, resize, the game's end), and a
    // refused copy may be tried again.
    void release();

    // Off: every paused frame draws the table (comparisons); on by default.
    void enable(bool on);
    bool enabled() const { return enabled_; }

    bool held() const { return held_; }
    s32 copies() const { return copies_; }
    s32 captures() const { return captures_; }

private:
    bool capture(RenderDevice& device);
    // One 1:1 copy, counted; a refused one lets go of the picture.
    bool blit(RenderDevice& device, GpuSurface* from, GpuSurface* to, s32& count);

    std::unique_ptr<GpuSurface> colour_;
    RenderDevice* device_ = nullptr;
    s32 drawnFrames_ = 0;
    bool held_ = false;
    // A copy the device refused: the table is drawn until the surface goes
    // (a reset or a resize tries again).
    bool failed_ = false;
    bool enabled_ = true;
    s32 copies_ = 0, captures_ = 0;
};

} // namespace Qd
