// Decoding of the block-compressed colour formats (4 x 4 texel blocks of
// 8 or 16 bytes) for a backend whose GL offers no compressed upload.
#pragma once
#include "os/gpu/gpu_device.h"

namespace Qd {

// Decodes one level of width x height texels from `blocks` (laid out as
// gpuLevelBytes says) into A8R8G8B8 values, top row first. False for a
// format that is not block-compressed or a source shorter than the level.
bool gpuDecodeBlocks(GpuFormat format, const u8* blocks, size_t bytes, u32 width, u32 height, u32* out);

} // namespace Qd
