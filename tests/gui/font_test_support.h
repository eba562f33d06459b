// The text tests' shared fixtures: the demo's generated fonts read from the
// built GUI package, a font file assembled in memory, and the GUI started
// from the demo's start-up file on a display manager over the recording
// device.
#pragma once
#include "engine/core/display.h"
#include "engine/render/display_manager.h"
#include "gui/framework/font_qd.h"
#include "gui/framework/param_holder.h"
#include "os/gpu/gpu_recording.h"

#include <memory>
#include <string>
#include <vector>

namespace texttest {

// The generated font of that size (16, 24, 32 or 48), loaded once.
const GUI::cGUIQDFont& demoFont(int size);

// A font file: a w x h image of format code 2 (zero pixels), the design
// size and the glyphs {code, x, y, width}.
struct FontGlyph {
    Qd::u16 code, x, y, width;
};
std::vector<Qd::u8> fontFile(Qd::u16 w, Qd::u16 h, Qd::u16 design, const std::vector<FontGlyph>& glyphs,
                             Qd::s16 format = 2);

// UCS-2 of a UTF-8 text.
std::vector<Qd::u16> ucs2(const std::string& utf8);
inline Qd::PureUcs2 view(const std::vector<Qd::u16>& t) { return Qd::PureUcs2(t.data(), static_cast<Qd::s32>(t.size())); }

// The GUI on a recording device, started from the demo's preinit.cfg; shut
// down at the end.
struct GuiOnDevice {
    GuiOnDevice();
    ~GuiOnDevice();
    cTEVGUIParamHolder& start();
    Qd::RenderDevice& device() { return *dm.renderDevice(); }

    Qd::GpuRecordingSystem system;
    std::unique_ptr<Qd::Display> display;
    Qd::DisplayManager dm;
};

} // namespace texttest
