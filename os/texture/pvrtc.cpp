/*
 * Unpacks PVRTC blocks texel by texel. For each texel the decoder finds the four blocks whose
 * centres surround it through osTwiddleIndex, widens their two packed colours to 8 bits, weights
 * them bilinearly, and mixes the two results by the 2-bit value in the texel's own block. Block
 * lookups wrap around, so texels at an edge blend with the opposite side. Nothing is kept between
 * calls.
 */
#include "os/texture/pvrtc.h"

namespace Qd {

uint32_t osTwiddleIndex(uint32_t x, uint32_t log2w, uint32_t y, uint32_t log2h)
{
    const uint32_t m = log2w < log2h ? log2w : log2h;
    uint32_t index = 0;
    for (uint32_t i = 0; i < m; ++i) {
        index |= ((y >> i) & 1u) << (2 * i);
        index |= ((x >> i) & 1u) << (2 * i + 1);
    }
    // With x = 5, log2w = 3, y = 1, log2h = 1, one bit of each is interleaved, giving 3; the rest
    // is 5 >> 1 = 2, shifted by 2 to 8, so the index is 11.
    const uint32_t rest = log2w < log2h ? (y >> m) : (x >> m);
    return index | (rest << (2 * m));
}

namespace {

struct Rgba {
    int r, g, b, a; // 8-bit channels
};

// The top bits are repeated below so that full scale stays full: 31 gives 248 | 7 = 255, and 0
// stays 0.
inline int expand5(int v) { return (v << 3) | (v >> 2); }
inline int expand4(int v) { return v * 17; }
inline int expand3(int v) { return (v << 5) | (v << 2) | (v >> 1); }

// Colour B: the upper 16 bits of the colour word; colour A: the lower 16.
Rgba colourB(uint32_t word)
{
    const uint32_t c = word >> 16;
    if (c & 0x8000u)
        return {expand5(int((c >> 10) & 31)), expand5(int((c >> 5) & 31)), expand5(int(c & 31)), 255};
    return {expand4(int((c >> 8) & 15)), expand4(int((c >> 4) & 15)), expand4(int(c & 15)), expand3(int((c >> 12) & 7))};
}

Rgba colourA(uint32_t word)
{
    const uint32_t c = word & 0xFFFFu;
    if (c & 0x8000u) {
        // Bit 0 is the block's mode flag, so blue has one bit less than in colourB; its top bit is
        // repeated to make 5 bits: 8 becomes 17.
        const int b4 = int((c >> 1) & 15);
        return {expand5(int((c >> 10) & 31)), expand5(int((c >> 5) & 31)), expand5((b4 << 1) | (b4 >> 3)), 255};
    }
    const int b3 = int((c >> 1) & 7);
    return {expand4(int((c >> 8) & 15)), expand4(int((c >> 4) & 15)), expand4((b3 << 1) | (b3 >> 2)),
            expand3(int((c >> 12) & 7))};
}

inline uint32_t word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

bool osDecodePvrtc4(const uint8_t* source, size_t bytes, uint32_t width, uint32_t height, bool alpha, uint8_t* out,
                    size_t pitch)
{
    if (width < 8 || height < 8 || (width & (width - 1)) || (height & (height - 1)) || width > 65536 ||
        height > 65536)
        return false;
    const uint32_t bw = width / 4, bh = height / 4;
    if (bytes < size_t(bw) * bh * 8)
        return false;
    uint32_t lw = 0, lh = 0;
    while ((1u << lw) < bw)
        ++lw;
    while ((1u << lh) < bh)
        ++lh;
    auto block = [&](int bx, int by) {
        // Corners reach from -1 to bw; adding bw first keeps the remainder from going negative.
        const uint32_t x = uint32_t((bx + int(bw)) % int(bw)), y = uint32_t((by + int(bh)) % int(bh));
        return source + size_t(osTwiddleIndex(x, lw, y, lh)) * 8;
    };
    for (uint32_t py = 0; py < height; ++py) {
        for (uint32_t px = 0; px < width; ++px) {
            // Blocks whose centres (4 bx + 2, 4 by + 2) surround the texel.
            const int gx = int(px) - 2, gy = int(py) - 2;
            // Division truncates toward zero, so texels before the first centre get block -1
            // explicitly: px = 0 gives gx = -2, x0 = -1, fx = 2.
            const int x0 = gx >= 0 ? gx / 4 : -1, y0 = gy >= 0 ? gy / 4 : -1;
            const int fx = gx - 4 * x0, fy = gy - 4 * y0;
            const int wts[4] = {(4 - fx) * (4 - fy), fx * (4 - fy), (4 - fx) * fy, fx * fy};
            const uint8_t* corner[4] = {block(x0, y0), block(x0 + 1, y0), block(x0, y0 + 1), block(x0 + 1, y0 + 1)};
            int a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const uint32_t w = word(corner[k] + 4);
                const Rgba ca = colourA(w), cb = colourB(w);
                a[0] += ca.r * wts[k];
                a[1] += ca.g * wts[k];
                a[2] += ca.b * wts[k];
                a[3] += ca.a * wts[k];
                b[0] += cb.r * wts[k];
                b[1] += cb.g * wts[k];
                b[2] += cb.b * wts[k];
                b[3] += cb.a * wts[k];
            }
            const uint8_t* own = block(int(px / 4), int(py / 4));
            const uint32_t modulation = word(own);
            const bool punchThrough = (word(own + 4) & 1u) != 0;
            // Two bits per texel, row by row from the lowest: px & 3 = 1 and py & 3 = 2 shift by
            // 18.
            const uint32_t bits = (modulation >> (2 * ((py & 3) * 4 + (px & 3)))) & 3u;
            static const int kStandard[4] = {0, 3, 5, 8};
            // Here value 2 mixes both colours equally, like value 1, but also marks the texel
            // transparent when alpha is wanted.
            static const int kPunch[4] = {0, 4, 4, 8};
            const int m = punchThrough ? kPunch[bits] : kStandard[bits];
            uint8_t* o = out + size_t(py) * pitch + size_t(px) * 4;
            for (int c = 0; c < 4; ++c) {
                // Channels are scaled by 16 from the weights; blend in eighths.
                const int v = (a[c] * (8 - m) + b[c] * m + 64) / 128;
                o[c] = uint8_t(v > 255 ? 255 : v);
            }
            if (!alpha)
                o[3] = 255;
            else if (punchThrough && bits == 2)
                o[3] = 0;
        }
    }
    return true;
}

} // namespace Qd
