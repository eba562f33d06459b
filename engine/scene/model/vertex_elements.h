// The file-to-device vertex element rules of the static mesh; the skinned
// mesh adds its joint formats and blend usages around them. Each kind hands
// its rules to the vertex-stream surface that reads and draws it.
#pragma once
#include "engine/core/types.h"
#include "os/gpu/gpu_device.h"

namespace Qd::Fp {

// The device declaration type of a device format; false for none.
bool qdVertexDeclType(u32 format, GpuDeclType& out);
// The device usage of a file usage; false for none.
bool qdVertexDeclUsage(s32 usage, GpuDeclUsage& out);
// One element converted from the file layout into the device layout; false
// for a pair without a conversion.
bool qdConvertVertexElement(u32 from, u32 to, const u8* src, u8* dst);

// A legacy element type (usage byte 0) stands for this usage and format.
struct LegacyVertexElement {
    s32 usage;
    u32 format;
};

// One mesh kind's rules: what its reader takes and how its device gets it.
struct VertexElementRules {
    const char* kind; // the mesh kind its errors name
    u32 (*deviceFormat)(u32 code);
    bool (*declType)(u32 format, GpuDeclType& out);
    bool (*declUsage)(s32 usage, GpuDeclUsage& out);
    bool (*convert)(u32 from, u32 to, const u8* src, u8* dst);
    const LegacyVertexElement* legacy; // by legacy type
    s32 legacyCount;
};

} // namespace Qd::Fp
