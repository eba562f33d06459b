// Texel addressing of the twiddled, tiled and 2x2-block texture layouts, the
// half-float conversions and the box filters that build mip levels.
#pragma once
#include "engine/core/types.h"

namespace Qd {

// Morton order: bit i of y to bit 2i, of x to bit 2i + 1, for i below the
// smaller log2 size; the rest of the larger dimension's coordinate above.
s32 qdTwiddleIndex(s32 x, s32 log2Width, s32 y, s32 log2Height);
// Plain rows below 8 in either size; otherwise 8 x 8 tiles, bottom row first,
// each tile in interleaved order.
s32 qdTiledTexelOffset(s32 height, s32 width, s32 x, s32 y);
// 2 x 2 blocks, bottom row first.
s32 qdBlockTexelOffset(s32 height, s32 x, s32 y, s32 width);

float qdHalfToFloat(u16 h);
// Rounds half up on mantissa bit 12; subnormals below 2^-14, signed zero below.
u16 qdFloatToHalf(float f);

// Blocks of 2^xShift x 2^yShift texels of 1, 3 or 4 8-bit channels, each
// output channel the rounded mean. The output is (width >> xShift) x
// (height >> yShift).
void qdDownsamplePow2(s32 channels, s32 xShift, s32 destinationPitch, const u8* source, s32 sourceWidth,
                      s32 sourceHeight, s32 sourcePitch, u8* destination, s32 yShift);
// Blocks of blockWidth x blockHeight texels, 3 or 4 channels.
void qdDownsample(s32 channels, s32 blockWidth, s32 blockHeight, s32 destinationPitch, const u8* source,
                  s32 sourceWidth, s32 sourceHeight, s32 sourcePitch, u8* destination);

} // namespace Qd
