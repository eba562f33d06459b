// Sizing of a texture that receives a device surface read back into memory:
// the full mip chain of a 32-bit-per-pixel format, data for every level.
#pragma once
#include "engine/core/types.h"

#include <cstddef>

namespace Qd {

// The pixel format code of read-back textures (32 bits per pixel).
inline constexpr s32 kReadbackPixelFormat = 31;

// What the sizing needs of a plane texture: its layout fields, the data size
// of all levels of its format, and its allocator (or the general heap).
class ReadbackTexture {
public:
    virtual ~ReadbackTexture() = default;
    virtual void setLayout(s32 width, s32 height, s32 levels, s32 format) = 0;
    virtual u32 dataSize() const = 0;
    // A block of size bytes that becomes the texture's pixel data.
    virtual void attachData(u32 size) = 0;
};

// 1 + max(floor(log2 width), floor(log2 height)); 0 when either size is below
// 1 (such sizes never halve down to 1).
s32 qdMipLevelCount(s32 width, s32 height);

// Sizes the texture for a width x height read-back with every mip level.
// Sizes below 1 are refused: false, the texture untouched.
bool qdSetSizeWithMips(ReadbackTexture& texture, s32 width, s32 height);

// The third lane of the engine's byte hash of a block.
u32 qdHashBlockThirdLane(const void* bytes, std::size_t length);

} // namespace Qd
