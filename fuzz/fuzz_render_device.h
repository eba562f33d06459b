// The headless device the model targets draw on: a recording GPU system
// behind a 16 x 16 headless window.
#pragma once
#include "engine/core/display.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"

#include <memory>

struct FuzzRenderDevice {
    Qd::GpuRecordingSystem system;
    Qd::Display display{std::make_unique<Qd::OsHeadlessWindow>(16, 16)};
    Qd::RenderDevice device{system, display, Qd::RenderDeviceSettings{}};
    Qd::RenderContext context{device};
};
