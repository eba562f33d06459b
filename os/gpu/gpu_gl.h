// The OpenGL 3.3 core backend over a window's context. The back buffer is a
// frame buffer of the present size, blitted to the window at present; pixel
// centres and the y axis follow the device convention (whole-pixel centres,
// rows from the top), winding and culling are those of the screen. The
// flexible-vertex-format paths (pre-transformed or transformed positions,
// vertex colour, one texture modulated or selected, alpha test) draw through
// one built-in program; shader objects come from the shader layer's code
// containers (gpu_shader_code.h), each vertex / pixel pair linked once, with
// the device's clip space and alpha test added around their entry points.
// GL state is shadowed, so a draw whose state is unchanged sends the draw
// call alone.
#pragma once
#include "os/gpu/gpu_device.h"

namespace Qd {

// The adapter of the GL backend. Devices render into the present
// parameters' window, which must have a GL context. With decodeBlocks the
// block-compressed formats are decoded on upload even where GL could take
// them as they are (the path of a GL without the compressed formats).
std::unique_ptr<GpuSystem> gpuCreateGlSystem(bool decodeBlocks = false);

// GL calls made by every device of the backend so far (for measurements).
u64 gpuGlCallCount();

// What every device of the backend has sent so far (for measurements):
// draw calls, the triangles they drew, those of them drawn with blending on,
// texture images uploaded (a whole level or a part of one), copies onto
// the back buffer left unsent because it already held that very picture, and
// presents of a frame that sent nothing else, after which the device waited
// for the present to finish.
struct GpuGlCounters {
    u64 calls = 0;
    u64 draws = 0;
    u64 triangles = 0;
    u64 blendedTriangles = 0;
    u64 uploads = 0;
    u64 keptCopies = 0;
    u64 restWaits = 0;
};
GpuGlCounters gpuGlCounters();

// A probe around each draw call the backend sends (for measurements), with
// the GL state of the draw in place: issue() sends the call, and a probe may
// send it more than once around GL state of its own that it puts back.
struct GpuGlDrawCall {
    u32 triangles = 0;
    void (*send)(const void* call) = nullptr;
    const void* call = nullptr;
    void issue() const { send(call); }
};
using GpuGlDrawProbe = void (*)(void* user, const GpuGlDrawCall& draw);
// Null: draws go straight to GL.
void gpuGlSetDrawProbe(GpuGlDrawProbe probe, void* user);

} // namespace Qd
