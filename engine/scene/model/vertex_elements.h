// The file-to-device vertex element rules the static mesh defines; the
// skinned mesh adds its joint formats and blend usages around them.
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

} // namespace Qd::Fp
