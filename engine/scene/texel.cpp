/*
 * Computes where a texel lies in three reordered layouts, converts between 16-bit and 32-bit
 * floats by moving bit fields, and averages texel blocks into smaller images. The layout functions
 * return positions counted in texels, not bytes. Nothing is kept between calls.
 */
#include "engine/scene/texel.h"

#include <cstring>

namespace Qd {

// For an 8 x 2 texture, x = 5 and y = 1 interleave one bit each to give 3, and the remaining x
// bits, 2, go above them: 3 + (2 << 2) = 11.
s32 qdTwiddleIndex(s32 x, s32 log2Width, s32 y, s32 log2Height)
{
    const s32 m = log2Width < log2Height ? log2Width : log2Height;
    u32 out = 0;
    for (s32 i = 0; i < m; ++i) {
        out |= ((static_cast<u32>(y) >> i) & 1u) << (2 * i);
        out |= ((static_cast<u32>(x) >> i) & 1u) << (2 * i + 1);
    }
    if (log2Width > log2Height)
        out |= (static_cast<u32>(x) >> log2Height) << (2 * m);
    else
        out |= (static_cast<u32>(y) >> log2Width) << (2 * m);
    return static_cast<s32>(out);
}

s32 qdTiledTexelOffset(s32 height, s32 width, s32 x, s32 y)
{
    if (width < 8 || height < 8)
        return y * width + x;
    const s32 r = height - 1 - y;
    const s32 row = r % 8, col = x % 8;
    s32 inTile = 0;
    for (s32 i = 0; i < 3; ++i) {
        inTile |= ((col >> i) & 1) << (2 * i);
        inTile |= ((row >> i) & 1) << (2 * i + 1);
    }
    // With width and height 16, x = 9 and y = 15, the flipped row is 0 and the texel is at place 1
    // of the second tile: 64 + 1 = 65.
    return (r / 8) * 64 * (width / 8) + (x / 8) * 64 + inTile;
}

s32 qdBlockTexelOffset(s32 height, s32 x, s32 y, s32 width)
{
    const s32 r = height - 1 - y;
    // A pair of rows fills 2 * width texels, a block four. Flipped row 1 and x = 3 give 2 * (2 |
    // 1) + 1 = 7, the last texel of the second block.
    return (r & ~1) * width + 2 * ((x & ~1) | (r & 1)) + (x & 1);
}

float qdHalfToFloat(u16 h)
{
    const u32 sign = static_cast<u32>(h & 0x8000u) << 16;
    u32 exponent = (h >> 10) & 0x1Fu;
    u32 mantissa = h & 0x3FFu;
    u32 bits;
    if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // 112 is the difference of the exponent biases, 127 - 15.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa != 0) {
        // A subnormal has no implicit leading one, so it is shifted up until bit 10 is set, one
        // exponent step per shift. Mantissa 1 takes ten shifts and ends at exponent field 103,
        // which is 2^-24.
        exponent = 113;
        while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            --exponent;
        }
        mantissa &= 0x3FFu;
        bits = sign | (exponent << 23) | (mantissa << 13);
    } else {
        bits = sign;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

u16 qdFloatToHalf(float f)
{
    u32 bits;
    std::memcpy(&bits, &f, 4);
    const u32 sign = (bits >> 16) & 0x8000u;
    const s32 e = static_cast<s32>((bits >> 23) & 0xFFu) - 127;
    u32 mantissa = bits & 0x7FFFFFu;
    if (e == 128)
        return static_cast<u16>(sign | 0x7C00u | (mantissa >> 13));
    if (e > 15)
        return static_cast<u16>(sign | 0x7C00u);
    if (e > -15) {
        u32 h = (static_cast<u32>(e + 15) << 10) | (mantissa >> 13);
        if (mantissa & 0x1000u)
            ++h; // may carry into the exponent
        return static_cast<u16>(sign | h);
    }
    if (e > -26) {
        // The implicit one becomes explicit before the shift to the fixed subnormal scale. 2^-25
        // leaves only the rounding bit and so becomes the smallest subnormal.
        mantissa |= 0x800000u;
        const u32 shifted = mantissa >> (-14 - e);
        u32 h = shifted >> 13;
        if (shifted & 0x1000u)
            ++h;
        return static_cast<u16>(sign | h);
    }
    return static_cast<u16>(sign);
}

void qdDownsamplePow2(s32 channels, s32 xShift, s32 destinationPitch, const u8* source, s32 sourceWidth,
                      s32 sourceHeight, s32 sourcePitch, u8* destination, s32 yShift)
{
    // A power-of-two block: the general box filter's rounded mean is the
    // same as adding half the block and shifting.
    qdDownsample(channels, 1 << xShift, 1 << yShift, destinationPitch, source, sourceWidth, sourceHeight, sourcePitch,
                 destination);
}

void qdDownsample(s32 channels, s32 blockWidth, s32 blockHeight, s32 destinationPitch, const u8* source,
                  s32 sourceWidth, s32 sourceHeight, s32 sourcePitch, u8* destination)
{
    // Texels past the last full block in either direction are left out.
    const s32 outW = sourceWidth / blockWidth, outH = sourceHeight / blockHeight;
    const u32 area = static_cast<u32>(blockWidth * blockHeight);
    for (s32 oy = 0; oy < outH; ++oy) {
        u8* out = destination + oy * destinationPitch;
        for (s32 ox = 0; ox < outW; ++ox) {
            for (s32 c = 0; c < channels; ++c) {
                u32 sum = 0;
                for (s32 j = 0; j < blockHeight; ++j) {
                    const u8* row = source + (oy * blockHeight + j) * sourcePitch;
                    for (s32 i = 0; i < blockWidth; ++i)
                        sum += row[(ox * blockWidth + i) * channels + c];
                }
                // Half the area is added to round: a sum of 6 over 4 texels gives (6 + 2) / 4 = 2.
                out[ox * channels + c] = static_cast<u8>((sum + area / 2) / area);
            }
        }
    }
}

} // namespace Qd
