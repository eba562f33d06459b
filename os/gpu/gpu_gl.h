// The OpenGL 3.3 core backend over a window's context. The back buffer is a
// frame buffer of the present size, blitted to the window at present; pixel
// centres and the y axis follow the device convention (whole-pixel centres,
// rows from the top), winding and culling are those of the screen. Drawing
// goes through one built-in program for the flexible-vertex-format paths
// (pre-transformed or transformed positions, vertex colour, one texture
// modulated or selected, alpha test). Shader objects are not created here:
// they come from the shader layer.
#pragma once
#include "os/gpu/gpu_device.h"

namespace Qd {

// The adapter of the GL backend. Devices render into the present
// parameters' window, which must have a GL context.
std::unique_ptr<GpuSystem> gpuCreateGlSystem();

// GL calls made by every device of the backend so far (for measurements).
u64 gpuGlCallCount();

} // namespace Qd
