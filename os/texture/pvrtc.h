// Decoding of 4-bit-per-texel PVRTC images: 64-bit blocks of 4 x 4 texels in
// twiddled (Morton) block order, each holding two low-resolution colours
// that are bilinearly upscaled across neighbouring blocks and blended per
// texel by 2-bit modulation values.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Qd {

// Interleaved index of (x, y) in a (1 << log2w) x (1 << log2h) grid: bit i of
// y goes to bit 2i and bit i of x to 2i + 1 for the bits both sides share;
// the longer side's further bits follow from bit 2m upward.
uint32_t osTwiddleIndex(uint32_t x, uint32_t log2w, uint32_t y, uint32_t log2h);

// Decodes a width x height level (powers of two, each at least 8) into
// (R, G, B, A) texels, rows `pitch` bytes apart. `alpha` false forces
// alpha to 255. False when the sides are unsuitable or the source is
// shorter than (width / 4) x (height / 4) x 8 bytes; nothing is written then.
bool osDecodePvrtc4(const uint8_t* source, size_t bytes, uint32_t width, uint32_t height, bool alpha, uint8_t* out,
                    size_t pitch);

} // namespace Qd
