/*
 * Turns block-compressed texels into plain 32-bit ARGB values on the CPU. gpuDecodeBlocks checks
 * the sizes, walks the blocks row by row, has colourBlock fill sixteen RGB values and an alpha
 * helper or the transparency flags give sixteen alphas, then writes the texels that lie inside the
 * image. The helpers keep no state and check no lengths, so they rely on the size check made
 * before the loop.
 */
#include "os/gpu/gpu_dxt.h"

namespace Qd {

namespace {

// Repeats each channel's top bits in its low bits, so that full scale stays full scale: red 31
// gives 248 | 7 = 255, red 16 gives 128 | 4 = 132.
u32 expand565(u16 c)
{
    const u32 r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// Channel-wise (a * wa + b * wb) / (wa + wb) of two RGB values.
u32 mix(u32 a, u32 b, u32 wa, u32 wb)
{
    u32 out = 0;
    for (int s = 0; s < 24; s += 8)
        out |= (((a >> s & 0xFF) * wa + (b >> s & 0xFF) * wb) / (wa + wb)) << s;
    return out;
}

u16 le16(const u8* p) { return u16(p[0] | p[1] << 8); }

// The colour half of a block: four RGB values picked by 2-bit indices. The
// first format's blocks with c0 <= c1 have three colours and transparent black.
void colourBlock(const u8* p, bool threeColourMode, u32 rgb[16], bool transparent[16])
{
    const u16 c0 = le16(p), c1 = le16(p + 2);
    u32 palette[4] = {expand565(c0), expand565(c1), 0, 0};
    // Equal colours count as three-colour too; entry 3 then stays at the zero set above.
    const bool three = threeColourMode && c0 <= c1;
    if (three) {
        palette[2] = mix(palette[0], palette[1], 1, 1);
    } else {
        palette[2] = mix(palette[0], palette[1], 2, 1);
        palette[3] = mix(palette[0], palette[1], 1, 2);
    }
    const u32 bits = u32(p[4]) | u32(p[5]) << 8 | u32(p[6]) << 16 | u32(p[7]) << 24;
    for (int i = 0; i < 16; ++i) {
        const u32 index = (bits >> (2 * i)) & 3;
        rgb[i] = palette[index];
        transparent[i] = three && index == 3;
    }
}

void alphaExplicit(const u8* p, u8 alpha[16])
{
    for (int i = 0; i < 16; ++i) {
        // The even texel takes the low nibble. Doubling it spreads 0..15 over 0..255: 8 becomes
        // 136.
        const u32 a = (p[i / 2] >> (4 * (i & 1))) & 0xF;
        alpha[i] = u8(a << 4 | a);
    }
}

void alphaInterpolated(const u8* p, u8 alpha[16])
{
    const u32 a0 = p[0], a1 = p[1];
    u32 palette[8] = {a0, a1};
    // Six blended steps when a0 is larger, else four plus fixed 0 and 255. With a0 = 70 and a1 =
    // 0, entry 2 is 420 / 7 = 60.
    if (a0 > a1) {
        for (u32 i = 1; i < 7; ++i)
            palette[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (u32 i = 1; i < 5; ++i)
            palette[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
    u64 bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= u64(p[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        alpha[i] = u8(palette[(bits >> (3 * i)) & 7]);
}

} // namespace

bool gpuDecodeBlocks(GpuFormat format, const u8* blocks, size_t bytes, u32 width, u32 height, u32* out)
{
    const u32 blockBytes = gpuFormatBlockBytes(format);
    if (!blockBytes || !blocks || !out || bytes < gpuLevelBytes(format, width, height))
        return false;
    // Rounded up: 5 texels take two blocks, and the surplus texels are dropped below.
    const u32 bw = (width + 3) / 4, bh = (height + 3) / 4;
    for (u32 by = 0; by < bh; ++by) {
        for (u32 bx = 0; bx < bw; ++bx) {
            const u8* p = blocks + (size_t(by) * bw + bx) * blockBytes;
            u8 alpha[16];
            u32 rgb[16];
            bool transparent[16];
            if (format == GpuFormat::Dxt1) {
                colourBlock(p, true, rgb, transparent);
                for (int i = 0; i < 16; ++i)
                    alpha[i] = transparent[i] ? 0 : 255;
            } else {
                colourBlock(p + 8, false, rgb, transparent);
                if (format == GpuFormat::Dxt2 || format == GpuFormat::Dxt3)
                    alphaExplicit(p, alpha);
                else
                    alphaInterpolated(p, alpha);
            }
            for (u32 i = 0; i < 16; ++i) {
                const u32 x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x < width && y < height)
                    out[size_t(y) * width + x] = transparent[i] ? 0 : u32(alpha[i]) << 24 | rgb[i];
            }
        }
    }
    return true;
}

} // namespace Qd
