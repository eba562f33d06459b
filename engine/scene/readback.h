// Beside the read-back sizing (PlaneTexture::setSizeWithMips, which the
// renderer's read-back calls on the real texture): the byte hash of a block.
#pragma once
#include "engine/core/types.h"

#include <cstddef>

namespace Qd {

// The third lane of the engine's byte hash of a block.
u32 qdHashBlockThirdLane(const void* bytes, std::size_t length);

} // namespace Qd
